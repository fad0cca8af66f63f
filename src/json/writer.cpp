/*
 * Appends strings, integers and DOM values as compact JSON to text the caller owns. Both escaping
 * loops copy plain runs in one piece: `copied` trails the scan index and moves up only when an
 * escape breaks the run. append_string() leaves valid UTF-8 as it is, and append_ascii() is a
 * second pass over such finished text.
 */
#include "json/writer.hpp"

#include <charconv>

#include "common/utf8.hpp"

namespace zentik::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned v) {
    const char e[6] = {'\\', 'u', kHex[(v >> 12) & 0xF], kHex[(v >> 8) & 0xF], kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
    out.append(e, sizeof e);
}

// The escape of one ASCII byte that cannot stand as itself in a string.
void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: append_u_escape(out, c); break;
    }
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
    // The length before the opening quote, so that a bad sequence found late in `s` can take back
    // all that this call appended.
    const std::size_t mark = out.size();
    out += '"';
    std::size_t copied = 0;  // bytes of `s` already in `out`
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t n = utf8::sequence_length(s, i);
            if (n == 0) {
                // Invalid UTF-8 is rare (a hand-edited database): the DOM's
                // own dump replaces it, so the replacement is exactly its.
                out.resize(mark);
                // The dump brings its own quotes, which is why the opening one was cut off as
                // well.
                out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
                return;
            }
            i += n;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(s.data() + copied, i - copied);
        append_escape(out, c);
        copied = ++i;
    }
    out.append(s.data() + copied, s.size() - copied);
    out += '"';
}

void append_ascii(std::string& out, std::string_view t) {
    std::size_t copied = 0;
    for (std::size_t i = 0; i < t.size();) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c < 0x7F) {
            ++i;
            continue;
        }
        out.append(t.data() + copied, i - copied);
        std::size_t len = 1;
        bool ok = true;
        // DEL is a single byte and needs no decoding, so `len` stays 1 for it.
        const char32_t cp = c == 0x7F ? char32_t{0x7F} : utf8::decode(t, i, len, ok);
        if (!ok) {
            append_u_escape(out, 0xFFFD);  // not text this writer wrote; never raw bytes in a script
        } else if (cp <= 0xFFFF) {
            append_u_escape(out, static_cast<unsigned>(cp));
        } else {
            // 0xD7C0 is 0xD800 less 0x10000 >> 10, which folds the usual subtraction of 0x10000
            // into the constant. U+1F600 gives 0xD7C0 + 0x7D = 0xD83D, then 0xDC00 + 0x200 =
            // 0xDE00.
            append_u_escape(out, 0xD7C0u + static_cast<unsigned>(cp >> 10));
            append_u_escape(out, 0xDC00u + static_cast<unsigned>(cp & 0x3FF));
        }
        i += len;
        copied = i;
    }
    out.append(t.data() + copied, t.size() - copied);
}

std::string dump_text(const Json& value, bool ensure_ascii) {
    return value.dump(-1, ' ', ensure_ascii, Json::error_handler_t::replace);
}

void Writer::integer(std::int64_t v) {
    separate();
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars() cannot run out
    // of room and `ec` needs no check.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, end);
    comma_ = true;
}

}  // namespace zentik::json
