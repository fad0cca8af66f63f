/*
 * Tests how Jira commands get a usable credential. The tokens live in the keyring, the expiry in
 * the settings table and the live connection in st->jira_config, and a refresh has to keep the
 * three in step. Tests fill these stores, run ensure_fresh_access_token or a whole command through
 * call, and then check the stores and what the two fake servers, vendor for refreshes and jira for
 * the API, have recorded. Expiries are offsets from kNow, which the tested code takes as the
 * current time. In the concurrent tests, jira_refresh_lock lets one caller refresh while the
 * others wait.
 */
#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/jira_access.hpp"
#include "jira_core_fixture.hpp"

namespace zentik::commands {
namespace {

using testing::FakeVendor;
using testing::JiraCoreTest;
using testing::Reply;
namespace vendor_shapes = testing::vendor_shapes;
namespace shapes = testing::jira_shapes;

class JiraAccessTest : public JiraCoreTest {};

TEST_F(JiraAccessTest, NoConnectionMeansNotConfigured) {
    auto client = client_for_state(*st);
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error(), "Jira not configured. Go to Settings to set up connection.");
    EXPECT_EQ(call("jira_get_myself").error(), "Jira not configured. Go to Settings to set up connection.");
    EXPECT_EQ(call("jira_resolve_site_url").error(), "Jira not configured. Go to Settings to set up connection.");
    EXPECT_TRUE(jira.requests().empty());
}

TEST_F(JiraAccessTest, ApiTokenConnectionNeverTouchesOAuthState) {
    // The address is given with a trailing slash and must come back without it, as the base_url()
    // check below shows.
    st->jira_config.set(state::JiraConfig{jira.base_url() + "/", state::ApiTokenAuth{"mia@example.com", "tok"}});
    // An expiry that cannot be read counts as stale, so code that looked at it here would start a
    // refresh and show up in the vendor's record.
    set_setting("jira_oauth_expires_at", "garbage");
    keyring->fail_get(true);  // any keyring read would fail the command
    // The refresh lock is held elsewhere the whole time: taking it would never return.
    std::promise<void> stop;
    std::promise<void> holding;
    std::thread holder([&] {
        std::lock_guard l(st->jira_refresh_lock);
        holding.set_value();
        stop.get_future().wait();
    });
    // Waits until the other thread really owns the lock; otherwise client_for_state could finish
    // before the lock was taken and the test would prove nothing.
    holding.get_future().wait();
    auto client = client_for_state(*st);
    // The holder is released and joined before the first assertion, because a failed ASSERT
    // returns from the test, and destroying a thread that is still joinable ends the process.
    stop.set_value();
    holder.join();
    ASSERT_TRUE(client.ok()) << client.error();
    EXPECT_EQ(client->auth_header(), "Basic bWlhQGV4YW1wbGUuY29tOnRvaw==");
    EXPECT_EQ(client->base_url(), jira.base_url());
    EXPECT_TRUE(vendor.requests().empty());
}

TEST_F(JiraAccessTest, FreshTokenNeedsSixtySecondsLeft) {
    struct Case {
        std::string expires_at;
        bool refreshes;
    };
    // Exactly 60 seconds left is still fresh, 59 is not. Text that is not a whole number within 64
    // bits counts as an unknown expiry and forces a refresh: spaces on either side, a lone plus
    // sign, a fraction or a value of twenty nines. A leading plus sign before digits is accepted,
    // so that row does not refresh.
    const Case cases[] = {
        {std::to_string(kNow + 60), false},
        {"+" + std::to_string(kNow + 3600), false},
        {std::to_string(kNow + 59), true},
        {std::to_string(kNow - 5), true},
        {"-5", true},
        {"abc", true},
        {"", true},
        {"+", true},
        {" " + std::to_string(kNow + 3600), true},
        {std::to_string(kNow + 3600) + " ", true},
        {"1700003600.5", true},
        {"99999999999999999999", true},
    };
    vendor.serve_refresh("r1", "a2", "r2");
    for (const auto& c : cases) {
        vendor.clear_requests();
        ASSERT_TRUE(keyring->set("jira_oauth_access_token", "a1").ok());
        // Each round needs r1 again, because a refresh in an earlier round replaced it with r2 and
        // the vendor route was set up for r1.
        ASSERT_TRUE(keyring->set("jira_oauth_refresh_token", "r1").ok());
        set_setting("jira_oauth_expires_at", c.expires_at);
        auto token = ensure_fresh_access_token(*st);
        ASSERT_TRUE(token.ok()) << c.expires_at << ": " << token.error();
        EXPECT_EQ(*token, c.refreshes ? "a2" : "a1") << "[" << c.expires_at << "]";
        EXPECT_EQ(vendor.count("POST", FakeVendor::kRefresh), c.refreshes ? 1u : 0u) << "[" << c.expires_at << "]";
    }
    // A valid expiry without the access token refreshes too.
    vendor.clear_requests();
    set_setting("jira_oauth_expires_at", std::to_string(kNow + 3600));
    ASSERT_TRUE(keyring->remove("jira_oauth_access_token").ok());
    ASSERT_TRUE(keyring->set("jira_oauth_refresh_token", "r1").ok());
    EXPECT_EQ(ensure_fresh_access_token(*st).value(), "a2");
    EXPECT_EQ(vendor.count("POST", FakeVendor::kRefresh), 1u);
}

TEST_F(JiraAccessTest, ReadExpiresAtIsStrict) {
    // Both ends of the 64-bit range are readable, and one past the maximum gives no value instead
    // of wrapping or being clamped.
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"1700000000", 1700000000},
        {"+12", 12},
        {"-12", -12},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"0x10", std::nullopt},
        {"--1", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        set_setting("jira_oauth_expires_at", text);
        EXPECT_EQ(read_expires_at(*pool), want) << text;
    }
    ASSERT_TRUE(pool->execute("DELETE FROM settings WHERE key = 'jira_oauth_expires_at'").ok());
    // A missing row gives the same result as unreadable text, so callers have a single case for an
    // unknown expiry.
    EXPECT_EQ(read_expires_at(*pool), std::nullopt);
}

TEST_F(JiraAccessTest, RefreshRequestCarriesOnlyTheRefreshToken) {
    // The grant ran out 100 seconds ago, so the call below cannot return a1 and has to ask the
    // vendor.
    store_grant("a1", "r1", -100);
    vendor.serve_refresh("r1", "a2", "r2", 1800);
    connect_oauth("a1");
    ASSERT_EQ(ensure_fresh_access_token(*st).value(), "a2");

    auto refreshes = vendor.requests_to("POST", FakeVendor::kRefresh);
    ASSERT_EQ(refreshes.size(), 1u);
    // Comparing the whole object means that any extra field, such as the old access token, fails
    // the test.
    EXPECT_EQ(nlohmann::json::parse(refreshes[0].body), (nlohmann::json{{"refresh_token", "r1"}}));
    // The exact list of names also rules out an Authorization header on the refresh.
    EXPECT_EQ(refreshes[0].header_names(), (std::vector<std::string>{"content-length", "content-type", "host"}));
    EXPECT_EQ(refreshes[0].header("Content-Type"), "application/json");
    // The new pair is stored, the expiry follows the answer, the live connection has the new token.
    EXPECT_EQ(secret("jira_oauth_access_token"), "a2");
    EXPECT_EQ(secret("jira_oauth_refresh_token"), "r2");
    EXPECT_EQ(setting("jira_oauth_expires_at"), std::to_string(kNow + 1800));
    EXPECT_EQ(connected_token(), "a2");
}

TEST_F(JiraAccessTest, RefreshAnswers) {
    struct Case {
        Reply reply;
        std::string result;  // the token, or the error
        bool ok;
        std::optional<std::int64_t> expires_at;  // afterwards; none: unchanged
    };
    // A lifetime that is absent or not an integer falls back to 3600 seconds, while an integer is
    // used as it is, so -10 gives kNow - 10. Adding the largest 64-bit value to kNow would
    // overflow, so the expiry has to stop at INT64_MAX. A token that is missing, empty or not a
    // string makes the whole answer unusable, even if the other one is good. The 500 and 502 rows
    // are reported as temporary.
    const Case cases[] = {
        {Reply::json(vendor_shapes::token_pair("a2", "r2", std::nullopt).dump()), "a2", true, kNow + 3600},
        {Reply::json(R"({"access_token":"a2","refresh_token":"r2","expires_in":1.5})"), "a2", true, kNow + 3600},
        {Reply::json(R"({"access_token":"a2","refresh_token":"r2","expires_in":-10})"), "a2", true, kNow - 10},
        {Reply::json(R"({"access_token":"a2","refresh_token":"r2","expires_in":9223372036854775807})"), "a2", true,
         INT64_MAX},
        {Reply::json(R"({"access_token":"a2","refresh_token":""})"), "Refresh returned an incomplete token response",
         false, std::nullopt},
        {Reply::json(R"({"refresh_token":"r2"})"), "Refresh returned an incomplete token response", false,
         std::nullopt},
        {Reply::json(R"({"access_token":5,"refresh_token":"r2"})"), "Refresh returned an incomplete token response",
         false, std::nullopt},
        {Reply::json(R"({"error":"boom"})", 500),
         "Could not refresh Jira authorization (server error 500). Will retry.", false, std::nullopt},
        {Reply::text(502, "bad gateway"), "Could not refresh Jira authorization (server error 502). Will retry.", false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Puts the expired pair back for each case, since a successful one leaves r2 and a later
        // expiry behind.
        store_grant("a1", "r1", -1);
        vendor.route("POST", FakeVendor::kRefresh, c.reply);
        auto token = ensure_fresh_access_token(*st);
        ASSERT_EQ(token.ok(), c.ok) << c.result;
        EXPECT_EQ(token.ok() ? *token : token.error(), c.result);
        if (c.ok) {
            EXPECT_EQ(secret("jira_oauth_refresh_token"), "r2");
            EXPECT_EQ(setting("jira_oauth_expires_at"), std::to_string(*c.expires_at));
        } else {
            // A failed refresh must leave the old pair, its expiry and the reconnect flag alone,
            // so that the same grant can be tried again.
            EXPECT_EQ(secret("jira_oauth_access_token"), "a1") << c.result;
            EXPECT_EQ(secret("jira_oauth_refresh_token"), "r1") << c.result;
            EXPECT_EQ(setting("jira_oauth_expires_at"), std::to_string(kNow - 1));
            EXPECT_EQ(setting("jira_oauth_needs_reauth"), std::nullopt);
        }
    }
    // A body that is not JSON.
    store_grant("a1", "r1", -1);
    vendor.route("POST", FakeVendor::kRefresh, Reply::text(200, "<html>"));
    auto bad = ensure_fresh_access_token(*st);
    ASSERT_FALSE(bad.ok());
    // Calling rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(bad.error().rfind("Failed to parse refresh response: ", 0), 0u) << bad.error();

    // After a negative lifetime the next command refreshes again; after a 500 too.
    store_grant("a1", "r1", -1);
    vendor.route("POST", FakeVendor::kRefresh, Reply::json(R"({"error":"x"})", 500));
    vendor.clear_requests();
    (void)ensure_fresh_access_token(*st);
    (void)ensure_fresh_access_token(*st);
    // Two calls make two requests, so a failure is not remembered and does not delay the next
    // attempt.
    EXPECT_EQ(vendor.count("POST", FakeVendor::kRefresh), 2u);
}

// A renewal that reaches no vendor service is the network's failure: the
// command's error keeps that code behind its own words, so the interface can
// tell "offline" from a refusal.
TEST_F(JiraAccessTest, ARenewalThatReachesNobodyKeepsTheNetworkCode) {
    int dead_port = 0;
    {
        testing::FakeHttpServer gone;
        dead_port = gone.port();
    }
    // Only the vendor's address is dead. The fake Jira can still be reached, so its empty record
    // at the end shows that the command stopped before using the expired token.
    rebuild({}, "http://127.0.0.1:" + std::to_string(dead_port));
    store_grant("a1", "r1", -1);
    connect_oauth("a1");
    auto r = call("jira_get_myself");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Failed to refresh Jira token: ", 0), 0u) << r.error();
    EXPECT_EQ(error_code_name(r.code()), "network") << r.error();
    // The grant is kept for the next attempt.
    EXPECT_EQ(secret("jira_oauth_refresh_token"), "r1");
    EXPECT_TRUE(jira.requests().empty());
}

TEST_F(JiraAccessTest, RefusedRefreshEndsTheConnection) {
    // Ten seconds left is under the 60 second margin, so the command refreshes before it calls
    // Jira.
    store_grant("a1", "r1", 10);
    connect_oauth("a1");
    st->account_id_cache.set("acc-1");
    vendor.serve_refresh("someone-else", "x", "y");  // answers 401 to r1

    EXPECT_EQ(call("jira_get_myself").error(), "Jira authorization expired. Please reconnect in Settings.");
    EXPECT_EQ(secret("jira_oauth_access_token"), std::nullopt);
    EXPECT_EQ(secret("jira_oauth_refresh_token"), std::nullopt);
    EXPECT_EQ(setting("jira_oauth_expires_at"), std::nullopt);
    // A 401 from the vendor is final, unlike the server errors above: tokens, expiry and live
    // connection are dropped, and this flag records that the user has to connect again.
    EXPECT_EQ(setting("jira_oauth_needs_reauth"), "true");
    EXPECT_EQ(st->jira_config_copy().has_value(), false);
    EXPECT_EQ(st->account_id_cache.get(), "acc-1");  // the session caches are left as they are
    // The first refusal removed the connection, so the second command reports a missing setup
    // instead of an expired one.
    EXPECT_EQ(call("jira_get_myself").error(), "Jira not configured. Go to Settings to set up connection.");
    EXPECT_TRUE(jira.requests().empty());
}

TEST_F(JiraAccessTest, RefusedRefreshSparesAConnectionMadeMeanwhile) {
    store_grant("a1", "r1", -1);
    connect_oauth("a1");
    // While the refresh is under way the user saves an API-token connection,
    // which removes the OAuth tokens; then the vendor refuses the old grant.
    vendor.route("POST", FakeVendor::kRefresh, [this](const testing::RecordedRequest&) {
        (void)keyring->remove("jira_oauth_access_token");
        (void)keyring->remove("jira_oauth_refresh_token");
        (void)keyring->set("jira_api_token", "tok");
        // This handler runs while the refresh waits for its answer, so the connection changes
        // after r1 was sent and before the 401 is handled.
        st->jira_config.set(state::JiraConfig{jira.base_url(), state::ApiTokenAuth{"mia@example.com", "tok"}});
        return Reply::json(R"({"error":"invalid_grant"})", 401);
    });
    // The caller still hears that the old grant expired, but the cleanup must not touch the newer
    // connection or set the reconnect flag.
    EXPECT_EQ(ensure_fresh_access_token(*st).error(), "Jira authorization expired. Please reconnect in Settings.");
    EXPECT_EQ(connected_token(), "api-token:tok");
    EXPECT_EQ(setting("jira_oauth_needs_reauth"), std::nullopt);
    EXPECT_EQ(secret("jira_api_token"), "tok");
}

TEST_F(JiraAccessTest, MissingRefreshTokenChangesNothing) {
    // Only the access token is stored, so there is nothing to send to the vendor. The message is
    // the same as after a refusal, but no token is removed and no flag is set.
    ASSERT_TRUE(keyring->set("jira_oauth_access_token", "a1").ok());
    set_setting("jira_oauth_expires_at", std::to_string(kNow - 1));
    connect_oauth("a1");
    EXPECT_EQ(ensure_fresh_access_token(*st).error(), "Jira authorization expired. Please reconnect in Settings.");
    EXPECT_EQ(secret("jira_oauth_access_token"), "a1");
    EXPECT_EQ(setting("jira_oauth_needs_reauth"), std::nullopt);
    EXPECT_EQ(connected_token(), "a1");
    EXPECT_TRUE(vendor.requests().empty());

    // A keyring that cannot be read is not the same as a missing token: the error has to name the
    // keyring instead of asking the user to reconnect.
    keyring->fail_get(true);
    auto failed = ensure_fresh_access_token(*st);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("keyring"), std::string::npos) << failed.error();
}

TEST_F(JiraAccessTest, ConcurrentCallersCauseOneRefresh) {
    store_grant("a1", "r1", 0);
    connect_oauth("a1");
    // The held answer keeps the first refresh open, which gives the other callers time to pile up
    // behind it.
    vendor.route("POST", FakeVendor::kRefresh, Reply::held(Reply::json(vendor_shapes::token_pair("a2", "r2").dump())));
    std::vector<std::thread> callers;
    // The vector has its final size before the threads start and each thread writes its own
    // element, so the results need no lock.
    std::vector<std::string> got(6);
    for (std::size_t i = 0; i < got.size(); ++i)
        callers.emplace_back([&, i] {
            auto t = ensure_fresh_access_token(*st);
            got[i] = t.ok() ? *t : t.error();
        });
    ASSERT_TRUE(vendor.wait_for("POST", FakeVendor::kRefresh, 1));
    // Let the other callers reach the lock before the refresh answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    vendor.release_held();
    for (auto& t : callers) t.join();
    // Callers that waited for the lock must look at the stored token again once they hold it. One
    // that acted on what it knew before would send r1 a second time.
    EXPECT_EQ(got, std::vector<std::string>(6, "a2"));
    EXPECT_EQ(vendor.count("POST", FakeVendor::kRefresh), 1u);
}

TEST_F(JiraAccessTest, JiraRefusingTheTokenCausesOneRefreshAndARetry) {
    store_grant("a1", "r1", 3600);  // looks fresh, but Jira has revoked it
    connect_oauth("a1");
    vendor.serve_refresh("r1", "a2", "r2");
    // Jira accepts a2 here and not a1, so the first attempt fails although the stored expiry has
    // an hour left.
    jira.serve_myself(shapes::user("acc-1", "Mia"), "Bearer a2", "/ex/jira/cloud-1");

    auto user = call("jira_get_myself");
    ASSERT_TRUE(user.ok()) << user.error();
    EXPECT_EQ((*user)["accountId"], "acc-1");
    auto asked = jira.requests_to("GET", "/ex/jira/cloud-1/rest/api/3/myself");
    // One refused attempt and one retry, with the single refresh between them.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].header("Authorization"), "Bearer a1");
    EXPECT_EQ(asked[1].header("Authorization"), "Bearer a2");
    EXPECT_EQ(vendor.count("POST", FakeVendor::kRefresh), 1u);
    EXPECT_EQ(secret("jira_oauth_access_token"), "a2");
    EXPECT_EQ(connected_token(), "a2");
}

TEST_F(JiraAccessTest, ConcurrentRefusalsShareOneRefresh) {
    // The expiry looks fresh before and after the refresh, so it cannot tell a late caller that
    // the work is done. What can is that the stored token is no longer the one Jira refused.
    store_grant("a1", "r1", 3600);
    connect_oauth("a1");
    vendor.route("POST", FakeVendor::kRefresh, Reply::held(Reply::json(vendor_shapes::token_pair("a2", "r2").dump())));
    jira.serve_myself(shapes::user("acc-1", "Mia"), "Bearer a2", "/ex/jira/cloud-1");
    std::vector<std::thread> callers;
    std::atomic<int> succeeded{0};
    for (int i = 0; i < 5; ++i)
        callers.emplace_back([&] {
            if (call("jira_get_myself").ok()) ++succeeded;
        });
    ASSERT_TRUE(vendor.wait_for("POST", FakeVendor::kRefresh, 1));
    // Gives the other callers time to be refused and to reach the lock. A caller that comes later
    // just finds a2, so a short pause makes the test weaker but does not break it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    vendor.release_held();
    for (auto& t : callers) t.join();
    EXPECT_EQ(succeeded.load(), 5);
    EXPECT_EQ(vendor.count("POST", FakeVendor::kRefresh), 1u);
}

TEST_F(JiraAccessTest, AVendorThatNeverAnswersDoesNotHoldTheLock) {
    // Short limits let the held refresh fail within the test instead of waiting for the default
    // timeout.
    rebuild(http::ClientOptions{std::chrono::milliseconds(2000), std::chrono::milliseconds(300),
                                std::chrono::milliseconds(300)});
    store_grant("a1", "r1", -1);
    vendor.route("POST", FakeVendor::kRefresh, Reply::held(Reply::json(vendor_shapes::token_pair("a2", "r2").dump())));
    auto hung = ensure_fresh_access_token(*st);
    ASSERT_FALSE(hung.ok());
    EXPECT_EQ(hung.error().rfind("Failed to refresh Jira token: ", 0), 0u) << hung.error();
    EXPECT_NE(hung.error().find("timed out"), std::string::npos) << hung.error();
    // The lock can be taken only if the failed refresh let go of it. It is released at once
    // because the refresh at the end of the test needs it.
    ASSERT_TRUE(st->jira_refresh_lock.try_lock());
    st->jira_refresh_lock.unlock();
    // The stored pair is untouched and the next command tries again.
    EXPECT_EQ(secret("jira_oauth_refresh_token"), "r1");
    // Replaces the held route, so the second attempt gets an answer and can use the r1 that is
    // still stored.
    vendor.serve_refresh("r1", "a2", "r2");
    EXPECT_EQ(ensure_fresh_access_token(*st).value(), "a2");
}

TEST_F(JiraAccessTest, RefreshWithoutConnectionOnlyStoresThePair) {
    // There is a stored grant but no live connection, and renewing the tokens must not create one.
    store_grant("a1", "r1", -1);
    vendor.serve_refresh("r1", "a2", "r2");
    EXPECT_EQ(ensure_fresh_access_token(*st).value(), "a2");
    EXPECT_FALSE(st->jira_config_copy().has_value());
    EXPECT_EQ(secret("jira_oauth_access_token"), "a2");
}

TEST_F(JiraAccessTest, PersistTokenPair) {
    st->jira_config.set(state::JiraConfig{"https://a.b", state::ApiTokenAuth{"e", "tok"}});
    ASSERT_TRUE(persist_token_pair(*st, "a9", "r9", 100).ok());
    EXPECT_EQ(connected_token(), "api-token:tok");  // an API-token connection is left alone
    // The expiry is written even though the live connection uses an API token and ignores it.
    EXPECT_EQ(setting("jira_oauth_expires_at"), std::to_string(kNow + 100));

    connect_oauth("old");
    keyring->fail_set(true);
    auto failed = persist_token_pair(*st, "a10", "r10", 100);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("keyring"), std::string::npos) << failed.error();
    // If the keyring refuses the new pair, the live connection keeps the old token, so it does not
    // run on one that was never stored.
    EXPECT_EQ(connected_token(), "old");
    keyring->fail_set(false);
    // The same pair goes through once writes work again. A negative lifetime is kept as given, so
    // the expiry is already past and the next use will refresh.
    ASSERT_TRUE(persist_token_pair(*st, "a10", "r10", -20).ok());
    EXPECT_EQ(connected_token(), "a10");
    EXPECT_EQ(setting("jira_oauth_expires_at"), std::to_string(kNow - 20));
}

}  // namespace
}  // namespace zentik::commands
