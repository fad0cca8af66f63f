/*
 * Wraps OpenSSL's EVP interface for one-shot signature checks and hashing of data held whole in
 * memory. No state is kept between calls. A setup failure in verification gives the same false as
 * a mismatch, while a hashing failure gives an empty optional.
 */
#include "update/crypto.hpp"

#include <openssl/evp.h>

#include <memory>

namespace zentik::update {

bool ed25519_verify(const Ed25519PublicKey& key, const Ed25519Signature& signature, std::string_view message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx) return false;
    // Ed25519 hashes internally: the digest argument must be null.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // The call returns 1 only for a match and may return a negative value on error, which would
    // count as true without the comparison.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<Blake2b512> blake2b512(std::string_view data) {
    Blake2b512 out{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_blake2b512(), nullptr) != 1 ||
        length != out.size())
        return std::nullopt;
    return out;
}

}  // namespace zentik::update
