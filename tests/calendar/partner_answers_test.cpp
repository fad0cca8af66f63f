// What the user reads when Google, Graph or the vendor service answer with a
// redirect (never followed) or with nothing at all: a text that says so,
// never a status with dangling separators or a JSON parser's complaint.
#include "calendar_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class PartnerAnswersTest : public CalendarCoreTest {};

// Has a target but no body, so the expected text can come from the status alone. The target's host
// appears in no expected text.
Reply redirect(int status) {
    Reply r = Reply::empty(status);
    r.headers.emplace_back("Location", "https://login.example.com/elsewhere");
    return r;
}

// Takes the status first, like redirect, so that the table below reads the same way in each row.
Reply with_body(int status, std::string body) { return Reply::json(std::move(body), status); }

TEST_F(PartnerAnswersTest, RedirectsAndEmptyAnswersAreNamed) {
    // Chooses the fake that gets the reply and the command that meets it. Both polls go to the
    // vendor fake and their errors begin with "Server", while Google and Graph are named in
    // theirs.
    enum class Partner { Google, Graph, AccountPoll, JiraPoll };
    struct Case {
        const char* name;
        Partner partner;
        Reply reply;
        std::string expected;
    };
    // The rows pin how the text is built. A redirect reads the same with or without a page in its
    // body, and a body of only blanks and line breaks counts as empty. For Graph, a missing
    // message puts the raw body after the code, but a message that is present and empty ends the
    // text at the code, with no colon left hanging.
    const Case cases[] = {
        {"Google 307", Partner::Google, redirect(307),
         "Google answered with a redirect (HTTP 307), which is not followed"},
        {"Google 301 with a page", Partner::Google, Reply::text(301, "<a href=x>Moved</a>", "text/html"),
         "Google answered with a redirect (HTTP 301), which is not followed"},
        {"Google 400 empty", Partner::Google, with_body(400, ""), "Google HTTP 400 with an empty body"},
        {"Google 502 blank", Partner::Google, with_body(502, " \r\n"), "Google HTTP 502 with an empty body"},
        {"Google message kept", Partner::Google, with_body(404, R"({"error":{"message":"Not Found"}})"),
         "Google HTTP 404: Not Found"},
        {"Graph 307", Partner::Graph, redirect(307),
         "Graph answered with a redirect (HTTP 307), which is not followed"},
        {"Graph 308", Partner::Graph, redirect(308),
         "Graph answered with a redirect (HTTP 308), which is not followed"},
        {"Graph 400 empty", Partner::Graph, with_body(400, ""), "Graph HTTP 400 with an empty body"},
        {"Graph code without message", Partner::Graph, with_body(403, R"({"error":{"code":"ErrorAccessDenied"}})"),
         "Graph HTTP 403 ErrorAccessDenied: {\"error\":{\"code\":\"ErrorAccessDenied\"}}"},
        {"Graph code with an empty message", Partner::Graph,
         with_body(403, R"({"error":{"code":"ErrorAccessDenied","message":""}})"), "Graph HTTP 403 ErrorAccessDenied"},
        {"Graph code and message kept", Partner::Graph,
         with_body(404, R"({"error":{"code":"ErrorItemNotFound","message":"gone"}})"),
         "Graph HTTP 404 ErrorItemNotFound: gone"},
        {"account sign-in poll 307", Partner::AccountPoll, redirect(307),
         "Server answered with a redirect (HTTP 307), which is not followed"},
        {"account sign-in poll 302", Partner::AccountPoll, redirect(302),
         "Server answered with a redirect (HTTP 302), which is not followed"},
        {"Jira sign-in poll 307", Partner::JiraPoll, redirect(307),
         "Server answered with a redirect (HTTP 307), which is not followed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.partner) {
            case Partner::Google:
            case Partner::Graph: {
                // The failure a sync meets is what the account keeps as its last error.
                const bool google_case = c.partner == Partner::Google;
                // The calendar list is the request that fails here, so these rows need no
                // calendars or events set up.
                if (google_case)
                    google.enqueue("GET", "/calendar/v3/users/me/calendarList", c.reply);
                else
                    graph.enqueue("GET", "/v1.0/me/calendars", c.reply);
                // The provider must match the fake that was just given the reply, or the sync
                // would never meet it.
                const auto id = add_account(google_case ? "google" : "microsoft", "acc", "ref", 3600, c.name);
                auto report = call("calendar_sync_now");
                // A refused account does not fail the command: the sync answers normally and puts
                // the error in its failed list.
                ASSERT_TRUE(report.ok()) << report.error();
                // Both sides are compared as parsed JSON, so the order of the fields does not
                // matter. The inner pairs form one object and the braces around them a list
                // holding just that object.
                EXPECT_EQ(json::parse(report.value().dump()),
                          json({{"synced_accounts", 0}, {"failed", {{{"account_id", id}, {"error", c.expected}}}}}));
                EXPECT_EQ(account(id)->text("last_error"), c.expected);
                // The fixture lives through the whole loop. An account left behind would be synced
                // again in the next case and add itself to that report, which is compared exactly.
                ASSERT_TRUE(pool->execute("DELETE FROM calendar_accounts WHERE id = ?1", {id}).ok());
                break;
            }
            case Partner::AccountPoll: {
                // Unlike the sync, a poll has no report to put the failure in, so the command
                // itself fails and its error is the full text.
                vendor.enqueue("POST", "/api/v1/auth/device/token", c.reply);
                auto polled = call("auth_poll_device_token", R"({"deviceCode":"dc"})");
                ASSERT_FALSE(polled.ok());
                EXPECT_EQ(polled.error(), c.expected);
                break;
            }
            case Partner::JiraPoll: {
                // Follows the same course as the account poll with another path and command, and
                // must give the same wording.
                vendor.enqueue("POST", "/api/v1/jira/oauth/poll", c.reply);
                auto polled = call("jira_oauth_poll", R"({"deviceCode":"dc"})");
                ASSERT_FALSE(polled.ok());
                EXPECT_EQ(polled.error(), c.expected);
                break;
            }
        }
    }
}

}  // namespace
}  // namespace zentik::testing
