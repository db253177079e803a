// Door teams, the open-door world and the floor lattice.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "zemt-bake/bake/acoustics.hpp"
#include "zemt-bake/tests/acoustics_worlds.hpp"
#include "zemt-trace/trace.hpp"

using namespace zemt;
using namespace zemt::bake;
using testworld::box_collider;
using testworld::door_box;

TEST(AcousticsDoors, TeamsByTouchingBoxes) {
    struct Row {
        const char* name;
        std::vector<Door> doors;
        std::vector<std::uint32_t> teams;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {"2 units apart", {door_box({0, 0, 0}, {10, 10, 10}), door_box({12, 0, 0}, {20, 10, 10})}, {0, 0}},
        {"2.01 units apart on x", {door_box({0, 0, 0}, {10, 10, 10}), door_box({12.01f, 0, 0}, {20, 10, 10})}, {0, 1}},
        {"2.01 units apart on y only", {door_box({0, 0, 0}, {10, 10, 10}), door_box({0, 12.01f, 0}, {10, 20, 10})}, {0, 1}},
        {"overlapping", {door_box({0, 0, 0}, {10, 10, 10}), door_box({5, 5, 5}, {6, 6, 6})}, {0, 0}},
        {"chain A-B-C named by its smallest index",
         {door_box({1000, 0, 0}, {1010, 10, 10}), door_box({0, 0, 0}, {10, 10, 10}),
          door_box({30, 0, 0}, {40, 10, 10}), door_box({11, 0, 0}, {29, 10, 10})},
         {0, 1, 1, 1}},
        {"a NaN box joins nothing", {door_box({0, 0, 0}, {10, 10, 10}), door_box({nan, 0, 0}, {10, 10, 10})}, {0, 1}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Sim sim;
        sim.doors = r.doors;
        auto teams = door_teams(sim);
        ASSERT_EQ(teams.size(), r.teams.size());
        for (std::size_t i = 0; i < teams.size(); ++i) EXPECT_EQ(teams[i].team, r.teams[i]) << i;
    }
}

TEST(AcousticsDoors, ColliderListsAndBadLinks) {
    Sim sim;
    sim.doors = {door_box({0, 0, 0}, {1, 1, 1}), door_box({100, 0, 0}, {101, 1, 1}), door_box({200, 0, 0}, {201, 1, 1})};
    for (std::optional<std::uint32_t> link : {std::optional<std::uint32_t>(2), std::optional<std::uint32_t>(),
                                              std::optional<std::uint32_t>(0), std::optional<std::uint32_t>(3),
                                              std::optional<std::uint32_t>(2), std::optional<std::uint32_t>(0xFFFFFFFFu)}) {
        Collider c = box_collider({0, 0, 0}, {1, 1, 1});
        c.door = link;
        sim.colliders.push_back(c);
    }
    auto teams = door_teams(sim);
    ASSERT_EQ(teams.size(), 3u);
    EXPECT_EQ(teams[0].colliders, (std::vector<std::uint32_t>{2}));
    EXPECT_TRUE(teams[1].colliders.empty());  // a door without colliders keeps its entry
    EXPECT_EQ(teams[1].team, 1u);
    EXPECT_EQ(teams[2].colliders, (std::vector<std::uint32_t>{0, 4}));
    EXPECT_EQ(teams[2].lo, (Vec3{200, 0, 0}));
    EXPECT_EQ(teams[2].hi, (Vec3{201, 1, 1}));
}

// 200,000 doors in one place: the pairs tested grow as the square of the
// doors, so only the first 4096 join teams and each later door is a team of
// its own (when every pair was tested, this took about a minute).
TEST(AcousticsDoors, DoorsPastTheJoinLimitAreTeamsOfTheirOwn) {
    Sim sim;
    constexpr std::size_t kDoors = 200000;
    sim.doors.assign(kDoors, door_box({0, 0, 0}, {8, 100, 40}));
    std::uint64_t pairs = 0;
    const auto teams = door_teams(sim, &pairs);
    EXPECT_EQ(pairs, std::uint64_t{kDoorTeamJoinLimit} * (kDoorTeamJoinLimit - 1) / 2);
    ASSERT_EQ(teams.size(), kDoors);
    for (std::size_t i = 0; i < kDoors; ++i)
        ASSERT_EQ(teams[i].team, i < kDoorTeamJoinLimit ? 0u : i) << i;
    EXPECT_EQ(kDoorTeamJoinLimit, 4096u);
}

TEST(AcousticsDoors, OpenDoorWorldLeavesTheInputAlone) {
    Sim sim;
    sim.doors = {door_box({-4, 0, -40}, {4, 120, 40})};
    sim.colliders.push_back(box_collider({-1000, -16, -1000}, {1000, 0, 1000}));
    Collider door = box_collider({-4, 0, -40}, {4, 120, 40});
    door.door = 0;
    sim.colliders.push_back(door);
    trace::SimWorld world = trace::build_sim_world(sim);
    auto teams = door_teams(sim);
    trace::SimWorld open = world_without_doors(world, teams);
    const Vec3 half{15, 28, 15};
    auto through = [&](const trace::SimWorld& w) { return trace::trace_box(w, half, {-100, 1, 0}, {100, 1, 0}, 0.125f); };
    EXPECT_EQ(through(open).fraction, 1.0f);
    auto shut = through(world);
    EXPECT_LT(shut.fraction, 1.0f);
    EXPECT_EQ(shut.collider, std::optional<std::uint32_t>(1));
    EXPECT_TRUE(world.collider(1).enabled);
    EXPECT_FALSE(open.collider(1).enabled);
    EXPECT_EQ(open.shared.get(), world.shared.get());  // the shared list was not copied
    EXPECT_EQ(through(world).fraction, shut.fraction);
}

TEST(AcousticsFloor, LatticeHash) {
    EXPECT_EQ(lattice_hash(0), -0.5f);
    EXPECT_EQ(lattice_hash(1), 64990.0f / 65535.0f - 0.5f);
    EXPECT_EQ(lattice_hash(0x9E3779B1u * 0u ^ 0xA9728941u), 30075.0f / 65535.0f - 0.5f);
    for (std::uint32_t n = 0; n < 100000; n += 7) {
        float h = lattice_hash(n);
        ASSERT_GE(h, -0.5f);
        ASSERT_LE(h, 0.5f);
    }
    EXPECT_EQ(lattice_columns(0.0f, 96.0f), 1);
    EXPECT_EQ(lattice_columns(96.0f, 96.0f), 1);
    EXPECT_EQ(lattice_columns(96.5f, 96.0f), 2);
    EXPECT_EQ(lattice_columns(1e30f, 1.0f), std::numeric_limits<std::int32_t>::max());
}

namespace {

struct Sampled {
    std::vector<Vec3> points;
    std::uint64_t traces = 0;
    std::vector<float> reports;
};

Sampled sample(const Sim& sim, Vec3 lo, Vec3 hi, float step = 96.0f) {
    trace::SimWorld w = trace::build_sim_world(sim);
    Sampled s;
    s.points = sample_floor_lattice(w, PlayerHull{}, step, lo, hi, [&](float f) { s.reports.push_back(f); }, &s.traces);
    return s;
}

}  // namespace

TEST(AcousticsFloor, DegenerateBoxGivesTwoColumns) {
    Sim sim;
    sim.colliders.push_back(box_collider({-200, -16, -200}, {200, 0, 200}));
    Sampled s = sample(sim, {0, 0, 0}, {0, 0, 0});
    ASSERT_EQ(s.points.size(), 2u);
    for (const Vec3& p : s.points) EXPECT_NEAR(p.y, 50.0f, 0.2f);
    // Layer 1 sits half a step further on both axes, before jitter of at most 0.15 step.
    EXPECT_NEAR(s.points[1].x - s.points[0].x, 48.0f, 0.3f * 96.0f);
    EXPECT_NEAR(s.points[1].z - s.points[0].z, 48.0f, 0.3f * 96.0f);
    EXPECT_EQ(s.reports, (std::vector<float>{1.0f}));
}

TEST(AcousticsFloor, ColumnOverNothingCostsOneTrace) {
    Sim sim;
    Sampled s = sample(sim, {0, 0, 0}, {0, 0, 0});
    EXPECT_TRUE(s.points.empty());
    EXPECT_EQ(s.traces, 2u);
}

TEST(AcousticsFloor, MoreThanEightFloorsGiveTheEightHighest) {
    Sim sim;
    for (int k = 0; k < 10; ++k)
        sim.colliders.push_back(box_collider({-200, k * 100.0f - 8.0f, -200}, {200, k * 100.0f, 200}));
    Sampled s = sample(sim, {0, -50, 0}, {0, 1000, 0});
    ASSERT_EQ(s.points.size(), 16u);
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(s.points[k].y, (9 - k) * 100.0f + 50.0f, 0.2f) << k;
        EXPECT_NEAR(s.points[8 + k].y, (9 - k) * 100.0f + 50.0f, 0.2f) << k;
    }
    // Two traces per floor (one lands, the next starts inside the slab and
    // jumps below it), the eighth floor ending the column.
    EXPECT_EQ(s.traces, 2u * 15u);
}

TEST(AcousticsFloor, StuckInsideAHullStopsAt512Traces) {
    Sim sim;
    sim.colliders.push_back(testworld::hull_box_collider({-500, -50000, -500}, {500, 5000, 500}));
    Sampled s = sample(sim, {0, -40000, 0}, {0, 0, 0});
    EXPECT_TRUE(s.points.empty());
    EXPECT_EQ(s.traces, 2u * 512u);
    // The same box as planes: one trace, then the jump below its box ends the column.
    Sim planes;
    planes.colliders.push_back(box_collider({-500, -50000, -500}, {500, 5000, 500}));
    Sampled p = sample(planes, {0, -40000, 0}, {0, 0, 0});
    EXPECT_EQ(p.traces, 2u);
}

TEST(AcousticsFloor, StripsReportInBatchesOfEight) {
    Sim sim;
    sim.colliders.push_back(box_collider({-2000, -16, -2000}, {2000, 0, 2000}));
    Sampled s = sample(sim, {0, 0, 0}, {959, 0, 100});  // nx = 10: 20 strips
    EXPECT_EQ(s.reports, (std::vector<float>{8.0f / 20.0f, 16.0f / 20.0f, 1.0f}));
    EXPECT_EQ(s.points.size(), 20u * 2u);
}
