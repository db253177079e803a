// Frame time of the window (logic, layout, render, swap) under Xvfb with
// Mesa's llvmpipe, against an empty ImGui frame in the same window:
//   EmptyImGuiFrame     NewFrame, Render, draw and swap with nothing in it
//   IdleWindowFrame     the App's frame with the panels and the start page
//   StartPage10Recent   the same with ten recent levels (eight shown)
// Needs Xvfb (it starts one on a free display); without it nothing runs.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/bench_home.hpp"
#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/glfw_window.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"

using namespace zemt::app;

namespace {

struct Bench {
    std::optional<testx::Xvfb> x;
    platform::testutil::TempDir home;
    std::unique_ptr<GlfwWindow> window;
    std::unique_ptr<App> app;
    std::vector<std::string> ten;
};

Bench* g_bench = nullptr;

void empty_frame(benchmark::State& state) {
    for (auto _ : state) g_bench->window->frame(nullptr);
}

void idle_frame(benchmark::State& state) {
    g_bench->app->settings.recent.clear();
    for (auto _ : state) g_bench->window->frame(g_bench->app.get());
}

void ten_recent(benchmark::State& state) {
    g_bench->app->settings.recent = g_bench->ten;
    for (auto _ : state) g_bench->window->frame(g_bench->app.get());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto x = testx::Xvfb::start();
    if (!x) {
        fmt::print(stderr, "bench_window: {}; nothing measured\n", x.error());
        return 0;
    }
    Bench b;
    b.x.emplace(std::move(*x));
    ::setenv("DISPLAY", b.x->display().c_str(), 1);
    benchhome::use_home(b.home.path());
    for (int i = 0; i < 10; ++i) {
        const auto p = b.home / fmt::format("level {}.zemt", i);
        std::ofstream(p) << "x";
        b.ten.push_back(p.string());
    }
    WindowOptions options;
    options.maximized = false;
    options.swap_interval = 0;
    auto window = GlfwWindow::open(options);
    if (!window) {
        fmt::print(stderr, "bench_window: {}\n", window.error().to_string());
        return 1;
    }
    b.window = std::move(*window);
    (void)create_app({b.window.get(), true});  // the first run writes the settings
    b.app = create_app({b.window.get(), true});
    g_bench = &b;
    benchmark::RegisterBenchmark("EmptyImGuiFrame", empty_frame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("IdleWindowFrame", idle_frame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("StartPage10Recent", ten_recent)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    b.app.reset();
    b.window.reset();
    g_bench = nullptr;
    return 0;
}
