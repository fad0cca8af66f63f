/*
 * Runs the SQLite connection pool against real database files, each in its own temporary
 * directory. Some tests look at what a connection delivers: settings, error texts and codes, bound
 * values, cached statements. The others follow a connection from loan to return. A loan is a value
 * whose destruction gives the connection back, so inner scopes and moved-out locals pick that
 * moment, and open_connections() and waiting() show the effect. Where a second thread must already
 * be queued, the test polls waiting() before it goes on.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "db/pool.hpp"
#include "db_helpers.hpp"
#include "support/temp_dir.hpp"

namespace zentik::db {
namespace {

using namespace std::chrono_literals;
using test::count;
using test::eventually;
using test::exec;
using test::open_pool;
using zentik::testing::TempDir;

TEST(Pool, OpenCreatesTheFileAndOneConnectionAtOnce) {
    TempDir dir;
    auto pool = open_pool(dir / "jira-tracker.db");
    ASSERT_TRUE(pool);
    EXPECT_TRUE(std::filesystem::exists(dir / "jira-tracker.db"));
    EXPECT_EQ(pool->open_connections(), 1u);
    EXPECT_EQ(pool->file(), dir / "jira-tracker.db");
}

TEST(Pool, OpenFailsOnAnUnusablePath) {
    TempDir dir;
    // Calls Pool::open directly because the error in its result is wanted. SQLite creates a
    // missing file but not a missing directory, hence code 14.
    auto pool = Pool::open(dir / "missing-dir" / "jira-tracker.db");
    ASSERT_FALSE(pool.ok());
    EXPECT_EQ(pool.error(), "error returned from database: (code: 14) unable to open database file");
}

TEST(Pool, EveryConnectionHasTheSettings) {
    TempDir dir;
    auto pool = open_pool(dir / "db.sqlite");
    ASSERT_TRUE(pool);
    // Hold several at once so that new connections are opened, not only the first.
    std::vector<PooledConnection> held;
    for (int i = 0; i < 3; ++i) {
        auto c = pool->acquire();
        ASSERT_TRUE(c.ok()) << c.error();
        // The move keeps the loan alive past this iteration. Otherwise c would go back at the
        // closing brace and the next acquire could get the same connection again.
        held.push_back(std::move(*c));
    }
    for (auto& c : held) {
        auto fk = c->query_one("PRAGMA foreign_keys");
        auto jm = c->query_one("PRAGMA journal_mode");
        auto bt = c->query_one("PRAGMA busy_timeout");
        ASSERT_TRUE(fk.ok() && jm.ok() && bt.ok());
        EXPECT_EQ((*fk)->int64("foreign_keys"), 1);
        EXPECT_EQ((*jm)->text("journal_mode"), "wal");
        EXPECT_EQ((*bt)->int64("timeout"), 5000);
    }
    EXPECT_EQ(pool->open_connections(), 3u);
}

TEST(Pool, ErrorsCarrySqlitesCodeAndMessage) {
    TempDir dir;
    auto pool = open_pool(dir / "db.sqlite");
    ASSERT_TRUE(pool);
    exec(*pool, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)");
    struct Case {
        const char* sql;
        std::vector<Value> params;
        const char* error;
        ErrorCode code = ErrorCode::database;
    };
    // The cases share one table and run in order: the plain insert of 'a' has to succeed (nullptr
    // means no error) before the bound 'a' can break the UNIQUE rule.
    const Case cases[] = {
        {"SELEC 1", {}, "error returned from database: (code: 1) near \"SELEC\": syntax error"},
        {"SELECT * FROM nope", {}, "error returned from database: (code: 1) no such table: nope"},
        {"INSERT INTO t (name) VALUES (NULL)",
         {},
         "error returned from database: (code: 19) NOT NULL constraint failed: t.name"},
        {"INSERT INTO t (name) VALUES ('a')", {}, nullptr},
        {"INSERT INTO t (name) VALUES (?1)",
         {std::string("a")},
         "error returned from database: (code: 19) UNIQUE constraint failed: t.name"},
        // Our own refusals, not SQLite's.
        {"INSERT INTO t (name) VALUES (?1)", {}, "statement expects 1 parameters, got 0", ErrorCode::internal},
        {"SELECT 1; SELECT 2", {}, "only one statement can run here; use exec_script for several", ErrorCode::internal},
    };
    for (const auto& c : cases) {
        auto r = pool->execute(c.sql, c.params);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.sql;
            EXPECT_EQ(r.error(), c.error) << c.sql;
            EXPECT_EQ(error_code_name(r.code()), error_code_name(c.code)) << c.sql;
        } else {
            EXPECT_TRUE(r.ok()) << c.sql << ": " << r.error();
        }
    }
}

// The write lock held by another connection is the one failure worth a retry:
// it is told by SQLite's result code, never by the words of its message.
TEST(Pool, AHeldWriteLockIsDatabaseBusy) {
    TempDir dir;
    auto holder = open_pool(dir / "db.sqlite");
    ASSERT_TRUE(holder);
    exec(*holder, "CREATE TABLE t (id INTEGER PRIMARY KEY)");
    PoolOptions impatient;
    // With no busy wait the blocked insert below fails at once instead of waiting for the lock.
    impatient.busy_timeout = 0ms;
    auto other = open_pool(dir / "db.sqlite", impatient);
    ASSERT_TRUE(other);
    auto held = holder->acquire();
    ASSERT_TRUE(held.ok()) << held.error();
    // BEGIN IMMEDIATE takes the write lock right away. It has to run on the held connection, since
    // the transaction belongs to that connection and must stay open while the other pool tries to
    // write.
    ASSERT_TRUE((*held)->exec_script("BEGIN IMMEDIATE; INSERT INTO t DEFAULT VALUES;").ok());

    auto r = other->execute("INSERT INTO t DEFAULT VALUES");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "error returned from database: (code: 5) database is locked");
    EXPECT_EQ(r.code(), ErrorCode::database_busy);
    ASSERT_TRUE((*held)->exec_script("ROLLBACK").ok());
    EXPECT_TRUE(other->execute("INSERT INTO t DEFAULT VALUES").ok());
}

TEST(Pool, SqliteResultCodesMapToErrorCodes) {
    // SQLite's extended codes keep the primary code in the low byte: 261 is 256 + 5, 517 is 2 *
    // 256 + 5, 262 is 256 + 6 and 2067 is 8 * 256 + 19. Each must therefore map like its primary
    // code.
    struct Case {
        int sqlite;
        ErrorCode code;
    } cases[] = {
        {5, ErrorCode::database_busy},    // SQLITE_BUSY
        {6, ErrorCode::database_busy},    // SQLITE_LOCKED
        {261, ErrorCode::database_busy},  // SQLITE_BUSY_RECOVERY
        {517, ErrorCode::database_busy},  // SQLITE_BUSY_SNAPSHOT
        {262, ErrorCode::database_busy},  // SQLITE_LOCKED_SHAREDCACHE
        {1, ErrorCode::database},         // SQLITE_ERROR
        {13, ErrorCode::database},        // SQLITE_FULL
        {19, ErrorCode::database},        // SQLITE_CONSTRAINT
        {2067, ErrorCode::database},      // SQLITE_CONSTRAINT_UNIQUE
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_code_name(sqlite_error_code(c.sqlite)), error_code_name(c.code)) << c.sqlite;
}

TEST(Pool, BindsAndReadsEveryValueKindByColumnName) {
    TempDir dir;
    auto pool = open_pool(dir / "db.sqlite");
    ASSERT_TRUE(pool);
    exec(*pool, "CREATE TABLE t (a INTEGER, b REAL, c TEXT, d TEXT)");
    // 1 << 40 does not fit in 32 bits, so a narrowing anywhere on the way would show. The text
    // holds a two-byte UTF-8 character, and nullptr binds as NULL.
    auto ins = pool->execute("INSERT INTO t (a, b, c, d) VALUES (?1, ?2, ?3, ?4)",
                             {std::int64_t{1} << 40, 2.5, std::string("h\xC3\xA9llo"), nullptr});
    ASSERT_TRUE(ins.ok()) << ins.error();
    EXPECT_EQ(*ins, 1);
    // Read in another order than declared, by name and ignoring case.
    auto row = pool->query_one("SELECT d, c, b, a FROM t");
    ASSERT_TRUE(row.ok() && row->has_value());
    const Row& r = **row;
    EXPECT_EQ(r.int64("A"), std::int64_t{1} << 40);
    EXPECT_DOUBLE_EQ(r.real("b"), 2.5);
    EXPECT_EQ(r.text("c"), "h\xC3\xA9llo");
    EXPECT_TRUE(r.is_null("d"));
    EXPECT_EQ(r.opt_text("d"), std::nullopt);
    // text() turns NULL into an empty string, so only is_null() or opt_text() can tell the two
    // apart.
    EXPECT_EQ(r.text("d"), "");
    EXPECT_EQ(r.opt_int64("a"), std::int64_t{1} << 40);
    EXPECT_FALSE(r.has("zzz"));
    // A column that is not in the row also reads as null; has() makes the difference.
    EXPECT_TRUE(r.is_null("zzz"));
    auto none = pool->query_one("SELECT a FROM t WHERE a = 0");
    // Finding no row is a success with an empty optional, not an error.
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

TEST(Pool, CachedStatementSeesColumnsAddedLater) {
    TempDir dir;
    // With a single connection, every query here runs where the earlier ones ran, so a statement
    // cached before the ALTER is the one met again after it.
    auto pool = open_pool(dir / "db.sqlite", PoolOptions{.max_connections = 1});
    ASSERT_TRUE(pool);
    exec(*pool, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (7)");
    for (int i = 0; i < 3; ++i) {
        auto rows = pool->query("SELECT * FROM t");
        ASSERT_TRUE(rows.ok()) << rows.error();
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ((*rows)[0].int64("a"), 7);
    }
    exec(*pool, "ALTER TABLE t ADD COLUMN b TEXT DEFAULT 'x'");
    auto rows = pool->query("SELECT * FROM t");
    ASSERT_TRUE(rows.ok()) << rows.error();
    // SQLite prepares a stale statement again when it is stepped, so a column count taken before
    // that step could still be 1.
    ASSERT_EQ((*rows)[0].size(), 2u);
    EXPECT_EQ((*rows)[0].text("b"), "x");
}

TEST(Pool, WaitersAreServedFirstComeFirstServed) {
    TempDir dir;
    auto pool = open_pool(dir / "db.sqlite", PoolOptions{.max_connections = 2, .acquire_timeout = 20s});
    ASSERT_TRUE(pool);
    auto a = pool->acquire();
    auto b = pool->acquire();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(pool->open_connections(), 2u);

    std::mutex mu;
    std::vector<std::string> served;
    // The name is recorded while the connection is still on loan, so the order in served is the
    // order of service. Locals die in reverse order: the mutex is released first, then the
    // connection goes back and the next waiter can run.
    auto waiter = [&](std::string name) {
        auto c = pool->acquire();
        std::lock_guard lk(mu);
        served.push_back(c.ok() ? name : "error: " + c.error());
    };  // the connection goes back here, to the next waiter
    std::thread first(waiter, "first");
    // Each thread must be counted as waiting before the next one starts, or the order of arrival
    // would be up to the scheduler.
    ASSERT_TRUE(eventually([&] { return pool->waiting() == 1; }));
    std::thread second(waiter, "second");
    ASSERT_TRUE(eventually([&] { return pool->waiting() == 2; }));
    std::thread third(waiter, "third");
    ASSERT_TRUE(eventually([&] { return pool->waiting() == 3; }));

    { auto give_back = std::move(*a); }
    // b stays on loan through all three joins, so only the connection from a goes round. With two
    // in circulation, two waiters could run at once and record their names in either order.
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(served, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_LE(pool->open_connections(), 2u);
}

TEST(Pool, AcquireTimesOutWhenEveryConnectionIsTaken) {
    TempDir dir;
    auto pool = open_pool(dir / "db.sqlite", PoolOptions{.max_connections = 1, .acquire_timeout = 100ms});
    ASSERT_TRUE(pool);
    auto held = pool->acquire();
    ASSERT_TRUE(held.ok());
    auto late = pool->acquire();
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), "pool timed out while waiting for an open connection");
    auto stmt = pool->execute("SELECT 1");
    ASSERT_FALSE(stmt.ok());
    EXPECT_EQ(stmt.error(), "pool timed out while waiting for an open connection");
    // A waiter that timed out must leave the queue; the connection given back next would otherwise
    // have a taker that is gone.
    EXPECT_EQ(pool->waiting(), 0u);
    { auto give_back = std::move(*held); }
    EXPECT_TRUE(pool->acquire().ok());
}

TEST(Pool, ClosedPoolRefusesAndWakesWaiters) {
    TempDir dir;
    auto pool = open_pool(dir / "db.sqlite", PoolOptions{.max_connections = 1, .acquire_timeout = 20s});
    ASSERT_TRUE(pool);
    auto held = pool->acquire();
    ASSERT_TRUE(held.ok());
    auto waiting = std::async(std::launch::async, [&] {
        auto c = pool->acquire();
        return c.ok() ? std::string("got a connection") : c.error();
    });
    // Without this wait close() could run before the other thread asks, and the test would show
    // only a refusal, not a waiter being woken. The 20s timeout keeps a timeout from ending the
    // wait first.
    ASSERT_TRUE(eventually([&] { return pool->waiting() == 1; }));
    pool->close();
    EXPECT_EQ(waiting.get(), "attempted to acquire a connection on a closed pool");
    EXPECT_EQ(pool->acquire().error(), "attempted to acquire a connection on a closed pool");
    EXPECT_EQ(pool->query("SELECT 1").error(), "attempted to acquire a connection on a closed pool");
    // The loaned connection is still usable and closes when it comes back.
    EXPECT_TRUE((*held)->execute("SELECT 1").ok());
    EXPECT_EQ(pool->open_connections(), 1u);
    { auto give_back = std::move(*held); }
    EXPECT_EQ(pool->open_connections(), 0u);
}

TEST(Pool, IdleConnectionsAreSweptAway) {
    TempDir dir;
    auto pool = open_pool(dir / "db.sqlite", PoolOptions{.idle_timeout = 50ms, .sweep_interval = 10ms});
    ASSERT_TRUE(pool);
    {
        auto a = pool->acquire();
        auto b = pool->acquire();
        auto c = pool->acquire();
        ASSERT_TRUE(a.ok() && b.ok() && c.ok());
        EXPECT_EQ(pool->open_connections(), 3u);
    }
    // The sweep runs on its own schedule, so the count is polled. It goes down to 0: no connection
    // is kept back as a minimum.
    EXPECT_TRUE(eventually([&] { return pool->open_connections() == 0; }));
    // A new one is opened on demand.
    EXPECT_TRUE(pool->execute("SELECT 1").ok());
}

TEST(Pool, OldConnectionsAreClosedInsteadOfReused) {
    TempDir dir;
    // A lifetime of zero makes every connection too old by the time it comes back.
    auto pool = open_pool(dir / "db.sqlite", PoolOptions{.max_lifetime = 0ms});
    ASSERT_TRUE(pool);
    std::chrono::steady_clock::time_point first_created;
    {
        auto c = pool->acquire();
        ASSERT_TRUE(c.ok());
        // Copied out because the connection is closed at the end of this scope; the later,
        // strictly greater time proves that a new one was opened.
        first_created = (*c)->created_at;
        EXPECT_EQ(pool->open_connections(), 1u);
    }
    EXPECT_EQ(pool->open_connections(), 0u);  // closed on its way back
    auto c = pool->acquire();
    ASSERT_TRUE(c.ok());
    EXPECT_GT((*c)->created_at, first_created);
}

TEST(Pool, TransactionLeftOpenIsRolledBackOnGiveBack) {
    TempDir dir;
    // One connection at most means that the next borrower would meet a transaction left open, and
    // the final count would see its uncommitted row as 1 instead of 0.
    auto pool = open_pool(dir / "db.sqlite", PoolOptions{.max_connections = 1});
    ASSERT_TRUE(pool);
    exec(*pool, "CREATE TABLE t (a INTEGER)");
    {
        auto c = pool->acquire();
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE((*c)->exec_script("BEGIN; INSERT INTO t VALUES (1)").ok());
        EXPECT_TRUE((*c)->in_transaction());
    }
    {
        auto c = pool->acquire();
        ASSERT_TRUE(c.ok());
        EXPECT_FALSE((*c)->in_transaction());
    }
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM t"), 0);
}

}  // namespace
}  // namespace zentik::db
