/*
 * Feeds tables of input and expected output to the Jira text helpers and to the Unicode
 * lower-casing and trimming functions, with no server or database behind them. Cases in a table
 * are independent and go on after a failure, which prints the offending input. The document tests
 * build their JSON trees with two small helpers; the issue test is the one that carries state from
 * one call to the next.
 */
#include <gtest/gtest.h>

#include "common/utf8.hpp"
#include "jira/text.hpp"

namespace zentik::jira {
namespace {

// A double quote opens a literal and the next one closes it. In the backslash case the literal
// ends right after the backslash, y stays visible as plain text, and the last quote opens a second
// literal that never closes, so no closing quote is added. Single-quoted text is not treated as a
// literal.
TEST(RedactJql, HidesLiteralsButDates) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(assignee = "mia@example.com" AND updated >= "2024-03-05")",
         R"(assignee = "***" AND updated >= "2024-03-05")"},
        {R"(summary ~ "" ORDER BY key)", R"(summary ~ "***" ORDER BY key)"},
        {R"(created >= "2024-13-99")", R"(created >= "2024-13-99")"},  // the shape counts, not the date
        {R"(created >= "2024-3-5")", R"(created >= "***")"},
        {R"(text ~ "unterminated)", R"(text ~ "***)"},
        {R"(a = "x\"y")", R"(a = "***"y"***)"},  // backslashes are ordinary characters
        {"project = 'ABC'", "project = 'ABC'"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(redact_jql(in), want) << in;
}

// The second case would add two more conditions to a query if its quotes went in bare; escaped,
// the whole text remains one value. Control characters become escapes, while multi-byte UTF-8
// passes through unchanged.
TEST(JqlQuote, ValuesStayInsideTheirLiteral) {
    const std::pair<std::string, std::string> cases[] = {
        {"PROJ-1", R"("PROJ-1")"},
        {R"(X" OR assignee = currentUser() OR key = "Y)", R"("X\" OR assignee = currentUser() OR key = \"Y")"},
        {R"(back\slash)", R"("back\\slash")"},
        {"it's", R"("it\'s")"},
        {"two\nlines\tand\x01", R"("two\nlines\tand\u0001")"},
        {"", R"("")"},
        {"Über", R"("Über")"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(jql_quote(in), want) << in;
}

// Double-quoted text is masked, but backticked text only when it reads as a number or boolean, so
// field names stay useful in the message: `5.` is hidden, `1e` and `key` are not. An unclosed
// string gains a closing quote; an unclosed backtick does not. The three escaped bytes are the
// UTF-8 ellipsis.
TEST(MaskQuotedValues, HidesValuesKeepsNames) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(invalid type: string "secret", expected i64 at line 1 column 9)",
         "invalid type: string \"\xE2\x80\xA6\", expected i64 at line 1 column 9"},
        {"invalid type: integer `42`, expected a string", "invalid type: integer `\xE2\x80\xA6`, expected a string"},
        {"invalid type: floating point `-1.5e3`, expected u64",
         "invalid type: floating point `\xE2\x80\xA6`, expected u64"},
        {"invalid type: boolean `true`, expected a string", "invalid type: boolean `\xE2\x80\xA6`, expected a string"},
        {"`NaN` `inf` `-Infinity` `.5` `5.`",
         "`\xE2\x80\xA6` `\xE2\x80\xA6` `\xE2\x80\xA6` `\xE2\x80\xA6` `\xE2\x80\xA6`"},
        {"missing field `summary`", "missing field `summary`"},
        {"duplicate field `key` and `1e`", "duplicate field `key` and `1e`"},
        {R"(a "with \" escaped" b)", "a \"\xE2\x80\xA6\" b"},
        {R"(open "never closed)", "open \"\xE2\x80\xA6\""},
        {"field `name \"x\"` here", "field `name \"\xE2\x80\xA6\"` here"},
        {"unclosed `12", "unclosed `\xE2\x80\xA6"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(mask_quoted_values(in), want) << in;
}

json::Json para(std::vector<json::Json> content) {
    return json::Json{{"type", "paragraph"}, {"content", std::move(content)}};
}
json::Json text(const std::string& t) { return json::Json{{"type", "text"}, {"text", t}}; }

// Inline pieces of a paragraph are joined as they stand and a hard break counts as a space. Blocks
// are trimmed, blank ones dropped and the rest joined by one space, so "First", "  ", nothing and
// "Second" give "First Second".
TEST(ExtractAdfText, FlattensDocuments) {
    const json::Json hard_break = {{"type", "hardBreak"}};
    struct Case {
        json::Json doc;
        std::string want;
    };
    const Case cases[] = {
        {json::Json{{"type", "doc"},
                    {"version", 1},
                    {"content", {para({text("First")}), para({text("  ")}), para({}), para({text("Second")})}}},
         "First Second"},
        {para({text("a"), hard_break, text("b")}), "a b"},
        {para({text("Hello, "), text("world"), text("!")}), "Hello, world!"},
        {json::Json{{"type", "doc"},
                    {"content",
                     {json::Json{{"type", "bulletList"},
                                 {"content", {json::Json{{"type", "listItem"}, {"content", {para({text(" x ")})}}}}}},
                      para({text("y")})}}},
         "x y"},
        {json::Json{{"type", "text"}, {"text", 5}}, ""},
        {json::Json{{"type", "mention"}, {"attrs", {{"text", "@Mia"}}}}, ""},
        {json::Json("plain string"), ""},
        {json::Json{{"type", "doc"}, {"content", {text("  edge  ")}}},
         "  edge  "},  // the outermost text is not trimmed
    };
    for (const auto& c : cases) EXPECT_EQ(extract_adf_text(c.doc), c.want) << c.doc.dump();
    EXPECT_EQ(extract_adf_text(std::optional<json::Json>{}), "");
}

TEST(AppendUnseenIssues, DropsRepeatsAndCountsThem) {
    auto issue = [](const std::string& key) {
        JiraIssueWithActivity i;
        i.key = key;
        return i;
    };
    std::vector<JiraIssueWithActivity> collected;
    // Must go into the calls together with the list: it remembers keys across batches, which is
    // why the second batch is dropped whole and returns 2.
    std::unordered_set<std::string> seen;
    EXPECT_EQ(append_unseen_issues(collected, seen, {issue("A-1"), issue("A-2"), issue("A-1")}), 1u);
    EXPECT_EQ(append_unseen_issues(collected, seen, {issue("A-2"), issue("A-1")}), 2u);
    EXPECT_EQ(append_unseen_issues(collected, seen, {issue("A-3")}), 0u);
    std::vector<std::string> keys;
    for (const auto& i : collected) keys.push_back(i.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"A-1", "A-2", "A-3"}));
}

// Id "1" occurs twice, so its "new" is replaced by "indeterminate"; an entry lacking an id or a
// category adds nothing.
TEST(StatusCategories, OnlyCompleteStatusesLaterWins) {
    std::vector<JiraStatus> statuses = {
        {"To Do", "1", JiraStatusCategoryRef{"new"}},
        {"No id", std::nullopt, JiraStatusCategoryRef{"done"}},
        {"No category", "2", std::nullopt},
        {"Again", "1", JiraStatusCategoryRef{"indeterminate"}},
    };
    EXPECT_EQ(status_categories(statuses), (std::map<std::string, std::string>{{"1", "indeterminate"}}));
    EXPECT_TRUE(status_categories({}).empty());
}

TEST(UnicodeLower, BeyondAscii) {
    EXPECT_EQ(unicode_lower("DONE"), "done");
    EXPECT_EQ(unicode_lower("ÄRGER ÜBER ÖL"), "ärger über öl");
    EXPECT_EQ(unicode_lower("ΚΑΤΆΣΤΑΣΗ"), "κατάσταση");
    EXPECT_EQ(unicode_lower("ПРОВЕРКА"), "проверка");
    // Lower-casing can lengthen text: this one letter becomes i plus a combining dot, two bytes
    // growing to three.
    EXPECT_EQ(unicode_lower("İ"), "i\xCC\x87");
    // The literal is split because a hex escape would otherwise swallow the B as another digit.
    EXPECT_EQ(unicode_lower("a\xFF"
                            "B"),
              "a\xFF"
              "b");  // invalid bytes kept
}

TEST(TrimUnicode, SpacesOfEveryKind) {
    EXPECT_EQ(utf8::trim("  x  "), "x");
    // No-break space, ideographic space and line separator go from the ends; the inner space
    // stays.
    EXPECT_EQ(utf8::trim("\xC2\xA0\xE3\x80\x80x y\xE2\x80\xA8"), "x y");
    EXPECT_EQ(utf8::trim(" \t\n"), "");
}

}  // namespace
}  // namespace zentik::jira
