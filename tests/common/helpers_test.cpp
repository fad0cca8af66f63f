/*
 * Checks small shared helpers for Base64, UTF-8 trimming, ASCII text and the program's own path.
 * Most tests run a table of inputs and expected results, and print the input of a failing row.
 * They share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "common/base64.hpp"
#include "common/self_exe.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace zentik {
namespace {

TEST(Base64, RoundTripsEveryPaddingLength) {
    // One byte pads with two "=", two bytes with one and three with none. The last input needs its
    // explicit length, since the literal starts with a zero byte and would otherwise make an empty
    // string.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff\x10", 3), "AP8Q"},
    };
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(base64::encode(plain), coded);
        auto back = base64::decode(coded);
        ASSERT_TRUE(back.ok()) << coded << ": " << back.error();
        EXPECT_EQ(*back, plain);
    }
}

TEST(Base64, DecodeIsStrict) {
    // Length is judged before characters: " Zg==" has five characters, so its space is not what
    // gets reported.
    const std::pair<const char*, const char*> cases[] = {
        {"Zg=", "invalid Base64: the length is not a multiple of 4"},
        {" Zg==", "invalid Base64: the length is not a multiple of 4"},
        {"Z=g=", "invalid Base64: unexpected character"},
        {"Zg==Zg==", "invalid Base64: unexpected character"},
        {"Zm9-", "invalid Base64: unexpected character"},
        {"Zm9 ", "invalid Base64: unexpected character"},
    };
    for (const auto& [text, message] : cases) {
        auto r = base64::decode(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), message) << text;
    }
}

TEST(Utf8, TrimStopsAtIllFormedBytesAndKeepsInnerSpace) {
    const std::pair<std::string, std::string> cases[] = {
        {"\xE3\x80\x80 a b\t\xC2\xA0", "a b"},
        {"\xA0 x", "\xA0 x"},          // a stray continuation byte is not a space
        {"x \xE2\x80", "x \xE2\x80"},  // nor is a cut-off sequence
        {"\xE2\x80\xA8", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(utf8::trim(in), want);
}

TEST(Text, AsciiCaseAndHex) {
    EXPECT_TRUE(text::iequals_ascii("Content-Type", "content-TYPE"));
    EXPECT_FALSE(text::iequals_ascii("\xC3\x89", "\xC3\xA9"));  // only ASCII letters fold
    EXPECT_TRUE(text::starts_with_ascii_ci("<!doctype html>", "<!DOCTYPE"));
    EXPECT_EQ(text::trim_ascii("\v\f x \r\n"), "x");
    // The zero byte shows that leading zeros stay, two digits to a byte.
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(text::to_hex(bytes, 3), "00ab7f");
    EXPECT_EQ(text::to_hex(bytes, 3, true), "00AB7F");
    EXPECT_EQ(text::hex_value('F'), 15);
    EXPECT_EQ(text::hex_value('g'), -1);
}

TEST(SelfExe, NamesThisTestProgram) {
    auto path = self_exe_path();
    ASSERT_TRUE(path.has_value());
    // Tied to the name of the test binary; renaming the target breaks this.
    EXPECT_EQ(std::filesystem::path(*path).filename(), "test_common");
}

}  // namespace
}  // namespace zentik
