// Finding the Halo 2 maps folder from a path or in the Steam libraries, and
// listing its maps; the synthetic install's caches open with their shared
// tags.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/discovery.hpp"
#include "zemt-bake/tests/halo2_install_writer.hpp"

namespace {

namespace h2 = zemt::bake::halo2;
namespace fs = std::filesystem;
using halo2test::error_of;
using platform::testutil::TempDir;

void touch(const fs::path& p) { halo2test::write_file(p, halo2test::Bytes{}); }

TEST(Halo2Discovery, MapsFolderFromAnyOfThreePlaces) {
    TempDir dir;
    const halo2test::Halo2Install install = halo2test::write_halo2_install(dir.path());
    for (const fs::path& from : {install.root, install.root / "halo2", install.maps})
        EXPECT_EQ(h2::find_halo2_maps_folder(from), install.maps) << from;
    // A stray map file of the install folder's own is taken first.
    touch(install.root / "x.map");
    EXPECT_EQ(h2::find_halo2_maps_folder(install.root), install.root);
    // shared.map alone qualifies a folder, and so does any map file.
    touch(dir / "only_shared" / "shared.map");
    EXPECT_EQ(h2::find_halo2_maps_folder(dir / "only_shared"), dir / "only_shared");
    fs::create_directories(dir / "old" / "h2_maps_win64_dx11" / "old.map");  // a folder named old.map counts
    EXPECT_EQ(h2::find_halo2_maps_folder(dir / "old"), dir / "old" / "h2_maps_win64_dx11");
}

TEST(Halo2Discovery, MapsFolderFailures) {
    TempDir dir;
    touch(dir / "file.map");
    touch(dir / "empty" / "notes.txt");
    touch(dir / "empty" / ".map");  // a name whose only point leads has no extension
    EXPECT_EQ(error_of(h2::find_halo2_maps_folder(dir / "file.map")), (dir / "file.map").string() + " is not a directory");
    EXPECT_EQ(error_of(h2::find_halo2_maps_folder(dir / "none")), (dir / "none").string() + " is not a directory");
    EXPECT_EQ(error_of(h2::find_halo2_maps_folder(dir / "empty")),
              (dir / "empty").string() + " holds no h2_maps_win64_dx11 with a shared.map; pass the Halo 2 maps directory");
    EXPECT_EQ(h2::halo2_no_maps_folder_message("/games/mcc"),
              "/games/mcc holds no h2_maps_win64_dx11 with a shared.map; pass the Halo 2 maps directory");
    EXPECT_FALSE(h2::dir_has_map_file(dir / "empty"));
    EXPECT_FALSE(h2::dir_has_map_file(dir / "none"));
    EXPECT_TRUE(h2::dir_has_map_file(dir.path()));
}

TEST(Halo2Discovery, MapListInByteOrder) {
    TempDir dir;
    for (const char* name : {"b.map", "A.MAP", "a.map", "mainmenu.map", "single_player_shared.map", "notes.txt",
                             "Shared.map", "shared.map", "ab.Map"})
        touch(dir / name);
    fs::create_directories(dir / "old.map");
    EXPECT_EQ(h2::list_halo2_maps(dir.path()), (std::vector<std::string>{"A", "Shared", "a", "ab", "b", "old"}));
    TempDir shared_only;
    touch(shared_only / "shared.map");
    EXPECT_EQ(h2::list_halo2_maps(shared_only.path()), std::vector<std::string>{});
    EXPECT_EQ(h2::list_halo2_maps(dir / "missing"), std::vector<std::string>{});
}

TEST(Halo2Discovery, SteamLibrariesInOrderWithoutASharedMapTest) {
    TempDir dir;
    const fs::path first = dir / "first", second = dir / "second", third = dir / "third";
    const fs::path tail = fs::path("steamapps") / "common" / "Halo The Master Chief Collection" / "halo2" /
                          "h2_maps_win64_dx11";
    fs::create_directories(first / tail);  // no map file
    touch(second / tail / "lockout.map");  // no shared.map either
    touch(third / tail / "shared.map");
    const std::vector<fs::path> libraries = {first, second, third};
    EXPECT_EQ(h2::find_halo2_in_steam(libraries), second / tail);
    EXPECT_EQ(h2::find_halo2_in_steam(std::span(libraries).first(1)), std::nullopt);
    EXPECT_EQ(h2::find_halo2_in_steam(std::span<const fs::path>()), std::nullopt);
}

TEST(Halo2Discovery, TheSyntheticInstallOpens) {
    TempDir dir;
    const halo2test::Halo2Install install = halo2test::write_halo2_install(dir.path());
    EXPECT_EQ(h2::list_halo2_maps(install.maps), halo2test::kInstallMaps);
    for (const std::string& map : halo2test::kInstallMaps) {
        auto caches = h2::open_halo2_caches(install.maps, map);
        ASSERT_TRUE(caches) << caches.error().to_string();
        EXPECT_EQ(caches->map.scenario_path, "scenarios\\multi\\" + map + "\\" + map);
        ASSERT_EQ(caches->shared.size(), 3u);
        EXPECT_EQ(caches->shared[2].name, "mainmenu");
        const auto bitmap = h2::find_tag_by_name(caches->map, "bitm", halo2test::kSharedBitmap);
        ASSERT_TRUE(bitmap);
        auto view = h2::resolve_tag(*caches, *bitmap);
        ASSERT_TRUE(view) << view.error().to_string();
        EXPECT_EQ(view->cache, &caches->shared[0]);
        EXPECT_EQ(caches->shared[0].bytes[view->offset], 7u);
        for (std::uint32_t i = 0; i < caches->map.entries.size(); ++i) EXPECT_TRUE(h2::resolve_tag(*caches, i)) << i;
    }
}

}  // namespace
