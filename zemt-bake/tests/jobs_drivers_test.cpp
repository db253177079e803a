// Level finishing (the symbols record stamped with the generator, the options
// text and hash, the creation time and the report lists; the level's own
// metadata given the same generator and time) and the Quake III map list.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/tests/jobs_fixture.hpp"
#include "zemt-bake/tests/openarena_maps.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;
using platform::testutil::TempDir;

namespace {

TEST(JobsFinish, StampsTheSymbolsAndTheLevel) {
    zb::BakeStats stats("q3dm17");
    stats.skipped_faces = {{"sky", 4}, {"nodraw", 2}};
    stats.skipped_shaders = {{"broken", {"textures/a", "textures/b"}}};
    stats.dropped_entities = {{"func_group", 3}};
    stats.unresolved = {"textures/missing"};
    stats.unresolved_models = {"models/gone.md3"};
    stats.notes = {"a note"};
    zemt::Level level = jobstest::tiny_level();
    level.meta().kind = zemt::MapKind::Q3;
    zemt::symbols::Symbols sym;
    sym.level.name = "q3dm17";
    sym.tri_runs = {{0, 1, 0}};
    sym.report.notes = {"replaced"};
    sym.bake.generator = "old";

    const zb::Options options = zb::options_default();
    zb::finish_level(stats, options, level, sym, 1'700'000'123'999'999'999);

    const auto& s = stats.symbols;
    EXPECT_EQ(s.bake.generator, "zemt-bake 0.12.0");
    EXPECT_EQ(s.bake.options, zb::options_text(options));
    EXPECT_EQ(s.bake.options_hash, 0xD5734019F8C5DB5Cull);
    EXPECT_EQ(s.bake.created_unix, 1'700'000'123u);
    EXPECT_EQ(s.bake.kind, zemt::MapKind::Q3);
    EXPECT_EQ(s.level.name, "q3dm17");
    EXPECT_EQ(s.tri_runs.size(), 1u);
    const std::map<std::string, std::uint32_t> faces = {{"nodraw", 2}, {"sky", 4}};
    EXPECT_EQ(s.report.skipped_faces, faces);
    EXPECT_EQ(s.report.skipped_shaders, stats.skipped_shaders);
    EXPECT_EQ(s.report.dropped_entities, (std::map<std::string, std::uint32_t>{{"func_group", 3}}));
    EXPECT_EQ(s.report.unresolved, stats.unresolved);
    EXPECT_EQ(s.report.unresolved_models, stats.unresolved_models);
    EXPECT_EQ(s.report.notes, std::vector<std::string>{"a note"});
    EXPECT_EQ(level.meta().generator, "zemt-bake 0.12.0");
    EXPECT_EQ(level.meta().created_unix, 1'700'000'123u);
    EXPECT_EQ(level.sim.name, "tiny");  // nothing else of the level changes
}

TEST(JobsFinish, CreationTimeInWholeSeconds) {
    const std::pair<std::int64_t, std::uint64_t> cases[] = {
        {0, 0},
        {999'999'999, 0},
        {1'000'000'000, 1},
        {-1, 0},
        {-1'000'000'000'000'000'000, 0},
        {9'223'372'036'854'775'807, 9'223'372'036},
    };
    for (const auto& [ns, want] : cases) {
        EXPECT_EQ(zb::unix_seconds(ns), want) << ns;
        zb::BakeStats stats("m");
        zemt::Level level;
        zb::finish_level(stats, zb::options_default(), level, {}, ns);
        EXPECT_EQ(stats.symbols.bake.created_unix, want);
        EXPECT_EQ(level.meta().created_unix, want);
    }
}

TEST(JobsFinish, SameOptionsSameHashAnyChangeAnother) {
    zb::Options a = zb::options_default();
    zb::Options b = zb::options_default();
    zb::BakeStats sa("m"), sb("m");
    zemt::Level la, lb;
    zb::finish_level(sa, a, la, {}, 0);
    zb::finish_level(sb, b, lb, {}, 5'000'000'000);
    EXPECT_EQ(sa.symbols.bake.options, sb.symbols.bake.options);
    EXPECT_EQ(sa.symbols.bake.options_hash, sb.symbols.bake.options_hash);
    EXPECT_EQ(sb.symbols.bake.created_unix, 5u);
    // An option no Quake III bake reads still changes the hash.
    b.ow2_light_scale = 41.0f;
    zb::finish_level(sb, b, lb, {}, 0);
    EXPECT_NE(sa.symbols.bake.options_hash, sb.symbols.bake.options_hash);
}

TEST(JobsFinish, NowIsTheWallClock) {
    zb::BakeStats stats("m");
    zemt::Level level;
    const std::uint64_t before = zb::unix_seconds(platform::now_unix_ns());
    zb::finish_level(stats, zb::options_default(), level, {});
    const std::uint64_t after = zb::unix_seconds(platform::now_unix_ns());
    EXPECT_GE(stats.symbols.bake.created_unix, before);
    EXPECT_LE(stats.symbols.bake.created_unix, after);
}

TEST(JobsQ3Maps, KeysInMapsOnlyInByteOrderEachOnce) {
    TempDir dir;
    const fs::path game = dir / "game";
    for (const char* name : {"maps/q3dm17.bsp", "maps/Q3DM2.bsp", "maps/q3dm10.bsp", "maps/sub/test.bsp",
                             "maps/.bsp", "levels/x.bsp", "maps/readme.txt", "maps/x.bspz"})
        jobstest::write_bytes(game / name, std::string_view("x"));
    jobstest::write_bytes(dir / "a.pk3", q3test::make_zip({q3test::stored("maps/q3dm17.bsp", "z"),
                                                           q3test::stored("maps/oa_x.bsp", "z"),
                                                           q3test::stored("bsp", "z")}));
    auto vfs = zb::pk3_vfs_mount(std::vector<fs::path>{game, dir / "a.pk3"});
    ASSERT_TRUE(vfs) << vfs.error().to_string();
    q3test::LogCapture log;
    const auto maps = zb::list_q3_maps(*vfs);
    EXPECT_EQ(maps, (std::vector<std::string>{"oa_x", "q3dm10", "q3dm17", "q3dm2"}));
    const std::vector<std::string> warnings = {
        "zemt_bake::bake levels/x.bsp is a .bsp outside maps/; not offered as a map",
        "zemt_bake::bake maps/.bsp is a .bsp outside maps/; not offered as a map",
        "zemt_bake::bake maps/sub/test.bsp is a .bsp outside maps/; not offered as a map",
    };
    EXPECT_EQ(log.lines, warnings);
}

TEST(JobsQ3Maps, NoMapsGiveAnEmptyList) {
    TempDir dir;
    auto vfs = zb::pk3_vfs_mount(std::vector<fs::path>{dir.path()});
    ASSERT_TRUE(vfs);
    EXPECT_TRUE(zb::list_q3_maps(*vfs).empty());
}

TEST(JobsQ3Maps, OpenArenaBaseFolder) {
    const fs::path baseoa = zb::testing::openarena_folder() / "baseoa";
    if (!fs::is_directory(baseoa)) ZEMT_NEEDS_INSTALL("no OpenArena data under " << baseoa.string());
    auto vfs = zb::pk3_vfs_mount(std::vector<fs::path>{baseoa});
    ASSERT_TRUE(vfs) << vfs.error().to_string();
    q3test::LogCapture log;
    const auto maps = zb::list_q3_maps(*vfs);
    EXPECT_EQ(maps.size(), 85u);
    EXPECT_TRUE(std::is_sorted(maps.begin(), maps.end()));
    EXPECT_EQ(std::adjacent_find(maps.begin(), maps.end()), maps.end());
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    ASSERT_FALSE(maps.empty());
    EXPECT_NE(std::find(maps.begin(), maps.end(), "oa_dm1"), maps.end());
}

}  // namespace
