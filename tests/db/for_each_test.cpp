#include <gtest/gtest.h>

#include <vector>

#include "db_helpers.hpp"

namespace zentik::db::test {
namespace {

TEST(ForEachTest, StreamsEveryRowWithFreshValuesAndStopsAtTheVisitorsError) {
    testing::TempDir dir;
    auto pool = open_pool(dir / "t.db");
    ASSERT_TRUE(pool);
    exec(*pool,
         "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, note TEXT);"
         "INSERT INTO t VALUES (1, 'a long first name that needs the heap', NULL), (2, 'b', 'x'), (3, NULL, 7);");

    std::vector<std::string> seen;
    auto s = pool->for_each("SELECT id, name, note FROM t WHERE id >= ?1 ORDER BY id", {std::int64_t{1}},
                            [&](const Row& r) -> Status {
                                seen.push_back(std::to_string(r.int64("id")) + ":" +
                                               r.opt_text("name").value_or("null") + ":" +
                                               r.opt_text("NOTE").value_or("null"));
                                return ok_status();
                            });
    ASSERT_TRUE(s.ok()) << s.error();
    // A value of one row never leaks into the next one, whatever its type.
    EXPECT_EQ(seen, (std::vector<std::string>{"1:a long first name that needs the heap:null", "2:b:x", "3:null:7"}));

    int visits = 0;
    s = pool->for_each("SELECT id FROM t ORDER BY id", {}, [&](const Row&) -> Status {
        return ++visits == 2 ? Status(err("stop here")) : ok_status();
    });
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
