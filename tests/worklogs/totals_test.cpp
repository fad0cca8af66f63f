// The per-issue maps and the day total with the timer's running segment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/worklogs.hpp"
#include "timer/tracking_fixture.hpp"

namespace zentik::testing {
namespace {

// Writes the row directly instead of going through a command, so a test can store unreadable
// starts, negative durations and unknown statuses. The date is passed separately and not derived
// from started_at, so the caller must keep the two in step where that matters.
void insert(TrackingCore& t, const std::string& key, const std::string& started_at, const std::string& date,
            std::int64_t seconds, const std::string& status) {
    t.sql("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, sync_status) "
          "VALUES (?1, ?2, ?3, ?4, ?5)",
          {key, started_at, date, seconds, status});
}

// A map answer with its keys sorted, so that the comparison ignores order.
std::string sorted(const json::Json& map) {
    // nlohmann::json keeps object keys in byte order, so dumping the reparsed map gives one fixed
    // text. Uppercase sorts before lowercase, which is why "Z-9" comes before "a-1" in an expected
    // string below.
    nlohmann::json plain = nlohmann::json::parse(map.dump());
    return plain.dump();
}

// With no rows, the maps are empty objects and the total is zero, not null or an error.
TEST(Totals, EmptyStore) {
    TrackingCore t;
    EXPECT_EQ(t.call("get_pending_seconds_by_issue"), "{}");
    EXPECT_EQ(t.call("get_last_worked_at_by_issue"), "{}");
    EXPECT_EQ(t.call("get_day_total_seconds", R"({"date":"2024-05-01"})"), "0");
}

// The two maps cover different issues. S-1 is synced, so it has no pending seconds but does have a
// last end; X-1 has pending seconds but no readable start, so it has no end. For A-1 the pending
// sum is 600 + 300 - 100 = 800.
TEST(Totals, PerIssueMaps) {
    TrackingCore t;
    insert(t, "A-1", "2024-05-01T09:00:00+02:00", "2024-05-01", 600, "pending");
    insert(t, "A-1", "2024-05-01T10:00:00.123456789+02:00", "2024-05-01", 300, "error");
    insert(t, "A-1", "2024-05-01T11:00:00+02:00", "2024-05-01", -100, "pending");
    insert(t, "S-1", "2024-05-01T12:00:00Z", "2024-05-01", 900, "synced");
    insert(t, "X-1", "not a time", "2024-05-01", 60, "pending");
    // Start plus duration: 09:00+02:00 is 1714546800; 10:00:00.1+02:00 + 300 ends at 1714550700;
    // 11:00+02:00 - 100 s ends at 1714553900; 12:00Z + 900 ends at 1714565700.
    EXPECT_EQ(sorted(t.ok("get_pending_seconds_by_issue")), R"({"A-1":800,"X-1":60})");
    // A-1 takes 1714553900 from the row with the negative duration, because that still ends later
    // than the 10:00 row's 1714550700.
    EXPECT_EQ(sorted(t.ok("get_last_worked_at_by_issue")), R"({"A-1":1714553900,"S-1":1714565700})");
}

TEST(Totals, LastWorkedAtSaturatesAtTheEndOfTheRange) {
    TrackingCore t;
    // The start alone is 1714546800, so adding this duration would pass the largest 64-bit value.
    // The end is held at that maximum instead of wrapping to a negative time.
    insert(t, "A-1", "2024-05-01T09:00:00+02:00", "2024-05-01", INT64_MAX, "pending");
    EXPECT_EQ(t.call("get_last_worked_at_by_issue"), R"({"A-1":9223372036854775807})");
}

// SQLite's own sum() raises an error when an integer total overflows, and that would lose the
// answer for every issue at once. Here A-1 is held at the upper bound and B-1 at the lower, while
// C-1 still gets its plain 60.
TEST(Totals, SumsSaturateInsteadOfFailing) {
    TrackingCore t;
    insert(t, "A-1", "2024-05-01T09:00:00+02:00", "2024-05-01", INT64_MAX, "pending");
    insert(t, "A-1", "2024-05-01T10:00:00+02:00", "2024-05-01", 600, "error");
    insert(t, "B-1", "2024-05-01T11:00:00+02:00", "2024-05-01", INT64_MIN, "pending");
    insert(t, "B-1", "2024-05-01T12:00:00+02:00", "2024-05-01", -600, "pending");
    insert(t, "C-1", "2024-05-01T13:00:00+02:00", "2024-05-01", 60, "pending");
    EXPECT_EQ(nlohmann::json::parse(t.call("get_pending_seconds_by_issue")).dump(),
              R"({"A-1":9223372036854775807,"B-1":-9223372036854775808,"C-1":60})");
    // The day total has to clamp as well. These rows have their own date, so nothing inserted
    // above takes part in the sum.
    insert(t, "D-1", "2024-05-02T09:00:00+02:00", "2024-05-02", INT64_MAX, "synced");
    insert(t, "D-1", "2024-05-02T10:00:00+02:00", "2024-05-02", INT64_MAX, "synced");
    EXPECT_EQ(t.call("get_day_total_seconds", R"({"date":"2024-05-02"})"), "9223372036854775807");
    insert(t, "E-1", "2024-05-03T09:00:00+02:00", "2024-05-03", INT64_MIN, "pending");
    insert(t, "E-1", "2024-05-03T10:00:00+02:00", "2024-05-03", -5, "pending");
    EXPECT_EQ(t.call("get_day_total_seconds", R"({"date":"2024-05-03"})"), "-9223372036854775808");
}

// Pending means any status text other than exactly "synced", compared with case. A-1 adds up to
// 100 + 20 + 3 = 123, and B-2, whose only row is synced, is left out of the map rather than listed
// with zero.
TEST(Totals, EveryStatusButSyncedIsPending) {
    TrackingCore t;
    insert(t, "A-1", "2024-05-01T09:00:00+02:00", "2024-05-01", 100, "pending");
    insert(t, "A-1", "2024-05-01T10:00:00+02:00", "2024-05-01", 20, "Synced");  // not the stored text "synced"
    insert(t, "A-1", "2024-05-01T11:00:00+02:00", "2024-05-01", 3, "queued");   // a text this program never writes
    insert(t, "B-2", "2024-05-01T12:00:00+02:00", "2024-05-01", 400, "synced");
    insert(t, "C-3", "2024-05-01T13:00:00+02:00", "2024-05-01", 5, "");
    EXPECT_EQ(sorted(t.ok("get_pending_seconds_by_issue")), R"({"A-1":123,"C-3":5})");
}

TEST(Totals, LastWorkedAtIsEachIssuesGreatestEnd) {
    TrackingCore t;
    // 2024-05-01T00:00:00Z is 1714521600.
    insert(t, "A-1", "2024-05-01T09:00:00+02:00", "2024-05-01", 600, "synced");  // ends 1714547400
    insert(t, "A-1", "2024-05-01T10:00:00Z", "2024-05-01", 60, "pending");       // ends 1714557660
    insert(t, "A-1", "later", "2024-05-01", 60, "pending");                      // no end
    insert(t, "a-1", "2024-05-01T08:00:00Z", "2024-05-01", 0, "pending");        // another issue
    insert(t, "B-2", "not a time", "2024-05-01", 60, "pending");                 // no end at all: left out
    insert(t, "", "2024-05-01T00:00:00Z", "2024-05-01", 1, "pending");
    insert(t, "Z-9", "2024-05-01T00:00:00Z", "2024-05-01", INT64_MAX, "pending");  // past the range
    // This row starts an hour later but ends at 1714525205, so the clamped end of the row before
    // it remains the greatest.
    insert(t, "Z-9", "2024-05-01T01:00:00Z", "2024-05-01", 5, "pending");
    insert(t, "M-0", "2024-05-01T00:00:00Z", "2024-05-01", -7200, "pending");  // ends before it starts
    // Keys differing only in case stay separate, so "a-1" keeps its own end. One unreadable start
    // does not drop an issue that has other readable rows: A-1 still reports 1714557660.
    EXPECT_EQ(sorted(t.ok("get_last_worked_at_by_issue")),
              R"({"":1714521601,"A-1":1714557660,"M-0":1714514400,"Z-9":9223372036854775807,"a-1":1714550400})");
}

// The detail lines of a statement's query plan, joined with " | ".
std::string query_plan(TrackingCore& t, const std::string& sql) {
    // EXPLAIN QUERY PLAN reports how SQLite would run the statement without running it. The prefix
    // is simply joined on, so sql must be a single statement.
    auto rows = t.core().pool().query("EXPLAIN QUERY PLAN " + sql);
    // A failed query comes back as text, so the comparison in the test prints the reason.
    if (!rows.ok()) return "error: " + rows.error();
    std::string out;
    for (const auto& row : *rows) out += (out.empty() ? "" : " | ") + row.text("detail");
    return out;
}

TEST(Totals, PerIssueFiguresReadTheirIndexesNotEveryWorklog) {
    // The task list asks for both at every start: with a long history they
    // must not read the whole table.
    TrackingCore t;
    // Fifty rows over five issues, with every third one pending, which makes 17 unsynced rows.
    // Since 5 and 3 share no factor, each issue gets both statuses.
    for (int i = 0; i < 50; ++i)
        insert(t, "K-" + std::to_string(i % 5), "2024-05-01T09:00:00+02:00", "2024-05-01", 60,
               i % 3 ? "synced" : "pending");
    // The condition is a fixed SQL text, while to_text gives the spelling of the status. Comparing
    // them stops a renamed status from leaving the condition behind.
    EXPECT_EQ(db::worklogs::kUnsyncedCondition,
              "sync_status != '" + std::string(db::worklogs::to_text(db::worklogs::SyncStatus::Synced)) + "'");
    // SCAN is acceptable here because it walks a covering index: the needed columns come from the
    // index and the table is not visited. The exact match also rules out an extra plan step, which
    // would be appended after " | ".
    EXPECT_EQ(query_plan(t, db::worklogs::unsynced_durations_sql()),
              "SCAN worklogs USING COVERING INDEX idx_worklogs_unsynced_durations");
    const std::string last_end = query_plan(t, db::worklogs::last_end_by_issue_sql());
    // This plan may have several steps, so it is searched for parts instead of compared whole. No
    // step may scan worklogs, even through an index, and the ends must be found by seeking on
    // issue_key.
    EXPECT_EQ(last_end.find("SCAN worklogs"), std::string::npos) << last_end;
    EXPECT_NE(last_end.find("SEARCH worklogs USING INDEX idx_worklogs_issue_end (issue_key=?)"), std::string::npos)
        << last_end;
}

// Worklogs on three days; "now" is 2024-05-01 11:00 in Berlin.
class DayTotal : public ::testing::Test {
protected:
    // Runs before each DayTotal test. 1 May holds 1000 + 200 = 1200 seconds, the base of most
    // expectations below; the 100 and 5000 on the neighbouring days would show at once if the date
    // filter let them in.
    void SetUp() override {
        insert(t, "A-1", "2024-04-30T22:00:00+02:00", "2024-04-30", 100, "synced");
        insert(t, "A-1", "2024-05-01T08:00:00+02:00", "2024-05-01", 1000, "pending");
        insert(t, "B-2", "2024-05-01T08:30:00+02:00", "2024-05-01", 200, "error");
        insert(t, "B-2", "2024-05-02T08:30:00+02:00", "2024-05-02", 5000, "pending");
    }
    // Stores a timer that already has 1000 seconds in prior_segments_secs. The expected totals
    // leave that figure out, so adding it to the running segment would fail the cases. A null
    // start is bound as SQL NULL, because a std::string cannot be built from a null pointer.
    void timer(const char* started_at, int paused) {
        t.sql("INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs) "
              "VALUES (1, 'A-1', ?1, ?2, '', 1000)",
              {started_at ? db::Value(std::string(started_at)) : db::Value(nullptr), std::int64_t{paused}});
    }
    // The date goes into the JSON exactly as given, so a malformed one such as 2024-5-1 reaches
    // the command unchanged. It must not contain quotes or backslashes.
    std::string total(const char* date) {
        return t.call("get_day_total_seconds", std::string(R"({"date":")") + date + "\"}");
    }

    TrackingCore t{"Europe/Berlin", "2024-05-01T09:00:00Z"};
};

TEST_F(DayTotal, WorklogsOfEveryStatusUnderTheDate) {
    EXPECT_EQ(total("2024-05-01"), "1200");
    EXPECT_EQ(total("2024-04-30"), "100");
    // The date is matched as written: without zero padding it finds no day and gives 0, not an
    // error.
    EXPECT_EQ(total("2024-5-1"), "0");
    EXPECT_EQ(t.call("get_day_total_seconds", "{}"),
              "error: invalid args `date` for command `get_day_total_seconds`: command get_day_total_seconds "
              "missing required key date");
}

TEST_F(DayTotal, RunningSegmentCountsUnderItsStartDayOnly) {
    struct Case {
        const char* started_at;
        int paused;
        const char* date;
        const char* total;
    };
    // The segment is added whole to the local day on which it started and is never split at
    // midnight. From 23:00 on 30 April to 11:00 is 43200 seconds, plus that day's 100 gives 43300.
    // A start at 22:30Z is 00:30 in Berlin, so 37800 seconds join the 1200 of 1 May. The start
    // with .750 leaves 7199.25 seconds, counted as 7199.
    const std::vector<Case> cases = {
        {"2024-05-01T09:00:00+02:00", 0, "2024-05-01", "8400"},      // 1200 + two hours
        {"2024-05-01T07:00:00Z", 0, "2024-05-01", "8400"},           // the same instant written in UTC
        {"2024-05-01T09:00:00.750+02:00", 0, "2024-05-01", "8399"},  // whole seconds, cut toward zero
        {"2024-04-30T23:00:00+02:00", 0, "2024-05-01", "1200"},      // started yesterday: nothing today
        {"2024-04-30T23:00:00+02:00", 0, "2024-04-30", "43300"},     // all of it, after midnight too
        {"2024-04-30T22:30:00Z", 0, "2024-05-01", "39000"},          // 00:30 local: today
        {"2024-05-01T12:00:00+02:00", 0, "2024-05-01", "1200"},      // clock behind the start
        {nullptr, 1, "2024-05-01", "1200"},                          // paused
        {"2024-05-01T09:00:00+02:00", 1, "2024-05-01", "1200"},      // paused, start left behind
        {"garbage", 0, "2024-05-01", "1200"},                        // unreadable start adds nothing
        {"2024-05-01T09:00:00+02:00", 0, "2024-5-1", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.started_at ? c.started_at : "NULL") + " on " + c.date);
        // timer() always inserts the row with id 1, so the previous case's row has to go first.
        t.sql("DELETE FROM active_timer");
        timer(c.started_at, c.paused);
        EXPECT_EQ(total(c.date), c.total);
    }
}

TEST(DayTotalDst, RunningSegmentOverTheSpringChange) {
    // Started at 00:30 CET on the night of the change; now 04:00 CEST: 2.5 real hours.
    TrackingCore t("Europe/Berlin", "2024-03-30T23:30:00Z");
    t.ok("timer_start", R"({"issueKey":"A-1"})");
    t.at("2024-03-31T02:00:00Z");
    // The total comes from the difference between instants, 9000 seconds. Subtracting the local
    // clock readings, 00:30 from 04:00, would give 12600 because the clocks skip an hour.
    EXPECT_EQ(t.call("get_day_total_seconds", R"({"date":"2024-03-31"})"), "9000");
    EXPECT_EQ(t.call("get_day_total_seconds", R"({"date":"2024-03-30"})"), "0");
    // Paused, the closed segment counts once, as a worklog.
    t.ok("timer_pause");
    // The clock has not moved since the previous check, so counting the stored worklog and a
    // leftover running segment together would give 18000.
    EXPECT_EQ(t.call("get_day_total_seconds", R"({"date":"2024-03-31"})"), "9000");
}

TEST(DayTotalDst, ChangingTheZoneLaterDoesNotMoveStoredDays) {
    TrackingCore t("Europe/Berlin", "2024-05-01T22:30:00Z");  // 00:30 on 2 May in Berlin
    // The day is fixed when the worklog is stored: the text says 1 May in UTC, but the clock's
    // zone puts it on 2 May.
    t.ok("create_worklog", R"({"issueKey":"A-1","startedAt":"2024-05-01T22:30:00Z","durationSeconds":60})");
    // Same instant, new zone. In New York it is still 18:30 on 1 May, so working the day out again
    // at query time would move the worklog and make both checks below fail.
    t.clock() = datetime::FixedClock(instant("2024-05-01T22:30:00Z"), zone_named("America/New_York"));
    EXPECT_EQ(t.call("get_day_total_seconds", R"({"date":"2024-05-02"})"), "60");
    // Only the first eight characters are compared, enough to show that the list filter finds
    // worklog 1 under the stored day without fixing the other fields.
    EXPECT_EQ(t.call("get_worklogs", R"({"filter":{"date":"2024-05-02"}})").substr(0, 8), R"([{"id":1)");
}

}  // namespace
}  // namespace zentik::testing
