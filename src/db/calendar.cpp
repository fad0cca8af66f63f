/*
 * Holds the SQL for calendar accounts, their calendars, the stored meetings, the decisions taken
 * on meetings and the rules that bind or hide them. Functions bind their arguments to a fixed
 * statement and turn the rows into plain structs; a single-row read gives an empty optional when
 * nothing matches. Those taking a Connection run on the caller's connection, so several steps can
 * share it, while those taking a Pool stand alone. The WHERE clauses compare stamps as instants
 * rather than as text, because the same moment can be written with different offsets. Decisions
 * have two homes, one tied to a meeting's row and one for meetings whose row is gone, so several
 * operations need a statement for each.
 */
#include "db/calendar.hpp"

#include <array>
#include <utility>

#include "db/bind.hpp"
#include "db/columns.hpp"

namespace zentik::db::calendar {

namespace {

// -- Accounts.
constexpr std::string_view kUpsertAccount =
    "INSERT INTO calendar_accounts (provider, label, external_id, access_token_enc, refresh_token_enc, "
    "token_expires_at, needs_reauth) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0) ON CONFLICT(provider, "
    "external_id) DO UPDATE SET label = excluded.label, access_token_enc = excluded.access_token_enc, "
    "refresh_token_enc = excluded.refresh_token_enc, token_expires_at = excluded.token_expires_at, "
    "needs_reauth = 0, last_error = NULL, last_error_calendars = 0, next_sync_after = NULL RETURNING id";
constexpr std::string_view kAccounts =
    "SELECT id, provider, label, needs_reauth, last_sync_at, last_error, last_error_calendars FROM calendar_accounts "
    "ORDER BY id";
// RETURNING hands back the provider and the stored refresh token in the same statement that
// deletes the row, since they cannot be read afterwards.
constexpr std::string_view kRemoveAccount =
    "DELETE FROM calendar_accounts WHERE id = ?1 RETURNING provider, refresh_token_enc";
constexpr std::string_view kReadTokens =
    "SELECT provider, access_token_enc, refresh_token_enc, token_expires_at, needs_reauth FROM calendar_accounts "
    "WHERE id = ?1";
// A null ?2 keeps the refresh token already stored. OAuth providers may answer a refresh with a
// new access token alone, and overwriting with NULL would lose the means to refresh again. The
// needs_reauth flag is not touched here; `upsert_account` is what clears it.
constexpr std::string_view kStoreTokens =
    "UPDATE calendar_accounts SET access_token_enc = ?1, refresh_token_enc = COALESCE(?2, refresh_token_enc), "
    "token_expires_at = ?3 WHERE id = ?4";
// Only the expiry changes; both tokens stay stored, so a refresh is still possible.
constexpr std::string_view kExpireToken = "UPDATE calendar_accounts SET token_expires_at = 0 WHERE id = ?1";
constexpr std::string_view kFlagNeedsReauth = "UPDATE calendar_accounts SET needs_reauth = 1 WHERE id = ?1";
// An account without a back-off is due at once. The comparison is strict, so one whose
// next_sync_after equals ?1 still waits. Accounts flagged for a new sign-in are left out until
// `upsert_account` clears the flag.
constexpr std::string_view kDueAccounts =
    "SELECT id FROM calendar_accounts WHERE needs_reauth = 0 AND (next_sync_after IS NULL OR "
    "julianday(next_sync_after) < julianday(?1)) ORDER BY id";
constexpr std::string_view kAccountState = "SELECT provider, needs_reauth FROM calendar_accounts WHERE id = ?1";
// last_error_calendars tells where the message came from: 0 here and in kBackOff, but 1 when
// kStampPass stores an error at the end of a pass. The two columns must be written together, or an
// old flag would describe a new message.
constexpr std::string_view kSetLastError =
    "UPDATE calendar_accounts SET last_error = ?1, last_error_calendars = 0 WHERE id = ?2";
// Keeps the account out of `due_accounts` until ?1 has passed. The delay is lifted early by
// `stamp_pass` or by connecting the account again, as both set next_sync_after to NULL.
constexpr std::string_view kBackOff =
    "UPDATE calendar_accounts SET next_sync_after = ?1, last_error = ?2, last_error_calendars = 0 WHERE id = ?3";
constexpr std::string_view kLastFullSync = "SELECT last_full_sync_at FROM calendar_accounts WHERE id = ?1";
// Ends a pass: last_sync_at always moves, last_full_sync_at only when ?2 is 1. A null ?3 clears
// the former error and makes last_error_calendars 0; a message makes it 1. Any back-off ends as
// well.
constexpr std::string_view kStampPass =
    "UPDATE calendar_accounts SET last_sync_at = ?1, last_full_sync_at = CASE WHEN ?2 THEN ?1 ELSE "
    "last_full_sync_at END, last_error = ?3, last_error_calendars = (?3 IS NOT NULL), next_sync_after = NULL WHERE id "
    "= "
    "?4";

// -- Calendars.
constexpr std::string_view kCalendars =
    "SELECT id, account_id, external_id, name, color, is_primary, selected, last_error FROM calendar_calendars "
    "ORDER BY "
    "account_id, is_primary DESC, name COLLATE NOCASE, id";
constexpr std::string_view kCountCalendars = "SELECT COUNT(*) AS n FROM calendar_calendars WHERE account_id = ?1";
// `selected` counts only for a calendar seen for the first time. On conflict it is missing from
// the update list, so a later listing refreshes name, colour and primary flag without undoing the
// user's choice. The sync cursor and last error also survive.
constexpr std::string_view kUpsertCalendar =
    "INSERT INTO calendar_calendars (account_id, external_id, name, color, is_primary, selected) VALUES (?1, ?2, "
    "?3, ?4, ?5, ?6) ON CONFLICT(account_id, external_id) DO UPDATE SET name = excluded.name, color = "
    "excluded.color, is_primary = excluded.is_primary";
// The cursor stays as it was, so a calendar selected again still has the cursor it held before.
constexpr std::string_view kSetSelected = "UPDATE calendar_calendars SET selected = ?1 WHERE id = ?2";
constexpr std::string_view kSelectedOf =
    "SELECT id, external_id, sync_cursor FROM calendar_calendars WHERE account_id = ?1 AND selected = 1 ORDER BY id";
// Calendars that are not selected keep their cursors, as this reaches just the rows that
// `selected_calendars_of` returns.
constexpr std::string_view kClearSelectedCursors =
    "UPDATE calendar_calendars SET sync_cursor = NULL WHERE account_id = ?1 AND selected = 1";
constexpr std::string_view kClearCursor = "UPDATE calendar_calendars SET sync_cursor = NULL WHERE id = ?1";
constexpr std::string_view kSetCalendarError = "UPDATE calendar_calendars SET last_error = ?1 WHERE id = ?2";
constexpr std::string_view kStoreCursor = "UPDATE calendar_calendars SET sync_cursor = ?1 WHERE id = ?2";

// -- Stored meetings.
constexpr std::string_view kUpsertEvent =
    "INSERT INTO calendar_events (calendar_id, external_id, series_id, title, text_snippet, starts_at, ends_at, "
    "all_day, is_cancelled, my_response, transparency, is_online_meeting, updated_at) VALUES (?1, ?2, ?3, ?4, "
    "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, datetime('now')) ON CONFLICT(calendar_id, external_id) DO UPDATE SET "
    "series_id = excluded.series_id, title = excluded.title, text_snippet = excluded.text_snippet, starts_at = "
    "excluded.starts_at, ends_at = excluded.ends_at, all_day = excluded.all_day, is_cancelled = "
    "excluded.is_cancelled, my_response = excluded.my_response, transparency = excluded.transparency, "
    "is_online_meeting = excluded.is_online_meeting, updated_at = excluded.updated_at";
constexpr std::string_view kRemoveEvent = "DELETE FROM calendar_events WHERE calendar_id = ?1 AND external_id = ?2";
// Removes meetings that overlap the window but are absent from the JSON array ?4. Overlap means
// starting before the window's end (?2) and ending after its start (?3): for a window of 1 to 31
// March, a meeting from 28 February 23:00 to 1 March 01:00 is covered, while one ending exactly at
// the window's start is left alone. An empty array removes everything in the window. The array
// must not hold a null, because NOT IN would then never be true and nothing would go.
constexpr std::string_view kRemoveUnlisted =
    "DELETE FROM calendar_events WHERE calendar_id = ?1 AND julianday(starts_at) < julianday(?2) AND "
    "julianday(ends_at) > julianday(?3) AND external_id NOT IN (SELECT value FROM json_each(?4))";
// A meeting that ends exactly at ?1 stays.
constexpr std::string_view kRemoveEnded = "DELETE FROM calendar_events WHERE julianday(ends_at) < julianday(?1)";

// -- Decisions.
// Beside the meeting's own decision, whether a copy of it (same title, start
// and end instants, in any calendar or account) has a live one, also one kept
// for a copy whose row is gone, and whether a worklog already records it (its
// title as note, its start and length): the events list hides the meeting in
// each case, and so a log refuses it.
constexpr std::string_view kDecisionTarget =
    "SELECT e.series_id, e.title, e.starts_at, e.ends_at, (d.event_id IS NOT NULL) AS decided, "
    "(EXISTS (SELECT 1 FROM calendar_events de JOIN calendar_event_decisions dd ON dd.event_id = de.id "
    "AND NOT (dd.status = 'logged' AND dd.worklog_id IS NULL) WHERE de.id <> e.id AND de.title = e.title "
    "AND julianday(de.starts_at) = julianday(e.starts_at) AND julianday(de.ends_at) = julianday(e.ends_at)) "
    "OR EXISTS (SELECT 1 FROM calendar_kept_decisions kd WHERE NOT (kd.status = 'logged' AND kd.worklog_id IS "
    "NULL) AND kd.title = e.title AND julianday(kd.starts_at) = julianday(e.starts_at) "
    "AND julianday(kd.ends_at) = julianday(e.ends_at))) AS copy_decided, "
    "EXISTS (SELECT 1 FROM worklogs w WHERE w.description = e.title "
    "AND julianday(w.started_at) = julianday(e.starts_at) AND w.duration_seconds = "
    "CAST(strftime('%s', e.ends_at) AS INTEGER) - CAST(strftime('%s', e.starts_at) AS INTEGER)) AS recorded "
    "FROM calendar_events e LEFT JOIN calendar_event_decisions d ON d.event_id = e.id "
    "AND NOT (d.status = 'logged' AND d.worklog_id IS NULL) WHERE e.id = ?1";
// A 'logged' decision without a worklog counts as no decision, just as kDecisionTarget ignores it.
// The row still exists, though, and the inserts below have no ON CONFLICT clause to replace it, so
// it has to be cleared before a new decision is written for the same meeting.
constexpr std::string_view kClearStale =
    "DELETE FROM calendar_event_decisions WHERE event_id = ?1 AND status = 'logged' AND worklog_id IS NULL";
constexpr std::string_view kClearAllStale =
    "DELETE FROM calendar_event_decisions WHERE status = 'logged' AND worklog_id IS NULL";
constexpr std::string_view kInsertLogged =
    "INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source) "
    "VALUES (?1, 'logged', ?2, ?3, ?4)";
constexpr std::string_view kInsertIgnored =
    "INSERT INTO calendar_event_decisions (event_id, status, source) VALUES (?1, 'ignored', 'manual')";
// The status test keeps a logged decision from being dropped by an undo of an ignore. This matches
// the current row id only; `undo_ignored` also finds an ignore that has moved.
constexpr std::string_view kRemoveIgnored =
    "DELETE FROM calendar_event_decisions WHERE event_id = ?1 AND status = 'ignored'";
// The ignore made on the row, where it is now: on that row, kept after the
// row went, or put back onto the meeting's returning row under a new id.
constexpr std::string_view kUndoIgnored =
    "DELETE FROM calendar_event_decisions WHERE status = 'ignored' AND (event_id = ?1 OR first_event_id = ?1)";
constexpr std::string_view kRemoveKeptIgnored =
    "DELETE FROM calendar_kept_decisions WHERE event_id = ?1 AND status = 'ignored'";
// Decisions tied to a row carry no series here, so the series is looked up through the meeting.
// Kept decisions have outlived that row and are matched by their own series_id in the next
// statement; clearing a whole series takes both.
constexpr std::string_view kRemoveSeriesIgnores =
    "DELETE FROM calendar_event_decisions WHERE status = 'ignored' AND event_id IN "
    "(SELECT id FROM calendar_events WHERE series_id = ?1)";
constexpr std::string_view kRemoveKeptSeriesIgnores =
    "DELETE FROM calendar_kept_decisions WHERE status = 'ignored' AND series_id = ?1";
// Two independent reasons to drop a row: the meeting ended before ?1, or the decision is 'logged'
// with no worklog left. The second applies whatever the end time, even to a meeting still to come.
constexpr std::string_view kRemoveKeptEnded =
    "DELETE FROM calendar_kept_decisions WHERE julianday(ends_at) < julianday(?1) "
    "OR (status = 'logged' AND worklog_id IS NULL)";
// Lists single ignores in selected calendars, newest first. A meeting whose series is hidden by a
// rule of this workspace is left out, because undoing its own ignore would not bring it back while
// the rule stands. A meeting without a series matches no rule, as NULL equals nothing, and so
// stays in the list. Only the rule test depends on the workspace; the ignores themselves are not
// filtered by it.
constexpr std::string_view kIgnoredEvents =
    "SELECT e.id AS event_id, e.title, e.starts_at, e.ends_at, e.all_day FROM calendar_event_decisions d "
    "JOIN calendar_events e ON e.id = d.event_id JOIN calendar_calendars c ON c.id = e.calendar_id "
    "WHERE d.status = 'ignored' AND c.selected = 1 AND e.is_cancelled = 0 AND NOT EXISTS (SELECT 1 FROM "
    "calendar_bind_rules r WHERE r.workspace_id = ?1 AND r.match_kind = 'series' AND r.issue_key IS NULL "
    "AND r.match_value = e.series_id) ORDER BY julianday(e.starts_at) DESC, e.id DESC";

// -- Bind rules.
constexpr std::string_view kReadSeriesRule = "SELECT issue_key, hits, last_used_at, title FROM calendar_bind_rules "
                                             "WHERE workspace_id = ?1 AND match_kind = 'series' AND match_value = ?2";
// Creates the rule with one hit or, when it exists, adds a hit and renews its time: 4 hits become
// 5. The issue key is overwritten even by NULL, which turns a binding into a rule that hides the
// series. The title is treated the other way round: a null title keeps the one already stored.
constexpr std::string_view kTouchRule =
    "INSERT INTO calendar_bind_rules (workspace_id, match_kind, match_value, issue_key, hits, last_used_at, title) "
    "VALUES (?1, ?2, ?3, ?4, 1, datetime('now'), ?5) "
    "ON CONFLICT(workspace_id, match_kind, match_value) DO UPDATE SET issue_key = excluded.issue_key, "
    "hits = calendar_bind_rules.hits + 1, last_used_at = excluded.last_used_at, "
    "title = COALESCE(excluded.title, calendar_bind_rules.title)";
// Puts back the values a series rule had before it was turned into a hiding one. The final test on
// issue_key limits this to a rule that still hides; if it has been bound to an issue since, the
// newer binding wins and no row changes.
constexpr std::string_view kRestoreSeriesRule =
    "UPDATE calendar_bind_rules SET issue_key = ?3, hits = ?4, last_used_at = ?5, title = ?6 "
    "WHERE workspace_id = ?1 AND match_kind = 'series' AND match_value = ?2 AND issue_key IS NULL";
// A series rule with an issue key is a binding and is not removed here.
constexpr std::string_view kRemoveHidingSeriesRule =
    "DELETE FROM calendar_bind_rules WHERE workspace_id = ?1 AND match_kind = 'series' AND match_value = ?2 "
    "AND issue_key IS NULL";
constexpr std::string_view kReadRule =
    "SELECT match_kind, match_value, issue_key FROM calendar_bind_rules WHERE id = ?1";
constexpr std::string_view kRemoveRule = "DELETE FROM calendar_bind_rules WHERE id = ?1";
// Hiding rules have no issue key and never expire this way; otherwise a series hidden long ago
// would reappear by itself.
constexpr std::string_view kRemoveUnusedBindings =
    "DELETE FROM calendar_bind_rules WHERE issue_key IS NOT NULL AND julianday(last_used_at) < julianday(?1)";
// For a series rule without a stored title, the title of its latest-starting stored meeting stands
// in; it stays NULL when no such meeting is left. Rules of the other kind always get a NULL title.
// The id breaks ties between rules used in the same second, which keeps the order stable.
constexpr std::string_view kRules =
    "SELECT r.id, r.match_kind, r.match_value, r.issue_key, r.hits, r.last_used_at, "
    "CASE WHEN r.match_kind = 'series' THEN COALESCE(r.title, (SELECT e.title FROM calendar_events e "
    "WHERE e.series_id = r.match_value ORDER BY julianday(e.starts_at) DESC LIMIT 1)) END AS title "
    "FROM calendar_bind_rules r WHERE r.workspace_id = ?1 ORDER BY r.last_used_at DESC, r.id DESC";

// `parse_decision_source` searches this list, so a new enumerator must be added here as well as in
// `to_text`. With `to_text` alone, `insert_logged` would store a text that cannot be read back.
constexpr std::array<DecisionSource, 6> kSources = {DecisionSource::Manual,    DecisionSource::RuleSeries,
                                                    DecisionSource::RuleTitle, DecisionSource::Key,
                                                    DecisionSource::Keyword,   DecisionSource::Default};

// Binds a bool as the integer 0 or 1, the form that tests such as "selected = 1" compare with.
Value flag(bool b) { return std::int64_t{b ? 1 : 0}; }

}  // namespace

// Connecting a known (provider, external_id) again keeps the row and its id, so whatever refers to
// the account stays attached. Both tokens are replaced, and the sign-in flag, the last error and
// the back-off are cleared. SQLite treats NULLs in a unique key as distinct, so an account without
// an external_id does not match an earlier one.
Result<std::optional<std::int64_t>> upsert_account(Pool& pool, const NewAccount& a) {
    ZK_TRY_ASSIGN(auto row,
                  pool.query_one(kUpsertAccount, {a.provider, a.label, nullable(a.external_id), a.access_token_enc,
                                                  a.refresh_token_enc, a.token_expires_at}));
    if (!row) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>(row->int64("id"));
}

Result<std::vector<Account>> accounts(Pool& pool) {
    ZK_TRY_ASSIGN(auto rows, pool.query(kAccounts));
    std::vector<Account> out;
    out.reserve(rows.size());
    for (const auto& a : rows)
        out.push_back(Account{a.int64("id"), a.text("provider"), a.text("label"), a.int64("needs_reauth") != 0,
                              a.opt_text("last_sync_at"), a.opt_text("last_error"),
                              a.int64("last_error_calendars") != 0});
    return out;
}

Result<std::optional<RemovedAccount>> remove_account(Pool& pool, std::int64_t account_id) {
    ZK_TRY_ASSIGN(auto row, pool.query_one(kRemoveAccount, {account_id}));
    if (!row) return std::optional<RemovedAccount>{};
    return std::optional<RemovedAccount>(RemovedAccount{row->text("provider"), row->opt_text("refresh_token_enc")});
}

Result<std::optional<AccountTokens>> read_tokens(Pool& pool, std::int64_t account_id) {
    ZK_TRY_ASSIGN(auto row, pool.query_one(kReadTokens, {account_id}));
    if (!row) return std::optional<AccountTokens>{};
    return std::optional<AccountTokens>(
        AccountTokens{row->text("provider"), row->opt_text("access_token_enc"), row->opt_text("refresh_token_enc"),
                      row->opt_int64("token_expires_at"), row->int64("needs_reauth") != 0});
}

// Returns the number of rows changed, so 0 tells the caller that the account no longer exists and
// the new tokens were stored nowhere.
Result<std::int64_t> store_tokens(Pool& pool, std::int64_t account_id, const std::string& access_token_enc,
                                  const std::optional<std::string>& refresh_token_enc, std::int64_t expires_at) {
    return pool.execute(kStoreTokens, {access_token_enc, nullable(refresh_token_enc), expires_at, account_id});
}

Status expire_token(Pool& pool, std::int64_t account_id) { return done(pool.execute(kExpireToken, {account_id})); }

Status flag_needs_reauth(Pool& pool, std::int64_t account_id) {
    return done(pool.execute(kFlagNeedsReauth, {account_id}));
}

Result<std::vector<std::int64_t>> due_accounts(Pool& pool, const std::string& now) {
    ZK_TRY_ASSIGN(auto rows, pool.query(kDueAccounts, {now}));
    std::vector<std::int64_t> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(row.int64("id"));
    return out;
}

Result<std::optional<AccountState>> account_state(Pool& pool, std::int64_t account_id) {
    ZK_TRY_ASSIGN(auto row, pool.query_one(kAccountState, {account_id}));
    if (!row) return std::optional<AccountState>{};
    return std::optional<AccountState>(AccountState{row->text("provider"), row->int64("needs_reauth") != 0});
}

Status set_last_error(Pool& pool, std::int64_t account_id, const std::string& text) {
    return done(pool.execute(kSetLastError, {text, account_id}));
}

Status back_off(Pool& pool, std::int64_t account_id, const std::string& next_sync_after, const std::string& message) {
    return done(pool.execute(kBackOff, {next_sync_after, message, account_id}));
}

// An empty result means either that the account is unknown or that no full pass has been stamped
// yet; the two are not told apart.
Result<std::optional<std::string>> last_full_sync_at(Pool& pool, std::int64_t account_id) {
    ZK_TRY_ASSIGN(auto row, pool.query_one(kLastFullSync, {account_id}));
    if (!row) return std::optional<std::string>{};
    return row->opt_text("last_full_sync_at");
}

Status stamp_pass(Pool& pool, std::int64_t account_id, const std::string& now, bool full,
                  const std::optional<std::string>& last_error) {
    return done(pool.execute(kStampPass, {now, flag(full), nullable(last_error), account_id}));
}

Result<std::vector<Calendar>> calendars(Pool& pool) {
    ZK_TRY_ASSIGN(auto rows, pool.query(kCalendars));
    std::vector<Calendar> out;
    out.reserve(rows.size());
    for (const auto& c : rows)
        out.push_back(Calendar{c.int64("id"), c.int64("account_id"), c.text("external_id"), c.text("name"),
                               c.opt_text("color"), c.int64("is_primary") != 0, c.int64("selected") != 0,
                               c.opt_text("last_error")});
    return out;
}

// COUNT(*) gives a row even when nothing matches, so an account without calendars yields 0 through
// the normal branch.
Result<std::int64_t> count_calendars(Connection& conn, std::int64_t account_id) {
    ZK_TRY_ASSIGN(auto row, conn.query_one(kCountCalendars, {account_id}));
    return row ? row->int64("n") : 0;
}

Status upsert_calendar(Connection& conn, std::int64_t account_id, const CalendarFields& c, bool selected) {
    return done(conn.execute(
        kUpsertCalendar, {account_id, c.external_id, c.name, nullable(c.color), flag(c.is_primary), flag(selected)}));
}

Result<std::int64_t> set_selected(Pool& pool, std::int64_t calendar_id, bool selected) {
    return pool.execute(kSetSelected, {flag(selected), calendar_id});
}

Result<std::vector<SyncedCalendar>> selected_calendars_of(Pool& pool, std::int64_t account_id) {
    ZK_TRY_ASSIGN(auto rows, pool.query(kSelectedOf, {account_id}));
    std::vector<SyncedCalendar> out;
    out.reserve(rows.size());
    for (const auto& r : rows)
        out.push_back(SyncedCalendar{r.int64("id"), r.text("external_id"), r.opt_text("sync_cursor")});
    return out;
}

Status clear_selected_cursors(Pool& pool, std::int64_t account_id) {
    return done(pool.execute(kClearSelectedCursors, {account_id}));
}

Status clear_cursor(Pool& pool, std::int64_t calendar_id) { return done(pool.execute(kClearCursor, {calendar_id})); }

Status set_calendar_error(Connection& conn, std::int64_t calendar_id, const std::optional<std::string>& text) {
    return done(conn.execute(kSetCalendarError, {nullable(text), calendar_id}));
}

Status set_calendar_error(Pool& pool, std::int64_t calendar_id, const std::optional<std::string>& text) {
    return done(pool.execute(kSetCalendarError, {nullable(text), calendar_id}));
}

// An empty cursor is stored as NULL, the same state that `clear_cursor` leaves.
Status store_cursor(Connection& conn, std::int64_t calendar_id, const std::optional<std::string>& cursor) {
    return done(conn.execute(kStoreCursor, {nullable(cursor), calendar_id}));
}

// A meeting seen again is updated in place under its old row id. Decisions refer to that id, so
// deleting and inserting instead would cut a meeting off from its decision.
Status upsert_event(Connection& conn, std::int64_t calendar_id, const EventFields& e) {
    return done(conn.execute(kUpsertEvent, {calendar_id, e.external_id, nullable(e.series_id), e.title, e.text_snippet,
                                            e.starts_at, e.ends_at, flag(e.all_day), flag(e.is_cancelled),
                                            e.my_response, e.transparency, flag(e.is_online_meeting)}));
}

// Removing a meeting that was never stored changes no row and still succeeds.
Status remove_event(Connection& conn, std::int64_t calendar_id, const std::string& external_id) {
    return done(conn.execute(kRemoveEvent, {calendar_id, external_id}));
}

Status remove_unlisted_in_window(Connection& conn, std::int64_t calendar_id, const std::string& window_start,
                                 const std::string& window_end, const std::string& kept_ids) {
    // The window's end is bound before its start, matching ?2 and ?3 in the statement. Swapping
    // them would turn the overlap test into one for meetings that span the whole window.
    return done(conn.execute(kRemoveUnlisted, {calendar_id, window_end, window_start, kept_ids}));
}

Status remove_events_ended_before(Connection& conn, const std::string& instant) {
    return done(conn.execute(kRemoveEnded, {instant}));
}

std::string_view to_text(DecisionSource source) {
    switch (source) {
        case DecisionSource::Manual: return "manual";
        case DecisionSource::RuleSeries: return "rule_series";
        case DecisionSource::RuleTitle: return "rule_title";
        case DecisionSource::Key: return "key";
        case DecisionSource::Keyword: return "keyword";
        case DecisionSource::Default: return "default";
    }
    return "manual";  // unreachable: every enumerator is handled above
}

// Compares with what `to_text` writes, so the spellings live in one place. The match is exact and
// case-sensitive; other text gives an empty optional.
std::optional<DecisionSource> parse_decision_source(std::string_view text) {
    for (auto s : kSources)
        if (text == to_text(s)) return s;
    return std::nullopt;
}

// Stale decisions are excluded in the join condition rather than in WHERE, so an undecided meeting
// still returns a row, with `decided` false. The meeting itself is left out of the search for
// copies, which keeps `decided` and `copy_decided` apart. For `recorded`, a meeting from 09:00 to
// 09:30 needs a worklog of exactly 1800 seconds with the same start and text.
Result<std::optional<DecisionTarget>> read_decision_target(Connection& conn, std::int64_t event_id) {
    ZK_TRY_ASSIGN(auto row, conn.query_one(kDecisionTarget, {event_id}));
    if (!row) return std::optional<DecisionTarget>{};
    DecisionTarget e;
    ZK_TRY_ASSIGN(e.series_id, column_opt_text(*row, "series_id"));
    ZK_TRY_ASSIGN(e.title, column_text(*row, "title"));
    ZK_TRY_ASSIGN(e.starts_at, column_text(*row, "starts_at"));
    ZK_TRY_ASSIGN(e.ends_at, column_text(*row, "ends_at"));
    ZK_TRY_ASSIGN(e.decided, column_bool(*row, "decided"));
    ZK_TRY_ASSIGN(e.copy_decided, column_bool(*row, "copy_decided"));
    ZK_TRY_ASSIGN(e.recorded, column_bool(*row, "recorded"));
    return std::optional<DecisionTarget>(std::move(e));
}

Status clear_stale_decision(Connection& conn, std::int64_t event_id) {
    return done(conn.execute(kClearStale, {event_id}));
}

Status clear_stale_decisions(Connection& conn) { return done(conn.execute(kClearAllStale)); }

Status insert_logged(Connection& conn, std::int64_t event_id, const std::string& issue_key, std::int64_t worklog_id,
                     DecisionSource source) {
    return done(conn.execute(kInsertLogged, {event_id, issue_key, worklog_id, std::string(to_text(source))}));
}

Status insert_ignored(Connection& conn, std::int64_t event_id) {
    return done(conn.execute(kInsertIgnored, {event_id}));
}

Result<std::int64_t> remove_ignored(Pool& pool, std::int64_t event_id) {
    return pool.execute(kRemoveIgnored, {event_id});
}

// The first delete finds the ignore on the row, or on a returned row that remembers this id in
// first_event_id; the second finds it among the kept decisions. The sum is 0 when there was no
// ignore to undo.
Result<std::int64_t> undo_ignored(Connection& conn, std::int64_t event_id) {
    ZK_TRY_ASSIGN(auto live, conn.execute(kUndoIgnored, {event_id}));
    ZK_TRY_ASSIGN(auto kept, conn.execute(kRemoveKeptIgnored, {event_id}));
    return live + kept;
}

Status remove_series_ignores(Connection& conn, const std::string& series_id) {
    return done(conn.execute(kRemoveSeriesIgnores, {series_id}));
}

Status remove_kept_series_ignores(Connection& conn, const std::string& series_id) {
    return done(conn.execute(kRemoveKeptSeriesIgnores, {series_id}));
}

Status remove_kept_decisions_ended_before(Connection& conn, const std::string& instant) {
    return done(conn.execute(kRemoveKeptEnded, {instant}));
}

Result<std::vector<IgnoredEvent>> ignored_events(Pool& pool, const std::string& workspace) {
    std::vector<IgnoredEvent> out;
    // Rows are collected as they are read. If a column cannot be read, the error is returned and
    // the partly filled list is dropped.
    ZK_TRY(pool.for_each(kIgnoredEvents, {workspace}, [&out](const Row& row) -> Status {
        IgnoredEvent v;
        ZK_TRY_ASSIGN(v.event_id, column_int(row, "event_id"));
        ZK_TRY_ASSIGN(v.title, column_text(row, "title"));
        ZK_TRY_ASSIGN(v.starts_at, column_text(row, "starts_at"));
        ZK_TRY_ASSIGN(v.ends_at, column_text(row, "ends_at"));
        ZK_TRY_ASSIGN(v.all_day, column_bool(row, "all_day"));
        out.push_back(std::move(v));
        return ok_status();
    }));
    return out;
}

// Anything but Series becomes "title", so a further kind would need its own case here and a place
// in the list that `parse_match_kind` tries.
std::string_view to_text(MatchKind kind) { return kind == MatchKind::Series ? "series" : "title"; }

std::optional<MatchKind> parse_match_kind(std::string_view text) {
    for (auto k : {MatchKind::Series, MatchKind::Title})
        if (text == to_text(k)) return k;
    return std::nullopt;
}

// To make a change reversible, this must be read before `touch_rule` overwrites the row. The
// result has the form `restore_series_rule` takes: with 4 hits read, a touch makes 5 and the
// restore sets 4 again.
Result<std::optional<SeriesRule>> read_series_rule(Connection& conn, const std::string& workspace,
                                                   const std::string& series_id) {
    ZK_TRY_ASSIGN(auto row, conn.query_one(kReadSeriesRule, {workspace, series_id}));
    if (!row) return std::optional<SeriesRule>{};
    SeriesRule r;
    ZK_TRY_ASSIGN(r.issue_key, column_opt_text(*row, "issue_key"));
    ZK_TRY_ASSIGN(r.hits, column_int(*row, "hits"));
    ZK_TRY_ASSIGN(r.last_used_at, column_text(*row, "last_used_at"));
    ZK_TRY_ASSIGN(r.title, column_opt_text(*row, "title"));
    return std::optional<SeriesRule>(std::move(r));
}

Status touch_rule(Connection& conn, std::string_view workspace, MatchKind kind, std::string_view value,
                  const std::optional<std::string>& issue_key, const std::optional<std::string>& title) {
    return done(conn.execute(kTouchRule, {std::string(workspace), std::string(to_text(kind)), std::string(value),
                                          nullable(issue_key), nullable(title)}));
}

Status restore_series_rule(Connection& conn, const std::string& workspace, const std::string& series_id,
                           const SeriesRule& b) {
    return done(conn.execute(kRestoreSeriesRule,
                             {workspace, series_id, nullable(b.issue_key), b.hits, b.last_used_at, nullable(b.title)}));
}

Status remove_hiding_series_rule(Connection& conn, const std::string& workspace, const std::string& series_id) {
    return done(conn.execute(kRemoveHidingSeriesRule, {workspace, series_id}));
}

Result<std::optional<RuleRef>> read_rule(Connection& conn, std::int64_t rule_id) {
    ZK_TRY_ASSIGN(auto row, conn.query_one(kReadRule, {rule_id}));
    if (!row) return std::optional<RuleRef>{};
    ZK_TRY_ASSIGN(auto kind, column_text(*row, "match_kind"));
    RuleRef r;
    // An unknown kind is not an error: it leaves `kind` empty, and the value and issue key are
    // still returned.
    r.kind = parse_match_kind(kind);
    ZK_TRY_ASSIGN(r.value, column_text(*row, "match_value"));
    ZK_TRY_ASSIGN(r.issue_key, column_opt_text(*row, "issue_key"));
    return std::optional<RuleRef>(std::move(r));
}

Status remove_rule(Connection& conn, std::int64_t rule_id) { return done(conn.execute(kRemoveRule, {rule_id})); }

Status remove_rule(Pool& pool, std::int64_t rule_id) { return done(pool.execute(kRemoveRule, {rule_id})); }

Status remove_bindings_unused_since(Connection& conn, const std::string& instant) {
    return done(conn.execute(kRemoveUnusedBindings, {instant}));
}

Result<std::vector<Rule>> rules(Pool& pool, const std::string& workspace) {
    std::vector<Rule> out;
    ZK_TRY(pool.for_each(kRules, {workspace}, [&out](const Row& row) -> Status {
        Rule r;
        ZK_TRY_ASSIGN(r.id, column_int(row, "id"));
        // The kind stays as stored text here, unlike in `read_rule`, so a rule of an unknown kind
        // is still listed.
        ZK_TRY_ASSIGN(r.match_kind, column_text(row, "match_kind"));
        ZK_TRY_ASSIGN(r.match_value, column_text(row, "match_value"));
        ZK_TRY_ASSIGN(r.issue_key, column_opt_text(row, "issue_key"));
        ZK_TRY_ASSIGN(r.hits, column_int(row, "hits"));
        ZK_TRY_ASSIGN(r.last_used_at, column_text(row, "last_used_at"));
        ZK_TRY_ASSIGN(r.title, column_opt_text(row, "title"));
        out.push_back(std::move(r));
        return ok_status();
    }));
    return out;
}

}  // namespace zentik::db::calendar
