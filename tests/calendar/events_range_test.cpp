// calendar_events_range: the filters from the settings, the listing over a
// fixture of meetings, and the gate of the background calendar pass.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "calendar/meetings_fixture.hpp"
#include "commands/calendar_events.hpp"

namespace zentik::testing {
namespace {

using commands::CalendarFilters;

// Checks how stored text becomes filters. A value that cannot be read leaves its default in place
// instead of failing the call, and several settings can be combined.
TEST(CalendarFilters, ReadFromSettingValues) {
    struct Case {
        // A list of pairs, not a map, so that one key can appear twice in a known order.
        std::vector<std::pair<std::string, std::string>> settings;
        CalendarFilters expected;
    };
    const CalendarFilters defaults;
    // Builds an expectation from a copy of the defaults and changes only the named fields. The
    // cases therefore stay valid if a default of another field changes.
    auto with = [&](auto change) {
        CalendarFilters f = defaults;
        change(f);
        return f;
    };
    // Minutes accept outer spaces, a leading plus and values up to the largest 64-bit integer. A
    // lone sign, a negative number, an inner space or 20 digits, which overflow, fall back to the
    // default. Switches go off for "0" and lower-case "false"; "FALSE", "no" and an empty text
    // leave the default.
    const std::vector<Case> cases = {
        {{}, defaults},
        {{{"calendar_min_minutes", " 15 "}}, with([](auto& f) { f.min_minutes = 15; })},
        {{{"calendar_min_minutes", "abc"}}, defaults},
        {{{"calendar_min_minutes", "+"}}, defaults},
        {{{"calendar_min_minutes", "-3"}}, defaults},
        {{{"calendar_min_minutes", ""}}, defaults},
        {{{"calendar_min_minutes", "1 5"}}, defaults},
        {{{"calendar_min_minutes", "99999999999999999999"}}, defaults},
        {{{"calendar_min_minutes", "+7"}}, with([](auto& f) { f.min_minutes = 7; })},
        {{{"calendar_min_minutes", "0"}}, with([](auto& f) { f.min_minutes = 0; })},
        {{{"calendar_min_minutes", "9223372036854775807"}}, with([](auto& f) { f.min_minutes = 9223372036854775807; })},
        {{{"calendar_hide_free", " 0 "}}, with([](auto& f) { f.hide_free = false; })},
        {{{"calendar_hide_free", "false"}}, with([](auto& f) { f.hide_free = false; })},
        {{{"calendar_hide_free", "FALSE"}}, defaults},
        {{{"calendar_hide_free", "False"}}, defaults},
        {{{"calendar_hide_free", "no"}}, defaults},
        {{{"calendar_hide_free", ""}}, defaults},
        {{{"calendar_show_tentative", "false"}}, with([](auto& f) { f.show_tentative = false; })},
        {{{"calendar_hide_all_day", "0"}, {"calendar_hide_declined", "false"}},
         with([](auto& f) { f.hide_all_day = f.hide_declined = false; })},
        // The first value of a key counts.
        {{{"calendar_hide_all_day", "true"}, {"calendar_hide_all_day", "false"}}, defaults},
    };
    for (const auto& c : cases) {
        // The empty case must be handled first, since front() on an empty vector is undefined.
        SCOPED_TRACE(c.settings.empty() ? "none" : c.settings.front().first + "=" + c.settings.front().second);
        EXPECT_EQ(commands::filters_from_settings(c.settings), c.expected);
    }
}

// Meetings of 2025-03-04 (and one just after), in mixed offsets; ids 1..18 in this order.
class RangeFixture : public ::testing::Test {
protected:
    // Fills the database before each test. The decisions below refer to meetings 3, 11 and 12 by
    // number, and the tests expect ids in their lists, so a new meeting belongs at the end of the
    // list.
    void SetUp() override {
        const std::vector<Meeting> meetings = {
            {1, "Standup", "2025-03-04T09:30:00+00:00", "2025-03-04T09:45:00+00:00"},     // 1
            {1, "Planning", "2025-03-04T10:00:00+02:00", "2025-03-04T11:00:00+02:00"},    // 2 twin of 3
            {2, "Planning", "2025-03-04T08:00:00+00:00", "2025-03-04T09:00:00+00:00"},    // 3 ignored
            {1, "Planning ", "2025-03-04T10:00:00+02:00", "2025-03-04T11:00:00+02:00"},   // 4
            {3, "Deselected", "2025-03-04T12:00:00+01:00", "2025-03-04T13:00:00+01:00"},  // 5
            {1,
             "Cancelled",
             "2025-03-04T12:00:00+01:00",
             "2025-03-04T13:00:00+01:00",
             {},
             0,
             "accepted",
             "busy",
             1},                                                                                                // 6
            {1, "Late", "2025-03-04T23:30:00+01:00", "2025-03-05T00:15:00+01:00"},                              // 7
            {1, "After", "2025-03-05T00:10:00+01:00", "2025-03-05T01:00:00+01:00"},                             // 8
            {1, "Worked exact", "2025-03-04T14:00:00+01:00", "2025-03-04T15:00:00+01:00"},                      // 9
            {1, "Worked short", "2025-03-04T15:00:00+01:00", "2025-03-04T16:00:00+01:00"},                      // 10
            {1, "Stale", "2025-03-04T16:00:00+01:00", "2025-03-04T16:30:00+01:00"},                             // 11
            {2, "Ignored", "2025-03-04T17:00:00+01:00", "2025-03-04T17:30:00+01:00"},                           // 12
            {1, "Holiday", "2025-03-04T00:00:00+01:00", "2025-03-05T00:00:00+01:00", {}, 1},                    // 13
            {1, "Declined", "2025-03-04T18:00:00+01:00", "2025-03-04T18:30:00+01:00", {}, 0, "declined"},       // 14
            {1, "Focus", "2025-03-04T18:30:00+01:00", "2025-03-04T19:00:00+01:00", {}, 0, "accepted", "free"},  // 15
            {1, "Maybe", "2025-03-04T19:00:00+01:00", "2025-03-04T19:30:00+01:00", {}, 0, "tentative"},         // 16
            {1, "Quick", "2025-03-04T20:00:00+01:00", "2025-03-04T20:04:00+01:00"},                             // 17
            {2, "Coffee", "2025-03-04T09:30:00+00:00", "2025-03-04T09:45:00+00:00"},                            // 18
        };
        for (const auto& m : meetings) c.meeting(m);
        // A worklog hides a meeting only on an exact match. Meeting 9 starts at 14:00+01:00, which
        // is 13:00Z, and lasts 3600 seconds like its worklog, so it is left out. Meeting 10 lasts
        // 3600 seconds against 3599 logged and stays listed.
        c.sql("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description) VALUES "
              "('A-1', '2025-03-04T13:00:00Z', '2025-03-04', 3600, 'Worked exact'), "
              "('A-1', '2025-03-04T15:00:00+01:00', '2025-03-04', 3599, 'Worked short')");
        // The ignored meetings 3 and 12 are left out. So is 2, which has the title and instant of
        // 3, while 4 differs by a trailing space and stays. Meeting 11 is marked as logged but has
        // no worklog, and is listed again.
        c.sql("INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source) VALUES "
              "(3, 'ignored', NULL, NULL, 'manual'), (11, 'logged', 'A-1', NULL, 'manual'), "
              "(12, 'ignored', NULL, NULL, 'manual')");
    }
    CalendarCore c;
};

// Order follows the instant, not the text. Meeting 4 at 10:00+02:00 is 08:00Z and comes before
// meeting 1 at 09:30Z, though its text sorts later. Meetings 1 and 18 start together, and the
// lower id comes first.
TEST_F(RangeFixture, ListsUndecidedMeetingsByInstant) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> settings;
        std::string from, to, ids;
    };
    // A meeting belongs to the local day on which it starts: 7 runs past midnight but is listed on
    // 4 March only, and 8 belongs to 5 March although it starts at 23:10Z on the 4th. The minimum
    // length is inclusive, so 60 keeps the one-hour meetings 4 and 10. A reversed range is empty,
    // not an error. When both dates are bad, the first is named.
    const std::vector<Case> cases = {
        {{}, "2025-03-04", "2025-03-04", "4,1,18,10,11,16,7"},
        {{{"calendar_hide_all_day", "false"},
          {"calendar_hide_declined", "false"},
          {"calendar_hide_free", "false"},
          {"calendar_min_minutes", "0"}},
         "2025-03-04",
         "2025-03-04",
         "13,4,1,18,10,11,14,15,16,17,7"},
        {{{"calendar_show_tentative", "false"}}, "2025-03-04", "2025-03-04", "4,1,18,10,11,7"},
        {{{"calendar_min_minutes", "60"}}, "2025-03-04", "2025-03-04", "4,10"},
        {{}, "2025-03-05", "2025-03-05", "8"},
        {{}, "2025-03-04", "2025-03-05", "4,1,18,10,11,16,7,8"},
        {{}, "2025-03-05", "2025-03-04", ""},
        {{}, "2025-02-30", "2025-03-04", "error: Invalid date: 2025-02-30"},
        {{}, "2025-03-04", "4.3.2025", "error: Invalid date: 4.3.2025"},
        {{}, "2025-3-4", "bad", "error: Invalid date: 2025-3-4"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.from + ".." + cs.to + " " + std::to_string(cs.settings.size()) + " settings");
        // Removes what the previous case stored; otherwise its filters would carry over into this
        // one.
        c.sql("DELETE FROM settings WHERE key LIKE 'calendar_%'");
        for (const auto& [k, v] : cs.settings) c.setting(k, v);
        EXPECT_EQ(c.range_ids(cs.from, cs.to), cs.ids);
    }
}

TEST_F(RangeFixture, AnswersTheViewRecord) {
    auto list = c.ok("calendar_events_range", R"({"dateFrom":"2025-03-04","dateTo":"2025-03-04"})");
    ASSERT_FALSE(list.empty());
    // Meeting 4 comes first. Its times keep the offset they were stored with and its title keeps
    // the trailing space, so the record shows the stored text unchanged.
    EXPECT_EQ(list[0].dump(),
              R"({"id":4,"account_id":1,"provider":"google","calendar_name":"Work","calendar_color":"#4285f4",)"
              R"("external_id":"ext-4","series_id":null,"title":"Planning ","text_snippet":"",)"
              R"("starts_at":"2025-03-04T10:00:00+02:00","ends_at":"2025-03-04T11:00:00+02:00","all_day":false,)"
              R"("my_response":"accepted","transparency":"busy","is_online_meeting":false})");
    // Index 2 is meeting 18, the first one listed from the second calendar, which belongs to
    // another provider and has no colour.
    EXPECT_TRUE(list[2]["calendar_color"].is_null());
    EXPECT_EQ(list[2]["provider"], "microsoft");
}

// The command's reply writes its JSON text itself through write_value. This test compares that
// text, byte for byte, with what the JSON library produces from the same records, for texts that
// are hard to escape.
TEST(RangeText, SameTextAsTheRecordsForOddTextsAndNulls) {
    CalendarCore c;
    // The text with a NUL needs its length of 12 spelled out, because a plain literal would end at
    // the NUL. The last two are not valid UTF-8: a stray byte and a character cut short.
    const std::vector<std::string> texts = {
        "plain",
        "",
        "quote \" backslash \\",
        "controls \x01\t\n\x7f",
        std::string("nul \0 inside", 12),
        "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
        "separators \xE2\x80\xA8\xE2\x80\xA9",
        "lone \xFF byte",
        "cut \xE2\x82",
    };
    c.sql("UPDATE calendar_calendars SET name = ?1 WHERE id = 2", {texts[5]});
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Adding 10 keeps the minutes at two digits, from 09:10 to 09:18, so the times are valid
        // and the order is that of the list. The calendars alternate between 1 and 2, which brings
        // in the non-ASCII calendar name.
        Meeting m{1 + static_cast<std::int64_t>(i % 2), texts[i], "2025-03-04T09:" + std::to_string(10 + i) + ":00Z",
                  "2025-03-04T10:" + std::to_string(10 + i) + ":00Z"};
        // Every third meeting keeps a null series_id. The others take a text shifted by 4, and the
        // snippet below one shifted by 2, so that the odd texts also reach those fields.
        if (i % 3) m.series_id = texts[(i + 4) % texts.size()];
        const std::int64_t id = c.meeting(m);
        c.sql("UPDATE calendar_events SET text_snippet = ?1, is_online_meeting = ?2 WHERE id = ?3",
              {texts[(i + 2) % texts.size()], std::int64_t{i % 2 == 0}, id});
    }
    const std::string args = R"({"dateFrom":"2025-03-04","dateTo":"2025-03-04"})";
    commands::Reply reply = c.core().call("calendar_events_range", args);
    ASSERT_TRUE(reply.ok()) << reply.error();
    std::string utf8, ascii;
    reply.write_value(utf8, false);
    // The flag asks for pure ASCII, with other characters written as escapes. Both forms are
    // compared below.
    reply.write_value(ascii, true);

    auto ctx = c.core().context();
    auto records = commands::calendar_events_range(ctx, "2025-03-04", "2025-03-04");
    ASSERT_TRUE(records.ok()) << records.error();
    // Nine meetings must be present, or the comparison would silently skip a text that had been
    // filtered out.
    ASSERT_EQ(records->size(), texts.size());
    const json::Json dom(*records);
    // An indent of -1 gives compact output. The replace handler puts U+FFFD in place of invalid
    // bytes, where the library's default would throw on the last two texts.
    EXPECT_EQ(utf8, dom.dump(-1, ' ', false, json::Json::error_handler_t::replace));
    EXPECT_EQ(ascii, dom.dump(-1, ' ', true, json::Json::error_handler_t::replace));
}

TEST_F(RangeFixture, RefusesMissingArgumentsBeforeTheBody) {
    EXPECT_EQ(c.call("calendar_events_range", R"({"dateFrom":"2025-03-04"})"),
              "error: invalid args `dateTo` for command `calendar_events_range`: command calendar_events_range missing "
              "required key dateTo");
}

// Only a granted claim moves the stamp. Had the refusal at 1 second moved it, the claim at 300
// would be 299 seconds later and fail. The claim at 599 is refused because it is 299 seconds after
// the one at 300.
TEST(CalendarPassGate, StartsAPassAtMostEveryFiveMinutes) {
    state::Guarded<commands::MonotonicStamp> last;
    const auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    using std::chrono::seconds;
    EXPECT_TRUE(commands::claim_calendar_pass(last, t0));
    EXPECT_FALSE(commands::claim_calendar_pass(last, t0 + seconds(1)));
    EXPECT_FALSE(commands::claim_calendar_pass(last, t0 + seconds(299) + std::chrono::milliseconds(999)));
    EXPECT_TRUE(commands::claim_calendar_pass(last, t0 + seconds(300)));
    EXPECT_FALSE(commands::claim_calendar_pass(last, t0 + seconds(599)));
    EXPECT_TRUE(commands::claim_calendar_pass(last, t0 + seconds(901)));
    // A stamp from the future (another pass stamped later) counts as zero elapsed.
    EXPECT_FALSE(commands::claim_calendar_pass(last, t0));
    // The refused claim at t0 has not pulled the stamp back.
    EXPECT_EQ(*last.get(), t0 + seconds(901));
}

// Keeps each emitted event as its name and payload in one line of text. The lock lets a background
// pass emit while the test reads.
class RecordingDesktop : public commands::HeadlessDesktop {
public:
    void emit(const std::string& event, const json::Json& payload) override {
        std::lock_guard l(m);
        events.push_back(event + " " + payload.dump());
    }
    // Returns a copy made under the lock, so the caller can examine it while further events
    // arrive.
    std::vector<std::string> seen() {
        std::lock_guard l(m);
        return events;
    }
    std::mutex m;
    std::vector<std::string> events;
};

TEST(CalendarPassGate, QuickReadsStartOnePassThatEndsWithTheEvent) {
    CalendarCore c;
    auto desktop = std::make_shared<RecordingDesktop>();
    auto ctx = c.core().context();
    ctx.desktop = desktop;
    // The pass holds this counter by reference, possibly on another thread, so it must be atomic
    // and outlive the passes. Waiting for each event before going on takes care of the second
    // point.
    std::atomic<int> passes{0};
    auto pass = [&passes](commands::Context&) { ++passes; };
    const auto t0 = std::chrono::steady_clock::now();
    commands::offer_calendar_pass(ctx, pass, t0);
    commands::offer_calendar_pass(ctx, pass, t0 + std::chrono::seconds(1));
    // Waits for the first event for up to 200 times 5 ms, about one second, and stops as soon as
    // it is there.
    for (int i = 0; i < 200 && desktop->seen().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Leaves time for a wrongly started second pass to show up; without the pause the count of 1
    // could be read too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(passes.load(), 1);
    EXPECT_EQ(desktop->seen(), (std::vector<std::string>{"calendar-synced null"}));
    // 301 seconds after the first offer the gate is open again, so this one must run a second
    // pass.
    commands::offer_calendar_pass(ctx, pass, t0 + std::chrono::seconds(301));
    for (int i = 0; i < 200 && desktop->seen().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(passes.load(), 2);
}

}  // namespace
}  // namespace zentik::testing
