// The lightmap atlas into the level's lightmap record: the Gamma8 bytes, the
// byte planes, BC7, BC6H and BC4 planes decoded again, the optional planes,
// the errors, and the fullbright cell of a packed atlas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/fault.hpp"
#include "zemt-bake/assemble/assemble.hpp"
#include "zemt-bake/assemble/lightmap_encode.hpp"
#include "zemt-bake/bake/atlas.hpp"
#include "zemt-bake/tests/stage_fixtures.hpp"
#include "zemt/bc/image.hpp"

namespace zb = zemt::bake;
namespace bc = zemt::bc;
using zemt::ImageEncoding;
using zemt::LightmapEncoding;
using zb::Rgbf;

namespace {

// An 8 x 8 atlas whose four 4 x 4 blocks each hold one value (the block
// encoders write blocks of one colour exactly).
std::vector<Rgbf> four_blocks(const std::array<Rgbf, 4>& values) {
    std::vector<Rgbf> out(64);
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x) out[y * 8 + x] = values[(y / 4) * 2 + x / 4];
    return out;
}

zb::LightmapAtlas atlas_of(std::vector<Rgbf> texels, LightmapEncoding enc) {
    zb::LightmapAtlas a;
    a.width = 8;
    a.height = 8;
    a.texels = std::move(texels);
    a.encoding = enc;
    a.gain = 2.5f;
    return a;
}

std::vector<std::uint8_t> rgba8(const zemt::Image& img, bc::BcFormat f) {
    auto px = bc::decode_bc_mip_rgba8(f, img.width, img.height, img.bytes);
    EXPECT_TRUE(px) << (px ? "" : px.error().to_string());
    return px.value_or(std::vector<std::uint8_t>{});
}

std::array<std::uint8_t, 4> at(const std::vector<std::uint8_t>& px, std::size_t x, std::size_t y, std::size_t w = 8) {
    const std::size_t i = (y * w + x) * 4;
    return {px.at(i), px.at(i + 1), px.at(i + 2), px.at(i + 3)};
}

void expect_one_mip_image(const zemt::Image& img, ImageEncoding enc, zemt::ColorSpace color) {
    EXPECT_EQ(img.width, 8u);
    EXPECT_EQ(img.height, 8u);
    EXPECT_EQ(img.encoding, enc);
    EXPECT_EQ(img.color, color);
    EXPECT_EQ(img.mips, 1);
    EXPECT_EQ(img.layers, 1);
    EXPECT_EQ(img.bytes.size(), enc == ImageEncoding::Bc4 ? 32u : 64u);
}

}  // namespace

TEST(AssembleLightmapEncode, Gamma8Bytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Rgbf texels[] = {{1.7f, 0.5f, -0.2f}, {1.0f, 1.0f, 1.0f}, {nan, 0.25f, 0.0031308f}};
    EXPECT_EQ(zb::gamma8_plane_bytes(texels), (std::vector<std::uint8_t>{255, 128, 0, 255, 255, 255, 0, 64, 1}));
}

TEST(AssembleLightmapEncode, BytePlaneImage) {
    const std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};  // four texels and two bytes
    auto img = zb::lightmap_byte_plane_image(2, 2, rgb);
    ASSERT_TRUE(img) << img.error().to_string();
    EXPECT_EQ(img->encoding, ImageEncoding::Rgba8);
    EXPECT_EQ(img->mips, 1);
    EXPECT_EQ(img->layers, 1);
    const std::vector<std::byte> want = {std::byte{1},  std::byte{2},  std::byte{3},  std::byte{255},
                                         std::byte{4},  std::byte{5},  std::byte{6},  std::byte{255},
                                         std::byte{7},  std::byte{8},  std::byte{9},  std::byte{255},
                                         std::byte{10}, std::byte{11}, std::byte{12}, std::byte{255}};
    EXPECT_EQ(img->bytes, want);
    auto longer = zb::lightmap_byte_plane_image(1, 2, rgb);
    EXPECT_TRUE(longer);
    auto shorter = zb::lightmap_byte_plane_image(2, 3, rgb);
    ASSERT_FALSE(shorter);
    EXPECT_EQ(shorter.error().to_string(), "lightmap plane is the wrong size");
}

TEST(AssembleLightmapEncode, Gamma8PlaneIsBc7OfTheRoundedBytes) {
    const auto atlas = atlas_of(four_blocks({Rgbf{1.7f, 0.5f, -0.2f}, Rgbf{1, 1, 1}, Rgbf{0, 0, 0}, Rgbf{0.2f, 0.4f, 0.6f}}),
                                LightmapEncoding::Gamma8);
    auto img = zb::encode_lightmap_plane(atlas, atlas.texels);
    ASSERT_TRUE(img) << img.error().to_string();
    expect_one_mip_image(*img, ImageEncoding::Bc7, zemt::ColorSpace::Srgb);
    const auto px = rgba8(*img, bc::BcFormat::Bc7);
    using P = std::array<std::uint8_t, 4>;
    EXPECT_EQ(at(px, 1, 1), (P{255, 128, 0, 255}));
    EXPECT_EQ(at(px, 6, 2), (P{255, 255, 255, 255}));
    EXPECT_EQ(at(px, 2, 5), (P{0, 0, 0, 255}));
    EXPECT_EQ(at(px, 7, 7), (P{51, 102, 153, 255}));
}

TEST(AssembleLightmapEncode, LinearPlaneIsBc6hOfTheFloats) {
    const auto atlas = atlas_of(four_blocks({Rgbf{1, 1, 1}, Rgbf{4, 2, 0.5f}, Rgbf{0, 0, 0}, Rgbf{0.25f, 0.125f, 8}}),
                                LightmapEncoding::LinearHdr);
    auto img = zb::encode_lightmap_plane(atlas, atlas.texels);
    ASSERT_TRUE(img) << img.error().to_string();
    expect_one_mip_image(*img, ImageEncoding::Bc6h, zemt::ColorSpace::Linear);
    auto f = bc::decode_bc6h_mip_f32(8, 8, img->bytes);
    ASSERT_TRUE(f) << f.error().to_string();
    for (std::size_t i = 0; i < 64; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            const float want = atlas.texels[i][c];
            // Within the half float's precision and the endpoints' rounding.
            EXPECT_NEAR((*f)[3 * i + c], want, std::max(0.004f, want / 256.0f)) << i << " " << c;
        }
}

TEST(AssembleLightmapEncode, ShortPlanes) {
    auto linear = atlas_of(std::vector<Rgbf>(63), LightmapEncoding::LinearHdr);
    auto a = zb::encode_lightmap_plane(linear, linear.texels);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().to_string(), "189 floats for a 8x8 image");
    auto gamma = atlas_of(std::vector<Rgbf>(63), LightmapEncoding::Gamma8);
    auto b = zb::encode_lightmap_plane(gamma, gamma.texels);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().to_string(), "lightmap plane is the wrong size");
}

TEST(AssembleLightmapEncode, ColourAndStylesOnly) {
    auto atlas = atlas_of(four_blocks({Rgbf{0.5f, 0.5f, 0.5f}, Rgbf{}, Rgbf{}, Rgbf{}}), LightmapEncoding::Gamma8);
    atlas.styles.push_back({1, four_blocks({Rgbf{1, 0, 0}, Rgbf{}, Rgbf{}, Rgbf{}})});
    atlas.styles.push_back({5, four_blocks({Rgbf{0, 0, 1}, Rgbf{}, Rgbf{}, Rgbf{}})});
    auto lm = zb::encode_lightmap_atlas(atlas);
    ASSERT_TRUE(lm) << lm.error().to_string();
    EXPECT_FALSE(lm->l1.has_value());
    EXPECT_FALSE(lm->sun_visibility.has_value());
    EXPECT_FALSE(lm->bump.has_value());
    EXPECT_EQ(lm->gain, 2.5f);
    EXPECT_EQ(lm->encoding, LightmapEncoding::Gamma8);
    ASSERT_EQ(lm->styles.size(), 2u);
    EXPECT_EQ(lm->styles[0].style, 1);
    EXPECT_EQ(lm->styles[1].style, 5);
    using P = std::array<std::uint8_t, 4>;
    EXPECT_EQ(at(rgba8(lm->color, bc::BcFormat::Bc7), 0, 0), (P{128, 128, 128, 255}));
    EXPECT_EQ(at(rgba8(lm->styles[0].image, bc::BcFormat::Bc7), 3, 3), (P{255, 0, 0, 255}));
    EXPECT_EQ(at(rgba8(lm->styles[1].image, bc::BcFormat::Bc7), 3, 3), (P{0, 0, 255, 255}));
}

TEST(AssembleLightmapEncode, DirectionSunAndBumpPlanes) {
    auto atlas = atlas_of(std::vector<Rgbf>(64, Rgbf{1, 1, 1}), LightmapEncoding::LinearHdr);
    atlas.l1 = std::vector<std::array<std::uint8_t, 9>>(64, {10, 20, 30, 128, 128, 128, 250, 0, 127});
    atlas.sun_visibility = std::vector<std::uint8_t>(64, 255);
    atlas.bump = std::array<std::vector<Rgbf>, 3>{std::vector<Rgbf>(64, Rgbf{0.5f, 0.5f, 0.5f}),
                                                  std::vector<Rgbf>(64, Rgbf{1, 0, 0}),
                                                  std::vector<Rgbf>(64, Rgbf{0, 0, 2})};
    auto lm = zb::encode_lightmap_atlas(atlas);
    ASSERT_TRUE(lm) << lm.error().to_string();
    EXPECT_EQ(lm->encoding, LightmapEncoding::LinearHdr);
    ASSERT_TRUE(lm->l1.has_value());
    using P = std::array<std::uint8_t, 4>;
    const P bands[3] = {{10, 20, 30, 255}, {128, 128, 128, 255}, {250, 0, 127, 255}};
    for (int b = 0; b < 3; ++b) {
        expect_one_mip_image((*lm->l1)[b], ImageEncoding::Bc7, zemt::ColorSpace::Linear);
        const auto px = rgba8((*lm->l1)[b], bc::BcFormat::Bc7);
        for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(at(px, i % 8, i / 8), bands[b]) << "band " << b;
    }
    ASSERT_TRUE(lm->sun_visibility.has_value());
    expect_one_mip_image(*lm->sun_visibility, ImageEncoding::Bc4, zemt::ColorSpace::Linear);
    const auto sun = rgba8(*lm->sun_visibility, bc::BcFormat::Bc4);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(at(sun, i % 8, i / 8), (P{255, 255, 255, 255}));
    ASSERT_TRUE(lm->bump.has_value());
    for (int b = 0; b < 3; ++b) {
        expect_one_mip_image((*lm->bump)[b], ImageEncoding::Bc6h, zemt::ColorSpace::Linear);
        auto f = bc::decode_bc6h_mip_f32(8, 8, (*lm->bump)[b].bytes);
        ASSERT_TRUE(f);
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR((*f)[c], (*atlas.bump)[b][0][c], 0.01f) << b;
    }
}

TEST(AssembleLightmapEncode, AnyFailingPlaneFailsTheRecord) {
    auto short_l1 = atlas_of(std::vector<Rgbf>(64), LightmapEncoding::Gamma8);
    short_l1.l1 = std::vector<std::array<std::uint8_t, 9>>(63);
    auto a = zb::encode_lightmap_atlas(short_l1);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().to_string(), "lightmap plane is the wrong size");

    auto short_sun = atlas_of(std::vector<Rgbf>(64), LightmapEncoding::Gamma8);
    short_sun.sun_visibility = std::vector<std::uint8_t>(10);
    EXPECT_FALSE(zb::encode_lightmap_atlas(short_sun));

    auto short_style = atlas_of(std::vector<Rgbf>(64), LightmapEncoding::LinearHdr);
    short_style.styles.push_back({2, std::vector<Rgbf>(32)});
    auto c = zb::encode_lightmap_atlas(short_style);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().to_string(), "96 floats for a 8x8 image");

    auto short_bump = atlas_of(std::vector<Rgbf>(64), LightmapEncoding::LinearHdr);
    short_bump.bump = std::array<std::vector<Rgbf>, 3>{std::vector<Rgbf>(64), std::vector<Rgbf>(64), std::vector<Rgbf>(1)};
    auto d = zb::encode_lightmap_atlas(short_bump);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().to_string(), "3 floats for a 8x8 image");
}

TEST(AssembleLightmapEncode, FullbrightCellOfAPackedAtlas) {
    // One 10 x 6 page of dim light; the packed atlas's fullbright cell
    // encodes to white (Gamma8) and to 1.0 (LinearHdr).
    zb::IrLightmapPage page;
    page.width = 10;
    page.height = 6;
    page.texels.assign(60, Rgbf{0.1f, 0.1f, 0.1f});
    for (LightmapEncoding enc : {LightmapEncoding::Gamma8, LightmapEncoding::LinearHdr}) {
        auto atlas = zb::pack_lightmap_atlas(std::span(&page, 1), {}, 1.0f, enc);
        ASSERT_TRUE(atlas) << atlas.error().to_string();
        const zb::AtlasPlacement cell = atlas->placements.at(atlas->fullbright_cell);
        auto lm = zb::encode_lightmap_atlas(*atlas);
        ASSERT_TRUE(lm) << lm.error().to_string();
        const auto w = static_cast<std::uint32_t>(atlas->width);
        if (enc == LightmapEncoding::Gamma8) {
            const auto px = rgba8(lm->color, bc::BcFormat::Bc7);
            for (std::uint64_t y = cell.y; y < cell.y + cell.height; ++y)
                for (std::uint64_t x = cell.x; x < cell.x + cell.width; ++x)
                    EXPECT_EQ(at(px, x, y, w), (std::array<std::uint8_t, 4>{255, 255, 255, 255})) << x << "," << y;
        } else {
            auto f = bc::decode_bc6h_mip_f32(w, static_cast<std::uint32_t>(atlas->height), lm->color.bytes);
            ASSERT_TRUE(f);
            for (std::uint64_t y = cell.y; y < cell.y + cell.height; ++y)
                for (std::uint64_t x = cell.x; x < cell.x + cell.width; ++x)
                    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR((*f)[(y * w + x) * 3 + c], 1.0f, 0.002f) << x << "," << y;
        }
    }
}

TEST(AssembleLightmapEncode, AnAtlasWithoutTexelsIsAFault) {
    zb::LightmapAtlas empty;
    EXPECT_THROW((void)zb::encode_lightmap_atlas(empty), platform::Fault);
}

TEST(AssembleLightmapEncode, StageNoteRowAndProgress) {
    struct Case {
        const char* what;
        LightmapEncoding enc;
        bool bump, l1;
        std::vector<std::uint8_t> styles;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"gamma8, bump and two styles", LightmapEncoding::Gamma8, true, false, {1, 2},
         {"lightmap: 8-bit gamma pages; 3 bump basis planes; light style layers 1, 2"}},
        {"styles alone", LightmapEncoding::LinearHdr, false, true, {0, 7, 9}, {"lightmap: light style layers 0, 7, 9"}},
        {"plain linear colour: no note", LightmapEncoding::LinearHdr, false, false, {}, {}},
    };
    for (const Case& c : cases) {
        auto atlas = atlas_of(std::vector<Rgbf>(64, Rgbf{0.5f, 0.5f, 0.5f}), c.enc);
        if (c.bump) atlas.bump = std::array<std::vector<Rgbf>, 3>{atlas.texels, atlas.texels, atlas.texels};
        if (c.l1) atlas.l1 = std::vector<std::array<std::uint8_t, 9>>(64);
        for (std::uint8_t s : c.styles) atlas.styles.push_back({s, atlas.texels});
        zemt::Level level;
        zb::BakeStats stats;
        stagetest::Recorder rec;
        ASSERT_TRUE(zb::lightmap_into_level(atlas, level, stats, rec)) << c.what;
        EXPECT_EQ(rec.calls, (std::vector<stagetest::ProgressCall>{{"lightmap encode", 0}, {"lightmap encode", 1}}));
        EXPECT_EQ(stats.notes, c.notes) << c.what;
        ASSERT_TRUE(stats.lightmap.has_value());
        EXPECT_EQ(*stats.lightmap, (zb::LightmapSize{8, 8}));
        EXPECT_EQ(stats.lightmap_directional, c.l1) << c.what;
        ASSERT_EQ(level.lightmaps.size(), 1u);
        EXPECT_EQ(level.lightmaps[0].styles.size(), c.styles.size());
    }
}

TEST(AssembleLightmapEncode, StageWithoutAtlasOrWithABrokenOne) {
    zemt::Level level;
    zb::BakeStats stats;
    stagetest::Recorder rec;
    ASSERT_TRUE(zb::lightmap_into_level(std::nullopt, level, stats, rec));
    EXPECT_EQ(rec.calls, (std::vector<stagetest::ProgressCall>{{"lightmap encode", 0}, {"lightmap encode", 1}}));
    EXPECT_FALSE(stats.lightmap.has_value());
    EXPECT_TRUE(stats.notes.empty());
    EXPECT_TRUE(level.lightmaps.empty());

    auto broken = atlas_of(std::vector<Rgbf>(10), LightmapEncoding::Gamma8);
    stagetest::Recorder rec2;
    auto r = zb::lightmap_into_level(broken, level, stats, rec2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "lightmap plane is the wrong size");
    EXPECT_EQ(rec2.calls, (std::vector<stagetest::ProgressCall>{{"lightmap encode", 0}}));
    EXPECT_TRUE(level.lightmaps.empty());
    EXPECT_FALSE(stats.lightmap.has_value());
}

TEST(AssembleLightmapEncode, AssembledSceneCarriesItsLightmap) {
    zb::IrScene scene = stagetest::tiny_scene();
    zb::IrLightmapPage page;
    page.width = page.height = 2;
    page.texels.assign(4, Rgbf{0.25f, 0.5f, 1.0f});
    scene.lightmap_pages = {page};
    scene.lightmap_encoding = LightmapEncoding::Gamma8;
    zb::Options options;
    options.no_post = true;
    stagetest::TestSky sky;
    stagetest::Recorder rec;
    zb::BakeStats stats;
    auto r = zb::assemble(std::move(scene), sky, options, stats, rec);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->level.lightmaps.size(), 1u);
    EXPECT_EQ(r->level.lightmaps[0].color.encoding, ImageEncoding::Bc7);
    EXPECT_EQ(r->level.lightmaps[0].encoding, LightmapEncoding::Gamma8);
    ASSERT_TRUE(stats.lightmap.has_value());
    EXPECT_EQ(rec.of("lightmap encode"), (std::vector<float>{0, 1}));
    EXPECT_NE(std::find(stats.notes.begin(), stats.notes.end(), "lightmap: 8-bit gamma pages"), stats.notes.end());
    ASSERT_FALSE(r->level.lighting.profiles.empty());
    EXPECT_EQ(r->level.lighting.profiles[0].lightmap, std::optional<std::uint32_t>(0));
}
