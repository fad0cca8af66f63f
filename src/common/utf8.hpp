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

// Lenient decoding of one sequence at s[i]: the shape of the lead and
// continuation bytes is checked, not overlong forms or surrogates. On a bad
// or cut-off sequence the lead byte comes back as itself with `len` 1 and
// `ok` false.
inline char32_t decode(std::string_view s, std::size_t i, std::size_t& len, bool& ok) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    len = 1;
    ok = true;
    if (b0 < 0x80) return b0;
    int extra;
    char32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ok = false;
        return b0;
    }
    if (i + static_cast<std::size_t>(extra) >= s.size()) {
        ok = false;
        return b0;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ok = false;
            return b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    len = static_cast<std::size_t>(extra) + 1;
    return cp;
}

// decode() that advances i past what it read.
inline char32_t next(std::string_view s, std::size_t& i, bool& ok) {
    std::size_t len = 1;
    const char32_t cp = decode(s, i, len, ok);
    i += len;
    return cp;
}

// Unicode White_Space.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trimming of Unicode white space; an ill-formed sequence is never white space.
inline std::string_view trim_start(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 0;
        bool ok = false;
        const char32_t cp = decode(text, begin, len, ok);
        if (!ok || !is_white_space(cp)) break;
        begin += len;
    }
    return text.substr(begin);
}

inline std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the last sequence.
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t len = 0;
        bool ok = false;
        const char32_t cp = decode(text, start, len, ok);
        if (!ok || start + len != end || !is_white_space(cp)) break;
        end = start;
    }
    return text.substr(0, end);
}

inline std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

}  // namespace zentik::utf8
