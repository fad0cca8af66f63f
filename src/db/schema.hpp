#pragma once
// The table definitions as the migration creates them. Columns that later
// steps add to existing databases (ALTER TABLE) are not in these texts, so a
// new database and an old, migrated one end with the same columns in the same order.
#include <string_view>

namespace zentik::db::schema {

// Created together as the first batch.
inline constexpr std::string_view kCoreTables = R"sql(
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY NOT NULL,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS issues (
    issue_key TEXT PRIMARY KEY NOT NULL,
    summary TEXT NOT NULL,
    project_key TEXT NOT NULL,
    status TEXT,
    issue_type TEXT,
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS worklogs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    issue_key TEXT NOT NULL,
    started_at TEXT NOT NULL,
    duration_seconds INTEGER NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    sync_status TEXT NOT NULL DEFAULT 'pending',
    jira_worklog_id TEXT,
    sync_error TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS active_timer (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    issue_key TEXT NOT NULL,
    started_at TEXT,
    is_paused INTEGER NOT NULL DEFAULT 0,
    prior_segments_secs INTEGER NOT NULL DEFAULT 0
);
)sql";

inline constexpr std::string_view kTeams = R"sql(
CREATE TABLE IF NOT EXISTS teams (
    id TEXT PRIMARY KEY NOT NULL,
    name TEXT NOT NULL,
    color TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
)
)sql";

inline constexpr std::string_view kTeamMembers = R"sql(
CREATE TABLE IF NOT EXISTS team_members (
    team_id TEXT NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
    account_id TEXT NOT NULL,
    display_name TEXT NOT NULL,
    email TEXT,
    avatar_url TEXT,
    added_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (team_id, account_id)
)
)sql";

inline constexpr std::string_view kCalendarAccounts = R"sql(
CREATE TABLE IF NOT EXISTS calendar_accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    provider TEXT NOT NULL CHECK (provider IN ('google','microsoft','apple')),
    label TEXT NOT NULL,
    external_id TEXT,
    access_token_enc TEXT,
    refresh_token_enc TEXT,
    token_expires_at INTEGER,
    needs_reauth INTEGER NOT NULL DEFAULT 0,
    last_sync_at TEXT,
    last_full_sync_at TEXT,
    next_sync_after TEXT,
    last_error TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE (provider, external_id)
)
)sql";

inline constexpr std::string_view kCalendarCalendars = R"sql(
CREATE TABLE IF NOT EXISTS calendar_calendars (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES calendar_accounts(id) ON DELETE CASCADE,
    external_id TEXT NOT NULL,
    name TEXT NOT NULL,
    color TEXT,
    is_primary INTEGER NOT NULL DEFAULT 0,
    selected INTEGER NOT NULL DEFAULT 0,
    sync_cursor TEXT,
    UNIQUE (account_id, external_id)
)
)sql";

inline constexpr std::string_view kCalendarEvents = R"sql(
CREATE TABLE IF NOT EXISTS calendar_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    calendar_id INTEGER NOT NULL REFERENCES calendar_calendars(id) ON DELETE CASCADE,
    external_id TEXT NOT NULL,
    series_id TEXT,
    title TEXT NOT NULL DEFAULT '',
    text_snippet TEXT NOT NULL DEFAULT '',
    starts_at TEXT NOT NULL,
    ends_at TEXT NOT NULL,
    all_day INTEGER NOT NULL DEFAULT 0,
    is_cancelled INTEGER NOT NULL DEFAULT 0,
    my_response TEXT NOT NULL DEFAULT 'none'
        CHECK (my_response IN ('accepted','tentative','declined','none')),
    transparency TEXT NOT NULL DEFAULT 'busy' CHECK (transparency IN ('busy','free')),
    is_online_meeting INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE (calendar_id, external_id)
)
)sql";

inline constexpr std::string_view kCalendarEventDecisions = R"sql(
CREATE TABLE IF NOT EXISTS calendar_event_decisions (
    event_id INTEGER PRIMARY KEY REFERENCES calendar_events(id) ON DELETE CASCADE,
    status TEXT NOT NULL CHECK (status IN ('logged','ignored')),
    issue_key TEXT,
    worklog_id INTEGER REFERENCES worklogs(id) ON DELETE SET NULL,
    source TEXT NOT NULL
        CHECK (source IN ('manual','rule_series','rule_title','key','keyword','default')),
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
)
)sql";

// Without its later `title` column.
inline constexpr std::string_view kCalendarBindRules = R"sql(
CREATE TABLE IF NOT EXISTS calendar_bind_rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    workspace_id TEXT NOT NULL,
    match_kind TEXT NOT NULL CHECK (match_kind IN ('series','title')),
    match_value TEXT NOT NULL,
    issue_key TEXT,
    hits INTEGER NOT NULL DEFAULT 1,
    last_used_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE (workspace_id, match_kind, match_value)
)
)sql";

// A decision outlives the meeting's row. A row is deleted when the provider
// reports the meeting cancelled or private, or with its account when that is
// disconnected, and a new row is made when the meeting comes back; keyed on
// what the provider knows of the meeting (account, calendar and event ids),
// the decision kept here goes back onto the new row. A kept "logged" decision
// still names its worklog, so the meeting stays recognised however that
// worklog was edited since. Without its later columns (title, starts_at and
// event_id, see kCalendarKeptDecisionCopyColumns).
inline constexpr std::string_view kCalendarKeptDecisions = R"sql(
CREATE TABLE IF NOT EXISTS calendar_kept_decisions (
    provider TEXT NOT NULL,
    account_key TEXT NOT NULL,
    calendar_external_id TEXT NOT NULL,
    event_external_id TEXT NOT NULL,
    series_id TEXT,
    ends_at TEXT NOT NULL,
    status TEXT NOT NULL,
    issue_key TEXT,
    worklog_id INTEGER REFERENCES worklogs(id) ON DELETE SET NULL,
    source TEXT NOT NULL,
    created_at TEXT NOT NULL,
    PRIMARY KEY (provider, account_key, calendar_external_id, event_external_id)
)
)sql";

// Keeps the decisions of meetings whose rows go, whichever row goes first: a
// meeting's own, its calendar's or its account's (the rows below a deleted
// one are already gone when their own deletion runs). Puts a kept decision
// back when its meeting's row is made again; a "logged" one whose worklog was
// deleted meanwhile is stale and is dropped instead.
inline constexpr std::string_view kCalendarKeptDecisionTriggers = R"sql(
CREATE TRIGGER IF NOT EXISTS calendar_keep_event_decision BEFORE DELETE ON calendar_events BEGIN
    INSERT OR REPLACE INTO calendar_kept_decisions (provider, account_key, calendar_external_id,
        event_external_id, series_id, ends_at, status, issue_key, worklog_id, source, created_at)
    SELECT a.provider, COALESCE(a.external_id, a.label), c.external_id, OLD.external_id, OLD.series_id,
        OLD.ends_at, d.status, d.issue_key, d.worklog_id, d.source, d.created_at
    FROM calendar_event_decisions d JOIN calendar_calendars c ON c.id = OLD.calendar_id
    JOIN calendar_accounts a ON a.id = c.account_id
    WHERE d.event_id = OLD.id AND NOT (d.status = 'logged' AND d.worklog_id IS NULL);
END;
CREATE TRIGGER IF NOT EXISTS calendar_keep_calendar_decisions BEFORE DELETE ON calendar_calendars BEGIN
    INSERT OR REPLACE INTO calendar_kept_decisions (provider, account_key, calendar_external_id,
        event_external_id, series_id, ends_at, status, issue_key, worklog_id, source, created_at)
    SELECT a.provider, COALESCE(a.external_id, a.label), OLD.external_id, e.external_id, e.series_id,
        e.ends_at, d.status, d.issue_key, d.worklog_id, d.source, d.created_at
    FROM calendar_events e JOIN calendar_event_decisions d ON d.event_id = e.id
    JOIN calendar_accounts a ON a.id = OLD.account_id
    WHERE e.calendar_id = OLD.id AND NOT (d.status = 'logged' AND d.worklog_id IS NULL);
END;
CREATE TRIGGER IF NOT EXISTS calendar_keep_account_decisions BEFORE DELETE ON calendar_accounts BEGIN
    INSERT OR REPLACE INTO calendar_kept_decisions (provider, account_key, calendar_external_id,
        event_external_id, series_id, ends_at, status, issue_key, worklog_id, source, created_at)
    SELECT OLD.provider, COALESCE(OLD.external_id, OLD.label), c.external_id, e.external_id, e.series_id,
        e.ends_at, d.status, d.issue_key, d.worklog_id, d.source, d.created_at
    FROM calendar_calendars c JOIN calendar_events e ON e.calendar_id = c.id
    JOIN calendar_event_decisions d ON d.event_id = e.id
    WHERE c.account_id = OLD.id AND NOT (d.status = 'logged' AND d.worklog_id IS NULL);
END;
CREATE TRIGGER IF NOT EXISTS calendar_restore_kept_decision AFTER INSERT ON calendar_events BEGIN
    INSERT OR IGNORE INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source, created_at)
    SELECT NEW.id, k.status, k.issue_key, k.worklog_id, k.source, k.created_at
    FROM calendar_kept_decisions k JOIN calendar_calendars c ON c.id = NEW.calendar_id
    JOIN calendar_accounts a ON a.id = c.account_id
    WHERE k.provider = a.provider AND k.account_key = COALESCE(a.external_id, a.label)
    AND k.calendar_external_id = c.external_id AND k.event_external_id = NEW.external_id
    AND NOT (k.status = 'logged' AND k.worklog_id IS NULL);
    DELETE FROM calendar_kept_decisions WHERE event_external_id = NEW.external_id
    AND (provider, account_key, calendar_external_id) IN (SELECT a.provider, COALESCE(a.external_id, a.label),
        c.external_id FROM calendar_calendars c JOIN calendar_accounts a ON a.id = c.account_id
        WHERE c.id = NEW.calendar_id);
END;
)sql";

// The kept decision's meeting as the copy rule compares it (title, start and
// end), so that a decision kept for a removed row still hides and refuses
// the meeting's other copies: in another account, issued again under a new
// id, or moved to another calendar. And the id of the row it was kept from,
// so that an ignore's Undo reaches it after the row went.
inline constexpr std::string_view kCalendarKeptDecisionCopyColumns = R"sql(
ALTER TABLE calendar_kept_decisions ADD COLUMN title TEXT;
ALTER TABLE calendar_kept_decisions ADD COLUMN starts_at TEXT;
ALTER TABLE calendar_kept_decisions ADD COLUMN event_id INTEGER;
CREATE INDEX IF NOT EXISTS idx_calendar_kept_decisions_event ON calendar_kept_decisions(event_id);
)sql";

// The row a decision was made on, once the decision was kept and put back
// onto the meeting's returning row (NULL while it sits on that first row):
// the receipt of an ignore names that first row, and its Undo finds the
// decision through it however often the row went and came back.
inline constexpr std::string_view kCalendarDecisionFirstRow = R"sql(
ALTER TABLE calendar_event_decisions ADD COLUMN first_event_id INTEGER;
)sql";

// The restore trigger that also names the row a kept decision was first made
// on; kept_decision_triggers_with_copy() puts it in after the three keep
// triggers, which differ only by the row whose deletion they answer.
inline constexpr std::string_view kCalendarRestoreKeptDecisionWithFirstRow = R"sql(
CREATE TRIGGER calendar_restore_kept_decision AFTER INSERT ON calendar_events BEGIN
    INSERT OR IGNORE INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source, created_at,
        first_event_id)
    SELECT NEW.id, k.status, k.issue_key, k.worklog_id, k.source, k.created_at, k.event_id
    FROM calendar_kept_decisions k JOIN calendar_calendars c ON c.id = NEW.calendar_id
    JOIN calendar_accounts a ON a.id = c.account_id
    WHERE k.provider = a.provider AND k.account_key = COALESCE(a.external_id, a.label)
    AND k.calendar_external_id = c.external_id AND k.event_external_id = NEW.external_id
    AND NOT (k.status = 'logged' AND k.worklog_id IS NULL);
    DELETE FROM calendar_kept_decisions WHERE event_external_id = NEW.external_id
    AND (provider, account_key, calendar_external_id) IN (SELECT a.provider, COALESCE(a.external_id, a.label),
        c.external_id FROM calendar_calendars c JOIN calendar_accounts a ON a.id = c.account_id
        WHERE c.id = NEW.calendar_id);
END;
)sql";

// The shape a legacy timer table is rebuilt into (no IF NOT EXISTS: a
// leftover is dropped first, inside the same transaction).
inline constexpr std::string_view kActiveTimerNew = R"sql(
CREATE TABLE active_timer_new (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    issue_key TEXT NOT NULL,
    started_at TEXT,
    is_paused INTEGER NOT NULL DEFAULT 0,
    description TEXT NOT NULL DEFAULT '',
    prior_segments_secs INTEGER NOT NULL DEFAULT 0
)
)sql";

}  // namespace zentik::db::schema
