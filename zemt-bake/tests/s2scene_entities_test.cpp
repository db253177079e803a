// The entity step of the Source 2 scene builder over the synthetic map:
// the gameplay set (doors, pane and overlay, mover, hurt trigger, buy zone,
// water, cable, crate) into the scene's records and containers, and a list
// of entities that each take one turn of the loop's rules.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/source2/scene.hpp"
#include "zemt-bake/tests/source2_map_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace zemt::bake::source2 {
namespace {

using namespace test;

struct S2EntFolder {
    platform::testutil::TempDir dir;
    explicit S2EntFolder(const Source2MapIn& in) {
        for (auto& [name, bytes] : source2_shared_files()) sourcetest::write_file(dir.path() / name, bytes);
        for (auto& [name, bytes] : source2_map_files(in)) sourcetest::write_file(dir.path() / name, bytes);
    }
    Source2Vfs vfs() const {
        Source2Vfs v;
        v.mounts.push_back(source2_dir_mount(dir.path()));
        return v;
    }
};

struct S2EntRun {
    platform::Result<IrScene> scene;
    BakeStats report;
};

struct S2EntQuiet final : StageProgress {
    void report(std::string_view, float) override {}
};

S2EntRun s2ent_run(const S2EntFolder& f, Options o = {}) {
    o.map = "de_zemt";
    S2EntQuiet progress;
    BakeStats report("de_zemt");
    auto scene = build_source2_scene(f.vfs(), o, report, progress);
    return {std::move(scene), std::move(report)};
}

bool s2ent_note(const BakeStats& r, std::string_view text) {
    return std::find(r.notes.begin(), r.notes.end(), text) != r.notes.end();
}

std::uint64_t s2ent_dropped(const BakeStats& r, const std::string& label) {
    const auto it = r.dropped_entities.find(label);
    return it == r.dropped_entities.end() ? 0 : it->second;
}

TEST(Source2SceneEntities, TheGameplaySet) {
    S2EntFolder f({.gameplay = true});
    S2EntRun run = s2ent_run(f);
    ASSERT_TRUE(run.scene) << run.scene.error().to_string();
    const IrScene& s = *run.scene;

    // World, then the seven instances: slide door, swing door, prop door,
    // pane, mover, crate, and last the overlay over the pane.
    ASSERT_EQ(s.models.size(), 8u);
    ASSERT_EQ(s.instances.size(), 8u);
    for (std::size_t i = 0; i < s.instances.size(); ++i) {
        EXPECT_EQ(s.instances[i].model, i);
        EXPECT_EQ(s.instances[i].offset, (Vec3f{0, 0, 0}));
        if (i > 0) {
            EXPECT_FALSE(s.models[i].faces.empty()) << i;
        }
    }
    EXPECT_EQ(s.instances[0].links, InstanceLinks{});
    EXPECT_EQ(s.instances[1].links.door, 0u);
    EXPECT_EQ(s.instances[2].links.door, 1u);
    EXPECT_EQ(s.instances[3].links.door, 2u);
    EXPECT_EQ(s.instances[4].links.breakable, 0u);
    EXPECT_EQ(s.instances[5].links.mover, 0u);
    EXPECT_EQ(s.instances[6].links.breakable, 1u);
    EXPECT_EQ(s.instances[7].links.breakable, 0u);  // the glass overlay breaks with the pane

    ASSERT_EQ(s.doors.size(), 3u);
    const Slide* slide = std::get_if<Slide>(&s.doors[0].kind);
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->dir, (Vec3{1, 0, 0}));
    EXPECT_EQ(slide->distance, 56.0f);
    EXPECT_EQ(s.doors[0].model, 1u);
    EXPECT_EQ(s.doors[0].lo, (Vec3{640, 0, -8}));
    EXPECT_EQ(s.doors[0].hi, (Vec3{704, 96, 0}));
    EXPECT_EQ(s.doors[0].trigger, DoorTrigger::Proximity);
    const Swing* swing = std::get_if<Swing>(&s.doors[1].kind);
    ASSERT_NE(swing, nullptr);
    EXPECT_EQ(swing->degrees, -110.0f);
    EXPECT_EQ(swing->hinge, (Vec3{768, 0, 0}));
    const Swing* prop_swing = std::get_if<Swing>(&s.doors[2].kind);
    ASSERT_NE(prop_swing, nullptr);
    EXPECT_EQ(prop_swing->degrees, 90.0f);
    EXPECT_EQ(s.doors[2].model, 3u);

    ASSERT_EQ(s.breakables.size(), 2u);
    EXPECT_EQ(s.breakables[0].kind, BreakableKind::Glass);
    EXPECT_EQ(s.breakables[0].health, 5u);
    EXPECT_EQ(s.breakables[0].model, 4u);
    EXPECT_EQ(s.breakables[1].kind, BreakableKind::Wood);  // the crate's prop data
    EXPECT_EQ(s.breakables[1].health, 50u);

    ASSERT_EQ(s.movers.size(), 1u);
    ASSERT_EQ(s.movers[0].path.size(), 2u);
    EXPECT_NEAR(s.movers[0].path[1].pos.y, 128.0f, 1e-3f);
    EXPECT_EQ(s.movers[0].path[1].speed, 64.0f);

    ASSERT_EQ(s.hurt_volumes.size(), 1u);
    EXPECT_EQ(s.hurt_volumes[0].name, "trigger_hurt pit");
    EXPECT_EQ(s.hurt_volumes[0].kind, (HurtKind{Damage{10, 0.5f}}));
    EXPECT_EQ(s.hurt_volumes[0].lo, (Vec3{0, -64, 128}));
    EXPECT_EQ(s.hurt_volumes[0].hi, (Vec3{128, 0, 256}));

    const auto zone = std::find_if(s.sites.begin(), s.sites.end(), [](const IrSite& x) { return x.kind == SiteKind::Buyzone; });
    ASSERT_NE(zone, s.sites.end());
    EXPECT_EQ(zone->team, "t");
    EXPECT_EQ(zone->lo, (Vec3{0, 0, -256}));
    EXPECT_EQ(zone->hi, (Vec3{256, 64, 0}));

    // Two prisms under the water surface, 96 deep to the body's floor.
    std::vector<const IrMeshHull*> prisms;
    for (const IrMeshHull& h : s.models[0].mesh_hulls)
        if (h.kind == ColliderKind::Volume && h.flags == 64) prisms.push_back(&h);
    ASSERT_EQ(prisms.size(), 2u);
    for (const IrMeshHull* h : prisms) {
        EXPECT_EQ(h->points[0][2], 0.0f);
        EXPECT_EQ(h->points[3][2], -96.0f);
    }
    ASSERT_EQ(s.probes.size(), 1u);
    EXPECT_EQ(s.probes[0].pos, (Vec3{192, 64, -192}));

    EXPECT_TRUE(s2ent_note(run.report, "1 glass brush overlays break with the pane behind them"));
    EXPECT_TRUE(s2ent_note(run.report, "3 swing doors and 2 breakables from entities"));
    EXPECT_TRUE(s2ent_note(run.report, "1 particle ropes hung as cables"));
    EXPECT_TRUE(s2ent_note(run.report, "2 water volumes under the drawn water surfaces, 1 func_water bodies bounding their depth"));
    EXPECT_TRUE(s2ent_note(run.report, "2 entity props placed, 0 entities start disabled, 0 drawn but never solid, 0 props "
                                       "a player walks through, 1 draw calls in a skin of their own, 1 breakable by "
                                       "their model's prop_data"));

    // The crate's part is drawn under its skin, a prop source; the cable a
    // face source named by its class.
    const IrModel& crate = s.models[6];
    ASSERT_FALSE(crate.face_sources.empty());
    const IrSource& src = s.symbols.sources.at(static_cast<std::size_t>(crate.face_sources[0]));
    EXPECT_EQ(src.kind, symbols::SourceKind::Prop);
    EXPECT_EQ(s.symbols.strings.at(src.name), "models/zemt/crate.vmdl");
    EXPECT_EQ(s.symbols.strings.at(src.label), kS2EntAlt);
    EXPECT_EQ(src.model, symbols::kNone);
    EXPECT_EQ(src.entity, src.index);
    const auto rope = std::find_if(s.symbols.sources.begin(), s.symbols.sources.end(), [&](const IrSource& x) {
        return x.name < s.symbols.strings.size() && s.symbols.strings[x.name] == "path_particle_rope_clientside";
    });
    ASSERT_NE(rope, s.symbols.sources.end());
    EXPECT_EQ(rope->kind, symbols::SourceKind::Face);
    const auto at = static_cast<std::size_t>(rope - s.symbols.sources.begin());
    ASSERT_LT(at, s.models[0].faces.size());
    EXPECT_FALSE(s.models[0].faces[at].vertices.empty());
}

TEST(Source2SceneEntities, EachRuleOfTheLoop) {
    const std::string dir = "maps/de_zemt/entities/";
    Source2MapIn in;
    in.files = {
        {dir + "slab.vmdl_c", s2ent_model({.lo = {0, 0, 0}, .hi = {64, 64, 8}})},
        {dir + "thin.vmdl_c", s2ent_model({.lo = {0, 0, 0}, .hi = {4, 64, 96}})},
        {dir + "bare.vmdl_c", s2ent_model({.draw = false, .hull = false})},
        {dir + "nan.vmdl_c", s2ent_model({.draw = false, .hull_points = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {0, 0, 64},
                                                                         {NAN, 1, 1}}})},
        {"models/zemt/vent_cover.vmdl_c", s2ent_model({})},
        {"models/zemt/retake.vmdl_c", s2ent_model({.material = kS2EntRetake})},
    };
    const std::string slab = dir + "slab.vmdl";
    in.entities = {
        s2ent_entity({{"classname", "prop_static"}, {"model", slab}}),                                 // 0
        s2ent_entity({{"classname", "func_brush"}, {"model", slab}, {"startdisabled", " 1 "}}),        // 1
        s2ent_entity({{"classname", "func_brush"}, {"model", slab}, {"solidity", "1"},                 // 2
                      {"origin", "2000 2000 0"}}),
        s2ent_entity({{"classname", "prop_physics_multiplayer"}, {"model", "models/zemt/barrel.vmdl"},   // 3
                      {"spawnflags", "4"}, {"origin", "0 1000 0"}}),
        s2ent_entity({{"classname", "prop_dynamic"}, {"model", "models/zemt/barrel.vmdl"}, {"solid", "0"},  // 4
                      {"origin", "0 1200 0"}}),
        s2ent_entity({{"classname", "prop_dynamic"}, {"model", "models\\ZEMT\\Vent_Cover.vmdl"}}),      // 5
        s2ent_entity({{"classname", "path_particle_rope_clientside"}, {"effect_name", "particles/smoke.vpcf"},  // 6
                      {"pathNodes", "0 0 0 0 0 0 0 0 0 64 0 0 0 0 0 0 0 0"}}),
        s2ent_entity({{"classname", "prop_dynamic"}, {"model", "models/zemt/barrel.vmdl"}, {"scales", "0 0 0"}}),  // 7
        s2ent_entity({{"classname", "prop_dynamic"}, {"model", "models/zemt/retake.vmdl"}}),           // 8
        s2ent_entity({{"classname", "func_wall"}, {"model", "models/zemt/barrel.vmdl"}}),               // 9
        s2ent_entity({{"classname", "prop_dynamic"}, {"model", "models/zemt/none.vmdl"}}),              // 10
        s2ent_entity({{"classname", "func_door"}, {"model", dir + "thin.vmdl"}}),                       // 11
        s2ent_entity({{"classname", "trigger_hurt"}, {"model", slab}, {"spawnflags", "0"}}),            // 12
        s2ent_entity({{"classname", "trigger_hurt"}, {"model", dir + "bare.vmdl"}}),                    // 13
        s2ent_entity({{"classname", "func_buyzone"}, {"model", dir + "bare.vmdl"}}),                    // 14
        s2ent_entity({{"classname", "func_bomb_target"}, {"model", dir + "nan.vmdl"}}),                 // 15
        s2ent_entity({{"classname", "func_illusionary"}, {"model", slab}}),                             // 16
        s2ent_entity({{"classname", "prop_dynamic"}, {"model", "models/zemt/barrel"}}),                 // 17
    };
    S2EntFolder f(in);
    Options o;
    o.region = std::array<double, 3>{0.0, 0.0, 100000.0};
    S2EntRun run = s2ent_run(f, o);
    ASSERT_TRUE(run.scene) << run.scene.error().to_string();
    const IrScene& s = *run.scene;
    const BakeStats& r = run.report;

    EXPECT_EQ(s2ent_dropped(r, "prop_static"), 1u);  // a prop class with a brush model
    EXPECT_EQ(s2ent_dropped(r, "func_wall"), 1u);    // a brush class with a prop model
    EXPECT_EQ(s2ent_dropped(r, "prop_dynamic (removed material)"), 1u);
    EXPECT_EQ(s2ent_dropped(r, "func_door (no direction, left open)"), 1u);
    EXPECT_EQ(s2ent_dropped(r, "trigger_hurt (not for players)"), 1u);
    EXPECT_EQ(s2ent_dropped(r, "trigger_hurt (no physics hull)"), 1u);
    EXPECT_EQ(s2ent_dropped(r, "func_buyzone (no physics hull)"), 1u);
    EXPECT_EQ(s2ent_dropped(r, "path_particle_rope_clientside"), 0u);  // no model: left out uncounted
    EXPECT_NE(std::find(r.unresolved_models.begin(), r.unresolved_models.end(), "models/zemt/none.vmdl: missing"),
              r.unresolved_models.end());

    // Only the vent is an instance; the never-solid slab matched no pane and
    // merged back into the world.
    ASSERT_EQ(s.models.size(), 2u);
    EXPECT_EQ(s.instances[1].links.breakable, 0u);
    ASSERT_EQ(s.breakables.size(), 1u);
    EXPECT_EQ(s.breakables[0].kind, BreakableKind::Metal);  // "vent" in the path
    EXPECT_EQ(s.breakables[0].health, 1u);
    EXPECT_TRUE(s.doors.empty());

    // The world's hulls: the walk-through barrel's with 0x180 and the plain
    // barrel's without; neither the solid-0 barrel nor the never-solid slab.
    std::uint64_t walk = 0, plain = 0;
    for (const IrMeshHull& h : s.models[0].mesh_hulls) {
        if (h.kind == ColliderKind::Volume) continue;
        if ((h.flags & 0x180u) == 0x180u)
            ++walk;
        else
            ++plain;
    }
    EXPECT_EQ(walk, 1u);
    EXPECT_EQ(plain, 1u);

    // The bomb target's box holds its NaN vertex as it stands (the level's
    // assembly mends non-finite bounds).
    const auto bomb = std::find_if(s.sites.begin(), s.sites.end(), [](const IrSite& x) { return x.kind == SiteKind::Bombsite; });
    ASSERT_NE(bomb, s.sites.end());

    EXPECT_TRUE(s2ent_note(r, "--region: 0 entity props outside it left out; world collision is kept whole"));
    EXPECT_TRUE(s2ent_note(r, "4 entity props placed, 1 entities start disabled, 1 drawn but never solid, 2 props a "
                              "player walks through, 0 draw calls in a skin of their own, 0 breakable by their "
                              "model's prop_data"));
    EXPECT_TRUE(s2ent_note(r, "0 swing doors and 1 breakables from entities"));
    EXPECT_FALSE(std::any_of(r.notes.begin(), r.notes.end(), [](const std::string& n) { return n.find("ropes") != n.npos; }));
    EXPECT_FALSE(std::any_of(r.notes.begin(), r.notes.end(), [](const std::string& n) { return n.find("overlays") != n.npos; }));
}

TEST(Source2SceneEntities, TheRegionLeavesOutPropsOnly) {
    Source2MapIn in;
    in.entities = {
        s2ent_entity({{"classname", "prop_dynamic"}, {"model", "models/zemt/barrel.vmdl"}, {"origin", "5000 0 0"}}),
        s2ent_entity({{"classname", "prop_dynamic"}, {"model", "models/zemt/barrel.vmdl"}, {"origin", "100 0 0"}}),
    };
    S2EntFolder f(in);
    Options o;
    o.region = std::array<double, 3>{0.0, 0.0, 1000.0};
    S2EntRun run = s2ent_run(f, o);
    ASSERT_TRUE(run.scene) << run.scene.error().to_string();
    EXPECT_TRUE(s2ent_note(run.report, "--region: 1 entity props outside it left out; world collision is kept whole"));
    EXPECT_TRUE(s2ent_note(run.report, "1 entity props placed, 0 entities start disabled, 0 drawn but never solid, 0 props "
                                       "a player walks through, 0 draw calls in a skin of their own, 0 breakable by "
                                       "their model's prop_data"));
}

}  // namespace
}  // namespace zemt::bake::source2
