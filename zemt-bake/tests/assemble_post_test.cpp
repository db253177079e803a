// The post passes of assembly: the sim index note, the acoustics driver's
// summary, door-team notes and packed arrays, the minimap's three outcomes,
// the order of the passes with the colliders' switches as they were, the
// same level on one and eight pool threads, and real OpenArena maps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/assemble/assemble.hpp"
#include "zemt-bake/assemble/assemble_post.hpp"
#include "zemt-bake/bake/spawn_fixups.hpp"
#include "zemt-bake/tests/common_oa_world.hpp"
#include "zemt-bake/tests/spawns_worlds.hpp"
#include "zemt-bake/tests/stage_fixtures.hpp"
#include "zemt-trace/index.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt/level_write.hpp"

namespace zemt::bake {
namespace {

namespace fs = std::filesystem;
using testworld::box_collider;

constexpr float kPostInf = std::numeric_limits<float>::infinity();

// ---- sim index note ----

TEST(PostSimIndex, Notes) {
    Collider door = box_collider({200, 0, 0}, {208, 64, 8});
    door.door = 0;
    struct Case {
        const char* what;
        std::vector<Collider> colliders;
        std::string note;
    };
    const Case cases[] = {
        {"no colliders", {}, "sim index: none, every trace scans every collider"},
        {"all beyond 65536", {box_collider({0, 0, 0}, {70000, 10, 10}), box_collider({0, 0, 0}, {10, 10, 65537})},
         "sim index: none, every trace scans every collider"},
        {"small only", {box_collider({0, 0, 0}, {64, 64, 64})}, "sim index: 256u cells, 2x2x2, 1 entries, 0 everywhere"},
        {"small, medium and a door",
         {box_collider({0, 0, 0}, {64, 64, 64}), box_collider({0, 0, 0}, {5000, 5000, 5000}), door},
         "sim index: 256u cells, 2x2x2, 9 entries, 1 everywhere; coarse 4096u cells, 3x3x3"},
        {"medium only", {box_collider({0, 0, 0}, {5000, 5000, 5000})},
         "sim index: 0u cells, 0x0x0, 8 entries, 0 everywhere; coarse 4096u cells, 3x3x3"},
    };
    for (const Case& c : cases) {
        Sim sim;
        sim.colliders = c.colliders;
        const trace::SimWorld world = trace::build_sim_world(sim);
        EXPECT_EQ(sim_index_note(world.shared->index), c.note) << c.what;
    }
}

// A fine grid 8e9 units long and 2 cells high and deep grows its cell to
// 256 x 1.5^9 = 9841.5, which prints with no decimals as 9842 (a tie goes to
// even).
TEST(PostSimIndex, CellSizeForm) {
    Sim sim;
    sim.colliders = {box_collider({0, 0, 0}, {1, 1, 1}), box_collider({8e9f, 0, 0}, {8e9f + 2048, 1, 1})};
    const trace::SimWorld world = trace::build_sim_world(sim);
    const trace::SimGrid& fine = world.shared->index.fine;
    ASSERT_EQ(fine.cell, 9841.5f);
    // ceiling(8000002048 / 9841.5) + 1 cells along x, 2 on the others.
    EXPECT_EQ(sim_index_note(world.shared->index), "sim index: 9842u cells, 812886x2x2, 2 entries, 0 everywhere");
}

// ---- acoustics ----

AcousticLattice summary_lattice(float step, std::uint64_t columns, std::vector<Vec3> probes) {
    AcousticLattice l;
    l.step = step;
    l.columns = columns;
    for (Vec3 p : probes) l.probes.push_back({p});
    return l;
}

TEST(PostAcoustics, SummaryForm) {
    struct Case {
        AcousticLattice lattice;
        Vec3 lo, hi;
        std::string line;
    };
    const Case cases[] = {
        {summary_lattice(96.5f, 1234, {{1, 2, 3}, {-4.5f, 5, 0.5f}}),
         {-1536.9f, -512, NAN},
         {3e9f, 3072.99f, -3e9f},
         "acoustic lattice 96u over 1234 columns in [-1536, -512, 0]..[2147483647, 3072, -2147483648]; probes span "
         "[-4, 2, 0]..[1, 5, 3]"},
        {summary_lattice(97.5f, 0, {}),
         {-1536, -512, -1536},
         {1536, 3072, 1536},
         "acoustic lattice 98u over 0 columns in [-1536, -512, -1536]..[1536, 3072, 1536]; probes span "
         "[-2147483648, -2147483648, -2147483648]..[2147483647, 2147483647, 2147483647]"},
        {summary_lattice(128, 7, {{-0.9f, kPostInf, -kPostInf}}),
         {0, 0, 0},
         {1, 1, 1},
         "acoustic lattice 128u over 7 columns in [0, 0, 0]..[1, 1, 1]; probes span "
         "[0, 2147483647, -2147483648]..[0, 2147483647, -2147483648]"},
    };
    for (const Case& c : cases) EXPECT_EQ(acoustics_summary(c.lattice, c.lo, c.hi), c.line);
}

TEST(PostAcoustics, DoorTeamsWithoutEdges) {
    auto team = [](std::uint32_t t) {
        DoorTeamEntry d;
        d.team = t;
        return d;
    };
    auto edge = [](std::optional<std::uint16_t> door) {
        AcousticEdge e;
        e.door = door;
        return e;
    };
    struct Case {
        const char* what;
        std::vector<DoorTeamEntry> doors;
        std::vector<AcousticEdge> edges;
        std::vector<std::uint32_t> want;
    };
    const Case cases[] = {
        {"no doors", {}, {edge(std::nullopt), edge(3)}, {}},
        {"two doors of team 3, none of 5", {team(3), team(3), team(0)}, {edge(0), edge(5)}, {3}},
        {"sorted", {team(9), team(2), team(9), team(4)}, {edge(std::nullopt)}, {2, 4, 9}},
        {"compared as 16 bits", {team(65539), team(65540)}, {edge(3)}, {65540}},
    };
    for (const Case& c : cases) EXPECT_EQ(door_teams_without_edges(c.doors, c.edges), c.want) << c.what;
}

// Two rooms joined by a doorway with a closed door (door 0, with doors 1 and
// 2 beside it in its team), and doors 3 and 4 sealed in a block far off.
Level two_rooms(bool with_doors) {
    Level level;
    Sim& sim = level.sim;
    sim.colliders.push_back(box_collider({-416, -16, -216}, {416, 0, 216}));    // floor
    sim.colliders.push_back(box_collider({-416, 200, -216}, {416, 216, 216}));  // ceiling
    sim.colliders.push_back(box_collider({-416, 0, -216}, {-400, 200, 216}));
    sim.colliders.push_back(box_collider({400, 0, -216}, {416, 200, 216}));
    sim.colliders.push_back(box_collider({-400, 0, -216}, {400, 200, -200}));
    sim.colliders.push_back(box_collider({-400, 0, 200}, {400, 200, 216}));
    sim.colliders.push_back(box_collider({-8, 0, -200}, {8, 200, -40}));  // middle wall
    sim.colliders.push_back(box_collider({-8, 0, 40}, {8, 200, 200}));
    sim.colliders.push_back(box_collider({-8, 120, -40}, {8, 200, 40}));
    sim.colliders.push_back(box_collider({2000, -1000, -1000}, {4000, 1000, 1000}));  // the block
    if (with_doors) {
        sim.doors = {testworld::door_box({-4, 0, -40}, {4, 120, 40}), testworld::door_box({-4, 0, 41}, {4, 120, 42}),
                     testworld::door_box({-4, 0, -42}, {4, 120, -41}),
                     testworld::door_box({2996, -50, -40}, {3004, 50, 40}),
                     testworld::door_box({3005, -50, -40}, {3013, 50, 40})};
        Collider door = box_collider({-4, 0, -40}, {4, 120, 40});
        door.door = 0;
        sim.colliders.push_back(door);
    }
    sim.bounds = {{-416, -16, -216}, {416, 216, 216}};
    sim.spawns = {testworld::spawn_at({-200, 0.125f, 0})};
    return level;
}

TEST(PostAcoustics, DoorTeamNotesAndPackedArrays) {
    for (bool with_doors : {true, false}) {
        SCOPED_TRACE(with_doors ? "doors" : "no doors");
        Level level = two_rooms(with_doors);
        AcousticProbe old;
        old.room = 77;
        level.acoustics.probes = {old};
        const trace::SimWorld world = trace::build_sim_world(level.sim);
        BakeStats stats;
        testworld::RecordingProgress progress;
        run_acoustics(level, world, PlayerHull{}, stats, progress);

        ASSERT_GT(stats.acoustic_probes, 10u);
        EXPECT_EQ(level.acoustics.probes.size(), stats.acoustic_probes);
        EXPECT_EQ(level.acoustics.edges.size(), stats.acoustic_edges);
        EXPECT_EQ(level.acoustics.rooms.size(), stats.acoustic_rooms);
        for (const AcousticProbe& p : level.acoustics.probes) EXPECT_NE(p.room, 77u);
        // The one spawn says nothing of the played area: the summary shows the level box.
        ASSERT_FALSE(stats.notes.empty());
        const std::string& summary = stats.notes[0];
        EXPECT_TRUE(summary.starts_with("acoustic lattice ")) << summary;
        EXPECT_NE(summary.find(" columns in [-416, -16, -216]..[416, 216, 216]; probes span ["), std::string::npos)
            << summary;
        if (with_doors) {
            EXPECT_EQ(stats.notes, (std::vector<std::string>{summary, "door team 3 has no acoustic edge through it"}));
            bool through_door = false;
            for (const AcousticEdge& e : level.acoustics.edges) through_door |= e.door == std::optional<std::uint16_t>(0);
            EXPECT_TRUE(through_door);
        } else {
            EXPECT_EQ(stats.notes, (std::vector<std::string>{summary}));
        }
        ASSERT_FALSE(progress.calls.empty());
        EXPECT_EQ(progress.calls.front().first, "acoustic lattice");
    }
}

// A level of more doors than join teams says so; the doors past the limit
// stand far off, each a team of its own.
TEST(PostAcoustics, DoorsPastTheJoinLimitAreNoted) {
    Level level = two_rooms(true);
    while (level.sim.doors.size() <= kDoorTeamJoinLimit) {
        const float y = 5000.0f + 4.0f * static_cast<float>(level.sim.doors.size());
        level.sim.doors.push_back(testworld::door_box({5000, y, 0}, {5001, y + 1, 1}));
    }
    const trace::SimWorld world = trace::build_sim_world(level.sim);
    BakeStats stats;
    NoProgress progress;
    run_acoustics(level, world, PlayerHull{}, stats, progress);
    ASSERT_FALSE(stats.notes.empty());
    EXPECT_EQ(stats.notes[0], "door teams: 4097 doors, the first 4096 joined by their boxes, each later one a team "
                              "of its own seeding no probe");
    EXPECT_TRUE(stats.notes[1].starts_with("acoustic lattice ")) << stats.notes[1];
    EXPECT_NE(std::find(stats.notes.begin(), stats.notes.end(), "door team 4096 has no acoustic edge through it"),
              stats.notes.end());
}

// So does a level of more ladders than seed probes.
TEST(PostAcoustics, LaddersPastTheSeedLimitAreNoted) {
    Level level = two_rooms(false);
    for (std::size_t i = 0; i <= kMaxLadderSeeds; ++i)
        level.sim.colliders.push_back(box_collider({100, 0, 100}, {110, 100, 110}, collider_flag::ladder));
    const trace::SimWorld world = trace::build_sim_world(level.sim);
    BakeStats stats;
    NoProgress progress;
    run_acoustics(level, world, PlayerHull{}, stats, progress);
    EXPECT_NE(std::find(stats.notes.begin(), stats.notes.end(), "acoustics: 4097 ladders, probes seeded at the first 4096"),
              stats.notes.end());
}

TEST(PostAcoustics, NoProbeLands) {
    Level level;
    level.sim.bounds = {{-1536, -512, -1536}, {1536, 3072, 1536}};
    const trace::SimWorld world = trace::build_sim_world(level.sim);
    BakeStats stats;
    NoProgress progress;
    run_acoustics(level, world, PlayerHull{}, stats, progress);
    ASSERT_EQ(stats.notes.size(), 2u);
    EXPECT_TRUE(stats.notes[0].ends_with(
        " in [-1536, -512, -1536]..[1536, 3072, 1536]; probes span [-2147483648, -2147483648, -2147483648].."
        "[2147483647, 2147483647, 2147483647]"))
        << stats.notes[0];
    EXPECT_EQ(stats.notes[1], "no acoustic probes landed");
    EXPECT_EQ(stats.acoustic_probes, 0u);
    EXPECT_EQ(level.acoustics, Acoustics{});
}

// ---- the passes in order ----

std::vector<IrPlane> room_box_planes(Vec3f lo, Vec3f hi) {
    return {{{1, 0, 0}, hi[0]},  {{-1, 0, 0}, -lo[0]}, {{0, 1, 0}, hi[1]},
            {{0, -1, 0}, -lo[1]}, {{0, 0, 1}, hi[2]},  {{0, 0, -1}, -lo[2]}};
}

IrBrush room_box_brush(Vec3f lo, Vec3f hi) {
    IrBrush b;
    b.planes = room_box_planes(lo, hi);
    return b;
}

IrFace floor_triangle(Vec3f a, Vec3f b, Vec3f c) {
    IrFace f;
    for (Vec3f p : {a, b, c}) {
        IrVertex v;
        v.position = p;
        v.normal = {0, 0, 1};
        f.vertices.push_back(v);
    }
    f.indices = {0, 1, 2};
    f.lightmap_mode = kLightmapNone;
    return f;
}

Spawn level_spawn(Vec3 p, SpawnKind kind, std::optional<std::string> team = std::nullopt) {
    Spawn s = testworld::spawn_at(p, kind);
    s.team = std::move(team);
    return s;
}

// A closed room 1024 wide and 256 high in game axes, its floor drawn; two
// red and two blue team spawns, a deathmatch spawn 0.1 into the floor and a
// teleport destination likewise (level axes).
IrScene room_scene() {
    IrScene s = stagetest::tiny_scene();
    s.name = "room";
    IrModel& world = s.models[0];
    world.faces = {floor_triangle({-512, -512, 0}, {512, -512, 0}, {512, 512, 0}),
                   floor_triangle({-512, -512, 0}, {512, 512, 0}, {-512, 512, 0})};
    world.bounds = {-544, -544, -32, 544, 544, 288};
    world.brushes = {room_box_brush({-544, -544, -32}, {544, 544, 0}),   room_box_brush({-544, -544, 256}, {544, 544, 288}),
                     room_box_brush({-544, -544, 0}, {-512, 544, 256}),  room_box_brush({512, -544, 0}, {544, 544, 256}),
                     room_box_brush({-512, -544, 0}, {512, -512, 256}),  room_box_brush({-512, 512, 0}, {512, 544, 256})};
    s.spawns = {level_spawn({-300, 0.125f, -300}, SpawnKind::Team, "red"),
                level_spawn({-250, 0.125f, -300}, SpawnKind::Team, "Red"),
                level_spawn({300, 0.125f, 300}, SpawnKind::Team, "blue"),
                level_spawn({250, 0.125f, 300}, SpawnKind::Team, "blue"),
                level_spawn({0, -0.1f, 0}, SpawnKind::Deathmatch)};
    s.teleport_dests = {{{100, -0.1f, 100}, 0.0f}};
    return s;
}

Options post_options() { return options_default(); }

// The scene through the stages before the post passes.
Level assembled_level(IrScene scene, BakeStats& stats) {
    Options o = options_default();
    o.no_post = true;
    stagetest::TestSky sky;
    stagetest::Recorder rec;
    auto r = assemble(std::move(scene), sky, o, stats, rec);
    EXPECT_TRUE(r) << r.error().to_string();
    stats.notes.clear();
    return r ? std::move(r->level) : Level{};
}

TEST(PostPasses, OrderNotesAndSwitches) {
    BakeStats stats;
    Level level = assembled_level(room_scene(), stats);
    ASSERT_FALSE(level.sim.colliders.empty());
    stagetest::Recorder rec;
    std::vector<std::string> passes;
    run_post_passes(level, {}, post_options(), stats, rec,
                    [&](std::string_view pass, const trace::SimWorld& world, const Level& l) {
                        passes.emplace_back(pass);
                        ASSERT_EQ(world.collider_count(), l.sim.colliders.size());
                        for (std::uint32_t i = 0; i < world.collider_count(); ++i)
                            EXPECT_TRUE(world.collider(i).enabled) << pass << " left collider " << i << " off";
                    });
    EXPECT_EQ(passes, (std::vector<std::string>{"lights", "spawns", "teleport destinations", "sky visibility",
                                                "sun visibility", "acoustics", "free-for-all spawns", "flag stands"}));

    // Labels in order, each stage opened at 0; the minimap ends at 1.
    std::vector<std::string> labels;
    for (const auto& c : rec.calls)
        if (labels.empty() || labels.back() != c.label) labels.push_back(c.label);
    ASSERT_GE(labels.size(), 7u);
    EXPECT_EQ(labels[0], "sim world");
    EXPECT_EQ(labels[1], "spawns");
    EXPECT_EQ(labels[2], "sky visibility");
    EXPECT_EQ(labels[3], "sun visibility");
    EXPECT_EQ(labels[4], "acoustic lattice");
    EXPECT_EQ(labels.back(), "minimap");
    EXPECT_EQ(rec.of("sim world"), (std::vector<float>{0}));
    EXPECT_EQ(rec.of("spawns"), (std::vector<float>{0, 1}));
    EXPECT_EQ(rec.of("sky visibility"), (std::vector<float>{0, 1}));
    EXPECT_EQ(rec.of("sun visibility"), (std::vector<float>{0, 1}));
    const std::vector<float> minimap = rec.of("minimap");
    ASSERT_GE(minimap.size(), 2u);
    EXPECT_EQ(minimap.front(), 0.0f);
    EXPECT_EQ(minimap.back(), 1.0f);

    // The stuck spawn and destination are freed, the stands placed.
    ASSERT_GE(level.sim.spawns.size(), 5u);
    EXPECT_NE(level.sim.spawns[4].pos, (Vec3{0, -0.1f, 0}));
    EXPECT_EQ(stats.spawns_freed, 1u);
    EXPECT_EQ(stats.teleports_freed, 1u);
    EXPECT_TRUE(stats.spawns_dropped.empty());
    ASSERT_EQ(level.sites.size(), 2u);
    EXPECT_EQ(level.sites[0].team, std::optional<std::string>("blue"));
    EXPECT_EQ(level.sites[1].team, std::optional<std::string>("red"));
    EXPECT_EQ(stats.site_boxes, 2u);
    EXPECT_GT(stats.acoustic_probes, 0u);
    EXPECT_EQ(level.acoustics.probes.size(), stats.acoustic_probes);
    ASSERT_TRUE(level.minimap);
    EXPECT_NE(stats.minimap.state, MinimapState::None);
    EXPECT_EQ(stats.minimap.width, level.minimap->image.width);

    // The room has no sky brush: its grid is what escapes the played area.
    ASSERT_TRUE(level.lighting.sky_vis);
    ASSERT_TRUE(stats.sky_vis);
    ASSERT_GE(stats.notes.size(), 4u);
    EXPECT_TRUE(stats.notes[0].starts_with("sim index: ")) << stats.notes[0];
    EXPECT_EQ(stats.notes[1], "no sky or clip brushes: sky visibility is what escapes the map");
    EXPECT_TRUE(stats.notes[2].starts_with("acoustic lattice ")) << stats.notes[2];
    EXPECT_EQ(stats.notes.back(), "synthesized flag stands: blue centroid of 2/2 spawns at 275 0 300; "
                                  "red centroid of 2/2 spawns at -275 0 -300");
}

// Assembly itself runs the post passes after "skies" unless the options say
// no_post; then the level ends with the no-post note.
TEST(PostPasses, AssembleRunsThemUnlessNoPost) {
    for (bool no_post : {false, true}) {
        SCOPED_TRACE(no_post ? "no post" : "post");
        IrScene scene = room_scene();
        scene.materials[0].pbr.surface_light = 5;
        scene.materials[0].pbr.light_color = {1, 0.5f, 0.25f};
        Options o = options_default();
        o.no_post = no_post;
        stagetest::TestSky sky;
        stagetest::Recorder rec;
        BakeStats stats;
        auto r = assemble(std::move(scene), sky, o, stats, rec);
        ASSERT_TRUE(r) << r.error().to_string();
        const Level& level = r->level;
        std::vector<std::string> labels;
        for (const auto& c : rec.calls)
            if (std::find(labels.begin(), labels.end(), c.label) == labels.end()) labels.push_back(c.label);
        const auto skies = std::find(labels.begin(), labels.end(), "skies");
        ASSERT_NE(skies, labels.end());
        if (no_post) {
            EXPECT_EQ(skies + 1, labels.end());
            ASSERT_FALSE(stats.notes.empty());
            EXPECT_EQ(stats.notes.back(), kNoPostNote);
            EXPECT_TRUE(level.lighting.lights.empty());
            EXPECT_FALSE(level.lighting.sky_vis);
            EXPECT_FALSE(level.minimap);
            EXPECT_TRUE(level.acoustics.probes.empty());
            continue;
        }
        const std::vector<std::string> after(skies + 1, labels.end());
        ASSERT_GE(after.size(), 6u);
        EXPECT_EQ(after[0], "sim world");
        EXPECT_EQ(after[1], "spawns");
        EXPECT_EQ(after[2], "sky visibility");
        EXPECT_EQ(after[3], "sun visibility");
        EXPECT_EQ(after.back(), "minimap");
        EXPECT_EQ(std::find(stats.notes.begin(), stats.notes.end(), kNoPostNote), stats.notes.end());
        // The glowing floor's two triangles lie 480 apart: two lights, 8 above it.
        ASSERT_EQ(level.lighting.lights.size(), 2u);
        EXPECT_EQ(stats.lights_derived, 2u);
        for (const Light& l : level.lighting.lights) {
            EXPECT_EQ(l.intensity, 5.0f);
            EXPECT_EQ(l.color, (Vec3{1, 0.5f, 0.25f}));
            EXPECT_NEAR(l.pos.y, 8.0f, 1e-4f);
            EXPECT_EQ(l.normal, (Vec3{0, 1, 0}));
        }
        EXPECT_TRUE(level.lighting.sky_vis);
        EXPECT_TRUE(level.minimap);
        EXPECT_FALSE(level.acoustics.probes.empty());
        EXPECT_EQ(level.sites.size(), 2u);
    }
}

TEST(PostPasses, MinimapOutcomes) {
    struct Case {
        const char* what;
        std::uint32_t resolution;
        bool broken_texture;
    };
    const Case cases[] = {{"made", 256, false}, {"off", 0, false}, {"broken texture", 256, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IrScene scene = room_scene();
        scene.spawns.resize(1);
        if (c.broken_texture) {
            Image png;
            png.encoding = ImageEncoding::Png;
            png.width = png.height = 4;
            png.mips = png.layers = 1;
            png.bytes = std::vector<std::byte>(16, std::byte{7});
            scene.images = {png};
        }
        BakeStats stats;
        Level level = assembled_level(std::move(scene), stats);
        Options o = post_options();
        o.minimap.resolution = c.resolution;
        NoProgress progress;
        run_post_passes(level, {}, o, stats, progress);
        if (c.broken_texture) {
            EXPECT_FALSE(level.minimap);
            EXPECT_EQ(stats.minimap.state, MinimapState::None);
            ASSERT_FALSE(stats.notes.empty());
            EXPECT_TRUE(stats.notes.back().starts_with("no minimap: decode texture 0: ")) << stats.notes.back();
            EXPECT_TRUE(stats.notes.back().ends_with(": the bytes are neither a PNG nor a JPEG file"))
                << stats.notes.back();
        } else if (c.resolution == 0) {
            EXPECT_FALSE(level.minimap);
            EXPECT_EQ(stats.minimap.state, MinimapState::None);
            for (const std::string& n : stats.notes) EXPECT_FALSE(n.starts_with("no minimap")) << n;
        } else {
            ASSERT_TRUE(level.minimap);
            const auto view = choose_minimap_view(level, minimap_triangles(level), c.resolution);
            ASSERT_TRUE(view && *view);
            EXPECT_EQ(stats.minimap.state, (*view)->trimmed ? MinimapState::Trimmed : MinimapState::Made);
            EXPECT_EQ(stats.minimap.width, level.minimap->image.width);
            EXPECT_EQ(stats.minimap.height, level.minimap->image.height);
            EXPECT_EQ(stats.minimap.bytes, level.minimap->image.bytes.size());
            EXPECT_EQ(stats.minimap.raster, std::max(stats.minimap.width, stats.minimap.height) * 3);
        }
    }
}

std::vector<char> level_file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PostPasses, SameLevelOnOneAndEightThreads) {
    platform::testutil::TempDir tmp;
    std::vector<std::vector<char>> files;
    std::vector<BakeStats> reports;
    for (unsigned threads : {1u, 8u}) {
        // The minimap raster's thread takes the process's pool: size it for the process.
        platform::pool::set_threads(threads);
        BakeStats stats;
        IrScene scene = room_scene();
        scene.materials[0].pbr.surface_light = 3;
        Level level = assembled_level(std::move(scene), stats);
        // The room's material names texture 0: the level carries one.
        Image texture;
        texture.width = texture.height = 1;
        texture.encoding = ImageEncoding::Rgba8;
        texture.mips = texture.layers = 1;
        texture.bytes.assign(4, std::byte{128});
        level.textures = {texture};
        // A lightmap over the floor and a sun, for the sun plane; the ceiling a sky brush.
        for (Collider& c : level.sim.colliders)
            if (c.lo.y >= 255.0f) c.flags |= collider_flag::sky;
        for (Vertex& v : level.geometry.vertices) v.lm_uv = {(v.pos.x + 544) / 1088, (v.pos.z + 544) / 1088};
        Lightmap lm;
        lm.color.width = lm.color.height = 32;
        lm.color.encoding = ImageEncoding::Rgba8;
        lm.color.mips = lm.color.layers = 1;
        lm.color.bytes.assign(32 * 32 * 4, std::byte{200});
        level.lightmaps = {lm};
        LightingProfile sun = default_lighting_profile();
        sun.sun = Sun{{0.3f, 1, 0.2f}, {1, 1, 1}, 1};
        level.lighting.profiles.insert(level.lighting.profiles.begin(), sun);
        NoProgress progress;
        run_post_passes(level, {}, post_options(), stats, progress);
        EXPECT_TRUE(level.lightmaps[0].sun_visibility);
        EXPECT_TRUE(level.lighting.sky_vis);
        EXPECT_FALSE(level.lighting.lights.empty());
        EXPECT_TRUE(level.minimap);
        const fs::path path = tmp.path() / ("post" + std::to_string(threads) + ".zemt");
        auto w = write_level_file(path, level);
        ASSERT_TRUE(w) << w.error().to_string();
        files.push_back(level_file_bytes(path));
        reports.push_back(stats);
    }
    platform::pool::set_threads(0);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_FALSE(files[0].empty());
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(reports[0], reports[1]);
}

// ---- real maps ----

TEST(PostOpenArena, PassesRunOnRealMaps) {
    struct Map {
        const char* name;
        bool ctf;
    };
    std::vector<Map> maps = {{"oa_dm1", false}};
    if (!testworld::kSanitizedBuild) maps.push_back({"oa_ctf4ish", true});
    bool any = false;
    for (const Map& m : maps) {
        SCOPED_TRACE(m.name);
        auto w = testworld::load_oa_world(m.name);
        ASSERT_TRUE(w) << w.error().to_string();
        if (!*w) continue;
        any = true;
        Level level;
        level.sim = (*w)->sim;
        level.sim.bounds = (*w)->bounds;
        level.sim.kill_y = (*w)->bounds.lo.y - 256.0f;
        const std::vector<Spawn> before = level.sim.spawns;
        BakeStats stats;
        stats.spawn_points = before.size();
        NoProgress progress;
        run_post_passes(level, {}, post_options(), stats, progress);
        for (const std::string& n : stats.notes) std::printf("%s: note: %s\n", m.name, n.c_str());

        ASSERT_GE(stats.notes.size(), 2u);
        EXPECT_TRUE(stats.notes[0].starts_with("sim index: ")) << stats.notes[0];
        EXPECT_EQ(std::count_if(stats.notes.begin(), stats.notes.end(),
                                [](const std::string& n) { return n.starts_with("acoustic lattice "); }),
                  1);
        EXPECT_GT(stats.acoustic_probes, 0u);
        // The sky grid over the played area, within what a level holds.
        ASSERT_TRUE(level.lighting.sky_vis);
        ASSERT_TRUE(stats.sky_vis);
        const SkyVis& vis = *level.lighting.sky_vis;
        EXPECT_LE(std::uint64_t{vis.dims.x} * vis.dims.y * vis.dims.z, 250000u);
        EXPECT_EQ(vis.image.width, vis.dims.x);
        std::printf("%s: sky vis %ux%ux%u at %.0f, %.0f%% of spawns outdoors, mean %.2f\n", m.name, vis.dims.x,
                    vis.dims.y, vis.dims.z, vis.step, stats.sky_vis->outdoors * 100.0f, stats.sky_vis->mean);

        // Every spawn ends outside solid, or is listed as dropped; the
        // spawns made for free for all come after the kept ones.
        const trace::SimWorld world = trace::build_sim_world(level.sim);
        const PlayerHull hull;
        ASSERT_EQ(level.sim.spawns.size(), before.size() - stats.spawns_dropped.size() + stats.spawns_made);
        for (const Spawn& s : level.sim.spawns)
            EXPECT_FALSE(point_is_stuck(world, hull, s.pos)) << s.pos.x << " " << s.pos.y << " " << s.pos.z;

        const std::size_t stands =
            std::count_if(level.sites.begin(), level.sites.end(), [](const Site& s) { return s.kind == SiteKind::Flag; });
        if (m.ctf) {
            ASSERT_EQ(stands, 2u);
            EXPECT_EQ(level.sites[0].team, std::optional<std::string>("blue"));
            EXPECT_EQ(level.sites[1].team, std::optional<std::string>("red"));
            EXPECT_TRUE(stats.notes.back().starts_with("synthesized flag stands: blue ")) << stats.notes.back();
            EXPECT_EQ(stats.site_boxes, 2u);
        } else {
            EXPECT_EQ(stands, 0u);
        }
    }
    if (!any) ZEMT_NEEDS_INSTALL("OpenArena maps are not installed");
}

}  // namespace
}  // namespace zemt::bake
