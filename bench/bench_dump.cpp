// The text dump of each scope on the generated level of 2 million triangles
// and 100,000 colliders with its check findings: map, problems, near the
// first spawn (from its eye, looking along -z) and a selection of 100
// colliders, 100 surfaces and every spawn. Each against its reference in the
// same run: fmt::format_to writing as many bytes as that scope's dump, plus
// one plain pass over the colliders, the batches and the findings.
//
// With ZEMT_BENCH_DUMP_DIR set, each scope's text is also written once to
// dump_<scope>.txt there, so that two builds' dumps can be compared byte for
// byte.

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/diag_level.hpp"
#include "zemt-diag/dump.hpp"
#include "zemt-diag/findings.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/lib.hpp"

namespace {

using namespace zemt;
using namespace zemt::diag;

struct Prepared {
    benchgen::GeneratedLevel g;
    DiagLevel d;
    DiagIndex ix;
    Findings findings;
    DumpFacts facts;
    std::vector<ElementRef> selection;
};

const Prepared& prepared() {
    static const Prepared* p = [] {
        auto* out = new Prepared{benchgen::generate_diag_level(), {}, {}, {}, {}, {}};
        out->d = build_diag_level(out->g.level);
        out->ix = build_diag_index(view(out->d), mesh(out->d));
        out->findings = run_checks(out->ix, view(out->d), mesh(out->d), &out->g.symbols, {});
        out->facts.name = out->d.name;
        out->facts.id = "generated";
        out->facts.origin = "file";
        out->facts.symbols = "matches";
        for (std::uint32_t i = 0; i < 100; ++i) {
            out->selection.push_back(collider_ref(i * 997 % static_cast<std::uint32_t>(out->d.colliders.size())));
            out->selection.push_back(surface_ref(i % static_cast<std::uint32_t>(out->d.batches.size())));
        }
        for (std::uint32_t i = 0; i < out->d.spawns.size(); ++i) out->selection.push_back(spawn_ref(i));
        std::fprintf(stderr, "dump bench: %zu colliders, %zu batches, %zu findings\n", out->d.colliders.size(),
                     out->d.batches.size(), out->findings.findings.size());
        return out;
    }();
    return *p;
}

DumpScope scope_of(int which, const Prepared& p) {
    switch (which) {
        case 0: return DumpMap{};
        case 1: return DumpProblems{};
        case 2: {
            const Vec3 s = p.d.spawns.empty() ? Vec3{} : p.d.spawns[0].pos;
            return DumpNear{true, {s.x, s.y + 50, s.z}, std::nullopt};
        }
        default: return DumpSelection{p.selection};
    }
}

std::string dump(const Prepared& p, int which) {
    const DiagView v = view(p.d);
    const DiagMesh m = mesh(p.d);
    const DumpScope scope = scope_of(which, p);
    std::optional<Vec3> eye, dir;
    if (const auto* n = std::get_if<DumpNear>(&scope)) {
        eye = n->centre;
        dir = Vec3{0, 0, -1};
    }
    const DumpContext ctx{eye, dir, p.facts, p.findings, p.ix};
    return write_dump(scope, v, m, &p.g.symbols, ctx, DumpOptions{});
}

const char* const kNames[] = {"map", "problems", "near", "selection"};

void BM_Dump(benchmark::State& state) {
    const Prepared& p = prepared();
    const int which = static_cast<int>(state.range(0));
    if (const char* dir = std::getenv("ZEMT_BENCH_DUMP_DIR"))
        std::ofstream(std::string(dir) + "/dump_" + kNames[which] + ".txt", std::ios::binary) << dump(p, which);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = dump(p, which);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The reference: as many bytes formatted as the scope's dump holds, and one
// plain pass over the colliders, batches and findings.
void BM_Reference(benchmark::State& state) {
    const Prepared& p = prepared();
    const std::size_t target = dump(p, static_cast<int>(state.range(0))).size();
    for (auto _ : state) {
        std::string out;
        out.reserve(target + 256);
        std::uint32_t i = 0;
        while (out.size() < target) {
            fmt::format_to(std::back_inserter(out), "C{}  planes{}  {:.0f}x{:.0f}x{:.0f} at {:.1f}  flags {} [{:#x}]\n", i,
                           i % 7, 12.5f * static_cast<float>(i % 13), 3.25f, 64.0f, 0.5f * static_cast<float>(i),
                           "concrete", i);
            ++i;
        }
        double sum = 0;
        for (const Collider& c : p.d.colliders) sum += c.lo.x + c.hi.y;
        for (const Batch& b : p.d.batches) sum += b.index_count;
        for (const Finding& f : p.findings.findings) sum += static_cast<double>(f.message.size() + f.elements.size());
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(out.data());
    }
}

void register_all() {
    for (int s = 0; s < 4; ++s) {
        benchmark::RegisterBenchmark((std::string("BM_Dump/") + kNames[s]).c_str(), BM_Dump)
            ->Arg(s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_Reference/") + kNames[s]).c_str(), BM_Reference)
            ->Arg(s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

const int kRegistered = (register_all(), 0);

}  // namespace
BENCHMARK_MAIN();
