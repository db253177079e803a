// The overlay's GPU half: kept buffers by range, the per-frame buffer's
// capacity, the groups' order, and the wireframe.

#include <gtest/gtest.h>

#include "zemt-render/tests/render_frames.hpp"
#include "zemt-render/tests/render_mirror.hpp"
#include "zemt-render/tests/render_scenes.hpp"
#include "zemt-render/tests/render_testkit.hpp"

namespace zemt::render {
namespace {

using namespace ftest;

TEST(RenderOverlay, PerFrameBufferCapacity) {
    EXPECT_EQ(overlay_capacity(1), 1024u);
    EXPECT_EQ(overlay_capacity(1024), 1024u);
    EXPECT_EQ(overlay_capacity(1025), 2048u);
    EXPECT_EQ(overlay_capacity(5000), 8192u);

    rtest::GpuLogCapture log;
    Renderer r = make_renderer();
    Target target(r.gpu, 8, 8);
    render_frame(r, nullptr, Camera{}, {}, target.name(), 8, 8);
    // An empty overlay makes no buffer.
    draw_overlay(r, nullptr, {}, {}, Overlay{}, true, target.name());
    EXPECT_FALSE(r.programs->overlay_buffer);
    Overlay o;
    o.lines.push_back({{0, 0, -10}, {1, 1, 1, 1}});
    draw_overlay(r, nullptr, {}, {}, o, false, target.name());
    ASSERT_TRUE(r.programs->overlay_buffer);
    EXPECT_EQ(r.programs->overlay_capacity, 1024u);
    EXPECT_EQ(r.programs->overlay_buffer->size, 1024u * 28);
    o.lines.resize(1025, o.lines.front());
    draw_overlay(r, nullptr, {}, {}, o, false, target.name());
    EXPECT_EQ(r.programs->overlay_capacity, 2048u);
    const auto grown = r.programs->overlay_buffer;
    o.lines.resize(10);
    draw_overlay(r, nullptr, {}, {}, o, false, target.name());
    EXPECT_EQ(r.programs->overlay_buffer, grown) << "the buffer never shrinks";
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

TEST(RenderOverlay, KeptBuffersAreDrawnByRange) {
    rtest::GpuLogCapture log;
    Renderer r = make_renderer();
    const auto errors = r.gpu.error_count();
    EXPECT_FALSE(overlay_vertex_buffer(r.gpu, {}, true));
    const std::vector<std::vector<OverlayVertex>> empty_lists(3);
    EXPECT_FALSE(overlay_vertex_buffer(r.gpu, empty_lists, false));

    // Three triangles on top, side by side across the view, in three lists.
    Camera cam;
    cam.fov_x = 90;
    const Rgba colours[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    std::vector<std::vector<OverlayVertex>> lists(4);
    for (int i = 0; i < 3; ++i) {
        const float x = -60.0f + 60.0f * i;
        lists[size_t(i)] = {{{x - 20, -20, -100}, colours[i]}, {{x + 20, -20, -100}, colours[i]},
                            {{x, 20, -100}, colours[i]}};
    }
    // List 3 stays empty: an empty range.
    auto kept = overlay_vertex_buffer(r.gpu, lists, true);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->kind, OverlayKind::Triangles);
    EXPECT_EQ(kept->size, 9u * 28);
    const std::vector<std::pair<uint32_t, uint32_t>> ranges = {{0, 3}, {3, 6}, {6, 9}, {9, 9}};
    EXPECT_EQ(kept->ranges, ranges);
    auto shared = std::make_shared<const OverlayBuffer>(std::move(*kept));

    Target target(r.gpu, 64, 32);
    const Frame f = frame_uniform(nullptr, cam, {}, 64, 32);
    auto shown = [&](const std::vector<OverlayDraw>& draws) {
        render_frame(r, nullptr, cam, {}, target.name(), 64, 32);
        draw_overlay(r, nullptr, {}, draws, Overlay{}, false, target.name());
        const Image8 img = read_image(r, target);
        std::array<bool, 3> out{};
        for (int i = 0; i < 3; ++i) {
            const auto px = pixel_of(f, 64, 32, {-60.0f + 60.0f * i, -5, -100});
            const auto c = img.at(px[0], px[1]);
            out[size_t(i)] = near_rgb(c, {int(colours[i][0] * 255), int(colours[i][1] * 255), int(colours[i][2] * 255)}, 1);
        }
        return out;
    };
    EXPECT_EQ(shown({{shared, std::nullopt, true}}), (std::array<bool, 3>{true, true, true}));
    // Ranges 0 and 2, and an index past the ranges, which is skipped.
    EXPECT_EQ(shown({{shared, std::vector<uint64_t>{2, 7, 0}, true}}), (std::array<bool, 3>{true, false, true}));
    // The same buffer in the depth-tested group: with no level nothing wrote depth, so it shows.
    EXPECT_EQ(shown({{shared, std::vector<uint64_t>{1}, false}}), (std::array<bool, 3>{false, true, false}));
    EXPECT_EQ(shown({}), (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(r.gpu.error_count(), errors);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

TEST(RenderOverlay, WireframeOutlinesTheLevel) {
    rtest::GpuLogCapture log;
    Renderer r = make_renderer();
    const auto errors = r.gpu.error_count();
    Level l;
    add_face(l, {0, 0, -100}, {0, 0, 1}, 40, add_material(l, {40, 40, 40, 255}));
    GpuScene scene = commit_scene(r, prepare_level(r.gpu.caps, std::move(l), {}));
    Target target(r.gpu, 64, 64);
    Camera cam;
    cam.fov_x = 90;
    render_frame(r, &scene, cam, {}, target.name(), 64, 64);
    const Image8 plain = read_image(r, target);
    render_frame(r, &scene, cam, {}, target.name(), 64, 64);
    draw_overlay(r, &scene, {}, {}, Overlay{}, true, target.name());
    const Image8 wired = read_image(r, target);
    // The quad's edges and diagonal turn pale blue at 30 %; its inside elsewhere stays.
    EXPECT_GT(pixels_beyond(plain, wired, 8), 40u);
    const Frame f = frame_uniform(&scene, cam, {}, 64, 64);
    const auto inside = pixel_of(f, 64, 64, {-20, 10, -100});
    EXPECT_EQ(plain.at(inside[0], inside[1]), wired.at(inside[0], inside[1]));
    EXPECT_EQ(r.gpu.error_count(), errors);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zemt::render
