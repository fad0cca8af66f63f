// A full calendar sync of one account with 3 selected calendars of 2,000
// events each, served by the fake Google and Graph services on 127.0.0.1.
// Each run starts from no stored events and no cursors, so every calendar is
// fetched in full (Google: 250 events a page, Graph: 50) and stored; the
// counters give the requests one pass makes.
//
//   calendar_sync_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "calendar/sync.hpp"
#include "secure_store/secure_store.hpp"
#include "state/app_state.hpp"
#include "state/bootstrap.hpp"
#include "support/fake_calendar.hpp"
#include "support/temp_dir.hpp"
#include "vault/vault.hpp"

namespace {

using namespace zentik;

// Times complete syncs against local fake servers, one provider per benchmark. Both benchmarks
// share one Setup, which holds the servers, the database and an account for each provider. Before
// each timed pass, run() calls reset() to clear what was stored and make a single account due.
// After the pass, with the timer paused, it adds up the requests the server saw and compares the
// stored rows with the expected number.
constexpr int kCalendars = 3;
constexpr int kEvents = 2000;
constexpr std::int64_t kNow = 1'715'335'200;  // 2024-05-10T10:00:00Z

std::string utc_stamp(std::int64_t secs, bool graph) {
    const datetime::SysTime t{std::chrono::seconds(secs)};
    // The Graph form has seven decimals and no offset. Flooring to seconds matters because %S in
    // the date library prints a fraction for finer time points, which would come on top of the
    // literal zeros.
    if (graph) return date::format("%Y-%m-%dT%H:%M:%S.0000000", date::floor<std::chrono::seconds>(t));
    return datetime::format_rfc3339_seconds(t, datetime::find_zone("UTC"));
}

struct Setup {
    // The first member, so TZ is set before the other members are built and restored after they
    // are gone.
    testing::ScopedEnv tz{"TZ", "Europe/Berlin"};
    testing::TempDir dir;
    testing::FakeGoogle google;
    testing::FakeGraph graph;
    testing::FakeVendor vendor;
    // The last member, so it is destroyed first, while the servers and the directory it works with
    // still exist.
    std::shared_ptr<state::AppState> st;

    Setup() {
        auto pool = state::open_database(dir.path());
        if (!pool.ok()) throw std::runtime_error(pool.error());
        state::AppStateDeps deps;
        deps.pool = *pool;
        deps.secrets = std::make_shared<secure_store::SecureStore>(std::make_shared<secure_store::MemoryKeyring>());
        // Fixed at kNow, the moment from which the event starts and the token expiry below are
        // counted.
        deps.clock = std::make_shared<datetime::FixedClock>(datetime::SysTime(std::chrono::seconds(kNow)),
                                                            datetime::find_zone("Europe/Berlin"));
        // The fakes are already built as members, so their base addresses are known here and can
        // be handed to the state.
        deps.endpoints.vendor = vendor.base_url();
        deps.endpoints.google = google.api_base();
        deps.endpoints.graph = graph.api_base();
        st = std::make_shared<state::AppState>(std::move(deps));
        // Needs the finished state, and is needed below to seal the tokens before they are stored.
        auto vault = vault::vault_for_state(*st);
        if (!vault.ok()) throw std::runtime_error(vault.error());

        std::vector<nlohmann::json> gcals, mcals;
        for (int c = 0; c < kCalendars; ++c) {
            // The same ids are written to calendar_calendars.external_id below, which ties the
            // stored calendars to the served ones.
            const std::string id = "cal-" + std::to_string(c);
            gcals.push_back(testing::google_shapes::calendar(id, "Calendar " + std::to_string(c), c == 0));
            mcals.push_back(testing::graph_shapes::calendar(id, "Calendar " + std::to_string(c), c == 0));
            std::vector<nlohmann::json> gev, mev;
            // Starts are 25 minutes apart and events last 30, so neighbours overlap by 5. The
            // first starts 29 days before kNow and the last, 1,999 * 1,500 seconds later, about
            // 5.7 days after it. Each calendar is shifted by one more minute.
            for (int e = 0; e < kEvents; ++e) {
                // Spread over the 37-day window, 30 min each.
                const std::int64_t start = kNow - 29 * 86400 + static_cast<std::int64_t>(e) * 1500 + c * 60;
                const std::string eid = "ev-" + std::to_string(c) + "-" + std::to_string(e);
                const std::string title = "Meeting " + std::to_string(e % 40);
                // Both providers get the same events under the same ids; the shape and the form of
                // the timestamps differ.
                gev.push_back(
                    testing::google_shapes::event(eid, title, utc_stamp(start, false), utc_stamp(start + 1800, false)));
                mev.push_back(
                    testing::graph_shapes::event(eid, title, utc_stamp(start, true), utc_stamp(start + 1800, true)));
            }
            google.set_events(id, std::move(gev));
            graph.set_events(id, std::move(mev));
        }
        google.set_calendars(gcals);
        graph.set_calendars(mcals);
        for (const char* provider : {"google", "microsoft"}) {
            // The provider name also serves as label and external id. The tokens are stored sealed
            // and expire one day after the fixed clock's time.
            auto row = st->pool->query_one(
                "INSERT INTO calendar_accounts (provider, label, external_id, access_token_enc, refresh_token_enc, "
                "token_expires_at) VALUES (?1, ?1, ?1, ?2, ?3, ?4) RETURNING id",
                {std::string(provider), *(*vault)->seal("acc"), *(*vault)->seal("ref"), kNow + 86400});
            const std::int64_t account = (*row)->int64("id");
            for (int c = 0; c < kCalendars; ++c)
                (void)st->pool->execute("INSERT INTO calendar_calendars (account_id, external_id, name, selected) "
                                        "VALUES (?1, ?2, ?2, 1)",
                                        {account, "cal-" + std::to_string(c)});
        }
    }

    // Only `provider`'s account is due; everything it stored before is forgotten.
    void reset(const std::string& provider) {
        (void)st->pool->execute("DELETE FROM calendar_events");
        (void)st->pool->execute("UPDATE calendar_calendars SET sync_cursor = NULL");
        (void)st->pool->execute("UPDATE calendar_accounts SET last_full_sync_at = NULL, next_sync_after = CASE WHEN "
                                "provider = ?1 THEN NULL ELSE '2999-01-01T00:00:00+00:00' END",
                                {provider});
        // Clearing the request logs here lets run() take the size of the log as the count of one
        // pass.
        google.clear_requests();
        graph.clear_requests();
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void run(benchmark::State& state, const std::string& provider, testing::FakeHttpServer& server) {
    auto& s = setup();
    std::size_t requests = 0;
    for (auto _ : state) {
        // Clearing the tables is kept out of the measured time.
        state.PauseTiming();
        s.reset(provider);
        state.ResumeTiming();

        const auto report = calendar::sync_all(s.st);
        // Exactly one account may sync, because reset() puts the other one's next sync in the year
        // 2999.
        if (report.synced_accounts != 1 || !report.failed.empty()) state.SkipWithError("the sync failed");

        state.PauseTiming();
        // Summed over the rounds and divided by their number below. With the page sizes given at
        // the top, 2,000 events make 8 Google pages or 40 Graph pages per calendar.
        requests += server.requests().size();
        auto stored = s.st->pool->query_one("SELECT COUNT(*) AS n FROM calendar_events");
        // reset() empties the whole table, so the count of 6,000 can come from this pass alone.
        if ((*stored)->int64("n") != kCalendars * kEvents) state.SkipWithError("not every event was stored");
        state.ResumeTiming();
    }
    state.counters["requests"] = static_cast<double>(requests) / static_cast<double>(state.iterations());
    // The expected number from the constants, not a measured one; the check in the loop compares
    // the table with it.
    state.counters["events"] = kCalendars * kEvents;
}

// The provider name and the server must belong together, since the name picks the account that is
// due and the server supplies the request count.
void BM_FullSyncGoogle(benchmark::State& state) { run(state, "google", setup().google); }
// Wall-clock time is used because a sync spends part of its time waiting for answers, which the
// CPU time of this thread would leave out.
BENCHMARK(BM_FullSyncGoogle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullSyncGraph(benchmark::State& state) { run(state, "microsoft", setup().graph); }
BENCHMARK(BM_FullSyncGraph)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
