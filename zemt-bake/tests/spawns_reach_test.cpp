// The walk test and the reachability flood on small hand-built worlds.

#include <cmath>

#include <gtest/gtest.h>

#include "zemt-bake/bake/deathmatch.hpp"
#include "zemt-bake/tests/spawns_worlds.hpp"
#include "zemt-trace/trace.hpp"

using namespace zemt;
using namespace zemt::bake;
using testworld::box_collider;
using testworld::rest_on;
using testworld::spawn_at;

namespace {

const PlayerHull kHull;

trace::SimWorld world_of(std::vector<Collider> colliders) {
    Sim sim;
    sim.colliders = std::move(colliders);
    return trace::build_sim_world(sim);
}



}  // namespace

TEST(SpawnsWalk, HeightRulesBeforeAnyTrace) {
    const trace::SimWorld empty = world_of({});
    struct Row {
        const char* name;
        Vec3 a, b;
        bool pass;
    };
    const Row rows[] = {
        {"rise of 18 under a unit apart", {0, 0, 0}, {0.5f, 18, 0}, true},
        {"rise of 19 under a unit apart", {0, 0, 0}, {0.5f, 19, 0}, false},
        {"drop of 18 in place", {0, 0, 0}, {0, -18, 0}, true},
        {"drop of 18.5 in place", {0, 0, 0}, {0, -18.5f, 0}, false},
        {"221 below fails at once", {0, 0, 0}, {100, -221, 0}, false},
        {"221 below in place", {0, 0, 0}, {0, -221, 0}, false},
        {"steeper than 45 degrees past the step", {0, 0, 0}, {100, 118.5f, 0}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SpawnTraceCounts c;
        EXPECT_EQ(walk_test(empty, kHull, r.a, r.b, &c), r.pass);
        EXPECT_EQ(c.boxes, 0u);
    }
    // 220 below is not refused at once: it is walked (and here, over
    // nothing, fails at its first drop).
    SpawnTraceCounts c;
    EXPECT_FALSE(walk_test(empty, kHull, {0, 0, 0}, {100, -220, 0}, &c));
    EXPECT_EQ(c.boxes, 2u);
}

TEST(SpawnsWalk, SubStepsMovesAndDrops) {
    // A floor at y 0 over x -100..1000; variants with a gap in it over x
    // 300..400, a wall at x 100..110, a ledge 219 high over x -100..100.
    const Collider floor_a = box_collider({-100, -64, -200}, {300, 0, 200});
    const Collider floor_b = box_collider({400, -64, -200}, {1000, 0, 200});
    const trace::SimWorld flat = world_of({box_collider({-100, -64, -200}, {1000, 0, 200})});
    const trace::SimWorld gap = world_of({floor_a, floor_b});
    const trace::SimWorld walled = world_of({box_collider({-100, -64, -200}, {1000, 0, 200}),
                                             box_collider({100, 0, -200}, {110, 300, 200})});
    const trace::SimWorld ledge = world_of({box_collider({-100, -64, -200}, {1000, 0, 200}),
                                            box_collider({-100, 0, -200}, {100, 219, 200})});
    const Vec3 a0 = rest_on(flat, 0, 0), b0 = rest_on(flat, 200, 0);

    SpawnTraceCounts c;
    EXPECT_TRUE(walk_test(flat, kHull, a0, b0, &c));
    EXPECT_EQ(c.boxes, 2u * 7u) << "ceil(200 / 32) sub-steps of a move and a drop";

    EXPECT_FALSE(walk_test(gap, kHull, rest_on(gap, 250, 0), rest_on(gap, 450, 0)))
        << "no floor within 220 under a sub-step over the gap";
    EXPECT_TRUE(walk_test(gap, kHull, rest_on(gap, 200, 0), rest_on(gap, 290, 0)));
    EXPECT_FALSE(walk_test(walled, kHull, rest_on(walled, 0, 0), rest_on(walled, 200, 0))) << "blocked by the wall";

    // Off the ledge: 219 down passes, and the walk back up fails.
    const Vec3 top = rest_on(ledge, 60, 0), low = rest_on(ledge, 200, 0);
    ASSERT_NEAR(top.y - low.y, 219.0f, 0.01f);
    EXPECT_TRUE(walk_test(ledge, kHull, top, low));
    EXPECT_FALSE(walk_test(ledge, kHull, low, top));

    // Arriving more than 32 units off b's height fails, within 32 passes.
    EXPECT_FALSE(walk_test(flat, kHull, a0, {b0.x, b0.y + 33, b0.z}));
    EXPECT_TRUE(walk_test(flat, kHull, a0, {b0.x, b0.y + 31, b0.z}));
    EXPECT_TRUE(walk_test(flat, kHull, a0, {b0.x, b0.y - 31, b0.z}));
}

namespace {

// Foot points of a flat floor at y 0: a row along x at the given positions.
std::vector<Vec3> row_points(const trace::SimWorld& w, std::initializer_list<float> xs, float z = 0) {
    std::vector<Vec3> out;
    for (float x : xs) out.push_back(rest_on(w, x, z));
    return out;
}

}  // namespace

TEST(SpawnsReach, AnchorsDegreesAndTheWholeListWithoutAnchors) {
    const trace::SimWorld w = world_of({box_collider({-1000, -64, -1000}, {1000, 0, 1000})});
    // Step 128: neighbours within 204.8. 0 and 150, 150 and 300 are joined,
    // 0 and 300 are not.
    const std::vector<Vec3> pts = row_points(w, {0, 150, 300});
    const std::vector<Spawn> at_zero{spawn_at(rest_on(w, 10, 0))};
    EXPECT_EQ(reachable_candidates(at_zero, pts, 128, w, kHull), (std::vector<Vec3>{pts[0], pts[1]}))
        << "the anchor is kept at degree 1; point 2 has degree 1 and is dropped";
    const std::vector<Vec3> pts4 = row_points(w, {0, 150, 300, 450});
    EXPECT_EQ(reachable_candidates(at_zero, pts4, 128, w, kHull), (std::vector<Vec3>{pts4[0], pts4[1], pts4[2]}));

    // Spawns farther than 1.5 steps sideways or 64 up give no anchor: every
    // point comes back.
    const std::vector<Spawn> far{spawn_at(rest_on(w, -400, 0)), spawn_at({0, 65, 0})};
    EXPECT_EQ(reachable_candidates(far, pts, 128, w, kHull), pts);
    // 1.5 steps (192) sideways is near enough, 192.5 is not; 64 up is, 64.9 is not.
    EXPECT_EQ(reachable_candidates(std::vector<Spawn>{spawn_at({492, pts[2].y, 0})}, pts, 128, w, kHull),
              (std::vector<Vec3>{pts[1], pts[2]}));
    EXPECT_EQ(reachable_candidates(std::vector<Spawn>{spawn_at({492.5f, pts[2].y, 0})}, pts, 128, w, kHull), pts);
    EXPECT_EQ(reachable_candidates(std::vector<Spawn>{spawn_at({0, pts[0].y + 64, 0})}, pts, 128, w, kHull),
              (std::vector<Vec3>{pts[0], pts[1]}));
    EXPECT_EQ(reachable_candidates(std::vector<Spawn>{spawn_at({0, pts[0].y + 64.9f, 0})}, pts, 128, w, kHull), pts);
    // Within 1.5 steps but outside the nine cells around the spawn's cell:
    // -130 lies in cell -2, whose neighbours stop at cell -1.
    EXPECT_EQ(reachable_candidates(std::vector<Spawn>{spawn_at(rest_on(w, -130, 0))}, pts, 128, w, kHull), pts);
    // Two spawns anchored at the same point.
    const std::vector<Spawn> twice{spawn_at(rest_on(w, 5, 0)), spawn_at(rest_on(w, -5, 0))};
    EXPECT_EQ(reachable_candidates(twice, pts, 128, w, kHull), (std::vector<Vec3>{pts[0], pts[1]}));
    // An anchor at the far end keeps points 1 and 2; 0 falls to degree 1.
    const std::vector<Spawn> at_end{spawn_at(rest_on(w, 290, 0))};
    EXPECT_EQ(reachable_candidates(at_end, pts, 128, w, kHull), (std::vector<Vec3>{pts[1], pts[2]}));
}

TEST(SpawnsReach, StuckSpawnsAreFreedOrGiveNoAnchor) {
    const trace::SimWorld w = world_of({box_collider({-1000, -64, -1000}, {1000, 0, 1000}),
                                        box_collider({900, -64, -1000}, {1000, 600, 1000})});
    const std::vector<Vec3> pts = row_points(w, {0, 150, 300});
    // Two units inside the floor: freed onto it and anchored there.
    const std::vector<Spawn> sunk{spawn_at({0, -2, 0})};
    EXPECT_EQ(reachable_candidates(sunk, pts, 128, w, kHull), (std::vector<Vec3>{pts[0], pts[1]}));
    // Deep inside the wall block (no room within the free-spot rings): no
    // anchor, so every point is returned.
    const std::vector<Spawn> buried{spawn_at({950, 200, 0})};
    EXPECT_EQ(reachable_candidates(buried, pts, 128, w, kHull), pts);
}

TEST(SpawnsReach, LaddersJoinFloorsAndSealedRoomsStayOut) {
    // A lower floor at y 0 (x -500..500) and a shelf at y 300 over x 200..500
    // that no walk climbs. A ladder collider against the shelf's face.
    std::vector<Collider> cols{box_collider({-500, -64, -300}, {500, 0, 300}),
                               box_collider({200, 0, -300}, {500, 300, 300})};
    Collider ladder = box_collider({190, 0, -20}, {200, 300, 20}, collider_flag::ladder);
    const trace::SimWorld without = world_of(cols);
    cols.push_back(ladder);
    const trace::SimWorld with = world_of(cols);
    const std::vector<Vec3> pts{rest_on(with, 0, 0),   rest_on(with, 150, 0),   // lower floor
                                rest_on(with, 220, 0), rest_on(with, 350, 0),   // the shelf, near the ladder and past it
                                rest_on(with, 480, 0)};
    ASSERT_NEAR(pts[2].y, 300.0f, 0.5f);
    const std::vector<Spawn> below{spawn_at(rest_on(with, -20, 0))};
    // Without the ladder the shelf is sealed off, and 150 has one walk only.
    EXPECT_EQ(reachable_candidates(below, pts, 128, without, kHull), (std::vector<Vec3>{pts[0]}));
    // With it, 150 and 220 are joined both ways and the shelf is reached:
    // 0 (anchor), 150 (walk to 0 and ladder to 220), 220 (ladder and walk to
    // 350), 350 (walks to 220 and 480); 480 has one walk only.
    EXPECT_EQ(reachable_candidates(below, pts, 128, with, kHull), (std::vector<Vec3>{pts[0], pts[1], pts[2], pts[3]}));
    // Anchored on the shelf, the ladder leads down.
    const std::vector<Spawn> above{spawn_at(rest_on(with, 470, 0))};
    EXPECT_EQ(reachable_candidates(above, pts, 128, with, kHull), (std::vector<Vec3>{pts[1], pts[2], pts[3], pts[4]}));
}

TEST(SpawnsReach, PointsJoinedOnlyByALadder) {
    // Three floors 250 units apart in height, beyond any walk's radius
    // (204.8 at step 128): the lower floor, a block top at y 250 and one at
    // y 500 beside it, all within reach of one ladder's box.
    std::vector<Collider> cols{box_collider({-500, -64, -300}, {500, 0, 300}),
                               box_collider({30, 0, -58}, {500, 250, 0}),
                               box_collider({30, 0, 0}, {500, 500, 58})};
    const trace::SimWorld plain = world_of(cols);
    const std::vector<Vec3> pts{rest_on(plain, -20, 0), rest_on(plain, 45, -30, 300), rest_on(plain, 45, 30, 600)};
    ASSERT_NEAR(pts[1].y, 250.0f, 0.5f);
    ASSERT_NEAR(pts[2].y, 500.0f, 0.5f);
    const std::vector<Spawn> s{spawn_at(rest_on(plain, -20, 0))};

    // A ladder reaching all three joins each to the two others.
    std::vector<Collider> tall = cols;
    tall.push_back(box_collider({0, 0, -10}, {20, 520, 10}, collider_flag::ladder));
    EXPECT_EQ(reachable_candidates(s, pts, 128, world_of(tall), kHull), pts);
    // One that reaches the lower two gives each a single neighbour: only the
    // anchor is kept.
    std::vector<Collider> short_one = cols;
    short_one.push_back(box_collider({0, 0, -10}, {20, 260, 10}, collider_flag::ladder));
    EXPECT_EQ(reachable_candidates(s, pts, 128, world_of(short_one), kHull), (std::vector<Vec3>{pts[0]}));
    // Without a ladder the anchor alone.
    EXPECT_EQ(reachable_candidates(s, pts, 128, plain, kHull), (std::vector<Vec3>{pts[0]}));
}
