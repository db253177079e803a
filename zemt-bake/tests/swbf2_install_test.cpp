// Installs: the three places the `_lvl_pc` folder is looked for, names in
// any letter case, which files are maps, the shared files, the Steam
// search, and a map's level files read from such an install.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/swbf2/install.hpp"
#include "zemt-bake/swbf2/level.hpp"
#include "zemt-bake/tests/swbf2_install_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace sw = zemt::bake::swbf2;
using namespace swbf2test;
using platform::testutil::TempDir;

std::vector<std::string> map_names(const sw::Swbf2Install& install) {
    std::vector<std::string> out;
    for (const auto& [name, path] : install.maps) out.push_back(name);
    return out;
}

std::vector<std::string> file_names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.filename().string());
    return out;
}

TEST(Swbf2Install, TheLevelFolderIsFoundFromEachOfThreePlaces) {
    TempDir tmp;
    const InstallSpec spec{.maps = {{"abc", "abc2.lvl"}}};
    const struct {
        std::string lvl_pc;  // where the writer puts it below the root
        std::string given;   // what the user names, below the root
    } cases[] = {
        {"GameData/data/_lvl_pc", "i1"},
        {"data/_lvl_pc", "i2"},
        {"", "i3"},
        {"GAMEDATA/Data/_LVL_PC", "i4"},
    };
    for (const auto& c : cases) {
        InstallSpec s = spec;
        s.lvl_pc = c.lvl_pc;
        const fs::path folder = write_install(tmp / c.given, s);
        auto install = sw::resolve_swbf2_install((tmp / c.given).native());
        ASSERT_TRUE(install) << c.given << ": " << install.error().to_string();
        EXPECT_EQ(install->folder, folder);
        EXPECT_EQ(map_names(*install), std::vector<std::string>{"abc2"});
        EXPECT_EQ(install->maps.at("abc2"), folder / "abc" / "abc2.lvl");
        EXPECT_EQ(file_names(install->shared), (std::vector<std::string>{"core.lvl", "common.lvl", "ingame.lvl"}));
    }
    // The path itself wins over a folder below it.
    InstallSpec top = spec;
    top.lvl_pc = "";
    top.maps = {{"top", "top.lvl"}};
    write_install(tmp / "i1", top);
    auto install = sw::resolve_swbf2_install((tmp / "i1").native());
    ASSERT_TRUE(install);
    EXPECT_EQ(install->folder, tmp / "i1");
    EXPECT_EQ(map_names(*install), std::vector<std::string>{"top"});
}

TEST(Swbf2Install, FixedNamesMatchInAnyLetterCase) {
    TempDir tmp;
    InstallSpec spec{.common = "COMMON.LVL", .core = "Core.lvl", .ingame = "", .maps = {{"m", "m.lvl"}}};
    spec.lvl_pc = "GameData/data/_LVL_PC";
    const fs::path folder = write_install(tmp.path(), spec);
    // Two spellings of one name: the first in byte order is taken.
    write_level_file(folder / "Common.lvl", empty_level());
    auto install = sw::resolve_swbf2_install(tmp.path().native());
    ASSERT_TRUE(install) << install.error().to_string();
    EXPECT_EQ(install->folder, folder);
    EXPECT_EQ(file_names(install->shared), (std::vector<std::string>{"Core.lvl", "COMMON.LVL"}));
    EXPECT_EQ(sw::entry_ignoring_case(folder, "common.LVL"), folder / "COMMON.LVL");
    EXPECT_EQ(sw::entry_ignoring_case(folder, "Common.lvl"), folder / "Common.lvl") << "the exact name first";
    EXPECT_EQ(sw::entry_ignoring_case(folder, "nothing"), folder / "nothing");
}

TEST(Swbf2Install, WhichFilesAreMaps) {
    TempDir tmp;
    const InstallSpec spec{
        .maps = {
            {"a", "small.lvl", empty_level(), kMapFileSize - 1},
            {"a", "exact.lvl", empty_level(), kMapFileSize},
            {"a", "UPPER.LVL"},
            {"b", "upper.lvl"},  // the later folder wins the stem
            {"a", "night_sky.lvl"},
            {"a", "sky.lvl"},  // a stem shorter than "_sky" passes
            {"a", ".lvl"},
            {"a", "abc.lvlx"},
            {"a", "abc.lv"},
            {"a", "deep/two.lvl"},
            {"Sound", "snd.lvl"},
            {"MOVIES", "mov.lvl"},
            {"fpm", "f.lvl"},
            {"Load", "l.lvl"},
            {"side", "s.lvl"},
            {"sounds", "kept.lvl"},
        }};
    const fs::path folder = write_install(tmp.path(), spec);
    write_level_file(folder / "direct.lvl", empty_level(), kMapFileSize);
    fs::create_directories(folder / "a" / "folder.lvl");
    auto install = sw::resolve_swbf2_install(tmp.path().native());
    ASSERT_TRUE(install) << install.error().to_string();
    EXPECT_EQ(map_names(*install), (std::vector<std::string>{"exact", "kept", "sky", "upper"}));
    EXPECT_EQ(install->maps.at("upper"), folder / "b" / "upper.lvl");
}

TEST(Swbf2Install, FailuresSayWhatIsMissing) {
    TempDir tmp;
    auto none = sw::resolve_swbf2_install((tmp / "nowhere").native());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(),
              (tmp / "nowhere").string() +
                  ": no `common.lvl` here, under `GameData/data/_lvl_pc` or under `data/_lvl_pc`. Point --swbf2 at the "
                  "install or at the `_lvl_pc` folder");
    // A folder named common.lvl does not count.
    fs::create_directories(tmp / "dir" / "common.lvl");
    EXPECT_FALSE(sw::resolve_swbf2_install((tmp / "dir").native()));

    const fs::path folder = write_install(tmp / "empty", InstallSpec{.maps = {{"a", "small.lvl", empty_level(), 10}}});
    auto empty = sw::resolve_swbf2_install((tmp / "empty").native());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_string(), "no map `.lvl` files under " + folder.string());
}

TEST(Swbf2Install, SharedFilesAreThoseThatExist) {
    TempDir tmp;
    const struct {
        std::string core, ingame;
        std::vector<std::string> shared;
    } cases[] = {
        {"", "ingame.lvl", {"common.lvl", "ingame.lvl"}},
        {"", "", {"common.lvl"}},
        {"core.lvl", "", {"core.lvl", "common.lvl"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path root = tmp / std::to_string(n++);
        write_install(root, InstallSpec{.core = c.core, .ingame = c.ingame, .maps = {{"m", "m.lvl"}}});
        auto install = sw::resolve_swbf2_install(root.native());
        ASSERT_TRUE(install);
        EXPECT_EQ(file_names(install->shared), c.shared);
    }
}

TEST(Swbf2Install, SteamTakesTheFirstLibraryWithTheGame) {
    TempDir tmp;
    const fs::path game = fs::path("steamapps") / "common" / "Star Wars Battlefront II Classic";
    fs::create_directories(tmp / "l0" / "steamapps");
    fs::create_directories(tmp / "l1" / game / "GameData" / "data" / "_lvl_pc");  // no common.lvl: passed over
    write_install(tmp / "l2" / game, InstallSpec{.common = "Common.LVL", .maps = {{"m", "two.lvl"}}});
    write_install(tmp / "l3" / game, InstallSpec{.maps = {{"m", "three.lvl"}}});
    const std::vector<fs::path> libraries{tmp / "l0", tmp / "l1", tmp / "l2", tmp / "l3"};
    const auto install = sw::find_swbf2_in_steam(libraries);
    ASSERT_TRUE(install);
    EXPECT_EQ(install->folder, tmp / "l2" / game / "GameData" / "data" / "_lvl_pc");
    EXPECT_EQ(map_names(*install), std::vector<std::string>{"two"});

    // The first library with the game ends the search, even when its install has no maps.
    write_install(tmp / "l1" / game, InstallSpec{.maps = {}});
    EXPECT_FALSE(sw::find_swbf2_in_steam(libraries));
    EXPECT_FALSE(sw::find_swbf2_in_steam(std::vector<fs::path>{tmp / "l0"}));
}

TEST(Swbf2Install, AMapsFilesAreReadOnlyAsFarAsTheirRoots) {
    TempDir tmp;
    const Buf map = ucfb_file({chunk("modl", name_chunk("m1")), chunk("wrld", name_chunk("abc2"))});
    const Buf core = ucfb_file({chunk("modl", name_chunk("m1")), chunk("modl", name_chunk("c"))});
    write_install(tmp.path(), InstallSpec{.core_bytes = core, .maps = {{"abc", "Abc2.lvl", map}}});
    auto install = sw::resolve_swbf2_install(tmp.path().native());
    ASSERT_TRUE(install) << install.error().to_string();
    for (std::string_view name : {"abc2", "ABC2", "Abc2"}) {
        auto level = sw::read_ucfb_level(*install, name);
        ASSERT_TRUE(level) << level.error().to_string();
        EXPECT_EQ(level->name, "abc2");
        ASSERT_EQ(level->files.size(), 4u);
        EXPECT_EQ(level->files[0], map) << "the 1 MiB file is read up to its root's end";
        EXPECT_EQ(level->files[1], core);
        EXPECT_EQ(level->base.chunks.at({sw::fourcc("modl"), "m1"}).file, 0u);
        EXPECT_EQ(level->base.chunks.at({sw::fourcc("modl"), "c"}).file, 1u);
    }

    auto missing = sw::read_ucfb_level(*install, "Nope3");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "Nope3: no such map under " + install->folder.string() +
                                               ". `zemt list --swbf2 <dir>` names the ones there are");

    // A shared file that is not a container (named by its path), and one
    // that is gone.
    write_level_file(install->shared.at(0), bytes_of("not a level at all"));
    auto bad = sw::read_ucfb_level(*install, "abc2");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(),
              install->shared.at(0).string() + ": file 1 is not a `ucfb` container: not a `ucfb` container");
    fs::remove(install->shared.at(0));
    auto gone = sw::read_ucfb_level(*install, "abc2");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().to_string(), "read " + install->shared.at(0).string() + ": No such file or directory");
}

// The warnings logged while it lives.
struct WarningLog {
    WarningLog() {
        platform::log::set_sink([this](platform::log::Level level, std::string_view target, std::string_view text) {
            std::lock_guard lock(mu);
            if (level == platform::log::Level::Warn) lines.push_back(std::string(target) + " " + std::string(text));
        });
    }
    ~WarningLog() { platform::log::set_sink(nullptr); }
    std::mutex mu;
    std::vector<std::string> lines;
};

platform::Result<zemt::bake::BakedLevel> bake_map(const sw::Swbf2Install& install, const std::string& map) {
    zemt::bake::Options options;
    zemt::bake::apply_preset(options, zemt::bake::BakePreset::Fast);
    options.map = map;
    zemt::bake::NoProgress progress;
    return zemt::bake::bake_swbf2(install, options, progress);
}

// Through the driver: a shared file that is no container ends the bake
// naming that file; a chunk that claims more than its parent holds is
// dropped with one warning naming the file and the chunk, and the bake goes
// on without it.
TEST(Swbf2Install, TheDriverNamesTheFileOfARefusalAndOfADamagedChunk) {
    TempDir tmp;
    write_synthetic_install(tmp.path());
    const auto install = sw::resolve_swbf2_install(tmp.path().native());
    ASSERT_TRUE(install) << install.error().to_string();
    ASSERT_EQ(file_names(install->shared), (std::vector<std::string>{"core.lvl", "common.lvl", "ingame.lvl"}));
    const fs::path& common = install->shared[1];

    // common.lvl: the root header (0-7), the "tex_" header (8-15), its
    // "NAME" header (16-23) with "syn_ground" and its NUL padded to 12
    // bytes (24-35), then the "FMT_" header at 36 whose size (40-43) is
    // made to claim 0x7FFFFFF0 bytes.
    Buf damaged = ucfb_file({dxt1_texture("syn_ground")});
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(damaged.data()) + 36, 4), "FMT_");
    const std::uint32_t tex_size = sw::u32_at(damaged, 12);
    for (std::size_t i = 0; i < 4; ++i) damaged[40 + i] = std::byte((0x7FFFFFF0u >> (8 * i)) & 0xFF);
    write_level_file(common, damaged);
    {
        WarningLog log;
        auto baked = bake_map(*install, "syn1");
        ASSERT_TRUE(baked) << baked.error().to_string();
        EXPECT_EQ(log.lines, std::vector<std::string>{
                                 "zemt_bake::swbf2::level " + common.string() +
                                 ": chunk `FMT_` at 36 claims 2147483632 bytes, " + std::to_string(tex_size - 28) +
                                 " are left in its parent; it and the chunks after it there are dropped"});
    }

    write_level_file(common, bytes_of("not a level at all"));
    auto refused = bake_map(*install, "syn1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(),
              common.string() + ": file 2 is not a `ucfb` container: not a `ucfb` container");
}

}  // namespace
