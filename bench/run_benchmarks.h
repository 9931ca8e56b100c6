// What BENCHMARK_MAIN does, for the benchmark programs whose main first
// wires the program's subsystems as the program does.
#pragma once
#include <benchmark/benchmark.h>

inline int run_benchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
