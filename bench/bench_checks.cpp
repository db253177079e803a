// All sixty checks on the generated level of 2 million triangles and 100,000
// colliders: run_checks with one thread against all threads, and each pass
// on its own; the findings of the two runs are compared before timing.

#include <cstdio>
#include <cstring>

#include <benchmark/benchmark.h>

#include "bench/diag_level.hpp"
#include "platform/pool.hpp"
#include "zemt-diag/findings.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/lib.hpp"

namespace {

struct Prepared {
    zemt::benchgen::GeneratedLevel g;
    zemt::diag::DiagLevel d;
    zemt::diag::DiagIndex ix;
};

const Prepared& prepared() {
    static const Prepared* p = [] {
        auto* out = new Prepared{zemt::benchgen::generate_diag_level(), {}, {}};
        out->d = zemt::diag::build_diag_level(out->g.level);
        out->ix = zemt::diag::build_diag_index(zemt::diag::view(out->d), zemt::diag::mesh(out->d));
        // The findings must not depend on the thread count.
        zemt::diag::Findings one, all;
        platform::pool::with_threads(1, [&] {
            one = zemt::diag::run_checks(out->ix, zemt::diag::view(out->d), zemt::diag::mesh(out->d), &out->g.symbols, {});
        });
        platform::pool::with_threads(0, [&] {
            all = zemt::diag::run_checks(out->ix, zemt::diag::view(out->d), zemt::diag::mesh(out->d), &out->g.symbols, {});
        });
        bool same = one.findings.size() == all.findings.size() && one.totals == all.totals && one.dropped == all.dropped;
        for (std::size_t i = 0; same && i < one.findings.size(); ++i)
            same = one.findings[i].id == all.findings[i].id && one.findings[i].message == all.findings[i].message &&
                   one.findings[i].elements == all.findings[i].elements;
        std::fprintf(stderr, "run_checks: %zu findings kept, one thread and all threads %s\n", one.findings.size(),
                     same ? "identical" : "DIFFER");
        if (!same) std::abort();
        return out;
    }();
    return *p;
}

void BM_RunChecks(benchmark::State& state) {
    const Prepared& p = prepared();
    const unsigned threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        platform::pool::with_threads(threads, [&] {
            auto f = zemt::diag::run_checks(p.ix, zemt::diag::view(p.d), zemt::diag::mesh(p.d), &p.g.symbols, {});
            benchmark::DoNotOptimize(f.findings.data());
        });
    }
    state.counters["threads"] = threads ? threads : platform::pool::processor_count();
}

template <zemt::diag::Findings (*Pass)(const zemt::diag::DiagIndex&, const zemt::diag::DiagView&,
                                       const zemt::diag::DiagMesh&, const zemt::symbols::Symbols*,
                                       const zemt::diag::CheckOptions&)>
void BM_Pass(benchmark::State& state) {
    const Prepared& p = prepared();
    const unsigned threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        platform::pool::with_threads(threads, [&] {
            auto f = Pass(p.ix, zemt::diag::view(p.d), zemt::diag::mesh(p.d), &p.g.symbols, {});
            benchmark::DoNotOptimize(f.findings.data());
        });
    }
}

BENCHMARK(BM_RunChecks)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pass<zemt::diag::collider_pass>)->Name("BM_Pass1_Colliders")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pass<zemt::diag::check_surfaces>)->Name("BM_Pass2_Surfaces")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pass<zemt::diag::check_gameplay>)->Name("BM_Pass3_Gameplay")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pass<zemt::diag::check_content>)->Name("BM_Pass4_Content")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
