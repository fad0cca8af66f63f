// Typed reading of single values, with the fixed message forms.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace zentik::json {

// A line of 0 marks a value built in code, for which no place is printed even when one is asked
// for.
std::string with_position(std::string message, Position pos, Where where) {
    if (where == Where::NoPosition || pos.line == 0) return message;
    message += " at line ";
    message += std::to_string(pos.line);
    message += " column ";
    message += std::to_string(pos.column);
    return message;
}

namespace {

// Where a read fault about this value is placed: a scalar is read whole
// before its type is judged; an array or object is judged on its opening
// bracket, before it is consumed.
Position error_position(const Value& v) { return (v.is_array() || v.is_object()) ? v.start_position() : v.position(); }

}  // namespace

// Takes the position from error_position, so a wrong scalar is reported at its end and a wrong
// array or object at its start.
std::string type_error(const Value& v, std::string_view expected, Where where) {
    std::string m = "invalid type: " + v.describe() + ", expected ";
    m += expected;
    return with_position(std::move(m), error_position(v), where);
}

// For a value of the right kind that lies outside the accepted range, such as -1 read as u32.
std::string value_error(const Value& v, std::string_view expected, Where where) {
    std::string m = "invalid value: " + v.describe() + ", expected ";
    m += expected;
    return with_position(std::move(m), error_position(v), where);
}

namespace {

// An integer of type T from any JSON integer, or the matching error.
template <class T>
Result<T> read_integer(const Value& v, Where where, const char* name) {
    using L = std::numeric_limits<T>;
    // Both integer kinds are accepted whatever the target's sign, because the parser stores
    // non-negative numbers as UInt and negative ones as Int. A read of i32 from "5" thus goes
    // through the UInt branch.
    switch (v.kind()) {
        case Value::Kind::Int: {
            const std::int64_t i = v.as_int();
            // Signed and unsigned targets are compared separately, so that a negative number is
            // never converted to a huge unsigned one before the range check.
            if constexpr (L::is_signed) {
                if (i >= static_cast<std::int64_t>(L::min()) && i <= static_cast<std::int64_t>(L::max()))
                    return static_cast<T>(i);
            } else {
                if (i >= 0 && static_cast<std::uint64_t>(i) <= static_cast<std::uint64_t>(L::max()))
                    return static_cast<T>(i);
            }
            return err(value_error(v, name, where));
        }
        case Value::Kind::UInt: {
            const std::uint64_t u = v.as_uint();
            // The maximum is non-negative for any target, so the widening cast is exact. As i64,
            // 9223372036854775807 passes and 9223372036854775808 is a value error.
            if (u <= static_cast<std::uint64_t>(L::max())) return static_cast<T>(u);
            return err(value_error(v, name, where));
        }
        // A float lands here even when it is whole, so 5.0 is a type error and not the integer 5.
        default: return err(type_error(v, name, where));
    }
}

}  // namespace

Result<std::string> read_string(const Value& v, Where where) {
    // The kind must be tested first, since as_string gives an empty string for another kind and
    // would hide the mismatch.
    if (!v.is_string()) return err(type_error(v, "a string", where));
    return v.as_string();
}

Result<bool> read_bool(const Value& v, Where where) {
    if (v.kind() != Value::Kind::Bool) return err(type_error(v, "a boolean", where));
    return v.as_bool();
}

Result<std::int64_t> read_i64(const Value& v, Where where) { return read_integer<std::int64_t>(v, where, "i64"); }
Result<std::uint64_t> read_u64(const Value& v, Where where) { return read_integer<std::uint64_t>(v, where, "u64"); }
Result<std::uint32_t> read_u32(const Value& v, Where where) { return read_integer<std::uint32_t>(v, where, "u32"); }
Result<std::int32_t> read_i32(const Value& v, Where where) { return read_integer<std::int32_t>(v, where, "i32"); }

// Accepts all three number kinds, because "90" is parsed as an integer. Integers beyond 2^53 may
// be rounded: 9007199254740993 becomes 9007199254740992.
Result<double> read_f64(const Value& v, Where where) {
    switch (v.kind()) {
        case Value::Kind::Float: return v.as_float();
        case Value::Kind::Int: return static_cast<double>(v.as_int());
        case Value::Kind::UInt: return static_cast<double>(v.as_uint());
        default: return err(type_error(v, "f64", where));
    }
}

// Stops at the first item that isn't a string, null included, and returns that item's error with
// its own position. No partial list is returned; an empty array gives an empty list.
Result<std::vector<std::string>> read_string_list(const Value& v, Where where) {
    if (!v.is_array()) return err(type_error(v, "a sequence", where));
    std::vector<std::string> out;
    out.reserve(v.items().size());
    for (const auto& item : v.items()) {
        auto s = read_string(item, where);
        if (!s.ok()) return std::move(s).take_error();
        out.push_back(std::move(s).value());
    }
    return out;
}

}  // namespace zentik::json
