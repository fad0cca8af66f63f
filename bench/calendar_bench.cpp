// Speed of the calendar window's main read: calendar_events_range for one
// month with 3,000 meetings, 1,000 of them decided (logged, ignored, or logged
// with the worklog deleted since), among three months of stored meetings and
// 20,000 worklogs.
//
//   calendar_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/bridge_protocol.hpp"
#include "commands/calendar_events.hpp"
#include "commands/context.hpp"
#include "commands/dispatcher.hpp"
#include "datetime/datetime.hpp"
#include "state/app_state.hpp"
#include "state/bootstrap.hpp"

namespace {

using namespace zentik;

// Measures one date-range read at two depths, the command function itself and the dispatcher entry
// whose reply is turned into text. The benchmarks share one store, which the first call of store()
// builds and fills in a single transaction, so the filling stays outside the timed loops. The rows
// come from loop indices and not from random numbers, so each run reads the same data. A failed
// setup step throws through check(), while a failed read marks the benchmark as skipped with its
// error.
constexpr int kMeetingsPerMonth = 3'000;
// March gives a decision to each third meeting, and 3,000 / 3 is exactly this number. If the
// meetings per month shrink or the step of 3 grows, fewer decisions than this are stored.
constexpr int kDecisions = 1'000;
constexpr int kWorklogs = 20'000;
// Worklog descriptions and meeting titles both take their number modulo this value, so the same
// texts occur on both sides.
constexpr int kTitles = 150;

// Turns a failed status into an exception that names the step. The overload below does the same
// for a Result and moves the value out to the caller.
void check(const Status& s, const char* what) {
    if (!s.ok()) throw std::runtime_error(std::string(what) + ": " + s.error());
}
template <class T>
T check(Result<T> r, const char* what) {
    if (!r.ok()) throw std::runtime_error(std::string(what) + ": " + r.error());
    return std::move(r).value();
}

std::string two(int n) {
    // Room for two digits and the terminating zero. A number of 100 or more would be cut short, so
    // callers pass 0 to 99.
    char b[3];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

class Store {
public:
    Store() {
        // mkdtemp writes the chosen name over the six X's in place, so it needs a writable string,
        // and dir_ is set only after that.
        std::string tmpl = (std::filesystem::temp_directory_path() / "zentik-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        pool_ = check(state::open_database(dir_), "open");
        state::AppStateDeps deps;
        deps.pool = pool_;
        // The clock stands still in the middle of March 2025, the month being read, so the result
        // does not depend on the day the benchmark is run.
        deps.clock = std::make_shared<datetime::FixedClock>(datetime::parse_rfc3339("2025-03-15T12:00:00Z")->utc,
                                                            datetime::find_zone("Europe/Berlin"));
        state_ = std::make_shared<state::AppState>(std::move(deps));
        fill();
        // SQLite's planner statistics are gathered after the rows are committed. Run before
        // fill(), they would describe empty tables.
        check(pool_->execute("ANALYZE"), "analyze");
    }
    ~Store() {
        // The pool is shut down before its directory is deleted. Dropping pool_ alone would not
        // do, because state_ still shares the pool at this point.
        pool_->shutdown_blocking();
        // With an error code, remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // No runtime: the range read offers no background pass here.
    commands::Context context() { return commands::Context{state_, nullptr, nullptr, "", nullptr}; }

private:
    void fill() {
        // One transaction covers the roughly 30,000 inserts. Committed one by one, each would pay
        // for its own commit.
        auto tx = check(pool_->write_tx(), "begin");
        auto& c = tx.conn();
        check(c.exec_script("INSERT INTO calendar_accounts (id, provider, label) VALUES (1, 'google', 'g'), "
                            "(2, 'microsoft', 'm');"
                            "INSERT INTO calendar_calendars (id, account_id, external_id, name, color, selected) "
                            "VALUES (1, 1, 'a', 'Work', '#336699', 1), (2, 2, 'b', 'Calendar', NULL, 1), "
                            "(3, 1, 'c', 'Other', NULL, 0);"),
              "calendars");
        for (int i = 0; i < kWorklogs; ++i) {
            // Days run from 1 to 28, so each date is valid in February too. Worklog 30, for
            // example, gets day 3 of month 2.
            int day = i % 28 + 1, month = 1 + (i / 28) % 3;  // Jan to Mar 2025
            std::string date = "2025-" + two(month) + "-" + two(day);
            check(c.execute("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, "
                            "description) VALUES ('PROJ-1', ?1, ?2, 1800, ?3)",
                            {date + "T" + two(8 + i % 10) + ":00:00+01:00", date,
                             "Meeting topic " + std::to_string(i % kTitles)}),
                  "worklog");
        }
        // Three months of meetings, about 100 a day, in two offsets and three calendars.
        int decided = 0;
        for (int month = 2; month <= 4; ++month) {
            for (int i = 0; i < kMeetingsPerMonth; ++i) {
                int day = i % 28 + 1;
                int slot = i / 28;  // 0..107
                // Eight starts an hour, seven minutes apart: slot 107, the last, gives 20:21. No
                // start or end therefore passes midnight.
                int hour = 7 + slot / 8, minute = (slot % 8) * 7;
                // Odd indices get +01:00 and even ones +00:00, so the order of the stored start
                // texts is not always the order in time.
                const char* offset = i % 2 ? "+01:00" : "+00:00";
                std::string date = "2025-" + two(month) + "-" + two(day);
                std::string start = date + "T" + two(hour) + ":" + two(minute) + ":00" + offset;
                // Counting in minutes since midnight carries over the hour: 7:49 is 469, plus 25
                // is 494, which is written as 08:14.
                int end_minutes = hour * 60 + minute + 25;
                std::string end = date + "T" + two(end_minutes / 60) + ":" + two(end_minutes % 60) + ":00" + offset;
                // Each tenth meeting goes to calendar 3, the one stored with selected = 0. The
                // others alternate between calendars 1 and 2.
                std::int64_t calendar = i % 10 == 9 ? 3 : 1 + i % 2;
                // The flags use the steps 50, 17 and 23, so they mostly fall on different meetings
                // but can meet, as at index 0, which is all-day, declined and free at once.
                check(c.execute(
                          "INSERT INTO calendar_events (calendar_id, external_id, series_id, title, starts_at, "
                          "ends_at, all_day, my_response, transparency) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                          "?9)",
                          {calendar, "ev-" + std::to_string(month) + "-" + std::to_string(i),
                           "series-" + std::to_string(i % kTitles), "Meeting topic " + std::to_string(i % kTitles),
                           start, end, std::int64_t{i % 50 == 0}, std::string(i % 17 == 0 ? "declined" : "accepted"),
                           std::string(i % 23 == 0 ? "free" : "busy")}),
                      "event");
                // Read right after the event's insert, because the insert of a worklog below
                // changes what last_insert_rowid() returns.
                std::int64_t event_id = c.last_insert_rowid();
                // With i % 3 == 0, 100 of the 1,000 decisions land on calendar 3, at the indices
                // 9, 39, 69 and so on.
                if (month != 3 || i % 3 != 0 || decided >= kDecisions) continue;
                // Half logged with their worklog, three in ten ignored, the rest logged with the worklog gone.
                int kind = decided % 10;
                ++decided;
                if (kind < 5) {
                    // The worklog takes the meeting's own start and title, and 1,500 seconds are
                    // its 25 minutes.
                    check(c.execute("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, "
                                    "description) VALUES ('PROJ-2', ?1, ?2, 1500, ?3)",
                                    {start, date, "Meeting topic " + std::to_string(i % kTitles)}),
                          "logged worklog");
                    // Here last_insert_rowid() is the worklog just inserted, while event_id still
                    // holds the meeting.
                    check(c.execute("INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, "
                                    "source) VALUES (?1, 'logged', 'PROJ-2', ?2, 'manual')",
                                    {event_id, c.last_insert_rowid()}),
                          "logged");
                } else if (kind < 8) {
                    check(c.execute("INSERT INTO calendar_event_decisions (event_id, status, source) "
                                    "VALUES (?1, 'ignored', 'manual')",
                                    {event_id}),
                          "ignored");
                } else {
                    // The status stays 'logged' but the worklog id is NULL, the state of a
                    // decision whose worklog is gone.
                    check(c.execute("INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, "
                                    "source) VALUES (?1, 'logged', 'PROJ-2', NULL, 'manual')",
                                    {event_id}),
                          "stale");
                }
            }
        }
        check(tx.commit(), "commit");
    }

    std::filesystem::path dir_;
    std::shared_ptr<db::Pool> pool_;
    std::shared_ptr<state::AppState> state_;
};

Store& store() {
    // Built on the first call and kept until the program ends, when the destructor removes the
    // directory.
    static Store s;
    return s;
}

void BM_CalendarEventsRange(benchmark::State& st, const char* from, const char* to) {
    // Fetched before the loop, so building the store is not part of the measured time.
    auto ctx = store().context();
    std::size_t rows = 0;
    for (auto _ : st) {
        auto r = commands::calendar_events_range(ctx, from, to);
        if (!r.ok()) {
            st.SkipWithError(r.error().c_str());
            break;
        }
        // Overwritten in each round; the counter shows the row count of the last read.
        rows = r->size();
        benchmark::DoNotOptimize(r);
    }
    st.counters["meetings"] = static_cast<double>(rows);
}
// The stored days end at the 28th, so the last three days of this range hold no meetings.
BENCHMARK_CAPTURE(BM_CalendarEventsRange, OneMonth, "2025-03-01", "2025-03-31")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CalendarEventsRange, OneDay, "2025-03-12", "2025-03-12")->Unit(benchmark::kMillisecond);

// The month as the calendar window asks for it: the dispatcher's entry for
// "calendar_events_range" (arguments decoded from the page's JSON, the
// command, its reply) and the text the bridge hands to the page.
void BM_CalendarEventsRangeCommand(benchmark::State& st, const char* args) {
    auto ctx = store().context();
    commands::Dispatcher dispatcher;
    const commands::CommandEntry* entry = dispatcher.find("calendar_events_range");
    commands::Body body;
    // The argument text is parsed once, before the loop. What is timed starts at the handler,
    // which gets the parsed value.
    body.value = check(json::parse(args), "args");
    std::size_t bytes = 0;
    for (auto _ : st) {
        commands::Reply r = entry->handler(ctx, body, entry->name);
        if (!r.ok()) {
            st.SkipWithError(r.error().c_str());
            break;
        }
        // Building the text is inside the timed part, and its length becomes the reply_bytes
        // counter.
        std::string text = app::ok_envelope(r);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    st.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_CalendarEventsRangeCommand, OneMonth, R"({"dateFrom":"2025-03-01","dateTo":"2025-03-31"})")
    ->Unit(benchmark::kMillisecond);

}  // namespace
