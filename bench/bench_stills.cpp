// Off-screen stills of the generated OpenArena-sized level (the frames
// benchmark's: 300,000 triangles, 200 textures, a 2048 x 2048 lightmap in
// gamma space) written to a level file, at the three preset sizes
// (512 x 288, 1920 x 816, 3840 x 2160) on llvmpipe:
//   BM_Stills             render_stills on an uploaded scene: per size a new
//                         "still" texture, render_frame, the wait and the
//                         rows read into the still's new bytes
//   BM_FramesNoReadback   the reference: render_frame into kept targets of the
//                         same sizes, then glFinish; nothing read back
//   BM_StillsUpload       the upload that render_stills_offscreen adds once per
//                         call: a Renderer and upload_scene from the file, glFinish
//   BM_StillsOffscreen    the whole render_stills_offscreen call
//   BM_StillsOverFrames   the two first ones in turn within each iteration (a
//                         loaded machine drifts less between them); its counter
//                         "ratio" is the stills' time over the frames' time,
//                         "cpu_ratio" the same of the process's CPU time (every
//                         thread, llvmpipe's rasterisers included) and
//                         "thread_cpu_ratio" of the calling thread's (the
//                         driver's command, vertex and copy work and the
//                         stills' own: steadier on a shared machine); the mean
//                         wall and thread times of each beside them
// Each benchmark draws once untimed first (llvmpipe compiles its shaders on
// first use).

#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/frames_level.hpp"
#include "platform/testing.hpp"
#include "zemt-render/frame.hpp"
#include "zemt-render/renderer.hpp"
#include "zemt-render/scene.hpp"
#include "zemt-render/stills.hpp"
#include "zemt/level_write.hpp"

namespace {

using namespace zemt;
using namespace zemt::render;

constexpr std::array<StillSize, 3> kPresets = {kThumbStill, kWideStill, kUhdStill};

struct Bench {
    platform::testutil::TempDir dir;
    std::optional<LevelFile> file;
    Gpu gpu;
    std::optional<Renderer> renderer;
    std::optional<GpuScene> scene;
    std::vector<GlObject> targets;  // one per preset, for the reference
};

CameraPose bench_pose() {
    CameraPose p;
    p.fov_x = 100;
    return p;
}

Bench& bench() {
    static Bench* b = [] {
        auto* out = new Bench;
        const auto& cell = shared_gpu();
        if (!cell) return out;
        out->gpu = *cell;
        Level level = framesbench::generated_level();
        level.lighting = framesbench::generated_lighting();
        const auto path = out->dir / "stills-bench.zemt";
        if (!write_level_file(path, level)) return out;
        auto file = LevelFile::open(path);
        if (!file) return out;
        out->file.emplace(std::move(*file));
        out->renderer.emplace(out->gpu);
        auto scene = upload_scene(*out->renderer, *out->file);
        if (!scene) return out;
        out->scene.emplace(std::move(*scene));
        auto use = out->gpu.use();
        for (const StillSize& s : kPresets) {
            GlObject t = make_gl_object(out->gpu, GlKind::Texture, "bench target", GL_TEXTURE_2D);
            glTextureStorage2D(t.name(), 1, GL_RGBA8, GLsizei(s.width), GLsizei(s.height));
            out->targets.push_back(std::move(t));
        }
        return out;
    }();
    return *b;
}

void finish(const Gpu& gpu) {
    auto use = gpu.use();
    glFinish();
}

double preset_pixels() {
    double n = 0;
    for (const StillSize& s : kPresets) n += double(s.width) * s.height;
    return n;
}

void stills(Bench& b) {
    auto got = render_stills(*b.renderer, *b.scene, bench_pose(), kPresets);
    if (!got) std::abort();
    benchmark::DoNotOptimize(got->back().data());
}

void BM_Stills(benchmark::State& state) {
    Bench& b = bench();
    if (!b.scene) return state.SkipWithError("no GPU or no level");
    stills(b);
    for (auto _ : state) stills(b);
    state.counters["Mpixel/s"] =
        benchmark::Counter(preset_pixels() * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Stills)->Unit(benchmark::kMillisecond)->UseRealTime();

void frames(Bench& b) {
    const Camera camera = still_camera(bench_pose());
    for (size_t i = 0; i < kPresets.size(); ++i)
        render_frame(*b.renderer, &*b.scene, camera, {}, b.targets[i].name(), kPresets[i].width, kPresets[i].height);
    finish(b.gpu);
}

void BM_FramesNoReadback(benchmark::State& state) {
    Bench& b = bench();
    if (!b.scene) return state.SkipWithError("no GPU or no level");
    frames(b);
    for (auto _ : state) frames(b);
    state.counters["Mpixel/s"] =
        benchmark::Counter(preset_pixels() * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramesNoReadback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StillsUpload(benchmark::State& state) {
    Bench& b = bench();
    if (!b.scene) return state.SkipWithError("no GPU or no level");
    for (auto _ : state) {
        auto use = b.gpu.use();
        Renderer r(b.gpu);
        auto scene = upload_scene(r, *b.file);
        if (!scene) std::abort();
        glFinish();
    }
}
BENCHMARK(BM_StillsUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StillsOffscreen(benchmark::State& state) {
    Bench& b = bench();
    if (!b.scene) return state.SkipWithError("no GPU or no level");
    for (auto _ : state) {
        auto got = render_stills_offscreen(b.gpu, *b.file, bench_pose(), kPresets);
        if (!got) std::abort();
        benchmark::DoNotOptimize(got->back().data());
    }
}
BENCHMARK(BM_StillsOffscreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StillsOverFrames(benchmark::State& state) {
    Bench& b = bench();
    if (!b.scene) return state.SkipWithError("no GPU or no level");
    stills(b);
    frames(b);
    // Wall time, the process's CPU time (every thread, llvmpipe's included)
    // and this thread's (the driver's command and copy work and ours).
    const auto times = [] {
        timespec wall{}, process{}, thread{};
        clock_gettime(CLOCK_MONOTONIC, &wall);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
        const auto s = [](const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) * 1e-9; };
        return std::array<double, 3>{s(wall), s(process), s(thread)};
    };
    std::array<double, 3> in_stills{}, in_frames{};
    for (auto _ : state) {
        const auto t0 = times();
        stills(b);
        const auto t1 = times();
        frames(b);
        const auto t2 = times();
        for (size_t k = 0; k < 3; ++k) {
            in_stills[k] += t1[k] - t0[k];
            in_frames[k] += t2[k] - t1[k];
        }
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const auto over = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    state.counters["ratio"] = over(in_stills[0], in_frames[0]);
    state.counters["cpu_ratio"] = over(in_stills[1], in_frames[1]);
    state.counters["thread_cpu_ratio"] = over(in_stills[2], in_frames[2]);
    state.counters["stills_ms"] = in_stills[0] * 1e3 / n;
    state.counters["frames_ms"] = in_frames[0] * 1e3 / n;
    state.counters["stills_thread_ms"] = in_stills[2] * 1e3 / n;
    state.counters["frames_thread_ms"] = in_frames[2] * 1e3 / n;
}
BENCHMARK(BM_StillsOverFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
