// The free-for-all spawn pass on the OpenArena test worlds with one and two
// free-for-all spawns, against flat parallel loops of as many traces of the
// same kinds on the same world: the floor lattice's 4096-unit sweeps from the
// top of the played area, short box traces at the lattice's floor points
// (64-unit probes, fit tests, 32-unit walk moves with their drops), rays of
// 1440 units from eye height in the 26 room directions, and water tests.
// Counters: the pass's traces, its seconds, the flat loops' seconds and
// their ratio. Skipped when the OpenArena packages are absent.

#include <atomic>
#include <chrono>
#include <map>

#include <benchmark/benchmark.h>

#include "platform/pool.hpp"
#include "zemt-bake/bake/deathmatch.hpp"
#include "zemt-bake/bake/played_area.hpp"
#include "zemt-bake/tests/common_oa_world.hpp"
#include "zemt-trace/trace.hpp"

using namespace zemt;
using namespace zemt::bake;

namespace {

const testworld::OaWorld* world_of(const std::string& name) {
    static std::map<std::string, std::optional<testworld::OaWorld>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        auto w = testworld::load_oa_world(name);
        std::optional<testworld::OaWorld> got;
        if (w && *w) {
            got = std::move(**w);
            got->sim.kill_y = got->bounds.lo.y - 256.0f;
        }
        it = cache.emplace(name, std::move(got)).first;
    }
    return it->second ? &*it->second : nullptr;
}

double flat_seconds(const testworld::OaWorld& w, const SpawnTraceCounts& c) {
    const PlayerHull hull;
    const Aabb area = played_area_bounds(w.sim);
    const float step = ffa_lattice_step(area.lo, area.hi);
    const std::vector<Vec3> floors = sample_floor_lattice(w.world, hull, step, area.lo, area.hi, {});
    if (floors.empty()) return 0.0;
    const float top = area.hi.y + 2.0f * hull.half.y;
    const float lift = 2.0f * hull.skin;
    std::atomic<std::uint64_t> sink{0};
    auto t0 = std::chrono::steady_clock::now();
    platform::pool::for_each(c.scans, [&](std::size_t i) {
        const Vec3 p = floors[i % floors.size()];
        auto h = trace::trace_box(w.world, hull.half, {p.x, top, p.z}, {p.x, top - 4096.0f, p.z}, hull.skin);
        if (h.fraction < 1.0f) sink.fetch_add(1, std::memory_order_relaxed);
    }, 64);
    platform::pool::for_each(c.boxes, [&](std::size_t i) {
        const Vec3 p = floors[(i / 4) % floors.size()];
        const Vec3 f{p.x, p.y - hull.eye + lift, p.z};
        trace::TraceHit h;
        switch (i % 4) {
        case 0: h = trace::trace_box(w.world, hull.half, f, {f.x, f.y - 64.0f, f.z}, hull.skin); break;
        case 1: h = trace::trace_box(w.world, hull.half, f, f, hull.skin); break;
        case 2:
            h = trace::trace_box(w.world, hull.half, {f.x, f.y + 18.0f, f.z}, {f.x + 23.0f, f.y + 18.0f, f.z + 23.0f},
                                 hull.skin);
            break;
        default:
            h = trace::trace_box(w.world, hull.half, {f.x + 23.0f, f.y + 18.0f, f.z + 23.0f},
                                 {f.x + 23.0f, f.y - 220.0f, f.z + 23.0f}, hull.skin);
        }
        if (h.fraction < 1.0f) sink.fetch_add(1, std::memory_order_relaxed);
    }, 64);
    platform::pool::for_each(c.rays, [&](std::size_t i) {
        const Vec3 p = floors[(i / 26) % floors.size()];
        const int k = static_cast<int>(i % 26) + (i % 26 >= 13 ? 1 : 0);
        const Vec3 dir{static_cast<float>(k / 9 - 1), static_cast<float>(k / 3 % 3 - 1), static_cast<float>(k % 3 - 1)};
        if (trace::trace_ray(w.world, p, dir, 1440.0f)) sink.fetch_add(1, std::memory_order_relaxed);
    }, 64);
    platform::pool::for_each(c.water, [&](std::size_t i) {
        const Vec3 p = floors[i % floors.size()];
        if (trace::point_in_water(w.world, p)) sink.fetch_add(1, std::memory_order_relaxed);
    }, 256);
    benchmark::DoNotOptimize(sink.load());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_FfaSpawnPass(benchmark::State& st, const char* map) {
    const testworld::OaWorld* w = world_of(map);
    if (!w) {
        st.SkipWithError("map not installed");
        return;
    }
    SpawnTraceCounts counts;
    double pass = 0;
    std::int64_t runs = 0;
    std::size_t made = 0;
    for (auto _ : st) {
        Sim sim = w->sim;
        BakeStats stats(map);
        NoProgress progress;
        counts = {};
        auto t0 = std::chrono::steady_clock::now();
        synthesize_ffa_spawns(sim, w->world, PlayerHull{}, stats, progress, &counts);
        pass += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        made = stats.spawns_made;
        ++runs;
    }
    const double flat = flat_seconds(*w, counts);
    st.counters["spawns"] = static_cast<double>(made);
    st.counters["scans"] = static_cast<double>(counts.scans);
    st.counters["boxes"] = static_cast<double>(counts.boxes);
    st.counters["rays"] = static_cast<double>(counts.rays);
    st.counters["water"] = static_cast<double>(counts.water);
    st.counters["pass_s"] = pass / static_cast<double>(std::max<std::int64_t>(runs, 1));
    st.counters["flat_s"] = flat;
    st.counters["ratio"] = flat > 0 ? st.counters["pass_s"] / flat : 0.0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_FfaSpawnPass, oa_ctf4ish, "oa_ctf4ish")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_FfaSpawnPass, oa_bases5, "oa_bases5")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
