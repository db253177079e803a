// The App in the headless harness: construction and the first run, the
// delayed save of the view settings, the panels and their layout, the modal
// tool window's closing rule, the start page and the status bar.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/frame.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"

namespace fs = std::filesystem;
using namespace zemt::app;
using testui::UiHarness;

namespace {

struct AppFixture : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    UiHarness ui;
    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir / "home").string());
    }
    fs::path config() const { return dir / "home" / ".config" / "zemt"; }
    fs::path settings_file() const { return config() / "settings.toml"; }
    std::unique_ptr<App> start(AppHooks hooks = {}) { return create_app({&ui.toolkit(), false}, std::move(hooks)); }
    // The settings.toml a later start would read.
    Settings saved() const { return load_settings_from(config()); }
    // Whether settings.toml was written since the last call (each write
    // renames a new file into place; a hard link keeps the old one alive, so
    // its inode number cannot come back).
    bool settings_rewritten() {
        return testenv::file_rewritten(settings_file(), dir / "settings.watch");
    }
};

TEST_F(AppFixture, TheFirstStartOpensSettingsWithTheWelcomeAndSavesTheDefaults) {
    auto app = start();
    ui.frames(*app, 2);
    ASSERT_TRUE(ui.find("window", "Settings")) << ui.dump();
    EXPECT_TRUE(ui.find("backdrop", ""));
    EXPECT_TRUE(ui.find("text", kWelcomeNotice)) << ui.dump();
    ASSERT_TRUE(fs::is_regular_file(settings_file()));
    EXPECT_EQ(saved(), settings_default());
    // The view cannot draw: the GPU notice, and the start page in the centre.
    EXPECT_FALSE(app->view.gpu);
    EXPECT_EQ(app->view.load_error, std::string(kGpuNotice));
    EXPECT_TRUE(ui.find("heading", "zemt"));

    // Second start: no welcome, no Settings window.
    auto again = start();
    ui.frames(*again, 2);
    EXPECT_FALSE(again->notice);
    EXPECT_FALSE(ui.find("window", "Settings"));
    EXPECT_TRUE(ui.find("weak", kStatusHint)) << ui.dump();
}

TEST_F(AppFixture, ASettingsFileThatIsAFolderCountsAsMissing) {
    fs::create_directories(settings_file());
    auto app = start();
    EXPECT_EQ(app->open_tool, ToolWindow::Settings);
    ASSERT_TRUE(app->notice);
    EXPECT_TRUE(app->notice->starts_with("The settings were not saved: ")) << *app->notice;
    EXPECT_TRUE(fs::is_directory(settings_file()));
}

// Five seconds of exposure changes at 60 frames a second: one write, a little
// over a second after the last change. A single change with no input after
// it is saved by the frame the pending save asked for, 1.1 seconds on.
TEST_F(AppFixture, ViewSettingsAreSavedOnceAfterTheyHaveSettled) {
    auto app = start();
    app->open_tool.reset();
    ui.frame(*app);
    ASSERT_TRUE(settings_rewritten());  // the first run's save
    int writes = 0;
    for (int i = 0; i < 5 * 60; ++i) {
        app->view.options.exposure += 0.01f;
        ui.frame(*app);
        writes += settings_rewritten();
    }
    EXPECT_EQ(writes, 0);
    int frames_until_saved = 0;
    while (app->view_changed_at && frames_until_saved < 200) {
        ui.frame(*app);
        ++frames_until_saved;
    }
    EXPECT_GE(frames_until_saved * 16, 1000);
    EXPECT_LE(frames_until_saved * 16, 1100);
    EXPECT_EQ(saved().ui.view.exposure, app->view.options.exposure);
    EXPECT_TRUE(settings_rewritten());
    ui.frames(*app, 120);
    EXPECT_FALSE(settings_rewritten());

    // One change, then only the frames the App asks for.
    ui.toolkit().take_repaint_deadline();
    app->view.options.exposure = 2.5f;
    ui.frame(*app);
    const auto asked = ui.toolkit().take_repaint_deadline();
    ASSERT_TRUE(asked);
    EXPECT_EQ(*asked, 1'100'000'000);
    ui.frame_step = std::chrono::nanoseconds(*asked);
    ui.frame(*app);
    EXPECT_FALSE(app->view_changed_at);
    EXPECT_EQ(saved().ui.view.exposure, 2.5f);
}

TEST_F(AppFixture, TheLibrarysCloseButtonHidesItForGood) {
    start();  // the first run writes the defaults
    auto app = start();
    ui.frames(*app, 2);
    ASSERT_TRUE(ui.find("header", "Library")) << ui.dump();
    EXPECT_TRUE(ui.find("text", "No levels here yet. Bake one, or add a folder of levels in Settings."));
    const ui::Item* close = nullptr;
    for (const auto& it : ui.items())
        if (it.kind == "close" && it.rect.Min.x < 300) close = &it;
    ASSERT_TRUE(close) << ui.dump();
    ui.click_at(*app, close->rect.GetCenter());
    ui.frame(*app);  // the frame of the click still drew the panel
    EXPECT_FALSE(app->settings.ui.library);
    EXPECT_FALSE(ui.find("header", "Library"));
    EXPECT_FALSE(saved().ui.library);
    // With the library hidden the start page offers it.
    EXPECT_TRUE(ui.find("button", "Library")) << ui.dump();
}

TEST_F(AppFixture, PanelsShownByTheSettings) {
    start();
    auto app = start();
    app->settings.ui.properties = true;
    app->settings.ui.queue = true;
    ui.frames(*app, 2);
    EXPECT_FALSE(ui.find("panel", "properties")) << "no level is open";
    EXPECT_TRUE(ui.find("header", "Queue"));
    EXPECT_TRUE(ui.find("text", "Nothing has been baked yet. Bake, New bake\u2026 sets one up."));
    app->inspector.level_path = dir / "a.zemt";
    ui.frame(*app);
    EXPECT_TRUE(ui.find("panel", "properties"));
}

TEST_F(AppFixture, WhileTheFirstLibraryScanRunsTheEmptyTextWaits) {
    start();
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    AppHooks hooks;
    int scans = 0;
    hooks.spawn_library_scan = [&](App& a, Toolkit& tk) {
        ++scans;
        a.library.scan_rx = spawn_task<std::vector<LibraryEntry>>(tk.repaint_handle(), [release] {
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::vector<LibraryEntry>{{"/levels/a.zemt"}};
        });
    };
    auto app = start(std::move(hooks));
    ui.frames(*app, 3);
    EXPECT_EQ(scans, 1);
    const std::string empty = "No levels here yet. Bake one, or add a folder of levels in Settings.";
    EXPECT_FALSE(ui.find("text", empty));
    *release = true;
    for (int i = 0; i < 2000 && app->library.scan_rx; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ui.frame(*app);
    }
    EXPECT_EQ(app->library.levels.size(), 1u);
    EXPECT_FALSE(ui.find("text", empty));
    EXPECT_EQ(scans, 1);
}

// The App's end waits for a background task that is still running: when
// the App is gone the task has ended and let go of what it held (its result
// dropped with the App), so none is left running while the process exits.
TEST_F(AppFixture, TheAppsEndWaitsForItsRunningTask) {
    start();
    auto began = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto input = std::make_shared<int>(7);
    const std::weak_ptr<int> input_seen = input;
    AppHooks hooks;
    hooks.spawn_library_scan = [began, ended, input](App& a, Toolkit& tk) mutable {
        a.library.scan_rx = spawn_task<std::vector<LibraryEntry>>(
            tk.repaint_handle(), [began, ended, input = std::move(input)] {
                *began = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                *ended = true;
                return std::vector<LibraryEntry>{{"/levels/a.zemt"}};
            });
    };
    input.reset();
    auto app = start(std::move(hooks));
    ui.frames(*app, 2);
    ASSERT_TRUE(app->library.scan_rx) << "the library panel started its scan";
    for (int i = 0; i < 10000 && !*began; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(*began);
    app.reset();
    EXPECT_TRUE(*ended) << "the App went while its task ran";
    EXPECT_TRUE(input_seen.expired()) << "the task still holds its input";
}

// A list that is already there when the panel starts its scan still goes
// through the pump, which drops the chosen levels the list no longer holds.
TEST_F(AppFixture, AListThatArrivesInThePanelsFrameStillPrunesTheChoice) {
    start();
    AppHooks hooks;
    hooks.spawn_library_scan = [](App& a, Toolkit&) {
        auto channel = std::make_shared<platform::Channel<std::vector<LibraryEntry>>>(0);
        channel->send(std::vector<LibraryEntry>{{"/levels/kept.zemt"}});
        a.library.scan_rx = TaskReceiver<std::vector<LibraryEntry>>(channel);
    };
    auto app = start(std::move(hooks));
    app->library.chosen = {"/levels/kept.zemt", "/levels/gone.zemt"};
    ui.frames(*app, 2);
    EXPECT_FALSE(app->library.scan_rx.has_value());
    ASSERT_EQ(app->library.levels.size(), 1u);
    EXPECT_EQ(app->library.chosen, (std::set<fs::path>{"/levels/kept.zemt"}));
}

// The tool window closes on a click on the backdrop, on Escape and on its
// header's close button; a click inside it keeps it.
TEST_F(AppFixture, TheToolWindowsClosingRule) {
    auto app = start();
    enum How { Backdrop, Escape, CloseButton, Inside };
    for (How how : {Backdrop, Escape, CloseButton, Inside}) {
        SCOPED_TRACE(how);
        app->open_tool = ToolWindow::About;
        ui.frames(*app, 2);
        const ui::Item* win = ui.find("window", "About zemt");
        ASSERT_TRUE(win) << ui.dump();
        switch (how) {
            case Backdrop: ui.click_at(*app, ImVec2(5, 500)); break;
            case Escape:
                ui.press_key(Key::Escape);
                ui.frames(*app, 2);
                break;
            case CloseButton: {
                const ui::Item* close = nullptr;
                for (const auto& it : ui.items())
                    if (it.kind == "close" && win->rect.Contains(it.rect.GetCenter())) close = &it;
                ASSERT_TRUE(close) << ui.dump();
                ui.click_at(*app, close->rect.GetCenter());
                break;
            }
            case Inside: ui.click_at(*app, ImVec2(win->rect.Min.x + 4, win->rect.Max.y - 4)); break;
        }
        EXPECT_EQ(app->open_tool.has_value(), how == Inside);
    }
    // A content that switches to another window keeps that one open.
    AppHooks hooks;
    hooks.tool_window_content = [](App& a, Toolkit&, ToolWindow w, bool& close) {
        if (w == ToolWindow::KeyboardShortcuts) {
            a.open_tool = ToolWindow::About;
            close = true;
        }
    };
    app->hooks = hooks;
    app->open_tool = ToolWindow::KeyboardShortcuts;
    ui.frame(*app);
    EXPECT_EQ(app->open_tool, ToolWindow::About);
}

// The renderer draws on OpenGL 4.5 core or later; any other context keeps
// the GPU notice.
TEST(AppGpu, TheRendererAcceptsCoreContextsFrom45) {
    struct Case {
        int major, minor;
        bool core, accepted;
    };
    for (const Case& c : {Case{4, 5, true, true}, Case{4, 6, true, true}, Case{5, 0, true, true},
                          Case{4, 4, true, false}, Case{3, 3, true, false}, Case{3, 9, true, false},
                          Case{4, 6, false, false}, Case{0, 0, false, false}}) {
        SCOPED_TRACE(fmt::format("{}.{} core {}", c.major, c.minor, c.core));
        EXPECT_EQ(renderer_accepts_context(c.major, c.minor, c.core), c.accepted);
    }
}

TEST(AppLayout, PanelsInTableOrder) {
    struct Case {
        const char* name;
        PanelsShown shown;
        PanelSizes sizes;
        std::array<std::optional<PanelRect>, kPanelCount> want;
    };
    const float W = 1600, H = 960, B = 26;
    const std::vector<Case> cases = {
        {"defaults",
         {true, true, false, false},
         {},
         {PanelRect{0, 0, W, B}, PanelRect{0, H - B, W, B}, PanelRect{0, B, 300, H - 2 * B}, std::nullopt,
          std::nullopt, PanelRect{300, B, W - 300, H - 2 * B}}},
        {"all, sizes clamped to their ranges",
         {true, true, true, true},
         {240, 480, 50},
         {PanelRect{0, 0, W, B}, PanelRect{0, H - B, W, B}, PanelRect{0, B, 240, H - 2 * B},
          PanelRect{W - 480, B, 480, H - 2 * B}, PanelRect{240, H - B - 120, W - 720, 120},
          PanelRect{240, B, W - 720, H - 2 * B - 120}}},
        // 220 + 900 would leave the view less than 55 % of the width: both
        // shrink by 720 / 1120, to whole points, but the library no lower
        // than its 220, so the properties take the rest.
        {"side panels past the central view's share",
         {true, true, true, false},
         {100, 2000, 50},
         {PanelRect{0, 0, W, B}, PanelRect{0, H - B, W, B}, PanelRect{0, B, 220, H - 2 * B},
          PanelRect{W - 500, B, 500, H - 2 * B}, std::nullopt, PanelRect{220, B, W - 720, H - 2 * B}}},
        // Widths the user set stay, the view giving way, down to a third of
        // the width; past that they shrink in proportion, within their ranges.
        {"set widths",
         {true, true, true, false},
         {600, 600, 50, 220, 0, true, true},
         {PanelRect{0, 0, W, B}, PanelRect{0, H - B, W, B}, PanelRect{0, B, 533, H - 2 * B},
          PanelRect{W - 533, B, 533, H - 2 * B}, std::nullopt, PanelRect{533, B, W - 1066, H - 2 * B}}},
        {"a set width beside a default one",
         {true, true, true, false},
         {500, 400, 50, 220, 0, true, false},
         {PanelRect{0, 0, W, B}, PanelRect{0, H - B, W, B}, PanelRect{0, B, 500, H - 2 * B},
          PanelRect{W - 280, B, 280, H - 2 * B}, std::nullopt, PanelRect{500, B, W - 780, H - 2 * B}}},
        {"no status bar",
         {false, false, false, true},
         {},
         {PanelRect{0, 0, W, B}, std::nullopt, std::nullopt, std::nullopt, PanelRect{0, H - 280, W, 280},
          PanelRect{0, B, W, H - B - 280}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout_panels(W, H, B, B, c.shown, c.sizes), c.want);
    }
    // Smaller windows with the default sizes: the view keeps most of the
    // width and of the height between the bars.
    struct Small {
        float w, h;
        PanelRect library, properties, queue, central;
    };
    const Small small[] = {
        {1280, 720, {0, B, 246, 720 - 2 * B}, {951, B, 329, 720 - 2 * B}, {246, 720 - B - 280, 705, 280},
         {246, B, 705, 720 - 2 * B - 280}},
        // The side panels at their least: the view gives way.
        {1000, 600, {0, B, 220, 600 - 2 * B}, {720, B, 280, 600 - 2 * B}, {220, 600 - B - 246, 500, 246},
         {220, B, 500, 600 - 2 * B - 246}},
        // Below the window's least size each panel takes what is left.
        {400, 100, {0, 20, 220, 60}, {220, 20, 180, 60}, {220, 20, 0, 60}, {220, 20, 0, 0}},
    };
    for (const Small& c : small) {
        SCOPED_TRACE(fmt::format("{} x {}", c.w, c.h));
        const float bar = c.w == 400 ? 20 : B;
        const auto r = layout_panels(c.w, c.h, bar, bar, {true, true, true, true}, {});
        EXPECT_EQ(r[2], c.library);
        EXPECT_EQ(r[3], c.properties);
        EXPECT_EQ(r[4], c.queue);
        EXPECT_EQ(r[5], c.central);
        // From the window's least width on, no side panel leaves its range.
        if (c.w >= 860) {
            EXPECT_GE(r[2]->w, 220);
            EXPECT_GE(r[3]->w, 280);
        }
    }
    EXPECT_EQ(clamp_panel_size(PanelId::Library, 1e6f), 640);
    EXPECT_EQ(clamp_panel_size(PanelId::Queue, -5), 120);
}

TEST(AppLayout, SideColourIsThePanelFillTimes093) {
    EXPECT_EQ(ui::scaled_colour(IM_COL32(100, 200, 255, 240), 0.93f), IM_COL32(93, 186, 237, 223));
    EXPECT_EQ(ui::scaled_colour(IM_COL32(15, 15, 15, 255), 0.93f), IM_COL32(14, 14, 14, 237));
    EXPECT_EQ(ui::scaled_colour(IM_COL32(0, 1, 7, 8), 0.93f), IM_COL32(0, 1, 7, 7));
    const ImVec4 c = clear_colour();
    EXPECT_EQ(c.x, 8.0f / 255);
    EXPECT_EQ(c.w, 180.0f / 255);
}

struct StartPageFixture : AppFixture {
    std::string file(const std::string& name) {
        const fs::path p = dir / "levels" / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return p.string();
    }
};

TEST_F(StartPageFixture, RecentLevelsShownAndPressed) {
    start();
    auto app = start();
    struct Case {
        const char* name;
        std::vector<std::string> recent;
        std::vector<std::string> shown;
    };
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(file(fmt::format("map{}.zemt", i)));
    fs::create_directories(dir / "levels" / "folder.zemt");
    fs::create_symlink(ten[0], dir / "levels" / "link.zemt");
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"all gone", {(dir / "gone.zemt").string()}, {}},
        {"ten: the first eight", ten, {"map0.zemt", "map1.zemt", "map2.zemt", "map3.zemt", "map4.zemt", "map5.zemt",
                                       "map6.zemt", "map7.zemt"}},
        {"a folder and a link do not count",
         {(dir / "levels" / "folder.zemt").string(), (dir / "levels" / "link.zemt").string(), ten[3]},
         {"map3.zemt"}},
        {"a name from data is drawn whole", {file("a##b.zemt"), file("a##c.zemt")}, {"a##b.zemt", "a##c.zemt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->settings.recent = c.recent;
        ui.frames(*app, 2);
        std::vector<std::string> buttons = ui.labels("button");
        std::erase_if(buttons, [](const std::string& b) { return !b.ends_with(".zemt"); });
        EXPECT_EQ(buttons, c.shown);
        EXPECT_EQ(ui.find("weak", "Recent") != nullptr, !c.shown.empty());
        // The drop hint follows the buttons after one space when nothing is recent.
        const ui::Item* hint = ui.find("weak", "Or drop a .zemt or .vusk file on the window.");
        const ui::Item* open = ui.find("button", "Open a level\u2026");
        ASSERT_TRUE(hint && open) << ui.dump();
        if (c.shown.empty()) {
            EXPECT_LT(hint->rect.Min.y - open->rect.Max.y, 12 + 3 * 8 + 1);
        }
    }
    // Pressing a recent level reports it; the buttons report their commands.
    std::vector<std::string> opened;
    std::vector<Command> commands;
    app->hooks.open_path = [&](App&, Toolkit&, const fs::path& p) { opened.push_back(p.string()); };
    app->hooks.run_command = [&](App&, Toolkit&, Command c) { commands.push_back(c); };
    app->settings.recent = {ten[1], file("a##b.zemt"), file("a##c.zemt")};
    ui.frames(*app, 2);
    ASSERT_TRUE(ui.click(*app, "a##c.zemt"));
    ASSERT_TRUE(ui.click(*app, "New bake\u2026"));
    ASSERT_TRUE(ui.click(*app, "Open a level\u2026"));
    EXPECT_EQ(opened, std::vector<std::string>{(dir / "levels" / "a##c.zemt").string()});
    EXPECT_EQ(commands, (std::vector<Command>{Command::NewBake, Command::Open}));
    EXPECT_FALSE(ui.find("button", "Library")) << "the library panel is shown";
    // The page starts at 32 % of the central area's height, in the bar colour.
    const ui::Item* frame = ui.find("frame", "start page");
    const ui::Item* central = ui.find("panel", "central");
    ASSERT_TRUE(frame && central);
    EXPECT_NEAR(frame->rect.Min.y, central->rect.Min.y + std::round(central->rect.GetHeight() * 0.32f * 32) / 32,
                0.01f);
}

TEST(AppStatusBar, TriangleCountsAndTheViewLine) {
    struct Tris {
        std::uint64_t n;
        const char* text;
    };
    for (const Tris& t : {Tris{0, "0 tris"}, Tris{999, "999 tris"}, Tris{1234, "1.2k tris"},
                          Tris{999999, "1000.0k tris"}, Tris{1000000, "1.00M tris"}, Tris{2500000, "2.50M tris"}})
        EXPECT_EQ(triangle_count_text(t.n), t.text);
    ViewLine v;
    v.x = 10.4, v.y = -2.5, v.z = 3.5;
    v.yaw = 90.25, v.pitch = -12.0;
    v.wheel_factor = 1.25 * 1.25;
    v.draws = 12;
    v.triangles = 1234;
    EXPECT_EQ(view_status_line(v), "10 -2 4  yaw 90.2 pitch -12.0  \u00d71.56  12 draws 1.2k tris");
    v.frame_secs = 0.02f;
    v.under_pointer = "brush 3";
    EXPECT_EQ(view_status_line(v),
              "10 -2 4  yaw 90.2 pitch -12.0  \u00d71.56  50 fps 20.0 ms  12 draws 1.2k tris   under the pointer: brush 3");
}

TEST(AppStatusBar, RunTexts) {
    auto job = [](JobState s, std::string map) {
        QueuedJob j;
        j.state = s;
        j.job.map = std::move(map);
        return j;
    };
    BakeRun run;
    run.queue = {job(JobState::Done, "a"), job(JobState::Done, "b"), job(JobState::Skipped, "c"),
                 job(JobState::Running, "maps/q3dm17"), job(JobState::Waiting, "e")};
    EXPECT_EQ(run_status_text(run), "baking q3dm17 \u00b7 2/5, 1 skipped");
    run.queue[4].state = JobState::Cancelled;
    EXPECT_EQ(run_status_text(run), "baking q3dm17 \u00b7 2/5, 1 skipped, 1 cancelled");
    run.queue[3].job.map = "maps\\win\\dm6";
    EXPECT_EQ(run_status_text(run), "baking dm6 \u00b7 2/5, 1 skipped, 1 cancelled");
    run.queue[3].state = JobState::Failed;
    EXPECT_EQ(run_status_text(run), "baking  \u00b7 2/5, 1 failed, 1 skipped, 1 cancelled");
    run.ended = true;
    EXPECT_EQ(run_status_text(run), "baked 2/5, 1 failed, 1 skipped, 1 cancelled");
    run.failure = zemt::proto::Failure{};
    EXPECT_EQ(run_status_text(run), "bake failed");
    // A map that failed is not counted as baked.
    BakeRun one;
    one.queue = {job(JobState::Failed, "a")};
    one.ended = true;
    EXPECT_EQ(run_status_text(one), "baked 0/1, 1 failed");

    App app;
    BakeRun quarter;
    quarter.queue = {job(JobState::Done, "a"), job(JobState::Waiting, "b"), job(JobState::Waiting, "c"),
                     job(JobState::Waiting, "d")};
    EXPECT_EQ(run_progress(app, quarter, 0), 0.25f);
    EXPECT_EQ(run_progress(app, BakeRun{}, 0), 0.0f);
    quarter.queue[1].state = JobState::Running;
    app.hooks.estimate_map_progress = [](const QueuedJob&, std::int64_t) { return 0.5f; };
    EXPECT_EQ(run_progress(app, quarter, 0), 0.375f);
}

TEST_F(AppFixture, TheStatusBarsRunButtonShowsTheQueueAndSpinsWhileBaking) {
    start();
    auto app = start();
    ui.frames(*app, 2);
    EXPECT_TRUE(ui.find("weak", kStatusHint));
    EXPECT_FALSE(ui.find("spinner", ""));
    app->run.emplace();
    QueuedJob running;
    running.state = JobState::Running;
    running.job.map = "q3dm1";
    app->run->queue.push_back(running);
    ui.toolkit().take_repaint_deadline();
    ui.frame(*app);
    EXPECT_TRUE(ui.find("spinner", ""));
    EXPECT_TRUE(ui.find("progress", ""));
    EXPECT_EQ(ui.toolkit().take_repaint_deadline(), 100'000'000) << "the spinner asks for frames";
    settings_rewritten();
    for (int press = 0; press < 2; ++press) {
        ASSERT_TRUE(ui.click(*app, "baking q3dm1 \u00b7 0/1"));
        EXPECT_TRUE(app->settings.ui.queue);
        EXPECT_TRUE(saved().ui.queue);
        EXPECT_TRUE(settings_rewritten()) << "every press writes the settings";
    }
    app->run->ended = true;
    ui.frame(*app);
    EXPECT_FALSE(ui.find("spinner", ""));
    EXPECT_TRUE(ui.find("button", "baked 0/1"));
    // A notice replaces the hint until its close button is pressed.
    app->notice = "The settings were not saved: x";
    ui.frame(*app);
    EXPECT_FALSE(ui.find("weak", kStatusHint));
    const ui::Item* close = nullptr;
    for (const auto& it : ui.items())
        if (it.kind == "close" && it.rect.Min.y > 900) close = &it;
    ASSERT_TRUE(close) << ui.dump();
    ui.click_at(*app, close->rect.GetCenter());
    ui.frame(*app);
    EXPECT_FALSE(app->notice);
    EXPECT_TRUE(ui.find("weak", kStatusHint));
}

}  // namespace

namespace {

// A drag as xdotool sends it: the button down on the point, moves of
// `step` points a frame, the button up.
void drag(UiHarness& ui, App& app, ImVec2 from, ImVec2 by, int steps) {
    ui.move_mouse(from);
    ui.frame(app);
    ui.set_mouse_down(true);
    ui.frame(app);
    for (int i = 1; i <= steps; ++i) {
        ui.move_mouse(ImVec2(from.x + by.x * i / steps, from.y + by.y * i / steps));
        ui.frame(app);
    }
    ui.set_mouse_down(false);
    ui.frame(app);
}

// Each resizable edge moves with a drag, stops at its panel's limits, and
// the sizes come back with the next start through the view settings.
TEST_F(AppFixture, PanelEdgesDragWithinTheirRangesAndSurviveARestart) {
    {
        auto app = start();
        app->open_tool.reset();
        app->settings.ui.queue = true;
        ui.frames(*app, 2);
        struct Case {
            const char* edge;
            ImVec2 by;
            float PanelSizes::*size;
            float want;
        };
        // The library alone first, then with the properties panel: the side
        // panels together stop at two thirds of the 1600 points (1066).
        const Case cases[] = {
            {"library", {40, 0}, &PanelSizes::library, 340},        // 300 + 40
            {"library", {1000, 0}, &PanelSizes::library, 640},      // its most
            {"library", {-2000, 0}, &PanelSizes::library, 220},     // its least
            {"properties", {-60, 0}, &PanelSizes::properties, 460}, // leftwards widens it
            {"properties", {-900, 0}, &PanelSizes::properties, 846}, // 1066 (2/3 of 1600) less the library's 220
            {"library", {100, 0}, &PanelSizes::library, 220},        // no room left beside it
            {"queue", {0, -50}, &PanelSizes::queue, 330},  // upwards raises it
            {"queue", {0, 400}, &PanelSizes::queue, 120},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.edge);
            if (std::string_view(c.edge) == "properties" && !app->inspector.level_path) {
                app->inspector.level_path = dir / "x.zemt";  // the properties panel shows
                ui.frames(*app, 2);
            }
            const ui::Item* edge = ui.find("edge", c.edge);
            ASSERT_TRUE(edge) << ui.dump();
            drag(ui, *app, edge->rect.GetCenter(), c.by, 10);
            EXPECT_EQ(app->panel_sizes.*c.size, c.want);
            ui.frame(*app);
            const ui::Item* panel = ui.find("panel", c.edge);
            ASSERT_TRUE(panel);
            EXPECT_EQ(std::string_view(c.edge) == "queue" ? panel->rect.GetHeight() : panel->rect.GetWidth(), c.want);
        }
        // Saved once still for a second, with the other view settings.
        ui.toolkit().advance(std::chrono::milliseconds(1100));
        ui.frame(*app);
        const Settings s = saved();
        EXPECT_EQ(s.ui.library_width, 220u);
        EXPECT_EQ(s.ui.properties_width, 846u);
        EXPECT_EQ(s.ui.queue_height, 120u);
    }
    auto again = start();
    EXPECT_EQ(again->panel_sizes.library, 220);
    EXPECT_EQ(again->panel_sizes.properties, 846);
    EXPECT_EQ(again->panel_sizes.queue, 120);
    EXPECT_EQ(again->panel_sizes.jobs, PanelSizes{}.jobs);
}

}  // namespace

// A panel left at its default size writes no size key: the file is the
// one a fresh start writes.
TEST(AppLayout, PanelSizesAreStoredOnlyAwayFromTheirDefaults) {
    UiPrefs ui;
    EXPECT_FALSE(store_panel_sizes(PanelSizes{}, ui));
    EXPECT_EQ(ui, UiPrefs{});
    PanelSizes moved;
    moved.library = 420.4f;
    moved.log = 310.6f;
    EXPECT_TRUE(store_panel_sizes(moved, ui));
    EXPECT_EQ(ui.library_width, 420u);
    EXPECT_EQ(ui.log_width, 311u);
    EXPECT_EQ(ui.jobs_width, 0u);
    EXPECT_FALSE(store_panel_sizes(moved, ui));
    const PanelSizes back = panel_sizes_from(ui);
    EXPECT_EQ(back.library, 420);
    EXPECT_EQ(back.log, 311);
    EXPECT_EQ(back.properties, PanelSizes{}.properties);
    Settings s = settings_default();
    s.ui = ui;
    const auto text = write_settings_toml(s);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("status = true\nlibrary_width = 420\nlog_width = 311\n\n[ui.view]\n"), std::string::npos) << *text;
    const auto read = read_settings_toml(*text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ui, ui);
}

// Values wrap at their blanks only: a range such as "384..640" or a list
// "1,2,3" is never split after its point or comma (as ImGui's own wrapping
// splits), a word wider than the whole width alone is cut, and nothing of
// the text is lost.
TEST(AppWidgets, ValuesWrapAtBlanksOnly) {
    const auto measure = [](std::string_view s) { return static_cast<float>(s.size()); };  // one point a byte
    struct Case {
        std::string_view text;
        float width;
        std::vector<std::string_view> lines;
    };
    const Case cases[] = {
        {"0 doors, 0 breakables", 100, {"0 doors, 0 breakables"}},
        {"bounds 384..640 wide", 12, {"bounds", "384..640", "wide"}},
        {"1,2,3 4.5", 6, {"1,2,3", "4.5"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"a b\nc", 10, {"a b", "c"}},
        {"", 10, {""}},
    };
    for (const Case& c : cases) {
        const auto lines = ui::wrap_lines(c.text, c.width, measure);
        EXPECT_EQ(lines, c.lines) << c.text;
        for (std::string_view l : lines) EXPECT_LE(measure(l), c.width) << c.text;
    }
}
