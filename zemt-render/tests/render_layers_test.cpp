// Stills of layered levels: the estimate of the surfaces laid over each
// pixel (a square filling the frame is one, a square behind the camera or
// past the frame's edge none, a stack of squares its count), and a level
// stacking layers far past what real levels hold left out with one error,
// before the GPU shades any layer, while a stack below the limit is drawn as
// ever (the same bytes as its last layer alone, which wins every pixel).

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "zemt-render/stills.hpp"
#include "zemt-render/tests/render_frames.hpp"
#include "zemt-render/tests/render_scenes.hpp"
#include "zemt-render/tests/render_testkit.hpp"

namespace zemt::render {
namespace {

using namespace ftest;

// The camera at the origin looking along -z (yaw 0, pitch 0), a 90 degree
// field of view on a 4:3 frame: at distance d the frame of aspect 4:3 spans
// d x 2 across and d x 1.5 up.
CameraPose forward_pose() {
    CameraPose p;
    p.fov_x = 90;
    return p;
}

// `copies` squares of half-size `half` facing the camera at distances 100,
// 100 - 0.01, ... (each nearer than the last), of one material; copy i has
// the vertex colour 60 + 190 i / copies.
Level stacked_level(int copies, float half) {
    Level l;
    l.name() = "layers";
    const uint32_t m = add_material(l, {200, 200, 200, 255});
    for (int i = 0; i < copies; ++i) {
        add_face(l, {0, 0, -100.0f + 0.01f * float(i)}, {0, 0, 1}, half, m);
        const auto shade = uint8_t(60 + 190 * i / copies);
        auto& v = l.geometry.vertices;
        for (size_t k = v.size() - 4; k < v.size(); ++k) v[k].color = {shade, shade, shade, 255};
    }
    return l;
}

double layers_of(const Level& level, StillSize size) {
    const PreparedScene ps = prepare_level(GpuCaps{}, level, level.lighting);
    return still_layers(ps, forward_pose(), size);
}

TEST(StillsLayers, TheEstimateCountsTheSurfacesOverEachPixel) {
    const StillSize square{300, 300};  // spans 1.5 d across and up at distance d
    struct Case {
        const char* name;
        Level level;
        double layers;
    };
    Level behind = stacked_level(1, 400);
    for (Vertex& v : behind.geometry.vertices) v.pos.z = -v.pos.z;
    Level aside = stacked_level(1, 10);
    for (Vertex& v : aside.geometry.vertices) v.pos.x += 300;
    Level quarter = stacked_level(1, 25);
    for (Vertex& v : quarter.geometry.vertices) v.pos.x += 25, v.pos.y += 25;
    const std::vector<Case> cases = {
        {"a square past the frame on every side", stacked_level(1, 400), 1.0},
        {"ten of them", stacked_level(10, 400), 10.0},
        {"a square behind the camera", std::move(behind), 0.0},
        {"a square beside the frame", std::move(aside), 0.0},
        // The frame spans 150 across and up at distance 100 (an aspect of 1
        // at 90 degrees on 4:3): a 50 x 50 square in one corner of its middle.
        {"a square covering a ninth of the frame", std::move(quarter), 50.0 * 50.0 / (150.0 * 150.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(layers_of(c.level, square), c.layers, 1e-3);
    }
    // A corner that is not a finite number leaves its triangle out.
    Level broken = stacked_level(1, 400);
    broken.geometry.vertices[1].pos.x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NEAR(layers_of(broken, square), 0.5, 1e-3);
}

TEST(StillsLayers, AStackFarPastRealLevelsIsLeftOutAndOneBelowIsDrawn) {
    rtest::GpuLogCapture log;
    const Gpu& gpu = test_gpu();
    const std::array<StillSize, 2> sizes = {StillSize{96, 64}, StillSize{160, 96}};
    const CameraPose pose = forward_pose();
    // Past the limit: refused before the GPU draws a triangle.
    const Level many = stacked_level(int(kMaxStillLayers) * 2, 400);
    uint64_t drawn = 0;
    auto refused = render_stills_offscreen(gpu, many, pose, sizes, {.triangles_drawn = &drawn});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(),
              "the stills are left out: the level lays about 128 surfaces over each pixel from this pose (at most 64 are "
              "drawn)");
    EXPECT_EQ(drawn, 0u);
    // Below it: drawn, each pixel showing the nearest (last) square as the
    // level holding it alone does.
    const Level some = stacked_level(int(kMaxStillLayers) / 2, 400);
    Level last = some;
    auto& g = last.geometry;
    g.indices.erase(g.indices.begin(), g.indices.end() - 6);
    g.batches.erase(g.batches.begin(), g.batches.end() - 1);
    g.batches.back().first_index = 0;
    auto a = render_stills_offscreen(gpu, some, pose, sizes);
    auto b = render_stills_offscreen(gpu, last, pose, sizes);
    ASSERT_TRUE(a) << a.error().to_string();
    ASSERT_TRUE(b) << b.error().to_string();
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zemt::render
