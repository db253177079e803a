// The Modern Warfare 2 scene builder, every stage with texture encoding
// left out (a stand-in keeps each texture's size), on a generated map zone
// held zlib-compressed, as a map fastfile carries it: 1,000,000 world
// vertices over 40,000 surfaces drawn with 300 lit materials that name 400
// IWI images of 512 x 512 (a DXT1 colour map each, a DXT5 normal map for
// every third) served from memory, 8 lightmaps of 512 x 1024 over 512 x 512
// sun planes, 2,000 static models of 60 box models of two levels of detail
// with box collision (each also a clip-map placement), a clip map of 40,000
// brushes and a terrain of 300,000 collision triangles in 1,500 partitions,
// 1,500 entities (spawns, script models, bomb sites, others) and 60
// reflection probes. Ours (iw_scene_bench.hpp): the zone inflated (the
// project's inflater), loaded with the game's readers and the stages run.
// The reference, in the same run: the zone inflated with plain zlib and
// every image's largest level BC-decoded. The images are served as the
// install serves them, a copy of a file at a time, several at once. The
// builder's run also reports each stage's milliseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/iw_scene_bench.hpp"
#include "zemt-bake/mw2/scene.hpp"
#include "zemt-bake/tests/mw2_map_fixtures.hpp"

namespace {

namespace zb = zemt::bake;
namespace m2 = zb::mw2;
using namespace mw2test;

constexpr int kMaterials = 300, kNormalMaps = 100, kSurfaces = 40000, kVerticesPerSurface = 25, kLightmaps = 8;
constexpr int kModels = 60, kStaticModels = 2000, kBrushes = 40000;
// The terrain: a grid of kTerrainSide^2 vertices, each partition 100 quads
// of one row; 1,500 entities; 60 probes.
constexpr int kTerrainSide = 388, kQuadsPerPartition = 100, kEntities = 1500, kProbes = 60, kProbeFace = 32;
const std::vector<std::string> kStrings = {"tag_origin"};

using iwbench::colour_name;
using iwbench::normal_name;

Ref entry(std::size_t k) { return alias(entry_pointer(k, kStrings)); }

ModelSurfaceSpec box_surface(float size) {
    ModelSurfaceSpec s;
    s.vertex_count = 8;
    s.tri_count = 12;
    s.rigid = {{.head = {0, 8, 0, 12}}};
    for (int i = 0; i < 8; ++i) {
        const Point p = {i & 1 ? size : -size, i & 2 ? size : -size, i & 4 ? 2 * size : 0};
        const auto v = fixture::model_vertex(p, {90, 110, 130, 255}, {p[0] / size, p[1] / size, 0.5f});
        s.vertex_bytes.insert(s.vertex_bytes.end(), v.begin(), v.end());
    }
    const std::vector<std::uint16_t> tris = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                             2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    s.triangle_bytes = bytes_of(tris);
    return s;
}

std::vector<std::uint8_t> bench_zone() {
    std::vector<ZoneAsset> assets;
    const auto add = [&](std::uint32_t type, Then write) { assets.push_back({type, std::move(write)}); };
    for (int m = 0; m < kMaterials; ++m)
        add(types::material, [m](ZoneWriter& w) {
            MaterialSpec spec = fixture::material("bench_" + std::to_string(m), "wc_l_sm_r0c0n0_" + std::to_string(m),
                                                  colour_name(m), 0, 1u << (m % 29));
            if (m < kNormalMaps) spec.textures.push_back({.semantic = 5, .image = inline_image({.name = normal_name(m)})});
            write_material(w, spec);
        });
    const std::size_t first_model = assets.size();
    for (int i = 0; i < kModels; ++i)
        add(types::xmodel, [i](ZoneWriter& w) {
            const float size = 8.0f + static_cast<float>(i % 16);
            const std::vector<std::uint8_t> box = plane_form(box_triangles({-size, -size, 0}, {size, size, 2 * size}));
            write_xmodel(w, {.name = "bench_model" + std::to_string(i), .bone_names = {0}, .root_bones = 1,
                             .materials = {entry(static_cast<std::size_t>(i % kMaterials)),
                                           entry(static_cast<std::size_t>((i + 1) % kMaterials))},
                             .lods = {{.dist = 500, .surfs = inline_surfs({.name = "bench_surfs" + std::to_string(i) + "_0",
                                                                           .surfaces = {box_surface(size)}})},
                                      {.dist = 1500, .surfs = inline_surfs({.name = "bench_surfs" + std::to_string(i) + "_1",
                                                                            .surfaces = {box_surface(size)}})}},
                             .coll_surfs = {{.tris = 12, .centre = {0, 0, size}, .half = {size, size, size}, .extra = {0, 1},
                                             .flags = 21u << 20, .tri_bytes = box}},
                             .centre = {0, 0, size},
                             .half = {size, size, size}});
        });
    const std::size_t first_lightmap = assets.size();
    for (int k = 0; k < kLightmaps; ++k) {
        add(types::image, [k](ZoneWriter& w) {
            std::vector<std::uint8_t> texels(std::size_t{512} * 1024 * 4);
            for (std::size_t t = 0; t < texels.size(); ++t) texels[t] = static_cast<std::uint8_t>(t * 7 + static_cast<std::size_t>(k));
            write_image(w, {.name = "*lightmap" + std::to_string(k) + "_primary", .texture = INL, .format = 21,
                            .data = std::move(texels), .width = 512, .height = 1024});
        });
        add(types::image, [k](ZoneWriter& w) {
            write_image(w, {.name = "*lightmap" + std::to_string(k) + "_secondary", .texture = INL, .format = 50,
                            .data = std::vector<std::uint8_t>(512 * 512, static_cast<std::uint8_t>(128 + k)),
                            .width = 512, .height = 512});
        });
    }
    const auto place = [](int m) {
        return std::array<float, 3>{static_cast<float>(m % 50) * 256, static_cast<float>(m / 50) * 256, 0};
    };
    add(types::col_map_mp, [&, first_model](ZoneWriter& w) {
        ClipMapSpec c;
        c.name = "maps/mp/mp_bench.d3dbsp";
        for (int p = 0; p < 2 * kBrushes; ++p) c.planes.push_back({{1, 0, 0}, static_cast<float>(p % 4096)});
        for (int s = 0; s < 2 * kBrushes; ++s) c.sides.push_back({.plane = {.planes_index = static_cast<std::size_t>(s)}});
        c.materials = {{.name = std::string("caulk"), .second = 1}};
        for (int b = 0; b < kBrushes; ++b) {
            const float x = static_cast<float>(b % 200) * 64, y = static_cast<float>(b / 200) * 64;
            c.brushes.push_back({.sides = 2, .centre = {x + 32, y + 32, -8}, .half = {32, 32, 8}, .contents = 1});
        }
        for (int j = 0; j < kTerrainSide; ++j)
            for (int i = 0; i < kTerrainSide; ++i)
                c.verts.push_back({static_cast<float>(i) * 32, static_cast<float>(j) * 32,
                                   static_cast<float>((i * 7 + j * 13) % 64)});
        for (int j = 0; j + 1 < kTerrainSide; ++j)
            for (int i0 = 0; i0 + 1 < kTerrainSide; i0 += kQuadsPerPartition) {
                const int quads = std::min(kQuadsPerPartition, kTerrainSide - 1 - i0);
                const int base_vertex = j * kTerrainSide + i0, segment = base_vertex / 1024;
                const auto rel = [&](int v) { return static_cast<std::uint16_t>(v - segment * 1024); };
                c.partitions.push_back({.triangles = static_cast<std::uint8_t>(2 * quads),
                                        .segment = static_cast<std::uint8_t>(segment),
                                        .first = static_cast<std::int32_t>(c.tri_indices.size() / 3)});
                for (int i = i0; i < i0 + quads; ++i) {
                    const int a = j * kTerrainSide + i, b = a + 1, d = a + kTerrainSide, e = d + 1;
                    c.tri_indices.insert(c.tri_indices.end(), {rel(a), rel(b), rel(e), rel(a), rel(e), rel(d)});
                }
                // The partition's leaf box: material u16 at 12, child count 0, partition i32 at 28.
                std::uint8_t box[32] = {};
                const auto material = static_cast<std::uint16_t>(c.partitions.size() % 4);
                const auto part = static_cast<std::int32_t>(c.partitions.size() - 1);
                std::memcpy(box + 12, &material, 2);
                std::memcpy(box + 28, &part, 4);
                c.aabb_bytes.insert(c.aabb_bytes.end(), box, box + 32);
            }
        for (const char* name : {"dirt", "grass", "rock", "sand"})
            c.materials.push_back({.name = std::string(name), .first = 6u << 20, .second = 1});
        const std::array<float, 9> axis = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int m = 0; m < kStaticModels; ++m) {
            const auto at = place(m);
            const float size = 8.0f + static_cast<float>((m % kModels) % 16);
            c.static_models.push_back({.model = entry(first_model + static_cast<std::size_t>(m % kModels)), .origin = at,
                                       .axis = axis, .centre = {at[0], at[1], size}, .half = {size, size, size}});
        }
        write_clip_map(w, c);
    });
    add(types::map_ents, [](ZoneWriter& w) {
        std::string text = "{\n\"classname\" \"worldspawn\"\n\"sundirection\" \"-45 60 0\"\n}\n";
        for (int e = 0; e < kEntities; ++e) {
            const std::string at = std::to_string((e % 50) * 256 + 64) + " " + std::to_string((e / 50) * 256 + 64) + " 16";
            switch (e % 6) {
            case 0:
            case 1: text += "{\n\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"" + at + "\"\n\"angle\" \"90\"\n}\n"; break;
            case 2:
            case 3:
                text += "{\n\"classname\" \"script_model\"\n\"model\" \"bench_model" + std::to_string(e % kModels) +
                        "\"\n\"origin\" \"" + at + "\"\n\"angles\" \"0 " + std::to_string(e % 360) + " 0\"\n}\n";
                break;
            case 4:
                text += "{\n\"classname\" \"trigger_use\"\n\"script_gameobjectname\" \"bombzone\"\n\"script_label\" \"_" +
                        std::to_string(e) + "\"\n\"origin\" \"" + at + "\"\n\"radius\" \"64\"\n}\n";
                break;
            default: text += "{\n\"classname\" \"info_null\"\n\"origin\" \"" + at + "\"\n}\n"; break;
            }
        }
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        write_map_ents(w, {.name = "maps/mp/mp_bench.d3dbsp", .text = bytes});
    });
    add(types::gfx_map, [&, first_model, first_lightmap](ZoneWriter& w) {
        WorldSpec s;
        s.name = "maps/mp/mp_bench.d3dbsp";
        for (int k = 0; k < kLightmaps; ++k)
            s.lightmaps.push_back({entry(first_lightmap + 2 * static_cast<std::size_t>(k)),
                                   entry(first_lightmap + 2 * static_cast<std::size_t>(k) + 1)});
        s.vertices.reserve(std::size_t{kSurfaces} * kVerticesPerSurface * 44);
        for (int f = 0; f < kSurfaces; ++f) {
            const float x = static_cast<float>(f % 200) * 64, y = static_cast<float>(f / 200) * 64;
            const float u0 = static_cast<float>(f % 40) / 40.0f, v0 = static_cast<float>((f / 40) % 40) / 40.0f;
            for (int v = 0; v < kVerticesPerSurface; ++v) {
                const float i = static_cast<float>(v % 5), j = static_cast<float>(v / 5);
                fixture::world_vertex(s.vertices, {x + 16.0f * i, y + 16.0f * j, 0}, {0, 0, 1}, {255, 255, 255, 255},
                                      {u0 + i / 160.0f, v0 + j / 160.0f});
            }
            for (int t = 0; t < 32; ++t) {
                const int r = t / 8, q = (t % 8) / 2;
                const auto a = static_cast<std::uint16_t>(r * 5 + q);
                if (t % 2 == 0) s.indices.insert(s.indices.end(), {a, static_cast<std::uint16_t>(a + 5), static_cast<std::uint16_t>(a + 1)});
                else s.indices.insert(s.indices.end(), {static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 5), static_cast<std::uint16_t>(a + 6)});
            }
            s.surfaces.push_back({.first_vertex = f * kVerticesPerSurface, .vertex_count = kVerticesPerSurface,
                                  .tri_count = 32, .base_index = f * 96,
                                  .material = entry(static_cast<std::size_t>(f % kMaterials)),
                                  .bytes = {static_cast<std::uint8_t>(f % kLightmaps), 0, 255, 0}});
        }
        for (int m = 0; m < kStaticModels; ++m) {
            const auto at = place(m);
            StaticModelSpec sm;
            sm.placement = {at[0], at[1], at[2], 1, 0, 0, 0, 1, 0, 0, 0, 1, 1};
            sm.model = entry(first_model + static_cast<std::size_t>(m % kModels));
            sm.light = 255;
            s.static_models.push_back(sm);
        }
        s.probe_count = kProbes;
        for (int p = 0; p < kProbes; ++p) {
            std::vector<std::uint8_t> texels(std::size_t{6} * kProbeFace * kProbeFace * 4);
            for (std::size_t t = 0; t < texels.size(); ++t) texels[t] = static_cast<std::uint8_t>(t * 5 + static_cast<std::size_t>(p));
            s.probe_images.push_back(inline_image({.name = "*reflection_probe" + std::to_string(p), .texture = INL,
                                                   .format = 21, .data = std::move(texels), .width = kProbeFace,
                                                   .height = kProbeFace, .type_bytes = {5, 0, 0}}));
            s.probe_origins.push_back({static_cast<float>(p % 10) * 1200 + 400, static_cast<float>(p / 10) * 1200 + 400, 64});
        }
        s.centre = {6400, 6400, 128};
        s.half = {6400, 6400, 128};
        write_gfx_world(w, s);
    });
    return write_zone(assets, false, kStrings).bytes;
}

const iwbench::Corpus& corpus() {
    static const iwbench::Corpus c = iwbench::make_corpus(bench_zone(), kMaterials, kNormalMaps);
    return c;
}

void BM_BuildMw2Scene(benchmark::State& state) {
    iwbench::time_scene_build<m2::zone::Iw4Game>(
        state, corpus(), "mp_bench",
        [](auto& zone, iwbench::BenchImages& images, const zb::Options& options, zb::BakeStats& stats,
           zb::StageProgress& progress, const zb::TextureFit& fit) {
            return m2::build_mw2_scene_from_zone(zone, {}, images, options, stats, progress, fit);
        });
}

void BM_Mw2SceneReference(benchmark::State& state) { iwbench::time_reference(state, corpus()); }

}  // namespace

BENCHMARK(BM_BuildMw2Scene)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Mw2SceneReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
