// The Call of Duty 4 scene builder, every stage with texture encoding left
// out (a stand-in keeps each texture's size), on a generated map zone held
// zlib-compressed in a map fastfile: 500,000 world vertices over 20,000
// surfaces drawn with 300 materials that name 600 IWI images of 512 x 512
// (a DXT1 colour map and a DXT5 normal map each) served from memory, 16
// lightmap pairs of 1024 x 2048 and 2,000 entities; and the same map with
// props and collision: 5,000 static models of 200 models, a clip map of
// 30,000 brushes and 200,000 patch triangles, and 1,500 entities. Ours
// (iw_scene_bench.hpp): the fastfile read and its zone inflated as a bake
// does, loaded with the game's readers and the whole builder run through
// the textures stage. The reference, in the same run: the zone inflated
// with plain zlib and every image's largest level BC-decoded. The
// builder's run also reports each stage's milliseconds.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/iw_scene_bench.hpp"
#include "zemt-bake/cod4/fastfile.hpp"
#include "zemt-bake/cod4/scene.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"
#include "zemt-bake/tests/iw_install_writer.hpp"

namespace {

namespace zb = zemt::bake;
namespace c4 = zemt::bake::cod4;
using namespace cod4test;

constexpr int kMaterials = 300, kSurfaces = 20000, kVerticesPerSurface = 25, kLightmaps = 16, kEntities = 2000;
constexpr int kModels = 200, kStaticModels = 5000, kBrushes = 30000, kPatchTriangles = 200000, kPropEntities = 1500;

using iwbench::colour_name;
using iwbench::normal_name;

MaterialSpec bench_material(int m) {
    MaterialSpec spec = map_material("wc/bench_" + std::to_string(m), "wc_l_sm_r0c0n0", colour_name(m));
    spec.textures.push_back({.kind = 5, .pointer = INL, .image = {.name = normal_name(m)}});
    return spec;
}

std::string bench_entities(int count) {
    std::string text = "{\n\"classname\" \"worldspawn\"\n\"sundirection\" \"-45 60 0\"\n}\n";
    for (int e = 1; e < count; ++e) {
        const int x = (e % 50) * 100, y = (e / 50) * 100;
        const char* cls = e % 4 == 0 ? "mp_tdm_spawn" : e % 4 == 1 ? "script_origin" : e % 4 == 2 ? "info_null" : "mp_dm_spawn";
        text += fmt::format("{{\n\"classname\" \"{}\"\n\"origin\" \"{} {} 16\"\n\"angles\" \"0 {} 0\"\n}}\n", cls, x, y, e % 360);
    }
    return text;
}

// The pointer that names the asset list entry k's slot.
std::uint32_t entry_slot(const ZoneWriter& w, int k) { return static_cast<std::uint32_t>(w.offset_pointer(4, 4 + 8 * k)); }

ClipMapSpec bench_clipmap() {
    ClipMapSpec clip{.name = "maps/mp/mp_bench.d3dbsp"};
    for (int p = 0; p < 2 * kBrushes; ++p) clip.planes.push_back({1, 0, 0, static_cast<float>(p % 4096)});
    for (int s = 0; s < 2 * kBrushes; ++s) clip.sides.push_back({.plane = s, .material = static_cast<std::uint32_t>(s % 2)});
    clip.materials = {{.name = "caulk", .contents = 1}, {.name = "wc/bench_0", .surface_flags = 5u << 20, .contents = 1}};
    for (int b = 0; b < kBrushes; ++b) {
        const float x = static_cast<float>(b % 200) * 64, y = static_cast<float>(b / 200) * 64;
        clip.brushes.push_back({.sides = ClipBrushSpec::Sides::SideArray, .first = static_cast<std::uint32_t>(2 * b),
                                .side_count = 2, .mins = {x, y, -16}, .maxs = {x + 64, y + 64, 0}, .contents = 1,
                                .axial = {1, 1, 1, 1, 1, 0}});
    }
    for (int v = 0; v < 60002; ++v)
        clip.verts.push_back({static_cast<float>(v % 300) * 32, static_cast<float>(v / 300) * 32,
                              static_cast<float>((v * 7) % 13)});
    for (int t = 0; t < kPatchTriangles; ++t) {
        const auto a = static_cast<std::uint16_t>((t / 2) % 59700);
        if (t % 2 == 0) clip.triangles.push_back({a, static_cast<std::uint16_t>(a + 300), static_cast<std::uint16_t>(a + 1)});
        else clip.triangles.push_back({static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 300), static_cast<std::uint16_t>(a + 301)});
    }
    for (int p = 0; p < kPatchTriangles / 200; ++p) {
        clip.partitions.push_back({.triangle_count = 200, .first_triangle = static_cast<std::uint32_t>(200 * p)});
        clip.trees.push_back({.material = 1, .child_count = 0, .partition = p});
    }
    clip.cmodels = {{.mins = {0, 0, -16}, .maxs = {12800, 9600, 256}, .radius = 8000, .leafbrush_node = 0}};
    return clip;
}

std::vector<std::uint8_t> bench_map_zone(bool props) {
    std::vector<std::uint32_t> types(kMaterials, 4);
    if (props) types.insert(types.end(), kModels, 3);
    types.push_back(16);
    if (props) types.push_back(11);
    types.push_back(15);
    return iw3_zone(types, [&](ZoneWriter& w) {
        for (int m = 0; m < kMaterials; ++m) write_material(w, bench_material(m));
        if (props)
            for (int i = 0; i < kModels; ++i)
                write_xmodel(w, box_model("bench_model" + std::to_string(i), 8.0f + static_cast<float>(i % 16), 32, entry_slot(w, i)));
        WorldSpec world{.name = "maps/mp/mp_bench.d3dbsp"};
        world.mins = {0, 0, 0};
        world.maxs = {200 * 64, 100 * 64, 256};
        world.vertices.reserve(std::size_t{kSurfaces} * kVerticesPerSurface * 44);
        for (int s = 0; s < kSurfaces; ++s) {
            const float x = static_cast<float>(s % 200) * 64, y = static_cast<float>(s / 200) * 64;
            const float u0 = static_cast<float>(s % 40) / 40.0f, v0 = static_cast<float>((s / 40) % 40) / 40.0f;
            for (int v = 0; v < kVerticesPerSurface; ++v) {
                const float i = static_cast<float>(v % 5), j = static_cast<float>(v / 5);
                world_vertex(world.vertices, {x + 16.0f * i, y + 16.0f * j, 0}, {0, 0, 1}, {1, 0, 0}, {i / 4, j / 4},
                             {u0 + i / 160.0f, v0 + j / 160.0f});
            }
            for (int t = 0; t < 32; ++t) {
                const int r = t / 8, q = (t % 8) / 2;
                const auto a = static_cast<std::uint16_t>(r * 5 + q);
                if (t % 2 == 0) world.indices.insert(world.indices.end(), {a, static_cast<std::uint16_t>(a + 5), static_cast<std::uint16_t>(a + 1)});
                else world.indices.insert(world.indices.end(), {static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 5), static_cast<std::uint16_t>(a + 6)});
            }
            world.surfaces.push_back({.first_vertex = s * kVerticesPerSurface, .base_index = s * 96,
                                      .vertex_count = kVerticesPerSurface, .triangle_count = 32,
                                      .material = static_cast<std::uint32_t>(w.offset_pointer(4, 4 + 8 * (s % kMaterials))),
                                      .lightmap = static_cast<std::uint8_t>(s % kLightmaps)});
        }
        for (int k = 0; k < kLightmaps; ++k) {
            ImageLoad primary{.format = 50, .data = std::vector<std::uint8_t>(1024 * 1024, static_cast<std::uint8_t>(128 + k))};
            std::vector<std::uint8_t> colour(std::size_t{1024} * 2048 * 4);
            for (std::size_t t = 0; t < colour.size(); ++t) colour[t] = static_cast<std::uint8_t>(t * 7 + static_cast<std::size_t>(k));
            world.lightmaps.push_back({ImageSpec{.name = "*lightmap" + std::to_string(k) + "_primary", .load_pointer = INL,
                                                 .load = std::move(primary), .width = 1024, .height = 1024},
                                       ImageSpec{.name = "*lightmap" + std::to_string(k) + "_secondary", .load_pointer = INL,
                                                 .load = {.format = 21, .data = std::move(colour)}, .width = 1024, .height = 2048}});
        }
        if (props)
            for (int m = 0; m < kStaticModels; ++m)
                world.static_models.push_back({.origin = {static_cast<float>(m % 100) * 128, static_cast<float>(m / 100) * 128, 0},
                                               .scale = 1, .model = entry_slot(w, kMaterials + m % kModels)});
        world.vis_surfaces = kSurfaces;
        world.surface_ranges = {0, static_cast<std::uint32_t>(kSurfaces), 0, 0, 0, 0};
        world.runtime = true;
        write_gfxworld(w, world);
        if (props) write_clipmap(w, bench_clipmap());
        write_mapents(w, "maps/mp/mp_bench.d3dbsp", bench_entities(props ? kPropEntities : kEntities));
    });
}

// The zone of a variant compressed in its fastfile, with the images.
iwbench::Corpus bench_corpus(bool props) {
    iwbench::Corpus out = iwbench::make_corpus(bench_map_zone(props), kMaterials, kMaterials);
    out.fastfile = iwtest::fastfile_from_stream(out.stream, 5, "IWffu100");
    return out;
}

// Made once per variant.
const iwbench::Corpus& corpus(bool props) {
    if (props) {
        static const iwbench::Corpus c = bench_corpus(true);
        return c;
    }
    static const iwbench::Corpus c = bench_corpus(false);
    return c;
}

const char* label(bool props) { return props ? "props and collision" : "world and textures"; }

void BM_BuildCod4Scene(benchmark::State& state) {
    const bool props = state.range(0) != 0;
    iwbench::time_scene_build<c4::zone::Iw3Game>(
        state, corpus(props), "mp_bench",
        [](auto& zone, iwbench::BenchImages& images, const zb::Options& options, zb::BakeStats& stats,
           zb::StageProgress& progress, const zb::TextureFit& fit) {
            return c4::build_cod4_scene_from_zone(zone, images, options, stats, progress, fit);
        },
        [](const iwbench::Corpus& c) { return c4::read_iw3_fastfile(c.fastfile); });
    state.SetLabel(label(props));
}

void BM_Cod4SceneReference(benchmark::State& state) {
    const bool props = state.range(0) != 0;
    iwbench::time_reference(state, corpus(props));
    state.SetLabel(label(props));
}

}  // namespace

BENCHMARK(BM_BuildCod4Scene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Cod4SceneReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
