// The synthetic Modern Warfare 2 install from a shell: `zemt list --mw2`
// names its map, `zemt bake --mw2 … --map` writes levels that verify and
// open with the fast and the default preset, with and without the common
// zone, and a map that is not there fails below its file's path.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/shell_bake.hpp"
#include "zemt-bake/tests/mw2_install_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using zemt::app::testing::any_line_has;
using zemt::app::testing::bake_and_verify;
using zemt::app::testing::run_program;
using zemt::app::testing::zemt_program;

TEST(ShellMw2, ListsAndBakesTheSyntheticInstall) {
    platform::testutil::TempDir dir;
    const fs::path root = dir / "Call of Duty Modern Warfare 2";
    mw2test::write_synthetic_mw2_install(root);
    const auto list = run_program(zemt_program(), {"list", "--mw2", root.string()});
    EXPECT_EQ(list.code, 0) << ::testing::PrintToString(list.err);
    EXPECT_EQ(list.out, std::vector<std::string>{"mp_zemt_mw2"});

    for (const char* preset : {"--fast", "", "--no-common"}) {
        SCOPED_TRACE(preset);
        const std::string out = (dir / "levels" / (std::string("mp_zemt_mw2") + preset + ".zemt")).string();
        std::vector<std::string> words{"bake", "--mw2", root.string(), "--map", "mp_zemt_mw2", "--out", out};
        // The default preset's stills are left out: rendering them is the
        // stills tests' and would take most of this test's time.
        const std::string p = preset;
        if (p.empty()) words.insert(words.end(), {"--shots", "none"});
        else if (p == "--fast") words.push_back(p);
        else words.insert(words.end(), {p, "--fast"});
        const auto level = bake_and_verify(words, out);
        ASSERT_TRUE(level);
        EXPECT_EQ(level->meta().kind, zemt::MapKind::Mw2);
        EXPECT_EQ(level->sim.hurt_volumes.size(), 1u);
        // The map's three; the default preset's spawn pass adds its own.
        if (p.empty()) {
            EXPECT_GT(level->sim.spawns.size(), 3u);
        } else {
            EXPECT_EQ(level->sim.spawns.size(), 3u);
        }
    }

    const auto gone = run_program(zemt_program(), {"bake", "--mw2", root.string(), "--map", "mp_gone", "--out",
                                                   (dir / "gone.zemt").string(), "--fast"});
    EXPECT_EQ(gone.code, 1);
    EXPECT_TRUE(any_line_has(gone.err, "mp_gone.ff")) << ::testing::PrintToString(gone.err);
}

}  // namespace
