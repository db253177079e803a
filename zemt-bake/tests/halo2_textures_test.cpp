// Halo 2 bitmaps: pixels from textures.dat (raw and zlib segments, laid out
// byte by byte) and from the map cache, the reading capped at what the
// element's levels use, the level cutter, the 13 pixel formats, flat
// bitmaps as textures and the per-tag memo of the texture context.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/texture.hpp"
#include "zemt-bake/tests/halo2_cache_writer.hpp"

namespace halo2_textures_test {

namespace h2 = zemt::bake::halo2;
namespace fs = std::filesystem;
using halo2test::BitmapSpec;
using halo2test::Bytes;
using halo2test::error_of;
using platform::testutil::TempDir;

h2::BitmapData element(std::uint16_t w, std::uint16_t h, std::uint16_t format, std::uint16_t mipmaps = 0,
                       std::uint16_t kind = 0, std::uint32_t offset = 0, std::uint32_t size = 0) {
    h2::BitmapData e;
    e.width = w, e.height = h, e.format = format, e.mipmaps = mipmaps, e.kind = kind;
    e.data_offset = offset, e.data_size = size;
    return e;
}

std::optional<fs::path> write_dat(const TempDir& dir, const Bytes& bytes) {
    const fs::path p = dir / "textures.dat";
    halo2test::write_file(p, bytes);
    return p;
}

Bytes zeros(std::size_t n) { return Bytes(n, 0); }

TEST(Halo2Textures, SegmentsLaidOutByteByByte) {
    // At 8 (after 8 bytes that belong to another texture): two segments of
    // sizes -16 and 100, then 16 raw bytes, then a 100-byte zlib stream: the
    // header 78 01, one final stored block of 89 bytes (01, length 0x0059,
    // its complement 0xFFA6), the bytes 0 .. 88 and their Adler-32.
    Bytes dat = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,  // another texture
                 0x02, 0x00, 0x00, 0x00,                          // 8: two segments
                 0xF0, 0xFF, 0xFF, 0xFF,                          // 12: -16, raw
                 0x64, 0x00, 0x00, 0x00};                         // 16: 100, zlib
    for (std::uint8_t i = 0; i < 16; ++i) dat.push_back(0xA0 + i);  // 20: the raw bytes
    const Bytes head = {0x78, 0x01, 0x01, 0x59, 0x00, 0xA6, 0xFF};   // 36: the stream
    dat.insert(dat.end(), head.begin(), head.end());
    for (std::uint8_t i = 0; i < 89; ++i) dat.push_back(i);
    dat.insert(dat.end(), {0xCB, 0x50, 0x0F, 0x4D});
    ASSERT_EQ(dat.size(), 136u);
    TempDir dir;
    const auto path = write_dat(dir, dat);
    Bytes want;
    for (std::uint8_t i = 0; i < 16; ++i) want.push_back(0xA0 + i);
    for (std::uint8_t i = 0; i < 89; ++i) want.push_back(i);
    // The two top bits of the offset are not part of it.
    for (const std::uint32_t top : {0u, 0x40000000u, 0x80000000u, 0xC0000000u}) {
        const auto got = h2::load_bitmap_pixels(path, {}, element(16, 16, h2::kFormatA8, 0, 0, top | 8));
        ASSERT_TRUE(got) << error_of(got);
        EXPECT_EQ(*got, want) << top;
    }
}

TEST(Halo2Textures, SegmentCountsAndSizes) {
    TempDir dir;
    const auto e = element(64, 64, h2::kFormatA8);
    const auto claims = [&](std::uint32_t n) {
        Bytes dat;
        halo2test::put_u32(dat, 0, n);
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(n, 4096); ++i) halo2test::put_u32(dat, 4 + 4 * i, 0xFFFFFFFF);
        dat.resize(dat.size() + 4096, 0x5A);  // a raw byte for each
        return h2::load_bitmap_pixels(write_dat(dir, dat), {}, e);
    };
    const std::string at = (dir / "textures.dat").string();
    EXPECT_EQ(error_of(claims(0)), fmt::format("a texture in {} claims 0 segments", at));
    EXPECT_EQ(error_of(claims(4097)), fmt::format("a texture in {} claims 4097 segments", at));
    const auto most = claims(4096);
    ASSERT_TRUE(most) << error_of(most);
    EXPECT_EQ(*most, Bytes(4096, 0x5A));

    // The largest negative size is 2^31 raw bytes, checked against the file
    // before anything is read; so is a zlib segment.
    const Bytes big = {0x01, 0, 0, 0, 0x00, 0x00, 0x00, 0x80, 1, 2, 3};
    EXPECT_EQ(error_of(h2::load_bitmap_pixels(write_dat(dir, big), {}, e)),
              fmt::format("a texture in {} has a segment of 2147483648 bytes at 8, past the file's end at 11", at));
    const Bytes cut = {0x01, 0, 0, 0, 0x10, 0x00, 0x00, 0x00, 0x78, 0x01};
    EXPECT_EQ(error_of(h2::load_bitmap_pixels(write_dat(dir, cut), {}, e)),
              fmt::format("a texture in {} has a segment of 16 bytes at 8, past the file's end at 10", at));
    // A texture past the file's end: the read's own error.
    EXPECT_NE(error_of(h2::load_bitmap_pixels(write_dat(dir, cut), {}, element(4, 4, 0, 0, 0, 64))).find(
                  "unexpected end of file"),
              std::string::npos);
    // A zlib segment that is not one.
    // Two raw bytes, then a zlib header and a block of the reserved type.
    const Bytes dat = {0x02, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0, 0, 0, 1, 2, 0x78, 0x01, 0xFF, 0xFF};
    EXPECT_EQ(error_of(h2::load_bitmap_pixels(write_dat(dir, dat), {}, e)), "corrupt deflate stream");
}

TEST(Halo2Textures, ReadingStopsAtWhatTheLevelsUse) {
    TempDir dir;
    // A 4 x 4 A8 bitmap with one level below uses 16 + 4 bytes. Its
    // segments: 8 raw bytes, a stream of 1 MiB, and one that claims more
    // than the file holds: the 20 bytes come out, the rest is never read.
    Bytes stream(std::size_t{1} << 20);
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i * 7);
    halo2test::TexturesDat dat;
    const std::uint32_t at = dat.add({{true, Bytes(8, 9)}, {false, stream}, {true, Bytes(4, 1)}});
    halo2test::put_u32(dat.file, at + 12, 0x80000000u);  // the third: 2^31 raw bytes
    const auto path = write_dat(dir, dat.file);
    const auto e = element(4, 4, h2::kFormatA8, 1, 0, at);
    EXPECT_EQ(h2::bitmap_usable_bytes(e), 20u);
    const auto got = h2::load_bitmap_pixels(path, {}, e);
    ASSERT_TRUE(got) << error_of(got);
    Bytes want(8, 9);
    want.insert(want.end(), stream.begin(), stream.begin() + 12);
    EXPECT_EQ(*got, want);
    auto levels = h2::split_bitmap_levels(e, *got);
    ASSERT_TRUE(levels);
    EXPECT_EQ(levels->size(), 2u);
    // A cube uses six faces of each level.
    EXPECT_EQ(h2::bitmap_usable_bytes(element(4, 4, h2::kFormatA8, 1, h2::kBitmapCube)), 120u);
    EXPECT_EQ(h2::bitmap_usable_bytes(element(4, 4, 7)), 0u);  // a format outside the table uses nothing

    // From the map cache: the range is checked whole, then what the levels
    // use is taken; the offset's top bits do not count.
    Bytes cache(256);
    for (std::size_t i = 0; i < cache.size(); ++i) cache[i] = static_cast<std::uint8_t>(i);
    for (const std::uint32_t top : {0u, 0x40000000u, 0xC0000000u}) {
        const auto from_cache = h2::load_bitmap_pixels(std::nullopt, cache, element(4, 4, h2::kFormatA8, 1, 0, top | 100, 150));
        ASSERT_TRUE(from_cache) << error_of(from_cache);
        EXPECT_EQ(*from_cache, Bytes(cache.begin() + 100, cache.begin() + 120)) << top;
    }
    EXPECT_EQ(error_of(h2::load_bitmap_pixels(std::nullopt, cache, element(4, 4, 0, 0, 0, 0xC0000000u | 100, 157))),
              "bitmap pixels at 0x64 run past the cache");
    // A side over the image cap is refused before any pixel is read.
    EXPECT_EQ(error_of(h2::load_bitmap_pixels(std::nullopt, cache, element(16385, 4, 0))),
              "an image is 16385x4, over the 16384 cap on a side");
    EXPECT_EQ(error_of(h2::load_bitmap_pixels(path, cache, element(2, 20000, 0))),
              "an image is 2x20000, over the 16384 cap on a side");
}

TEST(Halo2Textures, LevelsOfEachShape) {
    struct Case {
        h2::BitmapData e;
        std::size_t data;
        std::vector<std::uint64_t> sizes;  // of the levels cut
    };
    const std::vector<Case> cases = {
        // 256 x 256 DXT1 with 8 levels below: 2 x 2 and 1 x 1 still take a block.
        {element(256, 256, h2::kFormatDxt1, 8), 43704, {32768, 8192, 2048, 512, 128, 32, 8, 8, 8}},
        // At most 16 levels.
        {element(1, 1, h2::kFormatA8, 20), 100, std::vector<std::uint64_t>(16, 1)},
        // A side of 0 counts as 1 at every level.
        {element(0, 8, h2::kFormatA8R8G8B8, 3), 1000, {32, 16, 8, 4}},
        // A cube level holds six faces; DXT5 blocks are 16 bytes.
        {element(8, 8, h2::kFormatDxt5, 1, h2::kBitmapCube), 6 * 80, {6 * 64, 6 * 16}},
        // A later level that does not fit ends the list.
        {element(16, 16, h2::kFormatA8R8G8B8, 2), 1024, {1024}},
        {element(4, 2, h2::kFormatA8Y8, 2), 100, {16, 4, 2}},
    };
    for (const Case& c : cases) {
        const Bytes data(c.data, 0);
        const auto levels = h2::split_bitmap_levels(c.e, data);
        ASSERT_TRUE(levels) << error_of(levels);
        std::vector<std::uint64_t> sizes;
        std::uint64_t at = 0;
        for (const h2::BitmapLevel& l : *levels) {
            sizes.push_back(l.bytes.size());
            EXPECT_EQ(l.bytes.data(), data.data() + at);  // one after the other
            at += l.bytes.size();
        }
        EXPECT_EQ(sizes, c.sizes) << c.e.width << "x" << c.e.height << " " << h2::bitmap_format_name(c.e.format);
    }
    const auto dxt1 = h2::split_bitmap_levels(element(256, 256, h2::kFormatDxt1, 8), Bytes(43704));
    EXPECT_EQ((*dxt1)[8].width, 1u);
    EXPECT_EQ((*dxt1)[5].height, 8u);
    EXPECT_EQ(error_of(h2::split_bitmap_levels(element(16, 16, h2::kFormatA8R8G8B8), Bytes(1000))),
              "a 16x16 A8R8G8B8 bitmap has no complete level in 1000 bytes");
    EXPECT_EQ(error_of(h2::split_bitmap_levels(element(16, 16, 12), Bytes(1000))), "bitmap format unknown is not decoded");
}

TEST(Halo2Textures, EveryPixelFormat) {
    struct Case {
        std::uint16_t format;
        Bytes texel;
        std::array<std::uint8_t, 4> rgba;
    };
    const std::vector<Case> cases = {
        {h2::kFormatA8, {0x40}, {255, 255, 255, 0x40}},
        {h2::kFormatY8, {0x40}, {0x40, 0x40, 0x40, 255}},
        {h2::kFormatAY8, {0x40}, {0x40, 0x40, 0x40, 0x40}},
        {h2::kFormatA8Y8, {0x40, 0x90}, {0x40, 0x40, 0x40, 0x90}},
        {h2::kFormatR5G6B5, {0x00, 0xF8}, {255, 0, 0, 255}},     // 0xF800
        {h2::kFormatR5G6B5, {0x21, 0x08}, {8, 4, 8, 255}},       // 1, 1, 1: e5(1) = 8, e6(1) = 4
        {h2::kFormatA1R5G5B5, {0xFF, 0x7F}, {255, 255, 255, 0}}, // 0x7FFF
        {h2::kFormatA1R5G5B5, {0x1F, 0x80}, {0, 0, 255, 255}},   // 0x801F
        {h2::kFormatA4R4G4B4, {0x00, 0x8F}, {255, 0, 0, 136}},   // 0x8F00
        {h2::kFormatX8R8G8B8, {1, 2, 3, 4}, {3, 2, 1, 255}},
        {h2::kFormatA8R8G8B8, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {h2::kFormatP8Bump, {0x7F}, {0x7F, 0x7F, 0x7F, 255}},
        // One DXT1 block: colour 0 red (0xF800), colour 1 blue, every index 0.
        {h2::kFormatDxt1, {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, {255, 0, 0, 255}},
        // DXT3: explicit alpha nibbles 0x8 (136), colour as above.
        {h2::kFormatDxt3, {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0},
         {255, 0, 0, 136}},
        // DXT5: alpha 0 = 200, every index 0.
        {h2::kFormatDxt5, {200, 10, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, {255, 0, 0, 200}},
    };
    for (const Case& c : cases) {
        const bool block = c.format >= h2::kFormatDxt1 && c.format <= h2::kFormatDxt5;
        // A 2 x 2 level: four texels, or one block.
        Bytes data = c.texel;
        if (!block)
            for (int i = 0; i < 3; ++i) data.insert(data.end(), c.texel.begin(), c.texel.end());
        const auto image = h2::decode_bitmap_level(c.format, 2, 2, data);
        ASSERT_TRUE(image) << h2::bitmap_format_name(c.format) << ": " << error_of(image);
        EXPECT_EQ(image->width, 2u);
        EXPECT_EQ(image->height, 2u);
        ASSERT_EQ(image->pixels.size(), 16u);
        for (std::size_t t = 0; t < 4; ++t)
            EXPECT_EQ((std::array<std::uint8_t, 4>{image->pixels[4 * t], image->pixels[4 * t + 1],
                                                   image->pixels[4 * t + 2], image->pixels[4 * t + 3]}),
                      c.rgba)
                << h2::bitmap_format_name(c.format) << " texel " << t;
    }
    for (std::uint16_t unknown : {4, 5, 7, 12, 13, 18, 0xFFFF})
        EXPECT_EQ(error_of(h2::decode_bitmap_level(unknown, 1, 1, Bytes(64))),
                  fmt::format("bitmap format {} is not decoded", unknown));
    // A 16-bit word cut short is a truncated read; other formats fall short
    // as a level of the wrong size.
    EXPECT_EQ(error_of(h2::decode_bitmap_level(h2::kFormatR5G6B5, 2, 2, Bytes(7))), "truncated: 2 bytes wanted at 6 of 7");
    EXPECT_EQ(error_of(h2::decode_bitmap_level(h2::kFormatA4R4G4B4, 2, 2, Bytes(4))), "truncated: 2 bytes wanted at 4 of 4");
    EXPECT_EQ(error_of(h2::decode_bitmap_level(h2::kFormatA8, 2, 2, Bytes(3))), "a level is the wrong size");
    EXPECT_EQ(error_of(h2::decode_bitmap_level(h2::kFormatA8Y8, 2, 2, Bytes(7))), "a level is the wrong size");
    EXPECT_EQ(error_of(h2::decode_bitmap_level(h2::kFormatA8R8G8B8, 2, 2, Bytes(15))), "a level is the wrong size");
    EXPECT_EQ(error_of(h2::decode_bitmap_level(h2::kFormatDxt1, 4, 4, Bytes(7))), "7 bytes for a 4x4 mip needing 8");
}

TEST(Halo2Textures, FlatBitmapsAsTextures) {
    // 8 x 8 with one level below: DXT1 and DXT5 keep every level's blocks.
    for (const auto& [format, block, encoding] :
         {std::tuple{h2::kFormatDxt1, 8u, zemt::ImageEncoding::Bc1}, std::tuple{h2::kFormatDxt5, 16u, zemt::ImageEncoding::Bc3}}) {
        Bytes data;
        for (std::size_t i = 0; i < 5 * block; ++i) data.push_back(static_cast<std::uint8_t>(i));
        const auto t = h2::bitmap_to_texture(element(8, 8, format, 1), data);
        ASSERT_TRUE(t) << error_of(t);
        EXPECT_EQ(t->pixels.width, 8u);
        ASSERT_EQ(t->pixels.pixels.size(), 256u);
        const auto* stored = std::get_if<zemt::bake::StoredBlocks>(&t->stored);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->encoding, encoding);
        EXPECT_EQ(stored->width, 8u);
        EXPECT_EQ(stored->height, 8u);
        ASSERT_EQ(stored->mips.size(), 2u);
        EXPECT_EQ(stored->mips[0].size(), 4 * block);
        EXPECT_EQ(stored->mips[1].size(), block);
        EXPECT_EQ(std::to_integer<std::uint8_t>(stored->mips[1][0]), 4 * block);
    }
    // DXT3 and the texel formats keep none.
    const auto dxt3 = h2::bitmap_to_texture(element(4, 4, h2::kFormatDxt3), Bytes(16));
    ASSERT_TRUE(dxt3);
    EXPECT_TRUE(std::holds_alternative<zemt::bake::StoredNone>(dxt3->stored));
    const auto plain = h2::bitmap_to_texture(element(1, 1, h2::kFormatA8R8G8B8, 3), Bytes{10, 20, 30, 40});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pixels.pixels, (Bytes{30, 20, 10, 40}));
    EXPECT_TRUE(std::holds_alternative<zemt::bake::StoredNone>(plain->stored));
    EXPECT_EQ(error_of(h2::bitmap_to_texture(element(4, 4, 0, 0, 1), Bytes(16))), "a 3D bitmap is not a flat texture");
    EXPECT_EQ(error_of(h2::bitmap_to_texture(element(4, 4, 0, 0, 2), Bytes(96))), "a cube bitmap is not a flat texture");
    EXPECT_EQ(error_of(h2::bitmap_to_texture(element(4, 4, 0, 0, 9), Bytes(16))), "a unknown bitmap is not a flat texture");
}

// A cache of bitmap tags: a flat one, a cube, one without elements, a shared
// one that no shared cache holds, and one whose pixels lie in textures.dat.
struct Bitmaps {
    h2::Halo2Caches caches;
    std::uint32_t flat = 0, cube = 0, empty = 0, missing = 0, from_dat = 0, bad_pixels = 0;
};

Bitmaps bitmaps(const std::optional<fs::path>& textures) {
    halo2test::CacheBuilder c;
    Bitmaps out;
    out.flat = halo2test::add_cache_bitmap(c, "levels\\a\\bitmaps\\wall", {2, 1, halo2test::kA8R8G8B8},
                                           Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    out.cube = halo2test::add_cache_bitmap(c, "sky\\cube", {1, 1, halo2test::kA8R8G8B8, 0, halo2test::kCube}, Bytes(24, 7));
    out.empty = halo2test::add_bitmap_tag(c, "levels\\a\\bitmaps\\none", {});
    out.missing = c.add_shared_tag("bitm", "shared\\gone");
    out.from_dat = halo2test::add_bitmap_tag(c, "levels\\a\\bitmaps\\from_dat", {{1, 1, halo2test::kA8R8G8B8, 0, 0, 0, 4}});
    out.bad_pixels = halo2test::add_bitmap_tag(c, "levels\\a\\bitmaps\\past", {{4, 4, halo2test::kA8, 0, 0, 0x100000, 16}});
    auto map = h2::read_tag_index("bitmaps.map", halo2test::whole_cache(c.body()).file);
    if (!map) throw std::runtime_error(map.error().to_string());
    out.caches.map = std::move(*map);
    out.caches.textures = textures;
    return out;
}

TEST(Halo2Textures, BitmapTagsLoadOnce) {
    Bitmaps b = bitmaps(std::nullopt);
    h2::TextureContext ctx(b.caches);
    zemt::bake::BakeStats report;
    const h2::BitmapHit wall = h2::load_bitmap_texture(ctx, b.flat, report);
    ASSERT_TRUE(wall.loaded);
    EXPECT_EQ(ctx.names[wall.index], "levels\\a\\bitmaps\\wall");
    EXPECT_EQ(ctx.textures[wall.index].pixels.pixels, (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));
    EXPECT_EQ(h2::load_bitmap_texture(ctx, b.flat, report), wall);
    // Each failure is listed once, with the tag's name; asked again the memo answers.
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_FALSE(h2::load_bitmap_texture(ctx, b.cube, report).loaded);
        EXPECT_FALSE(h2::load_bitmap_texture(ctx, b.missing, report).loaded);
        EXPECT_FALSE(h2::load_bitmap_texture(ctx, b.empty, report).loaded);  // silent
        EXPECT_FALSE(h2::load_bitmap_texture(ctx, b.bad_pixels, report).loaded);
        EXPECT_FALSE(h2::load_bitmap_texture(ctx, 999, report).loaded);
    }
    EXPECT_EQ(report.unresolved, (std::vector<std::string>{
                                     "sky\\cube: a cube bitmap is not a flat texture",
                                     "shared\\gone: [bitm] shared\\gone is shared and no shared cache holds it",
                                     "levels\\a\\bitmaps\\past: bitmap pixels at 0x100000 run past the cache",
                                     ": tag 999 is not in bitmaps",
                                 }));
    EXPECT_EQ(ctx.failures, 5u);
    EXPECT_EQ(ctx.textures.size(), 1u);
    EXPECT_EQ(ctx.names.size(), 1u);
}

TEST(Halo2Textures, BitmapsReadAheadLoadAsReadWhenAskedFor) {
    // Read ahead in another order (a repeat, a tag past the table among
    // them) on one thread and on eight, then asked for: the same hits,
    // textures, unresolved lines and failure count as asking alone.
    Bitmaps b = bitmaps(std::nullopt);
    const std::vector<std::uint32_t> asked{b.flat, b.cube, b.missing, b.empty, b.bad_pixels, 999, b.flat};
    const auto run = [&](std::optional<unsigned> ahead_threads) {
        h2::TextureContext ctx(b.caches);
        zemt::bake::BakeStats report;
        if (ahead_threads) {
            const std::vector<std::uint32_t> ahead{b.bad_pixels, 999, b.flat, b.cube, b.missing, b.empty, b.flat};
            platform::pool::with_threads(*ahead_threads, [&] { h2::read_bitmap_textures_ahead(ctx, ahead); });
            EXPECT_EQ(ctx.read_ahead.size(), 6u);
        }
        std::vector<h2::BitmapHit> hits;
        for (const std::uint32_t t : asked) hits.push_back(h2::load_bitmap_texture(ctx, t, report));
        EXPECT_TRUE(ctx.read_ahead.empty());
        std::vector<Bytes> pixels;
        for (const auto& t : ctx.textures) pixels.push_back(t.pixels.pixels);
        return std::tuple{hits, pixels, ctx.names, report.unresolved, ctx.failures};
    };
    const auto alone = run(std::nullopt);
    EXPECT_EQ(std::get<3>(alone).size(), 4u);
    EXPECT_EQ(run(1u), alone);
    EXPECT_EQ(run(8u), alone);
}

TEST(Halo2Textures, PixelsFromTexturesDat) {
    TempDir dir;
    halo2test::TexturesDat dat;
    dat.add({{false, Bytes{9, 9, 9, 9}}});  // at 0: what every element at offset 0 reads
    const auto path = write_dat(dir, dat.file);
    Bitmaps b = bitmaps(path);
    h2::TextureContext ctx(b.caches);
    zemt::bake::BakeStats report;
    const h2::BitmapHit hit = h2::load_bitmap_texture(ctx, b.from_dat, report);
    ASSERT_TRUE(hit.loaded) << (report.unresolved.empty() ? "" : report.unresolved[0]);
    EXPECT_EQ(ctx.textures[hit.index].pixels.pixels, (Bytes{9, 9, 9, 9}));
    // With textures.dat the map cache's own pixels are not read: the flat
    // bitmap's offset lies past the end of this textures.dat.
    EXPECT_FALSE(h2::load_bitmap_texture(ctx, b.flat, report).loaded);
    ASSERT_EQ(report.unresolved.size(), 1u);
    EXPECT_TRUE(report.unresolved[0].starts_with(fmt::format("levels\\a\\bitmaps\\wall: read {}: unexpected end of file", path->string())))
        << report.unresolved[0];
}

TEST(Halo2Textures, FallbackAndDerivedTextures) {
    Bitmaps b = bitmaps(std::nullopt);
    h2::TextureContext ctx(b.caches);
    const std::uint32_t placeholder = h2::placeholder_texture(ctx);
    EXPECT_EQ(h2::placeholder_texture(ctx), placeholder);
    const zemt::bake::RgbaImage& p = ctx.textures[placeholder].pixels;
    ASSERT_EQ(p.width, 64u);
    ASSERT_EQ(p.pixels.size(), 64u * 64 * 4);
    const auto texel = [&](std::size_t x, std::size_t y) {
        const std::size_t i = 4 * (y * 64 + x);
        return std::array<std::uint8_t, 4>{p.pixels[i], p.pixels[i + 1], p.pixels[i + 2], p.pixels[i + 3]};
    };
    const std::array<std::uint8_t, 4> magenta{255, 0, 255, 255}, dark{16, 16, 16, 255};
    EXPECT_EQ(texel(0, 0), magenta);
    EXPECT_EQ(texel(7, 7), magenta);
    EXPECT_EQ(texel(8, 0), dark);
    EXPECT_EQ(texel(0, 15), dark);
    EXPECT_EQ(texel(8, 8), magenta);
    EXPECT_EQ(texel(63, 48), dark);
    EXPECT_EQ(texel(63, 63), magenta);
    const std::uint32_t white = h2::white_texture(ctx);
    EXPECT_EQ(h2::white_texture(ctx), white);
    EXPECT_EQ(ctx.textures[white].pixels, (zemt::bake::RgbaImage{4, 4, Bytes(64, 255)}));
    EXPECT_EQ(ctx.names, (std::vector<std::string>{"$placeholder", "$white"}));
    const std::uint32_t mask = h2::push_derived_texture(ctx, "$envmask:a", {1, 1, {1, 1, 1, 255}});
    EXPECT_EQ(h2::push_derived_texture(ctx, "$envmask:a", {1, 1, {2, 2, 2, 255}}), mask);
    EXPECT_EQ(ctx.textures[mask].pixels.pixels, (Bytes{1, 1, 1, 255}));
    EXPECT_EQ(ctx.textures.size(), 3u);
}

}  // namespace halo2_textures_test
