// Mounting a bake source: the region check before anything else, the pk3
// layers in request order with the last winning, the refusals of kinds this
// build has no importer for; the level header check, the level opener, file
// stems and the "--map" context.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/jobs_fixture.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"
#include "zemt/level_write.hpp"

namespace zb = zemt::bake;
namespace src = zemt::proto::source;
namespace fs = std::filesystem;
using platform::testutil::TempDir;

namespace {

std::string mount_error(const zemt::proto::Source& s, zb::Options o = zb::options_default()) {
    auto m = zb::mount_source(s, o, {});
    if (m) return "(mounted)";
    return m.error().to_string();
}

TEST(JobsMount, RegionIsCheckedFirst) {
    zb::Options o = zb::options_default();
    o.region = std::array<double, 3>{0.0, 0.0, 512.0};
    const std::string region =
        "--region only works with --valorant and --source2; this frontend would silently bake the whole map";
    EXPECT_EQ(mount_error(src::Pk3{{"/nowhere/at/all"}}, o), region);
    EXPECT_EQ(mount_error(src::Cod4{"/nowhere"}, o), region);
    EXPECT_EQ(mount_error(src::Swbf2{"steam"}, o), region);
    EXPECT_EQ(mount_error(src::Ow2{"/nowhere"}, o), region);
    // Valorant passes the region check and is refused for its importer.
    EXPECT_EQ(mount_error(src::Valorant{"/nowhere", std::nullopt}, o),
              "this build has no valorant importer, so it cannot read --valorant");
}

TEST(JobsMount, KindsWithoutAnImporterAreRefused) {
    const std::pair<zemt::proto::Source, const char*> cases[] = {
        {src::Valorant{"/v", std::nullopt}, "this build has no valorant importer, so it cannot read --valorant"},
        {src::Ow2{"/o"}, "this build has no ow2 importer, so it cannot read --ow2"},
    };
    for (const auto& [source, want] : cases) EXPECT_EQ(mount_error(source), want);
}

TEST(JobsMount, ReflexRefusalsComeFromTheResolver) {
    TempDir dir;
    const std::string missing = (dir / "nothing").string();
    jobstest::write_bytes(dir / "empty" / "readme.txt", std::string_view("no maps here"));
    const std::string empty = (dir / "empty").string();
    const std::pair<zemt::proto::Source, std::string> cases[] = {
        {src::Reflex{{missing}}, "--reflex " + missing + ": " + missing + " is not a directory or a .map file"},
        {src::Reflex{{empty}}, "no .map files under " + empty},
    };
    for (const auto& [source, want] : cases) EXPECT_EQ(mount_error(source), want);
}

TEST(JobsMount, SourceFlagsAndImporters) {
    const std::tuple<zemt::proto::Source, const char*, const char*> cases[] = {
        {src::Pk3{}, "--pk3", "q3"},           {src::Source1{}, "--source", "source"},
        {src::Source2{}, "--source2", "source2"}, {src::Valorant{}, "--valorant", "valorant"},
        {src::Ow2{}, "--ow2", "ow2"},          {src::Apex{}, "--apex", "apex"},
        {src::Cod4{}, "--cod4", "cod4"},       {src::Bo1{}, "--bo1", "bo1"},
        {src::Bo3{}, "--bo3", "bo3"},          {src::Halo2{}, "--halo2", "halo2"},
        {src::Mw2{}, "--mw2", "mw2"},          {src::Reflex{}, "--reflex", "reflex"},
        {src::Swbf2{}, "--swbf2", "swbf2"},
    };
    for (const auto& [source, flag, importer] : cases) {
        EXPECT_EQ(zb::source_flag(source), flag);
        EXPECT_EQ(zb::source_importer(source), importer);
    }
}

TEST(JobsMount, MissingPk3EntryNamesItTwice) {
    TempDir dir;
    const std::string missing = (dir / "no such folder").string();
    EXPECT_EQ(mount_error(src::Pk3{{dir.path().string(), missing}}),
              "--pk3 " + missing + ": no such file or directory: " + missing);
}

TEST(JobsMount, BrokenArchiveFailsBelowItsEntry) {
    TempDir dir;
    jobstest::write_bytes(dir / "base" / "pak0.pk3", std::string_view("not a zip at all"));
    const std::string got = mount_error(src::Pk3{{(dir / "base").string()}});
    EXPECT_EQ(got.rfind("--pk3 " + (dir / "base").string() + ": ", 0), 0u) << got;
}

std::string read_text(const zb::Pk3Vfs& vfs, std::string_view name) {
    auto b = zb::pk3_vfs_read(vfs, name);
    return b ? q3test::to_string(*b) : "(none)";
}

TEST(JobsMount, Pk3LayersInRequestOrderTheExtraFolderWinning) {
    TempDir dir;
    const fs::path game = dir / "baseoa";
    const fs::path extra = dir / "extra";
    jobstest::write_bytes(game / "pak1.pk3", q3test::make_zip({q3test::stored("maps/a.bsp", "game pak1"),
                                                               q3test::stored("scripts/x.shader", "pak1")}));
    jobstest::write_bytes(game / "pak0.pk3", q3test::make_zip({q3test::stored("maps/a.bsp", "game pak0")}));
    jobstest::write_bytes(extra / "zz.pk3", q3test::make_zip({q3test::stored("scripts/x.shader", "extra zip")}));
    jobstest::write_bytes(extra / "maps" / "a.bsp", std::string_view("extra folder"));
    jobstest::write_bytes(game / "levelshots" / "a.tga", std::string_view("game folder"));

    zb::Options o = zb::options_default();
    auto m = zb::mount_source(src::Pk3{{game.string(), extra.string()}}, o, {});
    ASSERT_TRUE(m) << m.error().to_string();
    const zb::Pk3Vfs& vfs = std::get<zb::mount::Pk3>(*m).vfs;
    ASSERT_EQ(vfs.layers.size(), 5u);
    EXPECT_EQ(std::get<zb::Pk3ArchivePtr>(vfs.layers[0])->label, (game / "pak0.pk3").string());
    EXPECT_EQ(std::get<zb::Pk3ArchivePtr>(vfs.layers[1])->label, (game / "pak1.pk3").string());
    EXPECT_EQ(std::get<zb::Pk3DirLayer>(vfs.layers[2]).path, game);
    EXPECT_EQ(std::get<zb::Pk3ArchivePtr>(vfs.layers[3])->label, (extra / "zz.pk3").string());
    EXPECT_EQ(std::get<zb::Pk3DirLayer>(vfs.layers[4]).path, extra);
    EXPECT_EQ(read_text(vfs, "maps/A.BSP"), "extra folder");
    EXPECT_EQ(read_text(vfs, "scripts/x.shader"), "extra zip");
    EXPECT_EQ(read_text(vfs, "levelshots/a.tga"), "game folder");
    EXPECT_EQ(o, zb::options_default());  // a pk3 mount changes no option
}

TEST(JobsMount, Pk3FileIsOneArchiveLayer) {
    TempDir dir;
    const fs::path pk3 = dir / "map-x.pk3";
    jobstest::write_bytes(pk3, q3test::make_zip({q3test::stored("maps/x.bsp", "x")}));
    zb::Options o = zb::options_default();
    auto m = zb::mount_source(src::Pk3{{pk3.string()}}, o, {});
    ASSERT_TRUE(m) << m.error().to_string();
    const auto& layers = std::get<zb::mount::Pk3>(*m).vfs.layers;
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(std::get<zb::Pk3ArchivePtr>(layers[0])->label, pk3.string());
}

std::string header(std::uint32_t version, std::uint64_t identity, bool good_magic = true) {
    std::string h(64, '\0');
    if (good_magic) h.replace(0, 4, "ZEMT");
    else h.replace(0, 4, "ZEMX");
    for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<char>((version >> (8 * i)) & 0xFF);
    for (int i = 0; i < 8; ++i) h[16 + i] = static_cast<char>((identity >> (8 * i)) & 0xFF);
    return h;
}

TEST(JobsMount, LevelHeaderCheck) {
    TempDir dir;
    const fs::path good = dir / "good.zemt";
    jobstest::write_bytes(good, header(0, 0x0123456789ABCDEFull) + "rest is not looked at");
    auto id = zb::open_level_header(good);
    ASSERT_TRUE(id) << id.error().to_string();
    EXPECT_EQ(*id, 0x0123456789ABCDEFull);

    const fs::path v1 = dir / "v1.zemt";
    jobstest::write_bytes(v1, header(1, 5));
    id = zb::open_level_header(v1);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().to_string(), v1.string() + ": `.zemt` version 1, this build reads 0: re-bake the map");

    const fs::path magic = dir / "magic.zemt";
    jobstest::write_bytes(magic, header(0, 5, false));
    id = zb::open_level_header(magic);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().to_string(), magic.string() + ": not a .zemt: bad magic");

    // A short file and a missing one: "read {path}" over the system's error.
    const fs::path short_file = dir / "short.zemt";
    jobstest::write_bytes(short_file, header(0, 5).substr(0, 63));
    const fs::path missing = dir / "missing.zemt";
    for (const fs::path& p : {short_file, missing}) {
        id = zb::open_level_header(p);
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error().chain(), std::vector<std::string>{"read " + p.string()});
        EXPECT_FALSE(id.error().message().empty());
    }
    EXPECT_EQ(zb::open_level_header(missing).error().message(), "No such file or directory");
}

TEST(JobsMount, OpenFileReadsTheTable) {
    TempDir dir;
    const fs::path level = dir / "tiny.zemt";
    ASSERT_TRUE(zemt::write_level_file(level, jobstest::tiny_level()));
    auto f = zb::open_file(level);
    ASSERT_TRUE(f) << f.error().to_string();
    EXPECT_FALSE(f->entries().empty());
    EXPECT_EQ(f->identity(), *zb::open_level_header(level));

    const fs::path missing = dir / "none.zemt";
    auto g = zb::open_file(missing);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().to_string(), "open " + missing.string() + ": No such file or directory");
}

TEST(JobsMount, FileStems) {
    const std::pair<const char*, const char*> cases[] = {
        {"/games/maps/de_test.bsp", "de_test"},
        {"De_Test.BSP", "De_Test"},
        {"lvl.zemt.4120.tmp", "lvl.zemt.4120"},
        {".hidden", ".hidden"},
        {"dir/.hidden", ".hidden"},
        {"noext", "noext"},
        {"trailing.", "trailing"},
        {"a..b", "a."},
        {"dir/", "dir"},
        {"/", ""},
        {"", ""},
        {"maps/..", ""},
        {"\xFF" "x.bsp", "\xEF\xBF\xBD" "x"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(zb::file_stem_text(path), want) << path;
}

TEST(JobsMount, MapOptionContext) {
    EXPECT_EQ(zb::with_map_option_context(platform::Error("cannot mount"), "de_x.bsp").to_string(),
              "--map de_x.bsp: cannot mount");
    platform::Result<int> ok = 3;
    EXPECT_EQ(*zb::with_map_option_context(ok, "m"), 3);
    platform::Result<int> bad = platform::fail("boom");
    EXPECT_EQ(zb::with_map_option_context(bad, "m").error().to_string(), "--map m: boom");
}

}  // namespace
