/*
 * Encrypts text into prefixed hex and back with AES-256-GCM, using a key held in the object.
 * Sealing builds nonce, ciphertext and tag in one buffer and hex-encodes it; opening cuts the
 * decoded bytes at the same offsets and returns text only after the tag has matched and the result
 * is valid UTF-8. Key bytes are wiped from the temporary buffers here and from each Vault when it
 * is destroyed. Failures inside the cipher share one message per direction, so callers cannot tell
 * which step failed.
 */
#include "vault/vault.hpp"
#include "common/utf8.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "secure_store/utf8.hpp"
#include "vault/hex.hpp"

namespace zentik::vault {
namespace {

// Lets unique_ptr free the context on every return path, early errors included.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

constexpr const char* kDecryptFailed = "Failed to decrypt sealed value";
constexpr const char* kSealFailed = "Failed to seal value";

}  // namespace

Result<Vault> Vault::from_hex_key(std::string_view key_text) {
    auto decoded = decode_hex(trim_white_space(key_text));
    if (!decoded) return err(ErrorCode::vault, "Invalid vault key: " + decoded.error());
    std::vector<unsigned char>& bytes = decoded.value();
    // The key text must hold exactly 64 digits. A wrong length is still treated as key material
    // and wiped, so its size is saved first for the message.
    if (bytes.size() != kKeyBytes) {
        const std::size_t got = bytes.size();
        OPENSSL_cleanse(bytes.data(), bytes.size());
        return err(ErrorCode::vault, "Invalid vault key: expected 32 bytes, got " + std::to_string(got));
    }
    Key key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    Vault vault(key);
    // The constructor copied the key, so this local can be wiped. Every Vault copy holds its own
    // bytes and clears them in its destructor.
    OPENSSL_cleanse(key.data(), key.size());
    return vault;
}

// The caller's array is left as it is; wiping it remains the caller's job.
Vault Vault::from_key(const Key& key) { return Vault(key); }

Vault::~Vault() { OPENSSL_cleanse(key_.data(), key_.size()); }

Result<std::string> Vault::seal(std::string_view plaintext) const {
    // OpenSSL takes lengths as int.
    if (plaintext.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return err(ErrorCode::vault, kSealFailed);
    // nonce | ciphertext | tag, laid out in one buffer.
    std::vector<unsigned char> out(kNonceBytes + plaintext.size() + kTagBytes);
    unsigned char* nonce = out.data();
    unsigned char* cipher = out.data() + kNonceBytes;
    unsigned char* tag = cipher + plaintext.size();
    // A new nonce for each call is essential: GCM loses its protection if one repeats under the
    // same key. It also makes equal plaintexts seal to different texts.
    if (RAND_bytes(nonce, static_cast<int>(kNonceBytes)) != 1) return err(ErrorCode::vault, kSealFailed);

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The order matters: choose the cipher, set the nonce length, and only then supply key and
    // nonce, which are read according to that length.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(), nonce) != 1) {
        return err(ErrorCode::vault, kSealFailed);
    }
    // Empty text skips this step and leaves len at 0; the tag is still produced, so an empty value
    // can be sealed and opened.
    if (!plaintext.empty() &&
        EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) != 1) {
        return err(ErrorCode::vault, kSealFailed);
    }
    // The tag exists only once the encryption has been finalised, so it is fetched second.
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) != 1) {
        return err(ErrorCode::vault, kSealFailed);
    }
    // Five bytes of text make 12 + 5 + 16 = 33 bytes, so 66 hex digits after the 7-character
    // prefix.
    return std::string(kSealedPrefix) + to_lower_hex(out.data(), out.size());
}

Result<std::string> Vault::open(std::string_view sealed) const {
    if (!sealed.starts_with(kSealedPrefix)) return err(ErrorCode::vault, "not sealed");
    auto decoded = decode_hex(sealed.substr(kSealedPrefix.size()));
    if (!decoded) return err(ErrorCode::vault, "Corrupt sealed value: " + decoded.error());
    const std::vector<unsigned char>& bytes = decoded.value();
    if (bytes.size() < kNonceBytes) return err(ErrorCode::vault, "Corrupt sealed value: too short");
    // From 12 to 27 bytes there is a nonce but no room for a full tag. Exactly 28 bytes is the
    // shortest valid value, the sealed form of empty text.
    if (bytes.size() < kNonceBytes + kTagBytes) return err(ErrorCode::vault, kDecryptFailed);

    const unsigned char* nonce = bytes.data();
    const unsigned char* cipher = bytes.data() + kNonceBytes;
    // Cannot wrap below zero after the length checks above; 33 bytes leave 33 - 12 - 16 = 5.
    const std::size_t cipher_len = bytes.size() - kNonceBytes - kTagBytes;
    if (cipher_len > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return err(ErrorCode::vault, kDecryptFailed);
    const unsigned char* tag = cipher + cipher_len;

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    std::string plain(cipher_len, '\0');
    auto* plain_bytes = reinterpret_cast<unsigned char*>(plain.data());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(), nonce) != 1) {
        return err(ErrorCode::vault, kDecryptFailed);
    }
    // What this writes is not yet authenticated. It must not leave the function until the final
    // call below has accepted the tag.
    if (cipher_len > 0 && EVP_DecryptUpdate(ctx.get(), plain_bytes, &len, cipher, static_cast<int>(cipher_len)) != 1) {
        return err(ErrorCode::vault, kDecryptFailed);
    }
    // OpenSSL only reads the expected tag; the const_cast is for its API.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                            const_cast<unsigned char*>(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain_bytes + len, &len) != 1) {
        // A wrong key or an altered nonce, ciphertext or tag ends here, and the unauthenticated
        // output is wiped before it is released.
        OPENSSL_cleanse(plain.data(), plain.size());
        return err(ErrorCode::vault, kDecryptFailed);
    }
    if (!utf8::is_valid(plain)) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return err(ErrorCode::vault, "Sealed value is not valid UTF-8");
    }
    return plain;
}

}  // namespace zentik::vault
