// Costs of the database layer through the pool: a single auto-committed insert,
// reads by key, and a write transaction of 100 inserts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/migrations.hpp"
#include "db/pool.hpp"

namespace {

using zentik::db::Pool;
using zentik::db::Value;

// A migrated database in a fresh temporary directory, removed afterwards.
class BenchDb {
public:
    // Each benchmark function builds its own BenchDb, so none sees rows of another. A failed step
    // aborts the program, as there is nothing to measure without a database.
    BenchDb() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zentik-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir_ = tmpl;
        auto pool = Pool::open(dir_ / "jira-tracker.db");
        if (!pool.ok()) std::abort();
        pool_ = pool.value();
        // Creates the tables, among them the worklogs table that kInsert and the queries use.
        if (!zentik::db::run_migrations(*pool_).ok()) std::abort();
    }
    ~BenchDb() {
        // The pool is shut down and released before the directory with its database file is
        // deleted.
        pool_->shutdown();
        pool_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Pool& pool() { return *pool_; }

private:
    std::filesystem::path dir_;
    std::shared_ptr<Pool> pool_;
};

// The placeholders stand in the order in which worklog() lists its values; changing one means
// changing the other.
constexpr const char* kInsert =
    "INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

// The row depends on i alone: 50 issue keys in turn, i as the duration, and the same start and
// date for each row.
std::vector<Value> worklog(std::int64_t i) {
    return {std::string("ABC-") + std::to_string(i % 50), std::string("2024-03-01T09:30:00+01:00"),
            std::string("2024-03-01"), i, std::string("bench")};
}

void BM_SingleInsert(benchmark::State& state) {
    BenchDb db;
    // Starts at 0 with an empty table, which grows by one row per round while it is measured.
    std::int64_t i = 0;
    for (auto _ : state) {
        auto r = db.pool().execute(kInsert, worklog(i++));
        if (!r.ok()) state.SkipWithError(r.error().c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SingleInsert);

void BM_SelectByKey(benchmark::State& state) {
    BenchDb db;
    {
        // The rows are written in one transaction before the loop, and the block ends it before
        // the first read.
        auto tx = db.pool().write_tx();
        if (!tx.ok()) std::abort();
        for (std::int64_t i = 0; i < 1000; ++i)
            if (!(*tx)->execute(kInsert, worklog(i)).ok()) std::abort();
        if (!tx->commit().ok()) std::abort();
    }
    std::int64_t i = 0;
    for (auto _ : state) {
        // The 1,000 inserts into a fresh table are expected to have the ids 1 to 1000, and the key
        // cycles through them: i = 1000 is back at id 1.
        auto row = db.pool().query_one("SELECT * FROM worklogs WHERE id = ?1", {1 + (i++ % 1000)});
        // A missing row is no error of the query but an empty optional, so both are tested.
        if (!row.ok() || !row->has_value()) state.SkipWithError("row missing");
        benchmark::DoNotOptimize(row);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SelectByKey);

// A day's worth of rows through the started_date index.
void BM_SelectDay(benchmark::State& state) {
    BenchDb db;
    {
        auto tx = db.pool().write_tx();
        if (!tx.ok()) std::abort();
        for (std::int64_t i = 0; i < 1000; ++i) {
            auto v = worklog(i);
            // Index 2 is started_date, the column the query filters on. The days run from 01 to
            // 20, with a zero in front up to i % 20 == 8, which gives "09". started_at keeps the
            // same value in each row.
            v[2] = std::string("2024-03-") + (i % 20 < 9 ? "0" : "") + std::to_string(i % 20 + 1);
            if (!(*tx)->execute(kInsert, v).ok()) std::abort();
        }
        if (!tx->commit().ok()) std::abort();
    }
    for (auto _ : state) {
        auto rows = db.pool().query("SELECT * FROM worklogs WHERE started_date = ?1 ORDER BY started_at DESC",
                                    {std::string("2024-03-05")});
        // 1,000 rows over 20 days make 50 a day, so another count means the data or the query has
        // changed.
        if (!rows.ok() || rows->size() != 50) state.SkipWithError("wrong rows");
        benchmark::DoNotOptimize(rows);
    }
    // Counts rows rather than queries, so the rate is comparable with the other benchmarks' rows
    // per second.
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_SelectDay);

void BM_WriteTx100Inserts(benchmark::State& state) {
    BenchDb db;
    std::int64_t i = 0;
    for (auto _ : state) {
        // Beginning and committing are inside the timed loop, so their cost is spread over the 100
        // inserts.
        auto tx = db.pool().write_tx();
        if (!tx.ok()) {
            state.SkipWithError(tx.error().c_str());
            break;
        }
        for (int k = 0; k < 100; ++k)
            if (!(*tx)->execute(kInsert, worklog(i++)).ok()) state.SkipWithError("insert failed");
        if (!tx->commit().ok()) state.SkipWithError("commit failed");
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_WriteTx100Inserts);

// Taking a connection and giving it back (with the check before use).
void BM_AcquireGiveBack(benchmark::State& state) {
    BenchDb db;
    for (auto _ : state) {
        // The connection goes back when c leaves scope at the end of the round, so the next round
        // can take it again.
        auto c = db.pool().acquire();
        if (!c.ok()) state.SkipWithError(c.error().c_str());
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_AcquireGiveBack);

}  // namespace
