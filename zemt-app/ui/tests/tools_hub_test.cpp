// The tool windows' hub in the headless window: the frame's content sizes,
// the closing rule with bodies that switch windows, Escape with a worker
// still running, the close guard during a bake, the Blob files window's
// choosers and buttons, Edit metadata's guard and form, Diagnostics and the
// confirmations over a scripted stand-in worker.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/runs.hpp"
#include "zemt-app/settings_progress.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/diagnostics_report.hpp"
#include "zemt-app/ui/edit_metadata.hpp"
#include "zemt-app/ui/tool_windows.hpp"
#include "zemt-app/ui/tests/tools_testing.hpp"
#include "zemt-app/ui/metadata_form.hpp"
#include "zemt-app/app_log.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt::app;
using namespace zemt::app::ui;
using testui::UiHarness;
using namespace zemt::app::toolstest;

struct HubFixture : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir / "home").string());
    }
    std::unique_ptr<App> start(UiHarness& ui, ToolHub hub = {}) {
        AppHooks hooks;
        hooks.tool_window_content = tool_hub(std::move(hub));
        auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool.reset();  // the first start's Settings window
        return app;
    }
};

const ui::Item* area(const UiHarness& ui) {
    for (const auto& it : ui.items())
        if (it.kind == "area") return &it;
    return nullptr;
}

TEST_F(HubFixture, FrameSizes) {
    struct Case {
        float W, H;
        ToolWindow kind;
        float w, h;  // h 0: laid out by content
    };
    const std::vector<Case> cases = {
        {1000, 700, ToolWindow::Settings, 600, 560},
        {700, 500, ToolWindow::Settings, 560, 400},
        {560, 380, ToolWindow::Settings, 536, 356},
        {1000, 700, ToolWindow::NewBake, 860, 602},
        {1000, 700, ToolWindow::Bundles, 600, 560},
        {1000, 700, ToolWindow::BlobFiles, 600, 560},
        {1000, 700, ToolWindow::Diagnostics, 600, 490},
        {1000, 700, ToolWindow::EditMetadata, 520, 0},
        {1000, 700, ToolWindow::KeyboardShortcuts, 520, 0},
        {1000, 700, ToolWindow::About, 520, 0},
        {1000, 700, ToolWindow::ConfirmQuit, 520, 0},
        {1000, 700, ToolWindow::ConfirmCancel, 520, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.W << "x" << c.H << " " << tool_window_title(c.kind));
        UiHarness ui(c.W, c.H);
        auto app = start(ui);
        app->open_tool = c.kind;
        ui.frames(*app, 3);
        ASSERT_TRUE(ui.find("window", tool_window_title(c.kind))) << ui.dump();
        ASSERT_TRUE(ui.find("header", tool_window_title(c.kind))) << ui.dump();
        const ui::Item* a = area(ui);
        ASSERT_TRUE(a) << ui.dump();
        EXPECT_FLOAT_EQ(a->rect.GetWidth(), c.w);
        if (c.h > 0) {
            EXPECT_FLOAT_EQ(a->rect.GetHeight(), c.h);
        }
    }
}

// PATH as the test found it ("/usr/bin:/bin" when unset).
std::string system_path() {
    const char* p = std::getenv("PATH");
    return p ? p : "/usr/bin:/bin";
}

// The labels of the open tool window's buttons.
std::vector<std::string> window_buttons(const UiHarness& ui) {
    const ui::Item* win = nullptr;
    for (const auto& it : ui.items())
        if (it.kind == "window") win = &it;
    std::vector<std::string> labels;
    if (!win) return labels;
    for (const auto& it : ui.items())
        if (it.kind == "button" && win->rect.Contains(it.rect.GetCenter())) labels.push_back(it.label);
    return labels;
}

bool has(const UiHarness& ui, std::string_view kind, std::string_view label) { return ui.find(kind, label); }

// A bake run of one map in `out` whose stand-in worker bakes "slow": it
// reports its first stage, then waits to be stopped.
BakeRun slow_bake(const fs::path& out) {
    BakeRun run;
    run.output_dir = out;
    run.source = zemt::proto::source::Pk3{{"/games/baseoa"}};
    run.engine = "q3";
    zemt::proto::BakeJob job;
    job.map = "slow";
    job.out = (out / "slow.zemt").string();
    run.queue.push_back(new_queued_job(job, run.engine, ProgressFile{}));
    run.queue[0].state = JobState::Running;
    start_bake_worker(run, {job}, 0, RepaintHandle{}, WorkerProgram(ZEMT_FAKE_WORKER));
    return run;
}

fs::path partial_folder(const BakeRun& run) {
    return run.output_dir / (".zemt-partial-" + std::to_string(run.worker->child.pid()));
}


// ---- closing ----

TEST_F(HubFixture, ABodyThatOpensAnotherWindowKeepsIt) {
    UiHarness ui;
    ToolHub hub;
    hub.bodies.new_bake = [](App& a, Toolkit&, bool& close) {
        if (ui::button("Open Settings")) {
            a.open_tool = ToolWindow::Settings;
            close = true;  // the frame's flag of New bake
        }
    };
    bool settings_drawn = false;
    hub.bodies.settings = [&](App&, Toolkit&, bool&) { settings_drawn = true; };
    auto app = start(ui, std::move(hub));
    app->open_tool = ToolWindow::NewBake;
    ui.frames(*app, 2);
    ASSERT_TRUE(ui.click(*app, "Open Settings")) << ui.dump();
    EXPECT_EQ(app->open_tool, ToolWindow::Settings);
    ui.frame(*app);
    EXPECT_TRUE(settings_drawn);
    EXPECT_TRUE(ui.find("header", "Settings")) << ui.dump();
}

TEST_F(HubFixture, EscapeClosesAWindowWhoseWorkerKeepsRunning) {
    const fs::path stopped = dir / "stopped";
    write_file(dir / "script", "out checking\nwait " + stopped.string() + "\n");
    env.set("ZEMT_LINE_WORKER", (dir / "script").string());
    UiHarness ui;
    ToolHub hub;
    hub.worker = fs::path(ZEMT_LINE_WORKER_PROGRAM);
    auto app = start(ui, std::move(hub));
    app->blob_files.check = {dir / "a.vusk"};
    app->open_tool = ToolWindow::BlobFiles;
    ui.frames(*app, 2);
    ASSERT_TRUE(enabled(ui, "Verify")) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "Verify"));
    ASSERT_TRUE(app->blob_files.run);
    ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->blob_files.lines.empty(); }));
    ui.press_key(Key::Escape);
    ui.frames(*app, 2);
    EXPECT_FALSE(app->open_tool);
    ui.frames(*app, 3);
    EXPECT_TRUE(app->blob_files.run);  // still running, its lines still arrive
    EXPECT_FALSE(fs::exists(stopped));
    app->open_tool = ToolWindow::BlobFiles;
    ui.frames(*app, 2);
    EXPECT_TRUE(ui.find("spinner", "")) << ui.dump();
    EXPECT_FALSE(enabled(ui, "Verify"));
    EXPECT_FALSE(enabled(ui, "Compact"));
    EXPECT_TRUE(enabled(ui, "Choose files\u2026"));
    EXPECT_TRUE(has(ui, "mono", "checking")) << ui.dump();
    app->blob_files.run.reset();  // its input closes: the worker ends itself
    EXPECT_TRUE(wait_until([&] { return fs::exists(stopped); }));
}

TEST_F(HubFixture, ACloseRequestDuringABakeReplacesTheOpenWindow) {
    UiHarness ui;
    auto app = start(ui);
    fs::create_directories(dir / "out");
    app->run = slow_bake(dir / "out");
    ASSERT_TRUE(app->run->worker);
    for (ToolWindow open : {ToolWindow::Diagnostics, ToolWindow::BlobFiles, ToolWindow::About}) {
        SCOPED_TRACE(tool_window_title(open));
        app->open_tool = open;
        ui.frame(*app);
        ui.toolkit().input().close_requested = true;  // the Quit command asks the window to close
        ui.frame(*app);
        EXPECT_EQ(app->open_tool, ToolWindow::ConfirmQuit);
        EXPECT_TRUE(has(ui, "header", "A bake is running")) << ui.dump();
    }
    cancel_bake_run(*app->run);
}

// ---- the confirmations, over the stand-in worker ----

TEST_F(HubFixture, QuitAnywayStopsTheBakeAndClosesOnce) {
    UiHarness ui;
    int close_asks = 0;
    AppHooks hooks;
    auto hub = tool_hub({});
    hooks.tool_window_content = [&](App& a, Toolkit& tk, ToolWindow w, bool& c) {
        hub(a, tk, w, c);
        if (ui.toolkit().close_asked()) ++close_asks;
    };
    auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
    app->open_tool.reset();
    fs::create_directories(dir / "out");
    app->run = slow_bake(dir / "out");
    ASSERT_TRUE(app->run->worker);
    const fs::path partial = partial_folder(*app->run);
    ASSERT_TRUE(wait_until([&] { return fs::is_directory(partial); }));
    ui.toolkit().input().close_requested = true;
    ui.frame(*app);
    ASSERT_EQ(app->open_tool, ToolWindow::ConfirmQuit);
    ui.frame(*app);
    EXPECT_TRUE(has(ui, "text", kQuitText)) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "Quit anyway"));
    EXPECT_TRUE(app->quit_confirmed);
    EXPECT_FALSE(app->run->worker);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(app->run->queue[0].state, JobState::Cancelled);
    EXPECT_FALSE(app->open_tool);
    EXPECT_EQ(close_asks, 1);
    // From now on a close goes through without asking.
    ui.toolkit().input().close_requested = true;
    ui.frame(*app);
    EXPECT_FALSE(app->open_tool);
    EXPECT_EQ(close_asks, 1);
}

TEST_F(HubFixture, KeepBakingLeavesTheBakeAndAsksAgain) {
    UiHarness ui;
    auto app = start(ui);
    fs::create_directories(dir / "out");
    app->run = slow_bake(dir / "out");
    ASSERT_TRUE(app->run->worker);
    const fs::path partial = partial_folder(*app->run);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ui.toolkit().input().close_requested = true;
        ui.frame(*app);
        ASSERT_EQ(app->open_tool, ToolWindow::ConfirmQuit);
        ui.frame(*app);
        ASSERT_TRUE(ui.click(*app, "Keep baking")) << ui.dump();
        EXPECT_FALSE(app->open_tool);
        EXPECT_FALSE(app->quit_confirmed);
        ASSERT_TRUE(app->run->worker);
        auto alive = app->run->worker->child.try_wait();
        ASSERT_TRUE(alive);
        EXPECT_FALSE(*alive);  // still baking
    }
    EXPECT_TRUE(wait_until([&] { return fs::is_directory(partial); }));
    cancel_bake_run(*app->run);
    EXPECT_FALSE(fs::exists(partial));
}

TEST_F(HubFixture, CancelTheBake) {
    enum How { WhileRunning, AfterItEnded, KeepBaking };
    for (How how : {WhileRunning, AfterItEnded, KeepBaking}) {
        SCOPED_TRACE(how);
        UiHarness ui;
        auto app = start(ui);
        fs::create_directories(dir / "out");
        app->run = slow_bake(dir / "out");
        ASSERT_TRUE(app->run->worker);
        const fs::path partial = partial_folder(*app->run);
        ASSERT_TRUE(wait_until([&] { return fs::is_directory(partial); }));
        if (how == AfterItEnded) {
            // The run ended by itself: its worker is gone and its job done.
            app->run->queue[0].state = JobState::Done;
            app->run->worker->child.kill();
            app->run->worker->child.wait();
            app->run->worker.reset();
        }
        app->open_tool = ToolWindow::ConfirmCancel;
        ui.frames(*app, 2);
        EXPECT_TRUE(has(ui, "text", kCancelText)) << ui.dump();
        ASSERT_TRUE(ui.click(*app, how == KeepBaking ? "Keep baking" : "Cancel the bake"));
        EXPECT_FALSE(app->open_tool);
        EXPECT_FALSE(app->quit_confirmed);
        EXPECT_FALSE(ui.toolkit().close_asked());
        switch (how) {
            case WhileRunning:
                EXPECT_FALSE(app->run->worker);
                EXPECT_FALSE(fs::exists(partial));
                EXPECT_EQ(app->run->queue[0].state, JobState::Cancelled);
                break;
            case AfterItEnded: EXPECT_EQ(app->run->queue[0].state, JobState::Done); break;
            case KeepBaking:
                EXPECT_TRUE(app->run->worker);
                EXPECT_EQ(app->run->queue[0].state, JobState::Running);
                cancel_bake_run(*app->run);
                break;
        }
        fs::remove_all(dir / "out");
    }
}

// ---- Diagnostics and About ----

TEST_F(HubFixture, DiagnosticsShowsAndCopiesTheReport) {
    UiHarness ui;
    auto app = start(ui);
    app->notice = "an earlier notice";
    app->open_tool = ToolWindow::Diagnostics;
    ui.frames(*app, 2);
    EXPECT_TRUE(has(ui, "text", kDiagnosticsRow)) << ui.dump();
    const std::string shown = diagnostics_report(*app);
    EXPECT_TRUE(has(ui, "mono", shown)) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "Copy"));
    EXPECT_TRUE(ui.toolkit().clipboard().starts_with("zemt-app 0.12.0 on linux x86_64\nGPU: "));
    EXPECT_EQ(app->notice, "an earlier notice");
    // The text follows the log.
    log_line("a line logged while the window is open");
    ui.frame(*app);
    bool found = false;
    for (const auto& it : ui.items())
        if (it.kind == "mono" && it.label.ends_with(" a line logged while the window is open")) found = true;
    EXPECT_TRUE(found) << ui.dump();
    // Lines are not wrapped: a line of 500 characters stays one line, and
    // the label is as many lines high as the text has.
    log_line(std::string(500, 'w'));
    ui.frame(*app);
    const std::string text = diagnostics_report(*app);
    const ui::Item* label = ui.find("mono", text);
    ASSERT_TRUE(label) << ui.dump();
    const auto lines = static_cast<float>(std::count(text.begin(), text.end(), '\n') + 1);
    EXPECT_FLOAT_EQ(label->rect.GetHeight(), lines * ui::fonts().mono->FontSize);
    EXPECT_GT(label->rect.GetWidth(), 500 * ui::fonts().mono->FontSize * 0.5f);
}

TEST_F(HubFixture, AboutOpensItsLinkWithXdgOpen) {
    const fs::path args = dir / "args";
    write_script(dir / "bin" / "xdg-open",
                 "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args.string() + "'; done\n");
    env.set("PATH", (dir / "bin").string() + ":" + system_path());
    UiHarness ui;
    auto app = start(ui);
    app->open_tool = ToolWindow::About;
    ui.frames(*app, 2);
    EXPECT_TRUE(has(ui, "heading", "zemt 0.12.0")) << ui.dump();
    EXPECT_TRUE(has(ui, "text", kAboutText));
    ASSERT_TRUE(ui.click(*app, web_address(), "link")) << ui.dump();
    ASSERT_TRUE(wait_until([&] { return fs::exists(args) && fs::file_size(args) > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(args);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "https://" + std::string(web_address()) + "\n");  // one word
}

// ---- Blob files ----

struct BlobFixture : HubFixture {
    fs::path answer;
    void SetUp() override {
        HubFixture::SetUp();
        // The stand-in chooser: prints the answer file and exits 0, or
        // exits 1 (a cancel) when there is none; its words go to "zenity-args".
        answer = dir / "answer";
        write_script(dir / "bin" / "zenity", "#!/bin/sh\necho \"$@\" >> '" + (dir / "zenity-args").string() +
                                                 "'\nif [ -f '" + answer.string() + "' ]; then cat '" +
                                                 answer.string() + "'; exit 0; fi\nexit 1\n");
        env.set("PATH", (dir / "bin").string() + ":" + system_path());
    }
    // Clicks a chooser button and waits until the chooser has answered and
    // its message has been applied.
    void choose(UiHarness& ui, App& app, std::string_view button, std::optional<std::string> chosen) {
        std::error_code ec;
        fs::remove(answer, ec);
        if (chosen) write_file(answer, *chosen);
        ASSERT_TRUE(ui.click(app, button)) << ui.dump();
        ASSERT_TRUE(frames_until(ui, app, [&] { return app.dialogs.open_count() == 0; }));
        ui.frames(app, 2);
    }
};

TEST_F(BlobFixture, ChoosersReplaceAddOnceAndCancelKeeps) {
    UiHarness ui;
    auto app = start(ui);
    app->open_tool = ToolWindow::BlobFiles;
    ui.frames(*app, 2);
    EXPECT_FALSE(enabled(ui, "Verify"));
    choose(ui, *app, "Choose files\u2026", "/s/a.vusk\n/s/b.vusk\n");
    EXPECT_EQ(app->blob_files.check, (std::vector<fs::path>{"/s/a.vusk", "/s/b.vusk"}));
    EXPECT_TRUE(has(ui, "mono", "/s/b.vusk")) << ui.dump();
    EXPECT_TRUE(enabled(ui, "Verify"));
    choose(ui, *app, "Choose files\u2026", std::nullopt);  // cancelled: the old list stays
    EXPECT_EQ(app->blob_files.check, (std::vector<fs::path>{"/s/a.vusk", "/s/b.vusk"}));
    choose(ui, *app, "Choose files\u2026", "/s/c.vusk\n");  // a new choice replaces the list whole
    EXPECT_EQ(app->blob_files.check, (std::vector<fs::path>{"/s/c.vusk"}));

    EXPECT_TRUE(has(ui, "weak", "none chosen"));
    choose(ui, *app, "Choose\u2026", "/c/cache.vusk\n/c/other.vusk\n");  // only the first is the cache
    EXPECT_EQ(app->blob_files.cache_file, fs::path("/c/cache.vusk"));
    EXPECT_TRUE(enabled(ui, "Compact"));
    EXPECT_FALSE(enabled(ui, "Preview"));
    for (int i = 0; i < 2; ++i) choose(ui, *app, "Add a folder of levels\u2026", "/levels/one\n");
    choose(ui, *app, "Add a folder of levels\u2026", "/levels/one/\n");  // the same folder
    EXPECT_EQ(app->blob_files.cache_folders, (std::vector<fs::path>{"/levels/one"}));
    int rows = 0;
    for (const auto& l : ui.labels("text")) rows += l == "Levels in";
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(enabled(ui, "Preview"));
    EXPECT_TRUE(enabled(ui, "Let unused images go"));

    // Removing the only folder disables Preview in the same frame.
    ASSERT_TRUE(ui.click(*app, "Remove"));
    EXPECT_TRUE(app->blob_files.cache_folders.empty());
    EXPECT_FALSE(enabled(ui, "Preview")) << ui.dump();
    EXPECT_FALSE(enabled(ui, "Let unused images go"));
    EXPECT_TRUE(enabled(ui, "Compact"));

    std::ifstream in(dir / "zenity-args");
    std::string words((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(words.find("--multiple"), std::string::npos) << words;
    EXPECT_NE(words.find("Blob files"), std::string::npos) << words;
    EXPECT_NE(words.find("--directory"), std::string::npos) << words;
}

TEST_F(BlobFixture, RemoveTakesOutOnlyItsRowAfterAllRows) {
    UiHarness ui;
    auto app = start(ui);
    app->blob_files.cache_folders = {"/l/a", "/l/b", "/l/c"};
    app->open_tool = ToolWindow::BlobFiles;
    ui.frames(*app, 2);
    std::vector<ImVec2> removes;
    for (const auto& it : ui.items())
        if (it.kind == "button" && it.label == "Remove") removes.push_back(it.rect.GetCenter());
    ASSERT_EQ(removes.size(), 3u);
    ui.click_at(*app, removes[1]);
    EXPECT_EQ(app->blob_files.cache_folders, (std::vector<fs::path>{"/l/a", "/l/c"}));
    EXPECT_TRUE(has(ui, "mono", "/l/c"));
}

TEST_F(BlobFixture, OutputLinesInOrderKeepingToTheEnd) {
    UiHarness ui;
    auto app = start(ui);
    for (int i = 0; i < 10; ++i) app->blob_files.lines.push_back("line " + std::to_string(i));
    app->open_tool = ToolWindow::BlobFiles;
    ui.frames(*app, 2);
    std::vector<std::string> shown;
    for (const auto& it : ui.items())
        if (it.kind == "mono" && it.label.starts_with("line ")) shown.push_back(it.label);
    EXPECT_EQ(shown, app->blob_files.lines);
    // Many more lines than the area holds: only those in view are laid
    // out, and the newest stays in view as lines arrive.
    for (int i = 10; i < 5000; ++i) app->blob_files.lines.push_back("line " + std::to_string(i));
    ui.frames(*app, 3);
    for (int round = 0; round < 2; ++round) {
        shown.clear();
        for (const auto& it : ui.items())
            if (it.kind == "mono" && it.label.starts_with("line ")) shown.push_back(it.label);
        ASSERT_FALSE(shown.empty());
        EXPECT_LT(shown.size(), 200u);
        EXPECT_EQ(shown.back(), app->blob_files.lines.back());
        app->blob_files.lines.push_back("line " + std::to_string(5000 + round));
        ui.frames(*app, 2);
    }
}

TEST_F(BlobFixture, ButtonsSendThroughTheWorker) {
    UiHarness ui;
    ToolHub hub;
    hub.worker = fs::path(ZEMT_FAKE_WORKER);
    auto app = start(ui, std::move(hub));
    app->blob_files.check = {"/s/a.vusk"};
    app->blob_files.cache_file = fs::path("/c/cache.vusk");
    app->blob_files.cache_folders = {"/levels/one", "/levels/two"};
    app->open_tool = ToolWindow::BlobFiles;
    ui.frames(*app, 2);
    struct Case {
        const char* button;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"Verify", "/s/a.vusk: 0 blobs match their keys"},
        {"Preview", "/c/cache.vusk: gc over 2 folders, dry"},
        {"Let unused images go", "/c/cache.vusk: gc over 2 folders"},
        {"Compact", "/c/cache.vusk: compacted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(ui.click(*app, c.button)) << ui.dump();
        ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->blob_files.run; }));
        ui.frame(*app);
        EXPECT_FALSE(app->blob_files.error);
        ASSERT_FALSE(app->blob_files.lines.empty());
        EXPECT_EQ(app->blob_files.lines.back(), "done");
        EXPECT_NE(std::find(app->blob_files.lines.begin(), app->blob_files.lines.end(), c.line),
                  app->blob_files.lines.end())
            << ::testing::PrintToString(app->blob_files.lines);
        EXPECT_TRUE(has(ui, "mono", "done")) << ui.dump();
    }
}

TEST_F(BlobFixture, APathThatIsNotUtf8IsShownAndNothingIsSent) {
    UiHarness ui;
    ToolHub hub;
    hub.worker = fs::path(ZEMT_FAKE_WORKER);
    auto app = start(ui, std::move(hub));
    app->blob_files.lines = {"an old line"};
    app->blob_files.check = {fs::path("/s/caf\xe9.vusk")};
    app->open_tool = ToolWindow::BlobFiles;
    ui.frames(*app, 2);
    ASSERT_TRUE(ui.click(*app, "Verify"));
    EXPECT_FALSE(app->blob_files.run);
    ASSERT_TRUE(app->blob_files.error);
    EXPECT_NE(app->blob_files.error->find("/s/caf\xef\xbf\xbd.vusk"), std::string::npos) << *app->blob_files.error;
    EXPECT_TRUE(app->blob_files.lines.empty());
    ui.frame(*app);
    EXPECT_TRUE(has(ui, "text", *app->blob_files.error)) << ui.dump();
}

TEST_F(BlobFixture, AFailedStartIsTheStatus) {
    UiHarness ui;
    ToolHub hub;
    hub.worker = dir / "no-such-worker";
    auto app = start(ui, std::move(hub));
    app->blob_files.cache_file = fs::path("/c/cache.vusk");
    app->open_tool = ToolWindow::BlobFiles;
    ui.frames(*app, 2);
    ASSERT_TRUE(ui.click(*app, "Compact"));
    EXPECT_FALSE(app->blob_files.run);
    ASSERT_TRUE(app->blob_files.error);
    EXPECT_TRUE(app->blob_files.error->starts_with("start the bake worker")) << *app->blob_files.error;
}

// ---- Edit metadata ----

InspectorState ready_level(const fs::path& path) {
    InspectorState in;
    in.level_path = path;
    LevelSummary s;
    s.path = path;
    s.meta.title = "Dust";
    s.meta.version = 3;
    s.meta.tags = {{"mode", "ctf"}};
    in.summary = s;
    return in;
}

TEST_F(HubFixture, EditMetadataNeedsAReadyLevel) {
    enum State { NoLevel, Loading, Failed, Store };
    for (State st : {NoLevel, Loading, Failed, Store}) {
        SCOPED_TRACE(st);
        UiHarness ui;
        auto app = start(ui);
        app->inspector = ready_level("/maps/dust.zemt");
        fill_metadata_form(app->inspector);
        switch (st) {
            case NoLevel: app->inspector = InspectorState{}; break;
            case Loading:
                app->inspector.summary.reset();
                app->inspector.load_rx.emplace();
                break;
            case Failed:
                app->inspector.summary.reset();
                app->inspector.load_error = "broken";
                break;
            case Store: app->inspector.summary->store = true; break;
        }
        app->open_tool = ToolWindow::EditMetadata;
        ui.frames(*app, 2);
        EXPECT_TRUE(has(ui, "text", kOpenALevelFirst)) << ui.dump();
        EXPECT_TRUE(window_buttons(ui).empty()) << ui.dump();
        EXPECT_TRUE(ui.labels("field").empty());
    }
}

TEST_F(HubFixture, EditMetadataWritesTheCopyThenOffersOnlyClose) {
    UiHarness ui;
    ToolHub hub;
    hub.worker = fs::path(ZEMT_FAKE_WORKER);
    auto app = start(ui, std::move(hub));
    app->inspector = ready_level("/maps/dust.zemt");
    fill_metadata_form(app->inspector);
    app->open_tool = ToolWindow::EditMetadata;
    ui.frames(*app, 2);
    for (const char* f : {"Title", "Author", "Description", "Version", "Tags", "Write to"})
        EXPECT_TRUE(has(ui, "field", f)) << f << ui.dump();
    EXPECT_EQ(ui.find("field", "Title")->rect.GetWidth(), kEditFieldWidth);
    EXPECT_TRUE(has(ui, "checkbox", kOriginLabel));
    EXPECT_TRUE(has(ui, "text", kEditWarning));
    EXPECT_TRUE(enabled(ui, "Write the copy"));
    ASSERT_TRUE(ui.click(*app, "Write the copy"));
    ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->inspector.runs[kEditRun]; }));
    ui.frame(*app);
    // The stand-in worker answers with identity 2.
    EXPECT_EQ(app->inspector.edit_status, "Wrote /maps/dust-v4.zemt, identity 0000000000000002.");
    EXPECT_FALSE(app->inspector.edit_form);
    EXPECT_TRUE(has(ui, "text", "Wrote /maps/dust-v4.zemt, identity 0000000000000002.")) << ui.dump();
    EXPECT_EQ(window_buttons(ui), std::vector<std::string>{"Close"}) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "Close"));
    EXPECT_FALSE(app->open_tool);
}

TEST_F(HubFixture, EditMetadataWhileRunningAndWhenTheStartFails) {
    const fs::path stopped = dir / "stopped";
    write_file(dir / "script", "wait " + stopped.string() + "\n");
    env.set("ZEMT_LINE_WORKER", (dir / "script").string());
    {
        UiHarness ui;
        ToolHub hub;
        hub.worker = fs::path(ZEMT_LINE_WORKER_PROGRAM);
        auto app = start(ui, std::move(hub));
        app->inspector = ready_level("/maps/dust.zemt");
        fill_metadata_form(app->inspector);
        app->open_tool = ToolWindow::EditMetadata;
        ui.frames(*app, 2);
        ASSERT_TRUE(ui.click(*app, "Write the copy"));
        ASSERT_TRUE(app->inspector.runs[kEditRun]);
        ui.frame(*app);
        EXPECT_FALSE(enabled(ui, "Write the copy"));
        EXPECT_TRUE(ui.find("spinner", ""));
        ASSERT_TRUE(ui.click(*app, "Write the copy"));  // disabled: nothing happens
        EXPECT_TRUE(app->open_tool);
        ASSERT_TRUE(ui.click(*app, "Cancel"));
        EXPECT_FALSE(app->open_tool);
        EXPECT_TRUE(app->inspector.runs[kEditRun]);
        app->inspector.runs[kEditRun].reset();
        EXPECT_TRUE(wait_until([&] { return fs::exists(stopped); }));
    }
    UiHarness ui;
    ToolHub hub;
    hub.worker = dir / "no-such-worker";
    auto app = start(ui, std::move(hub));
    app->inspector = ready_level("/maps/dust.zemt");
    fill_metadata_form(app->inspector);
    app->inspector.edit_form->title = "typed";
    app->open_tool = ToolWindow::EditMetadata;
    ui.frames(*app, 2);
    ASSERT_TRUE(ui.click(*app, "Write the copy"));
    ASSERT_TRUE(app->inspector.edit_status);
    EXPECT_TRUE(app->inspector.edit_status->starts_with("start the bake worker")) << *app->inspector.edit_status;
    ASSERT_TRUE(app->inspector.edit_form);
    EXPECT_EQ(app->inspector.edit_form->title, "typed");
    ui.frame(*app);
    const ui::Item* message = ui.find("text", *app->inspector.edit_status);
    ASSERT_TRUE(message) << ui.dump();
    EXPECT_LT(message->rect.Min.y, ui.find("field", "Title")->rect.Min.y);  // above the form
}

}  // namespace
