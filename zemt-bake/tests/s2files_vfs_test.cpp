// The Source 2 file system on trees the tests lay out: the mount order of
// reads and existence tests, case-blind loose folders, listing by prefix,
// unreadable copies passed over, many threads on one file system, and
// compiled resources loaded by name.

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/vfs.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/source2_resource_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace zemt::bake::source2 {
namespace {

namespace fs = std::filesystem;
using platform::testutil::TempDir;

void put(const fs::path& path, std::string_view text) {
    sourcetest::write_file(path, sourcetest::bytes_of(text));
}

Source2Mount vpk_of(const sourcetest::VpkSetWriter& w, const fs::path& folder) {
    auto dir = source::open_vpk_dir(w.write(folder));
    EXPECT_TRUE(dir) << dir.error().to_string();
    return source2_vpk_mount(*dir);
}

std::string read(const Source2Vfs& vfs, std::string_view name) {
    auto bytes = source2_vfs_read(vfs, name);
    return bytes ? sourcetest::text_of(*bytes) : "absent";
}

std::vector<std::string> vfs_warnings(const q3test::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines)
        if (l.starts_with("zemt_bake::source2::vfs ")) out.push_back(l.substr(24));
    return out;
}

TEST(Source2Vfs, LaterMountsWinReadsAndFirstAnswersExists) {
    TempDir tmp;
    // core: an archive and its folder; csgo: the same, mounted later.
    sourcetest::VpkSetWriter core, csgo;
    core.add("materials/both.vmat_c", "core archive", sourcetest::in_archive(0))
        .add("materials/core_only.vmat_c", "core only", sourcetest::in_archive(0))
        .add("scripts/loose.txt", "core archive loose");
    csgo.add("materials/both.vmat_c", "csgo archive", sourcetest::in_archive(0))
        .add("MAPS\\De_Foo\\World.vwrld_c", "vpk world", sourcetest::in_directory(3));
    put(tmp / "core/scripts/loose.txt", "core folder");
    Source2Vfs vfs;
    vfs.mounts.push_back(vpk_of(core, tmp / "core"));
    vfs.mounts.push_back(source2_dir_mount(tmp / "core"));
    vfs.mounts.push_back(vpk_of(csgo, tmp / "csgo"));
    vfs.mounts.push_back(source2_dir_mount(tmp / "csgo"));

    EXPECT_EQ(read(vfs, "materials/both.vmat_c"), "csgo archive");  // csgo over core
    EXPECT_EQ(read(vfs, "Materials\\Core_Only.VMAT_C"), "core only");
    EXPECT_EQ(read(vfs, "scripts/loose.txt"), "core folder");  // loose over its archive
    EXPECT_EQ(read(vfs, "MAPS\\De_Foo\\World.vwrld_c"), "vpk world");
    EXPECT_EQ(read(vfs, "./maps//de_foo/x/../world.vwrld_c"), "vpk world");
    EXPECT_EQ(read(vfs, "materials/none.vmat_c"), "absent");
    EXPECT_TRUE(source2_vfs_exists(vfs, "MAPS\\De_Foo\\World.vwrld_c"));
    EXPECT_TRUE(source2_vfs_exists(vfs, "scripts/LOOSE.txt"));
    EXPECT_FALSE(source2_vfs_exists(vfs, "materials/none.vmat_c"));
    EXPECT_FALSE(source2_vfs_exists(vfs, ""));

    EXPECT_EQ(list_vfs_prefix(vfs, "Materials/"),
              (std::vector<std::string>{"materials/both.vmat_c", "materials/core_only.vmat_c"}));
    // A byte prefix, not a folder: "maps/de" also takes what lies deeper.
    EXPECT_EQ(list_vfs_prefix(vfs, "maps/de"), (std::vector<std::string>{"maps/de_foo/world.vwrld_c"}));
    EXPECT_EQ(list_vfs_prefix(vfs, "").size(), 6u);  // four keys and the two folders' archive files, once each
}

TEST(Source2Vfs, LooseFoldersFindKeysBlindToCase) {
    TempDir tmp;
    const fs::path game = tmp / "game";
    put(game / "Maps/de_foo/world.vwrld_c", "disk world");
    // Two files of one key: the one named exactly as the key wins, wherever
    // the walk meets it.
    put(game / "Sounds/A.vsnd_c", "mixed");
    put(game / "sounds/a.vsnd_c", "exact");
    // Only mixed-case copies: the first in walk order.
    put(game / "Models/X.vmdl_c", "one");
    put(game / "MODELS/x.vmdl_c", "two");

    Source2Vfs vfs;
    vfs.mounts.push_back(source2_dir_mount(game));
    EXPECT_EQ(read(vfs, "MAPS\\De_Foo\\World.vwrld_c"), "disk world");
    EXPECT_EQ(read(vfs, "sounds/A.vsnd_c"), "exact");
    const auto walked = find_file_in_folder(game, "models/x.vmdl_c");
    ASSERT_TRUE(walked);
    EXPECT_TRUE(*walked == game / "Models/X.vmdl_c" || *walked == game / "MODELS/x.vmdl_c");
    // The mount's index answers what a walk per read would.
    EXPECT_EQ(read(vfs, "models/x.vmdl_c"), walked->parent_path().filename() == "Models" ? "one" : "two");
    EXPECT_EQ(find_file_in_folder(game, "sounds/a.vsnd_c"), game / "sounds/a.vsnd_c");
    EXPECT_EQ(find_file_in_folder(game, "maps/de_foo/world.vwrld_c"), game / "Maps/de_foo/world.vwrld_c");
    EXPECT_FALSE(find_file_in_folder(game, "maps/none"));
    EXPECT_FALSE(find_file_in_folder(game, ""));
    EXPECT_EQ(list_vfs_prefix(vfs, "models/"), (std::vector<std::string>{"models/x.vmdl_c"}));

    // A folder that does not exist mounts empty.
    vfs.mounts.push_back(source2_dir_mount(tmp / "none"));
    EXPECT_EQ(read(vfs, "sounds/a.vsnd_c"), "exact");
}

TEST(Source2Vfs, UnreadableCopiesWarnAndTheSearchGoesOn) {
    TempDir tmp;
    sourcetest::VpkSetWriter base, broken;
    base.add("materials/x.vmat_c", "base");
    broken.add("materials/x.vmat_c", "lost with its archive", sourcetest::in_archive(2));
    Source2Vfs vfs;
    vfs.mounts.push_back(vpk_of(base, tmp / "base"));
    vfs.mounts.push_back(vpk_of(broken, tmp / "broken"));
    fs::remove(tmp / "broken/pak01_002.vpk");
    // A loose copy that is a folder on disk cannot be read either.
    fs::create_directories(tmp / "loose/materials/x.vmat_c");
    put(tmp / "loose/materials/y.vmat_c", "y");
    vfs.mounts.push_back(source2_dir_mount(tmp / "loose"));
    fs::remove(tmp / "loose/materials/y.vmat_c");
    fs::create_directories(tmp / "loose/materials/y.vmat_c");

    q3test::LogCapture log;
    EXPECT_EQ(read(vfs, "materials/x.vmat_c"), "base");
    EXPECT_EQ(read(vfs, "materials/y.vmat_c"), "absent");
    const auto warned = vfs_warnings(log);
    ASSERT_EQ(warned.size(), 2u);
    EXPECT_TRUE(warned[0].starts_with("materials/x.vmat_c: ")) << warned[0];
    EXPECT_NE(warned[0].find("pak01_002.vpk"), std::string::npos) << warned[0];
    EXPECT_TRUE(warned[1].starts_with((tmp / "loose/materials/y.vmat_c").string() + ": ")) << warned[1];
}

TEST(Source2Vfs, PoolThreadsReadWhatOneThreadReads) {
    TempDir tmp;
    sourcetest::VpkSetWriter w;
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i) {
        names.push_back(fmt::format("models/m{}.vmdl_c", i));
        w.add(names.back(), std::string(100 + 37 * i, static_cast<char>('a' + i % 26)),
              sourcetest::in_archive(static_cast<std::uint16_t>(i % 3), i % 5));
    }
    for (int i = 0; i < 64; i += 4) put(tmp / "loose" / fmt::format("Models/M{}.vmdl_c", i), fmt::format("loose {}", i));
    Source2Vfs vfs;
    vfs.mounts.push_back(vpk_of(w, tmp / "vpk"));
    vfs.mounts.push_back(source2_dir_mount(tmp / "loose"));
    std::vector<std::string> one;
    for (const auto& n : names) one.push_back(read(vfs, n));
    std::atomic<int> differ{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (std::size_t i = 0; i < names.size(); ++i) {
                    const std::size_t k = (i + static_cast<std::size_t>(t) * 7) % names.size();
                    if (read(vfs, names[k]) != one[k]) ++differ;
                }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(differ.load(), 0);
    EXPECT_EQ(one[4], "loose 4");
    EXPECT_EQ(one[5], std::string(100 + 37 * 5, 'f'));
}

TEST(Source2Resource, LoadedByName) {
    TempDir tmp;
    const auto resource = test::write_resource({{"DATA", {std::byte{1}, std::byte{2}}}});
    sourcetest::write_file(tmp / "g/materials/foo.vmat_c", resource);
    sourcetest::write_file(tmp / "g/maps/x/world.vwrld_c", resource);
    sourcetest::write_file(tmp / "g/materials/plain.vmat", resource);
    put(tmp / "g/materials/bad.vmat", "not a resource");
    put(tmp / "g/materials/bad2.vmat_c", "1234\x0B");
    Source2Vfs vfs;
    vfs.mounts.push_back(source2_dir_mount(tmp / "g"));

    const auto load = [&](std::string_view name) -> std::string {
        auto r = load_resource(vfs, name);
        if (!r) return r.error().to_string();
        if (!*r) return "none";
        return fmt::format("{} blocks", (*r)->blocks.size());
    };
    EXPECT_EQ(load("materials/Foo.vmat"), "1 blocks");  // reads materials/foo.vmat_c
    EXPECT_EQ(load("maps/x/world.vwrld_c"), "1 blocks");
    EXPECT_EQ(load("materials/plain.vmat"), "1 blocks");  // the plain key as a fallback
    EXPECT_EQ(load("materials/none.vmat"), "none");
    EXPECT_EQ(load("_c"), "none");
    EXPECT_EQ(load("materials/bad.vmat"),
              "materials/bad.vmat_c: not a Source 2 resource (header version 8289)");
    EXPECT_EQ(load("Materials/BAD2.vmat_c"), "materials/bad2.vmat_c: truncated: 2 bytes wanted at 4 of 5");
}

}  // namespace
}  // namespace zemt::bake::source2
