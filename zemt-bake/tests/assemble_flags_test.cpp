// Flag stands: the team table, the groups of spawns, the ground probe with
// each of its tests and the fallback, and the step's sites, counter and notes.

#include <gtest/gtest.h>
#include <chrono>

#include <string>
#include <vector>

#include "platform/cpu_time.hpp"
#include "zemt-bake/bake/flag_stands.hpp"
#include "zemt-bake/tests/spawns_worlds.hpp"
#include "zemt-trace/trace.hpp"

namespace zemt::bake {
namespace {

using testworld::box_collider;

Spawn team_spawn(Vec3 p, std::optional<std::string> team, std::optional<GameTypes> gametypes = std::nullopt) {
    Spawn s;
    s.pos = p;
    s.kind = SpawnKind::Team;
    s.team = std::move(team);
    s.gametypes = gametypes;
    return s;
}

// A wide floor with its top at y = 0.
Collider big_floor() { return box_collider({-2048, -64, -2048}, {2048, 0, 2048}); }

using testworld::world_of;

TEST(FlagStands, TeamKeys) {
    struct Case {
        const char* team;
        const char* key;
    };
    const Case cases[] = {
        {"Red", "red"}, {" red", "red"}, {"RED\t", "red"}, {"\u00a0Blue\u2003", "blue"},
        {"R\u00c9D", "r\u00c9d"},  // only A-Z are lowered
        {" \t ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(flag_team_key(c.team), c.key) << c.team;
}

TEST(FlagStands, TeamTable) {
    const std::vector<Spawn> spawns = {
        team_spawn({1, 0, 0}, "Red"),
        team_spawn({2, 0, 0}, " red"),
        team_spawn({3, 0, 0}, "RED"),
        team_spawn({4, 0, 0}, std::nullopt),                        // no team
        team_spawn({5, 0, 0}, "  "),                                // empty once trimmed
        team_spawn({6, 0, 0}, "blue", game_type::team_deathmatch),  // not for capture the flag
        team_spawn({7, 0, 0}, "blue", game_type::team_deathmatch | game_type::capture_the_flag),
        team_spawn({8, 0, 0}, " Blue "),
    };
    const FlagTeams teams = flag_teams(spawns);
    ASSERT_EQ(teams.size(), 2u);
    const FlagTeam& red = teams.at("red");
    EXPECT_EQ(red.name, "Red");
    EXPECT_EQ(red.positions, (std::vector<Vec3>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    const FlagTeam& blue = teams.at("blue");
    EXPECT_EQ(blue.name, "blue");
    EXPECT_EQ(blue.positions, (std::vector<Vec3>{{7, 0, 0}, {8, 0, 0}}));
    EXPECT_EQ(teams.begin()->first, "blue");  // keys in byte order
}

TEST(FlagStands, Clusters) {
    struct Case {
        const char* what;
        std::vector<Vec3> positions;
        std::vector<std::vector<std::uint32_t>> clusters;
        std::vector<Vec3> largest;
    };
    const Case cases[] = {
        {"exactly 512 apart", {{0, 0, 0}, {512, 0, 0}}, {{0, 1}}, {{0, 0, 0}, {512, 0, 0}}},
        {"512.01 apart", {{0, 0, 0}, {512.01f, 0, 0}}, {{0}, {1}}, {{0, 0, 0}}},
        {"height counts: 400 across and 400 up", {{0, 0, 0}, {400, 400, 0}}, {{0}, {1}}, {{0, 0, 0}}},
        {"480 apart on x and z", {{0, 0, 0}, {288, 0, 384}}, {{0, 1}}, {{0, 0, 0}, {288, 0, 384}}},
        {"a chain", {{0, 0, 0}, {1000, 0, 0}, {500, 0, 0}}, {{0, 1, 2}}, {{0, 0, 0}, {1000, 0, 0}, {500, 0, 0}}},
        {"3 and 3: the earlier",
         {{5000, 0, 0}, {0, 0, 0}, {5100, 0, 0}, {100, 0, 0}, {200, 0, 0}, {5200, 0, 0}},
         {{0, 2, 5}, {1, 3, 4}},
         {{5000, 0, 0}, {5100, 0, 0}, {5200, 0, 0}}},
        {"2 and 5: the 5",
         {{0, 0, 0}, {100, 0, 0}, {5000, 0, 0}, {5000, 0, 100}, {5000, 0, 200}, {5000, 0, 300}, {5000, 0, 400}},
         {{0, 1}, {2, 3, 4, 5, 6}},
         {{5000, 0, 0}, {5000, 0, 100}, {5000, 0, 200}, {5000, 0, 300}, {5000, 0, 400}}},
        {"not finite links to nothing",
         {{0, 0, 0}, {NAN, 0, 0}, {INFINITY, 0, 0}, {INFINITY, 0, 0}, {10, 0, 0}},
         {{0, 4}, {1}, {2}, {3}},
         {{0, 0, 0}, {10, 0, 0}}},
        {"across the cells: 1e-6 short of one side", {{-1e-6f, 0, 0}, {512, 0, 0}}, {{0, 1}},
         {{-1e-6f, 0, 0}, {512, 0, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flag_clusters(c.positions), c.clusters) << c.what;
        EXPECT_EQ(largest_flag_cluster(c.positions), c.largest) << c.what;
    }
}

TEST(FlagStands, OneSpawnOnFlatFloorStandsUnderIt) {
    const trace::SimWorld world = world_of({big_floor()});
    const Vec3 at{100, 0, 200};
    const FlagStandPoint p = flag_stand_point(world, PlayerHull{}, std::vector<Vec3>{at});
    EXPECT_TRUE(p.centroid);
    EXPECT_EQ(p.point, at);
}

// Two spawns 200 apart either side of x = 0: the middle is (0, 0), and the
// nearest spawn (a tie) is the first.
TEST(FlagStands, GroundProbeTests) {
    struct Case {
        const char* what;
        std::vector<Collider> colliders;
        float eye;
        bool centroid;
        Vec3 point;
    };
    auto pit = [](float bottom) {
        return std::vector<Collider>{box_collider({-2048, -64, -2048}, {-40, 0, 2048}),
                                     box_collider({40, -64, -2048}, {2048, 0, 2048}),
                                     box_collider({-40, bottom - 64, -2048}, {40, bottom, 2048})};
    };
    auto ledge = [](float top) {
        return std::vector<Collider>{big_floor(), box_collider({-40, 0, -40}, {40, top, 40})};
    };
    // A ramp under the middle that boxes pass through, so only its normal
    // decides: the plane through (0, 10, 0) with normal (-s, c, 0).
    auto ramp = [](float c) {
        const float s = std::sqrt(1.0f - c * c);
        Collider r;
        Planes p;
        p.planes = {{{-s, c, 0}, c * 10.0f}, {{0, -1, 0}, 0}, {{-1, 0, 0}, 40}, {{1, 0, 0}, 40},
                    {{0, 0, 1}, 40},         {{0, 0, -1}, 40}};
        r.shape = std::move(p);
        r.lo = {-40, 0, -40};
        r.hi = {40, (c * 10.0f + s * 40.0f) / c, 40};
        r.flags = collider_flag::playerthrough;
        return std::vector<Collider>{big_floor(), r};
    };
    auto wall = [](float height) {
        return std::vector<Collider>{big_floor(), box_collider({-54, 0, -300}, {-46, height, 300})};
    };
    const Case cases[] = {
        {"flat floor", {big_floor()}, 50, true, {0, 0, 0}},
        {"nothing below", {}, 50, false, {-100, 0, 0}},
        {"pit 100 deep", pit(-100), 50, false, {-100, 0, 0}},
        {"pit 60 deep", pit(-60), 50, true, {0, -60, 0}},
        {"ledge 80 up", ledge(80), 100, false, {-100, 0, 0}},
        {"ledge 60 up", ledge(60), 100, true, {0, 60, 0}},
        {"slope normal 0.6", ramp(0.6f), 50, false, {-100, 0, 0}},
        {"slope normal 0.75", ramp(0.75f), 50, true, {0, 10, 0}},
        {"low ceiling", {big_floor(), box_collider({-40, 40, -40}, {40, 41, 40})}, 20, false, {-100, 0, 0}},
        {"wall above the eye", wall(200), 50, false, {-100, 0, 0}},
        {"wall below the eye", wall(40), 50, true, {0, 0, 0}},
    };
    const std::vector<Vec3> cluster = {{-100, 0, 0}, {100, 0, 0}};
    for (const Case& c : cases) {
        const trace::SimWorld world = world_of(c.colliders);
        PlayerHull hull;
        hull.eye = c.eye;
        const FlagStandPoint p = flag_stand_point(world, hull, cluster);
        EXPECT_EQ(p.centroid, c.centroid) << c.what;
        EXPECT_EQ(p.point, c.point) << c.what;
    }
}

TEST(FlagStands, TwoTeamsGetTwoStands) {
    Level level;
    level.sim.colliders = {big_floor(), box_collider({-1000, 0, 100}, {-900, 200, 300})};
    Site other;
    other.name = "A";
    other.kind = SiteKind::Bombsite;
    level.sites = {other};
    level.sim.spawns = {
        team_spawn({0, 0, 0}, "Red"),         team_spawn({200, 0, 0}, "red"),
        team_spawn({-1500, 0, 0}, "RED"),     // a group of its own
        team_spawn({-1100, 0, 0}, " Blue "),  // blue's middle sits in the block
        team_spawn({-800, 0, 400}, "blue"),
    };
    const trace::SimWorld world = trace::build_sim_world(level.sim);
    BakeStats stats;
    stats.site_boxes = 1;
    synthesize_flag_stands(level, world, PlayerHull{}, stats);
    ASSERT_EQ(level.sites.size(), 3u);
    EXPECT_EQ(level.sites[0], other);
    Site blue;
    blue.name = "Blue";
    blue.team = "Blue";
    blue.kind = SiteKind::Flag;
    blue.gametypes = 64;
    blue.lo = {-1116, 0, -16};
    blue.hi = {-1084, 32, 16};
    EXPECT_EQ(level.sites[1], blue);
    Site red = blue;
    red.name = "Red";
    red.team = "Red";
    red.lo = {84, 0, -16};
    red.hi = {116, 32, 16};
    EXPECT_EQ(level.sites[2], red);
    EXPECT_EQ(stats.site_boxes, 3u);
    EXPECT_EQ(stats.notes,
              (std::vector<std::string>{"synthesized flag stands: Blue nearest spawn of 2/2 spawns at -1100 0 0; "
                                        "Red centroid of 2/3 spawns at 100 0 0"}));
}

TEST(FlagStands, WhenNoStandsAreMade) {
    struct Case {
        const char* what;
        std::vector<Spawn> spawns;
        bool flag_site;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"three teams",
         {team_spawn({0, 0, 0}, "red"), team_spawn({0, 0, 100}, "blue"), team_spawn({0, 0, 200}, "green")},
         false,
         {"no flag stands synthesized: 3 spawn teams (blue, green, red)"}},
        {"one team", {team_spawn({0, 0, 0}, "Red"), team_spawn({0, 0, 100}, "red ")}, false,
         {"no flag stands synthesized: 1 spawn teams (Red)"}},
        {"no team", {team_spawn({0, 0, 0}, std::nullopt), team_spawn({0, 0, 100}, "")}, false, {}},
        {"only team deathmatch spawns",
         {team_spawn({0, 0, 0}, "red", game_type::team_deathmatch),
          team_spawn({0, 0, 100}, "blue", game_type::team_deathmatch)},
         false,
         {}},
        {"a flag site already", {team_spawn({0, 0, 0}, "red"), team_spawn({0, 0, 100}, "blue")}, true, {}},
    };
    const trace::SimWorld world = world_of({big_floor()});
    for (const Case& c : cases) {
        Level level;
        level.sim.spawns = c.spawns;
        if (c.flag_site) {
            Site s;
            s.kind = SiteKind::Flag;
            level.sites = {s};
        }
        const std::size_t sites = level.sites.size();
        BakeStats stats;
        stats.site_boxes = 7;
        synthesize_flag_stands(level, world, PlayerHull{}, stats);
        EXPECT_EQ(level.sites.size(), sites) << c.what;
        EXPECT_EQ(stats.site_boxes, 7u) << c.what;
        EXPECT_EQ(stats.notes, c.notes) << c.what;
    }
}

// Teams of 100,000 spawns on one spot: the links tested grow as the square of
// a team's spawns, so a team is grouped from its first 4096 (when every spawn
// took part, these two teams took about 40 seconds), and the report says so.
TEST(FlagStands, CrowdedTeamsAreGroupedFromTheirFirstSpawns) {
    Level level;
    level.sim.colliders = {big_floor()};
    constexpr std::size_t kCrowd = 100000;
    level.sim.spawns.reserve(2 * kCrowd + 1);
    for (std::size_t i = 0; i < kCrowd; ++i) level.sim.spawns.push_back(team_spawn({0, 0, 0}, "red"));
    for (std::size_t i = 0; i < kCrowd; ++i) level.sim.spawns.push_back(team_spawn({2000, 0, 0}, "blue"));
    level.sim.spawns.push_back(team_spawn({0, 0, 4000}, "red"));  // past the limit, a group of its own
    const trace::SimWorld world = trace::build_sim_world(level.sim);
    BakeStats stats;
    const double cpu0 = platform::process_cpu_seconds().value();  // every thread's, whatever the machine's load
    synthesize_flag_stands(level, world, PlayerHull{}, stats);
    EXPECT_LT(platform::process_cpu_seconds().value() - cpu0, 10.0);
    ASSERT_EQ(level.sites.size(), 2u);
    EXPECT_EQ(stats.notes, (std::vector<std::string>{
                               "flag stand of blue grouped from its first 4096 of 100000 spawns",
                               "flag stand of red grouped from its first 4096 of 100001 spawns",
                               "synthesized flag stands: blue centroid of 4096/100000 spawns at 2000 0 0; "
                               "red centroid of 4096/100001 spawns at 0 0 0"}));
}

// The stand's coordinates print with no decimals, ties to even: a spawn at
// x = 2.5 alone on flat floor stands at 2.5, shown as 2; -0.25 shows as -0.
TEST(FlagStands, LineNumberForm) {
    Level level;
    level.sim.colliders = {big_floor()};
    level.sim.spawns = {team_spawn({2.5f, 0, -0.25f}, "a"), team_spawn({3.5f, 0, 1000.5f}, "b")};
    const trace::SimWorld world = trace::build_sim_world(level.sim);
    BakeStats stats;
    synthesize_flag_stands(level, world, PlayerHull{}, stats);
    EXPECT_EQ(stats.notes, (std::vector<std::string>{"synthesized flag stands: a centroid of 1/1 spawns at 2 0 -0; "
                                                     "b centroid of 1/1 spawns at 4 0 1000"}));
}

}  // namespace
}  // namespace zemt::bake
