// Source world readers: read_nav of a 50,000-area version-16 navigation file
// beside one plain read of the same bytes (every 32-bit word summed).

#include <benchmark/benchmark.h>

#include <cstring>

#include "zemt-bake/source/places.hpp"
#include "zemt-bake/tests/source_nav_writer.hpp"

namespace {

namespace src = zemt::bake::source;

const navtest::Bytes& big_nav() {
    static const navtest::Bytes b = [] {
        navtest::NavSpec spec;
        spec.places = {"BombsiteA", "BombsiteB", "Mid", "TSpawn", "CTSpawn"};
        for (int i = 0; i < 50000; ++i) {
            navtest::NavAreaSpec a;
            const float x = 64.0f * (i % 200), y = 64.0f * (i / 200);
            a.nw = {x, y, 0};
            a.se = {x + 64, y + 64, 8};
            a.place = static_cast<std::uint16_t>(i % 6);
            a.connections = {1, 1, 1, 1};
            a.hiding = static_cast<std::uint8_t>(i % 2);
            a.encounter_spots = {2};
            a.visible = 3;
            spec.areas.push_back(a);
        }
        return navtest::write_nav(spec);
    }();
    return b;
}

void BM_ReadNav(benchmark::State& state) {
    const auto& b = big_nav();
    for (auto _ : state) {
        auto areas = src::read_nav(b);
        if (!areas || areas->empty()) state.SkipWithError("nav does not read");
        benchmark::DoNotOptimize(areas);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

void BM_ReadNavFloor(benchmark::State& state) {
    const auto& b = big_nav();
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i + 4 <= b.size(); i += 4) {
            std::uint32_t v;
            std::memcpy(&v, b.data() + i, 4);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

}  // namespace

BENCHMARK(BM_ReadNav)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadNavFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
