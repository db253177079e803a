// Ready-made sky sources: the rendered cube of Halo 2 and Reflex, the one
// named sky of a Battlefront II level, the Apex source that reads none;
// their messages and the halving under a face limit.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zemt-bake/image/sky_sources.hpp"
#include "zemt-bake/tests/stage_fixtures.hpp"

namespace zb = zemt::bake;

namespace {

constexpr std::array<zb::Vec3f, 6> kFaceColours{{{1.0f, 0.5f, 0.25f},
                                                 {0.5f, 0.5f, 0.5f},
                                                 {2.0f, 2.0f, 2.0f},
                                                 {0.0f, 0.0f, 0.0f},
                                                 {0.25f, 0.75f, 1.0f},
                                                 {0.125f, 0.25f, 0.5f}}};

// Every texel of each face holds that face's colour (halving a cube whose
// faces are uniform keeps them so, away from the edges and corners where a
// lookup may blend two faces).
void expect_face_centres(const zb::CubeFaces& c, const char* what) {
    const std::uint32_t n = c.size;
    ASSERT_GT(n, 0u) << what;
    for (std::size_t f = 0; f < 6; ++f) {
        ASSERT_EQ(c.faces[f].size(), std::size_t{n} * n * 3) << what << " face " << f;
        const std::size_t mid = (std::size_t{n / 2} * n + n / 2) * 3;
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(c.faces[f][mid + k], kFaceColours[f][k]) << what << " face " << f << " channel " << k;
    }
}

}  // namespace

TEST(IrSkySources, Messages) {
    const zb::CubeFaces cube = stagetest::solid_cube(4, kFaceColours);
    std::unique_ptr<zb::SkySource> none = std::make_unique<zb::RenderedSkySource>(std::nullopt);
    std::unique_ptr<zb::SkySource> swbf2 = std::make_unique<zb::Swbf2SkySource>("sky1", cube);
    std::unique_ptr<zb::SkySource> apex = std::make_unique<zb::ApexSkySource>();
    struct Case {
        zb::SkySource* source;
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {none.get(), "sky_h2", "sky_h2: no sky was rendered for this map"},
        {swbf2.get(), "sky2", "sky2: this map has only the sky `sky1`"},
        {swbf2.get(), "sky1 ", "sky1 : this map has only the sky `sky1`"},
        {swbf2.get(), "", ": this map has only the sky `sky1`"},
        {apex.get(), "mp_rr_box", "mp_rr_box: this build reads no Apex skies yet"},
    };
    for (const Case& c : cases) {
        auto r = c.source->load_sky(c.name, 0);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().to_string(), c.message);
        EXPECT_TRUE(r.error().chain().empty()) << c.name;
    }
    // None of the three offers a counterpart, by day or by night.
    for (zb::SkySource* s : {none.get(), swbf2.get(), apex.get()}) {
        EXPECT_FALSE(s->counterpart_sky(true, "sky1").has_value());
        EXPECT_FALSE(s->counterpart_sky(false, "").has_value());
    }
}

TEST(IrSkySources, Swbf2NameFoldsOnlyAsciiLetters) {
    struct Case {
        const char* level;
        const char* asked;
        bool loads;
    };
    const Case cases[] = {
        {"sky1", "SKY1", true},
        {"sky1", "sky1", true},
        {"Yavin_Sky", "yAVIN_sKY", true},
        {"sky1", "sky2", false},
        {"sky1", "sky", false},
        {"sky_@", "SKY_`", false},              // '@' and '`' are no letters
        {"ciel\xc3\xa9", "CIEL\xc3\x89", false},  // e-acute and E-acute differ past ASCII
        {"ciel\xc3\xa9", "CIEL\xc3\xa9", true},
    };
    const zb::CubeFaces cube = stagetest::solid_cube(2, kFaceColours);
    for (const Case& c : cases) {
        zb::Swbf2SkySource source(c.level, cube);
        auto r = source.load_sky(c.asked, 0);
        EXPECT_EQ(r.has_value(), c.loads) << c.level << " / " << c.asked;
        if (r) {
            EXPECT_EQ(*r, cube) << c.asked;
        }
    }
}

TEST(IrSkySources, FaceLimitHalvesTheCopy) {
    struct Case {
        std::uint32_t size;
        std::uint32_t max_face;
        std::uint32_t loaded;
    };
    const Case cases[] = {
        {1000, 300, 250},  // 1000 -> 500 -> 250
        {512, 1024, 512},  // under the limit: as it is
        {64, 0, 64},       // no limit
        {64, 64, 64},      // at the limit
        {65, 64, 32},
        {9, 1, 1},         // 9 -> 4 -> 2 -> 1
    };
    for (const Case& c : cases) {
        const zb::CubeFaces cube = stagetest::solid_cube(c.size, kFaceColours);
        zb::RenderedSkySource rendered(cube);
        zb::Swbf2SkySource swbf2("sky1", cube);
        for (zb::SkySource* s : {static_cast<zb::SkySource*>(&rendered), static_cast<zb::SkySource*>(&swbf2)}) {
            auto r = s->load_sky("sky1", c.max_face);
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_EQ(r->size, c.loaded) << c.size << " under " << c.max_face;
            if (c.loaded == c.size) {
                EXPECT_EQ(*r, cube) << c.size;
            } else {
                expect_face_centres(*r, "halved");
            }
            // The source keeps its full cube: a second load without a limit gives it back.
            auto again = s->load_sky("sky1", 0);
            ASSERT_TRUE(again);
            EXPECT_EQ(again->size, c.size);
        }
    }
}
