// The synthetic Modern Warfare 2 install (its common_mp and the map
// mp_zemt_mw2, images in its iwd archives) mounted, listed and baked through
// bake_mw2 into a level that the level reader opens and verifies. The level
// stays in the folder ZEMT_TEST_LEVELS names as mp_zemt_mw2.zemt, for the
// diagnostics tests. The bake on one thread writes the same file but for the
// creation time; without the common zone the map still bakes.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/testing.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/mw2/vfs.hpp"
#include "zemt-bake/tests/levels_same_bake.hpp"
#include "zemt-bake/tests/mw2_install_fixture.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;

namespace {

zb::Options mw2_fast_options(bool no_common = false) {
    zb::Options options;
    options.map = mw2test::kSyntheticMap;
    options.no_common = no_common;
    zb::apply_preset(options, zb::BakePreset::Fast);
    return options;
}

platform::Result<zb::BakedLevel> bake_mw2_fixture_install(const fs::path& dir, bool no_common = false) {
    mw2test::write_synthetic_mw2_install(dir);
    ZEMT_TRY(zb::mw2::Mw2Install install, zb::mw2::mount_mw2_install(dir));
    zb::NoProgress progress;
    return zb::bake_mw2(install, mw2_fast_options(no_common), progress);
}

}  // namespace

TEST(LevelsMw2, TheSyntheticInstallBakesToALevelThatVerifies) {
    platform::testutil::TempDir install;
    mw2test::write_synthetic_mw2_install(install.path());
    auto mounted = zb::mw2::mount_mw2_install(install.path());
    ASSERT_TRUE(mounted) << mounted.error().to_string();
    EXPECT_EQ(zb::list_mount_maps(zb::Mount(zb::mount::Mw2{*mounted})), std::vector<std::string>{"mp_zemt_mw2"});
    auto baked = bake_mw2_fixture_install(install.path());
    ASSERT_TRUE(baked) << baked.error().to_string();
    std::optional<platform::testutil::TempDir> temp;
    const fs::path path = platform::testutil::test_levels_folder(temp) / "mp_zemt_mw2.zemt";
    auto wrote = zemt::write_level_file(path, baked->level);
    ASSERT_TRUE(wrote) << wrote.error().to_string();
    auto file = zemt::LevelFile::open(path);
    ASSERT_TRUE(file) << file.error().to_string();
    auto level = zemt::load_and_verify_level(*file);
    ASSERT_TRUE(level) << level.error().to_string();
    EXPECT_EQ(level->meta().kind, zemt::MapKind::Mw2);
    EXPECT_FALSE(level->geometry.batches.empty());
    const zb::BakeStats& stats = baked->stats;
    EXPECT_EQ(stats.source_faces, 9u);
    EXPECT_EQ(stats.source_brushes, 5u);
    // The floor, the wall and the water brush (solid 0, clip and water 5),
    // the ramp (2), the crates' and script model's collision (3); the hurt
    // brush is held back with brush model 2 and kept as the hurt volume.
    std::set<zemt::ColliderKind> kinds;
    for (const zemt::Collider& c : level->sim.colliders) kinds.insert(c.kind);
    for (const zemt::ColliderKind k : {zemt::ColliderKind::Brush, zemt::ColliderKind::Patch, zemt::ColliderKind::Prop,
                                       zemt::ColliderKind::Volume})
        EXPECT_TRUE(kinds.contains(k)) << static_cast<int>(k);
    EXPECT_EQ(level->sim.hurt_volumes.size(), 1u);
    EXPECT_EQ(level->sim.spawns.size(), 3u);
    EXPECT_EQ(level->sites.size(), 1u);
    const auto has_note = [&](std::string_view n) {
        return std::find(stats.notes.begin(), stats.notes.end(), n) != stats.notes.end();
    };
    EXPECT_TRUE(has_note("1 script brush models keep their collision"));
    EXPECT_TRUE(has_note("vision mp_zemt_mw2_dusk"));
    EXPECT_TRUE(has_note("fog from maps/createart/mp_zemt_mw2_art.gsc"));
    EXPECT_TRUE(has_note("1 runtime spot/omni lights"));
    EXPECT_EQ(stats.unresolved_models, std::vector<std::string>{});
}

TEST(LevelsMw2, TheSyntheticInstallBakesTheSameOnOneThread) {
    platform::testutil::TempDir install, scratch;
    zb::testing::expect_same_bake_on_threads([&] { return bake_mw2_fixture_install(install.path()); }, {0, 1},
                                             scratch.path());
}

TEST(LevelsMw2, WithoutTheCommonZoneTheMapStillBakes) {
    platform::testutil::TempDir install;
    auto baked = bake_mw2_fixture_install(install.path(), true);
    ASSERT_TRUE(baked) << baked.error().to_string();
    EXPECT_EQ(baked->level.meta().kind, zemt::MapKind::Mw2);
}
