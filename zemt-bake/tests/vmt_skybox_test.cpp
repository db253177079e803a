// Source skies from a game folder: faces through their materials (patches,
// the second base texture, missing materials), halving to the limit, the
// list of complete skies with their front-face brightness, and the day and
// night counterparts picked from it.

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/source/skybox.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"
#include "zemt-bake/tests/source_vtf_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace src = zemt::bake::source;
using platform::testutil::TempDir;
using sourcetest::bytes_of;

// An I8 texture of one grey level.
std::vector<std::byte> grey_vtf(std::uint16_t w, std::uint16_t h, std::uint8_t level) {
    const sourcetest::VtfSpec s{.minor = 2, .width = w, .height = h, .format = 5};
    return sourcetest::vtf_file(s, {}, std::vector<std::byte>(std::size_t{w} * h, std::byte{level}));
}

struct SkyGame {
    TempDir tmp;
    src::SourceVfs vfs{{src::dir_mount(tmp / "game")}};
    void text(std::string_view path, std::string_view t) { sourcetest::write_file(tmp / "game" / path, bytes_of(t)); }
    void vtf(std::string_view path, const std::vector<std::byte>& b) { sourcetest::write_file(tmp / "game" / path, b); }
    // A sky whose face materials name textures under materials/sky/.
    void sky(std::string_view name, std::uint8_t level, std::uint16_t side = 4) {
        for (std::string_view s : src::kSourceSkySuffixes) {
            text(fmt::format("materials/skybox/{}{}.vmt", name, s),
                 fmt::format("UnlitGeneric {{ $basetexture \"Sky\\{}{}\" }}", name, s));
            vtf(fmt::format("materials/sky/{}{}.vtf", name, s), grey_vtf(side, side, level));
        }
    }
};

TEST(VmtSkybox, FacesThroughTheirMaterials) {
    SkyGame g;
    g.vtf("materials/skybox/plainft.vtf", grey_vtf(2, 2, 10));
    g.text("materials/skybox/twobk.vmt", "UnlitGeneric { $basetexture \" \" $basetexture2 Sky/Second }");
    g.vtf("materials/sky/second.vtf", grey_vtf(2, 2, 20));
    g.text("materials/skybox/blankup.vmt", "UnlitGeneric { $basetexture \"\" $basetexture2 \" \" }");
    g.vtf("materials/skybox/blankup.vtf", grey_vtf(2, 2, 30));
    g.text("materials/skybox/patchdn.vmt", "patch { include materials/skybox/base.vmt }");
    g.text("materials/skybox/base.vmt", "UnlitGeneric { $basetexture sky/base }");
    g.vtf("materials/sky/base.vtf", grey_vtf(2, 2, 40));
    g.text("materials/skybox/badrt.vmt", "UnlitGeneric {");
    g.text("materials/skybox/nonelf.vmt", "UnlitGeneric { $basetexture sky/none }");
    g.text("materials/skybox/brokenft.vmt", "UnlitGeneric { $basetexture sky/broken }");
    g.vtf("materials/sky/broken.vtf", bytes_of("VTF"));

    const struct {
        std::string_view sky, suffix;
        std::string result;
    } cases[] = {
        {"plain", "ft", "10"},
        {"two", "bk", "20"},
        {"blank", "up", "30"},
        {"patch", "dn", "40"},
        {"bad", "rt", "materials/skybox/badrt.vmt: unterminated block opened on line 1"},
        {"none", "lf", "no sky/none.vtf for sky face skybox/nonelf"},
        {"broken", "ft", "materials/sky/broken.vtf: vtf header is truncated"},
        {"absent", "ft", "no skybox/absentft.vtf for sky face skybox/absentft"},
    };
    for (const auto& c : cases) {
        auto face = src::load_source_sky_face(g.vfs, c.sky, c.suffix);
        EXPECT_EQ(face ? std::to_string(face->pixels.at(0)) : face.error().to_string(), c.result) << c.sky;
    }
}

TEST(VmtSkybox, CubesHalvedToTheLimit) {
    SkyGame g;
    g.sky("big", 128, 4);
    g.vtf("materials/sky/bigft.vtf", grey_vtf(2048, 2048, 128));
    g.vtf("materials/sky/bigbk.vtf", grey_vtf(1024, 512, 128));
    auto cube = src::load_source_sky_cube(g.vfs, "big", 512);
    ASSERT_TRUE(cube) << cube.error().to_string();
    EXPECT_EQ(cube->size, 512u);
    EXPECT_EQ(cube->faces[0].size(), 512u * 512u * 3u);
    EXPECT_NEAR(cube->faces[1][0], 0.2158605f, 1e-3);  // grey 128 in linear light
    auto whole = src::load_source_sky_cube(g.vfs, "big", 0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size, 2048u);

    g.sky("hole", 1);
    g.text("materials/skybox/holeup.vmt", "UnlitGeneric { $basetexture sky/missing }");
    auto hole = src::load_source_sky_cube(g.vfs, "hole", 0);
    EXPECT_EQ(hole ? "loaded" : hole.error().to_string(), "no sky/missing.vtf for sky face skybox/holeup");
}

TEST(VmtSkybox, ListedSkiesAndCounterparts) {
    SkyGame g;
    g.sky("day01", 153);    // 0.6
    g.sky("dusk", 102);     // 0.4
    g.sky("night01", 26);   // about 0.102
    g.sky("night02", 13);   // about 0.051
    g.sky("white", 255);
    g.sky("grey", 128, 256);
    g.sky("five", 100);
    fs::remove(g.tmp / "game/materials/skybox/fivelf.vmt");
    g.sky("nofront", 100);
    fs::remove(g.tmp / "game/materials/sky/nofrontft.vtf");
    g.text("materials/skybox/ft.vmt", "UnlitGeneric { }");
    g.sky("nested/deep", 100);

    const auto list = src::list_source_skies(g.vfs);
    std::vector<std::string> names;
    for (const auto& c : list) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"day01", "dusk", "grey", "night01", "night02", "white"}));
    auto brightness = [&](std::string_view n) {
        for (const auto& c : list)
            if (c.name == n) return c.luminance;
        return -1.0f;
    };
    EXPECT_NEAR(brightness("grey"), 0.502f, 1e-3);
    EXPECT_FLOAT_EQ(brightness("white"), 1.0f);
    EXPECT_NEAR(brightness("day01"), 0.6f, 1e-6);

    const auto day = zemt::bake::pick_counterpart(list, true, "night01");
    ASSERT_TRUE(day);
    EXPECT_EQ(day->name, "day01");
    const auto night = zemt::bake::pick_counterpart(list, false, "day01");
    ASSERT_TRUE(night);
    EXPECT_EQ(night->name, "night02");
}

}  // namespace
