// A synthetic Counter-Strike 2 install in a fake home's Steam library,
// listed by the built program, and an install whose maps bake: `zemt list --source2`,
// `zemt list --steam` and `zemt bake` through the real worker child.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include <fmt/format.h>

#include "zemt-bake/tests/source2_bake_install_writer.hpp"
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

TEST(WorkerSource2, TheBakeInstallListsAndBakes) {
    platform::testutil::TempDir home;
    const fs::path csgo = zemt::bake::source2::test::write_cs2_bake_install(home / "lib");
    const std::vector<std::pair<std::string, std::string>> env = {{"HOME", home.path().string()},
                                                                  {"XDG_DATA_HOME", (home / "data").string()}};
    const auto listed = run_program(zemt_program(), {"list", "--source2", csgo.string()}, env);
    EXPECT_EQ(listed.code, 0) << ::testing::PrintToString(listed.err);
    EXPECT_EQ(listed.out, (std::vector<std::string>{"de_zemt", "de_zemt_pak"}));
    const fs::path citadel = zemt::bake::source2::test::write_deadlock_bake_install(home / "dl");
    const auto deadlock = run_program(zemt_program(), {"list", "--source2", citadel.string()}, env);
    EXPECT_EQ(deadlock.code, 0) << ::testing::PrintToString(deadlock.err);
    EXPECT_EQ(deadlock.out, std::vector<std::string>{"dl_zemt"});
    const std::string dl_out = (home / "maps/dl_zemt.zemt").string();
    const auto dl_run = run_program(
        zemt_program(), {"bake", "--source2", citadel.string(), "--map", "dl_zemt", "--out", dl_out, "--fast"}, env);
    EXPECT_EQ(dl_run.code, 0) << ::testing::PrintToString(dl_run.err);
    EXPECT_TRUE(fs::exists(dl_out));
    // The fast preset, and the default one.
    for (const bool fast : {true, false}) {
        const std::string out = (home / fmt::format("maps/de_zemt_{}.zemt", fast ? "fast" : "default")).string();
        std::vector<std::string> args = {"bake", "--source2", csgo.string(), "--map", "de_zemt", "--out", out};
        if (fast) args.push_back("--fast");
        const auto run = run_program(zemt_program(), args, env);
        EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
        EXPECT_TRUE(fs::exists(out)) << fast;
    }
}

}  // namespace
