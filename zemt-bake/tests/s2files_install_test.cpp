// Source 2 installs on trees the tests lay out: gameinfo.gi search paths,
// game folders and plain folders mounted with their archives, single paths
// of a request, the Steam libraries' games, the map list, and the source2
// steps of mounting a request.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/source2/mount.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/source2_install_writer.hpp"
#include "zemt/tests/blobs_fixture.hpp"

namespace zemt::bake::games {
namespace {

namespace fs = std::filesystem;
namespace src = zemt::proto::source;
using platform::testutil::TempDir;
using source2::Source2Vfs;
using source2::SteamSource2Mounts;
using source2::parse_gameinfo_search_paths;

void put(const fs::path& path, std::string_view text) { sourcetest::write_file(path, sourcetest::bytes_of(text)); }

std::string read(const Source2Vfs& vfs, std::string_view name) {
    auto bytes = source2::source2_vfs_read(vfs, name);
    return bytes ? sourcetest::text_of(*bytes) : "absent";
}

// The text of a DATA block of a resource the install writer made.
std::string resource_text(const Source2Vfs& vfs, std::string_view name) {
    auto r = source2::load_resource(vfs, name);
    if (!r) return r.error().to_string();
    if (!*r) return "absent";
    const auto data = source2::resource_blocks(**r, "DATA");
    return data.empty() ? "no DATA" : sourcetest::text_of(data.front());
}

std::string status_text(const platform::Status& st) { return st ? "ok" : st.error().to_string(); }

// What each mount is: "vpk <file>" or "dir <folder>", relative to `root`.
std::vector<std::string> mount_names(const Source2Vfs& vfs, const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& m : vfs.mounts) {
        if (const auto* v = std::get_if<source2::Source2Mount::Vpk>(&m.kind))
            out.push_back("vpk " + v->dir->path.lexically_relative(root).string());
        else
            out.push_back("dir " + std::get<source2::Source2Mount::Dir>(m.kind).path.lexically_relative(root).string());
    }
    return out;
}

TEST(Source2Gameinfo, SearchPaths) {
    const struct {
        const char* text;
        std::string want;
    } cases[] = {
        {"GameInfo { FileSystem { SearchPaths { Game csgo game CORE Game csgo Mod csgo GAME core } } }",
         "csgo|CORE|core"},
        {"\"gameinfo\" { filesystem { searchpaths { game \"a b\" game { x y } } } }", "a b"},
        {"Other { } GameInfo { FileSystem { SearchPaths { Game a } } } GameInfo { }", "a"},
        {"Nothing { }", "no GameInfo block"},
        {"GameInfo { }", "no FileSystem.SearchPaths"},
        {"GameInfo text", "no FileSystem.SearchPaths"},
        {"GameInfo { game x }", "no FileSystem.SearchPaths"},
        {"GameInfo { FileSystem { } }", "no FileSystem.SearchPaths"},
        {"GameInfo { FileSystem { SearchPaths csgo } }", "no FileSystem.SearchPaths"},
        // Only the first FileSystem counts, even when a later one would do.
        {"GameInfo { FileSystem { x y } FileSystem { SearchPaths { Game a } } }", "no FileSystem.SearchPaths"},
        {"GameInfo { FileSystem { SearchPaths { Mod csgo Game { a b } } } }", "no Game entries in SearchPaths"},
        {"GameInfo { \"FileSystem", "unterminated string starting on line 1"},
    };
    for (const auto& c : cases) {
        auto paths = parse_gameinfo_search_paths(c.text);
        std::string got;
        if (!paths) {
            got = paths.error().to_string();
        } else {
            for (const auto& p : *paths) got += (got.empty() ? "" : "|") + p;
        }
        EXPECT_EQ(got, c.want) << c.text;
    }
}

TEST(Source2Install, GameFolderMountsItsSearchPathsLastFirst) {
    TempDir tmp;
    const fs::path csgo = source2::test::write_cs2_install(tmp.path());
    const fs::path game = csgo.parent_path();
    put(csgo / "materials/Fixture/Loose.vmat_c", "");
    Source2Vfs vfs;
    ASSERT_EQ(status_text(detect_source2_game(vfs, csgo)), "ok");
    // core first (its archive, then itself), then csgo: csgo wins.
    EXPECT_EQ(mount_names(vfs, game), (std::vector<std::string>{"vpk core/pak01_dir.vpk", "dir core",
                                                                 "vpk csgo/pak01_dir.vpk", "dir csgo"}));
    EXPECT_EQ(resource_text(vfs, "materials/fixture/wall.vmat"), "csgo wall");
    EXPECT_EQ(resource_text(vfs, "materials/default.vmat"), "core default");
    EXPECT_EQ(read(vfs, "Scripts\\Items.txt"), "csgo items");
    EXPECT_TRUE(source2::source2_vfs_exists(vfs, "MATERIALS/FIXTURE/LOOSE.VMAT_C"));
    // A trailing separator names the same folder.
    Source2Vfs again;
    ASSERT_EQ(status_text(detect_source2_game(again, csgo.string() + "/")), "ok");
    EXPECT_EQ(again.mounts.size(), 4u);

    // A loose file over its folder's archive.
    put(csgo / "scripts/items.txt", "loose items");
    Source2Vfs loose;
    ASSERT_EQ(status_text(list_vpk_archives_in_folder(loose, csgo)), "ok");
    EXPECT_EQ(read(loose, "scripts/items.txt"), "loose items");
}

TEST(Source2Install, GameFolderFailures) {
    TempDir tmp;
    const fs::path game = tmp / "game";
    put(game / "csgo/gameinfo.gi", source2::test::gameinfo_text({"csgo_missing", "/nowhere/core"}));
    Source2Vfs vfs;
    EXPECT_EQ(status_text(detect_source2_game(vfs, game / "csgo")),
              (game / "csgo").string() +
                  ": none of the search paths in gameinfo.gi exist (csgo_missing, /nowhere/core)");
    EXPECT_EQ(status_text(detect_source2_game(vfs, game / "none")),
              "read " + (game / "none").string() + "/gameinfo.gi: No such file or directory");
    put(game / "bad/gameinfo.gi", "GameInfo { }");
    EXPECT_EQ(status_text(detect_source2_game(vfs, game / "bad")),
              (game / "bad").string() + "/gameinfo.gi: no FileSystem.SearchPaths");
    // A corrupt archive in a search path fails the whole mount with its error.
    put(game / "broken/gameinfo.gi", source2::test::gameinfo_text({"broken", "core"}));
    put(game / "broken/pak01_dir.vpk", "not a vpk");
    fs::create_directories(game / "core");
    auto direct = source::open_vpk_dir(game / "broken/pak01_dir.vpk");
    ASSERT_FALSE(direct);
    EXPECT_EQ(status_text(detect_source2_game(vfs, game / "broken")), direct.error().to_string());
    EXPECT_EQ(status_text(list_vpk_archives_in_folder(vfs, game / "none")).rfind("read " + (game / "none").string(), 0),
              0u);
    EXPECT_TRUE(vfs.mounts.size() >= 1u);  // core was mounted before the broken folder
}

TEST(Source2Install, OnePathOfARequest) {
    TempDir tmp;
    sourcetest::VpkSetWriter w;
    w.add("models/a.vmdl_c", std::string_view("a"), sourcetest::in_directory());
    const fs::path folder = tmp / "packs";
    for (const char* name : {"pak01.vpk", "pak01_ab.vpk", "Pak02_DIR.VPK"})
        sourcetest::write_file(folder / name, w.directory_bytes());
    sourcetest::write_file(folder / "pak01_003.vpk", w.directory_bytes());
    put(folder / "readme.txt", "");

    const struct {
        fs::path path;
        std::string want;
    } cases[] = {
        {folder / "pak01.vpk", "ok"},
        {folder / "pak01_ab.vpk", "ok"},
        {folder / "Pak02_DIR.VPK", "ok"},
        {folder / "pak01_003.vpk",
         (folder / "pak01_003.vpk").string() + ": a numbered archive; point at the *_dir.vpk beside it instead"},
        {folder / "readme.txt", (folder / "readme.txt").string() + ": not a .vpk or a directory"},
        {folder / "none.vpk", (folder / "none.vpk").string() + ": does not exist"},
    };
    for (const auto& c : cases) {
        Source2Vfs vfs;
        EXPECT_EQ(status_text(mount_source2_path(vfs, c.path)), c.want) << c.path;
        if (c.want == "ok") {
            EXPECT_EQ(read(vfs, "models/a.vmdl_c"), "a");
        }
    }
    // A folder without a gameinfo.gi: its one directory file (by name), then itself.
    Source2Vfs vfs;
    ASSERT_EQ(status_text(mount_source2_path(vfs, folder)), "ok");
    EXPECT_EQ(mount_names(vfs, tmp.path()), (std::vector<std::string>{"vpk packs/Pak02_DIR.VPK", "dir packs"}));
}

TEST(Source2Install, MapList) {
    TempDir tmp;
    const fs::path g = tmp / "g";
    for (const char* name : {"de_foo.vpk", "de_foo_vanity.vpk", "workshop_preview_de_foo.vpk", "graphics_settings.vpk",
                             "pak01_dir.vpk", "de_bar_000.vpk", "error.vpk", "lobby_mapveto.vpk", "De_Case.VPK",
                             "de_foo.txt", ".vpk", ".vmap_c"})
        put(g / "maps" / name, "");
    fs::create_directories(g / "maps/folder.vpk");
    Source2Vfs packages;
    packages.mounts.push_back(source2::source2_dir_mount(g));
    EXPECT_EQ(list_source2_maps(packages), (std::vector<std::string>{"De_Case", "de_foo"}));

    // Compiled maps need their world; none in a folder below maps/.
    sourcetest::VpkSetWriter w;
    for (const char* name : {"maps/De_Cmp.vmap_c", "maps/de_cmp/World.vwrld_c", "maps/de_noworld.vmap_c",
                             "maps/sub/de_x.vmap_c", "maps/sub/de_x/world.vwrld_c", "maps/world.vwrld_c",
                             "maps/de_foo.vmap_c", "maps/de_foo/world.vwrld_c"})
        w.add(name, std::string_view("x"), sourcetest::in_directory());
    Source2Vfs compiled;
    auto dir = source::open_vpk_dir(w.write(tmp / "vpk"));
    ASSERT_TRUE(dir) << dir.error().to_string();
    compiled.mounts.push_back(source2::source2_vpk_mount(*dir));
    EXPECT_EQ(list_source2_maps(compiled), (std::vector<std::string>{"de_cmp", "de_foo"}));
    // Packages come from loose folders only; both kinds merge. The loose
    // maps/.vmap_c beside the archive's maps/world.vwrld_c names no map.
    compiled.mounts.push_back(source2::source2_dir_mount(g));
    EXPECT_EQ(list_source2_maps(compiled), (std::vector<std::string>{"De_Case", "de_cmp", "de_foo"}));
}

// Two libraries: Counter-Strike 2 in the first, Deadlock in the second.
struct TwoLibraries {
    TempDir tmp;
    std::vector<fs::path> libraries{tmp / "lib1", tmp / "lib2"};
    fs::path csgo, citadel;
    TwoLibraries() {
        csgo = source2::test::write_cs2_install(libraries[0]);
        citadel = libraries[1] / "steamapps/common/Deadlock/game/citadel";
        put(citadel / "gameinfo.gi", source2::test::gameinfo_text({"citadel", "core"}));
        put(citadel / "maps/dl_only.vpk", "");
        put(citadel / "maps/both.vpk", "");
        put(csgo / "maps/both.vpk", "");
        put(citadel / "scripts/who.txt", "deadlock");
    }
};

TEST(Source2Install, SteamGames) {
    TwoLibraries t;
    {
        Source2Vfs vfs;
        EXPECT_EQ(find_source2_install(vfs, "dl_only", t.libraries), t.citadel);
        EXPECT_EQ(read(vfs, "scripts/who.txt"), "deadlock");
        Source2Vfs first;
        EXPECT_EQ(find_source2_install(first, "both", t.libraries), t.csgo);
        EXPECT_EQ(read(first, "scripts/who.txt"), "absent");
        Source2Vfs none;
        EXPECT_EQ(find_source2_install(none, "de_none", t.libraries), std::nullopt);
        EXPECT_EQ(find_source2_install(none, "../csgo/maps/both", t.libraries), std::nullopt);
        EXPECT_TRUE(none.mounts.empty());
    }
    Source2Vfs vfs;
    SteamSource2Mounts all = mount_steam_source2_games(vfs, t.libraries);
    EXPECT_EQ(all.found, (std::vector<fs::path>{t.csgo, t.citadel}));
    EXPECT_TRUE(all.notes.empty());
    EXPECT_EQ(list_source2_maps(vfs), (std::vector<std::string>{"both", "de_fixture", "dl_only"}));

    // A game whose search paths are all gone gives a note, the other mounts;
    // one in no library gives the not-found note.
    fs::remove_all(t.citadel.parent_path() / "core");
    fs::remove_all(t.citadel / "maps");
    fs::remove_all(t.citadel / "scripts");
    fs::rename(t.citadel, t.citadel.parent_path() / "gone");
    put(t.citadel / "gameinfo.gi", source2::test::gameinfo_text({"nothing"}));
    Source2Vfs partly;
    all = mount_steam_source2_games(partly, std::vector<fs::path>{t.libraries[1]});
    EXPECT_TRUE(all.found.empty());
    EXPECT_EQ(all.notes, (std::vector<std::string>{
                             "Counter-Strike Global Offensive: no Steam install of Counter-Strike Global Offensive found",
                             "Deadlock: " + t.citadel.string() +
                                 ": none of the search paths in gameinfo.gi exist (nothing)"}));
    // A failing mount of the install that holds the map gives none and leaves nothing behind.
    put(t.citadel / "maps/dl_only.vpk", "");
    Source2Vfs dropped;
    EXPECT_EQ(find_source2_install(dropped, "dl_only", t.libraries), std::nullopt);
    EXPECT_TRUE(dropped.mounts.empty());
}

// ---- mount_source --------------------------------------------------------

struct FakeHome {
    TempDir home;
    zemt::blobstest::EnvGuard h{"HOME", home.path().string()};
    zemt::blobstest::EnvGuard x{"XDG_DATA_HOME", (home / "data").string()};
    FakeHome() {
        ::unsetenv("ProgramFiles");
        ::unsetenv("ProgramFiles(x86)");
    }
    fs::path library() const { return home / ".local/share/Steam"; }
};

std::vector<std::string> job_lines(const q3test::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines)
        if (l.starts_with("zemt_bake::job ")) out.push_back(l.substr(15));
    return out;
}

TEST(Source2Mount, RequestPathsListAndBake) {
    FakeHome fake;
    const fs::path csgo = source2::test::write_cs2_install(fake.home / "elsewhere");
    Options o = options_default();
    o.region = std::array<double, 3>{0, 0, 100};  // allowed for source2
    auto m = mount_source(src::Source2{{csgo.string()}, false}, o, {});
    ASSERT_TRUE(m) << m.error().to_string();
    ASSERT_TRUE(std::holds_alternative<mount::Source2>(*m));
    EXPECT_EQ(list_mount_maps(*m), std::vector<std::string>{"de_fixture"});
    o.map = "de_fixture";
    NoProgress progress;
    // The bake reaches the importer; mounted without the map named, the
    // map's own package is not in the search path.
    auto baked = bake_mount(*m, o, progress);
    ASSERT_FALSE(baked);
    EXPECT_EQ(baked.error().to_string(), "maps/de_fixture.vmap_c is not in the search path");

    Options bad = options_default();
    auto missing = mount_source(src::Source2{{csgo.string(), (csgo / "nope").string()}, false}, bad, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(),
              "--source2 " + (csgo / "nope").string() + ": " + (csgo / "nope").string() + ": does not exist");
}

TEST(Source2Mount, TheMapsPackage) {
    FakeHome fake;
    const fs::path csgo = source2::test::write_cs2_install(fake.home / "lib");
    // The map named: its package in the first search root that has it.
    const fs::path extra = fake.home / "extra";
    sourcetest::VpkSetWriter other;
    other.add("maps/de_fixture/world.vwrld_c", source2::test::text_resource("extra world"), sourcetest::in_directory());
    sourcetest::write_file(extra / "maps/de_fixture.vpk", other.directory_bytes());
    Options o = options_default();
    o.map = "de_fixture";
    auto m = mount_source(src::Source2{{csgo.string(), extra.string()}, false}, o, {});
    ASSERT_TRUE(m) << m.error().to_string();
    const Source2Vfs& vfs = std::get<mount::Source2>(*m).vfs;
    EXPECT_EQ(resource_text(vfs, "maps/de_fixture/world.vwrld"), "de_fixture world");
    o.map = "de_fixture";
    auto swapped = mount_source(src::Source2{{extra.string(), csgo.string()}, false}, o, {});
    ASSERT_TRUE(swapped) << swapped.error().to_string();
    EXPECT_EQ(resource_text(std::get<mount::Source2>(*swapped).vfs, "maps/de_fixture/world.vwrld"), "extra world");

    // A map option naming a package file: mounted, its stem the map.
    Options by_path = options_default();
    by_path.map = (extra / "maps/de_fixture.vpk").string();
    auto file = mount_source(src::Source2{{csgo.string()}, false}, by_path, {});
    ASSERT_TRUE(file) << file.error().to_string();
    EXPECT_EQ(by_path.map, "de_fixture");
    EXPECT_EQ(resource_text(std::get<mount::Source2>(*file).vfs, "maps/de_fixture/world.vwrld"), "extra world");

    // A broken package: below the package's path, or below "--map".
    put(extra / "maps/de_broken.vpk", "broken");
    Options broken = options_default();
    broken.map = "de_broken";
    auto failed = mount_source(src::Source2{{extra.string()}, false}, broken, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain().front(), (extra / "maps/de_broken.vpk").string());
    broken.map = (extra / "maps/de_broken.vpk").string();
    failed = mount_source(src::Source2{{}, false}, broken, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain().front(), "--map " + (extra / "maps/de_broken.vpk").string());
}

TEST(Source2Mount, SteamRequests) {
    FakeHome fake;
    const fs::path csgo = source2::test::write_cs2_install(fake.library());
    {
        // No map: every game found; the one missing is a warning.
        q3test::LogCapture log;
        Options o = options_default();
        auto m = mount_source(src::Source2{{}, true}, o, {});
        ASSERT_TRUE(m) << m.error().to_string();
        EXPECT_EQ(list_mount_maps(*m), std::vector<std::string>{"de_fixture"});
        const fs::path found = fs::canonical(fake.library()) / "steamapps/common/Counter-Strike Global Offensive/game/csgo";
        EXPECT_EQ(job_lines(log), (std::vector<std::string>{"mounted " + found.string(),
                                                             "--steam: Deadlock: no Steam install of Deadlock found"}));
    }
    {
        // The map's install found directly: no warning.
        q3test::LogCapture log;
        Options o = options_default();
        o.map = "de_fixture";
        auto m = mount_source(src::Source2{{}, true}, o, {});
        ASSERT_TRUE(m) << m.error().to_string();
        EXPECT_EQ(job_lines(log).size(), 1u);
        EXPECT_EQ(resource_text(std::get<mount::Source2>(*m).vfs, "maps/de_fixture/world.vwrld"), "de_fixture world");
    }
    {
        // A map no install holds: every game, as without a map.
        q3test::LogCapture log;
        Options o = options_default();
        o.map = "de_elsewhere";
        auto m = mount_source(src::Source2{{}, true}, o, {});
        ASSERT_TRUE(m) << m.error().to_string();
        EXPECT_EQ(job_lines(log).size(), 2u);
        EXPECT_EQ(list_mount_maps(*m), std::vector<std::string>{"de_fixture"});
    }
}

}  // namespace
}  // namespace zemt::bake::games
