// The job's progress reporter against the clock it reads: 10 million calls
// with one label (each a clock read, a label comparison and the 100 ms test)
// against 10 million plain monotonic clock reads.

#include <benchmark/benchmark.h>

#include <chrono>

#include "zemt-bake/ir/job_progress.hpp"

namespace zb = zemt::bake;

namespace {

constexpr std::int64_t kCalls = 10'000'000;

void BM_SteadyClockReads(benchmark::State& state) {
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int64_t i = 0; i < kCalls; ++i) sum += std::chrono::steady_clock::now().time_since_epoch().count();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_SteadyClockReads)->Unit(benchmark::kMillisecond);

void BM_SameLabelReports(benchmark::State& state) {
    std::size_t events = 0;
    zb::JobProgress p(zb::JobClock::system(), [&](const zemt::proto::Event&) { ++events; });
    p.report("assemble", 0.0f);
    for (auto _ : state) {
        for (std::int64_t i = 0; i < kCalls; ++i) p.report("assemble", static_cast<float>(i) * 1e-7f);
    }
    benchmark::DoNotOptimize(events);
    state.counters["events"] = static_cast<double>(events);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_SameLabelReports)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
