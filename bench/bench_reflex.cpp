// Reflex maps: `parse_reflex_map` then `flatten_reflex_map` of a generated
// map of about 17 MiB (20,000 box brushes with 120,000 faces, 3,000
// entities, 50 prefabs each placed once), against splitting the same text
// into lines and fields and converting every field that is a number with
// std::from_chars, in the same run. The target is at most 1.5 times the
// reference; the parse alone is timed too, to tell its share from the walk's.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "zemt-bake/reflex/map.hpp"
#include "zemt-bake/reflex/prefab.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"

namespace {

namespace rx = zemt::bake::reflex;

constexpr int kPrefabs = 50, kPrefabEntities = 10, kPrefabBrushes = 100;
constexpr int kWorldBrushes = 20000 - kPrefabs * kPrefabBrushes;
constexpr int kGlobalEntities = 3000 - kPrefabs * kPrefabEntities - kPrefabs - 1;

// The corners of the i-th box of a grid, in units of 8 with a fraction now and then.
void box_of(reflextest::MapWriter& w, int i) {
    const float x = static_cast<float>((i % 137) * 72) - 4096.0f;
    const float z = static_cast<float>((i / 137 % 151) * 56) - 4096.0f;
    const float y = static_cast<float>(i % 7) * 24.5f;
    w.box(x, y, z, x + 64.0f + static_cast<float>(i % 5), y + 16.25f, z + 48.0f,
          i % 3 ? "base/trim/metal_edge_a" : "base/floor/tiles_b");
}

const std::string& map_text() {
    static const std::string text = [] {
        reflextest::MapWriter w;
        w.version(8);
        int brush = 0;
        for (int p = 0; p < kPrefabs; ++p) {
            w.prefab("room" + std::to_string(p));
            for (int e = 0; e < kPrefabEntities; ++e) {
                w.entity(e % 2 ? "Pickup" : "PointLight").vec("position", 8.0f * e, 16, -8.0f * e);
                w.prop("UInt8", "pickupType", std::to_string(e));
                w.prop("ColourXRGB32", "color", "ffc0a080");
                w.prop("Float", "intensity", "1.750000");
                for (int b = 0; b < kPrefabBrushes / kPrefabEntities; ++b) box_of(w, brush++);
            }
        }
        w.global().entity("WorldSpawn").prop("String32", "targetGameOverCamera", "end");
        w.prop("UInt8", "playersMin", "1").prop("UInt8", "playersMax", "16");
        w.prop("ColourXRGB32", "skyTopColor", "ff6495ed");
        for (int b = 0; b < kWorldBrushes; ++b) box_of(w, brush++);
        for (int e = 0; e < kGlobalEntities; ++e) {
            w.entity(e % 3 ? "PlayerSpawn" : "Pickup").vec("position", 32.0f * (e % 64), 0, 32.0f * (e / 64));
            w.vec("angles", static_cast<float>(e % 360), 0, 0).prop("Bool8", "teamA", e % 2 ? "1" : "0");
        }
        for (int p = 0; p < kPrefabs; ++p)
            w.instance("room" + std::to_string(p), 512.0f * p, 0, 256.0f, static_cast<float>(p * 7 % 360));
        return w.text();
    }();
    return text;
}

void BM_ReflexParseAndFlatten(benchmark::State& state) {
    const std::string& text = map_text();
    std::size_t placed = 0;
    for (auto _ : state) {
        auto map = rx::parse_reflex_map(text);
        if (!map) {
            state.SkipWithError(map.error().to_string().c_str());
            break;
        }
        zemt::bake::BakeStats stats;
        const rx::FlatReflexMap flat = rx::flatten_reflex_map(*map, stats);
        placed = flat.entities.size() + flat.world_brushes.size();
        benchmark::DoNotOptimize(flat.entities.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["map_mib"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["placed"] = static_cast<double>(placed);
}

void BM_ReflexParse(benchmark::State& state) {
    const std::string& text = map_text();
    for (auto _ : state) {
        auto map = rx::parse_reflex_map(text);
        if (!map) {
            state.SkipWithError(map.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(map->global.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Lines split at line feeds, fields at blanks and tabs, every field tried as
// a float and a hexadecimal number after 0x.
void BM_ReflexSplitReference(benchmark::State& state) {
    const std::string& text = map_text();
    for (auto _ : state) {
        double sum = 0;
        std::size_t fields = 0;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::size_t i = at;
            while (i < end) {
                while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
                const std::size_t start = i;
                while (i < end && text[i] != ' ' && text[i] != '\t') ++i;
                if (start == i) break;
                ++fields;
                const char* first = text.data() + start;
                const char* last = text.data() + i;
                float f = 0;
                if (std::from_chars(first, last, f).ec == std::errc()) {
                    sum += f;
                } else if (i - start > 2 && first[0] == '0' && first[1] == 'x') {
                    std::uint32_t h = 0;
                    if (std::from_chars(first + 2, last, h, 16).ec == std::errc()) sum += h;
                }
            }
            at = end + 1;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_ReflexParseAndFlatten)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReflexParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReflexSplitReference)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
