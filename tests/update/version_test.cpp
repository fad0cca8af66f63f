/*
 * Checks version parsing and ordering through a table of pairs and two direct parsing tests. Each
 * pair is parsed first and then compared, so a parse failure is reported as such and not as a
 * wrong order.
 */
#include <gtest/gtest.h>

#include "update/version.hpp"

namespace zentik::update {
namespace {

struct OrderCase {
    const char* a;
    const char* b;
    int expected;  // sign of a <=> b
};

class VersionOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrder, ComparesBySemanticVersionPrecedence) {
    const auto& c = GetParam();
    auto a = parse_version(c.a);
    auto b = parse_version(c.b);
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    const auto order = compare_versions(*a, *b);
    // Reduces the comparison result to -1, 0 or 1 so that it can be matched with the table's
    // integer.
    const int sign = order < 0 ? -1 : (order > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.expected) << c.a << " vs " << c.b;
}

// Numeric parts compare as numbers, so 0.10.0 beats 0.9.9 and beta.11 beats beta.2. A pre-release
// ranks below its release, a shorter identifier list below a longer one with the same start, and
// numbers below words. Build metadata does not count, so 0.6.1+build.7 equals 0.6.1.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionOrder,
    ::testing::Values(OrderCase{"0.6.2", "0.6.1", 1}, OrderCase{"0.6.1", "0.6.1", 0}, OrderCase{"0.6.0", "0.6.1", -1},
                      OrderCase{"0.10.0", "0.9.9", 1}, OrderCase{"1.0.0", "0.99.99", 1},
                      OrderCase{"0.6.2-beta.1", "0.6.1", 1}, OrderCase{"0.6.1-rc.1", "0.6.1", -1},
                      OrderCase{"1.0.0-alpha", "1.0.0-alpha.1", -1}, OrderCase{"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},
                      OrderCase{"1.0.0-beta.11", "1.0.0-beta.2", 1}, OrderCase{"1.0.0-rc.1", "1.0.0-beta.11", 1},
                      OrderCase{"0.6.1+build.7", "0.6.1", 0}));

TEST(VersionParse, RejectsWhatIsNotASemanticVersion) {
    // The "v" prefix is refused here, so a manifest version such as "v0.6.2" must lose it before
    // parsing.
    for (const char* text :
         {"", "0.6", "0.6.1.2", "01.6.1", "0.6.x", "v0.6.1", "0.6.1-", "0.6.1-01", "0.6.1+", "0.6.1-a..b", " 0.6.1"}) {
        auto v = parse_version(text);
        ASSERT_FALSE(v.ok()) << text;
        EXPECT_EQ(v.error(), "invalid semantic version `" + std::string(text) + "`");
    }
}

TEST(VersionParse, KeepsPreReleaseAndBuildParts) {
    auto v = parse_version("1.2.3-rc.1+linux.5");
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 2u);
    EXPECT_EQ(v->patch, 3u);
    // Pre-release identifiers are split at the dots and kept as text, while the build part stays
    // one string.
    EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->build, "linux.5");
    EXPECT_EQ(v->to_string(), "1.2.3-rc.1+linux.5");
}

}  // namespace
}  // namespace zentik::update
