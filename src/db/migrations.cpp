#include "db/migrations.hpp"

#include <functional>
#include <map>
#include <string>

#include "db/migration_fixes.hpp"
#include "db/schema.hpp"
#include "db/worklogs.hpp"

namespace zentik::db {

namespace {

enum class OnFailure { Stop, GoOn };

struct Step {
    int number;
    OnFailure on_failure;
    std::function<Status(Pool&)> run;
};

// One statement on the pool in autocommit mode.
std::function<Status(Pool&)> sql(std::string_view text) {
    return [text](Pool& pool) -> Status {
        auto r = pool.execute(text);
        if (!r.ok()) return std::move(r).take_error();
        return ok_status();
    };
}

// Several statements run in order on one connection; those before a failure stay done.
std::function<Status(Pool&)> batch(std::string_view text) {
    return [text](Pool& pool) -> Status {
        ZK_TRY_ASSIGN(auto conn, pool.acquire());
        return conn->exec_script(text);
    };
}

// Indexes whose text is put together from the conditions and expressions the
// statements they answer use.
const std::string kUnsyncedDurationsIndex =
    "CREATE INDEX IF NOT EXISTS idx_worklogs_unsynced_durations ON worklogs(issue_key, duration_seconds, "
    "sync_status) WHERE " +
    std::string(worklogs::kUnsyncedCondition);
const std::string kIssueEndIndex = "CREATE INDEX IF NOT EXISTS idx_worklogs_issue_end ON worklogs(issue_key, " +
                                   std::string(worklogs::kEndSeconds) + ")";

// Only a marked row may hold a worklog Jira took without an answer; the
// versions before the delete mark counted every failed push so and kept no
// mark. Their failed pushes are marked at the upgrade that brings the mark,
// in one transaction with the column's addition: once the column is there the
// addition fails and nothing is marked, so a refusal recorded since (nothing
// stored in Jira) is never taken for a worklog that may be there. A failure
// the code tells for certain was a refusal (not found, unauthorized, rate
// limited) stays unmarked, and so does a row whose start cannot be read,
// which no push ever sent (the stretch a legacy timer left, saved "error").
Status add_delete_mark_and_mark_older_failures(Pool& pool) {
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    ZK_TRY(tx->execute("ALTER TABLE worklogs ADD COLUMN delete_sent_at TEXT"));
    ZK_TRY(tx->execute(
        "UPDATE worklogs SET push_attempt_at = COALESCE(updated_at, datetime('now')) WHERE sync_status = 'error' "
        "AND push_attempt_at IS NULL AND jira_worklog_id IS NULL AND julianday(started_at) IS NOT NULL AND "
        "(sync_error_code IS NULL OR sync_error_code NOT IN ('not_found', 'unauthorized', 'rate_limited'))"));
    return tx.commit();
}

// Whether an account's last error is only its calendars' own. Stored before
// the column, such an error is exactly its calendars' errors joined by "; " in
// the order of their ids, as the pass that reached every calendar wrote it.
Status add_account_error_scope(Pool& pool) {
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    ZK_TRY(tx->execute("ALTER TABLE calendar_accounts ADD COLUMN last_error_calendars INTEGER NOT NULL DEFAULT 0"));
    ZK_TRY_ASSIGN(auto rows,
                  tx->query("SELECT a.id, a.last_error, c.last_error AS calendar_error FROM calendar_accounts a "
                            "JOIN calendar_calendars c ON c.account_id = a.id WHERE a.last_error IS NOT NULL "
                            "AND c.last_error IS NOT NULL ORDER BY a.id, c.id"));
    std::map<std::int64_t, std::pair<std::string, std::string>> joined;  // id: stored, calendars'
    for (const auto& r : rows) {
        auto& [stored, calendars] = joined[r.int64("id")];
        stored = r.text("last_error");
        calendars += (calendars.empty() ? "" : "; ") + r.text("calendar_error");
    }
    for (const auto& [id, texts] : joined)
        if (texts.first == texts.second)
            ZK_TRY(tx->execute("UPDATE calendar_accounts SET last_error_calendars = 1 WHERE id = ?1", {id}));
    return tx.commit();
}

// Every step runs at every start and is harmless when repeated: tables and
// indexes use IF NOT EXISTS, a column addition that was already made fails
// and is ignored, and the data fixes select only rows that still need them.
// A fix that would change rows a later version writes on purpose (step 50's
// marks) runs only together with a column addition, so only at its upgrade.
const std::vector<Step>& steps() {
    using O = OnFailure;
    static const std::vector<Step> all = {
        {1, O::Stop, batch(schema::kCoreTables)},
        {2, O::Stop, sql("CREATE INDEX IF NOT EXISTS idx_worklogs_sync_status ON worklogs(sync_status)")},
        {3, O::Stop, sql("CREATE INDEX IF NOT EXISTS idx_worklogs_issue_key ON worklogs(issue_key)")},
        {4, O::Stop, sql("CREATE INDEX IF NOT EXISTS idx_worklogs_started_at ON worklogs(started_at DESC)")},
        {5, O::GoOn, sql("ALTER TABLE worklogs ADD COLUMN jira_updated_at TEXT")},
        {6, O::GoOn, fixes::drop_duplicate_jira_ids},
        {7, O::GoOn,
         sql("CREATE UNIQUE INDEX IF NOT EXISTS idx_worklogs_jira_id_unique ON worklogs(jira_worklog_id) "
             "WHERE jira_worklog_id IS NOT NULL")},
        {8, O::GoOn, sql("ALTER TABLE active_timer ADD COLUMN description TEXT NOT NULL DEFAULT ''")},
        {9, O::GoOn, sql("ALTER TABLE active_timer ADD COLUMN prior_segments_secs INTEGER NOT NULL DEFAULT 0")},
        {10, O::GoOn, sql("ALTER TABLE worklogs ADD COLUMN started_date TEXT")},
        {11, O::GoOn, fixes::rewrite_zero_offset_starts},
        {12, O::GoOn, fixes::fill_started_dates},
        {13, O::GoOn, sql("CREATE INDEX IF NOT EXISTS idx_worklogs_started_date ON worklogs(started_date DESC)")},
        {14, O::GoOn, sql("ALTER TABLE issues ADD COLUMN parent_key TEXT")},
        {15, O::GoOn, sql("ALTER TABLE issues ADD COLUMN parent_summary TEXT")},
        {16, O::GoOn, sql("ALTER TABLE issues ADD COLUMN priority TEXT")},
        {17, O::GoOn, sql("ALTER TABLE issues ADD COLUMN due_date TEXT")},
        {18, O::GoOn, sql("ALTER TABLE issues ADD COLUMN original_estimate_seconds INTEGER")},
        {19, O::GoOn, sql("DELETE FROM settings WHERE key IN ('update_last_checked', 'update_cached_result')")},
        {20, O::Stop, sql(schema::kTeams)},
        {21, O::Stop, sql(schema::kTeamMembers)},
        {22, O::Stop, sql("CREATE INDEX IF NOT EXISTS idx_team_members_team ON team_members(team_id)")},
        {23, O::Stop, sql(schema::kCalendarAccounts)},
        {24, O::Stop, sql(schema::kCalendarCalendars)},
        {25, O::Stop, sql(schema::kCalendarEvents)},
        {26, O::Stop, sql("CREATE INDEX IF NOT EXISTS idx_calendar_events_starts ON calendar_events(starts_at)")},
        {27, O::Stop, sql(schema::kCalendarEventDecisions)},
        {28, O::Stop, sql(schema::kCalendarBindRules)},
        {29, O::GoOn, sql("ALTER TABLE calendar_bind_rules ADD COLUMN title TEXT")},
        {30, O::GoOn, sql("ALTER TABLE issues ADD COLUMN labels TEXT")},
        {31, O::GoOn, sql("ALTER TABLE issues ADD COLUMN workspace_id TEXT")},
        // The check for a legacy table never fails; its rebuild stops on failure.
        {32, O::Stop, fixes::rebuild_legacy_timer},
        // Every worklog listing looks up its meeting by worklog id, and every
        // worklog delete clears that column: without this index both scan the
        // whole decisions table.
        {33, O::GoOn,
         sql("CREATE INDEX IF NOT EXISTS idx_calendar_event_decisions_worklog "
             "ON calendar_event_decisions(worklog_id)")},
        // The calendar events range selects meetings of each selected calendar
        // by the day written in their start text; this index finds a month of
        // one calendar without reading the rest.
        {34, O::GoOn,
         sql("CREATE INDEX IF NOT EXISTS idx_calendar_events_calendar_day "
             "ON calendar_events(calendar_id, substr(starts_at, 1, 10))")},
        // It also looks, for every listed meeting, for a
        // decided copy (same title and start instant) and for a worklog that
        // already records it (same description and start instant); keyed on
        // the very expressions it compares, each is one index probe instead of
        // a scan of the table.
        {35, O::GoOn,
         sql("CREATE INDEX IF NOT EXISTS idx_calendar_events_title_start "
             "ON calendar_events(title, julianday(starts_at))")},
        {36, O::GoOn,
         sql("CREATE INDEX IF NOT EXISTS idx_worklogs_description_start "
             "ON worklogs(description, julianday(started_at))")},
        // The start-up rewrite of zero-offset starts selects those rows, all
        // of them or those changed since its last pass: this index holds only
        // them, by last change, so a start does not read the whole table.
        {37, O::GoOn,
         sql("CREATE INDEX IF NOT EXISTS idx_worklogs_zero_offset_starts ON worklogs(updated_at, started_at) "
             "WHERE (started_at LIKE '%+00:00' OR started_at LIKE '%Z')")},
        // When a push of the row began and its outcome is not recorded yet.
        {38, O::GoOn, sql("ALTER TABLE worklogs ADD COLUMN push_attempt_at TEXT")},
        // The code of the error in sync_error, by its wire name: the interface
        // chooses its advice on it. Rows that failed before it was kept have none.
        {39, O::GoOn, sql("ALTER TABLE worklogs ADD COLUMN sync_error_code TEXT")},
        // The task list's figures at every start: the seconds not yet in Jira
        // per issue, read from this index of the unsynced rows alone, and
        // each issue's last end, the last entry of its issue in the next.
        // Without them both read every worklog.
        {40, O::GoOn, sql(kUnsyncedDurationsIndex)},
        {41, O::GoOn, sql(kIssueEndIndex)},
        // What the row's last push sent, kept until Jira's worklog is
        // recorded: an edit after an unknown outcome must not change what
        // the next push looks for in Jira.
        {42, O::GoOn, sql("ALTER TABLE worklogs ADD COLUMN sent_issue_key TEXT")},
        {43, O::GoOn, sql("ALTER TABLE worklogs ADD COLUMN sent_started_at TEXT")},
        {44, O::GoOn, sql("ALTER TABLE worklogs ADD COLUMN sent_duration_seconds INTEGER")},
        {45, O::GoOn, sql("ALTER TABLE worklogs ADD COLUMN sent_description TEXT")},
        // Decisions about meetings outlive the meetings' rows (see the schema).
        {46, O::Stop, sql(schema::kCalendarKeptDecisions)},
        {47, O::Stop,
         sql("CREATE INDEX IF NOT EXISTS idx_calendar_kept_decisions_worklog "
             "ON calendar_kept_decisions(worklog_id)")},
        {48, O::Stop, batch(schema::kCalendarKeptDecisionTriggers)},
        // A calendar's own last failure, shown on it: one calendar can fail
        // while the rest of its account syncs.
        {49, O::GoOn, sql("ALTER TABLE calendar_calendars ADD COLUMN last_error TEXT")},
        // When a DELETE of the row's Jira worklog left because the row is
        // being deleted; the row goes once Jira is known not to hold it. The
        // same upgrade marks the failed pushes of older versions (see below).
        {50, O::GoOn, add_delete_mark_and_mark_older_failures},
        // The process that is sending the row to Jira now, and since when:
        // another process leaves the row alone meanwhile.
        {51, O::GoOn, sql("ALTER TABLE worklogs ADD COLUMN claim_owner TEXT")},
        {52, O::GoOn, sql("ALTER TABLE worklogs ADD COLUMN claimed_at TEXT")},
        // A kept decision holds what the copy rule compares (title, start
        // and end) and the row it was kept from: it guards the meeting's
        // other copies as a live one does, and an Undo reaches it.
        {53, O::Stop, fixes::add_kept_decision_copy_columns},
        // A decision put back onto a meeting's returning row remembers the
        // row it was made on: an ignore's Undo names that row.
        {54, O::Stop, fixes::add_decision_first_row},
        // Whether an account's last error is only its calendars' own.
        {55, O::GoOn, add_account_error_scope},
    };
    return all;
}

}  // namespace

Result<MigrationReport> run_migrations_reporting(Pool& pool) {
    MigrationReport report;
    for (const Step& step : steps()) {
        Status s = step.run(pool);
        if (s.ok()) continue;
        if (step.on_failure == OnFailure::Stop)
            return prefixed("Failed to run migrations: ", std::move(s).take_error());
        report.ignored_steps.push_back(step.number);
    }
    return report;
}

Status run_migrations(Pool& pool) {
    auto r = run_migrations_reporting(pool);
    if (!r.ok()) return std::move(r).take_error();
    return ok_status();
}

}  // namespace zentik::db
