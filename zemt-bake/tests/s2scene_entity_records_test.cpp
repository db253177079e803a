// The records Source 2 entities become: placements, slide and swing doors,
// linear movers, breakables, hurt rules and volumes, and the water prisms
// under drawn water triangles. Worked values as tables.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/source2/entity_records.hpp"

namespace zemt::bake::source2 {
namespace {

IrEntity rec_entity(std::initializer_list<std::pair<std::string, std::string>> keys) {
    IrEntity e;
    for (const auto& [k, v] : keys) e.set(k, v);
    return e;
}

Aabb rec_box(Vec3 lo, Vec3 hi) { return Aabb{lo, hi}; }

TEST(Source2EntityRecords, Placement) {
    // Scales of 0 (or tiny, or not finite) read as 1, so this is the identity.
    EXPECT_FALSE(entity_placement(rec_entity({{"scales", "0 0 0"}}), true));
    EXPECT_FALSE(entity_placement(rec_entity({{"scales", "0.00005 nan 1.0000005"}}), true));
    EXPECT_FALSE(entity_placement(rec_entity({}), true));
    // Without the scaled flag the scales are not read.
    EXPECT_FALSE(entity_placement(rec_entity({{"scales", "2 2 2"}}), false));

    // Yaw 90 with scales 2 3 4 at (10, 20, 30): x goes to y, y to -x.
    const auto m = entity_placement(rec_entity({{"origin", "10 20 30"}, {"angles", "0 90 0"}, {"scales", "2 3 4"}}), true);
    ASSERT_TRUE(m);
    const float want[12] = {0, -3, 0, 10, 2, 0, 0, 20, 0, 0, 4, 30};
    for (int i = 0; i < 12; ++i) EXPECT_NEAR((*m)[i], want[i], 1e-6f) << i;
    // Pitch 90 turns x downwards: row 2 starts with -sin p.
    const auto p = entity_placement(rec_entity({{"angles", "90 0 0"}}), true);
    ASSERT_TRUE(p);
    EXPECT_NEAR((*p)[8], -1.0f, 1e-6f);
    // A placed point in the level frame is (x, z, -y).
    const Vec3 q = placed_level_point(m, Vec3f{1, 0, 0});
    EXPECT_NEAR(q.x, 10.0f, 1e-5f);
    EXPECT_NEAR(q.y, 30.0f, 1e-5f);
    EXPECT_NEAR(q.z, -22.0f, 1e-5f);
}

TEST(Source2EntityRecords, SlideDoors) {
    const Aabb wide = rec_box({0, 0, 0}, {64, 96, 8});
    struct Case {
        const char* what;
        IrEntity e;
        Aabb box;
        bool made;
        float distance;
        DoorTrigger trigger;
    };
    const std::vector<Case> cases = {
        {"no movedir: along x, 64 less the lip", rec_entity({{"classname", "func_door"}}), wide, true, 56, DoorTrigger::Proximity},
        {"thinner than its lip", rec_entity({{"classname", "func_door"}}), rec_box({0, 0, 0}, {6, 96, 8}), false, 0, {}},
        {"spawnflags 256, wait 4", rec_entity({{"spawnflags", "256"}}), wide, true, 56, DoorTrigger::Use},
        {"spawnflags 0, wait -1", rec_entity({{"spawnflags", "0"}, {"wait", "-1"}}), wide, true, 56, DoorTrigger::Use},
        {"spawnflags 0, wait 4", rec_entity({{"spawnflags", "0"}, {"wait", "4"}}), wide, true, 56, DoorTrigger::Proximity},
        {"toggle flag 1024", rec_entity({{"spawnflags", "1024"}}), wide, true, 56, DoorTrigger::Use},
        {"lip 0 along the box's height", rec_entity({{"movedir", "-90 0 0"}, {"lip", "0"}}), wide, true, 96, DoorTrigger::Proximity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Door> d = source2_door(c.e, "func_door", c.box, 3);
        ASSERT_EQ(d.has_value(), c.made);
        if (!d) continue;
        const Slide* s = std::get_if<Slide>(&d->kind);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(s->distance, c.distance, 1e-4f);
        EXPECT_EQ(d->trigger, c.trigger);
        EXPECT_EQ(d->model, 3u);
        EXPECT_EQ(d->speed, 100.0f);
        EXPECT_EQ(d->lo, c.box.lo);
        EXPECT_EQ(d->hi, c.box.hi);
    }
}

TEST(Source2EntityRecords, SwingDoorsAndSpeeds) {
    const Aabb box = rec_box({0, 0, 0}, {4, 96, 48});
    struct Case {
        const char* cls;
        IrEntity e;
        float degrees;
        float speed;
        float wait;
    };
    const std::vector<Case> cases = {
        {"prop_door_rotating", rec_entity({}), 90, 100, -1},
        {"prop_door_rotating", rec_entity({{"distance", "0.5"}, {"speed", "-5"}}), 90, 100, -1},
        {"prop_door_rotating", rec_entity({{"distance", "nan"}, {"returndelay", "3"}}), 90, 100, 3},
        {"func_door_rotating", rec_entity({{"spawnflags", "2"}, {"distance", "110"}, {"speed", "250"}}), -110, 250, -1},
        {"prop_door_rotating", rec_entity({{"spawnflags", "2"}, {"distance", "110"}}), 110, 100, -1},
        {"func_door_rotating", rec_entity({{"distance", "-45"}, {"speed", "inf"}}), -45, 100, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.cls, c.degrees));
        IrEntity e = c.e;
        e.set("origin", "10 20 30");
        const std::optional<Door> d = source2_door(e, c.cls, box, 1);
        ASSERT_TRUE(d);
        const Swing* s = std::get_if<Swing>(&d->kind);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->degrees, c.degrees);
        EXPECT_EQ(s->hinge, (Vec3{10, 30, -20}));
        EXPECT_EQ(s->axis, (Vec3{0, 1, 0}));
        EXPECT_EQ(d->speed, c.speed);
        EXPECT_EQ(d->wait, c.wait);
        EXPECT_EQ(d->trigger, DoorTrigger::Use);
    }
}

TEST(Source2EntityRecords, Movers) {
    const Aabb box = rec_box({0, 0, 0}, {8, 8, 8});
    struct Case {
        IrEntity e;
        Vec3 end;
        float speed;
    };
    const std::vector<Case> cases = {
        {rec_entity({{"movedistance", "64"}}), {64, 0, 0}, 100},
        {rec_entity({{"movedistance", "64"}, {"speed", "-5"}}), {64, 0, 0}, 100},
        {rec_entity({{"movedistance", "32"}, {"movedir", "0 90 0"}, {"speed", "40"}}), {0, 0, -32}, 40},
        {rec_entity({{"movedir", "0 90 0"}}), {0, 0, 0}, 100},
    };
    for (const Case& c : cases) {
        const Mover m = source2_mover(c.e, box);
        ASSERT_EQ(m.path.size(), 2u);
        EXPECT_EQ(m.path[0], (PathPoint{Vec3{0, 0, 0}, 0, 0}));
        EXPECT_NEAR(m.path[1].pos.x, c.end.x, 1e-4f);
        EXPECT_NEAR(m.path[1].pos.y, c.end.y, 1e-4f);
        EXPECT_NEAR(m.path[1].pos.z, c.end.z, 1e-4f);
        EXPECT_EQ(m.path[1].wait, 0.0f);
        EXPECT_EQ(m.path[1].speed, c.speed);
        EXPECT_EQ(m.kind, MoverKind::Bob);
        EXPECT_EQ(m.start, MoverStart::Idle);
        EXPECT_EQ(m.trigger, DoorTrigger::Use);
        EXPECT_EQ(m.lo, box.lo);
        EXPECT_TRUE(m.batches.empty() && m.props.empty());
    }
}

TEST(Source2EntityRecords, Breakables) {
    const std::optional<ModelPropData> none;
    const std::optional<ModelPropData> wood = ModelPropData{"Wooden.Small", 50};
    const std::optional<ModelPropData> unnamed = ModelPropData{"Cardboard", 25};
    const std::optional<ModelPropData> break_list_only = ModelPropData{"", -1};
    FilterIndex filters;
    filters.emplace("bullets", rec_entity({{"classname", "filter_damage_type"}, {"damagetype", "2"}}));
    struct Case {
        const char* what;
        IrEntity e;
        std::string_view cls;
        std::string_view model;
        bool brush;
        bool glass;
        const std::optional<ModelPropData>* pd;
        BreakableKind kind;
        std::uint32_t health;
        std::optional<std::uint8_t> harmed_by;
    };
    const std::vector<Case> cases = {
        {"a brush without material or health", rec_entity({{"classname", "func_breakable"}}), "func_breakable",
         "maps/x/entities/b.vmdl", true, false, nullptr, BreakableKind::Other, 1, std::nullopt},
        {"material 0", rec_entity({{"classname", "func_breakable"}, {"material", " 0 "}, {"health", "12.7"}}),
         "func_breakable", "maps/x/b.vmdl", true, false, nullptr, BreakableKind::Glass, 12, std::nullopt},
        {"surf is glass", rec_entity({{"classname", "func_breakable_surf"}, {"health", "-3"}}), "func_breakable_surf",
         "maps/x/b.vmdl", true, false, nullptr, BreakableKind::Glass, 0, std::nullopt},
        {"all-glass brush", rec_entity({{"classname", "func_breakable"}, {"health", "1e12"}}), "func_breakable",
         "maps/x/b.vmdl", true, true, nullptr, BreakableKind::Glass, 4294967295u, std::nullopt},
        {"prop data names wood", rec_entity({{"classname", "prop_dynamic"}, {"health", "3"}}), "prop_dynamic",
         "models/props/box.vmdl", false, false, &wood, BreakableKind::Wood, 50, std::nullopt},
        {"prop data names nothing, the path a metal vent", rec_entity({{"classname", "prop_dynamic"}}), "prop_dynamic",
         "models/props/vent_cover.vmdl", false, false, &unnamed, BreakableKind::Metal, 25, std::nullopt},
        {"prop data names nothing, neither does the path", rec_entity({{"classname", "prop_dynamic"}}), "prop_dynamic",
         "models/props/thing.vmdl", false, false, &unnamed, BreakableKind::Glass, 25, std::nullopt},
        {"a break list alone leaves the entity's health", rec_entity({{"classname", "prop_dynamic"}, {"health", "7"}}),
         "prop_dynamic", "models/props/crate.vmdl", false, false, &break_list_only, BreakableKind::Wood, 7, std::nullopt},
        {"without prop data the path decides", rec_entity({{"classname", "prop_dynamic"}}), "prop_dynamic",
         "models/props/window_pane.vmdl", false, false, &none, BreakableKind::Glass, 1, std::nullopt},
        {"trigger only", rec_entity({{"classname", "func_breakable"}, {"spawnflags", "1"}}), "func_breakable",
         "maps/x/b.vmdl", true, false, nullptr, BreakableKind::Other, 1, std::uint8_t{0}},
        {"behind a bullet filter", rec_entity({{"classname", "func_breakable"}, {"damagefilter", "Bullets"}}),
         "func_breakable", "maps/x/b.vmdl", true, false, nullptr, BreakableKind::Other, 1, std::uint8_t{harm::bullet}},
        {"a filter not modelled", rec_entity({{"classname", "func_breakable"}, {"damagefilter", "nobody"}}),
         "func_breakable", "maps/x/b.vmdl", true, false, nullptr, BreakableKind::Other, 1, std::nullopt},
    };
    BreakableCounts counts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BreakableInput in{c.cls, c.model, c.brush, c.glass, c.pd, 4, rec_box({0, 0, 0}, {1, 2, 3})};
        const Breakable b = source2_breakable(c.e, in, filters, counts);
        EXPECT_EQ(b.kind, c.kind);
        EXPECT_EQ(b.health, c.health);
        EXPECT_EQ(b.harmed_by, c.harmed_by);
        EXPECT_EQ(b.model, 4u);
        EXPECT_EQ(b.hi, (Vec3{1, 2, 3}));
    }
    EXPECT_EQ(counts.trigger_only, 1u);
    EXPECT_EQ(counts.filtered, 1u);
    EXPECT_EQ(counts.unmodelled, 1u);
}

TEST(Source2EntityRecords, HurtRules) {
    struct Case {
        IrEntity e;
        std::optional<HurtKind> kind;
        std::string dropped;
    };
    const std::vector<Case> cases = {
        {rec_entity({{"damage", "20"}}), HurtKind{Damage{10, 0.5f}}, ""},
        {rec_entity({{"damage", "200"}}), HurtKind{Kill{}}, ""},
        {rec_entity({{"damage", "250"}}), HurtKind{Kill{}}, ""},
        {rec_entity({{"damage", "199"}}), HurtKind{Damage{99.5f, 0.5f}}, ""},
        {rec_entity({}), HurtKind{Damage{5, 0.5f}}, ""},
        {rec_entity({{"damage", "much"}}), HurtKind{Damage{5, 0.5f}}, ""},
        {rec_entity({{"damage", " NaN "}}), HurtKind{Damage{5, 0.5f}}, ""},
        {rec_entity({{"damage", "inf"}}), HurtKind{Kill{}}, ""},
        {rec_entity({{"spawnflags", "0"}}), std::nullopt, "trigger_hurt (not for players)"},
        {rec_entity({{"spawnflags", "3"}}), HurtKind{Damage{5, 0.5f}}, ""},
        {rec_entity({{"damage", "-5"}, {"spawnflags", "0"}}), std::nullopt, "trigger_hurt (heals)"},
    };
    for (const Case& c : cases) {
        const HurtRule r = source2_hurt_rule(c.e);
        EXPECT_EQ(r.kind, c.kind) << c.dropped;
        EXPECT_EQ(r.dropped, c.dropped);
    }
}

PhysicsHull rec_hull(Vec3f lo, Vec3f hi) {
    PhysicsHull h;
    for (int i = 0; i < 8; ++i)
        h.vertices.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
    h.faces = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    return h;
}

TEST(Source2EntityRecords, HurtVolumesAndZoneBoxes) {
    Source2Physics physics;
    physics.hulls.push_back(rec_hull({0, 0, 0}, {10, 20, 30}));
    PhysicsHull flat = rec_hull({0, 0, 0}, {10, 20, 0});
    physics.hulls.push_back(flat);
    const auto placement = entity_placement(rec_entity({{"origin", "100 0 0"}}), false);
    const std::vector<HurtVolume> v = source2_hurt_volumes("trigger_hurt pit", HurtKind{Kill{}}, physics, placement);
    ASSERT_EQ(v.size(), 1u);  // the flat hull makes no collider
    EXPECT_EQ(v[0].name, "trigger_hurt pit");
    EXPECT_EQ(v[0].lo, (Vec3{100, 0, -20}));
    EXPECT_EQ(v[0].hi, (Vec3{110, 30, 0}));
    EXPECT_TRUE(v[0].planes.empty());  // an axis box is its box

    PhysicsMesh mesh;
    mesh.vertices = {{-5, 0, 0}, {0, 40, 0}, {0, 0, -1}};
    mesh.triangles = {{0, 1, 2}};
    physics.meshes.push_back(mesh);
    const std::optional<Aabb> box = placed_physics_box(physics, placement);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->lo, (Vec3{95, -1, -40}));
    EXPECT_EQ(box->hi, (Vec3{110, 30, 0}));
    EXPECT_FALSE(placed_physics_box(Source2Physics{}, placement));
}

// A world with one water part of the given triangles, and one dry part.
struct WaterWorld {
    IrModel world;
    std::vector<Material> materials;
    IrSymbols symbols;
    explicit WaterWorld(const std::vector<Vec3f>& points) {
        materials.resize(2);
        materials[1].water = Water{};
        IrFace wet;
        wet.material = 1;
        for (const Vec3f& p : points) {
            IrVertex v;
            v.position = p;
            wet.indices.push_back(static_cast<std::uint32_t>(wet.vertices.size()));
            wet.vertices.push_back(v);
        }
        IrFace dry = wet;
        dry.material = 0;
        world.faces = {dry, wet};
    }
};

TEST(Source2EntityRecords, WaterPrisms) {
    const std::vector<Vec3f> flat = {{0, 0, 100}, {30, 0, 100}, {0, 30, 100}};  // centre (10, 10, 100)
    const Aabb below_top{{-50, -50, 20}, {50, 50, 96}};  // its top 4 under the centre
    const Aabb shallow{{-50, -50, 90}, {50, 50, 120}};
    const Aabb aside{{200, 200, 0}, {300, 300, 200}};
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* what;
        std::vector<Vec3f> points;
        std::vector<Aabb> bodies;
        std::vector<float> depths;  // one per prism
    };
    const std::vector<Case> cases = {
        {"no body: 512 deep", flat, {}, {512}},
        {"4 above a body's top still inside, down to its bottom", flat, {below_top}, {80}},
        {"two bodies, the shallower wins", flat, {below_top, shallow}, {16}},
        {"a body elsewhere leaves 512", flat, {aside}, {512}},
        {"a waterfall sheet", {{0, 0, 0}, {30, 0, 0}, {0, 0, 30}}, {}, {}},
        {"45 degrees gets one", {{0, 0, 0}, {30, 0, 0}, {0, 30 * s, 30 * s}}, {}, {512}},
        {"a part shorter than a triangle", {{0, 0, 0}, {30, 0, 0}}, {}, {}},
        {"facing downwards", {{0, 0, 100}, {0, 30, 100}, {30, 0, 100}}, {}, {512}},
        {"a degenerate triangle", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {}, {}},
        {"two triangles, a remainder ignored", {{0, 0, 0}, {30, 0, 0}, {0, 30, 0}, {0, 0, 5}, {30, 0, 5}, {0, 30, 5}, {1, 1, 1}},
         {}, {512, 512}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaterWorld w(c.points);
        std::vector<std::string> notes;
        const std::uint64_t made = build_source2_water_volumes(w.world, w.materials, c.bodies, w.symbols, notes);
        ASSERT_EQ(made, c.depths.size());
        ASSERT_EQ(w.world.mesh_hulls.size(), c.depths.size());
        if (c.depths.empty()) {
            EXPECT_TRUE(notes.empty());
            EXPECT_TRUE(w.symbols.sources.empty());
            continue;
        }
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], fmt::format("{} water volumes under the drawn water surfaces, {} func_water bodies bounding "
                                        "their depth",
                                        c.depths.size(), c.bodies.size()));
        ASSERT_EQ(w.symbols.sources.size(), 1u);
        const IrSource& src = w.symbols.sources[0];
        EXPECT_EQ(src.kind, symbols::SourceKind::Synthetic);
        EXPECT_EQ(w.symbols.strings.at(src.name), "water volume under a water surface");
        for (std::size_t k = 0; k < c.depths.size(); ++k) {
            const IrMeshHull& h = w.world.mesh_hulls[k];
            ASSERT_EQ(h.points.size(), 6u);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(h.points[i], c.points[3 * k + i]);
                EXPECT_EQ(h.points[i + 3][2], c.points[3 * k + i][2] - c.depths[k]);
            }
            EXPECT_EQ(h.faces, (std::vector<std::vector<std::uint32_t>>{{0, 1, 2}, {3, 4, 5}, {0, 1, 4, 3}, {1, 2, 5, 4},
                                                                         {2, 0, 3, 5}}));
            EXPECT_FALSE(h.source);
            EXPECT_EQ(h.material, 1u);
            EXPECT_EQ(h.flags, 64u);
            EXPECT_EQ(h.kind, ColliderKind::Volume);
            EXPECT_EQ(w.world.hull_sources.at(k), 0);
        }
    }
}

}  // namespace
}  // namespace zemt::bake::source2
