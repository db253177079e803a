// The sun visibility rasteriser on stacked triangles: `sunvis_rasterize` of
// N copies of one triangle over a 1024 x 1024 lightmap (shape 0 over the
// whole plane, 1 over the half under its diagonal, each copy 0.01 above the
// last; shape 2 small triangles spread over the plane), against the plain
// rasteriser in the same run: every triangle in index order visits every
// texel of its box and overwrites what earlier ones wrote, rows on the pool.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/bake/sun_visibility.hpp"
#include "zemt-trace/vec.hpp"

namespace {

using zemt::Vec3;
using zemt::Vertex;
using zemt::bake::SunTexel;
using zemt::trace::operator+;
using zemt::trace::operator*;

constexpr std::uint32_t kSide = 1024;

struct Soup {
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
};

Vertex corner(float u, float w, Vec3 pos) {
    Vertex x;
    x.lm_uv = {u, w};
    x.pos = pos;
    x.normal = {0, 1, 0};
    return x;
}

// Copies of the triangle (0, 0), (reach, 0), (0, reach) in lightmap units.
Soup stacked(int copies, float reach) {
    Soup s;
    for (int k = 0; k < copies; ++k) {
        const float y = 0.01f * static_cast<float>(k);
        for (const Vertex& x : {corner(0, 0, {0, y, 0}), corner(reach, 0, {64, y, 0}), corner(0, reach, {0, y, 64})}) {
            s.idx.push_back(static_cast<std::uint32_t>(s.v.size()));
            s.v.push_back(x);
        }
    }
    return s;
}

// Small triangles spread over the plane, a few texels across, some overlapping.
Soup small_triangles(int count) {
    Soup s;
    std::uint32_t seed = 5;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int t = 0; t < count; ++t) {
        const float u = next(), w = next();
        const float du = (next() * 12.0f + 1.0f) / kSide, dw = (next() * 12.0f + 1.0f) / kSide;
        for (const Vertex& x : {corner(u, w, {u, 0, w}), corner(u + du, w, {u + du, 0, w}),
                                corner(u, w + dw, {u, 0, w + dw})}) {
            s.idx.push_back(static_cast<std::uint32_t>(s.v.size()));
            s.v.push_back(x);
        }
    }
    return s;
}

float plain_edge(float p0x, float p0y, float p1x, float p1y, float qx, float qy) {
    return (qy - p0y) * (p1x - p0x) - (qx - p0x) * (p1y - p0y);
}

void plain_raster(const Soup& s, std::vector<SunTexel>& texels) {
    const float f = static_cast<float>(kSide);
    const std::size_t bands = (kSide + 15) / 16;
    platform::pool::for_each(bands, [&](std::size_t b) {
        const std::uint32_t row0 = static_cast<std::uint32_t>(b * 16), row1 = std::min(kSide, row0 + 16);
        for (std::size_t t = 0; t < s.idx.size() / 3; ++t) {
            const Vertex &va = s.v[s.idx[3 * t]], &vb = s.v[s.idx[3 * t + 1]], &vc = s.v[s.idx[3 * t + 2]];
            const float ax = va.lm_uv.x * f, ay = va.lm_uv.y * f, bx = vb.lm_uv.x * f, by = vb.lm_uv.y * f;
            const float cx = vc.lm_uv.x * f, cy = vc.lm_uv.y * f;
            const float area = plain_edge(ax, ay, bx, by, cx, cy);
            if (!(std::fabs(area) >= 0.001f)) continue;
            const auto clampi = [](double v) {
                return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(kSide)));
            };
            const std::uint32_t r0 = std::max(clampi(std::floor(std::min({ay, by, cy}))), row0);
            const std::uint32_t r1 = std::min(clampi(std::ceil(std::max({ay, by, cy}))), row1);
            const std::uint32_t c0 = clampi(std::floor(std::min({ax, bx, cx})));
            const std::uint32_t c1 = clampi(std::ceil(std::max({ax, bx, cx})));
            for (std::uint32_t row = r0; row < r1; ++row)
                for (std::uint32_t col = c0; col < c1; ++col) {
                    const float qx = static_cast<float>(col) + 0.5f, qy = static_cast<float>(row) + 0.5f;
                    const float wa = plain_edge(bx, by, cx, cy, qx, qy) / area;
                    const float wb = plain_edge(cx, cy, ax, ay, qx, qy) / area;
                    const float wc = plain_edge(ax, ay, bx, by, qx, qy) / area;
                    if (!(wa >= 0.0f && wb >= 0.0f && wc >= 0.0f)) continue;
                    Vec3 n = va.normal * wa + vb.normal * wb + vc.normal * wc;
                    if (!zemt::trace::normalize(n)) continue;
                    SunTexel& x = texels[std::size_t{row} * kSide + col];
                    x.covered = 1;
                    x.position = va.pos * wa + vb.pos * wb + vc.pos * wc;
                    x.normal = n;
                }
        }
    });
}

const Soup& soup_of(int shape, int copies) {
    static std::vector<std::pair<std::pair<int, int>, Soup>> made;
    for (const auto& [key, s] : made)
        if (key == std::pair{shape, copies}) return s;
    made.push_back({{shape, copies}, shape == 0 ? stacked(copies, 2.2f) : shape == 1 ? stacked(copies, 1.0f)
                                                                                        : small_triangles(copies)});
    return made.back().second;
}

void args(benchmark::internal::Benchmark* b) {
    b->Args({0, 100})->Args({0, 1000})->Args({1, 1000})->Args({2, 200000})->Unit(benchmark::kMillisecond);
    b->ArgNames({"shape", "triangles"});
}

void BM_SunRaster(benchmark::State& state) {
    const Soup& s = soup_of(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<SunTexel> texels(std::size_t{kSide} * kSide);
    for (auto _ : state) {
        std::fill(texels.begin(), texels.end(), SunTexel{});
        const auto counts = zemt::bake::sunvis_rasterize(kSide, kSide, s.v, s.idx, texels);
        state.counters["visits"] = static_cast<double>(counts.visits);
        state.counters["probes"] = static_cast<double>(counts.probes);
        benchmark::DoNotOptimize(texels.data());
    }
}
// Copies over half the plane keep the other half of every row open, so each
// copy probes every row: the rasteriser's worst stacking, past what the plain
// rasteriser can draw in a run.
BENCHMARK(BM_SunRaster)->Apply(args)->Args({1, 50000});

void BM_PlainRaster(benchmark::State& state) {
    const Soup& s = soup_of(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<SunTexel> texels(std::size_t{kSide} * kSide);
    for (auto _ : state) {
        std::fill(texels.begin(), texels.end(), SunTexel{});
        plain_raster(s, texels);
        benchmark::DoNotOptimize(texels.data());
    }
}
BENCHMARK(BM_PlainRaster)->Apply(args);

}  // namespace

BENCHMARK_MAIN();
