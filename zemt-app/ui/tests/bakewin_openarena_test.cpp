// The New bake window over OpenArena with the real worker (the built
// `zemt --worker`), in the headless window: a folder whose baseq3 holds
// OpenArena's archives set as Quake III's folder, the 85 maps listed, one
// filtered, ticked and baked at the fast preset through the queue to Done.
// Skipped without OpenArena.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/games_scan.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-app/ui/hooks.hpp"
#include "zemt-app/ui/new_bake.hpp"
#include "zemt-app/ui/tests/tools_testing.hpp"
#include "zemt-app/ui/tool_windows.hpp"
#include "zemt-bake/games/detect.hpp"
#include "zemt-bake/job/mount.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt::app;
using namespace zemt::app::ui;
using namespace zemt::app::toolstest;
namespace games = zemt::bake::games;

using zemt::app::testing::openarena_as_q3;

TEST(BakewinOpenArena, ListFilterTickFastBakeToDone) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    if (!fs::exists(zemt::bake::testing::baseoa_folder() / "pak4-textures.pk3"))
        ZEMT_NEEDS_INSTALL("no pak4-textures.pk3 in the baseoa folder");
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", (dir / "home").string());
    // No row of the table names OpenArena, and its own folder is not Quake III's.
    for (const auto& g : games::games_table()) EXPECT_EQ(std::string(g.name).find("OpenArena"), std::string::npos);
    const fs::path oa_root = zemt::bake::testing::baseoa_folder().parent_path();
    const auto own = games::check_game_folder(*games::game_by_id("q3"), oa_root, std::nullopt, {});
    ASSERT_TRUE(std::holds_alternative<games::check::Missing>(own));
    EXPECT_EQ(std::get<games::check::Missing>(own).reason, "no baseq3/pak0.pk3 in it");

    UiHarness ui;
    AppHooks hooks = window_hooks();
    ToolHub hub;
    hub.bodies.new_bake = new_bake_body(fs::path(ZEMT_PROGRAM));
    hooks.tool_window_content = tool_hub(std::move(hub));
    auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
    ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->games_scan; }));
    auto& q3 = app->settings.games["q3"];
    q3.mode = GameMode::Manual;
    q3.path = openarena_as_q3(dir / "oa").string();
    const fs::path out = dir / "levels";
    app->new_bake.output_dir = out.string();
    merge_games(*app);
    app->open_tool = ToolWindow::NewBake;
    ui.frames(*app, 3);

    // The game, then its 85 maps.
    ASSERT_TRUE(ui.click(*app, "game", "combo")) << ui.dump();
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Quake III Arena", "selectable")) << ui.dump();
    ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->new_bake.list_run; }));
    ui.frame(*app);
    ASSERT_FALSE(app->new_bake.list_error) << *app->new_bake.list_error;
    EXPECT_TRUE(ui.find("weak", "0 of 85")) << ui.dump();
    // Filter "aggr": the one map; tick it, Fast, Bake.
    ASSERT_TRUE(ui.click(*app, "Filter", "field"));
    ui.type_text("aggr");
    ui.frames(*app, 2);
    ASSERT_TRUE(ui.click(*app, "aggressor", "check")) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "Fast", "selectable"));
    ASSERT_TRUE(ui.click(*app, "Bake 1 map")) << ui.dump();
    EXPECT_FALSE(app->open_tool);
    ASSERT_TRUE(app->run);
    EXPECT_TRUE(app->settings.ui.queue);

    // The queue runs the job to Done.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!app->run->ended && std::chrono::steady_clock::now() < end) {
        ui.frame(*app);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(app->run->ended);
    ASSERT_EQ(app->run->queue.size(), 1u);
    const QueuedJob& job = app->run->queue[0];
    ASSERT_EQ(job.state, JobState::Done) << (job.failure ? job.failure->message : "");
    EXPECT_EQ(job.job.options.game, "q3");
    EXPECT_EQ(job.job.options.shots, std::vector<std::string>{});
    EXPECT_EQ(job.job.out, (out / "aggressor.zemt").string());
    auto identity = zemt::bake::open_level_header(out / "aggressor.zemt");
    ASSERT_TRUE(identity) << identity.error().to_string();
    ASSERT_TRUE(job.wrote);
    EXPECT_EQ(*identity, job.wrote->identity);
    // settings.toml holds the folders and the fast preset.
    const Settings saved = load_settings_from(dir / "home" / ".config" / "zemt");
    EXPECT_EQ(saved.output_dir, out.string());
    EXPECT_EQ(saved.preset, zemt::proto::BakePreset::Fast);
    EXPECT_EQ(saved.games.at("q3").path, (dir / "oa").string());
}

}  // namespace
