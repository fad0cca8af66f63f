/*
 * Checks how an access token is handed out for a calendar account: taken from the stored row,
 * renewed through the vendor's refresh endpoint, or refused. Each test sets up an account row with
 * a chosen remaining lifetime, asks for the token and then compares the result, the requests sent
 * and the row. A refused grant flags the account for a new sign-in, whereas a passing failure
 * leaves the row as it was. Stored tokens are encrypted, so the tests open them before comparing.
 */
#include <thread>

#include "calendar/tokens.hpp"
#include "calendar_fixture.hpp"

namespace zentik::testing {
namespace {

class TokenSourceTest : public CalendarCoreTest {
protected:
    // Builds a new source for each call. Whatever makes two callers share one renewal must
    // therefore live outside the source object.
    Result<std::string> token(std::int64_t id, bool force = false, const std::string& provider = "google") {
        calendar::StateTokens source(provider, st, id);
        return source.access_token(force);
    }
};

TEST_F(TokenSourceTest, HandsOutTheStoredTokenWhileItHasAMinuteLeft) {
    // The two accounts stand on either side of the limit: with 60 seconds left the stored token is
    // handed out, with 59 it is renewed first.
    const auto good = add_account("google", "acc-60", "ref", 60, "a");
    const auto due = add_account("google", "acc-59", "ref-59", 59, "b");
    FakeCalendarVendor::serve_refresh(vendor, "ref-59", "acc-new", std::nullopt, 1800);
    EXPECT_EQ(*token(good), "acc-60");
    EXPECT_EQ(*token(due), "acc-new");
    EXPECT_EQ(vendor.count("POST", FakeCalendarVendor::kRefresh), 1u);
    auto body = nlohmann::json::parse(vendor.requests()[0].body);
    // The body is compared as exact text, so the field order and the absence of further fields are
    // checked too.
    EXPECT_EQ(vendor.requests()[0].body, R"({"provider":"google","refresh_token":"ref-59"})");
    EXPECT_FALSE(vendor.requests()[0].header("Authorization").has_value());
    auto row = account(due);
    EXPECT_EQ(open(row->text("access_token_enc")), "acc-new");
    EXPECT_EQ(open(row->text("refresh_token_enc")), "ref-59");  // no new one came: the stored one stays
    // The new expiry is the present time plus the 1800 seconds the vendor answered, not the old
    // expiry extended.
    EXPECT_EQ(row->int64("token_expires_at"), kNow + 1800);
}

TEST_F(TokenSourceTest, TwoCallersWithTheSameStaleTokenRenewItOnce) {
    const auto id = add_account("microsoft", "old", "ref", -5);
    FakeCalendarVendor::serve_refresh(vendor, "ref", "fresh", std::string("ref-2"));
    // Hold the first renewal so the second caller queues behind the lock.
    vendor.enqueue("POST", FakeCalendarVendor::kRefresh,
                   Reply::held(Reply::json(R"({"access_token":"fresh","refresh_token":"ref-2","expires_in":3600})")));
    // Each thread writes its own result, and both are read only after the joins, so no lock is
    // needed here.
    Result<std::string> first = err(""), second = err("");
    std::thread a([&] { first = token(id, false, "microsoft"); });
    // The second caller may start only once the first renewal has reached the vendor; otherwise
    // either thread could be the one that renews.
    ASSERT_TRUE(vendor.wait_for("POST", FakeCalendarVendor::kRefresh, 1));
    std::thread b([&] { second = token(id, false, "microsoft"); });
    // Gives the second caller time to reach the lock. If it is slower, it finds the fresh token
    // already stored, so the expected result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    vendor.release_held();
    a.join();
    b.join();
    EXPECT_EQ(*first, "fresh");
    EXPECT_EQ(*second, "fresh");
    // One request for two callers: the second has to read the row again after its wait instead of
    // renewing with the token it first saw.
    EXPECT_EQ(vendor.count("POST", FakeCalendarVendor::kRefresh), 1u);
    EXPECT_EQ(open(account(id)->text("refresh_token_enc")), "ref-2");
}

TEST_F(TokenSourceTest, RefusedGrantsFlagTheAccountAndFailuresOfTheMomentWriteNothing) {
    const auto gone = add_account("google", "old", "revoked", -5, "a");
    // The vendor knows only the refresh token "other", so it refuses "revoked" as a lost grant.
    FakeCalendarVendor::serve_refresh(vendor, "other", "x");
    auto r = token(gone);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "needs_reauth");
    EXPECT_EQ(account(gone)->int64("needs_reauth"), 1);
    // Flagged: refused at once, also when forced, without a request.
    vendor.clear_requests();
    EXPECT_EQ(token(gone, true).error(), "needs_reauth");
    EXPECT_EQ(vendor.requests().size(), 0u);

    const auto busy = add_account("google", "old", "ref", -5, "b");
    // The encrypted text itself is kept, so a later comparison shows that the failed renewal left
    // the column alone.
    const auto before = account(busy)->text("access_token_enc");
    vendor.route("POST", FakeCalendarVendor::kRefresh, Reply::json(R"({"error":"oops"})", 500));
    EXPECT_EQ(token(busy).error(), "refresh_failed:500");
    EXPECT_EQ(account(busy)->text("access_token_enc"), before);
    EXPECT_EQ(account(busy)->int64("needs_reauth"), 0);
    // A 200 answer without an access token counts as a failure too, and so does one that is not
    // JSON.
    vendor.route("POST", FakeCalendarVendor::kRefresh, Reply::json(R"({"refresh_token":"r"})"));
    EXPECT_EQ(token(busy).error(), "Refresh returned an incomplete token response");
    vendor.route("POST", FakeCalendarVendor::kRefresh, Reply::text(200, "<html>"));
    // rfind with position 0 tests for a prefix. The rest of the message comes from the JSON parser
    // and is left open.
    EXPECT_EQ(token(busy).error().rfind("Failed to parse refresh response: ", 0), 0u);
}

TEST_F(TokenSourceTest, AForcedCallRenewsAGoodTokenAndAppleHasNone) {
    const auto id = add_account("google", "good", "ref", 3600);
    FakeCalendarVendor::serve_refresh(vendor, "ref", "forced", std::nullopt, 3600);
    // The token still has an hour left, so only the force flag can have caused the renewal.
    EXPECT_EQ(*token(id, true), "forced");
    EXPECT_EQ(account(id)->int64("token_expires_at"), kNow + 3600);
    // No account 99 was added. The answer is about the provider and not about a missing account,
    // so the provider is checked before the row is looked up.
    auto apple = token(99, true, "apple");
    ASSERT_FALSE(apple.ok());
    EXPECT_EQ(apple.error(), "Calendar.app accounts have no access token");
}

TEST_F(TokenSourceTest, ATokenTheVaultCannotOpenIsALostGrant) {
    const auto id = add_account("google", "good", "ref", 3600);
    ASSERT_TRUE(
        pool->execute("UPDATE calendar_accounts SET access_token_enc = 'enc:v1:00ff' WHERE id = ?1", {id}).ok());
    // The expiry is an hour away, so it is the unreadable text alone that leads to the flag and
    // the request for a new sign-in.
    EXPECT_EQ(token(id).error(), "needs_reauth");
    EXPECT_EQ(account(id)->int64("needs_reauth"), 1);
    // An id without a row gets its own message, because there is no account to flag.
    EXPECT_EQ(token(12345).error(), "Calendar account not found");
}

}  // namespace
}  // namespace zentik::testing
