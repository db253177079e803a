// The skies stage's cube work on a 256-texel sky with 64 lobe samples, the
// library beside the plain per-texel loops it replaced (kept here as the
// reference; the library gives the same bits, which the lighting tests check),
// both on one thread:
//   BM_RenderCube/1 and /0      halving the cube: batched lookups, the plain loop
//   BM_Prefilter/1 and /0       the GGX prefiltered levels below the top
//   BM_CubeImage                the whole chain encoded as one BC6H cube, on the pool
//   BM_SkyProducts/0 and /1     everything the skies stage makes of the cube, on
//                               the pool: made afresh, and read from a warm sky
//                               cube cache (its key over the floats, the entry
//                               read and checked)

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/assemble/sky_cache.hpp"
#include "zemt-bake/image/cubemap.hpp"
#include "zemt/bc/image.hpp"

namespace {

namespace zb = zemt::bake;
using Vec = std::array<float, 3>;

zb::CubeFaces bench_sky(std::uint32_t n) {
    zb::CubeFaces cube = zb::empty_cube(n);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) * n; ++i) {
            const float x = static_cast<float>(i % n) / static_cast<float>(n), y = static_cast<float>(i / n) / static_cast<float>(n);
            const float k = 0.25f + 1.5f * y + 0.5f * std::sin(23.0f * x + static_cast<float>(f));
            cube.faces[f][3 * i] = k * (0.3f + 0.1f * static_cast<float>(f));
            cube.faces[f][3 * i + 1] = k * 0.6f;
            cube.faces[f][3 * i + 2] = k * 0.9f + 4.0f * (x * y > 0.8f);
        }
    return cube;
}

Vec unit(Vec v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / len, v[1] / len, v[2] / len};
}
float dot3(Vec a, Vec b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross3(Vec a, Vec b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }

template <typename F>
zb::CubeFaces plain_fill(std::uint32_t n, F&& fn) {
    zb::CubeFaces out = zb::empty_cube(n);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t r = 0; r < n; ++r)
            for (std::uint32_t c = 0; c < n; ++c) {
                const float s = (static_cast<float>(c) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f;
                const float t = (static_cast<float>(r) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f;
                const Vec v = fn(unit(zb::cube_face_direction(f, s, t)));
                std::copy(v.begin(), v.end(), out.faces[f].begin() + static_cast<std::ptrdiff_t>((r * n + c) * 3));
            }
    return out;
}

zb::CubeFaces plain_render(const zb::CubeFaces& source, std::uint32_t n) {
    return plain_fill(n, [&](Vec d) { return zb::sample_cube(source, d); });
}

std::uint32_t radical_inverse(std::uint32_t rev) {
    rev = (rev << 16) | (rev >> 16);
    rev = ((rev & 0x00FF00FFu) << 8) | ((rev & 0xFF00FF00u) >> 8);
    rev = ((rev & 0x0F0F0F0Fu) << 4) | ((rev & 0xF0F0F0F0u) >> 4);
    rev = ((rev & 0x33333333u) << 2) | ((rev & 0xCCCCCCCCu) >> 2);
    return ((rev & 0x55555555u) << 1) | ((rev & 0xAAAAAAAAu) >> 1);
}

// The former prefilter, one thread, one sample at a time.
std::vector<zb::CubeFaces> plain_prefilter(const zb::CubeFaces& cube, std::uint32_t levels, std::uint32_t samples) {
    std::vector<zb::CubeFaces> pyramid{cube};
    while (pyramid.back().size >= 2) pyramid.push_back(plain_render(pyramid.back(), pyramid.back().size / 2));
    std::vector<std::uint32_t> sizes;
    for (const auto& p : pyramid) sizes.push_back(p.size);
    std::vector<zb::CubeFaces> out{cube};
    for (std::uint32_t j = 1; j < levels; ++j) {
        const std::uint32_t size = std::max(cube.size >> j, 1u);
        const float roughness = static_cast<float>(j) / static_cast<float>(levels - 1);
        const zb::CubeFaces& source = pyramid[zb::nearest_pyramid_entry(sizes, std::uint64_t{size} * 2)];
        const float alpha = std::max(roughness * roughness, 0.001f);
        std::vector<Vec> lobe(samples);
        for (std::uint32_t i = 0; i < samples; ++i) {
            const float phi = 6.2831855f * (static_cast<float>(i) + 0.5f) / static_cast<float>(samples);
            const float xi = static_cast<float>(radical_inverse(i)) * 2.3283064e-10f;
            const float cos_t = std::sqrt(std::max((1.0f - xi) / ((alpha * alpha - 1.0f) * xi + 1.0f), 0.0f));
            const float sin_t = std::sqrt(std::max(1.0f - cos_t * cos_t, 0.0f));
            lobe[i] = {sin_t * std::cos(phi), sin_t * std::sin(phi), cos_t};
        }
        out.push_back(plain_fill(size, [&](Vec n) {
            const Vec up = std::fabs(n[2]) < 0.999f ? Vec{0, 0, 1} : Vec{1, 0, 0};
            Vec t = cross3(up, n);
            const float len = std::sqrt(dot3(t, t));
            t = len > 0.0f && std::isfinite(len) ? Vec{t[0] / len, t[1] / len, t[2] / len} : Vec{0, 0, 0};
            const Vec b = cross3(n, t);
            Vec sum{0, 0, 0};
            float weight = 0.0f;
            for (const Vec& l : lobe) {
                const Vec h = unit({t[0] * l[0] + b[0] * l[1] + n[0] * l[2], t[1] * l[0] + b[1] * l[1] + n[1] * l[2],
                                    t[2] * l[0] + b[2] * l[1] + n[2] * l[2]});
                const float nh2 = 2.0f * dot3(n, h);
                const Vec dir = unit({nh2 * h[0] - n[0], nh2 * h[1] - n[1], nh2 * h[2] - n[2]});
                const float nl = dot3(n, dir);
                if (!(nl > 0.0f)) continue;
                const Vec v = zb::sample_cube(source, dir);
                for (int k = 0; k < 3; ++k) sum[k] += v[k] * nl;
                weight += nl;
            }
            return weight > 0.0f ? Vec{sum[0] / weight, sum[1] / weight, sum[2] / weight} : zb::sample_cube(source, n);
        }));
    }
    return out;
}

const zb::CubeFaces& sky256() {
    static const zb::CubeFaces cube = bench_sky(256);
    return cube;
}

void BM_RenderCube(benchmark::State& state) {
    const bool library = state.range(0) != 0;
    for (auto _ : state) {
        zb::CubeFaces half;
        platform::pool::with_threads(1, [&] { half = library ? zb::render_cube(sky256(), 128) : plain_render(sky256(), 128); });
        benchmark::DoNotOptimize(half.faces[0].data());
    }
}

void BM_Prefilter(benchmark::State& state) {
    const bool library = state.range(0) != 0;
    for (auto _ : state) {
        std::vector<zb::CubeFaces> levels;
        platform::pool::with_threads(1, [&] {
            levels = library ? zb::prefilter_cube_levels(sky256(), 9, 64) : plain_prefilter(sky256(), 9, 64);
        });
        benchmark::DoNotOptimize(levels.back().faces[0].data());
    }
}

void BM_CubeImage(benchmark::State& state) {
    for (auto _ : state) {
        auto image = zb::cube_mip_images(sky256(), 64);
        benchmark::DoNotOptimize(image->bytes.data());
    }
}

void BM_SkyProducts(benchmark::State& state) {
    const bool cached = state.range(0) != 0;
    const zb::CubeFaces cube = sky256();
    platform::testutil::TempDir temp;
    if (cached) {
        zb::set_sky_cache_folder(temp / "skies");
        (void)zb::sky_products(cube, 64);
    }
    for (auto _ : state) {
        auto made = cached ? zb::sky_products(cube, 64) : zb::make_sky_products(cube, 64);
        benchmark::DoNotOptimize(made->cube.bytes.data());
    }
    zb::set_sky_cache_folder(std::nullopt);
}

}  // namespace

BENCHMARK(BM_RenderCube)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Prefilter)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CubeImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SkyProducts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_MAIN();
