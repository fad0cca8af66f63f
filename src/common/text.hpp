#pragma once
// Small text helpers on bytes: ASCII case, ASCII blanks and hexadecimal digits.
// Unicode-aware trimming lives in common/utf8.hpp.
#include <cstddef>
#include <string>
#include <string_view>

namespace zentik::text {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Equal when ASCII letters are folded; other bytes must match exactly.
constexpr bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

constexpr bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

// The blanks of C's isspace in the "C" locale.
inline constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";

constexpr std::string_view trim_chars(std::string_view s, std::string_view set) {
    while (!s.empty() && set.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && set.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

constexpr std::string_view trim_ascii(std::string_view s) { return trim_chars(s, kAsciiSpace); }

// Value of one hexadecimal digit in either case, or -1.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Two digits per byte, in the order given.
inline std::string to_hex(const unsigned char* bytes, std::size_t size, bool upper = false) {
    const char* digits = upper ? kUpperHexDigits : kLowerHexDigits;
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace zentik::text
