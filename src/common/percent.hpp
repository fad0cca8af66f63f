#pragma once
// Percent-encoding. Decoding is shared by the request-path readers: each "%"
// followed by two hex digits becomes that byte; anything else stays as it is.
// Encoding keeps only the unreserved characters of URIs (letters, digits,
// "-", ".", "_", "~") and writes every other byte as "%XX" in upper case.
#include <string>
#include <string_view>

#include "common/text.hpp"

namespace zentik::percent {

constexpr bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

inline std::string encode(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += text::kUpperHexDigits[c >> 4];
            out += text::kUpperHexDigits[c & 15];
        }
    }
    return out;
}

inline std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int h = text::hex_value(text[i + 1]);
            const int l = text::hex_value(text[i + 2]);
            if (h >= 0 && l >= 0) {
                out += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace zentik::percent
