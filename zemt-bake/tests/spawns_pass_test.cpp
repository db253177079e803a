// The free-for-all spawn pass on hand-built levels: its gate, its notes and
// statistics, and the rules every spawn it makes keeps.

#include <cmath>
#include <limits>
#include <regex>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "zemt-bake/bake/deathmatch.hpp"
#include "zemt-bake/tests/spawns_worlds.hpp"
#include "zemt-trace/trace.hpp"

using namespace zemt;
using namespace zemt::bake;
using testworld::add_room;
using testworld::box_collider;
using testworld::RecordingProgress;
using testworld::spawn_at;

namespace {

const PlayerHull kHull;

// A room 2048 square and 384 high, its floor top at y 0, with a door
// standing in it, and spawns at the corners and the middle.
Sim big_room(std::size_t spawns = 5) {
    Sim sim;
    sim.name = "room";
    sim.kill_y = -1000;
    add_room(sim.colliders, {0, 0, 0}, {2048, 384, 2048});
    Collider door = box_collider({1000, 0, 600}, {1100, 200, 616});
    door.door = 0;
    sim.colliders.push_back(door);
    sim.doors.push_back(testworld::door_box({1000, 0, 600}, {1100, 200, 616}));
    sim.bounds = {{-32, -32, -32}, {2080, 416, 2080}};
    const Vec3 at[] = {{200, 0, 200}, {1800, 0, 200}, {200, 0, 1800}, {1800, 0, 1800}, {1024, 0, 1024},
                       {1024, 0, 200}, {200, 0, 1024}};
    for (std::size_t i = 0; i < spawns; ++i) sim.spawns.push_back(spawn_at(at[i % 7]));
    return sim;
}

struct PassRun {
    Sim sim;
    BakeStats stats;
    RecordingProgress progress;
};

void run(PassRun& r) {
    const trace::SimWorld world = trace::build_sim_world(r.sim);
    synthesize_ffa_spawns(r.sim, world, kHull, r.stats, r.progress);
}

// Every spawn the pass made keeps its rules: after the old ones, fits with
// the doors shut, stands on a floor, faces a multiple of 22.5, free for all.
void expect_new_spawns_keep_the_rules(const Sim& before, const Sim& after, const BakeStats& stats) {
    ASSERT_GE(after.spawns.size(), before.spawns.size());
    for (std::size_t i = 0; i < before.spawns.size(); ++i) EXPECT_EQ(after.spawns[i], before.spawns[i]) << i;
    const std::size_t made = after.spawns.size() - before.spawns.size();
    EXPECT_EQ(stats.spawns_made, made);
    EXPECT_EQ(stats.spawn_points, after.spawns.size());
    const trace::SimWorld shut = trace::build_sim_world(before);
    for (std::size_t i = before.spawns.size(); i < after.spawns.size(); ++i) {
        SCOPED_TRACE(i);
        const Spawn& s = after.spawns[i];
        EXPECT_TRUE(box_fits(shut, kHull, s.pos));
        const Vec3 start{s.pos.x, s.pos.y + 2 * kHull.skin, s.pos.z};
        const trace::TraceHit down = trace::trace_box(shut, kHull.half, start, {start.x, start.y - 4, start.z}, kHull.skin);
        EXPECT_LT(down.fraction, 1.0f) << "stands on a floor";
        ASSERT_TRUE(down.normal);
        EXPECT_GE(down.normal->y, 0.7f);
        EXPECT_GE(s.yaw, 0.0f);
        EXPECT_LE(s.yaw, 337.5f);
        EXPECT_EQ(std::fmod(s.yaw, 22.5f), 0.0f) << s.yaw;
        EXPECT_EQ(s.kind, SpawnKind::Deathmatch);
        EXPECT_FALSE(s.team);
        EXPECT_EQ(s.gametypes, std::optional<GameTypes>(game_type::free_for_all));
        EXPECT_FALSE(s.variants);
        EXPECT_FALSE(s.variants_not);
    }
}

// The numbers of a note's detail text.
struct Detail {
    std::uint64_t samples = 0, standable = 0, reachable = 0, roomy = 0;
    std::string step, area, room_bounds;
};

std::optional<Detail> read_detail(const std::string& text) {
    static const std::regex re(
        R"((\d+) floor samples at (\d+)u over (\[-?\d+, -?\d+, -?\d+\]\.\.\[-?\d+, -?\d+, -?\d+\]), (\d+) standable, (\d+) reachable, (\d+) with room over (\[-?\d+, -?\d+, -?\d+\]\.\.\[-?\d+, -?\d+, -?\d+\]))");
    std::smatch m;
    if (!std::regex_match(text, m, re)) return std::nullopt;
    Detail d;
    d.samples = std::stoull(m[1]);
    d.step = m[2];
    d.area = m[3];
    d.standable = std::stoull(m[4]);
    d.reachable = std::stoull(m[5]);
    d.roomy = std::stoull(m[6]);
    d.room_bounds = m[7];
    return d;
}

}  // namespace

TEST(SpawnsPass, GateOnSpawnsThere) {
    {
        SCOPED_TRACE("no spawns");
        PassRun r{big_room(0), BakeStats("room"), {}};
        const Sim before = r.sim;
        run(r);
        EXPECT_EQ(r.stats.notes, (std::vector<std::string>{"no spawns to anchor synthesized free-for-all spawns to"}));
        EXPECT_TRUE(r.progress.calls.empty());
        EXPECT_EQ(r.sim, before);
    }
    {
        SCOPED_TRACE("six deathmatch spawns");
        PassRun r{big_room(6), BakeStats("room"), {}};
        const Sim before = r.sim;
        run(r);
        EXPECT_EQ(r.sim, before);
        EXPECT_EQ(r.stats, BakeStats("room")) << "no note, no figures";
        EXPECT_TRUE(r.progress.calls.empty());
    }
    {
        SCOPED_TRACE("six spawns of which five serve free for all");
        for (int variant = 0; variant < 4; ++variant) {
            PassRun r{big_room(6), BakeStats("room"), {}};
            Spawn& odd = r.sim.spawns[5];
            if (variant == 0) odd.kind = SpawnKind::Team;
            if (variant == 1) odd.kind = SpawnKind::UrbanTerror;
            if (variant == 2) odd.gametypes = game_type::capture_the_flag;
            if (variant == 3) odd.gametypes = 0u;
            run(r);
            ASSERT_FALSE(r.progress.calls.empty()) << variant;
            EXPECT_EQ(r.progress.calls.front(), (std::pair<std::string, float>{"deathmatch spawns", 0.0f}));
            EXPECT_EQ(r.stats.notes.size(), 1u);
        }
    }
}

TEST(SpawnsPass, FiveSpawnsGetAFreeForAllSet) {
    PassRun r{big_room(5), BakeStats("room"), {}};
    const Sim before = r.sim;
    run(r);
    ASSERT_EQ(r.stats.notes.size(), 1u);
    const std::string& note = r.stats.notes[0];
    static const std::regex head(R"(synthesized (\d+) free-for-all spawns, nearest pair (\d+)u: (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(note, m, head)) << note;
    const std::uint64_t made = std::stoull(m[1]);
    auto detail = read_detail(m[3]);
    ASSERT_TRUE(detail) << note;
    EXPECT_EQ(detail->step, "128");
    EXPECT_EQ(detail->area, "[-32, -32, -32]..[2080, 416, 2080]");
    EXPECT_EQ(made, r.stats.spawns_made);
    EXPECT_EQ(detail->roomy, r.stats.ffa_room_points);
    EXPECT_GE(made, 12u);
    EXPECT_LE(made, 64u);
    // 17 x 17 columns on two layers, each landing on the roof and the floor
    // at most.
    EXPECT_LE(detail->samples, 17u * 17u * 2u * 2u);
    EXPECT_GT(detail->standable, detail->reachable) << "the roof is standable and out of reach";
    EXPECT_GE(detail->reachable, detail->roomy);
    expect_new_spawns_keep_the_rules(before, r.sim, r.stats);

    // The first pick is the roomy point farthest from the spawns' mean (1024,
    // 0, 1024): a corner of the room. Every spawn lies inside the room.
    const Spawn& first = r.sim.spawns[5];
    EXPECT_GT(std::hypot(first.pos.x - 1024, first.pos.z - 1024), 1100.0f);
    float nearest = 1e9f;
    for (std::size_t i = 5; i < r.sim.spawns.size(); ++i) {
        const Vec3 p = r.sim.spawns[i].pos;
        EXPECT_GT(p.x, 0);
        EXPECT_LT(p.x, 2048);
        EXPECT_GT(p.z, 0);
        EXPECT_LT(p.z, 2048);
        EXPECT_NEAR(p.y, 0.0f, 0.5f);
        for (std::size_t j = i + 1; j < r.sim.spawns.size(); ++j) {
            const Vec3 q = r.sim.spawns[j].pos;
            nearest = std::fmin(nearest, std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                                                   (p.z - q.z) * (p.z - q.z)));
        }
    }
    EXPECT_EQ(m[2].str(), fmt::format("{:.0f}", nearest));
    EXPECT_GE(nearest, 192.0f);

    // Progress under one label, rising from 0 to 1 through 0.5 and 0.75.
    ASSERT_FALSE(r.progress.calls.empty());
    float last = -1;
    bool half = false, three_quarters = false;
    for (const auto& [label, f] : r.progress.calls) {
        EXPECT_EQ(label, "deathmatch spawns");
        EXPECT_GE(f, last);
        last = f;
        half |= f == 0.5f;
        three_quarters |= f == 0.75f;
    }
    EXPECT_TRUE(half);
    EXPECT_TRUE(three_quarters);
    EXPECT_EQ(r.progress.calls.front().second, 0.0f);
    EXPECT_EQ(r.progress.calls.back().second, 1.0f);
}

TEST(SpawnsPass, SameResultOnOneAndEightThreads) {
    PassRun one{big_room(3), BakeStats("room"), {}}, eight{big_room(3), BakeStats("room"), {}};
    platform::pool::with_threads(1, [&] { run(one); });
    platform::pool::with_threads(8, [&] { run(eight); });
    EXPECT_EQ(one.sim.spawns, eight.sim.spawns);
    EXPECT_EQ(one.stats, eight.stats);
    EXPECT_GT(one.sim.spawns.size(), 3u);
}

TEST(SpawnsPass, SealedRoomGetsNone) {
    // Two rooms side by side, the spawns in the first only.
    Sim sim;
    sim.kill_y = -1000;
    add_room(sim.colliders, {0, 0, 0}, {1536, 320, 1536});
    add_room(sim.colliders, {1600, 0, 0}, {3136, 320, 1536});
    sim.bounds = {{-32, -32, -32}, {3168, 352, 1568}};
    for (Vec3 p : {Vec3{100, 0, 100}, Vec3{1400, 0, 1400}}) sim.spawns.push_back(spawn_at(p));
    PassRun r{sim, BakeStats("two rooms"), {}};
    run(r);
    ASSERT_EQ(r.stats.notes.size(), 1u);
    ASSERT_GT(r.sim.spawns.size(), 2u) << r.stats.notes[0];
    expect_new_spawns_keep_the_rules(sim, r.sim, r.stats);
    for (std::size_t i = 2; i < r.sim.spawns.size(); ++i) EXPECT_LT(r.sim.spawns[i].pos.x, 1536.0f) << i;
    auto detail = read_detail(r.stats.notes[0].substr(r.stats.notes[0].find(": ") + 2));
    ASSERT_TRUE(detail);
    EXPECT_GT(detail->standable, 2 * detail->reachable) << "the second room and both roofs are out of reach";
}

TEST(SpawnsPass, NoRoomNoSpawns) {
    // A closet 160 square and 80 high: the box fits, the rays are short.
    Sim sim;
    sim.kill_y = -1000;
    add_room(sim.colliders, {0, 0, 0}, {160, 80, 160});
    sim.bounds = {{-32, -32, -32}, {192, 112, 192}};
    sim.spawns.push_back(spawn_at({80, 0, 80}));
    PassRun r{sim, BakeStats("closet"), {}};
    run(r);
    ASSERT_EQ(r.stats.notes.size(), 1u);
    const std::string& note = r.stats.notes[0];
    const std::string prefix = "no free-for-all spawns synthesized: ";
    ASSERT_EQ(note.substr(0, prefix.size()), prefix) << note;
    auto detail = read_detail(note.substr(prefix.size()));
    ASSERT_TRUE(detail) << note;
    EXPECT_EQ(detail->step, "128");
    EXPECT_EQ(detail->area, "[-32, -32, -32]..[192, 112, 192]");
    EXPECT_EQ(detail->roomy, 0u);
    EXPECT_GT(detail->reachable, 0u);
    EXPECT_EQ(detail->room_bounds,
              "[-2147483648, -2147483648, -2147483648]..[2147483647, 2147483647, 2147483647]");
    EXPECT_EQ(r.sim, sim);
    EXPECT_EQ(r.stats.ffa_room_points, 0u);
    EXPECT_EQ(r.stats.spawns_made, 0u);
    EXPECT_EQ(r.stats.spawn_points, 0u);
}

TEST(SpawnsPass, AllBuriedWithTheDoorsShut) {
    // A room whose floor is covered by door colliders, one door of many
    // panels: open, the room has room; shut, every pick is buried.
    Sim sim;
    sim.kill_y = -1000;
    add_room(sim.colliders, {0, 0, 0}, {2048, 384, 2048});
    sim.bounds = {{-32, -32, -32}, {2080, 416, 2080}};
    for (int i = 0; i < 8; ++i) {
        Collider panel = box_collider({0, 0, 256.0f * i}, {2048, 100, 256.0f * i + 256});
        panel.door = 0;
        sim.colliders.push_back(panel);
    }
    sim.doors.push_back(testworld::door_box({0, 0, 0}, {2048, 100, 2048}));
    sim.spawns.push_back(spawn_at({100, 0, 100}));
    PassRun r{sim, BakeStats("shut"), {}};
    run(r);
    EXPECT_EQ(r.stats.notes, (std::vector<std::string>{"every candidate free-for-all spawn was buried with the doors shut"}));
    EXPECT_EQ(r.sim, sim);
    EXPECT_GT(r.stats.ffa_room_points, 3u);
    EXPECT_EQ(r.stats.spawns_made, 0u);
    EXPECT_EQ(r.stats.spawn_points, 0u);
    EXPECT_EQ(r.progress.calls.back(), (std::pair<std::string, float>{"deathmatch spawns", 1.0f}));
}

TEST(SpawnsPass, HostileBoundsMakeNoLatticeAndTraceNothing) {
    // The played area is the level's bounds here (one spawn): a sliver 10^30
    // units long would ask for 2^32 columns, bounds with NaN for none that
    // mean anything; each is a note before any trace.
    struct Case {
        Aabb bounds;
        std::string start, end;  // of the note after its prefix
    };
    const std::vector<Case> cases = {
        {{{-32, -32, -32}, {1e30f, 112, -31}},
         "the played area [-32, -32, -32]..[1e+30, 112, -31] would take 4294967294 columns of ",
         " units, more than 4194304"},
        {{{-32, -32, -32}, {std::nanf(""), 112, 192}}, "the played area [-32, -32, -32]..[nan, 112, 192] is not finite",
         ""},
        {{{-std::numeric_limits<float>::infinity(), -32, -32}, {192, 112, 192}},
         "the played area [-inf, -32, -32]..[192, 112, 192] is not finite", ""},
        {{{-3e38f, -32, -32}, {3e38f, 112, 192}}, "the played area [-3e+38, -32, -32]..[3e+38, 112, 192] is not finite",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Sim sim;
        sim.kill_y = -1000;
        add_room(sim.colliders, {0, 0, 0}, {160, 80, 160});
        sim.bounds = c.bounds;
        sim.spawns.push_back(spawn_at({80, 0, 80}));
        PassRun r{sim, BakeStats("sliver"), {}};
        run(r);
        ASSERT_EQ(r.stats.notes.size(), 1u);
        const std::string prefix = "no free-for-all spawns synthesized: ";
        const std::string& note = r.stats.notes[0];
        ASSERT_TRUE(note.starts_with(prefix + c.start)) << note;
        EXPECT_TRUE(note.ends_with(c.end)) << note;
        EXPECT_EQ(r.sim.spawns, sim.spawns);  // the bounds hold NaN: Sim itself never compares equal
        EXPECT_EQ(r.stats.spawns_made, 0u);
    }
}
