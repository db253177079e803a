// The pump with real worker children: a line worker that prints what its
// script says on both streams and exits with a code or a signal, started by
// the real launcher into each small run's slot; the files dropped on the
// window, the close guard and the library scan's result in the headless App.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/app_log.hpp"
#include "zemt-app/pump.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt-proto/protocol.hpp"
#include "zemt/tests/container_testlevel.hpp"

namespace fs = std::filesystem;
using namespace zemt::app;
namespace wire = zemt::proto::wire;

namespace {

std::string err_line(const zemt::proto::Wire& w) { return "err " + zemt::proto::write_wire_json(w); }

zemt::proto::Failure failure(std::string message, zemt::proto::FailureKind kind = zemt::proto::FailureKind::Refused) {
    return zemt::proto::Failure{kind, message, {message}};
}

// Waits until both reader threads of the run have ended (the worker closed
// its streams), however long a loaded machine takes.
bool wait_closed(const WorkerRun& run) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!run.lines->closed()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Whether the process is gone from the system (ended and reaped).
bool wait_reaped(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (fs::exists(fs::path("/proc") / std::to_string(pid))) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::size_t log_count(std::string_view text) {
    std::size_t n = 0;
    for (const std::string& line : recent_log_lines())
        if (line.ends_with(text)) ++n;
    return n;
}

struct PumpFixture : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    FakeToolkit tk;
    std::unique_ptr<App> app;

    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir / "home").string());
        AppHooks hooks;
        hooks.spawn_games_scan = [](App&, Toolkit&) {};
        app = create_app({&tk, false}, std::move(hooks));
        app->open_tool.reset();
        app->notice.reset();
    }

    // Starts the line worker on a script (its commands, one a line).
    WorkerRun launch(const std::vector<std::string>& script, std::string probe_path = "/maps/a.zemt") {
        static int n = 0;
        const fs::path file = dir / ("script" + std::to_string(++n));
        std::ofstream(file) << [&] {
            std::string t;
            for (const auto& l : script) t += l + "\n";
            return t;
        }();
        env.set("ZEMT_LINE_WORKER", file.string());
        auto run = launch_worker(zemt::proto::request::Probe{std::move(probe_path), false}, 0, 0, tk.repaint_handle(),
                                 fs::path(ZEMT_LINE_WORKER_PROGRAM));
        EXPECT_TRUE(run.has_value()) << (run ? "" : run.error().to_string());
        return std::move(*run);
    }
};

// Each small run: the lines its worker sends, the slot it is started in and
// what the App shows once the run ended.
struct RunCase {
    const char* name;
    std::vector<std::string> script;
    std::function<std::optional<WorkerRun>&(App&)> slot;
    std::function<void(App&)> prepare;
    std::function<void(const App&, int pid)> check;
};

TEST_F(PumpFixture, SmallRunsApplyEveryLineThenEndOnce) {
    using zemt::proto::ShotRow;
    auto probe = [](App& a) -> std::optional<WorkerRun>& { return a.inspector.runs[kProbeRun]; };
    auto stills = [](App& a) -> std::optional<WorkerRun>& { return a.inspector.runs[kStillsRun]; };
    auto edit = [](App& a) -> std::optional<WorkerRun>& { return a.inspector.runs[kEditRun]; };
    auto list = [](App& a) -> std::optional<WorkerRun>& { return a.new_bake.list_run; };
    auto bundles = [](App& a) -> std::optional<WorkerRun>& { return a.bundles.run; };
    auto blobs = [](App& a) -> std::optional<WorkerRun>& { return a.blob_files.run; };
    auto level_open = [this](App& a, int tab) {
        a.inspector.level_path = dir / "open.zemt";
        a.inspector.tab = tab;
    };
    const std::vector<RunCase> cases = {
        {"stills of two sizes",
         {err_line(wire::Hello{}),
          err_line(wire::Rendered{{ShotRow{"thumb", 320, 180, 9}, ShotRow{"wide", 1280, 720, 99}}, -1, 5}),
          err_line(wire::Bye{})},
         stills, [&](App& a) { level_open(a, 2); },
         [&](const App& a, int) {
             EXPECT_EQ(a.inspector.stills_status, "Rendered thumb 320\u00d7180, wide 1280\u00d7720.");
             // Reloaded in the same frame, its tab kept.
             EXPECT_EQ(a.inspector.level_path, dir / "open.zemt");
             EXPECT_EQ(a.inspector.tab, 2);
             EXPECT_TRUE(a.inspector.load_rx.has_value());
             EXPECT_FALSE(a.inspector.stills_done);
         }},
        {"stills that failed, on the Probe tab",
         {err_line(wire::Failed{failure("no GPU adapter")}), "exit 1"},
         stills, [&](App& a) { level_open(a, 4); },
         [&](const App& a, int) {
             EXPECT_EQ(a.inspector.stills_status, "No stills: no GPU adapter");
             EXPECT_EQ(a.inspector.tab, 4);
             EXPECT_TRUE(a.inspector.load_rx.has_value());
         }},
        {"an edit with identity 31",
         {err_line(zemt::proto::Edited{"/out/a.zemt", 7, 31})},
         edit, [](App& a) { a.inspector.edit_form = MetadataForm{}; },
         [](const App& a, int) {
             EXPECT_EQ(a.inspector.edit_status, "Wrote /out/a.zemt, identity 000000000000001f.");
             EXPECT_FALSE(a.inspector.edit_form.has_value());
         }},
        {"an edit refused",
         {err_line(wire::Failed{failure("not a .zemt: bad magic")})},
         edit, [](App& a) { a.inspector.edit_form = MetadataForm{}; },
         [](const App& a, int) {
             EXPECT_EQ(a.inspector.edit_status, "Not written: not a .zemt: bad magic");
             EXPECT_TRUE(a.inspector.edit_form.has_value());
         }},
        {"a probe with text, a log line, a failure and its verdict",
         {"out spawn 1 stands", err_line(wire::Log{"warn", "spawn 2 is stuck"}),
          err_line(wire::Failed{failure("the level has no collision")}), err_line(wire::Probed{true}), "exit 1"},
         probe, nullptr,
         [](const App& a, int pid) {
             // The two streams arrive in either order; each keeps its own.
             auto lines = a.inspector.probe_lines;
             ASSERT_EQ(lines.size(), 3u);
             std::erase(lines, "spawn 1 stands");
             EXPECT_EQ(lines, (std::vector<std::string>{"spawn 2 is stuck", "failed: the level has no collision"}));
             EXPECT_EQ(a.inspector.probe_failed, true);
             EXPECT_EQ(log_count(fmt::format("worker {} (probe) failed: the level has no collision", pid)), 1u);
         }},
        {"a map list", {err_line(wire::List{{"q3dm1", "q3dm17"}})}, list, nullptr,
         [](const App& a, int) {
             EXPECT_EQ(a.new_bake.maps, (std::vector<std::string>{"q3dm1", "q3dm17"}));
             EXPECT_FALSE(a.new_bake.list_error.has_value());
         }},
        {"a map list that failed", {err_line(wire::Failed{failure("no maps folder")}), "exit 1"}, list, nullptr,
         [](const App& a, int) { EXPECT_EQ(a.new_bake.list_error, "no maps folder"); }},
        {"a bundle",
         {err_line(wire::Bundled{zemt::proto::JsonValue{std::string("the report")}})}, bundles, nullptr,
         [](const App& a, int) {
             ASSERT_TRUE(a.bundles.report.has_value());
             EXPECT_EQ(*a.bundles.report, zemt::proto::JsonValue{std::string("the report")});
         }},
        {"a bundle that failed", {err_line(wire::Failed{failure("no levels chosen")})}, bundles, nullptr,
         [](const App& a, int) { EXPECT_EQ(a.bundles.error, "no levels chosen"); }},
        {"a store check that ends well",
         {"out checked a.vusk", err_line(wire::Log{"info", "12 blobs"}),
          err_line(wire::JobDone{3, failure("boom", zemt::proto::FailureKind::Panic)})},
         blobs, nullptr,
         [](const App& a, int pid) {
             ASSERT_EQ(a.blob_files.lines.size(), 3u);
             EXPECT_EQ(a.blob_files.lines.back(), "done");
             EXPECT_FALSE(a.blob_files.error.has_value());
             EXPECT_EQ(log_count(fmt::format("worker {} job 3 failed (panic): boom", pid)), 1u);
         }},
        {"a store check that failed", {"out checked a.vusk", err_line(wire::Failed{failure("a.vusk: bad magic")})},
         blobs, nullptr,
         [](const App& a, int) {
             EXPECT_EQ(a.blob_files.lines, (std::vector<std::string>{"checked a.vusk"}));
             EXPECT_EQ(a.blob_files.error, "a.vusk: bad magic");
         }},
        {"a store check whose worker was killed", {"out half", "signal 9"}, blobs, nullptr,
         [](const App& a, int) {
             EXPECT_EQ(a.blob_files.lines, (std::vector<std::string>{"half", "done"}));
         }},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.prepare) c.prepare(*app);
        auto& slot = c.slot(*app);
        slot = launch(c.script);
        const int pid = slot->child.pid();
        const std::string op = slot->op;
        // Everything the worker said is waiting when the frame drains it.
        ASSERT_TRUE(wait_closed(*slot));
        pump_jobs(*app, tk);
        EXPECT_FALSE(c.slot(*app).has_value());
        c.check(*app, pid);
        pump_jobs(*app, tk);
        EXPECT_EQ(log_count(fmt::format("worker {} ({}) ended", pid, op)), 1u);
        EXPECT_TRUE(wait_reaped(pid));
    }
}

TEST_F(PumpFixture, ALiveRunKeepsItsSlotUntilItsChannelCloses) {
    const fs::path mark = dir / "mark";
    app->blob_files.run = launch({err_line(wire::Log{"info", "working"}), "wait " + mark.string()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app->blob_files.lines.empty() && std::chrono::steady_clock::now() < deadline) {
        pump_jobs(*app, tk);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(app->blob_files.lines, (std::vector<std::string>{"working"}));
    ASSERT_TRUE(app->blob_files.run.has_value());
    EXPECT_FALSE(app->blob_files.run->ended);
    // Emptying the slot closes its input: the worker exits by itself.
    const int pid = app->blob_files.run->child.pid();
    app->blob_files.run.reset();
    EXPECT_TRUE(wait_reaped(pid));
    EXPECT_TRUE(fs::exists(mark));
}

// ---- dropped files, the open request, the close guard, the library ----

struct LevelsFixture : PumpFixture {
    fs::path level(std::string name) {
        const fs::path p = dir / name;
        zemt::testlevel::write_level(p, {{"zemt.meta", zemt::testlevel::bytes_of(name)}});
        return p;
    }
};

TEST_F(LevelsFixture, OfThreeDroppedFilesOnlyTheFirstWithAPathOpens) {
    const fs::path a = level("a.zemt"), b = level("b.zemt"), c = level("c.zemt");
    tk.input().dropped = {fs::path(), a, b, c};
    pump_jobs(*app, tk);
    EXPECT_EQ(app->view.level_path, a);
    EXPECT_EQ(app->inspector.level_path, a);
    EXPECT_EQ(app->settings.recent, (std::vector<std::string>{a.string()}));
    EXPECT_TRUE(app->settings.ui.properties);

    tk.next_frame();
    tk.input().dropped = {fs::path(), fs::path()};
    pump_jobs(*app, tk);
    EXPECT_EQ(app->view.level_path, a);
    EXPECT_EQ(app->settings.recent.size(), 1u);
}

TEST_F(LevelsFixture, TheQueuesOpenRequestOpensOnce) {
    const fs::path a = level("a.zemt");
    app->run.emplace();
    app->run->open_request = a;
    pump_jobs(*app, tk);
    EXPECT_EQ(app->inspector.level_path, a);
    EXPECT_FALSE(app->run->open_request.has_value());
}

TEST_F(PumpFixture, ClosingWhileABakeWorkerRunsAsksFirst) {
    const fs::path mark = dir / "mark";
    struct Case {
        const char* name;
        bool worker, confirmed, cancelled;
    };
    std::vector<int> workers;
    for (const Case c : {Case{"a bake worker, not confirmed", true, false, true},
                         Case{"a bake worker, quitting confirmed", true, true, false},
                         Case{"a run without a worker", false, false, false}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        app->run.emplace();
        if (c.worker) {
            app->run->worker = launch({"wait " + mark.string()});
            workers.push_back(app->run->worker->child.pid());
        }
        app->quit_confirmed = c.confirmed;
        tk.next_frame();
        tk.input().close_requested = true;
        pump_jobs(*app, tk);
        EXPECT_EQ(tk.close_cancelled(), c.cancelled);
        EXPECT_EQ(app->open_tool == ToolWindow::ConfirmQuit, c.cancelled);
    }
    // No run at all: the window closes.
    SetUp();
    tk.next_frame();
    tk.input().close_requested = true;
    pump_jobs(*app, tk);
    EXPECT_FALSE(tk.close_cancelled());
    EXPECT_FALSE(app->open_tool.has_value());
    // Each App let its worker go: a worker writes its mark in the test's
    // folder as it ends, so the folder goes only after them.
    for (const int pid : workers) EXPECT_TRUE(wait_reaped(pid));
}

TEST_F(PumpFixture, ALibraryResultKeepsOnlyTheChosenLevelsItLists) {
    auto channel = std::make_shared<platform::Channel<std::vector<LibraryEntry>>>(0);
    app->library.scan_rx = TaskReceiver<std::vector<LibraryEntry>>(channel);
    app->library.chosen = {"/lib/a.zemt", "/lib/b.zemt/", "/lib/C.zemt"};
    pump_jobs(*app, tk);  // nothing yet: nothing changes
    EXPECT_EQ(app->library.chosen.size(), 3u);
    channel->send({LibraryEntry{"/lib//b.zemt"}, LibraryEntry{"/lib/c.zemt"}});
    pump_jobs(*app, tk);
    EXPECT_FALSE(app->library.scan_rx.has_value());
    EXPECT_EQ(app->library.chosen, (std::set<fs::path>{"/lib/b.zemt/"}));
    ASSERT_EQ(app->library.levels.size(), 2u);
    EXPECT_EQ(app->library.levels[1].path, "/lib/c.zemt");
}

}  // namespace
