// How segments are written and closed: the start format, clamped ends, a
// clock that went back, days and DST, and whole timer lives.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "timer/tracking_fixture.hpp"

namespace zentik::testing {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// The fraction is written in groups of three digits (none, 3, 6 or 9), so .100 keeps its zeros
// while a whole second has no fraction at all. UTC is written +00:00, never Z. The two St. John's
// rows show the offset being taken for the date: 12:00Z is 08:30-03:30 in January and 09:30-02:30
// in July.
TEST(TimerSegments, StartTextHasTheFewestFractionDigitsAndANumericOffset) {
    struct Case {
        const char* zone;
        const char* now;
        const char* started_at;
    };
    const std::vector<Case> cases = {
        {"UTC", "2024-05-01T07:30:00Z", "2024-05-01T07:30:00+00:00"},
        {"UTC", "2024-05-01T07:30:00.123Z", "2024-05-01T07:30:00.123+00:00"},
        {"UTC", "2024-05-01T07:30:00.100Z", "2024-05-01T07:30:00.100+00:00"},
        {"UTC", "2024-05-01T07:30:00.123456Z", "2024-05-01T07:30:00.123456+00:00"},
        {"UTC", "2024-05-01T07:30:00.123456789Z", "2024-05-01T07:30:00.123456789+00:00"},
        {"Asia/Kolkata", "2024-05-01T07:30:00Z", "2024-05-01T13:00:00+05:30"},
        {"America/St_Johns", "2024-01-15T12:00:00Z", "2024-01-15T08:30:00-03:30"},
        {"America/St_Johns", "2024-07-15T12:00:00Z", "2024-07-15T09:30:00-02:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.now);
        TrackingCore t(c.zone, c.now);
        auto state = t.ok("timer_start", R"({"issueKey":"A-1"})");
        EXPECT_EQ(state["started_at"], c.started_at);
        // The row keeps the same text, and the saved worklog takes it unchanged.
        t.clock().advance(seconds(5));
        auto stopped = t.ok("timer_stop");
        EXPECT_EQ(stopped["duration_seconds"], 5);
        // Compared as text, not as an instant: a start that was parsed and written again in
        // another form would fail here.
        auto saved = t.lines("SELECT started_at FROM worklogs");
        EXPECT_EQ(saved, std::vector<std::string>{c.started_at});
    }
}

TEST(TimerSegments, LocalZoneFromTheEnvironment) {
    // Must be set before local_zone() is called below, and stays in force until the test ends.
    ScopedEnv tz("TZ", "Asia/Kolkata");
    TrackingCore t("UTC");
    // The core was built for UTC, so the +05:30 expected below can only come from TZ. 20:00Z plus
    // 5:30 is 01:30 on the next day, which makes the local date differ from the UTC one.
    t.clock() = datetime::FixedClock(instant("2024-05-01T20:00:00Z"), datetime::local_zone());
    auto state = t.ok("timer_start", R"({"issueKey":"A-1"})");
    EXPECT_EQ(state["started_at"], "2024-05-02T01:30:00+05:30");
    t.clock().advance(seconds(60));
    t.ok("timer_stop");
    EXPECT_EQ(t.lines("SELECT started_date FROM worklogs"), std::vector<std::string>{"2024-05-02"});
}

// Timer started at 09:00:00.500 Berlin; now is 10:00:00.250.
TEST(TimerSegments, StopAtAndSplitClampTheEnd) {
    // An end is first limited to now, then compared with the start; what remains is cut down to
    // whole seconds. For the future end that is 08:00:00.250Z minus 07:00:00.500Z, or 3599.75 s,
    // saved as 3599; rounding would give 3600.
    struct Case {
        const char* command;
        const char* end;
        std::string reply;
        std::vector<std::string> saved;
    };
    const std::string start = "2024-05-01T09:00:00.500+02:00";
    // After a split the timer runs on from now, not from the given end, so each split case expects
    // the same new start. The idle time between the end and now is counted nowhere.
    const std::string split_state_prefix = R"({"issue_key":"A-1","started_at":"2024-05-01T10:00:00.250+02:00")";
    const std::vector<Case> cases = {
        // An end in the future is pulled back to now.
        {"timer_stop_at",
         "2024-05-01T09:00:00Z",
         R"({"id":1,"issue_key":"A-1","duration_seconds":3599})",
         {"A-1|" + start + "|2024-05-01|3599||pending"}},
        // "Z" and the same instant with the local offset give the same result.
        {"timer_stop_at",
         "2024-05-01T07:30:00.500Z",
         R"({"id":1,"issue_key":"A-1","duration_seconds":1800})",
         {"A-1|" + start + "|2024-05-01|1800||pending"}},
        {"timer_stop_at",
         "2024-05-01T09:30:00.5+02:00",
         R"({"id":1,"issue_key":"A-1","duration_seconds":1800})",
         {"A-1|" + start + "|2024-05-01|1800||pending"}},
        // Half a second after the start: a worklog of 0 s is still saved.
        {"timer_stop_at",
         "2024-05-01T07:00:01Z",
         R"({"id":1,"issue_key":"A-1","duration_seconds":0})",
         {"A-1|" + start + "|2024-05-01|0||pending"}},
        // At or before the start: nothing is saved, the timer is gone all the same.
        {"timer_stop_at", "2024-05-01T07:00:00.500Z", "null", {}},
        {"timer_stop_at", "2024-05-01T06:00:00Z", "null", {}},
        {"timer_split_idle",
         "2024-05-01T09:00:00Z",
         split_state_prefix + R"(,"is_paused":false,"description":"","prior_segments_secs":3599})",
         {"A-1|" + start + "|2024-05-01|3599||pending"}},
        {"timer_split_idle",
         "2024-05-01T07:20:00.500Z",
         split_state_prefix + R"(,"is_paused":false,"description":"","prior_segments_secs":1200})",
         {"A-1|" + start + "|2024-05-01|1200||pending"}},
        {"timer_split_idle",
         "2024-05-01T06:00:00Z",
         split_state_prefix + R"(,"is_paused":false,"description":"","prior_segments_secs":0})",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.end);
        // A new core for each case: the replies expect "id":1, which holds only while the worklog
        // is the first one saved.
        TrackingCore t("Europe/Berlin", "2024-05-01T07:00:00.500Z");
        t.ok("timer_start", R"({"issueKey":"A-1"})");
        t.at("2024-05-01T08:00:00.250Z");
        EXPECT_EQ(t.call(c.command, std::string(R"({"end":")") + c.end + "\"}"), c.reply);
        EXPECT_EQ(t.worklogs(), c.saved);
    }
}

// The end here has no offset, so it names no instant and is refused. A running timer needs it to
// measure the segment, and the refusal must leave both the timer row and the worklogs as they
// were.
TEST(TimerSegments, UnreadableEndFailsOnlyWhenTheEndIsNeeded) {
    for (const char* command : {"timer_stop_at", "timer_split_idle"}) {
        SCOPED_TRACE(command);
        TrackingCore t;
        t.ok("timer_start", R"({"issueKey":"A-1"})");
        const std::string row = t.timer_row();
        auto reply = t.call(command, R"({"end":"2024-05-01T09:20:00"})");
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix check. The next line asks that some reason follows, without fixing its wording.
        EXPECT_EQ(reply.rfind("error: Invalid end: ", 0), 0u) << reply;
        EXPECT_GT(reply.size(), std::string("error: Invalid end: ").size());
        EXPECT_EQ(t.timer_row(), row);
        EXPECT_TRUE(t.worklogs().empty());
    }
    // A paused timer is stopped without reading the end.
    TrackingCore t;
    t.ok("timer_start", R"({"issueKey":"A-1"})");
    t.ok("timer_pause");
    // The reply is null because the pause already saved the segment and nothing is left to save.
    EXPECT_EQ(t.call("timer_stop_at", R"({"end":"not a time"})"), "null");
    EXPECT_EQ(t.timer_row(), "none");
    // Out of the representable range is a parse fault, not an overflow.
    TrackingCore far;
    far.ok("timer_start", R"({"issueKey":"A-1"})");
    // Year 1 is well-formed, but lies far outside what 64-bit nanoseconds around 1970 can hold
    // (about 1677 to 2262).
    EXPECT_EQ(far.call("timer_stop_at", R"({"end":"0001-01-01T00:00:00Z"})").rfind("error: Invalid end: ", 0), 0u);
}

// Commands that close the segment at now save it with 0 s, because the elapsed -1800 s is raised
// to zero. Commands that are given an end save nothing when that end is not after the start.
TEST(TimerSegments, ClockGoneBackSavesZeroOrNothing) {
    struct Case {
        const char* command;
        const char* args;
        std::vector<std::string> saved;
    };
    // In the last two cases the end, 09:00Z, is later than the 07:30Z start. Only because it is
    // first pulled back to the clock's 07:00Z does it fall before the start; checked in the other
    // order, it would save a segment that has not happened.
    const std::string zero = "A-1|2024-05-01T09:30:00+02:00|2024-05-01|0||pending";
    const std::vector<Case> cases = {
        {"timer_stop", "{}", {zero}},
        {"timer_pause", "{}", {zero}},
        {"timer_start", R"({"issueKey":"B-2"})", {zero}},
        {"timer_stop_at", R"({"end":"2024-05-01T09:00:00Z"})", {}},
        {"timer_split_idle", R"({"end":"2024-05-01T09:00:00Z"})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TrackingCore t;
        t.ok("timer_start", R"({"issueKey":"A-1"})");
        t.at("2024-05-01T07:00:00Z");  // half an hour before the start
        t.ok(c.command, c.args);
        EXPECT_EQ(t.worklogs(), c.saved);
    }
    // The pause adds nothing to the closed seconds.
    TrackingCore t;
    t.ok("timer_start", R"({"issueKey":"A-1"})");
    t.at("2024-05-01T07:00:00Z");
    // The closed seconds must take the same zero as the worklog; adding the raw difference would
    // leave -1800 here.
    EXPECT_EQ(t.ok("timer_pause")["prior_segments_secs"], 0);
}

TEST(TimerSegments, SegmentAcrossMidnightAndDstIsOneWorklogOfItsStartDay) {
    // 23:30 CET on the night the clocks go forward; stopped at 03:30 CEST: three real hours.
    TrackingCore t("Europe/Berlin", "2024-03-30T22:30:00Z");
    EXPECT_EQ(t.ok("timer_start", R"({"issueKey":"A-1"})")["started_at"], "2024-03-30T23:30:00+01:00");
    t.at("2024-03-31T01:30:00Z");
    // Counted between instants, 22:30Z to 01:30Z. The wall clock moved from 23:30 to 03:30, so
    // subtracting local times would give 14400.
    EXPECT_EQ(t.ok("timer_stop")["duration_seconds"], 10800);
    // The next start is written with the summer offset and filed under the new day.
    t.ok("timer_start", R"({"issueKey":"A-1"})");
    t.at("2024-03-31T01:40:00Z");
    t.ok("timer_stop");
    // Passing midnight does not cut the segment in two. The second start is 03:30 because the
    // clock was not moved between the stop and that start.
    EXPECT_EQ(t.worklogs(), (std::vector<std::string>{
                                "A-1|2024-03-30T23:30:00+01:00|2024-03-30|10800||pending",
                                "A-1|2024-03-31T03:30:00+02:00|2024-03-31|600||pending",
                            }));
}

// Work counts from 07:00:00 to 07:00:30 and from 07:10:00 to 07:10:20, so the closed seconds grow
// from 30 to 50. Neither the pause nor the 280 idle seconds before the split are in a worklog or
// in the sum.
TEST(TimerSegments, PauseResumeSplitLife) {
    TrackingCore t("Europe/Berlin", "2024-05-01T07:00:00Z");
    t.ok("timer_start", R"({"issueKey":"A-1"})");
    t.at("2024-05-01T07:00:30Z");
    EXPECT_EQ(t.ok("timer_pause")["prior_segments_secs"], 30);
    t.at("2024-05-01T07:10:00Z");
    t.ok("timer_resume");
    // Idle from 20 s after the resume; the split happens at 07:15.
    t.at("2024-05-01T07:15:00Z");
    auto state = t.ok("timer_split_idle", R"({"end":"2024-05-01T07:10:20Z"})");
    // The whole text is compared, so the order of the keys and the absence of others are checked
    // too.
    EXPECT_EQ(
        state.dump(),
        R"({"issue_key":"A-1","started_at":"2024-05-01T09:15:00+02:00","is_paused":false,"description":"","prior_segments_secs":50})");
    EXPECT_EQ(t.worklogs(), (std::vector<std::string>{
                                "A-1|2024-05-01T09:00:00+02:00|2024-05-01|30||pending",
                                "A-1|2024-05-01T09:10:00+02:00|2024-05-01|20||pending",
                            }));
}

// Starting the issue that is already being timed is treated like a switch to another one: the open
// segment is saved with the old description, then the timer begins with an empty description and 0
// closed seconds.
TEST(TimerSegments, RestartingTheSameIssueSavesAndBeginsAfresh) {
    TrackingCore t("Europe/Berlin", "2024-05-01T07:00:00Z");
    t.ok("timer_start", R"({"issueKey":"A-1"})");
    t.ok("timer_update_description",
         R"({"description":"reviewing","issueKey":"A-1","startedAt":"2024-05-01T09:00:00+02:00"})");
    t.at("2024-05-01T07:00:40Z");
    t.ok("timer_pause");
    // The clock stands still between pause and resume, so the second segment starts at 09:00:40,
    // exactly where the first ended.
    t.ok("timer_resume");
    t.at("2024-05-01T07:01:00Z");
    EXPECT_EQ(
        t.call("timer_start", R"({"issueKey":"A-1"})"),
        R"({"issue_key":"A-1","started_at":"2024-05-01T09:01:00+02:00","is_paused":false,"description":"","prior_segments_secs":0})");
    EXPECT_EQ(t.worklogs(), (std::vector<std::string>{
                                "A-1|2024-05-01T09:00:00+02:00|2024-05-01|40|reviewing|pending",
                                "A-1|2024-05-01T09:00:40+02:00|2024-05-01|20|reviewing|pending",
                            }));
}

// A worklog takes the description the timer has when the segment is saved. The pause fixes "first"
// in the first row, the later edit does not reach back to it, and "second" outlasts the resume to
// be saved at the stop.
TEST(TimerSegments, DescriptionBelongsToSegmentsSavedAfterIt) {
    TrackingCore t("Europe/Berlin", "2024-05-01T07:00:00Z");
    t.ok("timer_start", R"({"issueKey":"A-1"})");
    t.ok("timer_update_description",
         R"({"description":"first","issueKey":"A-1","startedAt":"2024-05-01T09:00:00+02:00"})");
    t.at("2024-05-01T07:01:00Z");
    t.ok("timer_pause");
    // A paused timer has no running segment and so no start to name, hence the null.
    t.ok("timer_update_description", R"({"description":"second","issueKey":"A-1","startedAt":null})");
    t.ok("timer_resume");
    t.at("2024-05-01T07:02:00Z");
    t.ok("timer_stop");
    EXPECT_EQ(t.worklogs(), (std::vector<std::string>{
                                "A-1|2024-05-01T09:00:00+02:00|2024-05-01|60|first|pending",
                                "A-1|2024-05-01T09:01:00+02:00|2024-05-01|60|second|pending",
                            }));
}

// Stopping a paused timer saves nothing: its segments were saved at the pause,
// and a note typed during the pause goes with the timer.
TEST(TimerSegments, StoppingAPausedTimerKeepsEarlierSegmentsOnly) {
    TrackingCore t("Europe/Berlin", "2024-05-01T07:00:00Z");
    t.ok("timer_start", R"({"issueKey":"A-1"})");
    t.at("2024-05-01T07:01:00Z");
    t.ok("timer_pause");
    t.ok("timer_update_description", R"({"description":"typed while paused","issueKey":"A-1"})");
    EXPECT_EQ(t.call("timer_stop"), "null");
    // The description column stays empty: the note came after the pause had saved this row, and
    // the stop neither adds a row nor changes this one.
    EXPECT_EQ(t.worklogs(), std::vector<std::string>{"A-1|2024-05-01T09:00:00+02:00|2024-05-01|60||pending"});
    EXPECT_EQ(t.timer_row(), "none");
}

}  // namespace
}  // namespace zentik::testing
