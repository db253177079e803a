// Steam on this machine: the KeyValues reader (tokens, escapes, comments,
// cut texts, the depth limit), the app id numbers, the candidate roots from
// the environment, library folders from libraryfolders.vdf merged by
// canonical path, app manifests and workshop folders; a fake home whose
// Steam roots are links to one folder.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/games/detect.hpp"
#include "zemt-bake/games/steam.hpp"
#include "zemt-bake/games/table.hpp"
#include "zemt-bake/tests/games_tree.hpp"

namespace g = zemt::bake::games;
namespace fs = std::filesystem;
using namespace gamestest;
using platform::testutil::TempDir;

namespace zemt::bake::games {
// Readable failures.
void PrintTo(const SteamLibrary& l, std::ostream* os) {
    *os << l.path << " [";
    for (std::size_t i = 0; i < l.apps.size(); ++i) *os << (i ? " " : "") << l.apps[i];
    *os << "]";
}
void PrintTo(const InstalledApp& a, std::ostream* os) {
    *os << a.app_id << " " << a.name << " " << a.dir << " build " << a.build_id << (a.complete ? " complete" : "");
}
}  // namespace zemt::bake::games

namespace {

// The entries as one line: key=value, key{...}.
std::string show(const g::VdfBlock& block) {
    std::string out;
    for (const g::VdfEntry& e : block) {
        if (!out.empty()) out += ' ';
        out += e.key;
        out += e.value.is_block ? "{" + show(e.value.block) + "}" : "=" + e.value.text;
    }
    return out;
}

std::vector<std::string> tokens(std::string_view text) {
    g::VdfTokens t(text);
    std::vector<std::string> out;
    for (;;) {
        g::VdfToken tok = t.next();
        switch (tok.kind) {
            case g::VdfTokenKind::End: return out;
            case g::VdfTokenKind::Open: out.push_back("{"); break;
            case g::VdfTokenKind::Close: out.push_back("}"); break;
            case g::VdfTokenKind::String: out.push_back("<" + tok.text + ">"); break;
        }
    }
}

TEST(GamesSteam, Tokens) {
    const std::pair<std::string_view, std::vector<std::string>> cases[] = {
        {"", {}},
        {"  \t\n ", {}},
        {"\"a b\" c{d}\"e\"", {"<a b>", "<c>", "{", "<d>", "}", "<e>"}},
        // Escapes: \n and \t, any other character taken literally, a doubled backslash one.
        {R"("a\nb\tc\"d\\e\qf")", {"<a\nb\tc\"d\\e" "qf>"}},
        {"\"C:\\\\Games\\\\Steam\"", {"<C:\\Games\\Steam>"}},
        // Comments run to the line feed, only at the start of a token.
        {"a // note \"x\" {\nb", {"<a>", "<b>"}},
        {"// only a comment", {}},
        {"a/b//c d", {"<a/b//c>", "<d>"}},
        {"/x /", {"</x>", "</>"}},
        // A bare word ends at white space (also non-ASCII white space), a quote or a brace.
        {"ab\xC2\xA0" "cd\xE3\x80\x80" "ef", {"<ab>", "<cd>", "<ef>"}},
        {"ab\"cd\"{", {"<ab>", "<cd>", "{"}},
        // Unterminated: the string runs to the end; a final backslash ends it.
        {"\"abc", {"<abc>"}},
        {"\"abc\\", {"<abc>"}},
        {"\"\"", {"<>"}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(tokens(text), want) << text;
}

TEST(GamesSteam, BlocksAndCutTexts) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"\"a\" \"1\" \"b\" { \"c\" \"2\" } \"a\" \"3\"", "a=1 b{c=2} a=3"},
        // A closing brace at the top level ends the reading.
        {"\"a\" \"1\" } \"b\" \"2\"", "a=1"},
        // Cut mid-string, mid-block, after a key.
        {"\"a\" { \"b\" { \"c\" \"unterminat", "a{b{c=unterminat}}"},
        {"\"a\" { \"x\" \"1\" \"b\" { \"y\" \"2\"", "a{x=1 b{y=2}}"},
        {"\"a\" { \"x\"", "a{}"},
        {"\"a\"", ""},
        // A value that is a closing brace drops its key and ends the block.
        {"\"a\" { \"x\" } \"b\" \"2\"", "a{} b=2"},
        {"\"a\" { } \"b\" \"2\"", "a{} b=2"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(show(g::parse_vdf(text)), want) << text;
}

// k0 { k1 { ... } } with `levels` opening braces, then `tail` at the deepest point.
std::string nested(int levels, std::string_view tail) {
    std::string t;
    for (int i = 0; i < levels; ++i) t += "\"k" + std::to_string(i) + "\" { ";
    t += tail;
    return t;
}

// The block reached through k0, k1, ... k(depth-1), or null.
const g::VdfBlock* reach(const g::VdfBlock& top, int depth) {
    const g::VdfBlock* b = &top;
    for (int i = 0; i < depth; ++i) {
        const g::VdfEntry* e = g::vdf_find(*b, "k" + std::to_string(i));
        if (!e || !e->value.is_block) return nullptr;
        b = &e->value.block;
    }
    return b;
}

TEST(GamesSteam, DepthLimitEndsTheBlockWhereItOpens) {
    // 32 blocks deep, then one more: the brace met as a value at depth 32
    // ends the block being read there, its key dropped; the block around it
    // reads the tokens that follow as its own.
    std::string text = nested(32, "\"deep\" { \"x\" \"y\" } \"after\" \"v\" }");
    for (int i = 0; i < 32; ++i) text += " }";
    const g::VdfBlock top = g::parse_vdf(text);
    const g::VdfBlock* k31 = reach(top, 32);
    ASSERT_NE(k31, nullptr);
    EXPECT_TRUE(k31->empty());
    EXPECT_EQ(show(*reach(top, 31)), "k31{} x=y");
    EXPECT_EQ(show(*reach(top, 30)), "k30{k31{} x=y} after=v");

    // 40 deep and cut mid-string: the entries read up to there, never a failure.
    const g::VdfBlock cut = g::parse_vdf(nested(40, "\"a\" \"b"));
    const g::VdfBlock* k30 = reach(cut, 31);
    ASSERT_NE(k30, nullptr);
    EXPECT_EQ(show(*k30), "k31{} k33{} k35{} k37{} k39{a=b}");
    // Cut mid-block at the same depth.
    const g::VdfBlock cut_block = g::parse_vdf(nested(40, ""));
    EXPECT_EQ(show(*reach(cut_block, 31)), "k31{} k33{} k35{} k37{} k39{}");
}

TEST(GamesSteam, AppIdNumbers) {
    const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
        {"440", 440},   {"+440", 440},  {"0", 0},        {"007", 7},        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},   {"99999999999999999999", std::nullopt}, {"-440", std::nullopt},
        {"", std::nullopt},   {"+", std::nullopt},   {"++1", std::nullopt}, {" 1", std::nullopt},
        {"1 ", std::nullopt}, {"4a", std::nullopt},  {"0x10", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(g::parse_steam_u32(text), want) << text;
}

TEST(GamesSteam, RootsFromTheEnvironment) {
    const std::vector<fs::path> all = {
        "/x/data/Steam",
        "/h/.steam/steam",
        "/h/.steam/root",
        "/h/.local/share/Steam",
        "/h/.var/app/com.valvesoftware.Steam/.local/share/Steam",
        "/h/.var/app/com.valvesoftware.Steam/.steam/steam",
        "/h/snap/steam/common/.local/share/Steam",
        "/pf86/Steam",
        "/pf/Steam",
    };
    EXPECT_EQ(g::steam_roots(env_of({{"XDG_DATA_HOME", "/x/data"},
                                     {"HOME", "/h"},
                                     {"ProgramFiles(x86)", "/pf86"},
                                     {"ProgramFiles", "/pf"}})),
              all);
    EXPECT_EQ(g::steam_roots(env_of({{"HOME", "/h"}})), std::vector<fs::path>(all.begin() + 1, all.begin() + 7));
    EXPECT_EQ(g::steam_roots(env_of({{"ProgramFiles", "/pf"}})), std::vector<fs::path>{"/pf/Steam"});
    EXPECT_TRUE(g::steam_roots(env_of({})).empty());
    // A variable set to nothing names no folder.
    EXPECT_TRUE(g::steam_roots(env_of({{"HOME", ""}, {"XDG_DATA_HOME", ""}})).empty());
}

TEST(GamesSteam, NoSteamAtAll) {
    TempDir home;
    const auto roots = g::steam_roots(env_of({{"HOME", home.path().string()}}));
    const auto libraries = g::collect_steam_libraries(roots);
    EXPECT_TRUE(libraries.empty());
    const auto paths = g::library_paths(libraries);
    EXPECT_FALSE(g::find_installed_app(paths, 2200));
    EXPECT_FALSE(g::find_workshop_content(paths, 328070));
    EXPECT_TRUE(std::holds_alternative<g::check::NotFound>(g::find_game_in_steam(*g::game_by_id("q3"), paths)));
}

TEST(GamesSteam, SteamappsDirFollowsLinks) {
    TempDir dir;
    mkdir(dir / "a" / "steamapps");
    mkdir(dir / "b" / "SteamApps");
    mkdir(dir / "elsewhere" / "apps");
    link(dir / "elsewhere" / "apps", dir / "c" / "steamapps");
    touch(dir / "d" / "steamapps");  // a file
    dangling(dir / "e" / "steamapps");
    mkdir(dir / "f" / "steamapps");
    mkdir(dir / "f" / "SteamApps");
    EXPECT_EQ(g::steamapps_dir(dir / "a"), dir / "a" / "steamapps");
    EXPECT_EQ(g::steamapps_dir(dir / "b"), dir / "b" / "SteamApps");
    EXPECT_EQ(g::steamapps_dir(dir / "c"), dir / "c" / "steamapps");
    EXPECT_EQ(g::steamapps_dir(dir / "d"), std::nullopt);
    EXPECT_EQ(g::steamapps_dir(dir / "e"), std::nullopt);
    EXPECT_EQ(g::steamapps_dir(dir / "f"), dir / "f" / "steamapps");
    EXPECT_EQ(g::steamapps_dir(dir / "none"), std::nullopt);
}

TEST(GamesSteam, LibrariesMergeByCanonicalPathExactly) {
    TempDir dir;
    mkdir(dir / "Lib" / "steamapps");
    mkdir(dir / "lib" / "steamapps");  // another folder here, though it differs only in case
    link(dir / "Lib", dir / "alias");
    mkdir(dir / "bare");               // no steamapps
    std::vector<g::SteamLibrary> libs;
    const std::uint32_t a[] = {1, 2};
    const std::uint32_t b[] = {2, 3, 1, 4};
    g::add_steam_library(libs, dir / "Lib", a);
    g::add_steam_library(libs, dir / "lib", {});
    g::add_steam_library(libs, dir / "alias/", b);
    g::add_steam_library(libs, dir / "Lib" / "steamapps" / "..", {});
    g::add_steam_library(libs, dir / "bare", a);
    g::add_steam_library(libs, dir / "missing", a);
    const fs::path canon = fs::canonical(dir.path());
    ASSERT_EQ(libs.size(), 2u);
    EXPECT_EQ(libs[0], (g::SteamLibrary{canon / "Lib", {1, 2, 3, 4}}));
    EXPECT_EQ(libs[1], (g::SteamLibrary{canon / "lib", {}}));
}

// Writes <root>/steamapps/libraryfolders.vdf.
void library_folders(const fs::path& root, std::string_view text) { touch(root / "steamapps" / "libraryfolders.vdf", text); }

TEST(GamesSteam, LibraryFoldersFileForms) {
    TempDir dir;
    const fs::path canon = fs::canonical(dir.path());
    for (const char* n : {"one", "two", "three", "four"}) mkdir(dir / n / "steamapps");
    const std::string one = (canon / "one").string();
    const std::string two = (canon / "two").string();
    const std::string three = (canon / "three").string();

    struct Case {
        const char* what;
        std::string text;
        std::vector<g::SteamLibrary> want;  // before the root itself
    };
    const Case cases[] = {
        {"key in another case",
         "\"LibraryFolders\" { \"0\" { \"path\" \"" + one + "\" \"apps\" { \"+7\" \"1\" \"8\" \"2\" } } }",
         {{canon / "one", {7, 8}}}},
        {"no libraryfolders key: the top level is the block",
         "\"0\" { \"path\" \"" + one + "\" } \"1\" { \"path\" \"" + two + "\" \"apps\" { \"9\" \"0\" } }",
         {{canon / "one", {}}, {canon / "two", {9}}}},
        {"a path that is a block, an entry without apps, an empty entry, a string entry",
         "\"libraryfolders\" { \"0\" { \"path\" { \"x\" \"y\" } } \"1\" { \"path\" \"" + three +
             "\" } \"2\" { } \"3\" \"" + one + "\" \"contentstatsid\" \"123\" }",
         {{canon / "three", {}}}},
        {"libraryfolders as a string", "\"libraryfolders\" \"" + one + "\"", {}},
        {"a listed folder without steamapps",
         "\"libraryfolders\" { \"0\" { \"path\" \"" + canon.string() + "/nothing\" } }", {}},
        {"bad app ids skipped; a new library keeps its ids as listed",
         "\"libraryfolders\" { \"0\" { \"path\" \"" + one +
             "\" \"apps\" { \"-1\" \"0\" \"x1\" \"0\" \"4294967296\" \"0\" \"5\" \"0\" \"5\" \"0\" } } }",
         {{canon / "one", {5, 5}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        library_folders(dir / "four", c.text);
        const fs::path roots[] = {dir / "four"};
        std::vector<g::SteamLibrary> want = c.want;
        want.push_back({canon / "four", {}});
        EXPECT_EQ(g::collect_steam_libraries(roots), want);
    }
    // Not valid UTF-8: the file is skipped, the root stays.
    library_folders(dir / "four", "\"0\" { \"path\" \"" + one + "\" } \xff");
    const fs::path roots[] = {dir / "four"};
    EXPECT_EQ(g::collect_steam_libraries(roots), (std::vector<g::SteamLibrary>{{canon / "four", {}}}));
}

// A home as Steam for Linux leaves it: .local/share/Steam with .steam/steam
// and .steam/root linked to it, a second library named in its
// libraryfolders.vdf, and manifests in both.
class FakeHome : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path real = home / ".local/share/Steam";
        mkdir(real / "steamapps");
        link(real, home / ".steam/steam");
        link(real, home / ".steam/root");
        // The second library's folder has a backslash in its name: the file
        // doubles it.
        lib2 = fs::canonical(home.path()) / "games" / "Steam\\Library";
        mkdir(lib2 / "steamapps");
        const std::string root_text = fs::canonical(real).string();
        std::string escaped_lib2;
        for (const char ch : lib2.string()) {
            if (ch == '\\') escaped_lib2 += '\\';
            escaped_lib2 += ch;
        }
        library_folders(real, "// written by Steam\n\"libraryfolders\"\n{\n"
                              "\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + root_text + "\"\n"
                              "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1\"\n\t\t}\n\t}\n"
                              "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + escaped_lib2 + "\"\n"
                              "\t\t\"apps\"\n\t\t{\n\t\t\t\"2200\"\t\t\"5\"\n\t\t\t\"+328070\"\t\t\"6\"\n"
                              "\t\t\t\"-1\"\t\t\"7\"\n\t\t\t\"app\"\t\t\"8\"\n\t\t\t\"10180\"\t\t\"9\"\n"
                              "\t\t\t\"440\"\t\t\"9\"\n\t\t\t\"220\"\t\t\"9\"\n\t\t}\n\t}\n}\n");
        root = fs::canonical(real);
        const fs::path apps1 = root / "steamapps";
        const fs::path apps2 = lib2 / "steamapps";
        // Quake III: the first library's manifest names a deleted folder;
        // the second's is complete.
        write_manifest(apps1, 2200, "Quake 3 Arena Old", "4", "111");
        write_manifest(apps2, 2200, "Quake 3 Arena", "4", "4242", "Quake III Arena");
        touch(apps2 / "common/Quake 3 Arena/baseq3/pak0.pk3");
        // Update required, and a flag word with bit 10 besides.
        write_manifest(apps2, 440, "Team Fortress 2", "6", "9");
        mkdir(apps2 / "common/Team Fortress 2");
        write_manifest(apps2, 220, "Half-Life 2", "1026");
        mkdir(apps2 / "common/Half-Life 2");
        // No state flags: unusable.
        write_manifest(apps2, 240, "Counter-Strike Source", std::nullopt);
        mkdir(apps2 / "common/Counter-Strike Source");
        // Reflex with its workshop content in the first library.
        write_manifest(apps2, 328070, "reflexfps", "4", "77");
        mkdir(apps2 / "common/reflexfps/maps");
        mkdir(apps1 / "workshop/content/328070");
    }

    std::vector<fs::path> library_list() {
        return g::library_paths(g::collect_steam_libraries(
            g::steam_roots(env_of({{"HOME", home.path().string()},
                                   {"XDG_DATA_HOME", (home / ".local/share").string()}}))));
    }

    TempDir home;
    fs::path root;
    fs::path lib2;
};

TEST_F(FakeHome, OneLibraryPerRealFolder) {
    const auto libraries = g::collect_steam_libraries(g::steam_roots(
        env_of({{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / ".local/share").string()}})));
    ASSERT_EQ(libraries.size(), 2u);
    EXPECT_EQ(libraries[0], (g::SteamLibrary{root, {228980}}));
    EXPECT_EQ(libraries[1], (g::SteamLibrary{lib2, {2200, 328070, 10180, 440, 220}}));
}

TEST_F(FakeHome, InstalledApps) {
    const auto libs = library_list();
    const auto q3 = g::find_installed_app(libs, 2200);
    ASSERT_TRUE(q3);
    EXPECT_EQ(*q3, (g::InstalledApp{"Quake III Arena", lib2 / "steamapps/common/Quake 3 Arena", "4242", 2200, true}));
    const std::tuple<std::uint32_t, bool, bool> flags[] = {
        {440, true, false},   // 6: update required
        {220, true, false},   // 1026
        {240, false, false},  // no StateFlags
        {730, false, false},  // no manifest
    };
    for (const auto& [app, found, complete] : flags) {
        const auto got = g::find_installed_app(libs, app);
        EXPECT_EQ(got.has_value(), found) << app;
        if (got) {
            EXPECT_EQ(got->complete, complete) << app;
        }
    }
    EXPECT_EQ(g::find_installed_app(libs, 220)->build_id, "");
    EXPECT_EQ(g::find_installed_app(libs, 220)->name, "");
    EXPECT_EQ(g::find_workshop_content(libs, 328070), root / "steamapps/workshop/content/328070");
    EXPECT_EQ(g::find_workshop_content(libs, 2200), std::nullopt);
}

TEST_F(FakeHome, GamesFoundThroughSteam) {
    const auto libs = library_list();
    const auto q3 = g::find_game_in_steam(*g::game_by_id("q3"), libs);
    const fs::path q3dir = lib2 / "steamapps/common/Quake 3 Arena";
    EXPECT_EQ(q3, g::GameFolderCheck(g::check::Found{q3dir, {q3dir / "baseq3"}, g::SteamFind{"4242", true}}));

    // Reflex lists its workshop folder after its own.
    const auto reflex = g::find_game_in_steam(*g::game_by_id("reflex"), libs);
    const fs::path rdir = lib2 / "steamapps/common/reflexfps";
    EXPECT_EQ(reflex, g::GameFolderCheck(g::check::Found{
                          rdir, {rdir, root / "steamapps/workshop/content/328070"}, g::SteamFind{"77", true}}));

    // Team Fortress 2 is installed but lacks its marker: Missing with the folder.
    const auto tf2 = g::find_game_in_steam(*g::game_by_id("tf2"), libs);
    EXPECT_EQ(tf2, g::GameFolderCheck(
                       g::check::Missing{lib2 / "steamapps/common/Team Fortress 2", "no tf/tf2_misc_dir.vpk in it"}));
}

}  // namespace
