// Black Ops zones: `load_zone` of a generated zone of about 32 MiB of small
// records (800 images with their pixels, 300 technique sets, 1,500
// materials naming them and the images through the asset list's slots, 200
// menus of 40 items, 50 weapons, 500 effects of 10 elements), against one
// plain pass over the same bytes (summing their 64-bit words), in the same
// run. The pixels are kept as views of the zone, never copied.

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

constexpr int kImages = 800, kTechsets = 300, kMaterials = 1500, kMenus = 200, kItems = 40, kWeapons = 50,
              kEffects = 500, kElements = 10;
constexpr std::size_t kZoneTarget = std::size_t{32} << 20;

struct Corpus {
    iw::ZoneBuffer zone;
    std::size_t entries = 0;
};

std::vector<std::uint8_t> write_zone(std::size_t pixels_per_image) {
    std::vector<std::uint32_t> types;
    types.insert(types.end(), kImages, 8);
    types.insert(types.end(), kTechsets, 7);
    types.insert(types.end(), kMaterials, 6);
    types.insert(types.end(), kMenus, 22);
    types.insert(types.end(), kWeapons, 24);
    types.insert(types.end(), kEffects, 28);
    return t5_zone(types, [&](T5Writer& w) {
        auto slot = [&](int entry) { return T5Writer::to_key(w.entry_slots[static_cast<std::size_t>(entry)]); };
        for (int i = 0; i < kImages; ++i)
            write_image(w, {.name = "img" + std::to_string(i), .load_pointer = INL,
                            .load = {.code = 0x31545844, .data = filled(pixels_per_image, static_cast<std::uint8_t>(i))},
                            .width = 128, .height = 128});
        for (int i = 0; i < kTechsets; ++i) {
            PassSpec pass{.vertex_decl = INL, .vertex_shader = INL, .pixel_shader = INL,
                          .vs = {"vs" + std::to_string(i), std::vector<std::uint32_t>(64, 1)},
                          .ps = {"ps" + std::to_string(i), std::vector<std::uint32_t>(32, 2)},
                          .args = {{1, INL}, {2, 3}, {3, 4}}};
            write_techset(w, {.name = "ts" + std::to_string(i),
                              .techniques = {{4, {.name = "depth", .passes = {pass}}},
                                             {10, {.name = "lit", .passes = {pass, pass}}}}});
        }
        for (int i = 0; i < kMaterials; ++i)
            write_material(w, {.name = "mc/m" + std::to_string(i), .state_entries = {{4, 0}, {10, 1}},
                               .techset_pointer = slot(kImages + i % kTechsets),
                               .textures = {{.name_hash = 0xA1, .info = {0, 0, 0, 2}, .pointer = slot(i % kImages)},
                                            {.name_hash = 0xB2, .info = {0, 0, 0, 5}, .pointer = slot((i + 1) % kImages)}},
                               .constants = {{.name = "colorTint", .literal = {1, 1, 1, 1}}},
                               .state_bits = {{1, 2}, {3, 4}}});
        const ExpressionSpec expr{.text = "visible", .entries = {{.kind = 0, .operand_type = 2, .text = "dvar"}, {.kind = 1}}};
        for (int i = 0; i < kMenus; ++i) {
            std::vector<ItemSpec> items;
            for (int k = 0; k < kItems; ++k)
                items.push_back({.type = 1, .text = "item" + std::to_string(k),
                                 .write_type_data = [&w] { write_item_type_block(w, {}); }, .visible = expr,
                                 .events = {1, 1}});
            write_menu(w, {.name = "menu" + std::to_string(i), .title = "title", .events = {2, 1}, .keys = {1},
                           .visible = expr, .items = std::move(items)});
        }
        for (int i = 0; i < kWeapons; ++i)
            write_weapon(w, {.name = "mp/weapon" + std::to_string(i) + "_mp", .strings = {0, 12, 124, 248, 368, 1812},
                             .pairs_a = 4, .pairs_b = 2, .material_block = true, .header_strings = {12, 20},
                             .header_list = true});
        for (int i = 0; i < kEffects; ++i) {
            std::vector<FxElementSpec> elements;
            for (int e = 0; e < kElements; ++e)
                elements.push_back({.kind = 0, .visual_count = 1, .visuals = slot(kImages + kTechsets + (i * kElements + e) % kMaterials),
                                    .strings = true, .trail = std::pair{2, 3}});
            write_fx(w, "fx/e" + std::to_string(i), kElements, 0, 0, elements);
        }
    }).finish();
}

const Corpus& corpus() {
    static const Corpus c = [] {
        // The records' own bytes first, then pixels enough for the zone's size.
        const std::size_t records = write_zone(0).size();
        const std::size_t pixels = records < kZoneTarget ? (kZoneTarget - records) / kImages : 0;
        Corpus out;
        out.zone = std::make_shared<const std::vector<std::uint8_t>>(write_zone(pixels));
        out.entries = std::size_t{kImages} + kTechsets + kMaterials + kMenus + kWeapons + kEffects;
        return out;
    }();
    return c;
}

void BM_Bo1LoadZone(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        auto zone = iw::load_zone<bz::Bo1Game>(c.zone, std::nullopt, false, {});
        if (!zone || zone->entries.size() != c.entries) {
            state.SkipWithError(zone ? "entries missing" : zone.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(zone->assets.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.zone->size()));
    state.counters["zone_mib"] = static_cast<double>(c.zone->size()) / (1 << 20);
}

void BM_Bo1SumWordsReference(benchmark::State& state) {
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

BENCHMARK(BM_Bo1LoadZone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bo1SumWordsReference)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
