// The acoustics pass on the three largest OpenArena test worlds, against flat
// parallel loops of the same number of rays and box traces on the same world
// (rays of the enclosure and sight kinds from the pass's own probes, box
// sweeps of the floor-scan and narrow-test kinds). Counters: probes, edges,
// rays, boxes, the pass's seconds, the flat loops' seconds and their ratio.
// Skipped when the OpenArena packages are absent.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>

#include <benchmark/benchmark.h>

#include "platform/pool.hpp"
#include "zemt-bake/bake/acoustics.hpp"
#include "zemt-bake/tests/common_oa_world.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt-trace/vec.hpp"

using namespace zemt;
using namespace zemt::bake;
using zemt::trace::operator+;
using zemt::trace::operator-;

namespace {

const testworld::OaWorld* world_of(const std::string& name) {
    static std::map<std::string, std::optional<testworld::OaWorld>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        auto w = testworld::load_oa_world(name);
        it = cache.emplace(name, w && *w ? std::move(**w) : std::optional<testworld::OaWorld>{}).first;
    }
    return it->second ? &*it->second : nullptr;
}

// Half the box sweeps fall 4096 units from the top of the played area over a
// probe, as the floor scans do; half are 72-unit boxes moved beside a probe,
// as the narrow tests are.
double flat_seconds(const trace::SimWorld& w, const std::vector<LatticeProbe>& probes, std::uint64_t rays,
                    std::uint64_t boxes, float top) {
    if (probes.empty()) return 0.0;
    const PlayerHull hull;
    auto t0 = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> sink{0};
    platform::pool::for_each(rays, [&](std::size_t i) {
        const LatticeProbe& p = probes[i % probes.size()];
        const int k = static_cast<int>(i % 26) + (i % 26 >= 13 ? 1 : 0);
        Vec3 dir{static_cast<float>(k / 9 - 1), static_cast<float>(k / 3 % 3 - 1), static_cast<float>(k % 3 - 1)};
        auto hit = trace::trace_ray(w, p.pos, dir, (i & 1) ? 1440.0f : 640.0f);
        if (hit) sink.fetch_add(1, std::memory_order_relaxed);
    }, 256);
    platform::pool::for_each(boxes, [&](std::size_t i) {
        const LatticeProbe& p = probes[i % probes.size()];
        trace::TraceHit h;
        if (i & 1)
            h = trace::trace_box(w, hull.half, Vec3{p.pos.x, top, p.pos.z}, Vec3{p.pos.x, top - 4096.0f, p.pos.z},
                                 hull.skin);
        else
            h = trace::trace_box(w, Vec3{36, 36, 36}, p.pos - Vec3{0, 38, 0}, p.pos + Vec3{120, -38, 60}, hull.skin);
        if (h.fraction < 1.0f) sink.fetch_add(1, std::memory_order_relaxed);
    }, 256);
    benchmark::DoNotOptimize(sink.load());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_AcousticsPass(benchmark::State& st, const char* map) {
    const testworld::OaWorld* w = world_of(map);
    if (!w) {
        st.SkipWithError("map not installed");
        return;
    }
    auto teams = door_teams(w->sim);
    std::vector<Vec3> spawns;
    for (const auto& s : w->sim.spawns) spawns.push_back(s.pos);
    const Aabb area = testworld::oa_played_area(w->sim, w->bounds);
    AcousticLattice lat;
    double pass = 0;
    std::int64_t runs = 0;
    for (auto _ : st) {
        auto t0 = std::chrono::steady_clock::now();
        lat = group_acoustic_rooms(w->world, teams, spawns, PlayerHull{}, area.lo, area.hi, {});
        pass += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }
    const double flat = flat_seconds(w->world, lat.probes, lat.rays, lat.boxes, area.hi.y + 2.0f * PlayerHull{}.half.y);
    st.counters["probes"] = static_cast<double>(lat.probes.size());
    st.counters["edges"] = static_cast<double>(lat.edges.size());
    st.counters["rooms"] = static_cast<double>(lat.rooms.size());
    st.counters["rays"] = static_cast<double>(lat.rays);
    st.counters["boxes"] = static_cast<double>(lat.boxes);
    st.counters["pass_s"] = pass / static_cast<double>(std::max<std::int64_t>(runs, 1));
    st.counters["flat_s"] = flat;
    st.counters["ratio"] = flat > 0 ? st.counters["pass_s"] / flat : 0.0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_AcousticsPass, oa_ctf4ish, "oa_ctf4ish")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_AcousticsPass, am_underworks2, "am_underworks2")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_AcousticsPass, oacmpdm9, "oacmpdm9")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
