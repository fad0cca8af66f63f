#pragma once
// Hexadecimal text for the vault's key and sealed values, and the trimming
// of a stored key.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zentik::vault {

// Two lower-case digits per byte.
std::string to_lower_hex(const unsigned char* bytes, std::size_t size);

// Digits of either case, nothing skipped. The error is the bare description:
// "Odd number of digits", or "Invalid character 'c' at position i" with i a
// byte offset from 0 and c the offending byte read as a Latin-1 character,
// escaped when it is not printable.
Result<std::vector<unsigned char>> decode_hex(std::string_view text);

// Drops Unicode white space from both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace zentik::vault
