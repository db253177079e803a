// The synthetic Apex Legends install from a shell: `zemt list --apex` names
// its map, `zemt bake --apex … --fast` writes a level that verifies and
// opens, and `--apex steam` without a Steam install is refused.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/shell_bake.hpp"
#include "zemt-bake/tests/apex_support/install_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using zemt::app::testing::any_line_has;
using zemt::app::testing::bake_and_verify;
using zemt::app::testing::fake_home_env;
using zemt::app::testing::run_program;
using zemt::app::testing::zemt_program;

TEST(ShellApex, ListsAndBakesTheSyntheticInstall) {
    platform::testutil::TempDir dir;
    const fs::path root = dir / "Apex Legends";
    zemt::bake::apex::fixture::write_apex_install(root);
    const auto list = run_program(zemt_program(), {"list", "--apex", root.string()});
    EXPECT_EQ(list.code, 0) << ::testing::PrintToString(list.err);
    EXPECT_EQ(list.out, std::vector<std::string>{"mp_rr_fixture"});

    const std::string out = (dir / "levels" / "mp_rr_fixture.zemt").string();
    const auto level =
        bake_and_verify({"bake", "--apex", root.string(), "--map", "mp_rr_fixture", "--out", out, "--fast"}, out);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->meta().kind, zemt::MapKind::Apex);
    EXPECT_EQ(level->sim.doors.size(), 1u);

    // A map whose pak is gone.
    fs::remove(root / "paks" / "Win64" / "mp_rr_fixture.rpak");
    const auto gone = run_program(zemt_program(), {"bake", "--apex", root.string(), "--map", "mp_rr_fixture", "--out",
                                                   (dir / "gone.zemt").string(), "--fast"});
    EXPECT_EQ(gone.code, 1);
    const std::string missing = (root / "paks" / "Win64" / "mp_rr_fixture.rpak").string() + " does not exist";
    EXPECT_TRUE(any_line_has(gone.err, missing)) << ::testing::PrintToString(gone.err);
}

TEST(ShellApex, SteamWithoutAnInstallIsRefused) {
    platform::testutil::TempDir home;
    const auto list = run_program(zemt_program(), {"list", "--apex", "steam"}, fake_home_env(home.path()));
    EXPECT_EQ(list.code, 1);
    EXPECT_TRUE(any_line_has(list.err, "Apex Legends is not in the local Steam install"))
        << ::testing::PrintToString(list.err);
}

}  // namespace
