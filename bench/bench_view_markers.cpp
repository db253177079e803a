// The view's markers and collider meshes on the largest baked test level
// (ZEMT_TEST_LEVELS; the mesh build falls back to a generated level of 4,000
// colliders, the frames need a baked one). render_view_frame at 1280 x 720 on
// the windowless GPU with all nineteen marker kinds and their name tags,
// against the same frame with no marker kind, in the same run (each frame
// waited for with glFinish); the markers' CPU part alone (overlay and tags);
// build_collider_meshes of every cell against planes_to_faces and
// unique_face_edges of the same colliders, on the same pool.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include <benchmark/benchmark.h>

#include "bench/diag_level.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-app/view/highlights.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt-app/view/name_tags.hpp"
#include "zemt-app/view/viewport.hpp"
#include "zemt-trace/polytope.hpp"

namespace {

namespace view = zemt::app::view;
using namespace std::chrono_literals;

std::optional<std::filesystem::path> largest_level() {
    std::optional<std::filesystem::path> largest;
    std::uintmax_t best = 0;
    for (const auto& p : platform::testutil::baked_test_levels()) {
        std::error_code ec;
        const auto n = std::filesystem::file_size(p, ec);
        if (!ec && n > best) best = n, largest = p;
    }
    return largest;
}

struct Setup {
    std::shared_ptr<const view::LevelIndex> index;
    std::shared_ptr<zemt::app::ViewScene> scene;  // none without a GPU or a baked level
    zemt::render::Camera camera;
    zemt::diag::Findings findings;
    std::string source;
};

const Setup& setup() {
    static const Setup s = [] {
        Setup s;
        const auto& gpu = zemt::render::shared_gpu();
        if (auto path = largest_level()) {
            auto rx = view::start_level_load(*path, gpu ? gpu->caps : zemt::render::GpuCaps{}, {});
            auto up = rx.load_rx.recv_for(600s);
            if (up && *up && (*up)->prepared && gpu) {
                if (auto sc = view::commit_upload(&*gpu, std::move(*(*up)->prepared))) s.scene = *sc;
            }
            if (auto m = rx.index_rx.recv_for(600s); m && m->index) {
                s.index = m->index;
                s.source = path->filename().string();
            }
        }
        if (!s.index) {
            zemt::benchgen::DiagLevelSize size;
            size.tiles = 5;
            size.quads = 35;
            size.colliders = 4000;
            size.entities = 400;
            zemt::Level l = zemt::benchgen::generate_diag_level(size).level;
            auto ix = std::make_shared<view::LevelIndex>();
            ix->diag = zemt::diag::build_diag_level(l);
            ix->diag_index = zemt::diag::build_diag_index(zemt::diag::view(ix->diag), zemt::diag::mesh(ix->diag));
            ix->collider_cells = view::collider_cells(ix->diag.colliders);
            s.index = ix;
            s.source = "generated";
        }
        if (s.scene) {
            const auto& f = s.scene->facts;
            view::reset_camera(s.camera, f.camera_poses, f.spawn_points, f.bounds);
        }
        for (const zemt::Spawn& sp : s.index->diag.spawns) {
            zemt::diag::Finding f("bench.spawn", zemt::diag::Severity::Warn, "spawn");
            f.position = sp.pos;
            s.findings.findings.push_back(f);
        }
        std::fprintf(stderr, "level: %s, %zu colliders in %zu cells\n", s.source.c_str(),
                     s.index->diag.colliders.size(), s.index->collider_cells.size());
        return s;
    }();
    return s;
}

zemt::app::DebugView options(bool markers) {
    zemt::app::DebugView o;
    o.show.bits = markers ? 0x7FFFFu : 0u;
    o.labels = markers;
    return o;
}

struct FrameState {
    view::ViewportTexture texture;
    zemt::render::Overlay overlay;
    view::ColliderView colliders;
    std::vector<std::uint8_t> visibility;
    view::MarkerMemo memo;
};

// One frame as the panel makes it: overlay, tags, render, submit; waited for.
void frame(const Setup& s, FrameState& st, const zemt::app::DebugView& o, benchmark::State& state) {
    const auto& gpu = *zemt::render::shared_gpu();
    view::FrameOverlayInput in;
    in.index = s.index;
    in.checks = &s.findings;
    in.options = &o;
    in.eye = {float(s.camera.pos[0]), float(s.camera.pos[1]), float(s.camera.pos[2])};
    in.gpu = true;
    const auto draws = view::fill_frame_overlay(st.overlay, st.colliders, st.visibility, st.memo, in, {});
    if (o.labels) {
        view::ViewTransform t;
        t.view_proj = s.camera.view_proj(1280.0 / 720.0);
        t.rect = {0, 0, 1280, 720};
        t.eye = in.eye;
        benchmark::DoNotOptimize(view::name_tags(*s.index, &s.findings, o.show, t));
    }
    view::ViewFrameInput fin;
    fin.renderer = &*s.scene->renderer;
    fin.scene = &*s.scene->scene;
    fin.camera = &s.camera;
    fin.overlay = &st.overlay;
    fin.draws = draws;
    if (!view::render_view_frame(gpu, st.texture, 1280, 720, fin)) state.SkipWithError("nothing rendered");
    auto scope = gpu.use();
    glFinish();
}

void run_frames(benchmark::State& state, bool markers) {
    const Setup& s = setup();
    if (!s.scene || !s.scene->renderer) {
        state.SkipWithError("needs a baked level and the windowless GPU");
        return;
    }
    FrameState st;
    const auto o = options(markers);
    frame(s, st, o, state);  // the texture and the first overlay buffer
    for (auto _ : state) frame(s, st, o, state);
    state.counters["overlay_vertices"] = double(st.overlay.vertex_count());
    state.SetLabel(s.source);
}

void BM_Reference_FrameWithoutMarkers(benchmark::State& state) { run_frames(state, false); }
void BM_FrameWithAllMarkersAndTags(benchmark::State& state) { run_frames(state, true); }

// The markers' CPU part: the overlay lists and the tags of a frame.
void BM_MarkersCpu(benchmark::State& state) {
    const Setup& s = setup();
    FrameState st;
    const auto o = options(true);
    view::MarkerInput in;
    in.index = s.index.get();
    in.checks = &s.findings;
    in.show = o.show;
    in.eye = {float(s.camera.pos[0]), float(s.camera.pos[1]), float(s.camera.pos[2])};
    view::ViewTransform t;
    t.view_proj = s.camera.view_proj(1280.0 / 720.0);
    t.rect = {0, 0, 1280, 720};
    t.eye = in.eye;
    for (auto _ : state) {
        st.overlay.clear();
        view::push_markers(st.overlay, in, &st.memo, s.index);
        view::push_selection_highlights(st.overlay, *s.index, &s.findings, {}, std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(view::name_tags(*s.index, &s.findings, o.show, t));
    }
    state.counters["overlay_vertices"] = double(st.overlay.vertex_count());
    state.SetLabel(s.source);
}

std::vector<view::CellKey> every_cell(const view::LevelIndex& ix) {
    std::vector<view::CellKey> out;
    for (const auto& [k, rows] : ix.collider_cells) out.push_back(k);
    return out;
}

void BM_BuildColliderMeshes(benchmark::State& state) {
    const Setup& s = setup();
    const auto cells = every_cell(*s.index);
    const std::vector<std::uint8_t> shown(s.index->diag.colliders.size(), 1);
    std::uint64_t vertices = 0;
    for (auto _ : state) {
        auto out = view::build_collider_meshes(*s.index, shown, zemt::app::CollisionMode::Both,
                                               zemt::app::ColorBy::Flags, cells);
        vertices = 0;
        for (const auto& c : out) vertices += c.vertex_count();
        benchmark::DoNotOptimize(out);
    }
    state.counters["vertices"] = double(vertices);
    state.SetLabel(s.source);
}

// The faces and unique edges of the same colliders, cell by cell on the pool.
void BM_Reference_PlanesToFacesAndEdges(benchmark::State& state) {
    const Setup& s = setup();
    const auto cells = every_cell(*s.index);
    const auto& world = s.index->diag_index.world;
    for (auto _ : state) {
        auto out = platform::pool::map<std::size_t>(cells.size(), [&](std::size_t k) {
            std::size_t n = 0;
            for (const std::uint32_t row : s.index->collider_cells.at(cells[k])) {
                const auto* c = view::world_collider(world, row);
                if (!c) continue;
                if (const auto* p = std::get_if<zemt::trace::SimPlanes>(&c->shape)) {
                    const auto faces = zemt::trace::planes_to_faces(p->planes);
                    n += faces.size() + zemt::trace::unique_face_edges(faces).size();
                }
            }
            return n;
        });
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(s.source);
}

}  // namespace

BENCHMARK(BM_Reference_FrameWithoutMarkers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameWithAllMarkersAndTags)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MarkersCpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reference_PlanesToFacesAndEdges)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildColliderMeshes)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
