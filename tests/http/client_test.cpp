/*
 * Runs the HTTP client against a local fake server and checks both ends of an exchange: the result
 * that send returns and the requests that the server recorded. A test registers its routes first,
 * then sends, then reads the record, so an empty record shows that nothing arrived. The checks
 * rest on one distinction: a failed result means that the client gives the caller no answer to
 * use, while an ok result can carry any HTTP status. Tests that need other limits build their own
 * Client from ClientOptions next to the one in the fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "http/client.hpp"
#include "support/fake_http_server.hpp"

namespace zentik::http {
namespace {

using testing::FakeHttpServer;
using testing::Reply;

// GoogleTest builds a new fixture object for each test, so recorded requests and kept connections
// do not leak from one test to the next. The server is declared first and is therefore destroyed
// after the client that talks to it.
class HttpClientTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    Client client;

    // The path is appended to the base URL as it stands, with no escaping, so tests can pass raw
    // dots or percent-encoded text. The other fields keep their defaults until the test sets them.
    Request request(std::string method, std::string path) {
        Request r;
        r.method = std::move(method);
        r.url = server.base_url() + path;
        return r;
    }
};

TEST_F(HttpClientTest, SendsExactlyTheCallersRequest) {
    server.route("GET", "/rest/api/3/user/search", Reply::json(R"([{"accountId":"a"}])"));
    auto r = request("GET", "/rest/api/3/user/search");
    // The ampersand inside the value is the hard part: left unescaped, it would end the value
    // early and start a second parameter.
    r.query = {{"query", "Mia K&co"}, {"maxResults", "50"}};
    r.headers = {{"Authorization", "Bearer t"}, {"Accept", "application/json"}};
    auto response = client.send(r);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"([{"accountId":"a"}])");
    EXPECT_EQ(response->header("content-type"), "application/json");

    auto seen = server.requests();
    // This must stop the test on a mismatch, because seen[0] below would be out of range on an
    // empty record.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    // Pairs go out in the order given, and a space becomes %20 rather than a plus sign.
    EXPECT_EQ(seen[0].query, "query=Mia%20K%26co&maxResults=50");
    EXPECT_EQ(seen[0].param("query"), "Mia K&co");
    // No user agent, no default Accept, no body headers on a GET.
    EXPECT_EQ(seen[0].header_names(), (std::vector<std::string>{"accept", "authorization", "host"}));
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].body, "");
}

TEST_F(HttpClientTest, BodiesGoOutWholeWithoutExpectOrDefaultContentType) {
    server.route("POST", "/json", Reply::json("{}"));
    server.route("POST", "/empty", Reply::json("{}"));
    server.route("PUT", "/put", Reply::empty(204));
    server.route("DELETE", "/delete", Reply::empty(204));

    // Large enough that libcurl would ask "Expect: 100-continue" by default.
    const std::string big = "{\"text\":\"" + std::string(5000, 'x') + "\"}";
    auto post = request("POST", "/json");
    post.headers = {{"Content-Type", "application/json"}};
    post.body = big;
    ASSERT_TRUE(client.send(post).ok());

    // A POST without a body still has to announce a length of 0, and the checks on seen[1] show
    // that nothing else is added to it.
    ASSERT_TRUE(client.send(request("POST", "/empty")).ok());

    auto put = request("PUT", "/put");
    put.body = "{\"a\":1}";
    put.headers = {{"Content-Type", "application/json"}};
    auto put_response = client.send(put);
    ASSERT_TRUE(put_response.ok());
    EXPECT_EQ(put_response->status, 204);

    ASSERT_TRUE(client.send(request("DELETE", "/delete")).ok());

    // The sends above ran one after another, so indexes 0 to 3 are the large POST, the empty POST,
    // the PUT and the DELETE.
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    // Compares all 5011 bytes: 9 before the run of x, 5000 of x and 2 after it.
    EXPECT_EQ(seen[0].body, big);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("Expect"), std::nullopt);
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].header_names(), (std::vector<std::string>{"content-length", "host"}));
    EXPECT_EQ(seen[1].header("Content-Length"), "0");
    EXPECT_EQ(seen[2].method, "PUT");
    EXPECT_EQ(seen[2].body, "{\"a\":1}");
    EXPECT_EQ(seen[3].method, "DELETE");
    EXPECT_EQ(seen[3].body, "");
    EXPECT_EQ(seen[3].header("Content-Type"), std::nullopt);
}

TEST_F(HttpClientTest, AnyStatusIsAnAnswerWithItsHeaders) {
    Reply limited = Reply::json(R"({"errorMessages":["slow down"]})", 429);
    limited.headers = {{"Retry-After", "17"}};
    server.route("GET", "/limited", limited);
    server.route("GET", "/missing", Reply::text(404, "<html>gone</html>", "text/html"));

    auto r = client.send(request("GET", "/limited"));
    // Here ok() says that an answer arrived, not that the partner was content, so callers have to
    // look at the status themselves.
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status, 429);
    // The route sets Retry-After and the lookup is in lower case, so finding a header must not
    // depend on case.
    EXPECT_EQ(r->header("retry-after"), "17");
    EXPECT_EQ(r->text().value(), R"({"errorMessages":["slow down"]})");

    auto m = client.send(request("GET", "/missing"));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->status, 404);
    EXPECT_EQ(m->body, "<html>gone</html>");
    EXPECT_EQ(server.requests().size(), 2u);  // nothing retried
}

TEST_F(HttpClientTest, CredentialsNeverGoOverPlainHttpToAnotherMachine) {
    Request r;
    r.url = "http://jira.example.com/rest/api/3/myself";
    r.headers = {{"Authorization", "Basic c2VjcmV0"}};
    auto refused = client.send(r);
    ASSERT_FALSE(refused.ok());
    // The wording matters: a failed name lookup would also give an error, and only this text shows
    // that the credential rule stopped the request.
    EXPECT_NE(refused.error().find("refusing to send credentials over plain http to jira.example.com"),
              std::string::npos)
        << refused.error();

    Request body_secret;
    body_secret.method = "POST";
    body_secret.url = "http://vendor.example.com/refresh";
    body_secret.body = "{\"refresh_token\":\"r\"}";
    // The secret sits in the body and there is no Authorization header, so this flag is what marks
    // the request as carrying credentials.
    body_secret.carries_credentials = true;
    EXPECT_FALSE(client.send(body_secret).ok());

    // The same credentials to this machine, by address or by name, go out.
    server.route("GET", "/me", Reply::json("{}"));
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        Request local;
        local.url = "http://" + host + ":" + std::to_string(server.port()) + "/me";
        local.headers = {{"Authorization", "Basic c2VjcmV0"}};
        auto ok = client.send(local);
        ASSERT_TRUE(ok.ok()) << host << ": " << ok.error();
    }
    EXPECT_EQ(server.count("GET", "/me"), 2u);
}

// A partner's redirect is its answer: nothing is re-sent to the Location,
// whatever the method, the status or the credentials.
TEST_F(HttpClientTest, RedirectsAreAnswersAndAreNeverFollowed) {
    // A second server plays the redirect target, so a followed redirect would show in its record
    // as well as in the status the caller sees.
    FakeHttpServer other;
    other.route("GET", "/landing", Reply::json("{}"));
    other.route("POST", "/landing", Reply::json("{}", 201));
    // Five statuses with two methods make ten rounds. A client that follows 307 or 308 repeats the
    // method and body, which for the POST would hand the refresh token to the other server.
    for (int status : {301, 302, 303, 307, 308}) {
        for (const char* method : {"GET", "POST"}) {
            Reply moved = Reply::empty(status);
            moved.headers = {{"Location", other.base_url() + "/landing"}};
            server.route(method, "/moved", moved);
            auto r = request(method, "/moved");
            r.headers = {{"Authorization", "Bearer secret"}};
            if (std::string(method) == "POST") r.body = R"({"refresh_token":"r"})";
            auto response = client.send(r);
            ASSERT_TRUE(response.ok()) << response.error();
            EXPECT_EQ(response->status, status);
            EXPECT_EQ(response->header("Location"), other.base_url() + "/landing");
        }
    }
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(HttpClientTest, OnlyARequestWithoutCredentialsMayFollowAndOnlyToHttps) {
    FakeHttpServer other;
    other.route("GET", "/landing", Reply::json("{}"));
    Reply moved = Reply::empty(302);
    moved.headers = {{"Location", other.base_url() + "/landing"}};
    server.route("GET", "/moved", moved);

    auto with_token = request("GET", "/moved");
    with_token.follow_redirects = true;
    with_token.headers = {{"Authorization", "Bearer secret"}};
    auto refused = client.send(with_token);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("redirect"), std::string::npos) << refused.error();
    // Zero requests means that the combination is rejected before the first hop, not when the
    // redirect comes back.
    EXPECT_EQ(server.count("GET", "/moved"), 0u);

    // Allowed to follow, but the Location is plain http: never reached.
    auto plain = request("GET", "/moved");
    plain.follow_redirects = true;
    auto r = client.send(plain);
    // Both a failure and the 302 itself are acceptable here; a 200 would mean that the landing
    // page had been fetched.
    EXPECT_FALSE(r.ok() && r->status == 200);
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(HttpClientTest, DotSegmentsAreRefusedBeforeAnythingIsSent) {
    server.route("GET", "/rest/api/3/issue/A-1", Reply::json("{}"));
    // Resolving dot segments changes the target: /rest/api/3/issue/../worklog becomes
    // /rest/api/3/worklog. The percent-encoded forms, in either letter case, are equivalent to
    // plain dots and have to be caught too.
    for (const char* path : {"/rest/api/3/issue/..", "/rest/api/3/issue/.", "/rest/api/3/issue/../worklog",
                             "/rest/api/3/issue/%2e%2E/worklog", "/rest/./api", "/rest/api/3/issue/%2E"}) {
        auto r = client.send(request("GET", path));
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_NE(r.error().find("would change the path"), std::string::npos) << r.error();
    }
    EXPECT_TRUE(server.requests().empty());
    // Dots inside a segment and in the query are ordinary.
    server.route("GET", "/rest/api/3/issue/A..1", Reply::json("{}"));
    auto dotted = request("GET", "/rest/api/3/issue/A..1");
    dotted.query = {{"q", ".."}};
    auto ok = client.send(dotted);
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->status, 200);
}

TEST_F(HttpClientTest, AnAnswerOverTheSizeLimitEndsTheRequest) {
    // With its two brackets this body is 4098 bytes, over both the 1024 and the 100 byte limits
    // used below.
    server.route("GET", "/big", Reply::json("[" + std::string(4096, ' ') + "]"));
    server.route("GET", "/small", Reply::json("[]"));
    Client limited(ClientOptions{.max_body_bytes = 1024});
    auto big = limited.send(request("GET", "/big"));
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(), "the answer is larger than 1024 bytes and was not read");
    // Sent through the same client, to show that giving up on a large answer leaves it usable for
    // the next request.
    auto small = limited.send(request("GET", "/small"));
    ASSERT_TRUE(small.ok()) << small.error();
    EXPECT_EQ(small->body, "[]");

    // A request may ask for less than the client allows, never more.
    auto tight = request("GET", "/big");
    tight.max_body_bytes = 100;
    auto t = client.send(tight);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error(), "the answer is larger than 100 bytes and was not read");
    EXPECT_EQ(kDefaultMaxBodyBytes, std::size_t{64} << 20);
}

TEST_F(HttpClientTest, APartnerThatNeverAnswersTimesOut) {
    server.route("GET", "/hung", Reply::held(Reply::json("{}")));
    Client impatient(
        ClientOptions{std::chrono::milliseconds(2000), std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    auto r = impatient.send(request("GET", "/hung"));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();

    // A request's own tighter limit applies under a patient client too.
    auto tight = request("GET", "/hung");
    tight.timeout = std::chrono::milliseconds(300);
    auto t = client.send(tight);
    ASSERT_FALSE(t.ok());
    EXPECT_NE(t.error().find("timed out"), std::string::npos) << t.error();
    server.release_held();
}

TEST_F(HttpClientTest, NobodyListeningIsATransportError) {
    int port = 0;
    {
        // The inner scope ends this server, which leaves a port number that was valid a moment ago
        // and now has no listener.
        FakeHttpServer gone;
        port = gone.port();
    }
    Request r;
    r.url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    auto response = client.send(r);
    ASSERT_FALSE(response.ok());
    EXPECT_FALSE(response.error().empty());
}

TEST_F(HttpClientTest, OneClientServesManyThreadsAtOnce) {
    // The body echoes the parameter, so an answer handed to the wrong thread shows up as a wrong
    // number.
    server.route("GET", "/n", [](const testing::RecordedRequest& r) { return Reply::json(*r.param("i")); });
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int i = 0; i < 12; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k) {
                auto req = request("GET", "/n");
                // The value is unique across all threads: thread 3 sends 300 to 304, thread 4
                // starts at 400.
                req.query = {{"i", std::to_string(i * 100 + k)}};
                auto r = client.send(req);
                if (r.ok() && r->body == std::to_string(i * 100 + k)) ++right;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(right.load(), 60);
}

}  // namespace
}  // namespace zentik::http
