// Notes longer than Jira keeps in a worklog's comment are refused by every
// command that stores one, before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/worklog_records.hpp"
#include "timer/tracking_fixture.hpp"

namespace zentik::testing {
namespace {

using json = ::zentik::json::Json;

// The count n is in units, not bytes: a two-byte unit repeated 32767 times gives 65534 bytes.
// Reserving the full size first keeps the ten-million-step case from reallocating as it grows.
std::string repeat(const std::string& unit, std::size_t n) {
    std::string out;
    out.reserve(unit.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

// The expected length is written by hand beside each note because note.size() would not give it:
// 16384 emoji take 65536 bytes but count as 32768. The name labels failures, so the note itself
// need not be printed.
struct NoteCase {
    const char* name;
    std::string note;
    std::size_t length;  // as Jira counts it
};

// At the limit and one past it, in one-, two-, three- and four-byte characters.
const std::vector<NoteCase>& note_cases() {
    // Built on the first call and then shared by both tests, so the 10 MB string is made once. The
    // returned reference stays valid for the rest of the run.
    static const std::vector<NoteCase> cases = {
        {"32767 ASCII", repeat("x", 32767), 32767},
        {"32768 ASCII", repeat("x", 32768), 32768},
        {"32767 two-byte", repeat("\xc3\xa9", 32767), 32767},  // é
        {"32768 two-byte", repeat("\xc3\xa9", 32768), 32768},
        {"32767 three-byte", repeat("\xe2\x82\xac", 32767), 32767},                     // €
        {"16383 emoji and one ASCII", repeat("\xf0\x9f\x98\x80", 16383) + "x", 32767},  // 😀 counts twice
        {"16384 emoji", repeat("\xf0\x9f\x98\x80", 16384), 32768},
        {"10 MB", repeat("x", 10'000'000), 10'000'000},
    };
    return cases;
}

// Compares without printing notes of megabytes.
::testing::AssertionResult same(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // Equality covers the full text and the row order; only the failure message is reduced to
    // sizes. Two rows of equal size but different text therefore still fail, with matching sizes
    // in the message.
    if (got == want) return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure() << "rows differ; got " << got.size() << " rows of sizes";
    for (const auto& g : got) r << ' ' << g.size();
    r << ", want " << want.size() << " of sizes";
    for (const auto& w : want) r << ' ' << w.size();
    return r;
}

// The limit is spelled out here rather than taken from kMaxNoteLength, so a refusal that names
// another number fails the tests.
std::string too_long(std::size_t n) {
    return "The note is too long for Jira: " + std::to_string(n) + " characters, at most 32767.";
}

TEST(NoteLength, CountsAsJiraCounts) {
    for (const auto& c : note_cases()) {
        EXPECT_EQ(commands::note_length(c.note), c.length) << c.name;
        auto fits = commands::check_note_length(c.note);
        // The limit is inclusive: 32767 must pass and 32768 must be refused, whatever the byte
        // width of the characters.
        EXPECT_EQ(fits.ok(), c.length <= commands::kMaxNoteLength) << c.name;
        if (!fits.ok()) {
            EXPECT_EQ(fits.error(), too_long(c.length)) << c.name;
        }
    }
    EXPECT_EQ(commands::note_length(""), 0u);
}

// Each command that stores a note, with what a refusal must leave as it was.
TEST(NoteLength, EveryCommandThatStoresANoteRefusesALongerOne) {
    // The expected rows below contain this text unchanged, offset included, next to the day
    // 2024-05-01.
    const std::string start = "2024-05-01T09:00:00+02:00";
    for (const auto& c : note_cases()) {
        SCOPED_TRACE(c.name);
        const bool fits = c.length <= commands::kMaxNoteLength;

        {  // create_worklog
            // Each block opens its own TrackingCore, so rows and ids from one command cannot leak
            // into the next block's expectations.
            TrackingCore t;
            auto reply =
                t.call("create_worklog",
                       json{{"issueKey", "A-1"}, {"startedAt", start}, {"durationSeconds", 60}, {"description", c.note}}
                           .dump());
            if (fits) {
                // Reading the column back catches a note that was accepted but cut or altered on
                // its way into the table.
                EXPECT_TRUE(same(t.lines("SELECT description FROM worklogs"), {c.note}));
            } else {
                EXPECT_EQ(reply, "error: " + too_long(c.length));
                EXPECT_TRUE(t.worklogs().empty());
            }
        }
        {  // create_worklogs_batch: the long item fails on its own, the rest are stored
            TrackingCore t;
            // A refused item does not fail the whole command: the reply is still a success, and
            // the refusal is listed under "failed" with its issue key. The long item comes first,
            // so the test also shows that a later item is still handled after it.
            auto reply = t.ok("create_worklogs_batch", json{{"items", json::array({
                                                                          json{{"issue_key", "A-1"},
                                                                               {"started_at", start},
                                                                               {"duration_seconds", 60},
                                                                               {"description", c.note}},
                                                                          json{{"issue_key", "B-2"},
                                                                               {"started_at", start},
                                                                               {"duration_seconds", 60},
                                                                               {"description", "short"}},
                                                                      })}}
                                                           .dump());
            if (fits) {
                EXPECT_EQ(reply, (json{{"created", 2}, {"failed", json::array()}}));
            } else {
                EXPECT_EQ(reply,
                          (json{{"created", 1},
                                {"failed", json::array({json{{"issue_key", "A-1"}, {"error", too_long(c.length)}}})}}));
                EXPECT_EQ(t.worklogs(), std::vector<std::string>{"B-2|" + start + "|2024-05-01|60|short|pending"});
            }
        }
        {  // update_worklog
            TrackingCore t;
            // The first worklog in a fresh store gets id 1, which the update below addresses. Its
            // short note gives a refused update something known to leave in place.
            t.ok("create_worklog",
                 json{{"issueKey", "A-1"}, {"startedAt", start}, {"durationSeconds", 60}, {"description", "old"}}
                     .dump());
            auto reply = t.call("update_worklog", json{{"id", 1}, {"description", c.note}}.dump());
            if (fits) {
                EXPECT_TRUE(same(t.lines("SELECT description FROM worklogs"), {c.note}));
            } else {
                EXPECT_EQ(reply, "error: " + too_long(c.length));
                // The whole row is compared, so a refusal that changed the start, day, duration or
                // status would fail too, not just one that touched the note.
                EXPECT_EQ(t.worklogs(), std::vector<std::string>{"A-1|" + start + "|2024-05-01|60|old|pending"});
            }
        }
        {  // timer_update_description: the note the running timer's worklogs will carry
            TrackingCore t;
            // The start comes from the timer_start reply, since the test does not choose it. Both
            // description updates send it back together with the issue key.
            auto started = json::parse(t.call("timer_start", R"({"issueKey":"A-1"})"))["started_at"];
            // Without this first text, a refused update that blanked the note could not be told
            // from one that left it alone.
            t.ok("timer_update_description",
                 json{{"description", "old"}, {"issueKey", "A-1"}, {"startedAt", started}}.dump());
            auto reply = t.call("timer_update_description",
                                json{{"description", c.note}, {"issueKey", "A-1"}, {"startedAt", started}}.dump());
            // A successful update answers with the JSON text null, so one comparison covers both
            // outcomes.
            EXPECT_EQ(reply, fits ? "null" : "error: " + too_long(c.length));
            EXPECT_TRUE(same(t.lines("SELECT description FROM active_timer"), {fits ? c.note : "old"}));
        }
    }
}

}  // namespace
}  // namespace zentik::testing
