// Modern Warfare 2 sources through the job layer: the checks every IW
// install passes (iw_mount_checks.hpp) on the synthetic install.

#include <gtest/gtest.h>

#include "platform/testing.hpp"

#include "zemt-bake/tests/iw_install_writer.hpp"
#include "zemt-bake/tests/iw_mount_checks.hpp"

namespace {

TEST(Mw2Mount, MountsListsFailsAWorldlessMapAndFindsSteam) {
    iwtest::check_iw_mount<zemt::proto::source::Mw2, zemt::bake::mount::Mw2>(
        {.flag = "--mw2",
         .importer = "mw2",
         .steam_folder = "Call of Duty Modern Warfare 2",
         .install_text = "Modern Warfare 2",
         .write_install = [](const std::filesystem::path& p) { iwtest::write_mw2_install(p); },
         .fastfile_folder = "english",
         .maps = {"mp_zemt_mw2"},
         .bake_error = "mp_zemt_mw2: the zone holds no gfxworld; is it a map?"});
}

// The map's fastfile inflates to a zone whose string count is negative:
// the zone stream's refusal comes below the fastfile's name.
TEST(Mw2Mount, AZoneTheStreamRefusesIsNamedByItsFastfile) {
    namespace zb = zemt::bake;
    platform::testutil::TempDir dir;
    iwtest::ZoneWriter negative(iwtest::Game::Iw4);
    negative.asset_list({}, {}, false, -1);
    iwtest::write_mw2_install(dir.path(), {.map = negative.finish()});
    zb::Options o = zb::options_default();
    auto m = zb::mount_source(zemt::proto::source::Mw2{dir.path().string()}, o, {});
    ASSERT_TRUE(m) << m.error().to_string();
    o.map = "mp_zemt_mw2";
    zb::NoProgress progress;
    auto baked = zb::bake_mount(*m, o, progress);
    ASSERT_FALSE(baked);
    EXPECT_EQ(baked.error().to_string(),
              (dir / "zone" / "english" / "mp_zemt_mw2.ff").string() + ": zone header counts are negative");
}

}  // namespace
