// A Source scene carried into a level: a map of lit world faces, a door, a
// gate baked open, a hurt volume, a water brush and a displacement, baked
// through the scene's stages and assembled without post passes into a level
// that opens, the same on one and eight pool threads; and the pakfile rules
// of the map read.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/assemble/assemble.hpp"
#include "zemt-bake/source/scene.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"
#include "zemt-bake/tests/source_scene_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_write.hpp"

namespace sourceworld_level_cases {

namespace src = zemt::bake::source;
namespace fs = std::filesystem;
using platform::testutil::TempDir;
using scenetest::SceneMapSpec;
using zemt::bake::BakeStats;

class NoSkyHere final : public zemt::bake::SkySource {
public:
    std::optional<zemt::bake::SkyCandidate> counterpart_sky(bool, std::string_view) override { return std::nullopt; }
    platform::Result<zemt::bake::CubeFaces> load_sky(std::string_view, std::uint32_t) override {
        return platform::fail("no sky");
    }
};

SceneMapSpec level_map() {
    SceneMapSpec s;
    s.texdata = {{"dev/floor"}, {"dev/wall"}};
    s.texinfo = {{{{{0.25f, 0, 0, 0}, {0, 0.25f, 0, 0}}}, {{{0.0625f, 0, 0, 0}, {0, 0.0625f, 0, 0}}}, 0, 0},
                 {{}, {}, 0, 1}};
    s.models.resize(4);
    scenetest::add_box(s.models[0], {-256, -256, -16}, {256, 256, 0});
    s.models[0].mins = {-256, -256, -16};
    s.models[0].maxs = {256, 256, 0};
    // The floor's top face lit: 9 x 9 luxels (size 8, 8) per 16 units.
    for (auto& f : s.models[0].faces) {
        f.light_offset = 0;
        f.lightmap_size = {8, 8};
        f.lightmap_mins = {-16, -16};
    }
    for (int k = 0; k < 81; ++k) scenetest::put_rgbe(s.lighting, 128, 128, 100, 0);
    scenetest::FaceSpec disp{{{-256, -256, 0}, {0, -256, 0}, {0, 0, 0}, {-256, 0, 0}}, 0};
    disp.dispinfo = 0;
    s.models[0].faces.push_back(disp);
    s.dispinfo = {{{-256, -256, 0}, 0, 2}};
    s.disp_verts.resize(25, {{0, 0, 1}, 8, 0});
    for (std::size_t k = 1; k < 4; ++k) {
        const float x = 64.0f * static_cast<float>(k);
        scenetest::add_box(s.models[k], {x, 0, 0}, {x + 32, 32, 64}, 1, k == 3 ? 0x20 : 1);
        s.models[k].mins = {x, 0, 0};
        s.models[k].maxs = {x + 32, 32, 64};
    }
    s.entities =
        "{ \"classname\" \"worldspawn\" }\n"
        "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"gate,Open\" }\n"
        "{ \"classname\" \"func_door\" \"model\" \"*1\" \"targetname\" \"door\" \"movedir\" \"0 0 0\" }\n"
        "{ \"classname\" \"func_door\" \"model\" \"*2\" \"targetname\" \"gate\" \"movedir\" \"0 90 0\" }\n"
        "{ \"classname\" \"func_water\" \"model\" \"*3\" }\n"
        "{ \"classname\" \"trigger_hurt\" \"model\" \"*3\" \"damage\" \"1000\" }\n";
    return s;
}

std::vector<char> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SourceLevel, TheSceneAssemblesIntoALevelThatOpensTheSameOnAnyThreadCount) {
    TempDir tmp;
    sourcetest::write_file(tmp / "game/maps/lvl.bsp", scenetest::scene_map(level_map()));
    const src::SourceVfs vfs{{src::dir_mount(tmp / "game")}};
    std::vector<std::vector<char>> files;
    for (unsigned threads : {1u, 8u}) {
        platform::pool::set_threads(threads);
        zemt::bake::Options options = zemt::bake::options_default();
        options.map = "lvl";
        options.no_post = true;
        BakeStats report{"lvl"};
        zemt::bake::NoProgress progress;
        auto scene = src::build_source_scene(vfs, options, report, progress);
        ASSERT_TRUE(scene.has_value()) << scene.error().to_string();
        EXPECT_EQ(scene->doors.size(), 1u);
        EXPECT_EQ(scene->hurt_volumes.size(), 1u);
        EXPECT_EQ(scene->lightmap_pages.size(), 6u);
        EXPECT_EQ(report.displacements, 1u);
        NoSkyHere sky;
        auto level = zemt::bake::assemble(std::move(*scene), sky, options, report, progress);
        ASSERT_TRUE(level.has_value()) << level.error().to_string();
        EXPECT_EQ(level->level.sim.doors.size(), 1u);
        EXPECT_FALSE(level->level.geometry.indices.empty());
        const fs::path path = tmp / ("lvl" + std::to_string(threads) + ".zemt");
        ASSERT_TRUE(zemt::write_verified_level_file(path, level->level));
        auto file = zemt::LevelFile::open(path);
        ASSERT_TRUE(file.has_value()) << file.error().to_string();
        auto back = zemt::load_and_verify_level(*file);
        ASSERT_TRUE(back.has_value()) << back.error().to_string();
        files.push_back(file_bytes(path));
    }
    platform::pool::set_threads(0);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], files[1]);
}

TEST(SourceLevel, PakfileRules) {
    // A 22-byte pakfile is never opened; a longer one that is not a zip is
    // warned about and the bake goes on; a material in a good pakfile wins
    // over the game's.
    const struct {
        scenetest::Bytes pakfile;
        bool warned;
    } cases[] = {
        {scenetest::Bytes(22, std::byte{7}), false},
        {scenetest::Bytes(23, std::byte{7}), true},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        SceneMapSpec s;
        s.models.resize(1);
        s.pakfile = c.pakfile;
        sourcetest::write_file(tmp / "game/maps/p.bsp", scenetest::scene_map(s));
        const src::SourceVfs vfs{{src::dir_mount(tmp / "game")}};
        zemt::bake::Options options = zemt::bake::options_default();
        options.map = "p";
        BakeStats report{"p"};
        zemt::bake::NoProgress progress;
        q3test::LogCapture log;
        auto w = src::build_source_scene_world(vfs, options, report, progress);
        ASSERT_TRUE(w.has_value()) << w.error().to_string();
        EXPECT_EQ(w->with_pakfile != nullptr, false);
        EXPECT_EQ(w->files, &vfs);
        bool warned = false;
        for (const auto& line : log.lines)
            if (line.starts_with("zemt_bake::source::scene p: pakfile: ")) warned = true;
        EXPECT_EQ(warned, c.warned);
    }
    {
        TempDir tmp;
        SceneMapSpec s;
        s.texdata = {{"dev/wall"}};
        s.models.resize(1);
        s.pakfile = q3test::make_zip({q3test::stored("materials/dev/wall.vmt", "UnlitGeneric { \"$basetexture\" \"dev/pak\" }")});
        sourcetest::write_file(tmp / "game/maps/p.bsp", scenetest::scene_map(s));
        sourcetest::write_file(tmp / "game/materials/dev/wall.vmt",
                               sourcetest::bytes_of("LightmappedGeneric { \"$basetexture\" \"dev/game\" }"));
        const src::SourceVfs vfs{{src::dir_mount(tmp / "game")}};
        zemt::bake::Options options = zemt::bake::options_default();
        options.map = "p";
        BakeStats report{"p"};
        zemt::bake::NoProgress progress;
        auto w = src::build_source_scene_world(vfs, options, report, progress);
        ASSERT_TRUE(w.has_value()) << w.error().to_string();
        ASSERT_NE(w->with_pakfile, nullptr);
        EXPECT_EQ(w->files, w->with_pakfile.get());
        ASSERT_EQ(w->materials.symbol_materials.size(), 1u);
        EXPECT_EQ(w->materials.symbol_materials[0].albedo, "dev/pak");
    }
}

}  // namespace sourceworld_level_cases
