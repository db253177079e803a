// The diagnostic model and index on a generated level of 2 million
// triangles and 100,000 colliders, against the reference of the same run:
// the trace world of the same colliders plus a plain copy of the vertex and
// index arrays.

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/diag_level.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/lib.hpp"
#include "zemt-trace/world.hpp"

namespace {

const zemt::benchgen::GeneratedLevel& generated() {
    static const zemt::benchgen::GeneratedLevel g = zemt::benchgen::generate_diag_level();
    return g;
}

const zemt::diag::DiagLevel& model() {
    static const zemt::diag::DiagLevel d = zemt::diag::build_diag_level(generated().level);
    return d;
}

void BM_Reference_SimWorldAndCopy(benchmark::State& state) {
    const zemt::Level& l = generated().level;
    for (auto _ : state) {
        zemt::trace::SimWorld w = zemt::trace::build_sim_world(l.sim);
        std::vector<zemt::Vertex> v(l.geometry.vertices);
        std::vector<std::uint32_t> i(l.geometry.indices);
        benchmark::DoNotOptimize(w.shared.get());
        benchmark::DoNotOptimize(v.data());
        benchmark::DoNotOptimize(i.data());
    }
    state.counters["triangles"] = static_cast<double>(l.geometry.indices.size() / 3);
    state.counters["colliders"] = static_cast<double>(l.sim.colliders.size());
}

void BM_BuildDiagLevel(benchmark::State& state) {
    const zemt::Level& l = generated().level;
    for (auto _ : state) {
        zemt::diag::DiagLevel d = zemt::diag::build_diag_level(l);
        benchmark::DoNotOptimize(d.positions.data());
    }
}

void BM_BuildDiagIndex(benchmark::State& state) {
    const zemt::diag::DiagLevel& d = model();
    for (auto _ : state) {
        zemt::diag::DiagIndex ix = zemt::diag::build_diag_index(zemt::diag::view(d), zemt::diag::mesh(d));
        benchmark::DoNotOptimize(ix.vertex_batch.data());
    }
}

void BM_BuildModelAndIndex(benchmark::State& state) {
    const zemt::Level& l = generated().level;
    for (auto _ : state) {
        zemt::diag::DiagLevel d = zemt::diag::build_diag_level(l);
        zemt::diag::DiagIndex ix = zemt::diag::build_diag_index(zemt::diag::view(d), zemt::diag::mesh(d));
        benchmark::DoNotOptimize(ix.vertex_batch.data());
    }
}

BENCHMARK(BM_Reference_SimWorldAndCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildDiagLevel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildDiagIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildModelAndIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
