// Texture budgets: caps per use, the 16384 bound, bleeding of transparent
// albedo maps, previews with the triangle filter, mean colours and the flags
// passed to the stored-form choice.

#include <gtest/gtest.h>

#include <vector>

#include "zemt-bake/image/bcenc.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/ir/job_options.hpp"

namespace zb = zemt::bake;
using zb::RgbaImage;
using zb::TextureUse;
using zemt::ImageEncoding;

namespace {

RgbaImage filled(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> texel) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4)
        for (int c = 0; c < 4; ++c) img.pixels[i + c] = texel[c];
    return img;
}

RgbaImage grey_rows(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& values) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    for (std::uint8_t v : values) img.pixels.insert(img.pixels.end(), {v, v, v, 255});
    return img;
}

// Blocks of the right length for every mip (their content is never decoded).
zb::StoredBlocks chain(ImageEncoding e, std::uint32_t w, std::uint32_t h) {
    zb::StoredBlocks b;
    b.width = w;
    b.height = h;
    b.encoding = e;
    const std::uint32_t bb = (e == ImageEncoding::Bc1 || e == ImageEncoding::Bc4) ? 8 : 16;
    for (std::uint32_t m = 0;; ++m) {
        const std::uint32_t mw = std::max(w >> m, 1u), mh = std::max(h >> m, 1u);
        b.mips.emplace_back(static_cast<std::size_t>((mw + 3) / 4) * ((mh + 3) / 4) * bb, std::byte{0x55});
        if (mw == 1 && mh == 1) break;
    }
    return b;
}

zb::Options caps(std::uint32_t textures, std::uint32_t normal, std::uint32_t orm, std::uint32_t emissive) {
    zb::Options o;
    o.textures_max = textures;
    o.normal_max = normal;
    o.orm_max = orm;
    o.emissive_max = emissive;
    return o;
}

}  // namespace

TEST(ImagesTriangle, WeightsOfTheTentFilter) {
    // 4 -> 2: r = 2, support 2; output 0 at 1.0 weighs texels 0, 1, 2 by
    // 0.75, 0.75, 0.25, output 1 at 3.0 texels 1, 2, 3 by 0.25, 0.75, 0.75.
    auto a = zb::resize_triangle(grey_rows(4, 1, {0, 100, 200, 255}), 2, 1);
    ASSERT_EQ(a.width, 2u);
    ASSERT_EQ(a.height, 1u);
    EXPECT_EQ(a.pixels, (std::vector<std::uint8_t>{71, 71, 71, 255, 209, 209, 209, 255}));
    // The same along y.
    auto b = zb::resize_triangle(grey_rows(1, 4, {0, 100, 200, 255}), 1, 2);
    EXPECT_EQ(b.pixels, (std::vector<std::uint8_t>{71, 71, 71, 255, 209, 209, 209, 255}));
    // Both axes at once, ratios 2.5 and 3 (one output row), and 5/3 and 1.5.
    const std::vector<std::uint8_t> v = {10, 200, 30, 40, 250, 60, 70, 80, 90, 100, 0, 255, 0, 255, 0};
    auto c = zb::resize_triangle(grey_rows(5, 3, v), 2, 1);
    EXPECT_EQ(c.pixels[0], 90);
    EXPECT_EQ(c.pixels[4], 104);
    auto d = zb::resize_triangle(grey_rows(5, 3, v), 3, 2);
    const std::uint8_t want[6] = {81, 74, 136, 92, 101, 104};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d.pixels[4 * i], want[i]) << i;
    EXPECT_EQ(d.pixels[3], 255);
    // The same size reproduces the image (support 1, one tap of weight 1).
    auto e = zb::resize_triangle(grey_rows(5, 3, v), 5, 3);
    EXPECT_EQ(e.pixels, grey_rows(5, 3, v).pixels);
}

TEST(ImagesBudget, CapsPerUseAndTheSideBound) {
    struct Case {
        const char* name;
        TextureUse use;
        std::uint32_t w, h;
        zb::Options options;
        std::uint32_t out_w, out_h;
    };
    const Case cases[] = {
        {"albedo 2048x512 at 1024", TextureUse::Albedo, 2048, 512, caps(1024, 1024, 1024, 512), 1024, 256},
        {"a cap equal to a side", TextureUse::Albedo, 64, 32, caps(64, 1, 1, 1), 64, 32},
        {"a cap of 0 never shrinks", TextureUse::Albedo, 256, 8, caps(0, 1, 1, 1), 256, 8},
        {"normal by normal_max", TextureUse::Normal, 256, 256, caps(1, 64, 1, 1), 64, 64},
        {"orm by orm_max", TextureUse::Orm, 128, 64, caps(1, 1, 32, 1), 32, 16},
        {"emissive by emissive_max", TextureUse::Emissive, 128, 64, caps(1, 1, 1, 64), 64, 32},
        {"specular by orm_max", TextureUse::Specular, 128, 64, caps(1, 1, 64, 1), 64, 32},
        {"detail by emissive_max", TextureUse::Detail, 128, 64, caps(1, 1, 1, 32), 32, 16},
        {"odd sides halve down", TextureUse::Albedo, 33, 7, caps(16, 1, 1, 1), 16, 3},
        {"20000 wide with no cap", TextureUse::Albedo, 20000, 4, caps(0, 0, 0, 0), 10000, 2},
        {"20000 wide over a cap of 30000", TextureUse::Albedo, 20000, 4, caps(30000, 0, 0, 0), 10000, 2},
        {"16384 stays", TextureUse::Albedo, 16384, 4, caps(0, 0, 0, 0), 16384, 4},
    };
    for (const auto& c : cases) {
        zb::IrTexture t;
        t.pixels = filled(c.w, c.h, {10, 20, 30, 255});
        t.stored = zb::StoredFile{std::vector<std::byte>(8, std::byte{1}), ImageEncoding::Png};
        auto r = zb::fit_texture_to_budget(std::move(t), c.use, false, false, true, c.options);
        ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
        EXPECT_EQ(r->image.width, c.out_w) << c.name;
        EXPECT_EQ(r->image.height, c.out_h) << c.name;
        EXPECT_FALSE(r->kept_stored) << c.name;  // without legacy a file is never kept
        EXPECT_EQ(r->use, c.use) << c.name;
    }
}

TEST(ImagesBudget, HalvingDropsTheSourceAndDecodesBlocksFirst) {
    // Stored blocks within the cap stay; over the cap the pixels are decoded
    // from the blocks (the pixels here are empty), halved and encoded anew.
    const zb::Options o = caps(8, 8, 8, 8);
    {
        zb::IrTexture t;
        t.pixels = filled(8, 8, {1, 2, 3, 255});
        t.stored = chain(ImageEncoding::Bc7, 8, 8);
        auto r = zb::fit_texture_to_budget(std::move(t), TextureUse::Albedo, false, false, false, o);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_TRUE(r->kept_stored);
        EXPECT_EQ(r->image.encoding, ImageEncoding::Bc7);
        EXPECT_EQ(r->image.mips, 4);
    }
    {
        zb::IrTexture t;  // the pixels say 8 x 8, the blocks 16 x 16: the blocks count
        t.pixels = filled(8, 8, {1, 2, 3, 255});
        t.stored = chain(ImageEncoding::Bc1, 16, 16);
        auto r = zb::fit_texture_to_budget(std::move(t), TextureUse::Albedo, false, false, false, o);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_FALSE(r->kept_stored);
        EXPECT_EQ(r->image.width, 8u);
        EXPECT_EQ(r->image.encoding, ImageEncoding::Bc7);
    }
    {
        zb::IrTexture t;
        t.stored = zb::StoredBlocks{{}, 16, 16, ImageEncoding::Bc1};
        auto r = zb::fit_texture_to_budget(std::move(t), TextureUse::Albedo, false, false, false, o);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "a block image with no mips");
    }
}

TEST(ImagesBudget, BleedingOfTransparentAlbedoMaps) {
    zb::Options o = caps(0, 0, 0, 0);
    struct Case {
        const char* name;
        TextureUse use;
        bool transparency;
        std::uint8_t alpha_rest;
        bool bled, kept;
    };
    const Case cases[] = {
        {"half transparent albedo bleeds", TextureUse::Albedo, true, 0, true, false},
        {"opaque albedo keeps its blocks", TextureUse::Albedo, true, 255, false, true},
        {"without transparency no bleed", TextureUse::Albedo, false, 0, false, true},
        {"only albedo maps bleed", TextureUse::Orm, true, 0, false, true},
    };
    for (const auto& c : cases) {
        zb::IrTexture t;
        t.pixels = filled(8, 8, {9, 9, 9, c.alpha_rest});
        for (int i = 0; i < 4; ++i) t.pixels.pixels[i] = std::array<std::uint8_t, 4>{200, 100, 50, 255}[i];
        t.stored = chain(ImageEncoding::Bc7, 8, 8);
        auto r = zb::fit_texture_to_budget(std::move(t), c.use, c.transparency, false, false, o);
        ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
        EXPECT_EQ(r->edge_filled, c.bled) << c.name;
        EXPECT_EQ(r->kept_stored, c.kept) << c.name;
        EXPECT_EQ(r->alpha, c.transparency) << c.name;
        if (c.bled) {
            EXPECT_EQ(r->image.encoding, ImageEncoding::Bc7);
            EXPECT_EQ(r->preview.pixels[4 * 9], 200);  // (1, 1) filled from (0, 0)
        }
    }
    {
        zb::IrTexture t;  // wholly transparent: nothing to bleed from
        t.pixels = filled(8, 8, {9, 9, 9, 0});
        t.stored = chain(ImageEncoding::Bc7, 8, 8);
        auto r = zb::fit_texture_to_budget(std::move(t), TextureUse::Albedo, true, false, false, o);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->edge_filled);
        EXPECT_TRUE(r->kept_stored);
    }
    {
        // One opaque texel at the left of a 20 x 1 row: texels 1 to 8 are filled,
        // texel 9 (nine away) keeps its colour after the 8 passes.
        zb::IrTexture t;
        t.pixels = filled(20, 1, {1, 2, 3, 0});
        t.pixels.pixels[0] = 90, t.pixels.pixels[3] = 255;
        auto r = zb::fit_texture_to_budget(std::move(t), TextureUse::Albedo, true, false, false, o);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->preview.width, 20u);
        EXPECT_EQ(r->preview.pixels[4 * 8], 90);
        EXPECT_EQ(r->preview.pixels[4 * 8 + 3], 0);
        EXPECT_EQ(r->preview.pixels[4 * 9], 1);
        EXPECT_EQ(r->preview.pixels[4 * 9 + 1], 2);
    }
}

TEST(ImagesBudget, PreviewsAndMeanColours) {
    struct Case {
        std::uint32_t w, h, resolution;
        std::uint32_t pw, ph;
    };
    const Case cases[] = {
        {512, 128, 512, 64, 16}, {64, 20, 512, 64, 20}, {100, 1, 512, 64, 1}, {65, 65, 512, 64, 64},
        {200, 3, 512, 64, 1},    {512, 128, 0, 0, 0},   {8, 8, 0, 0, 0},
    };
    for (const auto& c : cases) {
        zb::Options o = caps(0, 0, 0, 0);
        o.minimap.resolution = c.resolution;
        zb::IrTexture t;
        t.pixels = filled(c.w, c.h, {40, 80, 120, 255});
        auto r = zb::fit_texture_to_budget(t, TextureUse::Albedo, false, false, true, o);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(r->preview.width, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(r->preview.height, c.ph) << c.w << "x" << c.h;
        if (c.pw == c.w && c.ph == c.h) {
            EXPECT_EQ(r->preview, t.pixels);
        }
        if (c.pw) {
            EXPECT_EQ(r->preview.pixels[0], 40);  // a flat image stays flat
        }
    }
    // The preview is the resample of the halved image.
    {
        zb::Options o = caps(128, 0, 0, 0);
        zb::IrTexture t;
        t.pixels = filled(256, 256, {0, 0, 0, 255});
        for (std::uint32_t y = 0; y < 256; ++y)
            for (std::uint32_t x = 0; x < 256; ++x) t.pixels.pixels[(y * 256 + x) * 4] = static_cast<std::uint8_t>(x);
        auto halved = zb::resize_image(t.pixels, TextureUse::Albedo);
        auto r = zb::fit_texture_to_budget(t, TextureUse::Albedo, false, false, true, o);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->preview, zb::resize_triangle(halved, 64, 64));
    }
    struct Mean {
        std::vector<std::array<std::uint8_t, 4>> texels;
        std::array<float, 3> mean;
    };
    const Mean means[] = {
        {{{255, 0, 0, 255}, {0, 0, 255, 1}, {9, 9, 9, 0}}, {0.5f, 0.0f, 0.5f}},
        {{{10, 20, 30, 0}, {40, 50, 60, 0}}, {1.0f, 1.0f, 1.0f}},
        {{{51, 102, 255, 7}}, {0.2f, 0.4f, 1.0f}},
    };
    for (const auto& m : means) {
        zb::IrTexture t;
        t.pixels.width = static_cast<std::uint32_t>(m.texels.size());
        t.pixels.height = 1;
        for (const auto& p : m.texels) t.pixels.pixels.insert(t.pixels.pixels.end(), p.begin(), p.end());
        auto r = zb::fit_texture_to_budget(std::move(t), TextureUse::Orm, false, false, true, caps(0, 0, 0, 0));
        ASSERT_TRUE(r);
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(r->mean_color[c], m.mean[c]);
    }
}

TEST(ImagesBudget, FlagsReachTheStoredFormChoice) {
    // In legacy mode a texture with transparent texels becomes a PNG when its
    // alpha is checked, else a JPEG. Alpha is checked for transparency, for
    // alpha data and for specular maps.
    struct Case {
        const char* name;
        TextureUse use;
        bool transparency, alpha_data, no_mips;
        ImageEncoding enc;
    };
    const Case cases[] = {
        {"orm unchecked", TextureUse::Orm, false, false, false, ImageEncoding::Jpeg},
        {"specular checked", TextureUse::Specular, false, false, false, ImageEncoding::Png},
        {"alpha data checked", TextureUse::Orm, false, true, false, ImageEncoding::Png},
        {"transparency checked", TextureUse::Normal, true, false, true, ImageEncoding::Png},
    };
    zb::Options o = caps(0, 0, 0, 0);
    o.textures_legacy = true;
    for (const auto& c : cases) {
        zb::IrTexture t;
        t.pixels = filled(4, 4, {100, 100, 100, 128});
        auto r = zb::fit_texture_to_budget(std::move(t), c.use, c.transparency, c.alpha_data, c.no_mips, o);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->image.encoding, c.enc) << c.name;
        EXPECT_EQ(r->has_mips, !c.no_mips) << c.name;
        EXPECT_EQ(r->alpha, c.transparency) << c.name;
        EXPECT_EQ(r->alpha_mask, c.alpha_data) << c.name;
        EXPECT_EQ(r->use, c.use) << c.name;
    }
    // Not legacy: the mips flag decides the chain.
    for (bool no_mips : {false, true}) {
        zb::IrTexture t;
        t.pixels = filled(16, 4, {1, 1, 1, 255});
        auto r = zb::fit_texture_to_budget(std::move(t), TextureUse::Albedo, false, false, no_mips, caps(0, 0, 0, 0));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->image.mips, no_mips ? 1 : 5);
    }
}
