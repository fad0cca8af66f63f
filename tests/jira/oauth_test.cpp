/*
 * Runs the Jira sign-in commands by name against two local fakes: a vendor server that starts and
 * polls the sign-in, and a Jira gateway that lists sites and names the user. A sign-in goes start,
 * poll, list sites, select site; the poll that is approved stores the token pair, and selecting a
 * site turns that pair into a connection. Tests of the later steps skip the earlier ones by
 * planting a grant with store_grant. Checks look at the answer or error text, at the requests the
 * fakes recorded, and at the settings, the keyring and the in-memory state, which these steps
 * share.
 */
#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "commands/jira_oauth.hpp"
#include "jira_core_fixture.hpp"
#include "support/raw_http_server.hpp"

namespace zentik::commands {
namespace {

using testing::FakeJira;
using testing::FakeVendor;
using testing::JiraCoreTest;
using testing::Reply;
namespace shapes = testing::jira_shapes;
namespace vendor_shapes = testing::vendor_shapes;
using nlohmann::json;

class JiraOAuthTest : public JiraCoreTest {};

// Each case replaces the vendor's reply, runs the command and compares either the whole JSON
// answer or the whole error text. The later checks cover a body that is not JSON, the request
// itself, and that starting a sign-in stores nothing.
TEST_F(JiraOAuthTest, StartAnswers) {
    struct Case {
        Reply reply;
        std::string want;                      // the JSON answer, or the error
        // Looked at for failing cases alone. The default fits the 500 and 599 replies and the
        // rejected sign-in addresses; 503 and 429 have codes of their own.
        ErrorCode code = ErrorCode::internal;  // the error's
    };
    // Unusable numbers fall back instead of failing: a missing or -1 expires_in becomes 600, and
    // an interval that is missing, 2.5 or -1 becomes 5. A device_code that is the number 7 becomes
    // an empty string, and a 201 is accepted like a 200. The address is stricter: http and
    // javascript addresses turn a good reply into an error.
    const Case cases[] = {
        {Reply::json(vendor_shapes::start("dc-1", "https://auth.example.com/authorize?x=1", 900, 3).dump()),
         R"({"device_code":"dc-1","authorize_url":"https://auth.example.com/authorize?x=1","expires_in":900,"interval":3})"},
        {Reply::json(vendor_shapes::start("dc-1", "https://a.example/x", std::nullopt, std::nullopt).dump()),
         R"({"device_code":"dc-1","authorize_url":"https://a.example/x","expires_in":600,"interval":5})"},
        {Reply::json(R"({"device_code":"d","authorize_url":"https://a.example/x","expires_in":-1,"interval":2.5})"),
         R"({"device_code":"d","authorize_url":"https://a.example/x","expires_in":600,"interval":5})"},
        {Reply::json(R"({"device_code":7,"authorize_url":"https://a.example/x","interval":-1})", 201),
         R"({"device_code":"","authorize_url":"https://a.example/x","expires_in":600,"interval":5})"},
        {Reply::json(R"({"error":"not configured"})", 503), "oauth_not_configured", ErrorCode::oauth_not_configured},
        {Reply::empty(503), "oauth_not_configured", ErrorCode::oauth_not_configured},
        {Reply::json(R"({"error":"slow down"})", 429), "Server error: 429 Too Many Requests", ErrorCode::rate_limited},
        {Reply::json("{}", 500), "Server error: 500 Internal Server Error"},
        {Reply::json("{}", 599), "Server error: 599 <unknown status code>"},
        {Reply::json(vendor_shapes::start("d", "http://auth.example.com/authorize").dump()),
         "Failed to start Jira sign-in: the sign-in address is not an https address"},
        {Reply::json(vendor_shapes::start("d", "javascript:alert(1)").dump()),
         "Failed to start Jira sign-in: the sign-in address is not an https address"},
    };
    for (const auto& c : cases) {
        vendor.route("POST", FakeVendor::kStart, c.reply);
        auto r = call("jira_oauth_start");
        // The answer is compared as text, so key order counts: device_code stands before
        // authorize_url, whereas a plain nlohmann::json object would sort them the other way
        // round.
        EXPECT_EQ(r.ok() ? r->dump() : r.error(), c.want);
        if (!r.ok()) EXPECT_EQ(error_code_name(r.code()), error_code_name(c.code)) << c.want;
    }
    vendor.route("POST", FakeVendor::kStart, Reply::text(200, "<html>"));
    auto html = call("jira_oauth_start");
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // starts-with test. What follows the prefix is the parser's own wording and is left open.
    EXPECT_EQ(html.error().rfind("Failed to parse response: ", 0), 0u) << html.error();

    // The fake keeps the requests of the whole loop, so this is the one from the first case. The
    // start call carries no body, no content type and no credentials.
    auto sent = vendor.requests_to("POST", FakeVendor::kStart).at(0);
    EXPECT_EQ(sent.body, "");
    EXPECT_EQ(sent.header_names(), (std::vector<std::string>{"content-length", "host"}));
    EXPECT_TRUE(all_settings().empty());
    EXPECT_TRUE(keyring->entries().empty());
}

TEST_F(JiraOAuthTest, StartWithTheVendorUnreachable) {
    int dead_port = 0;
    {
        // The server lives just long enough to be given a free port. Once the block ends nothing
        // should listen there, so a connection to it fails at once instead of reaching some other
        // service.
        testing::FakeHttpServer gone;
        dead_port = gone.port();
    }
    rebuild({}, "http://127.0.0.1:" + std::to_string(dead_port));
    auto r = call("jira_oauth_start");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Failed to start Jira sign-in: ", 0), 0u) << r.error();
    // The poll fails on the same dead address but under its own prefix, so the two steps stay
    // distinguishable in the message.
    auto p = call("jira_oauth_poll", R"({"deviceCode":"dc"})");
    EXPECT_EQ(p.error().rfind("Failed to poll Jira sign-in: ", 0), 0u) << p.error();
}

// A poll that is not yet approved is a successful call whose answer holds a status; an error
// result is kept for replies that can't be used. The test goes through the HTTP status mapping
// first, then bodies that are not JSON, then an answer cut off midway.
TEST_F(JiraOAuthTest, PollAnswers) {
    struct Case {
        Reply reply;
        std::string want;  // the status, or the error
        bool ok;
    };
    // For 428, 403, 404 and 410 the HTTP status decides: the 403 says authorization_pending in its
    // body and still gives denied. For 202 the status text in the body is passed on, and where
    // there is no such text, as with 409 and its number 5 or 500 and its empty object, the result
    // is error. A 200 with an empty refresh token is a failure, since half a pair can't be stored.
    const Case cases[] = {
        {Reply::json("{}", 428), "authorization_pending", true},
        {Reply::json(R"({"status":"authorization_pending"})", 403), "denied", true},
        {Reply::json("{}", 404), "invalid", true},
        {Reply::json("{}", 410), "expired", true},
        {Reply::json(R"({"status":"slow_down"})", 202), "slow_down", true},
        {Reply::json(R"({"status":5})", 409), "error", true},
        {Reply::json("{}", 500), "error", true},
        {Reply::json(R"({"access_token":"a","refresh_token":""})"), "Server returned an incomplete token response",
         false},
        {Reply::json(R"({"access_token":"a","refresh_token":"r"})", 201), "error", true},  // only 200 approves
    };
    for (const auto& c : cases) {
        vendor.route("POST", FakeVendor::kPoll, c.reply);
        auto r = call("jira_oauth_poll", R"({"deviceCode":"dc-1"})");
        ASSERT_EQ(r.ok(), c.ok) << c.want;
        EXPECT_EQ(r.ok() ? (*r)["status"].get<std::string>() : r.error(), c.want);
        if (!r.ok()) EXPECT_EQ(r.code(), ErrorCode::invalid_answer) << c.want;
    }
    // Neither the incomplete pair nor the complete one that came with 201 may leave anything in
    // the keyring.
    EXPECT_TRUE(keyring->entries().empty());

    // The body is read as JSON before the status is looked at: one that is
    // not JSON is a parse failure, also where the status alone would say enough.
    const Reply not_json[] = {
        Reply::empty(428),
        Reply::text(404, "gone"),
        Reply::text(403, "<html>denied</html>", "text/html"),
        Reply::text(500, "<html>oops</html>", "text/html"),
        Reply::text(200, "<html>", "text/html"),
    };
    for (const auto& reply : not_json) {
        vendor.route("POST", FakeVendor::kPoll, reply);
        auto r = call("jira_oauth_poll", R"({"deviceCode":"dc-1"})");
        // The streamed message is built when the assertion fails, which is when r holds a value,
        // so r->dump() is not reached on an error result.
        ASSERT_FALSE(r.ok()) << reply.status << " " << r->dump();
        EXPECT_EQ(r.error().rfind("Failed to parse response: ", 0), 0u) << reply.status << " " << r.error();
    }
    // A cut answer is the transfer's failure.
    testing::RawHttpServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"access_token\":\"a", false);
    // The raw server promises 100 bytes and sends fewer. That has to surface as a network error
    // under the poll prefix, not as a parse failure of the half-received JSON.
    rebuild({}, cut.base_url());
    auto broken = call("jira_oauth_poll", R"({"deviceCode":"dc-1"})");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().rfind("Failed to poll Jira sign-in: ", 0), 0u) << broken.error();
    EXPECT_EQ(broken.code(), ErrorCode::network) << broken.error();
    EXPECT_TRUE(keyring->entries().empty());
    rebuild();

    // The cut-off poll went to the raw server, so the first request recorded by the vendor fake is
    // still the one from the first case above.
    auto sent = vendor.requests_to("POST", FakeVendor::kPoll).at(0);
    EXPECT_EQ(json::parse(sent.body), (json{{"device_code", "dc-1"}}));
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
}

TEST_F(JiraOAuthTest, ApprovalStoresThePairButMakesNoConnection) {
    // Set beforehand so that its removal by the approval can be seen below.
    set_setting("jira_oauth_needs_reauth", "true");
    vendor.route("POST", FakeVendor::kPoll, Reply::json(vendor_shapes::token_pair("acc", "ref", 1200).dump()));
    auto r = call("jira_oauth_poll", R"({"deviceCode":"dc-1"})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dump(), R"({"status":"approved"})");
    EXPECT_EQ(secret("jira_oauth_access_token"), "acc");
    EXPECT_EQ(secret("jira_oauth_refresh_token"), "ref");
    // The vendor gives a lifetime in seconds, while the setting holds a point in time: 1200 is
    // stored as kNow + 1200.
    EXPECT_EQ(setting("jira_oauth_expires_at"), std::to_string(kNow + 1200));
    EXPECT_EQ(setting("jira_oauth_needs_reauth"), std::nullopt);
    // The tokens alone are not a connection, because no site has been chosen yet;
    // jira_oauth_select_site does that part.
    EXPECT_FALSE(st->jira_config_copy().has_value());

    // A keyring that refuses the write: the error names the keyring.
    keyring->fail_set(true);
    auto failed = call("jira_oauth_poll", R"({"deviceCode":"dc-1"})");
    ASSERT_FALSE(failed.ok());
    std::string lower = failed.error();
    // Lower-casing makes the check independent of how the message spells the word. The lambda
    // takes an unsigned char because std::tolower is undefined for negative values, which a plain
    // char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(lower.find("keyring"), std::string::npos) << failed.error();
    EXPECT_EQ(failed.code(), ErrorCode::keyring) << failed.error();
}

TEST_F(JiraOAuthTest, AccessibleResources) {
    // Six entries go in and three come out. Dropped are c-3 without a url, the entry whose id is
    // the number 4, and c-5 with its ftp address. c-2 loses both trailing slashes and, having no
    // name, takes its url as name. The second c-1 stays, so repeated ids are not merged.
    const std::string text = json::array({
                                             vendor_shapes::site("c-1", "https://acme.atlassian.net", "acme"),
                                             vendor_shapes::site("c-2", "https://beta.atlassian.net//", std::nullopt),
                                             json{{"id", "c-3"}, {"name", "no url"}},
                                             json{{"id", 4}, {"url", "https://four.atlassian.net"}},
                                             vendor_shapes::site("c-5", "ftp://five.example", "five"),
                                             vendor_shapes::site("c-1", "https://acme.atlassian.net", "acme again"),
                                         })
                                 .dump();
    auto sites = parse_accessible_resources(text);
    ASSERT_TRUE(sites.ok()) << sites.error();
    EXPECT_EQ(*sites, (std::vector<JiraSite>{{"c-1", "acme", "https://acme.atlassian.net"},
                                             {"c-2", "https://beta.atlassian.net", "https://beta.atlassian.net"},
                                             {"c-1", "acme again", "https://acme.atlassian.net"}}));
    // An object where an array is expected has its own message, apart from text that isn't JSON at
    // all, while an empty array is a valid answer with no sites.
    EXPECT_EQ(parse_accessible_resources(R"({"id":"c-1"})").error(), "Unexpected sites response");
    EXPECT_EQ(parse_accessible_resources("[]")->size(), 0u);
    EXPECT_EQ(parse_accessible_resources("nope").error().rfind("Failed to parse sites: ", 0), 0u);
}

TEST_F(JiraOAuthTest, ListSitesAsksTheGatewayWithTheToken) {
    // The access token still has an hour to run, so it is sent as it is and no refresh is needed
    // for the list.
    store_grant("acc", "ref", 3600);
    jira.route("GET", FakeVendor::kAccessibleResources,
               Reply::json(json::array({vendor_shapes::site("c-1", "https://acme.atlassian.net/", "acme")}).dump()));
    auto r = call("jira_oauth_list_sites");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dump(), R"([{"cloud_id":"c-1","name":"acme","url":"https://acme.atlassian.net"}])");
    auto sent = jira.requests_to("GET", FakeVendor::kAccessibleResources).at(0);
    EXPECT_EQ(sent.header("Authorization"), "Bearer acc");
    EXPECT_EQ(sent.header("Accept"), "application/json");

    jira.route("GET", FakeVendor::kAccessibleResources, Reply::json("{}", 401));
    EXPECT_EQ(call("jira_oauth_list_sites").error(), "Atlassian error: 401 Unauthorized");
    jira.route("GET", FakeVendor::kAccessibleResources, Reply::json("{}"));
    EXPECT_EQ(call("jira_oauth_list_sites").error(), "Unexpected sites response");

    // No usable token: the refresh text.
    ASSERT_TRUE(keyring->remove("jira_oauth_refresh_token").ok());
    // An expiry equal to the current time already counts as expired. With the refresh token
    // removed as well, there is no way to get a new access token, so the command asks for a
    // reconnect.
    set_setting("jira_oauth_expires_at", std::to_string(kNow));
    EXPECT_EQ(call("jira_oauth_list_sites").error(), "Jira authorization expired. Please reconnect in Settings.");
}

TEST_F(JiraOAuthTest, SelectSiteMakesTheOAuthConnection) {
    store_grant("acc", "ref", 3600);
    // Plants what an earlier API-token connection leaves behind, together with the token, the live
    // config and the caches set below. Choosing a site has to clear or replace these, or the two
    // ways of signing in would mix.
    for (const auto& [key, value] : std::map<std::string, std::string>{{"jira_email", "mia@example.com"},
                                                                       {"jira_account_id", "old-acc"},
                                                                       {"jira_avatar_url", "https://a/old"},
                                                                       {"jira_oauth_needs_reauth", "true"},
                                                                       {"jira_user_name", "Mia"}})
        set_setting(key, value);
    ASSERT_TRUE(keyring->set("jira_api_token", "tok").ok());
    st->jira_config.set(state::JiraConfig{"https://old.atlassian.net", state::ApiTokenAuth{"mia@example.com", "tok"}});
    st->account_id_cache.set("old-acc");
    st->status_category_cache.set(std::map<std::string, std::string>{{"1", "new"}});
    // The user is served under the chosen site's gateway path and for this bearer token, so the
    // command succeeds by using both.
    jira.serve_myself(shapes::user("acc-9", "Mia"), "Bearer acc", "/ex/jira/c-1");

    auto user = call("jira_oauth_select_site", R"({"cloudId":"c-1","siteUrl":"https://acme.atlassian.net/"})");
    ASSERT_TRUE(user.ok()) << user.error();
    EXPECT_EQ((*user)["accountId"], "acc-9");
    const std::string base = jira.base_url() + "/ex/jira/c-1";
    // The whole map is compared, so a leftover key fails the test as much as a missing one. The
    // email, the account id, the avatar and the reauth flag are gone, and the site address has
    // lost its trailing slash. Requests go to the gateway base, which is kept apart from the site
    // address.
    EXPECT_EQ(all_settings(),
              (std::map<std::string, std::string>{{"jira_auth_type", "oauth"},
                                                  {"jira_base_url", base},
                                                  {"jira_site_url", "https://acme.atlassian.net"},
                                                  {"jira_cloud_id", "c-1"},
                                                  {"jira_oauth_expires_at", std::to_string(kNow + 3600)},
                                                  {"jira_user_name", "Mia"}}));
    EXPECT_EQ(secret("jira_api_token"), std::nullopt);
    auto cfg = st->jira_config_copy();
    ASSERT_TRUE(cfg.has_value());
    EXPECT_EQ(cfg->base_url, base);
    EXPECT_EQ(connected_token(), "acc");
    // Both caches were filled from the old connection: an account id and status ids that need not
    // mean the same on the new site.
    EXPECT_EQ(st->account_id_cache.get(), std::nullopt);
    EXPECT_EQ(st->status_category_cache.get(), std::nullopt);
}

TEST_F(JiraOAuthTest, SelectSiteThatCannotReadTheUserChangesNothing) {
    store_grant("acc", "ref", 3600);
    set_setting("jira_base_url", "https://old.atlassian.net");
    set_setting("jira_email", "mia@example.com");
    ASSERT_TRUE(keyring->set("jira_api_token", "tok").ok());
    st->jira_config.set(state::JiraConfig{"https://old.atlassian.net", state::ApiTokenAuth{"mia@example.com", "tok"}});
    // Taken after the old connection and the grant are in place. The command has to read the user
    // before it writes anything, so the 403 below must leave settings, API token and live
    // connection exactly as they were.
    const auto before = all_settings();
    jira.route("GET", "/ex/jira/c-1/rest/api/3/myself", Reply::json(shapes::error({"No access"}).dump(), 403));

    auto r = call("jira_oauth_select_site", R"({"cloudId":"c-1","siteUrl":"https://acme.atlassian.net"})");
    EXPECT_EQ(r.error(), "Jira API error (403): No access");
    EXPECT_EQ(all_settings(), before);
    EXPECT_EQ(secret("jira_api_token"), "tok");
    EXPECT_EQ(connected_token(), "api-token:tok");
}

TEST_F(JiraOAuthTest, SelectSiteKeepsOutsideValuesInTheirPlace) {
    store_grant("acc", "ref", 3600);
    // The cloud id comes from outside and must stay one path segment: the slash becomes %2F, the
    // question mark %3F and the equals sign %3D. The jira_cloud_id setting keeps the raw value,
    // and the encoded form appears in the base address alone.
    jira.serve_myself(shapes::user("acc-9", "Mia"), "Bearer acc", "/ex/jira/..%2Fevil%3Fx%3D1");
    auto r = call("jira_oauth_select_site", R"({"cloudId":"../evil?x=1","siteUrl":"https://acme.atlassian.net"})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(setting("jira_cloud_id"), "../evil?x=1");
    EXPECT_EQ(setting("jira_base_url"), jira.base_url() + "/ex/jira/..%2Fevil%3Fx%3D1");

    // Forgets the requests of the successful call, so the empty list below shows that the bad
    // address was refused before anything was sent.
    jira.clear_requests();
    // The raw string needs the J delimiter, because the address ends in a bracket followed by a
    // quote, which would close a plain raw string early.
    auto bad = call("jira_oauth_select_site", R"J({"cloudId":"c-2","siteUrl":"javascript:alert(1)"})J");
    EXPECT_EQ(bad.error(), "Invalid Jira site address: it must be an http(s) address");
    EXPECT_TRUE(jira.requests().empty());
    EXPECT_EQ(setting("jira_cloud_id"), "../evil?x=1");
}

}  // namespace
}  // namespace zentik::commands
