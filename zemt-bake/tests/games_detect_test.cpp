// Install detection for the window: one folder against a game's row, a
// chosen folder and the two above it, games found through Steam by app id
// and by folder name, the request source of a found game and why a game
// cannot be baked.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/games/detect.hpp"
#include "zemt-bake/games/table.hpp"
#include "zemt-bake/tests/games_tree.hpp"

namespace g = zemt::bake::games;
namespace src = zemt::proto::source;
namespace fs = std::filesystem;
using namespace gamestest;
using platform::testutil::TempDir;

namespace {

const g::GameInfo& row(std::string_view id) {
    const g::GameInfo* r = g::game_by_id(id);
    EXPECT_NE(r, nullptr) << id;
    return *r;
}

// The checks with no Steam libraries at all.
g::GameFolderCheck check_one(std::string_view id, const fs::path& folder) {
    return g::check_game_folder(row(id), folder, std::nullopt, {});
}
g::GameFolderCheck check_chosen(std::string_view id, const fs::path& folder) {
    return g::check_game_folders(row(id), folder, {});
}

g::GameFolderCheck found(fs::path folder, std::vector<fs::path> folders) {
    return g::check::Found{std::move(folder), std::move(folders), std::nullopt};
}
g::GameFolderCheck missing(fs::path folder, std::string reason) {
    return g::check::Missing{std::move(folder), std::move(reason)};
}

TEST(GamesDetect, OneFolder) {
    TempDir dir;
    const fs::path q3 = dir / "q3";
    touch(q3 / "baseq3/pak0.pk3");
    mkdir(dir / "elsewhere/install/baseq3");
    touch(dir / "elsewhere/install/baseq3/pak0.pk3");
    link(dir / "elsewhere/install", dir / "linked");
    mkdir(dir / "empty");
    touch(dir / "a file");
    dangling(dir / "dangling");
    touch(dir / "css/cstrike/cstrike_pak_dir.vpk");
    touch(dir / "css2/cstrike/cstrike_pak_dir.vpk");
    mkdir(dir / "css2/hl2");
    mkdir(dir / "apex/paks/Win64/common.rpak");  // a folder counts as the marker existing
    dangling(dir / "q3dangle/baseq3/pak0.pk3");
    mkdir(dir / "valorant");

    const std::tuple<const char*, fs::path, g::GameFolderCheck> cases[] = {
        {"q3", q3, found(q3, {q3 / "baseq3"})},
        {"q3", dir / "linked", found(dir / "linked", {dir / "linked/baseq3"})},
        {"q3", dir / "empty", missing(dir / "empty", "no baseq3/pak0.pk3 in it")},
        {"q3", dir / "q3dangle", missing(dir / "q3dangle", "no baseq3/pak0.pk3 in it")},
        {"urt", dir / "empty", missing(dir / "empty", "no q3ut4 in it: pick the folder that holds q3ut4")},
        {"q3", dir / "a file", missing(dir / "a file", "there is no such folder")},
        {"q3", dir / "dangling", missing(dir / "dangling", "there is no such folder")},
        {"q3", dir / "not there", missing(dir / "not there", "there is no such folder")},
        // Only the search folders that exist, in row order.
        {"css", dir / "css", found(dir / "css", {dir / "css/cstrike"})},
        {"css", dir / "css2", found(dir / "css2", {dir / "css2/hl2", dir / "css2/cstrike"})},
        // An empty search folder is the install folder itself.
        {"apex", dir / "apex", found(dir / "apex", {dir / "apex"})},
        // No marker: every folder passes.
        {"valorant", dir / "valorant", found(dir / "valorant", {dir / "valorant"})},
        {"halo2", dir / "empty",
         missing(dir / "empty",
                 "no halo2/h2_maps_win64_dx11/shared.map in it: the collection installs Halo 2 as an optional "
                 "component; add it in the game's Steam properties")},
    };
    for (const auto& [id, folder, want] : cases) EXPECT_EQ(check_one(id, folder), want) << id << " " << folder;

    const g::SteamFind how{"12", false};
    EXPECT_EQ(g::check_game_folder(row("q3"), q3, how, {}),
              g::GameFolderCheck(g::check::Found{q3, {q3 / "baseq3"}, how}));
}

TEST(GamesDetect, ChosenFolderAndTheTwoAboveIt) {
    TempDir dir;
    const fs::path q3 = dir / "Quake 3 Arena";
    touch(q3 / "baseq3/pak0.pk3");
    mkdir(q3 / "baseq3/maps/deeper");
    mkdir(dir / "cod4/zone/english");

    const std::tuple<const char*, fs::path, g::GameFolderCheck> cases[] = {
        {"q3", q3, found(q3, {q3 / "baseq3"})},
        {"q3", q3 / "baseq3", found(q3, {q3 / "baseq3"})},
        {"q3", q3 / "baseq3/", found(q3, {q3 / "baseq3"})},
        {"q3", q3 / "baseq3/maps", found(q3, {q3 / "baseq3"})},
        // Three levels below: the chosen folder's own reason.
        {"q3", q3 / "baseq3/maps/deeper", missing(q3 / "baseq3/maps/deeper", "no baseq3/pak0.pk3 in it")},
        {"q3", q3 / "baseq3/nothing", found(q3, {q3 / "baseq3"})},
        {"q3", dir / "gone/a/b/c", missing(dir / "gone/a/b/c", "there is no such folder")},
        {"cod4", dir / "cod4/zone", found(dir / "cod4", {dir / "cod4"})},
        {"cod4", dir / "cod4/zone/english", found(dir / "cod4", {dir / "cod4"})},
        // The root has no parent.
        {"q3", "/", missing("/", "no baseq3/pak0.pk3 in it")},
    };
    for (const auto& [id, folder, want] : cases) EXPECT_EQ(check_chosen(id, folder), want) << id << " " << folder;
}

TEST(GamesDetect, OpenArenaIsNoQuakeThreeInstall) {
    // No row names baseoa: OpenArena bakes as a pk3 source of its baseoa folder.
    const fs::path oa = "/usr/share/games/openarena";
    if (!fs::is_directory(oa)) ZEMT_NEEDS_INSTALL("OpenArena is not installed at " << oa);
    EXPECT_EQ(check_chosen("q3", oa), missing(oa, "no baseq3/pak0.pk3 in it"));
    if (fs::is_directory(oa / "baseoa")) {
        EXPECT_EQ(check_chosen("q3", oa / "baseoa"), missing(oa / "baseoa", "no baseq3/pak0.pk3 in it"));
    }
}

TEST(GamesDetect, SteamByAppIdsThenByFolderName) {
    TempDir dir;
    const fs::path lib1 = dir / "lib1";
    const fs::path lib2 = dir / "lib2";
    mkdir(lib1 / "steamapps");
    mkdir(lib2 / "SteamApps");
    // Modern Warfare 2: the first id is not installed, the second is.
    write_manifest(lib2 / "SteamApps", 10180, "Call of Duty Modern Warfare 2", "4", "55");
    mkdir(lib2 / "SteamApps/common/Call of Duty Modern Warfare 2/zone");
    // Black Ops: no manifest at all, but its folder exists in the second
    // library under the other spelling, without its marker; the first
    // library holds no such folder.
    mkdir(lib2 / "SteamApps/common/Call of Duty Black Ops/zone");
    // Call of Duty 4: found by folder name alone.
    mkdir(lib1 / "steamapps/common/Call of Duty 4/zone");
    // Apex: a manifest whose folder exists without the marker, then the
    // folder found by name in the same library: the first Missing stays.
    write_manifest(lib1 / "steamapps", 1172470, "Apex Legends", "4");
    mkdir(lib1 / "steamapps/common/Apex Legends");

    const std::vector<fs::path> libs = {lib1, lib2};
    const fs::path mw2 = lib2 / "SteamApps/common/Call of Duty Modern Warfare 2";
    EXPECT_EQ(g::find_game_in_steam(row("mw2"), libs),
              g::GameFolderCheck(g::check::Found{mw2, {mw2}, g::SteamFind{"55", true}}));
    EXPECT_EQ(g::find_game_in_steam(row("bo1"), libs),
              missing(lib2 / "SteamApps/common/Call of Duty Black Ops", "no zone/Common in it"));
    const fs::path cod4 = lib1 / "steamapps/common/Call of Duty 4";
    EXPECT_EQ(g::find_game_in_steam(row("cod4"), libs),
              g::GameFolderCheck(g::check::Found{cod4, {cod4}, g::SteamFind{"", std::nullopt}}));
    EXPECT_EQ(g::find_game_in_steam(row("apex"), libs),
              missing(lib1 / "steamapps/common/Apex Legends", "no paks/Win64/common.rpak in it"));
    // Neither installed nor a folder of its name anywhere.
    EXPECT_EQ(g::find_game_in_steam(row("swbf2"), libs), g::GameFolderCheck(g::check::NotFound{}));
    // No Steam id and no Steam folder: only a chosen folder can provide it.
    EXPECT_EQ(g::find_game_in_steam(row("urt"), libs), g::GameFolderCheck(g::check::NotFound{}));
    EXPECT_EQ(g::find_game_in_steam(row("csgo"), libs), g::GameFolderCheck(g::check::NotFound{}));
}

TEST(GamesDetect, ReflexChosenFolderGetsItsWorkshopFolder) {
    TempDir dir;
    mkdir(dir / "reflex/maps");
    mkdir(dir / "lib/steamapps/workshop/content/328070");
    const std::vector<fs::path> libs = {dir / "lib"};
    EXPECT_EQ(g::check_game_folders(row("reflex"), dir / "reflex/maps", libs),
              found(dir / "reflex", {dir / "reflex", dir / "lib/steamapps/workshop/content/328070"}));
    EXPECT_EQ(g::check_game_folders(row("reflex"), dir / "reflex", {}), found(dir / "reflex", {dir / "reflex"}));
}

TEST(GamesDetect, SourceOfAFoundGame) {
    const std::vector<fs::path> found_dirs = {"/g/one", "/g/two"};
    const std::vector<fs::path> extra = {"/x/maps", "/x/\xff"};
    const std::vector<std::string> all = {"/g/one", "/g/two", "/x/maps", "/x/\xEF\xBF\xBD"};
    const std::pair<const char*, std::optional<zemt::proto::Source>> cases[] = {
        {"q3", src::Pk3{all}},
        {"urt", src::Pk3{all}},
        {"css", src::Source1{all}},
        {"cs2", src::Source2{all, false}},
        {"reflex", src::Reflex{all}},
        {"apex", src::Apex{"/g/one"}},
        {"cod4", src::Cod4{"/g/one"}},
        {"bo1", src::Bo1{"/g/one"}},
        {"bo3", src::Bo3{"/g/one"}},
        {"halo2", src::Halo2{"/g/one"}},
        {"mw2", src::Mw2{"/g/one"}},
        {"swbf2", src::Swbf2{"/g/one"}},
        {"valorant", std::nullopt},
        {"ow2", std::nullopt},
    };
    for (const auto& [id, want] : cases) EXPECT_EQ(g::source_for_game(row(id), found_dirs, extra), want) << id;
    // A Found whose folder list is empty gives no source.
    EXPECT_EQ(g::source_for_game(row("css"), {}, extra), std::nullopt);
}

TEST(GamesDetect, WhyAGameCannotBeBaked) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"quakelive", "its pk3 files are scrambled and there is no reader for them yet"},
        {"bo3", "its maps list and dump, but the importer cannot bake one yet"},
        {"valorant", "needs a .usmap made for the game's current patch"},
        {"ow2", "needs the maps extracted with DataTool first"},
        {"q3", std::nullopt},
        {"urt", std::nullopt},
        {"css", std::nullopt},
        {"cs2", std::nullopt},
        {"apex", std::nullopt},
        {"swbf2", std::nullopt},
    };
    for (const auto& [id, want] : cases) EXPECT_EQ(g::game_unavailable_reason(row(id)), want) << id;
}

}  // namespace
