// The timer never leaves half a change: a failure after the worklog insert
// takes the worklog back with it, concurrent commands run one after the
// other, damaged rows are refused, and huge values saturate.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "timer/tracking_fixture.hpp"

namespace zentik::testing {
namespace {

TEST(TimerSafety, FailureAfterSavingTheSegmentRollsTheSegmentBack) {
    struct Case {
        const char* command;
        const char* args;
        const char* trigger;  // makes the row change fail after the worklog insert
    };
    const std::vector<Case> cases = {
        {"timer_pause", "{}",
         "CREATE TRIGGER refuse BEFORE UPDATE ON active_timer BEGIN SELECT RAISE(ABORT, 'refused'); END"},
        {"timer_split_idle", R"({"end":"2024-05-01T07:40:00Z"})",
         "CREATE TRIGGER refuse BEFORE UPDATE ON active_timer BEGIN SELECT RAISE(ABORT, 'refused'); END"},
        {"timer_stop", "{}",
         "CREATE TRIGGER refuse BEFORE DELETE ON active_timer BEGIN SELECT RAISE(ABORT, 'refused'); END"},
        {"timer_stop_at", R"({"end":"2024-05-01T07:40:00Z"})",
         "CREATE TRIGGER refuse BEFORE DELETE ON active_timer BEGIN SELECT RAISE(ABORT, 'refused'); END"},
        {"timer_start", R"({"issueKey":"B-2"})",
         "CREATE TRIGGER refuse BEFORE INSERT ON active_timer BEGIN SELECT RAISE(ABORT, 'refused'); END"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TrackingCore t("Europe/Berlin", "2024-05-01T07:30:00Z");
        t.ok("timer_start", R"({"issueKey":"A-1"})");
        t.sql(c.trigger);
        t.at("2024-05-01T08:00:00Z");
        const std::string row = t.timer_row();
        auto reply = t.call(c.command, c.args);
        EXPECT_NE(reply.find("refused"), std::string::npos) << reply;
        EXPECT_EQ(t.timer_row(), row);
        EXPECT_TRUE(t.worklogs().empty());
        // The storage error text comes through without a prefix of ours.
        EXPECT_EQ(reply.rfind("error: error returned from database: ", 0), 0u) << reply;
    }
}

TEST(TimerSafety, ConcurrentPausesSaveOneSegment) {
    TrackingCore t;
    t.ok("timer_start", R"({"issueKey":"A-1"})");
    t.clock().advance(std::chrono::seconds(90));
    std::vector<std::string> replies(2);
    std::vector<std::thread> threads;
    for (auto& reply : replies) threads.emplace_back([&t, &reply] { reply = t.call("timer_pause"); });
    for (auto& th : threads) th.join();

    int paused = 0, refused = 0;
    for (const auto& r : replies) {
        if (r == "error: Timer is already paused") ++refused;
        if (r.find(R"("is_paused":true)") != std::string::npos) ++paused;
    }
    EXPECT_EQ(paused, 1) << replies[0] << " / " << replies[1];
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(t.worklogs(), std::vector<std::string>{"A-1|2024-05-01T09:30:00+02:00|2024-05-01|90||pending"});
}

// A start that cannot be read never holds the timer up: each command that
// closes the segment does its work, and the stretch is kept "error" with the
// reason, filed under the day it ended, with the length unknown (0).
TEST(TimerSafety, UnreadableStartNeverBlocksAndIsKeptAsAnErrorWorklog) {
    struct Case {
        const char* command;
        const char* args;
        const char* timer_after;
    };
    const Case cases[] = {
        {"timer_start", R"({"issueKey":"B-2"})", "B-2|2024-05-01T09:30:00+02:00|0||0"},
        {"timer_pause", "{}", "A-1|NULL|1|n|40"},
        {"timer_stop", "{}", "none"},
        {"timer_stop_at", R"({"end":"2024-05-01T07:00:00Z"})", "none"},
        {"timer_split_idle", R"({"end":"2024-05-01T07:00:00Z"})", "A-1|2024-05-01T09:30:00+02:00|0|n|40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TrackingCore t("Europe/Berlin", "2024-05-01T07:30:00Z");
        t.sql("INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs) "
              "VALUES (1, 'A-1', 'yesterday-ish', 0, 'n', 40)");
        auto reply = t.call(c.command, c.args);
        EXPECT_EQ(reply.rfind("error", 0), std::string::npos) << reply;
        EXPECT_EQ(t.timer_row(), c.timer_after);
        EXPECT_EQ(t.lines("SELECT issue_key, started_at, started_date, duration_seconds, description, sync_status, "
                          "sync_error, sync_error_code FROM worklogs"),
                  std::vector<std::string>{"A-1|yesterday-ish|2024-05-01|0|n|error|Invalid started_at: input contains "
                                           "invalid characters|internal"});
    }
    // An end that is not RFC 3339 still changes nothing.
    TrackingCore t("Europe/Berlin", "2024-05-01T07:30:00Z");
    t.sql("INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs) "
          "VALUES (1, 'A-1', 'yesterday-ish', 0, '', 0)");
    EXPECT_EQ(t.call("timer_stop_at", R"({"end":"2024-05-01 07:00"})"),
              "error: Invalid end: input contains invalid characters");
    EXPECT_EQ(t.timer_row(), "A-1|yesterday-ish|0||0");
    EXPECT_TRUE(t.worklogs().empty());
}

// SQLite's own form of a start ("YYYY-MM-DD HH:MM:SS", UTC) names an instant:
// the segment is saved from it, written in the local offset.
TEST(TimerSafety, StartInSqliteFormIsReadAsUtc) {
    TrackingCore t("Europe/Berlin", "2024-05-01T07:30:00Z");
    t.sql("INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs) "
          "VALUES (1, 'A-1', '2024-05-01 07:00:00', 0, '', 0)");
    EXPECT_EQ(t.call("timer_stop"), R"({"id":1,"issue_key":"A-1","duration_seconds":1800})");
    EXPECT_EQ(t.worklogs(), std::vector<std::string>{"A-1|2024-05-01T09:00:00+02:00|2024-05-01|1800||pending"});
}

TEST(TimerSafety, ColumnOfTheWrongTypeFailsTheRead) {
    TrackingCore t;
    t.sql("INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs) "
          "VALUES (1, 'A-1', NULL, 1, '', 'lots')");
    EXPECT_EQ(t.call("timer_get_state"),
              "error: error occurred while decoding column \"prior_segments_secs\": mismatched types; expected "
              "INTEGER, found TEXT");
    EXPECT_EQ(t.call("timer_resume").rfind("error: error occurred while decoding column", 0), 0u);
}

TEST(TimerSafety, HugeSpansSaturateInsteadOfOverflowing) {
    // A start near the earliest representable instant: now minus start does
    // not fit in 64-bit nanoseconds.
    TrackingCore t("UTC", "2024-05-01T07:30:00Z");
    t.sql("INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs) "
          "VALUES (1, 'A-1', '1677-09-22T00:00:00+00:00', 0, '', 9223372036854775000)");
    auto state = t.ok("timer_pause");
    EXPECT_EQ(state["prior_segments_secs"], INT64_MAX);
    EXPECT_EQ(t.worklogs(), std::vector<std::string>{"A-1|1677-09-22T00:00:00+00:00|1677-09-22|9223372036||pending"});
}

}  // namespace
}  // namespace zentik::testing
