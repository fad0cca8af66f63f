#pragma once
// Decoding of command arguments: one key at a time, in the order the command
// declares them, stopping at the first failure before the command runs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "json/value.hpp"

namespace zentik::commands {

// The request body as the bridge hands it over: a JSON value, or raw bytes.
struct Body {
    json::Value value = json::Value::object({});
    bool bytes = false;
};

// Argument kinds. Each has `type` and `decode(value) -> Result<type>`, whose
// error is the conversion message ("invalid type: …, expected …").
struct Text {
    using type = std::string;
    static Result<type> decode(const json::Value& v) { return json::read_string(v); }
};
struct Int {
    using type = std::int64_t;
    static Result<type> decode(const json::Value& v) { return json::read_i64(v); }
};
struct UInt {
    using type = std::uint64_t;
    static Result<type> decode(const json::Value& v) { return json::read_u64(v); }
};
struct SmallCount {
    using type = std::uint32_t;
    static Result<type> decode(const json::Value& v) { return json::read_u32(v); }
};
struct Flag {
    using type = bool;
    static Result<type> decode(const json::Value& v) { return json::read_bool(v); }
};
struct TextList {
    using type = std::vector<std::string>;
    static Result<type> decode(const json::Value& v) { return json::read_string_list(v); }
};
// A whole record; T provides `static Result<T> from_arg(const json::Value&)`.
template <class T>
struct Rec {
    using type = T;
    static Result<type> decode(const json::Value& v) { return T::from_arg(v); }
};
// Missing or null means "not given"; any other value must be a valid S.
template <class S>
struct Opt {
    using type = std::optional<typename S::type>;
    static constexpr bool optional = true;
    static Result<type> decode(const json::Value& v) {
        auto r = S::decode(v);
        if (!r.ok()) return std::move(r).take_error();
        return type(std::move(r).value());
    }
};

template <class S>
concept OptionalArg = requires {
    S::optional;
};

// "invalid args `{key}` for command `{command}`: {detail}"
std::string arg_error(std::string_view key, std::string_view command, std::string_view detail);
std::string missing_key_detail(std::string_view command, std::string_view key);
std::string bytes_payload_detail(std::string_view command, std::string_view key);

// Looks up one key and decodes it as S.
template <class S>
Result<typename S::type> decode_arg(const Body& body, std::string_view command, std::string_view key) {
    if (body.bytes) return err(ErrorCode::invalid_args, arg_error(key, command, bytes_payload_detail(command, key)));
    const json::Value* v = body.value.is_object() ? body.value.find(key) : nullptr;
    if constexpr (OptionalArg<S>) {
        if (!v || v->is_null()) return typename S::type{};
    } else {
        if (!v) return err(ErrorCode::invalid_args, arg_error(key, command, missing_key_detail(command, key)));
    }
    auto r = S::decode(*v);
    if (!r.ok()) return err(ErrorCode::invalid_args, arg_error(key, command, r.error()));
    return std::move(r).value();
}

}  // namespace zentik::commands
