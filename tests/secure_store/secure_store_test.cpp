/*
 * Tests the store that saves secrets in a keyring, splitting long values into chunks, against an
 * in-memory keyring. Values go in and out through the store, while the tests look at the raw
 * entries underneath to fix the exact layout: a short value sits under its own name, a long one
 * leaves a marker with a count there and its pieces under numbered names. A scripted wrapper
 * around the same memory records the order of calls and makes chosen ones fail, which shows what
 * is left after a partial write or delete. Table cases that reuse the entry name e each get a
 * keyring of their own.
 */
#include "secure_store/secure_store.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "scripted_keyring.hpp"
#include "secure_store/chunking.hpp"

namespace zentik::secure_store {
namespace {

using Entries = std::map<std::string, std::string>;
using testing::ScriptedKeyring;

std::string rep(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

// 1000 characters, 2500 bytes: plain letters, accented letters and emoji.
std::string mixed_1000() { return rep("a", 400) + rep("\xC3\xA9", 300) + rep("\xF0\x9F\x98\x80", 300); }

class SecureStoreTest : public ::testing::Test {
protected:
    // Writes straight to the keyring, bypassing the store, so a test can set up layouts the store
    // would not produce itself, such as a corrupt count. A failed assertion here returns from this
    // helper only, not from the calling test.
    void seed(const Entries& entries) {
        for (const auto& [name, value] : entries) ASSERT_TRUE(memory->set(name, value).ok());
    }

    // Shared between the test and the store, so the test can inspect entries and switch failures
    // on while the store is in use. It must be declared before the store, which is built from it.
    std::shared_ptr<MemoryKeyring> memory = std::make_shared<MemoryKeyring>();
    SecureStore store{memory};
};

// --- writing a value into an empty keyring -------------------------------------------

struct LayoutCase {
    const char* label;
    std::string value;
    Entries stored;
};

// The limit is 1000 characters, not bytes: 1000 mixed characters of 2500 bytes stay in one entry,
// while 1001 ASCII letters are split. Comparing the whole map also catches any entry that should
// not be there.
TEST_F(SecureStoreTest, LaysOutValuesByCharacterCount) {
    const std::string a1000 = rep("x", 1000);
    const std::string emoji1001 = rep("\xF0\x9F\x98\x80", 1001);
    const std::string v2500 = rep("a", 1000) + rep("b", 1000) + rep("c", 500);
    // 1001 characters in 1002 bytes. The first chunk must take the two-byte letter whole, making
    // it 1001 bytes long, and leave only the z for the second.
    const std::string accent_edge = rep("a", 999) + "\xC3\xA9" + "z";  // the 1000th character is two bytes
    const std::vector<LayoutCase> cases = {
        {"empty", "", {{"e", ""}}},
        {"1000 ascii stays whole", a1000, {{"e", a1000}}},
        {"1000 multi-byte stays whole", mixed_1000(), {{"e", mixed_1000()}}},
        {"1001 ascii", a1000 + "!", {{"e", "__chunks__:2"}, {"e.0", a1000}, {"e.1", "!"}}},
        {"1001 emoji",
         emoji1001,
         {{"e", "__chunks__:2"}, {"e.0", rep("\xF0\x9F\x98\x80", 1000)}, {"e.1", "\xF0\x9F\x98\x80"}}},
        {"boundary after a two-byte character",
         accent_edge,
         {{"e", "__chunks__:2"}, {"e.0", rep("a", 999) + "\xC3\xA9"}, {"e.1", "z"}}},
        {"2500",
         v2500,
         {{"e", "__chunks__:3"}, {"e.0", rep("a", 1000)}, {"e.1", rep("b", 1000)}, {"e.2", rep("c", 500)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto keyring = std::make_shared<MemoryKeyring>();
        SecureStore fresh(keyring);
        ASSERT_TRUE(fresh.set_secret("e", c.value).ok());
        EXPECT_EQ(keyring->entries(), c.stored);
        auto back = fresh.get_secret("e");
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back.value(), c.value);
    }
}

TEST_F(SecureStoreTest, WritesChunksThenMarkerThenChunkZeroThenLooksForStaleOnes) {
    auto scripted = std::make_shared<ScriptedKeyring>(memory);
    SecureStore traced(scripted);
    ASSERT_TRUE(traced.set_secret("e", rep("q", 2500)).ok());
    // The later chunks go in before the marker, so a failure among them leaves a previous plain
    // value readable. The final read of e.3 looks for a leftover from a longer value; it is
    // absent, so the cleanup ends there.
    EXPECT_EQ(scripted->log(), (std::vector<std::string>{"set e.1", "set e.2", "set e", "set e.0", "get e.3"}));

    // The entries from the first write are still in the keyring, so the second write starts with a
    // marker and three chunks to replace.
    scripted->clear_log();
    ASSERT_TRUE(traced.set_secret("e", "short").ok());
    // The new value is stored before any old chunk is removed, so a failing cleanup cannot lose
    // it. Cleanup starts at index 0 because a plain value owns no chunks, reads each one before
    // removing it, and stops at the first that is missing, here e.3.
    EXPECT_EQ(scripted->log(), (std::vector<std::string>{"set e", "get e.0", "remove e.0", "get e.1", "remove e.1",
                                                         "get e.2", "remove e.2", "get e.3"}));
    EXPECT_EQ(memory->entries(), (Entries{{"e", "short"}}));
}

// --- replacing a value -----------------------------------------------------------------

struct ReplaceCase {
    const char* label;
    std::string before;
    std::string after;
    Entries stored;
};

// Covers growing, shrinking and switching between the two layouts. When 2500 characters give way
// to 1200, the chunks e.0 and e.1 are overwritten and e.2 has to be removed.
TEST_F(SecureStoreTest, ReplacingRemovesStaleChunks) {
    const std::string v1200 = rep("n", 1000) + rep("m", 200);
    const std::vector<ReplaceCase> cases = {
        {"3 chunks to 2",
         rep("o", 2500),
         v1200,
         {{"e", "__chunks__:2"}, {"e.0", rep("n", 1000)}, {"e.1", rep("m", 200)}}},
        {"chunked to short", rep("o", 2500), "tiny", {{"e", "tiny"}}},
        {"chunked to exactly 1000", rep("o", 1500), rep("p", 1000), {{"e", rep("p", 1000)}}},
        {"short to chunked", "tiny", v1200, {{"e", "__chunks__:2"}, {"e.0", rep("n", 1000)}, {"e.1", rep("m", 200)}}},
        {"2 chunks to 3",
         v1200,
         rep("r", 2001),
         {{"e", "__chunks__:3"}, {"e.0", rep("r", 1000)}, {"e.1", rep("r", 1000)}, {"e.2", "r"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto keyring = std::make_shared<MemoryKeyring>();
        SecureStore fresh(keyring);
        // An unrelated entry is present throughout, so a cleanup that reached beyond the chunks of
        // e would show up in the comparison.
        ASSERT_TRUE(keyring->set("other", "kept").ok());
        ASSERT_TRUE(fresh.set_secret("e", c.before).ok());
        ASSERT_TRUE(fresh.set_secret("e", c.after).ok());
        Entries expected = c.stored;
        expected["other"] = "kept";
        EXPECT_EQ(keyring->entries(), expected);
        auto back = fresh.get_secret("e");
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back.value(), c.after);
    }
}

// --- reading ---------------------------------------------------------------------------

struct ReadCase {
    const char* label;
    Entries stored;
    std::optional<std::string> value;  // when the read succeeds
    std::string error;                 // when it fails
};

TEST_F(SecureStoreTest, ReadsWhatIsStored) {
    // Text that starts like a marker but has no valid count is returned as an ordinary value, so a
    // secret that merely resembles a marker survives. A count of zero reads as an empty value, and
    // a leading plus is accepted. A valid count with a chunk missing is an error that names the
    // first gap; the largest 64-bit count therefore ends at chunk 0.
    const std::vector<ReadCase> cases = {
        {"absent", {}, std::nullopt, ""},
        {"plain", {{"e", "token"}}, "token", ""},
        {"marker zero", {{"e", "__chunks__:0"}}, "", ""},
        {"marker without count", {{"e", "__chunks__:"}}, "__chunks__:", ""},
        {"marker with a letter", {{"e", "__chunks__:x"}}, "__chunks__:x", ""},
        {"marker with trailing letter", {{"e", "__chunks__:2x"}, {"e.0", "a"}, {"e.1", "b"}}, "__chunks__:2x", ""},
        {"negative count", {{"e", "__chunks__:-1"}}, "__chunks__:-1", ""},
        {"count over 64 bits", {{"e", "__chunks__:18446744073709551616"}}, "__chunks__:18446744073709551616", ""},
        {"plus sign", {{"e", "__chunks__:+2"}, {"e.0", "ab"}, {"e.1", "cd"}}, "abcd", ""},
        {"missing chunk 1",
         {{"e", "__chunks__:3"}, {"e.0", "a"}, {"e.2", "c"}},
         std::nullopt,
         "Keyring entry e is missing chunk 1"},
        {"largest count, no chunks",
         {{"e", "__chunks__:18446744073709551615"}},
         std::nullopt,
         "Keyring entry e is missing chunk 0"},
        {"chunk entries without marker are ignored", {{"e", "v"}, {"e.0", "stale"}}, "v", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto keyring = std::make_shared<MemoryKeyring>();
        for (const auto& [name, value] : c.stored) ASSERT_TRUE(keyring->set(name, value).ok());
        auto got = SecureStore(keyring).get_secret("e");
        // A case with an error text must fail with exactly that text. One without must succeed,
        // and then a nullopt value stands for an absent entry, which is not an error.
        if (c.error.empty()) {
            ASSERT_TRUE(got.ok()) << got.error();
            EXPECT_EQ(got.value(), c.value);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error(), c.error);
        }
    }
}

// --- deleting --------------------------------------------------------------------------

struct DeleteCase {
    const char* label;
    Entries stored;
    Entries left;
};

// Deleting does not rely on the stored count. Chunks are removed whether the count is too high,
// cannot be parsed or is not there at all, because the walk goes by which chunks exist.
TEST_F(SecureStoreTest, DeleteRemovesEntryAndChunks) {
    const std::vector<DeleteCase> cases = {
        {"never existed", {}, {}},
        {"plain", {{"e", "v"}}, {}},
        {"three chunks", {{"e", "__chunks__:3"}, {"e.0", "a"}, {"e.1", "b"}, {"e.2", "c"}}, {}},
        {"count above the chunks present", {{"e", "__chunks__:5"}, {"e.0", "a"}, {"e.1", "b"}}, {}},
        {"corrupt largest count", {{"e", "__chunks__:18446744073709551615"}, {"e.0", "a"}, {"e.1", "b"}}, {}},
        {"stray chunks under a plain value", {{"e", "v"}, {"e.0", "a"}, {"e.1", "b"}}, {}},
        {"unparsable marker", {{"e", "__chunks__:z"}, {"e.0", "a"}}, {}},
        // The walk stops at the first missing chunk, so chunks beyond a gap stay.
        {"gap in the chunks", {{"e", "__chunks__:3"}, {"e.0", "a"}, {"e.2", "c"}}, {{"e.2", "c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto keyring = std::make_shared<MemoryKeyring>();
        Entries stored = c.stored;
        // This name begins with e but lacks the dot and index of a chunk, so it must survive;
        // matching by prefix alone would delete it.
        stored["e_other"] = "kept";
        for (const auto& [name, value] : stored) ASSERT_TRUE(keyring->set(name, value).ok());
        auto done = SecureStore(keyring).delete_secret("e");
        ASSERT_TRUE(done.ok()) << done.error();
        Entries left = c.left;
        left["e_other"] = "kept";
        EXPECT_EQ(keyring->entries(), left);
    }
}

TEST_F(SecureStoreTest, CorruptCountDeleteTouchesOnlyWhatExists) {
    seed({{"e", "__chunks__:18446744073709551615"}, {"e.0", "a"}, {"e.1", "b"}});
    auto scripted = std::make_shared<ScriptedKeyring>(memory);
    ASSERT_TRUE(SecureStore(scripted).delete_secret("e").ok());
    // The count claims about 18 quintillion chunks, yet the walk ends at the first missing one,
    // e.2. After that e.0 is probed once more, the point where a leftover chunk would be found,
    // and the entry itself is removed last.
    EXPECT_EQ(scripted->log(), (std::vector<std::string>{"get e", "get e.0", "remove e.0", "get e.1", "remove e.1",
                                                         "get e.2", "get e.0", "remove e"}));
    EXPECT_TRUE(memory->entries().empty());
}

// --- failures --------------------------------------------------------------------------

TEST_F(SecureStoreTest, BackendFailuresCarryTheirPrefix) {
    seed({{"e", "v"}});
    memory->fail_get(true);
    auto got = store.get_secret("e");
    ASSERT_FALSE(got.ok());
    // The store puts its own prefix for the operation in front of the backend's text, and the
    // error code is the same for reading, writing and deleting.
    EXPECT_EQ(got.error(), "Failed to read from keyring: the in-memory keyring refused to read");
    EXPECT_EQ(got.code(), ErrorCode::keyring);
    memory->fail_get(false);

    memory->fail_set(true);
    // One value per layout: the short one fails on the entry itself, the one of 1001 characters on
    // its first chunk write. Both must report the same error.
    for (const std::string& value : {std::string("short"), rep("l", 1001)}) {
        auto done = store.set_secret("e", value);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error(), "Failed to save to keyring: the in-memory keyring refused to write");
        EXPECT_EQ(done.code(), ErrorCode::keyring);
    }
    memory->fail_set(false);
    // Neither failed write changed anything, so the old value is intact.
    EXPECT_EQ(memory->entries(), (Entries{{"e", "v"}}));

    memory->fail_remove(true);
    auto removed = store.delete_secret("e");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "Failed to delete from keyring: the in-memory keyring refused to delete");
    EXPECT_EQ(removed.code(), ErrorCode::keyring);
    EXPECT_EQ(memory->entries(), (Entries{{"e", "v"}}));
}

TEST_F(SecureStoreTest, FailedChunkReadIsReturnedUnchanged) {
    seed({{"e", "__chunks__:2"}, {"e.0", "a"}, {"e.1", "b"}});
    auto scripted = std::make_shared<ScriptedKeyring>(memory);
    // The marker and chunk 0 still read normally, so the failure comes in the middle of assembling
    // the value. The prefix must appear once, not a second time for the chunk, and the part
    // already read is not returned.
    scripted->fail("get e.1");
    auto got = SecureStore(scripted).get_secret("e");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "Failed to read from keyring: scripted failure of get e.1");
    EXPECT_EQ(got.code(), ErrorCode::keyring);
}

struct PartialWriteCase {
    const char* failing;
    Entries left;
};

TEST_F(SecureStoreTest, ChunkedWriteStopsAtFirstFailureAndKeepsWhatWasWritten) {
    const std::string old_value = "old";
    const std::string value = rep("a", 1000) + rep("b", 1000) + rep("c", 5);
    // The writes run in the order e.1, e.2, e, e.0, and each case stops one step later. 2005
    // characters make chunks of 1000, 1000 and 5. Through the third case the old value still sits
    // under e, so it stays readable. Once the marker is in place, a failure on e.0 leaves a count
    // of 3 with no chunk 0.
    const std::vector<PartialWriteCase> cases = {
        {"set e.1", {{"e", old_value}}},
        {"set e.2", {{"e", old_value}, {"e.1", rep("b", 1000)}}},
        {"set e", {{"e", old_value}, {"e.1", rep("b", 1000)}, {"e.2", "ccccc"}}},
        {"set e.0", {{"e", "__chunks__:3"}, {"e.1", rep("b", 1000)}, {"e.2", "ccccc"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        auto keyring = std::make_shared<MemoryKeyring>();
        ASSERT_TRUE(keyring->set("e", old_value).ok());
        auto scripted = std::make_shared<ScriptedKeyring>(keyring);
        scripted->fail(c.failing);
        auto done = SecureStore(scripted).set_secret("e", value);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error(), std::string("Failed to save to keyring: scripted failure of ") + c.failing);
        EXPECT_EQ(keyring->entries(), c.left);
        // The failing call is the last in the log, so the store neither tries the remaining writes
        // nor rolls back or cleans up the earlier ones.
        EXPECT_EQ(scripted->log().back(), c.failing);  // nothing after the failure
    }
}

TEST_F(SecureStoreTest, ChunkCleanupFailuresNeverFailTheOperation) {
    seed({{"e", "__chunks__:2"}, {"e.0", "a"}, {"e.1", "b"}});
    memory->fail_remove(true);
    // The value is stored although its old chunks could not be removed. They stay behind, but a
    // plain value is read without looking at them.
    ASSERT_TRUE(store.set_secret("e", "short").ok());
    EXPECT_EQ(memory->entries(), (Entries{{"e", "short"}, {"e.0", "a"}, {"e.1", "b"}}));
    memory->fail_remove(false);

    // An unreadable keyring during delete: the chunk walk stops, the entry
    // itself is still removed.
    auto scripted = std::make_shared<ScriptedKeyring>(memory);
    // Both reads must fail to cover this: the first hides the marker and its count, the second
    // keeps the walk from finding any chunk. Removing e is not scripted to fail, so it goes
    // through and the two chunks remain.
    scripted->fail("get e");
    scripted->fail("get e.0");
    ASSERT_TRUE(SecureStore(scripted).delete_secret("e").ok());
    EXPECT_EQ(memory->entries(), (Entries{{"e.0", "a"}, {"e.1", "b"}}));
}

TEST_F(SecureStoreTest, NamesTheKeyringCannotHoldAreEntryErrors) {
    struct NameCase {
        std::string name;
        std::string error;
    };
    // The name with a NUL needs its explicit length of 5, or it would be cut to a valid "nul". It
    // gets the same message as malformed UTF-8, even though a NUL byte is legal there.
    const std::vector<NameCase> cases = {
        {"", "Keyring entry error: the entry name is empty"},
        {"bad\xFF", "Keyring entry error: the entry name is not valid UTF-8 text"},
        {std::string("nul\0x", 5), "Keyring entry error: the entry name is not valid UTF-8 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto got = store.get_secret(c.name);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), c.error);
        EXPECT_EQ(got.code(), ErrorCode::keyring);
        auto set = store.set_secret(c.name, "v");
        ASSERT_FALSE(set.ok());
        EXPECT_EQ(set.error(), c.error);
        EXPECT_EQ(set.code(), ErrorCode::keyring);
        auto del = store.delete_secret(c.name);
        ASSERT_FALSE(del.ok());
        EXPECT_EQ(del.error(), c.error);
        EXPECT_EQ(del.code(), ErrorCode::keyring);
    }
    // The keyring is shared by all cases, so this covers each rejected set: the name is checked
    // before anything is written.
    EXPECT_EQ(memory->writes(), 0);
}

TEST_F(SecureStoreTest, BytesRoundTripUnchanged) {
    // Without the length of 3 the literal would end at the NUL and the test would store a plain
    // "a". Values may hold a NUL even though names may not.
    const std::string with_nul("a\0b", 3);
    ASSERT_TRUE(store.set_secret("e", with_nul).ok());
    auto back = store.get_secret("e");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), with_nul);
}

// --- marker parsing --------------------------------------------------------------------

TEST(ChunkMarker, ParsesOnlyDecimalCountsThatFit) {
    // After the prefix comes an optional single plus and then digits only, with leading zeros
    // allowed. Spaces, a minus, trailing letters or text before the prefix make it no marker at
    // all. The largest unsigned 64-bit number still parses, and one more is rejected instead of
    // wrapping to 0.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"__chunks__:3", 3},
        {"__chunks__:+3", 3},
        {"__chunks__:007", 7},
        {"__chunks__:0", 0},
        {"__chunks__:18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"__chunks__:18446744073709551616", std::nullopt},
        {"__chunks__:", std::nullopt},
        {"__chunks__:+", std::nullopt},
        {"__chunks__:++1", std::nullopt},
        {"__chunks__:-1", std::nullopt},
        {"__chunks__: 1", std::nullopt},
        {"__chunks__:1 ", std::nullopt},
        {"__chunks__:1a", std::nullopt},
        {"__chunks__3", std::nullopt},
        {"x__chunks__:1", std::nullopt},
    };
    for (const auto& [text, count] : cases) {
        EXPECT_EQ(parse_chunk_marker(text), count) << text;
    }
    // The written form uses neither a plus nor padding, so 12 becomes "__chunks__:12" and chunk 10
    // simply ends in ".10".
    EXPECT_EQ(chunk_marker(12), "__chunks__:12");
    EXPECT_EQ(chunk_entry_name("jira_api_token", 10), "jira_api_token.10");
}

}  // namespace
}  // namespace zentik::secure_store
