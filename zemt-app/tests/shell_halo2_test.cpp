// The synthetic Halo 2 install from a shell: `zemt list --halo2` names its
// maps from the install, its halo2 folder or its maps folder, and from a
// Steam library; `--halo2 steam` without one is refused with its message;
// `zemt bake --halo2 … --map fixture_a` writes a level that verifies and
// opens with the fast and the default preset, and a map whose cache holds
// no scenario fails with its message and writes nothing.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/shell_bake.hpp"
#include "zemt-bake/tests/halo2_install_writer.hpp"

namespace {

namespace fs = std::filesystem;
using zemt::app::testing::any_line_has;
using zemt::app::testing::fake_home_env;
using zemt::app::testing::run_program;
using zemt::app::testing::zemt_program;

TEST(ShellHalo2, ListsTheSyntheticInstallFromEachFolder) {
    platform::testutil::TempDir dir;
    const halo2test::Halo2Install install = halo2test::write_halo2_install(dir.path());
    for (const fs::path& from : {install.root, install.root / "halo2", install.maps}) {
        const auto list = run_program(zemt_program(), {"list", "--halo2", from.string()});
        EXPECT_EQ(list.code, 0) << ::testing::PrintToString(list.err);
        EXPECT_EQ(list.out, halo2test::kInstallMaps) << from;
    }
}

TEST(ShellHalo2, BakesTheFixtureMapAndRefusesACacheWithoutScenario) {
    platform::testutil::TempDir dir;
    const halo2test::Halo2Install install = halo2test::write_halo2_install(dir.path());
    for (const char* preset : {"--fast", ""}) {
        SCOPED_TRACE(preset);
        const std::string out = (dir / "levels" / (std::string("fixture_a") + preset + ".zemt")).string();
        std::vector<std::string> words{"bake", "--halo2", install.root.string(), "--map", "fixture_a", "--out", out};
        // The default preset's stills are left out: rendering them is the
        // stills tests' and would take most of this test's time.
        if (*preset) words.push_back(preset);
        else words.insert(words.end(), {"--shots", "none"});
        const auto level = zemt::app::testing::bake_and_verify(words, out);
        ASSERT_TRUE(level);
        EXPECT_EQ(level->meta().kind, zemt::MapKind::Halo2);
        EXPECT_EQ(level->sim.hurt_volumes.size(), 2u);
        EXPECT_FALSE(level->skies.empty());
        EXPECT_TRUE(level->lighting.light_grid);
    }

    halo2test::CacheBuilder broken;
    broken.add_tag("bitm", "levels\\broken\\bitmap", halo2test::Record(120));
    halo2test::write_file(install.maps / "broken.map", halo2test::whole_cache(broken.body()).file);
    const fs::path out = dir / "broken.zemt";
    const auto bake = run_program(zemt_program(), {"bake", "--halo2", install.maps.string(), "--map", "broken",
                                                   "--out", out.string(), "--fast"});
    EXPECT_EQ(bake.code, 1);
    EXPECT_TRUE(any_line_has(bake.err, "broken: the cache holds no scenario tag")) << ::testing::PrintToString(bake.err);
    EXPECT_FALSE(fs::exists(out));
}

TEST(ShellHalo2, SteamLibrariesAreSearchedForTheMapsFolder) {
    platform::testutil::TempDir home;
    const auto env = fake_home_env(home.path());
    fs::create_directories(home / "data");
    const auto none = run_program(zemt_program(), {"list", "--halo2", "steam"}, env);
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(any_line_has(none.err,
                         "--halo2 steam: no Halo 2 maps folder in the local Steam libraries. The Master Chief "
                         "Collection installs Halo 2 as an optional component; without it there is no "
                         "h2_maps_win64_dx11 to read."))
        << ::testing::PrintToString(none.err);

    halo2test::write_halo2_install(home / "data" / "Steam" / "steamapps" / "common");
    const auto list = run_program(zemt_program(), {"list", "--halo2", "steam"}, env);
    EXPECT_EQ(list.code, 0) << ::testing::PrintToString(list.err);
    EXPECT_EQ(list.out, halo2test::kInstallMaps);
}

}  // namespace
