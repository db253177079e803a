// Source world readers: build_source_light_grid at its 2,000,000-cell budget
// over a tree of 4,096 lit leaves beside the same 1,998,848
// sample_leaf_ambient calls alone, and read_nav of a 50,000-area version-16
// navigation file beside one plain read of the same bytes (every 32-bit word
// summed).

#include <benchmark/benchmark.h>

#include <cstring>

#include "zemt-bake/source/places.hpp"
#include "zemt-bake/source/point_lighting.hpp"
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

// A box of 122 x 128 x 128 samples at 64 units, cut into 4,096 leaves by a
// tree 12 levels deep that splits x, y and z in turn; one sample per leaf.
constexpr float kGridX = 121 * 64.0f, kGridY = 127 * 64.0f, kGridZ = 127 * 64.0f;

const src::Vbsp& lit_tree() {
    static const src::Vbsp m = [] {
        src::Vbsp m;
        auto build = [&](auto& self, src::BspVec3 lo, src::BspVec3 hi, int depth) -> std::int32_t {
            if (depth == 12) {
                const auto leaf = static_cast<std::int32_t>(m.leafs.size());
                src::BspLeaf l;
                for (int k = 0; k < 3; ++k) {
                    l.mins[k] = static_cast<std::int16_t>(lo[k]);
                    l.maxs[k] = static_cast<std::int16_t>(hi[k]);
                }
                m.leafs.push_back(l);
                m.leaf_ambient_index.push_back({1, static_cast<std::uint16_t>(m.leaf_ambient_lighting.size())});
                src::LeafAmbientSample s;
                for (int d = 0; d < 6; ++d) s.cube[d] = {static_cast<std::uint8_t>(leaf % 251), 40, 60, 0};
                m.leaf_ambient_lighting.push_back(s);
                return -1 - leaf;
            }
            const int axis = depth % 3;
            const float mid = (lo[axis] + hi[axis]) / 2;
            src::BspPlane plane;
            plane.normal[axis] = 1;
            plane.dist = mid;
            m.planes.push_back(plane);
            const auto node = static_cast<std::int32_t>(m.nodes.size());
            m.nodes.emplace_back();
            m.nodes[node].plane = static_cast<std::int32_t>(m.planes.size() - 1);
            src::BspVec3 front_lo = lo, back_hi = hi;
            front_lo[axis] = mid;
            back_hi[axis] = mid;
            const std::int32_t front = self(self, front_lo, hi, depth + 1);
            const std::int32_t back = self(self, lo, back_hi, depth + 1);
            m.nodes[node].children = {front, back};
            return node;
        };
        build(build, {0, 0, 0}, {kGridX, kGridZ, kGridY}, 0);
        return m;
    }();
    return m;
}

void BM_LightGrid(benchmark::State& state) {
    const auto& m = lit_tree();
    for (auto _ : state) {
        auto g = src::build_source_light_grid(m, {0, 0, 0}, {kGridX, kGridZ, kGridY});
        if (!g || std::uint64_t{g->dims[0]} * g->dims[1] * g->dims[2] != 1998848) state.SkipWithError("grid");
        benchmark::DoNotOptimize(g);
    }
}

// The floor: the grid's sample points, each asked of the tree, nothing kept.
void BM_LightGridFloor(benchmark::State& state) {
    const auto& m = lit_tree();
    for (auto _ : state) {
        float sum = 0;
        for (int k = 0; k < 128; ++k)
            for (int j = 0; j < 128; ++j)
                for (int i = 0; i < 122; ++i)
                    if (auto c = src::sample_leaf_ambient(m, {i * 64.0f, kGridZ - k * 64.0f, j * 64.0f})) sum += (*c)[0][0];
        benchmark::DoNotOptimize(sum);
    }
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

BENCHMARK(BM_LightGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LightGridFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadNav)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadNavFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
