/*
 * Migrates a new database file and checks the rules its tables enforce. Before each test the
 * fixture opens a pool, runs the migrations and inserts a small set of linked rows. The tests then
 * write rows that break a constraint, or delete a parent row and count what remains. They refer to
 * the seeded rows by literal ids and keys, so a change to the seed has to be carried into the
 * cases and counts below.
 */
#include <gtest/gtest.h>

#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "db_helpers.hpp"
#include "final_schema.hpp"
#include "support/temp_dir.hpp"

namespace zentik::db {
namespace {

using test::count;
using test::exec;
using test::open_pool;
using zentik::testing::TempDir;

class SchemaTest : public ::testing::Test {
protected:
    // A fatal failure in here makes GoogleTest skip the test body, so the tests can rely on an
    // open, migrated and filled database.
    void SetUp() override {
        pool = open_pool(dir / "jira-tracker.db");
        ASSERT_TRUE(pool);
        Status st = run_migrations(*pool);
        ASSERT_TRUE(st.ok()) << st.error();
        // Foreign keys are enforced, so parents come before children: account, calendar, events,
        // then the worklog ahead of the decision that names it. Event 1 has a decision tied to
        // worklog 1 and event 2 has one without a worklog; the deletion tests and the UPDATE cases
        // depend on this.
        exec(*pool, R"sql(
            INSERT INTO calendar_accounts (id, provider, label, external_id) VALUES (1, 'google', 'me', 'g-1');
            INSERT INTO calendar_calendars (id, account_id, external_id, name) VALUES (1, 1, 'cal-1', 'Work');
            INSERT INTO calendar_events (id, calendar_id, external_id, starts_at, ends_at)
                VALUES (1, 1, 'ev-1', '2024-03-01T09:00:00+01:00', '2024-03-01T10:00:00+01:00'),
                       (2, 1, 'ev-2', '2024-03-01T11:00:00+01:00', '2024-03-01T12:00:00+01:00');
            INSERT INTO worklogs (id, issue_key, started_at, duration_seconds, jira_worklog_id)
                VALUES (1, 'ABC-1', '2024-03-01T09:00:00+01:00', 3600, '10001');
            INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source)
                VALUES (1, 'logged', 'ABC-1', 1, 'manual'), (2, 'ignored', NULL, NULL, 'rule_series');
            INSERT INTO active_timer (id, issue_key, started_at) VALUES (1, 'ABC-1', '2024-03-01T09:00:00+01:00');
            INSERT INTO teams (id, name, color) VALUES ('t1', 'Core', 'blue');
            INSERT INTO team_members (team_id, account_id, display_name) VALUES ('t1', 'acc-1', 'Ann'), ('t1', 'acc-2', 'Bob');
            INSERT INTO calendar_bind_rules (workspace_id, match_kind, match_value, issue_key)
                VALUES ('ws', 'series', 's-1', 'ABC-1');
        )sql");
    }
    // Declared before the pool so that it is destroyed after it: the fixture lets go of its pool
    // before the directory object goes away.
    TempDir dir;
    std::shared_ptr<Pool> pool;
};

TEST_F(SchemaTest, NewDatabaseHasTheWholeSchema) { test::expect_final_schema(*pool); }

TEST_F(SchemaTest, ConstraintsRejectBadRows) {
    struct Case {
        const char* sql;
        const char* error;  // nullptr: accepted
    };
    // Most cases collide with a seeded row, such as timer 1, Jira id '10001', event 'ev-1' or rule
    // 's-1'. The two UPDATE cases need the decision of event 2 to exist, because an UPDATE that
    // matches no row succeeds without testing the check. The two worklogs accepted in one
    // statement both have a NULL jira_worklog_id, which a UNIQUE column allows any number of
    // times.
    const Case cases[] = {
        {"INSERT INTO active_timer (id, issue_key) VALUES (2, 'X-1')", "(code: 19) CHECK constraint failed"},
        {"INSERT INTO active_timer (id, issue_key) VALUES (1, 'X-1')",
         "(code: 19) UNIQUE constraint failed: active_timer.id"},
        {"INSERT INTO worklogs (issue_key, started_at, duration_seconds, jira_worklog_id) "
         "VALUES ('X-1', '2024-03-01T09:00:00+01:00', 60, '10001')",
         "(code: 19) UNIQUE constraint failed: worklogs.jira_worklog_id"},
        {"INSERT INTO worklogs (issue_key, started_at, duration_seconds) "
         "VALUES ('X-1', '2024-03-01T09:00:00+01:00', 60), ('X-2', '2024-03-01T09:00:00+01:00', 60)",
         nullptr},
        {"INSERT INTO worklogs (issue_key, started_at, duration_seconds) VALUES ('X-1', NULL, 60)",
         "(code: 19) NOT NULL constraint failed: worklogs.started_at"},
        {"INSERT INTO calendar_events (calendar_id, external_id, starts_at, ends_at, my_response) "
         "VALUES (1, 'e3', 'a', 'b', 'maybe')",
         "(code: 19) CHECK constraint failed"},
        {"INSERT INTO calendar_events (calendar_id, external_id, starts_at, ends_at, transparency) "
         "VALUES (1, 'e3', 'a', 'b', 'opaque')",
         "(code: 19) CHECK constraint failed"},
        {"INSERT INTO calendar_events (calendar_id, external_id, starts_at, ends_at) VALUES (1, 'ev-1', 'a', 'b')",
         "(code: 19) UNIQUE constraint failed: calendar_events.calendar_id, calendar_events.external_id"},
        {"INSERT INTO calendar_events (calendar_id, external_id, starts_at, ends_at) VALUES (99, 'e3', 'a', 'b')",
         "(code: 19) FOREIGN KEY constraint failed"},
        {"UPDATE calendar_event_decisions SET status = 'skipped' WHERE event_id = 2",
         "(code: 19) CHECK constraint failed"},
        {"UPDATE calendar_event_decisions SET source = 'auto' WHERE event_id = 2",
         "(code: 19) CHECK constraint failed"},
        {"INSERT INTO calendar_bind_rules (workspace_id, match_kind, match_value) VALUES ('ws', 'organizer', 'x')",
         "(code: 19) CHECK constraint failed"},
        {"INSERT INTO calendar_bind_rules (workspace_id, match_kind, match_value) VALUES ('ws', 'series', 's-1')",
         "(code: 19) UNIQUE constraint failed"},
        {"INSERT INTO calendar_accounts (provider, label) VALUES ('yahoo', 'x')", "(code: 19) CHECK constraint failed"},
        {"INSERT INTO calendar_accounts (provider, label, external_id) VALUES ('google', 'x', 'g-1')",
         "(code: 19) UNIQUE constraint failed: calendar_accounts.provider, calendar_accounts.external_id"},
        // NULL external ids never conflict.
        {"INSERT INTO calendar_accounts (provider, label) VALUES ('apple', 'a'), ('apple', 'b')", nullptr},
        {"INSERT INTO team_members (team_id, account_id, display_name) VALUES ('t1', 'acc-1', 'Again')",
         "(code: 19) UNIQUE constraint failed"},
    };
    for (const auto& c : cases) {
        auto r = pool->execute(c.sql);
        if (!c.error) {
            EXPECT_TRUE(r.ok()) << c.sql << ": " << r.error();
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.sql;
        // Looks for the expected text inside the message instead of comparing the whole, because
        // SQLite adds details after "CHECK constraint failed" and some entries stop before them.
        EXPECT_NE(r.error().find(std::string("error returned from database: ") + c.error), std::string::npos)
            << c.sql << "\n"
            << r.error();
    }
}

TEST_F(SchemaTest, DeletingAnAccountDeletesEverythingBelowIt) {
    // One delete runs down the chain: account 1 takes calendar 1, which takes events 1 and 2,
    // which take their decisions. The worklog survives although decision 1 pointed at it, since
    // the reference goes from the decision to the worklog.
    ASSERT_TRUE(pool->execute("DELETE FROM calendar_accounts WHERE id = 1").ok());
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM calendar_calendars"), 0);
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM calendar_events"), 0);
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM calendar_event_decisions"), 0);
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM worklogs"), 1);  // worklogs hang on nothing
}

TEST_F(SchemaTest, DeletingAWorklogKeepsTheDecisionWithoutIt) {
    ASSERT_TRUE(pool->execute("DELETE FROM worklogs WHERE id = 1").ok());
    auto row = pool->query_one("SELECT status, worklog_id FROM calendar_event_decisions WHERE event_id = 1");
    ASSERT_TRUE(row.ok() && row->has_value());
    EXPECT_EQ((*row)->text("status"), "logged");
    // Deleting the worklog sets the reference to NULL and leaves the status alone, so code that
    // reads decisions must expect "logged" without a worklog.
    EXPECT_TRUE((*row)->is_null("worklog_id"));
}

TEST_F(SchemaTest, DeletingATeamDeletesItsMembers) {
    ASSERT_TRUE(pool->execute("DELETE FROM teams WHERE id = 't1'").ok());
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM team_members"), 0);
}

TEST_F(SchemaTest, WorklogIdsAreNeverReused) {
    ASSERT_TRUE(pool->execute("DELETE FROM worklogs WHERE id = 1").ok());
    ASSERT_TRUE(pool->execute("INSERT INTO worklogs (issue_key, started_at, duration_seconds) "
                              "VALUES ('X-1', '2024-03-01T09:00:00+01:00', 60)")
                    .ok());
    // The delete emptied the table. A plain INTEGER PRIMARY KEY would start again at 1, the
    // highest id present plus one; getting 2 shows that the table remembers ids already given out,
    // so an old id cannot come to mean another worklog.
    EXPECT_EQ(count(*pool, "SELECT MAX(id) FROM worklogs"), 2);
}

}  // namespace
}  // namespace zentik::db
