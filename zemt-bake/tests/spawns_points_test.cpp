// The played area, free spots, thinning, horizontal cells and the
// farthest-point spread.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "zemt-bake/bake/deathmatch.hpp"
#include "zemt-bake/bake/played_area.hpp"
#include "zemt-bake/tests/spawns_worlds.hpp"
#include "zemt-trace/trace.hpp"

using namespace zemt;
using namespace zemt::bake;
using testworld::box_collider;
using testworld::rest_on;
using testworld::spawn_at;

namespace {


}  // namespace

TEST(SpawnsPlayedArea, SpawnBoxGrownAndClipped) {
    struct Row {
        const char* name;
        std::vector<Vec3> spawns;
        Aabb level;
        Aabb expect;
    };
    const Aabb big{{-10000, -10000, -10000}, {10000, 10000, 10000}};
    const Aabb small{{-100, -50, -200}, {900, 4000, 300}};
    const Row rows[] = {
        {"no spawn gives the level box", {}, big, big},
        {"a single spawn gives the level box", {{5, 6, 7}}, big, big},
        {"511 units on every axis gives the level box", {{0, 0, 0}, {511, 511, 511}}, big, big},
        {"600 along x only is grown", {{0, 10, 20}, {600, 10, 20}}, big,
         {{-1536, -502, -1516}, {2136, 3082, 1556}}},
        {"512 along z is enough", {{0, 0, 0}, {0, 0, 512}}, big, {{-1536, -512, -1536}, {1536, 3072, 2048}}},
        {"a level box smaller than the grown box keeps its sides", {{0, 10, 20}, {600, 10, 20}}, small,
         {{-100, -50, -200}, {900, 3082, 300}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Sim sim;
        sim.bounds = r.level;
        for (Vec3 p : r.spawns) sim.spawns.push_back(spawn_at(p));
        EXPECT_EQ(played_area_bounds(sim), r.expect);
    }
}

TEST(SpawnsPoints, SubsampleStridesInInputOrder) {
    const std::vector<Vec3> five{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    EXPECT_EQ(subsample_points(five, 2), (std::vector<Vec3>{{0, 0, 0}, {2, 0, 0}}));  // 2.5 truncated
    EXPECT_EQ(subsample_points(five, 5), five);
    EXPECT_EQ(subsample_points(five, 9), five);
    EXPECT_EQ(subsample_points(five, 3), (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}));  // 0, 1.67, 3.33
    EXPECT_TRUE(subsample_points(five, 0).empty());
    // 200001 points thinned to 200000: the stride is just over 1 and never
    // adds up to a whole skip, so only the last point goes.
    std::vector<Vec3> many(200001);
    for (std::size_t i = 0; i < many.size(); ++i) many[i].x = static_cast<float>(i);
    auto thin = subsample_points(many, 200000);
    ASSERT_EQ(thin.size(), 200000u);
    EXPECT_EQ(thin.front().x, 0.0f);
    EXPECT_EQ(thin.back().x, 199999.0f);
    EXPECT_EQ(thin[123456].x, 123456.0f);
}

TEST(SpawnsPoints, CellsFloorSaturateAndKeepIndexOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        Vec3 p;
        PointCell cell;
    };
    const Row rows[] = {
        {{-0.5f, 0, 0}, {-1, 0}},
        {{127.9f, 0, 0}, {0, 0}},
        {{128.0f, 900, -128.0f}, {1, -1}},
        {{nan, 0, 300}, {0, 2}},
        {{1e30f, 0, -1e30f}, {2147483647, -2147483647 - 1}},
    };
    for (const Row& r : rows) EXPECT_EQ(point_cell(r.p, 128.0f), r.cell) << r.p.x << " " << r.p.z;

    const std::vector<Vec3> pts{{10, 0, 10}, {-0.5f, 5, 3}, {127.9f, -9, 1}, {-200, 0, 0}, {-1, 0, 0}};
    PointCells cells = build_point_cells(pts, 128.0f);
    PointCells expect{{{-2, 0}, {3}}, {{-1, 0}, {1, 4}}, {{0, 0}, {0, 2}}};
    EXPECT_EQ(cells, expect);
}

TEST(SpawnsPoints, FarthestPointSpread) {
    const std::vector<Vec3> square{{0, 0, 0}, {1000, 0, 0}, {0, 0, 1000}, {1000, 0, 1000}};
    // All four equally far from the centre: 0 first; 3 farthest from it; 1
    // and 2 tie and the lower index goes first.
    EXPECT_EQ(farthest_point_spread(square, {500, 0, 500}, 4, 384.0f),
              (std::vector<Vec3>{{0, 0, 0}, {1000, 0, 1000}, {1000, 0, 0}, {0, 0, 1000}}));
    EXPECT_EQ(farthest_point_spread(square, {500, 0, 500}, 2, 384.0f),
              (std::vector<Vec3>{{0, 0, 0}, {1000, 0, 1000}}));
    // Spacing beyond the diameter, or K of 1: the first pick alone.
    EXPECT_EQ(farthest_point_spread(square, {500, 0, 500}, 4, 1500.0f), (std::vector<Vec3>{{0, 0, 0}}));
    EXPECT_EQ(farthest_point_spread(square, {500, 0, 500}, 1, 1.0f), (std::vector<Vec3>{{0, 0, 0}}));
    // The centre decides the first pick.
    EXPECT_EQ(farthest_point_spread(square, {0, 0, 0}, 1, 1.0f), (std::vector<Vec3>{{1000, 0, 1000}}));
    // Exactly the spacing still picks (m * m > d stops, equality does not).
    EXPECT_EQ(farthest_point_spread(std::vector<Vec3>{{0, 0, 0}, {384, 0, 0}, {100, 0, 0}}, {-10, 0, 0}, 5, 384.0f),
              (std::vector<Vec3>{{384, 0, 0}, {0, 0, 0}}));
    // A picked point is never picked again.
    EXPECT_EQ(farthest_point_spread(std::vector<Vec3>{{0, 0, 0}, {500, 0, 0}}, {0, 0, 0}, 10, 1.0f),
              (std::vector<Vec3>{{500, 0, 0}, {0, 0, 0}}));
}

TEST(SpawnsFreeSpot, CandidatesInTableAndDistanceOrder) {
    auto c = free_spot_candidates({100, 10, -50});
    ASSERT_EQ(c.size(), 192u);
    EXPECT_EQ(c[0], (Vec3{100, 12, -50}));
    EXPECT_EQ(c[31], (Vec3{100, 74, -50}));
    EXPECT_EQ(c[32], (Vec3{108, 10, -50}));  // r 8, k 0, h 0
    EXPECT_EQ(c[33], (Vec3{108, 18, -50}));  // h 8
    EXPECT_EQ(c[35], (Vec3{108, 42, -50}));  // h 32
    EXPECT_NEAR(c[36].x, 100 + 8 * std::cos(0.785398f), 1e-4);  // k 1
    EXPECT_NEAR(c[36].z, -50 + 8 * std::sin(0.785398f), 1e-4);
    EXPECT_EQ(c[191].y, 42.0f);  // r 48, k 7, h 32
    EXPECT_NEAR(c[191].x, 100 + 48 * std::cos(7 * 0.785398f), 1e-3);
}

namespace {

// A floor slab whose top is at y = 0, 1024 units square around the origin.
trace::SimWorld floor_world(std::vector<Collider> more = {}) {
    Sim sim;
    sim.colliders.push_back(box_collider({-512, -64, -512}, {512, 0, 512}));
    for (auto& c : more) sim.colliders.push_back(std::move(c));
    return trace::build_sim_world(sim);
}

}  // namespace

TEST(SpawnsFreeSpot, FreesAStuckPointOntoTheFloor) {
    const PlayerHull hull;
    const trace::SimWorld w = floor_world();
    // A unit below the surface: the first candidate (2 straight up) fits and
    // its floor trace lands on the surface.
    SpawnTraceCounts counts;
    auto spot = find_free_spot(w, hull, {0, -1, 0}, &counts);
    ASSERT_TRUE(spot);
    const Vec3 start{0, 1 + 2 * hull.skin, 0};
    const trace::TraceHit floor = trace::trace_box(w, hull.half, start, {0, start.y - 512, 0}, hull.skin);
    EXPECT_EQ(*spot, floor.end);
    EXPECT_NEAR(spot->y, 0.0f, 0.25f);
    EXPECT_EQ(counts.boxes, 3u) << "fit, floor, fit again on the first candidate";
    EXPECT_TRUE(box_fits(w, hull, *spot));
    EXPECT_FALSE(box_fits(w, hull, {0, -1, 0}));

    // Nothing below within 512: the floor test fails for every candidate.
    EXPECT_FALSE(find_free_spot(w, hull, {0, 600, 0}));
    // Buried deep in the slab, with a second slab over it: nothing fits.
    EXPECT_FALSE(find_free_spot(floor_world({box_collider({-512, 0, -512}, {512, 200, 512})}), hull, {0, -30, 0}));
}

TEST(SpawnsFreeSpot, NearestCandidateWins) {
    const PlayerHull hull;
    // A low ceiling over the start leaves no room straight up; the rings are
    // tried nearest first, so the spot is at radius 48 (the first outside the
    // 40-unit-wide slab over it), at height 0.
    const trace::SimWorld w = floor_world({box_collider({-20, 10, -20}, {20, 400, 20})});
    auto spot = find_free_spot(w, hull, {0, 1, 0});
    ASSERT_TRUE(spot);
    EXPECT_NEAR(std::hypot(spot->x, spot->z), 48.0f, 1e-3);
    EXPECT_NEAR(spot->y, 0.0f, 0.25f);
    // k = 0 (+x) comes first among the ring of equal distance.
    EXPECT_NEAR(spot->x, 48.0f, 1e-3);
    EXPECT_NEAR(spot->z, 0.0f, 1e-3);
}
