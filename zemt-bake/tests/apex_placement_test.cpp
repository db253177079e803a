// Apex prop placement and door props: levels of detail and their switch
// distances, collision models, placements with their rotation, solidity and
// duplicates by raw bits, ground cover, the notes in their order, and doors
// (detail level, hinge, world-space meshes, box hull, model numbers).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zemt-bake/apex/props.hpp"

namespace zemt::bake::apex {
namespace {

// A model of levels at `distances`, each with one mesh of `tris` triangles
// on material slot 0, and a box collision part when `collision`.
PropModel placement_model(std::string name, std::vector<float> distances, std::vector<std::uint32_t> tris,
                          bool collision = true) {
    PropModel pm;
    pm.model.name = std::move(name);
    pm.model.materials = {77};
    pm.material_indices = {3};
    pm.model.mass = 5.0f;
    pm.model.surface = "wood_planks";
    for (std::size_t i = 0; i < distances.size(); ++i) {
        ModelLod l;
        l.distance = distances[i];
        ModelMesh m;
        m.vertices.resize(3);
        m.vertices[1].position = {1, 0, 0};
        m.vertices[2].position = {0, 1, 0};
        for (std::uint32_t t = 0; t < (i < tris.size() ? tris[i] : 1); ++t) m.indices.insert(m.indices.end(), {0, 1, 2});
        l.meshes.push_back(std::move(m));
        pm.model.lods.push_back(std::move(l));
    }
    if (collision) {
        CollisionPart a;
        a.vertices = {{-1, -2, -3}, {1, 2, 3}, {1, -2, 3}};
        a.indices = {0, 1, 2};
        a.flags = 0x20;
        CollisionPart b;
        b.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        b.indices = {0, 1, 2, 0, 2, 1};
        b.flags = 0x80;
        pm.model.collision.parts = {a, b};
    }
    return pm;
}

StaticPropRecord record(std::uint16_t model, Vec3f origin, Vec3f angles = {}, float scale = 1.0f, std::uint8_t solid = 1) {
    return StaticPropRecord{origin, angles, scale, model, solid};
}

TEST(ApexPlacement, LevelsCollisionAndNotes) {
    LoadedProps l;
    l.models.emplace_back(placement_model("mdl/a.rmdl", {0, 10, 20}, {4, 2, 1}));
    l.models.emplace_back(placement_model("mdl/b.rmdl", {-1, 5, 9}, {1, 1, 1}));
    l.models.emplace_back(placement_model("mdl/single.rmdl", {0}, {1}, false));
    l.models.emplace_back(std::string("mdl/failed.rmdl is in none of the paks"));
    l.props = {record(0, {1, 2, 3}), record(1, {0, 0, 0}), record(2, {0, 0, 0}, {}, 1.0f, 1),
               record(0, {1, 2, 3}),                              // a duplicate
               record(0, {1, 2, 3}, {-0.0f, 0, 0}),                // -0.0: another placement
               record(0, {1, 2, 3}, {}, 1.0000001f, 0),            // another scale, not solid
               record(3, {0, 0, 0}), record(9, {0, 0, 0})};        // no model, out of range
    std::vector<std::string> notes;
    PropCounters counters;
    const PlacedProps p = place_props(std::move(l), std::vector<std::uint32_t>{0, 1, 2, 40}, notes, counters, true);
    ASSERT_EQ(p.models.size(), 3u);
    const IrPropModel& a = p.models[0];
    ASSERT_EQ(a.lods.size(), 3u);
    EXPECT_EQ(a.lods[0].distance, 96.0f);
    EXPECT_EQ(a.lods[1].distance, 192.0f);
    EXPECT_EQ(a.lods[2].distance, std::numeric_limits<float>::infinity());
    EXPECT_EQ(a.lods[1].first, 1u);
    EXPECT_EQ(a.surfaces[0].material, 40u);  // slot 0 -> set index 3 -> map entry 40
    EXPECT_EQ(a.surface, 2);                 // wood (4) shifted right
    EXPECT_EQ(a.mass, 5.0f);
    const IrPropModel& b = p.models[1];
    ASSERT_EQ(b.lods.size(), 2u);
    EXPECT_FLOAT_EQ(b.lods[0].distance, 86.4f);
    EXPECT_EQ(b.lods[1].distance, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(p.models[2].lods.empty());  // a single level: no ladder
    EXPECT_EQ(p.models[2].surfaces.size(), 1u);
    // Collision: the first part of each of the two collided models.
    ASSERT_EQ(p.collision_models.size(), 2u);
    EXPECT_EQ(p.collision_models[0].name, "mdl/a.rmdl");
    EXPECT_EQ(p.collision_models[0].triangles.size(), 1u);
    ASSERT_EQ(p.props.size(), 5u);
    EXPECT_EQ(p.props[0].kind, kPropWithCollider);
    EXPECT_EQ(p.props[0].collider_flags, 0x20u | 4u);
    EXPECT_EQ(p.props[0].entity, -1);
    EXPECT_EQ(p.props[2].kind, 0u);  // solid byte 1, no collision
    EXPECT_EQ(p.props[2].collider_flags, 0u);
    EXPECT_EQ(p.props[2].solidity, 0);
    EXPECT_EQ(p.props[4].solidity, 2);  // solid byte 0 with collision
    EXPECT_EQ(p.props[4].kind, 0u);
    EXPECT_EQ(counters.props, 5u);
    EXPECT_EQ(counters.prop_models, 3u);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "0 props and 0 doors placed by entities",
                         "5 props of 3 models (2 with a detail ladder), 6 triangles at the finest detail",
                         "3 solid placements over 2 collision models of 2 triangles",
                         "2 placements name a model that did not decode",
                         "1 props left out: another is placed at the same spot and angle",
                         "4 prop collision triangles left out: they stop something other than the rest of their model"}));
}

TEST(ApexPlacement, Rotations) {
    const auto yaw = prop_rotation({0, 90, 0});
    const auto pitch = prop_rotation({90, 0, 0});
    auto near = [](const Vec3f& a, const Vec3f& b) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[std::size_t(i)], b[std::size_t(i)], 1e-6);
    };
    near(yaw[0], {0, 1, 0});
    near(yaw[1], {-1, 0, 0});
    near(yaw[2], {0, 0, 1});
    near(pitch[0], {0, 0, -1});
    near(pitch[2], {1, 0, 0});
}

TEST(ApexPlacement, GroundCoverAndAMapWithoutProps) {
    LoadedProps l;
    l.models.emplace_back(placement_model("models/foliage/grass_a", {0}, {1}));
    l.models.emplace_back(placement_model("models/foliage/tree_stump_a", {0}, {1}));
    for (int i = 0; i < 5; ++i) l.props.push_back(record(0, {float(i), 0, 0}));
    l.props.push_back(record(1, {0, 0, 0}));
    std::vector<std::string> notes;
    PropCounters c;
    const PlacedProps p = place_props(l, {}, notes, c, false);
    EXPECT_EQ(p.props.size(), 1u);
    EXPECT_EQ(notes[1], "5 ground-cover props of 1 models left out: grass, plants, shrubs and vines");
    EXPECT_EQ(notes[4], "5 placements name a model that did not decode");
    notes.clear();
    EXPECT_EQ(place_props(l, {}, notes, c, true).props.size(), 6u);

    notes.clear();
    place_props(LoadedProps{}, {}, notes, c, true);
    EXPECT_EQ(notes, (std::vector<std::string>{"0 props and 0 doors placed by entities",
                                               "0 props of 0 models (0 with a detail ladder), 0 triangles at the finest detail",
                                               "0 solid placements over 0 collision models of 0 triangles"}));
    EXPECT_EQ(c.props, 0u);
}

TEST(ApexPlacement, DynamicPropsAndDoors) {
    EXPECT_EQ(door_detail_level(std::vector<std::uint64_t>{1200, 420, 150}), 1u);
    EXPECT_EQ(door_detail_level(std::vector<std::uint64_t>{1200, 150, 60}), 2u);
    EXPECT_EQ(door_detail_level(std::vector<std::uint64_t>{1200, 0}), 0u);
    EXPECT_EQ(door_detail_level(std::vector<std::uint64_t>{5}), 0u);

    LoadedProps l;
    l.models.emplace_back(placement_model("mdl/door.rmdl", {0, 100}, {300, 250}));
    l.models.emplace_back(placement_model("mdl/crate.rmdl", {0}, {2}));
    l.models.emplace_back(placement_model("mdl/plain_door.rmdl", {0}, {1}, false));
    l.models.emplace_back(std::string("broken"));
    auto dynamic = [](bool door, Vec3f origin, Vec3f angles, float scale, std::uint32_t skin, std::uint32_t entity) {
        DynamicProp d;
        d.door = door;
        d.origin = origin;
        d.angles = angles;
        d.scale = scale;
        d.skin = skin;
        d.entity = entity;
        return d;
    };
    l.props = {record(1, {5, 5, 5})};
    l.dynamic_props = {dynamic(true, {10, 20, 30}, {0, 90, 0}, 2.0f, 0, 4),
                       dynamic(false, {5, 5, 5}, {}, 1.0f, 0, 5),  // repeats the static prop: dropped
                       dynamic(false, {6, 5, 5}, {}, 1.0f, 2, 6),
                       dynamic(true, {0, 0, 0}, {}, 1.0f, 0, 7),
                       dynamic(true, {0, 0, 0}, {}, 1.0f, 0, 8),  // the same spot: both become doors
                       dynamic(true, {0, 0, 0}, {}, 1.0f, 0, 9)};
    l.dynamic_models = {0, 1, 1, 2, 2, 3};
    std::vector<std::string> notes;
    PropCounters c;
    const PlacedProps p = place_props(l, {}, notes, c, true);
    // Door-only models get no prop model.
    ASSERT_EQ(p.models.size(), 1u);
    ASSERT_EQ(p.props.size(), 2u);
    EXPECT_EQ(p.props[1].entity, 6);
    ASSERT_EQ(p.doors.size(), 3u);
    ASSERT_EQ(p.door_models.size(), 3u);
    const Door& d = p.doors[0];
    EXPECT_EQ(d.model, 1u);
    EXPECT_EQ(p.doors[2].model, 3u);
    EXPECT_EQ(std::get<Swing>(d.kind), (Swing{{10, 30, -20}, 90.0f, {0, 1, 0}}));
    EXPECT_EQ(d.speed, 200.0f);
    EXPECT_EQ(d.wait, -1.0f);
    EXPECT_EQ(d.trigger, DoorTrigger::Use);
    // Detail: level 0 (300 triangles; level 1 has 250 > 199, the coarsest):
    // level 1 is drawn. Its vertex (1, 0, 0), turned by yaw 90 and scaled by 2,
    // lies at o + (0, 2, 0).
    const IrModel& m = p.door_models[0];
    ASSERT_EQ(m.faces.size(), 1u);
    EXPECT_EQ(m.faces[0].indices.size(), 250u * 3);
    EXPECT_EQ(m.faces[0].lightmap_mode, kLightmapFullbright);
    EXPECT_NEAR(m.faces[0].vertices[1].position[0], 10.0f, 1e-5);
    EXPECT_NEAR(m.faces[0].vertices[1].position[1], 22.0f, 1e-5);
    EXPECT_NEAR(m.faces[0].vertices[1].position[2], 30.0f, 1e-5);
    ASSERT_EQ(m.mesh_hulls.size(), 1u);
    EXPECT_EQ(m.mesh_hulls[0].points.size(), 8u);
    EXPECT_EQ(m.mesh_hulls[0].kind, ColliderKind::Prop);
    EXPECT_EQ(m.mesh_hulls[0].flags, 0x20u | 4u);
    // The plain door has no collision: no collider; its bounds are its mesh's.
    EXPECT_TRUE(p.door_models[1].mesh_hulls.empty());
    EXPECT_EQ(p.doors[1].lo, (Vec3{0, 0, -1}));
    EXPECT_EQ(p.doors[1].hi, (Vec3{1, 0, 0}));
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "1 props and 3 doors placed by entities",
                         "1 entity props ask for a skin other than the first and are drawn with it",
                         "door mdl/door.rmdl drawn at detail 1 of 2: 250 triangles over 1 meshes",
                         "door mdl/plain_door.rmdl drawn at detail 0 of 1: 1 triangles over 1 meshes",
                         // The finest detail counts every prepared model, the doors' too.
                         "2 props of 1 models (0 with a detail ladder), 303 triangles at the finest detail",
                         "2 solid placements over 1 collision models of 1 triangles",
                         "1 placements name a model that did not decode",
                         "1 props left out: another is placed at the same spot and angle",
                         "2 prop collision triangles left out: they stop something other than the rest of their model"}));
}

}  // namespace
}  // namespace zemt::bake::apex
