// The Outliner's rows and filter for the Colliders and Surfaces of the
// diagnostics benchmarks' generated level (100,000 colliders, 2 million
// triangles), against one plain loop over the same tables formatting the
// same texts with fmt and filtering them with an ASCII lowering, in the same
// run. Each iteration builds the rows and keeps the ones the filter passes.
// Beside them, one headless window frame (the headless harness, the whole
// App frame) with each of the Selection, Problems and Outliner tabs drawn
// over the same level.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/bench_home.hpp"
#include "bench/diag_level.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/outliner_rows.hpp"
#include "zemt-app/ui/outliner_tab.hpp"
#include "zemt-app/ui/problems_tab.hpp"
#include "zemt-app/ui/selection_tab.hpp"
#include "zemt-app/view/level_index.hpp"
#include "zemt-diag/findings.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/dump.hpp"
#include "zemt-diag/props.hpp"

namespace {

using namespace zemt;
using namespace zemt::app;

struct Prepared {
    view::LevelIndex index;
    diag::Findings findings;
};

const Prepared& prepared() {
    static const Prepared* p = [] {
        auto* out = new Prepared;
        benchgen::GeneratedLevel g = benchgen::generate_diag_level();
        out->index.diag = diag::build_diag_level(g.level);
        out->index.diag_index = diag::build_diag_index(out->index.view(), out->index.mesh());
        out->index.symbols = std::move(g.symbols);
        out->findings = diag::run_checks(out->index.diag_index, out->index.view(), out->index.mesh(),
                                         &*out->index.symbols, {});
        std::fprintf(stderr, "outliner bench: %zu colliders, %zu batches, %zu triangles, %zu findings\n",
                     out->index.diag.colliders.size(), out->index.diag.batches.size(),
                     out->index.diag.indices.size() / 3, out->findings.findings.size());
        return out;
    }();
    return *p;
}

// The filter of each run: a text word and a negated tag word.
constexpr const char* kColliderFilter = "Brush -is:clip";
constexpr const char* kSurfaceFilter = "Terrain -is:blended";

std::size_t outliner(ui::OutlinerKind kind, const char* filter) {
    const Prepared& p = prepared();
    std::vector<ui::OutlinerRow> rows = ui::build_outliner_rows(p.index, &p.findings, kind);
    const std::vector<std::string> words = ui::outliner_filter_words(filter);
    std::size_t kept = 0;
    for (const ui::OutlinerRow& r : rows) kept += ui::outliner_row_matches(r, words);
    return kept;
}

// ---- the reference: one plain loop per kind ----

struct PlainRow {
    std::string name, detail;
    view::Target target;
    std::uint32_t tags = 0;  // bit per tag
};

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::unordered_set<std::uint64_t> named(const diag::Findings& f) {
    std::unordered_set<std::uint64_t> out;
    for (const auto& x : f.findings)
        for (const auto& e : x.elements) out.insert(e.bits());
    return out;
}

std::size_t plain_colliders() {
    const Prepared& p = prepared();
    const diag::DiagLevel& d = p.index.diag;
    static constexpr std::string_view kinds[] = {"brush", "detail", "patch", "prop", "mesh", "volume"};
    const auto problems = named(p.findings);
    std::vector<PlainRow> rows;
    rows.reserve(d.colliders.size());
    for (std::size_t i = 0; i < d.colliders.size(); ++i) {
        const Collider& c = d.colliders[i];
        PlainRow r;
        r.name = fmt::format("{} {}", kinds[static_cast<std::size_t>(c.kind) % 6], diag::collider_flag_names(c.flags));
        r.detail = symbols::describe_collider_part(*p.index.symbols, static_cast<std::uint32_t>(i));
        r.target = view::Target(0, static_cast<std::uint32_t>(i));
        r.tags = (c.flags & 0x59) | (c.breakable ? 0x100 : 0) | (c.door ? 0x200 : 0) |
                 (c.shape.index() >= 2 ? 0x400 : 0) | (problems.contains(diag::collider_ref(std::uint32_t(i)).bits()) ? 0x800 : 0);
        rows.push_back(std::move(r));
    }
    std::size_t kept = 0;
    for (const PlainRow& r : rows)
        kept += (ascii_lower(r.name).find("brush") != std::string::npos ||
                 ascii_lower(r.detail).find("brush") != std::string::npos) &&
                !(r.tags & 0x10);
    return kept;
}

std::size_t plain_surfaces() {
    const Prepared& p = prepared();
    const diag::DiagLevel& d = p.index.diag;
    const diag::DiagMesh mesh = p.index.mesh();
    const auto problems = named(p.findings);
    std::vector<PlainRow> rows;
    rows.reserve(d.batches.size());
    for (std::size_t i = 0; i < d.batches.size(); ++i) {
        const Batch& b = d.batches[i];
        const Material* m = b.material < d.materials.size() ? &d.materials[b.material] : nullptr;
        PlainRow r;
        r.name = m ? m->name : std::string("?");
        r.detail = fmt::format("{} tris", b.index_count / 3);
        r.target = view::Target(1, static_cast<std::uint32_t>(i));
        r.tags = (diag::batch_lightmap_spread(mesh, b) ? 1 : 2) | (m && m->kind.blend != BlendMode::Opaque ? 4 : 0) |
                 (problems.contains(diag::surface_ref(std::uint32_t(i)).bits()) ? 8 : 0);
        rows.push_back(std::move(r));
    }
    std::size_t kept = 0;
    for (const PlainRow& r : rows)
        kept += (ascii_lower(r.name).find("terrain") != std::string::npos ||
                 ascii_lower(r.detail).find("terrain") != std::string::npos) &&
                !(r.tags & 4);
    return kept;
}

void BM_OutlinerColliders(benchmark::State& state) {
    prepared();
    for (auto _ : state) benchmark::DoNotOptimize(outliner(ui::OutlinerKind::Colliders, kColliderFilter));
}
void BM_PlainColliders(benchmark::State& state) {
    prepared();
    for (auto _ : state) benchmark::DoNotOptimize(plain_colliders());
}
void BM_OutlinerSurfaces(benchmark::State& state) {
    prepared();
    for (auto _ : state) benchmark::DoNotOptimize(outliner(ui::OutlinerKind::Surfaces, kSurfaceFilter));
}
void BM_PlainSurfaces(benchmark::State& state) {
    prepared();
    for (auto _ : state) benchmark::DoNotOptimize(plain_surfaces());
}

// ---- one headless frame with a tab ----

struct Window {
    std::filesystem::path home;
    testui::UiHarness ui;
    std::unique_ptr<App> app;
    int tab = 0;
};

Window& window() {
    static Window* w = [] {
        // A home of its own: the first run writes its settings there.
        const auto home = std::filesystem::temp_directory_path() / fmt::format("zemt-bench-outliner-{}", ::getpid());
        std::filesystem::create_directories(home);
        benchhome::use_home(home);
        auto* out = new Window;
        out->home = home;
        AppHooks hooks;
        hooks.show_view = [out](App& a, Toolkit& tk) {
            if (out->tab == 0) ui::selection_tab(a, tk);
            else if (out->tab == 1) ui::problems_tab(a, tk);
            else ui::outliner_tab(a, tk);
        };
        out->app = create_app({&out->ui.toolkit(), false}, std::move(hooks));
        out->app->open_tool.reset();
        out->app->view.level_path = home / "generated.zemt";
        out->app->view.load_error = "no GPU here";
        // The index and findings shared without a copy: the bench's own live for the run.
        const Prepared& p = prepared();
        out->app->view.index = std::shared_ptr<const view::LevelIndex>(&p.index, [](const view::LevelIndex*) {});
        out->app->view.checks = std::shared_ptr<const diag::Findings>(&p.findings, [](const diag::Findings*) {});
        for (std::uint32_t i = 0; i < 30; ++i) out->app->view.selection.push_back(view::Target(0, i * 997));
        return out;
    }();
    return *w;
}

void BM_FrameTab(benchmark::State& state) {
    Window& w = window();
    w.tab = static_cast<int>(state.range(0));
    w.ui.frame(*w.app);  // the Outliner builds its list once
    for (auto _ : state) w.ui.frame(*w.app);
    state.SetLabel(w.tab == 0 ? "Selection, 30 selected" : w.tab == 1 ? "Problems" : "Outliner, Colliders");
}

BENCHMARK(BM_FrameTab)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlinerColliders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainColliders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlinerSurfaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSurfaces)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window's home goes with the run; the window itself lives to the exit.
    std::error_code ec;
    if (const char* home = std::getenv("HOME"); home && std::string_view(home).find("zemt-bench-outliner-") != std::string_view::npos)
        std::filesystem::remove_all(home, ec);
    return 0;
}
