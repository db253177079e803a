// Headless frames of the tool windows, laid out as the window lays them out
// (the tests' harness: logic step, shortcuts, layout, ImGui's render step):
//   BM_AppFrame           the reference: the App's frame with no tool window open
//   BM_BlobFiles100k      the Blob files window with 100,000 output lines
//   BM_Diagnostics200     the Diagnostics window with 200 log lines kept (its
//                         text made anew every frame)
//   BM_EmptyImGuiFrame    an ImGui frame with nothing in it
// The extra cost of a window is its time less the reference's.

#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/bench_home.hpp"
#include "zemt-app/app_log.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/tool_windows.hpp"

namespace {

using namespace zemt::app;
using testui::UiHarness;

struct Bench {
    Bench(const Bench&) = delete;
    UiHarness ui = (benchhome::use_private_home(), UiHarness());
    std::unique_ptr<App> app;
    Bench() {
        AppHooks hooks;
        hooks.tool_window_content = ui::tool_hub({});
        app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool.reset();
        app->notice.reset();
    }
};

void run(benchmark::State& state, Bench& b) {
    b.ui.frames(*b.app, 3);  // the windows settle
    for (auto _ : state) b.ui.frame(*b.app);
}

void BM_AppFrame(benchmark::State& state) {
    Bench b;
    run(state, b);
}
BENCHMARK(BM_AppFrame)->Unit(benchmark::kMicrosecond);

void BM_BlobFiles100k(benchmark::State& state) {
    Bench b;
    b.app->blob_files.lines.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        b.app->blob_files.lines.push_back(fmt::format("/stores/part-{:05}.vusk: {} blobs match their keys", i, i % 977));
    b.app->blob_files.check = {"/stores/a.vusk", "/stores/b.vusk"};
    b.app->blob_files.cache_file = std::filesystem::path("/cache/cache.vusk");
    b.app->blob_files.cache_folders = {"/levels/one", "/levels/two"};
    b.app->open_tool = ToolWindow::BlobFiles;
    run(state, b);
}
BENCHMARK(BM_BlobFiles100k)->Unit(benchmark::kMicrosecond);

void BM_Diagnostics200(benchmark::State& state) {
    Bench b;
    for (int i = 0; i < 200; ++i)
        log_line(fmt::format("worker {} started: bake, a line of about the length the log's lines have", 1000 + i));
    b.app->open_tool = ToolWindow::Diagnostics;
    run(state, b);
}
BENCHMARK(BM_Diagnostics200)->Unit(benchmark::kMicrosecond);

void BM_EmptyImGuiFrame(benchmark::State& state) {
    UiHarness ui;
    for (auto _ : state) ui.empty_frame();
}
BENCHMARK(BM_EmptyImGuiFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
