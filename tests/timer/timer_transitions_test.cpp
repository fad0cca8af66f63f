// Every timer command in every state: the answer, the row afterwards and the
// worklogs saved, checked against one table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timer/tracking_fixture.hpp"

namespace zentik::testing {
namespace {

// Runs timer commands against four stored timer states and compares the outcome with a table of
// expected results. For a table entry, seed() writes the starting row straight into the database,
// the command goes through TrackingCore::call, and the reply, the timer row and the saved worklogs
// are then compared as text. The table leans on the shared constants, so moving the clock, the
// seeded start or the `end` argument changes the expected durations too. Two smaller tests cover a
// command that answers null whatever it is given, and arguments refused up front.
enum class Seed { None, Running, Paused, Broken };

// Used for the trace label of a failing case. There is no default label, so a compiler can warn
// when a new enumerator lacks a case; "?" is reached only by a value outside the four.
const char* seed_name(Seed s) {
    switch (s) {
        case Seed::None: return "none";
        case Seed::Running: return "running";
        case Seed::Paused: return "paused";
        case Seed::Broken: return "broken";
    }
    return "?";
}

// Clock: 09:30 in Berlin (+02:00). The running seed started at 09:00 with
// 100 s already closed; the `end` used by stop_at and split is 09:20.
constexpr const char* kNow = "2024-05-01T07:30:00Z";
// Given in UTC while the rows carry +02:00, so the commands have to compare instants, not text. It
// lies 1200 s after the running seed's start and 600 s before the clock.
constexpr const char* kEndArgs = R"({"end":"2024-05-01T07:20:00Z"})";
constexpr const char* kNoteForRunning =
    R"({"description":"new","issueKey":"RUN-1","startedAt":"2024-05-01T09:00:00+02:00"})";
// The same issue's earlier segment (before a pause, or a replaced timer).
constexpr const char* kNoteForEarlierSegment =
    R"({"description":"new","issueKey":"RUN-1","startedAt":"2024-05-01T08:00:00+02:00"})";
// A paused row has a NULL start, so its note is matched by a null startedAt.
constexpr const char* kNoteForPaused = R"({"description":"new","issueKey":"PAU-1","startedAt":null})";
// Expected for a wrong issue or start, and also when there is no timer at all.
constexpr const char* kNoteRefused = "error: The note was not saved: the timer it was typed for has changed";

// Inserts with SQL instead of calling timer_start and timer_pause, so a case does not depend on
// other commands working and leaves no worklog of its own. The id must be 1, because timer_row()
// looks for that row.
void seed(TrackingCore& t, Seed s) {
    switch (s) {
        case Seed::None: break;
        case Seed::Running:
            t.sql("INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs) "
                  "VALUES (1, 'RUN-1', '2024-05-01T09:00:00+02:00', 0, 'note', 100)");
            break;
        case Seed::Paused:
            t.sql("INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs) "
                  "VALUES (1, 'PAU-1', NULL, 1, 'note', 100)");
            break;
        // Not paused, yet without a start: a contradictory row. Commands that must measure the
        // open segment answer with an error and keep the row, timer_resume stops at the pause
        // flag, and timer_start replaces the row without saving a worklog.
        case Seed::Broken:
            t.sql("INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs) "
                  "VALUES (1, 'BRK-1', NULL, 0, 'note', 100)");
            break;
    }
}

struct Case {
    Seed seed;
    const char* command;
    const char* args;
    // Compared as exact text, so key order and compact spacing count as well as the values.
    std::string reply;
    // With no timer "same" and "none" mean the same thing, since the row read before the command
    // is already "none".
    std::string row_after;  // "same" when unchanged
    // The seeds add no worklogs, so this is the whole table after the command, not just a part of
    // it.
    std::vector<std::string> saved;
};

// Starting a timer takes nothing over from the old one: the description is empty and the prior
// seconds are 0, even where the seed had 'note' and 100.
const std::string kFresh =
    R"({"issue_key":"NEW-1","started_at":"2024-05-01T09:30:00+02:00","is_paused":false,"description":"","prior_segments_secs":0})";
const std::string kFreshRow = "NEW-1|2024-05-01T09:30:00+02:00|0||0";
// 09:00 to 09:30 is 1800 s. The 100 s of earlier segments stay out of the worklog and count only
// in the timer's prior_segments_secs, as in the pause case: 100 + 1800 = 1900.
const std::string kRunSegment30m = "RUN-1|2024-05-01T09:00:00+02:00|2024-05-01|1800|note|pending";
// 09:00 to the given end at 09:20 is 1200 s. After a split the timer restarts at 09:30 with 100 +
// 1200 = 1300, so the 600 s in between are counted nowhere.
const std::string kRunSegment20m = "RUN-1|2024-05-01T09:00:00+02:00|2024-05-01|1200|note|pending";
const char* kStartArgs = R"({"issueKey":"NEW-1"})";

// Stopping a paused timer answers null and saves nothing, yet still removes the row. The id 1 in
// the stop replies relies on the worklog table being empty beforehand.
std::vector<Case> cases() {
    return {
        {Seed::None, "timer_start", kStartArgs, kFresh, kFreshRow, {}},
        {Seed::Running, "timer_start", kStartArgs, kFresh, kFreshRow, {kRunSegment30m}},
        {Seed::Paused, "timer_start", kStartArgs, kFresh, kFreshRow, {}},
        {Seed::Broken, "timer_start", kStartArgs, kFresh, kFreshRow, {}},

        {Seed::None, "timer_pause", "{}", "error: No active timer", "same", {}},
        {Seed::Running,
         "timer_pause",
         "{}",
         R"({"issue_key":"RUN-1","started_at":null,"is_paused":true,"description":"note","prior_segments_secs":1900})",
         "RUN-1|NULL|1|note|1900",
         {kRunSegment30m}},
        {Seed::Paused, "timer_pause", "{}", "error: Timer is already paused", "same", {}},
        {Seed::Broken, "timer_pause", "{}", "error: Running timer without started_at", "same", {}},

        {Seed::None, "timer_resume", "{}", "error: No active timer", "same", {}},
        {Seed::Running, "timer_resume", "{}", "error: Timer is not paused", "same", {}},
        {Seed::Paused,
         "timer_resume",
         "{}",
         R"({"issue_key":"PAU-1","started_at":"2024-05-01T09:30:00+02:00","is_paused":false,"description":"note","prior_segments_secs":100})",
         "PAU-1|2024-05-01T09:30:00+02:00|0|note|100",
         {}},
        {Seed::Broken, "timer_resume", "{}", "error: Timer is not paused", "same", {}},

        {Seed::None, "timer_stop", "{}", "null", "none", {}},
        {Seed::Running,
         "timer_stop",
         "{}",
         R"({"id":1,"issue_key":"RUN-1","duration_seconds":1800})",
         "none",
         {kRunSegment30m}},
        {Seed::Paused, "timer_stop", "{}", "null", "none", {}},
        {Seed::Broken, "timer_stop", "{}", "error: Running timer without started_at", "same", {}},

        {Seed::None, "timer_stop_at", kEndArgs, "null", "none", {}},
        {Seed::Running,
         "timer_stop_at",
         kEndArgs,
         R"({"id":1,"issue_key":"RUN-1","duration_seconds":1200})",
         "none",
         {kRunSegment20m}},
        {Seed::Paused, "timer_stop_at", kEndArgs, "null", "none", {}},
        {Seed::Broken, "timer_stop_at", kEndArgs, "error: Running timer without started_at", "same", {}},

        {Seed::None, "timer_split_idle", kEndArgs, "error: No active timer", "same", {}},
        {Seed::Running,
         "timer_split_idle",
         kEndArgs,
         R"({"issue_key":"RUN-1","started_at":"2024-05-01T09:30:00+02:00","is_paused":false,"description":"note","prior_segments_secs":1300})",
         "RUN-1|2024-05-01T09:30:00+02:00|0|note|1300",
         {kRunSegment20m}},
        {Seed::Paused, "timer_split_idle", kEndArgs, "error: Timer is paused", "same", {}},
        {Seed::Broken, "timer_split_idle", kEndArgs, "error: Running timer without started_at", "same", {}},

        // A note names its timer: the issue and the running segment's start (none while paused).
        {Seed::None, "timer_update_description", kNoteForRunning, kNoteRefused, "none", {}},
        {Seed::Running,
         "timer_update_description",
         kNoteForRunning,
         "null",
         "RUN-1|2024-05-01T09:00:00+02:00|0|new|100",
         {}},
        {Seed::Running, "timer_update_description", kNoteForEarlierSegment, kNoteRefused, "same", {}},
        {Seed::Running, "timer_update_description", kNoteForPaused, kNoteRefused, "same", {}},
        {Seed::Paused, "timer_update_description", kNoteForPaused, "null", "PAU-1|NULL|1|new|100", {}},
        {Seed::Paused, "timer_update_description", kNoteForRunning, kNoteRefused, "same", {}},

        {Seed::None, "timer_get_state", "{}", "null", "none", {}},
        {Seed::Running,
         "timer_get_state",
         "{}",
         R"({"issue_key":"RUN-1","started_at":"2024-05-01T09:00:00+02:00","is_paused":false,"description":"note","prior_segments_secs":100})",
         "same",
         {}},
        {Seed::Paused,
         "timer_get_state",
         "{}",
         R"({"issue_key":"PAU-1","started_at":null,"is_paused":true,"description":"note","prior_segments_secs":100})",
         "same",
         {}},
        {Seed::Broken,
         "timer_get_state",
         "{}",
         R"({"issue_key":"BRK-1","started_at":null,"is_paused":false,"description":"note","prior_segments_secs":100})",
         "same",
         {}},
    };
}

// A new core for each case keeps rows and worklog ids from leaking into the next. The checks are
// EXPECTs, so one wrong reply does not hide a wrong row or worklog, nor stop the later cases.
TEST(TimerTransitions, EveryCommandInEveryState) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(std::string(seed_name(c.seed)) + " x " + c.command);
        TrackingCore t("Europe/Berlin", kNow);
        seed(t, c.seed);
        // Must be read after seeding and before the call, or "same" would be compared with the
        // wrong row.
        const std::string before = t.timer_row();

        EXPECT_EQ(t.call(c.command, c.args), c.reply);
        EXPECT_EQ(t.timer_row(), c.row_after == "same" ? before : c.row_after);
        EXPECT_EQ(t.worklogs(), c.saved);
    }
}

// Arguments that are empty, unknown or not even an object make no difference to the reply.
TEST(TimerTransitions, IdleSecondsAreNeverMeasured) {
    TrackingCore t;
    for (const char* args : {"{}", R"({"anything":[1,2,3]})", "null"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(t.call("get_idle_seconds", args), "null");
    }
}

// On an empty core a valid timer_stop_at answers null, so the error text here can only come from
// the argument check.
TEST(TimerTransitions, MissingOrMistypedArgumentIsRefusedBeforeTheCommandRuns) {
    TrackingCore t;
    EXPECT_EQ(t.call("timer_start", "{}"),
              "error: invalid args `issueKey` for command `timer_start`: command timer_start missing required key "
              "issueKey");
    EXPECT_EQ(t.call("timer_stop_at", R"({"end":5})"),
              "error: invalid args `end` for command `timer_stop_at`: invalid type: integer `5`, expected a string");
    // A timer_start that had run despite the missing key would have left a row.
    EXPECT_EQ(t.timer_row(), "none");
}

}  // namespace
}  // namespace zentik::testing
