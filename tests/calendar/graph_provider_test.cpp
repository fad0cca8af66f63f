/*
 * Runs the Microsoft calendar provider against a fake Graph server and checks two things: the
 * value that comes back and the requests the server recorded. Each test first loads the server
 * with events or canned replies, then asks for a fetch or a calendar list. A fetch follows next
 * links page by page until it gets a delta link, which becomes the cursor for a later fetch.
 * Whole-page failures come back as a FetchError of a certain kind, while a single unreadable event
 * is left out and the rest of the page is kept.
 */
#include "calendar/graph.hpp"
#include "calendar_fixture.hpp"

namespace zentik::testing {
namespace {

using calendar::FetchError;
using nlohmann::json;

class GraphProviderTest : public CalendarCoreTest {
protected:
    // Builds a new provider on each call, so nothing held in a provider object carries over
    // between two fetches. A test that wants to continue from an earlier fetch has to pass the
    // cursor in itself.
    std::unique_ptr<calendar::Provider> provider() {
        return std::move(calendar::provider_for("microsoft", calendar::provider_env(*st))).value();
    }
    // Tied to the fixture's clock and not the machine's, which is what lets the delta test compare
    // the query against fixed dates.
    calendar::SyncWindow window() const { return calendar::SyncWindow::around(clock->now()); }
};

TEST_F(GraphProviderTest, DeltaQueryPagesToItsDeltaLinkWhichIsThenFollowedVerbatim) {
    std::vector<json> events;
    for (int i = 0; i < 5; ++i)
        events.push_back(graph_shapes::event("e" + std::to_string(i), "Meeting", "2024-05-10T08:00:00.0000000",
                                             "2024-05-10T08:30:00.0000000"));
    // Five events at two per page make pages of 2, 2 and 1, hence the three requests expected
    // below.
    graph.set_events("AAMk=/1", events, 2);
    auto full = provider()->fetch_events("tok", "AAMk=/1", window(), std::nullopt);
    ASSERT_TRUE(full.ok()) << calendar::describe(full.error());
    auto reqs = graph.requests();
    ASSERT_EQ(reqs.size(), 3u);
    // The calendar id holds an equals sign and a slash. Both must be percent-encoded, since a raw
    // slash would split the id into two path segments.
    EXPECT_EQ(reqs[0].path, "/v1.0/me/calendars/AAMk%3D%2F1/calendarView/delta");
    // The window runs from 10 April to 17 May, 37 days, with the colons of both stamps encoded as
    // %3A.
    EXPECT_EQ(reqs[0].query, "startDateTime=2024-04-10T10%3A00%3A00&endDateTime=2024-05-17T10%3A00%3A00");
    // Prefer is sent as two separate headers, so they are gathered in a list that keeps repeats
    // and order. The second request is inspected because it comes from a next link: the
    // preferences must go with every page, not just the first.
    std::vector<std::pair<std::string, std::string>> prefer;
    for (const auto& [n, v] : reqs[1].headers)
        if (n == "Prefer") prefer.emplace_back(n, v);
    EXPECT_EQ(prefer, (std::vector<std::pair<std::string, std::string>>{{"Prefer", "odata.maxpagesize=50"},
                                                                        {"Prefer", "outlook.timezone=\"UTC\""}}));
    EXPECT_EQ(full.value().events.size(), 5u);
    // Graph was asked for UTC, so 08:00 arrives as UTC and is stored as 10:00 with the +02:00
    // offset, the same instant.
    EXPECT_EQ(full.value().events[0].starts_at, "2024-05-10T10:00:00+02:00");
    // The cursor is the whole delta link, host included, and not just its token. That is why a
    // stored cursor has to pass the same host check as a link in a reply.
    const std::string cursor = *full.value().next_cursor;
    EXPECT_EQ(cursor, graph.base_url() + graph.delta_path("AAMk=/1") + "?$deltatoken=d1");

    graph.add_change("AAMk=/1", graph_shapes::removed("e1"));
    graph.clear_requests();
    auto delta = provider()->fetch_events("tok", "AAMk=/1", window(), cursor);
    ASSERT_TRUE(delta.ok()) << calendar::describe(delta.error());
    ASSERT_EQ(graph.requests().size(), 1u);
    // Although window() is passed again, no start or end date is added: the link already stands
    // for the first query, and the token is the whole query string.
    EXPECT_EQ(graph.requests()[0].query, "$deltatoken=d1");
    // A removal arrives as an id in its own list and must not show up as an event as well.
    EXPECT_EQ(delta.value().removed, std::vector<std::string>{"e1"});
    EXPECT_TRUE(delta.value().events.empty());
}

TEST_F(GraphProviderTest, ACalendarPastThePageCapFailsAsItsOwnFaultNotATransientOne) {
    std::vector<json> events;
    // One event per page makes 51 pages, one more than the provider will read.
    for (int i = 0; i < 51; ++i)
        events.push_back(graph_shapes::event("e" + std::to_string(i), "Meeting", "2024-05-10T08:00:00.0000000",
                                             "2024-05-10T08:30:00.0000000"));
    graph.set_events("big", events, 1);
    auto capped = provider()->fetch_events("tok", "big", window(), std::nullopt);
    ASSERT_FALSE(capped.ok());
    // A transient failure would put the whole account off and ask again.
    EXPECT_EQ(capped.error(), FetchError::other("too many pages"));
    // The fetch stops after the fiftieth page and never asks for the fifty-first.
    EXPECT_EQ(graph.requests().size(), 50u);
    // With 50 events the last allowed page carries the delta link, so a calendar that fits the cap
    // exactly still succeeds.
    events.pop_back();
    graph.set_events("big", events, 1);
    EXPECT_TRUE(provider()->fetch_events("tok", "big", window(), std::nullopt).ok());
}

TEST_F(GraphProviderTest, LinksToAnotherHostAreNotFollowedAndGetNoToken) {
    // A second server that records what reaches it. Zero requests there shows that the token was
    // not sent, which an error result alone would not prove.
    FakeHttpServer elsewhere;
    elsewhere.route("GET", "/v1.0/steal", Reply::json(R"({"value":[],"@odata.deltaLink":"x"})"));
    graph.route(
        "GET", graph.delta_path("cal"),
        Reply::json(json{{"value", json::array()}, {"@odata.nextLink", elsewhere.base_url() + "/v1.0/steal"}}.dump()));
    auto page = provider()->fetch_events("secret-token", "cal", window(), std::nullopt);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error(), FetchError::transient("untrusted Graph link"));
    EXPECT_EQ(elsewhere.requests().size(), 0u);

    // The same for the calendar list's next link, and for a prefix look-alike host.
    graph.route(
        "GET", "/v1.0/me/calendars",
        Reply::json(
            json{{"value", json::array()}, {"@odata.nextLink", graph.base_url() + "/v1.0.evil/me/calendars"}}.dump()));
    // This link begins with the right host and with /v1.0, but the next character is a dot and not
    // a slash. A plain prefix comparison would let it through, so the check has to respect the end
    // of the path segment.
    auto listed = provider()->list_calendars("secret-token");
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), FetchError::transient("untrusted Graph link"));

    // A stored cursor naming another host is dropped for a full fetch, unsent.
    auto stored = provider()->fetch_events("secret-token", "cal", window(), elsewhere.base_url() + "/v1.0/steal");
    ASSERT_FALSE(stored.ok());
    // The caller gets the same error as for a 410 or a resyncRequired reply, so one way of
    // recovering covers all three.
    EXPECT_EQ(stored.error(), FetchError::cursor_expired());
    EXPECT_EQ(elsewhere.requests().size(), 0u);
}

TEST_F(GraphProviderTest, MapsEventsAndSkipsOnlyTheEventWithAnUnknownZone) {
    json master = graph_shapes::event("m", "Series", "2024-05-10T08:00:00", "2024-05-10T09:00:00");
    // The master only describes the series. It appears neither among the events nor among the
    // removed ids below, while its occurrence does come through.
    master["type"] = "seriesMaster";
    json occurrence = graph_shapes::event("o", "Series", "2024-05-10T08:00:00", "2024-05-10T09:00:00");
    occurrence["seriesMasterId"] = "m";
    // Graph's own spelling is lower case. The capitalised value is not taken as free, and the
    // event comes out as busy.
    occurrence["showAs"] = "Free";
    occurrence["responseStatus"] = {{"response", "tentativelyAccepted"}};
    // Start and end are the same midnight. An all-day event must cover at least one day, so the
    // end is moved to 11 May.
    json allday = graph_shapes::event("a", "Holiday", "2024-05-10T00:00:00.0000000", "2024-05-10T00:00:00.0000000");
    allday["isAllDay"] = true;
    json odd = graph_shapes::event("z", "Custom", "2024-05-10T08:00:00", "2024-05-10T09:00:00", "Customized Time Zone");
    json secret = graph_shapes::event("p", "Private", "2024-05-10T08:00:00", "2024-05-10T09:00:00");
    // A private event is reported as removed and not merely left out, so a copy stored before it
    // became private can go too.
    secret["sensitivity"] = "private";
    // The end, 07:00, lies before the start, 08:00. The event is kept with its end raised to the
    // start, giving a length of zero. The Windows zone is +02:00 in May, so the wall clock reads
    // the same in the result.
    json organizer =
        graph_shapes::event("g", "Mine", "2024-05-10T08:00:00", "2024-05-10T07:00:00", "W. Europe Standard Time");
    organizer["responseStatus"] = {{"response", "organizer"}};
    graph.set_events("cal", {master, occurrence, allday, odd, secret, organizer});
    auto page = provider()->fetch_events("tok", "cal", window(), std::nullopt);
    ASSERT_TRUE(page.ok()) << calendar::describe(page.error());
    const auto& ev = page.value().events;
    // Six events go in and three come out: the master and the unknown zone are dropped, and the
    // private one moves to the removed list.
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].external_id, "o");
    EXPECT_EQ(ev[0].series_id, "m");
    EXPECT_EQ(ev[0].transparency, "busy");
    EXPECT_EQ(ev[0].my_response, "tentative");
    EXPECT_EQ(ev[1].starts_at, "2024-05-10T00:00:00+02:00");
    EXPECT_EQ(ev[1].ends_at, "2024-05-11T00:00:00+02:00");
    EXPECT_EQ(ev[2].starts_at, "2024-05-10T08:00:00+02:00");
    EXPECT_EQ(ev[2].ends_at, ev[2].starts_at);
    EXPECT_EQ(ev[2].my_response, "accepted");
    EXPECT_EQ(page.value().removed, std::vector<std::string>{"p"});
}

TEST_F(GraphProviderTest, AnEventWhoseTimesCannotBeReadIsSkippedWithALine) {
    struct Case {
        const char* id;
        const char* start;
        const char* end;
        bool all_day;
        std::string line;
    };
    const std::string skipped = "calendar sync: skipped an event: bad Graph dateTime ";
    // Each row spoils just one of the two times, and that is enough to drop the event. A zero date
    // is out of range, while a trailing offset is text left over after a complete time. All-day
    // events go through the same checks.
    const Case unreadable[] = {
        {"zero-start", "0000-00-00T00:00:00", "2024-05-10T09:00:00", false,
         skipped + "\"0000-00-00T00:00:00\": " + datetime::kOutOfRange},
        {"offset-end", "2024-05-10T08:00:00", "2026-01-05T09:00:00+05:00", false,
         skipped + "\"2026-01-05T09:00:00+05:00\": " + datetime::kTooLong},
        {"offset-start", "2024-05-10T08:00:00+05:00", "2024-05-10T09:00:00", false,
         skipped + "\"2024-05-10T08:00:00+05:00\": " + datetime::kTooLong},
        {"allday-zero", "0000-00-00T00:00:00", "2024-05-11T00:00:00", true,
         skipped + "\"0000-00-00T00:00:00\": " + datetime::kOutOfRange},
        {"allday-offset-end", "2024-05-10T00:00:00", "2024-05-11T00:00:00+05:00", true,
         skipped + "\"2024-05-11T00:00:00+05:00\": " + datetime::kTooLong},
    };
    // Readable events stand before and after the bad ones, to show that a skip does not end the
    // page.
    std::vector<json> events = {graph_shapes::event("before", "Standup", "2024-05-10T07:00:00", "2024-05-10T07:15:00")};
    for (const auto& c : unreadable) {
        json e = graph_shapes::event(c.id, "Odd", c.start, c.end);
        if (c.all_day) e["isAllDay"] = true;
        events.push_back(e);
    }
    events.push_back(graph_shapes::event("after", "Review", "2024-05-10T12:00:00", "2024-05-10T13:00:00"));
    graph.set_events("cal", events);

    std::vector<std::string> lines;
    auto env = calendar::provider_env(*st);
    // The hook is set before the provider is built from env. It captures lines by reference, so
    // lines has to outlive the provider.
    env.log = [&](const std::string& line) { lines.push_back(line); };
    auto page =
        std::move(calendar::provider_for("microsoft", env)).value()->fetch_events("tok", "cal", window(), std::nullopt);
    ASSERT_TRUE(page.ok()) << calendar::describe(page.error());
    std::vector<std::string> kept;
    for (const auto& e : page.value().events) kept.push_back(e.external_id);
    EXPECT_EQ(kept, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(page.value().events[1].starts_at, "2024-05-10T14:00:00+02:00");
    // A skipped event does not hold the cursor back, so the next sync goes on from here.
    EXPECT_TRUE(page.value().next_cursor.has_value());
    std::vector<std::string> expected;
    for (const auto& c : unreadable) expected.push_back(c.line);
    // One line per bad event, in page order, and nothing logged for the two good ones.
    EXPECT_EQ(lines, expected);
}

TEST_F(GraphProviderTest, ClassifiesFailures) {
    // The error code in the body can decide as well as the status: 400 with resyncRequired means
    // the same as 410. When the body is not JSON there is no code, so the text reads "503 : not
    // json" with a gap, while the 404 row shows code and message filled in.
    struct Case {
        int status;
        std::string body;
        FetchError expected;
    } cases[] = {
        {400, R"({"error":{"code":"resyncRequired","message":"Resync"}})", FetchError::cursor_expired()},
        {410, "{}", FetchError::cursor_expired()},
        {401, R"({"error":{"code":"InvalidAuthenticationToken","message":"expired"}})", FetchError::needs_reauth()},
        {429, R"({"error":{"code":"TooManyRequests","message":"slow"}})", FetchError::rate_limited()},
        {503, "not json", FetchError::transient("Graph HTTP 503 : not json")},
        {404, R"({"error":{"code":"ErrorItemNotFound","message":"gone"}})",
         FetchError::other("Graph HTTP 404 ErrorItemNotFound: gone")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        graph.enqueue("GET", "/v1.0/me/calendars", Reply::json(c.body, c.status));
        auto listed = provider()->list_calendars("tok");
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(listed.error(), c.expected);
    }
    // A page without either link leaves no cursor to store, so it counts as a failure even though
    // its event list is valid and empty.
    graph.enqueue("GET", graph.delta_path("cal"), Reply::json(R"({"value":[]})"));
    auto dangling = provider()->fetch_events("tok", "cal", window(), std::nullopt);
    ASSERT_FALSE(dangling.ok());
    EXPECT_EQ(dangling.error(), FetchError::transient("delta page has neither nextLink nor deltaLink"));
}

}  // namespace
}  // namespace zentik::testing
