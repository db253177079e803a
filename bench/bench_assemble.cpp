// Level assembly without post passes on a generated scene (4 million face
// vertices in quads over a 16000-unit square, 200,000 box brushes, 20,000
// props of 100 models with collision models) on all pool threads, against a
// memcpy of the scene's vertex and index bytes in the same run, into a warm
// buffer and into memory allocated for each run. The scene is copied outside
// the timed region; call_ms is the last run's assembly alone, and <label>_ms
// the time from a stage's first report to the next stage's. The counter peak_over_scene is the
// process's resident high-water mark during assembly, less the resident size
// before the scene copy was made, over the scene's bytes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "zemt-bake/assemble/assemble.hpp"

namespace zb = zemt::bake;

namespace {

constexpr int kQuadsPerSide = 1000;  // 1,000,000 quads, 4,000,000 vertices
constexpr float kQuad = 16.0f;
constexpr int kBrushes = 200000;
constexpr int kProps = 20000;
constexpr int kPropModels = 100;

zb::IrVertex vertex(float x, float y, float z, float u, float v) {
    zb::IrVertex out;
    out.position = {x, y, z};
    out.normal = {0, 0, 1};
    out.uv = {u, v};
    out.color = {200, 180, 160, 255};
    return out;
}

std::vector<zb::IrPlane> box_planes(float x0, float y0, float z0, float x1, float y1, float z1) {
    return {{{1, 0, 0}, x1}, {{-1, 0, 0}, -x0}, {{0, 1, 0}, y1}, {{0, -1, 0}, -y0}, {{0, 0, 1}, z1}, {{0, 0, -1}, -z0}};
}

zb::IrScene make_scene() {
    zb::IrScene s;
    s.name = "generated";
    for (int m = 0; m < 4; ++m) {
        zemt::Material mat;
        mat.name = "m" + std::to_string(m);
        if (m == 3) {
            mat.kind.blend = zemt::BlendMode::Alpha;
            mat.kind.depth_write = false;
        }
        s.materials.push_back(mat);
    }
    s.material_flags = {0, 0, 0, 0};
    zemt::Image tex;
    tex.width = tex.height = 1;
    tex.encoding = zemt::ImageEncoding::Rgba8;
    tex.mips = tex.layers = 1;
    tex.bytes.assign(4, std::byte{255});
    s.images = {tex};

    zb::IrModel world;
    const float side = kQuadsPerSide * kQuad;
    world.bounds = {0, 0, -64, side, side, 512};
    world.faces.reserve(static_cast<std::size_t>(kQuadsPerSide) * kQuadsPerSide);
    for (int j = 0; j < kQuadsPerSide; ++j)
        for (int i = 0; i < kQuadsPerSide; ++i) {
            const float x = i * kQuad, y = j * kQuad;
            zb::IrFace f;
            f.vertices = {vertex(x, y, 0, 0, 0), vertex(x + kQuad, y, 0, 1, 0), vertex(x + kQuad, y + kQuad, 0, 1, 1),
                          vertex(x, y + kQuad, 0, 0, 1)};
            f.indices = {0, 1, 2, 0, 2, 3};
            f.material = static_cast<std::uint32_t>((i / 7 + j / 5) % 4);
            f.lightmap_mode = zb::kLightmapNone;
            f.normal_hint = {0, 0, 1};
            f.has_normal_hint = 1;
            world.faces.push_back(std::move(f));
        }
    world.brushes.reserve(kBrushes);
    for (int b = 0; b < kBrushes; ++b) {
        const float x = static_cast<float>((b * 37) % 16000), y = static_cast<float>((b * 101) % 16000);
        zb::IrBrush brush;
        brush.planes = box_planes(x, y, 0, x + 32, y + 32, 64 + static_cast<float>(b % 7) * 8);
        brush.flags = static_cast<std::uint32_t>(b % 3 == 0 ? 2 : 0);
        world.brushes.push_back(std::move(brush));
    }
    s.models.push_back(std::move(world));
    s.instances.push_back({});

    for (int m = 0; m < kPropModels; ++m) {
        zb::IrPropModel pm;
        pm.name = "prop" + std::to_string(m);
        zb::IrSurface surf;
        surf.vertices = {vertex(0, 0, 0, 0, 0), vertex(16, 0, 0, 1, 0), vertex(16, 16, 0, 1, 1), vertex(0, 16, 16, 0, 1)};
        surf.indices = {0, 1, 2, 0, 2, 3};
        pm.surfaces = {surf};
        pm.lods = {{0, 1, 1000}};
        s.prop_models.push_back(std::move(pm));
        zb::IrCollisionModel cm;
        cm.points = {{0, 0, 0}, {16, 0, 0}, {16, 16, 0}, {0, 16, 16}};
        cm.triangles = {{0, 1, 2}, {0, 2, 3}};
        s.collision_models.push_back(std::move(cm));
    }
    for (int p = 0; p < kProps; ++p) {
        zb::IrProp prop;
        prop.kind = zb::kPropWithCollider;
        prop.model = static_cast<std::uint32_t>(p % kPropModels);
        prop.collision_model = prop.model;
        prop.position = {static_cast<float>((p * 53) % 16000), static_cast<float>((p * 71) % 16000), 0};
        prop.rotation = {zb::Vec3f{0, 1, 0}, zb::Vec3f{-1, 0, 0}, zb::Vec3f{0, 0, 1}};
        s.props.push_back(prop);
    }
    return s;
}

const zb::IrScene& scene_template() {
    static const zb::IrScene s = make_scene();
    return s;
}

std::uint64_t vertex_bytes(const zb::IrScene& s) {
    std::uint64_t n = 0;
    for (const auto& m : s.models)
        for (const auto& f : m.faces) n += f.vertices.size() * sizeof(zb::IrVertex) + f.indices.size() * 4;
    return n;
}

std::uint64_t scene_bytes(const zb::IrScene& s) {
    std::uint64_t n = vertex_bytes(s);
    for (const auto& m : s.models) {
        n += m.faces.size() * sizeof(zb::IrFace);
        for (const auto& b : m.brushes) n += sizeof(zb::IrBrush) + b.planes.size() * sizeof(zb::IrPlane);
    }
    n += s.props.size() * sizeof(zb::IrProp);
    return n;
}

// Resident and high-water sizes of the process in bytes.
std::uint64_t status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string want = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(want, 0) == 0) return std::stoull(line.substr(want.size())) * 1024;
    return 0;
}

void reset_high_water() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

// Keeps the wall time from the start of each label to the start of the next.
class StageTimes final : public zb::StageProgress {
public:
    std::vector<std::pair<std::string, double>> stages;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    void report(std::string_view label, float) override {
        const auto now = std::chrono::steady_clock::now();
        if (!stages.empty()) stages.back().second += std::chrono::duration<double>(now - last).count();
        if (stages.empty() || stages.back().first != label) stages.emplace_back(std::string(label), 0.0);
        last = now;
    }
    void finish() { report("", 0.0f); }
};

class NoSky final : public zb::SkySource {
public:
    std::optional<zb::SkyCandidate> counterpart_sky(bool, std::string_view) override { return std::nullopt; }
    platform::Result<zb::CubeFaces> load_sky(std::string_view, std::uint32_t) override {
        return platform::fail("no sky");
    }
};

void BM_MemcpyVertexAndIndexBytes(benchmark::State& state) {
    const zb::IrScene& s = scene_template();
    const std::uint64_t bytes = vertex_bytes(s);
    std::vector<std::byte> dst(bytes);
    for (auto _ : state) {
        std::byte* out = dst.data();
        for (const auto& m : s.models)
            for (const auto& f : m.faces) {
                std::memcpy(out, f.vertices.data(), f.vertices.size() * sizeof(zb::IrVertex));
                out += f.vertices.size() * sizeof(zb::IrVertex);
                std::memcpy(out, f.indices.data(), f.indices.size() * 4);
                out += f.indices.size() * 4;
            }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpyVertexAndIndexBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same copy into memory allocated for each run, as a level's own buffers
// are: the first write of every page costs a page fault.
void BM_MemcpyIntoFreshMemory(benchmark::State& state) {
    const zb::IrScene& s = scene_template();
    const std::uint64_t bytes = vertex_bytes(s);
    for (auto _ : state) {
        std::unique_ptr<std::byte[]> dst(new std::byte[bytes]);
        std::byte* out = dst.get();
        for (const auto& m : s.models)
            for (const auto& f : m.faces) {
                std::memcpy(out, f.vertices.data(), f.vertices.size() * sizeof(zb::IrVertex));
                out += f.vertices.size() * sizeof(zb::IrVertex);
                std::memcpy(out, f.indices.data(), f.indices.size() * 4);
                out += f.indices.size() * 4;
            }
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpyIntoFreshMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AssembleNoPost(benchmark::State& state) {
    const zb::IrScene& tmpl = scene_template();
    const std::uint64_t bytes = scene_bytes(tmpl);
    zb::Options options = zb::options_default();
    options.no_post = true;
    double worst_peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::uint64_t before = status_kib("VmRSS");
        zb::IrScene copy = tmpl;
        reset_high_water();
        StageTimes progress;
        NoSky sky;
        zb::BakeStats stats;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        auto level = zb::assemble(std::move(copy), sky, options, stats, progress);
        const auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        state.counters["call_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
        progress.finish();
        for (const auto& [label, seconds] : progress.stages)
            if (!label.empty()) state.counters[label + "_ms"] = seconds * 1000.0;
        if (!level) {
            state.SkipWithError(level.error().to_string().c_str());
            break;
        }
        const std::uint64_t peak = status_kib("VmHWM");
        worst_peak = std::max(worst_peak, static_cast<double>(peak - std::min(peak, before)) / static_cast<double>(bytes));
        benchmark::DoNotOptimize(level->level.geometry.vertices.data());
        level = platform::Result<zb::AssembledLevel>();
        state.ResumeTiming();
    }
    state.counters["scene_mib"] = static_cast<double>(bytes) / 1048576.0;
    state.counters["peak_over_scene"] = worst_peak;
}
BENCHMARK(BM_AssembleNoPost)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
