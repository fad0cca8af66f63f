// The benchmarks run with the allocator settings of the app and the tools.
#include <benchmark/benchmark.h>

#include "runtime/allocator.hpp"

int main(int argc, char** argv) {
    zentik::runtime::tune_allocator();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
