#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures.hpp"

namespace zemt::trace {
namespace {

using testing::box_brush;
using testing::floor_mesh;
using testing::mesh_collider;
using testing::world_of;

constexpr float skin = 0.03125f;
const Vec3 player{16, 28, 16};

Collider floor_brush(std::uint32_t flags = 0) { return box_brush({-500, -10, -500}, {500, 0, 500}, flags); }

void expect_vec(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(TraceSweep, BoxDroppedOnAFloorStopsOneSkinAbove) {
    for (Walk walk : {Walk::Auto, Walk::Grids, Walk::Everything}) {
        const SimWorld w = world_of({floor_brush()});
        const TraceHit hit = trace_box(w, player, {0, 100, 0}, {0, -100, 0}, skin, walk);
        EXPECT_FALSE(hit.start_solid);
        ASSERT_TRUE(hit.normal.has_value());
        EXPECT_EQ(*hit.normal, (Vec3{0, 1, 0}));
        EXPECT_EQ(hit.collider, std::optional<std::uint32_t>(0));
        EXPECT_NEAR(hit.end.y, skin, 1e-5);
        EXPECT_NEAR(hit.fraction, (100.0f - skin) / 200.0f, 1e-6);

        const auto ray = trace_ray(w, {3, 100, 4}, {0, -7, 0}, 200, walk);
        ASSERT_TRUE(ray.has_value());
        expect_vec(ray->point, {3, 0, 4}, 1e-5f);
        EXPECT_EQ(ray->normal, (Vec3{0, 1, 0}));
        EXPECT_NEAR(ray->distance, 100.0f, 1e-4);
        EXPECT_EQ(ray->collider, std::optional<std::uint32_t>(0));
    }
}

TEST(TraceSweep, BoxOnTheFloorFaceStartsSolidOneSkinAboveMovesFreely) {
    const SimWorld w = world_of({floor_brush()});
    const TraceHit on = trace_box(w, player, {0, 0, 0}, {0, 0, 0}, skin);
    EXPECT_TRUE(on.start_solid);
    EXPECT_EQ(on.fraction, 0.0f);

    const TraceHit up = trace_box(w, player, {0, skin, 0}, {0, 50, 0}, skin);
    EXPECT_FALSE(up.start_solid);
    EXPECT_EQ(up.fraction, 1.0f);
    EXPECT_EQ(up.end, (Vec3{0, 50, 0}));

    const TraceHit down = trace_box(w, player, {0, skin, 0}, {0, -50, 0}, skin);
    EXPECT_FALSE(down.start_solid);
    EXPECT_EQ(down.fraction, 0.0f);
    EXPECT_EQ(down.normal, std::optional<Vec3>(Vec3{0, 1, 0}));
}

TEST(TraceSweep, StartInsideReportsTheNearestPlaneToLeaveThrough) {
    const SimWorld w = world_of({box_brush({0, 0, 0}, {100, 100, 100})});
    const TraceHit hit = trace_box(w, {1, 1, 1}, {95, 49, 50}, {10, 49, 50}, skin);
    EXPECT_TRUE(hit.start_solid);
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_EQ(hit.end, (Vec3{95, 49, 50}));
    EXPECT_EQ(hit.normal, std::optional<Vec3>(Vec3{1, 0, 0}));
    EXPECT_EQ(hit.collider, std::optional<std::uint32_t>(0));

    // A ray starting inside stops at once.
    const auto ray = trace_ray(w, {50, 50, 3}, {1, 0, 0}, 500);
    ASSERT_TRUE(ray.has_value());
    EXPECT_EQ(ray->distance, 0.0f);
    EXPECT_EQ(ray->normal, (Vec3{0, 0, -1}));
}

TEST(TraceSweep, PassThroughRules) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        bool stops_ray;
        bool stops_box;
    };
    const Case cases[] = {
        {"solid", 0, true, true},
        {"shootthrough", collider_flag::shootthrough, false, true},
        {"playerthrough", collider_flag::playerthrough, true, false},
        {"water", collider_flag::water, false, false},
        {"projectilethrough", collider_flag::projectilethrough, true, true},
    };
    for (const Case& c : cases) {
        const SimWorld w = world_of({floor_brush(c.flags)});
        EXPECT_EQ(trace_ray(w, {0, 100, 0}, {0, -1, 0}, 200).has_value(), c.stops_ray) << c.name;
        EXPECT_EQ(trace_box(w, player, {0, 100, 0}, {0, -100, 0}, skin).fraction < 1.0f, c.stops_box) << c.name;
    }
}

TEST(TraceSweep, VariantAndGameTypeFilters) {
    Collider only2 = floor_brush();
    only2.variants = 2;
    Collider not1 = floor_brush();
    not1.variants_not = 1;
    Collider team = floor_brush();
    team.gametypes = game_type::team_deathmatch;
    struct Case {
        const char* name;
        const Collider* collider;
        std::uint32_t mask;
        std::optional<std::uint32_t> gametype;
        bool hit;
    };
    const Case cases[] = {
        {"variants, default mask", &only2, 0, {}, false},
        {"variants, other bit", &only2, 1, {}, false},
        {"variants, shared bit", &only2, 3, {}, true},
        {"variants_not, default mask", &not1, 0, {}, true},
        {"variants_not, shared bit", &not1, 1, {}, false},
        {"gametypes, no filter", &team, 0, {}, true},
        {"gametypes, matching", &team, 0, game_type::team_deathmatch | game_type::bomb, true},
        {"gametypes, other", &team, 0, game_type::free_for_all, false},
    };
    for (const Case& c : cases) {
        SimWorld w = world_of({*c.collider});
        w.variant_mask = c.mask;
        w.gametype = c.gametype;
        EXPECT_EQ(trace_ray(w, {0, 100, 0}, {0, -1, 0}, 200).has_value(), c.hit) << c.name;
        EXPECT_EQ(trace_box(w, player, {0, 100, 0}, {0, -100, 0}, skin).fraction < 1.0f, c.hit) << c.name;
    }
}

// Small boxes far from the origin, so that a world's walk pays off through
// the grids (the everywhere list first, then the cells).
std::vector<Collider> with_far_boxes(std::vector<Collider> cs) {
    for (int i = 0; i < 400; ++i) {
        const float x = 3000.0f + 20.0f * static_cast<float>(i % 20), z = 3000.0f + 20.0f * static_cast<float>(i / 20);
        cs.push_back(box_brush({x, 0, z}, {x + 4, 4, z + 4}));
    }
    return cs;
}

TEST(TraceSweep, ExactTiesFollowTheRulesOfEachSweep) {
    // Collider 1 is a door: the grid walk visits it first, from the
    // everywhere list; the walk over every collider visits collider 0 first.
    Collider mesh_door = mesh_collider(floor_mesh({-100, 0, -100}, 200, 2, 0));
    mesh_door.door = 0;
    const SimWorld meshes = world_of(with_far_boxes({mesh_collider(floor_mesh({-100, 0, -100}, 200, 2, 0)), mesh_door}));
    ASSERT_TRUE(grids_pay_off(meshes.shared->index, {1, 100, 1}, {1, -100, 1}, splat(1), meshes.collider_count()));
    struct Case {
        Walk walk;
        std::uint32_t ray;  // a ray keeps the first of two hits at one fraction
        std::uint32_t box;  // a box swept into a mesh gives a tie to the lower index
    };
    for (const Case c : {Case{Walk::Auto, 1, 0}, Case{Walk::Grids, 1, 0}, Case{Walk::Everything, 0, 0}}) {
        const auto ray = trace_ray(meshes, {1, 100, 1}, {0, -1, 0}, 200, c.walk);
        ASSERT_TRUE(ray.has_value());
        EXPECT_EQ(ray->collider, std::optional<std::uint32_t>(c.ray)) << static_cast<int>(c.walk);
        EXPECT_EQ(ray->distance, 100.0f);
        const TraceHit hit = trace_box(meshes, player, {0, 100, 0}, {0, -100, 0}, skin, c.walk);
        EXPECT_EQ(hit.collider, std::optional<std::uint32_t>(c.box)) << static_cast<int>(c.walk);
    }

    // Two Planes floors: the clipper gives an exact tie to the lower index
    // whatever the order, for a box and for a ray.
    Collider door = floor_brush();
    door.door = 0;
    const SimWorld brushes = world_of(with_far_boxes({floor_brush(), door}));
    for (Walk walk : {Walk::Auto, Walk::Grids, Walk::Everything}) {
        EXPECT_EQ(trace_box(brushes, player, {0, 100, 0}, {0, -100, 0}, skin, walk).collider,
                  std::optional<std::uint32_t>(0));
        const auto ray = trace_ray(brushes, {1, 100, 1}, {0, -1, 0}, 200, walk);
        ASSERT_TRUE(ray.has_value());
        EXPECT_EQ(ray->collider, std::optional<std::uint32_t>(0));
    }

    // Two instances of one model at one pose: an instance needs a strictly
    // smaller fraction, so the first visited keeps a tie, box or ray.
    CollisionModel model;
    model.mesh = floor_mesh({-100, 0, -100}, 200, 2, 0);
    Collider placed;
    placed.shape = Instance{0, {}, {}, {1, 1, 1}};
    placed.lo = {-100, -1, -100};
    placed.hi = {100, 1, 100};
    Collider placed_door = placed;
    placed_door.door = 0;
    const SimWorld instances = world_of(with_far_boxes({placed, placed_door}), {model});
    for (const Case c : {Case{Walk::Grids, 1, 1}, Case{Walk::Everything, 0, 0}}) {
        const auto ray = trace_ray(instances, {1, 100, 1}, {0, -1, 0}, 200, c.walk);
        ASSERT_TRUE(ray.has_value());
        EXPECT_EQ(ray->collider, std::optional<std::uint32_t>(c.ray)) << static_cast<int>(c.walk);
        const TraceHit hit = trace_box(instances, player, {0, 100, 0}, {0, -100, 0}, skin, c.walk);
        EXPECT_EQ(hit.collider, std::optional<std::uint32_t>(c.box)) << static_cast<int>(c.walk);
    }
}

TEST(TraceSweep, AnInstanceStartedInsideTakesTheHitWhateverItHeld) {
    // The box starts inside brush 0 and inside the floor of instance 1: the
    // brush supplies its normal first, then the instance takes the hit.
    CollisionModel model;
    model.mesh = floor_mesh({-100, 0, -100}, 200, 2, 0);
    Collider placed;
    placed.shape = Instance{0, {}, {}, {1, 1, 1}};
    placed.lo = {-100, -1, -100};
    placed.hi = {100, 1, 100};
    const SimWorld w = world_of({box_brush({-50, -50, -50}, {50, 50, 50}), placed}, {model});
    for (Walk walk : {Walk::Grids, Walk::Everything}) {
        const TraceHit hit = trace_box(w, {1, 1, 1}, {0, -1, 0}, {30, -1, 0}, skin, walk);
        EXPECT_TRUE(hit.start_solid);
        EXPECT_EQ(hit.fraction, 0.0f);
        EXPECT_EQ(hit.collider, std::optional<std::uint32_t>(1));
    }
}

TEST(TraceSweep, AClipperTieLeavesStartSolidAsItWas) {
    // A hit that already started inside (fraction 0, collider 5); a box one
    // half skin above a floor brush and moving into it enters at fraction 0:
    // the lower index takes the normal and the collider, start_solid stays.
    const std::vector<Plane> planes = testing::box_planes({-100, -10, -100}, {100, 0, 100});
    TraceHit hit;
    hit.start_solid = true;
    hit.fraction = 0.0f;
    hit.collider = 5;
    sweep_planes(planes, 2, {1, 1, 1}, {0, 1 + skin / 2, 0}, {0, -20, 0}, skin, hit);
    EXPECT_TRUE(hit.start_solid);
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_EQ(hit.collider, std::optional<std::uint32_t>(2));
    EXPECT_EQ(hit.normal, std::optional<Vec3>(Vec3{0, 1, 0}));
    // A higher index does not take it.
    sweep_planes(planes, 3, {1, 1, 1}, {0, 1 + skin / 2, 0}, {0, -20, 0}, skin, hit);
    EXPECT_EQ(hit.collider, std::optional<std::uint32_t>(2));
}

TEST(TraceSweep, TheQueryBoxAloneDropsColliders) {
    // A brush without planes whose box the moving box never reaches, though
    // the box lies inside the query box on every axis: it is swept, and a
    // brush without planes is solid wherever it is swept.
    Collider c;
    c.shape = Planes{};
    c.lo = {80, 0, 0};
    c.hi = {90, 10, 10};
    const SimWorld w = world_of({c});
    for (Walk walk : {Walk::Auto, Walk::Grids, Walk::Everything}) {
        const TraceHit hit = trace_box(w, {1, 1, 1}, {0, 4, 0}, {100, 4, 100}, skin, walk);
        EXPECT_TRUE(hit.start_solid);
        EXPECT_EQ(hit.fraction, 0.0f);
        EXPECT_FALSE(hit.normal.has_value());
        EXPECT_FALSE(hit.collider.has_value());
    }
}

TEST(TraceSweep, AMeshWithAnInfiniteVertexHasTheZeroBox) {
    // The vertex at infinity makes the mesh bounds the zero box: a ray or a
    // box aimed at its floor far from the origin misses, with or without the tree.
    Mesh m = floor_mesh({100, 0, 100}, 10, 12, 0);  // 288 triangles: a tree and a grid
    Mesh with_inf = m;
    with_inf.vertices.push_back({std::numeric_limits<float>::infinity(), 0, 0});
    for (const Mesh* mesh : {&m, &with_inf}) {
        Collider c;
        c.shape = *mesh;
        c.lo = {100, -1, 100};
        c.hi = {110, 1, 110};
        const SimWorld w = world_of({c});
        const bool finite_mesh = mesh == &m;
        EXPECT_EQ(trace_ray(w, {105, 10, 105}, {0, -1, 0}, 20).has_value(), finite_mesh);
        EXPECT_EQ(trace_box(w, {1, 1, 1}, {105, 10, 105}, {105, -10, 105}, skin).fraction < 1.0f, finite_mesh);
    }
    // Near the origin the zero box lets the sweep through to the triangles.
    Mesh near = floor_mesh({-5, 0, -5}, 10, 12, 0);
    near.vertices.push_back({std::numeric_limits<float>::infinity(), 0, 0});
    Collider c;
    c.shape = near;
    c.lo = {-5, -1, -5};
    c.hi = {5, 1, 5};
    const SimWorld w = world_of({c});
    EXPECT_TRUE(trace_ray(w, {0.3f, 0.5f, 0.2f}, {0, -1, 0}, 20).has_value());
}

TEST(TraceSweep, StartInsideSeveralCollidersTheLowestIndexSuppliesTheNormal) {
    Collider door = box_brush({0, 0, 0}, {100, 100, 100});
    door.door = 0;
    // Collider 0: the box is nearest the -x side; collider 1 (visited first): nearest +z.
    const SimWorld w = world_of({box_brush({40, 0, 0}, {200, 100, 100}), door});
    for (Walk walk : {Walk::Grids, Walk::Everything}) {
        const TraceHit hit = trace_box(w, {1, 1, 1}, {45, 40, 95}, {45, 40, 10}, skin, walk);
        EXPECT_TRUE(hit.start_solid);
        EXPECT_EQ(hit.collider, std::optional<std::uint32_t>(0));
        EXPECT_EQ(hit.normal, std::optional<Vec3>(Vec3{-1, 0, 0}));
    }
}

TEST(TraceSweep, BrushWithoutPlanesIsSolidInItsBox) {
    Collider c;
    c.shape = Planes{};
    c.lo = {0, 0, 0};
    c.hi = {10, 10, 10};
    const SimWorld w = world_of({c});
    const TraceHit hit = trace_box(w, {1, 1, 1}, {-50, 2, 5}, {50, 2, 5}, skin);
    EXPECT_TRUE(hit.start_solid);
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_FALSE(hit.normal.has_value());
    EXPECT_FALSE(trace_ray(w, {-50, 5, 5}, {1, 0, 0}, 100).has_value()) << "a hit without a normal is no RayHit";
    EXPECT_EQ(trace_box(w, {1, 1, 1}, {-50, 50, 5}, {50, 50, 5}, skin).fraction, 1.0f) << "outside its box";
}

TEST(TraceSweep, RayDirections) {
    const SimWorld w = world_of({floor_brush()});
    EXPECT_FALSE(trace_ray(w, {0, 100, 0}, {0, 0, 0}, 200).has_value());
    EXPECT_FALSE(trace_ray(w, {0, 100, 0}, {0, std::nanf(""), 0}, 200).has_value());
    EXPECT_FALSE(trace_ray(w, {0, 100, 0}, {0, 1e-30f, 0}, 200).has_value());
    EXPECT_TRUE(trace_ray(w, {0, 100, 0}, {0, -1e-10f, 0}, 200).has_value());
    EXPECT_FALSE(trace_ray(w, {0, 100, 0}, {0, -1, 0}, 99).has_value()) << "too short";
}

TEST(TraceSweep, RayAgainstMeshTriangles) {
    Mesh m = floor_mesh({0, 0, 0}, 10, 1, 0);
    const SimWorld w = world_of({mesh_collider(m)});
    // Through the shared diagonal of the two triangles.
    const auto edge = trace_ray(w, {5, 10, 5}, {0, -1, 0}, 20);
    ASSERT_TRUE(edge.has_value());
    EXPECT_NEAR(edge->distance, 10.0f, 1e-5);
    EXPECT_EQ(edge->normal, (Vec3{0, 1, 0}));
    // Triangles are two-sided; the normal faces the ray.
    const auto below = trace_ray(w, {2, -10, 7}, {0, 1, 0}, 20);
    ASSERT_TRUE(below.has_value());
    EXPECT_EQ(below->normal, (Vec3{0, -1, 0}));
    // A ray in the triangles' plane does not hit them.
    EXPECT_FALSE(trace_ray(w, {-5, 0, 5}, {1, 0, 0}, 20).has_value());

    // A triangle naming a vertex beyond the list is never tested; the others still are.
    m.indices[1] = 999;
    const SimWorld broken = world_of({mesh_collider(m)});
    EXPECT_FALSE(trace_ray(broken, {2, 10, 2}, {0, -1, 0}, 20).has_value());
    EXPECT_TRUE(trace_ray(broken, {8, 10, 8}, {0, -1, 0}, 20).has_value());
}

TEST(TraceSweep, BoxAgainstMeshStopsLikeABrush) {
    const SimWorld mesh = world_of({mesh_collider(floor_mesh({-200, 0, -200}, 400, 8, 0))});
    const SimWorld brush = world_of({box_brush({-200, -10, -200}, {200, 0, 200})});
    const TraceHit a = trace_box(mesh, player, {3, 100, 5}, {3, -100, 5}, skin);
    const TraceHit b = trace_box(brush, player, {3, 100, 5}, {3, -100, 5}, skin);
    EXPECT_NEAR(a.fraction, b.fraction, 1e-6);
    EXPECT_EQ(a.normal, std::optional<Vec3>(Vec3{0, 1, 0}));
    // Sideways into the mesh's edge the triangle brushes' bevels stop it too.
    const TraceHit side = trace_box(mesh, {4, 4, 4}, {-300, -2, 0}, {0, -2, 0}, skin);
    EXPECT_LT(side.fraction, 1.0f);
    EXPECT_NEAR(side.end.x, -204.0f - skin, 1e-3);
    EXPECT_EQ(side.normal, std::optional<Vec3>(Vec3{-1, 0, 0}));
}

TEST(TraceSweep, Instances) {
    CollisionModel model;
    model.mesh = floor_mesh({0, 1, 0}, 10, 2, 1);  // a 10 x 10 floor at height 1
    auto instance = [](Vec3 pos, Quat rot, Vec3 scale) {
        Collider c;
        c.shape = Instance{0, pos, rot, scale};
        c.lo = {-100, -100, -100};
        c.hi = {100, 100, 100};
        return c;
    };
    // Scaled by 2 it stops a box where a mesh twice the size does.
    const SimWorld scaled = world_of({instance({}, {}, {2, 2, 2})}, {model});
    const SimWorld big = world_of({mesh_collider(floor_mesh({0, 0, 0}, 20, 2, 2))});
    const TraceHit a = trace_box(scaled, {2, 2, 2}, {10, 50, 10}, {10, -50, 10}, skin);
    const TraceHit b = trace_box(big, {2, 2, 2}, {10, 50, 10}, {10, -50, 10}, skin);
    ASSERT_LT(b.fraction, 1.0f);
    EXPECT_NEAR(a.fraction, b.fraction, 1e-6);
    expect_vec(a.end, b.end);
    ASSERT_TRUE(a.normal.has_value());
    expect_vec(*a.normal, *b.normal, 1e-6f);

    // Turned a quarter about z, the floor becomes a wall at x = -1 facing the ray.
    const float r = std::sqrt(0.5f);
    const SimWorld wall = world_of({instance({}, {0, 0, r * 3, r * 3}, {1, 1, 1})}, {model});
    const auto ray = trace_ray(wall, {-50, 5, 5}, {1, 0, 0}, 100);
    ASSERT_TRUE(ray.has_value());
    EXPECT_NEAR(ray->distance, 49.0f, 1e-4);
    expect_vec(ray->normal, {-1, 0, 0}, 1e-6f);
    EXPECT_EQ(ray->collider, std::optional<std::uint32_t>(0));

    // A zero (or negative, or not finite) scale component is never hit.
    for (Vec3 s : {Vec3{1, 0, 1}, Vec3{1, -1, 1}, Vec3{1, std::nanf(""), 1}}) {
        const SimWorld flat = world_of({instance({}, {}, s)}, {model});
        EXPECT_FALSE(trace_ray(flat, {5, 50, 5}, {0, -1, 0}, 100).has_value());
        EXPECT_EQ(trace_box(flat, {1, 1, 1}, {5, 50, 5}, {5, -50, 5}, skin).fraction, 1.0f);
    }
    // A pose with a zero rotation is left out of the world instead of sweeping not-a-number.
    const SimWorld upright = world_of({instance({}, {}, {1, 1, 1})}, {model});
    EXPECT_TRUE(trace_box(upright, {1, 1, 1}, {5, 0, 5}, {5, 0, 5}, skin).start_solid);
    const SimWorld zero_rot = world_of({instance({}, {0, 0, 0, 0}, {1, 1, 1})}, {model});
    EXPECT_FALSE(trace_box(zero_rot, {1, 1, 1}, {5, 0, 5}, {5, 0, 5}, skin).start_solid);
}

TEST(TraceSweep, NormalToWorld) {
    const float r = std::sqrt(0.5f);
    expect_vec(normal_to_world({0, r, 0, r}, {1, 1, 1}, {1, 0, 0}), {0, 0, -1}, 1e-6f);
    // Under a squashing scale the normal tilts towards the squashed axis.
    expect_vec(normal_to_world({}, {1, 0.5f, 1}, {0, std::sqrt(0.5f), std::sqrt(0.5f)}),
               Vec3{0, 2, 1} / std::sqrt(5.0f), 1e-6f);
    EXPECT_EQ(normal_to_world({}, {1, 1, 1}, {0, 0, 0}), (Vec3{}));
}

}  // namespace
}  // namespace zemt::trace
