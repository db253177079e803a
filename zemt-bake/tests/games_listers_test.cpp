// Listers of one folder: the VPK index files and names, archives by
// extension, sub-folders (links followed), map names under each game's rule,
// and entries whose metadata cannot be read (dangling and looping links).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/tests/games_tree.hpp"

namespace g = zemt::bake::games;
namespace fs = std::filesystem;
using namespace gamestest;
using platform::testutil::TempDir;

namespace {

template <typename Lister>
std::vector<std::string> sorted_names(Lister&& lister) {
    std::vector<std::string> out;
    for (const fs::path& p : lister) out.push_back(p.filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

fs::directory_iterator open(const fs::path& folder) {
    auto it = g::open_folder(folder);
    EXPECT_TRUE(it) << it.error().to_string();
    return it ? std::move(*it) : fs::directory_iterator();
}

TEST(GamesListers, NamesAndExtensions) {
    const std::tuple<const char*, std::optional<std::string_view>, std::string_view> names[] = {
        {"pak01_dir.vpk", "vpk", "pak01_dir"}, {".ff", std::nullopt, ".ff"}, {"a.b.c", "c", "a.b"},
        {"noext", std::nullopt, "noext"},     {"trail.", "", "trail"},       {"..x", "x", "."},
    };
    for (const auto& [name, ext, stem] : names) {
        EXPECT_EQ(g::name_extension(name), ext) << name;
        EXPECT_EQ(g::name_stem(name), stem) << name;
    }
    EXPECT_TRUE(g::has_extension("MAPS.PK3", "pk3"));
    EXPECT_TRUE(g::has_extension("x.Iwd", "iwd"));
    EXPECT_FALSE(g::has_extension(".pk3", "pk3"));
    EXPECT_FALSE(g::has_extension("a.pk3.bak", "pk3"));

    const std::pair<fs::path, bool> vpk[] = {
        {"pak01_dir.vpk", true},         {"/a/b/PAK01_DIR.VPK", true}, {"_dir.vpk", true},
        {"x/Pak01_Dir.Vpk/", true},      {"dir.vpk", false},          {"pak01_000.vpk", false},
        {"pak01_dir.vpk.bak", false},    {"", false},                 {"/", false},
        {"..", false},                   {"\xff_dir.vpk", false},     {"a\xff/x_dir.vpk", true},
    };
    for (const auto& [path, want] : vpk) EXPECT_EQ(g::is_vpk_dir_file(path), want) << path;
}

TEST(GamesListers, VpkIndexFilesAndNames) {
    TempDir dir;
    touch(dir / "pak01_dir.vpk");
    touch(dir / "pak01_000.vpk");
    mkdir(dir / "x_dir.vpk");
    touch(dir / "_dir.vpk");
    touch(dir / "PAK02_DIR.VPK");
    touch(dir / "elsewhere.bin");
    link(dir / "elsewhere.bin", dir / "z_dir.vpk");  // a link to a file is a file
    dangling(dir / "y_dir.vpk");                     // metadata cannot be read
    looping(dir / "w_dir.vpk");
    touch(dir / "\xff_dir.vpk");                     // not UTF-8

    EXPECT_EQ(sorted_names(g::list_vpk_dir_files(open(dir.path()))),
              (std::vector<std::string>{"PAK02_DIR.VPK", "_dir.vpk", "pak01_dir.vpk", "z_dir.vpk"}));
    EXPECT_EQ(sorted_names(g::list_vpk_dir_names(open(dir.path()))),
              (std::vector<std::string>{"PAK02_DIR.VPK", "_dir.vpk", "pak01_dir.vpk", "w_dir.vpk", "x_dir.vpk",
                                        "y_dir.vpk", "z_dir.vpk", "\xff_dir.vpk"}));
}

TEST(GamesListers, ArchivesByExtensionAndSubfolders) {
    TempDir dir;
    touch(dir / "MAPS.PK3");
    touch(dir / "a.Pk3");
    touch(dir / ".pk3");
    touch(dir / "a.pk3.bak");
    mkdir(dir / "extra.pk3");  // no file test
    dangling(dir / "gone.pk3");
    touch(dir / "iw_00.iwd");
    touch(dir / "IW_01.IWD");
    touch(dir / "base.pak");
    touch(dir / "textures.PAK");
    mkdir(dir / "english");
    mkdir(dir / "elsewhere/french");
    link(dir / "elsewhere/french", dir / "french");  // a link to a folder is a folder
    looping(dir / "loop");
    dangling(dir / "german");

    EXPECT_EQ(sorted_names(g::list_pk3_files(open(dir.path()))),
              (std::vector<std::string>{"MAPS.PK3", "a.Pk3", "extra.pk3", "gone.pk3"}));
    EXPECT_EQ(sorted_names(g::list_iwd_files(open(dir.path()))), (std::vector<std::string>{"IW_01.IWD", "iw_00.iwd"}));
    EXPECT_EQ(sorted_names(g::list_pak_files(open(dir.path()))),
              (std::vector<std::string>{"base.pak", "textures.PAK"}));
    EXPECT_EQ(sorted_names(g::list_subdirs(open(dir.path()))),
              (std::vector<std::string>{"elsewhere", "english", "extra.pk3", "french"}));
}

TEST(GamesListers, ListersAreLazyAndEndOnce) {
    TempDir dir;
    for (int i = 0; i < 5; ++i) touch(dir / ("m" + std::to_string(i) + ".pk3"));
    touch(dir / "skip.txt");
    g::PathLister l = g::list_pk3_files(open(dir.path()));
    int n = 0;
    while (l.next()) ++n;
    EXPECT_EQ(n, 5);
    EXPECT_FALSE(l.next());
    EXPECT_FALSE(l.next());
    // An empty folder yields nothing.
    mkdir(dir / "empty");
    EXPECT_TRUE(sorted_names(g::list_subdirs(open(dir / "empty"))).empty());
    // Opening a missing folder is the caller's failure, with its line.
    auto bad = g::open_folder(dir / "none");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().chain(), std::vector<std::string>{"read " + (dir / "none").string()});
}

TEST(GamesListers, MapRules) {
    using R = g::MapFileRule;
    struct Case {
        R rule;
        const char* stem;
        bool kept;
    };
    const Case cases[] = {
        // Black Ops: the _load/_patch drops come first, then mp_ keeps.
        {R::Bo1, "mp_alpha", true},       {R::Bo1, "mp_alpha_load", false}, {R::Bo1, "mp_alpha_patch", false},
        {R::Bo1, "zm_beta", true},        {R::Bo1, "so_gamma", false},      {R::Bo1, "ui_delta", false},
        {R::Bo1, "frontend", false},      {R::Bo1, "terminal", false},      {R::Bo1, "code_post_gfx", false},
        {R::Bo1, "common_x", false},      {R::Bo1, "patch_x", false},       {R::Bo1, "ab", true},
        {R::Bo1, "mp_common", true},      {R::Bo1, "uix", true},            {R::Bo1, "sox", true},
        // Black Ops III.
        {R::Bo3, "mp_alpha", true},       {R::Bo3, "mp_alpha_patch", false}, {R::Bo3, "mp_alpha_all", false},
        {R::Bo3, "mp_common", false},     {R::Bo3, "zm_zod", true},          {R::Bo3, "zm_beta", false},
        {R::Bo3, "MP_alpha", false},      {R::Bo3, "mp_patch", false},       {R::Bo3, "zm_zod_patch", false},
        // Modern Warfare 2.
        {R::Mw2, "mp_alpha", true},       {R::Mw2, "mp_alpha_load", false}, {R::Mw2, "common_mp", false},
        {R::Mw2, "mp_alpha_patch", true},
        // Call of Duty 4: "ui" has no underscore.
        {R::Cod4, "mp_alpha", true},      {R::Cod4, "mp_alpha_load", false}, {R::Cod4, "ui_x", false},
        {R::Cod4, "uix", false},          {R::Cod4, "localized_x", false},   {R::Cod4, "mod", false},
        {R::Cod4, "modx", true},          {R::Cod4, "simplecredits", false}, {R::Cod4, "common_mp", false},
        {R::Cod4, "code_post_gfx_mp", false},
        // Halo 2.
        {R::Halo2, "zanzibar", true},     {R::Halo2, "shared", false},      {R::Halo2, "mainmenu", false},
        {R::Halo2, "single_player_shared", false}, {R::Halo2, "Shared", true},
    };
    for (const Case& c : cases) EXPECT_EQ(g::map_stem_kept(c.rule, c.stem), c.kept) << static_cast<int>(c.rule) << " " << c.stem;
}

TEST(GamesListers, MapNamesOfAFolder) {
    TempDir dir;
    for (const char* n : {"mp_alpha.ff", "mp_beta.FF", "mp_common.ff", "zm_zod.ff", "zm_beta.ff", "mp_x_patch.ff",
                          ".ff", "mp_gamma.ff.bak", "mp_delta.map", "shared.map", "lockout.MAP", "mp_\xff.ff"})
        touch(dir / n);
    dangling(dir / "mp_dangle.ff");  // no file test: the name is enough
    mkdir(dir / "mp_folder.ff");
    auto names = [&](g::MapFileRule rule) {
        std::vector<std::string> out;
        for (const std::string& n : g::map_file_names(open(dir.path()), rule)) out.push_back(n);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(g::MapFileRule::Bo3), (std::vector<std::string>{"mp_alpha", "mp_beta", "mp_dangle", "mp_folder",
                                                                    "mp_\xEF\xBF\xBD", "zm_zod"}));
    EXPECT_EQ(names(g::MapFileRule::Halo2), (std::vector<std::string>{"lockout", "mp_delta"}));
}

}  // namespace
