// The synthetic Star Wars Battlefront II install mounted as `zemt bake
// --swbf2` mounts it: its maps listed in the map table's byte order, each
// baked with the fast preset into a level that the level reader opens and
// verifies, kept as swbf2-<map>.zemt in the folder ZEMT_TEST_LEVELS names (a
// temporary folder without it) for the diagnostics and dump tests; the
// second map's command post at a position that is not a number and its
// label of 100 bytes mended on the way. The default preset bakes too, and a
// bake on one thread writes the same file but for the creation time.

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
#include "zemt-bake/tests/levels_same_bake.hpp"
#include "zemt-bake/tests/swbf2_install_writer.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;

namespace {

platform::Result<zb::BakedLevel> bake_synthetic(const fs::path& root, const std::string& map, zb::BakePreset preset,
                                                const std::string& mode = "conquest") {
    zb::Options options;
    zb::apply_preset(options, preset);
    options.map = map;
    options.swbf2_mode = mode;
    ZEMT_TRY(zb::Mount mount, zb::mount_source(zemt::proto::source::Swbf2{root.string()}, options, {}));
    zb::NoProgress progress;
    return zb::bake_mount(mount, options, progress);
}

platform::Result<zemt::Level> write_and_open(const fs::path& path, const zemt::Level& level) {
    ZEMT_TRY_VOID(zemt::write_level_file(path, level));
    ZEMT_TRY(zemt::LevelFile file, zemt::LevelFile::open(path));
    return zemt::load_and_verify_level(file);
}

}  // namespace

TEST(LevelsSwbf2, TheSyntheticInstallBakesToLevelsThatVerify) {
    platform::testutil::TempDir install;
    swbf2test::write_synthetic_install(install.path());
    std::optional<platform::testutil::TempDir> temp;
    const fs::path folder = platform::testutil::test_levels_folder(temp);

    zb::Options list_options;
    auto mount = zb::mount_source(zemt::proto::source::Swbf2{install.path().string()}, list_options, {});
    ASSERT_TRUE(mount) << mount.error().to_string();
    EXPECT_EQ(zb::list_mount_maps(*mount), swbf2test::synthetic_maps());

    for (const std::string& map : swbf2test::synthetic_maps()) {
        SCOPED_TRACE(map);
        auto baked = bake_synthetic(install.path(), map, zb::BakePreset::Fast);
        ASSERT_TRUE(baked) << baked.error().to_string();
        auto level = write_and_open(folder / ("swbf2-" + map + ".zemt"), baked->level);
        ASSERT_TRUE(level) << level.error().to_string();
        EXPECT_EQ(level->meta().kind, zemt::MapKind::Swbf2);
        EXPECT_FALSE(level->geometry.batches.empty());
        EXPECT_EQ(level->props.props.size(), 5u) << "two huts, two trees and a rock";
        std::set<zemt::ColliderKind> kinds;
        for (const zemt::Collider& c : level->sim.colliders) kinds.insert(c.kind);
        EXPECT_TRUE(kinds.contains(zemt::ColliderKind::Prop)) << "primitive hulls";
        EXPECT_TRUE(kinds.contains(zemt::ColliderKind::Mesh)) << "collision mesh pieces";
        EXPECT_TRUE(kinds.contains(zemt::ColliderKind::Patch)) << "terrain quads";
        std::size_t team_spawns = 0;
        for (const zemt::Spawn& s : level->sim.spawns) team_spawns += s.kind == zemt::SpawnKind::Team && s.team ? 1 : 0;
        EXPECT_EQ(team_spawns, 4u);
        ASSERT_GE(level->sites.size(), 2u);
        EXPECT_EQ(level->sites[0].name, "North post");
        EXPECT_EQ(level->sites[0].kind, zemt::SiteKind::Capture);
        EXPECT_EQ(level->sites[0].team, "1");
        const zb::BakeStats& stats = baked->stats;
        EXPECT_EQ(stats.props, 5u);
        EXPECT_EQ(stats.prop_models, 3u);
        ASSERT_FALSE(stats.notes.empty());
        EXPECT_EQ(stats.notes[0], fmt::format("mode layer {:#010x} of conquest, ctf", swbf2test::name_hash(map + "_conquest")));
        EXPECT_EQ(stats.notes[3], "5 placements of 5 classes across 3 world layers; 22 solids");
        if (map == "syn2") {
            // The post at a position that is not a number is left out, the long label cut.
            ASSERT_EQ(level->sites.size(), 3u);
            EXPECT_EQ(level->sites[2].name, std::string(64, 'L'));
            EXPECT_NE(std::find(stats.notes.begin(), stats.notes.end(), "1 sites left out: non-finite bound (\"cp_nowhere\")"),
                      stats.notes.end());
        } else {
            EXPECT_EQ(level->sites.size(), 2u);
        }
    }

    // The default preset, and the ctf layer.
    auto full = bake_synthetic(install.path(), "syn1", zb::BakePreset::Default, "CTF");
    ASSERT_TRUE(full) << full.error().to_string();
    auto level = write_and_open(install.path() / "full.zemt", full->level);
    ASSERT_TRUE(level) << level.error().to_string();
    ASSERT_EQ(level->sites.size(), 2u);
    EXPECT_EQ(level->sites[0].kind, zemt::SiteKind::Flag);
}

TEST(LevelsSwbf2, TheSyntheticInstallBakesTheSameOnOneThread) {
    platform::testutil::TempDir install, scratch;
    swbf2test::write_synthetic_install(install.path());
    zb::testing::expect_same_bake_on_threads(
        [&] { return bake_synthetic(install.path(), "syn1", zb::BakePreset::Fast); }, {0, 1}, scratch.path());
}

TEST(LevelsSwbf2, RefusalsOfTheMountAndTheDriver) {
    platform::testutil::TempDir install;
    swbf2test::write_synthetic_install(install.path());
    // A folder without the game, and "steam" in another letter case (a path
    // like any other): the finder's error below the switch and the path.
    for (const std::string& path : {(install / "nothing").string(), std::string("Steam")}) {
        zb::Options options;
        auto mount = zb::mount_source(zemt::proto::source::Swbf2{path}, options, {});
        ASSERT_FALSE(mount) << path;
        const auto chain = mount.error().chain();
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain.front(), "--swbf2 " + path);
    }
    // A map the install does not hold.
    auto baked = bake_synthetic(install.path(), "syn9", zb::BakePreset::Fast);
    ASSERT_FALSE(baked);
    EXPECT_EQ(baked.error().to_string(),
              "syn9: no such map under " + (install / "GameData" / "data" / "_lvl_pc").string() +
                  ". `zemt list --swbf2 <dir>` names the ones there are");
}
