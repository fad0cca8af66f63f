/*
 * Runs download_package against a local FakeHttpServer and checks both its result and the events
 * it sends to the progress callback. Recorded gathers the events in order, and each test looks at
 * them after the call has returned. The success tests pin the sequence of start, pieces and
 * finish, while the failure table sends paths or whole addresses through one test body and
 * compares the error text. Routes have to be set before the download starts, because the call does
 * not return until the transfer has ended one way or the other.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "support/fake_http_server.hpp"
#include "update/download.hpp"

namespace zentik::update {
namespace {

using zentik::testing::FakeHttpServer;
using zentik::testing::Reply;

// The callback from fn() holds a pointer to this object, so the object must stay in place and
// outlive every call made through it.
struct Recorded {
    std::vector<DownloadEvent> events;
    ProgressFn fn() {
        return [this](const DownloadEvent& e) { events.push_back(e); };
    }
};

TEST(Download, ReportsStartedThenEveryPieceThenFinished) {
    FakeHttpServer server;
    std::string body(300'000, '\0');
    // Since 7 is odd, the bytes run through all 256 values before they repeat, so neighbours
    // differ and a lost or shifted stretch shows up in the comparison. The zero byte at index 0
    // would also expose code that treats the body as a C string.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
    server.route("GET", "/pkg", Reply::text(200, body, "application/octet-stream"));

    Recorded rec;
    auto got = download_package(server.base_url() + "/pkg", {}, rec.fn());
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, body);

    // One start, at least one piece and one finish. The check also guards front() and back(),
    // which need a non-empty vector.
    ASSERT_GE(rec.events.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<DownloadStarted>(rec.events.front()));
    EXPECT_EQ(std::get<DownloadStarted>(rec.events.front()).content_length, body.size());
    EXPECT_TRUE(std::holds_alternative<DownloadFinished>(rec.events.back()));
    std::uint64_t received = 0;
    // Skips the first and the last event: with five events it visits 1, 2 and 3.
    for (std::size_t i = 1; i + 1 < rec.events.size(); ++i) {
        ASSERT_TRUE(std::holds_alternative<DownloadProgress>(rec.events[i])) << i;
        const auto piece = std::get<DownloadProgress>(rec.events[i]).chunk_length;
        EXPECT_GT(piece, 0u);
        received += piece;
    }
    // The sum matches only if chunk_length is the size of one piece and not a running total.
    EXPECT_EQ(received, body.size());
    ASSERT_EQ(server.count("GET", "/pkg"), 1u);
    EXPECT_EQ(server.requests_to("GET", "/pkg")[0].header("Accept"), "application/octet-stream");
}

TEST(Download, AnEmptyBodyStillStartsAndFinishes) {
    FakeHttpServer server;
    server.route("GET", "/empty", Reply::text(200, "", "application/octet-stream"));
    Recorded rec;
    auto got = download_package(server.base_url() + "/empty", {}, rec.fn());
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, "");
    // Exactly two events: an empty body must not produce a piece of length zero.
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(std::get<DownloadStarted>(rec.events[0]).content_length, 0u);
    EXPECT_TRUE(std::holds_alternative<DownloadFinished>(rec.events[1]));
}

struct FailureCase {
    std::string name;
    std::string path_or_url;  // a path on the fake server, or a whole address
    std::uint64_t max_bytes;
    std::string error;  // the expected text, or its beginning when it ends in "..."
    // True as soon as one request arrives, so it also holds for a redirect whose first answer was
    // served.
    bool reaches_server;
};

class DownloadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DownloadFailure, FailsWithoutReportingADownload) {
    const auto& c = GetParam();
    FakeHttpServer server;
    server.route("GET", "/pkg", Reply::text(200, std::string(5000, 'p'), "application/octet-stream"));
    server.route("GET", "/missing", Reply::text(404, "no such file"));
    // The redirect leads to a path that would succeed if asked for directly, so the failure has to
    // come from following it.
    server.route("GET", "/to-http", [&server](const auto&) {
        Reply r = Reply::empty(302);
        r.headers.emplace_back("Location", server.base_url() + "/pkg");
        return r;
    });
    const std::string url = c.path_or_url.front() == '/' ? server.base_url() + c.path_or_url : c.path_or_url;
    DownloadOptions options;
    options.max_bytes = c.max_bytes;
    Recorded rec;
    auto got = download_package(url, options, rec.fn());
    ASSERT_FALSE(got.ok());
    if (c.error.ends_with("..."))
        EXPECT_EQ(got.error().substr(0, c.error.size() - 3), c.error.substr(0, c.error.size() - 3)) << got.error();
    else
        EXPECT_EQ(got.error(), c.error);
    // A start or a piece may come before a failure, as a transfer can break off midway, but a
    // finish would tell the caller that the package is complete.
    for (const auto& e : rec.events) EXPECT_FALSE(std::holds_alternative<DownloadFinished>(e));
    EXPECT_EQ(!server.requests().empty(), c.reaches_server);
}

// Direct paths on the fake server are fetched over plain http, yet the same scheme is refused for
// example.com and after a redirect. In the size case the body of 5000 bytes exceeds the limit of
// 4096.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadFailure,
    ::testing::Values(
        FailureCase{"not_found", "/missing", kMaxPackageBytes, "the update download answered with status 404", true},
        FailureCase{"too_large", "/pkg", 4096, "the update is larger than 4096 bytes", true},
        FailureCase{"redirect_to_plain_http", "/to-http", kMaxPackageBytes,
                    "the update download failed: Protocol \"http\" not supported...", true},
        FailureCase{"plain_http_elsewhere", "http://example.com/pkg", kMaxPackageBytes,
                    "refusing to fetch an update over plain http from example.com: the address must be https://",
                    false},
        FailureCase{"ftp", "ftp://127.0.0.1/pkg", kMaxPackageBytes,
                    "refusing to fetch an update from a ftp:// address: the address must be https://", false},
        FailureCase{"file", "file:///etc/passwd", kMaxPackageBytes,
                    "refusing to fetch an update from a file:// address: the address must be https://", false},
        FailureCase{"no_scheme", "example.com/pkg", kMaxPackageBytes,
                    "refusing to fetch an update from `example.com/pkg`: not an https:// address", false}),
    [](const auto& info) { return info.param.name; });

TEST(Download, ATransferThatStallsEnds) {
    FakeHttpServer server;
    server.route("GET", "/slow", Reply::held(Reply::text(200, "late", "application/octet-stream")));
    DownloadOptions options;
    options.stall_timeout = std::chrono::seconds(1);
    Recorded rec;
    auto got = download_package(server.base_url() + "/slow", options, rec.fn());
    // Released only once the result is in; doing it earlier would let the answer arrive and the
    // transfer succeed.
    server.release_held();
    ASSERT_FALSE(got.ok());
    // rfind with position 0 tests for a prefix, so the rest of the message, which may carry
    // measured values, stays open.
    EXPECT_EQ(got.error().rfind("the update download failed: Operation too slow", 0), 0u) << got.error();
    EXPECT_TRUE(rec.events.empty());
}

}  // namespace
}  // namespace zentik::update
