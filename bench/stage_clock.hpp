#pragma once
// What the scene builders' benchmarks measure alike: the milliseconds from
// each stage's label to the next, summed over the iterations, and reported
// as one counter a stage ("{label}_ms", the mean of an iteration).

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "zemt-bake/ir/job_progress.hpp"

namespace benchstages {

struct StageClock final : zemt::bake::StageProgress {
    using Clock = std::chrono::steady_clock;
    std::map<std::string, double> ms;
    std::string current;
    Clock::time_point since = Clock::now();
    void report(std::string_view label, float) override {
        if (label == current) return;
        lap();
        current = label;
    }
    // Closes the running stage's time at now.
    void lap() {
        const auto now = Clock::now();
        if (!current.empty()) ms[current] += std::chrono::duration<double, std::milli>(now - since).count();
        since = now;
    }
};

// Adds one iteration's stage times to the sums.
inline void add_stage_times(std::map<std::string, double>& sums, const StageClock& clock) {
    for (const auto& [label, t] : clock.ms) sums[label] += t;
}

// The sums as the mean milliseconds of an iteration, one counter a stage.
inline void stage_counters(benchmark::State& state, const std::map<std::string, double>& sums) {
    for (const auto& [label, t] : sums) state.counters[label + "_ms"] = t / static_cast<double>(state.iterations());
}

}  // namespace benchstages
