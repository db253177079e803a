// The window's bake and the line its queue copies, run as it is by /bin/sh:
// the synthetic Call of Duty 4 install set as the game's folder, its map
// baked through the New bake window (headless, with clicks and typing) with
// a title, an author, a description, a version and tags; then "Copy CLI
// command" in the queue, and the copied line run in a shell. The two levels
// carry the same metadata and the shell prints the report the window showed.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/games_scan.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-app/ui/hooks.hpp"
#include "zemt-app/ui/new_bake.hpp"
#include "zemt-app/ui/tests/tools_testing.hpp"
#include "zemt-app/ui/tool_windows.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"
#include "zemt/level_read.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt::app;
using namespace zemt::app::ui;
using namespace zemt::app::toolstest;

zemt::LevelMeta meta_of(const fs::path& level) {
    auto file = zemt::LevelFile::open(level);
    EXPECT_TRUE(file) << file.error().to_string();
    if (!file) return {};
    auto meta = zemt::read_meta_and_sim(*file);
    EXPECT_TRUE(meta) << meta.error().to_string();
    return meta ? meta->second : zemt::LevelMeta{};
}

TEST(ShellCopied, TheCopiedLineBakesTheLevelTheWindowBaked) {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", (dir / "home").string());
    const fs::path install = dir / "Call of Duty 4";
    cod4test::write_cod4_install(install, {cod4test::cod4_common_zone(), cod4test::cod4_map_zone(), true});

    UiHarness ui;
    AppHooks hooks = window_hooks();
    ToolHub hub;
    hub.bodies.new_bake = new_bake_body(fs::path(ZEMT_PROGRAM));
    hooks.tool_window_content = tool_hub(std::move(hub));
    auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
    ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->games_scan; }));
    auto& cod4 = app->settings.games["cod4"];
    cod4.mode = GameMode::Manual;
    cod4.path = install.string();
    const fs::path out = dir / "levels dir";
    app->new_bake.output_dir = out.string();
    merge_games(*app);
    app->open_tool = ToolWindow::NewBake;
    ui.frames(*app, 3);

    ASSERT_TRUE(ui.click(*app, "game", "combo")) << ui.dump();
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Call of Duty 4: Modern Warfare", "selectable")) << ui.dump();
    ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->new_bake.list_run; }));
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "mp_zemt_cod4", "check")) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "Fast", "selectable"));
    const auto type_into = [&](std::string_view field, std::string_view text) {
        ASSERT_TRUE(ui.click(*app, field, "field")) << ui.dump();
        ui.type_text(text);
        ui.frames(*app, 2);
    };
    type_into("Title", "Crash's \"night\" run");
    type_into("Author", "Ann O'Neil");
    type_into("Description", "a test map");
    type_into("Tags", "mode = tdm");
    ASSERT_TRUE(ui.click(*app, "Bake 1 map")) << ui.dump();
    ASSERT_TRUE(app->run);
    ASSERT_TRUE(frames_until(ui, *app, [&] { return app->run->ended; }));
    const QueuedJob& job = app->run->queue.at(0);
    ASSERT_EQ(job.state, JobState::Done) << (job.failure ? job.failure->message : "");
    ASSERT_FALSE(job.report.empty());
    const fs::path level = out / "mp_zemt_cod4.zemt";
    const zemt::LevelMeta window_meta = meta_of(level);
    EXPECT_EQ(window_meta.title, "Crash's \"night\" run");
    EXPECT_EQ(window_meta.author, "Ann O'Neil");

    // The queue's detail copies the line (at its end: scrolled there
    // first); the shell runs it as it is.
    ui.frames(*app, 2);
    const zemt::app::ui::Item* name = ui.find("strong", "mp_zemt_cod4");
    ASSERT_TRUE(name) << ui.dump();
    ui.move_mouse(name->rect.GetCenter());
    ImGui::GetIO().MouseWheel = -1000;
    ui.frames(*app, 2);
    ASSERT_TRUE(ui.click(*app, "Copy CLI command")) << ui.dump();
    const std::string line = ui.toolkit().clipboard();
    ASSERT_FALSE(line.empty());
    fs::rename(level, dir / "window.zemt");
    const auto run = zemt::app::testing::run_program("/bin/sh", {"-c", line});
    ASSERT_EQ(run.code, 0) << line << "\n" << ::testing::PrintToString(run.err);
    ASSERT_TRUE(fs::is_regular_file(level)) << line;

    // The same metadata (but the time of the bake) and the same report.
    zemt::LevelMeta shell_meta = meta_of(level);
    shell_meta.created_unix = window_meta.created_unix;
    EXPECT_EQ(shell_meta, window_meta) << line;
    const auto first = std::search(run.out.begin(), run.out.end(), job.report.begin(), job.report.end());
    EXPECT_NE(first, run.out.end()) << line << "\n" << ::testing::PrintToString(run.out) << "\n"
                                    << ::testing::PrintToString(job.report);
}

}  // namespace
