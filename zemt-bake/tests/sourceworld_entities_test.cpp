// The Source scene's brush-entity pass on maps of box models: ladders and
// climbs, hurt volumes, objective zones, the class filter with its dropped
// texts, the clip and non-solid lists, breakables, doors opened by touch
// triggers, gates baked open with the brushes that ride them, movers, bomb
// sites and the pass's notes.

#include <gtest/gtest.h>

#include <algorithm>

#include "zemt-bake/source/scene.hpp"
#include "zemt-bake/tests/source_scene_writer.hpp"

namespace sourceworld_entity_cases {

namespace src = zemt::bake::source;
using scenetest::SceneMapSpec;
using scenetest::V3;
using zemt::bake::BakeStats;

// Model 0 and `n` brush models, model k a 128-unit box at x = 256 k whose
// bounds are the box.
SceneMapSpec boxes(std::size_t n) {
    SceneMapSpec s;
    s.texdata = {{"dev/a"}};
    s.texinfo = {{}};
    s.models.resize(n + 1);
    scenetest::add_box(s.models[0], {-1024, -1024, -16}, {1024, 1024, 0});
    s.models[0].mins = {-1024, -1024, -16};
    s.models[0].maxs = {1024, 1024, 0};
    for (std::size_t k = 1; k <= n; ++k) {
        const float x = 256.0f * static_cast<float>(k);
        scenetest::add_box(s.models[k], {x, 0, 0}, {x + 128, 128, 128});
        s.models[k].mins = {x, 0, 0};
        s.models[k].maxs = {x + 128, 128, 128};
    }
    return s;
}

struct Pass {
    src::Vbsp map;
    src::SourceEntityPrep prep;
    src::SourceBrushPass pass;
    BakeStats report{"m"};
};

std::unique_ptr<Pass> run(SceneMapSpec spec, std::string entities) {
    spec.entities = std::move(entities);
    auto p = std::make_unique<Pass>();
    auto map = src::read_vbsp(scenetest::scene_map(spec));
    EXPECT_TRUE(map.has_value());
    if (map) p->map = std::move(*map);
    p->prep = src::prepare_source_entities(p->map, p->report);
    p->pass = src::run_source_brush_pass(p->map, p->prep, p->report);
    return p;
}

// 300 trigger_hurt entities naming one model of 400 brushes would make
// 120,000 volumes: they stop at 65,536 (163 entities whole, the 164th in
// part), and the note counts the 137 entities left out.
TEST(SourceBrushPass, HurtVolumesStopAtTheLimit) {
    SceneMapSpec spec = boxes(1);
    for (int i = 1; i < 400; ++i) {
        const float y = 200.0f * static_cast<float>(i);
        scenetest::add_box(spec.models[1], {256, y, 0}, {384, y + 128, 128});
    }
    std::string text;
    for (int i = 0; i < 300; ++i) text += "{ \"classname\" \"trigger_hurt\" \"model\" \"*1\" }";
    auto p = run(spec, text);
    EXPECT_EQ(p->pass.hurt_volumes.size(), 65536u);
    EXPECT_NE(std::find(p->report.notes.begin(), p->report.notes.end(),
                        "hurt volumes: 137 trigger_hurt entities past the first 65536 volumes left out"),
              p->report.notes.end());
    EXPECT_TRUE(p->report.dropped_entities.empty());
}

TEST(SourceBrushPass, HurtVolumes) {
    const struct {
        std::string keys;
        std::optional<zemt::HurtKind> kind;
        std::string dropped;
    } cases[] = {
        {"\"damage\" \"250\"", zemt::HurtKind{zemt::Kill{}}, ""},
        {"\"damage\" \"100\"", zemt::HurtKind{zemt::Damage{50, 0.5f}}, ""},
        {"", zemt::HurtKind{zemt::Damage{5, 0.5f}}, ""},
        {"\"damage\" \"-4\"", std::nullopt, "trigger_hurt (heals)"},
        {"\"damage\" \"10\" \"spawnflags\" \"2\"", std::nullopt, "trigger_hurt (not for players)"},
        {"\"spawnflags\" \"3.0\"", zemt::HurtKind{zemt::Damage{5, 0.5f}}, ""},
        {"\"StartDisabled\" \" 1 \"", std::nullopt, "trigger_hurt (starts disabled)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        auto p = run(boxes(1), "{ \"classname\" \"trigger_hurt\" \"targetname\" \"pit\" \"model\" \"*1\" " + c.keys + " }");
        if (!c.kind) {
            EXPECT_TRUE(p->pass.hurt_volumes.empty());
            EXPECT_EQ(p->report.dropped_entities, (std::map<std::string, std::uint64_t>{{c.dropped, 1}}));
            continue;
        }
        ASSERT_EQ(p->pass.hurt_volumes.size(), 1u);
        const auto& v = p->pass.hurt_volumes[0];
        EXPECT_EQ(v.kind, *c.kind);
        EXPECT_EQ(v.name, "trigger_hurt pit");
        EXPECT_EQ(v.lo, (zemt::Vec3{256, 0, -128}));
        EXPECT_EQ(v.hi, (zemt::Vec3{384, 128, 0}));
        EXPECT_EQ(p->pass.placements.size(), 1u);  // not placed
    }
    {
        // Brushes that give no volume fall back to the model's box.
        SceneMapSpec s = boxes(1);
        s.models[1].brushes.clear();
        auto p = run(s, "{ \"classname\" \"trigger_hurt\" \"model\" \"*1\" \"origin\" \"0 0 10\" }");
        ASSERT_EQ(p->pass.hurt_volumes.size(), 1u);
        EXPECT_EQ(p->pass.hurt_volumes[0].lo, (zemt::Vec3{256, 10, -128}));
        s.models[1].mins = s.models[1].maxs;
        auto q = run(s, "{ \"classname\" \"trigger_hurt\" \"model\" \"*1\" }");
        EXPECT_TRUE(q->pass.hurt_volumes.empty());
        EXPECT_EQ(q->report.dropped_entities, (std::map<std::string, std::uint64_t>{{"trigger_hurt (no volume)", 1}}));
    }
}

TEST(SourceBrushPass, LaddersZonesAndTheClassFilter) {
    SceneMapSpec s = boxes(6);
    s.models[2].mins = {512, 0, 0};
    s.models[2].maxs = {640, 128, 128};  // square: faces +Z
    s.models[1].maxs = {300, 128, 128};  // 44 wide on X, 128 on Z: faces +X
    auto p = run(s,
                 "{ \"classname\" \"worldspawn\" }"
                 "{ \"classname\" \"func_ladder\" \"model\" \"*1\" }"
                 "{ \"classname\" \"func_ladder\" \"model\" \"*2\" }"
                 "{ \"classname\" \"func_bomb_target\" \"model\" \"*3\" \"targetname\" \"bombsite_a\" }"
                 "{ \"classname\" \"func_wall\" \"model\" \"*0\" }"
                 "{ \"classname\" \"func_wall\" \"model\" \"*7\" }"
                 "{ \"classname\" \"func_wall\" \"model\" \"*4\" \"StartDisabled\" \"1\" }"
                 "{ \"classname\" \"func_brush\" \"model\" \"*5\" \"targetname\" \"Window1\" \"Solidity\" \"1\" }"
                 "{ \"classname\" \"func_areaportalwindow\" \"target\" \"window1\" }"
                 "{ \"classname\" \"func_wall\" \"model\" \"*5\" }"
                 "{ \"classname\" \"func_illusionary\" \"model\" \"*6\" \"rendermode\" \"10\" }"
                 "{ \"classname\" \"func_wall\" \"model\" \"*6\" \"rendermode\" \"10\" }");
    const auto& pass = p->pass;
    ASSERT_EQ(pass.climbs.size(), 2u);
    EXPECT_EQ(pass.climbs[0].facing, (zemt::Vec3{1, 0, 0}));
    EXPECT_EQ(pass.climbs[1].facing, (zemt::Vec3{0, 0, 1}));
    EXPECT_EQ(pass.climbs[0].lo, (zemt::Vec3{256, 0, -128}));
    EXPECT_EQ(pass.climbs[0].hi, (zemt::Vec3{300, 128, 0}));
    EXPECT_EQ(pass.climbs[0].top, (zemt::Vec3{278, 128, -64}));
    EXPECT_EQ(pass.climbs[0].bottom, (zemt::Vec3{278, 0, -64}));
    EXPECT_EQ(pass.ladder_boxes.size(), 2u);
    ASSERT_EQ(pass.sites.size(), 1u);
    EXPECT_EQ(pass.bomb_targets, (std::vector<std::pair<std::size_t, std::size_t>>{{3, 0}}));
    EXPECT_EQ(p->report.dropped_entities,
              (std::map<std::string, std::uint64_t>{{"func_bomb_target", 1},
                                                    {"func_brush (areaportal window, kept as clip)", 1},
                                                    {"func_wall (starts disabled)", 1}}));
    // Placements: the world, then model 5 (first entity wins) and model 6, by model.
    std::vector<std::uint64_t> models;
    for (const auto& pl : pass.placements) models.push_back(pl.model);
    EXPECT_EQ(models, (std::vector<std::uint64_t>{0, 5, 6}));
    EXPECT_EQ(pass.consumed.at(0), 0u);
    EXPECT_EQ(pass.consumed.at(5), 7u);
    EXPECT_TRUE(pass.clipped(5));
    EXPECT_TRUE(pass.clipped(6));
    EXPECT_FALSE(pass.solid(5));
    EXPECT_FALSE(pass.solid(6));
    EXPECT_TRUE(pass.solid(0));
}

TEST(SourceBrushPass, DoorsGatesRidersAndMovers) {
    SceneMapSpec s = boxes(6);
    auto p = run(s,
                 "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"gate,Open\" }"
                 "{ \"classname\" \"func_door\" \"model\" \"*1\" \"targetname\" \"door1\" \"movedir\" \"0 0 0\" "
                 "\"wait\" \"-1\" }"
                 "{ \"classname\" \"trigger_multiple\" \"model\" \"*2\" \"OnStartTouch\" \"door*,Open\" "
                 "\"filtername\" \"ct_only\" }"
                 "{ \"classname\" \"trigger_multiple\" \"model\" \"*3\" \"OnStartTouch\" \"door1,Close\" }"
                 "{ \"classname\" \"func_door\" \"model\" \"*4\" \"targetname\" \"gate\" \"movedir\" \"0 90 0\" }"
                 "{ \"classname\" \"func_brush\" \"model\" \"*5\" \"parentname\" \"Gate\" }"
                 "{ \"classname\" \"func_rotating\" \"model\" \"*6\" \"origin\" \"10 20 30\" \"maxspeed\" \"90\" }");
    const auto& pass = p->pass;
    ASSERT_EQ(pass.doors.size(), 1u);
    const auto& door = pass.doors[0];
    EXPECT_EQ(door.model, 1u);
    EXPECT_EQ(door.trigger, zemt::DoorTrigger::Proximity);
    EXPECT_EQ(door.wait, 1.0f);
    ASSERT_TRUE(door.trigger_box.has_value());
    EXPECT_EQ(door.trigger_box->lo, (zemt::Vec3{512, 0, -128}));
    EXPECT_EQ(door.trigger_box->hi, (zemt::Vec3{640, 128, 0}));
    // The gate is baked open: moved 120 units along -Z in level axes (yaw 90 is +y in Source).
    std::map<std::uint64_t, src::BrushPlacement> by_model;
    for (const auto& pl : pass.placements) by_model[pl.model] = pl;
    ASSERT_TRUE(by_model.contains(4));
    EXPECT_FALSE(by_model[4].links.door.has_value());
    EXPECT_NEAR(by_model[4].origin[2], -120.0f, 1e-3f);
    ASSERT_TRUE(by_model.contains(5));
    EXPECT_NEAR(by_model[5].origin[2], -120.0f, 1e-3f);  // the rider moved with it
    EXPECT_EQ(by_model[1].links.door, std::optional<std::uint32_t>{0});
    ASSERT_TRUE(by_model.contains(6));
    EXPECT_EQ(by_model[6].links.mover, std::optional<std::uint32_t>{0});
    EXPECT_EQ(by_model[6].origin, (V3{10, 30, -20}));
    EXPECT_EQ(pass.mover_models, (std::vector<std::uint64_t>{6}));
    EXPECT_EQ(p->report.notes, (std::vector<std::string>{
                                   "1 doors opened by touch triggers (1 team filters ignored)",
                                   "round logic: 1 gates baked open, 0 swing gates open on approach, 0 brush entities "
                                   "left out",
                                   "1 brush entities ride a door (0 breakable)"}));
    EXPECT_EQ(p->report.dropped_entities, (std::map<std::string, std::uint64_t>{{"trigger_multiple", 2}}));
}

TEST(SourceBrushPass, BreakablesAndBombSites) {
    SceneMapSpec s = boxes(5);
    auto p = run(s,
                 "{ \"classname\" \"func_breakable\" \"model\" \"*1\" \"material\" \"8\" \"targetname\" \"Crate1\" "
                 "\"health\" \"-5\" \"explodemagnitude\" \"40\" }"
                 "{ \"classname\" \"func_breakable\" \"model\" \"*2\" \"material\" \"12\" \"targetname\" \"crateB\" "
                 "\"spawnflags\" \"1\" \"health\" \"30\" }"
                 "{ \"classname\" \"func_breakable_surf\" \"model\" \"*3\" \"surfacetype\" \"0\" \"targetname\" \"glass\" }"
                 "{ \"classname\" \"func_breakable\" \"model\" \"*4\" \"targetname\" \"vent\" }"
                 "{ \"classname\" \"func_bomb_target\" \"model\" \"*5\" \"targetname\" \"bombsite_a\" "
                 "\"BombExplode\" \"CRATE*,Break,,0,-1\" \"bombexplodes\" \"vent,Break\" }");
    const auto& b = p->pass.breakables;
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].kind, zemt::BreakableKind::Stone);
    EXPECT_EQ(b[1].kind, zemt::BreakableKind::Other);
    EXPECT_EQ(b[2].kind, zemt::BreakableKind::Glass);
    EXPECT_EQ(b[3].kind, zemt::BreakableKind::Other);
    EXPECT_EQ(b[0].health, 0u);
    EXPECT_EQ(b[1].health, 30u);
    EXPECT_EQ(b[0].explodes, 100.0f);
    EXPECT_EQ(b[0].lo, (zemt::Vec3{256, 0, -128}));
    EXPECT_EQ(b[0].site, std::optional<std::uint32_t>{0});
    EXPECT_EQ(b[1].site, std::optional<std::uint32_t>{0});
    EXPECT_FALSE(b[2].site.has_value());
    EXPECT_FALSE(b[3].site.has_value());  // "bombexplodes" is not the output
    EXPECT_EQ(b[1].harmed_by, std::optional<std::uint8_t>{0});
    EXPECT_EQ(p->pass.breakable_names, (std::vector<std::string>{"Crate1", "crateB", "glass", "vent"}));
    std::map<std::uint64_t, src::BrushPlacement> by_model;
    for (const auto& pl : p->pass.placements) by_model[pl.model] = pl;
    EXPECT_EQ(by_model[3].links.breakable, std::optional<std::uint32_t>{2});
    EXPECT_EQ(p->report.notes,
              (std::vector<std::string>{"breakables: 1 only break on trigger, 0 behind a damage filter, 0 name a filter "
                                        "not modelled, 2 break with a bomb site, 0 only logic the level does not carry "
                                        "breaks"}));
}

TEST(SourceBrushPass, WithoutEntities) {
    auto p = run(boxes(1), "");
    EXPECT_TRUE(p->pass.consumed.empty());
    ASSERT_EQ(p->pass.placements.size(), 1u);
    EXPECT_EQ(p->pass.placements[0], src::BrushPlacement{});
    EXPECT_TRUE(p->report.notes.empty());
}

}  // namespace sourceworld_entity_cases
