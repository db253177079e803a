// Reflection probe cubes from zone cube images: the face split, the
// formats, premultiplication and the uniformity test.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zemt-bake/iw/probes.hpp"

namespace iw = zemt::bake::iw;
using zemt::bake::RgbaImage;

namespace {

iw::IwImageRecord cube_record(std::uint32_t format, std::uint16_t w, std::uint16_t h, std::vector<std::uint8_t> data,
                              std::uint8_t kind = iw::kIwImageKindCube) {
    return iw::IwImageRecord{"probe", kind, w, h, format, std::move(data)};
}

std::vector<std::uint8_t> times(std::vector<std::uint8_t> bytes, std::size_t n) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

constexpr std::uint32_t kProbeDxt1 = 0x31545844;

}  // namespace

TEST(IwProbes, FacesAndPremultipliedTexels) {
    // A8R8G8B8, 1 x 1: faces stored as B, G, R, A; two bytes of tail ignored.
    std::vector<std::uint8_t> data = {255, 255, 255, 128, 10, 20, 30, 0,  1, 2, 3, 255,
                                      0,   0,   0,   0,   9,  9,  9,  255, 4, 5, 6, 255, 7, 7};
    auto faces = iw::decode_probe_cubes(cube_record(21, 1, 1, data));
    ASSERT_TRUE(faces);
    ASSERT_EQ(faces->size(), 6u);
    EXPECT_EQ((*faces)[0].pixels, (std::vector<std::uint8_t>{128, 128, 128, 255}));  // (255 * 128 + 127) / 255
    EXPECT_EQ((*faces)[1].pixels, (std::vector<std::uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ((*faces)[2].pixels, (std::vector<std::uint8_t>{3, 2, 1, 255}));
    EXPECT_EQ((*faces)[5].pixels, (std::vector<std::uint8_t>{6, 5, 4, 255}));

    // X8R8G8B8 ignores the fourth byte: opaque, unchanged.
    auto x8 = iw::decode_probe_cubes(cube_record(22, 1, 1, times({10, 20, 30, 0}, 6)));
    ASSERT_TRUE(x8);
    for (const RgbaImage& f : *x8) EXPECT_EQ(f.pixels, (std::vector<std::uint8_t>{30, 20, 10, 255}));

    // A 5 x 3 DXT1 face is two blocks, 16 bytes; BC1's transparent black
    // becomes opaque black.
    const std::vector<std::uint8_t> red = {0x00, 0xF8, 0, 0, 0, 0, 0, 0};
    auto dxt = iw::decode_probe_cubes(cube_record(kProbeDxt1, 5, 3, times(red, 12)));
    ASSERT_TRUE(dxt);
    EXPECT_EQ((*dxt)[3].pixels, times({255, 0, 0, 255}, 15));
    EXPECT_FALSE(iw::decode_probe_cubes(cube_record(kProbeDxt1, 5, 3, times(red, 11))));
    // colour 0 below colour 1 with index 3: transparent black in BC1.
    const std::vector<std::uint8_t> clear = {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    auto dark = iw::decode_probe_cubes(cube_record(kProbeDxt1, 1, 1, times(clear, 6)));
    ASSERT_TRUE(dark);
    EXPECT_EQ((*dark)[0].pixels, (std::vector<std::uint8_t>{0, 0, 0, 255}));

    EXPECT_FALSE(iw::decode_probe_cubes(cube_record(21, 1, 1, times({1, 2, 3, 4}, 6), iw::kIwImageKind2d)));
    EXPECT_FALSE(iw::decode_probe_cubes(cube_record(21, 1, 1, times({1, 2, 3, 4}, 5))));
    EXPECT_FALSE(iw::decode_probe_cubes(cube_record(50, 1, 1, times({1, 2, 3, 4}, 6))));
    EXPECT_FALSE(iw::decode_probe_cubes(cube_record(21, 0, 1, times({1, 2, 3, 4}, 6))));
    EXPECT_FALSE(iw::decode_probe_cubes(cube_record(21, 1, 1, {})));
}

TEST(IwProbes, Uniformity) {
    const RgbaImage flat{2, 1, {5, 6, 7, 255, 5, 6, 7, 255}};
    std::vector<RgbaImage> six(6, flat);
    EXPECT_TRUE(iw::images_are_uniform(six));
    six[4].pixels[6] = 8;
    EXPECT_FALSE(iw::images_are_uniform(six));
    EXPECT_TRUE(iw::images_are_uniform({}));
    std::vector<RgbaImage> empty_first = {RgbaImage{}, flat};
    EXPECT_TRUE(iw::images_are_uniform(empty_first));
}
