// Call of Duty 4 map zones: `load_zone` of a generated map zone (a world of
// 1,000,000 vertices, 40,000 surfaces and 5,000 static models; a collision
// map of 30,000 brushes and 200,000 collision triangles; 300 models, each
// with its material), against zlib inflating the same zone's fastfile body
// alone, in the same run. Surfaces and placements name their materials and
// models through the asset list's pointer slots, as map zones do.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zemt-bake/cod4/zone/mod.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"

namespace {

namespace iw = zemt::bake::iw;
namespace z4 = zemt::bake::cod4::zone;
using namespace cod4test;

constexpr int kModels = 300, kSurfaces = 40000, kVerticesPerSurface = 25, kStaticModels = 5000;
constexpr int kBrushes = 30000, kTriangles = 200000;

struct MapCorpus {
    std::shared_ptr<const std::vector<std::uint8_t>> zone;
    std::vector<std::uint8_t> body;  // the fastfile's zlib stream
    std::size_t entries = 0;
};

// The pointer that names the asset list entry k's slot.
std::uint32_t entry_slot(const ZoneWriter& w, int k) { return static_cast<std::uint32_t>(w.offset_pointer(4, 4 + 8 * k)); }

const MapCorpus& map_corpus() {
    static const MapCorpus c = [] {
        std::vector<std::uint32_t> types(kModels, 4);
        types.insert(types.end(), kModels, 3);
        types.push_back(16);
        types.push_back(11);
        const std::vector<std::uint8_t> zone = iw3_zone(types, [&](ZoneWriter& w) {
            for (int i = 0; i < kModels; ++i)
                write_material(w, map_material("mc/m" + std::to_string(i), "mc_l_sm_r0c0_" + std::to_string(i),
                                               "img" + std::to_string(i)));
            for (int i = 0; i < kModels; ++i) write_xmodel(w, box_model("model" + std::to_string(i), 16, 32, entry_slot(w, i)));
            WorldSpec world{.name = "maps/mp/mp_bench.d3dbsp"};
            world.vertices.reserve(std::size_t{kSurfaces} * kVerticesPerSurface * 44);
            for (int s = 0; s < kSurfaces; ++s) {
                const float x = static_cast<float>(s % 200) * 64, y = static_cast<float>(s / 200) * 64;
                for (int v = 0; v < kVerticesPerSurface; ++v)
                    world_vertex(world.vertices, {x + 16.0f * static_cast<float>(v % 5), y + 16.0f * static_cast<float>(v / 5), 0},
                                 {0, 0, 1}, {1, 0, 0}, {0, 0}, {0, 0});
                for (int t = 0; t < 32; ++t) {
                    const int r = t / 8, q = (t % 8) / 2;
                    const auto a = static_cast<std::uint16_t>(r * 5 + q);
                    if (t % 2 == 0) world.indices.insert(world.indices.end(), {a, static_cast<std::uint16_t>(a + 5), static_cast<std::uint16_t>(a + 1)});
                    else world.indices.insert(world.indices.end(), {static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 5), static_cast<std::uint16_t>(a + 6)});
                }
                world.surfaces.push_back({.first_vertex = s * kVerticesPerSurface, .base_index = s * 96,
                                          .vertex_count = kVerticesPerSurface, .triangle_count = 32,
                                          .material = entry_slot(w, s % kModels), .lightmap = 0});
            }
            for (int m = 0; m < kStaticModels; ++m)
                world.static_models.push_back({.origin = {static_cast<float>(m % 100) * 100, static_cast<float>(m / 100) * 100, 0},
                                               .model = entry_slot(w, kModels + m % kModels)});
            world.vis_surfaces = kSurfaces;
            world.runtime = true;
            write_gfxworld(w, world);
            ClipMapSpec clip{.name = "maps/mp/mp_bench.d3dbsp"};
            for (int p = 0; p < 2 * kBrushes; ++p) clip.planes.push_back({1, 0, 0, static_cast<float>(p)});
            for (int s = 0; s < 2 * kBrushes; ++s) clip.sides.push_back({.plane = s, .material = 0});
            clip.materials = {{.name = "caulk", .contents = 1}};
            for (int b = 0; b < kBrushes; ++b)
                clip.brushes.push_back({.sides = ClipBrushSpec::Sides::SideArray, .first = static_cast<std::uint32_t>(2 * b),
                                        .side_count = 2, .maxs = {8, 8, 8}});
            for (int v = 0; v < kTriangles / 2 + 2; ++v)
                clip.verts.push_back({static_cast<float>(v % 300) * 32, static_cast<float>(v / 300) * 32, 0});
            for (int t = 0; t < kTriangles; ++t) {
                const auto a = static_cast<std::uint16_t>((t / 2) % 60000);
                clip.triangles.push_back({a, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 2)});
            }
            for (int p = 0; p < kTriangles / 200; ++p)
                clip.partitions.push_back({.triangle_count = 200, .first_triangle = static_cast<std::uint32_t>(200 * p)});
            write_clipmap(w, clip);
        });
        MapCorpus out;
        out.entries = types.size();
        const std::vector<std::uint8_t> ff = write_iw3_fastfile(zone);
        out.body.assign(ff.begin() + 12, ff.end());
        out.zone = std::make_shared<const std::vector<std::uint8_t>>(zone);
        return out;
    }();
    return c;
}

void BM_Cod4LoadMapZone(benchmark::State& state) {
    const MapCorpus& c = map_corpus();
    for (auto _ : state) {
        auto zone = iw::load_zone<z4::Iw3Game>(c.zone, std::nullopt, false, {});
        if (!zone || zone->entries.size() != c.entries) {
            state.SkipWithError(zone ? "entries missing" : zone.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(zone->assets.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.zone->size()));
    state.counters["zone_mib"] = static_cast<double>(c.zone->size()) / (1 << 20);
}

void BM_Cod4MapInflateReference(benchmark::State& state) {
    const MapCorpus& c = map_corpus();
    for (auto _ : state) {
        std::vector<std::uint8_t> out(c.zone->size());
        uLongf len = out.size();
        if (uncompress(out.data(), &len, c.body.data(), c.body.size()) != Z_OK || len != out.size()) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.zone->size()));
    state.counters["deflated_mib"] = static_cast<double>(c.body.size()) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_Cod4LoadMapZone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cod4MapInflateReference)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
