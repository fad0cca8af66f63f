#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "db/pool.hpp"
#include "db/read_tx.hpp"
#include "db_helpers.hpp"
#include "support/temp_dir.hpp"

namespace zentik::db {
namespace {

using namespace std::chrono_literals;
using test::count;
using test::exec;
using test::open_pool;
using zentik::testing::TempDir;

class WriteTxTest : public ::testing::Test {
protected:
    void open(PoolOptions options = {}) {
        pool = open_pool(dir / "db.sqlite", options);
        ASSERT_TRUE(pool);
        exec(*pool, "CREATE TABLE t (a INTEGER NOT NULL)");
    }
    TempDir dir;
    std::shared_ptr<Pool> pool;
};

TEST_F(WriteTxTest, CommittedStatementsStay) {
    open();
    auto tx = pool->write_tx();
    ASSERT_TRUE(tx.ok()) << tx.error();
    EXPECT_TRUE(tx->conn().in_transaction());
    ASSERT_TRUE((*tx)->execute("INSERT INTO t VALUES (1)").ok());
    ASSERT_TRUE((*tx)->execute("INSERT INTO t VALUES (2)").ok());
    ASSERT_TRUE(tx->commit().ok());
    EXPECT_EQ(tx->commit().error(), "the transaction has already ended");
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM t"), 2);
}

// A caller that returns early on an error leaves no trace of its statements,
// and the connection it used is clean for the next user.
TEST_F(WriteTxTest, DroppedTransactionLeavesNothing) {
    open(PoolOptions{.max_connections = 1});
    auto work = [&]() -> Status {
        ZK_TRY_ASSIGN(auto tx, pool->write_tx());
        ZK_TRY(tx->execute("INSERT INTO t VALUES (1)"));
        ZK_TRY(tx->execute("INSERT INTO t VALUES (NULL)"));  // fails: NOT NULL
        return tx.commit();
    };
    Status st = work();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "error returned from database: (code: 19) NOT NULL constraint failed: t.a");
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM t"), 0);

    // The same (only) connection now writes in autocommit mode, visible elsewhere at once.
    ASSERT_TRUE(pool->execute("INSERT INTO t VALUES (5)").ok());
    auto other = Connection::open(dir / "db.sqlite", 100ms);
    ASSERT_TRUE(other.ok());
    auto row = (*other)->query_one("SELECT COUNT(*) AS n FROM t");
    ASSERT_TRUE(row.ok());
    EXPECT_EQ((*row)->int64("n"), 1);
}

TEST_F(WriteTxTest, MovedTransactionIsRolledBackOnce) {
    open();
    {
        auto tx = pool->write_tx();
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE((*tx)->execute("INSERT INTO t VALUES (1)").ok());
        WriteTx moved(std::move(*tx));
        ASSERT_TRUE(moved->execute("INSERT INTO t VALUES (2)").ok());
    }
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM t"), 0);
}

TEST_F(WriteTxTest, SecondWriterFailsWithDatabaseLockedAfterTheBusyTimeout) {
    open(PoolOptions{.busy_timeout = 150ms});
    auto first = pool->write_tx();
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE((*first)->execute("INSERT INTO t VALUES (1)").ok());

    auto second = pool->write_tx();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "error returned from database: (code: 5) database is locked");
    // A single-statement write meets the same lock.
    auto single = pool->execute("INSERT INTO t VALUES (2)");
    ASSERT_FALSE(single.ok());
    EXPECT_EQ(single.error(), "error returned from database: (code: 5) database is locked");
    // Readers go on while the write is under way (write-ahead log).
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM t"), 0);

    ASSERT_TRUE(first->commit().ok());
    auto third = pool->write_tx();
    ASSERT_TRUE(third.ok()) << third.error();
}

TEST_F(WriteTxTest, SecondWriterWaitsForTheFirstToCommit) {
    open(PoolOptions{.busy_timeout = 20s});
    auto first = pool->write_tx();
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE((*first)->execute("INSERT INTO t VALUES (1)").ok());
    auto second = std::async(std::launch::async, [&]() -> Status {
        ZK_TRY_ASSIGN(auto tx, pool->write_tx());
        ZK_TRY(tx->execute("INSERT INTO t SELECT COUNT(*) + 1 FROM t"));
        return tx.commit();
    });
    // Give the second writer time to meet the lock; it must wait, not fail.
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
    ASSERT_TRUE(first->commit().ok());
    Status st = second.get();
    EXPECT_TRUE(st.ok()) << st.error();
    auto rows = pool->query("SELECT a FROM t ORDER BY a");
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[1].int64("a"), 2);  // it saw the first writer's row
}

// Reads inside a read transaction see one state, whatever commits meanwhile;
// dropped without commit it ends, and the connection reads afresh.
TEST_F(WriteTxTest, ReadTransactionSeesOneState) {
    open();
    ASSERT_TRUE(pool->execute("INSERT INTO t VALUES (1)").ok());
    auto conn = pool->acquire();
    ASSERT_TRUE(conn.ok()) << conn.error();
    auto rows = [&] {
        auto r = (*conn)->query_one("SELECT COUNT(*) AS n FROM t");
        return r.ok() && *r ? (*r)->int64("n") : -1;
    };
    {
        auto snapshot = ReadTx::begin(**conn);
        ASSERT_TRUE(snapshot.ok()) << snapshot.error();
        EXPECT_EQ(rows(), 1);
        ASSERT_TRUE(pool->execute("INSERT INTO t VALUES (2)").ok());
        EXPECT_EQ(rows(), 1);
        ASSERT_TRUE(snapshot->commit().ok());
        EXPECT_FALSE((*conn)->in_transaction());
        EXPECT_EQ(rows(), 2);
    }
    {
        auto snapshot = ReadTx::begin(**conn);
        ASSERT_TRUE(snapshot.ok()) << snapshot.error();
        EXPECT_EQ(rows(), 2);
        ASSERT_TRUE(pool->execute("INSERT INTO t VALUES (3)").ok());
        EXPECT_EQ(rows(), 2);
    }
    EXPECT_FALSE((*conn)->in_transaction());
    EXPECT_EQ(rows(), 3);
}

}  // namespace
}  // namespace zentik::db
