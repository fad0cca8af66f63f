// Google's and Microsoft's refusals may quote the token they were sent. The
// sync's answer and the account's stored last error carry every token of the
// account (access and refresh) masked, whichever call was refused.
#include "calendar_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;

class CalendarSecretMaskingTest : public CalendarCoreTest {};

// Both tokens contain the same word, so one search at the end of the test finds either of them,
// even if only part of a token was masked.
constexpr const char* kAccess = "ya29.access-SECRET";
constexpr const char* kRefresh = "1//refresh-SECRET";

TEST_F(CalendarSecretMaskingTest, RefusalsQuotingTheTokensAreAnsweredAndStoredMasked) {
    // The brackets show where each token begins and ends: "[***] [***]" proves that both were
    // replaced whole and that the text around them was kept.
    const std::string quoted = std::string("[") + kAccess + "] [" + kRefresh + "]";
    // The two services shape their errors differently: Google's code is a number, Graph's is a
    // word that appears in the final text.
    const std::string google_error = json{{"error", {{"code", 400}, {"message", "Bad token " + quoted}}}}.dump();
    const std::string graph_error =
        json{{"error", {{"code", "BadRequest"}, {"message", "Bad token " + quoted}}}}.dump();
    struct Case {
        const char* name;
        const char* provider;
        // Sets up the refusal when the loop calls it, not when the table is built. The lambdas
        // refer to the error texts above, which must outlive them.
        std::function<void()> refuse;
        std::string want;  // the stored and answered text
    };
    // The refusals cover the list call and the events call, JSON errors and a plain HTML page. The
    // events rows first provide a calendar, because the sync asks for events only once the list
    // has given it one.
    const Case cases[] = {
        {"Google list 400", "google",
         [&] { google.route("GET", "/calendar/v3/users/me/calendarList", Reply::json(google_error, 400)); },
         "Google HTTP 400: Bad token [***] [***]"},
        {"Google list 500 page", "google",
         [&] {
             google.route("GET", "/calendar/v3/users/me/calendarList",
                          Reply::text(500, "<p>Backend error for " + quoted + "</p>", "text/html"));
         },
         "Google HTTP 500: <p>Backend error for [***] [***]</p>"},
        {"Google events 400", "google",
         [&] {
             google.set_calendars({google_shapes::calendar("work", "Work", true)});
             google.route("GET", FakeGoogle::events_path("work"), Reply::json(google_error, 400));
         },
         "Google HTTP 400: Bad token [***] [***]"},
        {"Graph list 400", "microsoft",
         [&] { graph.route("GET", "/v1.0/me/calendars", Reply::json(graph_error, 400)); },
         "Graph HTTP 400 BadRequest: Bad token [***] [***]"},
        {"Graph events 500", "microsoft",
         [&] {
             graph.set_calendars({graph_shapes::calendar("cal-1", "Calendar", true)});
             graph.route("GET", FakeGraph::delta_path("cal-1"), Reply::json(graph_error, 500));
         },
         "Graph HTTP 500 BadRequest: Bad token [***] [***]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves one account per case, so the report must hold exactly one failure.
        ASSERT_TRUE(pool->execute("DELETE FROM calendar_accounts").ok());
        // The account holds the same tokens that the errors quote; masking can only replace what
        // it finds stored.
        const auto id = add_account(c.provider, kAccess, kRefresh);
        c.refuse();
        auto r = call("calendar_sync_now");
        // The refusal belongs to the account, so the sync command itself still succeeds.
        ASSERT_TRUE(r.ok()) << r.error();
        const json report = json::parse(r->dump());
        ASSERT_EQ(report["failed"].size(), 1u) << report;
        EXPECT_EQ(report["failed"][0]["error"], c.want);
        // The stored text must equal the answered one, so masking has to happen before the error
        // is saved and not just on output.
        EXPECT_EQ(account(id)->text("last_error"), c.want);
        // If the listing fails, its error text is searched instead, so neither outcome can carry a
        // token unnoticed.
        const std::string listed = [&] {
            auto accounts = call("calendar_list_accounts");
            return accounts.ok() ? accounts->dump() : accounts.error();
        }();
        EXPECT_EQ(listed.find("SECRET"), std::string::npos) << listed;
    }
}

}  // namespace
}  // namespace zentik::testing
