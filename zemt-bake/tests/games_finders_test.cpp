// Install finders: the Apex Legends paks folder and its maps, Call of Duty
// installs named or found in Steam, a zone folder's language folder, the
// Black Ops III install and its maps, Source 2 games in the Steam libraries,
// numbered VPK archives and the finders' messages.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/apex/mount.hpp"
#include "zemt-bake/games/finders.hpp"
#include "zemt-bake/iw/install.hpp"
#include "zemt-bake/source2/mount.hpp"
#include "zemt-bake/tests/games_tree.hpp"

namespace g = zemt::bake::games;
namespace apex = zemt::bake::apex;
namespace iw = zemt::bake::iw;
namespace s2 = zemt::bake::source2;
namespace fs = std::filesystem;
using namespace gamestest;
using platform::testutil::TempDir;

namespace {

template <typename T>
std::string error_of(const platform::Result<T>& r) {
    return r ? std::string("(no error)") : r.error().to_string();
}

TEST(GamesFinders, ApexPaksFolder) {
    TempDir dir;
    const fs::path install = dir / "Apex Legends";
    touch(install / "paks/Win64/common.rpak");
    touch(dir / "bare/Win64/mp_rr_box_client_perm.rpak");
    touch(dir / "upper/MP_X_CLIENT_PERM.RPAK");  // the suffix is case-sensitive
    mkdir(dir / "empty");

    const std::pair<fs::path, std::string> cases[] = {
        {install, (install / "paks/Win64").string()},
        {install / "paks", (install / "paks/Win64").string()},
        {install / "paks/Win64", (install / "paks/Win64").string()},
        {dir / "bare", (dir / "bare/Win64").string()},
        {dir / "empty",
         (dir / "empty").string() + " is not an Apex Legends paks directory (no common.rpak, no mp_*.rpak)"},
        {dir / "upper",
         (dir / "upper").string() + " is not an Apex Legends paks directory (no common.rpak, no mp_*.rpak)"},
        {dir / "none",
         (dir / "none").string() + " is not an Apex Legends paks directory (no common.rpak, no mp_*.rpak)"},
    };
    for (const auto& [path, want] : cases) {
        auto r = apex::resolve_apex_paks(path, {});
        EXPECT_EQ(r ? r->string() : r.error().to_string(), want) << path;
    }

    // Through Steam: the first library that holds common.rpak.
    touch(dir / "lib1/steamapps/common/Apex Legends/paks/Win64/other.rpak");
    touch(dir / "lib2/steamapps/common/Apex Legends/paks/Win64/common.rpak");
    const std::vector<fs::path> libs = {dir / "lib1", dir / "lib2"};
    const fs::path want = dir / "lib2/steamapps/common/Apex Legends/paks/Win64";
    EXPECT_EQ(apex::resolve_apex_paks("steam", libs), want);
    EXPECT_EQ(apex::resolve_apex_paks("steam/", libs), want);
    EXPECT_EQ(error_of(apex::resolve_apex_paks("steam", {})), "Apex Legends is not in the local Steam install");
    // Another letter case is a path.
    EXPECT_EQ(error_of(apex::resolve_apex_paks("Steam", libs)),
              "Steam is not an Apex Legends paks directory (no common.rpak, no mp_*.rpak)");
}

TEST(GamesFinders, ApexMaps) {
    TempDir dir;
    for (const char* n : {"common.rpak", "mp_rr_box_client_perm.rpak", "mp_rr_box.rpak", "mp_x_client_perm.rpak",
                          "MP_y_client_perm.rpak", "MP_y.rpak", "mp_client_perm.rpak", "mp_.rpak",
                          "mp__client_perm.rpak", "_client_perm.rpak", "mp_rr_aqueduct_client_perm.rpak",
                          "mp_rr_aqueduct.rpak", "mp_lobby_client_perm.RPAK", "mp_lobby.rpak"})
        touch(dir / n);
    auto maps = apex::list_apex_maps(dir.path());
    ASSERT_TRUE(maps) << maps.error().to_string();
    // mp_x has no mp_x.rpak; MP_y does not begin with mp_; "mp" is too short.
    EXPECT_EQ(*maps, (std::vector<std::string>{"mp_", "mp_rr_aqueduct", "mp_rr_box"}));

    auto bad = apex::list_apex_maps(dir / "none");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().chain(), std::vector<std::string>{"read " + (dir / "none").string()});
}

TEST(GamesFinders, CallOfDutyInstall) {
    TempDir dir;
    mkdir(dir / "lib1/steamapps/common/Call of Duty Modern Warfare 2");  // no zone folder
    mkdir(dir / "lib2/steamapps/common/Call of Duty Modern Warfare 2/zone");
    const std::vector<fs::path> libs = {dir / "lib1", dir / "lib2"};
    auto text = [&](std::string_view path) {
        auto r = iw::resolve_iw_install(path, "--mw2", "Call of Duty Modern Warfare 2", libs);
        return r ? *r : "error: " + r.error().to_string();
    };
    EXPECT_EQ(text("steam"), (dir / "lib2/steamapps/common/Call of Duty Modern Warfare 2").string());
    // Anything else comes back unchanged, whether it exists or not.
    EXPECT_EQ(text("Steam"), "Steam");
    EXPECT_EQ(text("steam/"), "steam/");
    EXPECT_EQ(text("/nowhere/at all"), "/nowhere/at all");
    EXPECT_EQ(text(""), "");
    auto none = iw::resolve_iw_install("steam", "--bo3", "Call of Duty Black Ops III", libs);
    EXPECT_EQ(error_of(none), "--bo3 steam: no Call of Duty Black Ops III folder in the local Steam libraries");
}

TEST(GamesFinders, LanguageFolderOfAZoneFolder) {
    TempDir dir;
    mkdir(dir / "a/french");
    mkdir(dir / "a/english");
    mkdir(dir / "b/german");
    mkdir(dir / "b/french");
    touch(dir / "b/aaa.ff");
    touch(dir / "c/code_post_gfx.ff");
    mkdir(dir / "real/english");
    link(dir / "real/english", dir / "d/english");
    mkdir(dir / "d/zzz");
    dangling(dir / "e/english");
    mkdir(dir / "e/russian");
    mkdir(dir / "f/English");
    mkdir(dir / "f/french");

    const std::pair<fs::path, std::string> cases[] = {
        {dir / "a", (dir / "a/english").string()},
        {dir / "b", (dir / "b/french").string()},
        {dir / "c", (dir / "c").string() + " holds no language folder"},
        {dir / "d", (dir / "d/english").string()},
        {dir / "e", (dir / "e/russian").string()},
        {dir / "f", (dir / "f/English").string()},  // "english" exactly, else the first by name
    };
    for (const auto& [zone, want] : cases) {
        auto r = iw::zone_language_dir(zone);
        EXPECT_EQ(r ? r->string() : r.error().to_string(), want) << zone;
    }
    auto missing = iw::zone_language_dir(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain(), std::vector<std::string>{(dir / "none").string()});
}

TEST(GamesFinders, BlackOpsThreeInstall) {
    TempDir dir;
    const fs::path install = dir / "Call of Duty Black Ops III";
    mkdir(install / "zone");
    mkdir(dir / "other/ZONE");
    touch(dir / "a file");

    EXPECT_EQ(iw::resolve_bo3_install(install), (iw::Bo3Install{install, install / "zone"}));
    EXPECT_EQ(iw::resolve_bo3_install(install / "zone"), (iw::Bo3Install{install, install / "zone"}));
    EXPECT_EQ(iw::resolve_bo3_install(install / "zone/"), (iw::Bo3Install{install, install / "zone/"}));
    EXPECT_EQ(error_of(iw::resolve_bo3_install(dir / "a file")), (dir / "a file").string() + " is not a directory");
    EXPECT_EQ(error_of(iw::resolve_bo3_install(dir / "none")), (dir / "none").string() + " is not a directory");
    EXPECT_EQ(error_of(iw::resolve_bo3_install(dir / "other/ZONE")),
              (dir / "other/ZONE").string() +
                  " holds no zone/ folder; pass the Call of Duty: Black Ops III install directory");

    // A zone folder named without a parent: the root is empty.
    const fs::path was = fs::current_path();
    fs::current_path(install);
    auto bare = iw::resolve_bo3_install("zone");
    fs::current_path(was);
    EXPECT_EQ(bare, (iw::Bo3Install{"", "zone"}));
}

TEST(GamesFinders, BlackOpsThreeMaps) {
    TempDir dir;
    const fs::path zone = dir / "zone";
    for (const char* n : {"mp_common.ff", "mp_patch.ff", "mp_x_patch.ff", "mp_x_all.ff", "zm_zod.ff",
                          "zm_factory.ff", "mp_biodome.ff", "MP_SECTOR.FF", "mp_sector.FF", "mp_spire.ff.bak",
                          "en_mp_biodome.ff", "core_patch.ff"})
        touch(zone / n);
    EXPECT_EQ(iw::list_bo3_maps(iw::Bo3Install{dir.path(), zone}),
              (std::vector<std::string>{"mp_biodome", "mp_sector", "zm_zod"}));
    EXPECT_TRUE(iw::list_bo3_maps(iw::Bo3Install{dir.path(), dir / "none"}).empty());
    EXPECT_EQ(iw::bo3_bake_refusal("mp_biodome").to_string(),
              "the Black Ops III reader cannot bake mp_biodome yet; it reads a zone's asset index but no asset "
              "bodies. Use `zemt dump zone --bo3 --map mp_biodome` to see what a zone holds.");
}

TEST(GamesFinders, SourceTwoGameInTheLibraries) {
    TempDir dir;
    mkdir(dir / "lib1/steamapps/common/Counter-Strike Global Offensive/game/csgo/gameinfo.gi");  // a folder
    touch(dir / "lib2/steamapps/common/Counter-Strike Global Offensive/game/csgo/gameinfo.gi");
    touch(dir / "lib3/steamapps/common/Deadlock/game/citadel/gameinfo.gi");
    const std::vector<fs::path> libs = {dir / "lib1", dir / "lib2", dir / "lib3"};
    EXPECT_EQ(s2::find_game_in_steam_libraries("Counter-Strike Global Offensive", "csgo", libs),
              dir / "lib2/steamapps/common/Counter-Strike Global Offensive/game/csgo");
    EXPECT_EQ(s2::find_game_in_steam_libraries("Deadlock", "citadel", libs),
              dir / "lib3/steamapps/common/Deadlock/game/citadel");
    EXPECT_EQ(s2::find_game_in_steam_libraries("Deadlock", "csgo", libs), std::nullopt);
    EXPECT_EQ(s2::find_game_in_steam_libraries("Deadlock", "citadel", {}), std::nullopt);
}

TEST(GamesFinders, NumberedVpkArchives) {
    const std::pair<const char*, bool> cases[] = {
        {"pak01_012.vpk", true}, {"/x/pak01_000.vpk", true}, {"_000.vpk", true},      {"pak01_dir.vpk", false},
        {"pak01.vpk", false},    {"pak01_ab.vpk", false},    {"pak01_1234.vpk", false}, {"pak01_01a.vpk", false},
        {"pak01_12.vpk", false}, {"pak_01_012.vpk", true},   {"pak01_\xff" "12.vpk", false}, {"", false},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(s2::is_numbered_vpk_archive(path), want) << path;
}

}  // namespace
