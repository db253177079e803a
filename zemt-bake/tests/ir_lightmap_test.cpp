// Lightmap pages, the tile check, triangle painting and dilation; every
// lightmap of the OpenArena maps as a page.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "openarena_maps.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/ir/ir_lightmap.hpp"
#include "zemt-bake/q3/ibsp.hpp"

namespace zb = zemt::bake;

namespace {

constexpr bool kSanitized = platform::testutil::kSanitizedBuild;

using Uv = std::array<std::array<float, 2>, 3>;
const std::array<zb::Rgbf, 3> kRgb = {zb::Rgbf{1, 0, 0}, zb::Rgbf{0, 1, 0}, zb::Rgbf{0, 0, 1}};

// The painted texels as a picture, one character per texel.
std::string picture(const zb::LightmapRaster& r) {
    std::string s;
    for (std::size_t y = 0; y < r.height; ++y) {
        for (std::size_t x = 0; x < r.width; ++x) s += r.covered[y * r.width + x] ? '#' : '.';
        s += '\n';
    }
    return s;
}

}  // namespace

TEST(IrLightmap, PagesFromBytes) {
    const std::vector<std::uint8_t> bytes = {255, 0, 128, 0, 255, 1};
    const auto page = zb::lightmap_page_from_rgb8(2, 1, bytes);
    ASSERT_TRUE(page) << page.error().to_string();
    EXPECT_EQ(page->texels[0], (zb::Rgbf{1.0f, 0.0f, 128.0f / 255.0f}));
    EXPECT_EQ(page->texels[1], (zb::Rgbf{0.0f, 1.0f, 1.0f / 255.0f}));
    EXPECT_FALSE(page->l1);
    EXPECT_FALSE(page->sun_visibility);

    struct Case {
        std::array<std::uint8_t, 3> in;
        std::uint32_t shift;
        std::array<std::uint8_t, 3> shifted;  // the bytes before decoding
    };
    const Case cases[] = {
        {{128, 128, 128}, 0, {128, 128, 128}},
        {{200, 100, 50}, 1, {255, 127, 63}},
        {{200, 100, 50}, 33, {255, 127, 63}},
        {{100, 50, 25}, 1, {200, 100, 50}},
        {{255, 255, 255}, 31, {255, 255, 255}},
        {{0, 0, 0}, 4, {0, 0, 0}},
    };
    const auto srgb = [](std::uint8_t c) {
        const float x = static_cast<float>(c) / 255.0f;
        return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
    };
    for (const auto& c : cases) {
        const auto p = zb::lightmap_page_from_srgb8(1, 1, c.in, c.shift);
        ASSERT_TRUE(p);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(p->texels[0][ch], srgb(c.shifted[ch])) << int(c.in[0]) << " << " << c.shift;
    }
    const std::array<std::uint8_t, 3> grey = {128, 128, 128};
    EXPECT_FLOAT_EQ(zb::lightmap_page_from_srgb8(1, 1, grey, 0)->texels[0][0], 0.21586055f);
}

TEST(IrLightmap, ShortInputIsAnError) {
    const std::vector<std::uint8_t> bytes(128 * 128 * 3 - 1);
    const auto a = zb::lightmap_page_from_rgb8(128, 128, bytes);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().to_string(), "a 128x128 lightmap page needs 49152 bytes, the map gives 49151");
    const auto b = zb::lightmap_page_from_srgb8(128, 128, bytes, 0);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().to_string(), a.error().to_string());
    const auto huge = zb::lightmap_page_from_rgb8(std::size_t{1} << 40, std::size_t{1} << 30, bytes);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().to_string(), "a 1099511627776x1073741824 lightmap page is larger than memory can hold");
    const auto empty = zb::lightmap_page_from_rgb8(0, 0, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->texels.empty());
}

TEST(IrLightmap, TileChecks) {
    const std::vector<zb::Rgbf> four(4), three(3);
    struct Case {
        const char* what;
        zb::IrLightmapTile tile;
        const char* message;  // nullptr: passes
    };
    const Case cases[] = {
        {"empty", {}, nullptr},
        {"good layers", {{{1, four}, {2, four}}, std::array{four, four, four}}, nullptr},
        {"repeated style of the right size", {{{1, four}, {1, four}}, std::nullopt}, "style 1 appears twice on one tile"},
        {"short style layer", {{{7, four}, {9, three}}, std::nullopt}, "style 9 layer has 3 texels for a 2x2 tile"},
        {"bump plane before styles", {{{1, three}}, std::array{four, three, four}},
         "bump plane 1 has 3 texels for a 2x2 tile"},
        {"size before repetition", {{{5, four}, {5, three}}, std::nullopt}, "style 5 layer has 3 texels for a 2x2 tile"},
    };
    for (const auto& c : cases) {
        const auto r = zb::check_lightmap_tile(c.tile, 2, 2);
        if (!c.message) {
            EXPECT_TRUE(r) << c.what << ": " << r.error().to_string();
        } else {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error().to_string(), c.message) << c.what;
        }
    }
}

TEST(IrLightmap, TrianglePainting) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Uv uv;
        std::string picture;  // 6 x 4 raster
    };
    const Case cases[] = {
        {"all corners more than a texel outside", {{{-0.5f, -0.5f}, {-0.4f, -0.5f}, {-0.5f, -0.4f}}},
         "......\n......\n......\n......\n"},
        {"a corner at infinity", {{{0.1f, 0.1f}, {inf, 0.5f}, {0.5f, 0.9f}}}, "......\n......\n......\n......\n"},
        {"a corner NaN", {{{0.1f, 0.1f}, {0.5f, nan}, {0.5f, 0.9f}}}, "......\n......\n......\n......\n"},
        {"degenerate inside: the whole clamped box", {{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}},
         "......\n..###.\n..###.\n..###.\n"},
        {"right triangle over the left half",
         {{{0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 1.0f}}},
         "####..\n###...\n##....\n#.....\n"},
    };
    for (const auto& c : cases) {
        zb::LightmapRaster r(6, 4);
        zb::rasterize_lightmap_triangle(r, c.uv, kRgb);
        EXPECT_EQ(picture(r), c.picture) << c.what;
    }
    // The degenerate fill is the mean of the corners.
    zb::LightmapRaster d(6, 4);
    zb::rasterize_lightmap_triangle(d, {{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}}, kRgb);
    EXPECT_EQ(d.texels[2 * 6 + 2], (zb::Rgbf{0.33333334f, 0.33333334f, 0.33333334f}));

    // Edge distances: the vertical edge of the triangle lies at x = 10 on a
    // 20 x 20 raster, so the centre 10.5 of column 10 is 0.5 outside it:
    // painted. With the edge at x = 9.5 the same centre is 1 outside: not.
    zb::LightmapRaster half(20, 20);
    zb::rasterize_lightmap_triangle(half, {{{0.0f, 0.0f}, {0.5f, 0.0f}, {0.5f, 1.0f}}}, kRgb);
    EXPECT_EQ(half.covered[5 * 20 + 10], 1);
    EXPECT_EQ(half.covered[5 * 20 + 11], 0);
    zb::LightmapRaster one(20, 20);
    zb::rasterize_lightmap_triangle(one, {{{0.0f, 0.0f}, {0.475f, 0.0f}, {0.475f, 1.0f}}}, kRgb);
    EXPECT_EQ(one.covered[5 * 20 + 9], 1);
    EXPECT_EQ(one.covered[5 * 20 + 10], 0);
    // Colours are the clamped barycentric mix: next to corner 1 (10, 0) the
    // green of that corner dominates.
    const zb::Rgbf near1 = half.texels[0 * 20 + 9];
    EXPECT_GT(near1[1], near1[0]);
    EXPECT_GT(near1[1], near1[2]);

    // The empty raster: nothing is written (texel 0 of an empty list would be).
    zb::LightmapRaster empty(0, 0);
    zb::rasterize_lightmap_triangle(empty, {{{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}}, kRgb);
    EXPECT_TRUE(empty.texels.empty());
    EXPECT_TRUE(empty.covered.empty());
    zb::LightmapRaster zero_wide(0, 3);
    zb::rasterize_lightmap_triangle(zero_wide, {{{0.0f, 0.0f}, {0.0f, 0.5f}, {0.0f, 0.0f}}}, kRgb);
    EXPECT_TRUE(zero_wide.covered.empty());
}

TEST(IrLightmap, RowsOfATrianglePaintedApartAsItWhole) {
    // Split at every row, the two parts painted apart leave the raster as
    // painting the triangle whole; an empty range paints nothing.
    const Uv shapes[] = {{{{0.05f, 0.1f}, {0.9f, 0.3f}, {0.4f, 0.95f}}},
                         {{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}},
                         {{{-0.3f, -0.2f}, {1.4f, 0.5f}, {0.2f, 1.3f}}}};
    for (const Uv& uv : shapes) {
        zb::LightmapRaster whole(9, 7);
        zb::rasterize_lightmap_triangle(whole, uv, kRgb);
        for (std::size_t split = 0; split <= 7; ++split) {
            zb::LightmapRaster parts(9, 7);
            zb::rasterize_lightmap_triangle_rows(parts, uv, kRgb, split, 7);
            zb::rasterize_lightmap_triangle_rows(parts, uv, kRgb, 0, split);
            EXPECT_EQ(parts.covered, whole.covered) << split;
            EXPECT_EQ(parts.texels, whole.texels) << split;
        }
        zb::LightmapRaster none(9, 7);
        zb::rasterize_lightmap_triangle_rows(none, uv, kRgb, 3, 3);
        EXPECT_EQ(picture(none), ".........\n.........\n.........\n.........\n.........\n.........\n.........\n");
    }
}

TEST(IrLightmap, DilationGrowsOneRingPerPass) {
    zb::LightmapRaster r(5, 5);
    r.covered[2 * 5 + 2] = 1;
    r.texels[2 * 5 + 2] = {1, 0.5f, 0};
    zb::LightmapRaster blank(5, 5);
    zb::dilate_lightmap(blank, 3);
    EXPECT_EQ(picture(blank), ".....\n.....\n.....\n.....\n.....\n");

    zb::LightmapRaster once = r;
    zb::dilate_lightmap(once, 1);
    EXPECT_EQ(picture(once), ".....\n.###.\n.###.\n.###.\n.....\n");
    EXPECT_EQ(once.texels[1 * 5 + 1], (zb::Rgbf{1, 0.5f, 0}));
    zb::LightmapRaster twice = r;
    zb::dilate_lightmap(twice, 2);
    EXPECT_EQ(picture(twice), "#####\n#####\n#####\n#####\n#####\n");

    // A texel between two painted ones takes their mean.
    zb::LightmapRaster m(3, 1);
    m.covered = {1, 0, 1};
    m.texels = {zb::Rgbf{0, 0, 0}, zb::Rgbf{}, zb::Rgbf{1, 1, 1}};
    zb::dilate_lightmap(m, 1);
    EXPECT_EQ(m.texels[1], (zb::Rgbf{0.5f, 0.5f, 0.5f}));
    zb::dilate_lightmap(m, 0);
    zb::LightmapRaster e(0, 0);
    zb::dilate_lightmap(e, 2);
}

TEST(IrLightmap, EveryOpenArenaLightmapBecomesAPage) {
    ZEMT_REQUIRE_OPENARENA_MAPS(maps);
    const std::size_t count = kSanitized ? std::min<std::size_t>(maps.size(), 6) : maps.size();
    std::size_t pages = 0;
    for (std::size_t i = 0; i < count; ++i) {
        auto bytes = zb::pk3_read_entry(*maps[i].archive, maps[i].key);
        ASSERT_TRUE(bytes) << bytes.error().to_string();
        auto map = zb::q3::read_ibsp(*bytes);
        ASSERT_TRUE(map) << maps[i].key << ": " << map.error().to_string();
        for (const auto& lm : map->lightmaps) {
            const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(lm.data()), lm.size());
            auto page = zb::lightmap_page_from_rgb8(128, 128, raw);
            ASSERT_TRUE(page) << maps[i].key << ": " << page.error().to_string();
            ASSERT_EQ(page->texels.size(), 128u * 128u);
            EXPECT_EQ(page->texels[0][0], static_cast<float>(raw[0]) / 255.0f);
            ++pages;
        }
    }
    std::printf("OpenArena: %zu of %zu maps, %zu lightmap pages of 128x128\n", count, maps.size(), pages);
    EXPECT_GT(pages, 0u);
}
