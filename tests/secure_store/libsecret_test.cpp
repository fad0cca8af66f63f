// Round trips through a real Secret Service on the session bus (run the suite
// under tests/run_with_keyring.sh). Without one these tests fail, unless
// ZENTIK_SKIP_REAL_KEYRING=1 says that no keyring is expected here.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "secure_store/secure_store.hpp"

namespace zentik::secure_store {
namespace {

std::string rep(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

// Items of `service` named `entry`, found by attributes alone, whatever the
// schema: shows that a write replaced the item instead of adding one.
int items_named(const std::string& service, const std::string& entry) {
    // The table is created without destroy functions, so it only borrows the strings; service and
    // entry must outlive it, and releasing it frees no text.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("entry"), const_cast<char*>(entry.c_str()));
    GError* error = nullptr;
    // The flag asks for all matches. Without it the search returns just the first one, and a
    // duplicate item would go unnoticed.
    GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        ADD_FAILURE() << "search failed: " << error->message;
        g_error_free(error);
        // No real count is -1, so a caller expecting 0 or 1 fails as well and cannot mistake a
        // failed search for an empty result.
        return -1;
    }
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

class RealKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* skip = std::getenv("ZENTIK_SKIP_REAL_KEYRING");
        // Skipping here keeps the test body from running, but the fixture's members have already
        // been built and TearDown still runs.
        if (skip && std::string(skip) == "1") GTEST_SKIP() << "ZENTIK_SKIP_REAL_KEYRING=1";
    }
    void TearDown() override {
        // Also runs after a failed assertion, so an aborted test does not leave its entry in the
        // keyring. The result is dropped because the test may have deleted the entry already.
        if (!IsSkipped()) (void)store.delete_secret(kEntry);
    }

    static constexpr const char* kEntry = "jira_api_token";
    // A service of its own per run, so a developer's real entries are never touched.
    const std::string service = "zentik-time-tracker-test-" + std::to_string(::getpid());
    // Members are initialised in the order they are declared: the keyring needs the service name
    // and the store needs the keyring, so these three must keep their order.
    std::shared_ptr<RawKeyring> raw = libsecret_keyring(service);
    SecureStore store{raw};
};

TEST_F(RealKeyringTest, ChunkedValueRoundTrips) {
    // This is 2500 characters but 5000 bytes. Chunks hold 1000 characters each, so there are
    // three; cutting by bytes would give five and could split a character.
    const std::string value = rep("t", 1000) + rep("\xC3\xA9", 1000) + rep("\xF0\x9F\x98\x80", 500);
    auto set = store.set_secret(kEntry, value);
    ASSERT_TRUE(set.ok()) << set.error();

    // Reads below the store to see the stored layout: the entry itself holds only the marker with
    // the count, and the chunks sit under the name plus a dot and an index. The last chunk holds
    // the remaining 500 emoji.
    auto marker = raw->get(kEntry);
    ASSERT_TRUE(marker.ok()) << marker.error();
    EXPECT_EQ(marker.value(), std::optional<std::string>("__chunks__:3"));
    auto last = raw->get(std::string(kEntry) + ".2");
    ASSERT_TRUE(last.ok()) << last.error();
    EXPECT_EQ(last.value(), std::optional<std::string>(rep("\xF0\x9F\x98\x80", 500)));

    auto back = store.get_secret(kEntry);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), std::optional<std::string>(value));

    auto del = store.delete_secret(kEntry);
    ASSERT_TRUE(del.ok()) << del.error();
    auto gone = store.get_secret(kEntry);
    ASSERT_TRUE(gone.ok()) << gone.error();
    EXPECT_EQ(gone.value(), std::nullopt);
    // Reading through the store would report nothing as soon as the main entry is gone, so the
    // chunks are searched for one by one to show that none was orphaned.
    for (const char* chunk : {".0", ".1", ".2"}) {
        EXPECT_EQ(items_named(service, std::string(kEntry) + chunk), 0) << chunk;
    }
    EXPECT_EQ(items_named(service, kEntry), 0);
}

TEST_F(RealKeyringTest, OverwriteKeepsOneItemPerEntry) {
    // The sizes step through the layouts on the same entry: two plain values, then three chunks,
    // then two, then plain again. The second value carries a NUL and needs its explicit length of
    // 7.
    const std::vector<std::string> values = {"first", std::string("sec\0ond", 7), rep("x", 2500), rep("y", 1200),
                                             "last"};
    for (const auto& value : values) {
        auto set = store.set_secret(kEntry, value);
        ASSERT_TRUE(set.ok()) << set.error();
        auto back = store.get_secret(kEntry);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back.value(), std::optional<std::string>(value));
        // One item per name must remain after every write; a backend that added an item each time
        // would show two in the second round.
        EXPECT_EQ(items_named(service, kEntry), 1);
    }
    // The short last value left no chunk behind.
    EXPECT_EQ(items_named(service, std::string(kEntry) + ".0"), 0);
    EXPECT_EQ(items_named(service, std::string(kEntry) + ".1"), 0);
    EXPECT_EQ(items_named(service, std::string(kEntry) + ".2"), 0);
}

TEST_F(RealKeyringTest, AbsentEntryReadsAsNoneAndDeletes) {
    auto got = store.get_secret("never_written");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value(), std::nullopt);
    auto del = store.delete_secret("never_written");
    EXPECT_TRUE(del.ok()) << del.error();
}

}  // namespace
}  // namespace zentik::secure_store
