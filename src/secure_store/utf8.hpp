#pragma once
// Character-level helpers for keyring values: lengths and splits count Unicode
// code points, never bytes, and a split never cuts a character in two.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zentik::secure_store {

// Number of characters; a byte that continues a sequence adds nothing.
std::size_t count_chars(std::string_view text);

// Pieces of at most `chars_per_piece` characters, in order; empty text gives
// no piece.
std::vector<std::string> split_chars(std::string_view text, std::size_t chars_per_piece);

}  // namespace zentik::secure_store
