/*
 * Tests how vault_for_state obtains the key from the keyring, creates it when absent and caches
 * the resulting vault in the application state. An in-memory keyring that counts writes and can be
 * told to fail stands behind each state, so the tests can see whether the keyring was touched.
 * Keys are compared by sealing with one vault and opening with another. The last test races eight
 * threads through a probe that makes overlapping reads visible.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

#include "state/app_state.hpp"
#include "vault/vault.hpp"

namespace zentik::vault {
namespace {

using secure_store::MemoryKeyring;
using secure_store::SecureStore;

// 64 hex digits, which decode to the 32 bytes a vault key must have.
const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

state::AppStateDeps deps_with(std::shared_ptr<SecureStore> secrets) {
    state::AppStateDeps deps;
    deps.secrets = std::move(secrets);
    return deps;
}

class VaultForStateTest : public ::testing::Test {
protected:
    // Declared before state because members are initialised in declaration order and state's
    // initialiser uses this pointer. The tests keep it to inspect what the state stored.
    std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();
    state::AppState state{deps_with(std::make_shared<SecureStore>(keyring))};
};

TEST_F(VaultForStateTest, CreatesTheKeyOnceAndCachesTheVault) {
    auto first = vault_for_state(state);
    ASSERT_TRUE(first.ok()) << first.error();

    const auto entries = keyring->entries();
    ASSERT_EQ(entries.size(), 1u);
    // Refers into the local entries object, so it stays valid whatever happens to the keyring
    // later.
    const std::string& stored = entries.at("zentik_vault_key");
    EXPECT_EQ(stored.size(), 64u);
    EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(keyring->writes(), 1);

    // The stored key is the key in use.
    auto sealed = first.value()->seal("token");
    ASSERT_TRUE(sealed.ok());
    auto from_stored = Vault::from_hex_key(stored);
    ASSERT_TRUE(from_stored.ok());
    EXPECT_EQ(from_stored.value().open(sealed.value()).value(), "token");

    // Later calls never reach the keyring again.
    keyring->fail_get(true);
    auto again = vault_for_state(state);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value().get(), first.value().get());
    EXPECT_EQ(keyring->writes(), 1);
}

TEST_F(VaultForStateTest, UsesTheStoredKey) {
    // The spaces around the key must be ignored when it is decoded, yet the entry itself must be
    // left exactly as stored.
    ASSERT_TRUE(keyring->set("zentik_vault_key", " " + kKey + "\n").ok());
    auto vault = vault_for_state(state);
    ASSERT_TRUE(vault.ok()) << vault.error();
    // Sealed by an independent vault built from the clean key; the state's vault can open it only
    // if it derived the same key.
    auto sealed = Vault::from_hex_key(kKey).value().seal("token");
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(vault.value()->open(sealed.value()).value(), "token");
    EXPECT_EQ(keyring->writes(), 1);  // only the seeding
    EXPECT_EQ(keyring->entries().at("zentik_vault_key"), " " + kKey + "\n");
}

struct FailureCase {
    const char* label;
    // No value means the keyring starts empty, so the call gets as far as trying to create a key.
    std::optional<std::string> stored;
    bool fail_get;
    bool fail_set;
    std::string error;
    ErrorCode code;
};

TEST_F(VaultForStateTest, FailuresCacheNothingAndNeverReplaceTheKey) {
    // The key rows fail at different steps: "zz" at its first digit, 62 digits decode to 31 bytes,
    // and dropping one digit leaves an odd 63. The first two rows leave the keyring empty and make
    // it refuse instead.
    const std::vector<FailureCase> cases = {
        {"unreadable keyring", std::nullopt, true, false,
         "Failed to read from keyring: the in-memory keyring refused to read", ErrorCode::keyring},
        {"key cannot be stored", std::nullopt, false, true,
         "Failed to save to keyring: the in-memory keyring refused to write", ErrorCode::keyring},
        {"key not hex", "zz", false, false, "Invalid vault key: Invalid character 'z' at position 0", ErrorCode::vault},
        {"key too short", kKey.substr(0, 62), false, false, "Invalid vault key: expected 32 bytes, got 31",
         ErrorCode::vault},
        {"key odd", kKey.substr(1), false, false, "Invalid vault key: Odd number of digits", ErrorCode::vault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto memory = std::make_shared<MemoryKeyring>();
        if (c.stored) {
            ASSERT_TRUE(memory->set("zentik_vault_key", *c.stored).ok());
        }
        // Seeding itself counts as a write, so later counts are compared with this baseline and
        // not with zero.
        const int seeded_writes = memory->writes();
        state::AppState fresh{deps_with(std::make_shared<SecureStore>(memory))};
        // Failures are switched on only after seeding, which has to be able to write.
        memory->fail_get(c.fail_get);
        memory->fail_set(c.fail_set);

        for (int attempt = 0; attempt < 2; ++attempt) {  // the second call tries the keyring again
            auto vault = vault_for_state(fresh);
            ASSERT_FALSE(vault.ok());
            EXPECT_EQ(vault.error(), c.error);
            EXPECT_EQ(error_code_name(vault.code()), error_code_name(c.code));
        }
        // An empty cache is what lets a later call try again instead of repeating a stored
        // failure.
        EXPECT_EQ(fresh.vault_cache.get(), nullptr);
        if (c.stored) {
            // A bad key must survive untouched: replacing it would make everything sealed with the
            // original unreadable.
            EXPECT_EQ(memory->writes(), seeded_writes);
            EXPECT_EQ(memory->entries().at("zentik_vault_key"), *c.stored);
        } else {
            EXPECT_TRUE(memory->entries().empty());
        }

        // Once the keyring recovers, the next call succeeds.
        if (!c.stored) {
            memory->fail_get(false);
            memory->fail_set(false);
            auto vault = vault_for_state(fresh);
            ASSERT_TRUE(vault.ok()) << vault.error();
            EXPECT_EQ(memory->entries().size(), 1u);
        }
    }
}

// Holds each read open until a second reader arrives (or a grace period ends),
// so that callers that are not serialised would overlap inside the keyring.
class OverlapProbe : public secure_store::RawKeyring {
public:
    explicit OverlapProbe(std::shared_ptr<MemoryKeyring> inner) : inner_(std::move(inner)) {}
    Result<std::optional<std::string>> get(const std::string& name) override {
        {
            std::unique_lock l(m_);
            ++inside_;
            // The peak is recorded on entry, before any waiting, so even a brief overlap is kept.
            most_inside_ = std::max(most_inside_, inside_);
            cv_.notify_all();
            // Waiting releases the mutex, which is what lets a second reader enter. When callers
            // are serialised nobody else arrives, and the read goes on after 200 ms.
            cv_.wait_for(l, std::chrono::milliseconds(200), [&] { return inside_ > 1; });
        }
        // Runs without the lock, and the caller still counts as inside until the decrement below.
        auto got = inner_->get(name);
        std::lock_guard l(m_);
        --inside_;
        return got;
    }
    Status set(const std::string& name, const std::string& value) override { return inner_->set(name, value); }
    Status remove(const std::string& name) override { return inner_->remove(name); }
    int most_inside() const {
        std::lock_guard l(m_);
        return most_inside_;
    }

private:
    std::shared_ptr<MemoryKeyring> inner_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    int inside_ = 0, most_inside_ = 0;
};

TEST_F(VaultForStateTest, ConcurrentFirstCallsCreateOneKey) {
    constexpr int kThreads = 8;
    auto probe = std::make_shared<OverlapProbe>(keyring);
    state::AppState probed{deps_with(std::make_shared<SecureStore>(probe))};
    // Holds every thread until all eight have arrived, so the calls start together while the cache
    // is still empty.
    std::latch start(kThreads);
    // Sized in advance so that each thread writes only its own slot; no lock is needed and nothing
    // is reallocated.
    std::vector<std::shared_ptr<Vault>> got(kThreads);
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            auto vault = vault_for_state(probed);
            if (vault.ok()) {
                got[i] = vault.value();
            } else {
                errors[i] = vault.error();
            }
        });
    }
    // Joining first makes the threads' writes visible to the checks below.
    for (auto& t : threads) t.join();

    for (int i = 0; i < kThreads; ++i) {
        // Checked before the pointer, so a failed call shows its message and not merely a null
        // vault.
        EXPECT_EQ(errors[i], "") << "thread " << i;
        ASSERT_NE(got[i].get(), nullptr) << "thread " << i;
        EXPECT_EQ(got[i].get(), got[0].get()) << "thread " << i;
    }
    // One reader at a time shows that the calls were serialised. Two readers could each find no
    // key and create their own, leaving one vault with a key that is no longer stored.
    EXPECT_EQ(probe->most_inside(), 1);
    EXPECT_EQ(keyring->writes(), 1);
    EXPECT_EQ(keyring->entries().size(), 1u);
    EXPECT_EQ(keyring->entries().count("zentik_vault_key"), 1u);
}

}  // namespace
}  // namespace zentik::vault
