// The synthetic Reflex install from a shell: `zemt list --reflex` names its
// maps in byte order, `zemt bake --reflex … --map` writes levels that
// verify and open with the fast and the default preset (the props words
// reaching the bake), and `--reflex steam` finds the install in a fake
// Steam home or, without one, is refused with the exact message.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/shell_bake.hpp"
#include "zemt-bake/tests/reflex_install_writer.hpp"

namespace {

namespace fs = std::filesystem;
using zemt::app::testing::any_line_has;
using zemt::app::testing::bake_and_verify;
using zemt::app::testing::fake_home_env;
using zemt::app::testing::run_program;
using zemt::app::testing::zemt_program;

TEST(ShellReflex, ListsAndBakesTheSyntheticInstall) {
    platform::testutil::TempDir dir;
    const fs::path root = dir / "reflexfps";
    reflextest::write_synthetic_install(root);
    const auto list = run_program(zemt_program(), {"list", "--reflex", root.string()});
    EXPECT_EQ(list.code, 0) << ::testing::PrintToString(list.err);
    EXPECT_EQ(list.out, reflextest::synthetic_maps());

    for (const char* preset : {"--fast", ""}) {
        SCOPED_TRACE(preset);
        const std::string out = (dir / "levels" / (std::string("dm1") + preset + ".zemt")).string();
        std::vector<std::string> words{"bake", "--reflex", root.string(), "--map", "dm1", "--out", out};
        // The default preset's stills are left out: rendering them is the
        // stills tests' and would take most of this test's time.
        if (*preset) words.insert(words.end(), {preset, "--no-reflex-props", "--reflex-prop-tris", "1000"});
        else words.insert(words.end(), {"--shots", "none"});
        const auto level = bake_and_verify(words, out);
        ASSERT_TRUE(level);
        EXPECT_EQ(level->meta().kind, zemt::MapKind::Reflex);
        EXPECT_EQ(level->sim.hurt_volumes.size(), 1u);
        EXPECT_FALSE(level->skies.empty());
    }

    const auto gone = run_program(zemt_program(), {"bake", "--reflex", root.string(), "--map", "dm9", "--out",
                                                   (dir / "gone.zemt").string(), "--fast"});
    EXPECT_EQ(gone.code, 1);
    EXPECT_TRUE(any_line_has(gone.err, "dm9: no such map under")) << ::testing::PrintToString(gone.err);
}

TEST(ShellReflex, SteamFindsTheInstallOfAFakeHomeOrIsRefused) {
    platform::testutil::TempDir home;
    const auto env = fake_home_env(home.path());
    const auto none = run_program(zemt_program(), {"list", "--reflex", "steam"}, env);
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(any_line_has(none.err,
                     "--reflex steam: no Reflex Arena install (steamapps/common/reflexfps) in the local Steam libraries"))
        << ::testing::PrintToString(none.err);

    // Steam for Linux's own folder, which is a library of its own.
    reflextest::write_synthetic_install(home / "data" / "Steam" / "steamapps" / "common" / "reflexfps");
    const auto found = run_program(zemt_program(), {"list", "--reflex", "steam"}, env);
    EXPECT_EQ(found.code, 0) << ::testing::PrintToString(found.err);
    EXPECT_EQ(found.out, reflextest::synthetic_maps());
}

}  // namespace
