#pragma once
// The App in the headless window with the queue panel shown tall and a bake
// run of the given maps (fast preset) into a folder of its own, started
// from the stand-in worker unless the test names another program.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/hooks.hpp"
#include "zemt-app/ui/queue_runs.hpp"
#include "zemt-app/ui/tests/queue_stand_in.hpp"

namespace zemt::app::queue_testing {

namespace zp = zemt::proto;

struct QueuePanelApp {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    std::optional<testui::UiHarness> ui;
    std::unique_ptr<App> app;
    std::optional<StandInWorker> worker;
    explicit QueuePanelApp(std::vector<std::string> maps) {
        env.isolate();
        env.set("HOME", (dir / "home").string());
        ui.emplace();
        app = create_app({&ui->toolkit()}, ui::window_hooks());
        app->hooks.spawn_library_scan = [](App&, Toolkit&) {};
        app->library.scan_started = true;
        app->open_tool.reset();
        app->settings.ui.queue = true;
        app->panel_sizes.queue = 900;
        worker.emplace(dir / "w", dir / "out");
        BakeRun run;
        run.output_dir = dir / "out";
        run.source = zp::source::Pk3{{"/games/my baseoa"}};
        run.engine = "q3";
        run.worker_program = worker->program();
        run.ended = true;
        for (const std::string& m : maps) {
            zp::BakeJob j;
            j.map = m;
            j.out = (dir / "out" / (m + ".zemt")).string();
            j.preset = zp::BakePreset::Fast;
            run.queue.push_back(new_queued_job(j, "q3", ProgressFile{}));
        }
        app->run = std::move(run);
    }
    ~QueuePanelApp() {
        if (app && app->run) cancel_bake_run(*app->run);
    }
    BakeRun& run() { return *app->run; }
    void frame() { ui->frame(*app); }
    // Starts a worker that waits, so the run is running.
    void start_worker() {
        std::vector<zp::BakeJob> jobs;
        for (const QueuedJob& q : run().queue) jobs.push_back(q.job);
        start_bake_worker(run(), jobs, 0, RepaintHandle{}, run().worker_program);
        ASSERT_TRUE(run().worker);
    }
    void line(zp::Wire w) { ui::apply_bake_line(run(), app->progress, WorkerLine{std::move(w)}, ui->toolkit().now_ns()); }
    std::vector<std::string> rows() const { return ui->labels("selectable"); }
    bool has(std::string_view kind, std::string_view label) const { return ui->find(kind, label) != nullptr; }
};

}  // namespace zemt::app::queue_testing
