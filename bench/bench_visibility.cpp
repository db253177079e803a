// Sky visibility on the OpenArena test worlds (the grid over the played
// area, the sky colliders off) against a flat parallel loop of the same rays
// (those of the cells whose test box is free) on the same world; sun visibility of 4 million texels of a generated
// world (a floor under a field of pillars) against the same rays as plain
// trace_ray calls on the pool. Counters: rays, the pass's seconds, the flat
// loop's seconds and their ratio. The sky benchmarks skip when the
// OpenArena packages are absent.

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/pool.hpp"
#include "zemt-bake/bake/sky_visibility.hpp"
#include "zemt-bake/bake/sun_visibility.hpp"
#include "zemt-bake/tests/acoustics_worlds.hpp"
#include "zemt-bake/tests/common_oa_world.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt-trace/vec.hpp"

using namespace zemt;
using namespace zemt::bake;
using zemt::trace::operator+;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct SkyCase {
    testworld::OaWorld world;
    Aabb area;
    SkyGridPlan plan;
    std::vector<Vec3> open;  // the points of the cells whose test box is free: the ones that trace rays
};

const SkyCase* sky_case(const std::string& name) {
    static std::map<std::string, std::optional<SkyCase>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        std::optional<SkyCase> c;
        auto w = testworld::load_oa_world(name);
        if (w && *w) {
            c.emplace();
            c->world = std::move(**w);
            c->area = testworld::oa_played_area(c->world.sim, c->world.bounds);
            c->plan = *plan_sky_grid(c->area.lo, c->area.hi);
            // The pass's collider switch, kept for the whole run.
            for (std::size_t i = 0; i < c->world.sim.colliders.size(); ++i)
                if (c->world.sim.colliders[i].flags & (collider_flag::sky | collider_flag::nodraw))
                    trace::set_collider_enabled(c->world.world, static_cast<std::uint32_t>(i), false);
            const SkyGridPlan& g = c->plan;
            const Vec3 half = trace::splat(g.step / 4.0f);
            for (std::uint32_t z = 0; z < g.dims.z; ++z)
                for (std::uint32_t y = 0; y < g.dims.y; ++y)
                    for (std::uint32_t x = 0; x < g.dims.x; ++x) {
                        const Vec3 p = {g.origin.x + g.step * static_cast<float>(x), g.origin.y + g.step * static_cast<float>(y),
                                        g.origin.z + g.step * static_cast<float>(z)};
                        const Vec3 foot = {p.x, p.y - 2.0f * half.y, p.z};
                        if (!trace::trace_box(c->world.world, half, foot, foot, 0.0f).start_solid) c->open.push_back(p);
                    }
        }
        it = cache.emplace(name, std::move(c)).first;
    }
    return it->second ? &*it->second : nullptr;
}

// The 32 rays of every open cell, one pool item per ray.
double flat_sky_seconds(const SkyCase& c, const std::array<Vec3, kSkyRayCount>& dirs) {
    const std::uint64_t rays = c.open.size() * kSkyRayCount;
    std::atomic<std::uint64_t> sink{0};
    const auto t0 = std::chrono::steady_clock::now();
    platform::pool::for_each(rays, [&](std::size_t i) {
        const Vec3 p = c.open[i / kSkyRayCount];
        const Vec3 d = dirs[i % kSkyRayCount];
        if (trace::trace_ray(c.world.world, p, d, ray_exit_distance(p, d, c.area.lo, c.area.hi)))
            sink.fetch_add(1, std::memory_order_relaxed);
    }, 256);
    benchmark::DoNotOptimize(sink.load());
    return seconds_since(t0);
}

void BM_SkyVisibility(benchmark::State& st, const char* map) {
    const SkyCase* c = sky_case(map);
    if (!c) {
        st.SkipWithError("the OpenArena map is not installed (install the openarena packages)");
        return;
    }
    const auto dirs = sky_ray_directions();
    double pass = 0, flat = 0;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        auto values = sky_visibility_values(c->world.world, c->plan, dirs, c->area.lo, c->area.hi);
        pass += seconds_since(t0);
        benchmark::DoNotOptimize(values.data());
        flat += flat_sky_seconds(*c, dirs);
    }
    const double n = static_cast<double>(std::max<std::int64_t>(st.iterations(), 1));
    st.counters["cells"] = static_cast<double>(c->plan.cells());
    st.counters["rays"] = static_cast<double>(c->open.size() * kSkyRayCount);
    st.counters["pass_s"] = pass / n;
    st.counters["flat_s"] = flat / n;
    st.counters["ratio"] = flat > 0 ? pass / flat : 0.0;
    st.SetLabel(std::string(map) + ", step " + std::to_string(static_cast<int>(c->plan.step)));
}

// A floor 4096 units square under 24 x 24 pillars with a roof slab over a
// quarter of it; 2048 x 2048 texels on the floor facing up.
struct SunCase {
    trace::SimWorld world;
    std::vector<SunTexel> texels;
    Vec3 lo{-64, -64, -64}, hi{4160, 1024, 4160};
};

using testworld::box_collider;

const SunCase& sun_case() {
    static const SunCase c = [] {
        SunCase s;
        Sim sim;
        sim.colliders.push_back(box_collider({-64, -64, -64}, {4160, 0, 4160}));
        for (int i = 0; i < 24; ++i)
            for (int j = 0; j < 24; ++j) {
                const float x = 80.0f + static_cast<float>(i) * 170.0f, z = 80.0f + static_cast<float>(j) * 170.0f;
                sim.colliders.push_back(box_collider({x, 0, z}, {x + 40, 160.0f + static_cast<float>((i * 7 + j * 3) % 5) * 60, z + 40}));
            }
        sim.colliders.push_back(box_collider({0, 600, 0}, {2048, 640, 2048}));
        s.world = trace::build_sim_world(sim);
        const std::uint32_t n = 2048;
        s.texels.resize(std::size_t{n} * n);
        for (std::uint32_t y = 0; y < n; ++y)
            for (std::uint32_t x = 0; x < n; ++x) {
                SunTexel& t = s.texels[std::size_t{y} * n + x];
                t.covered = 1;
                t.position = {(static_cast<float>(x) + 0.5f) * 2.0f, 0.0f, (static_cast<float>(y) + 0.5f) * 2.0f};
                t.normal = {0, 1, 0};
            }
        return s;
    }();
    return c;
}

void BM_TexelSunVisibility(benchmark::State& st) {
    const SunCase& c = sun_case();
    Vec3 d{0.35f, 0.8f, 0.25f};
    trace::normalize(d);
    const auto rays = sun_rays(d);
    std::vector<std::uint8_t> out(c.texels.size(), 255);
    double pass = 0, flat = 0;
    for (auto _ : st) {
        auto t0 = std::chrono::steady_clock::now();
        texel_sun_visibility(c.texels, d, rays, c.lo, c.hi, c.world, out);
        pass += seconds_since(t0);
        benchmark::DoNotOptimize(out.data());
        // The same rays, one pool item per ray.
        std::atomic<std::uint64_t> sink{0};
        t0 = std::chrono::steady_clock::now();
        platform::pool::for_each(c.texels.size() * 4, [&](std::size_t i) {
            const SunTexel& t = c.texels[i / 4];
            const Vec3 start = t.position + t.normal;
            const Vec3 r = rays[i % 4];
            if (trace::trace_ray(c.world, start, r, ray_exit_distance(start, r, c.lo, c.hi)))
                sink.fetch_add(1, std::memory_order_relaxed);
        }, 256);
        flat += seconds_since(t0);
        benchmark::DoNotOptimize(sink.load());
    }
    const double n = static_cast<double>(std::max<std::int64_t>(st.iterations(), 1));
    st.counters["texels"] = static_cast<double>(c.texels.size());
    st.counters["pass_s"] = pass / n;
    st.counters["flat_s"] = flat / n;
    st.counters["ratio"] = flat > 0 ? pass / flat : 0.0;
}

BENCHMARK_CAPTURE(BM_SkyVisibility, oa_ctf4ish, "oa_ctf4ish")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_SkyVisibility, am_underworks2, "am_underworks2")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_SkyVisibility, oacmpdm9, "oacmpdm9")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_SkyVisibility, oacmpctf3, "oacmpctf3")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_TexelSunVisibility)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
