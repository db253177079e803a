// The synthetic Star Wars Battlefront II install from a shell: `zemt list
// --swbf2` names its maps in the map table's byte order, `zemt bake --swbf2
// … --map` writes levels that verify and open with the fast and the default
// preset (its game mode and scale words reaching the bake), and `--swbf2 steam` finds the install in a fake Steam home or,
// without one, is refused with the exact message.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/shell_bake.hpp"
#include "zemt-bake/tests/swbf2_install_writer.hpp"

namespace {

namespace fs = std::filesystem;
using zemt::app::testing::any_line_has;
using zemt::app::testing::bake_and_verify;
using zemt::app::testing::fake_home_env;
using zemt::app::testing::run_program;
using zemt::app::testing::zemt_program;

TEST(ShellSwbf2, ListsAndBakesTheSyntheticInstall) {
    platform::testutil::TempDir dir;
    const fs::path root = dir / "Star Wars Battlefront II Classic";
    swbf2test::write_synthetic_install(root);
    const auto list = run_program(zemt_program(), {"list", "--swbf2", root.string()});
    EXPECT_EQ(list.code, 0) << ::testing::PrintToString(list.err);
    EXPECT_EQ(list.out, swbf2test::synthetic_maps());

    for (const char* preset : {"--fast", ""}) {
        SCOPED_TRACE(preset);
        const std::string out = (dir / "levels" / (std::string("syn1") + preset + ".zemt")).string();
        std::vector<std::string> words{"bake", "--swbf2", root.string(), "--map", "syn1", "--swbf2-mode", "ctf", "--out", out};
        // The default preset's stills are left out: rendering them is the
        // stills tests' and would take most of this test's time.
        if (*preset) words.insert(words.end(), {preset, "--swbf2-scale", "16"});
        else words.insert(words.end(), {"--shots", "none"});
        const auto level = bake_and_verify(words, out);
        ASSERT_TRUE(level);
        EXPECT_EQ(level->meta().kind, zemt::MapKind::Swbf2);
        ASSERT_EQ(level->sites.size(), 2u) << "the ctf layer's two flags";
        EXPECT_EQ(level->sites[0].kind, zemt::SiteKind::Flag);
        // The first flag stands at (40, 0, -40): its box is centred on (40 S, 0, 40 S).
        const float scale = *preset ? 16.0f : 32.0f;
        EXPECT_EQ(level->sites[0].lo, (zemt::Vec3{40 * scale - 16, -16, 40 * scale - 16}));
    }

    const auto gone = run_program(zemt_program(), {"bake", "--swbf2", root.string(), "--map", "syn9", "--out",
                                                   (dir / "gone.zemt").string(), "--fast"});
    EXPECT_EQ(gone.code, 1);
    EXPECT_TRUE(any_line_has(gone.err, "syn9: no such map under")) << ::testing::PrintToString(gone.err);
}

TEST(ShellSwbf2, SteamFindsTheInstallOfAFakeHomeOrIsRefused) {
    platform::testutil::TempDir home;
    const auto env = fake_home_env(home.path());
    const auto none = run_program(zemt_program(), {"list", "--swbf2", "steam"}, env);
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(any_line_has(none.err, "--swbf2 steam: no Star Wars Battlefront II Classic install in the local Steam libraries"))
        << ::testing::PrintToString(none.err);

    // Steam for Linux's own folder, which is a library of its own.
    swbf2test::write_synthetic_install(home / "data" / "Steam" / "steamapps" / "common" / "Star Wars Battlefront II Classic");
    const auto found = run_program(zemt_program(), {"list", "--swbf2", "steam"}, env);
    EXPECT_EQ(found.code, 0) << ::testing::PrintToString(found.err);
    EXPECT_EQ(found.out, swbf2test::synthetic_maps());
}

}  // namespace
