/*
 * Checks how the answer of an update feed turns into no update, an update or an error. The table
 * drives read_feed_answer with a status, a body and a package kind, measured against the running
 * version 0.6.1. The remaining tests call parse_manifest for the optional fields and platform_keys
 * for the order in which entries are looked up. That order ties the parts together, since it
 * decides which url is taken and which keys an error names.
 */
#include <gtest/gtest.h>

#include "update/manifest.hpp"

namespace zentik::update {
namespace {

// A row describes one of three outcomes, tested in this order: a non-empty error, then an empty
// version for no update, then a version with its url. Fields after the deciding one are not looked
// at, so a row with an error leaves them empty.
struct FeedCase {
    const char* name;
    int status;
    const char* body;
    std::optional<std::string> kind;  // the package kind this copy knows, if any
    // Expected: an error text, or no update (version empty), or the update's version and url.
    std::string error;
    // Written without the leading "v", which the feed may carry: "v0.6.2" is expected as "0.6.2".
    std::string version;
    std::string url;
};

// Has no package kind, so its only lookup key is "linux-x86_64". Tests that need a kind set it on
// a copy.
const Platform kX86{"linux", "x86_64", std::nullopt};

class FeedAnswer : public ::testing::TestWithParam<FeedCase> {};

TEST_P(FeedAnswer, GivesNoneAnUpdateOrTheError) {
    const auto& c = GetParam();
    Platform platform = kX86;
    platform.package_kind = c.kind;
    auto r = read_feed_answer(c.status, c.body, platform, "0.6.1");
    if (!c.error.empty()) {
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        return;
    }
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    if (c.version.empty()) {
        // No update is a success that holds an empty optional, so a caller has to test the result
        // first and the optional second.
        EXPECT_FALSE(r->has_value()) << c.name;
        return;
    }
    ASSERT_TRUE(r->has_value()) << c.name;
    EXPECT_EQ((*r)->version, c.version) << c.name;
    EXPECT_EQ((*r)->url, c.url) << c.name;
}

// Shared by several rows: a missing signature gives the same text whether the url stood at the top
// level or in a platform entry.
const char* const kUrlNotSet = "the `url` field was not set on the updater response";
const char* const kSignatureNotSet = "the `signature` field was not set on the updater response";

INSTANTIATE_TEST_SUITE_P(
    Table, FeedAnswer,
    ::testing::Values(
        FeedCase{"no content", 204, "", {}, "", "", ""},
        FeedCase{"newer with the plain key",
                 200,
                 R"({"version":"v0.6.2","platforms":{"linux-x86_64":{"url":"https://dl/p","signature":"s"}}})",
                 {},
                 "",
                 "0.6.2",
                 "https://dl/p"},
        FeedCase{"kind-specific key first", 200,
                 R"({"version":"0.7.0","platforms":{"linux-x86_64":{"url":"https://dl/plain","signature":"s"},
                     "linux-x86_64-deb":{"url":"https://dl/deb","signature":"s"}}})",
                 "deb", "", "0.7.0", "https://dl/deb"},
        FeedCase{"plain key when the kind has no entry", 200,
                 R"({"version":"0.7.0","platforms":{"linux-x86_64":{"url":"https://dl/plain","signature":"s"},
                     "linux-x86_64-rpm":{"url":"https://dl/rpm","signature":"s"}}})",
                 "deb", "", "0.7.0", "https://dl/plain"},
        FeedCase{"top-level url and signature",
                 201,
                 R"({"version":"0.6.2","url":"https://dl/top","signature":"s"})",
                 {},
                 "",
                 "0.6.2",
                 "https://dl/top"},
        FeedCase{"version under name, several v",
                 200,
                 R"({"name":"vv1.0.0","url":"https://dl/n","signature":"s"})",
                 {},
                 "",
                 "1.0.0",
                 "https://dl/n"},
        FeedCase{"missing platforms and url", 200, R"({"version":"0.6.2","signature":"s"})", {}, kUrlNotSet, "", ""},
        FeedCase{"missing signature", 200, R"({"version":"0.6.2","url":"https://dl/p"})", {}, kSignatureNotSet, "", ""},
        FeedCase{"platform entry without signature",
                 200,
                 R"({"version":"0.6.2","platforms":{"linux-x86_64":{"url":"https://dl/p"}}})",
                 {},
                 kSignatureNotSet,
                 "",
                 ""},
        FeedCase{"no matching key",
                 200,
                 R"({"version":"0.6.2","platforms":{"darwin-aarch64":{"url":"https://dl/m","signature":"s"}}})",
                 {},
                 "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object",
                 "",
                 ""},
        FeedCase{"no matching key with a kind", 200, R"({"version":"0.6.2","platforms":{}})", "appimage",
                 "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in the "
                 "response `platforms` object",
                 "", ""},
        FeedCase{"same version", 200, R"({"version":"0.6.1","url":"https://dl/p","signature":"s"})", {}, "", "", ""},
        FeedCase{"older version", 200, R"({"version":"v0.5.9","url":"https://dl/p","signature":"s"})", {}, "", "", ""},
        FeedCase{"pre-release of the current version",
                 200,
                 R"({"version":"0.6.1-rc.2","url":"https://dl/p","signature":"s"})",
                 {},
                 "",
                 "",
                 ""},
        FeedCase{"missing version",
                 200,
                 R"({"url":"https://dl/p","signature":"s"})",
                 {},
                 "the `version` field was not set on the updater response",
                 "",
                 ""},
        FeedCase{"version that is not semver",
                 200,
                 R"({"version":"latest","url":"https://dl/p","signature":"s"})",
                 {},
                 "the `version` field of the updater response: invalid semantic version `latest`",
                 "",
                 ""},
        FeedCase{"server error", 500, "oops", {}, "the update feed answered with status 500", "", ""},
        FeedCase{"not found", 404, "", {}, "the update feed answered with status 404", "", ""},
        FeedCase{"not an object", 200, "[]", {}, "the updater response is not a JSON object", "", ""}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "no content" becomes
        // "no_content". Two row names must not become equal through this, because names within a
        // suite have to be unique.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(Manifest, ReadsNotesAndPublicationDate) {
    // In the raw string the \n is still a JSON escape. The parser turns it into a line break,
    // which is what the ordinary literal below contains.
    auto r = parse_manifest(R"({"version":"0.6.2","notes":"## Fixes\n- one","pub_date":"2026-01-05T10:00:00Z",
                                "url":"https://dl/p","signature":"c2ln"})",
                            kX86);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->notes, "## Fixes\n- one");
    EXPECT_EQ(r->pub_date, "2026-01-05T10:00:00Z");
    EXPECT_EQ(r->signature, "c2ln");

    // Notes given as null and a publication date left out altogether must both end up as an empty
    // optional, not as an empty text or an error.
    auto bare = parse_manifest(R"({"version":"0.6.2","notes":null,"url":"https://dl/p","signature":"s"})", kX86);
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_FALSE(bare->notes.has_value());
    EXPECT_FALSE(bare->pub_date.has_value());
}

// The date may be missing, but one that is present and malformed rejects the whole manifest, even
// though version, url and signature are in order. The error repeats the value.
TEST(Manifest, RejectsAPublicationDateThatIsNotRfc3339) {
    auto r =
        parse_manifest(R"({"version":"0.6.2","pub_date":"5 Jan 2026","url":"https://dl/p","signature":"s"})", kX86);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the `pub_date` field of the updater response is not an RFC 3339 timestamp: 5 Jan 2026");
}

TEST(Manifest, PlatformKeysUseTheBuildsArchitecture) {
    // The vector comparison also fixes the order, most specific key first, on which the choice
    // between two matching entries rests.
    EXPECT_EQ(platform_keys(Platform{"linux", "x86_64", "deb"}),
              (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
    // Expects a Linux build without a package kind, hence a single key. The architecture comes
    // from build_arch(), so the test is not tied to one processor.
    EXPECT_EQ(platform_keys(this_platform()), (std::vector<std::string>{"linux-" + std::string(build_arch())}));
}

}  // namespace
}  // namespace zentik::update
