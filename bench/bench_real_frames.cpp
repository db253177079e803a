// Frames of real OpenArena levels (baked by the `levels` tests into
// <build>/test-levels, or $ZEMT_TEST_LEVELS) on the device open_gpu gives,
// llvmpipe without a GPU, at 1600 x 960 in "Lit", from the level's start
// pose (its first camera, else its first spawn raised 50 units):
//   BM_RealFrame/<level>/<anisotropy>  the material sampler at 8 (as a
//       hardware device has it: the frames before the software cap) and at
//       the renderer's own value on this device (1 on llvmpipe: after)
//   BM_RealFrameLookingDown/<level>/<anisotropy>  the same with the camera
//       pitched 20 degrees down, so the floor fills the lower view at a
//       grazing angle (the case the cap is for)
// Each benchmark draws one untimed frame first (llvmpipe compiles its
// shaders on first use); every iteration ends with glFinish.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "zemt-render/frame.hpp"
#include "zemt-render/renderer.hpp"
#include "zemt-render/scene.hpp"
#include "zemt/file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt;
using namespace zemt::render;

constexpr std::uint32_t kWidth = 1600, kHeight = 960;
const char* const kLevels[] = {"aggressor", "wrackdm17"};

// $ZEMT_TEST_LEVELS, else the build tree's test-levels folder beside this
// program's bench folder.
fs::path levels_folder() {
    if (const char* env = std::getenv("ZEMT_TEST_LEVELS"); env && *env) return env;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path().parent_path() / "test-levels";
}

struct Loaded {
    std::optional<GpuScene> scene;
    Camera start;
};

struct Bench {
    std::optional<Gpu> gpu;
    std::optional<Renderer> renderer;
    std::map<std::string, Loaded> levels;
    GlObject target;
};

Bench& bench() {
    static Bench* b = [] {
        auto* out = new Bench;
        const auto& cell = shared_gpu();
        if (!cell) return out;
        out->gpu = *cell;
        out->renderer.emplace(*out->gpu);
        auto use = out->gpu->use();
        out->target = make_gl_object(*out->gpu, GlKind::Texture, "bench target", GL_TEXTURE_2D);
        glTextureStorage2D(out->target.name(), 1, GL_RGBA8, kWidth, kHeight);
        return out;
    }();
    return *b;
}

// The level's scene and start pose, loaded once; none when it is missing.
Loaded* level(Bench& b, const std::string& name) {
    if (auto it = b.levels.find(name); it != b.levels.end()) return it->second.scene ? &it->second : nullptr;
    Loaded& l = b.levels[name];
    auto file = LevelFile::open(levels_folder() / (name + ".zemt"));
    if (!file) return nullptr;
    auto scene = upload_scene(*b.renderer, *file);
    if (!scene) return nullptr;
    const SceneFacts& f = *scene;
    l.start.fov_x = 100;
    if (!f.camera_poses.empty()) {
        const CameraPose& c = f.camera_poses.front();
        l.start.pos = {c.pos[0], c.pos[1], c.pos[2]};
        l.start.yaw = c.yaw, l.start.pitch = c.pitch, l.start.roll = c.roll, l.start.fov_x = c.fov_x;
    } else if (!f.spawn_points.empty()) {
        const SpawnPoint& s = f.spawn_points.front();
        l.start.pos = {s.pos[0], s.pos[1] + 50.0, s.pos[2]};
        l.start.yaw = s.yaw;
    }
    l.scene.emplace(std::move(*scene));
    return &l;
}

void run(benchmark::State& state, double pitch) {
    Bench& b = bench();
    if (!b.gpu) return state.SkipWithError("no GPU");
    const std::string name = kLevels[state.range(0)];
    Loaded* l = level(b, name);
    if (!l) return state.SkipWithError(("no " + name + ".zemt in " + levels_folder().string() +
                                        " (the levels tests bake it)").c_str());
    const float made = b.renderer->samplers[kMaterialSampler] ? material_anisotropy(b.gpu->caps) : 1.0f;
    const float aniso = state.range(1) == 0 ? kMaterialAnisotropy : made;
    const GLuint sampler = b.renderer->samplers[kMaterialSampler]->name();
    auto set_aniso = [&](float a) {
        auto use = b.gpu->use();
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, a);
    };
    Camera c = l->start;
    if (pitch != 0) c.pitch = pitch;
    set_aniso(aniso);
    auto frame = [&] {
        FrameOptions o;
        if (render_frame(*b.renderer, &*l->scene, c, o, b.target.name(), kWidth, kHeight))
            read_exposure(*b.renderer, *l->scene);
        auto use = b.gpu->use();
        glFinish();
    };
    frame();
    for (auto _ : state) frame();
    set_aniso(made);
    state.SetLabel(name + (state.range(1) == 0 ? ", anisotropy 8 (before the cap)"
                                               : ", anisotropy " + std::to_string(int(aniso)) + " (" +
                                                     b.gpu->adapter_name + ", after)"));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = double(b.renderer->stats.triangles);
}

void BM_RealFrame(benchmark::State& state) { run(state, 0); }
void BM_RealFrameLookingDown(benchmark::State& state) { run(state, -20); }

BENCHMARK(BM_RealFrame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"level", "capped"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_RealFrameLookingDown)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"level", "capped"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
