/*
 * Percent escapes go to the shared decoder, and the UTF-8 repair walks the bytes once, copying
 * valid sequences and writing a replacement for the rest.
 */
#include "app/text_decode.hpp"

#include "common/percent.hpp"
#include "common/utf8.hpp"

namespace zentik::app {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string percent_decode(std::string_view text) { return percent::decode(text); }

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 1;
        // A length of 0 means an invalid sequence; `bad` is then the number of bytes that one
        // replacement covers, and it must be at least 1 for the loop to advance.
        std::size_t n = utf8::sequence_length(bytes, i, &bad);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(kReplacement);
            i += bad;
        }
    }
    return out;
}

}  // namespace zentik::app
