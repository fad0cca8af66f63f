// The DOM itself: construction, lookup and conversion to and from nlohmann's DOM.
#include "json/value.hpp"

#include <utility>

#include <cstdint>
#include <type_traits>

namespace zentik::json {

// A default Value holds the variant's first alternative, which is Null, and its positions are
// unknown.
Value Value::null() { return Value{}; }

// The argument's static type selects the variant alternative here and in the factories below, and
// with it the kind. Positions stay at 0 until the parser sets them.
Value Value::boolean(bool b) {
    Value v;
    v.data_ = b;
    return v;
}

// The sign isn't checked, so a non-negative number passed here stays Int rather than UInt.
Value Value::integer(std::int64_t i) {
    Value v;
    v.data_ = i;
    return v;
}

Value Value::uinteger(std::uint64_t u) {
    Value v;
    v.data_ = u;
    return v;
}

Value Value::number(double d) {
    Value v;
    v.data_ = d;
    return v;
}

Value Value::string(std::string s) {
    Value v;
    v.data_ = std::move(s);
    return v;
}

Value Value::array(std::vector<Value> items) {
    Value v;
    v.data_ = std::move(items);
    return v;
}

Value Value::object(std::vector<Member> members) {
    // kind() reads the payload's index as a Kind.
    static_assert(
        std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(Kind::Null), Data>, std::monostate>);
    // Null, UInt and Object sit at the start, middle and end of the list, so a kind inserted or
    // moved on one side alone is likely to stop the build.
    static_assert(
        std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(Kind::UInt), Data>, std::uint64_t>);
    static_assert(
        std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(Kind::Object), Data>, std::vector<Member>>);
    Value v;
    v.data_ = std::move(members);
    return v;
}

// Returns a reference into this value, or to a shared empty string that lives for the whole
// program when the kind differs. The first sort ends with the value or its next assignment.
const std::string& Value::as_string() const {
    static const std::string kNone;
    const auto* p = std::get_if<std::string>(&data_);
    return p ? *p : kNone;
}

const std::vector<Value>& Value::items() const {
    static const std::vector<Value> kNone;
    const auto* p = std::get_if<std::vector<Value>>(&data_);
    return p ? *p : kNone;
}

const std::vector<Member>& Value::members() const {
    static const std::vector<Member> kNone;
    const auto* p = std::get_if<std::vector<Member>>(&data_);
    return p ? *p : kNone;
}

// A linear search in text order, so with a repeated key the earliest wins. On a value that isn't
// an object, members() is empty and the result is nullptr.
const Value* Value::find(std::string_view key) const {
    for (const auto& m : members())
        if (m.first == key) return &m.second;
    return nullptr;
}

// The key stays in the object after its value is moved out. A second call for the same key
// therefore finds that member again and returns a null Value, not nullopt, even if a later
// duplicate still holds data.
std::optional<Value> Value::take(std::string_view key) {
    auto* members = std::get_if<std::vector<Member>>(&data_);
    if (!members) return std::nullopt;
    for (auto& m : *members)
        if (m.first == key) return std::exchange(m.second, Value::null());
    return std::nullopt;
}

// Converts recursively and copies the strings. Positions have no counterpart there and are
// dropped.
Json Value::to_json() const {
    switch (kind()) {
        case Kind::Null: return Json(nullptr);
        case Kind::Bool: return Json(as_bool());
        case Kind::Int: return Json(as_int());
        case Kind::UInt: return Json(as_uint());
        case Kind::Float: return Json(as_float());
        case Kind::String: return Json(as_string());
        case Kind::Array: {
            Json out = Json::array();
            for (const auto& item : items()) out.push_back(item.to_json());
            return out;
        }
        case Kind::Object: {
            Json out = Json::object();
            // The check keeps the first of several equal keys, in agreement with find:
            // {"a":1,"a":2} becomes {"a":1}. It also spares converting the duplicates.
            for (const auto& [key, value] : members())
                if (!out.contains(key)) out.emplace(key, value.to_json());
            return out;
        }
    }
    return Json(nullptr);
}

// The result has no positions, so messages about it carry no place.
Value Value::from_json(const Json& j) {
    switch (j.type()) {
        case Json::value_t::boolean: return boolean(j.get<bool>());
        case Json::value_t::number_integer: {
            // Non-negative integers are unsigned, as the parser makes them.
            auto i = j.get<std::int64_t>();
            // A signed 5 becomes UInt and -5 stays Int, which keeps kind() the same as for parsed
            // text.
            return i < 0 ? integer(i) : uinteger(static_cast<std::uint64_t>(i));
        }
        case Json::value_t::number_unsigned: return uinteger(j.get<std::uint64_t>());
        case Json::value_t::number_float: return number(j.get<double>());
        case Json::value_t::string: return string(j.get<std::string>());
        case Json::value_t::array: {
            std::vector<Value> items;
            items.reserve(j.size());
            for (const auto& item : j) items.push_back(from_json(item));
            return array(std::move(items));
        }
        case Json::value_t::object: {
            std::vector<Member> members;
            members.reserve(j.size());
            // Members follow the iteration order of the source, whose keys are already unique.
            for (const auto& [key, value] : j.items()) members.emplace_back(key, from_json(value));
            return object(std::move(members));
        }
        // Takes null and also the types that have no Kind here, such as binary.
        default: return null();
    }
}

}  // namespace zentik::json
