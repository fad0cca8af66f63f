// Ignoring a meeting or its series, the receipt and its undo, restoring, and
// the list of ignored meetings.
#include <gtest/gtest.h>

#include "calendar/meetings_fixture.hpp"
#include "commands/calendar_decisions.hpp"

namespace zentik::testing {
namespace {

// The id goes in as a bare JSON number and the flag as a JSON boolean, so neither may be quoted.
std::string ignore_args(std::int64_t id, bool series) {
    return R"({"eventId":)" + std::to_string(id) + R"(,"alwaysForSeries":)" + (series ? "true" : "false") + "}";
}

class IgnoreTest : public ::testing::Test {
protected:
    // Two meetings of series s1, one week apart and in different calendars. Tests ignore one of
    // them and use the other to act on the series later. Both ids are kept because the commands
    // take the row id.
    void SetUp() override {
        first = c.meeting({1, "Weekly planning", "2025-03-04T10:00:00+01:00", "2025-03-04T11:00:00+01:00", "s1"});
        second = c.meeting({2, "Weekly planning", "2025-03-11T10:00:00+01:00", "2025-03-11T11:00:00+01:00", "s1"});
    }
    // Gives the rule of series s1 as one line, with NULL spelled out so that it can't be confused
    // with an empty text. Comparing this line before and after an undo covers the key, the hits,
    // the time and the title at once.
    std::string rule_row() {
        auto l = c.lines("SELECT IFNULL(issue_key, 'NULL'), hits, last_used_at, IFNULL(title, 'NULL') FROM "
                         "calendar_bind_rules WHERE match_value = 's1'");
        return l.empty() ? "none" : l.front();
    }
    CalendarCore c;
    std::int64_t first = 0, second = 0;
};

TEST_F(IgnoreTest, IgnoringABoundSeriesHidesItAndTheUndoPutsTheRuleBackExactly) {
    // Every column that an ignore overwrites gets a value of its own here, so a field that the
    // undo forgot would show.
    c.sql("INSERT INTO calendar_bind_rules (workspace_id, match_kind, match_value, issue_key, hits, last_used_at, "
          "title) VALUES (?1, 'series', 's1', 'PROJ-7', 5, '2025-01-02 03:04:05', 'Planning')",
          {kWorkspace});
    const std::string before = rule_row();
    auto receipt = c.ok("calendar_ignore_event", ignore_args(first, true));
    // The receipt carries the rule as it was before the ignore. The undo has no other source for
    // those values, so the exact JSON matters, field names and order included.
    EXPECT_EQ(receipt.dump(), R"({"event_id":)" + std::to_string(first) +
                                  R"(,"series_rule":{"series_id":"s1","before":{"issue_key":"PROJ-7","hits":5,)"
                                  R"("last_used_at":"2025-01-02 03:04:05","title":"Planning"}}})");
    // A hidden series is a rule whose issue key is NULL. The ignore reuses the row: hits go from 5
    // to 6, the title is taken from the meeting and the time moves forward, which is checked only
    // as "later" because the clock sets it.
    auto hidden = c.lines("SELECT IFNULL(issue_key, 'NULL'), hits, title, last_used_at > '2025-01-02 03:04:05' FROM "
                          "calendar_bind_rules");
    EXPECT_EQ(hidden, (std::vector<std::string>{"NULL|6|Weekly planning|1"}));
    EXPECT_EQ(c.decisions(), (std::vector<std::string>{std::to_string(first) + "|ignored|NULL|NULL|manual"}));
    EXPECT_EQ(c.range_ids("2025-03-04", "2025-03-04"), "");

    // The receipt is handed back unchanged, as a client would do it.
    EXPECT_EQ(c.call("calendar_undo_ignore", R"({"receipt":)" + receipt.dump() + "}"), "null");
    EXPECT_EQ(rule_row(), before);
    EXPECT_TRUE(c.decisions().empty());
    EXPECT_EQ(c.range_ids("2025-03-04", "2025-03-04"), std::to_string(first));
    // A second undo of the same receipt changes nothing and is no error.
    EXPECT_EQ(c.call("calendar_undo_ignore", R"({"receipt":)" + receipt.dump() + "}"), "null");
    EXPECT_EQ(rule_row(), before);
}

TEST_F(IgnoreTest, UndoOfANewHiddenSeriesDeletesItUnlessBoundSince) {
    auto receipt = c.ok("calendar_ignore_event", ignore_args(first, true));
    // A null here records that no rule existed before the ignore, which tells the undo to delete
    // the row instead of rewriting it.
    EXPECT_TRUE(receipt["series_rule"]["before"].is_null());
    EXPECT_EQ(c.rules(), (std::vector<std::string>{std::string(kWorkspace) + "|series|s1|NULL|1|Weekly planning"}));
    EXPECT_EQ(c.call("calendar_undo_ignore", R"({"receipt":)" + receipt.dump() + "}"), "null");
    EXPECT_TRUE(c.rules().empty());

    // Ignored again, then the series gets bound by logging its other meeting: the undo leaves the binding.
    receipt = c.ok("calendar_ignore_event", ignore_args(first, true));
    // Logging the second meeting with remember writes to the same rule row. The row now has an
    // issue key, and that is how the undo can tell that it was bound since the ignore.
    c.ok("calendar_log_event",
         R"({"eventId":)" + std::to_string(second) + R"(,"issueKey":"A-1","source":"manual","remember":true})");
    EXPECT_EQ(c.call("calendar_undo_ignore", R"({"receipt":)" + receipt.dump() + "}"), "null");
    // The ignore created the row with one hit and the log added the second. Only the start is
    // compared, as the time that follows comes from the clock.
    EXPECT_EQ(rule_row().substr(0, 6), "A-1|2|");
}

TEST_F(IgnoreTest, UndoKeepsABindingMadeAfterAnIgnoreThatHadARuleBefore) {
    c.sql("INSERT INTO calendar_bind_rules (workspace_id, match_kind, match_value, issue_key, hits, last_used_at, "
          "title) VALUES (?1, 'series', 's1', 'PROJ-7', 5, '2025-01-02 03:04:05', 'Planning')",
          {kWorkspace});
    auto receipt = c.ok("calendar_ignore_event", ignore_args(first, true));
    // Here the receipt does hold an older binding, PROJ-7. The newer choice must win, so the undo
    // may not write the old key over NEW-1.
    c.ok("calendar_log_event",
         R"({"eventId":)" + std::to_string(second) + R"(,"issueKey":"NEW-1","source":"manual","remember":true})");
    EXPECT_EQ(c.call("calendar_undo_ignore", R"({"receipt":)" + receipt.dump() + "}"), "null");
    // Hits count on through both steps: 5 before, 6 after the ignore, 7 after the log. The undo
    // does not set them back.
    EXPECT_EQ(rule_row().substr(0, 8), "NEW-1|7|");
    // Leaving the rule alone does not cancel the rest of the undo: the meeting's own ignore is
    // still taken back.
    EXPECT_TRUE(c.lines("SELECT 1 FROM calendar_event_decisions WHERE status = 'ignored'").empty());
}

TEST_F(IgnoreTest, SecondIgnoreOfAHiddenSeriesUndoesToTheHiddenState) {
    c.ok("calendar_ignore_event", ignore_args(first, true));
    // Sets a known time, so that the final comparison can be exact.
    c.sql("UPDATE calendar_bind_rules SET last_used_at = '2025-02-02 02:02:02'");
    auto receipt = c.ok("calendar_ignore_event", ignore_args(second, true));
    // Compare the null "before" of a new rule: here a rule existed and was already hidden, so
    // "before" is an object with a null key. The undo must return to that hidden rule and not
    // delete it.
    EXPECT_TRUE(receipt["series_rule"]["before"]["issue_key"].is_null());
    EXPECT_EQ(receipt["series_rule"]["before"]["hits"], 1);
    EXPECT_EQ(c.call("calendar_undo_ignore", R"({"receipt":)" + receipt.dump() + "}"), "null");
    EXPECT_EQ(rule_row(), "NULL|1|2025-02-02 02:02:02|Weekly planning");
}

// A sync may delete the ignored meeting's row (cancelled, made private, its
// account disconnected) and make it again under a new id, once or more,
// before the user's Undo: the Undo takes the ignore back wherever it went,
// and a second Undo, finding nothing, says so.
TEST_F(IgnoreTest, UndoReachesTheIgnoreAfterTheRowWentAndCameBack) {
    // The external id is the one thing that stays the same when the row is deleted and made again,
    // so the test finds the meeting by it.
    const auto ext = c.lines("SELECT external_id FROM calendar_events WHERE id = " + std::to_string(first)).front();
    const auto gone = [&] { c.sql("DELETE FROM calendar_events WHERE external_id = ?1", {ext}); };
    // Inserts the same meeting with the same external id, as a sync would, and lets the database
    // choose the row id.
    const auto back = [&] {
        c.sql("INSERT INTO calendar_events (calendar_id, external_id, series_id, title, starts_at, ends_at) VALUES "
              "(1, ?1, 's1', 'Weekly planning', '2025-03-04T10:00:00+01:00', '2025-03-04T11:00:00+01:00')",
              {ext});
    };
    struct Case {
        const char* name;
        int returns;        // times the row went and came back before the Undo
        bool gone_at_undo;  // and whether it is gone again when the Undo comes
    };
    const std::vector<Case> cases = {
        {"row in place", 0, false},
        {"row gone", 0, true},
        {"row back under a new id", 1, false},
        {"row back twice", 2, false},
        {"row back, then gone again", 1, true},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        // series is false, so the receipt has no rule in it and the undo has only the meeting's
        // ignore to work on.
        auto receipt = c.ok("calendar_ignore_event", ignore_args(first, false));
        for (int i = 0; i < cs.returns; ++i) {
            gone();
            back();
            // Another meeting made meanwhile, so the next return gets another id.
            c.meeting({2, "Other", "2025-03-20T10:00:00+01:00", "2025-03-20T11:00:00+01:00"});
        }
        if (cs.returns > 0) ASSERT_NE(c.max_event_id(), first);
        if (cs.gone_at_undo) gone();
        EXPECT_EQ(c.call("calendar_undo_ignore", R"({"receipt":)" + receipt.dump() + "}"), "null");
        // With nothing left to take back, a single-meeting receipt gives an error. A repeated undo
        // of a series receipt, in the first test, answers null.
        EXPECT_EQ(c.call("calendar_undo_ignore", R"({"receipt":)" + receipt.dump() + "}"),
                  "error: Calendar event's ignore is no longer there to undo");
        // When the row was missing during the undo, it returns only now. It must come back
        // visible: the undo has to reach an ignore that no longer has a row.
        if (cs.gone_at_undo) back();
        // The ignore must be gone from both tables. Checking only the first would miss one that
        // was set aside while the row was away.
        EXPECT_EQ(c.lines("SELECT COUNT(*) FROM calendar_event_decisions").front(), "0");
        EXPECT_EQ(c.lines("SELECT COUNT(*) FROM calendar_kept_decisions").front(), "0");
        // The cases share one database, so the next one has to start from the id that the meeting
        // has now.
        first = std::stoll(c.lines("SELECT id FROM calendar_events WHERE external_id = '" + ext + "'").front());
        EXPECT_EQ(c.range_ids("2025-03-04", "2025-03-04"), std::to_string(first));
    }
}

TEST_F(IgnoreTest, NoSeriesRuleWithoutSeriesOrWorkspace) {
    auto single = c.meeting({1, "One-off", "2025-03-05T10:00:00+01:00", "2025-03-05T11:00:00+01:00"});
    EXPECT_EQ(c.call("calendar_ignore_event", ignore_args(single, true)),
              R"({"event_id":)" + std::to_string(single) + R"(,"series_rule":null})");
    // An empty series id is treated like a missing one. Otherwise all meetings with a blank series
    // would share one rule.
    auto blank = c.meeting({1, "Blank series", "2025-03-05T12:00:00+01:00", "2025-03-05T13:00:00+01:00", ""});
    EXPECT_EQ(c.ok("calendar_ignore_event", ignore_args(blank, true))["series_rule"], nullptr);
    // Rules belong to a workspace, and without the site setting there is none to write them under.
    // This meeting does have a series, so only the missing setting can explain the null.
    c.sql("DELETE FROM settings WHERE key = 'jira_site_url'");
    EXPECT_EQ(c.ok("calendar_ignore_event", ignore_args(first, true))["series_rule"], nullptr);
    EXPECT_TRUE(c.rules().empty());
    // All three ignores were recorded; only the rule part was left out.
    EXPECT_EQ(c.decisions().size(), 3u);
}

TEST_F(IgnoreTest, ErrorsOfIgnoreAndRestore) {
    c.sql("INSERT INTO worklogs (id, issue_key, started_at, started_date, duration_seconds) VALUES "
          "(1, 'A-1', '2025-03-11T10:00:00+01:00', '2025-03-11', 3600)");
    // The second meeting is logged with an existing worklog, so its decision is a live one that
    // blocks an ignore and is not itself an ignore.
    c.sql("INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source) VALUES (?1, "
          "'logged', 'A-1', 1, 'manual')",
          {second});
    c.sql("INSERT INTO calendar_bind_rules (id, workspace_id, match_kind, match_value, issue_key) VALUES "
          "(7, ?1, 'title', 'weekly planning', 'A-1')",
          {kWorkspace});
    const std::string f = std::to_string(first), s = std::to_string(second);
    // The rows run in order on one database, and the last four depend on each other: ignore,
    // refused repeat, restore, refused repeat. Restoring gives the same error for a meeting
    // without a decision, a logged one and one that does not exist.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"calendar_ignore_event " + ignore_args(999, false), "error: Calendar event not found"},
        {"calendar_ignore_event " + ignore_args(second, false), "error: Calendar event already has a decision"},
        {"calendar_restore_event {\"eventId\":" + f + "}", "error: Calendar event is not ignored"},
        {"calendar_restore_event {\"eventId\":" + s + "}", "error: Calendar event is not ignored"},
        {"calendar_restore_event {\"eventId\":999}", "error: Calendar event is not ignored"},
        {"calendar_restore_series {\"ruleId\":999}", "error: Calendar rule not found"},
        {"calendar_restore_series {\"ruleId\":7}", "error: Calendar rule is a binding, not a hidden series"},
        {"calendar_ignore_event " + ignore_args(first, false), R"({"event_id":)" + f + R"(,"series_rule":null})"},
        {"calendar_ignore_event " + ignore_args(first, false), "error: Calendar event already has a decision"},
        {"calendar_restore_event {\"eventId\":" + f + "}", "null"},
        {"calendar_restore_event {\"eventId\":" + f + "}", "error: Calendar event is not ignored"},
    };
    for (const auto& [call, expected] : cases) {
        SCOPED_TRACE(call);
        // Only the first space separates the command from its JSON, so the arguments may contain
        // spaces themselves.
        auto space = call.find(' ');
        EXPECT_EQ(c.call(call.substr(0, space), call.substr(space + 1)), expected);
    }
    // The binding survived its refused restore.
    EXPECT_EQ(c.lines("SELECT id FROM calendar_bind_rules"), (std::vector<std::string>{"7"}));
}

TEST_F(IgnoreTest, RestoringASeriesClearsEveryIgnoredMeetingOfIt) {
    // Belongs to the same series but has another title and calendar, so the restore has to match
    // on the series id.
    auto other_calendar =
        c.meeting({2, "Weekly planning (copy)", "2025-03-18T10:00:00+01:00", "2025-03-18T11:00:00+01:00", "s1"});
    c.ok("calendar_ignore_event", ignore_args(other_calendar, false));  // one by one, before the series was hidden
    c.ok("calendar_ignore_event", ignore_args(first, true));
    auto rule_id = c.lines("SELECT id FROM calendar_bind_rules").front();
    EXPECT_EQ(c.call("calendar_restore_series", "{\"ruleId\":" + rule_id + "}"), "null");
    // Both ignores go, the single one made earlier as well as the one that came with the series. A
    // restore works from the rule and needs no receipt.
    EXPECT_TRUE(c.decisions().empty());
    EXPECT_TRUE(c.rules().empty());
}

TEST(IgnoreReceipt, ReadsTheRecordStrictly) {
    struct Case {
        std::string receipt;
        std::string expected;  // the decoded record as JSON, or the error's start
    };
    // Unknown fields are passed over and a missing series_rule reads as null, but event_id,
    // series_id and last_used_at are required. Arrays are read by position, so [3,["s",...]] gives
    // event 3 and series s. The row with only hits complains about last_used_at and not about the
    // absent issue_key.
    const std::vector<Case> cases = {
        {R"({"event_id":3,"series_rule":null})", R"({"event_id":3,"series_rule":null})"},
        {R"({"event_id":3})", R"({"event_id":3,"series_rule":null})"},
        {R"({"event_id":3,"extra":[1,2],"series_rule":{"series_id":"s","before":null}})",
         R"({"event_id":3,"series_rule":{"series_id":"s","before":null}})"},
        {R"([3,["s",[null,2,"2025-01-01 00:00:00",null]]])",
         R"({"event_id":3,"series_rule":{"series_id":"s","before":{"issue_key":null,"hits":2,)"
         R"("last_used_at":"2025-01-01 00:00:00","title":null}}})"},
        {R"({"series_rule":null})", "error: missing field `event_id`"},
        {R"({"event_id":3,"event_id":4})", "error: duplicate field `event_id`"},
        {R"({"event_id":3,"series_rule":{"before":null}})", "error: missing field `series_id`"},
        {R"({"event_id":3,"series_rule":{"series_id":"s","before":{"hits":1}}})",
         "error: missing field `last_used_at`"},
        {R"("receipt")", "error: invalid type: string \"receipt\", expected struct IgnoreReceipt"},
        {R"({"event_id":3,"series_rule":"s"})", "error: invalid type: string \"s\", expected struct SeriesRuleChange"},
        {R"({"event_id":3,"series_rule":{"series_id":"s","before":7}})",
         "error: invalid type: integer `7`, expected struct RuleBefore"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.receipt);
        // The parse has to succeed even for the row that names event_id twice: the duplicate is
        // reported by from_arg, so the parsed value must keep both entries.
        auto v = json::parse(cs.receipt);
        ASSERT_TRUE(v.ok());
        auto r = commands::IgnoreReceipt::from_arg(*v);
        // A good receipt is written out again as JSON, which shows defaults filled in and unknown
        // fields gone.
        std::string got = r.ok() ? json::Json(*r).dump() : "error: " + r.error();
        // Only as much of the result as the row spells out is compared, so an error may go on
        // after the expected start.
        EXPECT_EQ(got.substr(0, cs.expected.size()), cs.expected) << got;
    }
    // Through the command, the same error also names the argument and the command.
    CalendarCore c;
    EXPECT_EQ(c.call("calendar_undo_ignore", R"({"receipt":{"series_rule":null}})"),
              "error: invalid args `receipt` for command `calendar_undo_ignore`: missing field `event_id`");
}

TEST(IgnoredList, ListsIgnoredMeetingsLatestInstantFirst) {
    CalendarCore c;
    auto a = c.meeting({1, "A", "2025-03-10T09:00:00+01:00", "2025-03-10T10:00:00+01:00"});
    // B starts at 08:30 UTC, which is 09:30 at A's offset and so half an hour after A. Sorted as
    // text, 08:30 would come before 09:00; the list has to compare instants, which puts B first.
    auto b = c.meeting({1, "B", "2025-03-10T08:30:00+00:00", "2025-03-10T09:30:00+00:00"});
    auto deselected = c.meeting({3, "C", "2025-03-10T11:00:00+01:00", "2025-03-10T12:00:00+01:00"});
    auto hidden = c.meeting({1, "D", "2025-03-09T11:00:00+01:00", "2025-03-09T12:00:00+01:00", "s-hidden"});
    auto elsewhere = c.meeting({2, "E", "2025-03-08T11:00:00+01:00", "2025-03-08T12:00:00+01:00", "s-other-ws"});
    // The last value marks the meeting as cancelled, and it stays out of the list although it was
    // ignored like the others.
    auto cancelled =
        c.meeting({1, "F", "2025-03-07T11:00:00+01:00", "2025-03-07T12:00:00+01:00", {}, 0, "accepted", "busy", 1});
    for (auto id : {a, b, deselected, hidden, elsewhere, cancelled})
        c.ok("calendar_ignore_event", ignore_args(id, false));
    // The rules are added after the ignores, so the list must look at them when it is read. D's
    // series is hidden in the current workspace and drops out; E's is hidden only in another one
    // and stays.
    c.sql("INSERT INTO calendar_bind_rules (workspace_id, match_kind, match_value, issue_key) VALUES "
          "(?1, 'series', 's-hidden', NULL), ('https://other.example', 'series', 's-other-ws', NULL)",
          {kWorkspace});
    auto list = c.ok("calendar_ignored_list");
    std::vector<std::int64_t> ids;
    for (const auto& v : list) ids.push_back(v["event_id"]);
    // Six meetings were ignored and three remain: C, D and F are left out, each for a different
    // reason.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{b, a, elsewhere}));
    EXPECT_EQ(list[0].dump(), R"({"event_id":)" + std::to_string(b) +
                                  R"(,"title":"B","starts_at":"2025-03-10T08:30:00+00:00",)"
                                  R"("ends_at":"2025-03-10T09:30:00+00:00","all_day":false})");
    // Without a workspace no series counts as hidden.
    c.sql("DELETE FROM settings WHERE key = 'jira_site_url'");
    // Only D returns, making four. C and F were left out for reasons that have nothing to do with
    // a workspace.
    EXPECT_EQ(c.ok("calendar_ignored_list").size(), 4u);
}

}  // namespace
}  // namespace zentik::testing
