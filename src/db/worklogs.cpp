/*
 * Turns the life of a worklog row into single SQL statements: a local entry is inserted, edited,
 * claimed, pushed to Jira, and then linked, marked failed or deleted. Functions bind their values
 * to the statements below, and reading functions turn rows into small records, of which PushRow
 * feeds jira_state to tell how the row stands with Jira. The shared state is in the row itself:
 * the status, the held Jira id, the attempt and delete marks, the sent columns and the claim.
 * Guarding conditions sit in the WHERE clauses, so a row that has meanwhile changed is left alone
 * and a changed-row count of 0 says so.
 */
#include "db/worklogs.hpp"

#include <utility>

#include "db/columns.hpp"

namespace zentik::db::worklogs {

namespace {

// Statuses are bound as values, so their texts live only in to_text.
constexpr std::string_view kInsertPending =
    "INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description, sync_status) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// The first six placeholders match kInsertPending, so insert_with_error can reuse insert_params
// and append the error's text and code as ?7 and ?8.
constexpr std::string_view kInsertWithError =
    "INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description, sync_status, "
    "sync_error, sync_error_code) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr std::string_view kStatusOf = "SELECT sync_status FROM worklogs WHERE id = ?1";
constexpr std::string_view kDelete = "DELETE FROM worklogs WHERE id = ?1";

// A row being deleted is no longer the user's work, whatever Jira has
// answered so far: it is neither listed nor counted.
constexpr std::string_view kDayDurations =
    "SELECT duration_seconds FROM worklogs WHERE started_date = ?1 AND delete_sent_at IS NULL";

// Has no ORDER BY, so the rows of the day come in no promised order, unlike those of the range
// query below.
constexpr std::string_view kPendingOnDay =
    "SELECT id, issue_key, started_at, duration_seconds, description FROM worklogs WHERE sync_status = ?1 "
    "AND started_date = ?2";
// Both bounds are inclusive and compared as stored, so from and to must have the same form as
// started_date. With from and to equal it selects a single day.
constexpr std::string_view kPendingBetween =
    "SELECT id, issue_key, started_at, duration_seconds, description FROM worklogs WHERE sync_status = ?1 "
    "AND started_date >= ?2 AND started_date <= ?3 ORDER BY started_date, started_at";
// A row being deleted counts whatever its status: a process that ended between
// sending the DELETE and hearing its answer leaves a "synced" row marked so,
// and only a later pass can finish the user's delete.
constexpr std::string_view kUnsentUntouched =
    "SELECT id, issue_key, started_at, duration_seconds, description FROM worklogs WHERE (sync_status IN "
    "(?2, ?3) OR delete_sent_at IS NOT NULL) AND updated_at <= datetime('now', ?1) ORDER BY started_date, "
    "started_at";
// Repeats the test of kUnsentUntouched for one row, so a row that was synced or edited after the
// listing is not read here. A NULL ?2 switches the age test off. With '-10 minutes', a row updated
// 5 minutes ago is not found and one updated 10 or more minutes ago is. The result columns must
// stay those push_row reads.
constexpr std::string_view kReadUnsent =
    "SELECT id, issue_key, started_at, duration_seconds, description, sync_status, push_attempt_at, "
    "jira_worklog_id, sent_issue_key, sent_started_at, sent_duration_seconds, sent_description, delete_sent_at "
    "FROM worklogs "
    "WHERE id = ?1 AND (sync_status != ?3 OR delete_sent_at IS NOT NULL) AND (?2 IS NULL OR updated_at <= "
    "datetime('now', ?2))";
// Puts no condition on status or marks: a synced row or one being deleted is returned too, and it
// is left to jira_state to tell them apart.
constexpr std::string_view kReadForPush =
    "SELECT id, issue_key, started_at, duration_seconds, description, sync_status, push_attempt_at, "
    "jira_worklog_id, sent_issue_key, sent_started_at, sent_duration_seconds, sent_description, delete_sent_at "
    "FROM worklogs "
    "WHERE id = ?1";
// MaybePosted rows (see jira_state).
constexpr std::string_view kUnknownOutcomes =
    "SELECT id, issue_key, started_at, duration_seconds, description, sync_status, push_attempt_at, "
    "jira_worklog_id, sent_issue_key, sent_started_at, sent_duration_seconds, sent_description, delete_sent_at "
    "FROM worklogs "
    "WHERE sync_status != ?1 AND jira_worklog_id IS NULL AND push_attempt_at IS NOT NULL AND delete_sent_at IS "
    "NULL ORDER BY id";
// The attempt mark is bookkeeping of the push, not a change of the worklog:
// updated_at stays. The push reads the row under its lease, which every edit
// waits for, so the row's values are exactly what the request carries.
constexpr std::string_view kMarkPushAttempt =
    "UPDATE worklogs SET push_attempt_at = datetime('now'), sent_issue_key = issue_key, sent_started_at = "
    "started_at, sent_duration_seconds = duration_seconds, sent_description = description WHERE id = ?1";
// Writes the link and clears the error, the attempt mark, the sent values and the delete mark in
// one statement, so no reader sees a synced row with leftovers of its push. It does not look at
// the earlier status. Note that the row's id is ?3, after the two values from Jira.
constexpr std::string_view kMarkSynced =
    "UPDATE worklogs SET sync_status = ?4, jira_worklog_id = ?1, jira_updated_at = ?2, sync_error = NULL, "
    "sync_error_code = NULL, push_attempt_at = NULL, sent_issue_key = NULL, sent_started_at = NULL, "
    "sent_duration_seconds = NULL, sent_description = NULL, delete_sent_at = NULL, updated_at = datetime('now') "
    "WHERE id = ?3";
// OR IGNORE: a row that holds the id already keeps it, and nothing changes.
constexpr std::string_view kHoldJiraCopy =
    "UPDATE OR IGNORE worklogs SET jira_worklog_id = ?1, jira_updated_at = ?2, push_attempt_at = NULL WHERE id = ?3 "
    "AND sync_status != ?4 AND jira_worklog_id IS NULL";
// Names the worklog as well as the row, so a row that meanwhile holds another worklog keeps it,
// and a synced row is not unlinked. The sent values stay as they are.
constexpr std::string_view kReleaseJiraCopy =
    "UPDATE worklogs SET jira_worklog_id = NULL, jira_updated_at = NULL WHERE id = ?1 AND jira_worklog_id = ?2 AND "
    "sync_status != ?3";
// Takes a row from unsent straight to synced, as if its own push had been answered. The row must
// hold no worklog yet; where the id belongs to another row the update is ignored and the count is
// 0.
constexpr std::string_view kAdoptForImport =
    "UPDATE OR IGNORE worklogs SET sync_status = ?4, jira_worklog_id = ?1, jira_updated_at = ?2, sync_error = NULL, "
    "sync_error_code = NULL, push_attempt_at = NULL, sent_issue_key = NULL, sent_started_at = NULL, "
    "sent_duration_seconds = NULL, sent_description = NULL, updated_at = datetime('now') WHERE id = ?3 AND "
    "sync_status != ?4 AND jira_worklog_id IS NULL";
constexpr std::string_view kOtherHolder =
    "SELECT id, issue_key, started_at, duration_seconds, sync_status FROM worklogs WHERE jira_worklog_id = ?1 "
    "AND id != ?2";
// The id alone would not do: the row must still hold this worklog and still be synced. A row that
// begin_jira_change has meanwhile turned to pending is therefore not deleted.
constexpr std::string_view kDropSyncedCopy =
    "DELETE FROM worklogs WHERE id = ?1 AND jira_worklog_id = ?2 AND sync_status = ?3";
// A row an import has meanwhile given its Jira worklog stays "synced".
constexpr std::string_view kMarkError =
    "UPDATE worklogs SET sync_status = ?3, sync_error = ?1, sync_error_code = ?4, push_attempt_at = CASE WHEN ?6 "
    "THEN NULL ELSE push_attempt_at END, sent_issue_key = CASE WHEN ?6 AND jira_worklog_id IS NULL THEN NULL ELSE "
    "sent_issue_key END, sent_started_at = CASE WHEN ?6 AND jira_worklog_id IS NULL THEN NULL ELSE sent_started_at "
    "END, sent_duration_seconds = CASE WHEN ?6 AND jira_worklog_id IS NULL THEN NULL ELSE sent_duration_seconds "
    "END, sent_description = CASE WHEN ?6 AND jira_worklog_id IS NULL THEN NULL ELSE sent_description END, "
    "updated_at = datetime('now') WHERE id = ?2 AND sync_status != ?5";
// Only from "synced": the values before go to the sent columns, the new ones in.
constexpr std::string_view kBeginJiraChange =
    "UPDATE worklogs SET sent_issue_key = issue_key, sent_started_at = started_at, sent_duration_seconds = "
    "duration_seconds, sent_description = description, issue_key = ?3, duration_seconds = ?4, description = ?5, "
    "started_at = ?6, started_date = ?7, sync_status = ?8, sync_error = NULL, sync_error_code = NULL, "
    "push_attempt_at = NULL, updated_at = datetime('now') WHERE id = ?1 AND jira_worklog_id = ?2 AND sync_status = "
    "?9 AND delete_sent_at IS NULL";
// SQLite evaluates the right-hand sides against the row before the update, so the sent values can
// be copied back and set to NULL in the same statement. If a change had turned 3600 seconds into
// 5400, sent_duration_seconds holds 3600 and the row returns to 3600. sent_started_at stands for
// the whole set: without it there is nothing to restore and the row stays as it is.
constexpr std::string_view kUndoJiraChange =
    "UPDATE worklogs SET issue_key = sent_issue_key, started_at = sent_started_at, duration_seconds = "
    "sent_duration_seconds, description = sent_description, started_date = ?2, sync_status = ?3, sync_error = "
    "NULL, sync_error_code = NULL, push_attempt_at = NULL, sent_issue_key = NULL, sent_started_at = NULL, "
    "sent_duration_seconds = NULL, sent_description = NULL, updated_at = datetime('now') WHERE id = ?1 AND "
    "sent_started_at IS NOT NULL AND jira_worklog_id IS NOT NULL";
// OR IGNORE: a row that holds the id already keeps it, and nothing changes.
// The issue is kept where the row's own differs, so held_issue() names it.
constexpr std::string_view kMarkDeleteSent =
    "UPDATE OR IGNORE worklogs SET delete_sent_at = datetime('now'), jira_worklog_id = ?3, push_attempt_at = NULL, "
    "sent_issue_key = CASE WHEN ?2 = issue_key THEN sent_issue_key ELSE ?2 END WHERE id = ?1 AND "
    "(jira_worklog_id IS NULL OR jira_worklog_id = ?3)";
// Leaves the status and the marks alone and records just the reason. Moving updated_at also makes
// the row young again for the age test of kUnsentUntouched, so a later pass waits the full age
// before it takes the row up.
constexpr std::string_view kNoteUnsettled =
    "UPDATE worklogs SET sync_error = ?2, sync_error_code = ?3, updated_at = datetime('now') WHERE id = ?1 AND "
    "sync_status != ?4";
// The Jira id stays, so an unsynced row that holds a worklog reads as Held again and a synced one
// as Synced.
constexpr std::string_view kClearDeleteSent = "UPDATE worklogs SET delete_sent_at = NULL WHERE id = ?1";
// Requires the delete mark, because an edit takes the delete back by clearing it; such a row must
// not be turned into an error by the late outcome of that delete.
constexpr std::string_view kDeleteUnknown =
    "UPDATE worklogs SET sync_status = ?3, sync_error = ?2, sync_error_code = ?4, updated_at = datetime('now') "
    "WHERE id = ?1 AND delete_sent_at IS NOT NULL";
// Testing and taking the claim is one UPDATE, so of two processes that want the row the second
// already sees the first one's claim. A claim can be taken when it is free, the caller's own
// (which renews its time), held by the owner given as dead, without a time, or too old. With ?3 as
// '-60 seconds', a foreign claim from 90 seconds ago is taken over and one from 30 seconds ago
// stands.
constexpr std::string_view kClaim =
    "UPDATE worklogs SET claim_owner = ?2, claimed_at = datetime('now') WHERE id = ?1 AND (claim_owner IS NULL OR "
    "claim_owner = ?2 OR claim_owner = ?4 OR claimed_at IS NULL OR claimed_at < datetime('now', ?3))";
constexpr std::string_view kClaimOwner = "SELECT claim_owner FROM worklogs WHERE id = ?1";
// The age test is the counterpart of the one in kClaim: a claim exactly at the limit still counts
// as fresh in both. Given the same modifier, a row listed here is one whose claim has not gone
// stale.
constexpr std::string_view kClaimedRows =
    "SELECT id, issue_key, started_at, duration_seconds, description, sync_status, push_attempt_at, "
    "jira_worklog_id, sent_issue_key, sent_started_at, sent_duration_seconds, sent_description, delete_sent_at, "
    "claim_owner FROM worklogs WHERE claim_owner IS NOT NULL AND claimed_at >= datetime('now', ?2) AND id != ?1 "
    "ORDER BY id";
// The owner is part of the condition: a process whose stale claim was taken over must not release
// the claim of its successor.
constexpr std::string_view kReleaseClaim =
    "UPDATE worklogs SET claim_owner = NULL, claimed_at = NULL WHERE id = ?1 AND claim_owner = ?2";
// Prefers the sent issue, since that is where Jira's worklog is when the row itself names another
// one. The alias keeps the column readable under the name issue_key.
constexpr std::string_view kRemovingRows =
    "SELECT id, COALESCE(sent_issue_key, issue_key) AS issue_key, jira_worklog_id, started_at FROM worklogs WHERE "
    "delete_sent_at IS NOT NULL AND jira_worklog_id IS NOT NULL";

constexpr std::string_view kReadLink = "SELECT issue_key, jira_worklog_id, sync_status FROM worklogs WHERE id = ?1";
constexpr std::string_view kReadLinkWithValues =
    "SELECT issue_key, jira_worklog_id, sync_status, duration_seconds, description, started_at, started_date FROM "
    "worklogs WHERE id = ?1";
// Keeps issue_key as it is; a change of issue goes through kStoreJiraMove.
constexpr std::string_view kStoreJiraUpdate =
    "UPDATE worklogs SET duration_seconds = ?1, description = ?2, started_at = ?3, started_date = ?4, "
    "jira_worklog_id = ?5, jira_updated_at = ?6, sync_status = ?8, sync_error = NULL, sync_error_code = NULL, "
    "push_attempt_at = NULL, sent_issue_key = NULL, sent_started_at = NULL, sent_duration_seconds = NULL, "
    "sent_description = NULL, updated_at = datetime('now') WHERE id = ?7";
// The worklog id is replaced together with the issue, so the row does not point at the old worklog
// under the new issue between two statements.
constexpr std::string_view kStoreJiraMove =
    "UPDATE worklogs SET issue_key = ?1, jira_worklog_id = ?2, jira_updated_at = ?3, duration_seconds = ?4, "
    "description = ?5, started_at = ?6, started_date = ?7, sync_status = ?9, sync_error = NULL, "
    "sync_error_code = NULL, push_attempt_at = NULL, sent_issue_key = NULL, sent_started_at = NULL, "
    "sent_duration_seconds = NULL, sent_description = NULL, updated_at = datetime('now') WHERE id = ?8";
// The draft keeps the attempt mark, set now when the post's outcome is unknown
// (it may have reached Jira); a refused post leaves no mark and sent nothing.
constexpr std::string_view kStoreMoveAsDraft =
    "UPDATE worklogs SET issue_key = ?1, jira_worklog_id = NULL, jira_updated_at = NULL, duration_seconds = ?2, "
    "description = ?3, started_at = ?4, started_date = ?5, sync_status = ?8, sync_error = ?6, "
    "sync_error_code = ?9, push_attempt_at = CASE WHEN ?10 THEN NULL ELSE COALESCE(push_attempt_at, "
    "datetime('now')) END, sent_issue_key = CASE WHEN ?10 THEN NULL ELSE COALESCE(sent_issue_key, ?1) END, "
    "sent_started_at = CASE WHEN ?10 THEN NULL ELSE COALESCE(sent_started_at, ?4) END, sent_duration_seconds = CASE "
    "WHEN ?10 THEN NULL ELSE COALESCE(sent_duration_seconds, ?2) END, sent_description = CASE WHEN ?10 THEN NULL "
    "ELSE COALESCE(sent_description, ?3) END, updated_at = datetime('now') WHERE id = ?7";

constexpr std::string_view kJiraStamps =
    "SELECT jira_worklog_id, jira_updated_at FROM worklogs WHERE jira_worklog_id IS NOT NULL";
// The stamp is compared with the one the caller read earlier, so a row that has been updated since
// is not overwritten. IS is needed because the stamp can be NULL: with =, a NULL stamp would match
// nothing and such a row could not be updated. Rows that are not synced or are being deleted keep
// their local values.
constexpr std::string_view kUpdateFromJira =
    "UPDATE worklogs SET started_at = ?1, started_date = ?2, duration_seconds = ?3, description = ?4, "
    "jira_updated_at = ?5, updated_at = datetime('now') WHERE jira_worklog_id = ?6 AND jira_updated_at IS ?7 AND "
    "sync_status = ?8 AND delete_sent_at IS NULL";
// The status is ?8 although it stands sixth in the list, since the values follow the order of the
// call. A row refused by a uniqueness rule is skipped without an error, and the count is then 0.
constexpr std::string_view kInsertFromJira =
    "INSERT OR IGNORE INTO worklogs (issue_key, started_at, started_date, duration_seconds, description, "
    "sync_status, jira_worklog_id, jira_updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?8, ?6, ?7)";
// Uses the database's clock and text form, the same that write updated_at, so the two can be
// compared as text.
constexpr std::string_view kImportCutoff = "SELECT datetime('now', '-30 seconds')";
// The comparison with ?3 is strict: a row updated in the very second of the cutoff is left out.
constexpr std::string_view kSyncedBetween =
    "SELECT id, issue_key, jira_worklog_id, started_at FROM worklogs WHERE sync_status = ?4 AND "
    "jira_worklog_id IS NOT NULL AND started_date >= ?1 AND started_date <= ?2 AND updated_at < ?3 AND "
    "delete_sent_at IS NULL";

Value text_of(SyncStatus s) { return std::string(to_text(s)); }

// An error's code is stored by its wire name, beside its text.
Value code_text(ErrorCode code) { return std::string(error_code_name(code)); }

// Keeps a missing value and an empty text apart: the first is bound as NULL, the second as text.
Value nullable(const std::optional<std::string>& v) {
    if (!v) return nullptr;
    return *v;
}

// Appends a value and answers its placeholder number.
std::string add_param(std::vector<Value>& params, Value v) {
    params.push_back(std::move(v));
    // The size after the push is the placeholder number, because SQLite counts from 1: the first
    // value added gives "1", the second "2". This holds as long as nothing else is inserted into
    // the same list before it.
    return std::to_string(params.size());
}

// Drops the number of changed rows, so a statement whose WHERE matched nothing counts as success.
// Functions whose callers must notice that case return the count instead.
Status done(Result<std::int64_t> changed) {
    if (!changed.ok()) return std::move(changed).take_error();
    return ok_status();
}

// The order is that of ?1 to ?6 in both insert statements. insert_with_error relies on the status
// being at index 5.
std::vector<Value> insert_params(const NewWorklog& w) {
    return {w.issue_key, w.started_at, w.started_date, w.duration_seconds, w.description, text_of(SyncStatus::Pending)};
}

// Shared by the statements that select the five columns named below; the order of the rows is that
// of the statement passed in.
Result<std::vector<PushCandidate>> candidates(Pool& pool, std::string_view sql, const std::vector<Value>& params) {
    ZK_TRY_ASSIGN(auto rows, pool.query(sql, params));
    std::vector<PushCandidate> out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        out.push_back(PushCandidate{row.int64("id"), row.text("issue_key"), row.text("started_at"),
                                    row.int64("duration_seconds"), row.text("description")});
    return out;
}

// Reads columns by name, so a statement whose rows come here must select the attempt and delete
// marks, the Jira id and the sent columns beside the row's own values. The marks' times are
// reduced to yes or no.
PushRow push_row(const Row& row) {
    PushRow out{row.text("issue_key"),
                row.text("started_at"),
                row.int64("duration_seconds"),
                row.text("description"),
                parse_sync_status(row.text("sync_status")),
                !row.is_null("push_attempt_at"),
                row.opt_text("jira_worklog_id"),
                std::nullopt};
    // One column decides for all four: the push mark and the edits fill the sent values as a set,
    // with sent_started_at among them. Without a sent start, out.sent stays empty.
    if (!row.is_null("sent_started_at"))
        out.sent = Sent{row.text("sent_issue_key"), row.text("sent_started_at"), row.int64("sent_duration_seconds"),
                        row.text("sent_description")};
    out.delete_sent = row.opt_text("delete_sent_at").has_value();
    return out;
}

// Lifts the conversion over both layers: a failed query stays an error, and a missing row becomes
// a successful result with no value.
Result<std::optional<PushRow>> push_row(Result<std::optional<Row>> found) {
    if (!found.ok()) return std::move(found).take_error();
    if (!*found) return std::optional<PushRow>{};
    return std::optional<PushRow>(push_row(**found));
}

}  // namespace

// These texts are what the table stores, and update_statement spells 'error' and 'pending' out in
// its SQL. Changing one here would leave existing rows unrecognised and that SQL out of step.
std::string_view to_text(SyncStatus status) {
    switch (status) {
        case SyncStatus::Pending: return "pending";
        case SyncStatus::Synced: return "synced";
        case SyncStatus::Error: return "error";
    }
    return "pending";  // unreachable: every enumerator is handled above
}

// A text that is none of the known ones gives no status rather than an error. It then compares
// unequal to Synced, so jira_state treats such a row as not synced.
StoredStatus parse_sync_status(std::string_view text) {
    // The statuses are listed by hand: a new enumerator has to be added here too, or its stored
    // text would read back as unknown.
    for (auto s : {SyncStatus::Pending, SyncStatus::Synced, SyncStatus::Error})
        if (text == to_text(s)) return s;
    return std::nullopt;
}

// Builds the text and the values side by side without running them. A filter with an issue key and
// a first date adds "worklogs.issue_key = ?1" and "worklogs.started_date >= ?2". Values go in as
// parameters and just the fixed conditions into the SQL text.
Statement listing_query(const std::optional<ListFilter>& filter) {
    Statement q;
    q.sql.assign(kSelectWithContext);
    q.sql += " WHERE worklogs.delete_sent_at IS NULL";
    if (filter) {
        // Every column is named with its table: `issues`, joined in, has an
        // `issue_key` of its own, and a bare name would make the query ambiguous.
        auto clause = [&](const std::optional<std::string>& value, const char* condition) {
            // Returning before add_param keeps the numbering without gaps when a filter field is
            // unset.
            if (!value) return;
            std::string n = add_param(q.params, *value);
            q.sql.append(" AND ").append(condition).append(" ?").append(n);
        };
        // "all" means the same as no status filter; bound as a value it would match no row that
        // has a known status.
        if (filter->sync_status && *filter->sync_status != "all") clause(filter->sync_status, "worklogs.sync_status =");
        clause(filter->issue_key, "worklogs.issue_key =");
        clause(filter->date, "worklogs.started_date =");
        clause(filter->date_from, "worklogs.started_date >=");
        clause(filter->date_to, "worklogs.started_date <=");
    }
    q.sql += " ORDER BY started_at DESC";
    return q;
}

// Does not leave out a row being deleted, as the listing does: a caller that knows the id still
// finds it.
Result<std::optional<Row>> find_with_context(Connection& conn, std::int64_t id) {
    std::string sql(kSelectWithContext);
    sql += " WHERE worklogs.id = ?1";
    return conn.query_one(sql, {id});
}

// The new id must be asked of the same connection that did the insert, since SQLite keeps it per
// connection. The pool form below therefore returns just success or failure.
Result<std::int64_t> insert_pending(Connection& conn, const NewWorklog& w) {
    ZK_TRY(conn.execute(kInsertPending, insert_params(w)));
    return conn.last_insert_rowid();
}

Status insert_pending(Pool& pool, const NewWorklog& w) { return done(pool.execute(kInsertPending, insert_params(w))); }

Result<std::int64_t> insert_with_error(Connection& conn, const NewWorklog& w, const std::string& error,
                                       ErrorCode code) {
    std::vector<Value> params = insert_params(w);
    // Index 5 is ?6, the status that insert_params set to pending. The two values appended next
    // become ?7 and ?8.
    params[5] = text_of(SyncStatus::Error);
    params.emplace_back(error);
    params.emplace_back(code_text(code));
    ZK_TRY(conn.execute(kInsertWithError, params));
    return conn.last_insert_rowid();
}

// The two levels of the optional mean different things: an empty outer one says there is no such
// row, an empty inner one that the row has a status text this code does not know.
Result<std::optional<StoredStatus>> status_of(Connection& conn, std::int64_t id) {
    ZK_TRY_ASSIGN(auto row, conn.query_one(kStatusOf, {id}));
    if (!row) return std::optional<StoredStatus>{};
    ZK_TRY_ASSIGN(auto text, column_text(*row, "sync_status"));
    return std::optional<StoredStatus>(parse_sync_status(text));
}

// Returns the statement for the caller to run, or none when no field is set. For row 7 with a
// duration of 5400 and a new issue, the text has "duration_seconds = ?1", "issue_key = ?2" and
// "WHERE id = ?3", and the values are "5400", the issue and "7".
std::optional<Statement> update_statement(std::int64_t id, const Changes& changes) {
    Statement s;
    std::vector<std::string> sets;
    // Values are bound as text, the duration in its decimal form; the columns'
    // integer affinity stores numbers as numbers.
    if (changes.duration_seconds)
        sets.push_back("duration_seconds = ?" + add_param(s.params, std::to_string(*changes.duration_seconds)));
    if (changes.description) sets.push_back("description = ?" + add_param(s.params, *changes.description));
    if (changes.started_at) sets.push_back("started_at = ?" + add_param(s.params, *changes.started_at));
    if (changes.started_date) sets.push_back("started_date = ?" + add_param(s.params, *changes.started_date));
    if (changes.issue_key) sets.push_back("issue_key = ?" + add_param(s.params, *changes.issue_key));
    // Has to come before the bookkeeping columns are added. After them the list is no longer
    // empty, and an edit without changes would still move updated_at, reset an error and take back
    // a delete.
    if (sets.empty()) return std::nullopt;

    // The CASE tests read the row before the update.
    sets.emplace_back("updated_at = datetime('now')");
    // An edited row that had failed becomes pending again and loses the old error; rows in other
    // statuses keep theirs.
    sets.emplace_back("sync_status = CASE WHEN sync_status = 'error' THEN 'pending' ELSE sync_status END");
    sets.emplace_back("sync_error = CASE WHEN sync_status = 'error' THEN NULL ELSE sync_error END");
    sets.emplace_back("sync_error_code = CASE WHEN sync_status = 'error' THEN NULL ELSE sync_error_code END");
    // The row's standing with Jira (see jira_state) survives the edit: a row
    // whose POST has an unknown outcome stays marked, and a row that holds a
    // worklog keeps it, with what was sent (a row that holds nothing of it
    // keeps its values before the edit as the best account of where Jira's
    // worklog is and what it carries). An edit of a row whose delete's
    // answer was lost takes it back: the row holds its worklog, and the next
    // push brings it to the edit (or posts the row again if it is gone).
    for (const char* column : {"issue_key", "started_at", "duration_seconds", "description"})
        sets.push_back(std::string("sent_") + column +
                       " = CASE WHEN (push_attempt_at IS NOT NULL OR jira_worklog_id IS NOT NULL) AND "
                       "sent_started_at IS NULL THEN " +
                       column + " ELSE sent_" + column + " END");
    sets.emplace_back("delete_sent_at = NULL");

    s.sql = "UPDATE worklogs SET ";
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (i) s.sql += ", ";
        s.sql += sets[i];
    }
    // The id is added last and so gets the highest number, whatever number of fields came before
    // it.
    s.sql += " WHERE id = ?" + add_param(s.params, std::to_string(id));
    return s;
}

Status remove(Connection& conn, std::int64_t id) { return done(conn.execute(kDelete, {id})); }

Status remove(Pool& pool, std::int64_t id) { return done(pool.execute(kDelete, {id})); }

// The order brings the rows of one issue together, so a visitor can total an issue before the next
// one begins.
std::string unsynced_durations_sql() {
    std::string sql = "SELECT issue_key, duration_seconds FROM worklogs WHERE ";
    sql.append(kUnsyncedCondition).append(" ORDER BY issue_key");
    return sql;
}

// Each issue's latest end: the issues are walked one by one through the
// index on issue_key, and each one's greatest end is the last entry of the
// index on (issue_key, end), so the reading grows with the issues, not with
// their worklogs. The same answer as MAX(end) ... GROUP BY issue_key.
std::string last_end_by_issue_sql() {
    // The recursion starts at the smallest key and steps to the smallest one above it. For rows
    // with AB-1, AB-1 and CD-2 it yields AB-1, CD-2 and then NULL, where it stops; the outer WHERE
    // drops that last NULL. In an empty table the first MIN is already NULL, and the result has no
    // rows.
    std::string sql =
        "WITH RECURSIVE keys(issue_key) AS (SELECT MIN(issue_key) FROM worklogs UNION ALL "
        "SELECT (SELECT MIN(issue_key) FROM worklogs WHERE worklogs.issue_key > keys.issue_key) FROM keys "
        "WHERE keys.issue_key IS NOT NULL) "
        "SELECT issue_key, (SELECT MAX(";
    // The expression comes from the shared constant because SQLite uses an index on an expression
    // just when the query has the same expression.
    sql.append(kEndSeconds)
        .append(") FROM worklogs WHERE worklogs.issue_key = keys.issue_key) FROM keys WHERE issue_key IS NOT NULL");
    return sql;
}

Status for_each_unsynced_duration(Pool& pool, const std::function<Status(const Row&)>& visit) {
    return pool.for_each(unsynced_durations_sql(), {}, visit);
}

Result<std::vector<Row>> last_end_by_issue(Pool& pool) { return pool.query(last_end_by_issue_sql()); }

Status for_each_duration_on_day(Connection& conn, const std::string& day,
                                const std::function<Status(const Row&)>& visit) {
    return conn.for_each(kDayDurations, {day}, visit);
}

Result<std::vector<PushCandidate>> pending_on_day(Pool& pool, const std::string& day) {
    return candidates(pool, kPendingOnDay, {text_of(SyncStatus::Pending), day});
}

Result<std::vector<PushCandidate>> pending_between(Pool& pool, const std::string& from, const std::string& to) {
    return candidates(pool, kPendingBetween, {text_of(SyncStatus::Pending), from, to});
}

// The age is a SQLite time modifier such as '-10 minutes', not a number; it becomes ?1, ahead of
// the two statuses.
Result<std::vector<PushCandidate>> unsent_untouched_for(Pool& pool, const std::string& age) {
    return candidates(pool, kUnsentUntouched, {age, text_of(SyncStatus::Pending), text_of(SyncStatus::Error)});
}

// Without an age, NULL is bound and an unsent row is read however recently it was changed.
Result<std::optional<PushRow>> read_unsent(Pool& pool, std::int64_t id, const std::optional<std::string>& age) {
    return push_row(pool.query_one(kReadUnsent, {id, nullable(age), text_of(SyncStatus::Synced)}));
}

Result<std::optional<PushRow>> read_for_push(Pool& pool, std::int64_t id) {
    return push_row(pool.query_one(kReadForPush, {id}));
}

Status mark_synced(Pool& pool, std::int64_t id, const std::string& jira_id, const std::string& jira_updated) {
    return done(pool.execute(kMarkSynced, {jira_id, jira_updated, id, text_of(SyncStatus::Synced)}));
}

Status mark_synced(Connection& conn, std::int64_t id, const std::string& jira_id, const std::string& jira_updated) {
    return done(conn.execute(kMarkSynced, {jira_id, jira_updated, id, text_of(SyncStatus::Synced)}));
}

// Must be stored before the POST goes out. A process that ends without hearing the answer then
// leaves a row that reads as MaybePosted; without the mark it would read as Local and could be
// posted twice.
Status mark_push_attempt(Pool& pool, std::int64_t id) { return done(pool.execute(kMarkPushAttempt, {id})); }

// Turns a MaybePosted row into a Held one: the worklog is linked and the attempt mark goes, while
// status and error stay. A count of 0 means nothing was linked, because the row is gone, is
// synced, holds a worklog already, or the id belongs to another row.
Result<std::int64_t> hold_jira_copy(Connection& conn, std::int64_t id, const std::string& jira_id,
                                    const std::string& jira_updated) {
    return conn.execute(kHoldJiraCopy, {jira_id, jira_updated, id, text_of(SyncStatus::Synced)});
}

Result<std::int64_t> hold_jira_copy(Pool& pool, std::int64_t id, const std::string& jira_id,
                                    const std::string& jira_updated) {
    return pool.execute(kHoldJiraCopy, {jira_id, jira_updated, id, text_of(SyncStatus::Synced)});
}

Status release_jira_copy(Pool& pool, std::int64_t id, const std::string& jira_id) {
    return done(pool.execute(kReleaseJiraCopy, {id, jira_id, text_of(SyncStatus::Synced)}));
}

// other_than is the id of a row to leave out, and fresh_since a SQLite time modifier as in claim.
Result<std::vector<ClaimedRow>> claimed_rows(Connection& conn, std::int64_t other_than,
                                             const std::string& fresh_since) {
    ZK_TRY_ASSIGN(auto rows, conn.query(kClaimedRows, {other_than, fresh_since}));
    std::vector<ClaimedRow> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(ClaimedRow{row.int64("id"), row.text("claim_owner"), push_row(row)});
    return out;
}

// The statement expresses in SQL what jira_state calls MaybePosted. The two must be changed
// together, or rows would be settled under one rule and pushed under the other.
Result<std::vector<UnknownOutcome>> unknown_outcomes(Connection& conn) {
    ZK_TRY_ASSIGN(auto rows, conn.query(kUnknownOutcomes, {text_of(SyncStatus::Synced)}));
    std::vector<UnknownOutcome> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(UnknownOutcome{row.int64("id"), push_row(row)});
    return out;
}

Result<std::int64_t> adopt_for_import(Connection& conn, std::int64_t id, const std::string& jira_id,
                                      const std::string& jira_updated) {
    return conn.execute(kAdoptForImport, {jira_id, jira_updated, id, text_of(SyncStatus::Synced)});
}

// The caller's own row is excluded, so an answer means a second row claims the same worklog. The
// status may be empty if its text is not known.
Result<std::optional<Holder>> other_holder(Connection& conn, const std::string& jira_id, std::int64_t other_than) {
    ZK_TRY_ASSIGN(auto found, conn.query_one(kOtherHolder, {jira_id, other_than}));
    if (!found) return std::optional<Holder>{};
    return std::optional<Holder>(Holder{found->int64("id"), found->text("issue_key"), found->text("started_at"),
                                        found->int64("duration_seconds"),
                                        parse_sync_status(found->text("sync_status"))});
}

Result<std::optional<Holder>> other_holder(Pool& pool, const std::string& jira_id, std::int64_t other_than) {
    ZK_TRY_ASSIGN(auto conn, pool.acquire());
    return other_holder(*conn, jira_id, other_than);
}

Status drop_synced_copy(Connection& conn, std::int64_t copy_id, const std::string& jira_id) {
    return done(conn.execute(kDropSyncedCopy, {copy_id, jira_id, text_of(SyncStatus::Synced)}));
}

// refused says that Jira took nothing from this attempt, so its mark is cleared and, unless the
// row holds a worklog, the sent values too. Otherwise the mark stays and the row still reads as
// MaybePosted or Held, so a later push knows a copy may exist.
Status mark_error(Pool& pool, std::int64_t id, const std::string& message, ErrorCode code, bool refused) {
    return done(pool.execute(kMarkError, {message, id, text_of(SyncStatus::Error), code_text(code),
                                          text_of(SyncStatus::Synced), std::int64_t{refused ? 1 : 0}}));
}

// The order of the tests is the rule, since several marks can be set at once. A row with status
// error, a Jira id and an attempt mark is Held, because a known worklog says more than an attempt
// of unknown outcome.
JiraState jira_state(const PushRow& row) {
    // Comes before the status: a synced row whose delete was sent still has the status synced, and
    // would otherwise be taken as finished.
    if (row.delete_sent) return JiraState::Removing;
    if (row.status == SyncStatus::Synced) return JiraState::Synced;
    if (row.jira_worklog_id) return JiraState::Held;
    if (row.attempt_unfinished) return JiraState::MaybePosted;
    return JiraState::Local;
}

// If a row was moved locally from AB-1 to CD-2 and the change has not reached Jira, the worklog is
// still under AB-1, and a request has to go there. The reference points into the given row and
// must not outlive it.
const std::string& held_issue(const PushRow& row) { return row.sent ? row.sent->issue_key : row.issue_key; }

// Stores the new values before Jira has them, leaving a pending row that reads as Held. A count of
// 0 means the row was not synced, held another worklog or was being deleted, and nothing was saved
// that undo_jira_change could restore.
Result<std::int64_t> begin_jira_change(Pool& pool, std::int64_t id, const std::string& jira_id,
                                       const std::string& issue_key, const StoredValues& v) {
    return pool.execute(kBeginJiraChange, {id, jira_id, issue_key, v.duration_seconds, v.description, v.started_at,
                                           v.started_date, text_of(SyncStatus::Pending), text_of(SyncStatus::Synced)});
}

// The day is passed in because there is no sent column for it: started_at comes back from the row,
// but its date has to come from the caller. None stores NULL.
Status undo_jira_change(Pool& pool, std::int64_t id, const std::optional<std::string>& started_date) {
    return done(pool.execute(kUndoJiraChange, {id, nullable(started_date), text_of(SyncStatus::Synced)}));
}

// The count is 0 when the row holds a different worklog or another row holds this one. The row
// then has no new delete mark, so it is not among the removing rows on this call's account.
Result<std::int64_t> mark_delete_sent(Pool& pool, std::int64_t id, const std::string& issue_key,
                                      const std::string& jira_id) {
    return pool.execute(kMarkDeleteSent, {id, issue_key, jira_id});
}

Status note_unsettled(Pool& pool, std::int64_t id, const std::string& message, ErrorCode code) {
    return done(pool.execute(kNoteUnsettled, {id, message, code_text(code), text_of(SyncStatus::Synced)}));
}

Status clear_delete_sent(Pool& pool, std::int64_t id) { return done(pool.execute(kClearDeleteSent, {id})); }

Status mark_delete_unknown(Pool& pool, std::int64_t id, const std::string& message, ErrorCode code) {
    return done(pool.execute(kDeleteUnknown, {id, message, text_of(SyncStatus::Error), code_text(code)}));
}

// Answers whether the caller may work on the row and, if not, who holds it. Calling again with the
// same owner renews the claim, which long work needs so that it does not grow older than
// fresh_since allows.
Result<Claim> claim(Pool& pool, std::int64_t id, const std::string& owner, const std::string& fresh_since,
                    const std::string& dead_owner) {
    ZK_TRY_ASSIGN(auto changed, pool.execute(kClaim, {id, owner, fresh_since, dead_owner}));
    if (changed > 0) return Claim{true, {}};
    ZK_TRY_ASSIGN(auto found, pool.query_one(kClaimOwner, {id}));
    // A missing row has no other owner to wait for, so the answer is yes although no claim was
    // stored. The caller still has to cope with the row being gone when it reads it.
    if (!found) return Claim{true, {}};
    auto other = found->opt_text("claim_owner");
    if (!other) return Claim{true, {}};
    return Claim{false, *other};
}

Status release_claim(Pool& pool, std::int64_t id, const std::string& owner) {
    return done(pool.execute(kReleaseClaim, {id, owner}));
}

Result<std::vector<ImportedRow>> removing_rows(Connection& conn) {
    ZK_TRY_ASSIGN(auto rows, conn.query(kRemovingRows));
    std::vector<ImportedRow> out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        out.push_back(
            ImportedRow{row.int64("id"), row.text("issue_key"), row.text("jira_worklog_id"), row.text("started_at")});
    return out;
}

// with_values chooses the statement as well as the fields filled. Without it the duration of 0 and
// the empty texts are mere defaults, not what the row contains.
Result<std::optional<JiraLink>> read_jira_link(Pool& pool, std::int64_t id, bool with_values) {
    ZK_TRY_ASSIGN(auto found, pool.query_one(with_values ? kReadLinkWithValues : kReadLink, {id}));
    if (!found) return std::optional<JiraLink>{};
    JiraLink link{found->text("issue_key"),
                  found->opt_text("jira_worklog_id"),
                  parse_sync_status(found->text("sync_status")),
                  0,
                  {},
                  {},
                  std::nullopt};
    // The short statement does not select these columns, so they must not be asked of its row.
    if (with_values) {
        link.duration_seconds = found->int64("duration_seconds");
        link.description = found->text("description");
        link.started_at = found->text("started_at");
        link.started_date = found->opt_text("started_date");
    }
    return std::optional<JiraLink>(std::move(link));
}

Status store_jira_update(Pool& pool, std::int64_t id, const StoredValues& v, const std::string& jira_id,
                         const std::string& jira_updated) {
    return done(pool.execute(kStoreJiraUpdate, {v.duration_seconds, v.description, v.started_at, v.started_date,
                                                jira_id, jira_updated, id, text_of(SyncStatus::Synced)}));
}

Status store_jira_move(Pool& pool, std::int64_t id, const std::string& issue_key, const StoredValues& v,
                       const std::string& jira_id, const std::string& jira_updated) {
    return done(pool.execute(kStoreJiraMove, {issue_key, jira_id, jira_updated, v.duration_seconds, v.description,
                                              v.started_at, v.started_date, id, text_of(SyncStatus::Synced)}));
}

// The moved row gives up its old worklog and waits as pending under the new issue, with the reason
// kept beside it. After a refused post it has no mark and reads as Local. Otherwise it reads as
// MaybePosted, and COALESCE keeps an earlier attempt's time and sent values where there are any,
// taking the new ones just where a column was NULL.
Status store_move_as_draft(Pool& pool, std::int64_t id, const std::string& issue_key, const StoredValues& v,
                           const std::string& reason, ErrorCode code, bool refused) {
    return done(pool.execute(kStoreMoveAsDraft,
                             {issue_key, v.duration_seconds, v.description, v.started_at, v.started_date, reason, id,
                              text_of(SyncStatus::Pending), code_text(code), std::int64_t{refused ? 1 : 0}}));
}

// Includes rows of any status, so an id found here is known locally even if its row is unsent or
// being deleted. An id with an empty stamp differs from an id that is not in the map, so look it
// up with find and not by the stamp alone.
Result<std::unordered_map<std::string, std::optional<std::string>>> jira_stamps(Pool& pool) {
    ZK_TRY_ASSIGN(auto rows, pool.query(kJiraStamps));
    std::unordered_map<std::string, std::optional<std::string>> out;
    for (const auto& row : rows) out[row.text("jira_worklog_id")] = row.opt_text("jira_updated_at");
    return out;
}

// expected_stamp is the stamp the caller based its decision on, for instance from jira_stamps. A
// count of 0 means the row has changed since or may not be overwritten, and it should not be
// counted as updated.
Result<std::int64_t> update_from_jira(Connection& conn, const std::string& jira_id,
                                      const std::optional<std::string>& expected_stamp, const StoredValues& v,
                                      const std::string& jira_updated) {
    return conn.execute(kUpdateFromJira, {v.started_at, v.started_date, v.duration_seconds, v.description, jira_updated,
                                          jira_id, nullable(expected_stamp), text_of(SyncStatus::Synced)});
}

// A count of 0 means the row was not added, as when the worklog is already held by a row; the
// existing one is left as it is.
Result<std::int64_t> insert_from_jira(Connection& conn, const std::string& issue_key, const StoredValues& v,
                                      const std::string& jira_id, const std::string& jira_updated) {
    return conn.execute(kInsertFromJira, {issue_key, v.started_at, v.started_date, v.duration_seconds, v.description,
                                          jira_id, jira_updated, text_of(SyncStatus::Synced)});
}

Result<std::string> import_cutoff(Pool& pool) {
    ZK_TRY_ASSIGN(auto row, pool.query_one(kImportCutoff));
    if (!row) return std::string();
    // Read by position, because the selected expression has no alias to name it by.
    if (const auto* text = std::get_if<std::string>(&row->at(0))) return *text;
    return std::string();
}

// Both days are inclusive. changed_before is compared with updated_at, so a row written or synced
// at or after that time is not returned and cannot be mistaken for one that Jira no longer has.
Result<std::vector<ImportedRow>> synced_between(Connection& conn, const std::string& from, const std::string& to,
                                                const std::string& changed_before) {
    ZK_TRY_ASSIGN(auto rows, conn.query(kSyncedBetween, {from, to, changed_before, text_of(SyncStatus::Synced)}));
    std::vector<ImportedRow> out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        out.push_back(
            ImportedRow{row.int64("id"), row.text("issue_key"), row.text("jira_worklog_id"), row.text("started_at")});
    return out;
}

}  // namespace zentik::db::worklogs
