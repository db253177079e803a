// The Halo 2 sky: `render_sky_cube` of a generated three-layer sky of about
// 4,000 triangles (clouds over the horizon with a mask, an additive layer
// with a detail map, a two-plus-two layer with a mask) at 256 texels a face,
// against a plain loop doing the same number of ray-triangle tests (the
// count the render's tile lists give each texel) over the parts' triangles
// in memory order, rows on the pool both.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/halo2/sky.hpp"
#include "zemt-bake/tests/halo2_cache_writer.hpp"

namespace {

namespace h2 = zemt::bake::halo2;
using h2::SkyVec3;

constexpr std::uint32_t kSize = 256;

void dome(float r, std::uint16_t rings, std::uint16_t segments, std::uint16_t below, h2::SkyPart& part) {
    const halo2test::SkySection s = halo2test::sky_dome(r, rings, segments, below);
    for (const auto& p : s.positions) part.positions.push_back({p[0], p[2], -p[1]});
    for (const auto& t : s.texcoords) part.texcoords.push_back({t[0], t[1]});
    part.triangles.assign(s.indices.begin(), s.indices.end());
}

h2::SkyLayer pattern(std::uint32_t w, std::uint32_t h, std::uint32_t seed, h2::SkyVec2 scale) {
    std::vector<std::uint8_t> px(std::size_t{4} * w * h);
    std::uint32_t x = seed;
    for (std::uint8_t& b : px) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return {std::make_shared<const std::vector<std::uint8_t>>(std::move(px)), w, h, scale};
}

struct Sky {
    std::vector<h2::SkyPart> parts;
    std::uint64_t triangles = 0;
    // Per texel (face, row, column) and part: the triangles its tile lists.
    std::vector<std::uint32_t> tests;
    std::uint64_t total_tests = 0;
};

const Sky& sky() {
    static const Sky s = [] {
        Sky out;
        out.parts.resize(3);
        dome(300, 20, 40, 6, out.parts[0]);
        out.parts[0].colour = pattern(256, 128, 1, {2, 1});
        out.parts[0].mask = pattern(128, 128, 2, {1, 1});
        dome(250, 16, 32, 0, out.parts[1]);
        out.parts[1].colour = pattern(128, 256, 3, {1, 1});
        out.parts[1].detail = pattern(64, 64, 4, {3, 2});
        out.parts[1].tint = {0.5f, 0.25f, 1};
        out.parts[1].additive = true;
        dome(200, 16, 24, 2, out.parts[2]);
        out.parts[2].colour = pattern(256, 64, 5, {1, 1});
        out.parts[2].mask = pattern(64, 256, 6, {1, 1});
        out.parts[2].additive = true;
        for (const h2::SkyPart& p : out.parts) out.triangles += p.triangles.size() / 3;
        const h2::SkyBins bins = h2::bin_sky_parts(out.parts);
        for (std::uint32_t f = 0; f < 6; ++f)
            for (std::uint32_t r = 0; r < kSize; ++r)
                for (std::uint32_t c = 0; c < kSize; ++c) {
                    const h2::SkyTexelRay ray = h2::sky_texel_ray(f, kSize, c, r);
                    for (std::size_t p = 0; p < out.parts.size(); ++p) {
                        std::uint32_t n = 0;
                        bins.for_each_listed(p, f, h2::sky_tile_number(ray.s, ray.t), [&](std::uint32_t) { ++n; });
                        out.tests.push_back(n);
                        out.total_tests += n;
                    }
                }
        return out;
    }();
    return s;
}

void BM_Halo2RenderSkyCube(benchmark::State& state) {
    const Sky& s = sky();
    for (auto _ : state) {
        auto cube = h2::render_sky_cube(s.parts, kSize);
        if (!cube) {
            state.SkipWithError(cube.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(cube->faces[0].data());
    }
    state.counters["triangles"] = static_cast<double>(s.triangles);
    state.counters["tests"] = benchmark::Counter(static_cast<double>(state.iterations() * s.total_tests),
                                                 benchmark::Counter::kIsRate);
}

// The ray test with its edges made beforehand, as a plain loop would have it.
struct Tri {
    SkyVec3 o, e1, e2;
};

float dot(const SkyVec3& a, const SkyVec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
SkyVec3 cross(const SkyVec3& a, const SkyVec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

void BM_Halo2PlainRayTestsReference(benchmark::State& state) {
    const Sky& s = sky();
    std::vector<std::vector<Tri>> tris;
    for (const h2::SkyPart& p : s.parts) {
        auto& list = tris.emplace_back();
        const auto& pos = p.positions;
        for (std::size_t k = 0; k + 2 < p.triangles.size(); k += 3) {
            const SkyVec3 &a = pos[p.triangles[k]], &b = pos[p.triangles[k + 1]], &c = pos[p.triangles[k + 2]];
            list.push_back({{-a[0], -a[1], -a[2]}, {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                            {c[0] - a[0], c[1] - a[1], c[2] - a[2]}});
        }
    }
    std::vector<float> out(std::size_t{6} * kSize * kSize);
    for (auto _ : state) {
        platform::pool::for_each(6 * kSize, [&](std::size_t row) {
            const auto face = static_cast<std::uint32_t>(row / kSize);
            for (std::uint32_t c = 0; c < kSize; ++c) {
                const h2::SkyTexelRay ray = h2::sky_texel_ray(face, kSize, c, static_cast<std::uint32_t>(row % kSize));
                const SkyVec3& d = ray.direction;
                float nearest = 0.0f;
                for (std::size_t p = 0; p < tris.size(); ++p) {
                    const std::vector<Tri>& list = tris[p];
                    const std::uint32_t n = s.tests[(row * kSize + c) * tris.size() + p];
                    std::size_t k = (row * 7 + c) % list.size();
                    for (std::uint32_t i = 0; i < n; ++i, k = k + 1 == list.size() ? 0 : k + 1) {
                        const Tri& t = list[k];
                        const SkyVec3 pv = cross(d, t.e2);
                        const float det = dot(t.e1, pv);
                        if (std::fabs(det) < 1e-9f) continue;
                        const float inv = 1.0f / det;
                        const float u = dot(t.o, pv) * inv;
                        if (u < -0.0001f || u > 1.0001f) continue;
                        const SkyVec3 q = cross(t.o, t.e1);
                        const float v = dot(d, q) * inv;
                        if (v < -0.0001f || u + v > 1.0001f) continue;
                        const float dist = dot(t.e2, q) * inv;
                        if (dist > 0.001f && (nearest == 0.0f || dist < nearest)) nearest = dist;
                    }
                }
                out[row * kSize + c] = nearest;
            }
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["tests"] = benchmark::Counter(static_cast<double>(state.iterations() * s.total_tests),
                                                 benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Halo2RenderSkyCube)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Halo2PlainRayTestsReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
