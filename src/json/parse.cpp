// A strict RFC 8259 parser into the position-keeping DOM.
//
// Positions count lines from 1 and bytes within a line, and an error is placed
// where it was detected: after the last byte consumed, or on the byte looked at
// when that byte is the fault. This matches the positions that serde_json
// reports, so messages about partner answers read the same as its.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "json/value.hpp"

namespace zentik::json {
namespace {

// Deeper nesting than this fails instead of exhausting the stack.
constexpr int kMaxDepth = 128;

// Compares against ASCII bounds directly, so the result doesn't depend on the locale and a
// negative char is simply not a digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Recursive descent over one text. The parse functions share the cursor i_ and return false on
// failure, with the message already stored in error_, so callers just pass false upwards. Values
// are built bottom up: parse_value picks a reader by the first byte, and arrays and objects call
// it again for their contents. An instance serves one run, since neither the cursor nor the depth
// is reset.
class Parser {
public:
    // Keeps a view, so the text must outlive the parser. The values it produces own their strings.
    explicit Parser(std::string_view text) : s_(text) {}

    // Reads exactly one value, then allows nothing but blanks. Dereferencing error_ is valid
    // because each path that returns false goes through fail_at first.
    Result<Value> run() {
        Value root;
        if (!parse_value(root)) return err(std::move(*error_));
        skip_blanks();
        if (i_ < s_.size()) {
            peek_error("trailing characters");
            return err(std::move(*error_));
        }
        return root;
    }

private:
    // The place after the first `index` bytes of the text.
    Position position_of(std::size_t index) const {
        Position p{1, 0};
        for (std::size_t k = 0; k < index; ++k) {
            if (s_[k] == '\n') {
                ++p.line;
                // A newline counts as column 0 of the line it opens, so an error right after one
                // is reported on the next line.
                p.column = 0;
            } else {
                ++p.column;
            }
        }
        return p;
    }

    // Cheap form for the current line: newlines are only ever consumed as blanks.
    Position here(std::size_t index) const { return Position{line_, index - line_start_}; }

    // Always returns false, so that a caller can record the error and leave in a single return
    // statement.
    bool fail_at(std::size_t index, const char* message) {
        Position p = position_of(index);
        error_ = std::string(message) + " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
        return false;
    }
    // After what was consumed.
    bool error(const char* message) { return fail_at(i_, message); }
    // On the byte looked at (or at the end).
    bool peek_error(const char* message) { return fail_at(std::min(s_.size(), i_ + 1), message); }

    bool eof() const { return i_ >= s_.size(); }

    // Takes just the four JSON blanks. This is the one place that advances line_ and line_start_,
    // and here() relies on that; any new code that consumes a newline elsewhere must update both.
    void skip_blanks() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == '\n') {
                ++i_;
                ++line_;
                line_start_ = i_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++i_;
            } else {
                break;
            }
        }
    }

    // Reads one value with its leading blanks and leaves the cursor right after it. Trailing
    // blanks stay unread, so the end position belongs to the value itself.
    bool parse_value(Value& out) {
        skip_blanks();
        if (eof()) return peek_error("EOF while parsing a value");
        // Taken before the first byte is consumed: for "  5" the start column is 2 and the end
        // column is 3.
        const Position start = here(i_);
        const char c = s_[i_];
        bool ok;
        switch (c) {
            case 'n':
                // The first letter is already matched by the switch, so parse_ident checks just
                // the remaining ones.
                ++i_;
                ok = parse_ident("ull");
                if (ok) out = Value::null();
                break;
            case 't':
                ++i_;
                ok = parse_ident("rue");
                if (ok) out = Value::boolean(true);
                break;
            case 'f':
                ++i_;
                ok = parse_ident("alse");
                if (ok) out = Value::boolean(false);
                break;
            case '-':
                ++i_;
                ok = parse_number(false, out);
                break;
            case '"': {
                ++i_;
                std::string s;
                ok = parse_string(s);
                if (ok) out = Value::string(std::move(s));
                break;
            }
            case '[':
                // Checked before the bracket is consumed, so the error falls on the bracket. The
                // count starts at 128 and fails on reaching 0, so 127 nested levels pass and the
                // 128th is refused. Failure paths don't restore the count, as the whole parse ends
                // there.
                if (--remaining_depth_ == 0) return peek_error("recursion limit exceeded");
                ++i_;
                ok = parse_array(out);
                ++remaining_depth_;
                break;
            case '{':
                if (--remaining_depth_ == 0) return peek_error("recursion limit exceeded");
                ++i_;
                ok = parse_object(out);
                ++remaining_depth_;
                break;
            default:
                if (is_digit(c)) {
                    // The digit is left unread here, unlike the minus sign above, because
                    // parse_number needs it as the first digit.
                    ok = parse_number(true, out);
                    break;
                }
                return peek_error("expected value");
        }
        if (!ok) return false;
        // Positions are set last because the readers assign a whole new Value to out, which would
        // clear positions set earlier.
        out.set_start_position(start);
        out.set_position(here(i_));
        return true;
    }

    // The mismatching byte is consumed before it is judged, so the error position includes it:
    // "nux" fails at column 3. Letters after a complete word are left for the caller to refuse.
    bool parse_ident(std::string_view rest) {
        for (char expected : rest) {
            if (eof()) return error("EOF while parsing a value");
            if (s_[i_++] != expected) return error("expected ident");
        }
        return true;
    }

    // Called after a '-' (positive == false) or on the first digit.
    bool parse_number(bool positive, Value& out) {
        // Steps back over the minus sign the caller consumed, so that the slice given to
        // make_float carries its sign.
        const std::size_t begin = positive ? i_ : i_ - 1;
        if (eof()) return error("EOF while parsing a value");
        const char first = s_[i_++];
        std::uint64_t significand = 0;
        bool overflow = false;
        if (first == '0') {
            // A leading zero must stand alone: "01" and "-01" fail on the 1, while "0.1" and "0e1"
            // go on.
            if (!eof() && is_digit(s_[i_])) return peek_error("invalid number");
        } else if (first >= '1' && first <= '9') {
            significand = static_cast<std::uint64_t>(first - '0');
            while (!eof() && is_digit(s_[i_])) {
                const auto digit = static_cast<std::uint64_t>(s_[i_] - '0');
                // Tests before multiplying, so the sum can't wrap. With 1844674407370955161 read
                // so far, a next digit 5 gives exactly the 64-bit maximum and passes, while 6 sets
                // overflow. Later digits are still consumed, and the number then becomes a double.
                if (!overflow && (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10))
                    overflow = true;
                if (!overflow) significand = significand * 10 + digit;
                ++i_;
            }
        } else {
            return error("invalid number");
        }

        bool is_float = false;
        if (!eof() && s_[i_] == '.') {
            ++i_;
            bool digits = false;
            while (!eof() && is_digit(s_[i_])) {
                ++i_;
                digits = true;
            }
            // At least one digit must follow the point, so "1." and "1.e5" are refused.
            if (!digits) return peek_error(eof() ? "EOF while parsing a value" : "invalid number");
            is_float = true;
        }
        if (!eof() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (!eof() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (eof()) return error("EOF while parsing a value");
            // The first exponent digit is consumed before it is tested, so the error lands after
            // the wrong byte.
            if (!is_digit(s_[i_++])) return error("invalid number");
            while (!eof() && is_digit(s_[i_])) ++i_;
            // An exponent makes the number a float even when its value is whole: "1e2" is the
            // double 100, not an integer.
            is_float = true;
        }

        if (!is_float && !overflow) {
            if (positive) {
                out = Value::uinteger(significand);
                return true;
            }
            // "-0" and anything below the i64 range are read as floats.
            constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
            // Zero is excluded so that "-0" reaches make_float and keeps its sign, which an
            // integer can't hold.
            if (significand != 0 && significand <= kMinMagnitude) {
                // The magnitude 2^63 has no positive int64 counterpart to negate, so the minimum
                // is given directly.
                out = Value::integer(significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                                  : -static_cast<std::int64_t>(significand));
                return true;
            }
        }
        return make_float(s_.substr(begin, i_ - begin), out);
    }

    // Expects text that parse_number has already checked, which is why the end pointer is ignored.
    bool make_float(std::string_view text, Value& out) {
        double d = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        (void)ptr;
        if (ec == std::errc::result_out_of_range) {
            // from_chars reports overflow and underflow with the same code, so the size of the
            // number decides: "1e400" has exponent 400 and fails, "1e-400" has -400 and becomes
            // zero.
            if (magnitude_exponent(text) > 0) return error("number out of range");
            d = text.front() == '-' ? -0.0 : 0.0;  // too small: rounds to zero
        } else if (ec != std::errc{} || std::isinf(d)) {
            return error("number out of range");
        }
        out = Value::number(d);
        return true;
    }

    // The decimal exponent of the number's leading digit, to tell overflow from underflow.
    static long long magnitude_exponent(std::string_view text) {
        if (!text.empty() && text.front() == '-') text.remove_prefix(1);
        long long int_digits = 0, leading_zeros = 0;
        bool seen_nonzero = false, in_fraction = false;
        std::size_t k = 0;
        for (; k < text.size() && text[k] != 'e' && text[k] != 'E'; ++k) {
            char c = text[k];
            if (c == '.') {
                in_fraction = true;
                continue;
            }
            if (!in_fraction) ++int_digits;
            if (!seen_nonzero) {
                if (c == '0') {
                    // Counts zeros on both sides of the point until the first other digit; each
                    // one moves the leading digit a place to the right.
                    ++leading_zeros;
                    continue;
                }
                seen_nonzero = true;
            }
        }
        long long exp = 0;
        if (k < text.size()) {
            ++k;
            bool negative = false;
            if (k < text.size() && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
            for (; k < text.size(); ++k) {
                // Stops growing at a billion, so an exponent with very many digits can't overflow
                // the arithmetic and still keeps its direction.
                if (exp < 1'000'000'000) exp = exp * 10 + (text[k] - '0');
            }
            if (negative) exp = -exp;
        }
        return int_digits - leading_zeros - 1 + exp;
    }

    // Called after the opening quote; leaves i_ after the closing quote.
    bool parse_string(std::string& out) {
        for (;;) {
            std::size_t run = i_;
            while (run < s_.size()) {
                // The unsigned cast matters: where char is signed, bytes of multi-byte UTF-8
                // characters would be negative and count as control characters.
                unsigned char c = static_cast<unsigned char>(s_[run]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++run;
            }
            // Copies the stretch up to the next special byte in one go; the stretch may be empty.
            out.append(s_.data() + i_, run - i_);
            i_ = run;
            if (eof()) return error("EOF while parsing a string");
            const char c = s_[i_];
            if (c == '"') {
                ++i_;
                // UTF-8 is checked once over the decoded string, so a fault is reported after the
                // closing quote and not at the bad byte.
                if (!utf8::is_valid(out)) return error("invalid unicode code point");
                return true;
            }
            if (c == '\\') {
                ++i_;
                if (!parse_escape(out)) return false;
                continue;
            }
            // The control character is consumed first so that the position covers it; a raw
            // newline is therefore reported on the next line at column 0.
            ++i_;
            return error("control character (\\u0000-\\u001F) found while parsing a string");
        }
    }

    // Called with the cursor just after the backslash. The escape letter is consumed before it is
    // judged, so an unknown one is included in the error position.
    bool parse_escape(std::string& out) {
        if (eof()) return error("EOF while parsing a string");
        switch (s_[i_++]) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': return parse_unicode_escape(out);
            default: return error("invalid escape");
        }
    }

    std::optional<std::uint32_t> hex4() {
        // The cursor never passes the end, so the subtraction can't wrap. A short tail is skipped
        // whole to place the error at the end of the text.
        if (s_.size() - i_ < 4) {
            i_ = s_.size();
            error("EOF while parsing a string");
            return std::nullopt;
        }
        std::uint32_t n = 0;
        // All four characters are consumed before a bad one is reported, so the error stands after
        // the group. For "00e9" n runs through 0, 0, 14 and 233.
        bool ok = true;
        for (int k = 0; k < 4; ++k) {
            int h = text::hex_value(s_[i_ + k]);
            if (h < 0) ok = false;
            n = n * 16 + static_cast<std::uint32_t>(h < 0 ? 0 : h);
        }
        i_ += 4;
        if (!ok) {
            error("invalid escape");
            return std::nullopt;
        }
        return n;
    }

    bool parse_unicode_escape(std::string& out) {
        auto n = hex4();
        if (!n) return false;
        // A trailing surrogate can't come first. Values outside the whole surrogate range are code
        // points by themselves and are appended directly below.
        if (*n >= 0xDC00 && *n <= 0xDFFF) return error("lone leading surrogate in hex escape");
        if (*n < 0xD800 || *n > 0xDBFF) {
            utf8::append(out, *n);
            return true;
        }
        // A leading surrogate must be followed by an escaped trailing one.
        for (char expected : {'\\', 'u'}) {
            if (eof()) return error("EOF while parsing a string");
            if (s_[i_++] != expected) return error("unexpected end of hex escape");
        }
        auto n2 = hex4();
        if (!n2) return false;
        if (*n2 < 0xDC00 || *n2 > 0xDFFF) return error("lone leading surrogate in hex escape");
        // Each half supplies ten bits above 0x10000. For D83D and DE00 this is 0x10000 + 0xF400 +
        // 0x200 = 0x1F600.
        utf8::append(out, 0x10000 + ((*n - 0xD800) << 10) + (*n2 - 0xDC00));
        return true;
    }

    bool parse_array(Value& out) {
        std::vector<Value> items;
        bool first = true;
        // Each round handles one separator and one item. A comma before the first item isn't taken
        // as a separator, so "[,1]" fails in parse_value with "expected value".
        for (;;) {
            skip_blanks();
            if (eof()) return peek_error("EOF while parsing a list");
            char c = s_[i_];
            if (c == ']') break;
            if (c == ',' && !first) {
                ++i_;
                skip_blanks();
                if (eof()) return peek_error("EOF while parsing a value");
                // Checked here because the top of the loop would otherwise be the place that meets
                // the bracket, and "[1,]" would need to be told apart from "[1]".
                if (s_[i_] == ']') return peek_error("trailing comma");
            } else if (first) {
                first = false;
            } else {
                return peek_error("expected `,` or `]`");
            }
            Value item;
            if (!parse_value(item)) return false;
            items.push_back(std::move(item));
        }
        ++i_;
        out = Value::array(std::move(items));
        return true;
    }

    // Same loop as parse_array with a key and a colon before each value. Repeated keys are all
    // kept, in text order.
    bool parse_object(Value& out) {
        std::vector<Member> members;
        bool first = true;
        for (;;) {
            skip_blanks();
            if (eof()) return peek_error("EOF while parsing an object");
            char c = s_[i_];
            if (c == '}') break;
            if (c == ',' && !first) {
                ++i_;
                skip_blanks();
                if (eof()) return peek_error("EOF while parsing a value");
                // The byte must be read again after the comma and blanks, since the key check
                // below looks at c.
                c = s_[i_];
                if (c == '}') return peek_error("trailing comma");
            } else if (first) {
                first = false;
            } else {
                return peek_error("expected `,` or `}`");
            }
            if (c != '"') return peek_error("key must be a string");
            ++i_;
            std::string key;
            if (!parse_string(key)) return false;
            skip_blanks();
            // Taken before the value is read, while line_ and line_start_ still describe the key's
            // line.
            const Position key_end = here(i_);
            if (eof()) return peek_error("EOF while parsing an object");
            if (s_[i_] != ':') return peek_error("expected `:`");
            ++i_;
            Value value;
            if (!parse_value(value)) return false;
            // Must follow parse_value, whose assignment to the value would erase a key position
            // set before it.
            value.set_key_position(key_end);
            members.emplace_back(std::move(key), std::move(value));
        }
        ++i_;
        out = Value::object(std::move(members));
        return true;
    }

    std::string_view s_;
    // Index of the next unread byte; it may equal the size of the text but not exceed it.
    std::size_t i_ = 0;
    std::size_t line_ = 1;
    // Index of the first byte of the current line, so that a column is a plain subtraction.
    std::size_t line_start_ = 0;
    int remaining_depth_ = kMaxDepth;
    std::optional<std::string> error_;
};

}  // namespace

Result<Value> parse(std::string_view text) { return Parser(text).run(); }

}  // namespace zentik::json
