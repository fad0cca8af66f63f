/*
 * Pins down how the UTF-8 helpers judge raw bytes and how they count and cut text by character
 * instead of by byte. The first test runs a table of accepted and rejected strings; the second
 * works on one string that mixes characters of one to four bytes.
 */
#include "common/utf8.hpp"
#include "secure_store/utf8.hpp"

#include <gtest/gtest.h>

namespace zentik::secure_store {
namespace {

TEST(Utf8, ValidatesStrictly) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9t\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {std::string("a\0b", 3), true},
        {"\xC3", false},              // cut short
        {"\x80", false},              // stray continuation
        {"\xC0\xAF", false},          // overlong '/'
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82"
         "A",
         false},
        {"\xFF", false},
    };
    for (const auto& [text, valid] : cases) {
        // PrintToString escapes unprintable bytes, so a failing case can be told apart in the
        // output.
        EXPECT_EQ(utf8::is_valid(text), valid) << ::testing::PrintToString(text);
    }
}

TEST(Utf8, CountsAndSplitsByCharacter) {
    // The text is 1+2+4+1+3 = 11 bytes but five characters; cut by two, the pieces are 3, 5 and 3
    // bytes long.
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80"
                             "b\xE2\x82\xAC";  // a é 😀 b €
    EXPECT_EQ(count_chars(text), 5u);
    EXPECT_EQ(split_chars(text, 2), (std::vector<std::string>{"a\xC3\xA9",
                                                              "\xF0\x9F\x98\x80"
                                                              "b",
                                                              "\xE2\x82\xAC"}));
    EXPECT_EQ(split_chars(text, 5), (std::vector<std::string>{text}));
    // Empty text gives no pieces at all, not one empty piece.
    EXPECT_TRUE(split_chars("", 3).empty());
}

}  // namespace
}  // namespace zentik::secure_store
