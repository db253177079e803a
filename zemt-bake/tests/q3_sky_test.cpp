// Sky cubes from six face images (their count, empty faces, resampling to
// the largest side, the face order, halving under a cap), and Quake III sky
// boxes loaded by name from a file set, also through the file set as a
// bake's sky source.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zemt-bake/image/sky_faces.hpp"
#include "zemt-bake/q3/sky.hpp"
#include "zemt-bake/tests/q3_fixtures.hpp"

namespace zb = zemt::bake;
namespace q3 = zemt::bake::q3;
using q3test::Bytes;

namespace {

zb::RgbaImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    zb::RgbaImage im{w, h, {}};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) im.pixels.insert(im.pixels.end(), {r, g, b, 255});
    return im;
}

// The linear value of an sRGB byte.
float linear(std::uint8_t v) {
    const float c = static_cast<float>(v) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::vector<zb::RgbaImage> six(std::uint32_t side) {
    std::vector<zb::RgbaImage> faces;
    for (std::uint8_t i = 0; i < 6; ++i) faces.push_back(solid(side, side, static_cast<std::uint8_t>(40 * i), 0, 0));
    return faces;
}

}  // namespace

TEST(SkyFaces, CountsEmptyFacesAndTheFaceOrder) {
    auto five = six(4);
    five.pop_back();
    auto r = zb::sky_from_face_images(five, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "a sky needs six faces, got 5");
    auto seven = six(4);
    seven.push_back(solid(4, 4, 0, 0, 0));
    EXPECT_EQ(zb::sky_from_face_images(seven, 0).error().to_string(), "a sky needs six faces, got 7");
    std::vector<zb::RgbaImage> empty(6);
    EXPECT_EQ(zb::sky_from_face_images(empty, 0).error().to_string(), "a sky face is empty");
    // A face whose texels do not fill its size fails in the cube builder.
    auto short_face = six(4);
    short_face[2].pixels.resize(8);
    EXPECT_FALSE(zb::sky_from_face_images(short_face, 0));

    // Face i becomes cube face i, decoded to linear light.
    auto cube = zb::sky_from_face_images(six(4), 0);
    ASSERT_TRUE(cube) << cube.error().to_string();
    EXPECT_EQ(cube->size, 4u);
    for (std::size_t f = 0; f < 6; ++f) {
        ASSERT_EQ(cube->faces[f].size(), 4u * 4u * 3u);
        EXPECT_NEAR(cube->faces[f][0], linear(static_cast<std::uint8_t>(40 * f)), 1e-5) << f;
        EXPECT_EQ(cube->faces[f][1], 0.0f);
    }
}

TEST(SkyFaces, FacesOfOtherSizesAreResampledAndTheCubeHalvedUnderTheCap) {
    // Five 4 x 4 faces and one 8 x 4: an 8 cube, every face resized.
    auto faces = six(4);
    faces[3] = solid(8, 4, 200, 100, 50);
    auto cube = zb::sky_from_face_images(faces, 0);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->size, 8u);
    for (const auto& f : cube->faces) EXPECT_EQ(f.size(), 8u * 8u * 3u);
    // A uniform face stays uniform through the resampling.
    for (std::size_t t = 0; t < 64; ++t) {
        EXPECT_NEAR(cube->faces[3][t * 3], linear(200), 1e-5);
        EXPECT_NEAR(cube->faces[3][t * 3 + 1], linear(100), 1e-5);
        EXPECT_NEAR(cube->faces[1][t * 3], linear(40), 1e-5);
    }

    struct Case {
        std::uint32_t side, cap, size;
    };
    for (const Case& c : {Case{16, 0, 16}, Case{16, 16, 16}, Case{16, 8, 8}, Case{16, 4, 4}, Case{16, 5, 4},
                          Case{16, 12, 8}, Case{16, 1, 1}, Case{9, 4, 4}, Case{9, 3, 2}}) {
        auto halved = zb::sky_from_face_images(six(c.side), c.cap);
        ASSERT_TRUE(halved);
        EXPECT_EQ(halved->size, c.size) << c.side << " under " << c.cap;
    }
}

TEST(Q3Sky, SkyBoxesLoadByNameThroughTheFileSet) {
    std::vector<std::pair<std::string, Bytes>> files = {
        {"env/s_ft.tga", q3test::tga(8, 8, q3test::uniform(255, 0, 0))},
        {"env/s_bk.jpg", q3test::jpeg(8, 8, q3test::grey(128))},
        {"env/s_up.png", q3test::png(8, 8, q3test::uniform(0, 0, 255))},
        {"env/s_dn.tga", q3test::tga(8, 8, q3test::grey(10))},
        {"env/s_rt.tga", q3test::tga(8, 8, q3test::grey(20))},
        {"env/s_lf.tga", q3test::tga(8, 8, q3test::grey(30))},
        {"env/nodn_ft.tga", q3test::tga(2, 2, q3test::grey(1))},
        {"env/nodn_bk.tga", q3test::tga(2, 2, q3test::grey(1))},
        {"env/nodn_up.tga", q3test::tga(2, 2, q3test::grey(1))},
        {"env/nodn_rt.tga", q3test::tga(2, 2, q3test::grey(1))},
        {"env/nodn_lf.tga", q3test::tga(2, 2, q3test::grey(1))},
        {"env/bad_ft.tga", q3test::tga(2, 2, q3test::grey(1))},
        {"env/bad_bk.tga", q3test::text("junk")},
    };
    const auto vfs = q3test::vfs_of({q3test::zip_layer(files)});

    auto cube = q3::load_sky_q3(vfs, "env/s", 0);
    ASSERT_TRUE(cube) << cube.error().to_string();
    EXPECT_EQ(cube->size, 8u);
    EXPECT_NEAR(cube->faces[0][0], 1.0f, 1e-6);  // ft: red
    EXPECT_NEAR(cube->faces[2][2], 1.0f, 1e-6);  // up: blue
    EXPECT_NEAR(cube->faces[4][0], linear(20), 1e-5);

    auto small = q3::load_sky_q3(vfs, "env/s", 4);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size, 4u);

    auto missing = q3::load_sky_q3(vfs, "env/nodn", 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "no env/nodn_dn for sky env/nodn");
    auto nothing = q3::load_sky_q3(vfs, "env/none", 0);
    EXPECT_EQ(nothing.error().to_string(), "no env/none_ft for sky env/none");
    auto bad = q3::load_sky_q3(vfs, "env/bad", 0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().chain(), (std::vector<std::string>{"sky face env/bad_bk.tga", "decode env/bad_bk.tga"}));

    // The file set as a bake's sky source answers what the functions answer.
    q3::Pk3SkySource source(vfs);
    zb::SkySource& sky = source;
    auto loaded = sky.load_sky("env/s", 4);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, *small);
    EXPECT_EQ(sky.load_sky("env/nodn", 0).error().to_string(), "no env/nodn_dn for sky env/nodn");
    EXPECT_EQ(sky.counterpart_sky(true, "env/s"), q3::counterpart_sky_q3(vfs, true, "env/s"));
    EXPECT_EQ(sky.counterpart_sky(false, ""), q3::counterpart_sky_q3(vfs, false, ""));
}
