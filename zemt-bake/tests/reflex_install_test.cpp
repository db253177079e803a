// Reflex installs made by the test: a lone map file, folders with maps/,
// base/ archives and numbered workshop items, the name that wins, the map
// list in byte order, the errors with their request path, and the Steam
// search in a fake home.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/games/steam.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/reflex/install.hpp"
#include "zemt-bake/reflex/scene.hpp"
#include "zemt-bake/tests/games_tree.hpp"
#include "zemt-bake/tests/reflex_install_writer.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"

namespace {

namespace fs = std::filesystem;
namespace rx = zemt::bake::reflex;
namespace g = zemt::bake::games;
using platform::testutil::TempDir;
using Strings = std::vector<std::string>;

void map_file(const fs::path& p) { reflextest::write_text(p, reflextest::kCrateMap); }

platform::Result<rx::ReflexInstall> resolve(const Strings& paths) { return rx::resolve_reflex_install(paths); }

std::string error_of(const Strings& paths) {
    auto r = resolve(paths);
    return r ? "(resolved)" : r.error().to_string();
}

Strings names(const rx::ReflexInstall& install) {
    Strings out;
    for (const auto& [name, path] : install.maps) out.push_back(name);
    return out;
}

TEST(ReflexInstall, LoneMapFile) {
    TempDir dir;
    map_file(dir / "DM1.MAP");
    auto r = resolve({(dir / "DM1.MAP").string()});
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->roots, std::vector<fs::path>{dir / "DM1.MAP"});
    EXPECT_TRUE(r->paks.layers.empty());
    EXPECT_EQ(r->maps, (std::map<std::string, fs::path>{{"DM1", dir / "DM1.MAP"}}));
}

TEST(ReflexInstall, MapFiles) {
    TempDir dir;
    map_file(dir / "a.map");
    map_file(dir / ".map");
    map_file(dir / "b.map.bak");
    map_file(dir / "c.Map");
    map_file(dir / "two.dots.map");
    gamestest::mkdir(dir / "folder.map");
    gamestest::link(dir / "a.map", dir / "linked.map");
    gamestest::dangling(dir / "gone.map");
    EXPECT_TRUE(rx::is_reflex_map_file(dir / "a.map"));
    EXPECT_TRUE(rx::is_reflex_map_file(dir / "c.Map"));
    EXPECT_TRUE(rx::is_reflex_map_file(dir / "linked.map"));
    EXPECT_FALSE(rx::is_reflex_map_file(dir / ".map"));
    EXPECT_FALSE(rx::is_reflex_map_file(dir / "b.map.bak"));
    EXPECT_FALSE(rx::is_reflex_map_file(dir / "folder.map"));
    EXPECT_FALSE(rx::is_reflex_map_file(dir / "gone.map"));
    EXPECT_FALSE(rx::is_reflex_map_file(dir / "missing.map"));
    auto r = resolve({dir.path().string()});
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(names(*r), (Strings{"a", "c", "linked", "two.dots"}));

    // A stem that is not UTF-8 is listed with the replacement character.
    TempDir odd;
    map_file(odd / "caf\xE9.map");
    auto o = resolve({odd.path().string()});
    ASSERT_TRUE(o) << o.error().to_string();
    EXPECT_EQ(names(*o), Strings{"caf\xEF\xBF\xBD"});
    EXPECT_EQ(o->maps.begin()->second, odd / "caf\xE9.map");
}

TEST(ReflexInstall, WhichFileWins) {
    TempDir dir;
    const fs::path game = dir / "reflexfps";
    map_file(game / "maps" / "dm1.map");
    map_file(game / "dm1.map");
    map_file(game / "dm2.map");
    map_file(game / "12345" / "dm2.map");
    map_file(game / "12345" / "ws1.map");
    map_file(game / "00042" / "ws1.map");
    map_file(game / "123a" / "no1.map");
    map_file(game / "latest" / "no2.map");
    map_file(game / "12345" / "678" / "no3.map");
    map_file(game / "maps" / "sub" / "no4.map");
    const fs::path other = dir / "other";
    map_file(other / "dm1.map");
    map_file(other / "own.map");

    auto r = resolve({game.string(), other.string()});
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->roots, (std::vector<fs::path>{game, other}));
    EXPECT_EQ(r->maps, (std::map<std::string, fs::path>{{"dm1", game / "maps" / "dm1.map"},
                                                        {"dm2", game / "dm2.map"},
                                                        {"own", other / "own.map"},
                                                        {"ws1", game / "00042" / "ws1.map"}}));
    // In the other order the other folder's dm1 wins.
    auto swapped = resolve({other.string(), game.string()});
    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->maps.at("dm1"), other / "dm1.map");
    // The same stem twice in one folder: the first name in byte order.
    map_file(other / "OWN.MAP");
    map_file(other / "own.MAP");
    EXPECT_EQ(resolve({other.string()})->maps.at("own"), other / "own.MAP");
}

TEST(ReflexInstall, MapListInByteOrder) {
    TempDir dir;
    for (const char* n : {"b", "A", "a", "_", "B0"}) map_file(dir / (std::string(n) + ".map"));
    auto r = resolve({dir.path().string()});
    ASSERT_TRUE(r);
    EXPECT_EQ(names(*r), (Strings{"A", "B0", "_", "a", "b"}));
}

TEST(ReflexInstall, BaseArchives) {
    TempDir dir;
    const fs::path game = dir / "game";
    map_file(game / "Maps" / "dm1.map");
    reflextest::write_pak(game / "Base" / "b.PAK", {{"materials/wall.material", "from b"}});
    reflextest::write_pak(game / "Base" / "a.pak", {{"materials/wall.material", "from a"}, {"a.txt", "a"}});
    reflextest::write_text(game / "Base" / "notes.txt", "not an archive");
    // A second folder equal ignoring case comes later in byte order.
    reflextest::write_pak(game / "base_" / "z.pak", {});
    gamestest::mkdir(game / "bASE");
    const fs::path extra = dir / "extra";
    reflextest::write_pak(extra / "base" / "c.pak", {{"MATERIALS/Wall.material", "from c"}});
    map_file(extra / "e.map");

    auto r = resolve({game.string(), extra.string()});
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(names(*r), (Strings{"dm1", "e"}));
    ASSERT_EQ(r->paks.layers.size(), 3u);
    Strings labels;
    for (const zemt::bake::Pk3Layer& l : r->paks.layers) labels.push_back(std::get<zemt::bake::Pk3ArchivePtr>(l)->label);
    EXPECT_EQ(labels, (Strings{(game / "Base" / "a.pak").string(), (game / "Base" / "b.PAK").string(),
                               (extra / "base" / "c.pak").string()}));
    const auto read = [&](std::string_view name) {
        const auto b = zemt::bake::pk3_vfs_read(r->paks, name);
        return b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : std::string("(none)");
    };
    EXPECT_EQ(read("materials/wall.material"), "from c");
    EXPECT_EQ(read("A.TXT"), "a");
    EXPECT_EQ(read("missing"), "(none)");
}

TEST(ReflexInstall, Errors) {
    TempDir dir;
    map_file(dir / "game" / "maps" / "dm1.map");
    reflextest::write_pak(dir / "game" / "base" / "a.pak", {});
    reflextest::write_text(dir / "game" / "base" / "b.pak", "damaged");
    reflextest::write_text(dir / "readme.txt", "x");
    gamestest::mkdir(dir / "empty" / "base");
    gamestest::mkdir(dir / "empty" / "maps");
    const std::string game = (dir / "game").string();
    const std::string text = (dir / "readme.txt").string();
    const std::string empty = (dir / "empty").string();
    const std::string missing = (dir / "missing").string();

    EXPECT_EQ(error_of({game}), "--reflex " + game + ": open " + game + "/base/b.pak: " + game +
                                    "/base/b.pak: 7 bytes is too short to be a zip");
    EXPECT_EQ(error_of({text}), "--reflex " + text + ": " + text + " is not a directory or a .map file");
    EXPECT_EQ(error_of({missing}), "--reflex " + missing + ": " + missing + " is not a directory or a .map file");
    EXPECT_EQ(error_of({empty}), "no .map files under " + empty);
    EXPECT_EQ(error_of({empty, empty + "/maps"}), "no .map files under " + empty + ", " + empty + "/maps");
    EXPECT_EQ(error_of({}), "no .map files under ");
    // The first failing path stops the resolution, even after good ones.
    map_file(dir / "ok.map");
    EXPECT_EQ(error_of({(dir / "ok.map").string(), text, game}),
              "--reflex " + text + ": " + text + " is not a directory or a .map file");
    // A base/ that is a file contributes nothing.
    reflextest::write_text(dir / "filebase" / "base", "x");
    map_file(dir / "filebase" / "m.map");
    EXPECT_TRUE(resolve({(dir / "filebase").string()}));
}

// A map's refusals come below its file's name, the reader's message after
// it: a text that does not parse (through the driver) and textures that do
// not encode (through the builder over the install).
TEST(ReflexInstall, RefusalsNameTheMapsFile) {
    TempDir dir;
    reflextest::write_synthetic_install(dir.path());
    reflextest::write_text(dir / "maps" / "broken.map", "reflex map version 8\nbogus\n");
    auto install = resolve({dir.path().string()});
    ASSERT_TRUE(install) << install.error().to_string();

    zemt::bake::Options options;
    zemt::bake::apply_preset(options, zemt::bake::BakePreset::Fast);
    options.map = "broken";
    zemt::bake::NoProgress progress;
    auto parsed = zemt::bake::bake_reflex(*install, options, progress);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().chain(), Strings{"broken.map"}) << parsed.error().to_string();

    options.map = "dm1";
    const zemt::bake::TextureFit failing = [](zemt::bake::IrTexture, zemt::bake::TextureUse, bool, bool, bool,
                                              const zemt::bake::Options&) -> platform::Result<zemt::bake::EncodedTexture> {
        return platform::fail("the texture would not fit");
    };
    zemt::bake::BakeStats stats(options.map);
    auto encoded = rx::build_reflex_scene(*install, options, stats, progress, failing);
    ASSERT_FALSE(encoded);
    const std::string text = encoded.error().to_string();
    const Strings chain = encoded.error().chain();
    ASSERT_FALSE(chain.empty()) << text;
    EXPECT_EQ(chain.front(), "dm1.map") << text;
    EXPECT_TRUE(text.ends_with("the texture would not fit")) << text;
}

TEST(ReflexInstall, SteamLibraries) {
    // A home as Steam for Linux leaves it, with a second library.
    TempDir home;
    const fs::path steam = home / ".local/share/Steam";
    const fs::path second = home / "games";
    gamestest::mkdir(second / "steamapps");
    gamestest::touch(steam / "steamapps/libraryfolders.vdf",
                     "\"libraryfolders\" { \"1\" { \"path\" \"" + fs::canonical(second).string() + "\" } }");
    const auto libraries = [&] {
        return g::library_paths(g::collect_steam_libraries(g::steam_roots(gamestest::env_of(
            {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / ".local/share").string()}}))));
    };
    ASSERT_EQ(libraries().size(), 2u);
    // The install without a maps folder, and no workshop content: nothing.
    map_file(second / "steamapps/common/reflexfps/dm1.map");
    EXPECT_FALSE(rx::find_reflex_in_steam(libraries()));
    // Workshop content only: that folder alone.
    const fs::path workshop = fs::canonical(steam) / "steamapps/workshop/content/328070";
    map_file(workshop / "1001" / "ws.map");
    auto only = rx::find_reflex_in_steam(libraries());
    ASSERT_TRUE(only);
    EXPECT_EQ(only->roots, std::vector<fs::path>{workshop});
    EXPECT_EQ(only->maps, (std::map<std::string, fs::path>{{"ws", workshop / "1001" / "ws.map"}}));
    // With its maps folder the install joins, first: the libraries a root
    // names come before the root.
    const fs::path game = fs::canonical(second) / "steamapps/common/reflexfps";
    map_file(game / "maps" / "dm2.map");
    auto both = rx::find_reflex_in_steam(libraries());
    ASSERT_TRUE(both);
    EXPECT_EQ(both->roots, (std::vector<fs::path>{game, workshop}));
    EXPECT_EQ(names(*both), (Strings{"dm1", "dm2", "ws"}));
    // A candidate that fails to resolve gives none.
    reflextest::write_text(game / "base" / "broken.pak", "x");
    EXPECT_FALSE(rx::find_reflex_in_steam(libraries()));
    EXPECT_FALSE(rx::find_reflex_in_steam(std::vector<fs::path>{}));
}

}  // namespace
