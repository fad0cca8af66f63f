/*
 * Gives access to a reply's value as a DOM or as JSON text, whichever form it holds. Mutable
 * access turns written text into a DOM for good, while const access parses it once into a side
 * cache and keeps the text for output. Once converted, output is dumped from the DOM, so edits
 * made through the mutable reference are included.
 */
#include "commands/reply.hpp"

namespace zentik::commands {

json::Json& Reply::value() & {
    if (auto* text = std::get_if<1>(&v_)) {
        // Reuses the DOM of an earlier const read, if there is one, instead of parsing again. The
        // DOM is built before the emplace below, which destroys the text it is parsed from.
        json::Json dom = read_ ? std::move(*read_) : json::Json::parse(text->text);
        read_.reset();
        v_.emplace<0>(std::move(dom));
    }
    // An error reply holds neither form, so this throws std::bad_variant_access; check ok() first.
    return std::get<0>(v_);
}

const json::Json& Reply::value() const& {
    if (const auto* text = std::get_if<1>(&v_)) {
        // The returned reference points into this cache, and a later mutable value() on a written
        // reply empties it.
        if (!read_) read_ = json::Json::parse(text->text);
        return *read_;
    }
    return std::get<0>(v_);
}

// Inside the body the object is an lvalue, so this calls the & overload rather than itself;
// written text is therefore converted before the move.
json::Json&& Reply::value() && { return std::move(value()); }

void Reply::write_value(std::string& out, bool ensure_ascii) const {
    if (const auto* text = std::get_if<1>(&v_)) {
        // The text is already JSON, so it is appended without parsing; only the ASCII form needs a
        // pass over it.
        if (ensure_ascii)
            json::append_ascii(out, text->text);
        else
            out += text->text;
        return;
    }
    out += json::dump_text(std::get<0>(v_), ensure_ascii);
}

}  // namespace zentik::commands
