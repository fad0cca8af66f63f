#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <optional>
#include <sstream>

#include "datetime/datetime.hpp"
#include "db/migration_fixes.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "db/schema.hpp"
#include "db_helpers.hpp"
#include "final_schema.hpp"
#include "support/temp_dir.hpp"

namespace zentik::db {
namespace {

using test::count;
using test::exec;
using test::open_pool;
using zentik::testing::ScopedEnv;
using zentik::testing::TempDir;

// The tables as an earlier version left them: none of the later columns, no
// unique index on Jira worklog ids, no teams or calendar tables.
constexpr const char* kOldCore = R"sql(
CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
CREATE TABLE issues (issue_key TEXT PRIMARY KEY NOT NULL, summary TEXT NOT NULL, project_key TEXT NOT NULL,
    status TEXT, issue_type TEXT, updated_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE worklogs (id INTEGER PRIMARY KEY AUTOINCREMENT, issue_key TEXT NOT NULL, started_at TEXT NOT NULL,
    duration_seconds INTEGER NOT NULL, description TEXT NOT NULL DEFAULT '',
    sync_status TEXT NOT NULL DEFAULT 'pending', jira_worklog_id TEXT, sync_error TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')), updated_at TEXT NOT NULL DEFAULT (datetime('now')));
)sql";

// The timer table before segments: time so far in accumulated_secs.
constexpr const char* kLegacyTimer = R"sql(
CREATE TABLE active_timer (id INTEGER PRIMARY KEY CHECK (id = 1), issue_key TEXT NOT NULL, started_at TEXT,
    accumulated_secs INTEGER NOT NULL DEFAULT 0, is_paused INTEGER NOT NULL DEFAULT 0, paused_at TEXT,
    description TEXT);
)sql";

class MigrationsTest : public ::testing::Test {
protected:
    void open() {
        pool = open_pool(file);
        ASSERT_TRUE(pool);
    }
    std::vector<int> migrate() {
        auto r = run_migrations_reporting(*pool);
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? r->ignored_steps : std::vector<int>{-1};
    }
    std::vector<std::string> column_names(const std::string& table) {
        std::vector<std::string> out;
        auto rows = pool->query("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
        EXPECT_TRUE(rows.ok());
        if (rows.ok())
            for (const auto& r : *rows) out.push_back(r.text("name"));
        return out;
    }

    // Back to before decisions were kept apart from the meetings' rows.
    void drop_kept_decisions() {
        exec(*pool, R"sql(
            DROP TRIGGER calendar_keep_event_decision; DROP TRIGGER calendar_keep_calendar_decisions;
            DROP TRIGGER calendar_keep_account_decisions; DROP TRIGGER calendar_restore_kept_decision;
            DROP TABLE calendar_kept_decisions;
            ALTER TABLE calendar_event_decisions DROP COLUMN first_event_id;
        )sql");
    }

    TempDir dir;
    std::filesystem::path file = dir / "jira-tracker.db";
    std::shared_ptr<Pool> pool;
};

const std::vector<int> kColumnAdditions = {5,  8,  9,  10, 14, 15, 16, 17, 18, 29, 30, 31,
                                           38, 39, 42, 43, 44, 45, 49, 50, 51, 52, 55};

TEST_F(MigrationsTest, NewDatabaseGetsTheSchemaAndOnlyTheRepeatedColumnFails) {
    open();
    EXPECT_EQ(migrate(), std::vector<int>{9});  // step 1 already made prior_segments_secs
    test::expect_final_schema(*pool);
    for (const char* table :
         {"settings", "issues", "worklogs", "active_timer", "teams", "team_members", "calendar_accounts",
          "calendar_calendars", "calendar_events", "calendar_event_decisions", "calendar_bind_rules"})
        EXPECT_EQ(count(*pool, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
}

TEST_F(MigrationsTest, RunningAgainChangesNothing) {
    ScopedEnv tz("TZ", "Europe/Paris");
    open();
    exec(*pool, kOldCore);
    exec(*pool, kLegacyTimer);
    exec(*pool, R"sql(
        INSERT INTO settings VALUES ('jira_base_url', 'https://x.example'), ('update_last_checked', '1'),
                                    ('update_cached_result', '{}');
        INSERT INTO issues (issue_key, summary, project_key) VALUES ('ABC-1', 'Fix it', 'ABC');
        INSERT INTO worklogs (issue_key, started_at, duration_seconds, jira_worklog_id, updated_at) VALUES
            ('ABC-1', '2024-03-01T08:30:00Z', 600, '100', '2020-01-01 00:00:00'),
            ('ABC-1', 'not a time', 60, NULL, '2020-01-01 00:00:00');
        INSERT INTO active_timer (id, issue_key, started_at, accumulated_secs, is_paused, description)
            VALUES (1, 'ABC-1', '2024-03-04T10:00:00+01:00', 300, 1, 'notes');
    )sql");
    migrate();
    const std::string schema = test::sqlite3_cli(file, ".schema");
    const std::string dump = test::sqlite3_cli(file, ".dump");
    ASSERT_NE(schema.find("calendar_bind_rules"), std::string::npos) << schema;

    EXPECT_EQ(migrate(), kColumnAdditions);
    EXPECT_EQ(test::sqlite3_cli(file, ".schema"), schema);
    EXPECT_EQ(test::sqlite3_cli(file, ".dump"), dump);

    // The keys that earlier versions kept are gone, the rest stays.
    auto keys = pool->query("SELECT key FROM settings ORDER BY key");
    ASSERT_TRUE(keys.ok());
    ASSERT_EQ(keys->size(), 1u);
    EXPECT_EQ((*keys)[0].text("key"), "jira_base_url");
}

TEST_F(MigrationsTest, OldDatabaseEndsWithTheSchemaAndTheRebuiltTimerOrder) {
    open();
    exec(*pool, kOldCore);
    exec(*pool, kLegacyTimer);
    migrate();
    test::expect_final_schema(*pool, test::TimerColumns::Rebuilt);
}

TEST_F(MigrationsTest, DuplicatedJiraWorklogIdsKeepTheLowestRowId) {
    open();
    exec(*pool, kOldCore);
    exec(*pool, R"sql(
        INSERT INTO worklogs (id, issue_key, started_at, duration_seconds, jira_worklog_id) VALUES
            (4, 'A-1', '2024-03-01T09:00:00+01:00', 60, '777'),
            (5, 'A-1', '2024-03-01T09:00:00+01:00', 60, '778'),
            (6, 'A-1', '2024-03-01T09:00:00+01:00', 60, NULL),
            (7, 'A-1', '2024-03-01T09:00:00+01:00', 60, NULL),
            (9, 'A-1', '2024-03-01T09:00:00+01:00', 60, '777'),
            (12, 'A-1', '2024-03-01T09:00:00+01:00', 60, '777');
    )sql");
    migrate();
    auto rows = pool->query("SELECT id FROM worklogs ORDER BY id");
    ASSERT_TRUE(rows.ok());
    std::vector<std::int64_t> ids;
    for (const auto& r : *rows) ids.push_back(r.int64("id"));
    EXPECT_EQ(ids, (std::vector<std::int64_t>{4, 5, 6, 7}));
    // The unique index now guards them.
    auto dup = pool->execute("UPDATE worklogs SET jira_worklog_id = '777' WHERE id = 5");
    EXPECT_FALSE(dup.ok());
}

struct StartCase {
    const char* tz;
    const char* started_at;
    const char* started_date;  // before; nullptr = NULL
    const char* want_at;
    const char* want_date;  // nullptr = stays NULL
};

TEST_F(MigrationsTest, ZeroOffsetStartsMoveToTheLocalOffsetAndDatesAreFilled) {
    const StartCase cases[] = {
        {"Europe/Paris", "2024-03-01T08:30:00Z", nullptr, "2024-03-01T09:30:00+01:00", "2024-03-01"},
        {"Europe/Paris", "2024-03-01T23:30:00z", nullptr, "2024-03-02T00:30:00+01:00", "2024-03-02"},
        {"Europe/Paris", "2024-07-01T08:00:00.500+00:00", nullptr, "2024-07-01T10:00:00.500+02:00", "2024-07-01"},
        {"Europe/Paris", "2024-07-01T08:00:00.000000+00:00", nullptr, "2024-07-01T10:00:00+02:00", "2024-07-01"},
        // Only a missing date is filled; other offsets are kept as written.
        {"Europe/Paris", "2024-03-01T10:00:00+01:00", "2000-01-01", "2024-03-01T10:00:00+01:00", "2000-01-01"},
        {"Europe/Paris", "2024-03-01T22:30:00-05:00", nullptr, "2024-03-01T22:30:00-05:00", "2024-03-02"},
        // Not RFC 3339: left alone, and its date stays missing.
        {"Europe/Paris", "yesterday+00:00", nullptr, "yesterday+00:00", nullptr},
        {"Europe/Paris", "2024-13-01T08:30:00Z", nullptr, "2024-13-01T08:30:00Z", nullptr},
        // A zone at zero offset writes "+00:00", never "Z".
        {"UTC", "2024-03-01T08:30:00Z", nullptr, "2024-03-01T08:30:00+00:00", "2024-03-01"},
        {"UTC", "2024-03-01T08:30:00+00:00", nullptr, "2024-03-01T08:30:00+00:00", "2024-03-01"},
        // Amsterdam kept +00:19:32 (summer +01:19:32) until 1937: an offset of
        // whole minutes would move the instant, so the start stays as written.
        {"Europe/Amsterdam", "1930-06-01T08:00:00Z", nullptr, "1930-06-01T08:00:00Z", "1930-06-01"},
        {"Europe/Amsterdam", "1930-01-01T23:50:00Z", nullptr, "1930-01-01T23:50:00Z", "1930-01-02"},
        {"Europe/Amsterdam", "2024-03-01T08:30:00Z", nullptr, "2024-03-01T09:30:00+01:00", "2024-03-01"},
        // A start near midnight written under another zone is listed under
        // its calendar date in this one, whether its text moves or stays.
        {"Europe/Berlin", "2026-01-05T23:30:00+00:00", "2026-01-05", "2026-01-06T00:30:00+01:00", "2026-01-06"},
        {"America/New_York", "2026-01-06T01:30:00Z", "2026-01-06", "2026-01-05T20:30:00-05:00", "2026-01-05"},
        {"Europe/London", "2026-01-05T23:30:00Z", "2026-01-06", "2026-01-05T23:30:00+00:00", "2026-01-05"},
        {"Europe/London", "2026-01-05T23:30:00+00:00", "2026-01-06", "2026-01-05T23:30:00+00:00", "2026-01-05"},
        {"UTC", "2026-01-05T23:30:00+00:00", "2026-01-05", "2026-01-05T23:30:00+00:00", "2026-01-05"},
        {"Europe/Amsterdam", "1930-01-01T23:50:00Z", "1930-01-01", "1930-01-01T23:50:00Z", "1930-01-02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + c.started_at);
        ScopedEnv tz("TZ", c.tz);
        TempDir case_dir;
        auto p = open_pool(case_dir / "db.sqlite");
        ASSERT_TRUE(p);
        exec(*p, kOldCore);
        exec(*p, "ALTER TABLE worklogs ADD COLUMN started_date TEXT");
        auto ins = p->execute(
            "INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, updated_at) "
            "VALUES ('A-1', ?1, ?2, 60, '2020-01-01 00:00:00')",
            {std::string(c.started_at), c.started_date ? Value(std::string(c.started_date)) : Value(nullptr)});
        ASSERT_TRUE(ins.ok()) << ins.error();
        ASSERT_TRUE(run_migrations(*p).ok());
        auto row = p->query_one("SELECT started_at, started_date, updated_at FROM worklogs");
        ASSERT_TRUE(row.ok() && row->has_value());
        EXPECT_EQ((*row)->text("started_at"), c.want_at);
        EXPECT_EQ((*row)->opt_text("started_date"),
                  c.want_date ? std::optional<std::string>(c.want_date) : std::nullopt);
        EXPECT_EQ((*row)->text("updated_at"), "2020-01-01 00:00:00");
    }
}

// Counts what the start-up rewrite does to a database of worklogs: UPDATEs of
// a start (a trigger of the test's own) and commits (on the pool's only connection).
class StartRewriteProbe {
public:
    explicit StartRewriteProbe(const std::filesystem::path& file)
        : pool(open_pool(file, PoolOptions{.max_connections = 1})) {
        if (!pool) return;
        exec(*pool, kOldCore);
        exec(*pool, R"sql(
            CREATE TABLE start_updates (n INTEGER NOT NULL);
            INSERT INTO start_updates VALUES (0);
            CREATE TRIGGER count_start_updates AFTER UPDATE OF started_at ON worklogs
                BEGIN UPDATE start_updates SET n = n + 1; END;
        )sql");
        EXPECT_TRUE(run_migrations(*pool).ok());
        auto conn = pool->acquire();
        EXPECT_TRUE(conn.ok());
        if (conn.ok()) sqlite3_commit_hook((*conn)->handle(), &StartRewriteProbe::on_commit, &commits);
    }
    // Worklogs with these starts, last changed long ago.
    void add(const std::vector<std::string>& starts) {
        for (const auto& s : starts) {
            auto r = pool->execute("INSERT INTO worklogs (issue_key, started_at, duration_seconds, updated_at) "
                                   "VALUES ('A-1', ?1, 60, '2020-01-01 00:00:00')",
                                   {s});
            EXPECT_TRUE(r.ok()) << r.error();
        }
    }
    // The rewrite of one start-up: (UPDATEs of a start, commits) it made.
    std::pair<std::int64_t, int> start() {
        const std::int64_t updates_before = count(*pool, "SELECT n FROM start_updates");
        commits = 0;
        EXPECT_TRUE(fixes::rewrite_zero_offset_starts(*pool).ok());
        return {count(*pool, "SELECT n FROM start_updates") - updates_before, commits};
    }
    std::int64_t left_at_zero_offset() {
        return count(*pool, "SELECT COUNT(*) FROM worklogs WHERE started_at LIKE '%+00:00' OR started_at LIKE '%Z'");
    }

    std::shared_ptr<Pool> pool;
    int commits = 0;

private:
    static int on_commit(void* counter) {
        ++*static_cast<int*>(counter);
        return 0;
    }
};

std::vector<std::string> starts_every_day(const char* first_day, int days, const char* suffix) {
    std::vector<std::string> out;
    for (int d = 0; d < days; ++d) {
        std::tm t{};
        std::istringstream(first_day) >> std::get_time(&t, "%Y-%m-%d");
        t.tm_mday += d;
        std::time_t when = timegm(&t);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT08:30:00", std::gmtime(&when));
        out.push_back(std::string(buf) + suffix);
    }
    return out;
}

struct RewriteCase {
    const char* tz;
    std::vector<std::string> starts;
    std::int64_t first_updates;  // the first start writes these, in one commit when any
    std::int64_t left;           // starts still at a zero offset afterwards
};

// Starts whose text would not change are never written, the others are
// written in one transaction, and the start after that writes nothing.
TEST_F(MigrationsTest, StartRewriteWritesOnlyChangedStartsInOneTransaction) {
    std::vector<std::string> utc_rows = starts_every_day("2024-01-01", 40, "+00:00");
    utc_rows.push_back("2024-03-01T08:30:00Z");
    std::vector<std::string> london_rows = starts_every_day("2024-03-21", 20, "+00:00");  // 10 winter, 10 summer days
    std::vector<std::string> odd_rows = {"not a time+00:00", "2024-07-01T08:00:00.000000+00:00",
                                         "2024-07-01T08:00:00.250+00:00"};
    const RewriteCase cases[] = {
        {"UTC", utc_rows, 1, 41},
        {"Europe/Berlin", utc_rows, 41, 0},
        {"Europe/London", london_rows, 10, 10},
        // The unreadable start stays; the long fraction loses its zeros.
        {"UTC", odd_rows, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + ", " + std::to_string(c.starts.size()) + " starts");
        ScopedEnv tz("TZ", c.tz);
        TempDir case_dir;
        StartRewriteProbe db(case_dir / "db.sqlite");
        ASSERT_TRUE(db.pool);
        db.add(c.starts);
        auto [updates, commits] = db.start();
        EXPECT_EQ(updates, c.first_updates);
        EXPECT_EQ(commits, 1);  // the writes, and what the pass remembers of the zone
        EXPECT_EQ(db.left_at_zero_offset(), c.left);
        auto again = db.start();
        EXPECT_EQ(again, (std::pair<std::int64_t, int>{0, 0}));
    }
}

// A later start in the same zone looks only at starts written or edited since
// the last pass; another zone looks at every zero-offset start again.
TEST_F(MigrationsTest, StartRewriteRevisitsEditedStartsAndEveryStartInAnotherZone) {
    TempDir case_dir;
    StartRewriteProbe db(case_dir / "db.sqlite");
    ASSERT_TRUE(db.pool);
    db.add(starts_every_day("2024-06-01", 5, "+00:00"));
    {
        ScopedEnv tz("TZ", "UTC");
        EXPECT_EQ(db.start().first, 0);
        // An edit to a "Z" start renews updated_at: the next start rewrites it.
        exec(*db.pool, "UPDATE worklogs SET started_at = '2024-06-01T09:00:00Z', updated_at = datetime('now') "
                       "WHERE id = 1");
        // A row written long ago by another program is not looked at again.
        db.add({"2024-06-03T09:00:00Z"});
        const auto before = db.start();
        EXPECT_EQ(before, (std::pair<std::int64_t, int>{1, 1}));
        auto rows = db.pool->query("SELECT started_at FROM worklogs WHERE id IN (1, 6) ORDER BY id");
        ASSERT_TRUE(rows.ok());
        ASSERT_EQ(rows->size(), 2u);
        EXPECT_EQ((*rows)[0].text("started_at"), "2024-06-01T09:00:00+00:00");
        EXPECT_EQ((*rows)[1].text("started_at"), "2024-06-03T09:00:00Z");
    }
    ScopedEnv tz("TZ", "Europe/Berlin");
    db.start();
    EXPECT_EQ(db.left_at_zero_offset(), 0);
    EXPECT_EQ(count(*db.pool, "SELECT COUNT(*) FROM worklogs WHERE started_at LIKE '%+02:00'"), 6);
}

struct LegacyCase {
    const char* name;
    const char* timer_row;  // VALUES of (issue_key, started_at, accumulated_secs, is_paused, description)
    // The pending worklog expected: nullptr = none.
    const char* worklog_started_at;
    const char* worklog_date;
    std::int64_t worklog_secs;
    const char* worklog_description;
    // The rebuilt timer row.
    std::optional<std::string> timer_started_at;
    std::int64_t timer_paused;
    const char* timer_description;
    const char* worklog_status = "pending";
};

TEST_F(MigrationsTest, LegacyTimerTableIsRebuilt) {
    const LegacyCase cases[] = {
        {"paused with time", "('ABC-1', '2024-03-01T23:30:00+00:00', 600, 1, 'notes')", "2024-03-01T23:30:00+00:00",
         "2024-03-02", 600, "notes", std::nullopt, 1, "notes"},
        {"paused without time", "('ABC-1', '2024-03-01T10:00:00+01:00', 0, 1, 'notes')", nullptr, nullptr, 0, nullptr,
         std::nullopt, 1, "notes"},
        {"running without time", "('ABC-1', '2024-03-01T10:00:00+01:00', 0, 0, NULL)", nullptr, nullptr, 0, nullptr,
         "2024-03-01T10:00:00+01:00", 0, ""},
        // Kept as a worklog rather than lost with the old column.
        {"running with time", "('ABC-1', '2024-03-01T10:00:00+01:00', 900, 0, 'x')", "2024-03-01T10:00:00+01:00",
         "2024-03-01", 900, "x", "2024-03-01T10:00:00+01:00", 0, "x"},
        // SQLite's own form is UTC: written as the timer writes starts, in the local offset.
        {"running, start in SQLite's form", "('ABC-1', '2024-03-01 09:00:00', 900, 0, 'x')",
         "2024-03-01T10:00:00+01:00", "2024-03-01", 900, "x", "2024-03-01T10:00:00+01:00", 0, "x"},
        // Kept "error" with the reason, filed under the day of the rebuild, never under 1970.
        {"start not a time", "('ABC-1', 'garbage', 600, 1, NULL)", "garbage", "today", 600, "", std::nullopt, 1, "",
         "error"},
        // A NULL start counts as no timer: nothing saved, the row is still carried over.
        {"no start", "('ABC-1', NULL, 600, 1, 'n')", nullptr, nullptr, 0, nullptr, std::nullopt, 1, "n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv tz("TZ", "Europe/Paris");
        TempDir case_dir;
        auto p = open_pool(case_dir / "db.sqlite");
        ASSERT_TRUE(p);
        exec(*p, kOldCore);
        exec(*p, kLegacyTimer);
        exec(*p, std::string("INSERT INTO active_timer (id, issue_key, started_at, accumulated_secs, is_paused, "
                             "description) VALUES ") +
                     "(1, " + std::string(c.timer_row).substr(1));
        Status st = run_migrations(*p);
        ASSERT_TRUE(st.ok()) << st.error();

        auto wl = p->query("SELECT * FROM worklogs");
        ASSERT_TRUE(wl.ok());
        if (!c.worklog_started_at) {
            EXPECT_TRUE(wl->empty());
        } else {
            ASSERT_EQ(wl->size(), 1u);
            const Row& w = (*wl)[0];
            EXPECT_EQ(w.text("issue_key"), "ABC-1");
            EXPECT_EQ(w.text("started_at"), c.worklog_started_at);
            const std::string today = datetime::format_date(datetime::local_date(
                std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()),
                datetime::local_zone()));
            EXPECT_EQ(w.text("started_date"), std::string(c.worklog_date) == "today" ? today : c.worklog_date);
            EXPECT_EQ(w.int64("duration_seconds"), c.worklog_secs);
            EXPECT_EQ(w.text("description"), c.worklog_description);
            EXPECT_EQ(w.text("sync_status"), c.worklog_status);
            EXPECT_EQ(w.opt_text("sync_error"), std::string(c.worklog_status) == "error"
                                                    ? std::optional<std::string>("Invalid started_at: input contains "
                                                                                 "invalid characters")
                                                    : std::nullopt);
            EXPECT_TRUE(w.is_null("jira_worklog_id"));
        }

        auto names = std::vector<std::string>{};
        auto cols = p->query("SELECT name FROM pragma_table_info('active_timer') ORDER BY cid");
        ASSERT_TRUE(cols.ok());
        for (const auto& r : *cols) names.push_back(r.text("name"));
        EXPECT_EQ(names, (std::vector<std::string>{"id", "issue_key", "started_at", "is_paused", "description",
                                                   "prior_segments_secs"}));
        auto t = p->query_one("SELECT * FROM active_timer");
        ASSERT_TRUE(t.ok() && t->has_value());
        EXPECT_EQ((*t)->int64("id"), 1);
        EXPECT_EQ((*t)->text("issue_key"), "ABC-1");
        EXPECT_EQ((*t)->opt_text("started_at"), c.timer_started_at);
        EXPECT_EQ((*t)->int64("is_paused"), c.timer_paused);
        EXPECT_EQ((*t)->text("description"), c.timer_description);
        EXPECT_EQ((*t)->int64("prior_segments_secs"), 0);
        EXPECT_EQ(count(*p, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'active_timer_new'"), 0);

        // The next start finds no legacy table and saves nothing again.
        ASSERT_TRUE(run_migrations(*p).ok());
        EXPECT_EQ(count(*p, "SELECT COUNT(*) FROM worklogs"), c.worklog_started_at ? 1 : 0);
    }
}

// The error code column joins a database whose rows failed before codes were
// kept: their texts stay, their codes are unknown (NULL), and a new failure
// stores one beside its text.
TEST_F(MigrationsTest, ErrorCodeColumnIsAddedEmptyBesideKeptErrors) {
    open();
    exec(*pool, kOldCore);
    exec(*pool, "ALTER TABLE worklogs ADD COLUMN push_attempt_at TEXT");
    exec(*pool, R"sql(
        INSERT INTO worklogs (issue_key, started_at, duration_seconds, sync_status, sync_error) VALUES
            ('A-1', '2024-03-01T09:00:00+01:00', 60, 'error', 'Jira API error: HTTP 401 Unauthorized'),
            ('A-2', '2024-03-01T10:00:00+01:00', 60, 'pending', NULL);
    )sql");
    ASSERT_EQ(column_names("worklogs").back(), "push_attempt_at");
    migrate();
    {
        const auto names = column_names("worklogs");
        EXPECT_EQ(std::count(names.begin(), names.end(), "sync_error_code"), 1);
    }
    auto rows = pool->query("SELECT issue_key, sync_status, sync_error, sync_error_code FROM worklogs ORDER BY id");
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].opt_text("sync_error"), std::optional<std::string>("Jira API error: HTTP 401 Unauthorized"));
    EXPECT_TRUE((*rows)[0].is_null("sync_error_code"));
    EXPECT_TRUE((*rows)[1].is_null("sync_error_code"));
    exec(*pool, "UPDATE worklogs SET sync_error_code = 'not_found' WHERE id = 2");
    // A second start keeps what the column holds.
    EXPECT_EQ(migrate(), kColumnAdditions);
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM worklogs WHERE sync_error_code = 'not_found'"), 1);
}

// The upgrade that brings the delete mark marks the failed pushes older
// versions left (they kept no mark, and Jira may hold their worklogs) once;
// failures recorded after it are never marked by a later start.
TEST_F(MigrationsTest, OlderFailedPushesAreMarkedOnceAtTheUpgrade) {
    ScopedEnv tz("TZ", "Europe/Paris");
    open();
    exec(*pool, kOldCore);
    exec(*pool, R"sql(
        INSERT INTO worklogs (issue_key, started_at, duration_seconds, sync_status, sync_error) VALUES
            ('OLD-1', '2024-03-01T09:00:00+01:00', 60, 'error', 'Request failed: timed out'),
            ('OLD-2', '2024-03-01T10:00:00+01:00', 60, 'pending', NULL),
            ('OLD-3', 'yesterday at nine', 60, 'error', 'Invalid started_at: yesterday at nine');
    )sql");
    // A legacy timer whose start cannot be read leaves its stretch "error".
    exec(*pool, kLegacyTimer);
    exec(*pool, "INSERT INTO active_timer (id, issue_key, started_at, accumulated_secs, is_paused) "
                "VALUES (1, 'OLD-4', 'not a time', 300, 1)");
    migrate();
    auto marked = [&] {
        std::vector<std::string> keys;
        auto rows = pool->query("SELECT issue_key FROM worklogs WHERE push_attempt_at IS NOT NULL ORDER BY id");
        EXPECT_TRUE(rows.ok());
        if (rows.ok())
            for (const auto& r : *rows) keys.push_back(r.text("issue_key"));
        return keys;
    };
    ASSERT_EQ(count(*pool, "SELECT COUNT(*) FROM worklogs WHERE issue_key = 'OLD-4' AND sync_status = 'error'"), 1);
    EXPECT_EQ(marked(), std::vector<std::string>{"OLD-1"});

    // Failures recorded since: Jira's refusals (codes kept now) and a stretch
    // whose start could not be read; a second and a third start leave them.
    exec(*pool, R"sql(
        INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, sync_status, sync_error,
                              sync_error_code) VALUES
            ('NEW-1', '2024-03-02T09:00:00+01:00', '2024-03-02', 60, 'error', 'Jira API error (400): refused',
             'internal'),
            ('NEW-2', '2024-03-02T10:00:00+01:00', '2024-03-02', 60, 'error', 'Jira API error (403): refused',
             'internal'),
            ('NEW-3', '2024-03-02T11:00:00+01:00', '2024-03-02', 60, 'error', 'Jira API error (500): oops',
             NULL);
    )sql");
    const std::string dump = test::sqlite3_cli(file, ".dump");
    EXPECT_EQ(migrate(), kColumnAdditions);
    EXPECT_EQ(migrate(), kColumnAdditions);
    EXPECT_EQ(marked(), std::vector<std::string>{"OLD-1"});
    EXPECT_EQ(test::sqlite3_cli(file, ".dump"), dump);
}

// A rebuild that fails changes nothing, so the time is not saved twice when
// the next start tries again.
TEST_F(MigrationsTest, FailedTimerRebuildStopsAndSavesNothing) {
    open();
    exec(*pool, kOldCore);
    // No CHECK on the old table: a second row cannot be carried over.
    exec(*pool, R"sql(
        CREATE TABLE active_timer (id INTEGER PRIMARY KEY, issue_key TEXT NOT NULL, started_at TEXT,
            accumulated_secs INTEGER NOT NULL DEFAULT 0, is_paused INTEGER NOT NULL DEFAULT 0);
        INSERT INTO active_timer VALUES (1, 'ABC-1', '2024-03-01T10:00:00+01:00', 600, 1),
                                        (2, 'ABC-2', '2024-03-01T10:00:00+01:00', 5, 1);
    )sql");
    for (int start = 0; start < 2; ++start) {
        Status st = run_migrations(*pool);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error(),
                  "Failed to run migrations: error returned from database: (code: 19) CHECK constraint failed: id = 1");
        EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM worklogs"), 0);
        EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM active_timer"), 2);
        EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM pragma_table_info('active_timer') "
                               "WHERE name = 'accumulated_secs'"),
                  1);
        EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'active_timer_new'"), 0);
    }
}

TEST_F(MigrationsTest, LeftoverRebuildTableIsDropped) {
    open();
    ASSERT_TRUE(run_migrations(*pool).ok());
    exec(*pool, "CREATE TABLE active_timer_new (x INTEGER)");
    ASSERT_TRUE(run_migrations(*pool).ok());
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'active_timer_new'"), 0);
}

// A view in the place of a calendar table makes its index fail: the run stops
// there, what came before stays, what comes after is not done.
TEST_F(MigrationsTest, FailingTableStepStopsTheRun) {
    open();
    exec(*pool, kOldCore);
    exec(*pool, "CREATE VIEW calendar_events AS SELECT 1 AS id, '' AS starts_at");
    Status st = run_migrations(*pool);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "Failed to run migrations: error returned from database: (code: 1) views may not be indexed");
    EXPECT_EQ(column_names("teams").size(), 5u);                            // step 20
    EXPECT_EQ(column_names("calendar_calendars").size(), 8u);               // step 24
    EXPECT_EQ(column_names("issues").back(), "original_estimate_seconds");  // step 18, not 30
    EXPECT_TRUE(column_names("calendar_event_decisions").empty());          // step 27 never ran
    EXPECT_TRUE(column_names("calendar_bind_rules").empty());
}

// A database whose decisions were made before they were kept apart from the
// meetings' rows: after the upgrade, a decided meeting whose row goes and
// comes back (cancelled and restored) is still decided, logged with its worklog.
TEST_F(MigrationsTest, DecisionsMadeBeforeTheUpgradeOutliveTheirMeetingsRows) {
    open();
    migrate();
    drop_kept_decisions();
    exec(*pool, R"sql(
        ALTER TABLE calendar_calendars DROP COLUMN last_error;
        INSERT INTO worklogs (id, issue_key, started_at, duration_seconds, description)
            VALUES (7, 'ABC-1', '2024-05-08T10:00:00+02:00', 3000, 'Planning, edited');
        INSERT INTO calendar_accounts (id, provider, label, external_id) VALUES (1, 'google', 'me', 'me');
        INSERT INTO calendar_calendars (id, account_id, external_id, name) VALUES (1, 1, 'work', 'Work');
        INSERT INTO calendar_events (id, calendar_id, external_id, title, starts_at, ends_at) VALUES
            (1, 1, 'p1', 'Planning', '2024-05-08T10:00:00+02:00', '2024-05-08T11:00:00+02:00'),
            (2, 1, 'r1', 'Review', '2024-05-08T14:00:00+02:00', '2024-05-08T15:00:00+02:00');
        INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source) VALUES
            (1, 'logged', 'ABC-1', 7, 'manual'), (2, 'ignored', NULL, NULL, 'manual');
    )sql");
    migrate();
    test::expect_final_schema(*pool);
    exec(*pool, R"sql(
        DELETE FROM calendar_events;
        INSERT INTO calendar_events (calendar_id, external_id, title, starts_at, ends_at) VALUES
            (1, 'p1', 'Planning', '2024-05-08T10:00:00+02:00', '2024-05-08T11:00:00+02:00'),
            (1, 'r1', 'Review', '2024-05-08T14:00:00+02:00', '2024-05-08T15:00:00+02:00');
    )sql");
    EXPECT_EQ(
        count(*pool, "SELECT COUNT(*) FROM calendar_event_decisions d JOIN calendar_events e ON e.id = d.event_id "
                     "WHERE e.id > 2 AND ((e.external_id = 'p1' AND d.status = 'logged' AND d.worklog_id = 7) "
                     "OR (e.external_id = 'r1' AND d.status = 'ignored'))"),
        2);
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM calendar_kept_decisions"), 0);
}

// A database whose kept decisions hold no title or start: the upgrade adds
// them, once, and from then on a meeting's deleted row keeps them (with the
// row's id); what was kept before stays as it was.
TEST_F(MigrationsTest, KeptDecisionsGainTheMeetingsTitleAndStartOnceAtTheUpgrade) {
    open();
    migrate();
    drop_kept_decisions();
    ASSERT_TRUE(pool->execute(schema::kCalendarKeptDecisions).ok());
    {
        auto conn = pool->acquire();
        ASSERT_TRUE(conn.ok()) << conn.error();
        ASSERT_TRUE((*conn)->exec_script(schema::kCalendarKeptDecisionTriggers).ok());
    }
    exec(*pool, R"sql(
        INSERT INTO calendar_kept_decisions (provider, account_key, calendar_external_id, event_external_id,
            ends_at, status, source, created_at)
            VALUES ('google', 'me', 'work', 'old', '2024-05-07T11:00:00+02:00', 'ignored', 'manual', 'then');
        INSERT INTO calendar_accounts (id, provider, label, external_id) VALUES (1, 'google', 'me', 'me');
        INSERT INTO calendar_calendars (id, account_id, external_id, name) VALUES (1, 1, 'work', 'Work');
        INSERT INTO calendar_events (id, calendar_id, external_id, title, starts_at, ends_at) VALUES
            (5, 1, 'r1', 'Review', '2024-05-08T14:00:00+02:00', '2024-05-08T15:00:00+02:00');
        INSERT INTO calendar_event_decisions (event_id, status, source) VALUES (5, 'ignored', 'manual');
    )sql");
    migrate();
    test::expect_final_schema(*pool);
    const std::string schema = test::sqlite3_cli(file, ".schema");
    EXPECT_EQ(migrate(), kColumnAdditions);
    EXPECT_EQ(test::sqlite3_cli(file, ".schema"), schema);

    exec(*pool, "DELETE FROM calendar_events");
    auto rows =
        pool->query("SELECT event_external_id, coalesce(title, '-') AS title, coalesce(starts_at, '-') AS starts_at, "
                    "coalesce(event_id, 0) AS event_id FROM calendar_kept_decisions ORDER BY event_external_id");
    ASSERT_TRUE(rows.ok()) << rows.error();
    std::vector<std::string> kept;
    for (const auto& r : *rows)
        kept.push_back(r.text("event_external_id") + "|" + r.text("title") + "|" + r.text("starts_at") + "|" +
                       std::to_string(r.int64("event_id")));
    EXPECT_EQ(kept, (std::vector<std::string>{"old|-|-|0", "r1|Review|2024-05-08T14:00:00+02:00|5"}));
}

// An account's stored error that is exactly its calendars' errors, joined as
// a pass that reached every calendar joins them, was only theirs; any other
// was the account's own. Told once, at the upgrade: later writes say it.
TEST_F(MigrationsTest, AnAccountsStoredErrorIsToldApartFromItsCalendarsOnceAtTheUpgrade) {
    open();
    migrate();
    exec(*pool, R"sql(
        ALTER TABLE calendar_accounts DROP COLUMN last_error_calendars;
        INSERT INTO calendar_accounts (id, provider, label, external_id, last_error) VALUES
            (1, 'google', 'a', 'a', 'HTTP 404; HTTP 403'),
            (2, 'google', 'b', 'b', 'rate_limited'),
            (3, 'google', 'c', 'c', 'HTTP 403; HTTP 404'),
            (4, 'google', 'd', 'd', NULL);
        INSERT INTO calendar_calendars (id, account_id, external_id, name, last_error) VALUES
            (1, 1, 'x', 'X', 'HTTP 404'), (2, 1, 'y', 'Y', NULL), (3, 1, 'z', 'Z', 'HTTP 403'),
            (4, 2, 'x', 'X', 'HTTP 404'),
            (5, 3, 'x', 'X', 'HTTP 404'), (6, 3, 'y', 'Y', 'HTTP 403'),
            (7, 4, 'x', 'X', 'HTTP 404');
    )sql");
    const auto flags = [&] {
        std::vector<std::int64_t> out;
        auto rows = pool->query("SELECT last_error_calendars AS f FROM calendar_accounts ORDER BY id");
        EXPECT_TRUE(rows.ok()) << rows.error();
        if (rows.ok())
            for (const auto& r : *rows) out.push_back(r.int64("f"));
        return out;
    };
    // Every column addition but this one was made already.
    EXPECT_EQ(migrate(), std::vector<int>(kColumnAdditions.begin(), kColumnAdditions.end() - 1));
    test::expect_final_schema(*pool);
    EXPECT_EQ(flags(), (std::vector<std::int64_t>{1, 0, 0, 0}));

    // An account error that happens to read as its calendars' stays the account's.
    exec(*pool, "UPDATE calendar_accounts SET last_error = 'HTTP 404', last_error_calendars = 0 WHERE id = 2");
    EXPECT_EQ(migrate(), kColumnAdditions);
    EXPECT_EQ(flags(), (std::vector<std::int64_t>{1, 0, 0, 0}));
}

}  // namespace
}  // namespace zentik::db
