// The commands headless: the table, the enabled rule, the effects, and the
// shortcut pass over the frame's key queue as the real frame runs it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <imgui.h>

#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/frame.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/commands.hpp"
#include "zemt-app/ui/hooks.hpp"
#include "zemt-app/ui/tool_windows.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt-app/view/view_dump.hpp"

namespace fs = std::filesystem;
using namespace zemt::app;
using namespace zemt::app::ui;
using testui::UiHarness;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct CommandsFixture : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    UiHarness ui;
    bool text_field = false;  // the library panel shows a text field
    std::string field;

    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir / "home").string());
        // A PATH of our own: an xdg-open that writes its arguments, no zenity.
        fs::create_directories(dir / "bin");
        const fs::path opener = dir / "bin" / "xdg-open";
        {
            std::ofstream f(opener);
            f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << (dir / "opened").string()
              << "'\n";
        }
        fs::permissions(opener, fs::perms::owner_all);
        env.set("PATH", (dir / "bin").string());
        // The first-run step would open Settings: a settings file is there.
        fs::create_directories(config());
        std::ofstream(config() / "settings.toml") << "version = 1\n";
    }
    fs::path config() const { return dir / "home" / ".config" / "zemt"; }
    fs::path settings_file() const { return config() / "settings.toml"; }

    std::unique_ptr<App> start() {
        AppHooks hooks = window_hooks();
        hooks.library_body = [this](App&, Toolkit&) {
            if (!text_field) return;
            char buf[64] = {};
            ImGui::InputText("##filter", buf, sizeof buf);
            record("input", "filter", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
        };
        auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool.reset();
        app->notice.reset();
        return app;
    }
    // A level open in both the view and the inspector (no GPU: its facts).
    static void open_level(App& app, const fs::path& path) {
        app.inspector.level_path = path;
        app.inspector.summary = LevelSummary{path, false, 1, 3};
        app.view.level_path = path;
        app.view.loaded = std::make_shared<ViewScene>();
        app.view.loaded->facts.bounds = {zemt::render::Vec3f{0, 0, 0}, zemt::render::Vec3f{100, 100, 100}};
    }
    // The xdg-open arguments so far, waiting a little for the child.
    std::string opened(std::size_t lines) {
        for (int i = 0; i < 500; ++i) {
            const std::string s = read_file(dir / "opened");
            if (static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) >= lines) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return read_file(dir / "opened");
    }
    bool settings_rewritten() {
        return testenv::file_rewritten(settings_file(), dir / "settings.watch");
    }
};

TEST(CommandTable, RowsLabelsAndShortcutTextsAreTheTables) {
    ASSERT_EQ(COMMANDS.size(), 33u);
    for (std::size_t i = 0; i < COMMANDS.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(COMMANDS[i].command), i);
    EXPECT_EQ(command_info(Command::Open).label, "Open\u2026");
    EXPECT_EQ(command_info(Command::Collision).label, "Collision: off, edges, both");
    EXPECT_EQ(command_info(Command::KeyboardShortcuts).label, "Keyboard shortcuts\u2026");
    std::vector<std::string> texts;
    std::size_t checks = 0;
    for (const CommandInfo& row : COMMANDS) {
        if (row.shortcut) {
            texts.push_back(shortcut_text(*row.shortcut));
            EXPECT_FALSE(row.shortcut->alt) << row.label;
            EXPECT_FALSE(row.shortcut->ctrl) << row.label << ": Ctrl is the command modifier";
        }
        checks += row.item == ItemKind::CheckBox;
    }
    const std::vector<std::string> want = {"Ctrl+O", "Ctrl+W",  "Ctrl+Q",       "Ctrl+B",       "Ctrl+J", "Ctrl+L",
                                           "Ctrl+P", "F11",     "Home",         "Ctrl+Comma",   "Ctrl+Shift+C",
                                           "Ctrl+Shift+P",      "F",            "Escape",       "X",      "C",
                                           "Backtick",          "F1"};
    EXPECT_EQ(texts, want);
    EXPECT_EQ(checks, 6u);
    // Two modifiers first, then the one-modifier rows, then the plain keys,
    // each group in table order.
    const auto& order = shortcut_order();
    EXPECT_EQ(COMMANDS[order[0]].command, Command::CopyPose);
    EXPECT_EQ(COMMANDS[order[1]].command, Command::Problems);
    EXPECT_EQ(COMMANDS[order[2]].command, Command::Open);
    EXPECT_EQ(COMMANDS[order[9]].command, Command::SettingsWindow);
    EXPECT_EQ(COMMANDS[order[10]].command, Command::FullScreen);
    EXPECT_EQ(COMMANDS[order[17]].command, Command::KeyboardShortcuts);
}

TEST(CommandTable, KeyPressesMatchByKeyAndModifiers) {
    const Shortcut f = *command_info(Command::FrameSelection).shortcut;
    const Shortcut copy = *command_info(Command::CopyPose).shortcut;
    const Shortcut comma = *command_info(Command::SettingsWindow).shortcut;
    struct Case {
        const char* what;
        KeyEvent e;
        const Shortcut* s;
        const char* layout;
        bool match;
    };
    const Case cases[] = {
        {"F", {Key::F, true, false, 0}, &f, nullptr, true},
        {"Shift+F still frames", {Key::F, true, false, Mods::Shift}, &f, nullptr, true},
        {"Alt+F too", {Key::F, true, false, Mods::Alt}, &f, nullptr, true},
        {"Ctrl+F matches nothing", {Key::F, true, false, Mods::Control}, &f, nullptr, false},
        {"a release", {Key::F, false, false, 0}, &f, nullptr, false},
        {"a repeat is a key-down", {Key::F, true, true, 0}, &f, nullptr, true},
        {"another key", {Key::G, true, false, 0}, &f, nullptr, false},
        {"Ctrl+Shift+C", {Key::C, true, false, Mods::Control | Mods::Shift}, &copy, nullptr, true},
        {"Ctrl+C lacks Shift", {Key::C, true, false, Mods::Control}, &copy, nullptr, false},
        {"Shift+C lacks Ctrl", {Key::C, true, false, Mods::Shift}, &copy, nullptr, false},
        {"Ctrl+Alt+Shift+C", {Key::C, true, false, Mods::Control | Mods::Shift | Mods::Alt}, &copy, nullptr, true},
        // Letters by the layout's character: the key GLFW calls Q types an
        // "f" here, and the key it calls F types something else.
        {"layout f on the Q key", {Key::Q, true, false, 0}, &f, "f", true},
        {"layout F upper case", {Key::Q, true, false, 0}, &f, "F", true},
        {"layout g on the F key", {Key::F, true, false, 0}, &f, "g", false},
        {"no single letter: by code", {Key::F, true, false, 0}, &f, "", true},
        // Other keys by code whatever the layout says.
        {"Ctrl+Comma", {Key::Comma, true, false, Mods::Control}, &comma, ";", true},
        {"Comma without Ctrl", {Key::Comma, true, false, 0}, &comma, nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(key_matches(c.e, *c.s, c.layout), c.match) << c.what;
}

TEST(CommandTable, CopyPoseFormsRoundToTheNearestTiesToEven) {
    using zemt::app::view::pose_text;
    EXPECT_EQ(pose_text(1, 2.5, -3, 90, -10.5, 90), "1.0,2.5,-3.0,90.00,-10.50,90");
    // Exact ties: 0.25 → 0.2, 0.75 → 0.8, 0.125 → 0.12, 2.5 → 2, 3.5 → 4.
    // The values are rounded as 32-bit floats: 1.05 is 1.04999995 there and
    // 359.995 is 359.994995, so they round down.
    EXPECT_EQ(pose_text(0.25, 0.75, 1.05, 0.125, 0.375, 2.5), "0.2,0.8,1.0,0.12,0.38,2");
    EXPECT_EQ(pose_text(-0.25, 1e6, 12.34, 359.995, -89.999, 3.5), "-0.2,1000000.0,12.3,359.99,-90.00,4");
}

TEST_F(CommandsFixture, TheEnabledRuleFollowsItsSevenConditions) {
    auto app = start();
    struct State {
        const char* name;
        bool summary, scene, selection;
        int run;  // 0 none, 1 worker with one job, 2 worker with two jobs, 3 ended without a worker
    };
    const State states[] = {{"nothing", false, false, false, 0}, {"summary", true, false, false, 0},
                            {"scene", false, true, false, 0},    {"selection", false, false, true, 0},
                            {"one job", false, false, false, 1}, {"two jobs", false, false, false, 2},
                            {"ended", false, false, false, 3}};
    auto expect = [](Command c, const State& s) {
        switch (c) {
            case Command::CloseLevel:
            case Command::ShowInFolder:
            case Command::EditMetadata:
            case Command::RunChecksAgain:
            case Command::Problems:
            case Command::ProbeSpawns: return s.summary;
            case Command::ResetCamera:
            case Command::RenderStillsHere:
            case Command::AddCameraHere:
            case Command::CopyPose:
            case Command::XRay:
            case Command::Collision:
            case Command::FrameTime: return s.scene;
            case Command::FrameSelection:
            case Command::ClearSelection: return s.selection;
            case Command::SkipMap: return s.run == 2;
            case Command::CancelBake: return s.run == 1 || s.run == 2;
            case Command::BakeAgain: return s.run == 3;
            default: return true;
        }
    };
    for (const State& s : states) {
        app->inspector.summary.reset();
        app->view.loaded.reset();
        app->view.selection.clear();
        app->run.reset();
        if (s.summary) app->inspector.summary = LevelSummary{};
        if (s.scene) app->view.loaded = std::make_shared<ViewScene>();
        if (s.selection) app->view.selection.push_back(view::Target(view::target_tag::kCollider, 4));
        if (s.run) {
            app->run.emplace();
            app->run->queue.resize(s.run == 2 ? 2 : 1);
            if (s.run != 3) app->run->worker.emplace();
        }
        for (const CommandInfo& row : COMMANDS)
            EXPECT_EQ(command_enabled(*app, row.command), expect(row.command, s)) << s.name << ": " << row.label;
    }
    app->run.reset();
}

TEST_F(CommandsFixture, EffectsOnTheAppAndTheWindow) {
    auto app = start();
    FakeToolkit& tk = ui.toolkit();
    // Disabled commands do nothing.
    run_command(*app, tk, Command::Problems);
    EXPECT_EQ(app->inspector.tab, 0);
    open_level(*app, dir / "maps" / "dm.zemt");
    app->settings.ui.properties = false;

    // Problems, Run the checks again without an index, Probe the spawns:
    // the tab and the panel, no save.
    settings_rewritten();
    run_command(*app, tk, Command::RunChecksAgain);
    EXPECT_EQ(app->inspector.tab, 2);
    EXPECT_TRUE(app->settings.ui.properties);
    EXPECT_FALSE(app->view.checks_rx.has_value()) << "no index, no checks";
    run_command(*app, tk, Command::ProbeSpawns);
    EXPECT_EQ(app->inspector.tab, 4);
    run_command(*app, tk, Command::Problems);
    EXPECT_EQ(app->inspector.tab, 2);
    EXPECT_FALSE(settings_rewritten());

    // The panel flags flip and save at once.
    for (Command c : {Command::Queue, Command::Library, Command::Properties, Command::StatusBar}) {
        const bool before = *command_checked(*app, c);
        run_command(*app, tk, c);
        EXPECT_EQ(*command_checked(*app, c), !before) << command_info(c).label;
        EXPECT_TRUE(settings_rewritten()) << command_info(c).label;
        EXPECT_EQ(load_settings_from(config()).ui, app->settings.ui) << command_info(c).label;
    }

    // Collision: four presses from off; one from solids.
    std::vector<CollisionMode> seen;
    app->view.options.colliders = CollisionMode::Off;
    for (int i = 0; i < 4; ++i) {
        run_command(*app, tk, Command::Collision);
        seen.push_back(app->view.options.colliders);
    }
    EXPECT_EQ(seen, (std::vector<CollisionMode>{CollisionMode::Edges, CollisionMode::Both, CollisionMode::Off,
                                                CollisionMode::Edges}));
    app->view.options.colliders = CollisionMode::Solids;
    run_command(*app, tk, Command::Collision);
    EXPECT_EQ(app->view.options.colliders, CollisionMode::Off);
    run_command(*app, tk, Command::XRay);
    run_command(*app, tk, Command::FrameTime);
    EXPECT_TRUE(app->view.options.xray);
    EXPECT_TRUE(app->view.options.hud);

    // Copy pose from the view's camera.
    app->view.fly.pos = {1, 2.5, -3};
    app->view.fly.yaw = 90, app->view.fly.pitch = -10.5, app->view.fly.roll = 0, app->view.fly.fov_x = 90;
    run_command(*app, tk, Command::CopyPose);
    EXPECT_EQ(tk.clipboard(), "1.0,2.5,-3.0,90.00,-10.50,90");
    // The command writes what the camera menu writes: the 32-bit values, so
    // a pitch of -12.345 (-12.3450003 as a float) gives -12.35.
    app->view.fly.pos = {1.3, 64, -3.5};
    app->view.fly.pitch = -12.345, app->view.fly.fov_x = 100;
    run_command(*app, tk, Command::CopyPose);
    EXPECT_EQ(tk.clipboard(), "1.3,64.0,-3.5,90.00,-12.35,100");

    // Reset camera: the first spawn at eye height, at rest, wheel factor 1.
    app->view.loaded->facts.spawn_points = {{{10, 20, 30}, 45}};
    app->view.fly.velocity = {5, 5, 5};
    app->view.fly.speed = 4;
    run_command(*app, tk, Command::ResetCamera);
    EXPECT_EQ(app->view.fly.pos, (std::array<double, 3>{10, 70, 30}));
    EXPECT_EQ(app->view.fly.yaw, 45);
    EXPECT_EQ(app->view.fly.fov_x, 100);
    EXPECT_EQ(app->view.fly.velocity, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(app->view.wheel_factor, 1);

    // The selection: clearing forgets the last pick too.
    app->view.selection = {view::Target(view::target_tag::kCollider, 2)};
    app->view.last_click = view::PickHit{};
    run_command(*app, tk, Command::ClearSelection);
    EXPECT_TRUE(app->view.selection.empty());
    EXPECT_FALSE(app->view.last_click.has_value());

    // Tool windows, one at a time; Cancel the bake asks first.
    const std::pair<Command, ToolWindow> tools[] = {
        {Command::NewBake, ToolWindow::NewBake},       {Command::SettingsWindow, ToolWindow::Settings},
        {Command::Bundles, ToolWindow::Bundles},       {Command::BlobFiles, ToolWindow::BlobFiles},
        {Command::EditMetadata, ToolWindow::EditMetadata},
        {Command::KeyboardShortcuts, ToolWindow::KeyboardShortcuts},
        {Command::Diagnostics, ToolWindow::Diagnostics}, {Command::About, ToolWindow::About}};
    for (const auto& [c, w] : tools) {
        run_command(*app, tk, c);
        EXPECT_EQ(app->open_tool, w) << command_info(c).label;
    }
    app->open_tool.reset();

    // Full screen asks the opposite of what the window says; Quit is the
    // window's close request.
    run_command(*app, tk, Command::FullScreen);
    EXPECT_TRUE(tk.full_screen());
    run_command(*app, tk, Command::FullScreen);
    EXPECT_FALSE(tk.full_screen());
    run_command(*app, tk, Command::Quit);
    EXPECT_TRUE(tk.close_asked());

    // Close level empties both sides; the commands that need them grey.
    run_command(*app, tk, Command::CloseLevel);
    EXPECT_FALSE(app->inspector.level_path.has_value());
    EXPECT_FALSE(app->view.loaded);
    EXPECT_FALSE(command_enabled(*app, Command::CopyPose));
}

TEST_F(CommandsFixture, TheSeamsOfOtherWindowsAreCalledOnlyWhenEnabled) {
    auto app = start();
    FakeToolkit& tk = ui.toolkit();
    int skips = 0, restarts = 0, forms = 0;
    std::vector<ViewAction> actions;
    CommandSeams seams;
    seams.skip_map = [&](App&, Toolkit&) { ++skips; };
    seams.start_queued_runs = [&](App&, Toolkit&) { ++restarts; };
    seams.fill_metadata_form = [&](App& a) {
        ++forms;
        EXPECT_FALSE(a.open_tool.has_value()) << "the form is filled before the window opens";
    };
    seams.view_action = [&](App&, Toolkit&, const ViewAction& a) { actions.push_back(a); };
    app->run.emplace();
    app->run->queue.resize(1);
    app->run->worker.emplace();
    run_command(*app, tk, Command::SkipMap, seams);  // a single job: greyed
    run_command(*app, tk, Command::BakeAgain, seams);  // a worker runs: greyed
    EXPECT_EQ(skips + restarts, 0);
    app->run->queue.resize(2);
    run_command(*app, tk, Command::SkipMap, seams);
    EXPECT_EQ(skips, 1);
    app->run->worker.reset();
    app->settings.ui.queue = false;
    run_command(*app, tk, Command::BakeAgain, seams);
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(app->settings.ui.queue);
    app->run.reset();

    open_level(*app, dir / "dm.zemt");
    run_command(*app, tk, Command::EditMetadata, seams);
    EXPECT_EQ(forms, 1);
    EXPECT_EQ(app->open_tool, ToolWindow::EditMetadata);
    app->view.fly.pos = {1, 2, 3};
    app->view.fly.yaw = 10, app->view.fly.pitch = 20, app->view.fly.roll = 30, app->view.fly.fov_x = 75;
    run_command(*app, tk, Command::RenderStillsHere, seams);
    run_command(*app, tk, Command::AddCameraHere, seams);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].kind, ViewAction::Kind::RenderStills);
    EXPECT_EQ(actions[1].kind, ViewAction::Kind::AddCamera);
    EXPECT_EQ(actions[1].pose, (std::array<float, 7>{1, 2, 3, 10, 20, 30, 75}));
}

TEST_F(CommandsFixture, TheViewsActionsGoThroughTheWorkerClients) {
    auto app = start();
    FakeToolkit& tk = ui.toolkit();
    open_level(*app, dir / "missing" / "aggressor.zemt");
    app->view.loaded->facts.name = "aggressor";
    const CommandSeams seams = default_command_seams(fs::path(ZEMT_PROGRAM));
    // Add a camera here, twice: kept for the map's next bake, the first one
    // its thumbnail.
    app->view.fly.pos = {1, 2, 3};
    app->view.fly.yaw = 10, app->view.fly.pitch = 20, app->view.fly.roll = 30, app->view.fly.fov_x = 75;
    run_command(*app, tk, Command::AddCameraHere, seams);
    EXPECT_EQ(app->notice, "aggressor has 1 camera for its next bake.");
    app->view.fly.yaw = 11;
    run_command(*app, tk, Command::AddCameraHere, seams);
    EXPECT_EQ(app->notice, "aggressor has 2 cameras for its next bake.");
    ASSERT_EQ(app->next_bake_cameras["aggressor"].size(), 2u);
    const auto& cams = app->next_bake_cameras["aggressor"];
    EXPECT_EQ(cams[0].name, "camera 0");
    EXPECT_EQ(cams[1].name, "camera 1");
    EXPECT_EQ(cams[0].purpose, zemt::proto::CameraPurpose::Thumbnail);
    EXPECT_EQ(cams[1].purpose, zemt::proto::CameraPurpose::Other);
    EXPECT_EQ(cams[1].yaw, 11.0f);
    EXPECT_EQ(cams[1].fov_x, 75.0f);

    // Render stills from here asks first, naming the file it rewrites;
    // "Keep them" starts nothing.
    app->settings.ui.properties = false;
    ToolHub hub;
    hub.worker = fs::path(ZEMT_PROGRAM);
    app->hooks.tool_window_content = tool_hub(hub);
    run_command(*app, tk, Command::RenderStillsHere, seams);
    EXPECT_EQ(app->open_tool, ToolWindow::ConfirmStills);
    EXPECT_FALSE(app->inspector.runs[kStillsRun].has_value());
    ui.frames(*app, 2);
    const std::string text = fmt::format(kStillsText, (dir / "missing" / "aggressor.zemt").string());
    EXPECT_TRUE(ui.find("text", text)) << ui.dump();
    EXPECT_TRUE(ui.find("header", "Render the stills again?"));
    ASSERT_TRUE(ui.click(*app, "Keep them"));
    EXPECT_FALSE(app->open_tool);
    EXPECT_FALSE(app->pending_stills);
    EXPECT_FALSE(app->inspector.runs[kStillsRun].has_value());
    // "Render the stills": a worker of the built program on a level that is
    // not there; its failure comes back through the pump.
    run_command(*app, tk, Command::RenderStillsHere, seams);
    ui.frames(*app, 2);
    ASSERT_TRUE(ui.click(*app, "Render the stills"));
    EXPECT_FALSE(app->open_tool);
    EXPECT_TRUE(app->settings.ui.properties);
    ASSERT_TRUE(app->inspector.runs[kStillsRun].has_value()) << app->inspector.stills_status.value_or("");
    EXPECT_EQ(app->inspector.stills_status, "Rendering stills\u2026");
    for (int i = 0; i < 1500 && app->inspector.runs[kStillsRun]; ++i) {
        ui.frame(*app);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(app->inspector.runs[kStillsRun].has_value());
    ASSERT_TRUE(app->inspector.stills_status.has_value());
    EXPECT_TRUE(app->inspector.stills_status->starts_with("No stills: ")) << *app->inspector.stills_status;
}

TEST_F(CommandsFixture, FoldersOpenThroughXdgOpenAndAFailureShowsNothing) {
    auto app = start();
    FakeToolkit& tk = ui.toolkit();
    // A level whose folder was deleted meanwhile.
    const fs::path gone = dir / "gone" / "maps";
    fs::create_directories(gone);
    open_level(*app, gone / "dm.zemt");
    fs::remove_all(dir / "gone");
    run_command(*app, tk, Command::ShowInFolder);
    EXPECT_EQ(opened(1), gone.string() + "\n");
    EXPECT_FALSE(app->notice.has_value());
    EXPECT_FALSE(app->open_tool.has_value());
    EXPECT_EQ(app->inspector.level_path, gone / "dm.zemt");

    // A relative path is handed over absolute.
    fs::remove(dir / "opened");
    app->inspector.level_path = fs::path("rel") / "dm.zemt";
    run_command(*app, tk, Command::ShowInFolder);
    EXPECT_EQ(opened(1), (fs::current_path() / "rel").string() + "\n");
    // No parent: nothing.
    fs::remove(dir / "opened");
    app->inspector.level_path = fs::path("dm.zemt");
    run_command(*app, tk, Command::ShowInFolder);

    // The log folder is made first.
    const fs::path data = dir / "home" / ".local" / "state" / "zemt";
    ASSERT_FALSE(fs::exists(data));
    run_command(*app, tk, Command::OpenLogFolder);
    EXPECT_EQ(opened(1), data.string() + "\n") << "the parentless level opened nothing";
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_FALSE(app->notice.has_value());
}

// ---- the shortcut pass in the frame ----

TEST_F(CommandsFixture, ShortcutsReachTheirCommandsBeforeTheWidgets) {
    auto app = start();
    ui.frames(*app, 2);
    open_level(*app, dir / "dm.zemt");
    app->settings.ui.properties = false;

    // Ctrl+Shift+P shows Problems and never toggles the panel off.
    for (int i = 0; i < 2; ++i) {
        ui.press_key(Key::P, Mods::Control | Mods::Shift);
        ui.frame(*app);
        EXPECT_EQ(app->inspector.tab, 2);
        EXPECT_TRUE(app->settings.ui.properties);
    }
    // Ctrl+P toggles it.
    ui.press_key(Key::P, Mods::Control);
    ui.frame(*app);
    EXPECT_FALSE(app->settings.ui.properties);
    ui.press_key(Key::P, Mods::Control);
    ui.frame(*app);
    EXPECT_TRUE(app->settings.ui.properties);

    // Ctrl+L twice in one frame: one toggle, one write.
    ui.frame(*app);
    settings_rewritten();
    const bool library = app->settings.ui.library;
    ui.press_key(Key::L, Mods::Control);
    ui.press_key(Key::L, Mods::Control);
    ui.frame(*app);
    EXPECT_EQ(app->settings.ui.library, !library);
    EXPECT_TRUE(settings_rewritten());
    ui.frames(*app, 2);
    EXPECT_FALSE(settings_rewritten()) << "written once";
    EXPECT_EQ(app->settings.ui.library, !library);

    // Plain keys with the view's focus (nothing else holds the keyboard).
    ui.press_key(Key::X);
    ui.press_key(Key::C);
    ui.press_key(Key::Backtick);
    ui.frame(*app);
    EXPECT_TRUE(app->view.options.xray);
    EXPECT_EQ(app->view.options.colliders, CollisionMode::Edges);
    EXPECT_TRUE(app->view.options.hud);
}

TEST_F(CommandsFixture, AFocusedTextFieldKeepsThePlainKeys) {
    text_field = true;
    auto app = start();
    app->settings.ui.library = true;
    open_level(*app, dir / "dm.zemt");
    app->view.selection = {view::Target(view::target_tag::kCollider, 0)};
    ui.frames(*app, 2);
    ASSERT_TRUE(ui.click(*app, "filter", "input")) << ui.dump();
    ui.frame(*app);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);

    const DebugView before = app->view.options;
    const auto camera = app->view.fly.pos;
    for (Key k : {Key::F, Key::X, Key::C, Key::Backtick, Key::Home, Key::Escape}) {
        ui.press_key(k);
        ui.frame(*app);
    }
    EXPECT_TRUE(app->view.options == before);
    EXPECT_EQ(app->view.fly.pos, camera);
    EXPECT_EQ(app->view.selection.size(), 1u) << "Escape stayed with the text field";

    // Shortcuts with a modifier, and F11, act whatever holds the keyboard.
    ui.press_key(Key::F11);
    ui.frame(*app);
    EXPECT_TRUE(ui.toolkit().full_screen());
    ui.press_key(Key::W, Mods::Control);
    ui.frame(*app);
    EXPECT_FALSE(app->inspector.level_path.has_value());
    EXPECT_FALSE(app->view.loaded);
}

// Keys that come with the click that focuses a field, or in the frame right
// after it, are the field's: typed, never taken as one-letter shortcuts.
TEST_F(CommandsFixture, KeysRightAfterTheClickOnAFieldReachTheField) {
    char typed[64] = {};
    auto app = start();
    app->hooks.library_body = [&](App&, Toolkit&) {
        ImGui::InputText("##typed", typed, sizeof typed);
        record("input", "typed", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    };
    app->settings.ui.library = true;
    open_level(*app, dir / "dm.zemt");
    ui.frames(*app, 2);
    const DebugView before = app->view.options;

    // The press, the key and its character in one frame.
    const ui::Item* field = ui.find("input", "typed");
    ASSERT_TRUE(field) << ui.dump();
    // The harness's items are made anew every frame: keep the place, not the item.
    const ImVec2 field_center = field->rect.GetCenter();
    ui.move_mouse(field_center);
    ui.frame(*app);
    ui.set_mouse_down(true);
    ui.press_key(Key::C);
    ui.type_text("c");
    ui.frame(*app);
    ui.set_mouse_down(false);
    ui.frames(*app, 3);
    EXPECT_EQ(app->view.options.colliders, before.colliders) << "C toggled the collision display";
    EXPECT_STREQ(typed, "c");

    // Away and back: a key in the frame right after the press.
    ui.click_at(*app, ImVec2(ui.toolkit().width() / 2, ui.toolkit().height() / 2));
    ui.move_mouse(field_center);
    ui.frame(*app);
    ui.set_mouse_down(true);
    ui.frame(*app);
    ui.set_mouse_down(false);
    ui.press_key(Key::X);
    ui.type_text("x");
    ui.frames(*app, 3);
    EXPECT_EQ(app->view.options.xray, before.xray) << "X toggled the x-ray";
    EXPECT_STREQ(typed, "cx");

    // With the field left, the same key is a shortcut again.
    ui.click_at(*app, ImVec2(ui.toolkit().width() / 2, ui.toolkit().height() / 2));
    ui.press_key(Key::X);
    ui.frames(*app, 2);
    EXPECT_NE(app->view.options.xray, before.xray);
}

TEST_F(CommandsFixture, EscapeWithAnEmptySelectionIsLeftForTheToolWindow) {
    auto app = start();
    open_level(*app, dir / "dm.zemt");
    ui.frames(*app, 2);
    // With a selection, Escape clears it.
    app->view.selection = {view::Target(view::target_tag::kCollider, 0)};
    ui.press_key(Key::Escape);
    ui.frame(*app);
    EXPECT_TRUE(app->view.selection.empty());
    // With none and a tool window open, the window's own Escape closes it.
    app->open_tool = ToolWindow::About;
    ui.frames(*app, 2);
    ASSERT_TRUE(app->open_tool.has_value());
    ui.press_key(Key::Escape);
    ui.frames(*app, 2);
    EXPECT_FALSE(app->open_tool.has_value());
}

TEST_F(CommandsFixture, AToolWindowLeavesOnlyQuitAndFullScreen) {
    auto app = start();
    ui.frames(*app, 2);
    app->open_tool = ToolWindow::About;
    ui.frame(*app);
    // Ctrl+O would start a dialog (and, with no zenity here, say so), F1
    // and Ctrl+Comma would switch the window.
    ui.press_key(Key::O, Mods::Control);
    ui.press_key(Key::F1);
    ui.press_key(Key::Comma, Mods::Control);
    // A release held back for ImGui brings the presses after it into the
    // next frames: all of them meet the open tool window.
    ui.frames(*app, 4);
    EXPECT_EQ(app->open_tool, ToolWindow::About);
    EXPECT_FALSE(app->notice.has_value());
    // The pass alone, as the frame starts it (the fake window forgets a
    // close request at the end of each frame).
    FakeToolkit& tk = ui.toolkit();
    tk.input().keys = {{Key::F11, true, false, 0}, {Key::Q, true, false, Mods::Control}};
    shortcut_pass(*app, tk);
    EXPECT_TRUE(tk.input().keys.empty());
    EXPECT_TRUE(tk.full_screen());
    EXPECT_TRUE(tk.close_asked());
    tk.next_frame();

    // Without the tool window the same keys act.
    app->open_tool.reset();
    ui.frame(*app);
    ui.press_key(Key::O, Mods::Control);
    ui.frame(*app);
    ASSERT_TRUE(app->notice.has_value());
    EXPECT_NE(app->notice->find("zenity"), std::string::npos) << *app->notice;
    ui.press_key(Key::Comma, Mods::Control);
    ui.frame(*app);
    EXPECT_EQ(app->open_tool, ToolWindow::Settings);
}

}  // namespace
