/*
 * Checks the small helpers behind the calendar providers by calling them directly with values
 * built in each test: merging pages of events, shortening text, working out midnights and sync
 * windows, encoding address parts, reading a wait time from headers and picking a provider by
 * name. The tests share no state and can run in any order. The page tests build events with ev and
 * flatten the merged page with ids, so that content and order are compared in one step.
 */
#include <gtest/gtest.h>

#include "calendar/provider.hpp"

namespace zentik::calendar {
namespace {

// The title serves to tell two versions of the same event apart.
RemoteEvent ev(const std::string& id, const std::string& title = "") {
    RemoteEvent e;
    e.external_id = id;
    e.title = title;
    return e;
}

// Gives "A" for an event without a title and "A:2" for one titled "2", in the order the page holds
// them.
std::vector<std::string> ids(const EventsPage& p) {
    std::vector<std::string> out;
    for (const auto& e : p.events) out.push_back(e.external_id + (e.title.empty() ? "" : ":" + e.title));
    return out;
}

using Strings = std::vector<std::string>;

// An id ends up either among the events or among the removals, never in both. The blocks go
// through the orders in which the two can arrive.
TEST(PushPage, LaterPagesWinAndRemovalsWinWithinAPage) {
    {
        // Removed by a later page: the event goes away and the id is kept as a removal.
        EventsPage p;
        p.push_page({ev("A")}, {});
        p.push_page({}, {"A"});
        EXPECT_EQ(ids(p), Strings{});
        EXPECT_EQ(p.removed, Strings{"A"});
    }
    {
        // The other way round, the later event also takes back the earlier removal; otherwise an
        // existing event would still be reported as removed.
        EventsPage p;
        p.push_page({}, {"A"});
        p.push_page({ev("A")}, {});
        EXPECT_EQ(ids(p), Strings{"A"});
        EXPECT_EQ(p.removed, Strings{});
    }
    {
        // Within one page there is no later or earlier, and the removal wins.
        EventsPage p;
        p.push_page({ev("A")}, {"A"});
        EXPECT_EQ(ids(p), Strings{});
        EXPECT_EQ(p.removed, Strings{"A"});
    }
    {
        // The last copy of A replaces the first and also takes its own place in the order, after
        // B.
        EventsPage p;
        p.push_page({ev("A", "1"), ev("B"), ev("A", "2")}, {});
        EXPECT_EQ(ids(p), (Strings{"B", "A:2"}));
    }
    {
        // A removal reported by two pages is listed once.
        EventsPage p;
        p.push_page({}, {"X"});
        p.push_page({ev("Y")}, {"X"});
        EXPECT_EQ(p.removed, Strings{"X"});
        EXPECT_EQ(ids(p), Strings{"Y"});
    }
}

// The first argument is the description, the second the location; either may be missing. Outer
// blanks are trimmed, and an empty location adds no separator after "Plan".
TEST(TextSnippet, TakesFiveHundredCharactersAndTheLocation) {
    EXPECT_EQ(text_snippet(std::nullopt, std::string("Room 4")), "Room 4");
    const std::string long_text(600, 'x');
    EXPECT_EQ(text_snippet(long_text, std::nullopt), std::string(500, 'x'));
    EXPECT_EQ(text_snippet(std::string("  Agenda  "), std::nullopt), "Agenda");
    EXPECT_EQ(text_snippet(std::nullopt, std::nullopt), "");
    EXPECT_EQ(text_snippet(std::string("Plan"), std::string("")), "Plan");
    // Characters, not bytes: 500 Cyrillic letters are 1000 bytes.
    std::string cyr;
    // Each letter takes two bytes in UTF-8, so 600 letters are 1200 bytes and the cut must leave
    // 1000.
    for (int i = 0; i < 600; ++i) cyr += "ж";
    EXPECT_EQ(text_snippet(cyr, std::nullopt).size(), 1000u);
}

// Berlin changes its clocks at 02:00 on 2024-03-31, so that day's midnight still has +01:00 and
// only the next one has +02:00.
TEST(LocalMidnight, UsesTheDaysOwnOffsetAndStepsOverAMidnightGap) {
    const auto* berlin = datetime::find_zone("Europe/Berlin");
    EXPECT_EQ(local_midnight(date::year(2024) / 3 / 31, berlin), "2024-03-31T00:00:00+01:00");
    EXPECT_EQ(local_midnight(date::year(2024) / 4 / 1, berlin), "2024-04-01T00:00:00+02:00");
    // São Paulo moved its clocks from 00:00 to 01:00 on 2018-11-04.
    const auto* sp = datetime::find_zone("America/Sao_Paulo");
    // 00:00 did not exist on this day, so the day starts at its first real moment, 01:00 with the
    // new offset.
    EXPECT_EQ(local_midnight(date::year(2018) / 11 / 4, sp), "2018-11-04T01:00:00-02:00");
}

// A space becomes %20 and not a plus sign, hex digits are upper case, and a letter outside ASCII
// is encoded byte by byte, so é gives two groups.
TEST(EncodeComponent, EncodesEverythingButUnreservedBytes) {
    EXPECT_EQ(encode_component("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(encode_component("team+ops"), "team%2Bops");
    EXPECT_EQ(encode_component("mia@example.com#x"), "mia%40example.com%23x");
    EXPECT_EQ(encode_component("é"), "%C3%A9");
    EXPECT_EQ(encode_component("A-z.0_~"), "A-z.0_~");
}

// A leading plus is accepted, a sign without digits is not. The largest 64-bit value passes, while
// a number too big for the type answers nothing instead of being cut to the maximum. The date form
// of the header is ignored.
TEST(RetryAfterSecs, ReadsOnlyPlainDecimalSeconds) {
    struct Case {
        std::optional<std::string> value;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"120", 120},
        {"  120  ", 120},
        {"+5", 5},
        {"-5", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"123456789012345678901", std::nullopt},
        {std::nullopt, std::nullopt},
        {"18446744073709551615", 18446744073709551615ull},
    };
    for (const auto& c : cases) {
        http::Headers h = {{"Content-Type", "application/json"}};
        // A case without a value sends no such header at all, which must read the same as one that
        // cannot be parsed.
        if (c.value) h.emplace_back("Retry-After", *c.value);
        EXPECT_EQ(retry_after_secs(h), c.expected) << c.value.value_or("(none)");
    }
}

TEST(ProviderFor, KnowsExactlyThreeNames) {
    ProviderEnv env;
    EXPECT_TRUE(provider_for("google", env).ok());
    EXPECT_TRUE(provider_for("microsoft", env).ok());
    // This name is known, so asking for the provider works; it is the later call that fails. Names
    // are matched by case, so "Google" below is refused.
    auto apple = provider_for("apple", env);
    ASSERT_TRUE(apple.ok());
    EXPECT_FALSE((*apple)->supports_cursor());
    auto listed = (*apple)->list_calendars("");
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), FetchError::other("unavailable"));
    auto google = provider_for("Google", env);
    ASSERT_FALSE(google.ok());
    EXPECT_EQ(google.error(), "Calendar provider 'Google' is not supported yet");
}

// The window keeps the time of day: from 10 June at 12:00, thirty days back is 11 May and seven
// ahead is 17 June, both at 12:00. No clock change lies between them, so the local hour stays the
// same.
TEST(SyncWindow, SpansThirtyDaysBackAndSevenAhead) {
    const auto* berlin = datetime::find_zone("Europe/Berlin");
    auto now = datetime::parse_rfc3339("2024-06-10T12:00:00+02:00");
    auto w = SyncWindow::around(now->utc);
    EXPECT_EQ(stamp(w.start, berlin), "2024-05-11T12:00:00+02:00");
    EXPECT_EQ(stamp(w.end, berlin), "2024-06-17T12:00:00+02:00");
}

}  // namespace
}  // namespace zentik::calendar
