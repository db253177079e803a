// settings.toml and progress.toml: our byte-exact writers against toml++'s own
// formatter of the same document, and our readers (toml++ parse plus the typed
// walk) against a bare toml::parse of the same text.
//   settings: 1,000 games with three extra folders each
//   progress: 100 engines (15 stages each) and 1,000 maps per engine, or 10 per
//             engine for a quick run (5 stages per map)

#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <toml++/toml.h>

#include "zemt-app/settings.hpp"
#include "zemt-app/settings_progress.hpp"

using namespace zemt::app;

namespace {

Settings many_games() {
    Settings s;
    s.output_dir = "/home/user/Documents/zemt";
    s.library = {"/srv/levels", "/mnt/more levels"};
    for (int i = 0; i < 5; ++i) s.recent.push_back("/home/user/Documents/zemt/map" + std::to_string(i) + ".zemt");
    for (int i = 0; i < 1000; ++i) {
        GameSetting g;
        g.mode = i % 2 ? GameMode::Manual : GameMode::Auto;
        g.path = "/games/library " + std::to_string(i) + "/steamapps/common/Game";
        for (int k = 0; k < 3; ++k)
            g.extra.push_back("/home/user/maps/game" + std::to_string(i) + "/extra" + std::to_string(k));
        s.games.emplace("game_" + std::to_string(i), std::move(g));
    }
    return s;
}

ProgressFile many_maps(int maps_per_engine) {
    static const char* kStages[] = {"textures", "collision", "geometry", "models", "assemble",
                                    "colliders", "probes", "skies", "sky visibility",
                                    "sun visibility", "acoustic lattice", "acoustic edges",
                                    "acoustic enclosure", "minimap", "write"};
    ProgressFile p;
    unsigned seed = 1;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 65536.0f;
    };
    for (int e = 0; e < 100; ++e) {
        std::string engine = "engine" + std::to_string(e);
        StageTimes& et = p.engines[engine];
        for (const char* s : kStages) et[s] = next();
        for (int m = 0; m < maps_per_engine; ++m) {
            StageTimes& mt = p.maps[progress_key(engine, "maps/map_" + std::to_string(m), BakePreset::Default)];
            for (int k = 0; k < 5; ++k) mt[kStages[k * 3]] = next();
        }
    }
    return p;
}

std::string formatted(const toml::table& t) {
    std::ostringstream os;
    os << toml::toml_formatter{t};
    return std::move(os).str();
}

void BM_SettingsWrite(benchmark::State& st) {
    Settings s = many_games();
    std::size_t bytes = 0;
    for (auto _ : st) {
        auto t = write_settings_toml(s);
        bytes = t->size();
        benchmark::DoNotOptimize(t);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(bytes * st.iterations()));
}

void BM_SettingsTomlFormatter(benchmark::State& st) {
    toml::table t = toml::parse(*write_settings_toml(many_games()));
    std::size_t bytes = 0;
    for (auto _ : st) {
        std::string out = formatted(t);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(bytes * st.iterations()));
}

void BM_SettingsRead(benchmark::State& st) {
    std::string text = *write_settings_toml(many_games());
    for (auto _ : st) {
        auto s = read_settings_toml(text);
        if (!s || s->games.size() != 1000) st.SkipWithError("read failed");
        benchmark::DoNotOptimize(s);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(text.size() * st.iterations()));
}

void BM_SettingsBareParse(benchmark::State& st) {
    std::string text = *write_settings_toml(many_games());
    for (auto _ : st) {
        toml::table t = toml::parse(text);
        benchmark::DoNotOptimize(t);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(text.size() * st.iterations()));
}

void BM_ProgressWrite(benchmark::State& st) {
    ProgressFile p = many_maps(static_cast<int>(st.range(0)));
    std::size_t bytes = 0;
    for (auto _ : st) {
        std::string t = write_progress_toml(p);
        bytes = t.size();
        benchmark::DoNotOptimize(t);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(bytes * st.iterations()));
}

void BM_ProgressTomlFormatter(benchmark::State& st) {
    toml::table t = toml::parse(write_progress_toml(many_maps(static_cast<int>(st.range(0)))));
    std::size_t bytes = 0;
    for (auto _ : st) {
        std::string out = formatted(t);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(bytes * st.iterations()));
}

void BM_ProgressRead(benchmark::State& st) {
    std::string text = write_progress_toml(many_maps(static_cast<int>(st.range(0))));
    for (auto _ : st) {
        auto p = read_progress_toml(text);
        if (!p || p->engines.size() != 100) st.SkipWithError("read failed");
        benchmark::DoNotOptimize(p);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(text.size() * st.iterations()));
}

void BM_ProgressBareParse(benchmark::State& st) {
    std::string text = write_progress_toml(many_maps(static_cast<int>(st.range(0))));
    for (auto _ : st) {
        toml::table t = toml::parse(text);
        benchmark::DoNotOptimize(t);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(text.size() * st.iterations()));
}

}  // namespace

BENCHMARK(BM_SettingsWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsTomlFormatter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsBareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressWrite)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressTomlFormatter)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressRead)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressBareParse)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
