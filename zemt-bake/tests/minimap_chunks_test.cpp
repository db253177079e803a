// The minimap raster's fast paths against the plain rules: the texture fetch
// (both columns and rows addressed once) against four sample_texel reads
// blended along x then y, and the per-chunk triangle lists against chunks
// that walk the whole triangle list, over several row chunkings.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/assemble/minimap.hpp"
#include "zemt-bake/assemble/minimap_textures.hpp"

namespace zb = zemt::bake;
using zemt::Vec3;

namespace {

// The fetch as the raster's rule states it, through sample_texel.
std::array<float, 4> plain_bilinear(const zb::TexelImage& img, float u, float v, bool wrap) {
    const float tx = static_cast<float>(img.width) * u - 0.5f, ty = static_cast<float>(img.height) * v - 0.5f;
    const auto floor_sat = [](float f) -> std::int64_t {
        const float fl = std::floor(f);
        if (std::isnan(fl)) return 0;
        if (fl <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
        if (fl >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
        return static_cast<std::int64_t>(fl);
    };
    const std::int64_t x0 = floor_sat(tx), y0 = floor_sat(ty);
    const float fx = tx - std::floor(tx), fy = ty - std::floor(ty);
    const auto a = zb::sample_texel(img, x0, y0, wrap);
    const auto b = zb::sample_texel(img, x0 + 1, y0, wrap);
    const auto c = zb::sample_texel(img, x0, y0 + 1, wrap);
    const auto d = zb::sample_texel(img, x0 + 1, y0 + 1, wrap);
    std::array<float, 4> out;
    for (int k = 0; k < 4; ++k) {
        const float top = a[k] * (1.0f - fx) + b[k] * fx;
        const float bottom = c[k] * (1.0f - fx) + d[k] * fx;
        out[k] = top * (1.0f - fy) + bottom * fy;
    }
    return out;
}

zb::TexelImage texels(std::uint32_t w, std::uint32_t h, std::mt19937& rng) {
    zb::TexelImage t;
    t.width = w;
    t.height = h;
    t.texels.resize(std::size_t{w} * h);
    for (auto& x : t.texels) x = static_cast<std::uint32_t>(rng());
    return t;
}

// The same bits, or not-a-number in both: which not-a-number the plain
// blend gives follows the order the compiler picked for its operands, so
// only the fast fetch promises one (the quiet not-a-number of
// numeric_limits).
bool same_bits(const std::array<float, 4>& fast, const std::array<float, 4>& plain) {
    const auto quiet = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());
    for (int k = 0; k < 4; ++k) {
        if (std::isnan(plain[k])) {
            if (std::bit_cast<std::uint32_t>(fast[k]) != quiet) return false;
        } else if (std::bit_cast<std::uint32_t>(fast[k]) != std::bit_cast<std::uint32_t>(plain[k])) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(MinimapChunks, FetchMatchesFourSampleTexelReads) {
    std::mt19937 rng(27);
    std::vector<zb::TexelImage> images = {texels(1, 1, rng), texels(3, 5, rng), texels(7, 1, rng), texels(64, 64, rng),
                                          texels(2, 9, rng), zb::default_minimap_texture()};
    // Sides claiming more texels than held, and no texels at all: all zero.
    zb::TexelImage short_one = texels(4, 4, rng);
    short_one.texels.resize(15);
    images.push_back(short_one);
    images.push_back(zb::TexelImage{});
    const float edges[] = {0.0f,   1.0f,   -1.0f,   0.5f,   -0.5f,  1e-7f, -1e-7f,  0.999999f, 2.5f,
                           -3.25f, 1e6f,   -1e6f,   3e9f,   -3e9f,  1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    std::uniform_real_distribution<float> near(-4.0f, 4.0f), far(-1e5f, 1e5f);
    for (const zb::TexelImage& img : images)
        for (const bool wrap : {true, false}) {
            std::vector<std::pair<float, float>> coords;
            for (float u : edges)
                for (float v : edges) coords.emplace_back(u, v);
            for (int i = 0; i < 4000; ++i) coords.emplace_back(near(rng), near(rng));
            for (int i = 0; i < 1000; ++i) coords.emplace_back(far(rng), near(rng));
            for (const auto& [u, v] : coords) {
                const auto fast = zb::minimap_bilinear(img, u, v, wrap);
                const auto plain = plain_bilinear(img, u, v, wrap);
                ASSERT_TRUE(same_bits(fast, plain)) << img.width << " x " << img.height << " wrap " << wrap << " at " << u
                                                    << ", " << v;
            }
        }
}

TEST(MinimapChunks, ChunkListsKeepThePicture) {
    // Small triangles scattered over the plan (many crossing row-chunk
    // boundaries, some reaching past the picture, some at equal heights),
    // each with its own texture coordinates on a shared 4 x 4 texture: every
    // pool size cuts the rows differently and must give the minimap of the
    // plain walk.
    std::mt19937 rng(4096);
    zemt::Level level;
    std::vector<zb::RgbaImage> previews(1);
    previews[0].width = previews[0].height = 4;
    for (int i = 0; i < 16; ++i)
        previews[0].pixels.insert(previews[0].pixels.end(),
                                  {static_cast<std::uint8_t>(15 * i), static_cast<std::uint8_t>(255 - 9 * i), 90, 255});
    level.textures.push_back(zemt::Image{4, 4, zemt::ImageEncoding::Rgba8, zemt::ColorSpace::Srgb, 1, 1, {}});
    zemt::Material m;
    m.texture = 0;
    level.geometry.materials.push_back(m);
    auto& g = level.geometry;
    std::uniform_real_distribution<float> pos(-1100.0f, 1100.0f), size(-90.0f, 90.0f), uv(-3.0f, 3.0f);
    std::uniform_int_distribution<int> height(0, 6);
    for (int t = 0; t < 1500; ++t) {
        const float cx = pos(rng), cz = pos(rng);
        const float y = static_cast<float>(height(rng)) * 16.0f;
        const auto first = static_cast<std::uint32_t>(g.indices.size());
        for (int k = 0; k < 3; ++k) {
            zemt::Vertex v{};
            v.pos = {cx + size(rng), y + static_cast<float>(k) * 2.0f, cz + size(rng)};
            v.normal = {0, 1, 0};
            v.uv = {uv(rng), uv(rng)};
            v.color = {200, static_cast<std::uint8_t>(60 + 60 * k), 255, 255};
            g.indices.push_back(static_cast<std::uint32_t>(g.vertices.size()));
            g.vertices.push_back(v);
        }
        g.batches.push_back(zemt::Batch{0, first, 3});
    }
    zemt::Spawn s;
    s.pos = {0, 0, 0};
    level.sim.spawns.push_back(s);
    // The plain rule first: every chunk walks the whole sorted list.
    std::optional<zb::MinimapOutcome> plain;
    zb::testing::set_minimap_chunk_lists(false);
    platform::pool::set_threads(3);
    auto r = zb::raster_minimap(level, previews, zb::MinimapOptions{400, 3}, [](float) {});
    platform::pool::set_threads(0);
    zb::testing::set_minimap_chunk_lists(true);
    ASSERT_TRUE(r && *r);
    plain = std::move(**r);
    EXPECT_EQ(plain->stats.width, 400u);
    for (unsigned threads : {1u, 2u, 3u, 5u, 8u, 13u}) {
        platform::pool::set_threads(threads);
        auto listed = zb::raster_minimap(level, previews, zb::MinimapOptions{400, 3}, [](float) {});
        platform::pool::set_threads(0);
        ASSERT_TRUE(listed && *listed) << threads;
        EXPECT_EQ((*listed)->minimap, plain->minimap) << threads << " threads";
        EXPECT_EQ((*listed)->stats, plain->stats) << threads << " threads";
    }
}
