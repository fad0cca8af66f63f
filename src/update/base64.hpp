#pragma once
// Strict Base64 decoding (standard alphabet, '=' padding) for keys and
// signatures.
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zentik::update {

// Fails on a character outside the alphabet, a length that is not a multiple
// of four, or padding anywhere but at the end.
Result<std::string> base64_decode(std::string_view text);

}  // namespace zentik::update
