/*
 * Checks the key and value store kept in the migrated database: single reads and writes, reads and
 * removals by a list of keys, and the listing by prefix. The functions accept either the pool or
 * one connection, and the last test shows that writes on a transaction's connection share its
 * fate. Several tests compare the whole table as one string from stored().
 */
#include "db/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "db/migrations.hpp"
#include "db_helpers.hpp"
#include "support/temp_dir.hpp"

namespace zentik::db {
namespace {

using test::open_pool;
using zentik::testing::TempDir;

class SettingsTable : public ::testing::Test {
protected:
    void SetUp() override {
        pool = open_pool(dir / "db.sqlite");
        ASSERT_TRUE(pool);
        ASSERT_TRUE(run_migrations(*pool).ok());
    }
    // Every stored key=value, in key order.
    std::string stored() {
        auto all = settings::all(*pool);
        EXPECT_TRUE(all.ok()) << all.error();
        // The map puts the keys in order, so the text does not depend on the order in which rows
        // are read; a=1 and b=2 give "a=1 b=2".
        std::map<std::string, std::string> sorted(all->begin(), all->end());
        std::string out;
        for (const auto& [k, v] : sorted) out += (out.empty() ? "" : " ") + k + "=" + v;
        return out;
    }
    TempDir dir;
    std::shared_ptr<Pool> pool;
};

TEST_F(SettingsTable, SetReplacesAndGetTellsAMissingKey) {
    ASSERT_TRUE(settings::set(*pool, "a", "1").ok());
    ASSERT_TRUE(settings::set(*pool, "a", "2").ok());
    auto a = settings::get(*pool, "a");
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(*a, std::optional<std::string>("2"));
    auto missing = settings::get(*pool, "b");
    // A key that is not there is a successful read with no value, not an error.
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_EQ(*missing, std::nullopt);
}

// The placeholder list is built for as many keys as are given.
TEST_F(SettingsTable, KeyListsOfEveryLength) {
    const std::array<const char*, 4> keys = {"k1", "k2", "k3", "k4"};
    for (std::size_t n = 1; n <= keys.size(); ++n) {
        SCOPED_TRACE(n);
        // Stored anew in each round because the round before removed some. "k2" is never stored,
        // so lists of two or more keys also ask for a missing one.
        for (const char* k : {"k1", "k3", "k4", "other"}) ASSERT_TRUE(settings::set(*pool, k, k).ok());
        const std::span<const char* const> asked(keys.data(), n);

        auto found = settings::values_of(*pool, asked);
        ASSERT_TRUE(found.ok()) << found.error();
        std::vector<std::string> found_keys;
        for (const auto& [k, v] : *found) {
            EXPECT_EQ(k, v);
            found_keys.push_back(k);
        }
        std::sort(found_keys.begin(), found_keys.end());
        std::vector<std::string> expected;
        for (const char* k : asked)
            if (std::string(k) != "k2") expected.push_back(k);
        EXPECT_EQ(found_keys, expected);

        ASSERT_TRUE(settings::remove_all(*pool, asked).ok());
        // What stays after the first n keys are removed.
        const std::string left[] = {"k3=k3 k4=k4 other=other", "k3=k3 k4=k4 other=other", "k4=k4 other=other",
                                    "other=other"};
        // Lists of one and two keys leave the same rows, since removing the absent "k2" changes
        // nothing. "other" is never asked for and stays each time.
        EXPECT_EQ(stored(), left[n - 1]);
    }
}

// The underscore of the prefix is a character, not a pattern's wildcard.
TEST_F(SettingsTable, CalendarEntriesAreTheKeysWithThePrefix) {
    // As a LIKE wildcard the underscore would also let "calendarXmin" in. The bare prefix
    // "calendar_" counts as a match, while "my_calendar_x" has it in the wrong place.
    for (const char* k : {"calendar_min_minutes", "calendarXmin", "calendar", "my_calendar_x", "calendar_"})
        ASSERT_TRUE(settings::set(*pool, k, "v").ok());
    auto entries = settings::calendar_entries(*pool);
    ASSERT_TRUE(entries.ok()) << entries.error();
    std::vector<std::string> keys;
    for (const auto& [k, v] : *entries) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"calendar_", "calendar_min_minutes"}));
}

// Writes on a connection belong to the caller's transaction.
TEST_F(SettingsTable, ConnectionWritesGoWithTheTransaction) {
    ASSERT_TRUE(settings::set(*pool, "kept", "old").ok());
    {
        // This transaction ends without a commit, so the replacement, the new key and the removal
        // are all undone and "kept" has its old value again.
        auto tx = pool->write_tx();
        ASSERT_TRUE(tx.ok()) << tx.error();
        ASSERT_TRUE(settings::set(tx->conn(), "kept", "new").ok());
        ASSERT_TRUE(settings::set(tx->conn(), "added", "x").ok());
        ASSERT_TRUE(settings::remove_all(tx->conn(), std::array{"kept"}).ok());
    }
    EXPECT_EQ(stored(), "kept=old");
    {
        auto tx = pool->write_tx();
        ASSERT_TRUE(tx.ok()) << tx.error();
        ASSERT_TRUE(settings::remove(tx->conn(), "kept").ok());
        ASSERT_TRUE(settings::set(tx->conn(), "added", "x").ok());
        ASSERT_TRUE(tx->commit().ok());
    }
    EXPECT_EQ(stored(), "added=x");
}

}  // namespace
}  // namespace zentik::db
