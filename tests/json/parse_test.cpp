/*
 * Tests the JSON parser and its Value type: which texts are accepted, how numbers are classified,
 * the exact message and position of each fault, and conversion to and from nlohmann's DOM.
 * Accepted texts are checked by converting the Value and dumping it, while tests of duplicates,
 * number kinds and positions look at the Value itself, because the DOM cannot show them all. Lines
 * count from 1, and columns count the bytes read so far on the line, so column 0 means nothing on
 * it has been read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "json/value.hpp"

namespace zentik::json {
namespace {

struct Good {
    std::string text;
    std::string dump;  // nlohmann's rendering of the parsed value
};

TEST(JsonParse, AcceptsValidTexts) {
    // An exponent or a fraction makes a number a float, so 1E2 dumps as 100.0. Underflow is
    // accepted and 1e-400 becomes 0.0, while the overflowing 1e400 is refused in the table of bad
    // texts. Object keys keep their text order, b before a.
    const Good cases[] = {
        {"null", "null"},
        {" true ", "true"},
        {"\n\tfalse\r\n", "false"},
        {"0", "0"},
        {"-1", "-1"},
        {"1.5", "1.5"},
        {"1E2", "100.0"},
        {"-2.5e-3", "-0.0025"},
        {"1e-400", "0.0"},
        {R"("a\"b\\c\/d\b\f\n\r\t")", R"("a\"b\\c/d\b\f\n\r\t")"},
        {R"("\u00e9\u20AC")", "\"\u00e9\u20ac\""},
        {R"("\ud83d\ude00")", "\"\U0001F600\""},
        {"\"\xF0\x9F\x98\x80 \xE2\x82\xAC\"", "\"\U0001F600 \u20ac\""},
        {R"("\u0000")", R"("\u0000")"},
        {"[]", "[]"},
        {"{}", "{}"},
        {R"([1,[2,{"a":null}], "x"])", R"([1,[2,{"a":null}],"x"])"},
        {R"({"b":1,"a":2})", R"({"b":1,"a":2})"},
        // A repeated key keeps its first value when converted to nlohmann's DOM.
        {R"({"a":1,"a":2})", R"({"a":1})"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.text);
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
        EXPECT_EQ(v->to_json().dump(), c.dump) << c.text;
    }
}

// Repeated keys all stay in members, in the order of the text, and find returns the first match or
// nullptr. This is what lets a reader notice duplicates that the converted DOM no longer shows.
TEST(JsonParse, KeepsEveryMemberInTextOrder) {
    auto v = parse(R"({"a":1,"b":true,"a":"x"})");
    ASSERT_TRUE(v.ok()) << v.error();
    ASSERT_EQ(v->members().size(), 3u);
    EXPECT_EQ(v->members()[0].first, "a");
    EXPECT_EQ(v->members()[2].first, "a");
    EXPECT_EQ(v->members()[2].second.as_string(), "x");
    ASSERT_NE(v->find("a"), nullptr);
    EXPECT_EQ(v->find("a")->as_uint(), 1u);
    EXPECT_EQ(v->find("c"), nullptr);
}

TEST(JsonParse, KeepsIntegersExactAtTheEdges) {
    constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
    constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
    constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();

    // Only the field that belongs to kind is compared; the other two are left at zero.
    struct Case {
        std::string text;
        Value::Kind kind;
        std::int64_t i;
        std::uint64_t u;
        double d;
    };
    // The sign picks the integer kind: zero and above is UInt even where it would fit a signed
    // type, and below zero is Int. One step past either end turns to Float and may round:
    // -9223372036854775809 becomes -9223372036854775808.0, the nearest double.
    const Case cases[] = {
        {"0", Value::Kind::UInt, 0, 0, 0},
        {"9223372036854775807", Value::Kind::UInt, 0, static_cast<std::uint64_t>(i64max), 0},
        {"9223372036854775808", Value::Kind::UInt, 0, 9223372036854775808ull, 0},
        {"18446744073709551615", Value::Kind::UInt, 0, u64max, 0},
        {"-1", Value::Kind::Int, -1, 0, 0},
        {"-9223372036854775808", Value::Kind::Int, i64min, 0, 0},
        // Past the integer ranges and "-0" the value is a float, as in serde_json.
        {"18446744073709551616", Value::Kind::Float, 0, 0, 18446744073709551616.0},
        {"-9223372036854775809", Value::Kind::Float, 0, 0, -9223372036854775808.0},
        {"-0", Value::Kind::Float, 0, 0, -0.0},
        {"90.0", Value::Kind::Float, 0, 0, 90.0},
        {"9e1", Value::Kind::Float, 0, 0, 90.0},
    };
    for (const auto& c : cases) {
        auto v = parse(c.text);
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
        // Asserted before the switch because the accessor used there is chosen from the expected
        // kind.
        ASSERT_EQ(v->kind(), c.kind) << c.text;
        switch (c.kind) {
            case Value::Kind::Int: EXPECT_EQ(v->as_int(), c.i) << c.text; break;
            case Value::Kind::UInt: EXPECT_EQ(v->as_uint(), c.u) << c.text; break;
            default:
                EXPECT_EQ(v->as_float(), c.d) << c.text;
                // -0.0 and 0.0 compare equal, so the sign bit needs its own check for the "-0"
                // case.
                EXPECT_EQ(std::signbit(v->as_float()), std::signbit(c.d)) << c.text;
        }
    }
}

struct Bad {
    std::string text;
    std::string message;
};

TEST(JsonParse, RejectsBadTextsWithPlacedMessages) {
    const Bad cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {"NaN", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"True", "expected value at line 1 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.a", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ea", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"[1,2]]", "trailing characters at line 1 column 6"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{,}", "key must be a string at line 1 column 2"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"("a\qb")", "invalid escape at line 1 column 4"},
        {R"("\u12G4")", "invalid escape at line 1 column 7"},
        {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        // Invalid UTF-8 in a string is found when the string ends.
        {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
        {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},
        {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},
        {"{\"k\xFF\":1}", "invalid unicode code point at line 1 column 5"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.text);
        ASSERT_FALSE(v.ok()) << c.text;
        EXPECT_EQ(v.error(), c.message) << c.text;
    }
}

TEST(JsonParse, PlacesFaultsOnLaterLines) {
    const std::string text = "{\n"
                             "  \"a\": 1,\n"
                             "  \"b\": [true,\n"
                             "        nul]\n"
                             "}\n";
    auto v = parse(text);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error(), "expected ident at line 4 column 12");

    auto eof = parse("{\n  \"a\": [\n");
    ASSERT_FALSE(eof.ok());
    EXPECT_EQ(eof.error(), "EOF while parsing a list at line 3 column 0");
}

// Each value carries three positions: its last byte, the column just before its first byte, and,
// for a member, the column just before the colon after its key. Readers can place faults from
// these without going back to the text.
TEST(JsonParse, RecordsWhereEachValueStartsAndEnds) {
    const std::string text = "{\n"
                             "  \"a\": 1,\n"
                             "  \"bb\" : [true, \"x\"]\n"
                             "}";
    auto v = parse(text);
    ASSERT_TRUE(v.ok()) << v.error();
    const Value& a = v->members()[0].second;
    EXPECT_EQ(a.position(), (Position{2, 8}));
    EXPECT_EQ(a.start_position(), (Position{2, 7}));
    // The closing quote is at column 5 with the colon right after it.
    EXPECT_EQ(a.key_position(), (Position{2, 5}));
    const Value& bb = v->members()[1].second;
    // The key's closing quote is at column 6, but the space before the colon counts too, giving 7.
    EXPECT_EQ(bb.key_position(), (Position{3, 7}));
    // The bracket opens at column 10, so the start is recorded as 9.
    EXPECT_EQ(bb.start_position(), (Position{3, 9}));
    EXPECT_EQ(bb.position(), (Position{3, 20}));
    EXPECT_EQ(bb.items()[1].position(), (Position{3, 19}));
    EXPECT_EQ(v->position(), (Position{4, 1}));
}

// 127 nested arrays are accepted and the 128th opening bracket is refused, so the fault is at
// column 128. The limit bounds the depth of recursion for hostile or broken input.
TEST(JsonParse, LimitsNestingDepth) {
    const std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse(ok).ok());
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    auto v = parse(deep);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error(), "recursion limit exceeded at line 1 column 128");
    // Far deeper input fails the same way instead of exhausting the stack.
    auto very = parse(std::string(100000, '{'));
    // Braces alone never get near the limit: the second one stands where a key must be, so parsing
    // stops at column 2. The run of brackets below is what reaches the limit.
    ASSERT_FALSE(very.ok());
    EXPECT_EQ(very.error(), "key must be a string at line 1 column 2");
    auto arrays = parse(std::string(100000, '['));
    ASSERT_FALSE(arrays.ok());
    EXPECT_EQ(arrays.error(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonConvert, FromNlohmannKeepsKindsAndOrder) {
    // Covers each kind, with a negative number, a plain integer and the largest unsigned value, so
    // a conversion that went through a signed or floating type would show.
    Json j = Json::parse(R"({"z":-3,"a":[1,2.5,"s",true,null],"m":{"k":18446744073709551615}})");
    Value v = Value::from_json(j);
    ASSERT_TRUE(v.is_object());
    ASSERT_EQ(v.members().size(), 3u);
    EXPECT_EQ(v.members()[0].first, "z");
    EXPECT_EQ(v.members()[0].second.kind(), Value::Kind::Int);
    const auto& items = v.find("a")->items();
    ASSERT_EQ(items.size(), 5u);
    // A non-negative integer from the DOM becomes UInt, the same rule as for parsed text.
    EXPECT_EQ(items[0].kind(), Value::Kind::UInt);
    EXPECT_EQ(items[1].kind(), Value::Kind::Float);
    EXPECT_EQ(items[2].kind(), Value::Kind::String);
    EXPECT_EQ(items[3].kind(), Value::Kind::Bool);
    EXPECT_EQ(items[4].kind(), Value::Kind::Null);
    EXPECT_EQ(v.find("m")->find("k")->as_uint(), std::numeric_limits<std::uint64_t>::max());
    // Converting back must give an equal DOM, so nothing was lost on the way in.
    EXPECT_EQ(v.to_json(), j);
}

// take hands over the first member with the key and leaves the object's size and order as they
// were. A missing key, or a value that is not an object, gives no value instead of failing.
TEST(JsonValue, TakeMovesTheFirstMemberOut) {
    auto parsed = parse(R"({"cmd":"x","args":{"note":"long"},"args":2})");
    ASSERT_TRUE(parsed.ok());
    Value v = std::move(parsed).value();
    auto args = v.take("args");
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(args->to_json(), Json::parse(R"({"note":"long"})"));
    // Its place holds null; a later member of the same key is left alone.
    EXPECT_EQ(v.to_json(), Json::parse(R"({"cmd":"x","args":null})"));
    // Checked through members because to_json shows only the first args, now null. Index 2 still
    // being the second args proves that the taken slot was not erased.
    EXPECT_EQ(v.members().at(2).second.as_uint(), 2u);
    EXPECT_FALSE(v.take("missing").has_value());
    Value text = Value::string("s");
    EXPECT_FALSE(text.take("args").has_value());
}

}  // namespace
}  // namespace zentik::json
