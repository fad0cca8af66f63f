// The per-issue maps and the day total with the timer's running segment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timer/tracking_fixture.hpp"

namespace zentik::testing {
namespace {

void insert(TrackingCore& t, const std::string& key, const std::string& started_at, const std::string& date,
            std::int64_t seconds, const std::string& status) {
    t.sql("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, sync_status) "
          "VALUES (?1, ?2, ?3, ?4, ?5)",
          {key, started_at, date, seconds, status});
}

// A map answer with its keys sorted, so that the comparison ignores order.
std::string sorted(const json::Json& map) {
    nlohmann::json plain = nlohmann::json::parse(map.dump());
    return plain.dump();
}

TEST(Totals, EmptyStore) {
    TrackingCore t;
    EXPECT_EQ(t.call("get_pending_seconds_by_issue"), "{}");
    EXPECT_EQ(t.call("get_last_worked_at_by_issue"), "{}");
    EXPECT_EQ(t.call("get_day_total_seconds", R"({"date":"2024-05-01"})"), "0");
}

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
    EXPECT_EQ(sorted(t.ok("get_last_worked_at_by_issue")), R"({"A-1":1714553900,"S-1":1714565700})");
}

TEST(Totals, LastWorkedAtSaturatesAtTheEndOfTheRange) {
    TrackingCore t;
    insert(t, "A-1", "2024-05-01T09:00:00+02:00", "2024-05-01", INT64_MAX, "pending");
    EXPECT_EQ(t.call("get_last_worked_at_by_issue"), R"({"A-1":9223372036854775807})");
}

TEST(Totals, SumsSaturateInsteadOfFailing) {
    TrackingCore t;
    insert(t, "A-1", "2024-05-01T09:00:00+02:00", "2024-05-01", INT64_MAX, "pending");
    insert(t, "A-1", "2024-05-01T10:00:00+02:00", "2024-05-01", 600, "error");
    insert(t, "B-1", "2024-05-01T11:00:00+02:00", "2024-05-01", INT64_MIN, "pending");
    insert(t, "B-1", "2024-05-01T12:00:00+02:00", "2024-05-01", -600, "pending");
    insert(t, "C-1", "2024-05-01T13:00:00+02:00", "2024-05-01", 60, "pending");
    EXPECT_EQ(nlohmann::json::parse(t.call("get_pending_seconds_by_issue")).dump(),
              R"({"A-1":9223372036854775807,"B-1":-9223372036854775808,"C-1":60})");
    insert(t, "D-1", "2024-05-02T09:00:00+02:00", "2024-05-02", INT64_MAX, "synced");
    insert(t, "D-1", "2024-05-02T10:00:00+02:00", "2024-05-02", INT64_MAX, "synced");
    EXPECT_EQ(t.call("get_day_total_seconds", R"({"date":"2024-05-02"})"), "9223372036854775807");
    insert(t, "E-1", "2024-05-03T09:00:00+02:00", "2024-05-03", INT64_MIN, "pending");
    insert(t, "E-1", "2024-05-03T10:00:00+02:00", "2024-05-03", -5, "pending");
    EXPECT_EQ(t.call("get_day_total_seconds", R"({"date":"2024-05-03"})"), "-9223372036854775808");
}

// Worklogs on three days; "now" is 2024-05-01 11:00 in Berlin.
class DayTotal : public ::testing::Test {
protected:
    void SetUp() override {
        insert(t, "A-1", "2024-04-30T22:00:00+02:00", "2024-04-30", 100, "synced");
        insert(t, "A-1", "2024-05-01T08:00:00+02:00", "2024-05-01", 1000, "pending");
        insert(t, "B-2", "2024-05-01T08:30:00+02:00", "2024-05-01", 200, "error");
        insert(t, "B-2", "2024-05-02T08:30:00+02:00", "2024-05-02", 5000, "pending");
    }
    void timer(const char* started_at, int paused) {
        t.sql("INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs) "
              "VALUES (1, 'A-1', ?1, ?2, '', 1000)",
              {started_at ? db::Value(std::string(started_at)) : db::Value(nullptr), std::int64_t{paused}});
    }
    std::string total(const char* date) { return t.call("get_day_total_seconds", std::string(R"({"date":")") + date + "\"}"); }

    TrackingCore t{"Europe/Berlin", "2024-05-01T09:00:00Z"};
};

TEST_F(DayTotal, WorklogsOfEveryStatusUnderTheDate) {
    EXPECT_EQ(total("2024-05-01"), "1200");
    EXPECT_EQ(total("2024-04-30"), "100");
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
    const std::vector<Case> cases = {
        {"2024-05-01T09:00:00+02:00", 0, "2024-05-01", "8400"},      // 1200 + two hours
        {"2024-05-01T07:00:00Z", 0, "2024-05-01", "8400"},            // the same instant written in UTC
        {"2024-05-01T09:00:00.750+02:00", 0, "2024-05-01", "8399"},   // whole seconds, cut toward zero
        {"2024-04-30T23:00:00+02:00", 0, "2024-05-01", "1200"},       // started yesterday: nothing today
        {"2024-04-30T23:00:00+02:00", 0, "2024-04-30", "43300"},      // all of it, after midnight too
        {"2024-04-30T22:30:00Z", 0, "2024-05-01", "39000"},           // 00:30 local: today
        {"2024-05-01T12:00:00+02:00", 0, "2024-05-01", "1200"},       // clock behind the start
        {nullptr, 1, "2024-05-01", "1200"},                           // paused
        {"2024-05-01T09:00:00+02:00", 1, "2024-05-01", "1200"},       // paused, start left behind
        {"garbage", 0, "2024-05-01", "1200"},                         // unreadable start adds nothing
        {"2024-05-01T09:00:00+02:00", 0, "2024-5-1", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.started_at ? c.started_at : "NULL") + " on " + c.date);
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
    EXPECT_EQ(t.call("get_day_total_seconds", R"({"date":"2024-03-31"})"), "9000");
    EXPECT_EQ(t.call("get_day_total_seconds", R"({"date":"2024-03-30"})"), "0");
    // Paused, the closed segment counts once, as a worklog.
    t.ok("timer_pause");
    EXPECT_EQ(t.call("get_day_total_seconds", R"({"date":"2024-03-31"})"), "9000");
}

TEST(DayTotalDst, ChangingTheZoneLaterDoesNotMoveStoredDays) {
    TrackingCore t("Europe/Berlin", "2024-05-01T22:30:00Z");  // 00:30 on 2 May in Berlin
    t.ok("create_worklog", R"({"issueKey":"A-1","startedAt":"2024-05-01T22:30:00Z","durationSeconds":60})");
    t.clock() = datetime::FixedClock(instant("2024-05-01T22:30:00Z"), zone_named("America/New_York"));
    EXPECT_EQ(t.call("get_day_total_seconds", R"({"date":"2024-05-02"})"), "60");
    EXPECT_EQ(t.call("get_worklogs", R"({"filter":{"date":"2024-05-02"}})").substr(0, 8), R"([{"id":1)");
}

}  // namespace
}  // namespace zentik::testing
