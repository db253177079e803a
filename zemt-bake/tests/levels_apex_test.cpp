// The synthetic Apex Legends install mounted as `zemt bake --apex` mounts it
// and its map baked with the fast preset into a level that the level reader
// opens and verifies, kept as mp_rr_fixture.zemt in the folder
// ZEMT_TEST_LEVELS names (a temporary folder without it) for the
// diagnostics and dump tests. A test of its own bakes it again on one thread
// and checks the same file is written but for the creation time.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <variant>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/apex_support/install_fixtures.hpp"
#include "zemt-bake/tests/levels_same_bake.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;

namespace {

platform::Result<zb::BakedLevel> bake_fixture(const fs::path& root, zb::BakePreset preset) {
    zb::Options options;
    zb::apply_preset(options, preset);
    options.map = zb::apex::fixture::kInstallMap;
    ZEMT_TRY(zb::Mount mount, zb::mount_source(zemt::proto::source::Apex{root.string()}, options, {}));
    zb::NoProgress progress;
    return zb::bake_mount(mount, options, progress);
}

}  // namespace

TEST(LevelsApex, TheSyntheticInstallBakesToALevelThatVerifies) {
    platform::testutil::TempDir install;
    zb::apex::fixture::write_apex_install(install.path());
    std::optional<platform::testutil::TempDir> temp;
    const fs::path folder = platform::testutil::test_levels_folder(temp);

    // The mount lists the map.
    zb::Options list_options;
    auto mount = zb::mount_source(zemt::proto::source::Apex{install.path().string()}, list_options, {});
    ASSERT_TRUE(mount) << mount.error().to_string();
    EXPECT_EQ(zb::list_mount_maps(*mount), (std::vector<std::string>{"mp_rr_fixture"}));
    EXPECT_EQ(list_options.textures_max, 2048u);
    EXPECT_FALSE(list_options.ground_cover);

    auto baked = bake_fixture(install.path(), zb::BakePreset::Fast);
    ASSERT_TRUE(baked) << baked.error().to_string();
    const fs::path path = folder / "mp_rr_fixture.zemt";
    auto wrote = zemt::write_level_file(path, baked->level);
    ASSERT_TRUE(wrote) << wrote.error().to_string();
    auto file = zemt::LevelFile::open(path);
    ASSERT_TRUE(file) << file.error().to_string();
    auto level = zemt::load_and_verify_level(*file);
    ASSERT_TRUE(level) << level.error().to_string();
    EXPECT_EQ(level->meta().kind, zemt::MapKind::Apex);
    EXPECT_FALSE(level->geometry.batches.empty());
    EXPECT_EQ(level->sim.doors.size(), 1u);
    ASSERT_EQ(level->sim.breakables.size(), 1u);
    EXPECT_EQ(level->sim.breakables[0].kind, zemt::BreakableKind::Glass);
    EXPECT_EQ(level->sim.breakables[0].health, 50u);
    ASSERT_FALSE(level->sim.hurt_volumes.empty());
    EXPECT_TRUE(std::holds_alternative<zemt::Kill>(level->sim.hurt_volumes[0].kind));
    EXPECT_EQ(level->sim.spawns.size(), 4u);
    EXPECT_FALSE(level->sim.colliders.empty());

    // The report: every stage's lines in stage order, then assembly's.
    EXPECT_EQ(baked->stats.notes, (std::vector<std::string>{
        "rBSP v51.1 revision 7 with 17 lumps, 11 meshes over 2012 triangles",
        "3 prop models decoded, 6 prop materials",
        "texture 0x00000000007e000a: texture texture/world/fixture/floor_10_col: page pointer reaches 107104 into a 101664 B page",
        "1 props and 1 doors placed by entities",
        "door mdl/fixture/door_a.rmdl drawn at detail 1 of 2: 3 triangles over 2 meshes",
        "31 props of 2 models (2 with a detail ladder), 9 triangles at the finest detail",
        "21 solid placements over 2 collision models of 24 triangles",
        "1 lightmap pages of 64x64, RGB9E5 with the sun's shadow mask: 86% of the texels in use see the sun, open ground under it is 4.698",
        "10 world meshes drawn, 0 tool or sky meshes left out",
        "1 breakable glass panes; brush entities left out: ",
        "collision tree: 1 nodes, 2000 triangle and 0 quad leaves, 0 own-space leaves, 0 placed props",
        "collision cells: 4 of 1024u holding 551 triangles, 8 of 8192u holding 1449 triangles",
        "12 world collision cells over 2000 triangles",
        "11 entities over 2 files, 4 spawn points, 1 out-of-bounds volumes",
        "sun at -0.61 0.71 0.35, 4517.098 in Source 2's units, lit at runtime over the baked shadow mask",
        "light grid: 27 of 27 world probes onto 9x5x5 cells of 512x192x512 u, 100% with a probe of their own, clipped at 1.64",
        "fog from 100 to 7600 u, up to 0.60",
        "--no-post: no lights, spawn fixups, free-for-all spawns, sky visibility, sun visibility, acoustics or minimap",
    }));

    // The default preset bakes it too.
    auto full = bake_fixture(install.path(), zb::BakePreset::Default);
    ASSERT_TRUE(full) << full.error().to_string();
}

TEST(LevelsApex, TheSyntheticInstallBakesTheSameOnOneThread) {
    platform::testutil::TempDir install, scratch;
    zb::apex::fixture::write_apex_install(install.path());
    zb::testing::expect_same_bake_on_threads([&] { return bake_fixture(install.path(), zb::BakePreset::Fast); },
                                             {0, 1}, scratch.path());
}

TEST(LevelsApex, RefusalsOfTheMountAndTheDriver) {
    platform::testutil::TempDir install;
    zb::apex::fixture::write_apex_install(install.path());
    fs::remove(install / "paks" / "Win64" / "mp_rr_fixture.rpak");
    // Without the map's pak the map is not listed and its bake is refused.
    zb::Options options;
    options.map = "mp_rr_fixture";
    auto mount = zb::mount_source(zemt::proto::source::Apex{install.path().string()}, options, {});
    ASSERT_TRUE(mount) << mount.error().to_string();
    EXPECT_TRUE(zb::list_mount_maps(*mount).empty());
    zb::NoProgress progress;
    auto baked = zb::bake_mount(*mount, options, progress);
    ASSERT_FALSE(baked);
    EXPECT_EQ(baked.error().to_string(), (install / "paks" / "Win64" / "mp_rr_fixture.rpak").string() + " does not exist");
}
