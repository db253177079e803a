// The synthetic Counter-Strike 2 and Deadlock installs mounted as a source2
// request names them and baked through bake_mount into levels that the level
// reader opens and verifies: the loose CS2 map, the one in its own package,
// and the Deadlock map with spherical-harmonic lightmaps, under the fast and
// the default presets. The fast levels stay in the folder ZEMT_TEST_LEVELS
// names (de_zemt.zemt, dl_zemt.zemt) for the diagnostics tests. A bake on
// one thread writes the same file but for the creation time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/levels_same_bake.hpp"
#include "zemt-bake/tests/source2_bake_install_writer.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;
namespace src = zemt::proto::source;

namespace {

platform::Result<zb::BakedLevel> bake_source2_map(const fs::path& game, const std::string& map, zb::BakePreset preset) {
    zb::Options o = zb::options_default();
    zb::apply_preset(o, preset);
    o.map = map;
    ZEMT_TRY(zb::Mount m, zb::mount_source(src::Source2{{game.string()}, false}, o, {}));
    zb::NoProgress progress;
    return zb::bake_mount(m, o, progress);
}

// Writes the level, opens it with the reader and verifies it.
platform::Result<zemt::Level> source2_write_and_load(const fs::path& path, const zemt::Level& level) {
    ZEMT_TRY_VOID(zemt::write_level_file(path, level));
    ZEMT_TRY(zemt::LevelFile file, zemt::LevelFile::open(path));
    ZEMT_TRY(zemt::Level verified, zemt::load_and_verify_level(file));
    (void)verified;
    return zemt::load_level(file);
}

bool source2_has(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// The gameplay entities of de_zemt and dl_zemt in the sim section: slide and
// swing doors, the glass overlay's batch and colliders linked to the pane,
// the mover, the water and hurt volumes, the buy zone and the probe.
void source2_expect_gameplay(const zemt::Level& level) {
    const zemt::Sim& sim = level.sim;
    ASSERT_EQ(sim.doors.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<zemt::Slide>(sim.doors[0].kind));
    EXPECT_TRUE(std::holds_alternative<zemt::Swing>(sim.doors[1].kind));
    EXPECT_TRUE(std::holds_alternative<zemt::Swing>(sim.doors[2].kind));
    ASSERT_EQ(sim.breakables.size(), 2u);
    EXPECT_EQ(sim.breakables[0].kind, zemt::BreakableKind::Glass);
    EXPECT_EQ(sim.movers.size(), 1u);
    ASSERT_EQ(sim.hurt_volumes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<zemt::Damage>(sim.hurt_volumes[0].kind));
    // The pane and its overlay both drawn in batches that break with pane 0.
    std::size_t pane_batches = 0;
    for (const auto& b : level.geometry.batches) pane_batches += b.breakable == std::optional<std::uint32_t>(0) ? 1 : 0;
    EXPECT_GE(pane_batches, 1u);
    EXPECT_TRUE(std::any_of(sim.colliders.begin(), sim.colliders.end(), [](const zemt::Collider& c) {
        return c.breakable == std::optional<std::uint32_t>(0);
    }));
    EXPECT_TRUE(std::any_of(sim.colliders.begin(), sim.colliders.end(), [](const zemt::Collider& c) {
        return c.door == std::optional<std::uint32_t>(0);
    }));
    EXPECT_TRUE(std::any_of(sim.colliders.begin(), sim.colliders.end(), [](const zemt::Collider& c) {
        return c.kind == zemt::ColliderKind::Volume && (c.flags & zemt::collider_flag::water) != 0;
    }));
    EXPECT_TRUE(std::any_of(level.sites.begin(), level.sites.end(),
                            [](const zemt::Site& s) { return s.kind == zemt::SiteKind::Buyzone; }));
    EXPECT_EQ(level.cubemaps.size(), 1u);
}

struct MapCase {
    const char* map;
    bool deadlock;
    zb::BakePreset preset;
    bool kept;  // written to the test levels
};

TEST(LevelsSource2, TheSyntheticInstallsBakeToLevelsThatVerify) {
    platform::testutil::TempDir libraries, scratch;
    const fs::path csgo = zb::source2::test::write_cs2_bake_install(libraries / "cs2");
    const fs::path citadel = zb::source2::test::write_deadlock_bake_install(libraries / "deadlock");
    std::optional<platform::testutil::TempDir> temp;
    const fs::path kept = platform::testutil::test_levels_folder(temp);
    const MapCase cases[] = {
        {"de_zemt", false, zb::BakePreset::Fast, true},
        {"de_zemt", false, zb::BakePreset::Default, false},
        {"de_zemt_pak", false, zb::BakePreset::Fast, false},
        {"dl_zemt", true, zb::BakePreset::Fast, true},
        {"dl_zemt", true, zb::BakePreset::Default, false},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(std::string(c.map) + (c.preset == zb::BakePreset::Fast ? " fast" : " default"));
        auto baked = bake_source2_map(c.deadlock ? citadel : csgo, c.map, c.preset);
        ASSERT_TRUE(baked) << baked.error().to_string();
        const fs::path path = (c.kept ? kept : scratch.path()) / (std::string(c.map) + ".zemt");
        auto level = source2_write_and_load(path, baked->level);
        ASSERT_TRUE(level) << level.error().to_string();
        EXPECT_EQ(level->meta().kind, c.deadlock ? zemt::MapKind::Deadlock : zemt::MapKind::Source2);
        EXPECT_FALSE(level->geometry.batches.empty());
        // The four team spawns (assembly may add free-for-all ones).
        EXPECT_EQ(std::count_if(level->sim.spawns.begin(), level->sim.spawns.end(),
                                [](const zemt::Spawn& s) { return s.kind == zemt::SpawnKind::Team; }),
                  4);
        EXPECT_FALSE(level->geometry.materials.empty());
        EXPECT_FALSE(level->textures.empty());
        // The floor material keeps its normal map and draws opaque with depth
        // writes; the substitute of the missing one draws the same way.
        const auto& mats = level->geometry.materials;
        const auto floor = std::find_if(mats.begin(), mats.end(), [](const zemt::Material& m) { return m.maps.normal.has_value(); });
        ASSERT_NE(floor, mats.end());
        EXPECT_TRUE(floor->kind.depth_write);
        EXPECT_EQ(floor->kind.blend, zemt::BlendMode::Opaque);
        EXPECT_EQ(level->lightmaps.size(), 1u);
        EXPECT_EQ(level->skies.size(), 1u);
        const zb::BakeStats& stats = baked->stats;
        // The missing material and the tool material in the report.
        EXPECT_TRUE(source2_has(stats.unresolved, std::string(zb::source2::test::kSource2FixtureMissing) +
                                                      " (missing material)"));
        ASSERT_TRUE(stats.skipped_shaders.count("not drawn (tools/effects/nodraw)"));
        EXPECT_TRUE(source2_has(stats.skipped_shaders.at("not drawn (tools/effects/nodraw)"),
                                zb::source2::test::kSource2FixtureTool));
        EXPECT_EQ(stats.skipped_faces.at("undrawn material"), 2u);
        EXPECT_EQ(stats.unresolved_models, std::vector<std::string>{});
        if (std::string_view(c.map) != "de_zemt_pak") source2_expect_gameplay(*level);
    }
}

TEST(LevelsSource2, AZoneWithANonFiniteVertexBakesIntoALevelThatOpens) {
    platform::testutil::TempDir libraries, scratch;
    const fs::path csgo = zb::source2::test::write_cs2_bake_install(libraries.path());
    namespace t = zb::source2::test;
    const std::string model = "maps/de_zemt_nan/entities/bomb.vmdl";
    t::Source2MapIn in{.name = "de_zemt_nan"};
    in.files = {{model + "_c", t::s2ent_model({.draw = false,
                                              .hull_points = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {0, 0, 64}, {NAN, 1, 1}}})}};
    in.entities = {t::s2ent_entity({{"classname", "func_bomb_target"}, {"model", model}})};
    for (auto& [name, bytes] : t::source2_map_files(in)) sourcetest::write_file(csgo / name, bytes);
    auto baked = bake_source2_map(csgo, "de_zemt_nan", zb::BakePreset::Fast);
    ASSERT_TRUE(baked) << baked.error().to_string();
    auto level = source2_write_and_load(scratch.path() / "nan.zemt", baked->level);
    ASSERT_TRUE(level) << level.error().to_string();
}

TEST(LevelsSource2, TheSyntheticInstallBakesTheSameOnOneAndEightThreads) {
    platform::testutil::TempDir libraries, scratch;
    const fs::path csgo = zb::source2::test::write_cs2_bake_install(libraries.path());
    zb::testing::expect_same_bake_on_threads(
        [&] { return bake_source2_map(csgo, "de_zemt", zb::BakePreset::Fast); }, {8, 1}, scratch.path());
}

}  // namespace
