// How a found value is named in read errors. The wording follows the usual
// serde forms so that messages read the same whichever reader produced them:
// floats in shortest round-trip decimal form without an exponent and with at
// least one decimal place, strings quoted with their special characters escaped.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace zentik::json {
namespace {

std::string float_text(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // The shortest digits that read back as the same double, written out in
    // plain decimal: 2^64 is "18446744073709552000", not its exact value.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    if (ec != std::errc{}) return "NaN";
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
    const int n = static_cast<int>(digits.size());
    if (exp < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += digits;
    } else if (exp + 1 >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(exp + 1 - n), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(exp + 1));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(exp + 1));
    }
    return out;
}

void append_hex_escape(std::string& out, std::uint32_t cp) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, cp, 16);
    (void)ec;
    out += "\\u{";
    out.append(buf, end);
    out += '}';
}

// A quoted string with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            append_hex_escape(out, c);
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            // C1 control characters (U+0080..U+009F) are invisible: escape them too.
            append_hex_escape(out, static_cast<unsigned char>(s[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string Value::describe() const {
    switch (kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::Int: return "integer `" + std::to_string(as_int()) + "`";
        case Kind::UInt: return "integer `" + std::to_string(as_uint()) + "`";
        case Kind::Float: return "floating point `" + float_text(as_float()) + "`";
        case Kind::String: return "string " + quoted(as_string());
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "null";
}

}  // namespace zentik::json
