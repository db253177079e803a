// The prop placers over a game folder of fixture models and in-memory maps:
// static props (scores, the vertex budget, skybox culling, lighting and sun
// rays, notes and counters), detail models and sprite cards, model doors,
// physics props and rope spans, and hostile entity numbers.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "platform/cpu_time.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/source/props.hpp"
#include "zemt-bake/tests/source_prop_fixtures.hpp"

namespace {

namespace src = zemt::bake::source;
using proptest::prop_entity;
using proptest::PropGame;
using zemt::bake::IrEntity;
using zemt::bake::Vec3f;

class NoteProgress final : public zemt::bake::StageProgress {
public:
    std::vector<std::pair<std::string, float>> calls;
    void report(std::string_view label, float f) override { calls.emplace_back(std::string(label), f); }
};

bool all_finite(const zemt::bake::IrModel& g) {
    for (const auto& f : g.faces)
        for (const auto& v : f.vertices)
            for (float c : v.position)
                if (!std::isfinite(c)) return false;
    for (const auto& h : g.mesh_hulls)
        for (const auto& p : h.points)
            for (float c : p)
                if (!std::isfinite(c)) return false;
    return true;
}

TEST(StaticProps, BudgetOrderCullingAndNotes) {
    PropGame g;
    // Scores: hull volume over vertices. a: 600 vertices in 60000 (100),
    // b: 500 in 25000 (50), c: 300 in 3000 (10); d is a model that fails.
    g.model("a", proptest::spread_model(600, {0, 0, 0}, {100, 60, 10}));
    g.model("b", proptest::spread_model(500, {0, 0, 0}, {50, 50, 10}));
    g.model("c", proptest::spread_model(300, {0, 0, 0}, {10, 30, 10}));
    src::Vbsp map = proptest::slab_map(-1000, -900);
    map.game_lumps.push_back(proptest::sprp_lump(
        {"models/C.mdl", "models/a.mdl", "models/b.mdl", "models/d.mdl"}, {5, 6, 1},
        {{.model = 0, .first_leaf = 0, .leaf_count = 1}, {.model = 1, .solid = 6}, {.model = 2},
         {.model = 3}, {.model = 1, .first_leaf = 1, .leaf_count = 5}}));
    src::SkyboxRoom room;
    room.leaf_mask = {0, 1};  // leaf 1 is in the room: the last prop's run (6, 1) reaches it
    zemt::bake::Options options;
    options.prop_budget = 1000;
    NoteProgress progress;
    zemt::bake::IrModel world;
    src::place_source_static_props(map, g.vfs, g.mats, g.textures, world, &room, {}, options, g.report, progress,
                                   g.symbols);
    // a (600) placed, b (1100 > 1000) left out, c (900) placed.
    EXPECT_EQ(g.report.props, 2u);
    EXPECT_EQ(g.report.props_left_out, 1u);
    EXPECT_EQ(g.report.prop_models, 3u);
    EXPECT_EQ(g.report.unresolved_models, std::vector<std::string>{"models/d.mdl"});
    ASSERT_EQ(world.faces.size(), 2u);
    EXPECT_EQ(world.faces[0].vertices.size(), 600u);
    EXPECT_EQ(world.faces[1].vertices.size(), 300u);
    EXPECT_EQ(world.mesh_hulls.size(), 1u);  // only a is solid
    EXPECT_EQ(world.hull_sources, std::vector<std::int32_t>{0});
    EXPECT_EQ(world.face_sources, (std::vector<std::int32_t>{0, 1}));
    ASSERT_EQ(g.symbols.sources.size(), 2u);
    EXPECT_EQ(g.symbols.sources[0].index, 1u);
    EXPECT_EQ(g.symbols.sources[0].entity, zemt::symbols::kNone);
    EXPECT_EQ(g.symbols.sources[0].model, 0u);
    EXPECT_EQ(g.symbols.strings.at(g.symbols.sources[1].name), "models/c.mdl");
    EXPECT_EQ(g.report.notes,
              (std::vector<std::string>{"3d skybox room culled: 1 static props", "1 static props collide as convex hulls",
                                        "0 static props lit from leaf ambient cubes (2 without a sample)"}));
    ASSERT_EQ(progress.calls.size(), 6u);
    EXPECT_EQ(progress.calls[1], (std::pair<std::string, float>{"props", 0.2f}));
    EXPECT_EQ(progress.calls.back(), (std::pair<std::string, float>{"props", 1.0f}));

    // Without a budget everything loaded is placed; no lump is no note.
    PropGame g2;
    g2.model("a", proptest::spread_model(600, {0, 0, 0}, {100, 60, 10}));
    map.game_lumps = {proptest::sprp_lump({"models/a.mdl"}, {}, {{.model = 0}, {.model = 0}})};
    zemt::bake::IrModel world2;
    src::place_source_static_props(map, g2.vfs, g2.mats, g2.textures, world2, nullptr, {}, {}, g2.report, progress,
                                   g2.symbols);
    EXPECT_EQ(g2.report.props, 2u);
    map.game_lumps.clear();
    PropGame g3;
    src::place_source_static_props(map, g3.vfs, g3.mats, g3.textures, world2, nullptr, {}, {}, g3.report, progress,
                                   g3.symbols);
    EXPECT_TRUE(g3.report.notes.empty());
}

// A static prop whose .phy holds one ledge of 4,096 points (the most a ledge
// may hold) in a cube 0.01 units across, placed 100 times: built by brute
// force over every triple, each placement's hull would take hours and keep
// some hundred thousand faces. Each placement builds the hull of the
// ledge's support points instead, keeps only the points its faces name, and
// the note says how many pieces were reduced.
TEST(StaticProps, AClusteredLedgeOfManyPointsPlacedOftenIsReducedToItsSupportPoints) {
    PropGame g;
    g.model("cluster", mdltest::box_model());
    // 1,366 triangles (3t, 3t + 1, 3t + 2 modulo 4096) name every point as the
    // start of an edge; the points, in metres, lie in the cube whose least
    // corner is (0, 0, 8) in units (x, -z, y in metres).
    mdltest::Ledge ledge;
    const float k = src::phy_metres_to_units();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 0.01f);
    for (int i = 0; i < 4096; ++i) ledge.points.push_back({u(rng) / k, -(8.0f + u(rng)) / k, u(rng) / k});
    for (int t = 0; t < 1366; ++t)
        ledge.triangles.push_back({static_cast<std::uint16_t>(3 * t % 4096), static_cast<std::uint16_t>((3 * t + 1) % 4096),
                                   static_cast<std::uint16_t>((3 * t + 2) % 4096)});
    mdltest::PhySpec phy;
    phy.solids.resize(1);
    phy.solids[0].root.ledge = ledge;
    phy.text = "solid { \"index\" \"0\" \"name\" \"root\" }";
    g.file("models/cluster.phy", mdltest::write_phy(phy));
    const auto model = g.load("models/cluster.mdl");
    ASSERT_TRUE(model);
    ASSERT_EQ(model->collision.size(), 1u);
    ASSERT_EQ(model->collision[0].size(), 4096u);

    std::vector<proptest::StaticPropSpec> props;
    for (int i = 0; i < 100; ++i)
        props.push_back({.origin = {static_cast<float>(i % 10) * 32.0f, static_cast<float>(i / 10) * 32.0f, 0},
                         .angles = {0, static_cast<float>(i) * 7.0f, 0},
                         .solid = 6});
    src::Vbsp map = proptest::slab_map(-1000, -900);
    map.game_lumps.push_back(proptest::sprp_lump({"models/cluster.mdl"}, {}, props));
    zemt::bake::Options options;
    NoteProgress progress;
    zemt::bake::IrModel world;
    const double cpu0 = platform::process_cpu_seconds().value();
    src::place_source_static_props(map, g.vfs, g.mats, g.textures, world, nullptr, {}, options, g.report, progress,
                                   g.symbols);
    // A generous bound on the processor time of every thread (the machine's
    // load does not change it): it turns a build that would not end into a
    // failure.
    EXPECT_LT(platform::process_cpu_seconds().value() - cpu0, 60.0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(static_cast<std::uint64_t>(usage.ru_maxrss) * 1024, std::uint64_t{1} << 30);
    EXPECT_EQ(g.report.props, 100u);
    ASSERT_EQ(world.mesh_hulls.size(), 100u);
    for (const auto& h : world.mesh_hulls) {
        // At most 26 support points, every one on a face.
        EXPECT_LE(h.points.size(), zemt::bake::kHullSupportDirections);
        EXPECT_GE(h.faces.size(), 4u);
        std::vector<char> named(h.points.size(), 0);
        for (const auto& f : h.faces)
            for (std::uint32_t v : f) named.at(v) = 1;
        EXPECT_EQ(std::count(named.begin(), named.end(), 0), 0);
    }
    EXPECT_NE(std::find(g.report.notes.begin(), g.report.notes.end(),
                        "100 collision pieces of static props made from their support points: more than 256 points, or "
                        "past the hull build's bound"),
              g.report.notes.end())
        << ::testing::PrintToString(g.report.notes);
}

TEST(StaticProps, ScoresAndTheirOrder) {
    PropGame g;
    g.model("a", proptest::spread_model(8, {0, 0, 0}, {2, 2, 2}));  // 8 / 8 = 1
    g.model("b", proptest::spread_model(8, {0, 0, 0}, {2, 2, 2}));
    src::StaticProps lump;
    lump.names = {"models/a.mdl", "models/b.mdl", "models/c.mdl"};
    lump.leaves = {3};
    for (std::uint16_t m : {1, 0, 2, 0}) {
        src::StaticProp p;
        p.model_name = lump.names[m];
        lump.props.push_back(p);
    }
    lump.props[3].first_leaf = 0;
    lump.props[3].leaf_count = 1;
    src::PropModelCache cache(g.vfs, g.mats, g.textures, std::nullopt, g.report);
    for (const auto& n : lump.names) cache.get_or_load(n);
    const std::vector<std::uint8_t> mask = {0, 0, 0, 1};
    auto scores = src::static_prop_scores(lump, &mask, cache);
    // c failed, the last prop sits in an excluded leaf; equal keys keep lump order.
    EXPECT_EQ(scores, (std::vector<src::StaticPropScore>{{1, 0}, {1, 1}}));
    std::vector<src::StaticPropScore> mixed = {{1, 3}, {5, 2}, {1, 0}, {std::nanf(""), 4}, {0, 1}};
    src::sort_static_prop_scores(mixed);
    std::vector<std::uint64_t> order;
    for (const auto& s : mixed) order.push_back(s.prop);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{4, 2, 0, 3, 1}));
}

TEST(StaticProps, LightingPointAndSunRays) {
    PropGame g;
    // Vertex normals point up: the cube's +z face gives red, the sun green.
    g.model("a", proptest::spread_model(8, {-8, -8, 0}, {8, 8, 64}, {0, 0, 1}));
    // A solid slab from 10 to 40 over a lit floor, unlit above. A prop at 0
    // sees an overhead sun past it (ray A starts at 32, first point 48); at
    // -30 ray A (from 2) is blocked but ray B starts at its box top plus 8
    // (-30 + 64 + 8 = 42), above the slab; at -60 both are blocked (ray B
    // from 12). At 50 the lighting origin (5) gives the cube; without the
    // flag the prop is unlit but sees the sun.
    src::Vbsp map = proptest::slab_map(10, 40);
    map.game_lumps.push_back(proptest::sprp_lump(
        {"models/a.mdl"}, {},
        {{.origin = {0, 0, 0}}, {.origin = {0, 0, -30}}, {.origin = {0, 0, -60}},
         {.origin = {0, 0, 50}, .flags = 2, .lighting_origin = {0, 0, 5}}, {.origin = {0, 0, 50}}}));
    src::SourceSun sun{true, {0, 0, 1}, {0, 1, 0}};
    NoteProgress progress;
    zemt::bake::IrModel world;
    src::place_source_static_props(map, g.vfs, g.mats, g.textures, world, nullptr, sun, {}, g.report, progress,
                                   g.symbols);
    ASSERT_EQ(world.faces.size(), 5u);
    using C = std::array<std::uint8_t, 4>;
    std::vector<C> colours;
    for (const auto& f : world.faces) colours.push_back(f.vertices[0].color);
    EXPECT_EQ(colours, (std::vector<C>{{255, 255, 0, 255}, {255, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 0, 255},
                                       {0, 255, 0, 255}}));
    EXPECT_EQ(g.report.notes.back(), "4 static props lit from leaf ambient cubes (1 without a sample)");
}

TEST(DetailProps, CardsColoursModelsAndMaterial) {
    PropGame g;
    g.vmt("detail/grass", "UnlitGeneric { $basetexture x }");
    g.model("bush", proptest::spread_model(8, {0, 0, 0}, {4, 4, 4}));
    std::vector<IrEntity> ents = {prop_entity({{"classname", "worldspawn"}, {"detailmaterial", "  Detail/Grass "}})};
    EXPECT_EQ(src::detail_sprite_material(ents), "detail/grass");
    EXPECT_EQ(src::detail_sprite_material(std::vector<IrEntity>{prop_entity({{"classname", "worldspawn"}, {"detailmaterial", "  "}})}),
              "detail/detailsprites");
    EXPECT_EQ(src::detail_sprite_material({}), "detail/detailsprites");
    EXPECT_EQ(src::detail_sprite_colour({255, 128, 0, 0}), (std::array<std::uint8_t, 4>{255, 188, 0, 255}));
    EXPECT_EQ(src::detail_sprite_colour({255, 128, 0, -1})[0], 188);

    src::Vbsp map = proptest::slab_map(-1000, -900);
    proptest::DetailSpriteSpec sprite{{-2, 4, 2, 0, 0, 0, 1, 1}};
    const float nan = std::nanf("");
    map.game_lumps.push_back(proptest::dprp_lump(
        {"models/bush.mdl"}, {sprite},
        {{.origin = {0, 0, 0}, .angles = {0, 90, 0}, .lighting = {255, 128, 0, 0}, .type = 1},
         {.origin = {0, 0, 0}, .angles = {0, 45, 0}, .orientation = 1, .type = 1, .scale = 2},
         {.origin = {0, 0, 0}, .type = 3},
         {.origin = {5, 5, 5}, .index = 0, .type = 0},
         {.origin = {10, 0, 0}, .type = 1},           // on the room's face: inside
         {.origin = {0, 0, 0}, .index = 1, .type = 1},  // no such sprite
         {.origin = {nan, 0, 0}, .type = 1},
         {.origin = {0, 0, 0}, .angles = {0, INFINITY, 0}, .type = 1}}));
    src::SkyboxRoom room;
    room.mins = {10, -1, -1};
    room.maxs = {20, 1, 1};
    zemt::bake::IrModel world;
    src::place_source_detail_props(map, g.vfs, ents, g.mats, g.textures, world, &room, {}, std::nullopt, g.report,
                                   g.symbols);
    ASSERT_EQ(world.faces.size(), 4u);
    // Fixed, yaw 90: one card along -x, normal +y.
    const auto& card = world.faces[0].vertices;
    ASSERT_EQ(card.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(card[0].position[i], (Vec3f{2, 0, 4})[i], 1e-5f) << i;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(card[2].position[i], (Vec3f{-2, 0, 0})[i], 1e-5f) << i;
    EXPECT_NEAR(card[0].normal[1], 1.0f, 1e-6f);
    EXPECT_EQ(card[1].uv, (zemt::bake::Vec2f{1, 0}));
    EXPECT_EQ(card[0].color, (std::array<std::uint8_t, 4>{255, 188, 0, 255}));
    EXPECT_EQ(world.faces[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    // Facing the viewer: two cards at 0 and 90 whatever the yaw; scale 2.
    const auto& crossed = world.faces[1].vertices;
    ASSERT_EQ(crossed.size(), 8u);
    EXPECT_NEAR(crossed[0].position[1], -4.0f, 1e-5f);
    EXPECT_NEAR(crossed[0].position[2], 8.0f, 1e-5f);
    EXPECT_NEAR(crossed[4].position[0], 4.0f, 1e-5f);
    EXPECT_EQ(world.faces[2].vertices.size(), 12u);
    EXPECT_EQ(world.faces[3].vertices.size(), 8u);  // the model
    EXPECT_TRUE(world.mesh_hulls.empty());
    ASSERT_EQ(g.symbols.sources.size(), 4u);
    EXPECT_EQ(g.symbols.sources[3].index, 3u);
    EXPECT_EQ(g.symbols.sources[3].model, zemt::symbols::kNone);
    EXPECT_EQ(g.symbols.strings.at(g.symbols.sources[3].name), "detail");
    EXPECT_EQ(g.report.notes,
              std::vector<std::string>{"1 detail models and 3 detail sprites from detail/grass, kept at every distance"});
}

TEST(ModelDoors, SwingOrBakeAndTheDoorRecord) {
    PropGame g;
    g.model("door", proptest::spread_model(8, {0, -2, 0}, {52, 2, 108}));
    src::Vbsp map = proptest::slab_map(-1000, -900);
    auto door = [](std::initializer_list<std::pair<std::string, std::string>> extra) {
        IrEntity e = prop_entity({{"classname", "prop_door_rotating"}, {"model", "models/door.mdl"},
                                  {"origin", "100 200 8"}});
        for (const auto& [k, v] : extra) e.set(k, v);
        return e;
    };
    struct Case {
        std::vector<std::pair<std::string, std::string>> keys;
        bool swings;
        float degrees, speed, wait, yaw;
    };
    const std::vector<Case> cases = {
        {{}, true, 90, 100, -1, 0},
        {{{"spawnflags", "2048"}}, false, 0, 0, 0, 0},
        {{{"spawnflags", "32768"}}, false, 0, 0, 0, 0},
        {{{"spawnflags", "34816"}}, false, 0, 0, 0, 0},
        {{{"spawnflags", "5e9"}}, false, 0, 0, 0, 0},
        {{{"spawnflags", "8193"}}, true, 90, 100, -1, 0},
        {{{"spawnflags", "locked"}}, true, 90, 100, -1, 0},
        {{{"spawnpos", "1"}}, false, 0, 0, 0, 90},
        {{{"spawnpos", "2"}, {"distance", "45"}}, false, 0, 0, 0, -45},
        {{{"spawnpos", "3"}}, false, 0, 0, 0, 0},
        {{{"opendir", "2"}, {"distance", "110"}}, true, -110, 100, -1, 0},
        {{{"opendir", "1"}, {"distance", "110"}}, true, 110, 100, -1, 0},
        {{{"distance", "0"}}, true, 90, 100, -1, 0},
        {{{"distance", "-45"}}, true, -45, 100, -1, 0},
        {{{"distance", "nan"}}, true, 90, 100, -1, 0},
        {{{"speed", "0"}, {"returndelay", "3"}}, true, 90, 100, 3, 0},
        {{{"speed", "-10"}, {"returndelay", "word"}}, true, 90, 100, -1, 0},
        {{{"speed", "inf"}, {"returndelay", "-1"}}, true, 90, 100, -1, 0},
        {{{"speed", "40"}}, true, 90, 40, -1, 0},
    };
    for (const Case& c : cases) {
        PropGame h;
        h.model("door", proptest::spread_model(8, {0, -2, 0}, {52, 2, 108}));
        IrEntity e = door({});
        for (const auto& [k, v] : c.keys) e.set(k, v);
        const std::vector<IrEntity> ents = {e};
        zemt::bake::IrModel world;
        const auto out = src::place_source_doors(h.inputs(ents, map), world);
        const std::string what = c.keys.empty() ? "plain" : c.keys[0].first + "=" + c.keys[0].second;
        ASSERT_EQ(out.size(), c.swings ? 1u : 0u) << what;
        EXPECT_EQ(world.faces.size(), c.swings ? 0u : 1u) << what;
        if (!c.swings) {
            // Baked where it stands, turned by the spawn position.
            const Vec3f corner1 = world.faces[0].vertices[1].position;  // model (52, -2, 0)
            const auto r = src::prop_rotation({0, c.yaw, 0});
            const Vec3f want = src::rotate_point(r, {52, -2, 0});
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(corner1[i], (Vec3f{100, 200, 8})[i] + want[i], 1e-3f) << what;
            EXPECT_EQ(h.report.notes.back(), "0 model doors swing on the use key, 1 locked or open baked where they stand");
            continue;
        }
        const auto& d = out[0];
        const auto* swing = std::get_if<zemt::Swing>(&d.door.kind);
        ASSERT_TRUE(swing) << what;
        EXPECT_EQ(swing->degrees, c.degrees) << what;
        EXPECT_EQ(d.door.speed, c.speed) << what;
        EXPECT_EQ(d.door.wait, c.wait) << what;
        EXPECT_EQ(d.door.trigger, zemt::DoorTrigger::Use);
        EXPECT_EQ(h.report.notes.back(), "1 model doors swing on the use key, 0 locked or open baked where they stand");
    }

    // The worked door: hinge and position (100, 8, -200), lo and hi from the box.
    const std::vector<IrEntity> ents = {door({})};
    zemt::bake::IrModel world;
    const auto out = src::place_source_doors(g.inputs(ents, map), world);
    ASSERT_EQ(out.size(), 1u);
    const auto& d = out[0];
    const auto& swing = std::get<zemt::Swing>(d.door.kind);
    EXPECT_EQ(swing.hinge, (zemt::Vec3{100, 8, -200}));
    EXPECT_EQ(swing.axis, (zemt::Vec3{0, 1, 0}));
    EXPECT_EQ(d.position, (zemt::Vec3{100, 8, -200}));
    EXPECT_EQ(d.door.lo, (zemt::Vec3{100, 8, -202}));
    EXPECT_EQ(d.door.hi, (zemt::Vec3{152, 116, -198}));
    EXPECT_EQ(d.group.bounds, (std::array<float, 6>{0, -2, 0, 52, 2, 108}));
    EXPECT_EQ(d.group.faces.size(), 1u);
    EXPECT_FALSE(d.group.mesh_hulls.empty());
    EXPECT_EQ(d.group.hull_sources.size(), d.group.mesh_hulls.size());

    // Left out: killed by round logic, other classes, no model or origin, the room.
    const std::vector<IrEntity> skipped = {
        door({}), prop_entity({{"classname", "Prop_Door_Rotating"}, {"model", "models/door.mdl"}, {"origin", "0 0 0"}}),
        prop_entity({{"classname", "prop_door_rotating"}, {"origin", "0 0 0"}}),
        prop_entity({{"classname", "prop_door_rotating"}, {"model", "models/door.mdl"}, {"origin", "nan 0 0"}}),
        door({{"origin", "5 5 5"}})};
    const std::vector<src::RoundLogicFate> fates = {src::RoundLogicFate::Removed};
    src::SkyboxRoom room;
    room.mins = {0, 0, 0};
    room.maxs = {10, 10, 10};
    PropGame k;
    k.model("door", proptest::spread_model(8, {0, -2, 0}, {52, 2, 108}));
    auto in = k.inputs(skipped, map);
    in.fates = fates;
    in.room = &room;
    zemt::bake::IrModel w;
    EXPECT_TRUE(src::place_source_doors(in, w).empty());
    EXPECT_TRUE(w.faces.empty());
    EXPECT_TRUE(k.report.notes.empty());
}

TEST(ModelDoors, ADoorWithoutVerticesIsDroppedUnlessBaked) {
    PropGame g;
    // A model whose only mesh has a material that is not drawn: hulls, no meshes.
    g.vmt("models/props/metal/box01", "LightmappedGeneric { %compilenodraw 1 }");
    g.model("hollow", mdltest::box_model());
    src::Vbsp map = proptest::slab_map(-1000, -900);
    const std::vector<IrEntity> ents = {
        prop_entity({{"classname", "prop_door_rotating"}, {"model", "models/hollow.mdl"}, {"origin", "0 0 0"}}),
        prop_entity({{"classname", "prop_door_rotating"}, {"model", "models/hollow.mdl"}, {"origin", "0 0 0"},
                     {"spawnflags", "2048"}})};
    zemt::bake::IrModel world;
    EXPECT_TRUE(src::place_source_doors(g.inputs(ents, map), world).empty());
    EXPECT_TRUE(world.faces.empty());
    EXPECT_EQ(world.mesh_hulls.size(), 1u);
    EXPECT_EQ(g.report.notes, std::vector<std::string>{"0 model doors swing on the use key, 1 locked or open baked where they stand"});
}

TEST(PhysicsProps, SharedModelsMotionAndSolidity) {
    PropGame g;
    g.vmt("models/props/metal/box01", "VertexLitGeneric { $basetexture x $surfaceprop wood }");
    auto two_skins = proptest::spread_model(8, {0, 0, 0}, {10, 10, 30});  // 3000
    two_skins.mdl.skins = {{0}, {0}};
    two_skins.write();
    g.model("small", two_skins);
    g.model("cube", proptest::spread_model(8, {0, 0, 0}, {20, 20, 20}));  // 8000
    g.model("light", proptest::spread_model(8, {0, 0, 0}, {20, 20, 20}));
    mdltest::PhySpec phy;
    phy.solids.resize(1);
    phy.solids[0].root.ledge = mdltest::cube_ledge(0.1f, {0.25f, -0.25f, 0.25f});
    phy.text = "solid { \"index\" \"0\" \"mass\" \"5\" \"surfaceprop\" \"metal_box\" }";
    g.file("models/light.phy", mdltest::write_phy(phy));
    src::Vbsp map = proptest::slab_map(-1000, -900);
    auto prop = [](std::string cls, std::string model, std::initializer_list<std::pair<std::string, std::string>> extra) {
        IrEntity e = prop_entity({{"classname", cls}, {"model", model}, {"origin", "1 2 3"}});
        for (const auto& [k, v] : extra) e.set(k, v);
        return e;
    };
    const std::vector<IrEntity> ents = {
        prop("prop_physics", "models/small.mdl", {}),
        prop("prop_physics", "models/small.mdl", {{"spawnflags", "8"}}),
        prop("prop_physics", "models/small.mdl", {{"skin", "1"}, {"spawnflags", "4"}}),
        prop("prop_physics_multiplayer", "models/small.mdl", {{"spawnflags", "word"}}),
        prop("prop_physics_multiplayer", "models/small.mdl", {{"physicsmode", " 2 "}}),
        prop("prop_physics_multiplayer", "models/cube.mdl", {{"physicsmode", "12"}}),
        prop("prop_physics_multiplayer", "models/light.mdl", {{"physicsmode", "0"}, {"angles", "0 90 0"}}),
        prop("prop_physics_respawnable", "models/light.mdl", {{"spawnflags", "9"}}),
        prop("prop_dynamic", "models/cube.mdl", {}),
    };
    zemt::bake::IrModel world;
    const auto out = src::place_source_physics_props(g.inputs(ents, map), world);
    ASSERT_EQ(out.props.size(), 8u);
    ASSERT_EQ(out.models.size(), 4u);  // small skin 0, small skin 1, cube, light
    EXPECT_EQ(g.report.physics_props, 8u);
    EXPECT_EQ(g.report.physics_prop_models, 4u);
    EXPECT_EQ(g.report.physics_props_fixed, 2u);
    std::vector<std::uint32_t> models;
    std::vector<std::uint8_t> motion, solidity;
    for (const auto& p : out.props) {
        models.push_back(p.model);
        motion.push_back(p.motion);
        solidity.push_back(p.solidity);
    }
    EXPECT_EQ(models, (std::vector<std::uint32_t>{0, 0, 1, 0, 0, 2, 3, 3}));
    EXPECT_EQ(motion, (std::vector<std::uint8_t>{1, 0, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(solidity, (std::vector<std::uint8_t>{0, 0, 0, 2, 1, 0, 1, 0}));
    EXPECT_EQ(out.props[6].position, (Vec3f{1, 2, 3}));
    EXPECT_EQ(out.props[6].entity, 6);
    EXPECT_NEAR(out.props[6].rotation[0][1], 1.0f, 1e-6f);
    EXPECT_EQ(out.props[6].scale, 1.0f);
    EXPECT_EQ(out.models[0].name, "models/small.mdl");
    EXPECT_EQ(out.models[0].mass, 30.0f);
    EXPECT_EQ(out.models[3].mass, 5.0f);
    EXPECT_EQ(out.models[0].surface, 2);  // wood from the material's flags
    EXPECT_EQ(out.models[3].surface, 1);  // metal_box
    for (const auto& m : out.models) {
        EXPECT_FALSE(m.hulls.empty());
        for (const auto& s : m.surfaces)
            for (const auto& v : s.vertices) EXPECT_EQ(v.color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    }
    // The two fixed props give their hulls to the world, at their origins.
    EXPECT_EQ(world.mesh_hulls.size(), 2u);
    EXPECT_TRUE(world.faces.empty());
    EXPECT_EQ(g.symbols.sources.size(), 8u);
    EXPECT_TRUE(g.report.notes.empty());
}

TEST(Ropes, ChainsKeysSagAndNotes) {
    PropGame g;
    g.vmt("cable/black", "UnlitGeneric { $basetexture x }");
    g.vmt("cable/cable", "UnlitGeneric { $basetexture y }");
    struct KeyCase {
        std::vector<std::pair<std::string, std::string>> keys;
        std::string material;
        float width, slack;
        std::uint32_t segments;
        float scale;
    };
    const std::vector<KeyCase> key_cases = {
        {{}, "cable/cable", 2, 25, 12, 1},
        {{{"RopeMaterial", " Materials/Cable/Black.vmt.vmt "}}, "cable/black", 2, 25, 12, 1},
        {{{"Width", "0"}, {"Slack", "-4"}, {"Subdiv", "0"}, {"TextureScale", "0"}}, "cable/cable", 2, 0, 4, 1},
        {{{"Width", "-3"}, {"Subdiv", "7"}}, "cable/cable", 2, 25, 32, 1},
        {{{"Width", "5"}, {"Subdiv", "100"}, {"TextureScale", "3"}}, "cable/cable", 5, 25, 32, 3},
        {{{"Width", "nan"}, {"Slack", "inf"}, {"Subdiv", "nan"}, {"TextureScale", "1e39"}}, "cable/cable", 2, 25, 4, 1},
        {{{"Subdiv", "1e30"}, {"Slack", "-0"}}, "cable/cable", 2, 0, 32, 1},
        {{{"Subdiv", "1.9"}}, "cable/cable", 2, 25, 8, 1},
    };
    for (const KeyCase& c : key_cases) {
        IrEntity e;
        for (const auto& [k, v] : c.keys) e.set(k, v);
        const auto k = src::rope_keys(e);
        const std::string what = c.keys.empty() ? "none" : c.keys[0].second;
        EXPECT_EQ(k.material, c.material) << what;
        EXPECT_EQ(k.width, c.width) << what;
        EXPECT_EQ(k.slack, c.slack) << what;
        EXPECT_EQ(k.segments, c.segments) << what;
        EXPECT_EQ(k.texture_scale, c.scale) << what;
    }

    auto rope = [](std::string name, std::string origin, std::string next) {
        IrEntity e = prop_entity({{"classname", "keyframe_rope"}, {"targetname", name}});
        if (!origin.empty()) e.set("origin", origin);
        if (!next.empty()) e.set("NextKey", next);
        return e;
    };
    const std::vector<IrEntity> ents = {
        rope("a", "0 0 100", "B"),     // span to b
        rope("b", "256 0 100", "c"),   // span to the first c
        rope("c", "256 300 100", ""),  // ends the chain
        rope("c", "0 0 0", ""),        // the second c is not the end
        rope("d", "0 0 0", "missing"),
        rope("e", "", "a"),                                                   // no origin of its own
        prop_entity({{"classname", "move_rope"}, {"origin", "5 5 5"}, {"NextKey", "a"}}),  // in the room
        prop_entity({{"classname", "Keyframe_Rope"}, {"origin", "0 0 0"}, {"NextKey", "a"}}),
    };
    src::SkyboxRoom room;
    room.mins = {4, 4, 4};
    room.maxs = {6, 6, 6};
    src::Vbsp map = proptest::slab_map(-1000, -900);
    auto in = g.inputs(ents, map);
    in.room = &room;
    zemt::bake::IrModel world;
    src::build_source_ropes(in, world);
    ASSERT_EQ(world.faces.size(), 2u);
    EXPECT_EQ(g.report.notes, std::vector<std::string>{"2 rope spans hung as cables (2 name no next key there is)"});
    // 13 rings of 7 vertices, two triangles per side between rings.
    EXPECT_EQ(world.faces[0].vertices.size(), 13u * 7u);
    EXPECT_EQ(world.faces[0].indices.size(), 12u * 6u * 6u);
    // The 256-unit span sags sqrt(3 * 256 * 25 / 8) = sqrt(2400) at its middle.
    // A ring's centre (the mean of its six distinct vertices) is the curve point.
    auto ring_centre = [](const zemt::bake::IrFace& f, std::size_t ring) {
        Vec3f c{0, 0, 0};
        for (std::size_t v = 0; v < 6; ++v)
            for (int a = 0; a < 3; ++a) c[a] += f.vertices[ring * 7 + v].position[a] / 6;
        return c;
    };
    const Vec3f middle = ring_centre(world.faces[0], 6);
    EXPECT_NEAR(middle[0], 128.0f, 1e-3f);
    EXPECT_NEAR(100 - middle[2], std::sqrt(2400.0f), 1e-3f);
    // The second span ends at the first c (256, 300).
    const Vec3f end = ring_centre(world.faces[1], 12);
    EXPECT_NEAR(end[1], 300.0f, 1e-3f);
    EXPECT_NEAR(end[2], 100.0f, 1e-3f);
    ASSERT_EQ(g.symbols.sources.size(), 2u);
    EXPECT_EQ(g.symbols.sources[0].kind, zemt::symbols::SourceKind::Synthetic);
    EXPECT_EQ(g.symbols.sources[1].index, 1u);
    EXPECT_EQ(g.symbols.sources[1].entity, 1u);
    EXPECT_EQ(g.symbols.strings.at(g.symbols.sources[1].name), "keyframe_rope");
    // One lighting for the whole span: with no cube and no sun, black.
    for (const auto& v : world.faces[0].vertices) EXPECT_EQ(v.color, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST(PropPlacers, HostileEntityNumbersLeaveNothingNotFinite) {
    PropGame g;
    g.model("m", proptest::spread_model(8, {0, 0, 0}, {8, 8, 8}));
    g.vmt("cable/cable", "UnlitGeneric { $basetexture y }");
    std::vector<IrEntity> ents;
    for (std::string bad : {"nan", "inf", "-inf", "1e39", "-0"}) {
        const std::string v3 = bad + " " + bad + " " + bad;
        for (std::string cls : {"prop_door_rotating", "prop_physics_multiplayer", "keyframe_rope"})
            for (int which = 0; which < 2; ++which) {
                IrEntity e = prop_entity({{"classname", cls}, {"model", "models/m.mdl"}, {"targetname", "r" + bad},
                                          {"NextKey", "r" + bad}});
                e.set("origin", which == 0 ? v3 : "1 2 3");
                e.set("angles", which == 1 ? v3 : "0 0 0");
                for (std::string k : {"skin", "spawnflags", "Width", "Slack", "Subdiv", "TextureScale", "distance",
                                      "speed", "returndelay", "spawnpos", "opendir", "physicsmode"})
                    e.set(k, bad);
                ents.push_back(e);
            }
    }
    src::Vbsp map = proptest::slab_map(-1000, -900);
    zemt::bake::IrModel world;
    auto in = g.inputs(ents, map);
    in.sun = {true, {std::nanf(""), 0, 1}, {std::nanf(""), INFINITY, 1}};
    const auto doors = src::place_source_doors(in, world);
    const auto physics = src::place_source_physics_props(in, world);
    src::build_source_ropes(in, world);
    EXPECT_TRUE(all_finite(world));
    EXPECT_FALSE(world.faces.empty());
    for (const auto& d : doors) {
        EXPECT_TRUE(all_finite(d.group));
        EXPECT_TRUE(std::isfinite(d.door.speed) && std::isfinite(d.door.wait));
        for (float c : {d.door.lo.x, d.door.lo.y, d.door.lo.z, d.door.hi.x, d.door.hi.y, d.door.hi.z})
            EXPECT_TRUE(std::isfinite(c));
        EXPECT_TRUE(std::isfinite(std::get<zemt::Swing>(d.door.kind).degrees));
    }
    EXPECT_FALSE(physics.props.empty());
    for (const auto& p : physics.props) {
        for (float c : p.position) EXPECT_TRUE(std::isfinite(c));
        for (const auto& col : p.rotation)
            for (float c : col) EXPECT_TRUE(std::isfinite(c));
    }
}

}  // namespace

namespace {

TEST(DynamicProps, ParentsAnimatingDoorsFatesAndNote) {
    PropGame g;
    g.model("lamp", proptest::spread_model(8, {-2, -2, 0}, {2, 2, 4}));
    src::Vbsp map = proptest::slab_map(-1000, -900);
    // BSP model 1 is a door's brush (0..8 on every axis); model 2 another.
    map.models.resize(3);
    map.models[1].mins = {0, 0, 0};
    map.models[1].maxs = {8, 8, 8};
    map.models[2].mins = {0, 0, 0};
    map.models[2].maxs = {8, 8, 8};
    src::BrushParentTable parents;
    parents["gate"] = src::BrushParent{1, 0, 1, {0, 0, 64}};
    parents["lift"] = src::BrushParent{0, 0, 2, {200, 0, 0}};
    parents["door2"] = src::BrushParent{1, 1, 2, {100, 0, 0}};
    auto dyn = [](std::string origin, std::initializer_list<std::pair<std::string, std::string>> extra) {
        IrEntity e = prop_entity({{"classname", "prop_dynamic"}, {"model", "models/lamp.mdl"}, {"origin", origin}});
        for (const auto& [k, v] : extra) e.set(k, v);
        return e;
    };
    IrEntity gate = prop_entity({{"classname", "func_door"}, {"targetname", " Gate "}});
    gate.set("OnOpen", "lamp_*,SetAnimation,open,0,-1");
    IrEntity door2 = prop_entity({{"classname", "func_door_rotating"}, {"targetname", "door2"}});
    door2.set("OnFullyOpen", "LAMP_NEAR\x1bSetAnimationBackward\x1b" "close");
    door2.set("OnClose", "lamp_near,SetAnim,x");  // not SetAnimation
    door2.set("OnOpen", "lamp_b*,setanimation,open");
    const std::vector<IrEntity> ents = {
        gate,                                                                            // 0
        door2,                                                                           // 1
        dyn("10 0 64", {{"parentname", "Gate"}}),                                        // 2 rides the gate
        dyn("0 0 0", {{"StartDisabled", " 1 "}}),                                        // 3 disabled
        dyn("0 0 0", {}),                                                                // 4 killed
        dyn("0 0 0", {{"parentname", "nobody"}}),                                        // 5 parented out
        dyn("0 0 0", {{"parentname", "  "}, {"StartDisabled", "0"}, {"solid", "0"}}),    // 6 world, no hulls
        dyn("4 4 70", {{"targetname", "Lamp_Near"}}),                                    // 7 animated by the gate
        dyn("500 0 0", {{"targetname", "lamp_far"}}),                                    // 8 too far: world
        dyn("0 0 0", {{"solid", "6"}}),                                                  // 9 collision off by fate
        dyn("0 0 0", {}),                                                                // 10 hidden: hulls only
        dyn("5 5 5", {}),                                                                // 11 in the room
        prop_entity({{"classname", "prop_dynamic_override"}, {"model", "models/lamp.mdl"}, {"origin", "1 1 1"}}),  // 12
        dyn("100 0 0", {{"targetname", "lamp_both"}}),  // 13: the gate's box is too far, door2's is touched
    };
    std::vector<src::RoundLogicFate> fates(ents.size(), src::RoundLogicFate::Unchanged);
    fates[4] = src::RoundLogicFate::Removed;
    fates[9] = src::RoundLogicFate::CollisionOff;
    fates[10] = src::RoundLogicFate::Hidden;
    src::SkyboxRoom room;
    room.mins = {4, 4, 4};
    room.maxs = {6, 6, 6};
    auto in = g.inputs(ents, map);
    in.fates = fates;
    in.room = &room;
    std::vector<zemt::bake::IrModel> groups(3);
    src::place_source_dynamic_props(in, groups, parents);
    EXPECT_EQ(g.report.notes,
              std::vector<std::string>{"8 dynamic props baked static (3 ride a door, 2 of them animated by it, 1 "
                                       "parented to movers left out, 2 left out as disabled or removed by round logic)"});
    // The gate's group: prop 2 at (10, 0, 0) and prop 7 at (4, 4, 6).
    ASSERT_EQ(groups[1].faces.size(), 2u);
    const auto& v2 = groups[1].faces[0].vertices;
    EXPECT_EQ(v2[0].position, (Vec3f{8, -2, 0}));  // corner (-2, -2, 0) + (10, 0, 0)
    EXPECT_EQ(groups[1].faces[1].vertices[0].position, (Vec3f{2, 2, 6}));
    // door2 names lamp_near too, but the gate comes first in phase 1; lamp_both
    // passes the gate over and rides door2, at its own origin less door2's.
    ASSERT_EQ(groups[2].faces.size(), 1u);
    EXPECT_EQ(groups[2].faces[0].vertices[0].position, (Vec3f{-2, -2, 0}));
    // World: 6 (no hulls), 8, 9 (no hulls), 10 (hulls only), 12.
    EXPECT_EQ(groups[0].faces.size(), 4u);
    EXPECT_EQ(groups[0].mesh_hulls.size(), 3u);
    EXPECT_EQ(g.symbols.sources.size(), 8u);
    EXPECT_EQ(g.symbols.sources[0].entity, 2u);
}

TEST(DynamicProps, AGroupPastTheListDropsTheProp) {
    PropGame g;
    g.model("lamp", proptest::spread_model(8, {-2, -2, 0}, {2, 2, 4}));
    src::Vbsp map = proptest::slab_map(-1000, -900);
    src::BrushParentTable parents;
    parents["train"] = src::BrushParent{0, 0, 9, {0, 0, 0}};
    const std::vector<IrEntity> ents = {prop_entity(
        {{"classname", "prop_dynamic"}, {"model", "models/lamp.mdl"}, {"origin", "0 0 0"}, {"parentname", "train"}})};
    std::vector<zemt::bake::IrModel> groups(1);
    src::place_source_dynamic_props(g.inputs(ents, map), groups, parents);
    EXPECT_TRUE(groups[0].faces.empty());
    EXPECT_TRUE(g.report.notes.empty());
    // A map whose only dynamic prop is in the skybox room adds no note.
    src::SkyboxRoom room;
    room.mins = {-1, -1, -1};
    room.maxs = {1, 1, 1};
    const std::vector<IrEntity> inside = {
        prop_entity({{"classname", "prop_dynamic"}, {"model", "models/lamp.mdl"}, {"origin", "0 0 0"}})};
    auto in = g.inputs(inside, map);
    in.room = &room;
    src::place_source_dynamic_props(in, groups, parents);
    EXPECT_TRUE(g.report.notes.empty());
}

}  // namespace

namespace {

TEST(StaticProps, UnreadableLumpsAndNumbersThatAreNotFinite) {
    PropGame g;
    g.model("a", proptest::spread_model(8, {0, 0, 0}, {8, 8, 8}));
    src::Vbsp map = proptest::slab_map(-1000, -900);
    // A negative name count in each lump.
    mdltest::Bytes bad;
    mdltest::puti(bad, -1);
    map.game_lumps = {src::GameLump{src::kGameLumpStaticProps, 0, 4, bad},
                      src::GameLump{src::kGameLumpDetailProps, 0, 4, bad}};
    NoteProgress progress;
    zemt::bake::IrModel world;
    src::place_source_static_props(map, g.vfs, g.mats, g.textures, world, nullptr, {}, {}, g.report, progress,
                                   g.symbols);
    src::place_source_detail_props(map, g.vfs, {}, g.mats, g.textures, world, nullptr, {}, std::nullopt, g.report,
                                   g.symbols);
    EXPECT_EQ(g.report.notes, (std::vector<std::string>{"static props not read: sprp: negative dict count",
                                                        "detail props not read: dprp: negative model count"}));
    EXPECT_TRUE(world.faces.empty());

    // Origins and angles that are not finite leave their props out.
    const float nan = std::nanf("");
    map.game_lumps = {proptest::sprp_lump({"models/a.mdl"}, {},
                                          {{.origin = {nan, 0, 0}}, {.angles = {0, INFINITY, 0}},
                                           {.origin = {5, 5, 5}}, {.origin = {-0.0f, 0, 0}, .solid = 1}})};
    PropGame h;
    h.model("a", proptest::spread_model(8, {0, 0, 0}, {8, 8, 8}));
    src::place_source_static_props(map, h.vfs, h.mats, h.textures, world, nullptr, {true, {nan, 0, 1}, {nan, 1, 1}},
                                   {}, h.report, progress, h.symbols);
    EXPECT_EQ(h.report.props, 2u);
    EXPECT_EQ(world.faces.size(), 2u);
    EXPECT_TRUE(all_finite(world));
    for (const auto& f : world.faces)
        for (const auto& v : f.vertices) EXPECT_EQ(v.color[3], 255);
}

}  // namespace

namespace {

TEST(DynamicProps, AWholeNameTargetMatchesInAnyCase) {
    PropGame g;
    g.model("lamp", proptest::spread_model(8, {-2, -2, 0}, {2, 2, 4}));
    src::Vbsp map = proptest::slab_map(-1000, -900);
    map.models.resize(2);
    map.models[1].maxs = {8, 8, 8};
    src::BrushParentTable parents;
    parents["gate"] = src::BrushParent{1, 0, 1, {0, 0, 64}};
    IrEntity gate = prop_entity({{"classname", "func_door"}, {"targetname", "gate"}});
    gate.set("OnOpen", " Lamp_Solo ,SetAnimation,open");
    gate.set("OnClose", "lamp_sol,SetAnimation,open");  // a shorter name is another name
    auto lamp = [](std::string name, std::string origin) {
        return prop_entity({{"classname", "prop_dynamic"}, {"model", "models/lamp.mdl"}, {"origin", origin},
                            {"targetname", name}});
    };
    const std::vector<IrEntity> ents = {gate, lamp("LAMP_SOLO", "0 0 70"), lamp("lamp_solo", "1 0 70"),
                                        lamp("lamp_solo2", "2 0 70")};
    std::vector<zemt::bake::IrModel> groups(2);
    src::place_source_dynamic_props(g.inputs(ents, map), groups, parents);
    EXPECT_EQ(groups[1].faces.size(), 2u);
    EXPECT_EQ(groups[0].faces.size(), 1u);
    EXPECT_EQ(g.report.notes,
              std::vector<std::string>{"3 dynamic props baked static (2 ride a door, 2 of them animated by it, 0 "
                                       "parented to movers left out, 0 left out as disabled or removed by round logic)"});
}

}  // namespace
