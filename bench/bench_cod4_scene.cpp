// The Call of Duty 4 scene builder without texture encoding (each texture
// kept as its size) on a generated install: a map zone of 500,000 world
// vertices over 20,000 surfaces drawn with 300 materials, their 600 IWI
// images (a colour and a normal map each; DXT1 and DXT5, 512 and 1024
// texels a side) in two iwd archives, 16 lightmap pairs of 1024 x 2048 and
// 2,000 entities; and the same map with props and collision: 5,000 static
// models of 200 models, a clip map of 30,000 brushes and 200,000 patch
// triangles, and 1,500 entities. The reference, in the same run: reading
// the iwd entries, inflating both fastfiles and decoding every image's
// largest level. The builder's run also reports each stage's milliseconds.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/stage_clock.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/cod4/scene.hpp"
#include "zemt-bake/cod4/vfs.hpp"
#include "zemt-bake/iw/iwi.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"
#include "zemt-bake/tests/iw_iwi_writer.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"
#include "zemt/bc/image.hpp"

namespace {

namespace zb = zemt::bake;
namespace c4 = zemt::bake::cod4;
using namespace cod4test;

constexpr int kMaterials = 300, kSurfaces = 20000, kVerticesPerSurface = 25, kLightmaps = 16, kEntities = 2000;
constexpr int kModels = 200, kStaticModels = 5000, kBrushes = 30000, kPatchTriangles = 200000, kPropEntities = 1500;

std::string colour_name(int m) { return "bench_c" + std::to_string(m); }
std::string normal_name(int m) { return "bench_n" + std::to_string(m); }

// Image k of 600: DXT1 or DXT5 by k, 512 or 1024 a side by k / 2.
std::string image_file(int k) {
    const std::uint8_t format = k % 2 ? zb::iw::kIwiDxt5 : zb::iw::kIwiDxt1;
    const auto side = static_cast<std::uint16_t>((k / 2) % 2 ? 1024 : 512);
    const auto chain = iwtest::iwi_chain(format, side, side, 1, [k](unsigned, unsigned, std::uint64_t i) {
        return static_cast<std::uint8_t>((i * 2654435761u + static_cast<std::uint64_t>(k)) >> 7);
    });
    const auto file = iwtest::iwi_file({.version = 6, .format = format, .width = side, .height = side}, chain);
    return std::string(reinterpret_cast<const char*>(file.data()), file.size());
}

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
    for (int s = 0; s < 2 * kBrushes; ++s) clip.sides.push_back({.plane = s, .material = s % 2});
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

struct Install {
    platform::testutil::TempDir dir;
    std::vector<std::string> images;  // every image's name
};

// Written once per variant; the folders are removed when the program ends.
const Install& install(bool props) {
    static std::unique_ptr<Install> installs[2];
    std::unique_ptr<Install>& in = installs[props ? 1 : 0];
    if (!in) {
        auto out = std::make_unique<Install>();
        const fs::path english = out->dir.path() / "zone" / "english";
        write_file(english / "common_mp.ff", write_iw3_fastfile(empty_iw3_zone()));
        write_file(english / "mp_bench.ff", write_iw3_fastfile(bench_map_zone(props)));
        for (int archive = 0; archive < 2; ++archive) {
            std::vector<q3test::ZipEntry> entries;
            for (int m = archive; m < kMaterials; m += 2)
                for (int n = 0; n < 2; ++n) {
                    const std::string name = n ? normal_name(m) : colour_name(m);
                    entries.push_back(q3test::stored("images/" + name + ".iwi", image_file(2 * m + n)));
                    out->images.push_back(name);
                }
            write_file(out->dir.path() / "main" / ("iw_0" + std::to_string(archive) + ".iwd"), q3test::make_zip(entries));
        }
        in = std::move(out);
    }
    return *in;
}

using benchstages::StageClock;

void BM_BuildCod4Scene(benchmark::State& state) {
    const bool props = state.range(0) != 0;
    const Install& in = install(props);
    const zb::TextureFit fit = zb::testing::sizes_only_fit();
    std::map<std::string, double> ms;
    std::size_t faces = 0, textures = 0, hulls = 0, brushes = 0;
    std::uint64_t props_placed = 0;
    for (auto _ : state) {
        auto vfs = c4::mount_cod4_install(in.dir.path());
        if (!vfs) {
            state.SkipWithError(vfs.error().to_string().c_str());
            return;
        }
        zb::Options options;
        options.map = "mp_bench";
        zb::BakeStats stats("mp_bench");
        StageClock clock;
        props_placed = 0;
        auto scene = c4::build_cod4_scene(*vfs, options, stats, clock, fit);
        clock.lap();
        if (!scene) {
            state.SkipWithError(scene.error().to_string().c_str());
            return;
        }
        benchstages::add_stage_times(ms, clock);
        faces = scene->models.at(0).faces.size();
        hulls = scene->models.at(0).mesh_hulls.size();
        brushes = scene->models.at(0).brushes.size();
        props_placed = stats.props;
        textures = scene->images.size();
        benchmark::DoNotOptimize(scene);
    }
    benchstages::stage_counters(state, ms);
    state.SetLabel(props ? "props and collision" : "world and textures");
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["textures"] = static_cast<double>(textures);
    state.counters["hulls"] = static_cast<double>(hulls);
    state.counters["brushes"] = static_cast<double>(brushes);
    state.counters["props"] = static_cast<double>(props_placed);
}

void BM_Cod4SceneReference(benchmark::State& state) {
    const bool props = state.range(0) != 0;
    const Install& in = install(props);
    std::uint64_t texels = 0;
    for (auto _ : state) {
        auto vfs = c4::mount_cod4_install(in.dir.path());
        if (!vfs) {
            state.SkipWithError(vfs.error().to_string().c_str());
            return;
        }
        for (const char* zone : {"common_mp", "mp_bench"}) {
            auto bytes = c4::open_cod4_zone(*vfs, zone);
            if (!bytes) {
                state.SkipWithError(bytes.error().to_string().c_str());
                return;
            }
            benchmark::DoNotOptimize(bytes->data());
        }
        texels = 0;
        for (const std::string& name : in.images) {
            const auto file = c4::load_cod4_image(*vfs, name);
            if (!file) continue;
            const auto bytes = std::as_bytes(std::span(file->data(), file->size()));
            const auto header = zb::iw::parse_iwi_header(bytes);
            if (!header) continue;
            const auto mips = zb::iw::iwi_mip_layout(*header, bytes);
            if (!mips || mips->empty()) continue;
            const zb::iw::IwiMip& top = mips->front();
            const auto f = header->format == zb::iw::kIwiDxt1 ? zemt::bc::BcFormat::Bc1 : zemt::bc::BcFormat::Bc3;
            auto rgba = zemt::bc::decode_bc_mip_rgba8(f, top.width, top.height, top.bytes);
            if (rgba) texels += std::uint64_t{top.width} * top.height;
            benchmark::DoNotOptimize(rgba);
        }
    }
    state.SetLabel(props ? "props and collision" : "world and textures");
    state.counters["images"] = static_cast<double>(in.images.size());
    state.counters["texels"] = static_cast<double>(texels);
}

}  // namespace

BENCHMARK(BM_BuildCod4Scene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Cod4SceneReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
