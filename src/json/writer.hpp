#pragma once
// Writing JSON text straight from values that are at hand (the columns of a
// statement, the fields of a record), without building a DOM first.
//
// The text is exactly what nlohmann's dump(-1, ' ', false, replace) writes for
// the same value, byte for byte: compact, keys in the order written, text
// that is not valid UTF-8 replaced by U+FFFD as that dump replaces it. A reply
// written here therefore reads the same to the page and to zentik-invoke as
// one built as a DOM.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace zentik::json {

// JSON text that Writer wrote (or that a DOM was dumped to with the same
// settings): UTF-8, with any invalid input already replaced.
struct Rendered {
    std::string text;
};

// Appends `s` as a JSON string, quotes included.
void append_string(std::string& out, std::string_view s);

// Appends JSON text written as above with every character outside ASCII (and
// DEL) escaped as \uXXXX, surrogate pairs above U+FFFF: what the same dump
// writes with ensure_ascii. `utf8_json` must be such text.
void append_ascii(std::string& out, std::string_view utf8_json);

// A DOM's text as Writer writes it, or escaped to ASCII.
std::string dump_text(const Json& value, bool ensure_ascii);

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void begin_object() {
        separate();
        out_ += '{';
        comma_ = false;
    }
    void end_object() {
        out_ += '}';
        comma_ = true;
    }
    void begin_array() {
        separate();
        out_ += '[';
        comma_ = false;
    }
    void end_array() {
        out_ += ']';
        comma_ = true;
    }
    // A member's key; its value follows.
    void key(std::string_view k) {
        separate();
        append_string(out_, k);
        out_ += ':';
        comma_ = false;
    }

    void string(std::string_view s) {
        separate();
        append_string(out_, s);
        comma_ = true;
    }
    void integer(std::int64_t v);
    void boolean(bool b) {
        separate();
        out_ += b ? "true" : "false";
        comma_ = true;
    }
    void null() {
        separate();
        out_ += "null";
        comma_ = true;
    }
    void string_or_null(const std::optional<std::string>& s) {
        if (s)
            string(*s);
        else
            null();
    }

    // key() then the value.
    void member(std::string_view k, std::string_view s) {
        key(k);
        string(s);
    }
    void member(std::string_view k, const char* s) { member(k, std::string_view(s)); }
    void member(std::string_view k, std::int64_t v) {
        key(k);
        integer(v);
    }
    // A flag is written with member_bool, never as a number.
    void member(std::string_view k, bool b) = delete;
    void member_bool(std::string_view k, bool b) {
        key(k);
        boolean(b);
    }
    void member_or_null(std::string_view k, const std::optional<std::string>& s) {
        key(k);
        string_or_null(s);
    }

private:
    void separate() {
        if (comma_) out_ += ',';
    }

    std::string& out_;
    bool comma_ = false;  // a value was written at this level: the next one needs a comma
};

}  // namespace zentik::json
