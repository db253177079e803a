// DDS files: header checks, the fourCC and DXGI tables, complete levels, and
// level 0 as RGBA8 (blocks, BGRA swap, R8 and R8G8, short levels refused).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zemt-bake/image/dds.hpp"

namespace zb = zemt::bake;
using zb::DdsKind;

namespace {

using Bytes = std::vector<std::byte>;

void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = std::byte(static_cast<unsigned char>(v >> (8 * i)));
}

struct Dx10 {
    std::uint32_t dxgi = 0;
    std::uint32_t array = 1;
};

// A DDS file: the 128-byte header (and the DX10 one when given), then `data`
// bytes of value 0x11.
Bytes dds_file(std::uint32_t w, std::uint32_t h, std::uint32_t mips, const char* fourcc, std::uint32_t flags,
               std::size_t data, std::optional<Dx10> dx10 = std::nullopt) {
    Bytes b(128 + (dx10 ? 20 : 0) + data, std::byte{0x11});
    std::fill(b.begin(), b.begin() + 128 + (dx10 ? 20 : 0), std::byte{0});
    std::memcpy(b.data(), "DDS ", 4);
    put_u32(b, 4, 124);
    put_u32(b, 12, h);
    put_u32(b, 16, w);
    put_u32(b, 28, mips);
    put_u32(b, 76, 32);
    put_u32(b, 80, flags);
    std::memcpy(b.data() + 84, fourcc, 4);
    if (dx10) {
        put_u32(b, 128, dx10->dxgi);
        put_u32(b, 132, 3);
        put_u32(b, 140, dx10->array);
    }
    return b;
}

Bytes bytes_of(std::initializer_list<unsigned> v) {
    Bytes b;
    for (unsigned x : v) b.push_back(std::byte(static_cast<unsigned char>(x)));
    return b;
}

}  // namespace

TEST(ImagesDds, RefusalsAndTheirMessages) {
    const std::string nul4("\0\0\0\0", 4);
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    };
    Bytes short_file = dds_file(4, 4, 1, "DXT1", 0, 8);
    short_file.resize(127);
    Bytes no_blank = dds_file(4, 4, 1, "DXT1", 0, 8);
    no_blank[3] = std::byte{'X'};
    Bytes dx10_short = dds_file(4, 4, 1, "DX10", 0, 0, Dx10{71, 1});
    dx10_short.resize(147);
    const Case cases[] = {
        {"127 bytes", short_file, "not a DDS file"},
        {"no blank after DDS", no_blank, "not a DDS file"},
        {"width 32769", dds_file(32769, 1, 1, "DXT1", 0, 1 << 16), "DDS of 32769x1 with 1 mips"},
        {"height 0", dds_file(4, 0, 0, "DXT1", 0, 8), "DDS of 4x0 with 1 mips"},
        {"17 mips", dds_file(4, 4, 17, "DXT1", 0, 8), "DDS of 4x4 with 17 mips"},
        {"DXT3", dds_file(4, 4, 1, "DXT3", 0, 16), "DXT3 is not decoded"},
        {"DX10 of 147 bytes", dx10_short, "truncated DX10 header"},
        {"a cube array", dds_file(4, 4, 1, "DX10", 0, 8, Dx10{71, 6}), "DDS array of 6 layers"},
        {"float RGBA", dds_file(4, 4, 1, "DX10", 0, 256, Dx10{2, 1}), "DXGI format 2 is not decoded"},
        {"no fourcc, no RGB flag", dds_file(4, 4, 1, "\0\0\0\0", 0, 64), "DDS fourcc " + nul4 + " is not decoded"},
        {"unknown fourcc", dds_file(4, 4, 1, "ABCD", 0, 64), "DDS fourcc ABCD is not decoded"},
        {"a level one byte short", dds_file(4, 4, 1, "DXT1", 0, 7), "DDS holds no complete mip level"},
        // 32768 x 32768 x 4 bytes is 2^32: a 32-bit size would read as 0.
        {"a 4 GiB level", dds_file(32768, 32768, 1, "\0\0\0\0", 0x40, 16), "DDS holds no complete mip level"},
    };
    for (const auto& c : cases) {
        auto r = zb::parse_dds(c.file);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), c.message) << c.name;
    }
}

TEST(ImagesDds, FormatsAndLevels) {
    struct Case {
        const char* name;
        Bytes file;
        DdsKind kind;
        std::uint8_t format;
        std::vector<std::size_t> levels;
    };
    const Case cases[] = {
        {"1x1 DXT1 with 5 mips", dds_file(1, 1, 5, "DXT1", 0, 64), DdsKind::Block, 0, {8}},
        {"5x5 DXT5", dds_file(5, 5, 1, "DXT5", 0, 64), DdsKind::Block, 2, {64}},
        {"5x5 DXT1", dds_file(5, 5, 1, "DXT1", 0, 64), DdsKind::Block, 0, {32}},
        {"mip count 0 is 1", dds_file(8, 8, 0, "DXT1", 0, 64), DdsKind::Block, 0, {32}},
        {"second level cut short", dds_file(8, 8, 2, "DXT1", 0, 32 + 7), DdsKind::Block, 0, {32}},
        {"stops after 1x1", dds_file(8, 4, 16, "ATI1", 0, 1000), DdsKind::Block, 3, {16, 8, 8, 8}},
        {"BC4U", dds_file(4, 4, 1, "BC4U", 0, 8), DdsKind::Block, 3, {8}},
        {"ATI2", dds_file(4, 4, 1, "ATI2", 0, 16), DdsKind::Block, 4, {16}},
        {"BC5U", dds_file(4, 4, 1, "BC5U", 0, 16), DdsKind::Block, 4, {16}},
        {"RGB flag", dds_file(2, 2, 2, "\0\0\0\0", 0x40, 20), DdsKind::Rgba8, 0, {16, 4}},
        {"width 32768", dds_file(32768, 1, 1, "DXT1", 0, 8192 * 8), DdsKind::Block, 0, {8192 * 8}},
        {"16 mips", dds_file(32768, 1, 16, "DXT1", 0, 8192 * 8 + 4096 * 8), DdsKind::Block, 0, {8192 * 8, 4096 * 8}},
        {"DXGI 71", dds_file(4, 4, 1, "DX10", 0, 8, Dx10{71, 1}), DdsKind::Block, 0, {8}},
        {"DXGI 72 sRGB", dds_file(4, 4, 1, "DX10", 0, 8, Dx10{72, 0}), DdsKind::BlockSrgb, 0, {8}},
        {"DXGI 78 sRGB", dds_file(4, 4, 1, "DX10", 0, 16, Dx10{78, 1}), DdsKind::BlockSrgb, 2, {16}},
        {"DXGI 80", dds_file(4, 4, 1, "DX10", 0, 8, Dx10{80, 1}), DdsKind::Block, 3, {8}},
        {"DXGI 84", dds_file(4, 4, 1, "DX10", 0, 16, Dx10{84, 1}), DdsKind::Block, 4, {16}},
        {"DXGI 95", dds_file(4, 4, 1, "DX10", 0, 16, Dx10{95, 1}), DdsKind::Block, 5, {16}},
        {"DXGI 98", dds_file(4, 4, 1, "DX10", 0, 16, Dx10{98, 1}), DdsKind::Block, 6, {16}},
        {"DXGI 99 sRGB", dds_file(4, 4, 1, "DX10", 0, 16, Dx10{99, 1}), DdsKind::BlockSrgb, 6, {16}},
        {"DXGI 28", dds_file(2, 2, 1, "DX10", 0, 16, Dx10{28, 1}), DdsKind::Rgba8, 0, {16}},
        {"DXGI 87", dds_file(2, 2, 1, "DX10", 0, 16, Dx10{87, 1}), DdsKind::Bgra8, 0, {16}},
        {"DXGI 61", dds_file(3, 3, 2, "DX10", 0, 10, Dx10{61, 1}), DdsKind::R8, 0, {9, 1}},
        {"DXGI 49", dds_file(3, 1, 1, "DX10", 0, 6, Dx10{49, 1}), DdsKind::R8g8, 0, {6}},
    };
    for (const auto& c : cases) {
        auto r = zb::parse_dds(c.file);
        ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
        EXPECT_EQ(r->kind, c.kind) << c.name;
        EXPECT_EQ(r->format, c.format) << c.name;
        std::vector<std::size_t> sizes;
        for (const auto& l : r->levels) sizes.push_back(l.size());
        EXPECT_EQ(sizes, c.levels) << c.name;
    }
    // Level bytes come from the data in order: DX10 data starts at 148.
    Bytes f = dds_file(2, 1, 2, "DX10", 0, 3, Dx10{61, 1});
    f[148] = std::byte{7}, f[149] = std::byte{8}, f[150] = std::byte{9};
    auto r = zb::parse_dds(f);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->levels.size(), 2u);
    EXPECT_EQ(r->levels[0], bytes_of({7, 8}));
    EXPECT_EQ(r->levels[1], bytes_of({9}));
    EXPECT_EQ(r->width, 2u);
    EXPECT_EQ(r->height, 1u);
}

TEST(ImagesDds, LevelZeroAsRgba) {
    // One BC1 block: colour 0 pure red (0xF800), colour 1 black, every index 0.
    const Bytes red_block = bytes_of({0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0});
    struct Case {
        const char* name;
        zb::DdsImage image;
        std::vector<std::uint8_t> rgba;  // empty: compare the first texel only
        std::string message;             // empty: success
    };
    const Case cases[] = {
        {"BGRA swapped", {{bytes_of({10, 20, 30, 40})}, 1, 1, DdsKind::Bgra8, 0}, {30, 20, 10, 40}, ""},
        {"RGBA as is", {{bytes_of({10, 20, 30, 40, 1, 2, 3, 4})}, 2, 1, DdsKind::Rgba8, 0}, {10, 20, 30, 40, 1, 2, 3, 4}, ""},
        {"RGBA longer than needed", {{bytes_of({10, 20, 30, 40, 1})}, 1, 1, DdsKind::Rgba8, 0}, {10, 20, 30, 40}, ""},
        {"R8G8", {{bytes_of({7, 9})}, 1, 1, DdsKind::R8g8, 0}, {7, 9, 0, 255}, ""},
        {"R8", {{bytes_of({5, 6})}, 2, 1, DdsKind::R8, 0}, {5, 5, 5, 255, 6, 6, 6, 255}, ""},
        {"BC1 of 2x2", {{red_block}, 2, 2, DdsKind::Block, 0}, {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}, ""},
        {"sRGB blocks decode alike", {{red_block}, 1, 1, DdsKind::BlockSrgb, 0}, {255, 0, 0, 255}, ""},
        {"short RGBA", {{Bytes(15)}, 2, 2, DdsKind::Rgba8, 0}, {}, "short RGBA data"},
        {"short BGRA", {{Bytes(15)}, 2, 2, DdsKind::Bgra8, 0}, {}, "short BGRA data"},
        {"short R8", {{Bytes(3)}, 2, 2, DdsKind::R8, 0}, {}, "short R8 data"},
        {"short R8G8", {{Bytes(7)}, 2, 2, DdsKind::R8g8, 0}, {}, "short R8G8 data"},
        {"huge R8 sides", {{Bytes(7)}, 0xFFFFFFFFu, 0xFFFFFFFFu, DdsKind::R8g8, 0}, {}, "short R8G8 data"},
        {"short blocks", {{Bytes(4)}, 4, 4, DdsKind::Block, 0}, {}, "4 bytes for a 4x4 mip needing 8"},
        {"no levels", {{}, 4, 4, DdsKind::Rgba8, 0}, {}, "DDS holds no complete mip level"},
        {"unknown block format", {{Bytes(16)}, 4, 4, DdsKind::Block, 9}, {}, "DDS block format 9 is not decoded"},
        {"unknown kind", {{Bytes(16)}, 1, 1, static_cast<DdsKind>(6), 0}, {}, "DDS kind 6 is not decoded"},
    };
    for (const auto& c : cases) {
        auto r = zb::dds_to_rgba(c.image);
        if (!c.message.empty()) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().message(), c.message) << c.name;
            continue;
        }
        ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
        EXPECT_EQ(r->width, c.image.width) << c.name;
        EXPECT_EQ(r->height, c.image.height) << c.name;
        EXPECT_EQ(r->pixels, c.rgba) << c.name;
    }
    // A file read end to end.
    Bytes f = dds_file(4, 4, 1, "DXT1", 0, 8);
    std::memcpy(f.data() + 128, red_block.data(), 8);
    auto parsed = zb::parse_dds(f);
    ASSERT_TRUE(parsed);
    auto rgba = zb::dds_to_rgba(*parsed);
    ASSERT_TRUE(rgba);
    ASSERT_EQ(rgba->pixels.size(), 64u);
    for (std::size_t i = 0; i < 64; i += 4) EXPECT_EQ(rgba->pixels[i], 255);
}
