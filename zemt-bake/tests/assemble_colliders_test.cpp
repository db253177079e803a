// Collision shapes of assembly: brush planes and their bounds, mesh hulls,
// patch quads, mesh colliders, the flag rules and the collider statistics.

#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

#include "zemt-bake/assemble/assemble_colliders.hpp"

namespace zemt::bake {
namespace {

// The six planes of the game-frame box x in [-1, 2], y in [-3, 4], z in [-5, 6].
std::vector<IrPlane> cube_planes() {
    return {{{1, 0, 0}, 2}, {{-1, 0, 0}, 1}, {{0, 1, 0}, 4}, {{0, -1, 0}, 3}, {{0, 0, 1}, 6}, {{0, 0, -1}, 5}};
}

IrBrush brush_of(std::vector<IrPlane> planes) {
    IrBrush b;
    b.planes = std::move(planes);
    return b;
}

const std::vector<Plane>& planes_of(const Collider& c) { return std::get<Planes>(c.shape).planes; }

TEST(PlanesCollider, BrushesAndTheirBounds) {
    struct Case {
        const char* what;
        std::vector<IrPlane> planes;
        Vec3 offset;
        bool made;
        std::size_t plane_count;
        Aabb box;
    };
    std::vector<IrPlane> twice = cube_planes();
    for (const IrPlane& p : cube_planes()) twice.push_back(p);
    std::vector<IrPlane> zero_normal = {{{1, 0, 0}, 1}, {{-1, 0, 0}, 1}, {{0, 0, 0}, 5}, {{0, 1, 0}, 1}};
    std::vector<IrPlane> nan_normal = cube_planes();
    nan_normal.insert(nan_normal.begin() + 2, IrPlane{{NAN, 0, 0}, 1});
    // Five axis planes (no upper x) and 55 slanted planes: past the 48 planes
    // the corner enumeration takes, so no bounds.
    std::vector<IrPlane> sixty = {{{-1, 0, 0}, 1}, {{0, 1, 0}, 4}, {{0, -1, 0}, 3}, {{0, 0, 1}, 6}, {{0, 0, -1}, 5}};
    for (int k = 1; k <= 55; ++k) {
        const float y = 0.01f * static_cast<float>(k);
        const float len = std::sqrt(1.0f + y * y);
        sixty.push_back({{1.0f / len, y / len, 0.0f}, 100.0f + static_cast<float>(k)});
    }
    const Case cases[] = {
        {"cube", cube_planes(), {0, 0, 0}, true, 6, {{-1, -5, -4}, {2, 6, 3}}},
        {"cube listed twice", twice, {0, 0, 0}, true, 6, {{-1, -5, -4}, {2, 6, 3}}},
        {"cube twice placed", twice, {100, 0, 0}, true, 6, {{99, -5, -4}, {102, 6, 3}}},
        {"placed on every axis", cube_planes(), {10, 20, 30}, true, 6, {{9, 15, 26}, {12, 26, 33}}},
        {"zero normal leaves three", zero_normal, {0, 0, 0}, false, 0, {}},
        {"NaN normal dropped", nan_normal, {0, 0, 0}, true, 6, {{-1, -5, -4}, {2, 6, 3}}},
        {"sixty planes without an axis side", sixty, {0, 0, 0}, false, 0, {}},
    };
    for (const Case& c : cases) {
        auto col = planes_collider(brush_of(c.planes), {}, c.offset);
        ASSERT_EQ(col.has_value(), c.made) << c.what;
        if (!col) continue;
        EXPECT_EQ(planes_of(*col).size(), c.plane_count) << c.what;
        EXPECT_EQ(col->lo, c.box.lo) << c.what;
        EXPECT_EQ(col->hi, c.box.hi) << c.what;
    }
}

TEST(PlanesCollider, CarriesBrushFieldsAndLinks) {
    IrBrush b = brush_of(cube_planes());
    b.flags = 0x40;
    b.kind = ColliderKind::Detail;
    b.material = 7;
    InstanceLinks links{3, 4, 5, 6};
    auto c = planes_collider(b, links, {0, 0, 0});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->flags, 0x40u);
    EXPECT_EQ(c->kind, ColliderKind::Detail);
    EXPECT_EQ(c->material, 7u);
    EXPECT_EQ(c->breakable, 3u);
    EXPECT_EQ(c->door, 4u);
    EXPECT_EQ(c->mover, 5u);
    EXPECT_EQ(c->gametypes, 6u);
    EXPECT_FALSE(c->source);
    EXPECT_FALSE(c->ride);
    EXPECT_FALSE(c->climb);
    EXPECT_FALSE(c->variants);
    // Planes are in level axes and placed: game +y (d 4) is level -z (d 4).
    const auto& p = planes_of(*c);
    EXPECT_EQ(p[2].normal, (Vec3{0, 0, -1}));
    EXPECT_EQ(p[2].distance, 4.0f);
}

TEST(PlanesCollider, WedgeTakesTheCornerEnumeration) {
    const float s = 1.0f / std::sqrt(2.0f);
    // x >= 0, 0 <= y <= 10, z >= 0 and x + z <= 10: six corners.
    std::vector<IrPlane> wedge = {
        {{-1, 0, 0}, 0}, {{0, 1, 0}, 10}, {{0, -1, 0}, 0}, {{0, 0, -1}, 0}, {{s, 0, s}, 10.0f * s}};
    const auto planes = clean_brush_planes(wedge, {0, 0, 0});
    ASSERT_EQ(planes.size(), 5u);
    EXPECT_FALSE(axis_plane_bounds(planes));
    auto c = planes_collider(brush_of(wedge), {}, {0, 0, 0});
    ASSERT_TRUE(c);
    const float lo[3] = {0, 0, -10}, hi[3] = {10, 10, 0};
    const float got_lo[3] = {c->lo.x, c->lo.y, c->lo.z}, got_hi[3] = {c->hi.x, c->hi.y, c->hi.z};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(got_lo[k], lo[k], 1e-4) << k;
        EXPECT_NEAR(got_hi[k], hi[k], 1e-4) << k;
    }
}

TEST(PlaneBounds, AxisPlanesAndCorners) {
    // Crossed by less than 0.001: still the axis box.
    const std::vector<Plane> thin = {{{1, 0, 0}, 1.0f},  {{-1, 0, 0}, -1.0005f}, {{0, 1, 0}, 1},
                                     {{0, -1, 0}, 1},    {{0, 0, 1}, 1},         {{0, 0, -1}, 1}};
    auto box = plane_set_bounds(thin);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->lo.x, 1.0005f);
    EXPECT_EQ(box->hi.x, 1.0f);
    // The smallest upper and largest lower bound win.
    const std::vector<Plane> two_uppers = {{{1, 0, 0}, 5}, {{2, 0, 0}, 4},  {{-1, 0, 0}, 1}, {{0, 1, 0}, 1},
                                           {{0, -1, 0}, 1}, {{0, 0, 1}, 1}, {{0, 0, -1}, 1}, {{0, 0, -1}, 3}};
    box = axis_plane_bounds(two_uppers);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->hi.x, 2.0f);
    EXPECT_EQ(box->lo.x, -1.0f);
    EXPECT_EQ(box->lo.z, -1.0f);
    // No planes, or more than 48, give no corners.
    EXPECT_FALSE(polytope_vertex_bounds({}));
    EXPECT_FALSE(polytope_vertex_bounds(std::vector<Plane>(49, Plane{{1, 0, 0}, 1})));
    // Three planes meet in one corner.
    auto corner = polytope_vertex_bounds(std::vector<Plane>{{{1, 0, 0}, 1}, {{0, 1, 0}, 2}, {{0, 0, 1}, 3}});
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->lo, (Vec3{1, 2, 3}));
    EXPECT_EQ(corner->hi, (Vec3{1, 2, 3}));
}

IrMeshHull tetra_hull() {
    IrMeshHull h;
    h.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    h.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    h.source = 2;
    h.material = 9;
    h.flags = 0x20;
    return h;
}

TEST(MeshHull, HullsAndTheirLimits) {
    auto c = build_mesh_hulls(tetra_hull(), InstanceLinks{std::nullopt, 1, std::nullopt, std::nullopt}, {10, 20, 30});
    ASSERT_TRUE(c);
    const Hull& h = std::get<Hull>(c->shape);
    EXPECT_EQ(h.loops.size(), 12u);
    EXPECT_EQ(h.loops, (std::vector<std::uint16_t>{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}));
    EXPECT_EQ(h.sizes, (std::vector<std::uint16_t>{3, 3, 3, 3}));
    EXPECT_EQ(h.points[3], (Vec3{10, 21, 30}));  // game (0, 0, 1) placed
    EXPECT_EQ(h.points[2], (Vec3{10, 20, 29}));  // game (0, 1, 0) placed
    EXPECT_EQ(c->lo, (Vec3{10, 20, 29}));
    EXPECT_EQ(c->hi, (Vec3{11, 21, 30}));
    EXPECT_EQ(c->source, 2u);
    EXPECT_EQ(c->material, 9u);
    EXPECT_EQ(c->flags, 0x20u);
    EXPECT_EQ(c->kind, ColliderKind::Mesh);
    EXPECT_EQ(c->door, 1u);

    struct Drop {
        const char* what;
        IrMeshHull hull;
    };
    IrMeshHull bad_index = tetra_hull();
    bad_index.points.resize(8, Vec3f{0, 0, 0});
    bad_index.faces[1] = {0, 1, 9};
    IrMeshHull two_index_face = tetra_hull();
    two_index_face.faces[0] = {0, 1};
    IrMeshHull three_points = tetra_hull();
    three_points.points.resize(3);
    IrMeshHull three_faces = tetra_hull();
    three_faces.faces.resize(3);
    const Drop drops[] = {{"face naming point 9 of 8", bad_index},
                          {"a face of two indices", two_index_face},
                          {"three points", three_points},
                          {"three faces", three_faces}};
    for (const Drop& d : drops) EXPECT_FALSE(build_mesh_hulls(d.hull, {}, {0, 0, 0})) << d.what;
}

TEST(MeshHull, SeventyThousandPointsBecomePlanes) {
    IrMeshHull h;
    // A cube's corners and 69992 points inside it.
    for (int i = 0; i < 8; ++i)
        h.points.push_back({i & 1 ? 4.0f : -4.0f, i & 2 ? 2.0f : -2.0f, i & 4 ? 1.0f : -1.0f});
    for (int i = 0; h.points.size() < 70000; ++i)
        h.points.push_back({static_cast<float>(i % 7) - 3.0f, static_cast<float>(i % 3) - 1.0f, 0.5f});
    h.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    h.source = 1;
    h.material = 4;
    h.flags = 0x2;
    h.kind = ColliderKind::Detail;
    auto c = build_mesh_hulls(h, {}, {0, 0, 0});
    ASSERT_TRUE(c);
    ASSERT_TRUE(std::holds_alternative<Planes>(c->shape));
    EXPECT_GE(planes_of(*c).size(), 6u);
    EXPECT_EQ(c->lo, (Vec3{-4, -1, -2}));
    EXPECT_EQ(c->hi, (Vec3{4, 1, 2}));
    EXPECT_EQ(c->source, 1u);
    EXPECT_EQ(c->material, 4u);
    EXPECT_EQ(c->flags, 0x2u);
    EXPECT_EQ(c->kind, ColliderKind::Detail);
    for (const Plane& p : planes_of(*c))
        for (const Vec3f& q : h.points)
            ASSERT_LE(p.normal.x * q[0] + p.normal.y * q[2] + p.normal.z * -q[1] - p.distance, 0.01f);
}

IrPatchQuad quad_of(float side, Vec3f normal) {
    IrPatchQuad q;
    q.corners = {Vec3f{0, 0, 0}, Vec3f{side, 0, 0}, Vec3f{side, side, 0}, Vec3f{0, side, 0}};
    q.normals = {normal, normal, normal, normal};
    q.flags = 0x100;
    return q;
}

TEST(QuadCollider, PrismBehindTheNormals) {
    struct Case {
        const char* what;
        IrPatchQuad quad;
        bool made;
        Aabb box;
    };
    IrPatchQuad cancel = quad_of(1, {0, 0, 1});
    cancel.normals[1] = cancel.normals[3] = Vec3f{0, 0, -1};
    const Case cases[] = {
        {"half a unit square", quad_of(0.5f, {0, 0, 1}), false, {}},
        // Level corners (0,0,0) (1,0,0) (1,0,-1) (0,0,-1), normal +y: the back lies at y = -4.
        {"unit square", quad_of(1, {0, 0, 1}), true, {{0, -4, -1}, {1, 0, 0}}},
        {"normals facing down", quad_of(1, {0, 0, -1}), true, {{0, 0, -1}, {1, 4, 0}}},
        // The winding normal of these corners is +y.
        {"normals cancel", cancel, true, {{0, -4, -1}, {1, 0, 0}}},
    };
    for (const Case& c : cases) {
        auto col = quad_collider(c.quad, InstanceLinks{5, std::nullopt, std::nullopt, 8}, {0, 0, 0});
        ASSERT_EQ(col.has_value(), c.made) << c.what;
        if (!col) continue;
        EXPECT_EQ(col->kind, ColliderKind::Patch) << c.what;
        EXPECT_FALSE(col->source) << c.what;
        EXPECT_FALSE(col->material) << c.what;
        EXPECT_EQ(col->flags, 0x100u) << c.what;
        EXPECT_EQ(col->breakable, 5u) << c.what;
        EXPECT_EQ(col->gametypes, 8u) << c.what;
        EXPECT_FALSE(planes_of(*col).empty()) << c.what;
        EXPECT_NEAR(col->lo.x, c.box.lo.x, 1e-5) << c.what;
        EXPECT_NEAR(col->lo.y, c.box.lo.y, 1e-5) << c.what;
        EXPECT_NEAR(col->lo.z, c.box.lo.z, 1e-5) << c.what;
        EXPECT_NEAR(col->hi.x, c.box.hi.x, 1e-5) << c.what;
        EXPECT_NEAR(col->hi.y, c.box.hi.y, 1e-5) << c.what;
        EXPECT_NEAR(col->hi.z, c.box.hi.z, 1e-5) << c.what;
    }
}

TEST(MeshCollider, PointsTriplesAndBounds) {
    IrMeshCollider m;
    m.points = {{1, 2, 3}, {0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4}};
    m.triangles = {{0, 1, 7}, {0, 1, 2}, {2, 3, 4}};
    m.flags = 0x6;
    m.material = 3;
    auto c = mesh_collider(m, InstanceLinks{1, 2, 3, 4}, {10, 20, 30});
    ASSERT_TRUE(c);
    const Mesh& mesh = std::get<Mesh>(c->shape);
    EXPECT_EQ(mesh.vertices[0], (Vec3{11, 23, 28}));
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 2, 1, 2, 4, 3}));
    EXPECT_EQ(c->lo, (Vec3{10, 20, 26}));
    EXPECT_EQ(c->hi, (Vec3{14, 24, 30}));
    EXPECT_EQ(c->kind, ColliderKind::Mesh);
    EXPECT_EQ(c->flags, 0x6u);
    EXPECT_EQ(c->material, 3u);
    EXPECT_EQ(c->breakable, 1u);
    EXPECT_EQ(c->door, 2u);
    EXPECT_EQ(c->mover, 3u);
    EXPECT_EQ(c->gametypes, 4u);
    EXPECT_FALSE(c->source);

    m.triangles = {{5, 0, 1}, {0, 9, 1}};
    EXPECT_FALSE(mesh_collider(m, {}, {0, 0, 0}));
    m.triangles.clear();
    EXPECT_FALSE(mesh_collider(m, {}, {0, 0, 0}));
}

TEST(ColliderFlags, RulesAndStatistics) {
    struct Case {
        std::uint32_t in, out;
    };
    const Case rules[] = {{64, 480}, {1, 289}, {65, 481}, {0, 0}, {2, 2}, {0x1e00, 0x1e00}};
    std::vector<Collider> cs;
    for (const Case& c : rules) {
        Collider x;
        x.flags = c.in;
        cs.push_back(x);
    }
    apply_collider_flag_rules(cs);
    for (std::size_t i = 0; i < cs.size(); ++i) EXPECT_EQ(cs[i].flags, rules[i].out) << rules[i].in;

    // Surface class 15 counts under the empty name, class 0 not at all.
    auto with = [](std::uint32_t flags, ColliderKind kind, bool breakable) {
        Collider c;
        c.flags = flags;
        c.kind = kind;
        if (breakable) c.breakable = 0;
        return c;
    };
    const std::vector<Collider> list = {
        with(15u << 9, ColliderKind::Brush, false), with(3u << 9 | 2, ColliderKind::Brush, true),
        with(3u << 9 | 4, ColliderKind::Patch, false), with(1 | 64, ColliderKind::Prop, false),
        with(6, ColliderKind::Mesh, false),          with(14u << 9, ColliderKind::Volume, false)};
    BakeStats s;
    s.surface_kinds["stale"] = 9;
    collider_statistics(list, s);
    EXPECT_EQ(s.ladder_colliders, 1u);
    EXPECT_EQ(s.water_colliders, 1u);
    EXPECT_EQ(s.breakable_colliders, 1u);
    EXPECT_EQ(s.surfaces_metal, 1u);
    EXPECT_EQ(s.surfaces_wood, 1u);
    EXPECT_EQ(s.surface_kinds, (std::map<std::string, std::uint64_t>{{"", 1}, {"grass", 2}, {"chainlink", 1}}));
    EXPECT_EQ(s.collider_kinds,
              (std::map<std::string, std::uint64_t>{{"brush", 2}, {"patch", 1}, {"prop", 1}, {"mesh", 1}, {"volume", 1}}));

    BakeStats empty;
    collider_statistics({}, empty);
    EXPECT_EQ(empty.ladder_colliders, 0u);
    EXPECT_TRUE(empty.surface_kinds.empty());
    EXPECT_TRUE(empty.collider_kinds.empty());
}

}  // namespace
}  // namespace zemt::bake
