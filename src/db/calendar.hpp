#pragma once
// The calendar tables: accounts (with their sealed tokens and sync
// bookkeeping), their calendars, the stored meetings, the user's decisions
// about meetings and the bind rules. Each function is one statement; callers
// hold the transactions. The range of meetings still waiting for a decision
// is read in db/calendar_range.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "db/pool.hpp"

namespace zentik::db::calendar {

// -- Accounts.

// A signed-in account as the vendor service hands it over, tokens sealed.
struct NewAccount {
    std::string provider;
    std::string label;
    std::optional<std::string> external_id;
    std::string access_token_enc;
    std::string refresh_token_enc;
    std::int64_t token_expires_at = 0;
};

// Stores the account, or renews the one with the same provider and external
// id (new tokens, no re-authorisation flag, error or back-off); answers its id.
Result<std::optional<std::int64_t>> upsert_account(Pool& pool, const NewAccount& account);

struct Account {
    std::int64_t id = 0;
    std::string provider;
    std::string label;
    bool needs_reauth = false;
    std::optional<std::string> last_sync_at;
    std::optional<std::string> last_error;
    // The last error is only that of some calendars, each of which holds its
    // own; the account's pass itself reached every calendar.
    bool last_error_calendars = false;
};

// Every account, by id.
Result<std::vector<Account>> accounts(Pool& pool);

// What is left of a removed account to revoke its grant with.
struct RemovedAccount {
    std::string provider;
    std::optional<std::string> refresh_token_enc;
};

// Removes the account with its calendars and meetings; none when there was no such account.
Result<std::optional<RemovedAccount>> remove_account(Pool& pool, std::int64_t account_id);

// The account's sealed tokens.
struct AccountTokens {
    std::string provider;
    std::optional<std::string> access_token_enc;
    std::optional<std::string> refresh_token_enc;
    std::optional<std::int64_t> token_expires_at;
    bool needs_reauth = false;
};

Result<std::optional<AccountTokens>> read_tokens(Pool& pool, std::int64_t account_id);
// A renewed access token, and the refresh token when the service sent a new
// one (none keeps the stored one); answers the rows changed.
Result<std::int64_t> store_tokens(Pool& pool, std::int64_t account_id, const std::string& access_token_enc,
                                  const std::optional<std::string>& refresh_token_enc, std::int64_t expires_at);
// The stored access token counts as expired from now on.
Status expire_token(Pool& pool, std::int64_t account_id);
// The grant is gone: no pass runs for the account until it signs in again.
Status flag_needs_reauth(Pool& pool, std::int64_t account_id);

// -- Sync bookkeeping of accounts.

// The accounts a pass is due for at `now` (not waiting for re-authorisation,
// and no back-off running), by id.
Result<std::vector<std::int64_t>> due_accounts(Pool& pool, const std::string& now);

struct AccountState {
    std::string provider;
    bool needs_reauth = false;
};
Result<std::optional<AccountState>> account_state(Pool& pool, std::int64_t account_id);

Status set_last_error(Pool& pool, std::int64_t account_id, const std::string& text);
// No pass before `next_sync_after`; the message is the account's last error.
Status back_off(Pool& pool, std::int64_t account_id, const std::string& next_sync_after, const std::string& message);
// When the account's last full pass ran; none for never (or no such account).
Result<std::optional<std::string>> last_full_sync_at(Pool& pool, std::int64_t account_id);
// A pass ended at `now`: a full one also stamps the full pass; the error is
// none when every calendar synced, else that of the calendars that failed; any
// back-off ends.
Status stamp_pass(Pool& pool, std::int64_t account_id, const std::string& now, bool full,
                  const std::optional<std::string>& last_error);

// -- Calendars.

// A calendar as a provider lists it.
struct CalendarFields {
    std::string external_id;
    std::string name;
    std::optional<std::string> color;
    bool is_primary = false;

    bool operator==(const CalendarFields&) const = default;
};

struct Calendar {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::string external_id;
    std::string name;
    std::optional<std::string> color;
    bool is_primary = false;
    bool selected = false;
    std::optional<std::string> last_error;  // why its last fetch failed; none after a good one
};

// Every calendar: by account, the primary first, then by name ignoring ASCII case.
Result<std::vector<Calendar>> calendars(Pool& pool);
Result<std::int64_t> count_calendars(Connection& conn, std::int64_t account_id);
// Adds the calendar (selected or not) or refreshes the name, colour and
// primary flag of a stored one, whose selection stays.
Status upsert_calendar(Connection& conn, std::int64_t account_id, const CalendarFields& calendar, bool selected);
// Answers the rows changed: 0 when there is no such calendar.
Result<std::int64_t> set_selected(Pool& pool, std::int64_t calendar_id, bool selected);

// A selected calendar as a pass reads it.
struct SyncedCalendar {
    std::int64_t id = 0;
    std::string external_id;
    std::optional<std::string> sync_cursor;
};
// The account's selected calendars, by id.
Result<std::vector<SyncedCalendar>> selected_calendars_of(Pool& pool, std::int64_t account_id);
// The next pass of the account's selected calendars reads everything again.
Status clear_selected_cursors(Pool& pool, std::int64_t account_id);
Status clear_cursor(Pool& pool, std::int64_t calendar_id);
// The calendar's own last failure; none once it fetched well.
Status set_calendar_error(Connection& conn, std::int64_t calendar_id, const std::optional<std::string>& text);
Status set_calendar_error(Pool& pool, std::int64_t calendar_id, const std::optional<std::string>& text);
Status store_cursor(Connection& conn, std::int64_t calendar_id, const std::optional<std::string>& cursor);

// -- Stored meetings.

// A meeting as a provider sends it.
struct EventFields {
    std::string external_id;
    std::optional<std::string> series_id;
    std::string title;
    std::string text_snippet;
    std::string starts_at;  // RFC 3339, local offset, whole seconds
    std::string ends_at;
    bool all_day = false;
    bool is_cancelled = false;
    std::string my_response = "accepted";  // accepted | tentative | declined | none
    std::string transparency = "busy";     // busy | free
    bool is_online_meeting = false;

    bool operator==(const EventFields&) const = default;
};

// Adds the meeting or refreshes the stored one of the same calendar and external id.
Status upsert_event(Connection& conn, std::int64_t calendar_id, const EventFields& event);
Status remove_event(Connection& conn, std::int64_t calendar_id, const std::string& external_id);
// Removes the calendar's meetings that overlap the window (bounds as stored
// texts) but whose external id is not in `kept_ids`, a JSON list of texts.
Status remove_unlisted_in_window(Connection& conn, std::int64_t calendar_id, const std::string& window_start,
                                 const std::string& window_end, const std::string& kept_ids);
// Removes every meeting that ended before the instant.
Status remove_events_ended_before(Connection& conn, const std::string& instant);

// -- Decisions.

// How a meeting was logged: by hand, or what the interface proposed it from.
enum class DecisionSource { Manual, RuleSeries, RuleTitle, Key, Keyword, Default };
std::string_view to_text(DecisionSource source);
std::optional<DecisionSource> parse_decision_source(std::string_view text);

// What logging and ignoring read of a meeting. A decision is live unless it is
// "logged" and its worklog was deleted since.
struct DecisionTarget {
    std::optional<std::string> series_id;
    std::string title;
    std::string starts_at;
    std::string ends_at;
    bool decided = false;       // has a live decision
    bool copy_decided = false;  // a copy of it elsewhere has a live decision, or one kept for a removed row
    bool recorded = false;      // a worklog already records it
};
Result<std::optional<DecisionTarget>> read_decision_target(Connection& conn, std::int64_t event_id);

// Drops the meeting's "logged" decision whose worklog was deleted.
Status clear_stale_decision(Connection& conn, std::int64_t event_id);
// Drops every "logged" decision whose worklog was deleted.
Status clear_stale_decisions(Connection& conn);
Status insert_logged(Connection& conn, std::int64_t event_id, const std::string& issue_key, std::int64_t worklog_id,
                     DecisionSource source);
// Ignored by hand.
Status insert_ignored(Connection& conn, std::int64_t event_id);
// Answers the rows removed: 0 when the meeting was not ignored.
Result<std::int64_t> remove_ignored(Pool& pool, std::int64_t event_id);
// The ignore made on the meeting's row of that id, wherever it is now: on
// the row, kept after the row went, or put back onto the meeting's returning
// row; answers the decisions removed.
Result<std::int64_t> undo_ignored(Connection& conn, std::int64_t event_id);
// Removes the ignores of every meeting of the series.
Status remove_series_ignores(Connection& conn, const std::string& series_id);

// Decisions kept for meetings whose rows are gone (see the schema): the
// series' ignores, and those of meetings that ended before the instant or
// whose worklog was deleted.
Status remove_kept_series_ignores(Connection& conn, const std::string& series_id);
Status remove_kept_decisions_ended_before(Connection& conn, const std::string& instant);

// An ignored meeting of a selected calendar, not cancelled and not of a series
// the workspace hides.
struct IgnoredEvent {
    std::int64_t event_id = 0;
    std::string title;
    std::string starts_at;
    std::string ends_at;
    bool all_day = false;
};
// Latest start instant first, then higher id first.
Result<std::vector<IgnoredEvent>> ignored_events(Pool& pool, const std::string& workspace);

// -- Bind rules: per workspace, a series or a normalised title bound to an
// issue; a series rule without an issue hides the series.

enum class MatchKind { Series, Title };
std::string_view to_text(MatchKind kind);
std::optional<MatchKind> parse_match_kind(std::string_view text);

// A workspace's series rule as it stands.
struct SeriesRule {
    std::optional<std::string> issue_key;
    std::int64_t hits = 0;
    std::string last_used_at;
    std::optional<std::string> title;

    bool operator==(const SeriesRule&) const = default;
};
Result<std::optional<SeriesRule>> read_series_rule(Connection& conn, const std::string& workspace,
                                                   const std::string& series_id);
// Inserts a rule with one hit, or gives the stored one the issue (none hides a
// series), one more hit, a fresh last use, and the title when one is given.
Status touch_rule(Connection& conn, std::string_view workspace, MatchKind kind, std::string_view value,
                  const std::optional<std::string>& issue_key, const std::optional<std::string>& title);
// Puts a series rule back as it was, only while it still hides the series.
Status restore_series_rule(Connection& conn, const std::string& workspace, const std::string& series_id,
                           const SeriesRule& before);
// Removes the series rule only while it hides the series.
Status remove_hiding_series_rule(Connection& conn, const std::string& workspace, const std::string& series_id);

struct RuleRef {
    std::optional<MatchKind> kind;  // none for a text this program never writes
    std::string value;
    std::optional<std::string> issue_key;
};
Result<std::optional<RuleRef>> read_rule(Connection& conn, std::int64_t rule_id);
Status remove_rule(Connection& conn, std::int64_t rule_id);
Status remove_rule(Pool& pool, std::int64_t rule_id);
// Removes the rules that bind an issue and were last used before the instant.
Status remove_bindings_unused_since(Connection& conn, const std::string& instant);

struct Rule {
    std::int64_t id = 0;
    std::string match_kind;  // the stored text, shown as it is
    std::string match_value;
    std::optional<std::string> issue_key;
    std::int64_t hits = 0;
    std::string last_used_at;
    // Series rules: the stored title, else the latest stored meeting's; title rules: none.
    std::optional<std::string> title;
};
// The workspace's rules, most recently used first (higher id first on a tie).
Result<std::vector<Rule>> rules(Pool& pool, const std::string& workspace);

}  // namespace zentik::db::calendar
