// IW skies: cube images resampled into the level's faces, six-face skies,
// the refusal of faces too large to resample, and the ranking of the
// install's sky images for a counterpart.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/iw/sky.hpp"
#include "zemt-bake/tests/iw_iwi_writer.hpp"

namespace iw = zemt::bake::iw;
using zemt::bake::CubeFaces;
using zemt::bake::RgbaImage;

namespace {

RgbaImage sky_solid(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
    RgbaImage img{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {v, v, v, 255});
    return img;
}

// The sRGB byte's linear value, as the cube holds it.
float sky_linear(std::uint8_t c) {
    const float v = c / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

void expect_uniform_face(const CubeFaces& cube, std::size_t face, float value) {
    for (float v : cube.faces[face]) ASSERT_NEAR(v, value, 1e-5f) << "face " << face;
}

const char* const kSuffixes[] = {"ft", "bk", "up", "dn", "rt", "lf"};

}  // namespace

TEST(IwSky, CubeImageFacesLandOnTheLevelsFaces) {
    // Stored faces ft, bk, up, dn, rt, lf, each its own grey.
    const std::uint8_t greys[6] = {10, 50, 90, 130, 170, 210};
    std::vector<RgbaImage> faces;
    for (std::uint8_t g : greys) faces.push_back(sky_solid(8, 8, g));
    auto cube = iw::sky_cubemap_from_iwi_faces(faces, 0);
    ASSERT_TRUE(cube) << cube.error().to_string();
    EXPECT_EQ(cube->size, 8u);
    // Level +x, -x, +y, -y, +z, -z read the stored ft, bk, rt, lf, dn, up.
    const std::size_t from[6] = {0, 1, 4, 5, 3, 2};
    for (std::size_t k = 0; k < 6; ++k) expect_uniform_face(*cube, k, sky_linear(greys[from[k]]));

    // A uniform cube stays uniform; the cap halves it.
    std::vector<RgbaImage> same(6, sky_solid(16, 16, 200));
    auto halved = iw::sky_cubemap_from_iwi_faces(same, 5);
    ASSERT_TRUE(halved);
    EXPECT_EQ(halved->size, 4u);
    for (std::size_t k = 0; k < 6; ++k) expect_uniform_face(*halved, k, sky_linear(200));

    std::vector<RgbaImage> five(5, sky_solid(2, 2, 1));
    auto bad = iw::sky_cubemap_from_iwi_faces(five, 0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "a sky needs six faces, got 5");
    std::vector<RgbaImage> wide(6, sky_solid(2, 2, 1));
    wide[3] = sky_solid(4097, 1, 1);
    bad = iw::sky_cubemap_from_iwi_faces(wide, 0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "a sky face of 4097x1 makes a cube larger than 4096 a side");
}

TEST(IwSky, LoadsFromACubeImageOrSixFaces) {
    iwtest::MemoryImages images;
    // dusk: a cube image, though its other faces exist too.
    images.add("dusk_ft", iwtest::iwi_solid_argb8(4, 4, 60, 60, 60, 255, true, 8));
    for (const char* s : kSuffixes)
        if (std::string(s) != "ft") images.add(std::string("dusk_") + s, iwtest::iwi_solid_argb8(2, 2, 0, 0, 0, 255));
    // noon: six faces, one wider than the others.
    for (const char* s : kSuffixes)
        images.add(std::string("noon_") + s, iwtest::iwi_solid_argb8(std::string(s) == "up" ? 8 : 4, 4, 120, 120, 120, 255));

    iw::IwSkySource source(images);
    auto dusk = source.load_sky("dusk", 0);
    ASSERT_TRUE(dusk) << dusk.error().to_string();
    EXPECT_EQ(dusk->size, 4u);
    for (std::size_t k = 0; k < 6; ++k) expect_uniform_face(*dusk, k, sky_linear(60));
    EXPECT_EQ(images.loads["dusk_bk"], 0u);

    auto noon = source.load_sky("noon", 4);
    ASSERT_TRUE(noon) << noon.error().to_string();
    EXPECT_EQ(noon->size, 4u);  // built at 8, halved under the cap
    for (std::size_t k = 0; k < 6; ++k) expect_uniform_face(*noon, k, sky_linear(120));
}

TEST(IwSky, FaceFailures) {
    iwtest::MemoryImages images;
    images.add("dusk_ft", iwtest::iwi_solid_argb8(2, 2, 1, 1, 1, 255));
    images.add("dusk_bk", iwtest::iwi_solid_argb8(2, 2, 1, 1, 1, 255));
    images.add("bad_ft", iwtest::iwi_solid_argb8(2, 2, 1, 1, 1, 255));
    images.add("bad_bk", iwtest::iwi_file({6, 1, 0, 2, 2, 1}, {1, 2, 3}));
    // One 65535 x 1 DXT1 face: 16384 blocks, 128 KiB.
    images.add("huge_ft", iwtest::iwi_file({6, 11, 0, 65535, 1, 1}, std::vector<std::uint8_t>(16384 * 8, 0)));
    images.add("bigcube_ft", iwtest::iwi_file({6, 11, 4, 8192, 4, 1}, std::vector<std::uint8_t>(2048 * 8 * 6, 0)));
    images.add("broken_ft", iwtest::iwi_file({9, 1, 0, 1, 1, 1}, {0, 0, 0, 0}));

    const std::pair<const char*, const char*> cases[] = {
        {"dusk", "no images/dusk_up.iwi for sky dusk"},
        {"bad", "sky face bad_bk: IWI 2x2 format 0x1: no complete mip level in 31 bytes"},
        {"huge", "a sky face of 65535x1 makes a cube larger than 4096 a side"},
        {"bigcube", "a sky face of 8192x4 makes a cube larger than 4096 a side"},
        {"broken", "IWI version 9, expected 6, 8 or 13"},
        {"none", "no images/none_ft.iwi for sky none"},
    };
    for (const auto& [name, message] : cases) {
        auto cube = iw::load_sky_iw(images, name, 0);
        ASSERT_FALSE(cube) << name;
        EXPECT_EQ(cube.error().to_string(), message);
    }
    // The huge face is refused before the other faces are asked for.
    EXPECT_EQ(images.loads["huge_bk"], 0u);
}

TEST(IwSky, CandidatesAndTheCounterpart) {
    iwtest::MemoryImages images;
    for (const char* s : kSuffixes) images.add(std::string("sky_a_") + s, iwtest::iwi_solid_argb8(2, 2, 255, 255, 255, 9));
    images.add("sky_b_ft", iwtest::iwi_solid_argb8(2, 2, 0, 0, 0, 255, true, 13));
    images.add("sky_d_ft", iwtest::iwi_solid_argb8(2, 2, 40, 40, 40, 255));
    images.add("sky_c_front", iwtest::iwi_solid_argb8(2, 2, 40, 40, 40, 255));
    images.add("skyft", iwtest::iwi_solid_argb8(2, 2, 40, 40, 40, 255));
    // Six faces listed, but the ft face does not decode.
    for (const char* s : kSuffixes) images.add(std::string("sky_e_") + s, iwtest::iwi_file({6, 1, 0, 4, 4, 1}, {0}));
    // A dim and a middling sky: (0.2126, 0.7152, 0.0722) weights of (r, g, b).
    for (const char* s : kSuffixes) images.add(std::string("night_") + s, iwtest::iwi_solid_argb8(1, 1, 0, 0, 255, 255));
    for (const char* s : kSuffixes) images.add(std::string("day_") + s, iwtest::iwi_solid_argb8(1, 1, 0, 255, 0, 255));

    const std::vector<zemt::bake::SkyCandidate> ranked = iw::rank_sky_candidates(images);
    ASSERT_EQ(ranked.size(), 4u);
    EXPECT_EQ(ranked[0].name, "day");
    EXPECT_FLOAT_EQ(ranked[0].luminance, 0.7152f);
    EXPECT_EQ(ranked[1].name, "night");
    EXPECT_FLOAT_EQ(ranked[1].luminance, 0.0722f);
    EXPECT_EQ(ranked[2].name, "sky_a");
    EXPECT_FLOAT_EQ(ranked[2].luminance, 1.0f);
    EXPECT_EQ(ranked[3].name, "sky_b");
    EXPECT_FLOAT_EQ(ranked[3].luminance, 0.0f);

    iw::IwSkySource source(images);
    const auto day = source.counterpart_sky(true, "");
    ASSERT_TRUE(day);
    EXPECT_EQ(day->name, "day");
    EXPECT_EQ(source.counterpart_sky(true, "day"), std::nullopt);
    const auto night = source.counterpart_sky(false, "day");
    ASSERT_TRUE(night);
    EXPECT_EQ(night->name, "night");
}
