// The window thread's share of opening a level, and the games merge that
// runs inside a frame:
//   OpenPath             open_path on a level of 128 textures of 16 MiB
//                        (about 1 GiB), without a GPU: the view
//                        starts nothing, the Level tab's loader its thread
//   StoreCheckAndSave    the reference: is_store_file and save_settings_file
//                        alone, the two things open_path must do itself
//   MergeGames200Apps    merge_games over a Steam library that lists 200
//                        apps with their manifests (target: under 2 ms)
// Target for OpenPath: within 1.1 × StoreCheckAndSave, since nothing of the
// level is read on the window thread.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/bench_home.hpp"
#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/games_scan.hpp"
#include "zemt-app/open_level.hpp"
#include "zemt-app/toolkit.hpp"
#include "bench/big_level.hpp"
#include "zemt/level_write.hpp"

namespace fs = std::filesystem;
using namespace zemt::app;

namespace {

struct Bench {
    platform::testutil::TempDir home;
    FakeToolkit tk;
    std::unique_ptr<App> app;
    fs::path level;
};
Bench* g = nullptr;

void open_path_bench(benchmark::State& state) {
    for (auto _ : state) {
        // The same level each time: after the first only the Level tab
        // reloads, as when the open level is picked again.
        open_path(*g->app, g->level, g->tk.repaint_handle());
    }
}

void store_check_and_save(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(is_store_file(g->level));
        benchmark::DoNotOptimize(save_settings_file(g->app->settings).has_value());
    }
}

void merge_games_bench(benchmark::State& state) {
    for (auto _ : state) merge_games(*g->app);
    state.counters["games"] = static_cast<double>(g->app->game_statuses.size());
}

// A Steam root whose library lists 200 apps, each with its manifest and an
// install folder; among them the supported games' ids.
void fake_steam(const fs::path& root) {
    const fs::path apps = root / "steamapps";
    fs::create_directories(apps / "common");
    std::string vdf = "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + root.string() + "\"\n\t\t\"apps\"\n\t\t{\n";
    std::vector<std::uint32_t> ids = {2200, 440, 240, 220, 730, 1422450, 1172470, 7940, 10180, 42700, 311210, 328070,
                                      1238810};
    for (std::uint32_t i = 0; ids.size() < 200; ++i) ids.push_back(100000 + i);
    for (std::uint32_t id : ids) {
        vdf += fmt::format("\t\t\t\"{}\"\t\t\"1000\"\n", id);
        const std::string dir = fmt::format("app {}", id);
        fs::create_directories(apps / "common" / dir);
        std::ofstream(apps / fmt::format("appmanifest_{}.acf", id))
            << fmt::format("\"AppState\"\n{{\n\t\"appid\"\t\t\"{}\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"{}\"\n"
                           "\t\"buildid\"\t\t\"77\"\n}}\n",
                           id, dir);
    }
    vdf += "\t\t}\n\t}\n}\n";
    std::ofstream(apps / "libraryfolders.vdf") << vdf;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Bench b;
    benchhome::use_home(b.home.path());
    b.level = b.home / "big.zemt";
    {
        auto written = zemt::write_level_file(b.level, benchlevel::big_texture_level(128, 7));
        if (!written) {
            fmt::print(stderr, "bench_open: {}\n", written.error().to_string());
            return 1;
        }
    }
    fmt::print(stderr, "bench_open: the level has {} MiB\n", fs::file_size(b.level) >> 20);
    fake_steam(b.home / ".steam" / "steam");
    AppHooks hooks;
    hooks.spawn_games_scan = [](App&, Toolkit&) {};
    (void)create_app({&b.tk, false}, hooks);  // the first run writes the settings
    b.app = create_app({&b.tk, false}, hooks);
    b.app->steam_library_list = zemt::bake::games::collect_steam_libraries(zemt::bake::games::steam_roots());
    fmt::print(stderr, "bench_open: {} Steam libraries, {} apps in the first\n", b.app->steam_library_list.size(),
               b.app->steam_library_list.empty() ? 0 : b.app->steam_library_list.front().apps.size());
    g = &b;
    benchmark::RegisterBenchmark("OpenPath", open_path_bench)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("StoreCheckAndSave", store_check_and_save)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("MergeGames200Apps", merge_games_bench)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    b.app.reset();
    g = nullptr;
    return 0;
}
