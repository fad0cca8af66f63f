/*
 * Runs table-driven checks on the typed JSON readers and on how a value describes itself. A case's
 * text goes through parse, the resulting value goes to one wrapped reader, and the outcome,
 * success or error, is turned into a single string that is compared with the expected one. Because
 * error texts are compared in full, wording, backticks and the position suffix are all part of the
 * contract. The later tests skip the parser: they build values directly, so they cover values
 * without a position, the suffix helper and the wording for each kind of value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace zentik::json {
namespace {

// Each reader's result as text, so that one table covers every reader.
using Reader = std::function<std::string(const Value&, Where)>;

// Wraps a reader with any result type in the common signature. The reader is captured by value, so
// the returned function does not depend on the argument's lifetime. A failed result becomes
// "error: " plus its message, and it has to be tested first because the code below dereferences
// the result.
template <class F>
Reader show(F read) {
    return [read](const Value& v, Where w) -> std::string {
        auto r = read(v, w);
        if (!r.ok()) return "error: " + r.error();
        // Dereferencing gives a reference, so the type is decayed before the comparison. With if
        // constexpr the branches that do not fit are dropped at compile time; otherwise
        // std::to_string would be instantiated for strings and lists and fail to build.
        if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, std::string>) {
            return "ok: " + *r;
        } else if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, std::vector<std::string>>) {
            // The space goes before each item, so an empty list gives "ok:" with nothing after it,
            // and a and b give "ok: a b".
            std::string out = "ok:";
            for (const auto& s : *r) out += " " + s;
            return out;
        } else {
            // Booleans reach std::to_string as int, so false shows as "ok: 0". Doubles get six
            // decimals, so 5 read as f64 shows as "ok: 5.000000".
            return "ok: " + std::to_string(*r);
        }
    };
}

const Reader kString = show(read_string);
const Reader kBool = show(read_bool);
const Reader kI64 = show(read_i64);
const Reader kU64 = show(read_u64);
const Reader kU32 = show(read_u32);
const Reader kI32 = show(read_i32);
const Reader kF64 = show(read_f64);
const Reader kList = show(read_string_list);

struct Case {
    std::string text;
    Reader reader;
    Where where;
    std::string expected;
};

TEST(JsonRead, ScalarsWithTheFixedMessages) {
    const auto P = Where::WithPosition;
    const auto N = Where::NoPosition;
    // For a scalar the column counts the characters up to its end: "90" with its quotes ends at
    // column 4, and the 1 in ["a",1] at column 6. Integers outside both the signed and unsigned
    // 64-bit ranges turn into floating point, which changes the error from "invalid value" to
    // "invalid type": 9223372036854775808 still fits u64 and is reported as an integer, while
    // -9223372036854775809 is not.
    const Case cases[] = {
        {R"("90")", kString, P, "ok: 90"},
        {R"("90")", kI64, P, R"(error: invalid type: string "90", expected i64 at line 1 column 4)"},
        {R"("90")", kI64, N, R"(error: invalid type: string "90", expected i64)"},
        {"90.5", kI64, P, "error: invalid type: floating point `90.5`, expected i64 at line 1 column 4"},
        {"90.0", kI64, P, "error: invalid type: floating point `90.0`, expected i64 at line 1 column 4"},
        {"9e1", kI64, N, "error: invalid type: floating point `90.0`, expected i64"},
        {"null", kString, N, "error: invalid type: null, expected a string"},
        {"null", kBool, P, "error: invalid type: null, expected a boolean at line 1 column 4"},
        {"true", kString, P, "error: invalid type: boolean `true`, expected a string at line 1 column 4"},
        {"false", kBool, P, "ok: 0"},
        {"1", kBool, N, "error: invalid type: integer `1`, expected a boolean"},
        // Arrays and objects are judged on their opening bracket.
        {"[1]", kString, P, "error: invalid type: sequence, expected a string at line 1 column 0"},
        {"  {}", kBool, P, "error: invalid type: map, expected a boolean at line 1 column 2"},
        {R"("a\"b\n")", kI64, P, R"(error: invalid type: string "a\"b\n", expected i64 at line 1 column 8)"},
        {"9223372036854775807", kI64, P, "ok: 9223372036854775807"},
        {"9223372036854775808", kI64, P,
         "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
        {"-9223372036854775808", kI64, P, "ok: -9223372036854775808"},
        {"-9223372036854775809", kI64, N, "error: invalid type: floating point `-9223372036854776000.0`, expected i64"},
        {"18446744073709551615", kU64, N, "ok: 18446744073709551615"},
        {"18446744073709551616", kU64, N, "error: invalid type: floating point `18446744073709552000.0`, expected u64"},
        {"-1", kU64, N, "error: invalid value: integer `-1`, expected u64"},
        {"-0", kU64, N, "error: invalid type: floating point `-0.0`, expected u64"},
        {"4294967295", kU32, N, "ok: 4294967295"},
        {"4294967296", kU32, N, "error: invalid value: integer `4294967296`, expected u32"},
        {"-1", kU32, P, "error: invalid value: integer `-1`, expected u32 at line 1 column 2"},
        {"-2147483648", kI32, N, "ok: -2147483648"},
        {"2147483648", kI32, N, "error: invalid value: integer `2147483648`, expected i32"},
        {"5", kF64, N, "ok: 5.000000"},
        {"-5", kF64, N, "ok: -5.000000"},
        {"2.5", kF64, N, "ok: 2.500000"},
        {R"("x")", kF64, P, R"(error: invalid type: string "x", expected f64 at line 1 column 3)"},
        {R"(["a", "b"])", kList, P, "ok: a b"},
        {"[]", kList, P, "ok:"},
        {R"(["a",1])", kList, P, "error: invalid type: integer `1`, expected a string at line 1 column 6"},
        {R"("a")", kList, P, R"(error: invalid type: string "a", expected a sequence at line 1 column 3)"},
        {"null", kList, N, "error: invalid type: null, expected a sequence"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.text);
        // The assertion ends the whole test on a parse failure, because the next line dereferences
        // the value.
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
        EXPECT_EQ(c.reader(*v, c.where), c.expected) << c.text;
    }
}

TEST(JsonRead, ValuesBuiltInCodeHaveNoPosition) {
    // Asking for a position is not enough to get one: a value that did not come from the parser
    // yields the bare message.
    EXPECT_EQ(read_string(Value::uinteger(7), Where::WithPosition).error(),
              "invalid type: integer `7`, expected a string");
    // A non-negative integer made as signed reads like any other.
    EXPECT_EQ(*read_u32(Value::integer(7)), 7u);
    EXPECT_EQ(read_u32(Value::integer(-7)).error(), "invalid value: integer `-7`, expected u32");
}

// A default-constructed Position counts as unknown, so nothing is appended even when a position is
// requested.
TEST(JsonRead, WithPositionAppendsOnlyKnownPlaces) {
    EXPECT_EQ(with_position("m", Position{3, 9}, Where::WithPosition), "m at line 3 column 9");
    EXPECT_EQ(with_position("m", Position{3, 9}, Where::NoPosition), "m");
    EXPECT_EQ(with_position("m", Position{}, Where::WithPosition), "m");
}

TEST(JsonDescribe, NamesWhatWasFound) {
    struct D {
        Value v;
        std::string text;
    };
    // Floating point values appear in plain decimal notation, never with an exponent, and keep a
    // ".0" when whole, so 1e-7 becomes 0.0000001 and 90.0 stays distinct from the integer 90. In
    // strings, quotes, backslashes and control characters are escaped, while accented letters and
    // the euro sign pass through.
    const D cases[] = {
        {Value::null(), "null"},
        {Value::boolean(true), "boolean `true`"},
        {Value::boolean(false), "boolean `false`"},
        {Value::integer(-5), "integer `-5`"},
        {Value::uinteger(18446744073709551615ull), "integer `18446744073709551615`"},
        {Value::number(90.5), "floating point `90.5`"},
        {Value::number(90.0), "floating point `90.0`"},
        {Value::number(0.1), "floating point `0.1`"},
        {Value::number(-0.0), "floating point `-0.0`"},
        {Value::number(1e-7), "floating point `0.0000001`"},
        {Value::number(1.25e-5), "floating point `0.0000125`"},
        {Value::number(1e21), "floating point `1000000000000000000000.0`"},
        {Value::number(123456.789), "floating point `123456.789`"},
        {Value::string("90"), "string \"90\""},
        {Value::string("a\"b\\c\n\t\r\x01\x7f"), R"(string "a\"b\\c\n\t\r\u{1}\u{7f}")"},
        {Value::string("\u00e9\u20ac"), "string \"\u00e9\u20ac\""},
        {Value::array({Value::null()}), "sequence"},
        {Value::object({}), "map"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.describe(), c.text);
}

}  // namespace
}  // namespace zentik::json
