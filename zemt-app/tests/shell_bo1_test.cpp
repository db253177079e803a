// The synthetic Black Ops install from a shell: `zemt list --bo1` names its
// multiplayer and zombie maps, from the install and from a Steam library;
// `zemt bake --bo1 … --map` writes levels that verify and open with the fast
// and the default preset, with and without the common zone, for either map;
// a map that is not there fails below its file's path and writes nothing.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/shell_bake.hpp"
#include "zemt-bake/tests/bo1_install_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using zemt::app::testing::any_line_has;
using zemt::app::testing::bake_and_verify;
using zemt::app::testing::fake_home_env;
using zemt::app::testing::run_program;
using zemt::app::testing::zemt_program;

const std::vector<std::string> kBo1Maps = {bo1test::kSyntheticMap, bo1test::kSyntheticZombieMap};

TEST(ShellBo1, ListsTheSyntheticInstallFromItsFolderAndFromSteam) {
    platform::testutil::TempDir dir;
    const fs::path root = dir / "Call of Duty Black Ops";
    bo1test::write_synthetic_bo1_install(root);
    const auto list = run_program(zemt_program(), {"list", "--bo1", root.string()});
    EXPECT_EQ(list.code, 0) << ::testing::PrintToString(list.err);
    EXPECT_EQ(list.out, kBo1Maps);

    platform::testutil::TempDir home;
    bo1test::write_synthetic_bo1_install(home / "data" / "Steam" / "steamapps" / "common" / "Call of Duty Black Ops");
    const auto steam = run_program(zemt_program(), {"list", "--bo1", "steam"}, fake_home_env(home.path()));
    EXPECT_EQ(steam.code, 0) << ::testing::PrintToString(steam.err);
    EXPECT_EQ(steam.out, kBo1Maps);
}

TEST(ShellBo1, BakesBothMapsOfTheSyntheticInstall) {
    platform::testutil::TempDir dir;
    const fs::path root = dir / "Call of Duty Black Ops";
    bo1test::write_synthetic_bo1_install(root);
    struct Case {
        std::string map;
        std::vector<std::string> words;  // after the map
    };
    int baked = 0;
    // The default preset's stills are left out: rendering them is the stills
    // tests' and would take most of this test's time.
    for (const Case& c : {Case{bo1test::kSyntheticMap, {"--fast"}}, Case{bo1test::kSyntheticMap, {"--shots", "none"}},
                          Case{bo1test::kSyntheticMap, {"--no-common", "--fast"}},
                          Case{bo1test::kSyntheticZombieMap, {"--fast"}}}) {
        SCOPED_TRACE(c.map + " " + ::testing::PrintToString(c.words));
        const std::string out = (dir / "levels" / (c.map + "-" + std::to_string(++baked) + ".zemt")).string();
        std::vector<std::string> words{"bake", "--bo1", root.string(), "--map", c.map, "--out", out};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const auto level = bake_and_verify(words, out);
        ASSERT_TRUE(level);
        EXPECT_EQ(level->meta().kind, zemt::MapKind::Bo1);
        EXPECT_FALSE(level->geometry.batches.empty());
    }

    const fs::path gone = dir / "gone.zemt";
    const auto bake = run_program(zemt_program(), {"bake", "--bo1", root.string(), "--map", "mp_gone", "--out",
                                                   gone.string(), "--fast"});
    EXPECT_EQ(bake.code, 1);
    EXPECT_TRUE(any_line_has(bake.err, (root / "zone" / "Common" / "mp_gone.ff").string()))
        << ::testing::PrintToString(bake.err);
    EXPECT_FALSE(fs::exists(gone));
}

}  // namespace
