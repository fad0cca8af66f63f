#pragma once
// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF),
// shared by the JSON reader, the keyring store, the asset server and the rest.
#include <cstddef>
#include <string>
#include <string_view>

namespace zentik::utf8 {

// Length (1 to 4) of the well-formed sequence that starts at s[i], or 0 when
// it is ill-formed; then `bad`, when given, is the length of the longest
// ill-formed prefix (at least 1), the part a lossy decoder replaces.
inline std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t* bad = nullptr) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    std::size_t prefix = 1;
    auto fail = [&] {
        if (bad) *bad = prefix;
        return std::size_t{0};
    };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return fail();
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) return fail();
        const unsigned char x = byte(i + k);
        if (x < (k == 1 ? lo : 0x80) || x > (k == 1 ? hi : 0xBF)) return fail();
        prefix = k + 1;
    }
    return len;
}

inline bool is_valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = sequence_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Appends the encoding of one code point.
inline void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace zentik::utf8
