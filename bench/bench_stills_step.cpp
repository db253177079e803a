// The stills step of a full bake on a baked level, against the drawing and
// JPEG encoding it cannot do without, on the headless GPU (llvmpipe here):
//   BM_StillsStep         the step as the worker's bake runs it: the pose from
//                         default_shot_camera over the level in memory, then
//                         render_stills_on_gpu for thumb, wide and uhd (the
//                         level opened, uploaded, drawn, read back, the JPEGs)
//                         and store_shots_section into the level file
//   BM_OffscreenAndJpeg   the reference: render_stills_offscreen of the same
//                         sizes from the same pose, then encode_jpeg of each
//   BM_StepOverReference  the two in turn within each iteration; its counter
//                         "ratio" is the step's time over the reference's
// The level is ZEMT_BENCH_STILLS_LEVEL, else aggressor.zemt of
// ZEMT_TEST_LEVELS (a baked OpenArena map), else the generated frames level
// written to a file. Each benchmark draws once untimed first.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/frames_level.hpp"
#include "platform/testing.hpp"
#include "zemt-app/view/headless_gpu.hpp"
#include "zemt-app/view/stills_gpu.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/job/job_stills.hpp"
#include "zemt-bake/stills/shots.hpp"
#include "zemt-render/stills.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt;

struct StepBench {
    platform::testutil::TempDir dir;
    fs::path level_path;
    std::optional<Level> level;
    bool ready = false;
};

StepBench& step_bench() {
    static StepBench* b = [] {
        auto* out = new StepBench;
        fs::path source;
        if (const char* e = std::getenv("ZEMT_BENCH_STILLS_LEVEL"); e && *e) source = e;
        else if (const char* l = std::getenv("ZEMT_TEST_LEVELS"); l && *l && fs::exists(fs::path(l) / "aggressor.zemt"))
            source = fs::path(l) / "aggressor.zemt";
        out->level_path = out->dir / "stills-step.zemt";
        if (!source.empty()) {
            std::error_code ec;
            fs::copy_file(source, out->level_path, ec);
            if (ec) return out;
        } else {
            Level level = framesbench::generated_level();
            level.lighting = framesbench::generated_lighting();
            if (!write_level_file(out->level_path, level)) return out;
        }
        auto file = LevelFile::open(out->level_path);
        if (!file) return out;
        auto level = load_level(*file);
        if (!level) return out;
        out->level.emplace(std::move(*level));
        out->ready = static_cast<bool>(app::view::lend_headless_gpu());
        return out;
    }();
    return *b;
}

constexpr float kEye = 50.0f;

void step(StepBench& b) {
    app::worker::StillsAsk ask;
    ask.level = b.level_path;
    ask.level_name = b.level->name();
    ask.pose = bake::default_shot_camera(*b.level, ask.shots, kEye);
    auto stills = app::view::render_stills_on_gpu(ask);
    if (!stills) std::abort();
    auto stored = bake::store_shots_section(b.level_path, stills->stills);
    if (!stored) std::abort();
    benchmark::DoNotOptimize(stored->identity);
}

void reference(StepBench& b, const bake::Pose& p) {
    auto lease = app::view::lend_headless_gpu();
    if (!lease) std::abort();
    auto file = LevelFile::open(b.level_path);
    if (!file) std::abort();
    render::CameraPose pose;
    pose.pos = {p.pos[0], p.pos[1], p.pos[2]};
    pose.yaw = p.yaw;
    pose.pitch = p.pitch;
    pose.fov_x = p.fov_x;
    const std::vector<render::StillSize> sizes = {render::kThumbStill, render::kWideStill, render::kUhdStill};
    auto frames = render::render_stills_offscreen(lease->gpu(), *file, pose, sizes);
    if (!frames) std::abort();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto jpeg = bake::encode_jpeg(bake::RgbaImage{sizes[i].width, sizes[i].height, std::move((*frames)[i])});
        if (!jpeg) std::abort();
        benchmark::DoNotOptimize(jpeg->bytes.data());
    }
}

void BM_StillsStep(benchmark::State& state) {
    StepBench& b = step_bench();
    if (!b.ready || !b.level) return state.SkipWithError("no GPU or no level");
    step(b);
    for (auto _ : state) step(b);
}
BENCHMARK(BM_StillsStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OffscreenAndJpeg(benchmark::State& state) {
    StepBench& b = step_bench();
    if (!b.ready || !b.level) return state.SkipWithError("no GPU or no level");
    const bake::Pose pose = bake::default_shot_camera(*b.level, bake::ShotOptions{}, kEye);
    reference(b, pose);
    for (auto _ : state) reference(b, pose);
}
BENCHMARK(BM_OffscreenAndJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepOverReference(benchmark::State& state) {
    StepBench& b = step_bench();
    if (!b.ready || !b.level) return state.SkipWithError("no GPU or no level");
    const bake::Pose pose = bake::default_shot_camera(*b.level, bake::ShotOptions{}, kEye);
    step(b);
    reference(b, pose);
    double step_s = 0, ref_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        step(b);
        auto t1 = std::chrono::steady_clock::now();
        reference(b, pose);
        auto t2 = std::chrono::steady_clock::now();
        step_s += std::chrono::duration<double>(t1 - t0).count();
        ref_s += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = ref_s > 0 ? step_s / ref_s : 0;
    state.counters["step_ms"] = 1000 * step_s / double(state.iterations());
    state.counters["reference_ms"] = 1000 * ref_s / double(state.iterations());
}
BENCHMARK(BM_StepOverReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
