/*
 * Converts between bytes and hex text, and trims white space around stored text. Decoding is
 * strict and stops at the first bad character, which the quoting helpers render for the error
 * message. Trimming measures one white-space character at a time, in bytes, and cuts it off until
 * neither end has one.
 */
#include "vault/hex.hpp"

#include "common/text.hpp"

#include <array>

namespace zentik::vault {
namespace {

constexpr const char* kDigits = text::kLowerHexDigits;

std::string unicode_escape(unsigned char byte) {
    std::string out = "\\u{";
    if (byte >= 0x10) out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
    out += '}';
    return out;
}

// The byte as a quoted character: printable ones as they are, the usual
// escapes for quotes, backslash and control characters.
std::string quoted_char(unsigned char byte) {
    std::string inner;
    switch (byte) {
        case '\0': inner = "\\0"; break;
        case '\t': inner = "\\t"; break;
        case '\n': inner = "\\n"; break;
        case '\r': inner = "\\r"; break;
        case '\'': inner = "\\'"; break;
        case '\\': inner = "\\\\"; break;
        default:
            if (byte >= 0x20 && byte <= 0x7E) {
                inner = std::string(1, static_cast<char>(byte));
            } else if (byte < 0x20 || (byte >= 0x7F && byte <= 0xA0) || byte == 0xAD) {
                inner = unicode_escape(byte);
            } else {
                // U+00A1..U+00FF in UTF-8.
                inner += static_cast<char>(0xC0 | (byte >> 6));
                // Two bytes are enough for this range: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29
                // = 0xA9, the UTF-8 form of U+00E9. The error text thus stays valid UTF-8 even
                // when the input was not.
                inner += static_cast<char>(0x80 | (byte & 0x3F));
            }
    }
    return "'" + inner + "'";
}

// UTF-8 forms of the white-space characters above ASCII.
constexpr std::array<std::string_view, 18> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

bool is_ascii_space(char c) { return text::kAsciiSpace.find(c) != std::string_view::npos; }

// Returns the byte length of the white-space character at the front, or 0 if there is none, which
// is what ends the trimming loop.
std::size_t leading_space(std::string_view text) {
    if (text.empty()) return 0;
    if (is_ascii_space(text.front())) return 1;
    for (std::string_view s : kWideSpaces) {
        if (text.starts_with(s)) return s.size();
    }
    return text.starts_with(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

std::size_t trailing_space(std::string_view text) {
    if (text.empty()) return 0;
    if (is_ascii_space(text.back())) return 1;
    for (std::string_view s : kWideSpaces) {
        if (text.ends_with(s)) return s.size();
    }
    return text.ends_with(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

}  // namespace

std::string to_lower_hex(const unsigned char* bytes, std::size_t size) { return text::to_hex(bytes, size); }

Result<std::vector<unsigned char>> decode_hex(std::string_view text) {
    // Tested before any digit is looked at, so odd-length text gets this error even if it also
    // holds bad characters. It also makes text[i + 1] below always valid.
    if (text.size() % 2 != 0) return err("Odd number of digits");
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = text::hex_value(text[i]);
        if (hi < 0) {
            return err("Invalid character " + quoted_char(static_cast<unsigned char>(text[i])) + " at position " +
                       std::to_string(i));
        }
        const int lo = text::hex_value(text[i + 1]);
        if (lo < 0) {
            return err("Invalid character " + quoted_char(static_cast<unsigned char>(text[i + 1])) + " at position " +
                       std::to_string(i + 1));
        }
        // The first digit is the high half: "4f" gives 4 << 4 | 15 = 0x4F. Empty text never gets
        // here and decodes to no bytes.
        bytes.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return bytes;
}

// The result is a view into the caller's text, so it must not outlive it. Text that is all white
// space is used up by the first loop and comes back empty.
std::string_view trim_white_space(std::string_view text) {
    while (std::size_t n = leading_space(text)) text.remove_prefix(n);
    while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

}  // namespace zentik::vault
