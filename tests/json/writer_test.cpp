// The JSON writer: the same bytes as the DOM's dump, in both of the forms the
// program sends (UTF-8 for zentik-invoke, ASCII-escaped for pages).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json/writer.hpp"

namespace zentik::json {
namespace {

// An indent of -1 selects the compact one-line form. The replace handler puts U+FFFD in place of
// invalid UTF-8; the default handler would throw, and the broken texts below could not be
// compared.
std::string dom_dump(const Json& v, bool ascii) { return v.dump(-1, ' ', ascii, Json::error_handler_t::replace); }

std::string written(std::string_view s) {
    std::string out;
    Writer(out).string(s);
    return out;
}

// Texts a stored worklog or meeting may hold, from plain to broken.
const std::vector<std::string>& odd_texts() {
    // The text with a NUL needs its explicit length of 12, or construction from the literal would
    // stop after "nul ". The literal before the lone "A" is split because a hex escape takes in as
    // many hex digits as follow, so \x82A would be read as one escape.
    static const std::vector<std::string> texts = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        "controls \x01\x02\x1f tab\t newline\n return\r backspace\b formfeed\f",
        std::string("nul \0 inside", 12),
        "delete \x7f",
        "Latin é ü ß, Greek λ, Cyrillic ж",
        "CJK 日本語",
        "emoji \xF0\x9F\x98\x80 and flag \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
        "highest \xF4\x8F\xBF\xBF",
        "separators \xE2\x80\xA8 and \xE2\x80\xA9",
        "BOM \xEF\xBB\xBF and replacement \xEF\xBF\xBD",
        "lone \xFF byte",
        "continuation \x80 alone",
        "cut \xE2\x82",
        "cut at end \xF0\x9F\x98",
        "cut then ASCII \xE2\x82"
        "A",
        "overlong \xC0\xAF and \xE0\x80\xAF",
        "surrogate \xED\xA0\x80\xED\xB0\x80",
        "above range \xF4\x90\x80\x80",
        "\xC3",
        "\xC3\x28",
        "mixed \xE2\x82\xAC\xFF\xE2\x82\xAC",
    };
    return texts;
}

TEST(JsonWriter, StringsAreWrittenAsTheDomDumpsThem) {
    for (const auto& s : odd_texts()) {
        // The ASCII form is used for the trace so that a failure message stays readable even when
        // the text holds control characters or broken bytes.
        SCOPED_TRACE(dom_dump(Json(s), true));
        const std::string utf8 = written(s);
        EXPECT_EQ(utf8, dom_dump(Json(s), false));
        std::string ascii;
        // The ASCII form is made from the writer's UTF-8 output, not from the raw text. Broken
        // bytes have already been replaced by then, so this checks the two steps chained together.
        append_ascii(ascii, utf8);
        EXPECT_EQ(ascii, dom_dump(Json(s), true));
    }
}

TEST(JsonWriter, RandomBytesAreWrittenAsTheDomDumpsThem) {
    // Bytes drawn mostly from the ranges where UTF-8 decoding decides things.
    std::mt19937 rng(29);
    // Ranges are half open, and each is picked with about equal chance whatever its width, so lead
    // and continuation bytes meet often. The range 0x7F to 0x80 holds just DEL, and the last holds
    // bytes that never occur in valid UTF-8.
    const std::vector<std::pair<int, int>> ranges = {{0x00, 0x20}, {0x20, 0x7F}, {0x7F, 0x80}, {0x80, 0xC0},
                                                     {0xC0, 0xE0}, {0xE0, 0xF0}, {0xF0, 0xF8}, {0xF8, 0x100}};
    for (int round = 0; round < 5000; ++round) {
        std::string s;
        // Lengths run from 0 to 11, so the empty string is covered too. The generator has a fixed
        // seed and its raw output is reduced with a remainder, so a failing round number names the
        // same bytes on the next run.
        const int n = static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) {
            const auto& [lo, hi] = ranges[rng() % ranges.size()];
            s += static_cast<char>(lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo)));
        }
        const std::string utf8 = written(s);
        ASSERT_EQ(utf8, dom_dump(Json(s), false)) << "round " << round;
        std::string ascii;
        append_ascii(ascii, utf8);
        ASSERT_EQ(ascii, dom_dump(Json(s), true)) << "round " << round;
    }
}

// The calls pass no commas or colons, so the writer has to place them itself: between members,
// after a nested container closes, and not inside an empty one. A key call must be followed by
// exactly one value or container.
TEST(JsonWriter, NestedValuesAreWrittenAsTheDomDumpsThem) {
    std::string out;
    Writer w(out);
    w.begin_array();
    w.begin_object();
    w.member("id", std::int64_t{0});
    w.member("min", std::numeric_limits<std::int64_t>::min());
    w.member("max", std::numeric_limits<std::int64_t>::max());
    w.member("text", "caf\xC3\xA9");
    w.member_or_null("none", std::nullopt);
    w.member_or_null("some", std::string("x"));
    w.member_bool("yes", true);
    w.member_bool("no", false);
    w.key("list");
    w.begin_array();
    w.end_array();
    w.key("object");
    w.begin_object();
    w.end_object();
    w.key("numbers");
    w.begin_array();
    w.integer(-1);
    w.integer(2);
    w.null();
    w.end_array();
    w.end_object();
    w.begin_object();
    w.end_object();
    w.string("last");
    w.end_array();

    // The comparison is by bytes, so members are added in the order in which they were written
    // above. That order is not alphabetical, which means the DOM has to keep insertion order for
    // the texts to match. A new member must go into both halves at the same place.
    Json first = Json::object();
    first["id"] = std::int64_t{0};
    first["min"] = std::numeric_limits<std::int64_t>::min();
    first["max"] = std::numeric_limits<std::int64_t>::max();
    first["text"] = "caf\xC3\xA9";
    first["none"] = nullptr;
    first["some"] = "x";
    first["yes"] = true;
    first["no"] = false;
    first["list"] = Json::array();
    first["object"] = Json::object();
    first["numbers"] = Json::array({-1, 2, nullptr});
    const Json dom = Json::array({first, Json::object(), "last"});
    EXPECT_EQ(out, dom_dump(dom, false));
    EXPECT_EQ(dump_text(dom, false), dom_dump(dom, false));
    EXPECT_EQ(dump_text(dom, true), dom_dump(dom, true));
}

TEST(JsonWriter, AsciiFormEscapesOnlyInsideStrings) {
    std::string ascii;
    // The raw literals contain escapes already spelled out, which must pass through without their
    // backslashes being doubled. The middle literal is not raw, so it supplies real bytes: DEL, é
    // and an emoji. The emoji is U+1F600, above the 16-bit range, so it becomes the surrogate pair
    // d83d and de00. Brackets, numbers and keywords outside the strings stay as they are.
    append_ascii(ascii, R"({"k\u00e9y":"\u007f)"
                        "\x7f\xC3\xA9\xF0\x9F\x98\x80"
                        R"(","n":[1,true,null]})");
    EXPECT_EQ(ascii, R"({"k\u00e9y":"\u007f\u007f\u00e9\ud83d\ude00","n":[1,true,null]})");
}

}  // namespace
}  // namespace zentik::json
