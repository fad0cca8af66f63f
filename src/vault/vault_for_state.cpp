/*
 * Hands out the process's shared Vault, building it on first use from the keyring or from a new
 * random key. One lock covers the cache check, the keyring access and the final store into the
 * cache. The cache is filled last, so after a failure the next call starts again.
 */
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "state/app_state.hpp"
#include "vault/hex.hpp"
#include "vault/vault.hpp"

namespace zentik::vault {

Result<std::shared_ptr<Vault>> vault_for_state(state::AppState& state) {
    // Held across the keyring calls: two first callers must not both find the
    // entry absent and each store a different key.
    std::lock_guard lock(state.vault_lock);
    if (state.vault_cache) return state.vault_cache;

    ZK_TRY_ASSIGN(std::optional<std::string> stored, state.secrets->get_secret(kVaultKeyEntry));
    std::shared_ptr<Vault> vault;
    if (stored) {
        // An unreadable entry is reported and left in place: a new key could not open the values
        // already sealed under the old one.
        auto built = Vault::from_hex_key(*stored);
        OPENSSL_cleanse(stored->data(), stored->size());
        if (!built) return std::move(built).take_error();
        vault = std::make_shared<Vault>(std::move(built).value());
    } else {
        Vault::Key key;
        if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
            return err(ErrorCode::vault, "Failed to create the vault key: no secure random source");
        }
        std::string hex = to_lower_hex(key.data(), key.size());
        // The key must be saved before any Vault uses it, or values sealed now could not be opened
        // after a restart.
        auto saved = state.secrets->set_secret(kVaultKeyEntry, hex);
        OPENSSL_cleanse(hex.data(), hex.size());
        if (!saved) {
            OPENSSL_cleanse(key.data(), key.size());
            return std::move(saved).take_error();
        }
        vault = std::make_shared<Vault>(Vault::from_key(key));
        OPENSSL_cleanse(key.data(), key.size());
    }
    state.vault_cache = vault;
    return vault;
}

}  // namespace zentik::vault
