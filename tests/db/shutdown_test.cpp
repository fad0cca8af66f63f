#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "db/pool.hpp"
#include "db_helpers.hpp"
#include "support/temp_dir.hpp"

namespace zentik::db {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::exec;
using test::open_pool;
using zentik::testing::TempDir;

constexpr auto kWatchdog = 10s;

TEST(Shutdown, CheckpointMovesEverythingIntoTheDatabaseFile) {
    TempDir dir;
    const auto file = dir / "jira-tracker.db";
    auto pool = open_pool(file);
    ASSERT_TRUE(pool);
    exec(*pool, "CREATE TABLE t (a INTEGER)");
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(pool->execute("INSERT INTO t VALUES (?1)", {std::int64_t{i}}).ok());
    // A connection outside the pool keeps SQLite from deleting the log when the
    // pool's last connection closes, so what the checkpoint left can be seen.
    auto outside = Connection::open(file, 1s);
    ASSERT_TRUE(outside.ok());
    const auto wal = std::filesystem::path(file.string() + "-wal");
    ASSERT_GT(std::filesystem::file_size(wal), 0u);

    pool->shutdown();

    EXPECT_EQ(pool->open_connections(), 0u);
    ASSERT_TRUE(std::filesystem::exists(wal));
    EXPECT_EQ(std::filesystem::file_size(wal), 0u);
    auto row = (*outside)->query_one("SELECT COUNT(*) AS n, SUM(a) AS s FROM t");
    ASSERT_TRUE(row.ok());
    EXPECT_EQ((*row)->int64("n"), 100);
    EXPECT_EQ((*row)->int64("s"), 4950);
    EXPECT_EQ(pool->acquire().error(), "attempted to acquire a connection on a closed pool");
    EXPECT_EQ(pool->write_tx().error(), "attempted to acquire a connection on a closed pool");
}

TEST(Shutdown, ConnectionStillOnLoanDoesNotHoldUpTheExit) {
    TempDir dir;
    auto pool = open_pool(dir / "db.sqlite");
    ASSERT_TRUE(pool);
    auto held = pool->acquire();
    ASSERT_TRUE(held.ok());
    auto done = std::async(std::launch::async, [&] { pool->shutdown_blocking(); });
    ASSERT_EQ(done.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_EQ(pool->open_connections(), 1u);  // the loan
    EXPECT_EQ(pool->acquire().error(), "attempted to acquire a connection on a closed pool");
    { auto give_back = std::move(*held); }
    EXPECT_EQ(pool->open_connections(), 0u);
}

TEST(Shutdown, SkipsTheCheckpointWhenNoConnectionCanBeHad) {
    TempDir dir;
    auto pool = open_pool(dir / "db.sqlite", PoolOptions{.max_connections = 1, .acquire_timeout = 50ms});
    ASSERT_TRUE(pool);
    auto held = pool->acquire();
    ASSERT_TRUE(held.ok());
    auto done = std::async(std::launch::async, [&] { pool->shutdown(); });
    ASSERT_EQ(done.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_EQ(pool->acquire().error(), "attempted to acquire a connection on a closed pool");
    { auto give_back = std::move(*held); }
    EXPECT_EQ(pool->open_connections(), 0u);
}

// The bound passes while shutdown still waits for a connection: the caller goes
// on, and the abandoned shutdown finishes later without harm, even after the
// caller has let go of the pool.
TEST(Shutdown, BoundedShutdownAbandonsAStuckShutdownSafely) {
    TempDir dir;
    auto pool = open_pool(dir / "db.sqlite", PoolOptions{.max_connections = 1, .acquire_timeout = 20s});
    ASSERT_TRUE(pool);
    auto held = pool->acquire();
    ASSERT_TRUE(held.ok());
    auto done = std::async(std::launch::async, [&] { pool->shutdown_blocking(50ms); });
    ASSERT_EQ(done.wait_for(kWatchdog), std::future_status::ready);

    std::weak_ptr<Pool> watch = pool;
    pool.reset();
    { auto give_back = std::move(*held); }  // lets the abandoned shutdown go on
    EXPECT_TRUE(eventually([&] { return watch.expired(); }, kWatchdog));
}

}  // namespace
}  // namespace zentik::db
