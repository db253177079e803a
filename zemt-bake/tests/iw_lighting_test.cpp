// IW lightmap pages: the rasteriser's start values, overwrite order,
// dilation and degenerate spread; the converter's worked texels; the ground
// lightmap lookup under points; the AVX2 loops against the scalar ones.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/ir/ir_lightmap.hpp"
#include "zemt-bake/iw/lightmap_kernels.hpp"
#include "zemt-bake/iw/lightmaps.hpp"

namespace iw = zemt::bake::iw;
using zemt::bake::IrFace;
using zemt::bake::IrVertex;
using zemt::bake::Vec3f;

namespace {

// A face on page 0 whose corners sit at texel positions (x, y) of a w x h
// raster, all with one normal, world positions equal to (x, y, z).
IrFace page_face(std::vector<std::array<float, 2>> texels, float w, float h, Vec3f normal,
                 std::optional<zemt::bake::IrTangent> tangent = std::nullopt, float z = 0.0f, std::uint32_t page = 0) {
    IrFace f;
    f.lightmap_mode = zemt::bake::kLightmapPage;
    f.lightmap_page = page;
    for (const auto& t : texels) {
        IrVertex v;
        v.lightmap_uv = {t[0] / w, t[1] / h};
        v.normal = normal;
        v.tangent = tangent;
        v.position = {t[0], t[1], z};
        f.vertices.push_back(v);
    }
    for (std::uint32_t i = 0; i + 2 < f.vertices.size(); i += 3) f.indices.insert(f.indices.end(), {i, i + 1, i + 2});
    return f;
}

// A small triangle inside texel (x, y) only.
std::vector<std::array<float, 2>> in_texel(float x, float y) {
    return {{x + 0.4f, y + 0.4f}, {x + 0.6f, y + 0.4f}, {x + 0.5f, y + 0.6f}};
}

void expect_near3(const Vec3f& got, const Vec3f& want) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-6f) << k;
}

iw::LightmapSource one_texel(iw::Rgba4f ambient, iw::Rgba4f directional, std::uint8_t mask, bool raw) {
    iw::LightmapSource s;
    s.ambient = {ambient};
    s.directional = {directional};
    s.sun_mask = {mask};
    s.raw_direction = raw;
    s.width = s.height = s.mask_width = s.mask_height = 1;
    return s;
}

iw::IwLightmapRaster one_raster(Vec3f dir, std::uint8_t sunlit) {
    iw::IwLightmapRaster r;
    r.dir = {dir};
    r.covered = {1};
    r.sunlit = {sunlit};
    r.width = r.height = 1;
    return r;
}

}  // namespace

TEST(IwLightmapRaster, StartValuesOverwritesAndDilation) {
    const Vec3f sun{0.0f, 0.6f, 0.8f};
    // Texel 0 lit by a face facing up, then overwritten by one facing +y.
    const std::vector<IrFace> faces = {page_face(in_texel(0, 0), 8, 1, {0, 0, 1}),
                                       page_face(in_texel(0, 0), 8, 1, {0, 1, 0}),
                                       page_face(in_texel(2, 0), 8, 1, {0, 0, 1}),
                                       page_face(in_texel(2, 0), 8, 1, {0, 0, 1}, std::nullopt, 0, 1)};
    const std::vector<std::uint8_t> receives = {1, 1, 0};
    const auto r = iw::rasterize_lightmap_texels(faces, receives, 0, 8, 1, sun);
    ASSERT_EQ(r.dir.size(), 8u);
    expect_near3(r.dir[0], {0, 0, 0.6f});  // the later face's N.L
    expect_near3(r.dir[2], {0, 0, 0.8f});
    EXPECT_EQ(r.sunlit[0], 1);
    EXPECT_EQ(r.sunlit[2], 0);
    // Texel 1 sits between a lit and an unlit texel: a tie, lit.
    EXPECT_EQ(r.covered[1], 1);
    EXPECT_EQ(r.sunlit[1], 1);
    expect_near3(r.dir[1], {0, 0, 0.7f});
    // Texel 3 gets texel 2 alone in the first pass; texel 4 in the second.
    EXPECT_EQ(r.sunlit[3], 0);
    EXPECT_EQ(r.covered[4], 1);
    // Texel 5 is past both passes and keeps the start values; so does every
    // texel with the sun below the horizon, whose start dir is zero.
    EXPECT_EQ(r.covered[5], 0);
    EXPECT_EQ(r.sunlit[5], 1);
    EXPECT_EQ(r.dir[5], (Vec3f{0, 0, 0.8f}));
    const auto below = iw::rasterize_lightmap_texels(faces, receives, 0, 8, 1, {0, 0.6f, -0.8f});
    EXPECT_EQ(below.dir[7], (Vec3f{0, 0, 0}));
    // Faces of another page (the fourth) and past receives_sun (lit) are
    // counted by page only.
    const auto page1 = iw::rasterize_lightmap_texels(faces, receives, 1, 8, 1, sun);
    EXPECT_EQ(page1.covered[2], 1);
    EXPECT_EQ(page1.sunlit[2], 1);
    EXPECT_EQ(page1.covered[0], 1);  // dilated from texel 2, two texels away
    EXPECT_EQ(page1.covered[5], 0);

    const auto empty = iw::rasterize_lightmap_texels(faces, receives, 0, 0, 4, sun);
    EXPECT_TRUE(empty.dir.empty() && empty.covered.empty());
    const auto page = iw::convert_lightmap(iw::LightmapSource{}, empty, {1, 1, 1}, 0);
    EXPECT_TRUE(page.texels.empty());
}

// Where triangles overlap, each texel holds the last one to reach it, in
// face order and within a face in index order; a bad index skips only its
// triangle.
TEST(IwLightmapRaster, TheLastTriangleToReachATexelWins) {
    const Vec3f sun{0.0f, 0.6f, 0.8f};
    // One face of three rectangles (two triangles each) on a 16 x 1 raster:
    // A over x 0..16 facing up, then B over 4..8 facing +y, then C over
    // 6..7 facing the sun. A triangle reaches the texel centres within 0.75
    // of it: B texels 3..8, C texels 5..7.
    auto rect = [](float x0, float x1) {
        return std::vector<std::array<float, 2>>{{x0, 0}, {x1, 0}, {x1, 1}, {x0, 0}, {x1, 1}, {x0, 1}};
    };
    std::vector<std::array<float, 2>> corners;
    for (const auto& r : {rect(0, 16), rect(4, 8), rect(6, 7)}) corners.insert(corners.end(), r.begin(), r.end());
    IrFace f = page_face(corners, 16, 1, {0, 0, 1});
    for (int k = 6; k < 12; ++k) f.vertices[static_cast<std::size_t>(k)].normal = {0, 1, 0};
    for (int k = 12; k < 18; ++k) f.vertices[static_cast<std::size_t>(k)].normal = {0, 0.6f, 0.8f};
    auto want = [](int x) -> float { return x >= 5 && x <= 7 ? 1.0f : x >= 3 && x <= 8 ? 0.6f : 0.8f; };
    const auto r = iw::rasterize_lightmap_texels({{f}}, {}, 0, 16, 1, sun);
    for (int x = 0; x < 16; ++x) expect_near3(r.dir[static_cast<std::size_t>(x)], {0, 0, want(x)});
    // A bad index in both of C's triangles: B holds its texels.
    IrFace bad = f;
    bad.indices[13] = 1000;
    bad.indices[16] = 1000;
    const auto b = iw::rasterize_lightmap_texels({{bad}}, {}, 0, 16, 1, sun);
    for (int x = 5; x <= 7; ++x) expect_near3(b.dir[static_cast<std::size_t>(x)], {0, 0, 0.6f});
    // The same rectangles as three faces, C's unlit: its texels are the only
    // ones in shadow.
    std::vector<IrFace> faces(3, f);
    for (std::uint32_t k = 0; k < 3; ++k) {
        auto& idx = faces[k].indices;
        idx.clear();
        for (std::uint32_t i = 6 * k; i < 6 * k + 6; ++i) idx.push_back(i);
    }
    const auto split = iw::rasterize_lightmap_texels(faces, std::vector<std::uint8_t>{1, 1, 0}, 0, 16, 1, sun);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(split.dir[static_cast<std::size_t>(x)], r.dir[static_cast<std::size_t>(x)]) << x;
        EXPECT_EQ(split.sunlit[static_cast<std::size_t>(x)], x >= 5 && x <= 7 ? 0 : 1) << x;
    }
}

// A page taller than the rasteriser's bands of rows: the later of two
// overlapping rectangles holds the rows it reaches on both sides of a band's
// edge (rows 59..70 around row 64), an unlit strip across the next edge
// (rows 127 and 128) is in shadow on both sides, and one thread or eight
// give the same raster.
TEST(IwLightmapRaster, RowsAcrossBandEdgesOnAnyThreadCount) {
    const Vec3f sun{0.0f, 0.6f, 0.8f};
    auto rect = [](float y0, float y1) {
        return std::vector<std::array<float, 2>>{{0, y0}, {4, y0}, {4, y1}, {0, y0}, {4, y1}, {0, y1}};
    };
    const std::vector<IrFace> faces = {page_face(rect(0, 200), 4, 200, {0, 0, 1}),
                                       page_face(rect(60, 70), 4, 200, {0, 0.6f, 0.8f}),
                                       page_face(rect(127.5f, 128.5f), 4, 200, {0, 0, 1})};
    const std::vector<std::uint8_t> receives = {1, 1, 0};
    iw::IwLightmapRaster one, many;
    platform::pool::with_threads(1, [&] { one = iw::rasterize_lightmap_texels(faces, receives, 0, 4, 200, sun); });
    platform::pool::with_threads(8, [&] { many = iw::rasterize_lightmap_texels(faces, receives, 0, 4, 200, sun); });
    ASSERT_EQ(one.dir.size(), 800u);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 4; ++x) {
            const std::size_t at = y * 4 + x;
            expect_near3(one.dir[at], {0, 0, y >= 59 && y <= 70 ? 1.0f : 0.8f});
            EXPECT_EQ(one.covered[at], 1) << y;
            EXPECT_EQ(one.sunlit[at], y == 127 || y == 128 ? 0 : 1) << y;
        }
    EXPECT_EQ(one.dir, many.dir);
    EXPECT_EQ(one.covered, many.covered);
    EXPECT_EQ(one.sunlit, many.sunlit);
    // The converter's rows: the same page either way.
    iw::LightmapSource src;
    src.width = 4, src.height = 200, src.mask_width = 4, src.mask_height = 200;
    for (std::size_t t = 0; t < 800; ++t) {
        const float f = static_cast<float>(t % 97) / 97.0f;
        src.ambient.push_back({f, 0.5f * f, 0.25f, 0.5f});
        src.directional.push_back({0.5f, f, 0.75f * f, 0.5f});
        src.sun_mask.push_back(static_cast<std::uint8_t>(t % 256));
    }
    zemt::bake::IrLightmapPage a, b;
    platform::pool::with_threads(1, [&] { a = iw::convert_lightmap(src, one, {1, 0.9f, 0.8f}, 1); });
    platform::pool::with_threads(8, [&] { b = iw::convert_lightmap(src, one, {1, 0.9f, 0.8f}, 1); });
    ASSERT_EQ(a.texels.size(), 800u);
    EXPECT_EQ(a.texels, b.texels);
    EXPECT_EQ(a.l1, b.l1);
    EXPECT_EQ(a.sun_visibility, b.sun_visibility);
}

// More faces than the rasteriser files in one run (three runs of 512): each
// texel holds the last face on the page that reaches it, across the runs'
// edges, and one thread or eight give the same raster. On a 64 x 1 page,
// face k covers from the centre of texel 4 (k % 13) to the right edge with
// its own normal, so texel 4 c + 2 (two texels from any other face's edge)
// holds the last face with k % 13 <= c; every fifth face is on page 1 and
// is passed over.
TEST(IwLightmapRaster, TheLastFaceWinsAcrossRunsOfFacesOnAnyThreadCount) {
    const Vec3f sun{0.0f, 0.6f, 0.8f};
    const auto normal_of = [](std::size_t k) {
        const float a = static_cast<float>(k) * 0.001f;
        return Vec3f{0.0f, std::sin(a), std::cos(a)};
    };
    std::vector<IrFace> faces;
    for (std::size_t k = 0; k < 1300; ++k) {
        const float x0 = 4.0f * static_cast<float>(k % 13) + 0.5f;
        faces.push_back(page_face({{x0, 0}, {64, 0}, {64, 1}, {x0, 0}, {64, 1}, {x0, 1}}, 64, 1, normal_of(k),
                                  std::nullopt, 0.0f, k % 5 == 4 ? 1 : 0));
    }
    iw::IwLightmapRaster one, many;
    platform::pool::with_threads(1, [&] { one = iw::rasterize_lightmap_texels(faces, {}, 0, 64, 1, sun); });
    platform::pool::with_threads(8, [&] { many = iw::rasterize_lightmap_texels(faces, {}, 0, 64, 1, sun); });
    ASSERT_EQ(one.dir.size(), 64u);
    for (std::size_t c = 0; c < 13; ++c) {
        std::size_t last = faces.size();
        for (std::size_t k = faces.size(); k-- > 0;)
            if (k % 5 != 4 && k % 13 <= c) {
                last = k;
                break;
            }
        ASSERT_LT(last, faces.size()) << c;
        const std::size_t x = 4 * c + 2;
        EXPECT_EQ(one.covered[x], 1) << x;
        EXPECT_NEAR(one.dir[x][2], sun[1] * normal_of(last)[1] + sun[2] * normal_of(last)[2], 1e-6f) << x;
    }
    EXPECT_EQ(one.dir, many.dir);
    EXPECT_EQ(one.covered, many.covered);
    EXPECT_EQ(one.sunlit, many.sunlit);
}

TEST(IwLightmapRaster, DegenerateTrianglesSpreadOverTheirBox) {
    // All three corners at (4.5, 4.5): the box is 3..6 on each axis, two
    // dilation rings reach 1..8.
    const Vec3f sun{0, 0, 1};
    const auto r = iw::rasterize_lightmap_texels({{page_face({{4.5f, 4.5f}, {4.5f, 4.5f}, {4.5f, 4.5f}}, 12, 12, {0, 0, 1})}},
                                                 {}, 0, 12, 12, sun);
    for (std::uint64_t x = 0; x < 12; ++x)
        EXPECT_EQ(r.covered[4 * 12 + x], x >= 1 && x <= 8 ? 1 : 0) << x;
    // A real triangle at the same place reaches only texels within 0.75.
    const auto small = iw::rasterize_lightmap_texels({{page_face(in_texel(4, 4), 12, 12, {0, 0, 1})}}, {}, 0, 12, 12, sun);
    EXPECT_EQ(small.covered[4 * 12 + 1], 0);
    EXPECT_EQ(small.covered[4 * 12 + 2], 1);
    EXPECT_EQ(small.covered[4 * 12 + 7], 0);
}

TEST(IwLightmapRaster, TangentFrames) {
    const Vec3f sun{0.6f, 0.0f, 0.8f};
    // No tangent: T and B are zero, only N.L is left.
    const auto bare = iw::rasterize_lightmap_texels({{page_face(in_texel(0, 0), 1, 1, {0, 0, 1})}}, {}, 0, 1, 1, sun);
    expect_near3(bare.dir[0], {0, 0, 0.8f});
    // Tangent +x with handedness +1: B = N x T = +y; with -1, B = -y.
    const auto framed = iw::rasterize_lightmap_texels(
        {{page_face(in_texel(0, 0), 1, 1, {0, 0, 1}, zemt::bake::IrTangent{1, 0, 0, 1})}}, {}, 0, 1, 1, {0.0f, 0.6f, 0.8f});
    expect_near3(framed.dir[0], {0, 0.6f, 0.8f});
    const auto mirrored = iw::rasterize_lightmap_texels(
        {{page_face(in_texel(0, 0), 1, 1, {0, 0, 1}, zemt::bake::IrTangent{1, 0, 0, -1})}}, {}, 0, 1, 1, {0.0f, 0.6f, 0.8f});
    expect_near3(mirrored.dir[0], {0, -0.6f, 0.8f});
}

TEST(IwLightmapConvert, WorkedTexels) {
    struct Case {
        const char* what;
        iw::LightmapSource source;
        iw::IwLightmapRaster raster;
        Vec3f sun_colour;
        std::uint32_t shift;
        float red;
        std::array<std::uint8_t, 3> red_l1;
        std::uint8_t sun_byte;
    };
    const std::vector<Case> cases = {
        {"no light at all", one_texel({0, 0, 0, 0}, {0, 0, 0, 0}, 0, true), one_raster({0, 0, 1}, 1), {1, 1, 1}, 0,
         0.0f, {128, 128, 128}, 0},
        // Raw alphas 0: the baked direction is the normal; E = 0.5, total 0.75.
        {"baked light along the normal", one_texel({0.25f, 0, 0, 0}, {0.5f, 0, 0, 0}, 0, true),
         one_raster({0, 0, 1}, 1), {1, 1, 1}, 0, 0.75f, {128, 128, 213}, 0},
        {"shift 8 scales by 256", one_texel({0.25f, 0, 0, 0}, {0.5f, 0, 0, 0}, 0, true), one_raster({0, 0, 1}, 1),
         {1, 1, 1}, 8, 192.0f, {128, 128, 213}, 0},
        {"shift 9 scales like 8", one_texel({0.25f, 0, 0, 0}, {0.5f, 0, 0, 0}, 0, true), one_raster({0, 0, 1}, 1),
         {1, 1, 1}, 9, 192.0f, {128, 128, 213}, 0},
        // Full sun along (0.6, 0, 0.8) of the tangent frame.
        {"sun", one_texel({0, 0, 0, 0}, {0, 0, 0, 0}, 255, true), one_raster({0.6f, 0, 0.8f}, 1), {1, 1, 1}, 0, 1.0f,
         {204, 128, 230}, 255},
        // The mask says sun, the surface does not take it.
        {"mask 255, not sunlit", one_texel({0.25f, 0, 0, 0}, {0.5f, 0, 0, 0}, 255, true),
         one_raster({0.6f, 0, 0.8f}, 0), {1, 1, 1}, 0, 0.75f, {128, 128, 213}, 255},
        {"mask 255, sun below the surface", one_texel({0.25f, 0, 0, 0}, {0.5f, 0, 0, 0}, 255, true),
         one_raster({0.6f, 0, -0.8f}, 1), {1, 1, 1}, 0, 0.75f, {128, 128, 213}, 255},
        // Biased alphas at their zero point and sRGB: 0.5 decodes to 0.21404.
        {"biased, sRGB", one_texel({0.5f, 0, 0, 2.08f / 4.08f}, {0, 0, 0, 2.06452f / 4.06452f}, 128, false),
         one_raster({0, 0, 1}, 0), {1, 1, 1}, 0, 0.21404114f, {128, 128, 128}, 128},
    };
    for (const Case& c : cases) {
        const zemt::bake::IrLightmapPage page = iw::convert_lightmap(c.source, c.raster, c.sun_colour, c.shift);
        ASSERT_EQ(page.texels.size(), 1u) << c.what;
        EXPECT_NEAR(page.texels[0][0], c.red, 1e-5f * std::max(1.0f, c.red)) << c.what;
        ASSERT_TRUE(page.l1 && page.sun_visibility) << c.what;
        EXPECT_EQ((std::array<std::uint8_t, 3>{(*page.l1)[0][0], (*page.l1)[0][1], (*page.l1)[0][2]}), c.red_l1) << c.what;
        EXPECT_EQ((*page.sun_visibility)[0], c.sun_byte) << c.what;
    }
}

TEST(IwGroundLightmap, HighestGroundWithin24Units) {
    std::vector<std::optional<iw::LightmapSource>> pages;
    pages.push_back(std::nullopt);
    pages.push_back(one_texel({0.5f, 0.25f, 0.125f, 0}, {0, 0, 0, 0}, 255, true));
    pages.push_back(one_texel({0.1f, 0.1f, 0.1f, 0}, {0, 0, 0, 0}, 0, true));
    // A floor at z 0 (page 1) and a balcony at z 40 (page 2) over x 64..164, y 0..100.
    const std::vector<std::array<float, 2>> quad = {{64, 0}, {164, 0}, {164, 100}, {64, 0}, {164, 100}, {64, 100}};
    const std::vector<IrFace> faces = {page_face(quad, 1, 1, {0, 0, 1}, std::nullopt, 0.0f, 1),
                                       page_face(quad, 1, 1, {0, 0, 1}, std::nullopt, 40.0f, 2)};
    const iw::GroundLightmapIndex index = iw::build_ground_lightmap_index(pages, faces);
    EXPECT_EQ(index.triangles.size(), 4u);
    EXPECT_EQ(index.fallback, (zemt::bake::Rgbf{0.5f, 0.25f, 0.125f}));
    const auto floor = iw::sample_ground_lightmap(index, {114, 50, 1});
    EXPECT_EQ(floor.colour, (zemt::bake::Rgbf{0.5f, 0.25f, 0.125f}));
    EXPECT_EQ(floor.sun, 1.0f);
    // 24 units below the balcony counts; 24.01 does not.
    const auto under = iw::sample_ground_lightmap(index, {114, 50, 16});
    EXPECT_EQ(under.colour, (zemt::bake::Rgbf{0.1f, 0.1f, 0.1f}));
    EXPECT_EQ(under.sun, 0.0f);
    EXPECT_EQ(iw::sample_ground_lightmap(index, {114, 50, 15.99f}).colour, floor.colour);
    // Outside every triangle's cell: the fallback and full sun.
    const auto away = iw::sample_ground_lightmap(index, {1000, 50, 0});
    EXPECT_EQ(away.colour, index.fallback);
    EXPECT_EQ(away.sun, 1.0f);
    // 1e-4 past an edge (in barycentric terms) is still inside; past that, not.
    EXPECT_EQ(iw::sample_ground_lightmap(index, {63.991f, 50, 1}).sun, 1.0f);
    const std::vector<IrFace> only_balcony = {page_face(quad, 1, 1, {0, 0, 1}, std::nullopt, 0.0f, 2)};
    const auto b = iw::build_ground_lightmap_index(pages, only_balcony);
    EXPECT_EQ(iw::sample_ground_lightmap(b, {63.991f, 50, 1}).sun, 0.0f);
    EXPECT_EQ(iw::sample_ground_lightmap(b, {63.98f, 50, 1}).sun, 1.0f);
}

TEST(IwGroundLightmap, CellLimitAndFallbacks) {
    std::vector<std::optional<iw::LightmapSource>> pages;
    pages.push_back(one_texel({0.001f, 0.001f, 0.001f, 0}, {0.005f, 0, 0, 0}, 255, true));
    // 64 x 64 cells of 128 units are indexed; 65 x 64 are not.
    const float side = 64 * 128 - 1;
    const std::vector<IrFace> fits = {page_face({{0, 0}, {side, 0}, {0, side}}, 1, 1, {0, 0, 1})};
    const std::vector<IrFace> wide = {page_face({{0, 0}, {side + 128, 0}, {0, side}}, 1, 1, {0, 0, 1})};
    EXPECT_EQ(iw::build_ground_lightmap_index(pages, fits).triangles.size(), 1u);
    EXPECT_EQ(iw::build_ground_lightmap_index(pages, wide).triangles.size(), 0u);
    // Huge finite coordinates saturate their cells and are skipped.
    const std::vector<IrFace> huge = {page_face({{-3e38f, 0}, {3e38f, 0}, {0, 1e38f}}, 1, 1, {0, 0, 1})};
    EXPECT_EQ(iw::build_ground_lightmap_index(pages, huge).triangles.size(), 0u);
    // The first page is darker than the 0.02 sum everywhere.
    EXPECT_EQ(iw::build_ground_lightmap_index(pages, fits).fallback, (zemt::bake::Rgbf{0.3f, 0.3f, 0.3f}));
    EXPECT_EQ(iw::build_ground_lightmap_index({}, fits).fallback, (zemt::bake::Rgbf{0.3f, 0.3f, 0.3f}));
}

namespace {

// The bits of a list of plain records, to compare floats as stored (-0 and
// NaN included).
template <class T>
std::vector<std::uint8_t> bits_of(const std::vector<T>& v) {
    std::vector<std::uint8_t> out(v.size() * sizeof(T));
    if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
    return out;
}

// A page of random texels (bytes / 255 as the Call of Duty 4 builder makes
// them; raw alphas beyond 0..1 as Black Ops keeps them), its mask at another
// size, and random faces on it and on another page: stray, bad and NaN
// lightmap coordinates, zero normals, triangles with and without tangents,
// degenerate ones.
struct RandomPage {
    iw::LightmapSource source;
    std::vector<IrFace> faces;
    std::vector<std::uint8_t> receives;
    Vec3f sun{}, colour{};
    std::uint32_t shift = 0;
};

RandomPage random_page(std::mt19937& rng, std::uint64_t w, std::uint64_t h, std::uint64_t mw, std::uint64_t mh,
                       bool raw) {
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    RandomPage p;
    iw::LightmapSource& s = p.source;
    s.width = w, s.height = h, s.mask_width = mw, s.mask_height = mh, s.raw_direction = raw;
    // Some pages hold a -0 or a NaN here and there: the taps' zero weights
    // then add no +0 and the loops must not take a texel for its sample.
    const bool odd = rng() % 4 == 0;
    for (std::uint64_t t = 0; t < 2 * w * h; ++t) {
        iw::Rgba4f v;
        for (float& c : v) c = static_cast<float>(rng() % 256) / 255.0f;
        if (raw) v[3] = uni(-1.5f, 1.5f);
        if (odd && rng() % 97 == 0) v[rng() % 4] = rng() % 2 ? -0.0f : std::numeric_limits<float>::quiet_NaN();
        (t < w * h ? s.ambient : s.directional).push_back(v);
    }
    for (std::uint64_t t = 0; t < mw * mh; ++t) s.sun_mask.push_back(static_cast<std::uint8_t>(rng()));
    const int faces = 1 + static_cast<int>(rng() % 6);
    for (int f = 0; f < faces; ++f) {
        IrFace face;
        face.lightmap_mode = rng() % 6 ? zemt::bake::kLightmapPage : zemt::bake::kLightmapFullbright;
        face.lightmap_page = rng() % 5 ? 0 : 1;
        const int n = 3 + static_cast<int>(rng() % 30);
        for (int v = 0; v < n; ++v) {
            IrVertex vx;
            vx.lightmap_uv = {uni(-0.1f, 1.1f), uni(-0.1f, 1.1f)};
            if (rng() % 60 == 0) vx.lightmap_uv[rng() % 2] = std::numeric_limits<float>::quiet_NaN();
            vx.normal = rng() % 20 ? Vec3f{uni(-1, 1), uni(-1, 1), uni(-1, 1)} : Vec3f{0, 0, 0};
            if (rng() % 3) vx.tangent = zemt::bake::IrTangent{uni(-1, 1), uni(-1, 1), uni(-1, 1), rng() % 2 ? 1.0f : -1.0f};
            vx.position = {uni(-500, 500), uni(-500, 500), uni(-50, 50)};
            face.vertices.push_back(vx);
        }
        for (int t = 3 * (1 + static_cast<int>(rng() % 40)); t-- > 0;)
            face.indices.push_back(static_cast<std::uint32_t>(rng() % static_cast<unsigned>(n + 1)));
        if (rng() % 3 == 0) face.indices.insert(face.indices.end(), {0, 0, 0});
        p.faces.push_back(std::move(face));
    }
    for (int f = 0; f + 1 < faces; ++f) p.receives.push_back(static_cast<std::uint8_t>(rng() % 2));
    Vec3f sun{uni(-1, 1), uni(-1, 1), uni(-0.3f, 1)};
    const float l = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    for (float& c : sun) c /= l;
    p.sun = sun;
    // Sun colours up to 12 push the sRGB decode past the power's table form.
    p.colour = {uni(0, 2), uni(0, 4), uni(0, 12)};
    p.shift = static_cast<std::uint32_t>(rng() % 10);
    return p;
}

}  // namespace

// The AVX2 loops against the scalar ones on random pages: rows of every
// length against the eight-texel runs, masks and planes at other sizes than
// the raster, raw and biased alphas, sun colours past the power's table.
TEST(IwLightmapKernels, TheAvx2LoopsGiveTheScalarLoopsBits) {
    if (!iw::kernels::have_avx2()) ZEMT_SKIP_HERE("this processor has no AVX2");
    std::mt19937 rng(20240611);
    // Sides of 8, 16 and 32 put the taps of a raster of the planes' or the
    // mask's size on texel centres; the others between them.
    const std::uint64_t sides[] = {1, 3, 8, 13, 16, 24, 32, 41};
    const auto side = [&] { return sides[rng() % std::size(sides)]; };
    for (int c = 0; c < 64; ++c) {
        const std::uint64_t w = side(), h = side();
        const bool same = c % 3 != 2;
        const std::uint64_t mw = same ? w : side(), mh = same ? h : side();
        const RandomPage p = random_page(rng, w, h, mw, mh, c % 4 == 3);
        SCOPED_TRACE(::testing::Message() << "page " << c << ": " << w << " x " << h << ", mask " << mw << " x " << mh);
        const auto best = iw::rasterize_lightmap_texels(p.faces, p.receives, 0, mw, mh, p.sun);
        const auto scalar =
            iw::rasterize_lightmap_texels(p.faces, p.receives, 0, mw, mh, p.sun, iw::LightmapKernel::Scalar);
        EXPECT_EQ(bits_of(best.dir), bits_of(scalar.dir));
        EXPECT_EQ(best.covered, scalar.covered);
        EXPECT_EQ(best.sunlit, scalar.sunlit);
        const auto a = iw::convert_lightmap(p.source, scalar, p.colour, p.shift);
        const auto b = iw::convert_lightmap(p.source, scalar, p.colour, p.shift, iw::LightmapKernel::Scalar);
        EXPECT_EQ(bits_of(a.texels), bits_of(b.texels));
        ASSERT_TRUE(a.l1 && b.l1 && a.sun_visibility && b.sun_visibility);
        EXPECT_EQ(*a.l1, *b.l1);
        EXPECT_EQ(*a.sun_visibility, *b.sun_visibility);
    }
}

// The sRGB decode's power as a table and polynomial with std::pow's bits on
// every float of the form's range (every 97th under the sanitizers), and
// std::pow's own answer at its edges and beyond.
TEST(IwLightmapKernels, ThePowerFormGivesStdPowsBitsOnEveryFloatOfItsRange) {
    if (!iw::kernels::have_avx2()) ZEMT_SKIP_HERE("this processor has no AVX2");
    const std::uint32_t lo = std::bit_cast<std::uint32_t>(iw::kernels::kPowFormLow);
    const std::uint32_t hi = std::bit_cast<std::uint32_t>(iw::kernels::kPowFormHigh);
    const std::uint32_t stride = platform::testutil::kSanitizedBuild ? 97 : 1;
    constexpr std::size_t kRun = 4096;
    std::vector<float> x(kRun), y(kRun);
    std::uint64_t differ = 0, checked = 0;
    for (std::uint32_t u = lo; u < hi;) {
        std::size_t n = 0;
        for (; n < kRun && u < hi; ++n, u += stride) x[n] = std::bit_cast<float>(u);
        iw::kernels::pow24_avx2(x.data(), y.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            const float want = std::pow(x[i], 2.4f);
            if (std::bit_cast<std::uint32_t>(y[i]) != std::bit_cast<std::uint32_t>(want) && differ++ < 5)
                ADD_FAILURE() << std::hexfloat << x[i] << "^2.4 is " << y[i] << ", std::pow says " << want;
        }
        checked += n;
    }
    EXPECT_EQ(differ, 0u) << "of " << checked;
    const std::vector<float> edges = {0.0f, 0.0624999963f, 8.0f, 1e30f, std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::quiet_NaN(), -1.0f, 8.0000005f};
    std::vector<float> got(edges.size());
    iw::kernels::pow24_avx2(edges.data(), got.data(), edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(std::pow(edges[i], 2.4f))) << edges[i];
}

TEST(IwGroundLightmap, ManyFacesFileInFaceOrderOnAnyThreadCount) {
    std::vector<std::optional<iw::LightmapSource>> pages;
    pages.push_back(std::nullopt);
    pages.push_back(one_texel({0.5f, 0.25f, 0.125f, 0}, {0, 0, 0, 0}, 255, true));
    // 700 faces (more than two runs of 256), each a triangle at z = its
    // number over x 100..300 (cells 0..2 of 128 units); every seventh is on
    // the page that did not decode and is left out.
    std::vector<IrFace> faces;
    std::vector<float> kept_z;
    for (int i = 0; i < 700; ++i) {
        const bool left_out = i % 7 == 3;
        faces.push_back(page_face({{100, 10}, {300, 10}, {200, 90}}, 1, 1, {0, 0, 1}, std::nullopt,
                                  static_cast<float>(i), left_out ? 0 : 1));
        if (!left_out) kept_z.push_back(static_cast<float>(i));
    }
    const iw::GroundLightmapIndex one = [&] {
        std::optional<iw::GroundLightmapIndex> out;
        platform::pool::with_threads(1, [&] { out = iw::build_ground_lightmap_index(pages, faces); });
        return std::move(*out);
    }();
    ASSERT_EQ(one.triangles.size(), kept_z.size());
    for (std::size_t t = 0; t < kept_z.size(); ++t) ASSERT_EQ(one.triangles[t].pos[0][2], kept_z[t]) << t;
    ASSERT_EQ(one.cells.size(), 3u);
    for (const auto& [cell, list] : one.cells) {
        ASSERT_EQ(list.size(), kept_z.size()) << cell.first;
        for (std::size_t k = 0; k < list.size(); ++k) EXPECT_EQ(list[k], k) << cell.first;
    }
    platform::pool::with_threads(8, [&] {
        const iw::GroundLightmapIndex many = iw::build_ground_lightmap_index(pages, faces);
        ASSERT_EQ(many.triangles.size(), one.triangles.size());
        for (std::size_t t = 0; t < one.triangles.size(); ++t)
            EXPECT_EQ(std::memcmp(&many.triangles[t], &one.triangles[t], sizeof(iw::GroundTriangle)), 0) << t;
        EXPECT_EQ(many.cells, one.cells);
    });
}
