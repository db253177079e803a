// The synthetic Apex Legends install from a shell: `zemt list --apex` names
// its map, `zemt bake --apex … --fast` writes a level that verifies and
// opens, and `--apex steam` without a Steam install is refused.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-bake/tests/apex_support/install_fixtures.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"

namespace {

namespace fs = std::filesystem;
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
    const auto bake =
        run_program(zemt_program(), {"bake", "--apex", root.string(), "--map", "mp_rr_fixture", "--out", out, "--fast"});
    EXPECT_EQ(bake.code, 0) << ::testing::PrintToString(bake.err);
    auto file = zemt::LevelFile::open(out);
    ASSERT_TRUE(file) << file.error().to_string();
    auto level = zemt::load_and_verify_level(*file);
    ASSERT_TRUE(level) << level.error().to_string();
    EXPECT_EQ(level->meta().kind, zemt::MapKind::Apex);
    EXPECT_EQ(level->sim.doors.size(), 1u);

    // A map whose pak is gone.
    fs::remove(root / "paks" / "Win64" / "mp_rr_fixture.rpak");
    const auto gone = run_program(zemt_program(), {"bake", "--apex", root.string(), "--map", "mp_rr_fixture", "--out",
                                                   (dir / "gone.zemt").string(), "--fast"});
    EXPECT_EQ(gone.code, 1);
    const std::string missing = (root / "paks" / "Win64" / "mp_rr_fixture.rpak").string() + " does not exist";
    EXPECT_TRUE(std::any_of(gone.err.begin(), gone.err.end(),
                            [&](const std::string& l) { return l.find(missing) != std::string::npos; }))
        << ::testing::PrintToString(gone.err);
}

TEST(ShellApex, SteamWithoutAnInstallIsRefused) {
    platform::testutil::TempDir home;
    const auto list = run_program(zemt_program(), {"list", "--apex", "steam"},
                                  {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "data").string()}});
    EXPECT_EQ(list.code, 1);
    EXPECT_TRUE(std::any_of(list.err.begin(), list.err.end(), [](const std::string& l) {
        return l.find("Apex Legends is not in the local Steam install") != std::string::npos;
    })) << ::testing::PrintToString(list.err);
}

}  // namespace
