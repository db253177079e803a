// Textures: a "tex_" of two variants laid out byte by byte, the choice of
// variant, the levels kept, every pixel format's conversion and the block
// formats' stored mips.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "zemt-bake/swbf2/texture.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"
#include "zemt-bake/tests/swbf2_chunk_writer.hpp"

namespace {

namespace sw = zemt::bake::swbf2;
using zemt::bake::source2::test::laid;
using namespace swbf2test;

constexpr std::uint32_t kDxt1 = four("DXT1"), kDxt3 = four("DXT3"), kDxt5 = four("DXT5");

// A solid red BC1 block: colour 0 is 0xF800, every index 0.
Buf red_block() { return Buf{std::byte{0x00}, std::byte{0xF8}, std::byte{0x1F}, std::byte{0x00}, std::byte{0},
                             std::byte{0}, std::byte{0}, std::byte{0}}; }

zemt::bake::IrTexture read(const std::vector<FormatSpec>& formats, std::string_view name = "t") {
    auto t = sw::read_swbf2_texture(payload_of(texture_chunk(name, formats)));
    EXPECT_TRUE(t) << t.error().to_string();
    return t ? std::move(*t) : zemt::bake::IrTexture{};
}

const zemt::bake::StoredBlocks* blocks_of(const zemt::bake::IrTexture& t) {
    return std::get_if<zemt::bake::StoredBlocks>(&t.stored);
}

TEST(Swbf2Texture, ATextureOfTwoVariantsLaidOutByteByByte) {
    // An A8R8G8B8 1 x 1 variant, then a DXT1 4 x 4 one: the DXT1's class wins.
    const auto tex = laid(168, {{0, "4E 41 4D 45 02 00 00 00 74 00"},
                                {12, "46 4D 54 5F 44 00 00 00"},
                                {20, "49 4E 46 4F 10 00 00 00"},
                                {28, "15 00 00 00 01 00 01 00 00 00 00 00 01 00 00 00"},
                                {44, "46 41 43 45 24 00 00 00"},
                                {52, "4C 56 4C 5F 1C 00 00 00"},
                                {60, "49 4E 46 4F 08 00 00 00"},
                                {76, "42 4F 44 59 04 00 00 00 10 20 30 40"},
                                {88, "46 4D 54 5F 48 00 00 00"},
                                {96, "49 4E 46 4F 10 00 00 00"},
                                {104, "44 58 54 31 04 00 04 00 00 00 00 00 01 00 00 00"},
                                {120, "46 41 43 45 28 00 00 00"},
                                {128, "4C 56 4C 5F 20 00 00 00"},
                                {136, "49 4E 46 4F 08 00 00 00"},
                                {152, "42 4F 44 59 08 00 00 00 00 F8 1F 00 00 00 00 00"}});
    const std::vector<FormatSpec> formats{{21, 1, 1, 1, {{bytes_of("\x10\x20\x30\x40")}}}, {kDxt1, 4, 4, 1, {{red_block()}}}};
    EXPECT_EQ(payload_of(texture_chunk("t", formats)), tex);

    auto t = sw::read_swbf2_texture(tex);
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(t->pixels.width, 4u);
    EXPECT_EQ(t->pixels.height, 4u);
    std::vector<std::uint8_t> red;
    for (int i = 0; i < 16; ++i) red.insert(red.end(), {255, 0, 0, 255});
    EXPECT_EQ(t->pixels.pixels, red);
    const auto* stored = blocks_of(*t);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->encoding, zemt::ImageEncoding::Bc1);
    EXPECT_EQ(stored->mips, std::vector<std::vector<std::byte>>{red_block()});
    EXPECT_EQ(stored->width, 4u);
}

TEST(Swbf2Texture, TheBestVariantIsChosenByClassThenWidth) {
    const Buf dxt1_256(256 / 4 * 256 / 4 * 8);
    const Buf argb_512(512 * 512 * 4, std::byte{0x7F});
    EXPECT_EQ(read({{21, 512, 512, 1, {{argb_512}}}, {kDxt1, 256, 256, 1, {{dxt1_256}}}}).pixels.width, 256u);
    const Buf dxt5_128(128 / 4 * 128 / 4 * 16), dxt5_256(256 / 4 * 256 / 4 * 16);
    EXPECT_EQ(read({{kDxt5, 128, 128, 1, {{dxt5_128}}}, {kDxt5, 256, 64, 1, {{dxt5_256}}}}).pixels.width, 256u);
    // Equal class and width: the first stays (told apart by their pixels).
    const auto first = read({{28, 2, 1, 1, {{bytes_of("\x01\x02")}}}, {50, 2, 1, 1, {{bytes_of("\x03\x04")}}}});
    EXPECT_EQ(first.pixels.pixels, (std::vector<std::uint8_t>{255, 255, 255, 1, 255, 255, 255, 2}));
    // A variant of another type (a cube map is 2) or one wider than a level can hold is passed over.
    EXPECT_EQ(read({{28, 1, 1, 1, {{bytes_of("\x09")}}}, {kDxt1, 4, 4, 2, {{red_block()}}}}).pixels.width, 1u);
    EXPECT_EQ(read({{28, 1, 1, 1, {{bytes_of("\x09")}}}, {28, 16385, 1, 1, {{Buf(16385)}}}}).pixels.width, 1u);
    EXPECT_EQ(read({{28, 1, 1, 1, {{bytes_of("\x09")}}}, {28, 16384, 1, 1, {{Buf(16384)}}}}).pixels.width, 16384u);
}

TEST(Swbf2Texture, LevelsAreCollectedFromTheFirstFaceUntilOneFallsShort) {
    // 8 x 8 DXT1: 32 bytes, then 8 for 4 x 4; a third level that is short ends the list.
    const Buf l0(32), l1(8), short2(7);
    const auto t = read({{kDxt1, 8, 8, 1, {{l0, l1, short2, l1}, {l0}}}});
    ASSERT_NE(blocks_of(t), nullptr);
    EXPECT_EQ(blocks_of(t)->mips.size(), 2u);
    EXPECT_EQ(blocks_of(t)->mips[1].size(), 8u);
    const auto one = read({{kDxt1, 8, 8, 1, {{l0, short2}}}});
    EXPECT_EQ(blocks_of(one)->mips.size(), 1u);
    // Bodies longer than the level keep only the level's bytes.
    const auto longer = read({{kDxt5, 4, 4, 1, {{Buf(40)}}}});
    EXPECT_EQ(blocks_of(longer)->mips, std::vector<std::vector<std::byte>>{std::vector<std::byte>(16)});
    EXPECT_EQ(blocks_of(longer)->encoding, zemt::ImageEncoding::Bc3);
    EXPECT_EQ(blocks_of(read({{kDxt3, 4, 4, 1, {{Buf(16)}}}})), nullptr) << "BC2 has no stored form";

    // Only a cube map (type 2): nothing to read.
    auto cube = sw::read_swbf2_texture(payload_of(texture_chunk("Sky", {{kDxt1, 4, 4, 2, {{red_block()}}}})));
    ASSERT_FALSE(cube);
    EXPECT_EQ(cube.error().to_string(), "sky: no readable format");
    // A first face without levels skips the variant, whatever the other faces hold.
    auto empty_face = sw::read_swbf2_texture(payload_of(texture_chunk("Cube", {{kDxt1, 4, 4, 1, {{}, {red_block()}}}})));
    ASSERT_FALSE(empty_face);
    EXPECT_EQ(empty_face.error().to_string(), "cube: no readable format");
}

TEST(Swbf2Texture, LevelSizes) {
    EXPECT_EQ(sw::texture_level_bytes(kDxt1, 1, 1), 8u);
    EXPECT_EQ(sw::texture_level_bytes(kDxt1, 5, 3), 16u);
    EXPECT_EQ(sw::texture_level_bytes(kDxt5, 5, 3), 32u);
    EXPECT_EQ(sw::texture_level_bytes(20, 5, 3), 45u);
    EXPECT_EQ(sw::texture_level_bytes(51, 5, 3), 30u);
    EXPECT_EQ(read({{kDxt1, 5, 3, 1, {{Buf(16)}}}}).pixels.pixels.size(), 5u * 3 * 4);
    EXPECT_FALSE(sw::read_swbf2_texture(payload_of(texture_chunk("t", {{kDxt1, 5, 3, 1, {{Buf(15)}}}}))));
}

TEST(Swbf2Texture, EveryPixelFormatConverts) {
    const struct {
        std::uint32_t code;
        std::string bytes;
        std::array<std::uint8_t, 4> rgba;
    } cases[] = {
        {20, "\x10\x20\x30", {0x30, 0x20, 0x10, 255}},
        {21, "\x10\x20\x30\x40", {0x30, 0x20, 0x10, 0x40}},
        {22, "\x10\x20\x30\x40", {0x30, 0x20, 0x10, 255}},
        {23, std::string("\x1F\xF8", 2), {255, 0, 255, 255}},
        {23, std::string("\xE0\x07", 2), {0, 255, 0, 255}},
        {23, std::string("\x01\x84", 2), {132, 130, 8, 255}},
        {24, std::string("\xFF\x7F", 2), {255, 255, 255, 255}},
        {24, std::string("\x00\x80", 2), {0, 0, 0, 255}},
        {25, std::string("\x00\x80", 2), {0, 0, 0, 255}},
        {25, std::string("\xFF\x7F", 2), {255, 255, 255, 0}},
        {26, std::string("\x34\x12", 2), {34, 51, 68, 17}},
        {30, std::string("\x34\x12", 2), {34, 51, 68, 255}},
        {28, "\x7F", {255, 255, 255, 127}},
        {50, "\x7F", {127, 127, 127, 255}},
        {51, "\x7F\x80", {127, 127, 127, 128}},
    };
    for (const auto& c : cases) {
        const auto t = read({{c.code, 1, 1, 1, {{bytes_of(c.bytes)}}}});
        EXPECT_EQ(t.pixels.pixels, std::vector<std::uint8_t>(c.rgba.begin(), c.rgba.end())) << c.code;
        EXPECT_TRUE(std::holds_alternative<zemt::bake::StoredNone>(t.stored));
    }
    // 32 is a 32-bit layout in Direct3D, not read as 16-bit pixels; nor are unknown codes.
    for (std::uint32_t code : {32u, 0u, 27u, four("DXT7")}) {
        auto t = sw::read_swbf2_texture(payload_of(texture_chunk("Odd", {{code, 1, 1, 1, {{Buf(4)}}}})));
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error().to_string(), "odd: no readable format");
    }
}

}  // namespace
