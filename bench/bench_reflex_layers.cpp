// A layered floor: the synthetic dm1 with its floor brush written 5,001
// times, each copy 0.01 units above the last, baked with the default preset
// on 4 pool threads as the worker bakes it: the level, then its stills from
// the bake's pose by the built-in renderer (on a software device; past the
// stills' layer limit they are left out with a note, as here). The target is
// under 20 s for the whole. In the same run: the one-floor map baked alike,
// and the minimap raster of the layered level with and without passing over
// covered tiles (off: every triangle looks at its whole box, as it did).
// Counters: bake_ms (the level) and stills_ms (the stills step).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/assemble/minimap.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/stills/shots.hpp"
#include "zemt-bake/tests/reflex_layers.hpp"
#include "zemt-render/stills.hpp"
#include "zemt/level/shots.hpp"

namespace {

namespace zb = zemt::bake;
using Clock = std::chrono::steady_clock;

constexpr unsigned kThreads = 4;

const platform::testutil::TempDir& install() {
    static const platform::testutil::TempDir& dir = [] -> const platform::testutil::TempDir& {
        static const platform::testutil::TempDir d;
        reflextest::write_synthetic_install(d.path());
        reflextest::write_text(d.path() / "maps" / "one.map", reflextest::layered_dm1(1));
        reflextest::write_text(d.path() / "maps" / "layered.map", reflextest::layered_dm1(5001));
        return d;
    }();
    return dir;
}

zb::Options default_options(const std::string& map) {
    zb::Options options;
    zb::apply_preset(options, zb::BakePreset::Default);
    options.map = map;
    return options;
}

// The stills are drawn apart, as the worker's renderer draws them.
platform::Result<zb::BakedLevel> bake_level(const std::string& map) {
    return reflextest::bake_default(install().path(), map);
}

// The stills of the default presets from the bake's pose; false when they
// were left out (or the device failed), which a bake notes.
bool draw_stills(const zemt::Level& level) {
    const auto& gpu = zemt::render::shared_gpu();
    if (!gpu) return false;
    const zb::Options options = default_options("");
    const zb::Pose pose = zb::default_shot_camera(level, options.shots, options.player_eye);
    zemt::render::CameraPose camera;
    camera.pos = {pose.pos[0], pose.pos[1], pose.pos[2]};
    camera.yaw = pose.yaw;
    camera.pitch = pose.pitch;
    camera.roll = pose.roll;
    camera.fov_x = pose.fov_x;
    std::vector<zemt::render::StillSize> sizes;
    for (const zemt::ShotPreset p : options.shots.presets)
        if (auto size = zemt::shot_preset_size(p)) sizes.push_back({size->width, size->height});
    auto stills = zemt::render::render_stills_offscreen(*gpu, level, camera, sizes);
    if (stills) benchmark::DoNotOptimize(stills->data());
    return stills.has_value();
}

void BM_LayeredBake(benchmark::State& state, const std::string& map) {
    platform::pool::set_threads(kThreads);
    double bake_ms = 0.0, stills_ms = 0.0;
    bool drawn = false;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto baked = bake_level(map);
        const auto baked_at = Clock::now();
        if (!baked) {
            state.SkipWithError(baked.error().to_string().c_str());
            break;
        }
        drawn = draw_stills(baked->level);
        bake_ms += std::chrono::duration<double, std::milli>(baked_at - start).count();
        stills_ms += std::chrono::duration<double, std::milli>(Clock::now() - baked_at).count();
    }
    platform::pool::set_threads(0);
    const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["bake_ms"] = benchmark::Counter(bake_ms / n);
    state.counters["stills_ms"] = benchmark::Counter(stills_ms / n);
    state.SetLabel(map + (drawn ? ", stills drawn" : ", stills left out"));
}

void BM_LayeredMinimap(benchmark::State& state) {
    static const auto level = bake_level("layered");
    if (!level) {
        state.SkipWithError(level.error().to_string().c_str());
        return;
    }
    const bool floors = state.range(0) != 0;
    platform::pool::set_threads(kThreads);
    zb::testing::set_minimap_floors(floors);
    for (auto _ : state) {
        auto r = zb::raster_minimap(level->level, {}, zb::MinimapOptions{512, 3}, [](float) {});
        if (!r || !*r) {
            state.SkipWithError("no minimap");
            break;
        }
        benchmark::DoNotOptimize((*r)->minimap.image.bytes.data());
    }
    zb::testing::set_minimap_floors(true);
    platform::pool::set_threads(0);
    state.SetLabel(floors ? "passing over covered tiles" : "every triangle's whole box (reference)");
}

}  // namespace

BENCHMARK_CAPTURE(BM_LayeredBake, layered, std::string("layered"))->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_LayeredBake, one_floor, std::string("one"))->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LayeredMinimap)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
