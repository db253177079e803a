// The Black Ops scene builder, every stage with texture encoding left out
// (a stand-in keeps each texture's size), on a generated map zone of the
// Modern Warfare 2 benchmark's size, held zlib-compressed as a map fastfile
// carries it: 1,000,000 world vertices over 40,000 surfaces drawn with 300
// lit materials that name 400 IWI images of 512 x 512 (a DXT1 colour map
// each, a DXT5 normal map for every third) served from memory, 8 lightmaps
// of 512 x 512 G16R16 intensity over 512 x 1024 R5G6B5 chroma with 512 x 512
// DXT1 sun planes, 2,000 static models of 60 box models with box collision
// (each also a clip-map placement), a clip map of 40,000 brushes and 60
// reflection probes. Ours (iw_scene_bench.hpp): the fastfile opened and its
// zone inflated as a bake does (the project's inflater), loaded with the game's readers and the whole builder
// run through the textures stage. The reference, in the same run: the zone
// inflated with plain zlib and every image's largest level BC-decoded. The
// builder's run also reports each stage's milliseconds.

#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/iw_scene_bench.hpp"
#include "zemt-bake/bo1/fastfile.hpp"
#include "zemt-bake/bo1/scene.hpp"
#include "zemt-bake/tests/bo1_map_fixtures.hpp"
#include "zemt-bake/tests/iw_install_writer.hpp"

namespace {

namespace zb = zemt::bake;
namespace b1 = zb::bo1;
using namespace bo1test;

constexpr int kMaterials = 300, kNormalMaps = 100, kSurfaces = 40000, kVerticesPerSurface = 25, kLightmaps = 8;
constexpr int kModels = 60, kStaticModels = 2000, kBrushes = 40000, kProbes = 60, kProbeFace = 32;

using iwbench::colour_name;
using iwbench::normal_name;

std::vector<std::uint8_t> patterned(std::size_t n, int k) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t t = 0; t < n; ++t) out[t] = static_cast<std::uint8_t>(t * 7 + static_cast<std::size_t>(k));
    return out;
}

XModelSpec box_model(int i, AssetPtr a, AssetPtr b) {
    const float size = 8.0f + static_cast<float>(i % 16);
    ModelSurfaceSpec s{.verts = 8, .tris = 12, .list_bones = {0}};
    for (int v = 0; v < 8; ++v) {
        const Point p = {v & 1 ? size : -size, v & 2 ? size : -size, v & 4 ? 2 * size : 0};
        const auto bytes = mw2test::fixture::model_vertex(p, {90, 110, 130, 255}, {p[0] / size, p[1] / size, 0.5f});
        s.vertex_bytes.insert(s.vertex_bytes.end(), bytes.begin(), bytes.end());
    }
    s.triangle_bytes = mw2test::bytes_of(std::vector<std::uint16_t>{0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                                                    2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5});
    ModelSurfaceSpec s1 = s;
    return {.name = "bench_model" + std::to_string(i), .bones = 1, .roots = 1, .bone_names = {0},
            .surfaces = {std::move(s), std::move(s1)}, .materials = {std::move(a), std::move(b)},
            .coll_surfaces = {{.tris = iwtest::plane_form(iwtest::box_triangles({-size, -size, 0}, {size, size, 2 * size})),
                               .bounds = {-size, -size, 0, size, size, 2 * size}, .words = {0, 1, 21u << 20}}},
            .lods = {{.distance = 500, .surfaces = 1, .first = 0}, {.distance = 1500, .surfaces = 1, .first = 1}},
            .mins = {-size, -size, 0}, .maxs = {size, size, 2 * size}, .radius = 2 * size};
}

std::vector<std::uint8_t> bench_zone() {
    std::vector<std::uint32_t> types(kMaterials, 6);
    const std::size_t first_model = types.size();
    types.insert(types.end(), kModels, 5);
    types.insert(types.end(), {16, 11, 17});
    return t5_zone(types, [first_model](T5Writer& w) {
        auto slot = [&](std::size_t entry) { return alias_to(w.entry_slots.at(entry)); };
        for (int m = 0; m < kMaterials; ++m) {
            MaterialSpec spec = scene::material("bench_" + std::to_string(m), "wc_l_sm_r0c0n0_" + std::to_string(m),
                                                {colour_name(m)});
            spec.word24 = 1u << (m % 29);
            if (m < kNormalMaps)
                spec.textures.push_back({.info = {0, 0, 0, 5}, .pointer = INL, .image = {.name = normal_name(m)}});
            write_material(w, spec);
        }
        for (int i = 0; i < kModels; ++i)
            write_xmodel(w, box_model(i, slot(static_cast<std::size_t>(i % kMaterials)),
                                      slot(static_cast<std::size_t>((i + 1) % kMaterials))));
        const std::string world = "maps/mp/mp_bench.d3dbsp";
        write_mapents(w, world, std::string("{\n\"classname\" \"worldspawn\"\n\"sundirection\" \"-45 60 0\"\n}\n") + '\0');
        const auto place = [](int m) {
            return std::array<float, 3>{static_cast<float>(m % 50) * 256, static_cast<float>(m / 50) * 256, 0};
        };
        ClipMapSpec c{.name = world};
        for (int p = 0; p < 2 * kBrushes; ++p) c.planes.push_back({1, 0, 0, static_cast<float>(p % 4096)});
        for (int s = 0; s < 2 * kBrushes; ++s) c.sides.push_back({.plane_index = static_cast<std::size_t>(s)});
        c.materials = {{.name = {'c', 'a', 'u', 'l', 'k'}, .content_flags = 1}};
        for (int b = 0; b < kBrushes; ++b) {
            const float x = static_cast<float>(b % 200) * 64, y = static_cast<float>(b / 200) * 64;
            c.brushes.push_back({.mins = {x, y, -16}, .maxs = {x + 64, y + 64, 0}, .contents = 1, .side_count = 2,
                                 .side_index = static_cast<std::size_t>(2 * b)});
        }
        for (int m = 0; m < kStaticModels; ++m) {
            const auto at = place(m);
            const float size = 8.0f + static_cast<float>((m % kModels) % 16);
            c.static_models.push_back({.model = slot(first_model + static_cast<std::size_t>(m % kModels)), .origin = at,
                                       .extra = {at[0] - size, at[1] - size, 0, at[0] + size, at[1] + size, 2 * size}});
        }
        write_clipmap(w, c);
        GfxWorldSpec g{.name = world, .base_name = "mp_bench"};
        for (int k = 0; k < kLightmaps; ++k)
            g.lightmaps.push_back(
                {inline_asset([&w, k] {
                     write_image(w, {.name = "*lightmap" + std::to_string(k) + "_intensity", .load_pointer = INL,
                                     .load = {.code = 34, .data = patterned(std::size_t{512} * 512 * 4, k)},
                                     .width = 512, .height = 512});
                 }),
                 inline_asset([&w, k] {
                     write_image(w, {.name = "*lightmap" + std::to_string(k) + "_chroma", .load_pointer = INL,
                                     .load = {.code = 23, .data = patterned(std::size_t{512} * 1024 * 2, k + 1)},
                                     .width = 512, .height = 1024});
                 }),
                 inline_asset([&w, k] {
                     write_image(w, {.name = "*lightmap" + std::to_string(k) + "_sun", .load_pointer = INL,
                                     .load = {.code = 0x31545844, .data = patterned(std::size_t{8} * 128 * 128, k + 2)},
                                     .width = 512, .height = 512});
                 })});
        g.vertex_data.reserve(std::size_t{kSurfaces} * kVerticesPerSurface * 44);
        for (int f = 0; f < kSurfaces; ++f) {
            const float x = static_cast<float>(f % 200) * 64, y = static_cast<float>(f / 200) * 64;
            const float u0 = static_cast<float>(f % 40) / 40.0f, v0 = static_cast<float>((f / 40) % 40) / 40.0f;
            for (int v = 0; v < kVerticesPerSurface; ++v) {
                const float i = static_cast<float>(v % 5), j = static_cast<float>(v / 5);
                scene::world_vertex(g.vertex_data, {x + 16.0f * i, y + 16.0f * j, 0}, {0, 0, 1}, {255, 255, 255, 255},
                                    {u0 + i / 160.0f, v0 + j / 160.0f});
            }
            std::vector<std::uint16_t> indices;
            for (int t = 0; t < 32; ++t) {
                const int r = t / 8, q = (t % 8) / 2;
                const auto a = static_cast<std::uint16_t>(r * 5 + q);
                if (t % 2 == 0) indices.insert(indices.end(), {a, static_cast<std::uint16_t>(a + 5), static_cast<std::uint16_t>(a + 1)});
                else indices.insert(indices.end(), {static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 5), static_cast<std::uint16_t>(a + 6)});
            }
            const auto bytes = mw2test::bytes_of(indices);
            g.index_data.insert(g.index_data.end(), bytes.begin(), bytes.end());
            g.surfaces.push_back({.first_vertex = f * kVerticesPerSurface, .base_index = f * 96,
                                  .verts = kVerticesPerSurface, .tris = 32,
                                  .material = slot(static_cast<std::size_t>(f % kMaterials)),
                                  .info = {static_cast<std::uint8_t>(f % kLightmaps), 0, 255, 0}});
        }
        for (int m = 0; m < kStaticModels; ++m) {
            const auto at = place(m);
            std::array<std::uint32_t, 13> p{};
            const float v[13] = {at[0], at[1], at[2], 1, 0, 0, 0, 1, 0, 0, 0, 1, 1};
            for (std::size_t k = 0; k < 13; ++k) p[k] = std::bit_cast<std::uint32_t>(v[k]);
            g.static_models.push_back({.model = slot(first_model + static_cast<std::size_t>(m % kModels)),
                                       .placement = p, .byte_4b = 255});
        }
        for (int p = 0; p < kProbes; ++p)
            g.probes.push_back(
                {.origin = {static_cast<float>(p % 10) * 1200 + 400, static_cast<float>(p / 10) * 1200 + 400, 64},
                 .image = inline_asset([&w, p] {
                     write_image(w, {.name = "*reflection_probe" + std::to_string(p), .load_pointer = INL,
                                     .load = {.code = 21, .data = patterned(std::size_t{6} * kProbeFace * kProbeFace * 4, p)},
                                     .byte_4 = 5, .width = kProbeFace, .height = kProbeFace});
                 })});
        g.mins = {0, 0, 0};
        g.maxs = {12800, 12800, 256};
        write_gfxworld(w, g);
    }).finish();
}

const iwbench::Corpus& corpus() {
    static const iwbench::Corpus c = [] {
        iwbench::Corpus out = iwbench::make_corpus(bench_zone(), kMaterials, kNormalMaps);
        out.fastfile = iwtest::fastfile_from_stream(out.stream, b1::kFastfileVersion, "IWffu100");
        return out;
    }();
    return c;
}

void BM_BuildBo1Scene(benchmark::State& state) {
    iwbench::time_scene_build<b1::zone::Bo1Game>(
        state, corpus(), "mp_bench",
        [](auto& zone, iwbench::BenchImages& images, const zb::Options& options, zb::BakeStats& stats,
           zb::StageProgress& progress, const zb::TextureFit& fit) {
            return b1::build_bo1_scene_from_zone(zone, images, options, stats, progress, fit);
        },
        [](const iwbench::Corpus& c) { return b1::read_bo1_fastfile(c.fastfile); });
}

void BM_Bo1SceneReference(benchmark::State& state) { iwbench::time_reference(state, corpus()); }

}  // namespace

BENCHMARK(BM_BuildBo1Scene)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Bo1SceneReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
