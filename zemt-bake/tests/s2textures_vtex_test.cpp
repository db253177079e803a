// vtex textures: a resource laid out byte by byte (header, two type-4
// entries, an LZ4 level), the failure texts, the level choice under caps,
// volumes and arrays, and the texel formats of both decodes.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/cpu_time.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/source2/texture.hpp"
#include "zemt-bake/tests/largest_allocation.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"
#include "zemt-bake/tests/source2_vtex_writer.hpp"
#include "zemt/bc/image.hpp"

namespace zemt::bake::source2 {
namespace {

using test::hex_bytes;

Resource parsed(const std::vector<std::byte>& bytes) {
    auto r = parse_resource(bytes);
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? std::move(*r) : Resource{};
}

// A 4 x 2 RGBA texture of two levels: level 1 stored plain (8 bytes), level
// 0 as a 14-byte LZ4 block of 32 bytes; the stored sizes in two type-4
// entries of one value each.
std::vector<std::byte> hand_laid_vtex() {
    return test::laid(146, {
        {0, "92 00 00 00"},
        {4, "0C 00"},                          // header version 12
        {6, "01 00"},
        {8, "08 00 00 00"},                    // the block table at 16
        {12, "01 00 00 00"},                   // one block
        {16, "44 41 54 41 08 00 00 00 60 00 00 00"},  // DATA at 20 + 8 = 28, 96 bytes
        {28, "01 00"},                         // vtex version 1
        {30, "00 00"},                         // flags
        {48, "04 00 02 00 01 00"},             // 4 x 2, depth 1
        {54, "04 02"},                         // format 4 (RGBA8), two levels
        {60, "08 00 00 00 02 00 00 00"},       // the entries at 60 + 8 = 68, two of them
        {68, "04 00 00 00 14 00 00 00 10 00 00 00"},  // type 4, list at 72 + 20 = 92
        {80, "04 00 00 00 18 00 00 00 10 00 00 00"},  // type 4, list at 84 + 24 = 108
        {92, "00 00 00 00 00 00 00 00 01 00 00 00 0E 00 00 00"},   // level 0: 14 stored bytes
        {108, "00 00 00 00 00 00 00 00 01 00 00 00 08 00 00 00"},  // level 1: 8
        {124, "AA BB CC DD 11 22 33 44"},       // the data: level 1 first
        // Level 0: four literals, a match of 23 at offset 4, five literals.
        {132, "4F 01 02 03 04 04 00 04 50 04 01 02 03 04"},
    });
}

TEST(Source2Vtex, HandLaidResource) {
    const Resource res = parsed(hand_laid_vtex());
    auto info = read_vtex_info(res);
    ASSERT_TRUE(info) << info.error().to_string();
    EXPECT_EQ(*info, (VtexInfo{{14, 8}, 4, 2, 1, 2, 0, 4}));
    auto one = read_vtex_mip(res, *info, 1);
    ASSERT_TRUE(one) << one.error().to_string();
    EXPECT_EQ(*one, hex_bytes("AA BB CC DD 11 22 33 44"));
    auto zero = read_vtex_mip(res, *info, 0);
    ASSERT_TRUE(zero) << zero.error().to_string();
    std::vector<std::byte> pattern;
    for (int i = 0; i < 8; ++i) pattern = test::cat(pattern, hex_bytes("01 02 03 04"));
    EXPECT_EQ(*zero, pattern);
    auto img = load_vtex_image(res, 0);
    ASSERT_TRUE(img) << img.error().to_string();
    EXPECT_EQ(img->width, 4u);
    EXPECT_EQ(img->pixels[4], 1);
    // Cap 2 takes level 1 (2 x 1) as it is.
    img = load_vtex_image(res, 2);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 2u);
    EXPECT_EQ(img->pixels, (std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22, 0x33, 0x44}));
}

std::string error_of(const auto& r) { return r ? "ok" : r.error().to_string(); }

TEST(Source2Vtex, FailureTexts) {
    const auto with_header = [](std::string_view patch) {
        auto bytes = hand_laid_vtex();
        const auto sp = patch.find(':');
        test::patch(bytes, std::stoul(std::string(patch.substr(0, sp))), patch.substr(sp + 1));
        return parsed(bytes);
    };
    const auto mip = [](const Resource& r, std::uint32_t level) {
        auto info = read_vtex_info(r);
        if (!info) return info.error().to_string();
        return error_of(read_vtex_mip(r, *info, level));
    };
    EXPECT_EQ(error_of(read_vtex_info(parsed(test::write_resource({{"MDAT", {}}})))), "no DATA block");
    EXPECT_EQ(error_of(read_vtex_info(with_header("28:02 00"))), "vtex version 2");
    EXPECT_EQ(error_of(read_vtex_info(parsed(test::write_resource({{"DATA", hex_bytes("01 00 00 00 00 00 00 00 00 00")}})))),
              "truncated: 4 bytes wanted at 8 of 10");
    // Five entries: the fifth's size field lies past the block.
    EXPECT_EQ(error_of(read_vtex_info(with_header("64:05 00 00 00"))), "truncated: 4 bytes wanted at 96 of 96");
    EXPECT_EQ(mip(with_header("54:00"), 0), "vtex format 0 is not supported");
    // Level 0 claims 15 stored bytes after level 1's 8: one past the 22 of the data.
    EXPECT_EQ(mip(with_header("104:0F 00 00 00"), 0), "mip 0 runs past the file (8+15 of 22)");
    EXPECT_EQ(mip(with_header("132:FF FF FF FF"), 0), "mip 0: lz4: the block is malformed at byte 1");
    const VtexInfo rgba{{}, 4, 2, 1, 1, 0, 4};
    EXPECT_EQ(error_of(decode_vtex_rgba8(rgba, 4, 2, std::vector<std::byte>(31))), "31 bytes for a 4x2 mip needing 32");
    VtexInfo refused = rgba;
    refused.format = 5;
    EXPECT_EQ(error_of(decode_vtex_rgba8(refused, 4, 2, std::vector<std::byte>(16))), "vtex format 5 is not supported");
    refused.format = 15;
    EXPECT_EQ(error_of(decode_vtex_rgba8(refused, 2, 2, std::vector<std::byte>(16))),
              "embedded png/jpeg: decode Png: the bytes are neither a PNG nor a JPEG file");
    refused.format = 19;
    EXPECT_EQ(error_of(decode_vtex_rgb_f32(refused, 8, 4, std::vector<std::byte>(16), 1)), "16 bytes for a 8x4 BC6H mip");
    EXPECT_EQ(error_of(read_vtex_cube_array(parsed(hand_laid_vtex()), 0)), "not a cubemap");
    EXPECT_EQ(error_of(decode_vtex_rgba8(rgba, 20000, 2, {})), "an image is 20000x2, over the 16384 cap on a side");

    // A cube level short of its faces (the stored size taken from the list).
    test::VtexIn cube{.width = 2, .height = 2, .format = 4, .flags = kVtexCube, .levels = {std::vector<std::byte>(16 * 5)}};
    cube.mips = 1;
    cube.lz4 = {true};
    cube.levels = {std::vector<std::byte>(16 * 5, std::byte{7})};
    EXPECT_EQ(error_of(read_vtex_cube_array(parsed(test::write_vtex(cube)), 0)), "80 bytes for 1 cubes of 2x2, needing 96");
}

TEST(Source2Vtex, HostileSizesEndAtOnce) {
    const double cpu0 = platform::process_cpu_seconds().value();  // every thread's, whatever the machine's load
    // A 32768 x 32768 RGBA level, 4 GiB, claimed by 10 stored bytes.
    test::VtexIn big{.width = 32768, .height = 32768, .format = 4, .levels = {std::vector<std::byte>(10)}};
    auto r = parsed(test::write_vtex(big));
    auto info = read_vtex_info(r);
    ASSERT_TRUE(info);
    EXPECT_EQ(error_of(read_vtex_mip(r, *info, 0)), "mip 0: 4294967296 bytes cannot come from 10 stored bytes");
    EXPECT_EQ(error_of(load_vtex_image(r, 0)), "mip 0: 4294967296 bytes cannot come from 10 stored bytes");
    // 255 levels: the sides of levels past 31 are 1, not a shift past the width.
    test::VtexIn many{.width = 65535, .height = 3, .format = 4, .sizes = false, .mips = 255};
    r = parsed(test::write_vtex(many));
    info = read_vtex_info(r);
    ASSERT_TRUE(info);
    EXPECT_EQ(vtex_side(65535, 254), 1u);
    EXPECT_EQ(error_of(read_vtex_mip(r, *info, 0)), "mip 0 runs past the file (263032+786420 of 0)");
    EXPECT_EQ(error_of(load_vtex_image(r, 1)), "mip 15 runs past the file (956+4 of 0)");
    EXPECT_LT(platform::process_cpu_seconds().value() - cpu0, 5.0);
}

// A level whose bytes fall short fails before the float decode makes its
// texels: nothing larger than the level's own buffer is allocated, never 12
// bytes for each of the width x height texels the header claims.
TEST(Source2Vtex, ShortLevelsFailBeforeTheirTexels) {
    struct Case {
        std::uint8_t format;
        const char* error;
    };
    const std::vector<Case> cases = {
        {19, "16 bytes for a 4096x4096 BC6H mip"},
        {1, "16 bytes for a 4096x4096 mip needing 8388608"},
        {4, "16 bytes for a 4096x4096 mip needing 67108864"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        const VtexInfo info{{}, 4096, 4096, 1, 1, 0, c.format};
        const std::vector<std::byte> bytes(16);
        std::string error;
        std::size_t largest = 0;
        {
            const LargestAllocation watch;
            error = error_of(decode_vtex_rgb_f32(info, 4096, 4096, bytes, 1));
            largest = watch.bytes();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_LT(largest, std::size_t{1} << 16);
    }
    // Through a resource: 66000 bytes that do not compress, as one LZ4 block
    // standing for a 4096 x 4096 BC6H level of 16 MiB. The block may claim
    // that much (255 bytes a stored byte at most), so the level's buffer is
    // allocated, and nothing after it.
    std::vector<std::byte> noise(66000);
    std::uint32_t x = 1;
    for (std::byte& b : noise) {
        x = x * 1664525u + 1013904223u;
        b = std::byte(x >> 24);
    }
    const Resource r = parsed(test::write_vtex({.width = 4096, .height = 4096, .format = 19, .levels = {noise}, .lz4 = {true}}));
    std::string error;
    std::size_t largest = 0;
    {
        const LargestAllocation watch;
        error = error_of(load_vtex_rgb_f32(r, 0));
        largest = watch.bytes();
    }
    EXPECT_EQ(error, "66000 bytes for a 4096x4096 BC6H mip");
    EXPECT_LE(largest, std::size_t{4096} * 4096);
}

TEST(Source2Vtex, LevelsUnderCaps) {
    // 1024 x 512 grey of 11 levels, each level's texels its level number.
    test::VtexIn t{.width = 1024, .height = 512, .format = 3};
    for (std::uint32_t k = 0; k < 11; ++k)
        t.levels.emplace_back(std::size_t{vtex_side(1024, k)} * vtex_side(512, k), std::byte(16 * k + 1));
    t.lz4.assign(11, true);
    t.split = {4};  // two type-4 entries
    const Resource r = parsed(test::write_vtex(t));
    auto img = load_vtex_image(r, 256);
    ASSERT_TRUE(img) << img.error().to_string();
    EXPECT_EQ((std::pair{img->width, img->height}), (std::pair{256u, 128u}));
    EXPECT_EQ(img->pixels[0], 33);  // level 2
    auto f = load_vtex_rgb_f32(r, 256);
    ASSERT_TRUE(f) << f.error().to_string();
    EXPECT_EQ((std::pair{f->width, f->height}), (std::pair{256u, 128u}));
    EXPECT_FLOAT_EQ(f->texels[0][0], srgb_byte_to_linear(17));  // level 1, reduced by 2
    img = load_vtex_image(r, 4096);
    EXPECT_EQ(img->width, 1024u);
    EXPECT_EQ(img->pixels[0], 1);

    // One 64 x 64 level under a cap of 16: halved after decoding.
    test::VtexIn one{.width = 64, .height = 64, .format = 4, .levels = {test::rgba_level(64, 64)}};
    img = load_vtex_image(parsed(test::write_vtex(one)), 16);
    ASSERT_TRUE(img);
    EXPECT_EQ((std::pair{img->width, img->height}), (std::pair{16u, 16u}));

    // Without stored sizes every level is as it is; a list shorter than the
    // levels leaves the rest plain; a listed size equal to the level copies it.
    test::VtexIn plain{.width = 4, .height = 4, .format = 4, .levels = {test::rgba_level(4, 4, 1), test::rgba_level(2, 2, 2), test::rgba_level(1, 1, 3)}};
    plain.sizes = false;
    const Resource pr = parsed(test::write_vtex(plain));
    auto pinfo = read_vtex_info(pr);
    for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(*read_vtex_mip(pr, *pinfo, k), plain.levels[k]) << k;
    plain.sizes = true;
    plain.lz4 = {true};
    auto bytes = test::write_vtex(plain);
    const Resource sr = parsed(bytes);
    auto sinfo = read_vtex_info(sr);
    sinfo->mip_sizes.resize(1);  // levels 1 and 2 then count as plain
    for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(*read_vtex_mip(sr, *sinfo, k), plain.levels[k]) << k;

    // An LZ4 level that decodes short fails in the decode.
    test::VtexIn cut{.width = 4, .height = 4, .format = 4, .levels = {test::rgba_level(4, 3)}, .lz4 = {true}, .mips = 1};
    const Resource cr = parsed(test::write_vtex(cut));
    EXPECT_EQ(error_of(load_vtex_image(cr, 0)), "48 bytes for a 4x4 mip needing 64");

    // Zeros read as ones.
    test::VtexIn zeros{.width = 0, .height = 0, .depth = 0, .format = 4, .levels = {test::rgba_level(1, 1)}};
    auto zbytes = test::write_vtex(zeros);
    test::patch(zbytes, 28 + 27, "00");  // the DATA block at 28; its mip count
    auto zinfo = read_vtex_info(parsed(zbytes));
    EXPECT_EQ((std::array{zinfo->width, zinfo->height, zinfo->depth, zinfo->mips}), (std::array{1u, 1u, 1u, 1u}));
}

TEST(Source2Vtex, VolumesArraysAndCubes) {
    for (const std::uint16_t flags : {kVtexVolume, std::uint16_t(kVtexVolume | kVtexArray)}) {
        test::VtexIn v{.width = 4, .height = 4, .depth = 8, .format = 3, .flags = flags};
        const bool volume = flags == kVtexVolume;
        const std::uint32_t slices[5] = {8, volume ? 4u : 8u, volume ? 2u : 8u, volume ? 1u : 8u, volume ? 1u : 8u};
        for (std::uint32_t k = 0; k < 5; ++k)
            v.levels.emplace_back(std::size_t{vtex_side(4, k)} * vtex_side(4, k) * slices[k], std::byte(k));
        v.sizes = false;
        const Resource r = parsed(test::write_vtex(v));
        auto info = read_vtex_info(r);
        for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(read_vtex_mip(r, *info, k)->size(), v.levels[k].size()) << flags << " " << k;
    }
    // Two cubes of 2 x 2 floats: face f of cube i holds the value 10i + f.
    test::VtexIn c{.width = 2, .height = 2, .depth = 2, .format = 13, .flags = kVtexCube | kVtexArray};
    std::vector<std::byte> level;
    for (int i = 0; i < 2; ++i)
        for (int f = 0; f < 6; ++f)
            for (int t = 0; t < 4; ++t) {
                const float rgb[3] = {static_cast<float>(10 * i + f), 0.5f, 2};
                const auto* p = reinterpret_cast<const std::byte*>(rgb);
                level.insert(level.end(), p, p + 12);
            }
    c.levels = {level};
    auto cubes = read_vtex_cube_array(parsed(test::write_vtex(c)), 9);
    ASSERT_TRUE(cubes) << cubes.error().to_string();
    ASSERT_EQ(cubes->size(), 2u);
    EXPECT_EQ((*cubes)[1][4].texels[3], (std::array<float, 3>{14, 0.5f, 2}));
    EXPECT_EQ((*cubes)[0][0].width, 2u);
}

TEST(Source2Vtex, TexelFormats) {
    const auto rgba = [](std::uint8_t format, std::uint32_t w, std::uint32_t h, const std::vector<std::byte>& b) {
        auto r = decode_vtex_rgba8(VtexInfo{{}, w, h, 1, 1, 0, format}, w, h, b);
        return r ? r->pixels : std::vector<std::uint8_t>{};
    };
    const std::vector<std::byte> bc3 = hex_bytes("FF FF 00 00 00 00 00 00 00 F8 00 F8 00 00 00 00");
    const struct {
        std::uint8_t format;
        std::vector<std::byte> bytes;
        std::vector<std::uint8_t> first;  // the first texel
    } cases[] = {
        {3, hex_bytes("50"), {0x50, 0x50, 0x50, 255}},
        {4, hex_bytes("01 02 03 04"), {1, 2, 3, 4}},
        {7, hex_bytes("11 AA 22 BB 33 CC 44 DD"), {0xAA, 0xBB, 0xCC, 0xDD}},
        // Half floats: linear 0.5 -> 188, above 1 -> 255, 0; alpha 0.5 -> 127.
        {10, hex_bytes("00 38 00 40 00 00 00 38"), {188, 255, 0, 127}},
        {22, hex_bytes("40 90"), {0x40, 0x40, 0x40, 0x90}},
        {28, hex_bytes("01 02 03 04"), {3, 2, 1, 4}},
        {2, bc3, {255, 0, 0, 255}},
        {17, bc3, {255, 0, 0, 255}},
        {18, bc3, {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        const std::uint32_t side = c.bytes.size() == 16 ? 4 : 1;
        const auto got = rgba(c.format, side, side, c.bytes);
        ASSERT_GE(got.size(), 4u) << int(c.format);
        EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + 4), c.first) << int(c.format);
    }
    // A NaN half gives 0, never an undefined conversion.
    EXPECT_EQ(rgba(10, 1, 1, hex_bytes("FF 7F 00 00 00 00 FF 7F")), (std::vector<std::uint8_t>{0, 0, 0, 0}));

    // Format 19 goes through the BC6H decoder both ways: sRGB bytes to RGBA8,
    // unsigned floats block by block.
    std::vector<std::byte> block(16);
    for (int i = 0; i < 16; ++i) block[i] = std::byte(0x35 * i + 3);
    const VtexInfo bc6{{}, 4, 4, 1, 1, 0, 19};
    EXPECT_EQ(decode_vtex_rgba8(bc6, 4, 4, block)->pixels, *bc::decode_bc_mip_rgba8(bc::BcFormat::Bc6h, 4, 4, block));
    const auto floats = *bc::decode_bc6h_mip_f32(4, 4, block);
    const auto f = decode_vtex_rgb_f32(bc6, 4, 4, block, 1);
    ASSERT_TRUE(f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f->texels[i], (std::array<float, 3>{floats[3 * i], floats[3 * i + 1], floats[3 * i + 2]}));

    // Floats: 13 and 14 and 10 as they are; a factor averages; width 5 by 2
    // puts column 4 in column 1.
    std::vector<std::byte> row;
    for (int x = 0; x < 5; ++x) {
        const float t[4] = {static_cast<float>(x), 1, 2, 99};
        const auto* p = reinterpret_cast<const std::byte*>(t);
        row.insert(row.end(), p, p + 16);
    }
    const auto reduced = decode_vtex_rgb_f32(VtexInfo{{}, 5, 1, 1, 1, 0, 14}, 5, 1, row, 2);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->width, 2u);
    EXPECT_FLOAT_EQ(reduced->texels[0][0], 0.5f);
    EXPECT_FLOAT_EQ(reduced->texels[1][0], 3.0f);  // columns 2, 3 and 4
    const auto half = decode_vtex_rgb_f32(VtexInfo{{}, 1, 1, 1, 1, 0, 10}, 1, 1, hex_bytes("00 38 00 40 00 3C 00 00"), 1);
    EXPECT_EQ(half->texels[0], (std::array<float, 3>{0.5f, 2, 1}));
    const auto srgb = decode_vtex_rgb_f32(VtexInfo{{}, 1, 1, 1, 1, 0, 4}, 1, 1, hex_bytes("FF 00 BC 00"), 1);
    EXPECT_FLOAT_EQ(srgb->texels[0][0], 1.0f);
    EXPECT_FLOAT_EQ(srgb->texels[0][2], std::pow((188 / 255.0f + 0.055f) / 1.055f, 2.4f));

    // An embedded PNG: sized like 4 bytes a texel before the codec sees it,
    // then the codec's own size.
    RgbaImage pic{3, 2, std::vector<std::uint8_t>(24, 200)};
    const auto png = encode_png_with_libpng(pic);
    ASSERT_TRUE(png);
    std::vector<std::byte> stored = png->bytes;
    stored.resize(std::max<std::size_t>(stored.size(), 8 * 8 * 4));
    const auto decoded = decode_vtex_rgba8(VtexInfo{{}, 8, 8, 1, 1, 0, 15}, 8, 8, stored);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    EXPECT_EQ((std::pair{decoded->width, decoded->height}), (std::pair{3u, 2u}));
    EXPECT_EQ(error_of(decode_vtex_rgba8(VtexInfo{{}, 64, 64, 1, 1, 0, 16}, 64, 64, png->bytes)),
              fmt::format("{} bytes for a 64x64 mip needing 16384", png->bytes.size()));
}

}  // namespace
}  // namespace zemt::bake::source2
