#pragma once
// Base64 (standard alphabet, '=' padding) through OpenSSL's block coder.
#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zentik::base64 {

inline std::string encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Strict: fails on a character outside the alphabet, a length that is not a
// multiple of four, or padding anywhere but at the end (OpenSSL's decoder
// alone would skip surrounding blanks).
inline Result<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return err("invalid Base64: the length is not a multiple of 4");
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        const char c = text[i];
        const bool in_alphabet =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!in_alphabet) return err("invalid Base64: unexpected character");
    }
    if (text.empty()) return std::string();
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return err("invalid Base64: unexpected character");
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

}  // namespace zentik::base64
