// A Black Ops map zone: `load_zone` of a generated zone of 200 MiB (a world
// of 2 million vertices, 6 million indices, 40,000 surfaces and 5,000
// static models; a collision map of 60,000 brushes over 400,000 sides and
// a million triangles; 400 models of 3 levels of detail; 100 materials;
// lightmap images for the rest) against one plain pass over the same bytes
// (summing their 64-bit words), in the same run. The bulk arrays stay views
// of the zone: the benchmark fails if the world's vertices were copied.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zemt-bake/bo1/zone/mod.hpp"
#include "zemt-bake/tests/bo1_zone_records.hpp"

namespace {

namespace iw = zemt::bake::iw;
namespace bz = zemt::bake::bo1::zone;
using namespace bo1test;

constexpr int kMaterials = 100, kModels = 400, kLods = 3, kLightmaps = 4;
constexpr std::uint32_t kVertices = 2'000'000, kIndices = 6'000'000, kSurfaces = 40'000, kStaticModels = 5'000;
constexpr std::uint32_t kBrushes = 60'000, kSides = 400'000, kPlanes = 100'000, kTriangles = 1'000'000,
                        kClipVerts = 500'000;
constexpr std::size_t kZoneTarget = std::size_t{200} << 20;

struct Corpus {
    iw::ZoneBuffer zone;
    std::size_t entries = 0;
};

std::vector<std::uint8_t> write_zone(std::size_t pixels_per_image) {
    std::vector<std::uint32_t> types;
    types.insert(types.end(), kMaterials, 6);
    types.insert(types.end(), kModels, 5);
    types.push_back(11);
    types.push_back(17);
    return t5_zone(types, [&](T5Writer& w) {
        auto slot = [&](std::size_t entry) { return alias_to(w.entry_slots.at(entry)); };
        for (int i = 0; i < kMaterials; ++i) write_material(w, {.name = "mc/m" + std::to_string(i)});
        for (int i = 0; i < kModels; ++i) {
            XModelSpec m{.name = "model" + std::to_string(i), .bones = 1, .roots = 1, .bone_names = {0},
                         .mins = {-8, -8, 0}, .maxs = {8, 8, 64}, .radius = 40};
            for (int k = 0; k < kLods; ++k) {
                const auto verts = static_cast<std::uint16_t>(256 >> k), tris = static_cast<std::uint16_t>(384 >> k);
                m.surfaces.push_back({.verts = verts, .tris = tris, .list_bones = {0}});
                m.materials.push_back(slot(static_cast<std::size_t>((i + k) % kMaterials)));
                m.lods.push_back({.distance = 500.0f * float(k + 1), .surfaces = 1, .first = static_cast<std::uint16_t>(k)});
            }
            write_xmodel(w, m);
        }

        ClipMapSpec c{.name = "maps/mp/mp_bench.d3dbsp", .verts = kClipVerts, .triangles = kTriangles};
        c.planes.reserve(kPlanes);
        for (std::uint32_t p = 0; p < kPlanes; ++p) c.planes.push_back({1, 0, 0, float(p)});
        c.sides.reserve(kSides);
        for (std::uint32_t s = 0; s < kSides; ++s) c.sides.push_back({.plane_index = s % kPlanes, .word4 = s});
        c.brushes.reserve(kBrushes);
        for (std::uint64_t b = 0; b < kBrushes; ++b) {
            const std::uint64_t first = b * kSides / kBrushes, next = (b + 1) * kSides / kBrushes;
            c.brushes.push_back({.maxs = {1, 1, 1}, .side_count = static_cast<std::uint32_t>(next - first), .side_index = first});
        }
        write_clipmap(w, c);

        GfxWorldSpec g{.name = "maps/mp/mp_bench.d3dbsp", .vertices = kVertices, .indices = std::int32_t(kIndices),
                       .static_surfaces = kSurfaces};
        for (int l = 0; l < kLightmaps; ++l) {
            auto image = [&w, l, pixels_per_image](int k) {
                return inline_asset([&w, l, k, pixels_per_image] {
                    write_image(w, {.name = "lightmap" + std::to_string(l) + "_" + std::to_string(k), .load_pointer = INL,
                                    .load = {.code = 0x31545844, .data = filled(pixels_per_image, 7)}, .width = 1024,
                                    .height = 1024});
                });
            };
            g.lightmaps.push_back({image(0), image(1), {}});
        }
        g.light_grid = WorldLightGridSpec{.maxs = {63, 0, 0}, .raw_rows = 4096, .entries = 20'000, .colours = 2'000};
        g.surfaces.reserve(kSurfaces);
        for (std::uint32_t s = 0; s < kSurfaces; ++s)
            g.surfaces.push_back({.first_vertex = std::int32_t(s * 50), .base_index = std::int32_t(s * 150), .verts = 50,
                                  .tris = 50, .material = slot(s % kMaterials)});
        g.static_models.reserve(kStaticModels);
        for (std::uint32_t m = 0; m < kStaticModels; ++m)
            g.static_models.push_back({.model = slot(kMaterials + m % kModels), .placement = {0, 0, 0, 0x3F800000}});
        write_gfxworld(w, g);
    }).finish();
}

const Corpus& corpus() {
    static const Corpus c = [] {
        // The records' own bytes first, then lightmap pixels enough for the zone's size.
        const std::size_t records = write_zone(0).size();
        const std::size_t images = 2 * kLightmaps;
        const std::size_t pixels = records < kZoneTarget ? (kZoneTarget - records) / images : 0;
        Corpus out;
        out.zone = std::make_shared<const std::vector<std::uint8_t>>(write_zone(pixels));
        out.entries = std::size_t{kMaterials} + kModels + 2;
        return out;
    }();
    return c;
}

void BM_Bo1LoadMapZone(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        auto zone = iw::load_zone<bz::Bo1Game>(c.zone, std::nullopt, false, {});
        if (!zone || zone->entries.size() != c.entries) {
            state.SkipWithError(zone ? "entries missing" : zone.error().to_string().c_str());
            break;
        }
        const auto* r = std::get_if<bz::Record>(&zone->assets.at(zone->entries.back().second));
        const auto* world = r ? std::get_if<bz::raw::GfxWorld>(r) : nullptr;
        if (!world || world->vertices.size() != std::size_t{kVertices} * 44 || world->vertices.data() < c.zone->data() ||
            world->vertices.data() >= c.zone->data() + c.zone->size()) {
            state.SkipWithError("the world's vertices are not a view of the zone");
            break;
        }
        benchmark::DoNotOptimize(zone->assets.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.zone->size()));
    state.counters["zone_mib"] = static_cast<double>(c.zone->size()) / (1 << 20);
}

void BM_Bo1MapZoneSumWordsReference(benchmark::State& state) {
    const Corpus& c = corpus();
    const std::vector<std::uint8_t>& z = *c.zone;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::size_t k = 0; k + 8 <= z.size(); k += 8) {
            std::uint64_t v;
            std::memcpy(&v, z.data() + k, 8);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * z.size()));
}

}  // namespace

BENCHMARK(BM_Bo1LoadMapZone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bo1MapZoneSumWordsReference)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
