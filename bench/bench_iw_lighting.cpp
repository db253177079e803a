// IW lightmap pages: `rasterize_lightmap_texels` and `convert_lightmap` of
// 8 pages of 1024 x 1024 texels over 300,000 world triangles (37,500 a
// page, a grid of quads with normals and tangents, the sun mask at the
// planes' size) against, in the same run, a plain loop that turns the same
// pages' BGRA bytes into floats with one bilinear sample a texel. Counters:
// texels per second through items_per_second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "zemt-bake/iw/lightmaps.hpp"

namespace {

namespace iw = zemt::bake::iw;

constexpr std::uint64_t kSide = 1024;
constexpr int kPages = 8;
constexpr std::uint32_t kQuads = 137;  // 137 x 137 quads, 37,538 triangles a page

struct World {
    std::vector<zemt::bake::IrFace> faces;
    std::vector<std::uint8_t> bgra;  // the stacked halves of one page: ambient rows, then directional rows
    iw::LightmapSource source;
};

const World& world() {
    static const World w = [] {
        World out;
        std::uint32_t x = 2463534242u;
        auto rnd = [&] {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            return x;
        };
        for (int p = 0; p < kPages; ++p) {
            zemt::bake::IrFace f;
            f.lightmap_mode = zemt::bake::kLightmapPage;
            f.lightmap_page = static_cast<std::uint32_t>(p);
            for (std::uint32_t j = 0; j <= kQuads; ++j)
                for (std::uint32_t i = 0; i <= kQuads; ++i) {
                    zemt::bake::IrVertex v;
                    v.lightmap_uv = {static_cast<float>(i) / kQuads, static_cast<float>(j) / kQuads};
                    v.position = {static_cast<float>(i) * 16.0f, static_cast<float>(j) * 16.0f, 0.0f};
                    const float tilt = static_cast<float>(rnd() % 100) / 400.0f;
                    v.normal = {tilt, 0.0f, std::sqrt(1.0f - tilt * tilt)};
                    v.tangent = zemt::bake::IrTangent{1.0f, 0.0f, 0.0f, 1.0f};
                    f.vertices.push_back(v);
                }
            for (std::uint32_t j = 0; j < kQuads; ++j)
                for (std::uint32_t i = 0; i < kQuads; ++i) {
                    const std::uint32_t a = j * (kQuads + 1) + i, b = a + 1, c = a + kQuads + 1, d = c + 1;
                    f.indices.insert(f.indices.end(), {a, b, d, a, d, c});
                }
            out.faces.push_back(std::move(f));
        }
        out.bgra.resize(kSide * kSide * 2 * 4);
        for (auto& byte : out.bgra) byte = static_cast<std::uint8_t>(rnd());
        iw::LightmapSource& s = out.source;
        s.width = s.height = s.mask_width = s.mask_height = kSide;
        s.ambient.resize(kSide * kSide);
        s.directional.resize(kSide * kSide);
        for (std::uint64_t t = 0; t < kSide * kSide; ++t) {
            const std::uint8_t* a = &out.bgra[t * 4];
            const std::uint8_t* d = &out.bgra[(kSide * kSide + t) * 4];
            s.ambient[t] = {a[2] / 255.0f, a[1] / 255.0f, a[0] / 255.0f, a[3] / 255.0f};
            s.directional[t] = {d[2] / 255.0f, d[1] / 255.0f, d[0] / 255.0f, d[3] / 255.0f};
        }
        s.sun_mask.resize(kSide * kSide);
        for (auto& m : s.sun_mask) m = static_cast<std::uint8_t>(rnd());
        return out;
    }();
    return w;
}

void BM_RasterizeAndConvertPages(benchmark::State& state) {
    const World& w = world();
    const zemt::bake::Vec3f sun{0.3f, 0.4f, 0.866f};
    for (auto _ : state) {
        for (int p = 0; p < kPages; ++p) {
            const auto raster = iw::rasterize_lightmap_texels(w.faces, {}, p, kSide, kSide, sun);
            auto page = iw::convert_lightmap(w.source, raster, {1.0f, 0.95f, 0.9f}, 1);
            benchmark::DoNotOptimize(page);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPages * static_cast<std::int64_t>(kSide * kSide));
}
BENCHMARK(BM_RasterizeAndConvertPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: each texel's colour from one bilinear sample of the BGRA
// bytes, as floats.
void BM_BgraToFloatsWithOneBilinearSample(benchmark::State& state) {
    const World& w = world();
    for (auto _ : state) {
        for (int p = 0; p < kPages; ++p) {
            std::vector<std::array<float, 3>> out(kSide * kSide);
            for (std::uint64_t i = 0; i < kSide; ++i)
                for (std::uint64_t k = 0; k < kSide; ++k) {
                    const float x = (static_cast<float>(k) + 0.5f) - 0.5f, y = (static_cast<float>(i) + 0.5f) - 0.5f;
                    const auto x0 = static_cast<std::uint64_t>(std::floor(x)), y0 = static_cast<std::uint64_t>(std::floor(y));
                    const std::uint64_t x1 = std::min(x0 + 1, kSide - 1), y1 = std::min(y0 + 1, kSide - 1);
                    const float tx = x - std::floor(x), ty = y - std::floor(y);
                    const std::uint8_t* a = &w.bgra[(y0 * kSide + x0) * 4];
                    const std::uint8_t* b = &w.bgra[(y0 * kSide + x1) * 4];
                    const std::uint8_t* c = &w.bgra[(y1 * kSide + x0) * 4];
                    const std::uint8_t* d = &w.bgra[(y1 * kSide + x1) * 4];
                    for (int ch = 0; ch < 3; ++ch)
                        out[i * kSide + k][static_cast<std::size_t>(ch)] =
                            (a[2 - ch] * (1 - tx) * (1 - ty) + b[2 - ch] * tx * (1 - ty) + c[2 - ch] * (1 - tx) * ty +
                             d[2 - ch] * tx * ty) /
                            255.0f;
                }
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPages * static_cast<std::int64_t>(kSide * kSide));
}
BENCHMARK(BM_BgraToFloatsWithOneBilinearSample)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
