// Placement and brush helpers: placement matrices, the brush walk of a
// brush model (cycles and shared children), breakable boxes, collision
// triangle corners, brush planes and mesh hulls.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/cpu_time.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/iw/placement.hpp"
#include "zemt-bake/iw/props.hpp"
#include "zemt-bake/tests/iw_collision_triangles.hpp"

namespace iw = zemt::bake::iw;
using zemt::bake::Vec3f;

namespace {

std::vector<std::byte> cmodels_with_leaf_nodes(std::vector<std::int32_t> nodes) {
    std::vector<std::byte> out(nodes.size() * iw::kIwCmodelBytes);
    for (std::size_t i = 0; i < nodes.size(); ++i)
        std::memcpy(out.data() + i * iw::kIwCmodelBytes + iw::kIwCmodelLeafBrushNode, &nodes[i], 4);
    return out;
}

}  // namespace

TEST(IwPlacement, TransformsFromStoredAxes) {
    // det = 2e-12 passes, 0.5e-12 does not.
    const auto kept = iw::model_transform_from_axis({1, 2, 3}, {1e-4f, 0, 0, 0, 1e-4f, 0, 0, 0, 2e-4f});
    ASSERT_TRUE(kept);
    EXPECT_FALSE(iw::model_transform_from_axis({0, 0, 0}, {1e-4f, 0, 0, 0, 1e-4f, 0, 0, 0, 0.5e-4f}));
    EXPECT_FALSE(iw::model_transform_from_axis({0, 0, 0}, {NAN, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_FALSE(iw::model_transform_from_axis({0, 0, 0}, {INFINITY, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_FALSE(iw::model_transform_from_axis({0, 0, 0}, {1, 0, 0, 2, 0, 0, 0, 0, 1}));

    const auto half = iw::model_transform_from_axis({5, 6, 7}, {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f});
    ASSERT_TRUE(half);
    EXPECT_EQ(half->scale, 2.0f);
    EXPECT_EQ(half->origin, (Vec3f{5, 6, 7}));
    EXPECT_EQ(half->rotation, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));

    // A quarter turn about z: the inverse is the transpose.
    const auto turn = iw::model_transform_from_axis({0, 0, 0}, {0, 1, 0, -1, 0, 0, 0, 0, 1});
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->scale, 1.0f);
    EXPECT_EQ(turn->rotation, (std::array<float, 9>{0, -1, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(IwPlacement, BrushesOfABrushModel) {
    const std::vector<std::uint16_t> a = {7, 3}, b = {3, 9};
    // Node 0 leads to 1 and 2, both leaves; node 3 to 4 and back to 3.
    const std::vector<iw::IwLeafBrushNode> nodes = {
        {{}, {1, 2}}, {a, {0, 0}}, {b, {0, 0}}, {{}, {1, 0}}, {{}, {-1, 0}}, {a, {}}};
    const auto cm = cmodels_with_leaf_nodes({0, 3, -5, 99});
    const iw::IwClipMapView clip{cm, nodes};
    EXPECT_EQ(iw::submodel_brushes(clip, 0), (std::vector<std::uint64_t>{3, 7, 9}));
    EXPECT_TRUE(iw::submodel_brushes(clip, 1).empty());  // a cycle of inner nodes
    EXPECT_EQ(iw::submodel_brushes(clip, 2), (std::vector<std::uint64_t>{3, 7, 9}));  // node -5 counts as 0
    EXPECT_TRUE(iw::submodel_brushes(clip, 3).empty());  // past the node list
    EXPECT_TRUE(iw::submodel_brushes(clip, 4).empty());  // no such model
}

TEST(IwPlacement, SharedChildrenAreWalkedOnce) {
    // 64 levels, each node's two children both leading to the next level's
    // one node: every path reaches the leaf, 2^63 of them.
    const std::vector<std::uint16_t> leaf = {42};
    std::vector<iw::IwLeafBrushNode> nodes;
    for (int i = 0; i < 64; ++i) nodes.push_back({{}, {1, 1}});
    nodes.push_back({leaf, {}});
    const auto cm = cmodels_with_leaf_nodes({0});
    const double cpu0 = platform::process_cpu_seconds().value();  // every thread's, whatever the machine's load
    EXPECT_EQ(iw::submodel_brushes({cm, nodes}, 0), (std::vector<std::uint64_t>{42}));
    EXPECT_LT(platform::process_cpu_seconds().value() - cpu0, 5.0);
    // One level deeper the leaf lies at depth 65 and is cut off.
    nodes.insert(nodes.begin(), iw::IwLeafBrushNode{{}, {1, 1}});
    EXPECT_TRUE(iw::submodel_brushes({cm, nodes}, 0).empty());
}

TEST(IwPlacement, BrushModelsOfSixtyEightByteRecords) {
    // Modern Warfare 2's brush models are 68 bytes, the node still at byte 64.
    const std::vector<std::uint16_t> a = {5}, b = {8, 6};
    const std::vector<iw::IwLeafBrushNode> nodes = {{a, {}}, {b, {}}};
    std::vector<std::byte> cm(2 * 68);
    const std::int32_t second = 1;
    std::memcpy(cm.data() + 68 + 64, &second, 4);
    const iw::IwClipMapView clip{cm, nodes, 68};
    EXPECT_EQ(iw::submodel_brushes(clip, 0), (std::vector<std::uint64_t>{5}));
    EXPECT_EQ(iw::submodel_brushes(clip, 1), (std::vector<std::uint64_t>{6, 8}));
    EXPECT_TRUE(iw::submodel_brushes(clip, 2).empty());
    // Read as 72-byte records the 136 bytes hold one model.
    EXPECT_TRUE(iw::submodel_brushes({cm, nodes}, 1).empty());
}

TEST(IwPlacement, ModelReferenceNumbers) {
    struct Case {
        std::string_view text;
        char marker;
        std::optional<std::uint64_t> number;
    };
    const Case cases[] = {
        {"*3", '*', 3},        {"*+3", '*', 3},        {"*", '*', std::nullopt},  {"*+", '*', std::nullopt},
        {"*3a", '*', std::nullopt}, {"*-3", '*', std::nullopt}, {"?3", '?', 3},    {"?3", '*', std::nullopt},
        {"?", '?', std::nullopt},   {"?a", '?', std::nullopt},  {"", '*', std::nullopt},
        {"*18446744073709551615", '*', UINT64_MAX}, {"*18446744073709551616", '*', std::nullopt},
        {" *3", '*', std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(iw::model_reference_number(c.text, c.marker), c.number) << c.text;
}

TEST(IwPlacement, BreakableBoxes) {
    const std::array<float, 9> turn = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    const auto b = iw::placed_box_bounds("com_glass_pane", {0, 0, 0}, {10, 2, 4}, {100, 0, 0}, turn, 50);
    ASSERT_TRUE(b);
    // Local x runs along game y, local y along game -x; then (x, z, -y).
    EXPECT_EQ(b->lo, (zemt::Vec3{98, 0, -10}));
    EXPECT_EQ(b->hi, (zemt::Vec3{100, 4, 0}));
    EXPECT_EQ(b->health, 50u);
    EXPECT_EQ(b->kind, zemt::BreakableKind::Glass);
    const auto other = iw::placed_box_bounds("com_widget", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, turn, 1);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->kind, zemt::BreakableKind::Other);
    EXPECT_FALSE(iw::placed_box_bounds("com_glass", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, turn, 0));
}

TEST(IwPlacement, CollisionTriangleCorners) {
    // Plane z = 5, x = -1 + s, y = 2 + t: corners (-1, 2, 5), (0, 2, 5), (-1, 3, 5).
    const auto p = iw::uv_frame_points({0, 0, 1, 5, 1, 0, 0, -1, 0, 1, 0, 2});
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[0], (Vec3f{-1, 2, 5}));
    EXPECT_EQ((*p)[1], (Vec3f{0, 2, 5}));
    EXPECT_EQ((*p)[2], (Vec3f{-1, 3, 5}));
    EXPECT_FALSE(iw::uv_frame_points({0, 0, 1, 5, 1, 0, 0, 0, 2, 0, 0, 0}));
}

TEST(IwPlacement, BrushPlanes) {
    const std::vector<iw::IwBrushSide> sides = {{{1, 0, 0}, 1}, {{0, 1, 0}, 2}, {{0, 0, 1}, 3}};
    iw::IwBrush brush{1, 0xFFFFFFFFull, {-1, -2, -3}, {4, 5, 6}};
    const auto planes = iw::brush_planes_with_axial_bevels(sides, brush, {10, 0, 0});
    ASSERT_EQ(planes.size(), 8u);
    EXPECT_EQ(planes[0], (zemt::bake::IrPlane{{-1, 0, 0}, -9}));
    EXPECT_EQ(planes[1], (zemt::bake::IrPlane{{1, 0, 0}, 14}));
    EXPECT_EQ(planes[4], (zemt::bake::IrPlane{{0, 0, -1}, 3}));
    EXPECT_EQ(planes[6], (zemt::bake::IrPlane{{0, 1, 0}, 2}));
    EXPECT_EQ(planes[7], (zemt::bake::IrPlane{{0, 0, 1}, 3}));
    // The reservation follows the sides there are, not the count claimed.
    EXPECT_LE(planes.capacity(), 16u);
    brush.side_count = 0;
    EXPECT_EQ(iw::brush_planes_with_axial_bevels(sides, brush, {0, 0, 0}).size(), 6u);
    brush.first_side = 9, brush.side_count = 4;
    EXPECT_EQ(iw::brush_planes_with_axial_bevels(sides, brush, {0, 0, 0}).size(), 6u);
}

TEST(IwPlacement, HullsOfAMesh) {
    // A 64 x 64 floor of two triangles: one flat piece, extruded.
    std::vector<Vec3f> v = {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}};
    const auto hulls = iw::hulls_from_mesh(v, {{0, 1, 2}, {0, 2, 3}}, 16, zemt::ColliderKind::Mesh);
    ASSERT_EQ(hulls.size(), 1u);
    EXPECT_EQ(hulls[0].flags, 16u);
    EXPECT_EQ(hulls[0].points.size(), 8u);
    EXPECT_TRUE(iw::hulls_from_mesh(v, {}, 0, zemt::ColliderKind::Mesh).empty());
    EXPECT_TRUE(iw::hulls_from_mesh(v, {{0, 1, 9}}, 0, zemt::ColliderKind::Mesh).empty());
}

TEST(IwPlacement, HullsOfManyPiecesKeepTheirOrderOnAnyThreadCount) {
    // 1,100 squares (more than two runs of pieces), each its own plane 4
    // units above the last, given highest first: the hulls come in plane
    // order, lowest first, whatever the pool's size.
    constexpr std::uint32_t kSquares = 1100;
    std::vector<Vec3f> v;
    std::vector<zemt::bake::SoupTriangle> t;
    for (std::uint32_t k = kSquares; k-- > 0;) {
        const float x = static_cast<float>(k % 40) * 100, y = static_cast<float>(k / 40) * 100, z = 4.0f * static_cast<float>(k);
        const auto b = static_cast<std::uint32_t>(v.size());
        v.insert(v.end(), {{x, y, z}, {x + 64, y, z}, {x + 64, y + 64, z}, {x, y + 64, z}});
        t.push_back({b, b + 1, b + 2});
        t.push_back({b, b + 2, b + 3});
    }
    std::vector<zemt::bake::IrMeshHull> one, eight;
    platform::pool::with_threads(1, [&] { one = iw::hulls_from_mesh(v, t, 16, zemt::ColliderKind::Patch); });
    platform::pool::with_threads(8, [&] { eight = iw::hulls_from_mesh(v, t, 16, zemt::ColliderKind::Patch); });
    ASSERT_EQ(one.size(), kSquares);
    for (std::uint32_t k = 0; k < kSquares; ++k) {
        ASSERT_EQ(one[k].points.size(), 8u) << k;
        EXPECT_EQ(one[k].points[0][2], 4.0f * static_cast<float>(k)) << k;
    }
    EXPECT_EQ(one, eight);
}

// The games' hull rules apart: a box bound that is not a number rejects
// every corner under one rule and none under the other; the rest of the
// build is the same (a 40-unit box, wood, one hull of its 8 corners).
TEST(IwPlacement, ModelHullsUnderEachGamesRules) {
    const std::vector<std::uint8_t> box = iwtest::plane_form(iwtest::box_triangles({0, 0, 0}, {40, 40, 40}));
    struct Case {
        const char* what;
        iw::HullRules rules;
        float min_x;
        std::uint64_t rebuilt, rejected;
        std::size_t hulls;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"box, bound test by range", {.nan_bound_rejects = true}, 0, 12, 0, 1},
        {"box, bound test by passing", {.nan_bound_rejects = false}, 0, 12, 0, 1},
        {"NaN bound, by range", {.nan_bound_rejects = true}, nan, 0, 12, 0},
        {"NaN bound, by passing", {.nan_bound_rejects = false}, nan, 12, 0, 1},
    };
    for (const Case& c : cases) {
        const iw::CollisionSurfaceView surface{box, {c.min_x, 0, 0}, {40, 40, 40}, 1, 21u << 20};
        iw::IwModelCache cache;
        const std::vector<zemt::bake::IrMeshHull> hulls = iw::build_collision_hulls({&surface, 1}, c.rules, cache);
        EXPECT_EQ(cache.tris_rebuilt, c.rebuilt) << c.what;
        EXPECT_EQ(cache.tris_rejected, c.rejected) << c.what;
        ASSERT_EQ(hulls.size(), c.hulls) << c.what;
        if (c.hulls) {
            EXPECT_EQ(hulls[0].points.size(), 8u) << c.what;
            EXPECT_EQ(hulls[0].flags, 4u) << c.what;
        }
    }
}
