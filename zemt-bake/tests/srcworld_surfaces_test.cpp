// The world-side readers of Source maps that work on one record at a time:
// displacement grids, the map description text, face lightmap blocks laid
// out byte by byte, and the clipping of overlays by face outlines.

#include <gtest/gtest.h>

#include <cmath>

#include "zemt-bake/source/displacements.hpp"
#include "zemt-bake/source/face_lightmaps.hpp"
#include "zemt-bake/source/map_text.hpp"
#include "zemt-bake/source/overlays.hpp"

namespace {

namespace src = zemt::bake::source;
using src::DispPoint;

// A 64-unit square face in z = 0 whose base normal is +z.
const std::array<DispPoint, 4> kSquare = {DispPoint{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 0, 0}};

std::vector<src::BspDispVert> flat_verts(std::size_t n, float dist = 0) {
    std::vector<src::BspDispVert> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = {{0, 0, 1}, dist, float(i)};
    return out;
}

TEST(SrcWorldDisp, PowerTwoTrianglesAndTheirDrawingWinding) {
    const auto tris = src::disp_triangles(5);
    ASSERT_EQ(tris.size(), 32u);
    EXPECT_EQ(tris[0], (std::array<std::uint32_t, 3>{0, 6, 5}));
    EXPECT_EQ(tris[1], (std::array<std::uint32_t, 3>{0, 1, 6}));
    // Cell (0, 1) is odd: (A, B, C), then (B, D, C).
    EXPECT_EQ(tris[2], (std::array<std::uint32_t, 3>{1, 2, 6}));
    EXPECT_EQ(tris[3], (std::array<std::uint32_t, 3>{2, 7, 6}));
    src::BspDispInfo info;
    info.power = 2;
    auto s = src::build_source_displacements(kSquare, info, flat_verts(25));
    ASSERT_TRUE(s);
    const auto idx = src::disp_indices(*s);
    ASSERT_EQ(idx.size(), 96u);
    EXPECT_EQ((std::vector<std::uint32_t>(idx.begin(), idx.begin() + 6)), (std::vector<std::uint32_t>{0, 5, 6, 0, 6, 1}));
}

TEST(SrcWorldDisp, ZeroDistancesLieFlatWithTheBaseNormal) {
    src::BspDispInfo info;
    info.power = 2;
    auto s = src::build_source_displacements(kSquare, info, flat_verts(25));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size, 5u);
    EXPECT_EQ(s->displaced, s->flat);
    // Row r runs from c0 toward c1 (y), column c toward the c3-c2 side (x).
    EXPECT_EQ(s->flat[1 * 5 + 2], (DispPoint{32, 16, 0}));
    for (const auto& n : s->normals) EXPECT_EQ(n, (DispPoint{0, 0, 1}));
    EXPECT_EQ(s->alphas[24], 24.0f);
    // Raised by 8 along +z, the grid moves and keeps its normals.
    auto raised = src::build_source_displacements(kSquare, info, flat_verts(25, 8));
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->displaced[7], (DispPoint{32, 16, 8}));
    EXPECT_EQ(raised->normals[7], (DispPoint{0, 0, 1}));
    // A grid squashed to one point has no triangle area: the base normal.
    std::vector<src::BspDispVert> squash(25);
    for (std::size_t i = 0; i < 25; ++i) {
        const DispPoint f = s->flat[i];
        squash[i] = {{-f[0], -f[1], -f[2]}, 1, 0};
    }
    auto point = src::build_source_displacements(kSquare, info, squash);
    ASSERT_TRUE(point);
    for (const auto& n : point->normals) EXPECT_EQ(n, (DispPoint{0, 0, 1}));
}

TEST(SrcWorldDisp, BadPowersRangesAndCornerCountsGiveNone) {
    src::BspDispInfo info;
    for (int power : {1, 5, -1}) {
        info.power = power;
        EXPECT_FALSE(src::build_source_displacements(kSquare, info, flat_verts(2000))) << power;
    }
    for (auto [power, size] : {std::pair{3, 9u}, std::pair{4, 17u}}) {
        info.power = power;
        auto s = src::build_source_displacements(kSquare, info, flat_verts(size * size));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->size, size);
    }
    info.power = 2;
    info.first_vert = -7;
    auto neg = src::build_source_displacements(kSquare, info, flat_verts(25));
    ASSERT_TRUE(neg);
    EXPECT_EQ(neg->alphas[0], 0.0f);
    info.first_vert = 5;
    EXPECT_TRUE(src::build_source_displacements(kSquare, info, flat_verts(30)));
    EXPECT_FALSE(src::build_source_displacements(kSquare, info, flat_verts(29)));

    const std::vector<DispPoint> three(kSquare.begin(), kSquare.begin() + 3);
    std::vector<DispPoint> five(kSquare.begin(), kSquare.end());
    five.push_back({1, 1, 1});
    EXPECT_FALSE(src::orient_disp_corners(three, {0, 0, 0}));
    EXPECT_FALSE(src::orient_disp_corners(five, {0, 0, 0}));
    auto turned = src::orient_disp_corners(kSquare, {60, 60, 0});
    ASSERT_TRUE(turned);
    EXPECT_EQ((*turned)[0], kSquare[2]);
    EXPECT_EQ((*turned)[1], kSquare[3]);
    // Equally near corners 1 and 2: the earlier one comes first.
    auto tie = src::orient_disp_corners(kSquare, {32, 64, 0});
    ASSERT_TRUE(tie);
    EXPECT_EQ((*tie)[0], kSquare[1]);
}

TEST(SrcWorldMapText, TitleAndParagraphs) {
    struct Case {
        std::string text;
        std::string title;
        std::optional<std::string> description;
    } cases[] = {
        {"\xEF\xBB\xBF"
         "Dust - Bomb defusal\n\nTerrorists must plant\nthe bomb.\n",
         "Dust", "Dust - Bomb defusal\n\nTerrorists must plant the bomb."},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "Dust - Bomb defusal\r\n\r\nTerrorists must plant\r\nthe bomb.\r\n",
         "Dust", "Dust - Bomb defusal\n\nTerrorists must plant the bomb."},
        {"Alpha - Beta - Gamma", "Alpha", "Alpha - Beta - Gamma"},
        {"  - Dash first  \n", "- Dash first", "- Dash first"},
        {"\n  \n\t\n", "", std::nullopt},
        {"", "", std::nullopt},
        {"One\n\n\n\nTwo", "One", "One\n\nTwo"},
    };
    for (const auto& c : cases) {
        const auto d = src::parse_map_description(c.text);
        EXPECT_EQ(d.title, c.title) << c.text;
        EXPECT_EQ(d.description, c.description) << c.text;
    }
}

std::vector<std::byte> samples(std::initializer_list<std::array<int, 4>> rgbe) {
    std::vector<std::byte> out;
    for (const auto& s : rgbe)
        for (int v : s) out.push_back(std::byte(static_cast<std::uint8_t>(v)));
    return out;
}

TEST(SrcWorldLightmaps, BlocksDecodeToLinearLight) {
    // Two styles of a 2 x 1 face at offset 4: style 0 at bytes 4..12,
    // style 1 at 12..20.
    const auto lump = samples({{9, 9, 9, 9}, {255, 128, 0, 1}, {255, 255, 255, -2}, {10, 20, 30, 0}, {0, 0, 0, 0}});
    auto s0 = src::face_lightmap_samples(lump, 4, {1, 0}, 0, true);
    ASSERT_TRUE(s0);
    ASSERT_EQ(s0->size(), 2u);
    EXPECT_EQ((*s0)[0], (std::array<float, 3>{2.0f, 256.0f / 255.0f, 0.0f}));
    EXPECT_EQ((*s0)[1], (std::array<float, 3>{0.25f, 0.25f, 0.25f}));
    auto s1 = src::face_lightmap_samples(lump, 4, {1, 0}, 1, true);
    ASSERT_TRUE(s1);
    EXPECT_EQ((*s1)[0], (std::array<float, 3>{10.0f / 255, 20.0f / 255, 30.0f / 255}));
    // Ends exactly at the lump's end / one byte past it.
    EXPECT_TRUE(src::face_lightmap_samples(lump, 12, {1, 0}, 0, true));
    EXPECT_FALSE(src::face_lightmap_samples(lump, 13, {1, 0}, 0, true));
    EXPECT_FALSE(src::face_lightmap_samples(lump, 4, {1, 0}, 2, true));
    EXPECT_FALSE(src::face_lightmap_samples(lump, -1, {0, 0}, 0, true));
    EXPECT_FALSE(src::face_lightmap_samples(lump, 0, {0, 0}, 0xFFFFFFFFu, true));
    // Sizes: 1024 luxels minus one is 1025 wide and refused; 1023 reads 1024 x 4.
    const std::vector<std::byte> big(1024 * 4 * 4);
    EXPECT_FALSE(src::face_lightmap_samples(big, 0, {1024, 3}, 0, true));
    auto wide = src::face_lightmap_samples(big, 0, {1023, 3}, 0, true);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), 4096u);
}

TEST(SrcWorldLightmaps, TheEightBitPageOfLdrMaps) {
    const auto lump = samples({{255, 255, 255, 0}, {255, 255, 255, 2}});
    auto s = src::face_lightmap_samples(lump, 0, {1, 0}, 0, false);
    ASSERT_TRUE(s);
    // 1.0 -> 0.5 -> byte 128 -> about 0.2159 -> x 4.594793.
    const float white = std::pow((128.0f / 255 + 0.055f) / 1.055f, 2.4f) * 4.594793f;
    for (float c : (*s)[0]) {
        EXPECT_FLOAT_EQ(c, white);
        EXPECT_NEAR(c, 0.9918f, 1e-4);
    }
    // 4.0 is capped at 3.9951: byte 239, about 3.966.
    const float top = std::pow((239.0f / 255 + 0.055f) / 1.055f, 2.4f) * 4.594793f;
    for (float c : (*s)[1]) {
        EXPECT_FLOAT_EQ(c, top);
        EXPECT_NEAR(c, 3.966f, 1e-3);
    }
    EXPECT_EQ(src::ldr_page_channel(0), 0.0f);

    // Every byte under every exponent gives the channel of its linear value.
    std::vector<std::array<int, 4>> all;
    for (int e = -128; e < 128; ++e)
        for (int b = 0; b < 256; ++b) all.push_back({b, 255 - b, b / 2, e});
    std::vector<std::byte> every;
    for (const auto& sample : all)
        for (int v : sample) every.push_back(std::byte(static_cast<std::uint8_t>(v)));
    auto decoded = src::face_lightmap_samples(every, 0, {255, 255}, 0, false);
    ASSERT_TRUE(decoded);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const float scale = std::ldexp(1.0f, all[i][3]);
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ((*decoded)[i][k], src::ldr_page_channel(static_cast<float>(all[i][k]) * scale / 255.0f))
                << "byte " << all[i][k] << " exponent " << all[i][3];
    }
}

std::vector<src::ClipVertex> square(float side) {
    return {{0, 0, 0, 0}, {side, 0, side, 0}, {side, side, side, side}, {0, side, 0, side}};
}
using Outline = std::vector<std::array<float, 2>>;

TEST(SrcWorldOverlays, ClippingByConvexOutlines) {
    const auto unit = square(1);
    const Outline big = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
    const Outline big_cw = {{-5, 5}, {5, 5}, {5, -5}, {-5, -5}};
    EXPECT_EQ(src::clip_polygon_2d(unit, big), unit);
    EXPECT_EQ(src::clip_polygon_2d(unit, big_cw), unit);
    EXPECT_EQ(src::clip_polygon_2d(unit, Outline{}), unit);
    // 0.0005 outside the edge x = 1 still counts as inside.
    const Outline tight = {{0, 0}, {0.9995f, 0}, {0.9995f, 1}, {0, 1}};
    EXPECT_EQ(src::clip_polygon_2d(unit, tight), unit);
    const Outline away = {{10, 10}, {11, 10}, {11, 11}, {10, 11}};
    EXPECT_TRUE(src::clip_polygon_2d(unit, away).empty());
    // A repeated point makes an edge of no length, which is skipped.
    const Outline repeated = {{-5, -5}, {5, -5}, {5, -5}, {5, 5}, {-5, 5}};
    EXPECT_EQ(src::clip_polygon_2d(unit, repeated), unit);

    const Outline half = {{-1, -1}, {1, -1}, {1, 3}, {-1, 3}};
    const auto cut = src::clip_polygon_2d(square(2), half);
    const std::vector<src::ClipVertex> want = {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 2, 1, 2}, {0, 2, 0, 2}};
    ASSERT_EQ(cut.size(), 4u);
    for (const auto& w : want) EXPECT_NE(std::find(cut.begin(), cut.end(), w), cut.end()) << w.x << " " << w.y;

    const std::vector<src::ClipVertex> inside = {{0.5f, 0.5f, 7, 8}}, outside = {{9, 9, 0, 0}};
    EXPECT_EQ(src::clip_polygon_2d(inside, big), inside);
    EXPECT_TRUE(src::clip_polygon_2d(outside, Outline{{0, 0}, {1, 0}, {1, 1}, {0, 1}}).empty());
}

}  // namespace
