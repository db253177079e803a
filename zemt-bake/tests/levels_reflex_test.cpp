// The synthetic Reflex install mounted as `zemt bake --reflex` mounts it:
// its maps listed in byte order, each baked with the fast preset into a
// level that the level reader opens and verifies, kept as reflex-<map>.zemt
// in the folder ZEMT_TEST_LEVELS names (a temporary folder without it) for
// the diagnostics and dump tests. The default preset bakes too, the install
// without its paks bakes with grey materials, a map of 700 lights that are
// not numbers and a flag at a position that is not a number bakes into a
// level that opens, and a bake on one thread writes the same file but for
// the creation time.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/reflex/scene.hpp"
#include "zemt-bake/tests/levels_same_bake.hpp"
#include "zemt-bake/tests/reflex_install_writer.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;

namespace {

platform::Result<zb::BakedLevel> bake_reflex_install(const std::vector<std::string>& paths, const std::string& map,
                                                zb::BakePreset preset) {
    zb::Options options;
    zb::apply_preset(options, preset);
    options.map = map;
    ZEMT_TRY(zb::Mount mount, zb::mount_source(zemt::proto::source::Reflex{paths}, options, {}));
    zb::NoProgress progress;
    return zb::bake_mount(mount, options, progress);
}

platform::Result<zemt::Level> write_and_open_reflex(const fs::path& path, const zemt::Level& level) {
    ZEMT_TRY_VOID(zemt::write_level_file(path, level));
    ZEMT_TRY(zemt::LevelFile file, zemt::LevelFile::open(path));
    return zemt::load_and_verify_level(file);
}

bool reflex_has_note(const zb::BakeStats& stats, std::string_view note) {
    return std::find(stats.notes.begin(), stats.notes.end(), note) != stats.notes.end();
}

}  // namespace

TEST(LevelsReflex, TheSyntheticInstallBakesToLevelsThatVerify) {
    platform::testutil::TempDir install;
    reflextest::write_synthetic_install(install.path());
    std::optional<platform::testutil::TempDir> temp;
    const fs::path folder = platform::testutil::test_levels_folder(temp);

    zb::Options list_options;
    auto mount = zb::mount_source(zemt::proto::source::Reflex{{install.path().string()}}, list_options, {});
    ASSERT_TRUE(mount) << mount.error().to_string();
    EXPECT_EQ(zb::list_mount_maps(*mount), reflextest::synthetic_maps());

    for (const std::string& map : reflextest::synthetic_maps()) {
        SCOPED_TRACE(map);
        auto baked = bake_reflex_install({install.path().string()}, map, zb::BakePreset::Fast);
        ASSERT_TRUE(baked) << baked.error().to_string();
        auto level = write_and_open_reflex(folder / ("reflex-" + map + ".zemt"), baked->level);
        ASSERT_TRUE(level) << level.error().to_string();
        EXPECT_EQ(level->meta().kind, zemt::MapKind::Reflex);
        EXPECT_FALSE(level->geometry.batches.empty());
        EXPECT_FALSE(level->sim.colliders.empty());
        EXPECT_FALSE(level->skies.empty());
        EXPECT_FALSE(reflex_has_note(baked->stats, zb::reflex::kReflexNoPaksNote));
        if (map == "dm1") {
            const zb::BakeStats& stats = baked->stats;
            EXPECT_EQ(level->sim.spawns.size(), 3u);
            EXPECT_EQ(level->sim.triggers.size(), 2u) << "the teleporter and the jump pad";
            EXPECT_EQ(level->sim.teleport_dests.size(), 1u);
            EXPECT_EQ(level->sim.hurt_volumes.size(), 1u) << "the lava pool";
            EXPECT_EQ(level->lighting.punctual_lights.size(), 3u) << "two point lights and the crate's";
            EXPECT_EQ(stats.dropped_entities.at("editor volume brush"), 1u);
            EXPECT_FALSE(stats.dropped_entities.contains("effect (props off)"));
            EXPECT_EQ(stats.props, 1u);
            EXPECT_EQ(stats.prop_models, 1u);
            EXPECT_TRUE(reflex_has_note(
                stats, "1 prop instances of 1 meshes flattened into 2 triangles (0 instances at a lower LOD, budget 3000000)"));
            EXPECT_TRUE(reflex_has_note(stats, "Synthetic Deathmatch by zemt tests"));
            EXPECT_EQ(level->meta().title, "Synthetic Deathmatch");
            EXPECT_TRUE(level->lighting.light_grid) << "from dm1.light";
            EXPECT_EQ(level->lighting.probes.size(), 1u);
            EXPECT_TRUE(reflex_has_note(stats, "baked light: 2x2x2 probes at 64 units, 0 inside geometry, 1 reflection probes"));
        }
        if (map == "ctf1") {
            ASSERT_EQ(level->sites.size(), 2u);
            EXPECT_EQ(level->sites[0].name, "red");
            EXPECT_EQ(level->sites[1].name, "blue");
            EXPECT_EQ(level->sites[0].kind, zemt::SiteKind::Flag);
            EXPECT_TRUE(reflex_has_note(baked->stats, "no ctf1.light beside the map: the sky lights the interior"));
        }
    }

    // The default preset.
    auto full = bake_reflex_install({install.path().string()}, "DM1", zb::BakePreset::Default);
    ASSERT_TRUE(full) << full.error().to_string();
    auto level = write_and_open_reflex(install.path() / "full.zemt", full->level);
    ASSERT_TRUE(level) << level.error().to_string();
    EXPECT_GE(level->sim.spawns.size(), 3u) << "the map's, and those the spawn pass adds";
    EXPECT_FALSE(level->skies.empty());
}

TEST(LevelsReflex, WithoutPaksMaterialsAreGreyAndEffectsAreEntities) {
    platform::testutil::TempDir install;
    reflextest::write_synthetic_install(install.path(), false);
    auto baked = bake_reflex_install({install.path().string()}, "dm1", zb::BakePreset::Fast);
    ASSERT_TRUE(baked) << baked.error().to_string();
    EXPECT_EQ(std::count(baked->stats.notes.begin(), baked->stats.notes.end(), zb::reflex::kReflexNoPaksNote), 1);
    EXPECT_EQ(baked->stats.dropped_entities.at("effect (props off)"), 1u);
    auto level = write_and_open_reflex(install / "grey.zemt", baked->level);
    ASSERT_TRUE(level) << level.error().to_string();
    const bool effect_kept = std::any_of(level->entities.begin(), level->entities.end(),
                                         [](const zemt::Entity& e) { return e.classname == "effect"; });
    EXPECT_TRUE(effect_kept);
}

TEST(LevelsReflex, LightsAndAFlagThatAreNotNumbersBakeIntoALevelThatOpens) {
    platform::testutil::TempDir install;
    reflextest::MapWriter w;
    w.version(8).global().entity("WorldSpawn");
    w.box(-256, -16, -256, 256, 0, 256);
    w.entity("PlayerSpawn").vec("position", 0, 0, 0);
    for (int i = 0; i < 700; ++i)
        w.entity("PointLight").vec("position", static_cast<float>(i), 64, 0).prop("Float", "intensity", "nan");
    w.entity("Pickup").line(2, "Vector3 position nan 0 0").prop("UInt8", "pickupType", "70");
    reflextest::write_text(install / "maps" / "odd.map", w.text());
    auto baked = bake_reflex_install({install.path().string()}, "odd", zb::BakePreset::Fast);
    ASSERT_TRUE(baked) << baked.error().to_string();
    auto level = write_and_open_reflex(install / "odd.zemt", baked->level);
    ASSERT_TRUE(level) << level.error().to_string();
    EXPECT_TRUE(level->sites.empty()) << "the flag's site is not a number and is left out";
    EXPECT_LE(level->lighting.punctual_lights.size(), 512u);
}

TEST(LevelsReflex, TheSyntheticInstallBakesTheSameOnOneThread) {
    platform::testutil::TempDir install, scratch;
    reflextest::write_synthetic_install(install.path());
    const std::vector<std::string> paths{install.path().string()};
    zb::testing::expect_same_bake_on_threads([&] { return bake_reflex_install(paths, "dm1", zb::BakePreset::Fast); },
                                             {0, 1}, scratch.path());
}

TEST(LevelsReflex, AMapTheInstallDoesNotHoldIsRefused) {
    platform::testutil::TempDir install;
    reflextest::write_synthetic_install(install.path());
    auto baked = bake_reflex_install({install.path().string()}, "dm9", zb::BakePreset::Fast);
    ASSERT_FALSE(baked);
    EXPECT_EQ(baked.error().to_string(), "dm9: no such map under " + install.path().string() +
                                             ". `zemt list --reflex <dir>` names the ones there are");
}
