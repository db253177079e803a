// Black Ops III sources mount and list their maps: the install named, its
// zone folder named, Steam searched, and the failures with their context.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/games_tree.hpp"
#include "zemt/tests/blobs_fixture.hpp"

namespace zb = zemt::bake;
namespace src = zemt::proto::source;
namespace fs = std::filesystem;
using namespace gamestest;
using platform::testutil::TempDir;

namespace {

std::string mount_error(const zemt::proto::Source& s, zb::Options o = zb::options_default()) {
    auto m = zb::mount_source(s, o, {});
    return m ? "(mounted)" : m.error().to_string();
}

TEST(GamesMount, BlackOpsThreeMountsAndLists) {
    TempDir dir;
    const fs::path install = dir / "Call of Duty Black Ops III";
    for (const char* n : {"mp_biodome.ff", "mp_common.ff", "zm_zod.ff", "zm_castle.ff", "mp_spire_patch.ff"})
        touch(install / "zone" / n);
    const std::vector<std::string> want = {"mp_biodome", "zm_zod"};
    for (const fs::path& path : {install, install / "zone"}) {
        zb::Options o = zb::options_default();
        auto m = zb::mount_source(src::Bo3{path.string()}, o, {});
        ASSERT_TRUE(m) << m.error().to_string();
        ASSERT_TRUE(std::holds_alternative<zb::mount::Bo3>(*m));
        EXPECT_EQ(std::get<zb::mount::Bo3>(*m).install, (zb::iw::Bo3Install{install, install / "zone"}));
        EXPECT_EQ(zb::list_mount_maps(*m), want);
    }
}

TEST(GamesMount, BlackOpsThreeFailures) {
    TempDir dir;
    mkdir(dir / "empty");
    EXPECT_EQ(mount_error(src::Bo3{(dir / "none").string()}),
              "--bo3 " + (dir / "none").string() + ": " + (dir / "none").string() + " is not a directory");
    EXPECT_EQ(mount_error(src::Bo3{(dir / "empty").string()}),
              "--bo3 " + (dir / "empty").string() + ": " + (dir / "empty").string() +
                  " holds no zone/ folder; pass the Call of Duty: Black Ops III install directory");
    zb::Options region = zb::options_default();
    region.region = std::array<double, 3>{0, 0, 1};
    EXPECT_EQ(mount_error(src::Bo3{(dir / "empty").string()}, region),
              "--region only works with --valorant and --source2; this frontend would silently bake the whole map");
}

TEST(GamesMount, BlackOpsThreeThroughSteam) {
    TempDir home;
    zemt::blobstest::EnvGuard h("HOME", home.path().string());
    zemt::blobstest::EnvGuard x("XDG_DATA_HOME", (home / "data").string());
    ::unsetenv("ProgramFiles");
    ::unsetenv("ProgramFiles(x86)");
    // No Steam in this home: the search fails without a context line.
    EXPECT_EQ(mount_error(src::Bo3{"steam"}),
              "--bo3 steam: no Call of Duty Black Ops III folder in the local Steam libraries");
    // Steam in its Linux place, the game in it.
    const fs::path game = home / ".local/share/Steam/steamapps/common/Call of Duty Black Ops III";
    touch(game / "zone/mp_sector.ff");
    zb::Options o = zb::options_default();
    auto m = zb::mount_source(src::Bo3{"steam"}, o, {});
    ASSERT_TRUE(m) << m.error().to_string();
    const auto& install = std::get<zb::mount::Bo3>(*m).install;
    EXPECT_EQ(install.zone, fs::canonical(home.path()) / ".local/share/Steam/steamapps/common/Call of Duty Black Ops III/zone");
    EXPECT_EQ(zb::list_mount_maps(*m), std::vector<std::string>{"mp_sector"});
}

TEST(GamesMount, BlackOpsThreeBakeIsRefused) {
    TempDir dir;
    touch(dir / "bo3/zone/mp_biodome.ff");
    zb::Options o = zb::options_default();
    auto m = zb::mount_source(src::Bo3{(dir / "bo3").string()}, o, {});
    ASSERT_TRUE(m) << m.error().to_string();
    o.map = "mp_biodome";
    zb::NoProgress progress;
    auto baked = zb::bake_mount(*m, o, progress);
    ASSERT_FALSE(baked);
    EXPECT_EQ(baked.error().to_string(),
              "the Black Ops III reader cannot bake mp_biodome yet; it reads a zone's asset index but no asset "
              "bodies. Use `zemt dump zone --bo3 --map mp_biodome` to see what a zone holds.");
    // The map list still offers it.
    EXPECT_EQ(zb::list_mount_maps(*m), std::vector<std::string>{"mp_biodome"});
}

}  // namespace
