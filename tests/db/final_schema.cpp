#include "final_schema.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zentik::db::test {

namespace {

using Lines = std::vector<std::string>;

// Runs a query and turns each row into one line, in the query's order. A failed query is recorded
// as a test failure and gives an empty list, so the caller's comparison still runs.
Lines rows_as_lines(Pool& pool, const std::string& sql, const std::function<std::string(const Row&)>& line) {
    auto rows = pool.query(sql);
    EXPECT_TRUE(rows.ok()) << sql << ": " << rows.error();
    Lines out;
    if (!rows.ok()) return out;
    for (const Row& r : *rows) out.push_back(line(r));
    return out;
}

// "name TYPE notnull default=X pk=N", only the parts that apply.
Lines columns(Pool& pool, const std::string& table) {
    // The order by cid keeps the columns as the table declares them, and that order is part of
    // what is compared.
    return rows_as_lines(pool, "SELECT * FROM pragma_table_info('" + table + "') ORDER BY cid", [](const Row& r) {
        std::string s = r.text("name") + " " + r.text("type");
        if (r.int64("notnull")) s += " notnull";
        // The default is SQL text, quotes included: an empty string default reads default='' while
        // a column without one has NULL here and gets no such part.
        if (!r.is_null("dflt_value")) s += " default=" + r.text("dflt_value");
        // The number is the column's place in the primary key, counted from 1, and 0 outside it.
        // In team_members, team_id gives pk=1 and account_id pk=2.
        if (r.int64("pk")) s += " pk=" + r.text("pk");
        return s;
    });
}

// One line per key with its delete action, such as "team_id -> teams.id CASCADE". The update
// action is not part of the line, so a change there goes unnoticed.
Lines foreign_keys(Pool& pool, const std::string& table) {
    Lines out =
        rows_as_lines(pool, "SELECT * FROM pragma_foreign_key_list('" + table + "') ORDER BY id", [](const Row& r) {
            return r.text("from") + " -> " + r.text("table") + "." + r.text("to") + " " + r.text("on_delete");
        });
    // Sorting by text makes the result independent of the order in which the keys were declared;
    // the expected lists must be sorted the same way.
    std::sort(out.begin(), out.end());
    return out;
}

// Named indexes and unique constraints: "table name: [unique] [partial] col [desc], ...".
Lines indexes(Pool& pool, const std::string& table) {
    Lines out;
    auto list = pool.query("SELECT * FROM pragma_index_list('" + table + "') ORDER BY name");
    EXPECT_TRUE(list.ok());
    if (!list.ok()) return out;
    for (const Row& idx : *list) {
        // The index SQLite makes for a primary key is left out, since the pk=N parts of the
        // columns already tell it. That is why settings, whose key is TEXT, expects no index.
        if (idx.text("origin") == "pk") continue;
        // SQLite names the index behind a UNIQUE constraint itself, so the line uses a fixed word
        // instead. The real name is still needed below to look up the columns.
        std::string name = idx.text("origin") == "u" ? "UNIQUE" : idx.text("name");
        std::string s = name + ":";
        // Only an index made by its own statement gets this word, as in
        // "idx_worklogs_jira_id_unique: unique partial jira_worklog_id". For a constraint the name
        // already says it.
        if (idx.int64("unique") && idx.text("origin") != "u") s += " unique";
        // Only the fact that the index has a WHERE clause is compared, not the clause's text.
        if (idx.int64("partial")) s += " partial";
        // The xinfo form is used because it also tells descending columns. It lists the rowid or
        // key columns SQLite appends too, and key = 1 drops those. The order by seqno matters, as
        // an index on (a, b) differs from one on (b, a).
        auto cols =
            pool.query("SELECT * FROM pragma_index_xinfo('" + idx.text("name") + "') WHERE key = 1 ORDER BY seqno");
        EXPECT_TRUE(cols.ok());
        if (!cols.ok()) continue;
        // An indexed expression has no column name (cid -2).
        for (const Row& c : *cols)
            s += " " + (c.int64("cid") == -2 ? std::string("<expr>") : c.text("name")) +
                 (c.int64("desc") ? " desc" : "");
        out.push_back(s);
    }
    // Sorted again because the query ordered by the real names, while the lines may start with
    // "UNIQUE". Capitals sort before "idx_", so such lines come first in the expected lists.
    std::sort(out.begin(), out.end());
    return out;
}

// One table's expected lines: columns in declared order, foreign keys and indexes sorted by text,
// as the readers above return them.
struct TableShape {
    Lines columns;
    Lines foreign_keys;
    Lines indexes;
};

// Built once, at the first call, and shared by later ones. The map's order by name matches the
// ORDER BY name of the table query, so the two lists of names can be compared directly.
// active_timer is written in the column order of a new database.
const std::map<std::string, TableShape>& expected() {
    static const std::map<std::string, TableShape> tables = {
        {"settings", {{"key TEXT notnull pk=1", "value TEXT notnull"}, {}, {}}},
        {"issues",
         {{"issue_key TEXT notnull pk=1", "summary TEXT notnull", "project_key TEXT notnull", "status TEXT",
           "issue_type TEXT", "updated_at TEXT notnull default=datetime('now')", "parent_key TEXT",
           "parent_summary TEXT", "priority TEXT", "due_date TEXT", "original_estimate_seconds INTEGER", "labels TEXT",
           "workspace_id TEXT"},
          {},
          {}}},
        {"worklogs",
         {{"id INTEGER pk=1",
           "issue_key TEXT notnull",
           "started_at TEXT notnull",
           "duration_seconds INTEGER notnull",
           "description TEXT notnull default=''",
           "sync_status TEXT notnull default='pending'",
           "jira_worklog_id TEXT",
           "sync_error TEXT",
           "created_at TEXT notnull default=datetime('now')",
           "updated_at TEXT notnull default=datetime('now')",
           "jira_updated_at TEXT",
           "started_date TEXT",
           "push_attempt_at TEXT",
           "sync_error_code TEXT",
           "sent_issue_key TEXT",
           "sent_started_at TEXT",
           "sent_duration_seconds INTEGER",
           "sent_description TEXT",
           "delete_sent_at TEXT",
           "claim_owner TEXT",
           "claimed_at TEXT"},
          {},
          {"idx_worklogs_description_start: description <expr>", "idx_worklogs_issue_end: issue_key <expr>",
           "idx_worklogs_issue_key: issue_key", "idx_worklogs_jira_id_unique: unique partial jira_worklog_id",
           "idx_worklogs_started_at: started_at desc", "idx_worklogs_started_date: started_date desc",
           "idx_worklogs_sync_status: sync_status",
           "idx_worklogs_unsynced_durations: partial issue_key duration_seconds sync_status",
           "idx_worklogs_zero_offset_starts: partial updated_at started_at"}}},
        {"active_timer",
         {{"id INTEGER pk=1", "issue_key TEXT notnull", "started_at TEXT", "is_paused INTEGER notnull default=0",
           "prior_segments_secs INTEGER notnull default=0", "description TEXT notnull default=''"},
          {},
          {}}},
        {"teams",
         {{"id TEXT notnull pk=1", "name TEXT notnull", "color TEXT notnull", "sort_order INTEGER notnull default=0",
           "created_at TEXT notnull default=datetime('now')"},
          {},
          {}}},
        {"team_members",
         {{"team_id TEXT notnull pk=1", "account_id TEXT notnull pk=2", "display_name TEXT notnull", "email TEXT",
           "avatar_url TEXT", "added_at TEXT notnull default=datetime('now')"},
          {"team_id -> teams.id CASCADE"},
          {"idx_team_members_team: team_id"}}},
        {"calendar_accounts",
         {{"id INTEGER pk=1", "provider TEXT notnull", "label TEXT notnull", "external_id TEXT",
           "access_token_enc TEXT", "refresh_token_enc TEXT", "token_expires_at INTEGER",
           "needs_reauth INTEGER notnull default=0", "last_sync_at TEXT", "last_full_sync_at TEXT",
           "next_sync_after TEXT", "last_error TEXT", "created_at TEXT notnull default=datetime('now')",
           "last_error_calendars INTEGER notnull default=0"},
          {},
          {"UNIQUE: provider external_id"}}},
        {"calendar_calendars",
         {{"id INTEGER pk=1", "account_id INTEGER notnull", "external_id TEXT notnull", "name TEXT notnull",
           "color TEXT", "is_primary INTEGER notnull default=0", "selected INTEGER notnull default=0",
           "sync_cursor TEXT", "last_error TEXT"},
          {"account_id -> calendar_accounts.id CASCADE"},
          {"UNIQUE: account_id external_id"}}},
        {"calendar_events",
         {{"id INTEGER pk=1", "calendar_id INTEGER notnull", "external_id TEXT notnull", "series_id TEXT",
           "title TEXT notnull default=''", "text_snippet TEXT notnull default=''", "starts_at TEXT notnull",
           "ends_at TEXT notnull", "all_day INTEGER notnull default=0", "is_cancelled INTEGER notnull default=0",
           "my_response TEXT notnull default='none'", "transparency TEXT notnull default='busy'",
           "is_online_meeting INTEGER notnull default=0", "updated_at TEXT notnull default=datetime('now')"},
          {"calendar_id -> calendar_calendars.id CASCADE"},
          {"UNIQUE: calendar_id external_id", "idx_calendar_events_calendar_day: calendar_id <expr>",
           "idx_calendar_events_starts: starts_at", "idx_calendar_events_title_start: title <expr>"}}},
        {"calendar_event_decisions",
         {{"event_id INTEGER pk=1", "status TEXT notnull", "issue_key TEXT", "worklog_id INTEGER",
           "source TEXT notnull", "created_at TEXT notnull default=datetime('now')", "first_event_id INTEGER"},
          {"event_id -> calendar_events.id CASCADE", "worklog_id -> worklogs.id SET NULL"},
          {"idx_calendar_event_decisions_worklog: worklog_id"}}},
        {"calendar_kept_decisions",
         {{"provider TEXT notnull pk=1", "account_key TEXT notnull pk=2", "calendar_external_id TEXT notnull pk=3",
           "event_external_id TEXT notnull pk=4", "series_id TEXT", "ends_at TEXT notnull", "status TEXT notnull",
           "issue_key TEXT", "worklog_id INTEGER", "source TEXT notnull", "created_at TEXT notnull", "title TEXT",
           "starts_at TEXT", "event_id INTEGER"},
          {"worklog_id -> worklogs.id SET NULL"},
          {"idx_calendar_kept_decisions_event: event_id", "idx_calendar_kept_decisions_worklog: worklog_id"}}},
        {"calendar_bind_rules",
         {{"id INTEGER pk=1", "workspace_id TEXT notnull", "match_kind TEXT notnull", "match_value TEXT notnull",
           "issue_key TEXT", "hits INTEGER notnull default=1", "last_used_at TEXT notnull default=datetime('now')",
           "title TEXT"},
          {},
          {"UNIQUE: workspace_id match_kind match_value"}}},
    };
    return tables;
}

}  // namespace

void expect_final_schema(Pool& pool, TimerColumns timer) {
    // SQLite creates sqlite_sequence itself for AUTOINCREMENT, so it is not one of the
    // application's tables. This list is what catches an extra table, since the loop below visits
    // only the expected ones.
    Lines names = rows_as_lines(
        pool, "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY name",
        [](const Row& r) { return r.text("name"); });
    Lines want;
    for (const auto& [name, shape] : expected()) want.push_back(name);
    EXPECT_EQ(names, want);
    // Views and triggers are compared by type and name, not by their SQL. With four triggers and
    // no view expected, any view fails the check.
    EXPECT_EQ(
        rows_as_lines(pool, "SELECT type, name FROM sqlite_master WHERE type IN ('view', 'trigger') ORDER BY name",
                      [](const Row& r) { return r.text("type") + " " + r.text("name"); }),
        (Lines{"trigger calendar_keep_account_decisions", "trigger calendar_keep_calendar_decisions",
               "trigger calendar_keep_event_decision", "trigger calendar_restore_kept_decision"}));
    for (const auto& [name, shape] : expected()) {
        // A copy, because the expected map is const and serves later calls with the other timer
        // order.
        Lines want_columns = shape.columns;
        // Positions 4 and 5, counted from 0, are prior_segments_secs and description. A column
        // added before them in active_timer shifts these numbers.
        if (name == "active_timer" && timer == TimerColumns::Rebuilt) std::swap(want_columns[4], want_columns[5]);
        EXPECT_EQ(columns(pool, name), want_columns) << name;
        EXPECT_EQ(foreign_keys(pool, name), shape.foreign_keys) << name;
        EXPECT_EQ(indexes(pool, name), shape.indexes) << name;
    }
}

}  // namespace zentik::db::test
