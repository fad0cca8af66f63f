#pragma once
// Import of the signed-in user's Jira worklogs of a day or a date range, and
// their reconciliation with the local store: unknown worklogs are inserted as
// "synced" (unless a local row whose push has an unknown outcome sent that
// very worklog: that row takes it, counted as updated), changed ones overwrite
// the local copy, and a local "synced" row whose worklog Jira no longer has is
// deleted, but only on the strength of a complete answer: a failed search, a
// capped search or an issue whose list could not be read whole deletes
// nothing of what it covers.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/context.hpp"
#include "commands/jira_worklog_fetch.hpp"
#include "common/result.hpp"
#include "datetime/datetime.hpp"
#include "db/pool.hpp"
#include "json/value.hpp"
#include "state/app_state.hpp"

namespace zentik::commands {

struct ImportSummary {
    std::uint32_t imported = 0;
    std::uint32_t updated = 0;
    std::uint32_t deleted = 0;
    std::uint32_t skipped = 0;
    std::uint32_t issues_checked = 0;
    std::vector<std::string> warnings;
};
void to_json(json::Json& j, const ImportSummary& s);

// Jira is asked about a window two days wider on each side than the range.
struct ImportWindow {
    std::int64_t started_after_ms = 0;  // window start at 00:00 UTC
    date::year_month_day start;
    date::year_month_day end;
};

struct ReconcileInput {
    std::string account_id;
    std::string deletion_cutoff;         // SQLite's UTC text, 30 s before the import began
    std::vector<IssueWorklogs> fetched;  // in completion order
    std::string window_start;
    std::string window_end;
    // Jira worklog id -> stored jira_updated_at, for every local row with a Jira id.
    std::unordered_map<std::string, std::optional<std::string>> local;
    date::year_month_day range_start;
    date::year_month_day range_end;
    bool deletions_allowed = false;
    // Rows being deleted whose worklog Jira answered 404 for when asked by
    // its id (row id -> that Jira worklog id): the delete arrived.
    std::unordered_map<std::int64_t, std::string> removed_in_jira;
};

struct ReconcileCounts {
    std::uint32_t imported = 0;
    std::uint32_t updated = 0;
    std::uint32_t deleted = 0;
    std::uint32_t skipped = 0;
};

// "Invalid date '{}': {}" for either date, "Invalid range: '{}' is after '{}'" when inverted.
Result<std::pair<date::year_month_day, date::year_month_day>> parse_import_range(const std::string& from,
                                                                                 const std::string& to);
ImportWindow import_window(date::year_month_day from, date::year_month_day to);

// All changes in one write transaction: applied completely or not at all.
// Warnings for failed issue lists are appended to `warnings`.
Result<ReconcileCounts> reconcile_worklogs(const ReconcileInput& input, db::Pool& pool, const date::time_zone* zone,
                                           std::vector<std::string>& warnings);

Result<ImportSummary> import_worklogs_between(state::AppState& st, date::year_month_day from, date::year_month_day to);

Result<ImportSummary> jira_import_worklogs(Context& ctx, std::string date);
Result<ImportSummary> jira_import_worklogs_range(Context& ctx, std::string date_from, std::string date_to);

}  // namespace zentik::commands
