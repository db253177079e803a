// The view's picks on the largest baked test level (ZEMT_TEST_LEVELS; else a
// generated level of about 60,000 triangles and 4,000 colliders): hover and
// click picks over 64 x 36 pointer positions at 16 yaws from the first
// spawn, against the references of the same run on the same rays: trace_ray
// alone (for the hover pick) and trace_ray, pick_batch and pick_prop (for
// the click pick).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/diag_level.hpp"
#include "platform/testing.hpp"
#include "zemt-app/view/camera_input.hpp"
#include "zemt-app/view/level_index.hpp"
#include "zemt-app/view/pick.hpp"
#include "zemt-diag/props.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt/level_read.hpp"

namespace {

namespace view = zemt::app::view;

struct Setup {
    view::LevelIndex index;
    std::vector<view::Ray> rays;
    std::vector<std::uint8_t> visible;
    zemt::app::DebugView options;
    std::string source;
};

view::LevelIndex generated_index() {
    zemt::benchgen::DiagLevelSize size;
    size.tiles = 5;
    size.quads = 35;  // 2 x 35^2 x 25 = 61,250 triangles
    size.colliders = 4000;
    size.entities = 400;
    zemt::Level l = zemt::benchgen::generate_diag_level(size).level;
    view::LevelIndex ix;
    ix.diag = zemt::diag::build_diag_level(l);
    ix.diag_index = zemt::diag::build_diag_index(zemt::diag::view(ix.diag), zemt::diag::mesh(ix.diag));
    for (const zemt::Entity& e : l.entities) ix.entity_origins.push_back({});
    ix.markers = view::marker_boxes(l, ix.entity_origins);
    return ix;
}

const Setup& setup() {
    static const Setup s = [] {
        Setup s;
        auto levels = platform::testutil::baked_test_levels();
        std::optional<std::filesystem::path> largest;
        std::uintmax_t best = 0;
        for (const auto& p : levels) {
            std::error_code ec;
            const auto n = std::filesystem::file_size(p, ec);
            if (!ec && n > best) best = n, largest = p;
        }
        bool loaded = false;
        if (largest) {
            auto file = zemt::LevelFile::open(*largest);
            if (file) {
                if (auto ix = view::index_level(*largest, *file)) {
                    s.index = std::move(*ix);
                    s.source = largest->filename().string();
                    loaded = true;
                }
            }
        }
        if (!loaded) {
            s.index = generated_index();
            s.source = "generated";
        }
        const auto& d = s.index.diag;
        zemt::render::Camera cam;
        if (!d.spawns.empty()) cam.pos = {d.spawns[0].pos.x, d.spawns[0].pos.y + 50.0, d.spawns[0].pos.z};
        for (int k = 0; k < 16; ++k) {
            cam.yaw = 22.5 * k;
            view::ViewTransform t;
            t.view_proj = cam.view_proj(64.0 / 36.0);
            t.inverse = zemt::render::mat4_inverse(t.view_proj);
            t.rect = {0, 0, 64, 36};
            t.eye = {float(cam.pos[0]), float(cam.pos[1]), float(cam.pos[2])};
            for (int y = 0; y < 36; ++y)
                for (int x = 0; x < 64; ++x) s.rays.push_back(view::pointer_ray(t, x + 0.5f, y + 0.5f));
        }
        s.visible.assign(d.colliders.size(), 1);
        s.options.colliders = zemt::app::CollisionMode::Edges;
        s.options.show.bits = ~0u;
        std::printf("picking on %s: %zu colliders, %zu triangles, %zu markers, %zu rays\n", s.source.c_str(),
                    d.colliders.size(), d.indices.size() / 3, s.index.markers.size(), s.rays.size());
        return s;
    }();
    return s;
}

void per_ray(benchmark::State& state, std::size_t n) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_Reference_TraceRay(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state)
        for (const view::Ray& r : s.rays)
            benchmark::DoNotOptimize(zemt::trace::trace_ray(s.index.diag_index.world, r.origin, r.dir, 65536.0f));
    per_ray(state, s.rays.size());
}

void BM_HoverPick(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state)
        for (const view::Ray& r : s.rays)
            benchmark::DoNotOptimize(view::trace_pick(s.index, s.options, s.visible, nullptr, r.origin, r.dir, true));
    per_ray(state, s.rays.size());
}

void BM_Reference_TraceRayBatchProp(benchmark::State& state) {
    const Setup& s = setup();
    const auto mesh = s.index.mesh();
    for (auto _ : state)
        for (const view::Ray& r : s.rays) {
            benchmark::DoNotOptimize(zemt::trace::trace_ray(s.index.diag_index.world, r.origin, r.dir, 65536.0f));
            benchmark::DoNotOptimize(zemt::diag::pick_batch(mesh, s.index.diag.batches, r.origin, r.dir, 65536.0f));
            benchmark::DoNotOptimize(zemt::diag::pick_prop(s.index.diag.props, r.origin, r.dir, 65536.0f));
        }
    per_ray(state, s.rays.size());
}

void BM_ClickPick(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state)
        for (const view::Ray& r : s.rays)
            benchmark::DoNotOptimize(view::trace_pick(s.index, s.options, s.visible, nullptr, r.origin, r.dir, false));
    per_ray(state, s.rays.size());
}

}  // namespace

BENCHMARK(BM_Reference_TraceRay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HoverPick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reference_TraceRayBatchProp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClickPick)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
