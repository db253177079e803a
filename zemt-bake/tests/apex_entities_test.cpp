// Apex entity passes: the entity sources in order, dynamic props and their
// keys, brush model numbers, spawn points in the level's axes, and glass
// panes (merged points, the box of many points, flat panes left out, the
// health rule) with the left-out brush classes.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/pool.hpp"
#include "zemt-bake/apex/entities.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"
#include "zemt-bake/tests/apex_support/world_fixtures.hpp"

namespace zemt::bake::apex {
namespace {

using fixture::Bytes;

IrEntity ent_of(std::vector<std::pair<std::string, std::string>> keys) {
    IrEntity e;
    for (auto& [k, v] : keys) e.set(k, v);
    return e;
}

TEST(ApexEntities, FilesInOrderThenLumpZero) {
    RbspHeader h;
    h.lumps[0] = fixture::text("{ \"classname\" \"worldspawn\" }");
    std::vector<EntityFile> files{{"m_env", fixture::text("{ \"classname\" \"a\" }{ \"classname\" \"b\xff\" }")},
                                  {"m_script", fixture::text("{ \"classname\" \"c\" }")}};
    const auto all = collect_entities(h, files);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(*entity_get(all[0], "classname"), "a");
    EXPECT_EQ(*entity_get(all[1], "classname"), "b\xEF\xBF\xBD");
    EXPECT_EQ(*entity_get(all[2], "classname"), "c");
    EXPECT_EQ(*entity_get(all[3], "classname"), "worldspawn");
    EXPECT_EQ(collect_entities(RbspHeader{}, {}).size(), 0u);
}

TEST(ApexEntities, DynamicProps) {
    auto prop = [](std::vector<std::pair<std::string, std::string>> keys) {
        IrEntity e = ent_of(std::move(keys));
        if (!entity_get(e, "classname")) e.set("classname", "prop_dynamic");
        if (!entity_get(e, "model")) e.set("model", "mdl/props/a.rmdl");
        if (!entity_get(e, "origin")) e.set("origin", "1 2 3");
        return e;
    };
    const std::vector<IrEntity> list{
        prop({{"model", "mdl/creatures/x.rmdl"}}),                                  // 0: a creature
        prop({{"model", "mdl/creatures/x.rmdl"}, {"StartDisabled", "1"}}),          // 1: skipped, not counted
        prop({{"scale", "0"}, {"modelscale", "2"}}),                                // 2: 1.0
        prop({{"scale", "abc"}, {"modelscale", "2"}}),                              // 3: 2.0
        prop({{"solid", "00"}, {"skin", "+7"}}),                                    // 4: solid, skin 7
        prop({{"solid", "0"}, {"skin", "4294967296"}, {"classname", "prop_door"}}), // 5: not solid, skin 0, a door
        prop({{"classname", "prop_physics"}}),                                      // 6: other class
        prop({{"model", ".rmdl"}}),                                                 // 7: 5 bytes: kept
        prop({{"model", "a.RMDL"}}),                                                // 8: case matters
        prop({{"origin", "1 2"}}),                                                  // 9: no origin
        prop({{"classname", "prop_script"}, {"angles", "10 20 30"}, {"scale", "inf"}, {"skin", "-1"}}),  // 10
        prop({{"classname", "prop_dynamic_lightweight"}, {"StartDisabled", "0"}, {"skin", "4294967295"}}),  // 11
    };
    const DynamicProps d = collect_dynamic_props(list);
    EXPECT_EQ(d.creatures, 1u);
    std::vector<std::uint32_t> entities;
    for (const DynamicProp& p : d.props) entities.push_back(p.entity);
    EXPECT_EQ(entities, (std::vector<std::uint32_t>{2, 3, 4, 5, 7, 10, 11}));
    EXPECT_EQ(d.props[0].scale, 1.0f);
    EXPECT_EQ(d.props[1].scale, 2.0f);
    EXPECT_TRUE(d.props[2].solid);
    EXPECT_EQ(d.props[2].skin, 7u);
    EXPECT_FALSE(d.props[3].solid);
    EXPECT_EQ(d.props[3].skin, 0u);
    EXPECT_TRUE(d.props[3].door);
    EXPECT_FALSE(d.props[2].door);
    EXPECT_EQ(d.props[0].origin, (Vec3f{1, 2, 3}));
    EXPECT_EQ(d.props[0].angles, (Vec3f{0, 0, 0}));
    EXPECT_EQ(d.props[5].angles, (Vec3f{10, 20, 30}));
    EXPECT_EQ(d.props[5].scale, 1.0f);
    EXPECT_EQ(d.props[5].skin, 0u);
    EXPECT_EQ(d.props[6].skin, 4294967295u);
    EXPECT_EQ(d.props[0].model, "mdl/props/a.rmdl");
}

TEST(ApexEntities, BrushModelNumbers) {
    struct Case {
        const char* model;
        std::optional<std::uint64_t> index;
    };
    for (const Case& c : {Case{"*1", 1}, Case{"*+12", 12}, Case{"*0", 0}, Case{"*", {}}, Case{"*+", {}},
                          Case{"*-1", {}}, Case{"* 1", {}}, Case{"1", {}}, Case{"*18446744073709551615", UINT64_MAX},
                          Case{"*18446744073709551616", {}}, Case{"*1a", {}}})
        EXPECT_EQ(brush_model_index(ent_of({{"model", c.model}})), c.index) << c.model;
    EXPECT_FALSE(brush_model_index(ent_of({{"classname", "x"}})));
}

TEST(ApexEntities, SpawnPoints) {
    const std::vector<IrEntity> list{
        ent_of({{"classname", "info_spawnpoint_human"}, {"origin", "10 20 30"}}),
        ent_of({{"classname", "info_spawnpoint_human_start"}, {"origin", "1 2 3"}, {"angles", "0 180 0"},
                {"teamnum", "2"}}),
        ent_of({{"classname", "info_spawnpoint_human"}, {"origin", "0 0 0"}, {"teamnum", "0"}, {"teamnumber", "3"}}),
        ent_of({{"classname", "info_spawnpoint_human"}, {"origin", "0 0 0"}, {"teamnumber", "3"}}),
        ent_of({{"classname", "info_spawnpoint_human"}, {"origin", "0 0 0"}, {"teamnum", "-1"}}),
        ent_of({{"classname", "info_spawnpoint_human"}, {"origin", "0 0 0"}, {"teamnum", ""}}),
        ent_of({{"classname", "info_spawnpoint_human"}, {"origin", "0 0"}}),
        ent_of({{"classname", "info_spawnpoint_dropship"}, {"origin", "0 0 0"}}),
    };
    const auto s = collect_spawn_points(list);
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[0].pos, (Vec3{10, 30, -20}));
    EXPECT_EQ(s[0].yaw, -90.0f);
    EXPECT_EQ(s[0].kind, SpawnKind::Deathmatch);
    EXPECT_FALSE(s[0].team);
    EXPECT_EQ(s[1].kind, SpawnKind::Start);
    EXPECT_EQ(s[1].yaw, 90.0f);
    EXPECT_EQ(s[1].team, "2");
    EXPECT_FALSE(s[2].team);
    EXPECT_EQ(s[3].team, "3");
    EXPECT_FALSE(s[4].team);
    EXPECT_EQ(s[5].team, "");
}

TEST(ApexEntities, MergingClosePoints) {
    // Each point is tested against the points kept before it: 0.011 lies
    // within 0.01 of 0.02, -0.0101 just outside of 0.
    const std::vector<Vec3f> pts{{0, 0, 0}, {0.005f, 0, 0}, {0.0099f, 0, 0}, {0.02f, 0, 0}, {0.011f, 0, 0},
                                 {-0.009f, 0, 0}, {-0.0101f, 0, 0}, {5, 5, 5}, {5.006f, 5.006f, 5}};
    EXPECT_EQ(merge_close_points(pts),
              (std::vector<Vec3f>{{0, 0, 0}, {0.02f, 0, 0}, {-0.0101f, 0, 0}, {5, 5, 5}}));
}

// A world of brush models 1 (a box), 2 (100 distinct points), 3 (a flat
// quad) of unlit corners on texture data 0.
fixture::WorldSpec glass_world() {
    fixture::WorldSpec w;
    w.texdata = {{"world/glass/pane", 0}};
    w.sorts.push_back({});
    w.normals.push_back({0, 0, 1});
    w.models.push_back({});  // the world: no meshes
    auto add_model = [&](const std::vector<std::array<float, 3>>& points,
                         const std::vector<std::array<std::uint16_t, 3>>& tris) {
        const std::uint32_t first_vertex = std::uint32_t(w.vertices[0].size());
        for (const auto& p : points) {
            fixture::WorldVertex v;
            v.position = std::uint32_t(w.positions.size());
            w.positions.push_back(p);
            w.vertices[0].push_back(v);
        }
        fixture::WorldSpec::Mesh m;
        m.first = std::uint32_t(w.indices.size());
        m.triangles = std::uint16_t(tris.size());
        for (const auto& t : tris)
            for (std::uint16_t i : t) w.indices.push_back(std::uint16_t(first_vertex + i));
        w.models.push_back({{}, {}, std::uint32_t(w.meshes.size()), 1});
        w.meshes.push_back(m);
    };
    std::vector<std::array<float, 3>> box;
    for (int c = 0; c < 8; ++c) box.push_back({(c & 1) ? 2.0f : 0.0f, (c & 2) ? 4.0f : 0.0f, (c & 4) ? 6.0f : 0.0f});
    box.push_back({0.001f, 0, 0});  // within 0.01 of corner 0: merged
    add_model(box, {{0, 1, 3}, {0, 3, 2}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4}, {2, 3, 7}, {2, 7, 6}, {8, 2, 6}});
    std::vector<std::array<float, 3>> many;
    std::vector<std::array<std::uint16_t, 3>> fan;
    for (int i = 0; i < 100; ++i) many.push_back({float(i % 10), float(i / 10), float((i * 3) % 7)});
    for (std::uint16_t i = 1; i + 1 < 100; ++i) fan.push_back({0, i, std::uint16_t(i + 1)});
    add_model(many, fan);
    add_model({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    return w;
}

TEST(ApexEntities, GlassPanesAndLeftOutBrushes) {
    const RbspHeader h = glass_world().header();
    ApexMaterialSet set;
    set.sky = {0};
    set.blended = {false};
    const std::vector<std::uint32_t> map{0};
    const std::vector<IrEntity> list{
        ent_of({{"classname", "func_brush"}, {"model", "*1"}}),
        ent_of({{"classname", "breachable_glass"}, {"model", "*1"}, {"origin", "10 20 30"}, {"health", "0.5"}}),
        ent_of({{"classname", "breachable_glass"}, {"model", "*3"}}),  // flat: nothing drawn
        ent_of({{"classname", "trigger_x"}, {"model", "*2"}}),
        ent_of({{"classname", "breachable_glass"}, {"model", "*2"}, {"health", "250.9"}}),
        ent_of({{"classname", "breachable_glass"}, {"model", "*1"}, {"health", "inf"}}),
        ent_of({{"classname", "func_brush"}, {"model", "*+2"}}),
        ent_of({{"classname", "breachable_glass"}, {"model", "worlds/x"}}),  // not a brush model: skipped
        ent_of({{"model", "*1"}}),                                          // no class: the empty text
    };
    auto r = collect_brush_entities(h, set, map, list, 5);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->left_out, (std::map<std::string, std::uint64_t>{
                               {"", 1}, {"breachable_glass (nothing drawn)", 1}, {"func_brush", 2}, {"trigger_x", 1}}));
    ASSERT_EQ(r->breakables.size(), 3u);
    ASSERT_EQ(r->glass_models.size(), 3u);
    EXPECT_EQ(r->breakables[0].model, 5u);
    EXPECT_EQ(r->breakables[2].model, 7u);
    EXPECT_EQ(r->breakables[0].health, 1u);
    EXPECT_EQ(r->breakables[1].health, 250u);
    EXPECT_EQ(r->breakables[2].health, 1u);
    EXPECT_EQ(r->breakables[0].kind, BreakableKind::Glass);
    // The box pane: 8 merged points, its box moved by the origin into the level's axes.
    const IrModel& box = r->glass_models[0];
    ASSERT_EQ(box.mesh_hulls.size(), 1u);
    EXPECT_EQ(box.mesh_hulls[0].points.size(), 8u);
    EXPECT_EQ(box.mesh_hulls[0].kind, ColliderKind::Brush);
    EXPECT_EQ(box.mesh_hulls[0].flags, 0u);
    EXPECT_GE(box.mesh_hulls[0].faces.size(), 6u);
    EXPECT_FALSE(box.faces.empty());
    EXPECT_EQ(r->breakables[0].lo, (Vec3{10, 30, -24}));
    EXPECT_EQ(r->breakables[0].hi, (Vec3{12, 36, -20}));
    EXPECT_EQ(r->pane_origins[0], (Vec3f{10, 30, -20}));
    EXPECT_EQ(r->pane_origins[1], (Vec3f{0, 0, -0.0f}));
    // 100 distinct points: the 8 corners of their box.
    const auto& many = r->glass_models[1].mesh_hulls[0].points;
    ASSERT_EQ(many.size(), 8u);
    EXPECT_EQ(many[0], (Vec3f{0, 0, 0}));
    EXPECT_EQ(many[7], (Vec3f{9, 9, 6}));

    const std::vector<IrEntity> missing{ent_of({{"classname", "breachable_glass"}, {"model", "*9"}})};
    EXPECT_EQ(collect_brush_entities(h, set, map, missing, 1).error().to_string(), "the level has no model 9");
}

}  // namespace
}  // namespace zemt::bake::apex
