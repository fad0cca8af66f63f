#pragma once
// Decoding of request paths: %XX escapes to bytes, bytes to valid UTF-8.
#include <string>
#include <string_view>

namespace zentik::app {

// Each "%" followed by two hex digits becomes that byte; anything else stays.
std::string percent_decode(std::string_view text);

// The bytes as UTF-8, with every invalid sequence replaced by U+FFFD (one
// replacement per maximal invalid prefix, as the Unicode standard recommends).
std::string to_valid_utf8(std::string_view bytes);

}  // namespace zentik::app
