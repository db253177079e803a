// The Source search path over real folders, VPK sets and zips: precedence of
// later mounts, one key form for every kind of mount, the case-blind loose
// folder, broken copies passed over with a warning, listing, the pakfile
// mount and the material and model readers.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "platform/testing.hpp"
#include "zemt-bake/source/vfs.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace src = zemt::bake::source;
using platform::testutil::TempDir;
using sourcetest::Bytes;
using sourcetest::bytes_of;
using sourcetest::text_of;

void put(const fs::path& p, std::string_view text) { sourcetest::write_file(p, bytes_of(text)); }

std::string read(const src::SourceVfs& vfs, std::string_view name) {
    auto got = src::source_vfs_read(vfs, name);
    return got ? text_of(*got) : "absent";
}

src::SourceMount vpk_of(sourcetest::VpkSetWriter& w, const fs::path& folder, std::string_view stem = "pak01") {
    auto dir = src::open_vpk_dir(w.write(folder, stem));
    EXPECT_TRUE(dir.has_value()) << (dir ? "" : dir.error().to_string());
    return src::vpk_mount(*dir);
}

src::SourceMount zip_of(const std::vector<q3test::ZipEntry>& entries) {
    auto zip = zemt::bake::pk3_open("test.zip", zemt::bake::Pk3BytesBacking{q3test::make_zip(entries)});
    EXPECT_TRUE(zip.has_value()) << (zip ? "" : zip.error().to_string());
    return src::zip_mount(*zip);
}

std::vector<std::string> vfs_warnings(const q3test::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines)
        if (l.starts_with("zemt_bake::source::vfs ")) out.push_back(l.substr(23));
    return out;
}

TEST(SourceVfs, LaterMountsWin) {
    TempDir tmp;
    put(tmp / "game/materials/x.vmt", "folder");
    sourcetest::VpkSetWriter w;
    w.add("materials/x.vmt", "vpk");
    src::SourceVfs vfs;
    vfs.mounts.push_back(src::dir_mount(tmp / "game"));
    vfs.mounts.push_back(vpk_of(w, tmp / "vpk"));
    src::SourceVfs with_pakfile = vfs;  // copies share their archives
    ASSERT_TRUE(src::mount_pakfile(with_pakfile, q3test::make_zip({q3test::stored("materials/x.vmt", "pakfile")})));
    EXPECT_EQ(read(with_pakfile, "materials/x.vmt"), "pakfile");
    src::SourceVfs other_pakfile = vfs;
    ASSERT_TRUE(src::mount_pakfile(other_pakfile, q3test::make_zip({q3test::stored("materials/y.vmt", "y")})));
    EXPECT_EQ(read(other_pakfile, "materials/x.vmt"), "vpk");
    EXPECT_EQ(read(other_pakfile, "materials/y.vmt"), "y");
    vfs.mounts.pop_back();
    EXPECT_EQ(read(vfs, "materials/x.vmt"), "folder");
    EXPECT_EQ(read(vfs, "materials/none.vmt"), "absent");
}

TEST(SourceVfs, OneKeyFormForEveryMount) {
    TempDir tmp;
    put(tmp / "dir/materials/foo/bar.vmt", "dir");
    sourcetest::VpkSetWriter w;
    w.add("Materials/Foo/Bar.VMT", "vpk", sourcetest::in_archive(0, 1));
    put(tmp / "loose.vmt", "file");
    const std::vector<std::pair<std::string, src::SourceMount>> mounts = {
        {"dir", src::dir_mount(tmp / "dir")},
        {"vpk", vpk_of(w, tmp / "vpk")},
        {"zip", zip_of({q3test::deflated("MATERIALS/foo/BAR.vmt", "zip")})},
        {"file", src::file_mount("materials/foo/bar.vmt", tmp / "loose.vmt")},
    };
    for (const auto& [want, mount] : mounts) {
        src::SourceVfs vfs{{mount}};
        for (std::string_view name : {"Materials\\Foo\\Bar.VMT", "materials/foo/bar.vmt", "/materials//foo/./bar.vmt"})
            EXPECT_EQ(read(vfs, name), want) << want << " " << name;
    }
    // A file mount matches only a virtual name already in key form.
    src::SourceVfs mixed{{src::file_mount("Materials/Foo/Bar.VMT", tmp / "loose.vmt")}};
    EXPECT_EQ(read(mixed, "Materials/Foo/Bar.VMT"), "absent");
}

TEST(SourceVfs, LooseFoldersAreCaseBlind) {
    TempDir tmp;
    put(tmp / "game/MATERIALS/Brick/Wall.VMT", "mixed");
    put(tmp / "game/materials/brick/lower.vmt", "lower");
    put(tmp / "outside.vmt", "outside");
    src::SourceVfs vfs{{src::dir_mount(tmp / "game")}};
    EXPECT_EQ(read(vfs, "materials/brick/wall.vmt"), "mixed");
    EXPECT_EQ(read(vfs, "Materials/Brick/Lower.vmt"), "lower");
    EXPECT_EQ(read(vfs, "MATERIALS/BRICK/WALL.VMT"), "mixed");
    // ".." segments are resolved inside the key: nothing above the folder is reached.
    EXPECT_EQ(read(vfs, "../outside.vmt"), "absent");
    EXPECT_EQ(read(vfs, "materials/../../outside.vmt"), "absent");
    EXPECT_EQ(read(vfs, std::string_view("materials/brick/wall.vmt\0x", 26)), "absent");

    // Many threads asking at once build the one index once and all find the file.
    src::SourceVfs fresh{{src::dir_mount(tmp / "game")}};
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] { found += read(fresh, "Materials/Brick/WALL.vmt") == "mixed"; });
    for (auto& th : threads) th.join();
    EXPECT_EQ(found.load(), 8);
}

TEST(SourceVfs, BrokenCopiesArePassedOverWithAWarning) {
    TempDir tmp;
    put(tmp / "game/materials/a.vmt", "a from the folder");
    put(tmp / "game/materials/b.vmt", "b from the folder");
    put(tmp / "game/materials/c.vmt", "c from the folder");
    // The VPK's copy of a.vmt lives in an archive that is not there.
    sourcetest::VpkSetWriter w;
    w.add("materials/a.vmt", "a from the vpk", sourcetest::in_archive(3));
    w.add("materials/b.vmt", "b from the vpk", sourcetest::in_archive(0));
    const fs::path vpk_path = w.write(tmp / "vpk", "pak01");
    fs::remove(tmp / "vpk/pak01_003.vpk");
    auto dir = src::open_vpk_dir(vpk_path);
    ASSERT_TRUE(dir);
    // A pakfile whose b.vmt does not inflate; a loose file mount whose file is a FIFO.
    ASSERT_EQ(::mkfifo((tmp / "fifo.vmt").c_str(), 0644), 0);
    src::SourceVfs vfs{{src::dir_mount(tmp / "game"), src::vpk_mount(*dir),
                        src::file_mount("materials/c.vmt", tmp / "fifo.vmt")}};
    ASSERT_TRUE(src::mount_pakfile(vfs, q3test::make_zip({q3test::ZipEntry{"materials/b.vmt", bytes_of("nonsense"), 8, 40}})));

    q3test::LogCapture log;
    EXPECT_EQ(read(vfs, "materials/a.vmt"), "a from the folder");
    auto warned = vfs_warnings(log);
    ASSERT_EQ(warned.size(), 1u);
    const std::string d = vpk_path.string(), a3 = (tmp / "vpk/pak01_003.vpk").string();
    EXPECT_TRUE(warned[0].starts_with(d + ": materials/a.vmt: open " + a3 + ": ")) << warned[0];

    EXPECT_EQ(read(vfs, "materials/b.vmt"), "b from the vpk");
    warned = vfs_warnings(log);
    ASSERT_EQ(warned.size(), 2u);
    EXPECT_TRUE(warned[1].starts_with("pakfile")) << warned[1];

    EXPECT_EQ(read(vfs, "materials/c.vmt"), "c from the folder");  // the FIFO is never waited on
    warned = vfs_warnings(log);
    ASSERT_EQ(warned.size(), 3u);
    const std::string fifo = (tmp / "fifo.vmt").string();
    EXPECT_EQ(warned[2], "read " + fifo + ": " + fifo + " is not a regular file");
    EXPECT_EQ(read(vfs, "materials/none.vmt"), "absent");
    EXPECT_EQ(vfs_warnings(log).size(), 3u);  // a file no mount has is simply absent
}

TEST(SourceVfs, Listing) {
    TempDir tmp;
    put(tmp / "a/maps/A.bsp", "");
    put(tmp / "a/maps/sub/x.bsp", "");
    put(tmp / "a/mapsfoo.txt", "");
    put(tmp / "a/materials/m.vmt", "");
    sourcetest::VpkSetWriter w;
    w.add("maps/a.bsp", "x");
    w.add("maps/c.bsp", "x", sourcetest::preload_only());
    put(tmp / "loose.bsp", "");
    src::SourceVfs vfs{{src::dir_mount(tmp / "a"), vpk_of(w, tmp / "vpk"),
                        zip_of({q3test::stored("maps/b.bsp", "z"), q3test::stored("sound/s.wav", "z")}),
                        src::file_mount("maps/loose.bsp", tmp / "loose.bsp")}};
    EXPECT_EQ(src::source_vfs_list(vfs, "maps/"),
              (std::vector<std::string>{"maps/a.bsp", "maps/b.bsp", "maps/c.bsp", "maps/loose.bsp", "maps/sub/x.bsp"}));
    EXPECT_EQ(src::source_vfs_list(vfs, "MAPS"),
              (std::vector<std::string>{"maps/a.bsp", "maps/b.bsp", "maps/c.bsp", "maps/loose.bsp", "maps/sub/x.bsp",
                                        "mapsfoo.txt"}));
    EXPECT_EQ(src::source_vfs_list(vfs, "").size(), 8u);
    EXPECT_TRUE(src::source_vfs_list(vfs, "models/").empty());
}

TEST(SourceVfs, PakfileThatIsNoZip) {
    TempDir tmp;
    put(tmp / "g/x.txt", "x");
    src::SourceVfs vfs{{src::dir_mount(tmp / "g")}};
    auto st = src::mount_pakfile(vfs, bytes_of("this is not a zip archive at all"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().chain().front(), "bsp pakfile lump");
    EXPECT_EQ(vfs.mounts.size(), 1u);
    EXPECT_EQ(src::source_vfs_list(vfs, ""), (std::vector<std::string>{"x.txt"}));
}

TEST(SourceVfs, MaterialAndModelReaders) {
    TempDir tmp;
    put(tmp / "g/materials/brick/wall.vmt", "vmt");
    put(tmp / "g/materials/brick/wall.vtf", "vtf");
    put(tmp / "g/models/props/box.mdl", "mdl");
    put(tmp / "g/models/props/box.vvd", "vvd");
    put(tmp / "g/models/props/box.dx80.vtx", "dx80");
    put(tmp / "g/models/props/box.sw.vtx", "sw");
    put(tmp / "g/models/props/box.phy", "phy");
    put(tmp / "g/models/bare.mdl", "mdl");
    put(tmp / "g/models/bare.vvd", "vvd");
    put(tmp / "g/models/nophy.mdl", "mdl");
    put(tmp / "g/models/nophy.vvd", "vvd");
    put(tmp / "g/models/nophy.sw.vtx", "sw");
    src::SourceVfs vfs{{src::dir_mount(tmp / "g")}};

    struct MaterialCase {
        std::string_view name, ext, path, bytes;
    };
    const MaterialCase materials[] = {
        {"materials/Brick/Wall.VMT", "vmt", "materials/brick/wall.vmt", "vmt"},
        {"brick/wall.vtf", "vmt", "materials/brick/wall.vmt", "vmt"},
        {"brick/wall", "vtf", "materials/brick/wall.vtf", "vtf"},
        {"\\Materials\\brick\\wall.vmt", "vtf", "materials/brick/wall.vtf", "vtf"},
        {"brick/wall.vmtx", "vmt", "", ""},
        {"brick/none", "vmt", "", ""},
    };
    for (const auto& c : materials) {
        auto got = src::read_material_file(vfs, c.name, c.ext);
        if (c.path.empty()) {
            EXPECT_FALSE(got) << c.name;
            continue;
        }
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->path, c.path) << c.name;
        EXPECT_EQ(text_of(got->bytes), c.bytes) << c.name;
    }

    auto box = src::read_model_files(vfs, "Models/Props/Box.MDL");
    ASSERT_TRUE(box);
    EXPECT_EQ(text_of(box->mdl), "mdl");
    EXPECT_EQ(text_of(box->vvd), "vvd");
    EXPECT_EQ(text_of(box->vtx), "dx80");  // before sw
    ASSERT_TRUE(box->phy);
    EXPECT_EQ(text_of(*box->phy), "phy");
    put(tmp / "g/models/props/box.dx90.vtx", "dx90");
    EXPECT_EQ(text_of(src::read_model_files(vfs, "props/box")->vtx), "dx90");
    EXPECT_FALSE(src::read_model_files(vfs, "models/bare.mdl"));  // no VTX of any kind
    auto nophy = src::read_model_files(vfs, "nophy.mdl");
    ASSERT_TRUE(nophy);
    EXPECT_FALSE(nophy->phy);
    EXPECT_FALSE(src::read_model_files(vfs, "models/none.mdl"));
}

TEST(SourceVfs, GameFolderNames) {
    TempDir tmp;
    sourcetest::VpkSetWriter w;
    w.add("a.txt", "a");
    src::SourceVfs vfs{{src::dir_mount(tmp / "games/CSGO"), vpk_of(w, tmp / "csgo_vpk"), src::dir_mount("/x/tf/"),
                        zip_of({q3test::stored("hl2/a.txt", "")}), src::file_mount("maps/hl2.bsp", tmp / "hl2"),
                        src::dir_mount("/"), src::dir_mount("."), src::dir_mount("/x/St\xff")}};
    EXPECT_EQ(src::source_game_folder_names(vfs), (std::vector<std::string>{"csgo", "tf", "st\xEF\xBF\xBD"}));
}

}  // namespace
