// The sky chunk and its cube: the keys of the dome and fog scopes, the
// config colour rule, and the cube's faces, dome lookup, turn and ground
// fade.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "zemt-bake/swbf2/sky.hpp"
#include "zemt-bake/tests/swbf2_chunk_writer.hpp"

namespace {

namespace sw = zemt::bake::swbf2;
using namespace swbf2test;

sw::Swbf2Sky read_sky(const Buf& sky_chunk_bytes) {
    const Buf payload = payload_of(sky_chunk_bytes);
    return sw::read_swbf2_sky(sw::UcfbChunk{payload, 0, sw::fourcc("sky_")});
}

// The sRGB transfer of a byte, as the dome lookup decodes it.
float srgb(std::uint8_t byte) {
    const float c = byte / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::array<float, 3> texel(const zemt::bake::CubeFaces& cube, std::size_t face, std::size_t row, std::size_t column) {
    const std::vector<float>& f = cube.faces.at(face);
    const std::size_t at = (row * cube.size + column) * 3;
    return {f.at(at), f.at(at + 1), f.at(at + 2)};
}

TEST(Swbf2Sky, ReadsTheDomeAndFogScopesFromTheirBytes) {
    // A "sky_" payload spelled out: "NAME" "Sky1\0", then the dome scope's
    // "DATA" (hash C2 B6 5A 18, no value) and its "SCOP" holding the dome
    // texture (hash F4 68 64 3C, no value, text of 6 bytes) and the turn
    // (hash 18 44 54 AD, one value: 90.0f = 00 00 B4 42).
    const Buf payload = cat({
        bytes_of("NAME"), u32s({5}), bytes_of("Sky1"), Buf{std::byte{0}}, Buf(3),
        bytes_of("DATA"), u32s({5}), u32s({0x185AB6C2}), Buf{std::byte{0}}, Buf(3),
        bytes_of("SCOP"), u32s({44}),
        bytes_of("DATA"), u32s({15}), u32s({0x3C6468F4}), Buf{std::byte{0}}, u32s({6}), bytes_of("Dome1"),
        Buf{std::byte{0}}, Buf{std::byte{0}},
        bytes_of("DATA"), u32s({9}), u32s({0xAD544418}), Buf{std::byte{1}}, u32s({0x42B40000}), Buf(3),
    });
    const sw::Swbf2Sky sky = sw::read_swbf2_sky(sw::UcfbChunk{payload, 0, sw::fourcc("sky_")});
    EXPECT_EQ(sky.name, "sky1");
    EXPECT_EQ(sky.dome_texture, "dome1");
    EXPECT_EQ(sky.dome_angle, 90.0f);
    EXPECT_FALSE(sky.sky_colour);
    EXPECT_FALSE(sky.fog_colour);
    EXPECT_FALSE(sky.fog_range);

    const sw::Swbf2Sky full = read_sky(sky_chunk({.dome_texture = "d", .sky_colour = {0.5f, 0.5f, 1.0f},
                                              .fog_colour = {128, 128, 128}, .fog_range = {10, 200}}));
    EXPECT_EQ(full.name, "") << "a chunk without a name";
    EXPECT_EQ(full.sky_colour, (sw::Rgb{0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(full.fog_colour, (sw::Rgb{128 / 255.0f, 128 / 255.0f, 128 / 255.0f}));
    EXPECT_EQ(full.fog_range, (std::array<float, 2>{10, 200}));
    const sw::Swbf2Sky short_fields = read_sky(sky_chunk({.sky_colour = {1, 1}, .fog_range = {10}}));
    EXPECT_FALSE(short_fields.sky_colour) << "fewer numbers than the key asks for leave it absent";
    EXPECT_FALSE(short_fields.fog_range);
}

TEST(Swbf2Sky, ColoursAboveOneAreBytes) {
    const struct {
        std::vector<float> stored;
        std::optional<sw::Rgb> read;
    } cases[] = {
        {{255, 128, 0}, sw::Rgb{1, 128 / 255.0f, 0}},
        {{0.5f, 0.5f, 1.0f}, sw::Rgb{0.5f, 0.5f, 1.0f}},
        {{1.0f, 1.0f, 1.001f}, sw::Rgb{1.0f, 1.0f, 1.001f}},
        {{1.0f, 1.0f, 1.002f}, sw::Rgb{1 / 255.0f, 1 / 255.0f, 1.002f / 255.0f}},
        {{2, 0, 0, 9}, sw::Rgb{2 / 255.0f, 0, 0}},
        {{200, 100}, std::nullopt},
    };
    for (const auto& c : cases) {
        const Buf payload = payload_of(chunk("sky_", config_floats(7, c.stored)));
        const std::vector<sw::ConfigEntry> entries = sw::read_ucfb_config(sw::UcfbChunk{payload, 0, sw::fourcc("sky_")});
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(sw::config_colour(entries[0]), c.read) << c.stored.size();
    }
    EXPECT_NEAR(128 / 255.0f, 0.50196f, 1e-5f);
}

TEST(Swbf2Sky, TheCubeLooksTheDomeUpAndFadesToTheGround) {
    const sw::Rgb ground{0.5f, 0.4f, 0.3f};
    // The top row: four columns of one colour each; the bottom row black.
    zemt::bake::RgbaImage dome{4, 2, {}};
    const std::uint8_t columns[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (const auto& c : columns) dome.pixels.insert(dome.pixels.end(), {c[0], c[1], c[2], 7});
    dome.pixels.resize(4 * 2 * 4, 0);
    const float one = srgb(255);

    const zemt::bake::CubeFaces cube0 = sw::sky_cube_from_dome({}, &dome, ground, 8);
    sw::Swbf2Sky turned;
    turned.dome_angle = 90;
    const zemt::bake::CubeFaces cube90 = sw::sky_cube_from_dome(turned, &dome, ground, 8);
    ASSERT_EQ(cube0.size, 8u);
    // +Z (face 4), top row, just right of the middle: the azimuth is a little
    // under a quarter turn, column 0; turned by 90 degrees, column 1.
    EXPECT_EQ(texel(cube0, 4, 0, 4), (std::array<float, 3>{one, 0, 0}));
    EXPECT_EQ(texel(cube90, 4, 0, 4), (std::array<float, 3>{0, one, 0}));
    // -Z (face 5): a little under three quarters, column 2; turned, column 3.
    EXPECT_EQ(texel(cube0, 5, 0, 4), (std::array<float, 3>{0, 0, one}));
    EXPECT_EQ(texel(cube90, 5, 0, 4), (std::array<float, 3>{one, one, one}));
    // Straight up (+Y's middle) reads the top row; straight down is the ground.
    for (const std::size_t rc : {3u, 4u}) {
        const auto up = texel(cube0, 2, rc, rc);
        EXPECT_EQ(std::max({up[0], up[1], up[2]}), one) << "not the black bottom row";
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(texel(cube0, 3, rc, rc)[k], ground[k], 1e-7f);
    }
    // Above the band but low (+Z's row 2, y about 0.35): the bottom row, unfaded.
    EXPECT_EQ(texel(cube0, 4, 2, 4), (std::array<float, 3>{0, 0, 0}));

    // A turn that is not a number counts as none; one far out of range still
    // lands inside the image.
    sw::Swbf2Sky nan_turn;
    nan_turn.dome_angle = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(sw::sky_cube_from_dome(nan_turn, &dome, ground, 8), cube0);
    sw::Swbf2Sky far_turn;
    far_turn.dome_angle = 3e38f;
    EXPECT_EQ(sw::sky_cube_from_dome(far_turn, &dome, ground, 8).size, 8u);
}

TEST(Swbf2Sky, WithoutADomeTheCubeIsThePlainColour) {
    const sw::Rgb ground{0.12f, 0.12f, 0.12f};
    EXPECT_EQ(sw::sky_cube_from_dome({}, nullptr, ground, 3).size, 4u) << "a face is at least 4 texels";
    // Face size 5 has a texel looking exactly along +X (y = 0): half way to the ground.
    const zemt::bake::CubeFaces plain = sw::sky_cube_from_dome({}, nullptr, ground, 5);
    const sw::Rgb d = sw::kDefaultSkyColour;
    EXPECT_EQ(texel(plain, 0, 2, 2), (std::array<float, 3>{d[0] + (ground[0] - d[0]) * 0.5f,
                                                          d[1] + (ground[1] - d[1]) * 0.5f,
                                                          d[2] + (ground[2] - d[2]) * 0.5f}));
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(texel(plain, 0, 2, 2)[k], (std::array<float, 3>{0.235f, 0.27f, 0.335f})[k], 1e-6f);
    EXPECT_EQ(texel(plain, 2, 2, 2), d) << "above 0.17 the sky keeps its colour";
    // Straight down t is 1: base + (ground - base), the ground to within rounding.
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(texel(plain, 3, 2, 2)[k], d[k] + (ground[k] - d[k]) * 1.0f);
    EXPECT_NEAR(texel(plain, 3, 2, 2)[0], 0.12f, 1e-7f);

    sw::Swbf2Sky coloured;
    coloured.sky_colour = sw::Rgb{0.9f, 0.8f, 0.7f};
    EXPECT_EQ(texel(sw::sky_cube_from_dome(coloured, nullptr, ground, 5), 2, 2, 2), (std::array<float, 3>{0.9f, 0.8f, 0.7f}));
    const zemt::bake::RgbaImage no_pixels{4, 4, {}};
    EXPECT_EQ(sw::sky_cube_from_dome({}, &no_pixels, ground, 5), plain) << "an image without its texels is no image";
}

}  // namespace
