// The PNG writer whose deflate searches run on the pool (encode_png_on_pool)
// against libpng with zlib at level 9 (encode_png_with_libpng) on the same
// image in the same run, the two interleaved: a light-grid-like image (64
// cells across, 64 x 65 rows: 266k cells of smooth light with solid cells
// left black, as the light grid of a mid-sized map) and a minimap-like
// picture (512 x 512, flat floors with shading, edges and a little noise).
// Items are texels; the writer runs with a pool of one thread and of every
// processor the run may use (threads:0).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/pool.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/image/png_deflate.hpp"

namespace {

namespace zb = zemt::bake;

zb::RgbaImage light_grid_like() {
    constexpr std::uint32_t nx = 64, ny = 64, nz = 65;
    zb::RgbaImage img;
    img.width = nx;
    img.height = ny * nz;
    img.pixels.assign(std::size_t{nx} * ny * nz * 4, 0);
    std::mt19937 rng(7);
    std::size_t t = 0;
    for (std::uint32_t z = 0; z < nz; ++z)
        for (std::uint32_t y = 0; y < ny; ++y)
            for (std::uint32_t x = 0; x < nx; ++x, ++t) {
                // Solid cells: blocks of the grid that are inside walls.
                const bool solid = ((x / 8 + y / 8 + z / 4) % 5) == 0 || z < 3;
                std::uint8_t* p = img.pixels.data() + t * 4;
                if (solid) continue;
                const double l = 0.5 + 0.5 * std::sin(x * 0.11 + z * 0.07) * std::cos(y * 0.09);
                const int jitter = static_cast<int>(rng() % 3);
                p[0] = static_cast<std::uint8_t>(std::min(255.0, 40 + 150 * l) + jitter);
                p[1] = static_cast<std::uint8_t>(std::min(255.0, 35 + 140 * l));
                p[2] = static_cast<std::uint8_t>(std::min(255.0, 30 + 120 * l));
                p[3] = 255;
            }
    return img;
}

zb::RgbaImage minimap_like() {
    constexpr std::uint32_t n = 512;
    zb::RgbaImage img;
    img.width = n;
    img.height = n;
    img.pixels.assign(std::size_t{n} * n * 4, 0);
    std::mt19937 rng(11);
    for (std::uint32_t y = 0; y < n; ++y)
        for (std::uint32_t x = 0; x < n; ++x) {
            std::uint8_t* p = img.pixels.data() + (std::size_t{y} * n + x) * 4;
            const std::uint32_t room = (x / 96) * 7 + (y / 80) * 3;
            const bool wall = (x % 96) < 4 || (y % 80) < 4;
            const bool outside = ((x / 96 + y / 80) % 4) == 3;
            if (outside) continue;  // transparent
            if (wall) {
                p[0] = p[1] = p[2] = 230;
            } else {
                const int shade = static_cast<int>((room * 37) % 120) + static_cast<int>((x + y) % 64) / 8;
                const int noise = (rng() % 16) == 0 ? static_cast<int>(rng() % 5) : 0;
                p[0] = static_cast<std::uint8_t>(60 + shade + noise);
                p[1] = static_cast<std::uint8_t>(50 + shade);
                p[2] = static_cast<std::uint8_t>(40 + shade / 2);
            }
            p[3] = 255;
        }
    return img;
}

const zb::RgbaImage& image_of(int which) {
    static const zb::RgbaImage grid = light_grid_like();
    static const zb::RgbaImage minimap = minimap_like();
    return which == 0 ? grid : minimap;
}

void BM_Ours(benchmark::State& state, int which) {
    const zb::RgbaImage& img = image_of(which);
    std::size_t bytes = 0;
    // The pool's size: the argument, 0 for every processor the run may use.
    const auto threads = static_cast<unsigned>(state.range(0));
    platform::pool::with_threads(threads == 0 ? platform::pool::processor_count() : threads, [&] {
        for (auto _ : state) {
            auto png = zb::encode_png_on_pool(img);
            if (!png) {
                state.SkipWithError("the image is one the writer leaves to libpng");
                return;
            }
            bytes = png->size();
            benchmark::DoNotOptimize(png->data());
        }
    });
    state.counters["png_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * img.width * img.height);
}

void BM_Libpng(benchmark::State& state, int which) {
    const zb::RgbaImage& img = image_of(which);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = zb::encode_png_with_libpng(img);
        if (!png) {
            state.SkipWithError("libpng failed");
            return;
        }
        bytes = png->bytes.size();
        benchmark::DoNotOptimize(png->bytes.data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * img.width * img.height);
}

// Interleaved: each image's writer, then its reference.
BENCHMARK_CAPTURE(BM_Ours, light_grid, 0)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Libpng, light_grid, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ours, minimap, 1)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Libpng, minimap, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
