// The minimap's texel images: decoding stored images, texel packing and
// addressing, the alpha-test table, the previews rule and the shrink to 64.

#include <gtest/gtest.h>

#include <vector>

#include "zemt-bake/assemble/minimap_textures.hpp"
#include "zemt-bake/image/image.hpp"

namespace zb = zemt::bake;
using zemt::Image;
using zemt::ImageEncoding;

namespace {

Image raw(std::uint32_t w, std::uint32_t h, std::size_t bytes, std::uint8_t fill = 7) {
    Image img;
    img.width = w;
    img.height = h;
    img.encoding = ImageEncoding::Rgba8;
    img.mips = 1;
    img.layers = 1;
    img.bytes.assign(bytes, std::byte{fill});
    return img;
}

zb::RgbaImage rgba(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> t) {
    zb::RgbaImage img;
    img.width = w;
    img.height = h;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) img.pixels.insert(img.pixels.end(), t.begin(), t.end());
    return img;
}

Image png_of(const zb::RgbaImage& img) { return *zb::encode_image_payload(img); }

}  // namespace

TEST(MinimapTextures, StoredImagesToRgba) {
    struct Case {
        const char* name;
        Image image;
        std::string error;  // empty: decodes
        std::uint32_t w, h;
        std::size_t bytes;
    };
    Image bc1_short = raw(6, 6, 31);
    bc1_short.encoding = ImageEncoding::Bc1;
    Image bc1 = raw(6, 6, 32, 0);
    bc1.encoding = ImageEncoding::Bc1;
    Image bc1_no_mips = bc1;
    bc1_no_mips.mips = 0;
    Image bc7_two_layers = raw(4, 4, 32, 0);
    bc7_two_layers.encoding = ImageEncoding::Bc7;
    bc7_two_layers.layers = 2;
    Image png_as_jpeg = png_of(rgba(3, 2, {1, 2, 3, 4}));
    png_as_jpeg.encoding = ImageEncoding::Jpeg;
    Image garbage = raw(2, 2, 16);
    garbage.encoding = ImageEncoding::Png;
    Image bad_png = png_of(rgba(3, 2, {1, 2, 3, 4}));
    bad_png.bytes.resize(40);
    // A header that claims 20000 texels a side is refused before decoding.
    Image wide_png = png_of(rgba(20000, 1, {0, 0, 0, 255}));
    wide_png.width = 4;
    Image wide_jpeg = *zb::encode_jpeg(rgba(20000, 8, {90, 90, 90, 255}));
    wide_jpeg.width = 4;
    const Case cases[] = {
        {"raw 10x10 one byte short", raw(10, 10, 399), "raw image size", 0, 0, 0},
        {"raw 0x5 without bytes", raw(0, 5, 0), "", 0, 5, 0},
        {"raw keeps extra bytes", raw(2, 1, 9), "", 2, 1, 9},
        {"raw 0x5 with bytes", raw(0, 5, 4), "", 0, 5, 4},
        {"bc1 6x6 needs 32 bytes", bc1_short, "no level 0 layer 0", 0, 0, 0},
        {"bc1 6x6", bc1, "", 6, 6, 6 * 6 * 4},
        {"bc1 without mips", bc1_no_mips, "no level 0 layer 0", 0, 0, 0},
        {"bc7 layer 0 of two", bc7_two_layers, "", 4, 4, 64},
        {"png told by its bytes", png_as_jpeg, "", 3, 2, 24},
        {"neither png nor jpeg", garbage, "decode Png: the bytes are neither a PNG nor a JPEG file", 0, 0, 0},
        {"a 20000 wide header", wide_png, "decode Png", 0, 0, 0},
        {"a 20000 wide jpeg header", wide_jpeg, "decode Jpeg: an image is 20000x8, over the 16384 cap on a side", 0, 0, 0},
        {"a cut png", bad_png, "decode Png", 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto r = zb::image_to_rgba8(c.image);
        if (!c.error.empty()) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().to_string().substr(0, c.error.size()), c.error) << c.name << ": " << r.error().to_string();
            continue;
        }
        ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
        EXPECT_EQ(r->width, c.w) << c.name;
        EXPECT_EQ(r->height, c.h) << c.name;
        EXPECT_EQ(r->pixels.size(), c.bytes) << c.name;
    }
    auto back = zb::image_to_rgba8(png_as_jpeg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, rgba(3, 2, {1, 2, 3, 4}).pixels);
    auto jpeg = zb::encode_jpeg(rgba(16, 16, {200, 100, 50, 255}));
    ASSERT_TRUE(jpeg);
    auto decoded = zb::image_to_rgba8(*jpeg);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    EXPECT_EQ(decoded->width, 16u);
    EXPECT_NEAR(decoded->pixels[0], 200, 3);
    EXPECT_NEAR(decoded->pixels[1], 100, 3);
    EXPECT_NEAR(decoded->pixels[2], 50, 3);
    EXPECT_EQ(decoded->pixels[3], 255);
}

TEST(MinimapTextures, TexelsAndAddressing) {
    zb::RgbaImage img;
    img.width = 4;
    img.height = 2;
    for (std::uint8_t i = 0; i < 8; ++i) img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(10 * i), 1, 2, 255});
    const zb::TexelImage t = zb::to_texel_image(img);
    ASSERT_EQ(t.texels.size(), 8u);
    EXPECT_EQ(t.texels[1], 10u | 1u << 8 | 2u << 16 | 255u << 24);
    struct Case {
        std::int64_t x, y;
        bool wrap;
        float r;
    };
    const Case cases[] = {
        {-1, 0, true, 30}, {4, 0, true, 0},  {-1, 0, false, 0}, {4, 0, false, 30}, {1, -1, true, 50},
        {1, 2, true, 10},  {1, 5, false, 50}, {-9, 0, true, 30}, {2, 1, false, 60},
    };
    for (const auto& c : cases) {
        const auto s = zb::sample_texel(t, c.x, c.y, c.wrap);
        EXPECT_FLOAT_EQ(s[0], c.r / 255.0f) << c.x << "," << c.y << " wrap " << c.wrap;
        EXPECT_FLOAT_EQ(s[3], 1.0f);
    }
    const zb::TexelImage empty = zb::to_texel_image(zb::RgbaImage{});
    EXPECT_EQ(empty.width, 1u);
    EXPECT_EQ(empty.height, 1u);
    EXPECT_TRUE(empty.texels.empty());
    const auto grey = zb::sample_texel(zb::default_minimap_texture(), 5, -3, true);
    EXPECT_FLOAT_EQ(grey[0], 0.6f);
    EXPECT_FLOAT_EQ(grey[1], 0.6f);
    EXPECT_FLOAT_EQ(grey[2], 0.6f);
    EXPECT_FLOAT_EQ(grey[3], 1.0f);
}

TEST(MinimapTextures, PreparationRules) {
    zemt::Level level;
    // Texture 0 is named first by an Lt128 material, then by a Gt0 one.
    zemt::Material lt, gt, plain;
    lt.texture = 0;
    lt.kind.alpha_test = zemt::AlphaTest::Lt128;
    gt.texture = 0;
    gt.kind.alpha_test = zemt::AlphaTest::Gt0;
    plain.texture = 1;
    level.geometry.materials = {lt, gt, plain};
    zb::RgbaImage alpha_ramp;
    alpha_ramp.width = 4;
    alpha_ramp.height = 1;
    for (std::uint8_t a : {0, 127, 128, 255}) alpha_ramp.pixels.insert(alpha_ramp.pixels.end(), {9, 9, 9, a});
    level.textures = {png_of(alpha_ramp), png_of(rgba(1024, 256, {50, 60, 70, 255})), png_of(rgba(100, 1, {1, 1, 1, 200})),
                      png_of(rgba(64, 64, {3, 3, 3, 3}))};
    std::vector<float> seen;
    const auto progress = [&](float f) { seen.push_back(f); };
    auto prepared = zb::prepare_minimap_textures(level, {}, progress);
    ASSERT_TRUE(prepared) << prepared.error().to_string();
    ASSERT_EQ(prepared->textures.size(), 4u);
    const auto& a = prepared->textures[0];
    ASSERT_EQ(a.texels.size(), 4u);
    EXPECT_EQ(a.texels[0] >> 24, 255u);  // Lt128: 0 and 127 pass
    EXPECT_EQ(a.texels[1] >> 24, 255u);
    EXPECT_EQ(a.texels[2] >> 24, 0u);
    EXPECT_EQ(a.texels[3] >> 24, 0u);
    EXPECT_EQ(prepared->textures[1].width, 64u);
    EXPECT_EQ(prepared->textures[1].height, 16u);
    EXPECT_EQ(prepared->textures[1].texels[0] & 0xFF, 50u);
    EXPECT_EQ(prepared->textures[2].width, 64u);
    EXPECT_EQ(prepared->textures[2].height, 1u);
    EXPECT_EQ(prepared->textures[2].texels[5] >> 24, 200u);  // no alpha test for it
    EXPECT_EQ(prepared->textures[3].width, 64u);
    EXPECT_EQ(prepared->textures[3].height, 64u);
    EXPECT_FALSE(prepared->lightmap);
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 0.30f}));
    EXPECT_EQ(prepared->fallback, zb::default_minimap_texture());

    // Previews are used only when there is one per texture; one short, every
    // texture decodes from the level.
    std::vector<zb::RgbaImage> previews(4, rgba(2, 2, {200, 0, 0, 255}));
    auto from_previews = zb::prepare_minimap_textures(level, previews, progress);
    ASSERT_TRUE(from_previews);
    for (const auto& t : from_previews->textures) EXPECT_EQ(t.texels[0] & 0xFF, 200u);
    previews.pop_back();
    auto from_level = zb::prepare_minimap_textures(level, previews, progress);
    ASSERT_TRUE(from_level);
    EXPECT_EQ(from_level->textures[0].texels[0] & 0xFF, 9u);
    EXPECT_EQ(from_level->textures[1].texels[0] & 0xFF, 50u);

    // The lightmap atlas, and the failures of both kinds.
    zemt::Lightmap lm;
    lm.color = raw(2, 2, 16, 77);
    level.lightmaps = {lm};
    auto with_light = zb::prepare_minimap_textures(level, {}, progress);
    ASSERT_TRUE(with_light);
    ASSERT_TRUE(with_light->lightmap);
    EXPECT_EQ(with_light->lightmap->texels.size(), 4u);
    EXPECT_EQ(with_light->lightmap->texels[0] & 0xFF, 77u);
    level.lightmaps[0].color = raw(2, 2, 15);
    auto bad_light = zb::prepare_minimap_textures(level, {}, progress);
    ASSERT_FALSE(bad_light);
    EXPECT_EQ(bad_light.error().to_string(), "decode the lightmap atlas: raw image size");
    level.textures[1] = raw(3, 3, 1);
    auto bad_texture = zb::prepare_minimap_textures(level, {}, progress);
    ASSERT_FALSE(bad_texture);
    EXPECT_EQ(bad_texture.error().to_string(), "decode texture 1: raw image size");
}
