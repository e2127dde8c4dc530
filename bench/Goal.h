#pragma once
// A benchmark's goal, kept beside the benchmark: a counter it reports (a ratio to its reference,
// a growth) and the bound that counter must meet, reported as a second counter named after the
// first with ".at_most" or ".at_least". `./dev.sh bench` runs every benchmark program and prints
// each such pair as one row of its table (bench/goal_table.py), so the goals live here and in
// the benchmarks only.
#include <benchmark/benchmark.h>

#include <string>

// The counter name, its value, and that it must stay at or below goal.
inline void ReportAtMost(benchmark::State& state, const std::string& name, double value, double goal) {
    state.counters[name] = value;
    state.counters[name + ".at_most"] = goal;
}
// The same for a counter that must reach goal.
inline void ReportAtLeast(benchmark::State& state, const std::string& name, double value, double goal) {
    state.counters[name] = value;
    state.counters[name + ".at_least"] = goal;
}
