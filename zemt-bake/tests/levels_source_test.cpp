// The synthetic Source installs mounted as `zemt bake --source` mounts them
// and their map baked with the fast preset into levels that the level
// reader opens and verifies, kept as source-css.zemt, source-tf2.zemt and
// source-csgo.zemt in the folder ZEMT_TEST_LEVELS names (a temporary folder
// without it) for the diagnostics and dump tests; the map named by its path;
// and the same level on one and eight threads.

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
#include "zemt-bake/tests/source_install_writer.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace levels_source_cases {

namespace zb = zemt::bake;
namespace fs = std::filesystem;
using platform::testutil::TempDir;

fs::path levels_folder(std::optional<TempDir>& temp) {
    fs::path folder;
    if (const char* env = std::getenv("ZEMT_TEST_LEVELS"); env && *env) {
        folder = env;
    } else {
        temp.emplace();
        folder = temp->path();
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

std::vector<std::string> paths_of(const fs::path& root, std::initializer_list<const char*> folders) {
    std::vector<std::string> out;
    for (const char* f : folders) out.push_back((root / f).string());
    return out;
}

platform::Result<zb::BakedLevel> bake_paths(std::vector<std::string> paths, std::string map,
                                            zb::BakePreset preset = zb::BakePreset::Fast) {
    zb::Options options;
    zb::apply_preset(options, preset);
    options.map = std::move(map);
    ZEMT_TRY(zb::Mount mount, zb::mount_source(zemt::proto::source::Source1{std::move(paths)}, options, {}));
    zb::NoProgress progress;
    return zb::bake_mount(mount, options, progress);
}

bool has_note(const zb::BakeStats& stats, std::string_view note) {
    return std::find(stats.notes.begin(), stats.notes.end(), note) != stats.notes.end();
}

zemt::Level open_written(const fs::path& path, const zb::BakedLevel& baked) {
    auto wrote = zemt::write_level_file(path, baked.level);
    EXPECT_TRUE(wrote) << wrote.error().to_string();
    auto file = zemt::LevelFile::open(path);
    EXPECT_TRUE(file) << file.error().to_string();
    if (!file) return {};
    auto level = zemt::load_and_verify_level(*file);
    EXPECT_TRUE(level) << level.error().to_string();
    return level ? std::move(*level) : zemt::Level{};
}

TEST(LevelsSource, TheSyntheticInstallsBakeToLevelsThatVerify) {
    TempDir install;
    sourceinstall::write_css_install(install / "css");
    sourceinstall::write_tf2_install(install / "tf2");
    sourceinstall::write_csgo_install(install / "csgo");
    std::optional<TempDir> temp;
    const fs::path folder = levels_folder(temp);

    // The mount lists the map of the loose maps folder.
    zb::Options list_options;
    auto mount = zb::mount_source(zemt::proto::source::Source1{paths_of(install / "css", {"hl2", "cstrike"})},
                                  list_options, {});
    ASSERT_TRUE(mount) << mount.error().to_string();
    EXPECT_EQ(zb::list_mount_maps(*mount), (std::vector<std::string>{"de_fixture"}));

    const struct {
        const char* install;
        std::initializer_list<const char*> folders;
        const char* level;
        zemt::MapKind kind;
        const char* game;
        float bloom;
    } games[] = {
        {"css", {"hl2", "cstrike"}, "source-css.zemt", zemt::MapKind::Css, "game: css", 1.0f},
        {"tf2", {"tf"}, "source-tf2.zemt", zemt::MapKind::Tf2, "game: tf2", 1.0f},
        {"csgo", {"csgo"}, "source-csgo.zemt", zemt::MapKind::Csgo, "game: csgo", 2.5f},
    };
    for (const auto& g : games) {
        SCOPED_TRACE(g.install);
        auto baked = bake_paths(paths_of(install / g.install, g.folders), "de_fixture");
        ASSERT_TRUE(baked) << baked.error().to_string();
        EXPECT_TRUE(has_note(baked->stats, g.game)) << ::testing::PrintToString(baked->stats.notes);
        EXPECT_TRUE(has_note(baked->stats, "1 model doors swing on the use key, 0 locked or open baked where they stand"));
        EXPECT_TRUE(has_note(baked->stats, "1 detail models and 1 detail sprites from detail/detailsprites, kept at "
                                           "every distance"))
            << ::testing::PrintToString(baked->stats.notes);
        EXPECT_TRUE(has_note(baked->stats, "1 static props collide as convex hulls"));
        EXPECT_TRUE(has_note(baked->stats, "1 dynamic props baked static (1 ride a door, 0 of them animated by it, 0 "
                                           "parented to movers left out, 0 left out as disabled or removed by round "
                                           "logic)"))
            << ::testing::PrintToString(baked->stats.notes);
        EXPECT_TRUE(has_note(baked->stats, "no env_tonemap_controller: the engine's own exposure bounds"));
        EXPECT_TRUE(has_note(baked->stats, "maps/de_fixture.nav: 3 places over 3 areas, as 3 boxes"));
        EXPECT_TRUE(has_note(baked->stats, "1 overlays baked as decals (0 with no face to clip to, 0 dropped for "
                                           "missing their own faces)"))
            << ::testing::PrintToString(baked->stats.notes);
        EXPECT_TRUE(has_note(baked->stats, "1 infodecals laid on the world (0 with no surface in reach, 0 whose "
                                           "texture has no size, 0 named and left for an input)"));
        const zemt::Level level = open_written(folder / g.level, *baked);
        EXPECT_EQ(level.meta().kind, g.kind);
        EXPECT_EQ(level.meta().title, "Fixture");
        EXPECT_FALSE(level.geometry.batches.empty());
        // The brush door and the model door; the physics props share one model.
        EXPECT_EQ(level.sim.doors.size(), 2u);
        EXPECT_EQ(level.props.models.size(), 1u);
        EXPECT_EQ(level.props.props.size(), 2u);
        EXPECT_FALSE(level.sim.colliders.empty());
        EXPECT_FALSE(level.sim.spawns.empty());
        ASSERT_FALSE(level.lighting.profiles.empty());
        const zemt::LightingProfile& profile = level.lighting.profiles[0];
        ASSERT_TRUE(profile.post.has_value());
        EXPECT_EQ(profile.post->bloom_exponent, g.bloom);
        EXPECT_EQ(profile.post->gamma, 2.2f);
        EXPECT_EQ(profile.fog_mode, zemt::FogMode::Linear);
        EXPECT_TRUE(profile.sky.has_value());
        // The tool is left out under its reason, the missing texture named.
        const auto tools = baked->stats.skipped_shaders.find("not drawn (nodraw/clip/hint/trigger)");
        ASSERT_NE(tools, baked->stats.skipped_shaders.end());
        EXPECT_NE(std::find(tools->second.begin(), tools->second.end(), "tools/toolsnodraw"), tools->second.end());
        EXPECT_EQ(baked->stats.unresolved, (std::vector<std::string>{"fixture/missing (wanted fixture/gone.vtf)"}));
    }

    // The default preset, with the post passes, bakes it too.
    auto full = bake_paths(paths_of(install / "css", {"hl2", "cstrike"}), "de_fixture", zb::BakePreset::Default);
    ASSERT_TRUE(full) << full.error().to_string();
    TempDir scratch;
    open_written(scratch / "full.zemt", *full);
}

TEST(LevelsSource, TheMapNamedByItsPathAndTheWarningsOfTheBake) {
    TempDir install;
    sourceinstall::write_css_install(install.path());
    const fs::path bsp = install / "cstrike" / "maps" / "de_fixture.bsp";
    auto baked = bake_paths(paths_of(install.path(), {"hl2"}), bsp.string());
    ASSERT_TRUE(baked) << baked.error().to_string();
    EXPECT_EQ(baked->level.name(), "de_fixture");
    EXPECT_TRUE(has_note(baked->stats, "game: css"));

    // A map option ending in another case is a name, not a path.
    auto upper = bake_paths(paths_of(install.path(), {"hl2", "cstrike"}), (install / "cstrike/maps/DE_FIXTURE.BSP").string());
    ASSERT_FALSE(upper);
    EXPECT_NE(upper.error().to_string().find("is not in the search path"), std::string::npos)
        << upper.error().to_string();

    // A path that is not there is refused under its word.
    zb::Options options;
    auto missing = zb::mount_source(zemt::proto::source::Source1{{(install / "nothing").string()}}, options, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "--source " + (install / "nothing").string() +
                                               ": no such file or directory: " + (install / "nothing").string());
}

TEST(LevelsSource, TheSyntheticInstallBakesTheSameOnOneAndEightThreads) {
    TempDir install;
    sourceinstall::write_css_install(install.path());
    TempDir scratch;
    std::vector<std::vector<std::byte>> files;
    std::vector<std::vector<std::string>> notes;
    for (unsigned threads : {1u, 8u}) {
        std::optional<platform::Result<zb::BakedLevel>> baked;
        platform::pool::with_threads(threads, [&] {
            baked.emplace(bake_paths(paths_of(install.path(), {"hl2", "cstrike"}), "de_fixture"));
        });
        ASSERT_TRUE(*baked) << (*baked).error().to_string();
        (*baked)->level.meta().created_unix = 0;
        const fs::path path = scratch / fmt::format("{}.zemt", threads);
        ASSERT_TRUE(zemt::write_level_file(path, (*baked)->level));
        auto bytes = platform::read_file(path, 1ull << 32);
        ASSERT_TRUE(bytes);
        files.push_back(std::move(*bytes));
        notes.push_back((*baked)->stats.notes);
    }
    EXPECT_TRUE(files[0] == files[1]) << "the bake on one thread differs from the bake on eight";
    EXPECT_EQ(notes[0], notes[1]);
}

}  // namespace levels_source_cases
