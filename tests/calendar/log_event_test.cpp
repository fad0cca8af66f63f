// calendar_log_event: the worklog, the decision and the rules written in one
// transaction, the checks in their order, and the meeting's return after its
// worklog is deleted.
#include <gtest/gtest.h>

#include "calendar/meetings_fixture.hpp"

namespace zentik::testing {
namespace {

// Key and source are pasted in without escaping, so they may not contain quotes or backslashes.
// Spaces are fine, and some tests use them to check trimming.
std::string log_args(std::int64_t id, const std::string& key, const std::string& source, bool remember) {
    return R"({"eventId":)" + std::to_string(id) + R"(,"issueKey":")" + key + R"(","source":")" + source +
           R"(","remember":)" + (remember ? "true" : "false") + "}";
}

TEST(LogEvent, LateMeetingBecomesAPendingWorklogOfItsOwnDayWithRules) {
    // The machine's zone is far from the meeting's offset: the day comes from the offset.
    CalendarCore c(true, "America/Los_Angeles");
    const std::string title = "Weekly Sync — Team Alpha (Mon 12.05)";
    // Runs from 23:30 to 00:15 the next day, 45 minutes or 2700 seconds. The worklog belongs to
    // the day on which the meeting starts at its own offset, 4 March.
    auto id = c.meeting({1, title, "2025-03-04T23:30:00+01:00", "2025-03-05T00:15:00+01:00", "s-weekly"});
    // The spaces around the key are there to be trimmed: worklog, decision and rules all hold
    // plain PROJ-7.
    auto w = c.ok("calendar_log_event", log_args(id, "  PROJ-7 ", "manual", true));
    EXPECT_EQ(w["issue_key"], "PROJ-7");
    EXPECT_EQ(w["duration_seconds"], 2700);
    EXPECT_EQ(w["sync_status"], "pending");
    EXPECT_EQ(w["calendar_event_title"], title);
    EXPECT_EQ(w["calendar_event_color"], "#4285f4");
    EXPECT_EQ(c.worklogs(),
              (std::vector<std::string>{"PROJ-7|2025-03-04T23:30:00+01:00|2025-03-04|2700|" + title + "|pending"}));
    EXPECT_EQ(c.decisions(), (std::vector<std::string>{std::to_string(id) + "|logged|PROJ-7|1|manual"}));
    // With remember on, a series rule and a title rule are written. The title rule matches on a
    // reduced form: lower case, with the dash and the bracketed day and date gone. It has no title
    // of its own, while the series rule keeps the full one.
    EXPECT_EQ(c.rules(),
              (std::vector<std::string>{std::string(kWorkspace) + "|series|s-weekly|PROJ-7|1|" + title,
                                        std::string(kWorkspace) + "|title|weekly sync team alpha|PROJ-7|1|NULL"}));
}

TEST(LogEvent, LoggedMeetingAndItsCopiesLeaveTheRangeAndComeBackAfterDelete) {
    CalendarCore c;
    auto google = c.meeting({1, "Design review", "2025-03-04T10:00:00+01:00", "2025-03-04T11:00:00+01:00"});
    // 09:00 UTC is 10:00 at +01:00, so this is the same meeting with the same title, seen in a
    // second calendar.
    auto outlook = c.meeting({2, "Design review", "2025-03-04T09:00:00+00:00", "2025-03-04T10:00:00+00:00"});
    ASSERT_EQ(c.range_ids("2025-03-04", "2025-03-04"), std::to_string(google) + "," + std::to_string(outlook));

    auto w = c.ok("calendar_log_event", log_args(google, "A-1", "manual", false));
    // Only the first copy was logged, yet both leave the range. Otherwise the same hour would be
    // offered twice.
    EXPECT_EQ(c.range_ids("2025-03-04", "2025-03-04"), "");
    EXPECT_EQ(c.call("calendar_log_event", log_args(google, "A-2", "manual", false)),
              "error: Calendar event already has a decision");
    EXPECT_EQ(
        c.call("calendar_ignore_event", R"({"eventId":)" + std::to_string(google) + R"(,"alwaysForSeries":false})"),
        "error: Calendar event already has a decision");

    // Removing the worklog makes the decision stale: the row no longer blocks anything, and both
    // copies are offered again.
    EXPECT_EQ(c.call("delete_worklog", R"({"id":)" + std::to_string(w["id"].get<std::int64_t>()) + "}"), "null");
    EXPECT_EQ(c.range_ids("2025-03-04", "2025-03-04"), std::to_string(google) + "," + std::to_string(outlook));

    // Logging again replaces the stale decision.
    auto again = c.ok("calendar_log_event", log_args(google, "A-2", "key", false));
    // One decision and not two: the new one took the stale one's place and points to the new
    // worklog.
    EXPECT_EQ(c.decisions(), (std::vector<std::string>{std::to_string(google) + "|logged|A-2|" +
                                                       std::to_string(again["id"].get<std::int64_t>()) + "|key"}));
    EXPECT_EQ(c.range_ids("2025-03-04", "2025-03-04"), "");
}

TEST(LogEvent, RefusesInOrderAndLeavesNothingBehind) {
    struct Case {
        Meeting meeting;
        std::string decision;  // SQL values after the event id, or empty
        std::string key, source;
        std::string expected;  // exact error, or its start when ending in "…"
    };
    // A valid meeting of 90 seconds. The rows change one thing at a time, so each refusal has a
    // known cause.
    const Meeting good{1, "Sync", "2025-03-04T10:00:00+01:00", "2025-03-04T10:01:30+01:00"};
    auto with_times = [&](const char* start, const char* end) {
        Meeting m = good;
        m.starts_at = start;
        m.ends_at = end;
        return m;
    };
    Meeting long_title = good;
    // One character over the limit of 32767 that the expected message names.
    long_title.title = std::string(32768, 'x');  // the note a logged meeting gets
    // The first row breaks two rules at once and shows their order: the blank key is reported
    // before the bad source. Sources are case-sensitive, so Manual is refused. An end of 09:00 UTC
    // equals a start of 10:00 at +01:00, which is no duration, and 0.9 seconds counts as none too,
    // since only whole seconds are kept. Eight days are 8 x 86400 = 691200 seconds.
    const std::vector<Case> cases = {
        {good, "", "   ", "Manual", "Issue key is required"},
        {good, "", "A-1", "Manual", "Invalid source: Manual"},
        {good, "", "A-1", "", "Invalid source: "},
        {good, "'ignored', NULL, NULL, 'manual'", "A-1", "manual", "Calendar event already has a decision"},
        {with_times("2025-03-04 10:00", "2025-03-04T11:00:00+01:00"), "", "A-1", "manual", "Invalid event start: …"},
        {with_times("2025-03-04T10:00:00+01:00", "11:00"), "", "A-1", "manual", "Invalid event end: …"},
        {with_times("2025-03-04T10:00:00+01:00", "2025-03-04T09:00:00+00:00"), "", "A-1", "manual",
         "Calendar event has no duration"},
        {with_times("2025-03-04T10:00:00+01:00", "2025-03-04T09:59:59.5+01:00"), "", "A-1", "manual",
         "Calendar event has no duration"},
        // Longer than a worklog can be: eight days.
        {with_times("2025-03-04T10:00:00+01:00", "2025-03-12T10:00:00+01:00"), "", "A-1", "manual",
         "Invalid duration: 691200 seconds; a worklog cannot be longer than one week (604800 seconds)"},
        // A stale decision deleted on the way comes back with the rollback.
        {with_times("2025-03-04T10:00:00+01:00", "2025-03-04T10:00:00.9+01:00"), "'logged', 'A-0', NULL, 'manual'",
         "A-1", "manual", "Calendar event has no duration"},
        {long_title, "'logged', 'A-0', NULL, 'manual'", "A-1", "manual",
         "The note is too long for Jira: 32768 characters, at most 32767."},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.expected + " " + cs.meeting.starts_at + " " + cs.meeting.ends_at);
        CalendarCore c;
        auto id = c.meeting(cs.meeting);
        // A logged decision with a NULL worklog id is a stale one and does not block logging,
        // unlike the ignored one.
        if (!cs.decision.empty())
            c.sql("INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source) VALUES (" +
                  std::to_string(id) + ", " + cs.decision + ")");
        auto before = c.decisions();
        std::string reply = c.call("calendar_log_event", log_args(id, cs.key, cs.source, true));
        // The ellipsis takes three bytes in UTF-8, which is why three are cut off. The length test
        // comes first so that the subtraction can't wrap around on a short text.
        if (cs.expected.size() > 3 && cs.expected.substr(cs.expected.size() - 3) == "…")
            EXPECT_EQ(reply.rfind("error: " + cs.expected.substr(0, cs.expected.size() - 3), 0), 0u) << reply;
        else
            EXPECT_EQ(reply, "error: " + cs.expected);
        EXPECT_TRUE(c.worklogs().empty());
        // Compared with the state before the call and not with empty, because some rows start with
        // a decision that must survive the refusal.
        EXPECT_EQ(c.decisions(), before);
        EXPECT_TRUE(c.rules().empty());
    }
    // Kept out of the table because every row there creates its meeting first.
    CalendarCore c;
    EXPECT_EQ(c.call("calendar_log_event", log_args(999, "A-1", "manual", true)), "error: Calendar event not found");
}

TEST(LogEvent, AFailingWriteAfterTheWorklogRollsEverythingBack) {
    CalendarCore c;
    auto id = c.meeting({1, "Design review", "2025-03-04T10:00:00+01:00", "2025-03-04T11:00:00+01:00", "s1"});
    // The trigger makes the insert of a rule fail. That comes late in the command, so the worklog
    // is already written and has to be rolled back with the rest.
    c.sql("CREATE TRIGGER refuse_rules BEFORE INSERT ON calendar_bind_rules BEGIN SELECT RAISE(ABORT, 'rules are "
          "read-only'); END");
    auto reply = c.call("calendar_log_event", log_args(id, "A-1", "manual", true));
    EXPECT_NE(reply.find("rules are read-only"), std::string::npos) << reply;
    EXPECT_TRUE(c.worklogs().empty());
    EXPECT_TRUE(c.decisions().empty());
    // The meeting is still offered, so the user can try again.
    EXPECT_EQ(c.range_ids("2025-03-04", "2025-03-04"), std::to_string(id));
}

TEST(LogEvent, TouchesRulesAsRememberAndSourceSay) {
    struct Case {
        bool remember;
        std::string source;
        bool series;
        std::string title;
        bool workspace;
        std::vector<std::string> rules;  // kind|value|issue|hits
    };
    const std::string t = "Design review";
    // Without remember, only the rule that the source names is touched: rule_series needs a series
    // and rule_title uses the title, while manual and keyword touch none. With remember, the
    // series and the title are both saved, though "Retro call" gets no title rule. Without a
    // workspace nothing is saved.
    const std::vector<Case> cases = {
        {false, "manual", true, t, true, {}},
        {false, "rule_series", false, t, true, {}},
        {false, "rule_series", true, t, true, {"series|s1|A-1|1"}},
        {false, "rule_title", true, t, true, {"title|design review|A-1|1"}},
        {false, "keyword", true, t, true, {}},
        {true, "key", true, "Retro call", true, {"series|s1|A-1|1"}},
        {true, "default", true, t, true, {"series|s1|A-1|1", "title|design review|A-1|1"}},
        {true, "manual", true, t, false, {}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.source + (cs.remember ? " remember" : "") + (cs.series ? " series" : "") + " " + cs.title);
        CalendarCore c(cs.workspace);
        Meeting m{1, cs.title, "2025-03-04T10:00:00+01:00", "2025-03-04T11:00:00+01:00"};
        if (cs.series) m.series_id = "s1";
        auto id = c.meeting(m);
        c.ok("calendar_log_event", log_args(id, "A-1", cs.source, cs.remember));
        // Ordering by id also fixes the order of writing: the series rule comes before the title
        // rule.
        EXPECT_EQ(c.lines("SELECT match_kind, match_value, issue_key, hits FROM calendar_bind_rules ORDER BY id"),
                  cs.rules);
        // The rules are extra: the worklog is written in every case, even where no rule can be.
        EXPECT_EQ(c.worklogs().size(), 1u);
    }
}

TEST(LogEvent, LoggingAHiddenSeriesBindsItAgain) {
    CalendarCore c;
    // A NULL key marks the series as hidden. The different title and the three hits show whether
    // the row is updated or replaced.
    c.sql("INSERT INTO calendar_bind_rules (workspace_id, match_kind, match_value, issue_key, hits, title) VALUES "
          "(?1, 'series', 's1', NULL, 3, 'Old')",
          {kWorkspace});
    auto id = c.meeting({1, "Retro", "2025-03-04T10:00:00+01:00", "2025-03-04T11:00:00+01:00", "s1"});
    c.ok("calendar_log_event", log_args(id, "A-9", "manual", true));
    // The hidden row itself becomes the binding: the key is set, hits go from 3 to 4 and the title
    // changes to the meeting's. A manual choice with remember may do this; the next test shows
    // proposals that may not.
    EXPECT_EQ(c.rules(), (std::vector<std::string>{std::string(kWorkspace) + "|series|s1|A-9|4|Retro"}));
}

// A batch computed before "Ignore always for this series" still names the
// series' meetings: the one its series rule proposed is refused, another
// proposal is logged but leaves the series hidden.
TEST(LogEvent, AnIgnoredSeriesStaysHiddenAgainstProposedLogs) {
    CalendarCore c;
    c.sql("INSERT INTO calendar_bind_rules (workspace_id, match_kind, match_value, issue_key, hits, title) VALUES "
          "(?1, 'series', 's1', NULL, 3, 'Old')",
          {kWorkspace});
    auto by_rule = c.meeting({1, "Retro", "2025-03-04T10:00:00+01:00", "2025-03-04T11:00:00+01:00", "s1"});
    auto by_key = c.meeting({1, "Retro", "2025-03-05T10:00:00+01:00", "2025-03-05T11:00:00+01:00", "s1"});
    // The proposal came from the series rule, which now says the opposite, so the log is refused
    // before anything is written.
    EXPECT_EQ(c.call("calendar_log_event", log_args(by_rule, "A-9", "rule_series", false)),
              "error: Calendar event's series is ignored");
    EXPECT_TRUE(c.worklogs().empty());
    EXPECT_TRUE(c.decisions().empty());
    // This proposal came from a key and not from the rule, so the meeting is logged. remember is
    // on, yet the rule keeps its NULL key, its three hits and its old title.
    c.ok("calendar_log_event", log_args(by_key, "A-9", "key", true));
    EXPECT_EQ(c.rules(), (std::vector<std::string>{std::string(kWorkspace) + "|series|s1|NULL|3|Old"}));
    EXPECT_EQ(c.decisions().size(), 1u);
}

}  // namespace
}  // namespace zentik::testing
