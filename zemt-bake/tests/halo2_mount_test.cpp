// Halo 2 sources through the job layer: the maps folder a request path
// leads to, failures below "--halo2 {path}", the information line, the maps
// of `list_mount_maps`, and a bake that reaches the importer.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/halo2_install_writer.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"

namespace {

namespace zb = zemt::bake;
namespace src = zemt::proto::source;
namespace fs = std::filesystem;
using halo2test::error_of;
using platform::testutil::TempDir;

TEST(Halo2Mount, MountsListsAndLogs) {
    TempDir dir;
    const halo2test::Halo2Install install = halo2test::write_halo2_install(dir.path());
    q3test::LogCapture log;
    zb::Options o = zb::options_default();
    // With information records off nothing is listed or written.
    platform::log::set_min_level(platform::log::Level::Warn);
    ASSERT_TRUE(zb::mount_source(src::Halo2{install.root.string()}, o, {}));
    platform::log::set_min_level(platform::log::Level::Info);
    EXPECT_TRUE(log.lines.empty());
    for (const fs::path& from : {install.root, install.root / "halo2", install.maps}) {
        auto m = zb::mount_source(src::Halo2{from.string()}, o, {});
        ASSERT_TRUE(m) << m.error().to_string();
        ASSERT_TRUE(std::holds_alternative<zb::mount::Halo2>(*m));
        EXPECT_EQ(std::get<zb::mount::Halo2>(*m).maps, install.maps);
        EXPECT_EQ(zb::list_mount_maps(*m), halo2test::kInstallMaps);
    }
    EXPECT_EQ(log.lines, std::vector<std::string>(3, "zemt_bake::job 3 maps under " + install.maps.string()));
    EXPECT_EQ(o, zb::options_default());

    auto m = zb::mount_source(src::Halo2{install.maps.string()}, o, {});
    ASSERT_TRUE(m);
    // A bake reaches the importer, which looks for the map in the maps folder.
    o.map = "zanzibar";
    zb::NoProgress progress;
    EXPECT_EQ(error_of(zb::bake_mount(*m, o, progress)),
              "zanzibar: no such map in " + install.maps.string() + ". `zemt list --halo2 <dir>` names the ones there are");
}

// A map whose scenario tag points far past its cache: what its bytes hold
// is refused below the map's file, after the reader's own message.
TEST(Halo2Mount, ARefusalOfTheCachesBytesNamesTheMapsFile) {
    TempDir dir;
    const halo2test::Halo2Install install = halo2test::write_halo2_install(dir.path());
    halo2test::CacheBuilder c;
    c.scenario_path = "scenarios\\multi\\broken\\broken";
    c.header_name = "broken";
    c.add_entry({"scnr", c.scenario_path, 0, 0xFFFFFF00u, 16});
    halo2test::write_file(install.maps / "broken.map", halo2test::zlib_cache(c.body(), 4096).file);
    zb::Options o = zb::options_default();
    auto m = zb::mount_source(src::Halo2{install.maps.string()}, o, {});
    ASSERT_TRUE(m) << m.error().to_string();
    o.map = "broken";
    zb::NoProgress progress;
    EXPECT_EQ(error_of(zb::bake_mount(*m, o, progress)),
              (install.maps / "broken.map").string() + ": pointer 0xffffff00 lands outside the cache");
}

TEST(Halo2Mount, FailuresSitBelowTheSwitchAndPath) {
    TempDir dir;
    fs::create_directories(dir / "empty");
    const std::string none = (dir / "none").string(), empty = (dir / "empty").string();
    zb::Options o = zb::options_default();
    EXPECT_EQ(error_of(zb::mount_source(src::Halo2{none}, o, {})), "--halo2 " + none + ": " + none + " is not a directory");
    EXPECT_EQ(error_of(zb::mount_source(src::Halo2{empty}, o, {})),
              "--halo2 " + empty + ": " + empty +
                  " holds no h2_maps_win64_dx11 with a shared.map; pass the Halo 2 maps directory");
    // Only the exact word asks for Steam: another letter case is a path.
    EXPECT_EQ(error_of(zb::mount_source(src::Halo2{"Steam"}, o, {})), "--halo2 Steam: Steam is not a directory");
}

}  // namespace
