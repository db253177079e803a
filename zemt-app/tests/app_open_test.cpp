// Opening and closing the window's file on levels from the level writer and
// on store files: path spellings, what the view and the Level tab start,
// `recent`, the tabs, abandoned loads, FIFOs, names that are not UTF-8 and
// the inspector's worker runs ended by a close.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/open_level.hpp"
#include "zemt-app/pump.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt/tests/container_testlevel.hpp"

namespace fs = std::filesystem;
using namespace zemt::app;

namespace {

TEST(SamePath, ComponentsCompareOneByOne) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    for (const Case c : {Case{"/maps/a.zemt", "/maps/a.zemt", true}, Case{"/maps/a.zemt", "/maps//a.zemt", true},
                         Case{"/maps/a.zemt", "/maps/a.zemt/", true}, Case{"//maps///a.zemt//", "/maps/a.zemt", true},
                         Case{"/maps/a.zemt", "/Maps/a.zemt", false}, Case{"/maps/a.zemt", "maps/a.zemt", false},
                         Case{"/maps/a.zemt", "/maps/a.zem", false}, Case{"/maps/a.zemt", "/maps", false},
                         Case{"/", "//", true}, Case{"", "", true}}) {
        EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    }
}

struct OpenFixture : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    FakeToolkit tk;
    std::unique_ptr<App> app;
    int view_loads = 0;

    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir / "home").string());
        start();
    }
    void start(AppHooks hooks = {}) {
        hooks.spawn_games_scan = [](App&, Toolkit&) {};
        hooks.start_view_load = [this](App&, const fs::path&, const RepaintHandle&) { ++view_loads; };
        app = create_app({&tk, false}, std::move(hooks));
        app->open_tool.reset();
    }
    fs::path level(const std::string& name) {
        const fs::path p = dir / name;
        zemt::testlevel::write_level(p, {{"zemt.meta", zemt::testlevel::bytes_of(name)},
                                         {"zemt.names", zemt::testlevel::bytes_of("names")}});
        return p;
    }
    fs::path store(const std::string& name) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << std::string("VUSK\0\0\0\0", 8) << std::string(120, 'x');
        return p;
    }
    void open(const fs::path& p) { open_path(*app, p, tk.repaint_handle()); }
    // Pumps until the Level tab's loader has answered.
    void wait_for_level_tab() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (app->inspector.load_rx && std::chrono::steady_clock::now() < deadline) {
            pump_jobs(*app, tk);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(app->inspector.load_rx.has_value()) << "the Level tab's loader never answered";
    }
    Settings saved() const { return load_settings_from(dir / "home" / ".config" / "zemt"); }
};

TEST_F(OpenFixture, IsStoreFileReadsEightBytesOfRegularFilesOnly) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(dir / "short", std::ios::binary) << std::string("VUSK\0\0\0", 7);
    std::ofstream(dir / "other", std::ios::binary) << std::string("VUSK\0\0\0\1", 8);
    EXPECT_TRUE(is_store_file(store("s.vusk")));
    EXPECT_FALSE(is_store_file(level("a.zemt")));
    EXPECT_FALSE(is_store_file(dir / "short"));
    EXPECT_FALSE(is_store_file(dir / "other"));
    EXPECT_FALSE(is_store_file(dir / "missing"));
    EXPECT_FALSE(is_store_file(dir.path()));
    EXPECT_FALSE(is_store_file(fifo));  // returns at once, no writer needed
}

TEST_F(OpenFixture, ALevelLoadsOnceAndItsSpellingsNameIt) {
    const fs::path a = level("a.zemt");
    open(a);
    wait_for_level_tab();
    ASSERT_TRUE(app->inspector.summary.has_value()) << app->inspector.load_error.value_or("");
    auto file = zemt::LevelFile::open(a);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(app->inspector.summary->identity, file->identity());
    EXPECT_EQ(app->inspector.summary->sections, 2u);
    EXPECT_FALSE(app->inspector.summary->store);
    // Without a GPU render state no view load starts, and the notice stays.
    EXPECT_EQ(view_loads, 0);
    EXPECT_EQ(app->view.load_error, std::string(kGpuNotice));
    EXPECT_EQ(saved().recent, (std::vector<std::string>{a.string()}));

    // With one, the first open of a level loads it; other spellings of the
    // same path do not, a different letter case does.
    start();
    app->view.gpu = GpuRenderState{"test", {}};
    app->view.load_error = "an old failure";
    open(a);
    EXPECT_EQ(view_loads, 1);
    EXPECT_FALSE(app->view.load_error.has_value());
    app->view.load_error = "the load failed";
    open(dir.path().string() + "//a.zemt");
    open(a.string() + "/");
    EXPECT_EQ(view_loads, 1);
    EXPECT_EQ(app->view.load_error, "the load failed");  // the failure stays
    EXPECT_TRUE(app->inspector.load_rx.has_value());    // the Level tab reloads
    EXPECT_EQ(app->settings.recent.front(), a.string() + "/");
    open(dir.path().string() + "/A.zemt");
    EXPECT_EQ(view_loads, 2);
    // Closing clears the way for a new load of the same path.
    close_level(*app);
    EXPECT_FALSE(app->view.level_path.has_value());
    EXPECT_FALSE(app->inspector.level_path.has_value());
    open(a);
    EXPECT_EQ(view_loads, 3);
}

TEST_F(OpenFixture, AStoreEmptiesTheViewAndOnlyTheLevelTabLoads) {
    const fs::path a = level("a.zemt"), s = store("shared.vusk");
    app->view.gpu = GpuRenderState{"test", {}};
    open(a);
    open(s);
    EXPECT_EQ(view_loads, 1);
    EXPECT_FALSE(app->view.level_path.has_value());
    EXPECT_FALSE(app->view.load_rx.has_value());
    EXPECT_EQ(app->inspector.level_path, s);
    EXPECT_EQ(app->settings.recent, (std::vector<std::string>{s.string(), a.string()}));
    wait_for_level_tab();
    ASSERT_TRUE(app->inspector.summary.has_value());
    EXPECT_TRUE(app->inspector.summary->store);
}

TEST_F(OpenFixture, RecentKeepsTheTenNewestAndMovesAReopenedOneToTheFront) {
    std::vector<fs::path> levels;
    for (int i = 0; i < 11; ++i) levels.push_back(level("l" + std::to_string(i) + ".zemt"));
    for (const fs::path& p : levels) open(p);
    std::vector<std::string> want;
    for (int i = 10; i >= 1; --i) want.push_back(levels[i].string());
    EXPECT_EQ(saved().recent, want);
    open(levels[5]);
    EXPECT_EQ(app->settings.recent.size(), 10u);
    EXPECT_EQ(app->settings.recent.front(), levels[5].string());
    EXPECT_EQ(std::count(app->settings.recent.begin(), app->settings.recent.end(), levels[5].string()), 1);
}

TEST_F(OpenFixture, TheProbeTabGivesWayToTheLevelTabOthersStay) {
    app->inspector.tab = 4;
    open(level("a.zemt"));
    EXPECT_EQ(app->inspector.tab, 0);
    app->inspector.tab = 2;
    open(level("b.zemt"));
    EXPECT_EQ(app->inspector.tab, 2);
    close_level(*app);
    EXPECT_EQ(app->inspector.tab, 0);
}

TEST_F(OpenFixture, AMissingFileFailsWithOpenAndItsPath) {
    const fs::path missing = dir / "missing.zemt";
    open(missing);
    wait_for_level_tab();
    EXPECT_FALSE(app->inspector.summary.has_value());
    EXPECT_EQ(app->inspector.load_error, "open " + missing.string() + ": No such file or directory");
    auto opened = app_open_level(missing);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().chain().front(), "open " + missing.string());
    auto bad = app_open_level(store("s.vusk"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().to_string().find("bad magic"), std::string::npos) << bad.error().to_string();
}

TEST_F(OpenFixture, AnAbandonedLoaderNeverShowsItsResult) {
    std::mutex mu;
    std::condition_variable cv;
    bool release = false, first_done = false;
    AppHooks hooks;
    hooks.level_tab_loader = [&](const fs::path& p) -> LevelTabLoad {
        std::unique_lock lock(mu);
        if (p.filename() == "a.zemt") {
            cv.wait(lock, [&] { return release; });
            first_done = true;
            cv.notify_all();
        } else {
            cv.wait(lock, [&] { return first_done; });
        }
        return LevelSummary{p, false, 0, 0};
    };
    start(std::move(hooks));
    const fs::path a = level("a.zemt"), b = level("b.zemt");
    open(a);
    open(b);
    {
        std::lock_guard lock(mu);
        release = true;
    }
    cv.notify_all();
    wait_for_level_tab();
    ASSERT_TRUE(app->inspector.summary.has_value());
    EXPECT_EQ(app->inspector.summary->path, b);
    for (int i = 0; i < 5; ++i) pump_jobs(*app, tk);
    EXPECT_EQ(app->inspector.summary->path, b);
}

TEST_F(OpenFixture, ANameThatIsNotUtf8OpensAndStaysOutOfRecent) {
    const fs::path a = level("a.zemt");
    open(a);
    const fs::path odd = level(std::string("odd\xff\xfe.zemt"));
    open(odd);
    EXPECT_EQ(app->inspector.level_path, odd);
    EXPECT_EQ(app->view.level_path, odd);
    EXPECT_EQ(saved().recent, (std::vector<std::string>{a.string()}));
    wait_for_level_tab();
    ASSERT_TRUE(app->inspector.summary.has_value()) << app->inspector.load_error.value_or("");
    EXPECT_EQ(app->inspector.summary->path, odd);
}

TEST_F(OpenFixture, ClosingEndsTheLevelTabsWorkerRuns) {
    const fs::path mark = dir / "mark";
    std::ofstream(dir / "script") << "wait " << mark.string() << "\n";
    env.set("ZEMT_LINE_WORKER", (dir / "script").string());
    open(level("a.zemt"));
    auto run = launch_worker(zemt::proto::request::Probe{"a.zemt", false}, 0, 0, tk.repaint_handle(),
                             fs::path(ZEMT_LINE_WORKER_PROGRAM));
    ASSERT_TRUE(run.has_value()) << run.error().to_string();
    const int pid = run->child.pid();
    app->inspector.runs[kProbeRun] = std::move(*run);
    close_level(*app);
    EXPECT_FALSE(app->inspector.runs[kProbeRun].has_value());
    // The worker saw its input close and exited 2; it was reaped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (fs::exists(fs::path("/proc") / std::to_string(pid)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(fs::exists(fs::path("/proc") / std::to_string(pid)));
    EXPECT_TRUE(fs::exists(mark));
}

// The window keeps drawing when a FIFO is dropped on it or opened: nothing
// on the window thread waits for a writer. The loader's open does, on its
// own thread, until the test gives it one.
TEST(OpenFifo, AFifoDroppedOrOpenedLeavesTheWindowDrawing) {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", (dir / "home").string());
    testui::UiHarness ui;
    AppHooks hooks;
    hooks.spawn_games_scan = [](App&, Toolkit&) {};
    auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
    app->open_tool.reset();
    const fs::path fifo = dir / "level.zemt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ui.toolkit().input().dropped = {fifo};
    ui.frames(*app, 3);
    EXPECT_EQ(app->inspector.level_path, fifo);
    open_path(*app, fifo, ui.toolkit().repaint_handle());
    ui.frames(*app, 3);
    // The loaders wait in their open for a writer; one that reads and writes
    // lets each of them open it, find nothing in it and fail.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app->inspector.load_rx && std::chrono::steady_clock::now() < deadline) {
        ui.frame(*app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(writer);
    ASSERT_TRUE(app->inspector.load_error.has_value());
    EXPECT_NE(app->inspector.load_error->find(fifo.string()), std::string::npos) << *app->inspector.load_error;
}

}  // namespace

namespace {

// The next level's view starts afresh: its place chooser names spawn 0 (or
// camera 0), where its camera starts, not the place chosen in the last one.
TEST(OpenLevelState, TheNextLevelsPlaceChooserStartsAtItsFirstPlace) {
    ViewState v;
    v.goto_index = 3;
    v.goto_place = 2;
    v.under_pointer = "wall";
    reset_level_state(v);
    EXPECT_EQ(v.goto_index, 0u);
    EXPECT_FALSE(v.goto_place);
    EXPECT_FALSE(v.under_pointer);
}

}  // namespace
