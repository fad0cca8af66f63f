// Worklog store speed for a heavy user: the listing of one month (about 2,000
// worklogs in a table of 100,000, a tenth of them logged from meetings), alone
// and through the command with its reply text, the day total while the timer
// runs, and the per-issue figures of the task list.
//
// The listing's two calendar columns look up the meeting decision of every
// row by `worklog_id`; the "WithDecisionIndex" runs add an index on that
// column to show what it is worth.
//
//   worklogs_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//
// Each listing allocates a few MB and frees them again; where page faults are
// dear (virtual machines), glibc handing that memory back to the kernel after
// every call dominates. MALLOC_TOP_PAD_=67108864 in the environment shows the
// listing without that share.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/bridge_protocol.hpp"
#include "commands/context.hpp"
#include "commands/dispatcher.hpp"
#include "commands/worklogs.hpp"
#include "datetime/datetime.hpp"
#include "state/app_state.hpp"
#include "state/bootstrap.hpp"

namespace {

using namespace zentik;

constexpr int kWorklogs = 100'000;
constexpr int kMonths = 50;  // 2,000 worklogs a month
constexpr int kIssues = 400;
constexpr int kMeetingEvery = 10;

void check(const Status& s, const char* what) {
    if (!s.ok()) throw std::runtime_error(std::string(what) + ": " + s.error());
}
template <class T>
T check(Result<T> r, const char* what) {
    if (!r.ok()) throw std::runtime_error(std::string(what) + ": " + r.error());
    return std::move(r).value();
}

std::string two(int n) {
    char b[3];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

// One database shared by every benchmark of the run.
class Store {
public:
    explicit Store(bool decision_index) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zentik-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        pool_ = check(state::open_database(dir_), "open");
        clock_ = std::make_shared<datetime::FixedClock>(datetime::parse_rfc3339("2024-03-15T16:00:00Z")->utc,
                                                        datetime::find_zone("Europe/Berlin"));
        state::AppStateDeps deps;
        deps.pool = pool_;
        deps.clock = clock_;
        state_ = std::make_shared<state::AppState>(std::move(deps));
        fill();
        if (decision_index)
            check(pool_->execute("CREATE INDEX IF NOT EXISTS idx_calendar_event_decisions_worklog "
                                 "ON calendar_event_decisions(worklog_id)"),
                  "index");
        check(pool_->execute("ANALYZE"), "analyze");
    }
    ~Store() {
        pool_->shutdown_blocking();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    commands::Context context() { return commands::Context{state_, nullptr, nullptr, "", nullptr}; }

private:
    void fill() {
        auto tx = check(pool_->write_tx(), "begin");
        auto& c = tx.conn();
        for (int i = 0; i < kIssues; ++i) {
            std::string key = "PROJ-" + std::to_string(i);
            check(c.execute("INSERT INTO issues (issue_key, summary, project_key, status, parent_key, parent_summary) "
                            "VALUES (?1, ?2, 'PROJ', 'In Progress', ?3, 'Epic')",
                            {key, "Summary of " + key, "PROJ-E" + std::to_string(i % 20)}),
                  "issue");
        }
        check(c.execute("INSERT INTO calendar_accounts (id, provider, label) VALUES (1, 'google', 'me')"), "account");
        check(c.execute("INSERT INTO calendar_calendars (id, account_id, external_id, name, color) "
                        "VALUES (1, 1, 'work', 'Work', '#336699')"),
              "calendar");
        // 2,000 a month from 2021-02 to 2025-03, about 65 a day, 08:00 onwards.
        for (int i = 0; i < kWorklogs; ++i) {
            int month_index = i / (kWorklogs / kMonths);
            int year = 2021 + (month_index + 1) / 12;
            int month = (month_index + 1) % 12 + 1;
            int within = i % (kWorklogs / kMonths);
            int day = within / 70 + 1;
            int minute = (within % 70) * 7;
            std::string date = std::to_string(year) + "-" + two(month) + "-" + two(day);
            std::string started = date + "T" + two(8 + minute / 60) + ":" + two(minute % 60) + ":00+01:00";
            const char* status = i % 3 == 0 ? "synced" : "pending";
            check(c.execute("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, "
                            "description, sync_status) VALUES (?1, ?2, ?3, 420, 'work', ?4)",
                            {"PROJ-" + std::to_string(i % kIssues), started, date, std::string(status)}),
                  "worklog");
            if (i % kMeetingEvery == 0) {
                std::int64_t wid = c.last_insert_rowid();
                check(c.execute("INSERT INTO calendar_events (calendar_id, external_id, title, starts_at, ends_at) "
                                "VALUES (1, ?1, 'Standup', ?2, ?2)",
                                {"ev" + std::to_string(i), started}),
                      "event");
                check(c.execute("INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, "
                                "source) VALUES (?1, 'logged', 'PROJ-1', ?2, 'manual')",
                                {c.last_insert_rowid(), wid}),
                      "decision");
            }
        }
        check(c.execute("INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, "
                        "prior_segments_secs) VALUES (1, 'PROJ-7', '2024-03-15T09:00:00.123+01:00', 0, '', 3600)"),
              "timer");
        check(tx.commit(), "commit");
    }

    std::filesystem::path dir_;
    std::shared_ptr<db::Pool> pool_;
    std::shared_ptr<datetime::FixedClock> clock_;
    std::shared_ptr<state::AppState> state_;
};

Store& store(bool decision_index = false) {
    if (decision_index) {
        static Store indexed(true);
        return indexed;
    }
    static Store plain(false);
    return plain;
}

void BM_GetWorklogsOneMonth(benchmark::State& st) {
    auto ctx = store(st.range(0) != 0).context();
    commands::WorklogFilter month;
    month.date_from = "2024-03-01";
    month.date_to = "2024-03-31";
    std::size_t rows = 0;
    for (auto _ : st) {
        auto r = commands::get_worklogs(ctx, month);
        if (!r.ok()) {
            st.SkipWithError(r.error().c_str());
            break;
        }
        rows = r->size();
        benchmark::DoNotOptimize(r);
    }
    st.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_GetWorklogsOneMonth)->ArgName("WithDecisionIndex")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same month as the interface asks for it: the dispatcher's entry for
// "get_worklogs" (arguments decoded from the page's JSON, the command, its
// reply) and the text the bridge hands to the page. The worker-thread hop of
// a task command is left out.
void BM_GetWorklogsOneMonthCommand(benchmark::State& st) {
    auto ctx = store().context();
    commands::Dispatcher dispatcher;
    const commands::CommandEntry* entry = dispatcher.find("get_worklogs");
    commands::Body body;
    body.value = check(json::parse(R"({"filter":{"date_from":"2024-03-01","date_to":"2024-03-31"}})"), "args");
    std::size_t bytes = 0;
    for (auto _ : st) {
        commands::Reply r = entry->handler(ctx, body, entry->name);
        if (!r.ok()) {
            st.SkipWithError(r.error().c_str());
            break;
        }
        std::string text = app::ok_envelope(r);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    st.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetWorklogsOneMonthCommand)->Unit(benchmark::kMillisecond);

// The listing statement alone (rows read, no records built): the database's share.
void BM_ListingStatementOnly(benchmark::State& st) {
    auto ctx = store(st.range(0) != 0).context();
    commands::WorklogFilter month;
    month.date_from = "2024-03-01";
    month.date_to = "2024-03-31";
    auto q = commands::worklog_listing_query(month);
    for (auto _ : st) {
        auto r = ctx.state->pool->query(q.sql, q.params);
        if (!r.ok()) {
            st.SkipWithError(r.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ListingStatementOnly)->ArgName("WithDecisionIndex")->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DayTotalWithRunningSegment(benchmark::State& st) {
    auto ctx = store().context();
    std::int64_t total = 0;
    for (auto _ : st) {
        auto r = commands::get_day_total_seconds(ctx, "2024-03-15");
        if (!r.ok()) {
            st.SkipWithError(r.error().c_str());
            break;
        }
        total = *r;
        benchmark::DoNotOptimize(total);
    }
    st.counters["seconds"] = static_cast<double>(total);
}
BENCHMARK(BM_DayTotalWithRunningSegment)->Unit(benchmark::kMicrosecond);

// The task list's two per-issue figures, read at every start and after each
// stop of the timer: the seconds not yet in Jira (two of three rows here) and
// each issue's last end.
void BM_PendingSecondsByIssue(benchmark::State& st) {
    auto ctx = store().context();
    std::size_t issues = 0;
    for (auto _ : st) {
        auto r = commands::get_pending_seconds_by_issue(ctx);
        if (!r.ok()) {
            st.SkipWithError(r.error().c_str());
            break;
        }
        issues = r->size();
        benchmark::DoNotOptimize(r);
    }
    st.counters["issues"] = static_cast<double>(issues);
}
BENCHMARK(BM_PendingSecondsByIssue)->Unit(benchmark::kMillisecond);

void BM_LastWorkedAtByIssue(benchmark::State& st) {
    auto ctx = store().context();
    std::size_t issues = 0;
    for (auto _ : st) {
        auto r = commands::get_last_worked_at_by_issue(ctx);
        if (!r.ok()) {
            st.SkipWithError(r.error().c_str());
            break;
        }
        issues = r->size();
        benchmark::DoNotOptimize(r);
    }
    st.counters["issues"] = static_cast<double>(issues);
}
BENCHMARK(BM_LastWorkedAtByIssue)->Unit(benchmark::kMillisecond);

}  // namespace
