// Sky cubes from six face images (their count, empty faces, resampling to
// the largest side, the face order, halving under a cap), and Quake III sky
// boxes loaded by name from a file set, also through the file set as a
// bake's sky source, which reads each face image once.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/pool.hpp"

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

namespace {

// A reader of the file set's faces that counts how often each name is read.
struct CountingReader {
    zb::Pk3Vfs vfs;
    std::mutex mu;
    std::map<std::string, int> reads;

    q3::SkyFaceReader reader() {
        return [this](std::string_view name) {
            {
                std::lock_guard lock(mu);
                ++reads[zb::vfs_key(name)];
            }
            return q3::read_sky_face(vfs, name);
        };
    }
};

q3test::PixelFn checker() {
    return [](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t v = (x + y) % 2 ? 255 : 0;
        return q3test::Rgba{v, v, v, 255};
    };
}

std::vector<std::pair<std::string, Bytes>> sky_box(const std::string& base, const q3test::PixelFn& px) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const char* face : {"ft", "bk", "up", "dn", "rt", "lf"})
        files.emplace_back(base + "_" + face + ".tga", q3test::tga(8, 8, px));
    return files;
}

}  // namespace

TEST(Q3Sky, TheSkySourceReadsEachFaceOnceWhicheverAsksFirst) {
    // env/day's faces are a checkerboard: halving them under the limit
    // changes their mean luminance, so a halved face given to the choice
    // would change the candidate.
    std::vector<std::pair<std::string, Bytes>> files;
    for (auto& f : sky_box("env/s", q3test::grey(100))) files.push_back(std::move(f));
    for (auto& f : sky_box("env/day", checker())) files.push_back(std::move(f));
    for (auto& f : sky_box("env/nite", q3test::grey(30))) files.push_back(std::move(f));
    for (auto& f : sky_box("env/bad", q3test::grey(60))) files.push_back(std::move(f));
    files[files.size() - 5].second = q3test::text("junk");  // env/bad_bk
    const auto vfs = q3test::vfs_of({q3test::zip_layer(files)});

    // What the file set gives without the source.
    const auto own = q3::load_sky_q3(vfs, "env/s", 4);
    const auto day = q3::load_sky_q3(vfs, "env/day", 4);
    const auto bad = q3::load_sky_q3(vfs, "env/bad", 4);
    const auto choice = q3::counterpart_sky_q3(vfs, true, "env/s");
    ASSERT_TRUE(own && day);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->name, "env/day");
    ASSERT_FALSE(bad);

    enum Ask { Own, Choice, Day, Bad };
    const std::vector<std::vector<Ask>> orders = {
        {Own, Choice, Day, Bad}, {Choice, Own, Day, Bad}, {Day, Bad, Choice, Own}, {Bad, Day, Own, Choice, Own, Day}};
    for (const auto& order : orders) {
        for (unsigned threads : {1u, 8u}) {
            SCOPED_TRACE(::testing::Message() << "order starting " << order.front() << ", " << threads << " threads");
            CountingReader counting{vfs};
            q3::Pk3SkySource source(vfs, counting.reader());
            zb::SkySource& sky = source;
            auto same_cube = [&](std::string_view name, const auto& want) {
                const auto got = sky.load_sky(name, 4);
                ASSERT_TRUE(got) << got.error().to_string();
                EXPECT_EQ(*got, *want) << name;
            };
            platform::pool::with_threads(threads, [&] {
                for (Ask ask : order) switch (ask) {
                        case Own: same_cube("env/s", own); break;
                        case Day: same_cube("env/day", day); break;
                        case Bad: {
                            const auto again = sky.load_sky("ENV/BAD", 4);
                            ASSERT_FALSE(again);
                            EXPECT_EQ(again.error().chain(), bad.error().chain());
                            break;
                        }
                        case Choice: EXPECT_EQ(sky.counterpart_sky(true, "env/s"), choice); break;
                    }
            });
            // Every face of the four boxes read, each once; the bad box's
            // faces after the one that fails may be skipped.
            std::set<std::string> expected;
            for (const char* base : {"env/s", "env/day"})
                for (const char* face : {"ft", "bk", "up", "dn", "rt", "lf"})
                    expected.insert(std::string(base) + "_" + face);
            expected.insert("env/nite_ft");
            for (const auto& [name, count] : counting.reads) {
                EXPECT_EQ(count, 1) << name;
                EXPECT_TRUE(expected.contains(name) || name.starts_with("env/bad_")) << name;
            }
            for (const auto& name : expected) EXPECT_TRUE(counting.reads.contains(name)) << name;
            EXPECT_TRUE(counting.reads.contains("env/bad_bk"));

            // Released, the faces are read again.
            sky.release();
            same_cube("env/s", own);
            EXPECT_EQ(counting.reads["env/s_ft"], 2);
        }
    }
}

TEST(Q3Sky, AFaceAskedFromManyThreadsAtOnceIsReadOnce) {
    std::vector<std::pair<std::string, Bytes>> files = sky_box("env/day", checker());
    files.emplace_back("env/day_big.png", q3test::png(256, 256, checker()));
    const auto vfs = q3test::vfs_of({q3test::zip_layer(files)});
    CountingReader counting{vfs};
    q3::SkyFaceCache cache(counting.reader());
    std::vector<q3::SkyFacePtr> got(64);
    platform::pool::with_threads(8, [&] {
        platform::pool::for_each(got.size(), [&](std::size_t i) {
            got[i] = cache.face(i % 2 ? "env/day_big" : "Env/Day_Ft");
        });
    });
    EXPECT_EQ(counting.reads, (std::map<std::string, int>{{"env/day_big", 1}, {"env/day_ft", 1}}));
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(got[i]);
        EXPECT_EQ(got[i], got[i % 2]) << i;
    }
    EXPECT_EQ(got[1]->key, "env/day_big.png");
    ASSERT_TRUE(got[1]->image);
    EXPECT_EQ(got[1]->image->width, 256u);
    EXPECT_GE(got[1]->held.bytes(), 256u * 256u * 4u);
    // A name with no file is read once too, and stays missing.
    EXPECT_EQ(cache.face("env/none_ft"), nullptr);
    EXPECT_EQ(cache.face("env/none_ft"), nullptr);
    EXPECT_EQ(counting.reads["env/none_ft"], 1);
}
