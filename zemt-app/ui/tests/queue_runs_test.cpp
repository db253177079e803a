// Skip, cancel and bake again over a scripted stand-in worker: which worker
// is killed, whose partial folder goes, which maps the next worker gets and
// under which base; lines the worker sent before the click still count; a
// worker that dies fails its map; no child is left behind.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/ui/queue_runs.hpp"
#include "zemt-app/ui/tests/queue_stand_in.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/hooks.hpp"
#include "zemt-app/ui/tool_windows.hpp"

namespace queue_runs_tests {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
using namespace zemt::app;
using namespace zemt::app::ui;
using zemt::app::queue_testing::children_of_this_process;
using zemt::app::queue_testing::StandInWorker;
using zemt::app::queue_testing::wait_until;

zp::Wire start(std::uint64_t i) { return zp::wire::JobStart{i, 5, "m", "o"}; }
zp::Wire done(std::uint64_t i) { return zp::wire::JobDone{i, std::nullopt}; }
zp::Wire stage(std::uint64_t i, const char* name, float at) { return zp::wire::Bake{i, zp::event::Stage{name, at}}; }

std::int64_t now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

BakeRun run_of(const StandInWorker& w, const fs::path& out, std::vector<std::string> maps) {
    BakeRun run;
    run.output_dir = out;
    run.source = zp::source::Pk3{{"/games/baseoa"}};
    run.engine = "q3";
    run.worker_program = w.program();
    for (const std::string& m : maps) {
        zp::BakeJob j;
        j.map = m;
        j.out = (out / (m + ".zemt")).string();
        run.queue.push_back(new_queued_job(j, run.engine, ProgressFile{}));
    }
    return run;
}

std::vector<zp::BakeJob> all_jobs(const BakeRun& run) {
    std::vector<zp::BakeJob> jobs;
    for (const QueuedJob& q : run.queue) jobs.push_back(q.job);
    return jobs;
}

std::vector<JobState> states(const BakeRun& run) {
    std::vector<JobState> s;
    for (const QueuedJob& q : run.queue) s.push_back(q.state);
    return s;
}

// The maps of the request the run's last worker passed back (its first
// plain text line), once it has arrived.
std::optional<std::vector<std::string>> requested_maps(const BakeRun& run) {
    for (const RunLogLine& l : run.log) {
        if (l.level != "text") continue;
        auto request = zp::read_request_json(l.text);
        if (!request) continue;
        const auto* b = std::get_if<zp::request::Bake>(&*request);
        if (!b) continue;
        std::vector<std::string> maps;
        for (const zp::BakeJob& j : b->jobs) maps.push_back(j.map);
        return maps;
    }
    return std::nullopt;
}

// Takes the worker's lines until `done` holds.
bool pump_until(BakeRun& run, ProgressFile& progress, const std::function<bool()>& done) {
    return wait_until(done, [&] { apply_waiting_lines(run, progress, now()); });
}

bool no_children_left() {
    return wait_until([] { return children_of_this_process().empty(); }, {}, std::chrono::seconds(20));
}

constexpr JobState W = JobState::Waiting, R = JobState::Running, D = JobState::Done, S = JobState::Skipped,
                   C = JobState::Cancelled, F = JobState::Failed;

TEST(QueueSkip, AtPositionOneOfFiveOneWorkerBakesTheRestFromBaseTwo) {
    platform::testutil::TempDir dir;
    const fs::path out = dir / "out dir";
    StandInWorker w(dir / "w", out);
    w.script(1, {w.say(start(0)), w.say(done(0)), w.say(start(1)), w.say(stage(1, "textures", 0.1f))});
    BakeRun run = run_of(w, out, {"a", "b", "c", "d", "e"});
    fs::create_directories(out / ".zemt-partial-1" / "sub");  // another worker's, long gone
    ProgressFile progress;
    start_bake_worker(run, all_jobs(run), 0, RepaintHandle{}, run.worker_program);
    ASSERT_TRUE(run.worker);
    // The request comes back on standard output and the messages on standard
    // error, so either can be taken first: wait for both.
    ASSERT_TRUE(pump_until(run, progress,
                           [&] { return run.queue[1].current.has_value() && requested_maps(run).has_value(); }));
    const int first = run.worker->child.pid();
    ASSERT_TRUE(fs::is_directory(w.partial(first)));
    EXPECT_EQ(requested_maps(run), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

    run.log.clear();
    skip_map(run, progress, RepaintHandle{}, now());
    EXPECT_EQ(states(run), (std::vector<JobState>{D, S, W, W, W}));
    ASSERT_TRUE(run.worker);
    EXPECT_NE(run.worker->child.pid(), first);
    EXPECT_EQ(run.first_job, 2u);
    EXPECT_FALSE(run.ended);
    EXPECT_FALSE(fs::exists(w.partial(first)));
    EXPECT_TRUE(fs::is_directory(out / ".zemt-partial-1" / "sub"));
    ASSERT_TRUE(pump_until(run, progress, [&] { return requested_maps(run).has_value(); }));
    EXPECT_EQ(requested_maps(run), (std::vector<std::string>{"c", "d", "e"}));
    EXPECT_EQ(w.launches(), 2);
    // The second worker's job 0 is the third map.
    const int second = run.worker->child.pid();
    apply_bake_line(run, progress, zp::Wire{start(0)}, now());
    EXPECT_EQ(states(run), (std::vector<JobState>{D, S, R, W, W}));

    ASSERT_TRUE(wait_until([&] { return fs::is_directory(w.partial(second)); }));
    cancel_queued_run(run, progress, now());
    EXPECT_EQ(states(run), (std::vector<JobState>{D, S, C, C, C}));
    EXPECT_FALSE(fs::exists(w.partial(second)));
    EXPECT_TRUE(no_children_left());
}

TEST(QueueSkip, OfTheLastMapEndsTheRun) {
    platform::testutil::TempDir dir;
    StandInWorker w(dir / "w", dir / "out");
    w.script(1, {w.say(start(0)), w.say(done(0)), w.say(start(1))});
    BakeRun run = run_of(w, dir / "out", {"a", "b"});
    ProgressFile progress;
    start_bake_worker(run, all_jobs(run), 0, RepaintHandle{}, run.worker_program);
    ASSERT_TRUE(pump_until(run, progress, [&] { return run.queue[1].state == R; }));
    const int pid = run.worker->child.pid();
    skip_map(run, progress, RepaintHandle{}, now());
    EXPECT_EQ(states(run), (std::vector<JobState>{D, S}));
    EXPECT_FALSE(run.worker);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(w.launches(), 1);
    EXPECT_FALSE(fs::exists(w.partial(pid)));
    EXPECT_TRUE(no_children_left());
}

TEST(QueueSkip, WithNoRunningMapLeavesTheWorkerAlone) {
    platform::testutil::TempDir dir;
    StandInWorker w(dir / "w", dir / "out");
    BakeRun run = run_of(w, dir / "out", {"a", "b"});
    ProgressFile progress;
    skip_map(run, progress, RepaintHandle{}, now());  // no worker, no running map
    EXPECT_EQ(states(run), (std::vector<JobState>{W, W}));
    start_bake_worker(run, all_jobs(run), 0, RepaintHandle{}, run.worker_program);
    ASSERT_TRUE(run.worker);
    const int pid = run.worker->child.pid();
    ASSERT_TRUE(wait_until([&] { return fs::is_directory(w.partial(pid)); }));
    skip_map(run, progress, RepaintHandle{}, now());
    ASSERT_TRUE(run.worker);
    EXPECT_EQ(run.worker->child.pid(), pid);
    EXPECT_TRUE(fs::is_directory(w.partial(pid)));
    EXPECT_EQ(states(run), (std::vector<JobState>{W, W}));
    cancel_queued_run(run, progress, now());
    EXPECT_TRUE(no_children_left());
}

// The worker finishes map 0 while the test holds its lines; they are put
// back on the channel, as they would wait there for the next frame.
struct HeldLines {
    StandInWorker w;
    BakeRun run;
    ProgressFile progress;
    int pid = -1;
    HeldLines(const fs::path& dir)
        : w(dir / "w", dir / "out"), run(run_of(w, dir / "out", {"a", "b", "c"})) {
        zp::event::Wrote wrote{(dir / "out" / "a.zemt").string(), 1572864, 2.0f, 0x1f};
        w.script(1, {w.say(start(0)), w.say(stage(0, "textures", 0.0f)), w.wait_for("go"),
                     w.say(zp::wire::Bake{0, wrote}), w.say(done(0))});
        start_bake_worker(run, all_jobs(run), 0, RepaintHandle{}, run.worker_program);
    }
    // True once map 0 runs and its job_done waits on the channel.
    bool hold() {
        if (!run.worker) return false;
        pid = run.worker->child.pid();
        if (!pump_until(run, progress, [&] { return run.queue[0].current.has_value(); })) return false;
        w.touch("go");
        std::vector<WorkerLine> held;
        bool finished = false;
        while (!finished) {
            auto line = run.worker->lines->recv_for(std::chrono::seconds(60));
            if (!line) return false;
            const auto* wire = std::get_if<zp::Wire>(&*line);
            finished = wire && std::holds_alternative<zp::wire::JobDone>(*wire);
            held.push_back(std::move(*line));
        }
        for (WorkerLine& l : held) run.worker->lines->send(std::move(l));
        return run.queue[0].state == R;
    }
};

TEST(QueueSkip, AMapWhoseEndWasWaitingStaysDone) {
    platform::testutil::TempDir dir;
    HeldLines h(dir.path());
    ASSERT_TRUE(h.hold());
    skip_map(h.run, h.progress, RepaintHandle{}, now());
    EXPECT_EQ(states(h.run), (std::vector<JobState>{D, W, W}));
    ASSERT_TRUE(h.run.queue[0].wrote);
    EXPECT_EQ(h.run.queue[0].wrote->bytes, 1572864u);
    // Nothing was running any more: the worker goes on with the next map.
    ASSERT_TRUE(h.run.worker);
    EXPECT_EQ(h.run.worker->child.pid(), h.pid);
    EXPECT_TRUE(fs::is_directory(h.w.partial(h.pid)));
    EXPECT_EQ(h.w.launches(), 1);
    cancel_queued_run(h.run, h.progress, now());
    EXPECT_TRUE(no_children_left());
}

TEST(QueueCancel, AMapWhoseEndWasWaitingStaysDone) {
    platform::testutil::TempDir dir;
    HeldLines h(dir.path());
    ASSERT_TRUE(h.hold());
    cancel_queued_run(h.run, h.progress, now());
    EXPECT_EQ(states(h.run), (std::vector<JobState>{D, C, C}));
    EXPECT_TRUE(h.run.queue[0].wrote);
    EXPECT_FALSE(h.run.worker);
    EXPECT_TRUE(h.run.ended);
    EXPECT_FALSE(fs::exists(h.w.partial(h.pid)));
    EXPECT_TRUE(no_children_left());
}

// The tool windows' confirmations stop the run as the queue's Cancel does:
// a map whose job_done still waits on the channel when the button is
// clicked stays Done with what it wrote. (No hook drains the run's lines in
// this App, so they wait through the frames.)
TEST(QueueCancel, TheConfirmationsKeepAMapWhoseEndWasWaiting) {
    const struct {
        ToolWindow window;
        const char* button;
        bool quits;
    } cases[] = {
        {ToolWindow::ConfirmCancel, "Cancel the bake", false},
        {ToolWindow::ConfirmQuit, "Quit anyway", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        platform::testutil::TempDir dir;
        testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", (dir / "home").string());
        HeldLines h(dir.path());
        ASSERT_TRUE(h.hold());
        testui::UiHarness ui;
        AppHooks hooks;
        hooks.tool_window_content = tool_hub({});
        auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->run = std::move(h.run);
        app->open_tool = c.window;
        ui.frames(*app, 2);
        ASSERT_TRUE(ui.click(*app, c.button)) << ui.dump();
        EXPECT_EQ(states(*app->run), (std::vector<JobState>{D, C, C}));
        ASSERT_TRUE(app->run->queue[0].wrote);
        EXPECT_EQ(app->run->queue[0].wrote->bytes, 1572864u);
        EXPECT_FALSE(app->run->worker);
        EXPECT_TRUE(app->run->ended);
        EXPECT_FALSE(fs::exists(h.w.partial(h.pid)));
        EXPECT_EQ(app->quit_confirmed, c.quits);
        EXPECT_FALSE(app->open_tool);
        app.reset();
        EXPECT_TRUE(no_children_left());
    }
}

TEST(QueueBakeAgain, AfterDoneFailedAndSkippedMapsEveryMapWaitsForOneWorker) {
    platform::testutil::TempDir dir;
    StandInWorker w(dir / "w", dir / "out");
    BakeRun run = run_of(w, dir / "out", {"a", "b", "c"});
    run.queue[0].state = D;
    run.queue[0].wrote = zp::event::Wrote{"/o/a.zemt", 1, 1, 1};
    run.queue[0].timings = zp::Timings{};
    run.queue[0].shown = 0.5f;
    run.queue[1].state = F;
    run.queue[1].failure = zp::Failure{};
    run.queue[1].finished_stages = {"textures"};
    run.queue[2].state = S;
    run.queue[2].current = LiveStage{"geometry", 1, 0.5f};
    run.queue[2].started_at = 5;
    run.log = {{"info", "old"}};
    run.selected_job = 2;
    run.first_job = 1;
    run.ended = true;
    const std::vector<zp::BakeJob> before = all_jobs(run);
    ProgressFile progress;
    progress.maps["q3/b/default"] = {{"textures", 2.5f}};

    start_queued_runs(run, progress, RepaintHandle{});
    EXPECT_EQ(states(run), (std::vector<JobState>{W, W, W}));
    EXPECT_EQ(all_jobs(run), before);
    for (const QueuedJob& q : run.queue) {
        EXPECT_FALSE(q.wrote || q.timings || q.failure || q.current || q.started_at);
        EXPECT_TRUE(q.finished_stages.empty());
        EXPECT_EQ(q.shown, 0.0f);
    }
    EXPECT_EQ(run.queue[0].plan, builtin_stage_times());
    EXPECT_EQ(run.queue[1].plan, (StageTimes{{"textures", 2.5f}}));  // looked up again
    EXPECT_TRUE(run.log.empty());
    EXPECT_EQ(run.selected_job, 0u);
    EXPECT_EQ(run.first_job, 0u);
    ASSERT_TRUE(run.worker);
    EXPECT_FALSE(run.ended);
    ASSERT_TRUE(pump_until(run, progress, [&] { return requested_maps(run).has_value(); }));
    EXPECT_EQ(requested_maps(run), (std::vector<std::string>{"a", "b", "c"}));
    cancel_queued_run(run, progress, now());
    EXPECT_TRUE(no_children_left());
}

TEST(QueueBakeAgain, AWorkerThatCannotStartLeavesTheRunEndedWithItsFailure) {
    platform::testutil::TempDir dir;
    StandInWorker w(dir / "w", dir / "out");
    BakeRun run = run_of(w, dir / "out", {"a", "b"});
    run.worker_program = dir / "no-such-worker";
    start_queued_runs(run, ProgressFile{}, RepaintHandle{});
    EXPECT_FALSE(run.worker);
    EXPECT_TRUE(run.ended);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message, "start the bake worker: No such file or directory");
    EXPECT_EQ(states(run), (std::vector<JobState>{W, W}));
}

// ---- the pump's end of a worker, in the App ----

struct QueueApp {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    std::optional<testui::UiHarness> ui;
    std::unique_ptr<App> app;
    int scans = 0;
    QueueApp() {
        env.isolate();
        env.set("HOME", (dir / "home").string());
        ui.emplace();
        app = create_app({&ui->toolkit()}, ui::window_hooks());
        app->hooks.spawn_library_scan = [this](App&, Toolkit&) { ++scans; };
        app->open_tool.reset();
        app->library.scan_started = true;  // only the run scans here
        app->settings.ui.queue = true;
        app->panel_sizes.queue = 900;
    }
};

TEST(QueuePump, AWorkerThatDiesFailsItsMapSavesTheTimesAndScansTheLibrary) {
    QueueApp q;
    StandInWorker w(q.dir / "w", q.dir / "out");
    const zp::Timings t{{{"textures", 2.0f, 1.0f}}, 2.0f, std::nullopt};
    w.script(1, {w.say(start(0)), w.say(zp::wire::Bake{0, t}), w.say(done(0)), w.say(start(1)), w.wait_for("die"),
                 "kill -SEGV $$"});
    q.app->run = run_of(w, q.dir / "out", {"a", "b", "c"});
    start_bake_worker(*q.app->run, all_jobs(*q.app->run), 0, RepaintHandle{}, w.program());
    // Map a's level written: the library scanned for it while b bakes.
    ASSERT_TRUE(wait_until([&] { return q.app->run->queue[1].state == JobState::Running; },
                           [&] { q.ui->frame(*q.app); }));
    EXPECT_EQ(q.scans, 1);
    w.touch("die");
    ASSERT_TRUE(wait_until([&] { return !q.app->run->worker; }, [&] { q.ui->frame(*q.app); }));
    const BakeRun& run = *q.app->run;
    EXPECT_EQ(states(run), (std::vector<JobState>{D, F, W}));
    ASSERT_TRUE(run.queue[1].failure);
    EXPECT_EQ(*run.queue[1].failure,
              (zp::Failure{zp::FailureKind::Panic, "the worker stopped without finishing this map (killed by SIGSEGV)", {}}));
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(q.scans, 2) << "the run's end scans again";
    const ProgressFile saved = load_progress_from(q.dir / "home" / ".local" / "state" / "zemt" / "progress.toml");
    EXPECT_EQ(saved.maps.at("q3/a/default"), (StageTimes{{"textures", 2.0f}}));
    // The ended run's row, and the failed map's detail when it is chosen.
    EXPECT_TRUE(q.ui->find("button", "Bake again")) << q.ui->dump();
    EXPECT_TRUE(q.ui->find("selectable", "\u2716 b"));
    EXPECT_TRUE(q.ui->find("text", "the worker stopped without finishing this map (killed by SIGSEGV)"));
    EXPECT_TRUE(no_children_left());
}

}  // namespace queue_runs_tests
