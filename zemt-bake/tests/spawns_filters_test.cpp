// The pass's three filters (standable, roomy, placed) and its small rules:
// the lattice step, the spawn count, corners, which spawns serve free for all.

#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/cpu_time.hpp"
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


// A slab whose sloped top passes through (0, 0, 0) with the normal
// (sqrt(1 - ny^2), ny, 0), cut at x = +-256, z = +-256 and y = -1000.
Collider slope_collider(float ny) {
    const float nx = std::sqrt(1.0f - ny * ny);
    Collider c;
    Planes p;
    p.planes = {{{nx, ny, 0}, 0.0f}, {{-1, 0, 0}, 256}, {{1, 0, 0}, 256}, {{0, 0, -1}, 256}, {{0, 0, 1}, 256},
                {{0, -1, 0}, 1000}};
    c.shape = std::move(p);
    c.lo = {-256, -1000, -256};
    c.hi = {256, 256 * nx / ny, 256};
    return c;
}

HurtVolume hurt_box(Vec3 lo, Vec3 hi, std::vector<Plane> planes = {}) {
    HurtVolume v;
    v.name = "trigger_hurt";
    v.lo = lo;
    v.hi = hi;
    v.planes = std::move(planes);
    return v;
}

Trigger trigger_box(Vec3 lo, Vec3 hi, std::optional<GameTypes> g = {}) {
    Trigger t;
    t.kind = Push{{0, 500, 0}};
    t.lo = lo;
    t.hi = hi;
    t.gametypes = g;
    return t;
}

}  // namespace

TEST(SpawnsStandable, EachHazardRemovesItsSample) {
    struct Row {
        const char* name;
        std::function<void(Sim&)> edit;
        std::optional<GameTypes> selection;  // the world's game-type selection
        bool kept;
    };
    const Collider floor = box_collider({-256, -64, -256}, {256, 0, 256});
    const Row rows[] = {
        {"plain floor", [](Sim&) {}, {}, true},
        {"sky floor", [](Sim& s) { s.colliders[0].flags |= collider_flag::sky; }, {}, false},
        {"floor 0.6 steep", [](Sim& s) { s.colliders[0] = slope_collider(0.6f); }, {}, false},
        {"floor 0.75 steep", [](Sim& s) { s.colliders[0] = slope_collider(0.75f); }, {}, true},
        {"box centre in water",
         [](Sim& s) { s.colliders.push_back(box_collider({-100, -10, -100}, {100, 40, 100}, collider_flag::water)); },
         {}, false},
        {"water below the box centre",
         [](Sim& s) { s.colliders.push_back(box_collider({-100, -10, -100}, {100, 20, 100}, collider_flag::water)); },
         {}, true},
        {"hurt box over the sample", [](Sim& s) { s.hurt_volumes.push_back(hurt_box({-50, 0, -50}, {50, 10, 50})); },
         {}, false},
        {"hurt box touching the box side", [](Sim& s) { s.hurt_volumes.push_back(hurt_box({15, 0, -50}, {90, 10, 50})); },
         {}, false},
        {"hurt box just past the box side",
         [](Sim& s) { s.hurt_volumes.push_back(hurt_box({15.01f, 0, -50}, {90, 10, 50})); }, {}, true},
        {"hurt planes reached by the box's corner",
         [](Sim& s) { s.hurt_volumes.push_back(hurt_box({0, 0, -50}, {90, 10, 50}, {{{-1, 0, 0}, -14}})); }, {},
         false},
        {"hurt box overlapped but its plane not reached",
         [](Sim& s) { s.hurt_volumes.push_back(hurt_box({0, 0, -50}, {90, 10, 50}, {{{-1, 0, 0}, -16}})); }, {},
         true},
        {"trigger box", [](Sim& s) { s.triggers.push_back(trigger_box({-40, 50, -40}, {40, 60, 40})); }, {}, false},
        {"trigger box above the box", [](Sim& s) { s.triggers.push_back(trigger_box({-40, 60, -40}, {40, 70, 40})); },
         {}, true},
        {"trigger of another game type than the selection",
         [](Sim& s) { s.triggers.push_back(trigger_box({-40, 0, -40}, {40, 60, 40}, game_type::capture_the_flag)); },
         game_type::free_for_all, true},
        {"trigger of the selected game type",
         [](Sim& s) { s.triggers.push_back(trigger_box({-40, 0, -40}, {40, 60, 40}, game_type::free_for_all)); },
         game_type::free_for_all, false},
        {"trigger with game types and no selection",
         [](Sim& s) { s.triggers.push_back(trigger_box({-40, 0, -40}, {40, 60, 40}, game_type::capture_the_flag)); },
         {}, false},
        {"trigger without game types under a selection",
         [](Sim& s) { s.triggers.push_back(trigger_box({-40, 0, -40}, {40, 60, 40})); }, game_type::free_for_all,
         false},
        {"kill height 63.5 under the floor", [](Sim& s) { s.kill_y = -63.5f; }, {}, false},
        {"kill height 64.5 under the floor", [](Sim& s) { s.kill_y = -64.5f; }, {}, true},
        {"a low ceiling", [](Sim& s) { s.colliders.push_back(box_collider({-100, 40, -100}, {100, 80, 100})); }, {},
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Sim sim;
        sim.kill_y = -1000;
        sim.colliders.push_back(floor);
        r.edit(sim);
        trace::SimWorld w = trace::build_sim_world(sim);
        w.gametype = r.selection;
        // The sample: eye height over where the box rests on the floor alone.
        Sim bare = sim;
        bare.colliders.resize(1);
        const Vec3 foot = rest_on(trace::build_sim_world(bare), 0, 0);
        const Vec3 sample{0, foot.y + kHull.eye, 0};
        SpawnTraceCounts counts;
        auto kept = standable_points(sim, w, kHull, std::vector<Vec3>{sample}, &counts);
        ASSERT_EQ(kept.size(), r.kept ? 1u : 0u);
        if (r.kept) {
            const Vec3 start{0, foot.y + 2 * kHull.skin, 0};
            EXPECT_EQ(kept[0], trace::trace_box(w, kHull.half, start, {0, start.y - 64, 0}, kHull.skin).end);
        }
        EXPECT_LE(counts.boxes, 2u);
    }
}

TEST(SpawnsStandable, FloorWithin64AndOrderKept) {
    Sim sim;
    sim.kill_y = -1000;
    sim.colliders.push_back(box_collider({-256, -64, -256}, {256, 0, 256}));
    const trace::SimWorld w = trace::build_sim_world(sim);
    const Vec3 f = rest_on(w, 0, 0);
    const std::vector<Vec3> samples{{100, f.y + 50 + 63, 0}, {0, f.y + 50 + 70, 0}, {-100, f.y + 50, 30},
                                    {500, f.y + 50, 0}};
    auto kept = standable_points(sim, w, kHull, samples);
    ASSERT_EQ(kept.size(), 2u) << "a floor 70 under the feet, or none at all, drops the sample";
    EXPECT_EQ(kept[0].x, 100.0f);
    EXPECT_NEAR(kept[0].y, f.y, 1e-3);
    EXPECT_EQ(kept[1].x, -100.0f);
    EXPECT_EQ(kept[1].z, 30.0f);
}

// 200,000 hurt volumes and 200,000 triggers far off, and a few near: each of
// 40,000 samples is tested against the boxes near it, not every box (when it
// was tested against all, this took about half a minute), and keeps what the
// near boxes alone decide. Boxes that are not finite (one that is not a
// number, one reaching to infinity) are tested apart, with their own rules.
TEST(SpawnsStandable, ManyFarVolumesCostTheSamplesNearThem) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    Sim near;
    near.kill_y = -1000;
    near.colliders.push_back(box_collider({-256, -64, -256}, {256, 0, 256}));
    near.hurt_volumes.push_back(hurt_box({100, 0, -50}, {120, 10, 50}));
    near.hurt_volumes.push_back(hurt_box({-inf, 0, -50}, {-150, 10, 50}));  // reaches the samples left of -165
    near.hurt_volumes.push_back(hurt_box({nan, 0, 0}, {200, 10, 200}));     // touches nothing
    near.triggers.push_back(trigger_box({-50, 0, 150}, {50, 60, 170}));
    near.triggers.push_back(trigger_box({-inf, -inf, -inf}, {inf, inf, inf}, game_type::capture_the_flag));
    Sim crowded = near;
    constexpr int kFar = 200000;
    crowded.hurt_volumes.reserve(near.hurt_volumes.size() + kFar);
    crowded.triggers.reserve(near.triggers.size() + kFar);
    for (int i = 0; i < kFar; ++i) {
        const float y = 1000.0f + 3.0f * static_cast<float>(i);
        crowded.hurt_volumes.push_back(hurt_box({5000, y, 0}, {5001, y + 1, 1}));
        crowded.triggers.push_back(trigger_box({-5001, y, 0}, {-5000, y + 1, 1}));
    }
    std::vector<Vec3> samples;
    const trace::SimWorld bare = trace::build_sim_world(near);
    const float eye = rest_on(bare, 0, 0).y + kHull.eye;
    for (int z = 0; z < 200; ++z)
        for (int x = 0; x < 200; ++x) samples.push_back({-230.0f + 2.3f * x, eye, -230.0f + 2.3f * z});
    auto kept_in = [&](const Sim& sim, SpawnTraceCounts& counts) {
        trace::SimWorld w = trace::build_sim_world(sim);
        w.gametype = game_type::free_for_all;
        return standable_points(sim, w, kHull, samples, &counts);
    };
    SpawnTraceCounts alone, among;
    const std::vector<Vec3> expected = kept_in(near, alone);
    // About 1250 samples under the hurt box, 2300 left of the infinite one and
    // 1250 in the trigger.
    EXPECT_GT(expected.size(), 34000u);
    EXPECT_LT(expected.size(), 36000u);
    const double cpu0 = platform::process_cpu_seconds().value();  // every thread's, whatever the machine's load
    EXPECT_EQ(kept_in(crowded, among), expected);
    EXPECT_LT(platform::process_cpu_seconds().value() - cpu0, 10.0);
    // The boxes tested: a sample kept was tested against the three that are
    // not finite at least. The far boxes lie where no sample's box reaches,
    // so they add next to none (none here), where a test of every box would
    // add up to 400,000 a sample.
    EXPECT_GE(alone.touches, 3 * expected.size());
    EXPECT_LE(among.touches, 2 * alone.touches) << alone.touches << " with the near boxes alone";
}

TEST(SpawnsRoomy, OpenFloorsHaveRoomClosetsDoNot) {
    std::vector<Collider> cols{box_collider({-2000, -64, -2000}, {2000, 0, 2000})};
    testworld::add_room(cols, {1000, 0, 1000}, {1040, 60, 1040});
    Sim sim;
    sim.colliders = cols;
    const trace::SimWorld w = trace::build_sim_world(sim);
    const std::vector<Vec3> pts{rest_on(w, 0, 0), rest_on(w, 1020, 1020, 2), rest_on(w, -500, 300)};
    SpawnTraceCounts counts;
    EXPECT_EQ(roomy_points(w, kHull, pts, &counts), (std::vector<Vec3>{pts[0], pts[2]}));
    EXPECT_EQ(counts.rays, 78u);
}

TEST(SpawnsPlace, FacingAndBurial) {
    std::vector<Collider> cols{box_collider({-3000, -64, -3000}, {3000, 0, 3000})};
    Sim open_sim;
    open_sim.colliders = cols;
    const trace::SimWorld open = trace::build_sim_world(open_sim);
    // Equal reach all round: yaw 0, facing (0, 0, -1).
    EXPECT_EQ(ffa_facing(open, kHull, rest_on(open, 0, 0)), 0.0f);

    // A wall 100 units toward -z: rays 0 to 3 and 13 to 15 hit it, 4 to 12
    // reach 1024; 5 to 11 tie on the smoothed reach and 5 wins.
    cols.push_back(box_collider({-3000, 0, -120}, {3000, 400, -100}));
    Sim walled;
    walled.colliders = cols;
    const trace::SimWorld w = trace::build_sim_world(walled);
    SpawnTraceCounts counts;
    EXPECT_EQ(ffa_facing(w, kHull, rest_on(w, 0, 0), &counts), 112.5f);
    EXPECT_EQ(counts.rays, 16u);
    // A wall toward -x as well: rays 8 to 12 reach 1024, 9 to 11 tie and 9 wins.
    cols.push_back(box_collider({-120, 0, -3000}, {-100, 400, 3000}));
    walled.colliders = cols;
    const trace::SimWorld corner = trace::build_sim_world(walled);
    EXPECT_EQ(ffa_facing(corner, kHull, rest_on(corner, 0, 0)), 202.5f);

    // A door shut over one pick buries it; the open world lets the facing
    // rays through the door.
    Sim doors = walled;
    Collider door = box_collider({-400, 0, 300}, {-300, 200, 320});
    door.door = 0;
    doors.colliders.push_back(door);
    doors.doors.push_back(testworld::door_box({-400, 0, 300}, {-300, 200, 320}));
    const trace::SimWorld shut = trace::build_sim_world(doors);
    const trace::SimWorld open_doors = world_without_doors(shut, door_teams(doors));
    const std::vector<Vec3> picks{rest_on(shut, 0, 0), {-350, 0.125f, 310}, rest_on(shut, -500, 500)};
    auto made = place_ffa_spawns(shut, open_doors, kHull, picks);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].pos, picks[0]);
    EXPECT_EQ(made[1].pos, picks[2]);
    for (const Spawn& s : made) {
        EXPECT_EQ(s.kind, SpawnKind::Deathmatch);
        EXPECT_FALSE(s.team);
        EXPECT_EQ(s.gametypes, std::optional<GameTypes>(game_type::free_for_all));
        EXPECT_FALSE(s.variants);
        EXPECT_FALSE(s.variants_not);
    }
    EXPECT_EQ(made[0].yaw, 202.5f);
    EXPECT_EQ(made[1].yaw, ffa_facing(open_doors, kHull, picks[2]));
}

TEST(SpawnsRules, StepCountCornersAndFreeForAll) {
    EXPECT_EQ(ffa_lattice_step({0, 0, 0}, {0, 0, 0}), 128.0f);
    EXPECT_EQ(ffa_lattice_step({0, 0, 0}, {2000, 50, 2000}), 128.0f);
    EXPECT_EQ(ffa_lattice_step({0, -100, 0}, {20000, 100, 40000}), 200.0f);  // sqrt(8e8 * 2 / 40000)
    EXPECT_EQ(ffa_lattice_step({0, 0, 0}, {-5, 0, 5}), 128.0f);  // a negative area counts as 1

    // Step 128: K = n / 15, rounded, clamped to 12..64.
    struct Row {
        std::size_t roomy;
        float step;
        std::uint32_t k;
    };
    const Row rows[] = {{0, 128, 12},   {4, 128, 12},    {180, 128, 12}, {457, 128, 30}, {458, 128, 31},
                        {967, 128, 64}, {5000, 128, 64}, {100, 256, 27}, {4, 1e30f, 64}};
    for (const Row& r : rows) EXPECT_EQ(ffa_spawn_target(r.roomy, r.step), r.k) << r.roomy << " " << r.step;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(corner_text({-2048.9f, 0.5f, 512.99f}), "[-2048, 0, 512]");
    EXPECT_EQ(corner_text({-0.7f, nan, 1e20f}), "[0, 0, 2147483647]");
    EXPECT_EQ(corner_text({-1e20f, -2147483648.0f, 2147483520.0f}), "[-2147483648, -2147483648, 2147483520]");

    Spawn s;
    EXPECT_TRUE(is_ffa_spawn(s));
    s.kind = SpawnKind::Start;
    EXPECT_TRUE(is_ffa_spawn(s));
    s.gametypes = game_type::free_for_all | game_type::capture_the_flag;
    EXPECT_TRUE(is_ffa_spawn(s));
    s.gametypes = game_type::capture_the_flag;
    EXPECT_FALSE(is_ffa_spawn(s));
    s.gametypes = 0u;
    EXPECT_FALSE(is_ffa_spawn(s));
    EXPECT_FALSE(is_ffa_spawn(spawn_at({}, SpawnKind::UrbanTerror)));
    EXPECT_FALSE(is_ffa_spawn(spawn_at({}, SpawnKind::Team)));
}
