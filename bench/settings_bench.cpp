// settings_get and settings_set through the real dispatcher: argument
// decoding, a task on the runtime, one statement on the pool, the reply.
#include <benchmark/benchmark.h>

#include "support/core_fixture.hpp"

namespace {

zentik::testing::CoreFixture& core() {
    static zentik::testing::CoreFixture fixture;
    return fixture;
}

void BM_SettingsSet(benchmark::State& st) {
    auto& c = core();
    std::int64_t i = 0;
    for (auto _ : st) {
        auto r = c.call("settings_set", R"({"key":"bench_key","value":")" + std::to_string(i++) + R"("})");
        if (!r.ok()) st.SkipWithError(r.error().c_str());
    }
}
BENCHMARK(BM_SettingsSet)->UseRealTime();

void BM_SettingsGet(benchmark::State& st) {
    auto& c = core();
    (void)c.call("settings_set", R"({"key":"bench_read","value":"some value"})");
    for (auto _ : st) {
        auto r = c.call("settings_get", R"({"key":"bench_read"})");
        if (!r.ok()) st.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SettingsGet)->UseRealTime();

}  // namespace
