// Mounting the paths of a Source 1 request: game folders with their VPK
// sets, VPK directory files, map files with the game folder around them, and
// the refusals with their messages.

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/testing.hpp"
#include "zemt-bake/source/mount.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace src = zemt::bake::source;
using platform::testutil::TempDir;
using zemt::bake::source::mount_source1_path;

// One line per mount: "vpk <path>", "dir <path>" or "file <name> <path>".
std::vector<std::string> describe(const std::vector<src::SourceMount>& mounts) {
    std::vector<std::string> out;
    for (const auto& m : mounts) {
        if (const auto* v = std::get_if<src::SourceMount::Vpk>(&m.kind)) out.push_back("vpk " + v->dir->path.string());
        if (const auto* d = std::get_if<src::SourceMount::Dir>(&m.kind)) out.push_back("dir " + d->path.string());
        if (const auto* f = std::get_if<src::SourceMount::File>(&m.kind))
            out.push_back("file " + f->name + " " + f->path.string());
        if (std::holds_alternative<src::SourceMount::Zip>(m.kind)) out.push_back("zip");
    }
    return out;
}

void vpk_set(const fs::path& folder, std::string_view stem) {
    sourcetest::VpkSetWriter w;
    w.add("maps/x.bsp", "x");
    w.write(folder, stem);
}

TEST(SourceMount, GameFolder) {
    TempDir tmp;
    const fs::path g = tmp / "cstrike";
    vpk_set(g, "pak02");
    vpk_set(g, "pak01");
    fs::create_directories(g / "sub_dir.vpk");  // a folder, not a set
    std::vector<src::SourceMount> mounts;
    ASSERT_TRUE(mount_source1_path(mounts, g));
    EXPECT_EQ(describe(mounts), (std::vector<std::string>{"vpk " + (g / "pak01_dir.vpk").string(),
                                                          "vpk " + (g / "pak02_dir.vpk").string(), "dir " + g.string()}));
    // No set at all: one folder mount.
    fs::create_directories(tmp / "plain");
    mounts.clear();
    ASSERT_TRUE(mount_source1_path(mounts, tmp / "plain"));
    EXPECT_EQ(describe(mounts), (std::vector<std::string>{"dir " + (tmp / "plain").string()}));
    // A set that does not open ends it with its own error, the sets before it kept.
    sourcetest::write_file(g / "pak03_dir.vpk", sourcetest::bytes_of("junk"));
    mounts.clear();
    auto st = mount_source1_path(mounts, g);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().to_string(), (g / "pak03_dir.vpk").string() + ": not a vpk (signature 0x6b6e756a)");
    EXPECT_EQ(mounts.size(), 2u);
}

TEST(SourceMount, VpkFiles) {
    TempDir tmp;
    vpk_set(tmp.path(), "pak01");
    std::vector<src::SourceMount> mounts;
    ASSERT_TRUE(mount_source1_path(mounts, tmp / "pak01_dir.vpk"));
    EXPECT_EQ(describe(mounts), (std::vector<std::string>{"vpk " + (tmp / "pak01_dir.vpk").string()}));
    const std::pair<std::string, std::string> refused[] = {
        {"pak01_003.vpk", "pak01"}, {"pak01.vpk", "pak01"}, {"a_b_c.VPK", "a_b"}, {"x\xff_000.vpk", ""}};
    for (const auto& [name, stem] : refused) {
        sourcetest::write_file(tmp / name, sourcetest::bytes_of("x"));
        mounts.clear();
        auto st = mount_source1_path(mounts, tmp / name);
        ASSERT_FALSE(st) << name;
        EXPECT_EQ(st.error().to_string(),
                  fmt::format("{}: pass the index, {}_dir.vpk, not a numbered archive", (tmp / name).string(), stem));
        EXPECT_TRUE(mounts.empty());
    }
}

TEST(SourceMount, MapFiles) {
    TempDir tmp;
    const fs::path g = tmp / "game";
    vpk_set(g, "pak01");
    vpk_set(g, "PAK02");
    sourcetest::write_file(g / "Maps/De_Test.bsp", sourcetest::bytes_of("VBSP"));
    std::vector<src::SourceMount> mounts;
    ASSERT_TRUE(mount_source1_path(mounts, g / "Maps/De_Test.bsp"));
    EXPECT_EQ(describe(mounts),
              (std::vector<std::string>{"vpk " + (g / "PAK02_dir.vpk").string(), "vpk " + (g / "pak01_dir.vpk").string(),
                                        "dir " + g.string(), "dir " + (g / "Maps").string(),
                                        "file maps/de_test.bsp " + (g / "Maps/De_Test.bsp").string()}));
    src::SourceVfs vfs{mounts};
    auto map = src::source_vfs_read(vfs, "maps/DE_TEST.bsp");
    ASSERT_TRUE(map);
    EXPECT_EQ(sourcetest::text_of(*map), "VBSP");

    // A folder not named maps mounts only itself and the map.
    sourcetest::write_file(tmp / "elsewhere/cs_x.BSP", sourcetest::bytes_of("VBSP"));
    mounts.clear();
    ASSERT_TRUE(mount_source1_path(mounts, tmp / "elsewhere/cs_x.BSP"));
    EXPECT_EQ(describe(mounts), (std::vector<std::string>{"dir " + (tmp / "elsewhere").string(),
                                                          "file maps/cs_x.bsp " + (tmp / "elsewhere/cs_x.BSP").string()}));

    // A bare file name mounts the current folder; a relative maps/x.bsp has no game folder above maps.
    const fs::path before = fs::current_path();
    fs::current_path(g / "Maps");
    mounts.clear();
    const bool bare = mount_source1_path(mounts, "De_Test.bsp").has_value();
    const auto bare_mounts = describe(mounts);
    fs::current_path(g);
    mounts.clear();
    const bool relative = mount_source1_path(mounts, "Maps/De_Test.bsp").has_value();
    const auto relative_mounts = describe(mounts);
    fs::current_path(before);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare_mounts, (std::vector<std::string>{"dir .", "file maps/de_test.bsp De_Test.bsp"}));
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative_mounts, (std::vector<std::string>{"dir Maps", "file maps/de_test.bsp Maps/De_Test.bsp"}));
}

TEST(SourceMount, Refusals) {
    TempDir tmp;
    std::vector<src::SourceMount> mounts;
    auto none = mount_source1_path(mounts, tmp / "nothing");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(), "no such file or directory: " + (tmp / "nothing").string());
    sourcetest::write_file(tmp / "readme.txt", sourcetest::bytes_of("x"));
    auto other = mount_source1_path(mounts, tmp / "readme.txt");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().to_string(), (tmp / "readme.txt").string() + ": expected a .vpk, a .bsp or a directory");
    EXPECT_TRUE(mounts.empty());
}

}  // namespace
