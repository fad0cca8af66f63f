#pragma once
// Strict JSON reading for everything that comes from outside: partner answers
// (Jira, Google, Graph, the vendor service) and command arguments.
//
// The DOM keeps every member of an object in text order, duplicates included,
// and the place where each value ends, so that readers can fail on a repeated
// key and say where a fault is instead of silently keeping the last duplicate.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace zentik::json {

// What results and records are written as: keys keep the order they were set in.
using Json = nlohmann::ordered_json;

struct Position {
    std::size_t line = 0;    // 1-based; 0 when unknown (values built in code)
    std::size_t column = 0;  // 1-based column of the last character read for the value

    bool operator==(const Position&) const = default;
};

class Value;
using Member = std::pair<std::string, Value>;

class Value {
public:
    enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };

    Value() = default;
    static Value null();
    static Value boolean(bool b);
    static Value integer(std::int64_t i);    // negative integers
    static Value uinteger(std::uint64_t u);  // non-negative integers
    static Value number(double d);           // numbers written with a fraction or exponent
    static Value string(std::string s);
    static Value array(std::vector<Value> items);
    static Value object(std::vector<Member> members);

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_object() const { return kind() == Kind::Object; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_string() const { return kind() == Kind::String; }

    // Each gives its kind's value, or false, 0, "" or an empty list for another kind.
    bool as_bool() const { return get_or<bool>(false); }
    std::int64_t as_int() const { return get_or<std::int64_t>(0); }
    std::uint64_t as_uint() const { return get_or<std::uint64_t>(0); }
    double as_float() const { return get_or<double>(0); }
    const std::string& as_string() const;
    const std::vector<Value>& items() const;
    const std::vector<Member>& members() const;

    // First member with this key, or nullptr. Readers that must refuse duplicates use ObjectReader.
    const Value* find(std::string_view key) const;
    // Moves the first member with this key out (leaving null in its place), so
    // that a large member is not copied; nothing when there is none.
    std::optional<Value> take(std::string_view key);

    Position position() const { return pos_.unpack(); }
    void set_position(Position p) { pos_ = PackedPosition::pack(p); }
    // Where reading stood just before the value's first character (its column
    // is that of the character before it); type errors about an array or an
    // object found where something else was expected are placed here.
    Position start_position() const { return start_.unpack(); }
    void set_start_position(Position p) { start_ = PackedPosition::pack(p); }
    // For a member's value: where reading stood after the member's key and the
    // blanks after it; a repeated key is reported here.
    Position key_position() const { return key_pos_.unpack(); }
    void set_key_position(Position p) { key_pos_ = PackedPosition::pack(p); }

    // Conversions to and from nlohmann's DOM (a duplicate key keeps its first
    // value); from_json serves tests only.
    Json to_json() const;
    static Value from_json(const Json& j);

    // serde-style description of what was found, used in "invalid type: {}, expected {}":
    // `null`, `boolean \`true\``, `integer \`5\``, `floating point \`90.5\``, `string "90"`,
    // `sequence`, `map`.
    std::string describe() const;

private:
    // A page from a partner holds thousands of nodes, so a node keeps one
    // payload (the alternatives in the order of Kind) and its three positions
    // in 32-bit halves: no text read here reaches 4 GiB, and a larger number
    // is held at the largest value rather than wrapped.
    struct PackedPosition {
        std::uint32_t line = 0;
        std::uint32_t column = 0;

        static std::uint32_t narrow(std::size_t n) {
            return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
        }
        static PackedPosition pack(Position p) { return {narrow(p.line), narrow(p.column)}; }
        Position unpack() const { return {line, column}; }
    };
    using Data = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                              std::vector<Value>, std::vector<Member>>;

    template <class T>
    T get_or(T fallback) const {
        const T* p = std::get_if<T>(&data_);
        return p ? *p : fallback;
    }

    Data data_;
    PackedPosition pos_;
    PackedPosition start_;
    PackedPosition key_pos_;
};

// An optional field as it goes to the interface: its value, or null.
template <class T>
Json or_null(const std::optional<T>& v) {
    if (!v) return nullptr;
    return Json(*v);
}

// Parses one JSON text. Syntax errors read "{message} at line {} column {}".
// Trailing non-blank text is an error ("trailing characters").
Result<Value> parse(std::string_view text);

// How read errors are completed: with " at line {} column {}" (answers read
// from text) or without it (command arguments, values built in code).
enum class Where { WithPosition, NoPosition };

std::string with_position(std::string message, Position pos, Where where);

// "invalid type: {v.describe()}, expected {expected}", completed per `where`.
std::string type_error(const Value& v, std::string_view expected, Where where);
// "invalid value: {v.describe()}, expected {expected}", completed per `where`.
std::string value_error(const Value& v, std::string_view expected, Where where);

// Typed scalar reading with the fixed message forms:
//   "invalid type: {found}, expected {expected}"
//   "invalid value: {found}, expected {expected}" (an integer outside the target range)
// Integers accept only JSON integers (no fraction, no exponent).
Result<std::string> read_string(const Value& v, Where where = Where::NoPosition);
Result<bool> read_bool(const Value& v, Where where = Where::NoPosition);
Result<std::int64_t> read_i64(const Value& v, Where where = Where::NoPosition);
Result<std::uint64_t> read_u64(const Value& v, Where where = Where::NoPosition);
Result<std::uint32_t> read_u32(const Value& v, Where where = Where::NoPosition);
Result<std::int32_t> read_i32(const Value& v, Where where = Where::NoPosition);
Result<double> read_f64(const Value& v, Where where = Where::NoPosition);
Result<std::vector<std::string>> read_string_list(const Value& v, Where where = Where::NoPosition);

// Reads the fields of one record (a JSON object) by name.
//
//   ObjectReader r(value, "JiraStatus", Where::WithPosition);
//   if (!r.ok()) return r.error();              // not an object: "invalid type: ..., expected struct JiraStatus"
//   auto name = r.required_string("name");
//   auto id = r.optional_string("id");
//   ...
//   if (auto e = r.finish()) return *e;        // first failure, in the order fields were asked for
//
// Rules: keys are matched exactly; keys never asked for are ignored whatever
// their value; a key that was asked for and occurs twice fails with
// "duplicate field `{}`"; a missing required key fails with "missing field `{}`"
// (placed at the end of the object); an optional key that is absent or null
// gives no value. After the first failure every further read returns an empty
// value and finish() reports that first failure.
//
// Records may also be given as an array of their field values in declaration
// order (serde's sequence form): pass the field names in declaration order to
// the constructor's `fields` for that; an array of the wrong length fails with
// "invalid length {}, expected {}".
class ObjectReader {
public:
    ObjectReader(const Value& v, std::string record_name, Where where = Where::NoPosition,
                 std::vector<std::string> fields = {});

    bool ok() const { return !error_.has_value(); }
    const std::string& error() const { return *error_; }
    // The first failure; for a record given as an array, also an array longer
    // than the record (reported only when nothing else failed, as it is found
    // after the last field).
    std::optional<std::string> finish() const { return error_ ? error_ : surplus_; }

    // The raw member for a key (after the duplicate check), or nullptr when absent.
    const Value* get(std::string_view key);

    std::string required_string(std::string_view key);
    std::optional<std::string> optional_string(std::string_view key);
    bool required_bool(std::string_view key);
    std::optional<bool> optional_bool(std::string_view key);
    std::int64_t required_i64(std::string_view key);
    std::optional<std::int64_t> optional_i64(std::string_view key);
    std::uint64_t required_u64(std::string_view key);  // tests and benchmarks only
    std::optional<std::uint64_t> optional_u64(std::string_view key);
    std::optional<double> optional_f64(std::string_view key);
    // Absent -> empty; null -> type error. Tests and benchmarks only.
    std::vector<std::string> string_list_or_empty(std::string_view key);

    // Nested record or list: the callback reads it and returns its error, if any.
    template <class F>
    void required_with(std::string_view key, F&& read) {
        const Value* v = get_required(key);
        if (v) fail_if(read(*v));
    }
    template <class F>
    void optional_with(std::string_view key, F&& read) {
        const Value* v = get(key);
        if (v && !v->is_null()) fail_if(read(*v));
    }

    // Records a failure coming from a nested reader.
    void fail(std::string message);
    void fail_if(const std::optional<std::string>& message) {
        if (message) fail(*message);
    }
    Where where() const { return where_; }

private:
    const Value* get_required(std::string_view key);
    void fail_at(std::string message, Position pos);
    const Value* object() const { return from_array_ ? &*from_array_ : obj_; }

    const Value* obj_ = nullptr;
    std::string name_;
    Where where_;
    std::vector<std::string> fields_;
    std::optional<Value> from_array_;  // the array form turned into an object
    std::size_t array_length_ = 0;     // items in the array form
    std::optional<std::string> error_;
    std::optional<std::string> surplus_;  // the array form had more items than fields
};

}  // namespace zentik::json
