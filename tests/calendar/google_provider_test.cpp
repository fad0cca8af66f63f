/*
 * Drives the Google provider against a fake Google service and checks both directions: the exact
 * paths and queries it sends, and the events, removals, cursors and errors it makes of the
 * replies. A fetch without a cursor asks for a time window, and one with a cursor asks for changes
 * since then. Both follow page tokens and merge the pages into one result. The fixture's fixed
 * clock determines the window, so the expected dates are plain text.
 */
#include "calendar/google.hpp"
#include "calendar_fixture.hpp"

namespace zentik::testing {
namespace {

using calendar::FetchError;
using nlohmann::json;

class GoogleProviderTest : public CalendarCoreTest {
protected:
    // Builds a new provider from the current state on each call, so nothing a provider remembers
    // can pass from one fetch to the next.
    std::unique_ptr<calendar::Provider> provider() {
        return std::move(calendar::provider_for("google", calendar::provider_env(*st))).value();
    }
    calendar::SyncWindow window() const { return calendar::SyncWindow::around(clock->now()); }
};

// The id is one path segment, so its reserved characters must be escaped: + as %2B, @ as %40, / as
// %2F and # as %23. An unescaped slash would split the path. The plus in the window's time offset
// is escaped as well, since a bare plus in a query can be read as a space.
TEST_F(GoogleProviderTest, FullFetchEncodesTheCalendarIdAndSendsTheLocalWindowInOrder) {
    const std::string id = "team+ops@group.calendar.google.com/#1";
    google.set_events(
        id, {google_shapes::event("e1", "Standup", "2024-05-10T09:00:00+02:00", "2024-05-10T09:15:00+02:00")});
    auto page = provider()->fetch_events("tok-1", id, window(), std::nullopt);
    ASSERT_TRUE(page.ok()) << calendar::describe(page.error());
    auto reqs = google.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/calendar/v3/calendars/team%2Bops%40group.calendar.google.com%2F%231/events");
    EXPECT_EQ(reqs[0].query,
              "singleEvents=true&maxResults=250&showDeleted=true&timeMin=2024-04-10T12%3A00%3A00%2B02%3A00"
              "&timeMax=2024-05-17T12%3A00%3A00%2B02%3A00");
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-1");
    ASSERT_EQ(page.value().events.size(), 1u);
    EXPECT_EQ(page.value().events[0].starts_at, "2024-05-10T09:00:00+02:00");
    EXPECT_EQ(page.value().next_cursor, "sync-1");
}

TEST_F(GoogleProviderTest, IncrementalFetchSendsTheSyncTokenAndPagesAfterIt) {
    // With two events per page, the three changes need two pages.
    google.set_events("cal", {}, 2);
    for (int i = 0; i < 3; ++i)
        google.add_change(
            "cal", google_shapes::event("c" + std::to_string(i), "x", "2024-05-10T09:00:00Z", "2024-05-10T10:00:00Z"));
    // The fake hands out "sync-0" as the current token before the first fetch.
    auto page = provider()->fetch_events("tok", "cal", window(), std::string("sync-0"));
    ASSERT_TRUE(page.ok()) << calendar::describe(page.error());
    auto reqs = google.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The sync token takes the place of timeMin and timeMax, and the second page repeats it next
    // to the page token.
    EXPECT_EQ(reqs[0].query, "singleEvents=true&maxResults=250&showDeleted=true&syncToken=sync-0");
    EXPECT_EQ(reqs[1].query, "singleEvents=true&maxResults=250&showDeleted=true&syncToken=sync-0&pageToken=ev1");
    EXPECT_EQ(page.value().events.size(), 3u);
    EXPECT_EQ(page.value().next_cursor, "sync-1");
    // A stale token is the service's 410.
    auto stale = provider()->fetch_events("tok", "cal", window(), std::string("sync-0"));
    ASSERT_FALSE(stale.ok());
    // A token that is too old has an error of its own, so that a caller can tell it from other
    // failures.
    EXPECT_EQ(stale.error(), FetchError::cursor_expired());
}

// One event per page spreads X over three of the four pages. The cancellation on the last page
// must undo both earlier versions and leave X only among the removed ids.
TEST_F(GoogleProviderTest, PagesMergeSoThatALaterCancellationRemovesAnEarlierEvent) {
    google.set_events("cal",
                      {google_shapes::event("X", "v1", "2024-05-10T09:00:00Z", "2024-05-10T10:00:00Z"),
                       google_shapes::event("Y", "kept", "2024-05-10T11:00:00Z", "2024-05-10T12:00:00Z"),
                       google_shapes::event("X", "v2", "2024-05-10T09:00:00Z", "2024-05-10T10:00:00Z"),
                       google_shapes::cancelled("X")},
                      1);
    auto page = provider()->fetch_events("tok", "cal", window(), std::nullopt);
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page.value().events.size(), 1u);
    EXPECT_EQ(page.value().events[0].external_id, "Y");
    EXPECT_EQ(page.value().removed, std::vector<std::string>{"X"});
    EXPECT_EQ(google.requests().size(), 4u);
}

TEST_F(GoogleProviderTest, MapsEventsAsTheSystemKeepsThem) {
    // Start and end name the same day. The result must still cover a whole day, so the end moves
    // to the next local midnight, 11 May.
    json all_day = {{"id", "d"},
                    {"summary", "Offsite"},
                    {"start", {{"date", "2024-05-10"}}},
                    {"end", {{"date", "2024-05-10"}}},
                    {"transparency", "transparent"}};
    // An end before the start is pulled up to the start, giving a meeting of length zero rather
    // than a negative one.
    json backwards = google_shapes::event("b", "Backwards", "2024-05-10T10:00:00Z", "2024-05-10T09:00:00Z");
    backwards["attendees"][0]["responseStatus"] = "needsAction";
    backwards["hangoutLink"] = "";
    // A start with a time and an end with only a date cannot be paired. The event is dropped and
    // is not reported as removed either.
    json mixed = {{"id", "m"}, {"start", {{"dateTime", "2024-05-10T10:00:00Z"}}}, {"end", {{"date", "2024-05-11"}}}};
    json focus = google_shapes::event("f", "Focus", "2024-05-10T10:00:00Z", "2024-05-10T11:00:00Z");
    // Focus time is not kept as a meeting. Its id goes to the removed list, so a copy stored
    // earlier can be cleared.
    focus["eventType"] = "focusTime";
    json meet = google_shapes::event("s", "Sync", "2024-05-10T10:00:00Z", "2024-05-10T11:00:00Z");
    meet["recurringEventId"] = "series-1";
    meet["conferenceData"] = json::object();
    meet["description"] = "Agenda";
    // A blank location adds nothing: the snippet is the description alone.
    meet["location"] = "   ";
    google.set_events("cal", {all_day, backwards, mixed, focus, meet});
    auto page = provider()->fetch_events("tok", "cal", window(), std::nullopt);
    ASSERT_TRUE(page.ok());
    const auto& ev = page.value().events;
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].starts_at, "2024-05-10T00:00:00+02:00");
    EXPECT_EQ(ev[0].ends_at, "2024-05-11T00:00:00+02:00");
    EXPECT_TRUE(ev[0].all_day);
    EXPECT_EQ(ev[0].transparency, "free");
    EXPECT_EQ(ev[1].ends_at, ev[1].starts_at);
    EXPECT_EQ(ev[1].my_response, "none");
    EXPECT_TRUE(ev[1].is_online_meeting);
    EXPECT_EQ(ev[2].series_id, "series-1");
    EXPECT_EQ(ev[2].text_snippet, "Agenda");
    EXPECT_TRUE(ev[2].is_online_meeting);
    EXPECT_EQ(page.value().removed, std::vector<std::string>{"f"});
}

// The same status can mean different things. A 403 is a rate limit only if its reason matches with
// the exact case; "ratelimitexceeded" stays a plain error. A 503 with a Retry-After of 120 is a
// rate limit with that delay, and without the header a passing failure. A date in Retry-After
// gives no delay. If the body is not JSON, the message quotes it as it is.
TEST_F(GoogleProviderTest, ClassifiesFailuresAndReadsRetryAfter) {
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> retry_after;
        FetchError expected;
    } cases[] = {
        {401, R"({"error":{"message":"Invalid Credentials"}})", std::nullopt, FetchError::needs_reauth()},
        {403, R"({"error":{"message":"Quota","details":[{"reason":"userRateLimitExceeded"}]}})", "7",
         FetchError::rate_limited(7)},
        {403, R"({"error":{"message":"Forbidden","errors":[{"reason":"ratelimitexceeded"}]}})", std::nullopt,
         FetchError::other("Google HTTP 403: Forbidden")},
        {429, "{}", "Wed, 21 Oct 2015 07:28:00 GMT", FetchError::rate_limited()},
        {410, R"({"error":{"message":"gone"}})", std::nullopt, FetchError::cursor_expired()},
        {500, "<html>down</html>", std::nullopt, FetchError::transient("Google HTTP 500: <html>down</html>")},
        {503, "{}", "120", FetchError::rate_limited(120)},
        {503, R"({"error":{"message":"Backend Error"}})", std::nullopt,
         FetchError::transient("Google HTTP 503: Backend Error")},
        {404, R"({"error":{"message":"Not Found"}})", std::nullopt, FetchError::other("Google HTTP 404: Not Found")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        Reply r = Reply::json(c.body, c.status);
        if (c.retry_after) r.headers.emplace_back("Retry-After", *c.retry_after);
        google.enqueue("GET", "/calendar/v3/users/me/calendarList", r);
        auto listed = provider()->list_calendars("tok");
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(listed.error(), c.expected);
    }
}

TEST_F(GoogleProviderTest, UnreadablePagesAndEndlessPagingFail) {
    // The item holds summary twice. Such a page is refused as unreadable instead of letting one of
    // the values win.
    google.route("GET", "/calendar/v3/users/me/calendarList",
                 Reply::json(R"({"items":[{"id":"a","summary":"x","summary":"y"}]})"));
    auto dup = provider()->list_calendars("tok");
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error().kind, FetchError::Kind::Transient);
    // Only the start is compared, because the column number follows.
    EXPECT_EQ(dup.error().text.rfind("bad calendarList response: duplicate field `summary` at line 1 column", 0), 0u)
        << dup.error().text;

    // At one calendar per page, 51 calendars need 51 pages, one more than the limit. Taking one
    // away below shows that exactly 50 pages still succeed.
    std::vector<json> many;
    for (int i = 0; i < 51; ++i) many.push_back(google_shapes::calendar("c" + std::to_string(i), "C"));
    google.set_calendars(many, 1);
    auto endless = provider()->list_calendars("tok");
    ASSERT_FALSE(endless.ok());
    EXPECT_EQ(endless.error(), FetchError::transient("too many pages"));
    many.pop_back();
    google.set_calendars(many, 1);
    auto fifty = provider()->list_calendars("tok");
    ASSERT_TRUE(fifty.ok());
    EXPECT_EQ(fifty.value().size(), 50u);
}

}  // namespace
}  // namespace zentik::testing
