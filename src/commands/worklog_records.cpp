/*
 * Converts worklog and timer records between their three forms: JSON for the interface, command
 * arguments coming in, and database rows. It also holds the checks and time arithmetic that the
 * worklog commands share. Arguments are checked here for shape only; the commands then apply the
 * duration, note and start rules before they store anything. Rows are read column by column into a
 * record, which to_json then writes out.
 */
#include "commands/worklog_records.hpp"

#include <utility>

namespace zentik::commands {

// A timer without a start still lists the key, with null as its value.
void to_json(json::Json& j, const TimerState& s) {
    j = json::Json::object();
    j["issue_key"] = s.issue_key;
    j["started_at"] = json::or_null(s.started_at);
    j["is_paused"] = s.is_paused;
    j["description"] = s.description;
    j["prior_segments_secs"] = s.prior_segments_secs;
}

void to_json(json::Json& j, const StoppedWorklog& w) {
    j = json::Json::object();
    j["id"] = w.id;
    j["issue_key"] = w.issue_key;
    j["duration_seconds"] = w.duration_seconds;
}

// The names and their order must stay the same as kWorklogFields in worklogs.cpp.
// get_worklogs_text writes rows straight from that table and falls back to these records for
// unusual rows, so a field added on one side only would make the two answers differ.
void to_json(json::Json& j, const Worklog& w) {
    j = json::Json::object();
    j["id"] = w.id;
    j["issue_key"] = w.issue_key;
    j["started_at"] = w.started_at;
    j["duration_seconds"] = w.duration_seconds;
    j["description"] = w.description;
    j["sync_status"] = w.sync_status;
    j["jira_worklog_id"] = json::or_null(w.jira_worklog_id);
    j["sync_error"] = json::or_null(w.sync_error);
    j["sync_error_code"] = json::or_null(w.sync_error_code);
    j["created_at"] = w.created_at;
    j["updated_at"] = w.updated_at;
    j["issue_summary"] = json::or_null(w.issue_summary);
    j["issue_parent_key"] = json::or_null(w.issue_parent_key);
    j["issue_parent_summary"] = json::or_null(w.issue_parent_summary);
    j["issue_status"] = json::or_null(w.issue_status);
    j["calendar_event_title"] = json::or_null(w.calendar_event_title);
    j["calendar_event_color"] = json::or_null(w.calendar_event_color);
}

void to_json(json::Json& j, const BatchFailure& f) {
    j = json::Json::object();
    j["issue_key"] = f.issue_key;
    j["error"] = f.error;
}

void to_json(json::Json& j, const BatchCreateResult& r) {
    j = json::Json::object();
    j["created"] = r.created;
    // Set up front so that a batch without failures gives an empty list.
    j["failed"] = json::Json::array();
    for (const auto& f : r.failed) j["failed"].push_back(f);
}

Result<WorklogFilter> WorklogFilter::from_arg(const json::Value& v) {
    json::ObjectReader r(v, "WorklogFilter", json::Where::NoPosition,
                         {"issue_key", "sync_status", "date", "date_from", "date_to"});
    WorklogFilter f;
    f.issue_key = r.optional_string("issue_key");
    f.sync_status = r.optional_string("sync_status");
    f.date = r.optional_string("date");
    f.date_from = r.optional_string("date_from");
    f.date_to = r.optional_string("date_to");
    // The reads above are not checked one by one; the reader is asked once here, and a fault
    // discards the filter.
    if (auto e = r.finish()) return err(*e);
    return f;
}

// Checks presence and type only. A duration of -5 passes here and later fails its own item in
// create_worklogs_batch, while a missing issue_key refuses the whole list.
Result<WorklogDraft> WorklogDraft::from_arg(const json::Value& v) {
    json::ObjectReader r(v, "WorklogDraft", json::Where::NoPosition,
                         {"issue_key", "started_at", "duration_seconds", "description"});
    WorklogDraft d;
    d.issue_key = r.required_string("issue_key");
    d.started_at = r.required_string("started_at");
    d.duration_seconds = r.required_i64("duration_seconds");
    d.description = r.optional_string("description");
    if (auto e = r.finish()) return err(*e);
    return d;
}

// Keeps the order of the input. An empty array is valid and gives an empty list.
Result<WorklogDrafts> WorklogDrafts::from_arg(const json::Value& v) {
    if (!v.is_array()) return err("invalid type: " + v.describe() + ", expected a sequence");
    WorklogDrafts out;
    out.items.reserve(v.items().size());
    for (const auto& item : v.items()) {
        ZK_TRY_ASSIGN(auto draft, WorklogDraft::from_arg(item));
        out.items.push_back(std::move(draft));
    }
    return out;
}

// Columns are found by name, so their order in the statement does not matter. The first one that
// cannot be read ends the reading with its error.
Result<Worklog> read_worklog(const db::Row& row) {
    Worklog w;
    ZK_TRY_ASSIGN(w.id, column_int(row, "id"));
    ZK_TRY_ASSIGN(w.issue_key, column_text(row, "issue_key"));
    ZK_TRY_ASSIGN(w.started_at, column_text(row, "started_at"));
    ZK_TRY_ASSIGN(w.duration_seconds, column_int(row, "duration_seconds"));
    ZK_TRY_ASSIGN(w.description, column_text(row, "description"));
    ZK_TRY_ASSIGN(w.sync_status, column_text(row, "sync_status"));
    ZK_TRY_ASSIGN(w.jira_worklog_id, column_opt_text(row, "jira_worklog_id"));
    ZK_TRY_ASSIGN(w.sync_error, column_opt_text(row, "sync_error"));
    ZK_TRY_ASSIGN(w.sync_error_code, column_opt_text(row, "sync_error_code"));
    // An unknown code becomes null instead of failing the row; the sync_error text stays.
    // write_worklog applies the same rule.
    if (w.sync_error_code && !error_code_named(*w.sync_error_code)) w.sync_error_code.reset();
    ZK_TRY_ASSIGN(w.created_at, column_text(row, "created_at"));
    ZK_TRY_ASSIGN(w.updated_at, column_text(row, "updated_at"));
    ZK_TRY_ASSIGN(w.issue_summary, column_opt_text(row, "issue_summary"));
    ZK_TRY_ASSIGN(w.issue_parent_key, column_opt_text(row, "issue_parent_key"));
    ZK_TRY_ASSIGN(w.issue_parent_summary, column_opt_text(row, "issue_parent_summary"));
    ZK_TRY_ASSIGN(w.issue_status, column_opt_text(row, "issue_status"));
    ZK_TRY_ASSIGN(w.calendar_event_title, column_opt_text(row, "calendar_event_title"));
    ZK_TRY_ASSIGN(w.calendar_event_color, column_opt_text(row, "calendar_event_color"));
    return w;
}

// Reads on the caller's connection, which lets create_worklog and update_worklog read back on the
// one they wrote with.
Result<Worklog> worklog_by_id(db::Connection& conn, std::int64_t id) {
    ZK_TRY_ASSIGN(auto row, db::worklogs::find_with_context(conn, id));
    // The driver's wording for a single-row read that found nothing.
    if (!row) return err("no rows returned by a query that expected to return at least one row");
    return read_worklog(*row);
}

// The stored filing date and the day test for the running timer both come from here.
// day_total_seconds_impl compares the result as text, so the format must match the dates it is
// given.
std::string filing_day(const datetime::OffsetTime& start, const date::time_zone* zone) {
    return datetime::format_date(datetime::filing_date(start, zone));
}

std::string invalid_started_at(std::string_view fault) {
    std::string out = "Invalid started_at: ";
    out.append(fault);
    return out;
}

// Both ends are allowed: 0 and 604800 pass, -1 and 604801 fail.
Status check_duration(std::int64_t seconds) {
    const std::string invalid = "Invalid duration: " + std::to_string(seconds) + " seconds; ";
    if (seconds < 0) return err(ErrorCode::invalid_args, invalid + "a worklog cannot be shorter than 0 seconds");
    if (seconds > kMaxWorklogSeconds)
        return err(ErrorCode::invalid_args, invalid + "a worklog cannot be longer than one week (" +
                                                std::to_string(kMaxWorklogSeconds) + " seconds)");
    return ok_status();
}

// Counts from the first byte of each character without decoding it. A plain letter, an accented
// letter of two bytes and an emoji of four make 7 bytes and 1 + 1 + 2 = 4 units.
std::size_t note_length(std::string_view note) {
    std::size_t units = 0;
    for (char ch : note) {
        // Where char is signed, bytes from 0x80 up are negative and the comparison with 0xF0 would
        // never hold.
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs in UTF-16
    }
    return units;
}

Status check_note_length(std::string_view note) {
    // Bytes bound the length from above: most notes need no count.
    if (note.size() <= kMaxNoteLength) return ok_status();
    // Only a note with more bytes than the limit gets here, and it may still fit: 20000 two-byte
    // letters are 40000 bytes but 20000 units.
    const std::size_t n = note_length(note);
    if (n <= kMaxNoteLength) return ok_status();
    return err(ErrorCode::invalid_args, "The note is too long for Jira: " + std::to_string(n) +
                                            " characters, at most " + std::to_string(kMaxNoteLength) + ".");
}

// Negative when `to` is the earlier instant, which day_total_seconds_impl relies on to leave out a
// start in the future. A gap of 2.9 seconds gives 2, and one of -0.4 gives 0.
std::int64_t whole_seconds_between(datetime::SysTime from, datetime::SysTime to) {
    std::int64_t ns = datetime::saturating_sub(to.time_since_epoch().count(), from.time_since_epoch().count());
    return ns / 1'000'000'000;  // integer division cuts toward zero
}

}  // namespace zentik::commands
