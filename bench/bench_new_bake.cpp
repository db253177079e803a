// Headless frames of the New bake window, laid out as the window lays them
// out (the tests' harness: logic step, shortcuts, layout, ImGui's render step):
//   BM_AppFrame             the reference: the App's frame with no tool window open
//   BM_NewBakeNoMaps        the New bake window with a game chosen and no maps listed
//   BM_NewBake10kFiltered   the same with 10,000 listed maps and the one-word
//                           filter "dm1" (1,111 pass; only the rows in view are
//                           laid out)
// The extra cost of the window is its time less the reference's.

#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/bench_home.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/new_bake.hpp"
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
        ui::ToolHub hub;
        hub.bodies.new_bake = ui::new_bake_body();
        hooks.tool_window_content = ui::tool_hub(std::move(hub));
        app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool.reset();
        app->notice.reset();
        app->games_scan.reset();
    }
    // Quake III found and chosen, its maps already listed.
    void new_bake(std::size_t maps, std::string filter) {
        app->game_statuses["q3"] = zemt::bake::games::check::Found{"/games/q3", {"/games/q3/baseq3"}, {}};
        NewBakeForm& f = app->new_bake;
        f.chosen_game = f.listed_game = "q3";
        for (std::size_t i = 0; i < maps; ++i) f.maps.push_back(fmt::format("maps/dm{}.bsp", i));
        f.filter = std::move(filter);
        f.output_dir = "/levels";
        app->open_tool = ToolWindow::NewBake;
    }
};

void run(benchmark::State& state, Bench& b) {
    b.ui.frames(*b.app, 3);  // the window settles
    for (auto _ : state) b.ui.frame(*b.app);
}

void BM_AppFrame(benchmark::State& state) {
    Bench b;
    run(state, b);
}
BENCHMARK(BM_AppFrame)->Unit(benchmark::kMicrosecond);

void BM_NewBakeNoMaps(benchmark::State& state) {
    Bench b;
    b.new_bake(0, "");
    run(state, b);
}
BENCHMARK(BM_NewBakeNoMaps)->Unit(benchmark::kMicrosecond);

void BM_NewBake10kFiltered(benchmark::State& state) {
    Bench b;
    b.new_bake(10000, "dm1");
    run(state, b);
    if (b.ui.find("check", "maps/dm1.bsp") == nullptr) state.SkipWithError("the filtered maps are not drawn");
}
BENCHMARK(BM_NewBake10kFiltered)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
