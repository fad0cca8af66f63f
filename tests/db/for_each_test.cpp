/*
 * Covers two ways of reading rows: a prepared statement bound and stepped by hand on one
 * connection, and the pool's for_each, which hands each row to a visitor. Each test fills its own
 * temporary database with three rows, checks the values read, then checks how errors come back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db_helpers.hpp"

namespace zentik::db::test {
namespace {

TEST(CachedStatementTest, RebindsAndStepsOneStatementAndReportsItsFaults) {
    testing::TempDir dir;
    auto pool = open_pool(dir / "t.db");
    ASSERT_TRUE(pool);
    exec(*pool, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL);"
                "INSERT INTO t VALUES (1, 'one', 1.5), (2, NULL, 2.5), (3, 'three', 3.5);");
    auto conn = pool->acquire();
    ASSERT_TRUE(conn.ok());
    std::vector<std::string> seen;
    {
        // IS NOT, unlike <>, is true when name is NULL, so row 2 stays in the result.
        auto st = (*conn)->statement("SELECT id, name FROM t WHERE score > ?1 AND name IS NOT ?2 ORDER BY id");
        ASSERT_TRUE(st.ok()) << st.error();
        // The same statement, bound anew for each lookup.
        for (double above : {2.0, 0.0}) {
            // SQLite refuses to bind a statement that has been stepped and not reset, so the
            // second round depends on this.
            st->reset();
            ASSERT_TRUE(st->bind(1, above).ok());
            ASSERT_TRUE(st->bind(2, std::string_view("three")).ok());
            std::string line;
            for (;;) {
                // Two answers in one: a failed step is an error, while a false value means the
                // rows have run out.
                auto row = st->step();
                ASSERT_TRUE(row.ok()) << row.error();
                if (!*row) break;
                line += std::to_string(st->column_int(0)) + ":" +
                        (st->column_type(1) == ColumnType::Null ? "null" : std::string(st->column_text(1))) + " ";
            }
            seen.push_back(line);
        }
    }
    // Above 2.0, rows 2 and 3 qualify and 'three' is filtered out; above 0.0, row 1 joins.
    EXPECT_EQ(seen, (std::vector<std::string>{"2:null ", "1:one 2:null "}));
    // Dropped, the statement is reset and leaves no transaction open.
    EXPECT_FALSE((*conn)->in_transaction());

    // An unknown column fails when the statement is prepared, before any step.
    auto bad = (*conn)->statement("SELECT nope FROM t");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("no such column: nope"), std::string::npos) << bad.error();
    auto failing = (*conn)->statement("SELECT abs(?1)");
    ASSERT_TRUE(failing.ok());
    // The smallest 64-bit integer has no positive counterpart, so abs prepares and binds well and
    // fails only when stepped.
    ASSERT_TRUE(failing->bind(1, std::int64_t{INT64_MIN}).ok());
    auto step = failing->step();
    ASSERT_FALSE(step.ok());
    EXPECT_NE(step.error().find("integer overflow"), std::string::npos) << step.error();
}

TEST(ForEachTest, StreamsEveryRowWithFreshValuesAndStopsAtTheVisitorsError) {
    testing::TempDir dir;
    auto pool = open_pool(dir / "t.db");
    ASSERT_TRUE(pool);
    // Long text, short text and NULL follow one another in the same column, which would expose a
    // value left over from the row before. The TEXT column stores the number 7 as text, hence "7"
    // below.
    exec(*pool,
         "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, note TEXT);"
         "INSERT INTO t VALUES (1, 'a long first name that needs the heap', NULL), (2, 'b', 'x'), (3, NULL, 7);");

    std::vector<std::string> seen;
    auto s = pool->for_each(
        "SELECT id, name, note FROM t WHERE id >= ?1 ORDER BY id", {std::int64_t{1}}, [&](const Row& r) -> Status {
            // The upper-case "NOTE" also checks that column names are found whatever their case.
            seen.push_back(std::to_string(r.int64("id")) + ":" + r.opt_text("name").value_or("null") + ":" +
                           r.opt_text("NOTE").value_or("null"));
            return ok_status();
        });
    ASSERT_TRUE(s.ok()) << s.error();
    // A value of one row never leaks into the next one, whatever its type.
    EXPECT_EQ(seen, (std::vector<std::string>{"1:a long first name that needs the heap:null", "2:b:x", "3:null:7"}));

    int visits = 0;
    // The visitor fails on the second of three rows; a count that stays at 2 shows that the third
    // was never visited.
    s = pool->for_each("SELECT id FROM t ORDER BY id", {},
                       [&](const Row&) -> Status { return ++visits == 2 ? Status(err("stop here")) : ok_status(); });
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "stop here");
    EXPECT_EQ(visits, 2);

    s = pool->for_each("SELECT nope FROM t", {}, [](const Row&) { return ok_status(); });
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find("no such column: nope"), std::string::npos) << s.error();
    // The connection is usable again after an interrupted walk.
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM t"), 3);
}

}  // namespace
}  // namespace zentik::db::test
