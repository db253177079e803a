// The New bake window over the synthetic Counter-Strike: Source install with
// the real worker (the built `zemt --worker`): the install set as the game's
// folder is found, its one map listed, ticked and baked at the fast preset
// through the queue to Done, first in the headless harness, then in the real
// window under Xvfb with real clicks (skipped without Xvfb).

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/games_scan.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt-app/ui/hooks.hpp"
#include "zemt-app/ui/new_bake.hpp"
#include "zemt-app/ui/tests/tools_testing.hpp"
#include "zemt-app/ui/tool_windows.hpp"
#include "zemt-bake/games/detect.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/source_install_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt::app;
using namespace zemt::app::ui;
using namespace zemt::app::toolstest;
namespace games = zemt::bake::games;

// The install is Counter-Strike: Source's folder, with both of its search
// folders.
void expect_css_found(const fs::path& root) {
    const auto found = games::check_game_folder(*games::game_by_id("css"), root, std::nullopt, {});
    ASSERT_TRUE(std::holds_alternative<games::check::Found>(found))
        << (std::holds_alternative<games::check::Missing>(found) ? std::get<games::check::Missing>(found).reason : "");
    const auto& f = std::get<games::check::Found>(found);
    EXPECT_EQ(f.folder, root);
    EXPECT_EQ(f.folders, (std::vector<fs::path>{root / "hl2", root / "cstrike"}));
}

TEST(BakewinSource, TheSyntheticInstallListsAndBakesToDone) {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", (dir / "home").string());
    const fs::path root = dir / "Counter-Strike Source";
    sourceinstall::write_css_install(root);
    expect_css_found(root);
    if (HasFatalFailure()) return;

    UiHarness ui;
    AppHooks hooks = window_hooks();
    ToolHub hub;
    hub.bodies.new_bake = new_bake_body(fs::path(ZEMT_PROGRAM));
    hooks.tool_window_content = tool_hub(std::move(hub));
    auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
    ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->games_scan; }));
    auto& css = app->settings.games["css"];
    css.mode = GameMode::Manual;
    css.path = root.string();
    const fs::path out = dir / "levels";
    app->new_bake.output_dir = out.string();
    merge_games(*app);
    app->open_tool = ToolWindow::NewBake;
    ui.frames(*app, 3);

    // The game, then its one map as the worker lists it.
    ASSERT_TRUE(ui.click(*app, "game", "combo")) << ui.dump();
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Counter-Strike: Source", "selectable")) << ui.dump();
    ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->new_bake.list_run; }));
    ui.frame(*app);
    ASSERT_FALSE(app->new_bake.list_error) << *app->new_bake.list_error;
    EXPECT_TRUE(ui.find("weak", "0 of 1")) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "de_fixture", "check")) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "Fast", "selectable"));
    ASSERT_TRUE(ui.click(*app, "Bake 1 map")) << ui.dump();
    ASSERT_TRUE(app->run);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!app->run->ended && std::chrono::steady_clock::now() < end) {
        ui.frame(*app);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(app->run->ended);
    ASSERT_EQ(app->run->queue.size(), 1u);
    const QueuedJob& job = app->run->queue[0];
    ASSERT_EQ(job.state, JobState::Done) << (job.failure ? job.failure->message : "");
    EXPECT_EQ(job.job.options.game, "css");
    EXPECT_EQ(job.job.out, (out / "de_fixture.zemt").string());
    auto identity = zemt::bake::open_level_header(out / "de_fixture.zemt");
    ASSERT_TRUE(identity) << identity.error().to_string();
    ASSERT_TRUE(job.wrote);
    EXPECT_EQ(*identity, job.wrote->identity);
}

TEST(BakewinSource, RealClicksListAndBakeTheMapIntoTheQueue) {
    using namespace zemt::app::testx;
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    platform::testutil::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path root = dir / "Counter-Strike Source";
    sourceinstall::write_css_install(root);
    {
        testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", home.string());
        auto s = settings_default();
        s.output_dir = (dir / "out").string();
        auto& css = s.games["css"];
        css.mode = GameMode::Manual;
        css.path = root.string();
        ASSERT_TRUE(save_settings_to(home / ".config" / "zemt", s));
    }
    ZemtWindow w(x, home);
    ASSERT_TRUE(w.started());

    // Every click reads its place from an idle frame drawn after the last click.
    const auto click_when_idle = [&](std::string_view kind, std::string_view label) {
        const auto f = w.wait_idle([&](const Items& i) { return i.has(kind, label); });
        if (!f) return false;
        w.click(*f->find(kind, label));
        return true;
    };
    ASSERT_TRUE(click_when_idle("button", "New bake\u2026")) << w.stderr_text();
    ASSERT_TRUE(click_when_idle("combo", "game")) << w.stderr_text();
    ASSERT_TRUE(click_when_idle("selectable", "Counter-Strike: Source")) << w.stderr_text();
    // The worker lists the install's one map.
    auto f = w.wait_idle([](const Items& i) { return i.has("weak", "0 of 1") && i.has("check", "de_fixture"); });
    ASSERT_TRUE(f) << w.stderr_text();
    ASSERT_TRUE(click_when_idle("check", "de_fixture")) << w.stderr_text();
    ASSERT_TRUE(click_when_idle("selectable", "Fast")) << w.stderr_text();
    f = w.wait_idle([](const Items& i) { return i.has("weak", "none in a fast bake") && i.has("button", "Bake 1 map"); });
    ASSERT_TRUE(f) << w.stderr_text();
    w.click(*f->find("button", "Bake 1 map"));

    // The window closes and the queue follows the job to Done.
    f = w.wait_for([](const Items& i) { return !i.has("header", "New bake") && i.has("panel", "queue"); });
    ASSERT_TRUE(f) << w.stderr_text();
    // Done, and the run's worker gone ("Bake again" takes the place of
    // "Cancel"): a close while it still runs would ask first.
    f = w.wait_for([](const Items& i) { return i.has("selectable", "\u2714 de_fixture") && i.has("button", "Bake again"); },
                   std::chrono::seconds(300));
    ASSERT_TRUE(f) << w.stderr_text();
    auto identity = zemt::bake::open_level_header(dir / "out" / "de_fixture.zemt");
    EXPECT_TRUE(identity) << identity.error().to_string();
    w.close();
    EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
}

}  // namespace
