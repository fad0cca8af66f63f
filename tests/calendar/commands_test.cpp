/*
 * Runs the calendar commands by name with JSON arguments and checks three things: the answer, the
 * requests that reached the fake services, and the rows left in the database. Sign-in takes two
 * steps: start returns a device code, and poll sends that code back and, once approved, saves an
 * account with sealed tokens. The vendor's replies are queued before the call that consumes them,
 * so a test that adds a call must add its reply as well. Account and calendar ids are asserted as
 * plain numbers, which ties the expectations to the order of the inserts.
 */
#include "calendar_fixture.hpp"

#include <functional>

#include "support/raw_http_server.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;

class CalendarCommandsTest : public CalendarCoreTest {};

// Walks one account through start, poll, a simulated failure and a second poll. The vendor's label
// arrives with spaces around it and must come back trimmed both as the label and as external_id.
// That external_id is what lets the second approval find row 1 again instead of adding row 2.
TEST_F(CalendarCommandsTest, SignInStoresASealedTokenPairAndReconnectingKeepsTheAccount) {
    FakeCalendarVendor::serve_sign_in(vendor, "google", "acc-1", "ref-1", "  mia@example.com ", 1200);
    auto start = call("calendar_oauth_start", R"({"provider":"google"})");
    ASSERT_TRUE(start.ok()) << start.error();
    EXPECT_EQ(
        start->dump(),
        (R"({"device_code":"dev-google","authorize_url":"https://accounts.example.com/device?code=google","expires_in":600,"interval":1})"));
    EXPECT_EQ(vendor.requests()[0].body, R"({"provider":"google"})");

    auto poll = call("calendar_oauth_poll", R"({"deviceCode":"dev-google","provider":"google"})");
    ASSERT_TRUE(poll.ok()) << poll.error();
    EXPECT_EQ(poll->dump(), (R"({"status":"approved","account_id":1,"error_code":null,"error_description":null})"));
    // The caller's deviceCode is renamed to device_code on the way out, and the provider is left
    // out of the poll request.
    EXPECT_EQ(vendor.requests().back().body, R"({"device_code":"dev-google"})");
    auto row = account(1);
    EXPECT_EQ(row->text("label"), "mia@example.com");
    EXPECT_EQ(row->text("external_id"), "mia@example.com");
    // rfind with position 0 returns 0 only when the text starts with the prefix. The column must
    // hold the sealed form, and opening it must give back the vendor's token.
    EXPECT_EQ(row->text("access_token_enc").rfind("enc:v1:", 0), 0u);
    EXPECT_EQ(row->text("refresh_token_enc").rfind("enc:v1:", 0), 0u);
    EXPECT_EQ(open(row->text("access_token_enc")), "acc-1");
    EXPECT_EQ(open(row->text("refresh_token_enc")), "ref-1");
    // The lifetime in seconds is stored as an absolute time: 1200 seconds from the fixture's clock
    // gives kNow + 1200.
    EXPECT_EQ(row->int64("token_expires_at"), kNow + 1200);

    // Puts the row into the state of an account that needs a new sign-in, so that the checks after
    // the second poll can show that all three columns were reset. Without this step they could
    // pass on a row that was never touched.
    ASSERT_TRUE(pool->execute("UPDATE calendar_accounts SET needs_reauth = 1, last_error = 'needs_reauth', "
                              "next_sync_after = 'x' WHERE id = 1")
                    .ok());
    auto again = call("calendar_oauth_poll", R"({"deviceCode":"dev-google","provider":"google"})");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)["account_id"], 1);
    row = account(1);
    EXPECT_EQ(row->int64("needs_reauth"), 0);
    EXPECT_TRUE(row->is_null("last_error"));
    EXPECT_TRUE(row->is_null("next_sync_after"));
}

// Feeds start one vendor reply per case. An https address is required, so a file address is
// refused even with status 200. Odd numbers do not fail the call: expires_in 600.5 is cut to 600,
// and an interval of -1 becomes 5.
TEST_F(CalendarCommandsTest, StartAnswersAndErrors) {
    struct Case {
        Reply reply;
        std::string expected;  // the JSON answer or "error: ..."
        // Read only for error cases. Rows that leave it out and expect an error therefore expect
        // internal.
        ErrorCode code = ErrorCode::internal;
    } cases[] = {
        {Reply::json(R"({"error":"x"})", 400), "error: invalid_provider", ErrorCode::invalid_args},
        {Reply::json("{}", 429), "error: rate_limited", ErrorCode::rate_limited},
        {Reply::json("{}", 503), "error: oauth_not_configured", ErrorCode::oauth_not_configured},
        {Reply::json("{}", 500), "error: Server error: 500 Internal Server Error"},
        {Reply::json("{}", 599), "error: Server error: 599 <unknown status code>"},
        {Reply::text(200, "nope"), "error: Failed to parse response: "},
        {Reply::json(R"({"device_code":"d","authorize_url":"file:///etc/passwd"})"),
         "error: Failed to start calendar sign-in: the sign-in address is not an https address"},
        {Reply::json(R"({"device_code":"d","authorize_url":"https://a.example/x","expires_in":600.5,"interval":-1})"),
         R"({"device_code":"d","authorize_url":"https://a.example/x","expires_in":600,"interval":5})"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.expected);
        vendor.enqueue("POST", FakeCalendarVendor::kStart, c.reply);
        auto r = call("calendar_oauth_start", R"({"provider":"microsoft"})");
        // The marker "error: " is 7 characters long, hence substr(7). Only the start of the
        // message is compared, because a parse failure goes on with the parser's own words, which
        // the case does not spell out.
        if (c.expected.rfind("error: ", 0) == 0) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().rfind(c.expected.substr(7), 0), 0u) << r.error();
            EXPECT_EQ(error_code_name(r.code()), error_code_name(c.code));
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->dump(), c.expected);
        }
    }
    // Empties the request log so that the final count of 0 covers just the two refused calls. It
    // shows that the provider is checked before a request goes out.
    vendor.clear_requests();
    // Provider names are matched with their case: "google" is accepted above, "Google" is not.
    auto refused = call("calendar_oauth_start", R"({"provider":"Google"})");
    EXPECT_EQ(refused.error(), "invalid_provider");
    EXPECT_EQ(refused.code(), ErrorCode::invalid_args);
    auto unknown = call("calendar_oauth_poll", R"({"deviceCode":"d","provider":"apple"})");
    EXPECT_EQ(unknown.error(), "invalid_provider");
    EXPECT_EQ(unknown.code(), ErrorCode::invalid_args);
    EXPECT_EQ(vendor.requests().size(), 0u);
}

// A poll whose answer breaks off after its status is the poll's own
// transport failure, whatever the status: never a body that could not be
// parsed, nor an answer read from half a body.
TEST_F(CalendarCommandsTest, APollWhoseAnswerIsCutOffIsATransportFailure) {
    // Each reply announces 100 bytes but carries only 38. The three statuses would otherwise mean
    // approved, pending and denied, so each one could tempt the command into an answer based on
    // its status.
    for (const std::string status : {"200 OK", "428 Precondition Required", "403 Forbidden"}) {
        SCOPED_TRACE(status);
        RawHttpServer cut("HTTP/1.1 " + status +
                              "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n"
                              R"({"access_token":"a","refresh_token":"r)",
                          false);
        // The vendor's address is handed over when the state is built, so each server needs a new
        // AppState. The other parts are taken from the old state, which is why they must be read
        // before st is replaced. The shared pool lets the count at the end cover all three rounds.
        state::AppStateDeps deps;
        deps.pool = pool;
        deps.secrets = st->secrets;
        deps.clock = clock;
        deps.endpoints = st->endpoints;
        deps.endpoints.vendor = cut.base_url();
        st = std::make_shared<state::AppState>(std::move(deps));
        auto r = call("calendar_oauth_poll", R"({"deviceCode":"d","provider":"google"})");
        ASSERT_FALSE(r.ok()) << r->dump();
        EXPECT_EQ(r.error().rfind("Failed to poll calendar sign-in: ", 0), 0u) << r.error();
        // The fixed prefix alone is not enough: some text must follow it.
        EXPECT_GT(r.error().size(), std::string("Failed to poll calendar sign-in: ").size()) << "the cause is named";
        EXPECT_EQ(r.code(), ErrorCode::network) << r.error();
        // Exactly one request arrived, so the cut answer did not lead to a retry.
        EXPECT_EQ(cut.requests(), 1);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM calendar_accounts"), 0);
}

// Maps the vendor's status to the answer: 428 is pending, 403 denied, 410 expired, 404 invalid. An
// error_code that is not text, such as 7, becomes null. Of the two refusals with a description,
// only the one with AADSTS65001 gains the extra "code" field. An unreadable 403 body still means
// denied, while 201 is an error although it is a success status in HTTP.
TEST_F(CalendarCommandsTest, PollAnswersAndErrors) {
    struct Case {
        Reply reply;
        std::string expected;
        ErrorCode code = ErrorCode::internal;
    } cases[] = {
        {Reply::json("{}", 428),
         R"({"status":"authorization_pending","account_id":null,"error_code":null,"error_description":null})"},
        // Microsoft's admin-consent refusal carries the code the interface decides on.
        {Reply::json(R"({"error_code":7,"error_description":"AADSTS65001: consent"})", 403),
         R"({"status":"denied","account_id":null,"error_code":null,"error_description":"AADSTS65001: consent",)"
         R"("code":"consent_required"})"},
        {Reply::json(R"({"error_code":"access_denied","error_description":"AADSTS65004: declined"})", 403),
         R"({"status":"denied","account_id":null,"error_code":"access_denied","error_description":"AADSTS65004: declined"})"},
        {Reply::text(403, "<html>"),
         R"({"status":"denied","account_id":null,"error_code":null,"error_description":null})"},
        {Reply::json("{}", 410),
         R"({"status":"expired","account_id":null,"error_code":null,"error_description":null})"},
        {Reply::json("{}", 404),
         R"({"status":"invalid","account_id":null,"error_code":null,"error_description":null})"},
        {Reply::json("{}", 429), "error: Server error: 429"},
        {Reply::json("{}", 201), "error: Server error: 201"},
        {Reply::json(R"({"provider":"apple","access_token":"a","refresh_token":"r"})"), "error: invalid_provider",
         ErrorCode::invalid_answer},
        {Reply::json(R"({"access_token":"a","refresh_token":""})"),
         "error: Server returned an incomplete token response", ErrorCode::invalid_answer},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.expected);
        vendor.enqueue("POST", FakeCalendarVendor::kPoll, c.reply);
        auto r = call("calendar_oauth_poll", R"({"deviceCode":"d","provider":"microsoft"})");
        // Here the whole message is compared, unlike in the start test, since these errors have no
        // variable tail.
        if (c.expected.rfind("error: ", 0) == 0) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.expected.substr(7));
            EXPECT_EQ(error_code_name(r.code()), error_code_name(c.code));
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->dump(), c.expected);
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM calendar_accounts"), 0);
    // Approvals without a label each make their own row named by the provider.
    for (int i = 0; i < 2; ++i)
        vendor.enqueue(
            "POST", FakeCalendarVendor::kPoll,
            Reply::json(R"({"access_token":"a","refresh_token":"r","account_label":"  ","expires_in":-10})"));
    // Both approvals carry the same tokens and a blank label. With no external_id to match on, the
    // second cannot be tied to the first and gets id 2.
    EXPECT_EQ((*call("calendar_oauth_poll", R"({"deviceCode":"d","provider":"microsoft"})"))["account_id"], 1);
    EXPECT_EQ((*call("calendar_oauth_poll", R"({"deviceCode":"d","provider":"microsoft"})"))["account_id"], 2);
    EXPECT_EQ(account(2)->text("label"), "microsoft");
    EXPECT_TRUE(account(2)->is_null("external_id"));
    // A negative lifetime is kept as it is: -10 gives a time 10 seconds in the past, so the token
    // counts as expired from the start.
    EXPECT_EQ(account(2)->int64("token_expires_at"), kNow - 10);
}

// An approval whose save fails answers with the code of what failed: the
// interface ends the sign-in on these instead of polling a spent code again.
TEST_F(CalendarCommandsTest, AnApprovalThatCannotBeSavedFailsWithTheCodeOfTheStore) {
    struct Case {
        const char* name;
        // Breaks one part of the store. It runs inside the loop, right before the poll, so that
        // the earlier cases do not see the damage.
        std::function<void()> break_store;
        ErrorCode code;
    } cases[] = {
        {"keyring", [&] { keyring->fail_get(true); }, ErrorCode::keyring},
        {"vault", [&] { ASSERT_TRUE(keyring->set(vault::kVaultKeyEntry, "not hex").ok()); }, ErrorCode::vault},
        {"database",
         [&] {
             // The trigger aborts inserts into calendar_accounts only. Reads and the key handling
             // before the insert still work, so the failure comes from the database. It is never
             // dropped, so this case has to stay last.
             ASSERT_TRUE(pool->execute("CREATE TRIGGER no_accounts BEFORE INSERT ON calendar_accounts "
                                       "BEGIN SELECT RAISE(ABORT, 'no room'); END")
                             .ok());
         },
         ErrorCode::database},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the cached vault so that the poll has to go back to the keyring. With a vault
        // still cached, the keyring and vault cases could succeed without meeting the broken key.
        st->vault_cache.reset();
        c.break_store();
        vendor.enqueue("POST", FakeCalendarVendor::kPoll, Reply::json(R"({"access_token":"a","refresh_token":"r"})"));
        auto r = call("calendar_oauth_poll", R"({"deviceCode":"d","provider":"google"})");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(error_code_name(r.code()), error_code_name(c.code)) << r.error();
        // Repairs the keyring for the next case. The entry is removed too, because the "not hex"
        // key would otherwise make the database case fail as a vault error.
        keyring->fail_get(false);
        (void)keyring->remove(vault::kVaultKeyEntry);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM calendar_accounts"), 0);
}

// Status is a successful call whose value is the text "unavailable"; connect fails with that same
// text as its error.
TEST_F(CalendarCommandsTest, AppleCommandsAreUnavailable) {
    EXPECT_EQ(*call("calendar_apple_status"), "unavailable");
    EXPECT_EQ(call("calendar_apple_connect").error(), "unavailable");
}

TEST_F(CalendarCommandsTest, ListsAccountsWithTheirCalendarsPrimaryFirstThenByName) {
    EXPECT_EQ(*call("calendar_list_accounts"), json::array());
    const auto a = add_account("google", "x", "y", 3600, "a");
    const auto b = add_account("microsoft", "x", "y", 3600, "b");
    // Insert order gives beta id 1, Work id 2 and Alpha id 3, so the expected order Work, Alpha,
    // beta matches neither the ids nor the plain alphabet. The name is bound once and used for
    // both external_id and name, and only the primary calendar gets a colour.
    for (auto [name, primary] : {std::pair{"beta", 0}, std::pair{"Work", 1}, std::pair{"Alpha", 0}})
        ASSERT_TRUE(pool->execute("INSERT INTO calendar_calendars (account_id, external_id, name, is_primary, color) "
                                  "VALUES (?1, ?2, ?2, ?3, ?4)",
                                  {a, name, std::int64_t{primary}, primary ? db::Value(std::string("#fff")) : nullptr})
                        .ok());
    auto listed = call("calendar_list_accounts");
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed->size(), 2u);
    std::vector<std::string> names;
    for (const auto& c : (*listed)[0]["calendars"]) names.push_back(c["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Work", "Alpha", "beta"}));
    EXPECT_EQ(
        (*listed)[0]["calendars"][0].dump(),
        std::string(R"({"id":2,"external_id":"Work","name":"Work","color":"#fff","is_primary":true,"selected":false,)"
                    R"("last_error":null})"));
    EXPECT_EQ((*listed)[1].dump(),
              std::string(R"({"id":2,"provider":"microsoft","label":"b","needs_reauth":false,)"
                          R"("last_sync_at":null,"last_error":null,"last_error_scope":null,"calendars":[]})"));
    (void)b;

    // Whether the account failed as a whole or only some of its calendars did.
    for (const auto& [calendars_only, scope] : {std::pair{1, "calendars"}, std::pair{0, "account"}}) {
        // Keeps last_error the same and changes only the flag, so the scope can come from nothing
        // else: 1 gives "calendars", 0 gives "account".
        ASSERT_TRUE(
            pool->execute("UPDATE calendar_accounts SET last_error = 'x', last_error_calendars = ?1 WHERE id = 2",
                          {std::int64_t{calendars_only}})
                .ok());
        auto again = call("calendar_list_accounts");
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ((*again)[1]["last_error_scope"], scope);
    }

    EXPECT_TRUE(call("calendar_set_calendar_selected", R"({"calendarId":2,"selected":true})").ok());
    // Selecting a calendar that is already selected succeeds too. Only an id without a row, such
    // as 99 below, is reported as not found.
    EXPECT_TRUE(call("calendar_set_calendar_selected", R"({"calendarId":2,"selected":true})").ok());
    EXPECT_EQ(count("SELECT selected FROM calendar_calendars WHERE id = 2"), 1);
    EXPECT_EQ(call("calendar_set_calendar_selected", R"({"calendarId":99,"selected":true})").error(),
              "Calendar not found");
}

TEST_F(CalendarCommandsTest, DisconnectRevokesAGoogleRefreshTokenInTheBody) {
    // The token contains characters that have a meaning in form data. They must arrive escaped: /
    // as %2F, + as %2B and = as %3D.
    const auto g = add_account("google", "acc", "ref/+=secret", 3600, "g");
    const auto m = add_account("microsoft", "acc", "ref-m", 3600, "m");
    ASSERT_TRUE(
        pool->execute("INSERT INTO calendar_calendars (account_id, external_id, name) VALUES (?1, 'c', 'C')", {g})
            .ok());
    // Google refuses the revocation with 400, yet the disconnect must still succeed and delete the
    // account with its calendar.
    google.route("POST", "/revoke", Reply::json("{}", 400));
    EXPECT_TRUE(call("calendar_disconnect", R"({"accountId":1})").ok());
    auto revokes = google.requests_to("POST", "/revoke");
    ASSERT_EQ(revokes.size(), 1u);
    // The token travels in the body only; the query stays empty, which keeps the secret out of the
    // address.
    EXPECT_EQ(revokes[0].query, "");
    EXPECT_EQ(revokes[0].body, "token=ref%2F%2B%3Dsecret");
    EXPECT_EQ(revokes[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(count("SELECT COUNT(*) FROM calendar_calendars"), 0);
    EXPECT_EQ(call("calendar_disconnect", R"({"accountId":1})").error(), "Calendar account not found");

    // Forgets the revocation above, so that a count of 0 shows that disconnecting a Microsoft
    // account sends nothing to Google.
    google.clear_requests();
    EXPECT_TRUE(call("calendar_disconnect", R"({"accountId":)" + std::to_string(m) + "}").ok());
    EXPECT_EQ(google.requests().size(), 0u);
}

}  // namespace
}  // namespace zentik::testing
