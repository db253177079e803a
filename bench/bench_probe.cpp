// The probe with its defaults on the largest baked test level
// (ZEMT_TEST_LEVELS), against what it is built on: opening and loading the
// level, the diagnostic view, its index and the check run.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/testing.hpp"
#include "zemt-bake/probe/probe.hpp"
#include "zemt-diag/findings.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/lib.hpp"
#include "zemt/level_read.hpp"
#include "zemt/resolve.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& level_path() {
    static const fs::path p = [] {
        fs::path best;
        std::uintmax_t size = 0;
        for (const fs::path& l : platform::testutil::baked_test_levels()) {
            std::error_code ec;
            const auto n = fs::file_size(l, ec);
            if (!ec && n > size) size = n, best = l;
        }
        if (best.empty()) {
            std::fprintf(stderr, "ZEMT_TEST_LEVELS names no baked levels: run the levels tests first\n");
            std::exit(1);
        }
        std::fprintf(stderr, "level: %s\n", best.string().c_str());
        return best;
    }();
    return p;
}

void BM_RunProbe(benchmark::State& state) {
    const fs::path& path = level_path();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto r = zemt::bake::run_probe(path, zemt::bake::default_probe_settings(),
                                       [&](std::string_view t) { bytes += t.size(); });
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        benchmark::DoNotOptimize(r);
    }
    benchmark::DoNotOptimize(bytes);
}

void BM_LoadAndCheck(benchmark::State& state) {
    const fs::path& path = level_path();
    for (auto _ : state) {
        auto file = zemt::open_level_with_stores(path, {});
        if (!file) state.SkipWithError(file.error().to_string().c_str());
        auto level = zemt::load_level(*file);
        if (!level) state.SkipWithError(level.error().to_string().c_str());
        const zemt::diag::DiagLevel d = zemt::diag::build_diag_level(*level);
        const zemt::diag::DiagIndex ix = zemt::diag::build_diag_index(zemt::diag::view(d), zemt::diag::mesh(d));
        auto f = zemt::diag::run_checks(ix, zemt::diag::view(d), zemt::diag::mesh(d), nullptr, {});
        benchmark::DoNotOptimize(f.findings.data());
    }
}

BENCHMARK(BM_RunProbe)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadAndCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
