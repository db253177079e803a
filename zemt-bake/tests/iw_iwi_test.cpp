// IWI files: headers of the three versions laid out byte by byte, the mip
// walk from the end of the file, texel decoding and the material texture
// that keeps the file's blocks.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zemt-bake/iw/iwi.hpp"
#include "zemt-bake/tests/iw_iwi_writer.hpp"

namespace iw = zemt::bake::iw;

namespace {

using IwiLaid = std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>;

// `length` bytes, zero but for the (offset, bytes) runs.
std::vector<std::byte> lay_iwi(std::size_t length, const IwiLaid& runs) {
    std::vector<std::byte> out(length);
    for (const auto& [at, bytes] : runs)
        for (std::size_t i = 0; i < bytes.size(); ++i) out.at(at + i) = std::byte{bytes[i]};
    return out;
}

std::string error_of(const std::vector<std::byte>& file) {
    auto h = iw::parse_iwi_header(file);
    return h ? std::string("ok") : h.error().to_string();
}

}  // namespace

TEST(IwiHeader, RefusalsAreSpelledOut) {
    struct Case {
        const char* what;
        std::vector<std::byte> file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"three bytes", lay_iwi(3, {{0, {'I', 'W', 'i'}}}), "3 bytes is too short for an IWI header"},
        {"version 13 one byte short", lay_iwi(47, {{0, {'I', 'W', 'i', 13}}}), "47 bytes is too short for an IWI header"},
        {"version 6 one byte short", lay_iwi(27, {{0, {'I', 'W', 'i', 6}}}), "27 bytes is too short for an IWI header"},
        {"wrong magic", lay_iwi(28, {{0, {1, 2, 3, 6}}}), "not an IWI file (magic [1, 2, 3])"},
        {"version 7", lay_iwi(48, {{0, {'I', 'W', 'i', 7}}}), "IWI version 7, expected 6, 8 or 13"},
        {"zero width", lay_iwi(28, {{0, {'I', 'W', 'i', 6, 11, 0, 0, 0, 4, 0, 1, 0}}}), "IWI is 0x4"},
        {"v8 zero height", lay_iwi(32, {{0, {'I', 'W', 'i', 8, 0, 0, 0, 0, 11, 0, 4, 0, 0, 0, 1, 0}}}), "IWI is 4x0"},
        {"v13 volume", lay_iwi(48, {{0, {'I', 'W', 'i', 13, 11, 8, 4, 0, 4, 0, 2, 0}}}),
         "IWI is a 2-deep volume texture"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.file), c.message) << c.what;
}

TEST(IwiHeader, FieldsAndCubeFlagsOfEachVersion) {
    // Version 6: format 13 at 4, flags 4 (cube) at 5, 64 x 32, depth 1.
    auto v6 = iw::parse_iwi_header(lay_iwi(28, {{0, {'I', 'W', 'i', 6, 13, 4, 64, 0, 32, 0, 1, 0}}}));
    ASSERT_TRUE(v6) << v6.error().to_string();
    EXPECT_EQ(*v6, (iw::IwiHeader{28, 0, 64, 32, 1, 6, 13, 4, true}));

    // Version 8: flags word 0x00010000 at 4 (bit 16: cube), format 11 at 8.
    auto v8 = iw::parse_iwi_header(lay_iwi(32, {{0, {'I', 'W', 'i', 8, 0, 0, 1, 0, 11, 0, 16, 0, 8, 0, 1, 0}}}));
    ASSERT_TRUE(v8);
    EXPECT_EQ(*v8, (iw::IwiHeader{32, 0x10000, 16, 8, 1, 8, 11, 0, true}));

    // Version 8 with the byte at 4 holding 4: bit 2 of the word means nothing.
    auto v8_flat = iw::parse_iwi_header(lay_iwi(32, {{0, {'I', 'W', 'i', 8, 4, 0, 0, 0, 11, 0, 16, 0, 8, 0, 1, 0}}}));
    ASSERT_TRUE(v8_flat);
    EXPECT_FALSE(v8_flat->cube);
    EXPECT_EQ(v8_flat->flags_word, 4u);

    // Version 13: the volume flag (8) at depth 1 is a plain image.
    auto v13 = iw::parse_iwi_header(lay_iwi(48, {{0, {'I', 'W', 'i', 13, 1, 8, 2, 0, 2, 0, 1, 0}}}));
    ASSERT_TRUE(v13) << v13.error().to_string();
    EXPECT_EQ(*v13, (iw::IwiHeader{48, 0, 2, 2, 1, 13, 1, 8, false}));
}

TEST(IwiLayout, LevelsAreFoundFromTheEnd) {
    // 256 x 256 DXT1: the largest level is 64 x 64 blocks of 8 bytes.
    const IwiLaid header = {{0, {'I', 'W', 'i', 6, 11, 0, 0, 1, 0, 1, 1, 0}}};
    const auto exact = lay_iwi(28 + 32768, header);
    auto h = iw::parse_iwi_header(exact);
    ASSERT_TRUE(h);
    auto levels = iw::iwi_mip_layout(*h, exact);
    ASSERT_TRUE(levels) << levels.error().to_string();
    ASSERT_EQ(levels->size(), 1u);
    EXPECT_EQ((*levels)[0].width, 256u);
    EXPECT_EQ((*levels)[0].size, 32768u);
    EXPECT_EQ((*levels)[0].bytes.data(), exact.data() + 28);

    // Ten bytes more: the 128 x 128 level (8192 bytes) does not fit in them.
    const auto padded = lay_iwi(28 + 32778, header);
    levels = iw::iwi_mip_layout(*h, padded);
    ASSERT_TRUE(levels);
    ASSERT_EQ(levels->size(), 1u);
    EXPECT_EQ((*levels)[0].bytes.data(), padded.data() + 38);

    // One byte short of the largest level: nothing, even though smaller fit.
    const auto short_file = lay_iwi(28 + 32767, header);
    levels = iw::iwi_mip_layout(*h, short_file);
    ASSERT_FALSE(levels);
    EXPECT_EQ(levels.error().to_string(), "IWI 256x256 format 0xb: no complete mip level in 32795 bytes");
}

TEST(IwiLayout, OddSizesWalkToOneByOne) {
    // 5 x 3 DXT5: 2 x 1 blocks (32 bytes), then 2 x 1 (one block, 16), then 1 x 1 (16).
    const auto file = lay_iwi(28 + 64, {{0, {'I', 'W', 'i', 6, 13, 0, 5, 0, 3, 0, 1, 0}}});
    auto h = iw::parse_iwi_header(file);
    ASSERT_TRUE(h);
    auto levels = iw::iwi_mip_layout(*h, file);
    ASSERT_TRUE(levels);
    ASSERT_EQ(levels->size(), 3u);
    const std::uint32_t dims[3][2] = {{5, 3}, {2, 1}, {1, 1}};
    const std::uint64_t sizes[3] = {32, 16, 16};
    const std::size_t starts[3] = {28 + 32, 28 + 16, 28};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*levels)[i].width, dims[i][0]);
        EXPECT_EQ((*levels)[i].height, dims[i][1]);
        EXPECT_EQ((*levels)[i].size, sizes[i]);
        EXPECT_EQ((*levels)[i].bytes.data(), file.data() + starts[i]);
    }

    // Format 5 is no IWI format; the walk names it in hexadecimal.
    const auto odd = lay_iwi(28 + 64, {{0, {'I', 'W', 'i', 6, 5, 0, 4, 0, 4, 0, 1, 0}}});
    auto oh = iw::parse_iwi_header(odd);
    ASSERT_TRUE(oh);
    auto bad = iw::iwi_mip_layout(*oh, odd);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "IWI format 0x5 is not supported");
}

TEST(IwiDecode, TexelLayoutsOfEachFormat) {
    auto bytes = [](std::vector<std::uint8_t> v) {
        std::vector<std::byte> out;
        for (auto b : v) out.push_back(std::byte{b});
        return out;
    };
    struct Case {
        std::uint8_t format;
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> rgba;
    };
    const std::vector<Case> cases = {
        {1, {0x10, 0x20, 0x30, 0x40, 0xEE}, {0x30, 0x20, 0x10, 0x40}},
        {2, {0x10, 0x20, 0x30}, {0x30, 0x20, 0x10, 255}},
        {3, {0x55, 0x66}, {0x55, 0x55, 0x55, 0x66}},
        {4, {0x77}, {255, 255, 255, 0x77}},
        // A BC1 block of colour 0 red (0xF800), all indices 0.
        {11, {0x00, 0xF8, 0, 0, 0, 0, 0, 0}, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        auto img = iw::decode_iwi_pixels(c.format, 1, 1, bytes(c.in));
        ASSERT_TRUE(img) << int(c.format) << ": " << img.error().to_string();
        EXPECT_EQ(img->width, 1u);
        EXPECT_EQ(img->pixels, c.rgba) << int(c.format);
    }
    const std::pair<std::uint8_t, const char*> shorts[] = {{1, "ARGB8 size"}, {2, "RGB8 size"}, {3, "GA8 size"},
                                                           {4, "A8 size"}};
    for (const auto& [format, message] : shorts) {
        // Two texels wanted, one texel and a part given.
        const std::size_t given[] = {0, 7, 5, 3, 1};
        auto img = iw::decode_iwi_pixels(format, 2, 1, bytes(std::vector<std::uint8_t>(given[format], 0)));
        ASSERT_FALSE(img) << int(format);
        EXPECT_EQ(img.error().to_string(), message);
    }
    auto dxt = iw::decode_iwi_pixels(11, 8, 4, bytes(std::vector<std::uint8_t>(8, 0)));
    EXPECT_FALSE(dxt);
    auto unknown = iw::decode_iwi_pixels(7, 1, 1, bytes({1, 2, 3, 4}));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().to_string(), "IWI format 0x7 is not supported");
}

TEST(IwiRead, CubeImagesGiveTheirFirstFaceAndAreNoMaterials) {
    // 2 x 2 ARGB8 cube, version 6 flags 4; face f of every level is (f*40, 1, 2, 255).
    const auto data = iwtest::iwi_chain(1, 2, 2, 6, [](unsigned, unsigned face, std::uint64_t i) {
        const std::uint8_t bgra[4] = {2, 1, static_cast<std::uint8_t>(face * 40 + 10), 255};
        return bgra[i % 4];
    });
    const auto file = iwtest::iwi_file({6, 1, 4, 2, 2, 1}, data);
    auto first = iw::read_iwi_rgba(file);
    ASSERT_TRUE(first) << first.error().to_string();
    EXPECT_EQ(first->width, 2u);
    EXPECT_EQ(first->pixels, (std::vector<std::uint8_t>{10, 1, 2, 255, 10, 1, 2, 255, 10, 1, 2, 255, 10, 1, 2, 255}));

    auto tex = iw::iwi_material_texture("sky_ft", file);
    ASSERT_FALSE(tex);
    EXPECT_EQ(tex.error().to_string(), "sky_ft: cube maps are skies, not materials");
}

TEST(IwiMaterial, BlockFormatsKeepEveryLevel) {
    struct Case {
        std::uint8_t format;
        bool kept;
        zemt::ImageEncoding encoding;
    };
    const Case cases[] = {{11, true, zemt::ImageEncoding::Bc1},
                          {13, true, zemt::ImageEncoding::Bc3},
                          {12, false, zemt::ImageEncoding::Bc7},
                          {1, false, zemt::ImageEncoding::Bc7}};
    for (const Case& c : cases) {
        const auto data = iwtest::iwi_chain(c.format, 8, 4, 1, [](unsigned level, unsigned, std::uint64_t i) {
            return static_cast<std::uint8_t>(level * 16 + i);
        });
        const auto file = iwtest::iwi_file({13, c.format, 0, 8, 4, 1}, data);
        auto tex = iw::iwi_material_texture("wall", file);
        ASSERT_TRUE(tex) << int(c.format) << ": " << tex.error().to_string();
        EXPECT_EQ(tex->pixels.width, 8u);
        EXPECT_EQ(tex->pixels.height, 4u);
        EXPECT_EQ(tex->pixels.pixels.size(), 8u * 4 * 4);
        const auto* blocks = std::get_if<zemt::bake::StoredBlocks>(&tex->stored);
        ASSERT_EQ(blocks != nullptr, c.kept) << int(c.format);
        if (!blocks) continue;
        EXPECT_EQ(blocks->encoding, c.encoding);
        EXPECT_EQ(blocks->width, 8u);
        EXPECT_EQ(blocks->height, 4u);
        // 8 x 4, 4 x 2, 2 x 1, 1 x 1: the last three are one block each.
        const std::uint64_t block = c.format == 11 ? 8 : 16;
        ASSERT_EQ(blocks->mips.size(), 4u);
        EXPECT_EQ(blocks->mips[0].size(), 2 * block);
        for (std::size_t m = 0; m < 4; ++m) {
            // The largest level lies last in the file; level m's first byte is m * 16.
            EXPECT_EQ(std::to_integer<unsigned>(blocks->mips[m][0]), m * 16) << m;
            if (m > 0) {
                EXPECT_EQ(blocks->mips[m].size(), block);
            }
        }
    }
}
