/*
 * Checks the Jira HTTP client: how it forms its base URL and Authorization value, turns error
 * responses into one line of text plus an error code, encodes values in paths, and reports failed
 * sends. The first three tests need no server and send nothing. The others share a fixture: a test
 * registers replies on a fake Jira, calls the client, then reads back the requests the fake
 * recorded. The later ones follow a 401 through the renewal hook, which may supply a new header
 * for one retry, decline, or fail with an error of its own.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "jira/client.hpp"
#include "support/fake_jira.hpp"

namespace zentik::jira {
namespace {

using testing::FakeJira;
using testing::Reply;
namespace shapes = testing::jira_shapes;

auto http_client() { return std::make_shared<http::Client>(); }

TEST(JiraClientBuild, BaseUrlLosesOnlyTrailingSlashes) {
    // Trimming looks at the very end of the string and removes slashes alone: in the third case
    // the last character is a space, so the slash before it stays. Leading spaces are kept, and an
    // empty string comes back empty.
    const std::pair<const char*, const char*> cases[] = {
        {"https://acme.atlassian.net", "https://acme.atlassian.net"},
        {"https://acme.atlassian.net///", "https://acme.atlassian.net"},
        {"https://acme.atlassian.net/ ", "https://acme.atlassian.net/ "},
        {" https://x/", " https://x"},
        {"", ""}};
    for (const auto& [in, want] : cases)
        EXPECT_EQ(JiraClient::with_auth_header(http_client(), in, "Bearer t").base_url(), want) << in;
}

TEST(JiraClientBuild, AuthorizationValues) {
    // A Basic value is the Base64 form of `email:token`. This token holds a colon of its own,
    // which goes in unescaped; the receiver splits at the first colon, so the rest still belongs
    // to the token.
    auto basic = JiraClient::create(http_client(), "https://a.b/", "mia@example.com", "tok:en");
    EXPECT_EQ(basic.auth_header(), "Basic bWlhQGV4YW1wbGUuY29tOnRvazplbg==");
    EXPECT_EQ(basic.base_url(), "https://a.b");

    // from_config() picks the scheme by the kind of credentials in the config: an OAuth access
    // token becomes a Bearer value, an email with an API token the same Basic value that create()
    // builds.
    state::JiraConfig oauth{"https://api.atlassian.com/ex/jira/c1/", state::OAuthAuth{"acc"}};
    EXPECT_EQ(JiraClient::from_config(http_client(), oauth).auth_header(), "Bearer acc");
    EXPECT_EQ(JiraClient::from_config(http_client(), oauth).base_url(), "https://api.atlassian.com/ex/jira/c1");
    state::JiraConfig token{"https://a.b", state::ApiTokenAuth{"mia@example.com", "tok:en"}};
    EXPECT_EQ(JiraClient::from_config(http_client(), token).auth_header(), basic.auth_header());
    // The value given to with_auth_header() is used as it stands. No scheme is added, so a caller
    // must pass the whole header value, such as `Bearer t`.
    EXPECT_EQ(JiraClient::with_auth_header(http_client(), "https://a.b", "Custom x").auth_header(), "Custom x");
}

TEST(CheckResponse, JiraErrorsBecomeOneLineWithTheirCode) {
    struct Case {
        int status;
        std::string body;
        std::string want;
        ErrorCode code;
    };
    // The line lists the strings of `errorMessages` first, then `errors` as `key: value` sorted by
    // key, joined with `; `. Entries that are not strings are skipped, so 5, null and `"n":7`
    // vanish from the second case. If nothing usable is left, or the body is not a JSON object,
    // the text falls back to the status and its reason phrase, with `Unknown` for 599. Among these
    // cases 401, 404 and 429 have a code of their own; the rest, 403 included, are internal.
    const Case cases[] = {
        {400, R"({"errorMessages":[],"errors":{"b":"second","a":"first"}})",
         "Jira API error (400): a: first; b: second", ErrorCode::internal},
        {400, R"({"errorMessages":["Field 'x' is bad.", 5, null, "Other"],"errors":{"z":"last","n":7}})",
         "Jira API error (400): Field 'x' is bad.; Other; z: last", ErrorCode::internal},
        {404, "<html><body>Not here</body></html>", "Jira API error: HTTP 404 Not Found", ErrorCode::not_found},
        {404, R"({"errorMessages":["Issue does not exist or you do not have permission to see it."]})",
         "Jira API error (404): Issue does not exist or you do not have permission to see it.", ErrorCode::not_found},
        {401, "", "Jira API error: HTTP 401 Unauthorized", ErrorCode::unauthorized},
        {401, R"({"errorMessages":["Client must be authenticated to access this resource."]})",
         "Jira API error (401): Client must be authenticated to access this resource.", ErrorCode::unauthorized},
        {403, R"({"errorMessages":[1,2],"errors":{"x":false}})", "Jira API error: HTTP 403 Forbidden",
         ErrorCode::internal},
        {500, R"({"errorMessages":"not a list","errors":["not","an","object"]})",
         "Jira API error: HTTP 500 Internal Server Error", ErrorCode::internal},
        {599, "{}", "Jira API error: HTTP 599 Unknown", ErrorCode::internal},
        {429, R"({"errorMessages":["Rate limit exceeded."]})", "Jira API error (429): Rate limit exceeded.",
         ErrorCode::rate_limited},
        {302, "", "Jira API error: HTTP 302 Found", ErrorCode::internal},
        {400, R"([{"errorMessages":["inside an array"]}])", "Jira API error: HTTP 400 Bad Request",
         ErrorCode::internal},
    };
    for (const auto& c : cases) {
        http::Response r;
        r.status = c.status;
        r.body = c.body;
        auto checked = JiraClient::check_response(r);
        ASSERT_FALSE(checked.ok()) << c.body;
        EXPECT_EQ(checked.error(), c.want) << c.body;
        // Comparing names instead of enum values makes a failed check print a readable word.
        EXPECT_EQ(error_code_name(checked.code()), error_code_name(c.code)) << c.body;
    }
    // An unreadable error body counts as empty.
    http::Response broken;
    broken.status = 502;
    broken.body = R"({"errorMessages":["partial)";
    broken.body_error = "connection reset";
    EXPECT_EQ(JiraClient::check_response(broken).error(), "Jira API error: HTTP 502 Bad Gateway");
    // 2xx passes untouched, its body never looked at.
    for (int status : {200, 201, 204, 299}) {
        http::Response ok;
        ok.status = status;
        ok.body_error = "never read";
        auto passed = JiraClient::check_response(ok);
        ASSERT_TRUE(passed.ok()) << status;
        EXPECT_EQ(passed->body_error, "never read");
    }
}

class JiraRequestTest : public ::testing::Test {
protected:
    FakeJira jira;
    std::vector<std::string> logged;
    // Each call builds a new client, so a header renewed in one is not seen by the next. The log
    // callback captures the fixture, so a client must not outlive the test. The added slash makes
    // these tests depend on the trimming too: without it, paths would start with a double slash
    // and miss their routes.
    JiraClient client() {
        auto c = JiraClient::create(http_client(), jira.base_url() + "/", "mia@example.com", "tok");
        c.log_to([this](const std::string& line) { logged.push_back(line); });
        return c;
    }
    // Belongs to the email and token passed in client(); change either there and this value must
    // change with it.
    static constexpr const char* kBasic = "Basic bWlhQGV4YW1wbGUuY29tOnRvaw==";
};

TEST_F(JiraRequestTest, HeadersAreExactlyJirasOnes) {
    jira.serve_myself(shapes::user("acc-1", "Mia"), kBasic);
    jira.route("POST", "/rest/api/3/issue/A-1/worklog", Reply::json(R"({"id":"100","updated":"u"})", 201));
    ASSERT_TRUE(client().get_myself().ok());
    ASSERT_TRUE(client().add_worklog("A-1", "2024-03-05T09:00:00.000+0100", 60, "", true).ok());

    auto seen = jira.requests();
    ASSERT_EQ(seen.size(), 2u);
    // Comparing the full list, not just looking up the expected names, also catches a header added
    // by the HTTP library. The fake gives the names in lower case and sorted. A GET has no body
    // and so carries no content headers.
    EXPECT_EQ(seen[0].header_names(), (std::vector<std::string>{"accept", "authorization", "host"}));
    EXPECT_EQ(seen[0].header("Authorization"), kBasic);
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[1].header_names(),
              (std::vector<std::string>{"accept", "authorization", "content-length", "content-type", "host"}));
    EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
}

TEST_F(JiraRequestTest, ValuesInPathsAreOneSegment) {
    // A space becomes `%20` and a slash `%2F`. In the second route the dots stay as they are, but
    // with the slashes encoded `../../myself` remains one worklog id and cannot climb to another
    // endpoint.
    jira.route("GET", "/rest/api/3/issue/A%20B%2FC/comment", Reply::json(R"({"comments":[]})"));
    jira.route("DELETE", "/rest/api/3/issue/X-1/worklog/..%2F..%2Fmyself", Reply::empty(204));
    ASSERT_TRUE(client().issue_comments("A B/C").ok());
    ASSERT_TRUE(client().delete_worklog("X-1", "../../myself", true).ok());
    EXPECT_EQ(jira.count("GET", "/rest/api/3/issue/A%20B%2FC/comment"), 1u);
    EXPECT_EQ(jira.count("DELETE", "/rest/api/3/issue/X-1/worklog/..%2F..%2Fmyself"), 1u);
}

TEST_F(JiraRequestTest, TransportAndDecodeFailures) {
    // Nothing answers: the network's failure. A refusal before sending is not one.
    struct Case {
        const char* base;
        const char* prefix;
        ErrorCode code;
    };
    // The first and third cases name the same loopback port, where nothing listens, but get
    // different codes: the first tries to connect and fails, while the third is turned down
    // because of its `..` before any connection is made.
    const Case cases[] = {
        {"http://127.0.0.1:1", "Request failed: ", ErrorCode::network},
        {"http://name.invalid", "Request failed: ", ErrorCode::internal},  // plain http to a remote host
        {"https://127.0.0.1:1/..", "Request failed: refused before sending: ", ErrorCode::internal},
    };
    for (const auto& c : cases) {
        auto r = JiraClient::create(http_client(), c.base, "e", "t").get_myself();
        ASSERT_FALSE(r.ok()) << c.base;
        // rfind with position 0 matches at the start or not at all, so this is a starts-with
        // check. The text after the prefix is left open because it can come from the system or a
        // library.
        EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
        EXPECT_EQ(error_code_name(r.code()), error_code_name(c.code)) << r.error();
    }

    auto plain = JiraClient::create(http_client(), "http://jira.example.com", "e", "t").get_myself();
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error().rfind("Request failed: refusing to send credentials over plain http", 0), 0u)
        << plain.error();

    // A 200 passes check_response(), so a login page served in place of JSON is first noticed when
    // the body is decoded.
    jira.route("GET", FakeJira::kMyself, Reply::text(200, "<html>login</html>", "text/html"));
    auto html = client().get_myself();
    ASSERT_FALSE(html.ok());
    EXPECT_EQ(html.error().rfind("Failed to parse response: ", 0), 0u) << html.error();
    EXPECT_EQ(html.code(), ErrorCode::internal);

    jira.route("GET", FakeJira::kMyself, Reply::json(R"({"accountId":"a"})"));
    // The missing field is noticed when the object closes. `{"accountId":"a"}` is 17 characters
    // long, so the closing brace is column 17.
    EXPECT_EQ(client().get_myself().error(),
              "Failed to parse response: missing field `displayName` at line 1 column 17");
}

// A partner that never answers: the time-out is the network's failure, on the
// first request and on the one retried after a renewal alike.
TEST_F(JiraRequestTest, NoAnswerInTimeIsANetworkFailure) {
    // Long enough for the 401 below to come back on a busy machine; the held
    // answers never come.
    http::ClientOptions quick;
    quick.total_timeout = std::chrono::milliseconds(2000);
    auto impatient = std::make_shared<http::Client>(quick);
    // This standing route accepts the request but holds back its answer, so the client runs into
    // its total time-out instead of a refused connection.
    jira.route("GET", FakeJira::kMyself, Reply::held(Reply::json(shapes::user("acc-1", "Mia").dump())));

    auto c = JiraClient::with_auth_header(impatient, jira.base_url(), "Bearer stale");
    int asked = 0;
    // The hook receives the header value that was refused. It returns nothing to decline, a failed
    // result to replace the 401 as the error, or a complete new header value to retry with.
    c.on_unauthorized([&](const std::string&) -> std::optional<Result<std::string>> {
        ++asked;
        return Result<std::string>(std::string("Bearer fresh"));
    });
    auto first = c.get_myself();
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().rfind("Request failed: ", 0), 0u) << first.error();
    EXPECT_EQ(error_code_name(first.code()), "network");
    // A time-out says nothing about the token, so the hook must not be asked.
    EXPECT_EQ(asked, 0);

    // A queued reply is used once and goes before the standing route. The first attempt therefore
    // gets the 401, the hook supplies a new value, and the retry meets the held answer.
    jira.enqueue("GET", FakeJira::kMyself, Reply::empty(401));
    auto retried = c.get_myself();
    ASSERT_FALSE(retried.ok());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(retried.error().rfind("Request failed: ", 0), 0u) << retried.error();
    EXPECT_EQ(error_code_name(retried.code()), "network");
    jira.release_held();
}

TEST_F(JiraRequestTest, RateLimitIsReportedNotRetried) {
    Reply limited = Reply::json(shapes::error({"Rate limit exceeded."}).dump(), 429);
    // The header invites a wait of 30 seconds. The client must return the error at once instead,
    // which the single recorded request confirms.
    limited.headers = {{"Retry-After", "30"}};
    jira.route("GET", FakeJira::kMyself, limited);
    auto r = client().get_myself();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Jira API error (429): Rate limit exceeded.");
    EXPECT_EQ(jira.count("GET", FakeJira::kMyself), 1u);
}

TEST_F(JiraRequestTest, RefusedTokenIsRenewedOnceAndRetried) {
    const std::string user = shapes::user("acc-1", "Mia").dump();
    // The fake accepts this one header value and answers 401 to another, so the stale token fails
    // first and the retry succeeds.
    jira.serve_myself(shapes::user("acc-1", "Mia"), "Bearer fresh");
    int asked = 0;
    std::string refused;
    auto c = JiraClient::with_auth_header(http_client(), jira.base_url(), "Bearer stale");
    c.on_unauthorized([&](const std::string& header) -> std::optional<Result<std::string>> {
        ++asked;
        refused = header;
        return Result<std::string>(std::string("Bearer fresh"));
    });
    auto r = c.get_myself();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(refused, "Bearer stale");
    EXPECT_EQ(c.auth_header(), "Bearer fresh");
    auto seen = jira.requests_to("GET", FakeJira::kMyself);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer stale");
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer fresh");
    // The renewed value serves the client's later requests directly.
    ASSERT_TRUE(c.get_myself().ok());
    EXPECT_EQ(asked, 1);
}

TEST_F(JiraRequestTest, RenewalOutcomes) {
    jira.route("GET", FakeJira::kMyself, Reply::empty(401));
    struct Case {
        std::optional<Result<std::string>> renewal;
        std::size_t requests;
        std::string error;
        ErrorCode code;
    };
    // The request count tells whether a retry took place: 1 if the hook declined or failed, 2 if
    // it supplied a value. err() without a code yields internal, as the second case shows.
    const Case cases[] = {
        {std::nullopt, 1, "Jira API error: HTTP 401 Unauthorized", ErrorCode::unauthorized},
        // The renewal's own failure comes back as it is, with its code.
        {Result<std::string>(err("Jira authorization expired. Please reconnect in Settings.")), 1,
         "Jira authorization expired. Please reconnect in Settings.", ErrorCode::internal},
        {Result<std::string>(err(ErrorCode::keyring, "Failed to read from keyring: locked")), 1,
         "Failed to read from keyring: locked", ErrorCode::keyring},
        // A renewed token that Jira refuses too is not renewed again.
        {Result<std::string>(std::string("Bearer other")), 2, "Jira API error: HTTP 401 Unauthorized",
         ErrorCode::unauthorized},
    };
    for (const auto& c : cases) {
        jira.clear_requests();
        int asked = 0;
        // Inside the loop this local hides the fixture's client() method; the call after the loop
        // is the method again, which sets no hook.
        auto client = JiraClient::with_auth_header(http_client(), jira.base_url(), "Bearer t");
        client.on_unauthorized([&](const std::string&) {
            ++asked;
            return c.renewal;
        });
        auto r = client.get_myself();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(error_code_name(r.code()), error_code_name(c.code)) << c.error;
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(jira.requests().size(), c.requests);
    }
    // Without a renewal hook (an API token) a 401 is just Jira's answer.
    jira.clear_requests();
    EXPECT_EQ(client().get_myself().error(), "Jira API error: HTTP 401 Unauthorized");
    EXPECT_EQ(jira.requests().size(), 1u);
}

}  // namespace
}  // namespace zentik::jira
