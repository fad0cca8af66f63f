// Importing a month of worklogs from Jira: 500 worklogs of the user over 60
// issues, served by the fake Jira on 127.0.0.1. "FirstImport" starts each run
// from an empty local store (500 inserts); "RepeatImport" finds everything
// known (500 skips). The counters give the requests one import makes: one
// search page, one worklog list per issue, and nothing else (the user's
// account id is asked for once per session, before the timed runs).
//
//   jira_import_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "commands/jira_import.hpp"
#include "support/core_fixture.hpp"
#include "support/fake_jira.hpp"
#include "support/fake_jira_worklogs.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace zentik;

constexpr int kIssues = 60;
constexpr int kWorklogs = 500;
constexpr const char* kMe = "acc-me";

struct Setup {
    testing::ScopedEnv tz{"TZ", "UTC"};
    testing::FakeJira jira;
    testing::FakeJiraWorklogs store{jira, kMe};
    testing::CoreFixture core;

    Setup() {
        jira.serve_myself(testing::jira_shapes::user(kMe, "Mia Krystof"), "Basic bWlhQGV4YW1wbGUuY29tOnRvaw==");
        for (int i = 0; i < kIssues; ++i) store.add_issue("ABC-" + std::to_string(i + 1), "Issue " + std::to_string(i));
        for (int w = 0; w < kWorklogs; ++w) {
            const int day = 1 + w % 31;
            const int hour = 6 + w % 12;
            char started[40];
            std::snprintf(started, sizeof started, "2024-03-%02dT%02d:%02d:00.000+0000", day, hour, (w * 7) % 60);
            store.seed("ABC-" + std::to_string(1 + w % kIssues), kMe, started, 900 + w % 5 * 300,
                       "Work " + std::to_string(w));
        }
        core.state().replace_jira_config(
            state::JiraConfig{jira.base_url(), state::ApiTokenAuth{"mia@example.com", "tok"}});
        // Fills the session's account id, as the first import of a session does.
        if (!import().ok()) throw std::runtime_error("warm-up import failed");
    }

    Result<commands::ImportSummary> import() {
        using date::March;
        return commands::import_worklogs_between(core.state(), date::year(2024) / March / 1,
                                                 date::year(2024) / March / 31);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void report(benchmark::State& state, std::size_t requests, std::size_t searches, std::size_t lists) {
    const auto runs = static_cast<double>(state.iterations());
    state.counters["requests"] = static_cast<double>(requests) / runs;
    state.counters["search_pages"] = static_cast<double>(searches) / runs;
    state.counters["worklog_lists"] = static_cast<double>(lists) / runs;
}

void BM_FirstImport(benchmark::State& state) {
    auto& s = setup();
    std::size_t requests = 0, searches = 0, lists = 0;
    for (auto _ : state) {
        state.PauseTiming();
        (void)s.core.pool().execute("DELETE FROM worklogs");
        s.jira.clear_requests();
        state.ResumeTiming();

        auto summary = s.import();
        if (!summary.ok() || summary->imported != kWorklogs) state.SkipWithError("import did not insert every worklog");

        state.PauseTiming();
        const auto sent = s.jira.requests();
        requests += sent.size();
        for (const auto& r : sent) {
            if (r.path == testing::FakeJira::kSearch) ++searches;
            if (r.method == "GET" && r.path.ends_with("/worklog")) ++lists;
        }
        state.ResumeTiming();
    }
    report(state, requests, searches, lists);
}
BENCHMARK(BM_FirstImport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RepeatImport(benchmark::State& state) {
    auto& s = setup();
    if (!s.import().ok()) state.SkipWithError("import failed");
    std::size_t requests = 0, searches = 0, lists = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.jira.clear_requests();
        state.ResumeTiming();

        auto summary = s.import();
        if (!summary.ok() || summary->skipped != kWorklogs) state.SkipWithError("import changed something");

        state.PauseTiming();
        const auto sent = s.jira.requests();
        requests += sent.size();
        for (const auto& r : sent) {
            if (r.path == testing::FakeJira::kSearch) ++searches;
            if (r.method == "GET" && r.path.ends_with("/worklog")) ++lists;
        }
        state.ResumeTiming();
    }
    report(state, requests, searches, lists);
}
BENCHMARK(BM_RepeatImport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
