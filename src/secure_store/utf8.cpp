/*
 * Counts and cuts text at the bytes that start a UTF-8 character, without checking that the text
 * is valid.
 */
#include "secure_store/utf8.hpp"

namespace zentik::secure_store {
namespace {

// Continuation bytes have the form 10xxxxxx.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::size_t count_chars(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if (!is_continuation(static_cast<unsigned char>(c))) ++count;
    }
    return count;
}

std::vector<std::string> split_chars(std::string_view text, std::size_t chars_per_piece) {
    std::vector<std::string> pieces;
    if (chars_per_piece == 0) return pieces;
    std::size_t start = 0, chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
        // The cut waits for the first byte of the next character, so a full piece keeps its last
        // continuation bytes: "abcde" by 2 gives "ab", "cd", "e".
        if (chars == chars_per_piece) {
            pieces.emplace_back(text.substr(start, i - start));
            start = i;
            chars = 0;
        }
        ++chars;
    }
    if (start < text.size()) pieces.emplace_back(text.substr(start));
    return pieces;
}

}  // namespace zentik::secure_store
