// Material images as scene textures through a counting in-memory image
// source: the IWI file before the zone's pixels, the cache by lowered name
// and kind with its misses, the built-in and derived textures with their
// worked texel values, and the zone's own pixel formats.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "zemt-bake/iw/textures.hpp"
#include "zemt-bake/tests/iw_iwi_writer.hpp"

namespace iw = zemt::bake::iw;
using zemt::bake::BakeStats;
using zemt::bake::RgbaImage;

namespace {

std::vector<std::uint8_t> repeat(std::vector<std::uint8_t> texel, std::size_t n) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), texel.begin(), texel.end());
    return out;
}

iw::IwImageRecord zone_image(std::string name, std::uint32_t format, std::uint16_t w, std::uint16_t h,
                             std::vector<std::uint8_t> data, std::uint8_t kind = iw::kIwImageKind2d) {
    return iw::IwImageRecord{std::move(name), kind, w, h, format, std::move(data)};
}

constexpr std::uint32_t kDxt1 = 0x31545844;  // "DXT1"

}  // namespace

TEST(IwTextures, TheInstallFileComesBeforeTheZonePixels) {
    iwtest::MemoryImages images;
    images.add("rock", iwtest::iwi_solid_argb8(2, 2, 10, 20, 30, 255));
    iw::IwTextureContext ctx(images, 2048);
    BakeStats report;
    const auto rec = zone_image("Rock", 21, 1, 1, {1, 2, 3, 4});
    const iw::IwTextureHit hit = iw::load_material_texture(ctx, iw::ImageRef(&rec), report);
    ASSERT_TRUE(hit.found);
    EXPECT_EQ(ctx.names.at(hit.index), "Rock");
    EXPECT_EQ(ctx.textures.at(hit.index).pixels.pixels, repeat({10, 20, 30, 255}, 4));

    // Without the file the zone's A8R8G8B8 pixels are read.
    const auto only_zone = zone_image("sand", 21, 1, 1, {1, 2, 3, 4});
    const iw::IwTextureHit z = iw::load_material_texture(ctx, iw::ImageRef(&only_zone), report);
    ASSERT_TRUE(z.found);
    EXPECT_EQ(ctx.textures.at(z.index).pixels.pixels, (std::vector<std::uint8_t>{3, 2, 1, 4}));
    EXPECT_TRUE(report.unresolved.empty());
}

TEST(IwTextures, AnswersAreCachedByLoweredNameAndKindMissesToo) {
    iwtest::MemoryImages images;
    images.add("bad", iwtest::iwi_file({7, 1, 0, 1, 1, 1}, {0, 0, 0, 0}));
    images.add("wall", iwtest::iwi_solid_argb8(1, 1, 128, 128, 128, 128));
    iw::IwTextureContext ctx(images, 2048);
    BakeStats report;
    for (const char* name : {"Missing", "missing", "MISSING"}) {
        EXPECT_FALSE(iw::load_material_texture(ctx, iw::ImageRef(std::string_view(name)), report).found);
        EXPECT_FALSE(iw::convert_normal_map(ctx, iw::ImageRef(std::string_view(name)), report).found);
    }
    EXPECT_FALSE(iw::load_material_texture(ctx, iw::ImageRef(std::string_view("bad")), report).found);
    EXPECT_FALSE(iw::load_material_texture(ctx, iw::ImageRef(std::string_view("BAD")), report).found);
    // One report per kind: the plain texture and the normal map.
    EXPECT_EQ(report.unresolved, (std::vector<std::string>{"images/Missing.iwi: missing",
                                                           "images/Missing.iwi: missing",
                                                           "images/bad.iwi: IWI version 7, expected 6, 8 or 13"}));
    EXPECT_EQ(images.loads["missing"], 2u);
    EXPECT_EQ(images.loads["bad"], 1u);

    const auto a = iw::load_material_texture(ctx, iw::ImageRef(std::string_view("Wall")), report);
    const auto b = iw::load_material_texture(ctx, iw::ImageRef(std::string_view("wall")), report);
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a, b);
    EXPECT_EQ(images.loads["wall"], 1u);
    // A normal map of the same image is a texture of its own.
    const auto n = iw::convert_normal_map(ctx, iw::ImageRef(std::string_view("wall")), report);
    EXPECT_TRUE(n.found);
    EXPECT_NE(n.index, a.index);
    EXPECT_EQ(ctx.textures.size(), 2u);
    EXPECT_EQ(ctx.names.size(), 2u);

    // The uncached loaders report every time.
    BakeStats again;
    EXPECT_FALSE(iw::image_mean_luma_alpha(ctx, iw::ImageRef(std::string_view("gone")), again));
    EXPECT_FALSE(iw::image_mean_luma_alpha(ctx, iw::ImageRef(std::string_view("gone")), again));
    EXPECT_EQ(again.unresolved.size(), 2u);
}

TEST(IwTextures, ACubeZoneImageWithoutAFileIsMissing) {
    iwtest::MemoryImages images;
    iw::IwTextureContext ctx(images, 0);
    BakeStats report;
    const auto cube = zone_image("sky_cube", 21, 1, 1, repeat({1, 2, 3, 4}, 6), iw::kIwImageKindCube);
    EXPECT_FALSE(iw::load_material_texture(ctx, iw::ImageRef(&cube), report).found);
    EXPECT_EQ(report.unresolved, (std::vector<std::string>{"images/sky_cube.iwi: missing"}));
}

TEST(IwTextures, BuiltInColours) {
    iwtest::MemoryImages images;
    iw::IwTextureContext ctx(images, 0);
    BakeStats report;
    const auto white = iw::load_material_texture(ctx, iw::ImageRef(std::string_view("$white")), report);
    const auto upper = iw::builtin_texture(ctx, "$WHITE");
    const auto black = iw::builtin_texture(ctx, "$$black");
    const auto identity = iw::builtin_texture(ctx, "$identitynormalmap");
    const auto other = iw::builtin_texture(ctx, "$grey");
    ASSERT_TRUE(white.found && black.found && identity.found);
    EXPECT_EQ(white, upper);
    EXPECT_FALSE(other.found);
    EXPECT_EQ(ctx.textures.size(), 3u);
    EXPECT_EQ(ctx.names.at(white.index), "$white");
    EXPECT_EQ(ctx.names.at(black.index), "$$black");
    EXPECT_EQ(ctx.textures.at(white.index).pixels, (RgbaImage{4, 4, repeat({255, 255, 255, 255}, 16)}));
    EXPECT_EQ(ctx.textures.at(black.index).pixels.pixels, repeat({0, 0, 0, 255}, 16));
    EXPECT_EQ(ctx.textures.at(identity.index).pixels.pixels, repeat({255, 255, 255, 255}, 16));
    // As a normal map a "$" name is never converted.
    EXPECT_FALSE(iw::convert_normal_map(ctx, iw::ImageRef(std::string_view("$identitynormalmap")), report).found);
    EXPECT_TRUE(report.unresolved.empty());
    EXPECT_FALSE(iw::image_mean_luma_alpha(ctx, iw::ImageRef(std::string_view("$white")), report));

    const std::uint32_t flat = iw::flat_colour_texture(ctx, "mc/wall", 0x80332211);
    EXPECT_EQ(ctx.names.at(flat), "$flat/mc/wall");
    EXPECT_EQ(ctx.textures.at(flat).pixels.pixels, repeat({0x11, 0x22, 0x33, 255}, 16));
    EXPECT_NE(iw::flat_colour_texture(ctx, "mc/wall", 0x80332211), flat);
}

TEST(IwTextures, NormalMapsMultiplyLayersAndMeans) {
    iwtest::MemoryImages images;
    // ARGB8 texels are stored b, g, r, a: green is the map's y, alpha its x.
    images.add("flat_n", iwtest::iwi_solid_argb8(2, 1, 0, 128, 0, 128));
    images.add("steep_n", iwtest::iwi_solid_argb8(1, 1, 0, 255, 0, 255));
    images.add("white", iwtest::iwi_solid_argb8(1, 1, 255, 255, 255, 255));
    images.add("black", iwtest::iwi_solid_argb8(1, 1, 0, 0, 0, 255));
    images.add("half", iwtest::iwi_solid_argb8(2, 2, 255, 255, 255, 128));
    iw::IwTextureContext ctx(images, 0);
    BakeStats report;

    const auto flat = iw::convert_normal_map(ctx, iw::ImageRef(std::string_view("flat_n")), report);
    ASSERT_TRUE(flat.found);
    EXPECT_EQ(ctx.textures.at(flat.index).pixels.pixels, repeat({123, 124, 255, 255}, 2));
    EXPECT_EQ(ctx.relief, 0u);
    const auto steep = iw::convert_normal_map(ctx, iw::ImageRef(std::string_view("steep_n")), report);
    ASSERT_TRUE(steep.found);
    EXPECT_EQ(ctx.textures.at(steep.index).pixels.pixels, (std::vector<std::uint8_t>{213, 213, 170, 255}));
    EXPECT_EQ(ctx.relief, 1u);
    EXPECT_EQ(ctx.names.at(steep.index), "steep_n");

    const auto w = iw::multiply_texture(ctx, iw::ImageRef(std::string_view("White")), report);
    const auto b = iw::multiply_texture(ctx, iw::ImageRef(std::string_view("black")), report);
    ASSERT_TRUE(w.found && b.found);
    EXPECT_EQ(ctx.names.at(w.index), "White&multiply");
    EXPECT_EQ(ctx.textures.at(w.index).pixels.pixels, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(ctx.textures.at(b.index).pixels.pixels, (std::vector<std::uint8_t>{0, 0, 0, 255}));
    // The multiply layer's key is apart from the plain texture's.
    const auto plain = iw::load_material_texture(ctx, iw::ImageRef(std::string_view("white")), report);
    EXPECT_NE(plain.index, w.index);

    const auto mean = iw::image_mean_luma_alpha(ctx, iw::ImageRef(std::string_view("half")), report);
    ASSERT_TRUE(mean);
    EXPECT_FLOAT_EQ(mean->first, 1.0f);
    EXPECT_FLOAT_EQ(mean->second, 128.0f / 255.0f);
    EXPECT_TRUE(report.unresolved.empty());
}

TEST(IwTextures, ZonePixelFormats) {
    // A 6 x 6 DXT1 image needs 2 x 2 blocks (32 bytes): colour 0 of every
    // block is green (0x07E0).
    const std::vector<std::uint8_t> block = {0xE0, 0x07, 0, 0, 0, 0, 0, 0};
    const auto six = zone_image("g", kDxt1, 6, 6, repeat(block, 4));
    auto img = iw::decode_zone_image_pixels(six);
    ASSERT_TRUE(img);
    EXPECT_EQ(*img, (RgbaImage{6, 6, repeat({0, 255, 0, 255}, 36)}));
    // Three blocks are too few.
    EXPECT_FALSE(iw::decode_zone_image_pixels(zone_image("g", kDxt1, 6, 6, repeat(block, 3))));

    struct Case {
        std::uint32_t format;
        std::vector<std::uint8_t> data;
        std::optional<std::vector<std::uint8_t>> rgba;
    };
    const std::vector<Case> cases = {
        {21, {1, 2, 3, 4}, std::vector<std::uint8_t>{3, 2, 1, 4}},
        {22, {1, 2, 3, 4}, std::vector<std::uint8_t>{3, 2, 1, 255}},
        {50, {9}, std::vector<std::uint8_t>{9, 9, 9, 255}},
        {51, {9, 7}, std::vector<std::uint8_t>{9, 9, 9, 7}},
        {21, {1, 2, 3}, std::nullopt},
        {51, {9}, std::nullopt},
        {50, {}, std::nullopt},
        {0x35545844, repeat({0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0, 0, 0, 0, 0, 0}, 1),
         std::vector<std::uint8_t>{0, 255, 0, 255}},
        {0x33545844, repeat({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 0, 0, 0, 0, 0}, 1),
         std::vector<std::uint8_t>{0, 0, 255, 255}},
        {23, {1, 2, 3, 4}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = iw::decode_zone_image_pixels(zone_image("t", c.format, 1, 1, c.data));
        ASSERT_EQ(got.has_value(), c.rgba.has_value()) << c.format;
        if (got) {
            EXPECT_EQ(got->pixels, *c.rgba) << c.format;
        }
    }
    EXPECT_FALSE(iw::decode_zone_image_pixels(zone_image("t", 21, 1, 1, {1, 2, 3, 4}, iw::kIwImageKindCube)));
    EXPECT_FALSE(iw::decode_zone_image_pixels(zone_image("t", 21, 0, 1, {1, 2, 3, 4})));
}

TEST(IwTextures, BlockFilesKeepTheirBlocksAsTextures) {
    iwtest::MemoryImages images;
    const auto data = iwtest::iwi_chain(11, 4, 4, 1, [](unsigned, unsigned, std::uint64_t) { return std::uint8_t{0}; });
    images.add("dxt", iwtest::iwi_file({6, 11, 0, 4, 4, 1}, data));
    iw::IwTextureContext ctx(images, 0);
    BakeStats report;
    const auto hit = iw::load_material_texture(ctx, iw::ImageRef(std::string_view("dxt")), report);
    ASSERT_TRUE(hit.found);
    const auto* blocks = std::get_if<zemt::bake::StoredBlocks>(&ctx.textures.at(hit.index).stored);
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(blocks->mips.size(), 3u);
    EXPECT_EQ(blocks->encoding, zemt::ImageEncoding::Bc1);
}

// Images made ahead on the pool give every loader what it gives without
// them, with the same report lines in the same order: files, bad files,
// missing names, the zone's pixels, a second ref of a name with another
// zone image (which makes its own), and images the loaders take twice.
TEST(IwTextures, ImagesMadeAheadAnswerAsTheLoadersDo) {
    iwtest::MemoryImages images;
    images.add("wall", iwtest::iwi_solid_argb8(2, 2, 128, 200, 30, 255));
    images.add("tilt", iwtest::iwi_solid_argb8(2, 2, 10, 60, 30, 40));
    images.add("bad", iwtest::iwi_file({7, 1, 0, 1, 1, 1}, {0, 0, 0, 0}));
    const auto sand = zone_image("sand", 21, 1, 1, {1, 2, 3, 4});
    const auto other_sand = zone_image("Sand", 21, 1, 1, {9, 8, 7, 6});
    const auto cube = zone_image("sky_cube", 21, 1, 1, repeat({1, 2, 3, 4}, 6), iw::kIwImageKindCube);
    const std::vector<iw::ImageRef> refs = {iw::ImageRef(std::string_view("Wall")), iw::ImageRef(std::string_view("tilt")),
                                            iw::ImageRef(std::string_view("bad")), iw::ImageRef(std::string_view("gone")),
                                            iw::ImageRef(&sand), iw::ImageRef(&cube), iw::ImageRef(std::string_view("$white"))};
    // The loaders, in one order, over a context.
    const auto run = [&](iw::IwTextureContext& ctx, BakeStats& report) {
        std::vector<iw::IwTextureHit> hits;
        for (const iw::ImageRef& r : refs) {
            hits.push_back(iw::load_material_texture(ctx, r, report));
            hits.push_back(iw::convert_normal_map(ctx, r, report));
            hits.push_back(iw::multiply_texture(ctx, r, report));
            const auto mean = iw::image_mean_luma_alpha(ctx, r, report);
            hits.push_back({mean.has_value(), mean ? static_cast<std::uint32_t>(mean->first * 1000) : 0});
        }
        hits.push_back(iw::load_material_texture(ctx, iw::ImageRef(&other_sand), report));
        hits.push_back(iw::convert_normal_map(ctx, iw::ImageRef(&other_sand), report));
        return hits;
    };
    iw::IwTextureContext plain(images, 2048), ahead(images, 2048);
    BakeStats plain_report, ahead_report;
    const auto want = run(plain, plain_report);
    // The other zone image of "sand" comes first ahead: the loaders' sand
    // must not take what was made for it.
    std::vector<iw::ImageRef> twice = {iw::ImageRef(&other_sand)};
    twice.insert(twice.end(), refs.begin(), refs.end());
    iw::make_images_ahead(ahead, twice, twice);
    EXPECT_FALSE(ahead.ahead.textures.empty());
    EXPECT_TRUE(ahead_report.unresolved.empty()) << "nothing is reported ahead";
    EXPECT_EQ(run(ahead, ahead_report), want);
    EXPECT_EQ(ahead_report.unresolved, plain_report.unresolved);
    EXPECT_EQ(ahead.names, plain.names);
    EXPECT_EQ(ahead.textures, plain.textures);
    EXPECT_EQ(ahead.relief, plain.relief);
    EXPECT_TRUE(plain_report.unresolved.size() >= 4u);
}
