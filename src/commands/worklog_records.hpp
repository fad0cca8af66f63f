#pragma once
// The records of the timer and the local worklog store as the interface sees
// them, and the reading that turns a worklog row into a record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "datetime/datetime.hpp"
#include "db/columns.hpp"
#include "db/pool.hpp"
#include "db/timer.hpp"
#include "db/worklogs.hpp"
#include "json/value.hpp"

namespace zentik::commands {

// The statement that reads the record below; it lives with the rest of the worklog statements.
inline constexpr std::string_view kWorklogSelect = db::worklogs::kSelectWithContext;

// The timer as the interface sees it: its row.
struct TimerState : db::timer::ActiveTimer {};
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
    std::string sync_status;  // the stored text, shown as it is
    std::optional<std::string> jira_worklog_id;
    std::optional<std::string> sync_error;
    std::optional<std::string> sync_error_code;  // a code's wire name; none without an error or for an unknown one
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
struct WorklogFilter : db::worklogs::ListFilter {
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

using db::column_bool;
using db::column_int;
using db::column_opt_text;
using db::column_text;

Result<Worklog> read_worklog(const db::Row& row);

// Reads one worklog by id with its context; exactly one row is expected.
Result<Worklog> worklog_by_id(db::Connection& conn, std::int64_t id);

// The day a worklog is filed under, "YYYY-MM-DD" (datetime::filing_date): the
// date its start reads as written, so a start made in one zone and saved in
// another is listed on the day it says; a start written in UTC, on its date
// in the given zone.
std::string filing_day(const datetime::OffsetTime& start, const date::time_zone* zone);

// "Invalid started_at: {fault}" for a start text that does not parse.
std::string invalid_started_at(std::string_view fault);

// The longest a worklog can be: one week. A worklog is one stretch of work
// from its start; a week is beyond any honest one, and beyond what a timer
// left running over a long weekend records (so such a row can still be saved
// at its own length), while every day or issue total stays far inside 64 bits.
inline constexpr std::int64_t kMaxWorklogSeconds = 7 * 24 * 60 * 60;

// Null for a duration a worklog can have (0 to kMaxWorklogSeconds), else
// "Invalid duration: {n} seconds; a worklog cannot be shorter than 0 seconds"
// or "...; a worklog cannot be longer than one week (604800 seconds)".
Status check_duration(std::int64_t seconds);
// The longest note Jira keeps as a worklog's comment, counted as Jira counts
// (UTF-16 code units: a character outside the Basic Multilingual Plane, such
// as an emoji, counts twice). A longer note could never be pushed.
inline constexpr std::size_t kMaxNoteLength = 32767;

// The note's length as Jira counts it.
std::size_t note_length(std::string_view note);

// Fails with "The note is too long for Jira: {n} characters, at most 32767."
// for a note longer than kMaxNoteLength. Every command that stores a note
// asks before it writes anything.
Status check_note_length(std::string_view note);

// Seconds from `from` to `to`, cut toward zero; saturates instead of overflowing
// for instants that came over the bridge.
std::int64_t whole_seconds_between(datetime::SysTime from, datetime::SysTime to);

}  // namespace zentik::commands
