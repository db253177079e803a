// Every baked level through the frame on the windowless GPU: all nineteen
// marker kinds with their tags, every collision mode and colour rule, the
// collider cells built by the real mesh job and drawn by the overlay pass.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt-app/view/name_tags.hpp"
#include "zemt-app/view/viewport.hpp"

namespace zemt::app::view {
namespace {

using namespace std::chrono_literals;

struct Frame {
    const render::Gpu& gpu;
    ViewScene& scene;
    std::shared_ptr<const LevelIndex> index;
    const diag::Findings* checks = nullptr;
    render::Camera camera;
    ViewportTexture texture;
    render::Overlay overlay;
    ColliderView colliders;
    std::vector<std::uint8_t> visibility;
    MarkerMemo memo;
    static constexpr std::uint32_t kW = 320, kH = 180;

    // Frames until the collider display has every cell in reach; the pixels.
    std::vector<std::uint8_t> run(const DebugView& o) {
        const auto services = gpu_collider_services(gpu, {});
        FrameOverlayInput in;
        in.index = index;
        in.checks = checks;
        in.options = &o;
        in.eye = {float(camera.pos[0]), float(camera.pos[1]), float(camera.pos[2])};
        in.gpu = true;
        const auto deadline = std::chrono::steady_clock::now() + 300s;
        // The upkeep until every cell in reach is cached (a build's message
        // is taken by the next upkeep), then the frame.
        std::vector<render::OverlayDraw> draws;
        for (;;) {
            draws = fill_frame_overlay(overlay, colliders, visibility, memo, in, services);
            const bool missing =
                o.colliders != CollisionMode::Off &&
                !missing_collider_cells(*index, colliders.cell_cache,
                                        collider_reach(o.radius, index->diag.colliders.size()), in.eye.x, in.eye.z)
                     .empty();
            if (!colliders.collider_build_rx && !missing) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the collider cells did not arrive";
                break;
            }
            if (colliders.collider_build_rx) std::this_thread::sleep_for(1ms);  // the build's message
        }
        ViewFrameInput fin;
        fin.renderer = &*scene.renderer;
        fin.scene = &*scene.scene;
        fin.camera = &camera;
        fin.options = {o.mode, o.exposure, o.surfaces, o.props, o.translucent, o.sky};
        fin.overlay = &overlay;
        fin.draws = draws;
        EXPECT_TRUE(render_view_frame(gpu, texture, kW, kH, fin));
        std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
        auto scope = gpu.use();
        glGetTextureImage(texture.texture.name(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(px.size()), px.data());
        return px;
    }
};

// Sampled pixels (every 4th each way) that differ from the bare frame.
std::size_t changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < Frame::kH; y += 4)
        for (std::uint32_t x = 0; x < Frame::kW; x += 4) {
            const std::size_t i = (std::size_t{y} * Frame::kW + x) * 4;
            n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        }
    return n;
}

TEST(ViewFrameReal, EveryLevelDrawsAllMarkersAndEveryColliderModeWithoutGpuErrors) {
    const auto levels = platform::testutil::baked_test_levels(2);
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked test levels (ZEMT_TEST_LEVELS)");
    const auto& gpu = render::shared_gpu();
    if (!gpu) ZEMT_NEEDS_INSTALL("no windowless GPU: " << gpu.error());
    const CollisionMode modes[3] = {CollisionMode::Edges, CollisionMode::Solids, CollisionMode::Both};
    std::size_t k = 0, showing_edges = 0;
    for (const auto& path : levels) {
        SCOPED_TRACE(path.string());
        auto rx = start_level_load(path, gpu->caps, {});
        auto up = rx.load_rx.recv_for(300s);
        ASSERT_TRUE(up && *up && (*up)->prepared) << (up && *up ? (*up)->error : "no upload");
        auto scene = commit_upload(&*gpu, std::move(*(*up)->prepared));
        ASSERT_TRUE(scene) << scene.error().to_string();
        auto ixm = rx.index_rx.recv_for(300s);
        ASSERT_TRUE(ixm && ixm->index) << (ixm ? ixm->error : "no index");
        // A finding at every spawn, so that the Problems kind has something to draw.
        diag::Findings findings;
        for (const Spawn& s : ixm->index->diag.spawns) {
            diag::Finding f("view.test", diag::Severity::Warn, "spawn");
            f.position = s.pos;
            findings.findings.push_back(f);
        }
        Frame fr{*gpu, **scene, ixm->index, &findings};
        const render::SceneFacts& facts = (*scene)->facts;
        reset_camera(fr.camera, facts.camera_poses, facts.spawn_points, facts.bounds);
        const std::uint64_t errors = gpu->error_count();

        // The level's own passes are left out (the software rasteriser of a
        // test machine takes seconds a frame on the large levels): the
        // overlay pass draws over the cleared frame.
        DebugView bare;
        bare.show.bits = 0;
        bare.surfaces = bare.props = bare.translucent = bare.sky = false;
        const auto plain = fr.run(bare);
        EXPECT_EQ(fr.overlay.vertex_count(), 0u);
        DebugView all = bare;
        all.show.bits = 0x7FFFF;
        all.labels = true;
        fr.run(all);
        EXPECT_GT(fr.overlay.vertex_count(), 0u);
        ViewTransform t;
        t.view_proj = fr.camera.view_proj(16.0 / 9.0);
        t.rect = {0, 0, float(Frame::kW), float(Frame::kH)};
        t.eye = {float(fr.camera.pos[0]), float(fr.camera.pos[1]), float(fr.camera.pos[2])};
        EXPECT_LE(name_tags(*fr.index, &findings, all.show, t).size(), kMaxNameTags);
        // Every mode, the colour rules in turn (all of them on the first level).
        for (int m = 0; m < 3; ++m) {
            const int rules = k == 0 ? 5 : 1;
            for (int r = 0; r < rules; ++r) {
                DebugView o = bare;
                o.colliders = modes[m];
                o.color_by = static_cast<ColorBy>((k + m + r) % 5);
                o.xray = (k + m) % 2 == 1;
                const auto px = fr.run(o);
                if (fr.colliders.colliders_shown > 0) {
                    EXPECT_GT(fr.colliders.cached_vertices, 0u);
                }
                if (modes[m] == CollisionMode::Edges && changed(px, plain) > 0) ++showing_edges;
            }
        }
        EXPECT_EQ(gpu->error_count(), errors) << "no \"GPU error: \" line";
        ++k;
    }
    EXPECT_GE(showing_edges * 10, k * 9) << "edges show in the sampled pixels of nine levels in ten";
}

}  // namespace
}  // namespace zemt::app::view
