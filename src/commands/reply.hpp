#pragma once
// What a command answers: its value or its error. Most values are JSON DOMs;
// long listings are written as JSON text straight from their rows instead
// (json::Rendered), so no DOM of thousands of records is built, copied and
// dumped on the way to the page. Both read alike: the bridge and
// zentik-invoke take the text through write_value, and value() reads a
// written reply back into a DOM for whoever wants one.
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/result.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace zentik::commands {

class [[nodiscard]] Reply {
public:
    Reply(json::Json value) : v_(std::in_place_index<0>, std::move(value)) {}
    Reply(json::Rendered text) : v_(std::in_place_index<1>, std::move(text)) {}
    Reply(Error e) : v_(std::in_place_index<2>, std::move(e)) {}

    bool ok() const { return v_.index() != 2; }
    explicit operator bool() const { return ok(); }

    // The value as a DOM; a written reply is read into one on first use.
    json::Json& value() &;
    const json::Json& value() const&;
    json::Json&& value() &&;
    json::Json* operator->() { return &value(); }
    const json::Json* operator->() const { return &value(); }
    json::Json& operator*() & { return value(); }
    const json::Json& operator*() const& { return value(); }

    const std::string& error() const { return std::get<2>(v_).message; }
    ErrorCode code() const { return std::get<2>(v_).code; }
    Error take_error() && { return std::get<2>(std::move(v_)); }

    // Appends the value's JSON text, as the DOM's dump(-1, ' ', ensure_ascii,
    // replace) would write it. Only for a reply that is ok().
    void write_value(std::string& out, bool ensure_ascii) const;

private:
    std::variant<json::Json, json::Rendered, Error> v_;
    // The DOM of a written reply read through a const reference.
    mutable std::optional<json::Json> read_;
};

}  // namespace zentik::commands
