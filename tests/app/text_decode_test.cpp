/*
 * Pins down two lenient text decoders that never reject input: bad percent escapes stay as they
 * are, and bytes that are not UTF-8 become replacement characters.
 */
#include <gtest/gtest.h>

#include "app/text_decode.hpp"

namespace zentik::app {
namespace {

// A bad escape does not stop the scan: in %zz%41 the first part stays and the second still becomes
// A. The %00 row gives its length explicitly, as a plain literal would compare as empty.
TEST(TextDecode, PercentDecodesOnlyWellFormedEscapes) {
    const std::pair<const char*, std::string> cases[] = {
        {"%61bc", "abc"},       {"%2Fx%2f", "/x/"}, {"100%", "100%"},
        {"%4", "%4"},           {"%zz%41", "%zzA"}, {"%00", std::string("\0", 1)},
        {"%C3%A9", "\xC3\xA9"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(percent_decode(in), want) << in;
}

// ED allows only 80 to 9F as its next byte, so in ED A0 80 each byte fails alone and gives three
// replacements.
TEST(TextDecode, ReplacesEachMaximalInvalidSequenceWithOneReplacementCharacter) {
    const std::string r = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC3", r},
        {"\xE2\x82", r},  // truncated three-byte sequence: one replacement
        {"\xE2\x82"
         "A",
         r + "A"},
        {"\xED\xA0\x80", r + r + r},          // surrogate: the lead byte cannot start it
        {"\xC0\xAF", r + r},                  // overlong
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(to_valid_utf8(in), want);
}

}  // namespace
}  // namespace zentik::app
