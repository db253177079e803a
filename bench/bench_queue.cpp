// The queue panel in the headless window: a frame with a run of 1,000 maps
// and a log of 100,000 lines against a frame with one map and 10 lines, in
// turn within each iteration, so both see the same machine. Only the rows
// and lines in view are laid out, so the two should cost about the same;
// the ratio counter is large over small. The panel has its default height.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_home.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/hooks.hpp"

namespace {

namespace zp = zemt::proto;
using namespace zemt::app;

std::unique_ptr<App> queue_app(testui::UiHarness& ui, std::size_t maps, std::size_t lines) {
    auto app = create_app({&ui.toolkit()}, ui::window_hooks());
    app->hooks.spawn_library_scan = [](App&, Toolkit&) {};
    app->library.scan_started = true;
    app->open_tool.reset();
    app->settings.ui.queue = true;
    BakeRun run;
    run.output_dir = "/levels/out";
    run.source = zp::source::Pk3{{"/games/baseoa"}};
    run.engine = "q3";
    run.ended = true;
    for (std::size_t i = 0; i < maps; ++i) {
        zp::BakeJob j;
        j.map = "map" + std::to_string(i);
        j.out = "/levels/out/" + j.map + ".zemt";
        QueuedJob q = new_queued_job(j, "q3", ProgressFile{});
        q.state = i % 3 == 0 ? JobState::Done : i % 3 == 1 ? JobState::Failed : JobState::Skipped;
        run.queue.push_back(std::move(q));
    }
    // The map shown: done, with what a finished bake reports.
    QueuedJob& shown = run.queue[0];
    shown.state = JobState::Done;
    shown.wrote = zp::event::Wrote{"/levels/out/map0.zemt", 5142523, 1.6f, 0x283469f52c1e3f4a};
    shown.timings = zp::Timings{{{"textures", 0.8f, 2.1f}, {"collision", 0.3f, 0.3f}, {"write", 0.1f, 0.1f}},
                                1.6f, 1ull << 30};
    for (int i = 0; i < 20; ++i) shown.report.push_back("  line " + std::to_string(i) + " of the report");
    for (std::size_t i = 0; i < lines; ++i)
        run.log.push_back({i % 10 == 0 ? "warn" : "info", "worker line " + std::to_string(i) + " of the run"});
    app->run = std::move(run);
    return app;
}

double frame_seconds(testui::UiHarness& ui, App& app) {
    const auto t0 = std::chrono::steady_clock::now();
    ui.frame(app);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_QueueFrame(benchmark::State& st) {
    const platform::testutil::TempDir home;
    if (home.path().empty()) {
        st.SkipWithError("no temporary folder");
        return;
    }
    benchhome::use_home(home.path());
    {
        testui::UiHarness ui;
        auto small = queue_app(ui, 1, 10);
        auto large = queue_app(ui, 1000, 100000);
        for (int i = 0; i < 5; ++i) {
            ui.frame(*small);
            ui.frame(*large);
        }
        double small_s = 0, large_s = 0;
        for (auto _ : st) {
            small_s += frame_seconds(ui, *small);
            large_s += frame_seconds(ui, *large);
        }
        const double n = static_cast<double>(st.iterations());
        st.counters["small_us"] = small_s / n * 1e6;
        st.counters["large_us"] = large_s / n * 1e6;
        st.counters["ratio"] = small_s > 0 ? large_s / small_s : 0.0;
    }
}
BENCHMARK(BM_QueueFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
