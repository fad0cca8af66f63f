#pragma once
// The worklogs table: every statement the commands run on it, and the sync
// status as a type. The stored status texts are "pending" (local, not yet in
// Jira), "synced" (Jira holds it, with its id and stamp) and "error" (the last
// push failed; the message is in sync_error, its code's wire name in
// sync_error_code, NULL where the code is unknown). Callers hold the transactions
// and the worklog leases; each function here is one statement.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "db/pool.hpp"

namespace zentik::db::worklogs {

enum class SyncStatus { Pending, Synced, Error };

// The stored text of a status.
std::string_view to_text(SyncStatus status);

// A stored status: one of the three, or none of them for a text this program
// never writes (a hand-edited or foreign database). Such a row counts as not
// synced, as it always has: it can be edited, deleted and pushed, and it is
// never taken for an earlier push that failed.
using StoredStatus = std::optional<SyncStatus>;
StoredStatus parse_sync_status(std::string_view text);

// A statement built at run time and the values it binds, in placeholder order.
struct Statement {
    std::string sql;
    std::vector<Value> params;
};

// -- The record the interface shows: a worklog with its issue and calendar context.

// The one SELECT that reads a worklog with that context; every reader of the
// record goes through it, so the columns never differ between them.
inline constexpr std::string_view kSelectWithContext =
    "SELECT worklogs.*, issues.summary as issue_summary, issues.parent_key as issue_parent_key, "
    "issues.parent_summary as issue_parent_summary, issues.status as issue_status, "
    "(SELECT ce.title FROM calendar_event_decisions ced JOIN calendar_events ce ON ce.id = ced.event_id "
    "WHERE ced.worklog_id = worklogs.id LIMIT 1) as calendar_event_title, "
    "(SELECT cc.color FROM calendar_event_decisions ced JOIN calendar_events ce ON ce.id = ced.event_id "
    "JOIN calendar_calendars cc ON cc.id = ce.calendar_id WHERE ced.worklog_id = worklogs.id LIMIT 1) "
    "as calendar_event_color FROM worklogs LEFT JOIN issues ON worklogs.issue_key = issues.issue_key";

// The listing's filter; every field optional. A status of "all" lists every
// status; any other text must match the stored one exactly.
struct ListFilter {
    std::optional<std::string> issue_key;
    std::optional<std::string> sync_status;
    std::optional<std::string> date;
    std::optional<std::string> date_from;
    std::optional<std::string> date_to;
};

// The listing statement for a filter (none: every worklog), newest start first.
// A row being deleted (its DELETE left for Jira) is no longer listed.
Statement listing_query(const std::optional<ListFilter>& filter);

// The record of one worklog, if there is such a row.
Result<std::optional<Row>> find_with_context(Connection& conn, std::int64_t id);

// -- New local worklogs, always "pending".

struct NewWorklog {
    std::string issue_key;
    std::string started_at;
    std::string started_date;
    std::int64_t duration_seconds = 0;
    std::string description;
};

// Inserts the row and answers its id (the connection's own last row id).
Result<std::int64_t> insert_pending(Connection& conn, const NewWorklog& w);
// An auto-committed insert on a pooled connection.
Status insert_pending(Pool& pool, const NewWorklog& w);
// Inserts the row "error" with its error, for a stretch of time that cannot be
// pushed as it is (its start cannot be read): kept so the user can mend it.
Result<std::int64_t> insert_with_error(Connection& conn, const NewWorklog& w, const std::string& error, ErrorCode code);

// -- Hand edits.

// The row's status, or none when there is no such row.
Result<std::optional<StoredStatus>> status_of(Connection& conn, std::int64_t id);

// The fields a hand edit changes; absent means unchanged. The start and the
// day it is filed under change together.
struct Changes {
    std::optional<std::string> issue_key;
    std::optional<std::int64_t> duration_seconds;
    std::optional<std::string> description;
    std::optional<std::string> started_at;
    std::optional<std::string> started_date;
};

// The UPDATE for an edit, or none when no field is given. An edited "error"
// row goes back to "pending" without its error text, marked, and keeps what
// its last push sent: the push's outcome is still unknown. Other rows keep
// their status and text.
std::optional<Statement> update_statement(std::int64_t id, const Changes& changes);

Status remove(Connection& conn, std::int64_t id);
Status remove(Pool& pool, std::int64_t id);

// -- Totals. Durations come back row by row: SQL's SUM fails on overflow.

// Rows not in Jira yet, written out rather than bound: a partial index on
// exactly this condition holds those rows (with their issue and duration), so
// the unsynced durations are read from it alone, however many synced rows
// the table holds. The statement and the index must name the same text.
inline constexpr std::string_view kUnsyncedCondition = "sync_status != 'synced'";
// Where a worklog ends, in Unix seconds, as the database computes it: NULL for
// a start it cannot read, a real number past the integer range. An index on
// (issue_key, this) gives each issue's latest end without reading its rows.
inline constexpr std::string_view kEndSeconds = "CAST(strftime('%s', started_at) AS INTEGER) + duration_seconds";

// The statements of the two per-issue readings below, for their query plans.
std::string unsynced_durations_sql();
std::string last_end_by_issue_sql();

// (issue_key, duration_seconds) of every row not synced, ordered by issue key.
Status for_each_unsynced_duration(Pool& pool, const std::function<Status(const Row&)>& visit);
// (issue_key, latest end in Unix seconds) per issue; the end may be NULL or,
// past the integer range, a real number.
Result<std::vector<Row>> last_end_by_issue(Pool& pool);
// (duration_seconds) of every row filed under the day.
Status for_each_duration_on_day(Connection& conn, const std::string& day,
                                const std::function<Status(const Row&)>& visit);

// The values a row stores after an edit made in Jira.
struct StoredValues {
    std::int64_t duration_seconds = 0;
    std::string description;
    std::string started_at;
    std::string started_date;
};

// -- Push to Jira.

// A row a batch push selected.
struct PushCandidate {
    std::int64_t id = 0;
    std::string issue_key;
    std::string started_at;
    std::int64_t duration_seconds = 0;
    std::string description;
};

// "pending" rows of a day; of a date range, in start order.
Result<std::vector<PushCandidate>> pending_on_day(Pool& pool, const std::string& day);
Result<std::vector<PushCandidate>> pending_between(Pool& pool, const std::string& from, const std::string& to);
// "pending" and "error" rows last changed at least `age` ago (SQLite's
// modifier, "-48 hours"), in start order.
Result<std::vector<PushCandidate>> unsent_untouched_for(Pool& pool, const std::string& age);

// The row's values as its last push sent them (stored form), kept from the
// attempt's mark until Jira's worklog is recorded: the worklog an unknown
// outcome may have left in Jira carries these, whatever the row says since.
struct Sent {
    std::string issue_key;
    std::string started_at;
    std::int64_t duration_seconds = 0;
    std::string description;
};

// What a push sends, read again under the worklog's lease.
struct PushRow {
    std::string issue_key;
    std::string started_at;
    std::int64_t duration_seconds = 0;
    std::string description;
    StoredStatus status;
    // An earlier push marked its attempt and never recorded the outcome (the
    // process ended in between, or the row was edited after a push that
    // failed): Jira may hold the worklog already.
    bool attempt_unfinished = false;
    // A Jira worklog an unknown outcome left, taken by the row while it is not
    // synced yet: Jira's copy still wants the row's edit.
    std::optional<std::string> jira_worklog_id;
    // None for a row never sent, and for a row marked before these were kept.
    std::optional<Sent> sent;
    // A DELETE of the row's worklog left because the row is being deleted.
    bool delete_sent = false;
};

// Where a row stands with Jira. Every command that sends a row's worklog to
// Jira or acts on the row after one did (the pushes, the edit, move and
// delete in Jira, the local delete, the import) reads it here, and settles a
// row that is not Local or Synced before it does anything else with it. Each
// change is recorded on the row, and committed, before its request leaves.
enum class JiraState {
    // Jira holds nothing for the row: never sent, or Jira refused what was
    // sent (a 4xx status is a known outcome). A push posts it.
    Local,
    // "synced": Jira holds the row's worklog, with the row's values.
    Synced,
    // The row holds a Jira worklog that may not carry its values yet: the
    // copy a lost answer left and the row took, a Jira edit or move on its
    // way, a PUT whose answer was lost. The worklog is on held_issue(); the
    // next push brings it to the row (a PUT there, or, when the row's issue
    // differs, a DELETE there and a POST on the row's issue).
    Held,
    // A POST left and its outcome is unknown (its answer lost or unreadable,
    // or the process ended): Jira may hold a worklog with the values sent.
    // Jira is searched for it before anything else is sent.
    MaybePosted,
    // The row is being deleted and the DELETE of its worklog left: the DELETE
    // is sent again (404 means gone) and then the row goes.
    Removing,
};
JiraState jira_state(const PushRow& row);
// The issue a Held or Removing row's worklog lives on.
const std::string& held_issue(const PushRow& row);

// The row if it is still not synced and, with an age, still untouched for it.
Result<std::optional<PushRow>> read_unsent(Pool& pool, std::int64_t id, const std::optional<std::string>& age);
// The row whatever its status.
Result<std::optional<PushRow>> read_for_push(Pool& pool, std::int64_t id);

// A push of the row is about to send it: the attempt's mark, committed before
// the request leaves, stays until the outcome is written; the values sent
// are kept until Jira's worklog is recorded.
Status mark_push_attempt(Pool& pool, std::int64_t id);
// Jira holds the row's worklog now: "synced" with Jira's id and stamp, no
// error, no attempt mark, nothing kept of what was sent.
Status mark_synced(Pool& pool, std::int64_t id, const std::string& jira_id, const std::string& jira_updated);
Status mark_synced(Connection& conn, std::int64_t id, const std::string& jira_id, const std::string& jira_updated);
// The row, not synced and holding no Jira id, takes Jira's copy of its
// worklog before that copy is updated to the row's edit; its status stays.
// Answers the rows changed: 0 when another row holds the id.
Result<std::int64_t> hold_jira_copy(Connection& conn, std::int64_t id, const std::string& jira_id,
                                    const std::string& jira_updated);
Result<std::int64_t> hold_jira_copy(Pool& pool, std::int64_t id, const std::string& jira_id,
                                    const std::string& jira_updated);
// Jira's copy that the row held is gone from there: the row holds no id.
Status release_jira_copy(Pool& pool, std::int64_t id, const std::string& jira_id);

// A row whose last push has an unknown outcome, with its id.
struct UnknownOutcome {
    std::int64_t id = 0;
    PushRow row;
};
// Rows in the MaybePosted state, by id.
Result<std::vector<UnknownOutcome>> unknown_outcomes(Connection& conn);
// A row that a process claims (see claim), with that process's name.
struct ClaimedRow {
    std::int64_t id = 0;
    std::string owner;
    PushRow row;
};
// The rows other than `other_than` claimed after `fresh_since` (SQLite's
// modifier, "-10 minutes"), by id.
Result<std::vector<ClaimedRow>> claimed_rows(Connection& conn, std::int64_t other_than, const std::string& fresh_since);
// An import met the Jira worklog the row's last push left: "synced" with its
// id and stamp, as mark_synced, while the row is still not synced and holds no
// id; answers the rows changed (0 when another row holds the id).
Result<std::int64_t> adopt_for_import(Connection& conn, std::int64_t id, const std::string& jira_id,
                                      const std::string& jira_updated);

// A row that holds a Jira worklog id.
struct Holder {
    std::int64_t id = 0;
    std::string issue_key;
    std::string started_at;
    std::int64_t duration_seconds = 0;
    StoredStatus status;
};
// The row other than `other_than` that holds this Jira worklog id, if any.
Result<std::optional<Holder>> other_holder(Connection& conn, const std::string& jira_id, std::int64_t other_than);
Result<std::optional<Holder>> other_holder(Pool& pool, const std::string& jira_id, std::int64_t other_than);
// Deletes the row `copy_id` while it is "synced" and holds this Jira worklog
// id (an import's copy of the worklog a push added).
Status drop_synced_copy(Connection& conn, std::int64_t copy_id, const std::string& jira_id);
// The push failed: "error" with the message and its code. When Jira refused
// the POST (`refused`) nothing was stored: the attempt mark and what was sent
// go (a row that holds a worklog keeps them: they say where it is). Otherwise
// the mark stays as it is, so an unknown outcome stays one. A row an import
// made "synced" meanwhile stays so.
Status mark_error(Pool& pool, std::int64_t id, const std::string& message, ErrorCode code, bool refused = false);

// -- Changes of a row's worklog in Jira, recorded before they leave.

// A synced row that holds `jira_id` takes the values a Jira edit or move
// sends, before it leaves: "pending", holding the worklog, with its values
// before (and the issue it is on) kept as what was sent, so that whatever
// becomes of the request the row is Held and the next push settles it.
// Answers the rows changed: 0 when the row is no longer so.
Result<std::int64_t> begin_jira_change(Pool& pool, std::int64_t id, const std::string& jira_id,
                                       const std::string& issue_key, const StoredValues& v);
// The edit's or move's answer was lost: the row stays a "pending" Held row
// (the next day's push settles it), with the reason as its error.
Status note_unsettled(Pool& pool, std::int64_t id, const std::string& message, ErrorCode code);
// Jira refused the edit or move: nothing changed there, and the row is back
// to its values before ("synced"), filed under `started_date`, the day it
// was filed under before.
Status undo_jira_change(Pool& pool, std::int64_t id, const std::optional<std::string>& started_date);
// A DELETE of the row's worklog (`jira_id`, on `issue_key`) is about to
// leave because the row is being deleted. The row holds that worklog from now
// on (a copy found in Jira for a row of unknown outcome is taken here); 0 when
// another row holds it.
Result<std::int64_t> mark_delete_sent(Pool& pool, std::int64_t id, const std::string& issue_key,
                                      const std::string& jira_id);
// Jira refused the DELETE: the worklog is there, the row is not being deleted.
Status clear_delete_sent(Pool& pool, std::int64_t id);
// The DELETE's answer was lost: "error" with the message, still Removing.
Status mark_delete_unknown(Pool& pool, std::int64_t id, const std::string& message, ErrorCode code);

// -- The claim of a process that is sending a row to Jira.

// Claims the row for `owner` unless another owner claimed it after
// `fresh_since` (SQLite's modifier, "-10 minutes") or is `dead_owner`.
// Answers true when the row is claimed (or is gone), false with the other
// owner otherwise.
struct Claim {
    bool taken = false;
    std::string other_owner;
};
Result<Claim> claim(Pool& pool, std::int64_t id, const std::string& owner, const std::string& fresh_since,
                    const std::string& dead_owner);
Status release_claim(Pool& pool, std::int64_t id, const std::string& owner);

// -- Edits of worklogs that Jira holds.

struct JiraLink {
    std::string issue_key;
    std::optional<std::string> jira_worklog_id;
    StoredStatus status;
    // Read only when asked for.
    std::int64_t duration_seconds = 0;
    std::string description;
    std::string started_at;
    std::optional<std::string> started_date;
};

// The row's issue, Jira id and status, with its duration, description, start
// and the day it is filed under when `with_values`; none when there is no
// such row.
Result<std::optional<JiraLink>> read_jira_link(Pool& pool, std::int64_t id, bool with_values);

// The row after Jira accepted a change of the same worklog: "synced".
Status store_jira_update(Pool& pool, std::int64_t id, const StoredValues& v, const std::string& jira_id,
                         const std::string& jira_updated);
// The row after its worklog moved to another issue in Jira: "synced" there.
Status store_jira_move(Pool& pool, std::int64_t id, const std::string& issue_key, const StoredValues& v,
                       const std::string& jira_id, const std::string& jira_updated);
// The row after its worklog left the old issue but could not be added to the
// new one: a "pending" draft without Jira id, keeping the reason (and its
// code) as its error and the push's attempt mark, since the post may have
// been added in Jira without its answer arriving. `v` and `issue_key` are what
// the post sent.
// A refused post (`refused`) stored nothing: the draft is Local, without mark.
Status store_move_as_draft(Pool& pool, std::int64_t id, const std::string& issue_key, const StoredValues& v,
                           const std::string& reason, ErrorCode code, bool refused = false);

// -- Import from Jira.

// Jira worklog id -> stored jira_updated_at, for every row with a Jira id.
Result<std::unordered_map<std::string, std::optional<std::string>>> jira_stamps(Pool& pool);

// Overwrites the row of a Jira worklog with Jira's values, only while its
// stored stamp is still `expected_stamp` and the row is Synced (never a row
// whose change has not reached Jira or is unsettled); answers the rows
// changed (0 or 1).
Result<std::int64_t> update_from_jira(Connection& conn, const std::string& jira_id,
                                      const std::optional<std::string>& expected_stamp, const StoredValues& v,
                                      const std::string& jira_updated);
// Inserts a Jira worklog as a "synced" row unless a row holds it already;
// answers the rows inserted (0 or 1).
Result<std::int64_t> insert_from_jira(Connection& conn, const std::string& issue_key, const StoredValues& v,
                                      const std::string& jira_id, const std::string& jira_updated);

// A "synced" row that an import may find gone from Jira.
struct ImportedRow {
    std::int64_t id = 0;
    std::string issue_key;
    std::string jira_worklog_id;
    std::string started_at;
};

// The database's UTC time 30 s ago, in the form `updated_at` is written in: an
// import takes it before it asks Jira, so that rows changed meanwhile are kept.
// Empty if the database answers no text.
Result<std::string> import_cutoff(Pool& pool);

// "synced" rows with a Jira id filed between the days (inclusive) and last
// changed before `changed_before` (SQLite's UTC text), not being deleted.
// Removing rows, with the issue their worklog is on and its id.
Result<std::vector<ImportedRow>> removing_rows(Connection& conn);

Result<std::vector<ImportedRow>> synced_between(Connection& conn, const std::string& from, const std::string& to,
                                                const std::string& changed_before);

}  // namespace zentik::db::worklogs
