// The games scan in a home of its own: no Steam at all, then a Steam root
// with Call of Duty 4 in its library; the user's folders in manual and auto
// mode; a merge again after a folder changes, without a new scan.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/games_scan.hpp"
#include "zemt-app/pump.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt-bake/games/table.hpp"

namespace fs = std::filesystem;
using namespace zemt::app;
namespace games = zemt::bake::games;

namespace {

struct GamesFixture : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    FakeToolkit tk;

    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir / "home").string());
    }
    // The App as the window builds it: its last step starts the scan.
    std::unique_ptr<App> start() {
        auto app = create_app({&tk, false});
        app->open_tool.reset();
        return app;
    }
    void wait_for_scan(App& app) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (app.games_scan && std::chrono::steady_clock::now() < deadline) {
            pump_jobs(app, tk);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(app.games_scan.has_value()) << "the games scan never answered";
    }
    fs::path steam_root() const { return dir / "home" / ".steam" / "steam"; }
    // Call of Duty 4 in the Steam root's own library, found by its folder name.
    fs::path install_cod4() const {
        const fs::path cod4 = steam_root() / "steamapps" / "common" / "Call of Duty 4";
        fs::create_directories(cod4 / "zone");
        return cod4;
    }
};

std::vector<std::string> ids_sorted() {
    std::vector<std::string> ids;
    for (const games::GameInfo& g : games::games_table()) ids.emplace_back(g.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::string> keys(const std::map<std::string, GameStatus>& m) {
    std::vector<std::string> out;
    for (const auto& [k, v] : m) out.push_back(k);
    return out;
}

TEST_F(GamesFixture, WithoutSteamEveryGameIsNotFound) {
    auto app = start();
    EXPECT_TRUE(app->game_statuses.empty());
    wait_for_scan(*app);
    EXPECT_TRUE(app->steam_library_list.empty());
    ASSERT_EQ(app->game_statuses.size(), 19u);
    EXPECT_EQ(keys(app->game_statuses), ids_sorted());
    EXPECT_EQ(keys(app->game_statuses).front(), "apex");
    for (const auto& [id, status] : app->game_statuses)
        EXPECT_TRUE(std::holds_alternative<games::check::NotFound>(status)) << id;
}

TEST_F(GamesFixture, TheUsersFoldersAndSteamMeet) {
    const fs::path cod4 = install_cod4();
    auto app = start();
    wait_for_scan(*app);
    ASSERT_EQ(app->steam_library_list.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<games::check::Found>(app->game_statuses.at("cod4")));
    EXPECT_EQ(std::get<games::check::Found>(app->game_statuses.at("cod4")).folder,
              fs::canonical(cod4));

    // Manual with no folder: not found, though Steam has it.
    app->settings.games["cod4"] = GameSetting{GameMode::Manual, "", {}};
    // csgo has no Steam app ids: its folder is examined even in auto mode.
    const fs::path csgo = dir / "csgo";
    fs::create_directories(csgo);
    app->settings.games["csgo"] = GameSetting{GameMode::Auto, csgo.string(), {}};
    // A setting under an id the table lacks plays no part.
    app->settings.games["nosuchgame"] = GameSetting{GameMode::Manual, csgo.string(), {}};
    merge_games(*app);
    EXPECT_EQ(app->game_statuses.size(), 19u);
    EXPECT_TRUE(std::holds_alternative<games::check::NotFound>(app->game_statuses.at("cod4")));
    ASSERT_TRUE(std::holds_alternative<games::check::Missing>(app->game_statuses.at("csgo")));
    EXPECT_EQ(std::get<games::check::Missing>(app->game_statuses.at("csgo")).folder, csgo);

    // A folder chosen in a dialog re-checks every game against the libraries
    // already found, without a scan: a Steam root that appeared since (with
    // Modern Warfare 2) is not looked at until the next scan.
    app->settings.games.erase("cod4");
    env.set("XDG_DATA_HOME", (dir / "xdg").string());
    fs::create_directories(dir / "xdg" / "Steam" / "steamapps" / "common" / "Call of Duty Modern Warfare 2" / "zone");
    const fs::path q3 = dir / "q3";
    fs::create_directories(q3);
    app->messages_tx.send(GameFolder{"q3", q3});
    pump_jobs(*app, tk);
    EXPECT_FALSE(app->games_scan.has_value());
    EXPECT_EQ(app->settings.games.at("q3").mode, GameMode::Manual);
    EXPECT_EQ(app->settings.games.at("q3").path, q3.string());
    EXPECT_EQ(app->game_statuses.size(), 19u);
    EXPECT_TRUE(std::holds_alternative<games::check::Missing>(app->game_statuses.at("q3")));
    EXPECT_TRUE(std::holds_alternative<games::check::Found>(app->game_statuses.at("cod4")));
    EXPECT_TRUE(std::holds_alternative<games::check::NotFound>(app->game_statuses.at("mw2")));
    spawn_games_scan(*app);
    wait_for_scan(*app);
    EXPECT_EQ(app->steam_library_list.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<games::check::Found>(app->game_statuses.at("mw2")));
}

TEST_F(GamesFixture, AScanStartedAgainAbandonsTheFirst) {
    install_cod4();
    auto app = start();
    spawn_games_scan(*app);
    wait_for_scan(*app);
    EXPECT_EQ(app->steam_library_list.size(), 1u);
    EXPECT_EQ(app->game_statuses.size(), 19u);
}

}  // namespace
