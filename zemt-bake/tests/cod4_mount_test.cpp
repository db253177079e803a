// Call of Duty 4 sources through the job layer: the mount of a request path,
// its failures below "--cod4 {path}", the information line, the maps of
// `list_mount_maps`, and the bake of a zone that holds no world refused by the importer.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/cod4_zone_fixtures.hpp"
#include "zemt-bake/tests/iw_zone_writer.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"

namespace {

namespace zb = zemt::bake;
namespace src = zemt::proto::source;
namespace fs = std::filesystem;
using platform::testutil::TempDir;

TEST(Cod4Mount, MountsListsAndLogs) {
    TempDir dir;
    const fs::path install = dir / "Call of Duty 4";
    cod4test::write_cod4_install(install);
    q3test::LogCapture log;
    zb::Options o = zb::options_default();
    // With information records off nothing is listed or written.
    platform::log::set_min_level(platform::log::Level::Warn);
    ASSERT_TRUE(zb::mount_source(src::Cod4{install.string()}, o, {}));
    platform::log::set_min_level(platform::log::Level::Info);
    EXPECT_TRUE(log.lines.empty());
    auto m = zb::mount_source(src::Cod4{install.string()}, o, {});
    ASSERT_TRUE(m) << m.error().to_string();
    ASSERT_TRUE(std::holds_alternative<zb::mount::Cod4>(*m));
    EXPECT_EQ(std::get<zb::mount::Cod4>(*m).vfs.zone_dir, install / "zone" / "english");
    EXPECT_EQ(zb::list_mount_maps(*m), std::vector<std::string>{"mp_zemt_cod4"});
    EXPECT_EQ(log.lines, std::vector<std::string>{"zemt_bake::job 1 maps under " +
                                                  (install / "zone" / "english").string() + ", 2 archives under " +
                                                  (install / "main").string()});
    EXPECT_EQ(o, zb::options_default());

    o.map = "mp_zemt_cod4";
    zb::NoProgress progress;
    auto baked = zb::bake_mount(*m, o, progress);
    ASSERT_FALSE(baked);
    // The default synthetic install's map zone is empty: the builder refuses it.
    EXPECT_EQ(baked.error().to_string(), "mp_zemt_cod4: the zone holds no gfxworld; is it a map?");
}

// The map's fastfile inflates to a zone whose string count is negative:
// the zone stream's refusal comes below the fastfile's name, as the other
// IW families' do.
TEST(Cod4Mount, AZoneTheStreamRefusesIsNamedByItsFastfile) {
    TempDir dir;
    iwtest::ZoneWriter negative(iwtest::Game::Iw3);
    negative.asset_list({}, {}, false, -1);
    cod4test::write_cod4_install(dir.path(), {.map = negative.finish()});
    zb::Options o = zb::options_default();
    auto m = zb::mount_source(src::Cod4{dir.path().string()}, o, {});
    ASSERT_TRUE(m) << m.error().to_string();
    o.map = "mp_zemt_cod4";
    zb::NoProgress progress;
    auto baked = zb::bake_mount(*m, o, progress);
    ASSERT_FALSE(baked);
    EXPECT_EQ(baked.error().to_string(),
              (dir / "zone" / "english" / "mp_zemt_cod4.ff").string() + ": zone header counts are negative");
}

TEST(Cod4Mount, FailuresSitBelowTheSwitchAndPath) {
    TempDir dir;
    fs::create_directories(dir / "empty");
    const std::string none = (dir / "none").string(), empty = (dir / "empty").string();
    zb::Options o = zb::options_default();
    auto a = zb::mount_source(src::Cod4{none}, o, {});
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().to_string(), "--cod4 " + none + ": " + none + " is not a directory");
    auto b = zb::mount_source(src::Cod4{empty}, o, {});
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().to_string(),
              "--cod4 " + empty + ": " + empty + " holds no zone/ folder; pass the Call of Duty 4 install directory");
}

}  // namespace
