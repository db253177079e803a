// Mounting a Black Ops install: the folders a request may name and the
// Common folder each leads to (any letter case, the first by name when
// several stand side by side), the refusals with their messages; the map
// zones the Black Ops rule keeps; the images; fastfiles opened by name from
// the synthetic install.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/bo1/vfs.hpp"
#include "zemt-bake/tests/iw_install_writer.hpp"

namespace bo1_install_test {
namespace {

namespace fs = std::filesystem;
namespace bo1 = zemt::bake::bo1;
using platform::testutil::TempDir;
using Strings = std::vector<std::string>;

void touch(const fs::path& p) { iwtest::write_file(p, std::vector<std::uint8_t>{}); }

std::string mounted(const platform::Result<bo1::Bo1Install>& r) { return r ? "(mounted)" : r.error().to_string(); }

TEST(Bo1Install, FoldersARequestMayName) {
    TempDir dir;
    const fs::path game = dir / "game";
    iwtest::write_bo1_install(game);
    const fs::path common = game / "zone" / "Common";
    fs::create_directories(dir / "upper" / "zone" / "COMMON");
    fs::create_directories(dir / "lower" / "zone" / "common");
    fs::create_directories(dir / "lower" / "zone" / "commons");
    // Two folders that differ only in case: "Common" comes first in byte order.
    fs::create_directories(dir / "twin" / "zone" / "common");
    fs::create_directories(dir / "twin" / "zone" / "Common");
    fs::create_directories(dir / "nofolder" / "zone" / "english");
    touch(dir / "nofolder" / "zone" / "common");  // a file does not count
    fs::create_directories(dir / "Zone" / "Common");
    fs::create_directories(dir / "plain");
    touch(dir / "file");
    const std::string rule4 = " holds no zone/ folder; pass the Call of Duty: Black Ops install directory";
    struct Case {
        fs::path given;
        fs::path root, zone_dir;  // when mounted
        std::string error;        // else
    };
    const Case cases[] = {
        {game, game, common, ""},
        {game / "zone", game, common, ""},
        {common, game, common, ""},
        {dir / "lower", dir / "lower", dir / "lower" / "zone" / "common", ""},
        {dir / "upper" / "zone", dir / "upper", dir / "upper" / "zone" / "COMMON", ""},
        {dir / "twin", dir / "twin", dir / "twin" / "zone" / "Common", ""},
        // Rule 3 takes the folder given, whatever it is called.
        {dir / "lower" / "zone" / "commons", dir / "lower", dir / "lower" / "zone" / "commons", ""},
        {dir / "nofolder", {}, {},
         (dir / "nofolder" / "zone").string() + " holds no Common folder; Black Ops keeps its maps there"},
        {dir / "Zone", {}, {}, (dir / "Zone").string() + rule4},
        {dir / "Zone" / "Common", {}, {}, (dir / "Zone" / "Common").string() + rule4},
        {dir / "plain", {}, {}, (dir / "plain").string() + rule4},
        {dir / "file", {}, {}, (dir / "file").string() + " is not a directory"},
    };
    for (const Case& c : cases) {
        auto m = bo1::mount_bo1_install(c.given);
        if (!c.error.empty()) {
            EXPECT_EQ(mounted(m), c.error) << c.given;
            continue;
        }
        ASSERT_TRUE(m) << c.given << ": " << m.error().to_string();
        EXPECT_EQ(m->root, c.root) << c.given;
        EXPECT_EQ(m->zone_dir, c.zone_dir) << c.given;
        EXPECT_EQ(m->archive_count, c.root == game ? 2u : 0u) << c.given;
    }
    // A zone folder that cannot be listed: its path over the system's error.
    auto none = bo1::find_bo1_common_dir(dir / "missing");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().chain(), Strings{(dir / "missing").string()});
}

TEST(Bo1Install, MapZonesTheRuleKeeps) {
    TempDir dir;
    const fs::path common = dir / "zone" / "Common";
    for (const char* name : {"mp_a.ff", "mp_a_load.ff", "mp_a_patch.ff", "zombie_x.ff", "so_y.ff", "ui_z.ff",
                             "code_post_gfx.ff", "common_zombie.ff", "patch.ff", "frontend.ff", "terminal.ff", "ab.ff",
                             "ab_load.ff", "xy_a.ff", "so_a.ff", "ui_.FF", "readme.txt"})
        touch(common / name);
    auto m = bo1::mount_bo1_install(dir.path());
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(bo1::list_bo1_maps(*m), (Strings{"ab", "mp_a", "xy_a", "zombie_x"}));
    bo1::Bo1Install gone = *m;
    gone.zone_dir = dir / "nowhere";
    EXPECT_TRUE(bo1::list_bo1_maps(gone).empty());
}

TEST(Bo1Install, SyntheticInstallImagesAndFastfiles) {
    TempDir dir;
    iwtest::Bo1InstallZones zones;
    zones.map = std::vector<std::uint8_t>(10, 0x42);  // returned as inflated, header or not
    iwtest::write_bo1_install(dir.path(), zones);
    auto m = bo1::mount_bo1_install(dir.path());
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(bo1::list_bo1_maps(*m), (Strings{"mp_fixture", "zombie_fixture"}));
    bo1::Bo1ImageSource images(*m);
    EXPECT_EQ(images.list_images(), (Strings{"zemt_floor", "zemt_sky_ft", "zemt_wall"}));
    EXPECT_EQ(bo1::list_bo1_images(*m), images.list_images());
    auto floor = images.load_iw_image("ZEMT_Floor");
    ASSERT_TRUE(floor);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(floor->data()), floor->size()), "iw_01 floor");

    auto map = bo1::open_bo1_fastfile(*m, "mp_fixture");
    ASSERT_TRUE(map) << map.error().to_string();
    EXPECT_EQ(*map, zones.map);
    auto common = bo1::open_bo1_fastfile(*m, "common_zombie");
    ASSERT_TRUE(common) << common.error().to_string();
    EXPECT_EQ(*common, iwtest::empty_zone(iwtest::Game::T5));
    auto missing = bo1::open_bo1_fastfile(*m, "mp_none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain().front(), (m->zone_dir / "mp_none.ff").string());
    auto refused = bo1::open_bo1_fastfile(*m, "../Common/mp_fixture");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "../Common/mp_fixture is not a zone name");
}

}  // namespace
}  // namespace bo1_install_test
