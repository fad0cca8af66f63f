/*
 * Decodes padded Base64 strictly: each group of four characters becomes a 24-bit value and then up
 * to three bytes. Whitespace, a wrong length or a misplaced "=" gives an error, not partial
 * output.
 */
#include "update/base64.hpp"

namespace zentik::update {

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return err("invalid Base64: the length is not a multiple of 4");
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        unsigned value = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            int s = 0;
            // "=" counts as zero bits only in the last group's padding places. In "AB=C" padding
            // is 1, so the "=" at index 2 goes to sextet and is refused.
            if (c == '=' && last && j >= 4 - padding) {
                s = 0;
            } else {
                s = sextet(c);
                if (s < 0) return err("invalid Base64: unexpected character");
            }
            value = (value << 6) | static_cast<unsigned>(s);
        }
        out += static_cast<char>((value >> 16) & 0xFF);
        // Padding drops the trailing bytes: "TWE=" gives "Ma" and "TQ==" gives "M".
        if (!last || padding < 2) out += static_cast<char>((value >> 8) & 0xFF);
        if (!last || padding < 1) out += static_cast<char>(value & 0xFF);
    }
    return out;
}

}  // namespace zentik::update
