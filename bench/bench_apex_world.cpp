// The Apex world meshes of a large map (1.5 M triangles in 30,000 meshes of
// lit-bump corners) built on every thread of the pool against one thread in
// the same run: welding is per mesh, so the work should spread across the
// threads (target: at least 0.6 x the thread count faster).

#include <benchmark/benchmark.h>

#include "platform/pool.hpp"
#include "zemt-bake/apex/world.hpp"
#include "zemt-bake/tests/apex_support/world_fixtures.hpp"

namespace {

using namespace zemt::bake;
using namespace zemt::bake::apex;

const RbspHeader& world() {
    static const RbspHeader h = fixture::strip_world(30000, 50).header();
    return h;
}

ApexMaterialSet materials() {
    ApexMaterialSet set;
    set.sky = {0, 0};
    set.blended = {false, true};
    return set;
}

void run(benchmark::State& state, unsigned threads) {
    const RbspHeader& h = world();
    const ApexMaterialSet set = materials();
    const std::vector<std::uint32_t> map = {0, 1};
    platform::pool::with_threads(threads, [&] {
        for (auto _ : state) {
            auto w = build_world_meshes(h, set, map, 0, false);
            if (!w || w->model.faces.size() != 30000) {
                state.SkipWithError("the world was not built");
                break;
            }
            benchmark::DoNotOptimize(w->model.faces.data());
        }
    });
    state.counters["threads"] = double(threads);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 1500000);
}

void world_one_thread(benchmark::State& state) { run(state, 1); }
void world_every_thread(benchmark::State& state) { run(state, platform::pool::processor_count()); }

}  // namespace

BENCHMARK(world_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(world_every_thread)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
