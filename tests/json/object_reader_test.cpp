/*
 * Tests how ObjectReader turns a parsed Value into a typed record and words the faults it meets.
 * Most table cases run text through summary, which parses it, hands the value to read_status and
 * flattens the outcome into one string, so a case is just a pair of strings. Nested readers return
 * an optional error that the outer reader takes over as its own. A reader is built first, its
 * fields are asked for in turn, and finish then gives the first error or nothing. The later tests
 * drive a reader directly to check its state after a failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace zentik::json {
namespace {

// A small record family read the way partner records are read: a nested
// record that may also come as an array, a list, optional and required fields.
struct Category {
    std::string key;
    std::optional<std::string> name;
};

struct Status {
    std::string name;
    std::optional<std::string> id;
    std::optional<Category> category;
    std::vector<std::string> labels;
    std::optional<std::int64_t> spent;
    std::uint64_t count = 0;
    bool done = false;
};

// Returns the error text, or nullopt on success. The names given to the reader also allow the
// array form, matched by index: ["K",null] gives key K and no name. On failure out may be partly
// filled, so the caller must discard it.
std::optional<std::string> read_category(const Value& v, Where where, Category& out) {
    ObjectReader r(v, "Category", where, {"key", "name"});
    if (!r.ok()) return r.error();
    out.key = r.required_string("key");
    out.name = r.optional_string("name");
    return r.finish();
}

// No element names are passed here, so an array is refused as a wrong type: [1] gives "invalid
// type: sequence". The order of the calls below decides which fault is reported when there are
// several.
Result<Status> read_status(const Value& v, Where where) {
    ObjectReader r(v, "Status", where);
    // A wrong outer type is already an error once the reader is built, so it is returned before a
    // field is asked for.
    if (!r.ok()) return err(r.error());
    Status s;
    s.name = r.required_string("name");
    s.id = r.optional_string("id");
    // The callback runs only for a present, non-null category. Passing r.where() on keeps nested
    // messages in the same style, with or without a position, and the record is stored only if
    // reading it raised no error.
    r.optional_with("category", [&](const Value& c) {
        Category cat;
        auto e = read_category(c, r.where(), cat);
        if (!e) s.category = cat;
        return e;
    });
    s.labels = r.string_list_or_empty("labels");
    s.spent = r.optional_i64("spent");
    s.count = r.required_u64("count");
    s.done = r.required_bool("done");
    // The getters give empty or zero values after a failure, so this check is what keeps a
    // half-read Status from being returned as a good one.
    if (auto e = r.finish()) return err(*e);
    return s;
}

// The prefixes tell the stages apart: "syntax: " for text that does not parse, "error: " for a
// record that does not fit. A dash marks an optional field without a value, so an absent spent
// differs from spent=0.
std::string summary(const std::string& text, Where where = Where::WithPosition) {
    auto v = parse(text);
    if (!v.ok()) return "syntax: " + v.error();
    auto s = read_status(*v, where);
    if (!s.ok()) return "error: " + s.error();
    std::string out = "name=" + s->name + " id=" + s->id.value_or("-") + " cat=";
    out += s->category ? s->category->key + "/" + s->category->name.value_or("-") : "-";
    out += " labels=[";
    for (std::size_t i = 0; i < s->labels.size(); ++i) out += (i ? "," : "") + s->labels[i];
    out += "] spent=" + (s->spent ? std::to_string(*s->spent) : "-");
    out += " count=" + std::to_string(s->count) + " done=" + (s->done ? "1" : "0");
    return out;
}

struct Case {
    std::string text;
    std::string expected;
};

TEST(ObjectReader, ReadsRecordsAndPlacesEveryFault) {
    // Holds the two required fields that most cases do not care about. It is 21 characters long,
    // so in {"name":"A", + B + ,"category": the nested value starts at column 46, which is the
    // base for many columns below.
    const std::string B = R"("count":1,"done":true)";
    // Positions follow the kind of fault. A missing field is placed at the closing brace of its
    // object, as in column 23 for a brace, the 21 characters of B and a brace. A duplicate is
    // placed at the end of the second key, and a wrong scalar at its last character: "x" over
    // columns 46 to 48 gives 48. A sequence of the wrong type is placed just before its bracket,
    // hence column 0 for [1].
    const Case cases[] = {
        {"{\"name\":\"A\"," + B + "}", "name=A id=- cat=- labels=[] spent=- count=1 done=1"},
        {R"({"id":"7","name":"A","category":{"name":"N","key":"K"},"labels":["a","b"],"spent":-90,)"
         R"("count":18446744073709551615,"done":false})",
         "name=A id=7 cat=K/N labels=[a,b] spent=-90 count=18446744073709551615 done=0"},
        // Absent and null optional fields both give no value.
        {R"({"name":"A","id":null,"category":null,"spent":null,"count":0,"done":true})",
         "name=A id=- cat=- labels=[] spent=- count=0 done=1"},
        // Keys matched after their escapes are decoded.
        {"{\"na\\u006de\":\"A\"," + B + "}", "name=A id=- cat=- labels=[] spent=- count=1 done=1"},
        // The array form of a nested record.
        {"{\"name\":\"A\"," + B + ",\"category\":[\"K\",null]}",
         "name=A id=- cat=K/- labels=[] spent=- count=1 done=1"},

        {"{" + B + "}", "error: missing field `name` at line 1 column 23"},
        {R"({"Name":"A",)" + B + "}", "error: missing field `name` at line 1 column 34"},
        {"{\"name\":\"A\"," + B + ",\"category\":{\"name\":\"N\"}}", "error: missing field `key` at line 1 column 57"},
        {"{\"name\":\"A\",\"name\":\"B\"," + B + "}", "error: duplicate field `name` at line 1 column 18"},
        {"{\"name\":\"A\",\"na\\u006de\":\"B\"," + B + "}", "error: duplicate field `name` at line 1 column 23"},
        {"{\"name\":\"A\"," + B + ",\"category\":{\"key\":\"K\",\"key\":\"L\"}}",
         "error: duplicate field `key` at line 1 column 61"},
        {"{\"name\":\"A\"," + B + ",\"category\":\"x\"}",
         "error: invalid type: string \"x\", expected struct Category at line 1 column 48"},
        {"{\"name\":\"A\"," + B + ",\"category\":[\"K\"]}",
         "error: invalid length 1, expected struct Category with 2 elements at line 1 column 50"},
        {"{\"name\":\"A\"," + B + ",\"category\":[\"K\",\"N\",3]}", "error: trailing characters at line 1 column 55"},
        {"{\"name\":\"A\"," + B + ",\"category\":[1,\"N\"]}",
         "error: invalid type: integer `1`, expected a string at line 1 column 47"},
        {"{\"name\":\"A\"," + B + ",\"labels\":null}",
         "error: invalid type: null, expected a sequence at line 1 column 47"},
        {"{\"name\":\"A\"," + B + ",\"labels\":[\"a\",2]}",
         "error: invalid type: integer `2`, expected a string at line 1 column 49"},
        {"{\"name\":\"A\"," + B + ",\"spent\":90.0}",
         "error: invalid type: floating point `90.0`, expected i64 at line 1 column 46"},
        {R"({"name":"A","count":-1,"done":true})",
         "error: invalid value: integer `-1`, expected u64 at line 1 column 22"},
        {R"({"name":"A","count":1,"done":"yes"})",
         "error: invalid type: string \"yes\", expected a boolean at line 1 column 34"},
        {"{\"name\":null," + B + "}", "error: invalid type: null, expected a string at line 1 column 12"},
        {"[1]", "error: invalid type: sequence, expected struct Status at line 1 column 0"},
        {"\"x\"", "error: invalid type: string \"x\", expected struct Status at line 1 column 3"},
        {"null", "error: invalid type: null, expected struct Status at line 1 column 4"},
        // The first failure in the order the fields are asked for wins.
        {R"({"done":"y","count":"x"})", "error: missing field `name` at line 1 column 24"},
    };
    for (const auto& c : cases) EXPECT_EQ(summary(c.text), c.expected) << c.text;
}

TEST(ObjectReader, IgnoresUnknownKeysWhateverTheirValue) {
    // Repeated keys are tolerated when unknown, both x here and y inside it, and the name nested
    // in x is not taken for the record's own. NAME also counts as unknown because keys match by
    // exact case.
    const std::string text = R"({"x":{"name":1,"deep":[1,{"y":null,"y":2}]},"name":"A","z":[[]],"w":3.5,"v":"s",)"
                             R"("u":null,"t":false,"count":1,"done":true,"NAME":5,"x":"again","big":1e300})";
    EXPECT_EQ(summary(text), "name=A id=- cat=- labels=[] spent=- count=1 done=1");
}

TEST(ObjectReader, PlacesFaultsOnTheirLine) {
    const std::string text = "{\n"
                             "  \"name\": \"A\",\n"
                             "  \"count\": 1,\n"
                             "  \"done\": true,\n"
                             "  \"category\": {\n"
                             "    \"key\": 7\n"
                             "  }\n"
                             "}\n";
    EXPECT_EQ(summary(text), "error: invalid type: integer `7`, expected a string at line 6 column 12");
    const std::string missing = "{\n  \"name\": \"A\",\n  \"count\": 1\n}";
    EXPECT_EQ(summary(missing), "error: missing field `done` at line 4 column 1");
}

// With NoPosition the wording can change too, not just the suffix: a third category element is
// "trailing characters" with a position but "invalid length 3" without one.
TEST(ObjectReader, CommandArgumentsCarryNoPosition) {
    const Case cases[] = {
        {R"({"count":1,"done":true})", "error: missing field `name`"},
        {R"({"name":"A","count":1,"done":true,"category":["K","N",3]})",
         "error: invalid length 3, expected fewer elements in array"},
        {R"({"name":"A","count":1,"done":true,"category":[]})",
         "error: invalid length 0, expected struct Category with 2 elements"},
        {R"({"name":"A","count":1.5,"done":true})", "error: invalid type: floating point `1.5`, expected u64"},
    };
    for (const auto& c : cases) EXPECT_EQ(summary(c.text, Where::NoPosition), c.expected) << c.text;
}

// The first error sticks: later getters return an empty value or nullptr even for good fields, a
// later fail does not replace the message, and finish can be called again with the same result.
TEST(ObjectReader, StopsReadingAfterTheFirstFailure) {
    auto v = parse(R"({"name":5,"count":1,"done":true})");
    ASSERT_TRUE(v.ok());
    ObjectReader r(*v, "Status", Where::WithPosition);
    EXPECT_EQ(r.required_string("name"), "");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.required_u64("count"), 0u);
    EXPECT_EQ(r.get("done"), nullptr);
    r.fail("later failure");
    ASSERT_TRUE(r.finish().has_value());
    EXPECT_EQ(*r.finish(), "invalid type: integer `5`, expected a string at line 1 column 9");
}

// The nested reader's error becomes the outer reader's error, and an absent key is reported under
// its own name.
TEST(ObjectReader, RequiredWithRunsTheNestedReaderOrReportsTheKey) {
    auto v = parse(R"({"items":[{"k":"a"},{"k":"b"},{"q":1}]})");
    ASSERT_TRUE(v.ok());
    std::vector<std::string> seen;
    // Stops at the first bad item but keeps the earlier ones, so the third item, lacking k, leaves
    // a and b in seen. Column 37 is that item's closing brace.
    auto read_items = [&](const Value& list) -> std::optional<std::string> {
        if (!list.is_array()) return type_error(list, "a sequence", Where::WithPosition);
        for (const auto& item : list.items()) {
            ObjectReader ir(item, "Item", Where::WithPosition);
            auto k = ir.required_string("k");
            if (auto e = ir.finish()) return e;
            seen.push_back(k);
        }
        return std::nullopt;
    };
    ObjectReader r(*v, "Page", Where::WithPosition);
    r.required_with("items", read_items);
    ASSERT_TRUE(r.finish().has_value());
    EXPECT_EQ(*r.finish(), "missing field `k` at line 1 column 37");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));

    // A second reader can work on the same value, since reading does not use it up. With pages
    // absent, the fault is placed at the outer closing brace, column 39.
    ObjectReader absent(*v, "Page", Where::WithPosition);
    absent.required_with("pages", read_items);
    ASSERT_TRUE(absent.finish().has_value());
    EXPECT_EQ(*absent.finish(), "missing field `pages` at line 1 column 39");
}

// An empty array is too short for a one-name reader, and the message uses the singular, unlike "2
// elements" for Category.
TEST(ObjectReader, SingleFieldRecordsSayElement) {
    auto v = parse("[]");
    ASSERT_TRUE(v.ok());
    ObjectReader r(*v, "One", Where::NoPosition, {"a"});
    EXPECT_EQ(r.get("a"), nullptr);
    ASSERT_TRUE(r.finish().has_value());
    EXPECT_EQ(*r.finish(), "invalid length 0, expected struct One with 1 element");
}

}  // namespace
}  // namespace zentik::json
