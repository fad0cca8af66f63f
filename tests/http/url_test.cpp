/*
 * Checks the small helpers around the HTTP client: percent-encoding and query building, the host
 * and scheme rules that decide where credentials may go, status phrases and Base64. The helpers
 * are called with plain values and the tests share no state, so they can run in any order. Tables
 * pair an input with its expected result and print the input on a mismatch, so a new edge case is
 * one more row. The loopback and credential tests belong together, since plain http is accepted
 * just for hosts that count as loopback.
 */
#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "http/reason.hpp"
#include "http/url.hpp"

namespace zentik::http {
namespace {

TEST(PathSegment, EncodesEverythingButUnreservedBytes) {
    // Dots are unreserved, so ../admin keeps them and loses only its slash, which still makes it a
    // single segment. Text outside ASCII is encoded byte by byte: é is two bytes in UTF-8 and
    // gives %C3%A9.
    const std::pair<std::string, std::string> cases[] = {
        {"PROJ-123", "PROJ-123"},
        {"10042", "10042"},
        {"a.b_c~d", "a.b_c~d"},
        {"A B/C", "A%20B%2FC"},
        {"../admin", "..%2Fadmin"},
        {"x?y#z&w=1", "x%3Fy%23z%26w%3D1"},
        {"100%", "100%25"},
        {"é", "%C3%A9"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(encode_path_segment(in), want) << in;
        // Both encoders share the table, so a space is %20 in a query too.
        EXPECT_EQ(encode_query_component(in), want) << in;
    }
}

TEST(WithQuery, AppendsEncodedPairsInOrder) {
    // An empty list must not leave a lone question mark behind.
    EXPECT_EQ(with_query("https://h/p", {}), "https://h/p");
    EXPECT_EQ(with_query("https://h/p", {{"query", "a b&c"}, {"maxResults", "50"}}),
              "https://h/p?query=a%20b%26c&maxResults=50");
    // An existing query is continued with an ampersand, and in the next case the pairs go in front
    // of the fragment, which has to stay last.
    EXPECT_EQ(with_query("https://h/p?expand=x", {{"startAt", "0"}}), "https://h/p?expand=x&startAt=0");
    EXPECT_EQ(with_query("https://h/p#frag", {{"a", "1"}}), "https://h/p?a=1#frag");
}

TEST(Loopback, OnlyThisMachinesOwnAddresses) {
    // The whole 127 block counts, and ::1 passes with or without brackets. Names that only begin
    // like a loopback address, such as 127.0.0.1.nip.io, are DNS names that can point anywhere, so
    // comparing a prefix would be wrong.
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},
        {"127.1.2.3", true},
        {"127.255.255.254", true},
        {"localhost", true},
        {"LOCALHOST", true},
        {"::1", true},
        {"[::1]", true},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"127.0.0.1.nip.io", false},
        {"localhost.evil", false},
        {"0.0.0.0", false},
        {"::", false},
        {"jira.example.com", false},
        {"", false},
    };
    for (const auto& [host, want] : cases) EXPECT_EQ(is_loopback_host(host), want) << host;
}

TEST(Credentials, HttpsAnywhereHttpOnlyToLoopback) {
    // The scheme is matched without regard to case, and ports and paths have no influence.
    const char* allowed[] = {"https://acme.atlassian.net/rest/api/3/myself", "HTTPS://acme.atlassian.net",
                             "http://127.0.0.1:8080/x", "http://localhost:1/", "http://[::1]:99/"};
    for (const char* url : allowed) EXPECT_TRUE(check_credentials_allowed(url).ok()) << url;

    auto refused = check_credentials_allowed("http://jira.example.com/rest/api/3/myself");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "refusing to send credentials over plain http to jira.example.com: use an https:// address "
              "(http:// is allowed only for this computer's own loopback address)");
    EXPECT_FALSE(check_credentials_allowed("http://127.0.0.1.nip.io/").ok());
    EXPECT_FALSE(check_credentials_allowed("http://10.1.2.3/").ok());
    auto ftp = check_credentials_allowed("ftp://files.example.com/");
    ASSERT_FALSE(ftp.ok());
    EXPECT_NE(ftp.error().find("ftp://"), std::string::npos) << ftp.error();
    // Text that cannot be read as an address is refused, not let through.
    EXPECT_FALSE(check_credentials_allowed("not an address").ok());
}

TEST(HttpUrl, NeedsAnExplicitHttpSchemeAndHost) {
    const std::pair<const char*, bool> cases[] = {
        {"https://acme.atlassian.net", true},
        {"http://127.0.0.1:5/x", true},
        {"HTTP://A.B", true},
        {"acme.atlassian.net", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"", false},
        {"ftp://x.y", false},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(is_http_url(url), want) << url;
    EXPECT_TRUE(is_https_url("https://a.b/c"));
    EXPECT_FALSE(is_https_url("http://a.b/c"));
}

TEST(StripTrailingSlashes, RemovesOnlySlashesAtTheEnd) {
    EXPECT_EQ(strip_trailing_slashes("https://a.b///"), "https://a.b");
    // The last character is a space, so the slash before it is not at the end and stays.
    EXPECT_EQ(strip_trailing_slashes("https://a.b/ "), "https://a.b/ ");
    EXPECT_EQ(strip_trailing_slashes("///"), "");
}

TEST(ReasonPhrase, StandardPhrasesAndUnknownCodes) {
    const std::pair<int, const char*> known[] = {{200, "OK"},
                                                 {401, "Unauthorized"},
                                                 {404, "Not Found"},
                                                 {413, "Payload Too Large"},
                                                 {418, "I'm a teapot"},
                                                 {422, "Unprocessable Entity"},
                                                 {429, "Too Many Requests"},
                                                 {503, "Service Unavailable"},
                                                 {511, "Network Authentication Required"}};
    for (const auto& [code, phrase] : known) EXPECT_EQ(reason_phrase(code), std::string_view(phrase)) << code;
    // 299, 419 and 599 lie inside the usual ranges but have no phrase, so there is no fallback by
    // class.
    for (int code : {0, 99, 299, 419, 599, 999}) EXPECT_EQ(reason_phrase(code), std::nullopt) << code;
    EXPECT_EQ(status_text(429), "429 Too Many Requests");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(Base64, Rfc4648Vectors) {
    // Lengths 0 to 6 cover the padding: one byte left over gives two equals signs, two give one, a
    // full group gives none. The last row needs bytes above 127 read as unsigned: 0xff 0xfe splits
    // into 63, 63 and 56, which are /, / and 4.
    const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"},
                                                         {"\xff\xfe", "//4="}};
    for (const auto& [in, want] : cases) EXPECT_EQ(base64::encode(in), want) << in;
}

}  // namespace
}  // namespace zentik::http
