// Black Ops sources through the job layer: the checks every IW install
// passes (iw_mount_checks.hpp) on the synthetic install, and the bakes of
// its mount that fail with the map's own error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zemt-bake/tests/iw_install_writer.hpp"
#include "zemt-bake/tests/iw_mount_checks.hpp"

namespace {

TEST(Bo1Mount, MountsListsFailsAWorldlessMapAndFindsSteam) {
    iwtest::check_iw_mount<zemt::proto::source::Bo1, zemt::bake::mount::Bo1>(
        {.flag = "--bo1",
         .importer = "bo1",
         .steam_folder = "Call of Duty Black Ops",
         .install_text = "Call of Duty: Black Ops",
         .write_install = [](const std::filesystem::path& p) { iwtest::write_bo1_install(p); },
         .fastfile_folder = "Common",
         .maps = {"mp_fixture", "zombie_fixture"},
         .bake_error = "mp_fixture: the zone holds no gfxworld; is it a map?"});
}

TEST(Bo1Mount, BakesFailWithTheMapsOwnError) {
    namespace zb = zemt::bake;
    platform::testutil::TempDir dir;
    iwtest::write_bo1_install(dir.path());
    const std::filesystem::path common = dir / "zone" / "Common";
    // A Modern Warfare 2 fastfile where a Black Ops one belongs.
    iwtest::write_file(common / "mp_wrong.ff", iwtest::write_mw2_fastfile(iwtest::empty_zone(iwtest::Game::Iw4), false));
    // A fastfile that inflates to a zone whose asset count is -1.
    iwtest::ZoneWriter negative(iwtest::Game::T5);
    negative.asset_list({}, {}, false, 0, -1);
    iwtest::write_file(common / "mp_negative.ff", iwtest::write_bo1_fastfile(negative.finish()));
    zb::Options o = zb::options_default();
    auto m = zb::mount_source(zemt::proto::source::Bo1{dir.path().string()}, o, {});
    ASSERT_TRUE(m) << m.error().to_string();
    struct Case {
        std::string map;
        std::string file;     // the file the error sits below; empty: none
        std::string message;  // the innermost message; empty: the system's own
    };
    for (const Case& c : {
             // The zombie map's empty zone (after common_zombie) holds no world.
             Case{"zombie_fixture", "", "zombie_fixture: the zone holds no gfxworld; is it a map?"},
             // A map the install does not hold, and one of another game, fail below their files.
             Case{"mp_gone", (common / "mp_gone.ff").string(), ""},
             Case{"mp_wrong", (common / "mp_wrong.ff").string(), "fastfile version 276, expected 473"},
             // A zone the stream refuses: below its fastfile's name.
             Case{"mp_negative", (common / "mp_negative.ff").string(), "zone header counts are negative"},
         }) {
        SCOPED_TRACE(c.map);
        zb::Options bake = zb::options_default();
        bake.map = c.map;
        zb::NoProgress progress;
        auto baked = zb::bake_mount(*m, bake, progress);
        ASSERT_FALSE(baked);
        const platform::Error& e = baked.error();
        EXPECT_EQ(e.chain(), c.file.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.file})
            << e.to_string();
        if (!c.message.empty()) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

}  // namespace
