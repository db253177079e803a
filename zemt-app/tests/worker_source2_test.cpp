// A synthetic Counter-Strike 2 install in a fake home's Steam library,
// listed and (not yet) baked by the built program: `zemt list --source2`,
// `zemt list --steam` and `zemt bake` through the real worker child.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-bake/tests/source2_install_writer.hpp"

namespace {

namespace fs = std::filesystem;
using zemt::app::testing::run_program;
using zemt::app::testing::zemt_program;

struct Cs2Home {
    platform::testutil::TempDir home;
    fs::path csgo;
    std::vector<std::pair<std::string, std::string>> env;
    Cs2Home() {
        csgo = zemt::bake::source2::test::write_cs2_install(home / ".local/share/Steam");
        env = {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "data").string()}};
    }
};

TEST(WorkerSource2, ListsTheSyntheticInstall) {
    Cs2Home h;
    const auto by_path = run_program(zemt_program(), {"list", "--source2", h.csgo.string()}, h.env);
    EXPECT_EQ(by_path.code, 0) << ::testing::PrintToString(by_path.err);
    EXPECT_EQ(by_path.out, std::vector<std::string>{"de_fixture"});

    const auto by_steam = run_program(zemt_program(), {"list", "--steam"}, h.env);
    EXPECT_EQ(by_steam.code, 0) << ::testing::PrintToString(by_steam.err);
    EXPECT_EQ(by_steam.out, std::vector<std::string>{"de_fixture"});
}

TEST(WorkerSource2, TheBakeIsRefusedUntilTheImporterCan) {
    Cs2Home h;
    const std::string out = (h.home / "maps/de_fixture.zemt").string();
    const auto run =
        run_program(zemt_program(), {"bake", "--steam", "--map", "de_fixture", "--out", out, "--fast"}, h.env);
    EXPECT_EQ(run.code, 1);
    const std::string refusal = "failed: this build has no source2 importer, so it cannot read --source2";
    EXPECT_NE(std::find(run.err.begin(), run.err.end(), refusal), run.err.end()) << ::testing::PrintToString(run.err);
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
