#pragma once
// minisign public keys and signatures, and the check of a package against
// them: the key id, the signature over the data (raw "Ed", or "ED" over the
// data's BLAKE2b-512 hash) and the global signature that binds the trusted
// comment to it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "update/crypto.hpp"

namespace zentik::update {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    Ed25519PublicKey key{};
};

enum class SignatureAlgorithm {
    Raw,        // "Ed": the data itself is signed
    Prehashed,  // "ED": the data's BLAKE2b-512 hash is signed
};

struct Signature {
    SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
    KeyId key_id{};
    Ed25519Signature signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    Ed25519Signature global_signature{};
};

// A public key given as the Base64 encoding of a minisign public-key file (the
// form the application carries), or as the file's text itself.
Result<PublicKey> parse_public_key(std::string_view text);

// A signature given as the Base64 encoding of a minisign signature file (the
// form release feeds publish), or as the file's text itself.
Result<Signature> parse_signature(std::string_view text);

// Upper-case hex of the key id as minisign shows it (the 64-bit little-endian number).
std::string key_id_hex(const KeyId& id);

// Ok only when the signature was made with this key, matches `data`, and its
// global signature covers its trusted comment.
Status verify(const PublicKey& key, const Signature& signature, std::string_view data);

}  // namespace zentik::update
