// The synthetic Counter-Strike: Source install from a shell: `zemt list
// --source hl2 --source cstrike` names its map, `zemt bake … --fast` writes
// a level that verifies and opens, and --pk3 with --source is refused.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/shell_bake.hpp"
#include "zemt-bake/tests/source_install_writer.hpp"

namespace {

namespace fs = std::filesystem;
using zemt::app::testing::any_line_has;
using zemt::app::testing::bake_and_verify;
using zemt::app::testing::run_program;
using zemt::app::testing::zemt_program;

TEST(ShellSource, ListsAndBakesTheSyntheticInstall) {
    platform::testutil::TempDir dir;
    const fs::path root = dir / "Counter-Strike Source";
    sourceinstall::write_css_install(root);
    const std::string hl2 = (root / "hl2").string(), cstrike = (root / "cstrike").string();
    const auto list = run_program(zemt_program(), {"list", "--source", hl2, "--source", cstrike});
    EXPECT_EQ(list.code, 0) << ::testing::PrintToString(list.err);
    EXPECT_EQ(list.out, std::vector<std::string>{"de_fixture"});

    const std::string out = (dir / "levels" / "de_fixture.zemt").string();
    const auto level =
        bake_and_verify({"bake", "--source", hl2, "--source", cstrike, "--map", "de_fixture", "--out", out, "--fast"}, out);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->meta().kind, zemt::MapKind::Css);
    EXPECT_EQ(level->name(), "de_fixture");

    // The same map named by its path.
    const std::string by_path = (dir / "levels" / "by_path.zemt").string();
    const auto path_bake = run_program(zemt_program(), {"bake", "--source", hl2, "--map",
                                                        (root / "cstrike/maps/de_fixture.bsp").string(), "--out",
                                                        by_path, "--fast"});
    EXPECT_EQ(path_bake.code, 0) << ::testing::PrintToString(path_bake.err);
    EXPECT_TRUE(fs::exists(by_path));

    // A map the install lacks fails and writes nothing.
    const std::string none = (dir / "levels" / "none.zemt").string();
    const auto missing = run_program(
        zemt_program(), {"bake", "--source", hl2, "--source", cstrike, "--map", "de_none", "--out", none, "--fast"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(any_line_has(missing.err, "maps/de_none.bsp is not in the search path"))
        << ::testing::PrintToString(missing.err);
    EXPECT_FALSE(fs::exists(none));
}

TEST(ShellSource, Pk3AndSourceTogetherAreRefused) {
    const auto list = run_program(zemt_program(), {"list", "--pk3", "/a", "--source", "/b"});
    EXPECT_EQ(list.code, 2);
    EXPECT_TRUE(any_line_has(list.err, "--pk3 and --source cannot be given together")) << ::testing::PrintToString(list.err);
}

}  // namespace
