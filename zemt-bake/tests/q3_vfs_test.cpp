// The layered file system: key rules, folder walks, layer order and warnings.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/log.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;
using namespace q3test;

namespace {

void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(platform::write_file_atomic(p, platform::testutil::as_bytes(text)));
}
void write(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(platform::write_file_atomic(p, b));
}

std::string read_text(const zb::Pk3Vfs& vfs, std::string_view name) {
    auto r = zb::pk3_vfs_read(vfs, name);
    return r ? to_string(*r) : std::string("<none>");
}

zb::Pk3Vfs mount(std::vector<fs::path> paths) {
    auto v = zb::pk3_vfs_mount(paths);
    EXPECT_TRUE(v) << v.error().to_string();
    return v ? std::move(*v) : zb::Pk3Vfs{};
}

}  // namespace

TEST(Q3Vfs, CleanSlashesAndKeys) {
    struct Case {
        const char* in;
        const char* clean;
    } cases[] = {
        {"models\\mapobjects\\x.md3", "models/mapobjects/x.md3"},
        {"/textures/a.tga", "textures/a.tga"},
        {"a//b", "a/b"},
        {"a/./b", "a/b"},
        {"a/../b", "b"},
        {"../../a", "a"},
        {"a/b/", "a/b/"},
        {"a//b/", "a/b"},
        {"", ""},
        {"///", ""},
        {"a\\..\\..\\b\\.", "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(zb::clean_slashes(c.in), c.clean) << c.in;
    EXPECT_EQ(zb::vfs_key("Textures\\Base\\Wall.TGA"), "textures/base/wall.tga");
    EXPECT_EQ(zb::vfs_key("\xC3\x89t\xC3\xA9/A.TGA"), "\xC3\x89t\xC3\xA9/a.tga");  // É keeps its case
}

TEST(Q3Vfs, WalkFilesIsDepthFirstAndSurvivesLinkCycles) {
    platform::testutil::TempDir dir;
    write(dir / "scripts/a.shader", "a");
    write(dir / "scripts/Sub/B.SHADER", "b");
    write(dir / "maps/x.bsp", "x");
    fs::create_symlink(dir.path(), dir / "scripts/Sub/loop");  // back to the root
    fs::create_symlink(dir / "scripts", dir / "again");       // a second way into one folder
    std::vector<std::string> keys;
    zb::walk_files(dir.path(), dir.path(), [](std::string_view k) { return k.ends_with(".shader"); }, keys);
    std::sort(keys.begin(), keys.end());
    // Each folder is entered once, whichever way the walk reached it first.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[0] == "again/a.shader" || keys[0] == "scripts/a.shader") << keys[0];
    EXPECT_TRUE(keys[1].ends_with("sub/b.shader")) << keys[1];

    // A sub-folder walked against the root keeps root-relative keys.
    keys.clear();
    zb::walk_files(dir.path(), dir / "maps", [](std::string_view) { return true; }, keys);
    EXPECT_EQ(keys, std::vector<std::string>{"maps/x.bsp"});
    keys.clear();
    zb::walk_files(dir.path(), dir / "missing", [](std::string_view) { return true; }, keys);
    EXPECT_TRUE(keys.empty());
}

TEST(Q3Vfs, LaterLayersWinAndLooseFilesBeatTheirArchives) {
    platform::testutil::TempDir dir;
    const auto game = dir / "game";
    write(game / "pak0.pk3", make_zip({stored("scripts/x.shader", "pak0"), stored("only0.txt", "zero")}));
    write(game / "pak1.pk3", make_zip({deflated("Scripts/X.shader", "pak1"), stored("maps/m.bsp", "pak1 map")}));
    write(game / "readme.txt", "not an archive");
    auto vfs = mount({game});
    ASSERT_EQ(vfs.layers.size(), 3u);  // pak0, pak1, the folder
    EXPECT_EQ(read_text(vfs, "scripts/x.shader"), "pak1");
    EXPECT_EQ(read_text(vfs, "ONLY0.TXT"), "zero");
    EXPECT_EQ(read_text(vfs, "nothing.txt"), "<none>");

    // A loose copy in the same folder beats both archives, found by key
    // although its name differs in case.
    write(game / "Scripts/X.Shader", "loose");
    vfs = mount({game});
    EXPECT_EQ(read_text(vfs, "scripts\\x.shader"), "loose");

    // An extra map folder after the game wins over everything before it.
    const auto extra = dir / "extra";
    write(extra / "zz.PK3", make_zip({stored("maps/m.bsp", "extra map")}));
    vfs = mount({game, extra});
    ASSERT_EQ(vfs.layers.size(), 5u);
    EXPECT_EQ(read_text(vfs, "maps/M.bsp"), "extra map");
    // A single archive as a path.
    vfs = mount({game, game / "pak0.pk3"});
    EXPECT_EQ(read_text(vfs, "scripts/x.shader"), "pak0");

    auto list = zb::pk3_vfs_list(mount({game, extra}), [](std::string_view k) { return k.starts_with("scripts/"); });
    EXPECT_EQ(list, std::vector<std::string>{"scripts/x.shader"});
    list = zb::pk3_vfs_list(mount({game, extra}), [](std::string_view k) { return k.ends_with(".bsp"); });
    EXPECT_EQ(list, std::vector<std::string>{"maps/m.bsp"});
}

TEST(Q3Vfs, UnreadableCopiesWarnAndFallBack) {
    platform::testutil::TempDir dir;
    const auto game = dir / "game";
    write(game / "a.pk3", make_zip({stored("textures/wall.tga", "good")}));
    ZipEntry bad = stored("textures/wall.tga", "abc");
    bad.method = 12;
    write(dir / "mods/b.pk3", make_zip({bad}));
    LogCapture log;
    auto vfs = mount({game, dir / "mods"});
    EXPECT_EQ(read_text(vfs, "Textures/Wall.tga"), "good");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], fmt::format("zemt_bake::q3::pk3 {}: textures/wall.tga uses zip method 12",
                                        (dir / "mods/b.pk3").string()));

    // A name that is a folder in a folder layer is not a file.
    log.lines.clear();
    fs::create_directories(dir / "mods/textures/wall.tga");
    vfs = mount({game, dir / "mods"});
    EXPECT_EQ(read_text(vfs, "textures/wall.tga"), "good");
    EXPECT_EQ(log.lines.size(), 1u);  // the broken archive again, nothing for the folder

    // The first failure of a layer that has the file is handed to a caller
    // that asks why; a file no layer has leaves it empty.
    std::optional<platform::Error> why;
    vfs = mount({dir / "mods"});
    EXPECT_FALSE(zb::pk3_vfs_read(vfs, "textures/wall.tga", &why));
    ASSERT_TRUE(why);
    EXPECT_EQ(why->to_string(), fmt::format("{}: textures/wall.tga uses zip method 12", (dir / "mods/b.pk3").string()));
    why.reset();
    EXPECT_FALSE(zb::pk3_vfs_read(vfs, "textures/none.tga", &why));
    EXPECT_FALSE(why);

    // A loose file that exists but cannot be read warns with its path.
    if (::geteuid() != 0) {
        write(dir / "locked/secret.txt", "x");
        fs::permissions(dir / "locked/secret.txt", fs::perms::none);
        log.lines.clear();
        vfs = mount({dir / "locked"});
        EXPECT_EQ(read_text(vfs, "secret.txt"), "<none>");
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], fmt::format("zemt_bake::q3::pk3 read {}: Permission denied",
                                            (dir / "locked/secret.txt").string()));
    }

    // A folder removed after mounting supplies nothing and logs nothing.
    write(dir / "gone/Maps/A.bsp", "a");
    vfs = mount({dir / "gone"});
    EXPECT_EQ(read_text(vfs, "maps/a.bsp"), "a");
    fs::remove_all(dir / "gone");
    log.lines.clear();
    EXPECT_EQ(read_text(vfs, "maps/a.bsp"), "<none>");
    EXPECT_TRUE(zb::pk3_vfs_list(vfs, [](std::string_view) { return true; }).empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST(Q3Vfs, FolderKeysAreIndexedOnceAtMount) {
    platform::testutil::TempDir dir;
    write(dir / "Maps/First.BSP", "first");
    auto vfs = mount({dir.path()});
    const auto& layer = std::get<zb::Pk3DirLayer>(vfs.layers.back());
    ASSERT_TRUE(layer.index);
    EXPECT_EQ(layer.index->size(), 1u);
    EXPECT_EQ(read_text(vfs, "maps/first.bsp"), "first");
    // Files added later: a lower-case name is still found at its own path,
    // a mixed-case one only by a file system mounted after it.
    write(dir / "maps/later.bsp", "later");
    write(dir / "Maps/Mixed.BSP", "mixed");
    EXPECT_EQ(read_text(vfs, "MAPS/Later.bsp"), "later");
    EXPECT_EQ(read_text(vfs, "maps/mixed.bsp"), "<none>");
    EXPECT_EQ(read_text(mount({dir.path()}), "maps/mixed.bsp"), "mixed");
}

TEST(Q3Vfs, KeysNeverLeaveTheFolder) {
    platform::testutil::TempDir dir;
    write(dir / "secret.txt", "outside");
    write(dir / "game/inside.txt", "inside");
    auto vfs = mount({dir / "game"});
    EXPECT_EQ(read_text(vfs, "../secret.txt"), "<none>");
    EXPECT_EQ(read_text(vfs, (dir / "secret.txt").string()), "<none>");
    EXPECT_EQ(read_text(vfs, "..\\inside.txt"), "inside");
}

TEST(Q3Vfs, MountFailures) {
    platform::testutil::TempDir dir;
    const auto missing = dir / "nope";
    auto r = zb::pk3_vfs_mount(std::vector<fs::path>{missing});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), fmt::format("--pk3 {0}: no such file or directory: {0}", missing.string()));

    write(dir / "game/pak0.pk3", "not a zip at all, but long enough");
    r = zb::pk3_vfs_mount(std::vector<fs::path>{dir / "game"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), fmt::format("--pk3 {}: {}: no zip end-of-central-directory",
                                                 (dir / "game").string(), (dir / "game/pak0.pk3").string()));
    // A path that exists but is neither an archive file nor a folder (a
    // device, a FIFO) says so rather than that it is missing.
    ASSERT_EQ(::mkfifo((dir / "pipe.pk3").c_str(), 0600), 0);
    for (const fs::path& odd : {fs::path("/dev/zero"), dir / "pipe.pk3"}) {
        r = zb::pk3_vfs_mount(std::vector<fs::path>{odd});
        ASSERT_FALSE(r) << odd;
        EXPECT_EQ(r.error().to_string(), fmt::format("--pk3 {0}: not a regular file or a folder: {0}", odd.string()));
    }

    // A name whose only dot leads it has no extension: ".pk3" is not an archive.
    fs::remove(dir / "game/pak0.pk3");
    write(dir / "game/.pk3", "x");
    r = zb::pk3_vfs_mount(std::vector<fs::path>{dir / "game"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->layers.size(), 1u);
}
