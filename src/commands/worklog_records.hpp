#pragma once
// The records of the timer and the local worklog store as the interface sees
// them, the shared SQL texts that read and insert worklogs, and the strict
// column reading that turns a row into a record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "datetime/datetime.hpp"
#include "db/pool.hpp"
#include "json/value.hpp"

namespace zentik::commands {

// The one SELECT that reads a worklog with its issue and calendar context.
// The calendar's meeting logging reads its new worklog through it as well, so
// the text must not vary between its users.
inline constexpr std::string_view kWorklogSelect =
    "SELECT worklogs.*, issues.summary as issue_summary, issues.parent_key as issue_parent_key, "
    "issues.parent_summary as issue_parent_summary, issues.status as issue_status, "
    "(SELECT ce.title FROM calendar_event_decisions ced JOIN calendar_events ce ON ce.id = ced.event_id "
    "WHERE ced.worklog_id = worklogs.id LIMIT 1) as calendar_event_title, "
    "(SELECT cc.color FROM calendar_event_decisions ced JOIN calendar_events ce ON ce.id = ced.event_id "
    "JOIN calendar_calendars cc ON cc.id = ce.calendar_id WHERE ced.worklog_id = worklogs.id LIMIT 1) "
    "as calendar_event_color FROM worklogs LEFT JOIN issues ON worklogs.issue_key = issues.issue_key";

// The insert shared by the timer, the editing commands and meeting logging.
inline constexpr std::string_view kInsertWorklog =
    "INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description, sync_status) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 'pending')";

// The timer as the interface sees it.
struct TimerState {
    std::string issue_key;
    std::optional<std::string> started_at;  // null while paused
    bool is_paused = false;
    std::string description;
    std::int64_t prior_segments_secs = 0;
};
void to_json(json::Json& j, const TimerState& s);

// The worklog that a stop saved.
struct StoppedWorklog {
    std::int64_t id = 0;
    std::string issue_key;
    std::int64_t duration_seconds = 0;
};
void to_json(json::Json& j, const StoppedWorklog& w);

// A local worklog with its issue and calendar context.
struct Worklog {
    std::int64_t id = 0;
    std::string issue_key;
    std::string started_at;
    std::int64_t duration_seconds = 0;
    std::string description;
    std::string sync_status;
    std::optional<std::string> jira_worklog_id;
    std::optional<std::string> sync_error;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> issue_summary;
    std::optional<std::string> issue_parent_key;
    std::optional<std::string> issue_parent_summary;
    std::optional<std::string> issue_status;
    std::optional<std::string> calendar_event_title;
    std::optional<std::string> calendar_event_color;
};
void to_json(json::Json& j, const Worklog& w);

// The `filter` argument of get_worklogs; every field optional.
struct WorklogFilter {
    std::optional<std::string> issue_key;
    std::optional<std::string> sync_status;
    std::optional<std::string> date;
    std::optional<std::string> date_from;
    std::optional<std::string> date_to;

    static Result<WorklogFilter> from_arg(const json::Value& v);
};

// One element of create_worklogs_batch's `items`.
struct WorklogDraft {
    std::string issue_key;
    std::string started_at;
    std::int64_t duration_seconds = 0;
    std::optional<std::string> description;

    static Result<WorklogDraft> from_arg(const json::Value& v);
};

// The whole `items` list: one bad item refuses the batch before anything is written.
struct WorklogDrafts {
    std::vector<WorklogDraft> items;

    static Result<WorklogDrafts> from_arg(const json::Value& v);
};

struct BatchFailure {
    std::string issue_key;
    std::string error;
};
void to_json(json::Json& j, const BatchFailure& f);

struct BatchCreateResult {
    std::int64_t created = 0;
    std::vector<BatchFailure> failed;
};
void to_json(json::Json& j, const BatchCreateResult& r);

// Strict column reading: a NULL where the record allows none, or a value of
// another storage type, is an error naming the column.
Result<std::string> column_text(const db::Row& row, std::string_view column);
Result<std::optional<std::string>> column_opt_text(const db::Row& row, std::string_view column);
Result<std::int64_t> column_int(const db::Row& row, std::string_view column);
Result<bool> column_bool(const db::Row& row, std::string_view column);

Result<Worklog> read_worklog(const db::Row& row);

// Reads one worklog by id through kWorklogSelect; exactly one row is expected.
Result<Worklog> worklog_by_id(db::Connection& conn, std::int64_t id);

// The day a worklog is filed under: the calendar date of the start instant in
// the given zone, "YYYY-MM-DD". The offset written in the text plays no part.
std::string local_day(datetime::SysTime start, const date::time_zone* zone);

// "Invalid started_at: {fault}" for a start text that does not parse.
std::string invalid_started_at(std::string_view fault);

// Seconds from `from` to `to`, cut toward zero; saturates instead of overflowing
// for instants that came over the bridge.
std::int64_t whole_seconds_between(datetime::SysTime from, datetime::SysTime to);

}  // namespace zentik::commands
