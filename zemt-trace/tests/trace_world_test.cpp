#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "fixtures.hpp"

namespace zemt::trace {
namespace {

using testing::box_brush;
using testing::box_hull;
using testing::mesh_collider;
using testing::strip_mesh;
using testing::world_of;

bool contains(const std::vector<std::uint32_t>& v, std::uint32_t x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}
bool in_grid(const SimGrid& g, std::uint32_t x) { return contains(g.entries, x); }

TEST(TraceWorld, MeshGridStartsAt128Triangles) {
    const SimMesh small = sim_mesh_from_mesh(strip_mesh(127));
    EXPECT_EQ(small.indices.size(), 381u);
    EXPECT_FALSE(small.grid.has_value());

    const SimMesh big = sim_mesh_from_mesh(strip_mesh(128));
    ASSERT_TRUE(big.grid.has_value());
    EXPECT_EQ(big.grid->counts, (std::array<std::int32_t, 3>{4, 4, 4}));
    EXPECT_EQ(big.grid->starts.size(), 65u);
    EXPECT_EQ(big.min, (Vec3{0, 0, 0}));
    EXPECT_EQ(big.max, (Vec3{127 * 4 + 3, 0, 3}));
    // Every triangle is listed, ascending within each cell.
    std::vector<bool> seen(128, false);
    for (std::size_t c = 0; c + 1 < big.grid->starts.size(); ++c) {
        for (std::uint32_t k = big.grid->starts[c]; k < big.grid->starts[c + 1]; ++k) {
            seen[big.grid->triangles[k]] = true;
            if (k > big.grid->starts[c]) {
                EXPECT_LT(big.grid->triangles[k - 1], big.grid->triangles[k]);
            }
        }
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
    // Points outside the mesh land in its border cells; not-a-number lands in cell 0.
    EXPECT_EQ(mesh_grid_cell(big, *big.grid, {-1e30f, 5, 1e30f}), (std::array<std::int32_t, 3>{0, 3, 3}));
    EXPECT_EQ(mesh_grid_cell(big, *big.grid, {std::nanf(""), 0, 0})[0], 0);
}

TEST(TraceWorld, MeshBoundsOfInfiniteVerticesAreTheZeroBox) {
    Mesh m = strip_mesh(2);
    m.vertices[1].x = std::numeric_limits<float>::infinity();
    const SimMesh s = sim_mesh_from_mesh(m);
    EXPECT_EQ(s.min, (Vec3{}));
    EXPECT_EQ(s.max, (Vec3{}));
    EXPECT_EQ(sim_mesh_from_mesh(Mesh{}).max, (Vec3{}));
}

TEST(TraceWorld, BinsCollidersBySize) {
    std::vector<Collider> cs;
    cs.push_back(box_brush({0, 0, 0}, {4096, 10, 10}));    // 0: fine
    cs.push_back(box_brush({0, 0, 0}, {65536, 10, 10}));   // 1: coarse
    cs.push_back(box_brush({0, 0, 0}, {65537, 10, 10}));   // 2: everywhere
    Collider door = box_brush({0, 0, 0}, {8, 8, 8});       // 3: door, everywhere however small
    door.door = 0;
    cs.push_back(door);
    cs.push_back(box_brush({0, std::nanf(""), 0}, {8, 8, 8}));  // 4: not a number
    cs.push_back(box_brush({10, 10, 10}, {20, 20, 20}));  // 5: fine
    const SimWorld w = world_of(cs);
    const SimIndex& ix = w.shared->index;
    EXPECT_TRUE(in_grid(ix.fine, 0));
    EXPECT_TRUE(in_grid(ix.fine, 5));
    EXPECT_TRUE(in_grid(ix.coarse, 1));
    EXPECT_EQ(ix.everywhere, (std::vector<std::uint32_t>{2, 3, 4}));
    for (std::uint32_t i : {2u, 3u, 4u}) {
        EXPECT_FALSE(in_grid(ix.fine, i));
        EXPECT_FALSE(in_grid(ix.coarse, i));
    }
    EXPECT_EQ(ix.coarse.cell, 4096.0f);
    // Only the door has a private copy.
    EXPECT_EQ(w.copies.size(), 1u);
    EXPECT_EQ(w.shared->slots[3], 0u);
    EXPECT_EQ(w.shared->slots[0], no_slot);
}

TEST(TraceWorld, ColliderCoveringTooManyCellsGoesEverywhere) {
    std::vector<Collider> cs;
    // Many small colliders keep the fine cell small; one 1024-unit cube then
    // covers 17 x 17 x 17 cells.
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            const float x = i * 100.0f, z = j * 100.0f;
            for (int k = 0; k < 10; ++k) cs.push_back(box_brush({x, 0, z}, {x + 1, 1, z + 1}));
        }
    cs.push_back(box_brush({0, 0, 0}, {1024, 1024, 1024}));
    const auto last = static_cast<std::uint32_t>(cs.size() - 1);
    const SimWorld w = world_of(cs);
    const SimIndex& ix = w.shared->index;
    EXPECT_EQ(ix.fine.cell, 64.0f) << "refinement stops at 64 units";
    EXPECT_EQ(ix.everywhere, (std::vector<std::uint32_t>{last}));
    EXPECT_FALSE(in_grid(ix.fine, last));
    EXPECT_TRUE(ix.fine.unplaced.empty());
}

TEST(TraceWorld, SpreadOutGridGrowsItsCell) {
    std::vector<Collider> cs{box_brush({0, 0, 0}, {10, 10, 10}), box_brush({1e6f, 1e6f, 1e6f}, {1e6f + 10, 1e6f + 10, 1e6f + 10})};
    const SimWorld w = world_of(cs);
    const SimGrid& g = w.shared->index.fine;
    const std::int64_t cells = static_cast<std::int64_t>(g.nx) * g.ny * g.nz;
    EXPECT_LE(cells, max_grid_cells);
    EXPECT_GT(g.cell, 256.0f);
    // The cell is 256 grown by factors of 1.5.
    float c = 256.0f;
    while (c < g.cell) c *= 1.5f;
    EXPECT_EQ(c, g.cell);
    EXPECT_TRUE(in_grid(g, 0));
    EXPECT_TRUE(in_grid(g, 1));
}

TEST(TraceWorld, UpsideDownBoxIsStillBinned) {
    std::vector<Collider> cs{box_brush({0, 0, 0}, {10, 10, 10}), box_brush({100, 0, 0}, {110, 10, 10})};
    std::swap(cs[1].lo, cs[1].hi);
    const SimWorld w = world_of(cs);
    EXPECT_TRUE(in_grid(w.shared->index.fine, 1));
}

TEST(TraceWorld, GridEntriesAreBounded) {
    std::vector<SimCollider> cs(3);
    for (int i = 0; i < 3; ++i) {
        cs[i].lo = {0, 0, 0};
        cs[i].hi = {100, 100, 0};  // 2 x 2 x 1 cells of 64
    }
    const std::vector<std::uint32_t> list{0, 1, 2};
    const SimGrid g = fill_sim_grid(cs, list, {0, 0, 0}, {100, 100, 0}, 64.0f, 9);
    EXPECT_EQ(g.entries.size(), 8u);
    EXPECT_EQ(g.unplaced, (std::vector<std::uint32_t>{2}));
}

TEST(TraceWorld, MeshWhoseGridWouldBeHugeKeepsNone) {
    // 16,400 triangles each spanning the whole mesh box: every one would fill all 4096 cells.
    Mesh m;
    m.vertices = {{0, 0, 0}, {100, 100, 0}, {100, 100, 100}};
    for (int i = 0; i < 16400; ++i) m.indices.insert(m.indices.end(), {0, 1, 2});
    const SimMesh s = sim_mesh_from_mesh(m);
    EXPECT_FALSE(s.grid.has_value());
    const SimWorld w = world_of({mesh_collider(m)});
    EXPECT_TRUE(trace_box(w, {1, 1, 1}, {50, -20, 20}, {50, 120, 20}, 0.03125f).fraction < 1.0f);
}

TEST(TraceWorld, HullWithVeryManyFacesIsBoundedByABudget) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    Hull h;
    for (int i = 0; i < 3000; ++i) {
        Vec3 p{u(rng), u(rng), u(rng)};
        normalize(p);
        h.points.push_back(p * 100.0f);
    }
    std::uniform_int_distribution<int> pick(0, 2999);
    for (int f = 0; f < 200000; ++f) {
        for (int k = 0; k < 3; ++k) h.loops.push_back(static_cast<std::uint16_t>(pick(rng)));
        h.sizes.push_back(3);
    }
    Collider c;
    c.shape = h;
    c.lo = splat(-100);
    c.hi = splat(100);
    const SimCollider s = sim_collider_from_collider(c, {});
    const auto& planes = std::get<SimPlanes>(s.shape).planes;
    EXPECT_LE(planes.size(), max_polytope_planes + 6);
    EXPECT_GE(planes.size(), 6u);
    for (const Plane& p : planes) {
        float most = -std::numeric_limits<float>::infinity();
        for (const Vec3& v : h.points) most = std::max(most, dot(p.normal, v) - p.distance);
        EXPECT_LE(most, 1e-3f);
    }
}

TEST(TraceWorld, EmptyWorld) {
    const SimWorld w = world_of({});
    EXPECT_TRUE(w.shared->index.fine.empty());
    EXPECT_TRUE(w.shared->index.coarse.empty());
    EXPECT_TRUE(w.shared->index.everywhere.empty());
    EXPECT_FALSE(grids_pay_off(w.shared->index, {0, 0, 0}, {100, 0, 0}, {1, 1, 1}, 0));
    EXPECT_FALSE(point_in_water(w, {0, 0, 0}));
    const TraceHit hit = trace_box(w, {16, 28, 16}, {0, 0, 0}, {100, 0, 0}, 0.03125f);
    EXPECT_EQ(hit.fraction, 1.0f);
    EXPECT_FALSE(hit.start_solid);
    EXPECT_EQ(hit.end, (Vec3{100, 0, 0}));
    EXPECT_FALSE(trace_ray(w, {0, 0, 0}, {1, 0, 0}, 100).has_value());
}

TEST(TraceWorld, SmallWorldsSkipTheGridsLargeOnesUseThem) {
    std::vector<Collider> few{box_brush({0, 0, 0}, {10, 10, 10})};
    const SimWorld w1 = world_of(few);
    EXPECT_FALSE(grids_pay_off(w1.shared->index, {0, 0, 0}, {10, 0, 0}, {1, 1, 1}, 1));
    std::vector<Collider> many;
    for (int i = 0; i < 2000; ++i) many.push_back(box_brush({i * 50.0f, 0, 0}, {i * 50.0f + 10, 10, 10}));
    const SimWorld w2 = world_of(many);
    EXPECT_TRUE(grids_pay_off(w2.shared->index, {0, 0, 0}, {100, 0, 0}, {1, 1, 1}, many.size()));
}

TEST(TraceWorld, HullsBecomePlanesAndInstancesNeedTheirModel) {
    CollisionModel model;
    model.mesh = testing::floor_mesh({0, 0, 0}, 10, 1, 0);
    std::vector<Collider> cs(4);
    cs[0].shape = box_hull({0, 0, 0}, {1, 1, 1});
    cs[1].shape = Instance{0, {}, {}, {1, 1, 1}};
    cs[2].shape = Instance{1, {}, {}, {1, 1, 1}};  // model index == model count
    cs[3].shape = Instance{0, {}, Quat{0, 0, 0, 0}, {1, 1, 1}};  // rotation of length zero
    const SimWorld w = world_of(cs, {model});
    ASSERT_TRUE(std::holds_alternative<SimPlanes>(w.collider(0).shape));
    EXPECT_EQ(std::get<SimPlanes>(w.collider(0).shape).planes.size(), 6u);
    ASSERT_TRUE(std::holds_alternative<SimInstance>(w.collider(1).shape));
    EXPECT_TRUE(w.collider(1).enabled);
    for (std::uint32_t i : {2u, 3u}) {
        EXPECT_FALSE(w.collider(i).enabled);
        ASSERT_TRUE(std::holds_alternative<SimPlanes>(w.collider(i).shape));
        EXPECT_TRUE(std::get<SimPlanes>(w.collider(i).shape).planes.empty());
    }
}

TEST(TraceWorld, ConvertsFlags) {
    Collider c = box_brush({0, 0, 0}, {1, 1, 1},
                           collider_flag::ladder | (2u << 1) | collider_flag::shootthrough | collider_flag::water |
                               collider_flag::playerthrough | collider_flag::projectilethrough);
    c.material = 0;
    c.gametypes = 0;
    const SimCollider s = sim_collider_from_collider(c, {});
    EXPECT_TRUE(s.ladder && s.shootthrough && s.water && s.playerthrough && s.projectilethrough && s.enabled);
    EXPECT_EQ(s.footstep, 2);
    EXPECT_EQ(s.material, std::optional<std::uint32_t>(0));
    EXPECT_EQ(s.gametypes, std::optional<std::uint32_t>(0));
}

TEST(TraceWorld, MissingColliderIsACallerFault) {
    const SimWorld w = world_of({box_brush({0, 0, 0}, {1, 1, 1})});
    try {
        (void)w.collider(5);
        FAIL() << "no fault raised";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "collider 5 of 1 does not exist");
    }
}

TEST(TraceWorld, DisablingADoorColliderTouchesOnlyThatWorldsCopy) {
    Collider door = box_brush({0, 0, -50}, {10, 100, 50});
    door.door = 0;
    SimWorld a = world_of({box_brush({-500, -10, -500}, {500, 0, 500}), door});
    SimWorld b = a;  // a clone shares the SimShared
    ASSERT_EQ(a.shared.get(), b.shared.get());
    set_collider_enabled(b, 1, false);
    EXPECT_EQ(a.shared.get(), b.shared.get()) << "the shared value stays shared";
    EXPECT_TRUE(a.collider(1).enabled);
    EXPECT_FALSE(b.collider(1).enabled);
    EXPECT_TRUE(b.shared->colliders[1].enabled);
    // The ray passes the disabled door in b and stops at it in a.
    const auto ra = trace_ray(a, {-100, 50, 0}, {1, 0, 0}, 200);
    const auto rb = trace_ray(b, {-100, 50, 0}, {1, 0, 0}, 200);
    ASSERT_TRUE(ra.has_value());
    EXPECT_EQ(ra->collider, std::optional<std::uint32_t>(1));
    EXPECT_FALSE(rb.has_value());
}

TEST(TraceWorld, DisablingASharedColliderCopiesTheSharedValue) {
    SimWorld a = world_of({box_brush({0, 0, 0}, {10, 10, 10})});
    SimWorld b = a;
    set_collider_enabled(b, 0, false);
    EXPECT_NE(a.shared.get(), b.shared.get());
    EXPECT_TRUE(a.collider(0).enabled);
    EXPECT_FALSE(b.collider(0).enabled);
    // When not shared, the value is changed in place.
    SimShared* before = b.shared.get();
    set_collider_enabled(b, 0, true);
    EXPECT_EQ(b.shared.get(), before);
    EXPECT_TRUE(b.collider(0).enabled);
    set_collider_enabled(b, 7, false);  // beyond the list: nothing
    EXPECT_EQ(b.shared.get(), before);
}

TEST(TraceWorld, PointInWater) {
    std::vector<Collider> cs{box_brush({0, 0, 0}, {10, 10, 10}, collider_flag::water)};
    // A water hull: a wedge whose box is larger than its planes allow.
    Hull wedge;
    wedge.points = {{20, 0, 0}, {30, 0, 0}, {20, 10, 0}, {20, 0, 10}, {30, 0, 10}, {20, 10, 10}};
    wedge.loops = {0, 1, 2, 3, 5, 4, 0, 3, 4, 1, 0, 2, 5, 3, 1, 4, 5, 2};
    wedge.sizes = {3, 3, 4, 4, 4};
    Collider w2;
    w2.shape = wedge;
    w2.lo = {20, 0, 0};
    w2.hi = {30, 10, 10};
    w2.flags = collider_flag::water;
    cs.push_back(w2);
    Collider only_variant = box_brush({40, 0, 0}, {50, 10, 10}, collider_flag::water);
    only_variant.variants = 2;
    cs.push_back(only_variant);
    SimWorld w = world_of(cs);
    EXPECT_EQ(w.shared->water_list, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(point_in_water(w, {5, 5, 5}));
    EXPECT_TRUE(point_in_water(w, {10, 10, 10})) << "bounds are inclusive";
    EXPECT_TRUE(point_in_water(w, {0, 0, 0}));
    EXPECT_FALSE(point_in_water(w, {10.001f, 5, 5}));
    EXPECT_TRUE(point_in_water(w, {22, 2, 5}));
    EXPECT_FALSE(point_in_water(w, {29, 9, 5})) << "inside the hull's box, outside its planes";
    EXPECT_FALSE(point_in_water(w, {45, 5, 5}));
    w.variant_mask = 2;
    EXPECT_TRUE(point_in_water(w, {45, 5, 5}));
}

}  // namespace
}  // namespace zemt::trace
