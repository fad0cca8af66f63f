#pragma once
// The two primitives minisign needs, from OpenSSL: Ed25519 verification and
// BLAKE2b-512.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentik::update {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;
using Blake2b512 = std::array<std::uint8_t, 64>;

// Whether `signature` is a valid Ed25519 signature of `message` (pure
// Ed25519: the message itself is signed, not a digest chosen by the caller).
bool ed25519_verify(const Ed25519PublicKey& key, const Ed25519Signature& signature, std::string_view message);

// Empty only when the library fails (out of memory).
std::optional<Blake2b512> blake2b512(std::string_view data);

}  // namespace zentik::update
