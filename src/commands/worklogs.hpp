#pragma once
// The local worklog store: listing, editing by hand, and the totals the
// interface shows. New worklogs are always "pending"; "synced" ones belong to
// Jira synchronisation and are neither edited nor deleted here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/context.hpp"
#include "commands/worklog_records.hpp"
#include "common/result.hpp"
#include "datetime/datetime.hpp"
#include "db/pool.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace zentik::commands {

inline constexpr const char* kWorklogNotFound = "Worklog not found";
inline constexpr const char* kCannotEditSynced = "Cannot edit a synced worklog";
inline constexpr const char* kCannotDeleteSynced = "Cannot delete a synced worklog";

using SqlStatement = db::worklogs::Statement;

// The listing statement for a filter (none: every worklog).
SqlStatement worklog_listing_query(const std::optional<WorklogFilter>& filter);

// The fields an edit changes; absent means unchanged.
struct WorklogChanges {
    std::optional<std::string> issue_key;
    std::optional<std::int64_t> duration_seconds;
    std::optional<std::string> description;
    std::optional<std::string> started_at;
};

// The statement of an edit, or none when no field is given. A start that does
// not parse is refused ("Invalid started_at: {}"), so nothing is written that
// could never be pushed; a start that parses also renews the day it is filed under.
Result<std::optional<SqlStatement>> worklog_update_statement(std::int64_t id, const WorklogChanges& changes,
                                                             const date::time_zone* zone);

// The listing as records.
Result<std::vector<Worklog>> get_worklogs(Context& ctx, std::optional<WorklogFilter> filter);
// The same listing as the reply's JSON text, written straight from the
// statement's columns: the same text as the records' JSON, without building
// the records or a DOM of them (a month can hold thousands of worklogs).
Result<json::Rendered> get_worklogs_text(Context& ctx, std::optional<WorklogFilter> filter);
Result<Worklog> create_worklog(Context& ctx, std::string issue_key, std::string started_at,
                               std::int64_t duration_seconds, std::optional<std::string> description);
Result<BatchCreateResult> create_worklogs_batch(Context& ctx, WorklogDrafts items);
Result<Worklog> update_worklog(Context& ctx, std::int64_t id, std::optional<std::string> issue_key,
                               std::optional<std::int64_t> duration_seconds, std::optional<std::string> description,
                               std::optional<std::string> started_at);
Status delete_worklog(Context& ctx, std::int64_t id);

// Totals. Each command runs its routine once.
Result<json::Json> pending_seconds_by_issue_impl(db::Pool& pool);
Result<json::Json> last_worked_at_by_issue_impl(db::Pool& pool);
Result<std::int64_t> day_total_seconds_impl(db::Pool& pool, const datetime::Clock& clock, const std::string& date);

Result<json::Json> get_pending_seconds_by_issue(Context& ctx);
Result<json::Json> get_last_worked_at_by_issue(Context& ctx);
Result<std::int64_t> get_day_total_seconds(Context& ctx, std::string date);

}  // namespace zentik::commands
