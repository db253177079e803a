// The probe lattice: step arithmetic, thinning, edges, linking, enclosure and
// small worlds through the whole pass.

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "platform/memory.hpp"
#include "zemt-bake/bake/acoustics.hpp"
#include "zemt-bake/tests/acoustics_worlds.hpp"
#include "zemt-trace/trace.hpp"

using namespace zemt;
using namespace zemt::bake;
using testworld::box_collider;

TEST(AcousticsLattice, StepArithmetic) {
    LatticePlan small = plan_lattice({0, 0, 0}, {3000, 100, 3000});
    EXPECT_EQ(small.step, 96.0f);
    EXPECT_EQ(small.nx, 32);
    EXPECT_EQ(small.nz, 32);
    EXPECT_EQ(small.samples, 2048);
    EXPECT_FALSE(small.pilot);
    EXPECT_EQ(refine_lattice_step(small, 100000), 96.0f);

    LatticePlan big = plan_lattice({0, 0, 0}, {40000, 100, 40000});
    EXPECT_NEAR(big.step, 230.94f, 0.005f);
    EXPECT_EQ(big.nx, 174);
    EXPECT_EQ(big.samples, 60552);
    EXPECT_TRUE(big.pilot);
    EXPECT_NEAR(big.pilot_step, 923.76f, 0.02f);
    EXPECT_EQ(big.pilot_columns, 3872);
    // The pilot's landing density scales the step: 3872 columns landing 3872
    // points estimate 60552, so the step widens by sqrt(60552 / 6000) * 1.05.
    EXPECT_NEAR(refine_lattice_step(big, 3872), big.step * std::sqrt(60552.0f / 6000.0f) * 1.05f, 0.01f);
    // An estimate of 6000 or fewer keeps the step.
    EXPECT_EQ(refine_lattice_step(big, 383), big.step);
    // A degenerate box: one column each way.
    LatticePlan none = plan_lattice({5, 5, 5}, {5, 5, 5});
    EXPECT_EQ(none.step, 96.0f);
    EXPECT_EQ(none.samples, 2);
}

TEST(AcousticsLattice, Thinning) {
    for (std::uint32_t k = 0; k < 6000; ++k) ASSERT_TRUE(keep_thinned_point(k, 6000));
    std::size_t kept = 0;
    for (std::uint32_t k = 0; k < 6001; ++k) kept += keep_thinned_point(k, 6001);
    EXPECT_GT(kept, 5900u);
    EXPECT_TRUE(keep_thinned_point(0, 6001));
    EXPECT_TRUE(keep_thinned_point(0, 13074));
    EXPECT_FALSE(keep_thinned_point(0, 13075));
    std::size_t kept_big = 0;
    for (std::uint32_t k = 0; k < 60000; ++k) kept_big += keep_thinned_point(k, 60000);
    EXPECT_NEAR(static_cast<double>(kept_big), 6000.0, 300.0);
}

namespace {

AcousticLattice lattice_of(std::vector<Vec3> points) {
    AcousticLattice l;
    for (const Vec3& p : points) l.probes.push_back(LatticeProbe{p});
    index_probes(l);
    return l;
}

}  // namespace

TEST(AcousticsLattice, ProbesNearAreSortedAndBounded) {
    AcousticLattice l = lattice_of({{0, 0, 0}, {700, 0, 0}, {-639, 0, 0}, {10, 0, 0}, {-10, 0, 0}, {2000, 0, 0}, {0, 640, 0}});
    std::vector<std::uint32_t> near;
    probes_near(l, {0, 0, 0}, near);
    // 2000 lies three cells away; 700 lies in cell 1, a neighbour cell. The
    // equal distances of 4 and 3 keep the gathered order: cell -1 comes first.
    EXPECT_EQ(near, (std::vector<std::uint32_t>{0, 4, 3, 2, 6, 1}));
    EXPECT_EQ(l.grid.at(ProbeCell{-1, 0, 0}), (std::vector<std::uint32_t>{2, 4}));

    // A neighbour exactly 640 away is tested; the list stops at the first beyond.
    Sim sim;
    trace::SimWorld w = trace::build_sim_world(sim);
    AcousticContext ctx{w, w, {}, PlayerHull{}};
    std::vector<std::uint32_t> scratch;
    auto c = probe_edge_candidates(l, ctx, 0, scratch);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[3].neighbour, 6u);
    EXPECT_EQ(c[3].distance, 640.0f);
    ASSERT_TRUE(c[3].edge);
    EXPECT_EQ(c[3].edge->length, 20.0f);
    EXPECT_FALSE(c[3].edge->obstructed);
    EXPECT_FALSE(c[3].edge->door);
}

TEST(AcousticsLattice, EdgeTests) {
    // A wall at x = -8..8 with a 48-unit slit at z = -24..24 and a doorway
    // with a closed door at z = 300..400.
    Sim sim;
    sim.doors = {testworld::door_box({-4, 0, 300}, {4, 200, 400})};
    sim.colliders.push_back(box_collider({-8, -100, -1000}, {8, 300, -24}));
    sim.colliders.push_back(box_collider({-8, -100, 24}, {8, 300, 300}));
    sim.colliders.push_back(box_collider({-8, -100, 400}, {8, 300, 1000}));
    Collider door = box_collider({-4, -100, 300}, {4, 300, 400});
    door.door = 0;
    sim.colliders.push_back(door);
    sim.colliders.push_back(box_collider({300, -100, 900}, {316, 300, 1000}));  // blocks the last pair
    trace::SimWorld world = trace::build_sim_world(sim);
    auto teams = door_teams(sim);
    trace::SimWorld open = world_without_doors(world, teams);
    AcousticContext ctx{open, world, teams, PlayerHull{}};
    AcousticLattice l = lattice_of({{-100, 50, 0}, {100, 50, 0},        // through the slit
                                    {-100, 50, 350}, {100, 50, 350},    // through the door
                                    {200, 50, 950}, {400, 50, 950},     // a blocked line
                                    {200.2f, 50.3f, 950}});             // under a unit from probe 4
    std::vector<std::uint32_t> scratch;
    auto find = [&](std::uint32_t p, std::uint32_t n) -> std::optional<EdgeCandidate> {
        for (const auto& c : probe_edge_candidates(l, ctx, p, scratch))
            if (c.neighbour == n) return c;
        return std::nullopt;
    };
    auto slit = find(0, 1);
    ASSERT_TRUE(slit && slit->edge);
    EXPECT_TRUE(slit->edge->obstructed);
    EXPECT_FALSE(slit->edge->door);
    EXPECT_EQ(slit->edge->length, 200.0f / 32.0f);
    auto through_door = find(2, 3);
    ASSERT_TRUE(through_door && through_door->edge);
    EXPECT_EQ(through_door->edge->door, std::optional<std::uint16_t>(0));
    EXPECT_FALSE(through_door->edge->obstructed);  // open-door world: a wide free line
    auto blocked = find(4, 5);
    ASSERT_TRUE(blocked);
    EXPECT_FALSE(blocked->edge);
    auto close = find(4, 6);
    ASSERT_TRUE(close && close->edge);
    EXPECT_FALSE(close->edge->door);
    EXPECT_FALSE(close->edge->obstructed);
    EXPECT_LT(close->distance, 1.0f);
}

TEST(AcousticsLattice, LinkingCapsCountsAndMirrors) {
    // Probe 0 sees a blocked neighbour (1), then 15 open ones (2..16);
    // probe 2 lists 0 first (already linked: it counts) and then 3.
    AcousticLattice l;
    l.probes.resize(17);
    std::vector<std::vector<EdgeCandidate>> cands(17);
    auto edge = [](std::uint32_t to, float d) {
        AcousticEdge e;
        e.to = to;
        e.length = d / 32.0f;
        return EdgeCandidate{to, d, e};
    };
    cands[0].push_back(EdgeCandidate{1, 5.0f, std::nullopt});
    for (std::uint32_t n = 2; n <= 16; ++n) cands[0].push_back(edge(n, static_cast<float>(n)));
    cands[2].push_back(edge(0, 2.0f));
    cands[2].push_back(edge(3, 1.0f));
    link_probe_edges(l, cands);
    // Probe 0: 14 own edges (2..15); the blocked one did not count.
    ASSERT_EQ(l.probes[1].first_edge - l.probes[0].first_edge, 14u);
    for (std::uint32_t k = 0; k < 14; ++k) EXPECT_EQ(l.edges[k].to, k + 2);
    // Probe 2: the mirror from 0, then its own edge to 3 (0 counted, no new edge).
    std::uint32_t e2 = l.probes[2].first_edge;
    ASSERT_EQ(l.probes[3].first_edge - e2, 2u);
    EXPECT_EQ(l.edges[e2].to, 0u);
    EXPECT_EQ(l.edges[e2].length, 2.0f / 32.0f);
    EXPECT_EQ(l.edges[e2 + 1].to, 3u);
    // Probe 3: the mirrors from 0 and from 2, in the order made; probe 16 has none.
    ASSERT_EQ(l.probes[4].first_edge - l.probes[3].first_edge, 2u);
    EXPECT_EQ(l.edges[l.probes[3].first_edge].to, 0u);
    EXPECT_EQ(l.edges[l.probes[3].first_edge + 1].to, 2u);
    EXPECT_EQ(l.probes[16].first_edge, l.edges.size());
}

// A crowd of probes in one open cell: each probe's candidates stop at its
// 14th edge, since linking never looks past it; linking the kept lists gives
// the same edges as lists that go on with every other neighbour.
TEST(AcousticsLattice, CandidatesStopAtTheLastEdgeLinkingReads) {
    std::vector<Vec3> crowd;
    for (int i = 0; i < 60; ++i) crowd.push_back({static_cast<float>(i % 10) * 7.0f, 0.0f, static_cast<float>(i / 10) * 9.0f});
    AcousticLattice l = lattice_of(crowd);
    Sim sim;
    trace::SimWorld w = trace::build_sim_world(sim);
    AcousticContext ctx{w, w, {}, PlayerHull{}};
    std::vector<std::uint32_t> scratch;
    std::vector<std::vector<EdgeCandidate>> kept, longer;
    for (std::uint32_t p = 0; p < l.probes.size(); ++p) {
        kept.push_back(probe_edge_candidates(l, ctx, p, scratch));
        ASSERT_EQ(kept.back().size(), kMaxLinks) << p;
        // Every other neighbour, nearest first after the kept ones.
        std::vector<EdgeCandidate> all = kept.back();
        probes_near(l, l.probes[p].pos, scratch);
        for (std::uint32_t n : scratch) {
            if (n == p || std::any_of(all.begin(), all.end(), [&](const EdgeCandidate& c) { return c.neighbour == n; }))
                continue;
            EdgeCandidate c{n, 0.0f, AcousticEdge{}};  // linking reads no distance
            c.edge->to = n;
            all.push_back(c);
        }
        longer.push_back(std::move(all));
    }
    AcousticLattice a = l, b = l;
    link_probe_edges(a, kept);
    link_probe_edges(b, longer);
    EXPECT_EQ(a.edges, b.edges);
    EXPECT_FALSE(a.edges.empty());
}

TEST(AcousticsLattice, Enclosure) {
    // A closed cube of half size 200 around the probe: every ray meets a wall.
    Sim sim;
    const float a = 200.0f;
    sim.colliders.push_back(box_collider({-a - 16, -a - 16, -a - 16}, {a + 16, -a, a + 16}));
    sim.colliders.push_back(box_collider({-a - 16, a, -a - 16}, {a + 16, a + 16, a + 16}));
    sim.colliders.push_back(box_collider({-a - 16, -a, -a - 16}, {-a, a, a + 16}));
    sim.colliders.push_back(box_collider({a, -a, -a - 16}, {a + 16, a, a + 16}));
    sim.colliders.push_back(box_collider({-a, -a, -a - 16}, {a, a, -a}));
    sim.colliders.push_back(box_collider({-a, -a, a}, {a, a, a + 16}));
    trace::SimWorld w = trace::build_sim_world(sim);
    LatticeProbe p{{0, 0, 0}};
    measure_enclosure(w, p);
    EXPECT_EQ(p.enclosure, 1.0f);
    const float mean = (6.0f * a + 12.0f * a * std::sqrt(2.0f) + 8.0f * a * std::sqrt(3.0f)) / 26.0f;
    EXPECT_NEAR(p.reach, mean / 32.0f, 0.01f);

    Sim empty;
    trace::SimWorld none = trace::build_sim_world(empty);
    LatticeProbe q{{0, 0, 0}};
    measure_enclosure(none, q);
    EXPECT_EQ(q.enclosure, 0.0f);
    EXPECT_EQ(q.reach, 45.0f);
}

// Two rooms side by side, joined by a doorway with a closed door.
TEST(AcousticsLattice, TwoRoomsJoinedByADoor) {
    Sim sim;
    sim.doors = {testworld::door_box({-4, 0, -40}, {4, 120, 40})};
    sim.colliders.push_back(box_collider({-416, -16, -216}, {416, 0, 216}));    // floor
    sim.colliders.push_back(box_collider({-416, 200, -216}, {416, 216, 216}));  // ceiling
    sim.colliders.push_back(box_collider({-416, 0, -216}, {-400, 200, 216}));
    sim.colliders.push_back(box_collider({400, 0, -216}, {416, 200, 216}));
    sim.colliders.push_back(box_collider({-400, 0, -216}, {400, 200, -200}));
    sim.colliders.push_back(box_collider({-400, 0, 200}, {400, 200, 216}));
    sim.colliders.push_back(box_collider({-8, 0, -200}, {8, 200, -40}));  // middle wall
    sim.colliders.push_back(box_collider({-8, 0, 40}, {8, 200, 200}));
    sim.colliders.push_back(box_collider({-8, 120, -40}, {8, 200, 40}));
    Collider door = box_collider({-4, 0, -40}, {4, 120, 40});
    door.door = 0;
    sim.colliders.push_back(door);
    trace::SimWorld world = trace::build_sim_world(sim);
    auto teams = door_teams(sim);
    std::vector<std::pair<std::string, float>> reports;
    AcousticLattice l = build_acoustic_lattice(world, teams, {}, PlayerHull{}, {-400, 0, -200}, {400, 100, 200},
                                               [&](std::string_view s, float f) { reports.emplace_back(s, f); });
    ASSERT_GT(l.probes.size(), 10u);
    EXPECT_EQ(l.step, 96.0f);
    EXPECT_EQ(l.columns, 9u * 5u * 2u);
    // The door seeds: 36 units either side of the door's middle (its box is 8 wide on x).
    const Vec3 seed_a{36, 60, 0}, seed_b{-36, 60, 0};
    ASSERT_GE(l.probes.size(), 2u);
    EXPECT_EQ(l.probes[l.probes.size() - 2].pos, seed_a);
    EXPECT_EQ(l.probes[l.probes.size() - 1].pos, seed_b);
    std::size_t door_edges = 0;
    for (std::size_t p = 0; p < l.probes.size(); ++p) {
        const std::size_t end = p + 1 < l.probes.size() ? l.probes[p + 1].first_edge : l.edges.size();
        for (std::size_t e = l.probes[p].first_edge; e < end; ++e) {
            const Vec3 a = l.probes[p].pos, b = l.probes[l.edges[e].to].pos;
            const bool crosses = (a.x < -8 && b.x > 8) || (a.x > 8 && b.x < -8);
            if (l.edges[e].door) {
                EXPECT_EQ(*l.edges[e].door, 0u);
                ++door_edges;
            } else {
                EXPECT_FALSE(crosses) << "an edge crosses the wall without naming the door";
            }
        }
    }
    EXPECT_GT(door_edges, 0u);
    // Stages in order, each starting at 0 and ending at 1.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (std::pair<std::string, float>{"acoustic lattice", 0.0f}));
    EXPECT_EQ(reports.back(), (std::pair<std::string, float>{"acoustic enclosure", 1.0f}));
    bool edges_started = false;
    for (const auto& r : reports)
        if (r.first == "acoustic edges" && r.second == 0.0f) edges_started = true;
    EXPECT_TRUE(edges_started);
    // Every probe is inside the closed rooms.
    for (const auto& p : l.probes) EXPECT_EQ(p.enclosure, 1.0f);
}

// 20,000 doors in one place: the first 4096 are one team, seeded beside it as
// one door is; the doors past them, each a team of its own, seed nothing
// (two seeds each crowded 31,887 probes into one place, every one of them
// sorting all the others: 11 s, growing as the square of the doors).
TEST(AcousticsLattice, DoorsPastTheJoinLimitSeedNothing) {
    Sim sim;
    sim.colliders.push_back(box_collider({-416, -16, -216}, {416, 0, 216}));
    sim.doors.assign(20000, testworld::door_box({-4, 0, -40}, {4, 120, 40}));
    const trace::SimWorld world = trace::build_sim_world(sim);
    const auto teams = door_teams(sim);
    AcousticLattice crowd = build_acoustic_lattice(world, teams, {}, PlayerHull{}, {-400, 0, -200}, {400, 100, 200}, {});
    const std::vector<DoorTeamEntry> one(teams.begin(), teams.begin() + 1);
    AcousticLattice single = build_acoustic_lattice(world, one, {}, PlayerHull{}, {-400, 0, -200}, {400, 100, 200}, {});
    // The crowd sorts no more neighbours than the one door does.
    EXPECT_GT(single.neighbours, 0u);
    EXPECT_EQ(crowd.neighbours, single.neighbours);
    ASSERT_GT(single.probes.size(), 10u);
    ASSERT_EQ(crowd.probes.size(), single.probes.size());
    for (std::size_t i = 0; i < crowd.probes.size(); ++i) EXPECT_EQ(crowd.probes[i].pos, single.probes[i].pos) << i;
    EXPECT_EQ(crowd.probes.back().pos, (Vec3{-36, 60, 0}));  // 32 units past the door's side
}

// 40,000 ladders in one place: the first 4096 seed a probe each above their
// tops, the rest none (every seed sorts all its neighbours, so 40,000 of them
// in one place cost the square of their number: half a minute), and the
// lattice counts them.
TEST(AcousticsLattice, LaddersPastTheSeedLimitSeedNothing) {
    Sim sim;
    // A floor from the ladders' cell to six cells past it, so that most of its
    // probes have no seed among their neighbours.
    sim.colliders.push_back(box_collider({-416, -16, -216}, {4416, 0, 216}));
    // Ladders the traces pass through, so that the seeds' cost shows, not the
    // sweeps through 40,000 boxes in one place.
    constexpr std::uint32_t kPassed = collider_flag::ladder | collider_flag::playerthrough | collider_flag::shootthrough;
    for (int i = 0; i < 40000; ++i) sim.colliders.push_back(box_collider({100, 0, 0}, {110, 100, 10}, kPassed));
    const trace::SimWorld world = trace::build_sim_world(sim);
    AcousticLattice l = build_acoustic_lattice(world, {}, {}, PlayerHull{}, {-400, 0, -200}, {4400, 100, 200}, {});
    EXPECT_EQ(l.ladders, 40000u);
    EXPECT_EQ(l.unseeded_ladders, 40000u - kMaxLadderSeeds);
    const Vec3 seed{105, 124, 5};
    std::size_t above = 0;
    for (const LatticeProbe& p : l.probes) above += p.pos == seed;
    EXPECT_EQ(above, kMaxLadderSeeds);
    // Each probe sorts the probes of the 27 cells around its own. The seeds
    // all lie in the ladders' cell, so a floor probe in the column of cells
    // on either side of it sorts at most every floor probe and the seeds
    // kept, and one farther along at most the floor probes. A seed for every
    // ladder would sort ten times as many neighbours a probe near the
    // ladders; a search of every probe would sort the seeds for the far ones
    // as well (the seeds times the far probes more than this bound).
    const float ladders_column = std::floor(seed.x / kProbeCell);
    std::uint64_t near = 0, far = 0;
    for (const LatticeProbe& p : l.probes)
        if (p.pos != seed) (std::fabs(std::floor(p.pos.x / kProbeCell) - ladders_column) <= 1.0f ? near : far) += 1;
    EXPECT_GT(far, near);
    const std::uint64_t floor_probes = near + far, kept = floor_probes + kMaxLadderSeeds;
    EXPECT_GT(l.neighbours, 0u);
    EXPECT_LE(l.neighbours, (near + kMaxLadderSeeds) * kept + far * floor_probes)
        << near << " floor probes near the ladders, " << far << " far";
}

TEST(AcousticsLattice, SeedsAreLiftedOrDropped) {
    // A spawn whose eye point is inside a slab finds room 16 units higher; a
    // ladder top stuck at all five heights is dropped.
    Sim sim;
    sim.colliders.push_back(box_collider({-100, 40, -100}, {100, 58, 100}));
    Collider ladder = box_collider({500, -100, 500}, {510, 0, 510}, collider_flag::ladder);
    sim.colliders.push_back(ladder);
    sim.colliders.push_back(box_collider({480, 0, 480}, {530, 100, 530}));
    trace::SimWorld world = trace::build_sim_world(sim);
    const Vec3 spawns[] = {{0, 0, 0}};
    AcousticLattice l = build_acoustic_lattice(world, {}, spawns, PlayerHull{}, {2000, 0, 2000}, {2000, 0, 2000}, {});
    ASSERT_EQ(l.probes.size(), 1u);
    EXPECT_EQ(l.probes[0].pos, (Vec3{0, 66, 0}));
}

TEST(AcousticsLattice, HostileBoundsAreRefusedBeforeAnyTrace) {
    // A 10^30-unit sliver plans 2^32 columns; bounds that are not finite (or
    // whose extent is not) plan none that mean anything. Neither traces.
    Sim sim;
    sim.colliders.push_back(box_collider({-100, -16, -100}, {100, 0, 100}));
    trace::SimWorld world = trace::build_sim_world(sim);
    const Vec3 spawns[] = {{0, 0, 0}};
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Vec3 lo, hi;
        std::string start, end;  // of the refusal
    };
    const std::vector<Case> cases = {
        {{0, 0, 0}, {1e30f, 10, 1}, "the played area [0, 0, 0]..[1e+30, 10, 1] would take 4294967294 columns of ",
         " units, more than 4194304"},
        {{0, 0, 0}, {10, std::nanf(""), 10}, "the played area [0, 0, 0]..[10, nan, 10] is not finite", ""},
        {{0, -inf, 0}, {10, 10, 10}, "the played area [0, -inf, 0]..[10, 10, 10] is not finite", ""},
        {{-3e38f, 0, 0}, {3e38f, 10, 10}, "the played area [-3e+38, 0, 0]..[3e+38, 10, 10] is not finite", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        AcousticLattice l = build_acoustic_lattice(world, {}, spawns, PlayerHull{}, c.lo, c.hi, {});
        ASSERT_TRUE(l.skipped);
        EXPECT_TRUE(l.skipped->starts_with(c.start)) << *l.skipped;
        EXPECT_TRUE(l.skipped->ends_with(c.end)) << *l.skipped;
        EXPECT_TRUE(l.probes.empty());
        EXPECT_EQ(l.boxes, 0u);
        EXPECT_EQ(l.rays, 0u);
    }
    // Bounds a map has are built as before.
    AcousticLattice l = build_acoustic_lattice(world, {}, spawns, PlayerHull{}, {-100, -16, -100}, {100, 64, 100}, {});
    EXPECT_FALSE(l.skipped);
    EXPECT_GT(l.boxes, 0u);
    EXPECT_FALSE(l.probes.empty());
}

TEST(AcousticsLattice, ProbesAndEdgesAreHeldFromThePlanBeforeTheyAreMade) {
    // A room with 4,096 spawns (each a seed) under a 64 MiB plan that other
    // shares already fill but for 1 MiB: the probes and their edges do not
    // fit, so the lattice is left out with the refusal and no edge is traced.
    Sim sim;
    sim.colliders.push_back(box_collider({-2000, -16, -2000}, {2000, 0, 2000}));
    trace::SimWorld world = trace::build_sim_world(sim);
    std::vector<Vec3> spawns;
    for (int i = 0; i < 4096; ++i)
        spawns.push_back({static_cast<float>(i % 64) * 60 - 1900, 0, static_cast<float>(i / 64) * 60 - 1900});
    struct Plan {
        Plan() { platform::set_memory_plan(64 << 20); }
        ~Plan() { platform::set_memory_plan(0); }
    } plan;
    auto others =
        platform::reserve_memory("others", "most of the plan", (64 << 20) - (1 << 20) - platform::memory_reserved());
    ASSERT_TRUE(others);
    const Vec3 lo{-2000, -16, -2000}, hi{2000, 64, 2000};
    AcousticLattice refused = build_acoustic_lattice(world, {}, spawns, PlayerHull{}, lo, hi, {});
    ASSERT_TRUE(refused.skipped);
    EXPECT_TRUE(refused.skipped->starts_with("acoustic probes: ")) << *refused.skipped;
    EXPECT_TRUE(refused.skipped->ends_with(" already held: the bake ran out of memory (it plans with 64 MiB)"))
        << *refused.skipped;
    EXPECT_TRUE(refused.probes.empty());
    EXPECT_TRUE(refused.edges.empty());
    EXPECT_EQ(refused.rays, 0u);

    // With the room given back the same lattice is made, and it holds its
    // share while it lives.
    others->release();
    const std::uint64_t before = platform::memory_reserved();
    {
        AcousticLattice made = build_acoustic_lattice(world, {}, spawns, PlayerHull{}, lo, hi, {});
        EXPECT_FALSE(made.skipped);
        EXPECT_GT(made.probes.size(), 4096u);
        EXPECT_FALSE(made.edges.empty());
        EXPECT_GT(platform::memory_reserved(), before);
    }
    EXPECT_EQ(platform::memory_reserved(), before);
}
