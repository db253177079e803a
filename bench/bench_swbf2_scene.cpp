// The Star Wars Battlefront II scene builder: `build_swbf2_scene` over a
// generated map (1,024 terrain patches, 2,000 placed objects of 150 classes,
// each class a 2,000-triangle model with a 200-triangle collision mesh and a
// box primitive, 300 DXT textures of 256 x 256 with their mips in
// common.lvl, a dome sky and lights), textures kept as sizes; against
// reading the same two files, `decode_bc_mip_rgba8` of every texture's
// level 0 and the same weld, hull and extrusion calls on every placed
// collision mesh, in the same run. The install is written once to a
// temporary folder; both timings read files from the page cache. Each runs
// with the whole pool (argument 0) and with one thread (argument 1).
//
// Also the whole bake (mount, scene, assembly with its post passes) of both
// maps of the tests' synthetic install, fast and default preset, against
// reading the install's level files and decoding its DXT1 texture's level 0
// with the level library, in the same run.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_bake.hpp"
#include "bench/swbf2_generated.hpp"
#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/bake/soups.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/swbf2/install.hpp"
#include "zemt-bake/swbf2/scene.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"
#include "zemt-bake/tests/swbf2_install_writer.hpp"
#include "zemt/bc/image.hpp"

namespace {

namespace fs = std::filesystem;
namespace sw = zemt::bake::swbf2;
namespace zb = zemt::bake;
using namespace swbf2test;
using namespace swbf2bench;

constexpr int kObjects = 2000, kClasses = 150, kTextures = 300, kPatches = 1024;
constexpr int kModelTriangles = 2000, kCollisionSide = 10;  // 10 x 10 quads: 200 triangles

// A class's collision mesh as the generator laid it out.
struct MeshSpec {
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::vector<std::uint16_t>> polygons;
};

struct Placement {
    int klass;
    std::array<float, 3> position;
};

struct Corpus {
    fs::path dir;
    sw::Swbf2Install install;
    std::vector<TextureLevel> levels;
    std::vector<MeshSpec> meshes;        // by class
    std::vector<Placement> placements;   // every placed object
    std::uint64_t bytes = 0;
};

// A model of two strip segments of 1,000 triangles each, two textures.
Buf model(int i, std::uint32_t& x) {
    std::vector<SegmentSpec> segments(2);
    for (std::size_t k = 0; k < segments.size(); ++k) {
        SegmentSpec& s = segments[k];
        s.flags = 2 | 32 | 512;
        s.material = MaterialSpec{.flags = k == 0 ? 1u : 4u};
        s.textures = {{0, "tex" + std::to_string((2 * i + int(k)) % kTextures)}};
        const int n = kModelTriangles / 2 + 2;
        for (int v = 0; v < n; ++v) {
            const float a = float(next(x) % 1000) / 100, b = float(next(x) % 1000) / 100;
            s.vertices.push_back({{a, b, float(v % 97)}, {0, 1, 0}, {}, {a / 10, b / 10}});
            s.strip.push_back(std::uint16_t(v));
        }
    }
    return model_chunk("model" + std::to_string(i), segments, {0, 0, 0, 10, 10, 97});
}

// A rolling height field of 11 x 11 points, two triangles a quad.
MeshSpec collision_mesh(int i) {
    MeshSpec m;
    const int n = kCollisionSide + 1;
    for (int z = 0; z < n; ++z)
        for (int xx = 0; xx < n; ++xx)
            m.vertices.push_back({float(xx), float((xx * 7 + z * 3 + i) % 5) * 0.5f, float(z)});
    for (int z = 0; z < kCollisionSide; ++z)
        for (int xx = 0; xx < kCollisionSide; ++xx) {
            const auto a = std::uint16_t(z * n + xx);
            m.polygons.push_back({a, std::uint16_t(a + n), std::uint16_t(a + 1)});
            m.polygons.push_back({std::uint16_t(a + 1), std::uint16_t(a + n), std::uint16_t(a + n + 1)});
        }
    return m;
}

Buf collision(int i, const MeshSpec& m) {
    std::vector<Buf> leaves;
    for (const auto& p : m.polygons) leaves.push_back(leaf_chunk(p));
    return collision_chunk("model" + std::to_string(i), std::uint32_t(m.vertices.size()), m.vertices,
                           node("TREE", leaves), 0x01);
}

Buf terrain() {
    TerrainSpec t{.name = "map1", .unit = 8, .grid_size = 256, .layers = {"tex0", "tex1", "tex2"}};
    for (int p = 0; p < kPatches; ++p) {
        PatchSpec patch{.layers = {std::uint8_t(p % 3), 1}};
        for (int z = 0; z < 9; ++z)
            for (int xx = 0; xx < 9; ++xx)
                patch.vertices.push_back({{float(xx) * 8, float((p + xx + z) % 7), float(z) * 8}, {0, 1, 0}, {10, 20, 30}});
        t.patches.push_back(std::move(patch));
    }
    return terrain_chunk(t);
}

Buf world(std::string_view name, int first, int count, std::vector<Placement>& placements) {
    WorldSpec w{.name = std::string(name), .terrain = "map1", .sky = "sky1"};
    for (int i = first; i < first + count; ++i) {
        const std::array<float, 3> p{float(i % 100) * 12, 0, float(i / 100) * 12};
        const int klass = i % kClasses;
        w.objects.push_back({.class_name = "model" + std::to_string(klass), .name = "obj" + std::to_string(i),
                             .xfrm = {1, 0, 0, 0, 1, 0, 0, 0, 1, p[0], p[1], p[2]},
                             .properties = {{name_hash("Team"), "1"}, {name_hash("Label"), "x"}}});
        placements.push_back({klass, p});
    }
    return world_chunk(w);
}

const Corpus& corpus() {
    static const Corpus c = [] {
        std::uint32_t x = 2463534242u;
        Corpus out;
        Buf common_root;
        for (int i = 0; i < kTextures; ++i) {
            const Buf t = texture(i, x);
            const std::string_view text(reinterpret_cast<const char*>(t.data()), t.size());
            out.levels.push_back({8 + common_root.size() + text.find("BODY") + 8, i % 2 == 1});
            put(common_root, t);
        }
        Buf root = cat({terrain(), world("map1", 0, kObjects / 2, out.placements),
                        sublevel(name_hash("map1_conquest"), world("map1_conquest", kObjects / 2, kObjects / 2, out.placements)),
                        sky_chunk({.name = "sky1", .dome_texture = "tex0", .fog_colour = {0.5f, 0.5f, 0.5f}, .fog_range = {10, 400}}),
                        lights_chunk({.lights = {{.name = "sun", .type = 1, .rotation = {0.9f, 0.3f, 0.1f, 0}},
                                                 {.name = "lamp", .position = {1, 2, 3}, .range = 10}},
                                      .sun = "sun", .ambient1 = {0.2f, 0.2f, 0.2f}, .ambient2 = {0.3f, 0.3f, 0.3f}})});
        for (int i = 0; i < kClasses; ++i) {
            out.meshes.push_back(collision_mesh(i));
            put(root, model(i, x));
            put(root, collision(i, out.meshes.back()));
            put(root, primitives_chunk("model" + std::to_string(i), {{.name = "p", .shape = 4, .dims = {1, 2, 1}}}));
        }
        const Buf map = ucfb_file(root);
        const Buf common = ucfb_file(common_root);
        out.bytes = map.size() + common.size();
        out.dir = fs::temp_directory_path() / ("zemt-bench-swbf2-scene-" + std::to_string(::getpid()));
        write_install(out.dir, InstallSpec{.core = "", .ingame = "", .common_bytes = common,
                                           .maps = {{"map1", "map1.lvl", map}}});
        auto install = sw::resolve_swbf2_install(out.dir.native());
        if (!install) std::abort();
        out.install = std::move(*install);
        return out;
    }();
    return c;
}

// Times `once` (false: the run failed and reported why) with the pool the
// benchmark's argument asks for: 0 the whole pool, else that many threads.
template <typename F>
void time_on_pool(benchmark::State& state, F&& once) {
    const auto loop = [&] {
        for (auto _ : state)
            if (!once()) break;
    };
    if (state.range(0) == 0) loop();
    else platform::pool::with_threads(static_cast<unsigned>(state.range(0)), loop);
}

void BM_Swbf2BuildScene(benchmark::State& state) {
    const Corpus& c = corpus();
    zb::Options options = zb::options_default();
    options.map = "map1";
    const zb::TextureFit fit = zb::testing::sizes_only_fit();
    std::size_t hulls = 0;
    time_on_pool(state, [&] {
        zb::BakeStats stats("map1");
        zb::NoProgress progress;
        auto built = sw::build_swbf2_scene(c.install, options, stats, progress, fit);
        if (!built) {
            state.SkipWithError(built.error().to_string().c_str());
            return false;
        }
        if (built->scene.props.size() != kObjects || built->scene.images.size() < kTextures) {
            state.SkipWithError("the scene is short of props or textures");
            return false;
        }
        hulls = built->scene.models.at(0).mesh_hulls.size();
        benchmark::DoNotOptimize(built->scene.models.data());
        return true;
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
    state.counters["hulls"] = static_cast<double>(hulls);
    state.counters["mib"] = static_cast<double>(c.bytes) / (1 << 20);
}

void BM_Swbf2ReadDecodeAndHullReference(benchmark::State& state) {
    const Corpus& c = corpus();
    std::size_t hulls = 0;
    time_on_pool(state, [&] {
        auto map = platform::read_file(c.install.maps.at("map1"), c.bytes);
        auto common = platform::read_file(c.install.shared.at(0), c.bytes);
        if (!map || !common) {
            state.SkipWithError("read failed");
            return false;
        }
        std::size_t decoded = 0;
        for (const TextureLevel& l : c.levels) {
            const auto blocks = std::span<const std::byte>(*common).subspan(l.offset, l.bc3 ? 65536 : 32768);
            auto px = zemt::bc::decode_bc_mip_rgba8(l.bc3 ? zemt::bc::BcFormat::Bc3 : zemt::bc::BcFormat::Bc1, 256, 256,
                                                    blocks);
            if (!px) {
                state.SkipWithError(px.error().to_string().c_str());
                return false;
            }
            decoded += px->size();
        }
        hulls = 0;
        for (const Placement& p : c.placements) {
            const MeshSpec& m = c.meshes[std::size_t(p.klass)];
            std::vector<zb::Vec3f> points;
            points.reserve(m.vertices.size());
            for (const auto& v : m.vertices)
                points.push_back({(v[0] + p.position[0]) * 32, (v[2] + p.position[2]) * 32, (v[1] + p.position[1]) * 32});
            std::vector<zb::SoupTriangle> triangles;
            for (const auto& poly : m.polygons) triangles.push_back({poly[0], poly[1], poly[2]});
            zb::weld_vertices(points, triangles);
            for (const zb::HullPolygon& piece : zb::build_hulls(points, triangles, zb::HullSettings{}))
                if (zb::extrude_polygon_hull(points, piece, 0, zemt::ColliderKind::Mesh)) ++hulls;
        }
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(hulls);
        return true;
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
    state.counters["hulls"] = static_cast<double>(hulls);
}

// The synthetic install, written once.
const fs::path& synthetic_root() {
    static const fs::path root = [] {
        const fs::path r = fs::temp_directory_path() / ("zemt-bench-swbf2-synthetic-" + std::to_string(::getpid()));
        write_synthetic_install(r);
        return r;
    }();
    return root;
}

// Argument 0: the fast preset; 1: the default one.
void BM_Swbf2BakeSyntheticInstall(benchmark::State& state) {
    const fs::path& root = synthetic_root();
    const zb::BakePreset preset = state.range(0) == 0 ? zb::BakePreset::Fast : zb::BakePreset::Default;
    for (auto _ : state) {
        for (const std::string& map : synthetic_maps()) {
            zb::Options options;
            zb::apply_preset(options, preset);
            options.map = map;
            if (!benchbake::bake_once(state, zemt::proto::source::Swbf2{root.string()}, options)) return;
        }
    }
}

void BM_Swbf2SyntheticReadAndDecodeReference(benchmark::State& state) {
    const fs::path& root = synthetic_root();
    auto install = sw::resolve_swbf2_install(root.native());
    if (!install) {
        state.SkipWithError(install.error().to_string().c_str());
        return;
    }
    // The DXT1 texture's level 0 in common.lvl: past its chunk headers to its first "BODY".
    const Buf texture = dxt1_texture("syn_ground");
    const std::string_view text(reinterpret_cast<const char*>(texture.data()), texture.size());
    const std::size_t level0 = 8 + text.find("BODY") + 8;
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& [name, path] : install->maps) {
            auto map = platform::read_file(path, std::uint64_t{1} << 30);
            if (!map) {
                state.SkipWithError("read failed");
                return;
            }
            bytes += map->size();
            for (const fs::path& shared : install->shared) {
                auto file = platform::read_file(shared, std::uint64_t{1} << 30);
                if (!file) {
                    state.SkipWithError("read failed");
                    return;
                }
                bytes += file->size();
                if (shared.filename() != "common.lvl") continue;
                auto px = zemt::bc::decode_bc_mip_rgba8(zemt::bc::BcFormat::Bc1, 16, 16,
                                                        std::span<const std::byte>(*file).subspan(level0, 128));
                if (!px) {
                    state.SkipWithError(px.error().to_string().c_str());
                    return;
                }
                benchmark::DoNotOptimize(px->data());
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
}

}  // namespace

BENCHMARK(BM_Swbf2BakeSyntheticInstall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Swbf2SyntheticReadAndDecodeReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Swbf2BuildScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Swbf2ReadDecodeAndHullReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(corpus().dir, ec);
    fs::remove_all(synthetic_root(), ec);
    return 0;
}
