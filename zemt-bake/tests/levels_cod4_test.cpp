// The synthetic Call of Duty 4 install (its common_mp and the fixture map
// mp_zemt_cod4, images in its iwd archives) baked through bake_cod4 into a
// level that the level reader opens and verifies. The level stays in the
// folder ZEMT_TEST_LEVELS names as mp_zemt_cod4.zemt, for the diagnostics
// tests. The bake on one thread writes the same file but for the creation
// time.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/cod4/vfs.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"
#include "zemt-bake/tests/levels_same_bake.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;

namespace {

zb::Options cod4_fast_options() {
    zb::Options options;
    options.map = "mp_zemt_cod4";
    zb::apply_preset(options, zb::BakePreset::Fast);
    return options;
}

platform::Result<zb::BakedLevel> bake_fixture_install(const fs::path& dir) {
    cod4test::write_cod4_install(dir, {cod4test::cod4_common_zone(), cod4test::cod4_map_zone(), true});
    ZEMT_TRY(zb::cod4::Cod4Vfs vfs, zb::cod4::mount_cod4_install(dir));
    zb::NoProgress progress;
    return zb::bake_cod4(vfs, cod4_fast_options(), progress);
}

}  // namespace

TEST(LevelsCod4, TheSyntheticInstallBakesToALevelThatVerifies) {
    platform::testutil::TempDir install;
    auto baked = bake_fixture_install(install.path());
    ASSERT_TRUE(baked) << baked.error().to_string();
    std::optional<platform::testutil::TempDir> temp;
    const fs::path path = platform::testutil::test_levels_folder(temp) / "mp_zemt_cod4.zemt";
    auto wrote = zemt::write_level_file(path, baked->level);
    ASSERT_TRUE(wrote) << wrote.error().to_string();
    auto file = zemt::LevelFile::open(path);
    ASSERT_TRUE(file) << file.error().to_string();
    auto level = zemt::load_and_verify_level(*file);
    ASSERT_TRUE(level) << level.error().to_string();
    EXPECT_EQ(level->meta().kind, zemt::MapKind::Cod4);
    EXPECT_FALSE(level->geometry.batches.empty());
    EXPECT_FALSE(level->sim.spawns.empty());
    const zb::BakeStats& stats = baked->stats;
    EXPECT_EQ(stats.source_faces, 40u);
    EXPECT_EQ(stats.unresolved_models, std::vector<std::string>{});
    // The world's brushes (solid 0, player clip 5), the patch ramp (2) and the
    // models' collision (3); the trigger_hurt, the dynamic entities with
    // health, two bomb sites and two flag zones.
    std::set<zemt::ColliderKind> kinds;
    for (const zemt::Collider& c : level->sim.colliders) kinds.insert(c.kind);
    for (const zemt::ColliderKind k : {zemt::ColliderKind::Brush, zemt::ColliderKind::Patch, zemt::ColliderKind::Prop,
                                       zemt::ColliderKind::Volume})
        EXPECT_TRUE(kinds.contains(k)) << static_cast<int>(k);
    EXPECT_EQ(level->sim.hurt_volumes.size(), 1u);
    EXPECT_EQ(level->sim.breakables.size(), 2u);
    EXPECT_EQ(level->sites.size(), 4u);
    EXPECT_EQ(level->sim.spawns.size(), 4u);
    EXPECT_EQ(stats.props, 4u);
}

TEST(LevelsCod4, TheSyntheticInstallBakesTheSameOnOneThread) {
    platform::testutil::TempDir install, scratch;
    zb::testing::expect_same_bake_on_threads([&] { return bake_fixture_install(install.path()); }, {0, 1},
                                             scratch.path());
}
