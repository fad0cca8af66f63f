#pragma once
// Seals tokens that must live in the database: AES-256-GCM under one key kept
// in the keyring, giving printable "enc:v1:<hex>" texts.
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zentik::state {
class AppState;
}

namespace zentik::vault {

// The keyring entry that holds the key as 64 lower-case hex digits.
inline constexpr const char* kVaultKeyEntry = "zentik_vault_key";
inline constexpr std::string_view kSealedPrefix = "enc:v1:";

// Immutable once built; one instance is shared by every thread without a lock.
class Vault {
public:
    static constexpr std::size_t kKeyBytes = 32;
    static constexpr std::size_t kNonceBytes = 12;
    static constexpr std::size_t kTagBytes = 16;
    using Key = std::array<unsigned char, kKeyBytes>;

    // The stored form of the key: hex digits of either case, white space at
    // either end ignored.
    static Result<Vault> from_hex_key(std::string_view key_text);
    static Vault from_key(const Key& key);

    Vault(const Vault&) = default;
    Vault& operator=(const Vault&) = default;
    // Wipes the key bytes.
    ~Vault();

    // "enc:v1:" + hex(nonce | ciphertext | tag) with a fresh random nonce.
    // Fails only when the system's random source or cipher does.
    Result<std::string> seal(std::string_view plaintext) const;
    Result<std::string> open(std::string_view sealed) const;

private:
    explicit Vault(const Key& key) : key_(key) {}
    Key key_;
};

// The one Vault of the process, cached in the state. The first successful call
// reads the key from the keyring or, when the entry is absent, creates and
// stores a new one; the state's vault lock is held throughout, so concurrent
// first calls create at most one key. A key entry that cannot be parsed is
// never replaced. A failure caches nothing.
Result<std::shared_ptr<Vault>> vault_for_state(state::AppState& state);

}  // namespace zentik::vault
