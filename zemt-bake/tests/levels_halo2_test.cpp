// The synthetic Halo 2 install mounted as `zemt bake --halo2` mounts it: its
// maps listed in byte order, "fixture_a" baked with the fast and the default
// preset into a level that the level reader opens and verifies, kept as
// halo2_fixture_a.zemt in the folder ZEMT_TEST_LEVELS names (a temporary
// folder without it) for the diagnostics and dump tests: the four starts
// among its spawns, the red, blue and "A" sites, the kill volumes, the sky,
// a light grid in the lightmaps' encoding, the fog, the props and the notes
// in their order. A bake on one thread writes the same file but for the
// creation time; a map that is not there is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/testing.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/halo2_install_writer.hpp"
#include "zemt-bake/tests/levels_same_bake.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;

namespace {

platform::Result<zb::BakedLevel> bake_halo2_install(const fs::path& root, const std::string& map,
                                                    zb::BakePreset preset) {
    zb::Options options;
    zb::apply_preset(options, preset);
    options.map = map;
    ZEMT_TRY(zb::Mount mount, zb::mount_source(zemt::proto::source::Halo2{root.string()}, options, {}));
    zb::NoProgress progress;
    return zb::bake_mount(mount, options, progress);
}

platform::Result<zemt::Level> write_and_open_halo2(const fs::path& path, const zemt::Level& level) {
    ZEMT_TRY_VOID(zemt::write_level_file(path, level));
    ZEMT_TRY(zemt::LevelFile file, zemt::LevelFile::open(path));
    return zemt::load_and_verify_level(file);
}

}  // namespace

TEST(LevelsHalo2, TheSyntheticInstallBakesToALevelThatVerifies) {
    platform::testutil::TempDir dir;
    const halo2test::Halo2Install install = halo2test::write_halo2_install(dir.path());
    std::optional<platform::testutil::TempDir> temp;
    const fs::path folder = platform::testutil::test_levels_folder(temp);

    zb::Options list_options;
    auto mount = zb::mount_source(zemt::proto::source::Halo2{install.root.string()}, list_options, {});
    ASSERT_TRUE(mount) << mount.error().to_string();
    EXPECT_EQ(zb::list_mount_maps(*mount), halo2test::kInstallMaps);

    for (const zb::BakePreset preset : {zb::BakePreset::Fast, zb::BakePreset::Default}) {
        const bool fast = preset == zb::BakePreset::Fast;
        SCOPED_TRACE(fast ? "fast" : "default");
        auto baked = bake_halo2_install(install.root, "fixture_a", preset);
        ASSERT_TRUE(baked) << baked.error().to_string();
        const fs::path path = fast ? folder / "halo2_fixture_a.zemt" : dir / "default.zemt";
        auto level = write_and_open_halo2(path, baked->level);
        ASSERT_TRUE(level) << level.error().to_string();
        EXPECT_EQ(level->meta().kind, zemt::MapKind::Halo2);
        EXPECT_FALSE(level->geometry.batches.empty());

        std::size_t starts = 0;
        for (const zemt::Spawn& s : level->sim.spawns) starts += s.kind == zemt::SpawnKind::Deathmatch ? 1 : 0;
        if (fast) {
            EXPECT_EQ(starts, 4u);
        } else {
            EXPECT_GE(starts, 4u);
        }
        std::vector<std::string> sites;
        for (const zemt::Site& s : level->sites) sites.push_back(s.name);
        for (const char* name : {"red", "blue", "A"})
            EXPECT_NE(std::find(sites.begin(), sites.end(), name), sites.end()) << name;
        EXPECT_EQ(level->sim.hurt_volumes.size(), 2u);
        EXPECT_FALSE(level->skies.empty());
        ASSERT_TRUE(level->lighting.light_grid);
        EXPECT_EQ(level->lighting.light_grid->encoding, zemt::LightmapEncoding::Gamma8);
        ASSERT_FALSE(level->lighting.profiles.empty());
        const zemt::LightingProfile& profile = level->lighting.profiles.front();
        EXPECT_EQ(profile.fog_max, 1.0f);  // a density of 2.5 held at 1
        ASSERT_TRUE(profile.fog_start && profile.fog_end);
        EXPECT_FLOAT_EQ(*profile.fog_start, 10.0f * 97.536f);
        EXPECT_FLOAT_EQ(*profile.fog_end, 200.0f * 97.536f);
        EXPECT_TRUE(profile.sun);

        const zb::BakeStats& stats = baked->stats;
        EXPECT_EQ(stats.props, 2u);
        EXPECT_EQ(stats.prop_models, 1u);
        EXPECT_EQ(stats.source_faces, 3u);
        EXPECT_EQ(stats.source_lightmaps, 2u);
        EXPECT_TRUE(stats.unresolved.empty()) << ::testing::PrintToString(stats.unresolved);
        EXPECT_TRUE(stats.skipped_shaders.empty());
        EXPECT_EQ(stats.sky_shaders, (std::vector<std::string>{"sky/fixture_a/shaders/clouds", "sky/fixture_a/shaders/haze"}));
        const std::vector<std::string> importer_notes = {
            "lightmap incident direction: 128 of 128 texels on 2 pages, from 14 vertices (0 without the stream)",
            "collision: 2 hulls from the structure BSP, 2 from instanced geometry",
            "1 bombsite boxes: A (red)",
            "2 flag boxes: red (red), blue (blue)",
            "2 kill volumes from 3 trigger volumes, 0 outside this BSP, 0 disagree with the kill list",
            "1 scenery meshes placed",
            "2 scenery placements sit outside this structure BSP and were left out",
            "sun from the sky tag, power 2.50",
            "light grid 23x1x8 at 128 units: 100% of cells stand over a lightmapped floor, sun visibility traced",
        };
        ASSERT_GE(stats.notes.size(), importer_notes.size());
        EXPECT_EQ(std::vector<std::string>(stats.notes.begin(), stats.notes.begin() + importer_notes.size()),
                  importer_notes);
        if (fast) {  // and the --no-post line
            EXPECT_EQ(stats.notes.size(), importer_notes.size() + 1);
        }
    }
}

TEST(LevelsHalo2, TheSyntheticInstallBakesTheSameOnOneThread) {
    platform::testutil::TempDir dir, scratch;
    const halo2test::Halo2Install install = halo2test::write_halo2_install(dir.path());
    zb::testing::expect_same_bake_on_threads(
        [&] { return bake_halo2_install(install.root, "fixture_a", zb::BakePreset::Fast); }, {0, 1}, scratch.path());
}

// A damaged map whose lit floor has a vertex with a lightmap coordinate that
// is no number, or infinitely far off the page, still bakes into a level
// that verifies: that corner takes no incident-light sample and the
// triangles it belongs to paint no texel, the rest of the page as before.
TEST(LevelsHalo2, ALightmapCoordinateThatIsNotFiniteTakesNoSample) {
    for (const float u : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(u);
        platform::testutil::TempDir dir;
        const halo2test::Halo2Install install = halo2test::write_halo2_install(dir.path(), u);
        auto baked = bake_halo2_install(install.root, "fixture_a", zb::BakePreset::Fast);
        ASSERT_TRUE(baked) << baked.error().to_string();
        auto level = write_and_open_halo2(dir / "damaged.zemt", baked->level);
        ASSERT_TRUE(level) << level.error().to_string();
        EXPECT_FALSE(level->geometry.batches.empty());
        // The second cluster's quad, the only one over page 1, is two
        // triangles that both hold vertex 0: its 64 texels are painted by
        // neither.
        const auto& notes = baked->stats.notes;
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes[0], "lightmap incident direction: 64 of 128 texels on 2 pages, from 14 vertices (0 without the stream)");
    }
}

TEST(LevelsHalo2, AMapTheInstallDoesNotHoldIsRefused) {
    platform::testutil::TempDir dir;
    const halo2test::Halo2Install install = halo2test::write_halo2_install(dir.path());
    auto baked = bake_halo2_install(install.root, "fixture_b", zb::BakePreset::Fast);
    ASSERT_FALSE(baked);
    EXPECT_FALSE(baked.error().to_string().empty());
}
