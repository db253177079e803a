// The synthetic Black Ops install (common_mp, common_zombie, the map
// mp_fixture and the zombie map zombie_fixture, images in its iwd archives)
// mounted, listed and baked through bake_bo1 into levels that the level
// reader opens and verifies, with the install map's hurt volume, bomb site
// and two spawns. The multiplayer map's level stays in the folder
// ZEMT_TEST_LEVELS names as bo1-mp_fixture.zemt, for the diagnostics tests.
// The bake on one thread writes the same file but for the creation time; the
// zombie map's comma-named material comes from common_zombie and stays
// unresolved without it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing.hpp"
#include "zemt-bake/bo1/vfs.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/bo1_install_fixture.hpp"
#include "zemt-bake/tests/levels_same_bake.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;

namespace {

platform::Result<zb::BakedLevel> bake_bo1_map(const fs::path& install_dir, std::string_view map) {
    ZEMT_TRY(zb::bo1::Bo1Install install, zb::bo1::mount_bo1_install(install_dir));
    zb::Options options;
    options.map = std::string(map);
    zb::apply_preset(options, zb::BakePreset::Fast);
    zb::NoProgress progress;
    return zb::bake_bo1(install, options, progress);
}

// The level written to `path`, opened again and verified.
platform::Result<zemt::Level> write_and_verify_bo1(const fs::path& path, const zemt::Level& level) {
    ZEMT_TRY_VOID(zemt::write_level_file(path, level));
    ZEMT_TRY(zemt::LevelFile file, zemt::LevelFile::open(path));
    return zemt::load_and_verify_level(file);
}

bool holds_name(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

TEST(LevelsBo1, BothMapsOfTheSyntheticInstallBakeToLevelsThatVerify) {
    platform::testutil::TempDir install, scratch;
    bo1test::write_synthetic_bo1_install(install.path());
    auto mounted = zb::bo1::mount_bo1_install(install.path());
    ASSERT_TRUE(mounted) << mounted.error().to_string();
    EXPECT_EQ(zb::list_mount_maps(zb::Mount(zb::mount::Bo1{*mounted})),
              (std::vector<std::string>{bo1test::kSyntheticMap, bo1test::kSyntheticZombieMap}));

    std::optional<platform::testutil::TempDir> temp;
    for (const std::string_view map : {bo1test::kSyntheticMap, bo1test::kSyntheticZombieMap}) {
        SCOPED_TRACE(map);
        auto baked = bake_bo1_map(install.path(), map);
        ASSERT_TRUE(baked) << baked.error().to_string();
        // The multiplayer map's level is kept for the diagnostics tests.
        const fs::path path = map == bo1test::kSyntheticMap
                                  ? platform::testutil::test_levels_folder(temp) / "bo1-mp_fixture.zemt"
                                  : scratch / "zombie_fixture.zemt";
        auto level = write_and_verify_bo1(path, baked->level);
        ASSERT_TRUE(level) << level.error().to_string();
        EXPECT_EQ(level->meta().kind, zemt::MapKind::Bo1);
        ASSERT_FALSE(level->lighting.profiles.empty());
        EXPECT_EQ(level->lighting.profiles[0].sun_units, zemt::SunUnits::T5);
        EXPECT_FALSE(level->geometry.batches.empty());
        EXPECT_FALSE(level->textures.empty()) << "the colour maps come from the install's archives";
        EXPECT_FALSE(level->lightmaps.empty());
        // The clip map's slab (solid) and water brush (not solid), the
        // tree's box for the clip map's placement and the dynamic entity;
        // the solid hurt brush is held back with brush model 1, so the slab
        // is the one solid brush.
        std::set<zemt::ColliderKind> kinds;
        for (const zemt::Collider& c : level->sim.colliders) kinds.insert(c.kind);
        EXPECT_EQ(kinds, (std::set<zemt::ColliderKind>{zemt::ColliderKind::Brush, zemt::ColliderKind::Prop,
                                                        zemt::ColliderKind::Volume}));
        EXPECT_EQ(std::count_if(level->sim.colliders.begin(), level->sim.colliders.end(),
                                [](const zemt::Collider& c) { return c.kind == zemt::ColliderKind::Brush; }),
                  1);
        // The worldspawn's spawn and the axis team's start, in level axes
        // (x, z, -y), the yaw the angle less 90.
        ASSERT_EQ(level->sim.spawns.size(), 2u);
        EXPECT_EQ(level->sim.spawns[0].pos, (zemt::Vec3{256, 16, -256}));
        EXPECT_EQ(level->sim.spawns[1].pos, (zemt::Vec3{448, 16, -448}));
        EXPECT_EQ(level->sim.spawns[1].yaw, 135.0f);
        EXPECT_EQ(level->sim.spawns[1].kind, zemt::SpawnKind::Team);
        EXPECT_EQ(level->sim.spawns[1].team, std::optional<std::string>("axis"));
        // The trigger_hurt of brush model 1: its brush's box (384..448,
        // 64..128, 0..32), an axis box kept without planes, taking 50.
        ASSERT_EQ(level->sim.hurt_volumes.size(), 1u);
        const zemt::HurtVolume& hurt = level->sim.hurt_volumes[0];
        EXPECT_EQ(hurt.name, "trigger_hurt pit");
        EXPECT_EQ(hurt.kind, (zemt::HurtKind{zemt::Damage{50.0f, 0.05f}}));
        EXPECT_EQ(hurt.lo, (zemt::Vec3{384, 0, -128}));
        EXPECT_EQ(hurt.hi, (zemt::Vec3{448, 32, -64}));
        EXPECT_TRUE(hurt.planes.empty());
        // The bomb site "_a": brush model 2's box (-32..32, -32..32, 0..64)
        // moved by its origin (64, 320, 0).
        ASSERT_EQ(level->sites.size(), 1u);
        const zemt::Site& site = level->sites[0];
        EXPECT_EQ(site.name, "A");
        EXPECT_EQ(site.kind, zemt::SiteKind::Bombsite);
        EXPECT_EQ(site.lo, (zemt::Vec3{32, 0, -352}));
        EXPECT_EQ(site.hi, (zemt::Vec3{96, 64, -288}));
        const zb::BakeStats& stats = baked->stats;
        EXPECT_EQ(stats.source_brushes, 3u);
        EXPECT_TRUE(holds_name(stats.notes, "1 bombsite boxes: A"));
        // The room's four surfaces; the two world trees and the dynamic
        // entity's drawn, the clip map's tree kept for its collision.
        EXPECT_EQ(stats.source_faces, 4u);
        EXPECT_EQ(stats.props, 3u);
        EXPECT_TRUE(holds_name(stats.notes, "T5 light: exposure 0.0625 applied to linear HDR pages; the map asks for "
                                     "exposure 2.5 and sky scale 1.25"));
        // ",mc/common_rock" found in the common zone the map's name picks.
        EXPECT_EQ(stats.unresolved, std::vector<std::string>{});
        EXPECT_EQ(stats.unresolved_models, std::vector<std::string>{});
    }
}

TEST(LevelsBo1, TheSyntheticInstallBakesTheSameOnOneThread) {
    platform::testutil::TempDir install, scratch;
    bo1test::write_synthetic_bo1_install(install.path());
    zb::testing::expect_same_bake_on_threads([&] { return bake_bo1_map(install.path(), bo1test::kSyntheticMap); },
                                             {0, 1}, scratch.path());
}

TEST(LevelsBo1, TheZombieMapsSharedMaterialStaysUnresolvedWithoutCommonZombie) {
    platform::testutil::TempDir install;
    bo1test::write_synthetic_bo1_install(install.path());
    // common_mp still holds the material: the zombie map does not read it.
    fs::remove(install / "zone" / "Common" / "common_zombie.ff");
    auto baked = bake_bo1_map(install.path(), bo1test::kSyntheticZombieMap);
    ASSERT_TRUE(baked) << baked.error().to_string();
    EXPECT_EQ(baked->level.meta().kind, zemt::MapKind::Bo1);
    EXPECT_TRUE(holds_name(baked->stats.unresolved, "mc/common_rock")) << ::testing::PrintToString(baked->stats.unresolved);
    // The multiplayer map still finds it in common_mp.
    auto mp = bake_bo1_map(install.path(), bo1test::kSyntheticMap);
    ASSERT_TRUE(mp) << mp.error().to_string();
    EXPECT_FALSE(holds_name(mp->stats.unresolved, "mc/common_rock"));
}
