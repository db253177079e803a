// Spawn and teleport-destination fix-ups: the stuck test, spawns freed,
// dropped with their kind names or all kept, destinations freed or named in
// the note, and the same outcome on any number of pool threads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/bake/spawn_fixups.hpp"
#include "zemt-bake/tests/spawns_worlds.hpp"
#include "zemt-trace/trace.hpp"

namespace zemt::bake {
namespace {

using testworld::box_collider;

// A closed room, inside -512..512 on x and z and 0..256 on y, and a solid
// block filling x 0..2000, y -1000..1000, z 300..2000 that reaches into it.
// A box resting exactly on a floor starts inside it; one skin above, it is free.
Sim room_with_block() {
    Sim sim;
    testworld::add_room(sim.colliders, {-512, 0, -512}, {512, 256, 512});
    sim.colliders.push_back(box_collider({0, -1000, 300}, {2000, 1000, 2000}));
    return sim;
}

Spawn spawn_of(Vec3 p, SpawnKind kind, float yaw = 0.0f, std::optional<std::string> team = std::nullopt) {
    Spawn s;
    s.pos = p;
    s.kind = kind;
    s.yaw = yaw;
    s.team = std::move(team);
    return s;
}

TEST(SpawnFixups, KindNames) {
    EXPECT_EQ(spawn_kind_name(SpawnKind::Deathmatch), "Deathmatch");
    EXPECT_EQ(spawn_kind_name(SpawnKind::Start), "Start");
    EXPECT_EQ(spawn_kind_name(SpawnKind::UrbanTerror), "UrbanTerror");
    EXPECT_EQ(spawn_kind_name(SpawnKind::Team), "Team");
}

TEST(SpawnFixups, StuckTest) {
    const Sim sim = room_with_block();
    const trace::SimWorld world = trace::build_sim_world(sim);
    const PlayerHull hull;
    struct Case {
        Vec3 p;
        bool stuck;
    };
    const Case cases[] = {
        {{0, 0, 0}, true},        // resting on the floor
        {{0, 0.125f, 0}, false},  // a skin above it
        {{0, -0.1f, 0}, true},    // 0.1 into it
        {{0, 200, 0}, true},      // head in the ceiling
        {{0, 100, 0}, false},     // in the air
        {{10, 1, 450}, true},     // the box's side 5 units into the block
        {{-20, 1, 450}, false},   // 5 units off it
        {{128, -64, 512}, true},  // deep in the block
    };
    for (const Case& c : cases)
        EXPECT_EQ(point_is_stuck(world, hull, c.p), c.stuck) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(SpawnFixups, SpawnsFreedAndDropped) {
    Sim sim = room_with_block();
    sim.spawns = {spawn_of({-200, -0.1f, 0}, SpawnKind::Team, 90.0f, "red"),  // 0.1 into the floor
                  spawn_of({-300, 0.125f, 100}, SpawnKind::Start),             // free
                  spawn_of({128, -64, 512}, SpawnKind::Deathmatch)};           // buried in the block
    const Spawn stuck = sim.spawns[0];
    const Spawn free = sim.spawns[1];
    const trace::SimWorld world = trace::build_sim_world(sim);
    const PlayerHull hull;
    BakeStats stats;
    stats.spawns_dropped = {"left from before"};
    fix_spawns(sim, world, hull, stats);
    ASSERT_EQ(sim.spawns.size(), 2u);
    // The freed spawn keeps every field but its position, which is free now
    // and near the old one.
    Spawn moved = sim.spawns[0];
    EXPECT_NE(moved.pos, stuck.pos);
    EXPECT_FALSE(point_is_stuck(world, hull, moved.pos));
    EXPECT_LT(std::abs(moved.pos.x - stuck.pos.x) + std::abs(moved.pos.z - stuck.pos.z), 1.0f);
    EXPECT_NEAR(moved.pos.y, 0.0f, 0.5f);
    moved.pos = stuck.pos;
    EXPECT_EQ(moved, stuck);
    EXPECT_EQ(sim.spawns[1], free);
    EXPECT_EQ(stats.spawns_freed, 1u);
    EXPECT_EQ(stats.spawn_points, 2u);
    EXPECT_EQ(stats.spawns_dropped, (std::vector<std::string>{"Deathmatch at 128 -64 512"}));
    EXPECT_TRUE(stats.notes.empty());
}

TEST(SpawnFixups, DroppedLinesNameKindAndWholeUnits) {
    Sim sim = room_with_block();
    sim.spawns = {spawn_of({0, 0, 0}, SpawnKind::Deathmatch),
                  spawn_of({128.5f, -64.5f, 511.5f}, SpawnKind::Start),
                  spawn_of({300.4f, 10.6f, 700}, SpawnKind::UrbanTerror),
                  spawn_of({1000, -0.2f, 1000}, SpawnKind::Team, 0, "blue")};
    const trace::SimWorld world = trace::build_sim_world(sim);
    BakeStats stats;
    fix_spawns(sim, world, PlayerHull{}, stats);
    EXPECT_EQ(sim.spawns.size(), 1u);
    EXPECT_EQ(stats.spawns_dropped,
              (std::vector<std::string>{"Start at 128 -64 512", "UrbanTerror at 300 11 700", "Team at 1000 -0 1000"}));
}

TEST(SpawnFixups, AllBuriedAreKept) {
    Sim sim = room_with_block();
    sim.spawns = {spawn_of({128, -64, 512}, SpawnKind::Deathmatch), spawn_of({500, 0, 900}, SpawnKind::Start),
                  spawn_of({600, 100, 1000}, SpawnKind::Team), spawn_of({700, 500, 1400}, SpawnKind::UrbanTerror)};
    const std::vector<Spawn> before = sim.spawns;
    const trace::SimWorld world = trace::build_sim_world(sim);
    BakeStats stats;
    stats.spawn_points = 4;
    fix_spawns(sim, world, PlayerHull{}, stats);
    EXPECT_EQ(sim.spawns, before);
    EXPECT_TRUE(stats.spawns_dropped.empty());
    EXPECT_EQ(stats.spawns_freed, 0u);
    EXPECT_EQ(stats.spawn_points, 4u);
    EXPECT_EQ(stats.notes, (std::vector<std::string>{
                               "all 4 spawn points start inside solid and none could be freed; kept as they are"}));

    // No spawns: nothing at all.
    Sim empty = room_with_block();
    BakeStats none;
    fix_spawns(empty, world, PlayerHull{}, none);
    EXPECT_TRUE(empty.spawns.empty());
    EXPECT_EQ(none, BakeStats{});
}

TEST(SpawnFixups, TeleportDestinations) {
    Sim sim = room_with_block();
    sim.teleport_dests = {{{-200, -0.1f, 0}, 45.0f},          // freed
                          {{128, -64, 512}, 0.0f},            // buried
                          {{0, 0.125f, 0}, 10.0f},            // free
                          {{600.5f, -0.5f, 1002.5f}, 0.0f}};  // buried: halves go to even, -0 stays
    const auto before = sim.teleport_dests;
    const trace::SimWorld world = trace::build_sim_world(sim);
    BakeStats stats;
    fix_teleport_dests(sim, world, PlayerHull{}, stats);
    ASSERT_EQ(sim.teleport_dests.size(), 4u);
    EXPECT_NE(sim.teleport_dests[0].pos, before[0].pos);
    EXPECT_FALSE(point_is_stuck(world, PlayerHull{}, sim.teleport_dests[0].pos));
    EXPECT_EQ(sim.teleport_dests[0].yaw, 45.0f);
    EXPECT_EQ(sim.teleport_dests[1], before[1]);
    EXPECT_EQ(sim.teleport_dests[2], before[2]);
    EXPECT_EQ(sim.teleport_dests[3], before[3]);
    EXPECT_EQ(stats.teleports_freed, 1u);
    EXPECT_EQ(stats.spawns_freed, 0u);
    EXPECT_EQ(stats.notes, (std::vector<std::string>{"2 teleporter destinations start inside solid and could not be "
                                                     "freed: 128 -64 512, 600 -0 1002"}));

    // Nothing stuck: no note.
    BakeStats again;
    fix_teleport_dests(sim, world, PlayerHull{}, again);
    EXPECT_EQ(again.teleports_freed, 0u);
    EXPECT_EQ(again.notes, (std::vector<std::string>{"2 teleporter destinations start inside solid and could not be "
                                                     "freed: 128 -64 512, 600 -0 1002"}));
}

TEST(SpawnFixups, SameOnOneAndEightThreads) {
    auto run = [](unsigned threads) {
        Sim sim = room_with_block();
        for (int i = 0; i < 60; ++i) {
            const float x = -480.0f + 16.0f * static_cast<float>(i);
            sim.spawns.push_back(spawn_of({x, (i % 3 == 0) ? -0.1f : 0.0f, 450}, SpawnKind::Deathmatch));
            sim.teleport_dests.push_back({{x, (i % 2 == 0) ? -0.1f : 0.0f, 440}, 0.0f});
        }
        const trace::SimWorld world = trace::build_sim_world(sim);
        BakeStats stats;
        platform::pool::with_threads(threads, [&] {
            fix_spawns(sim, world, PlayerHull{}, stats);
            fix_teleport_dests(sim, world, PlayerHull{}, stats);
        });
        return std::pair{sim, stats};
    };
    const auto one = run(1);
    const auto eight = run(8);
    EXPECT_EQ(one.first, eight.first);
    EXPECT_EQ(one.second, eight.second);
    EXPECT_FALSE(one.second.spawns_dropped.empty());
    EXPECT_GT(one.second.spawns_freed, 0u);
}

}  // namespace
}  // namespace zemt::bake
