// World layers: objects and their transforms, the entity an object makes,
// class kinds, layers without geometry and paths.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "zemt-bake/swbf2/world.hpp"
#include "zemt-bake/tests/swbf2_chunk_writer.hpp"

namespace {

namespace sw = zemt::bake::swbf2;
using namespace swbf2test;

TEST(Swbf2World, ObjectsKeepTheirTransformRowsAndProperties) {
    ObjectSpec spec{.class_name = "Com_Bldg", .name = "Bunker1", .xfrm = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    spec.size = {{0.5f, 1, 2}};
    spec.properties = {{7, "seven"}, {8, "eight"}};
    const auto object = sw::read_world_object(payload_of(object_chunk(spec)), "abc2_con");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->rotation, (sw::Mat3{{{1, 4, 7}, {2, 5, 8}, {3, 6, 9}}}));
    EXPECT_EQ(object->position, (sw::Vec3{10, 11, 12}));
    EXPECT_EQ(object->class_name, "Com_Bldg");
    EXPECT_EQ(object->name, "Bunker1");
    EXPECT_EQ(object->layer, "abc2_con");
    EXPECT_EQ(object->size, (sw::Vec3{0.5f, 1, 2}));
    EXPECT_EQ(object->properties, (std::vector<std::pair<std::uint32_t, std::string>>{{7, "seven"}, {8, "eight"}}));

    // An "XFRM" of 44 bytes, or none, leaves the object out; so does an object without "INFO".
    const Buf short_xfrm = node("inst", {node("INFO", {name_chunk("x"), chunk("XFRM", Buf(44))})});
    EXPECT_FALSE(sw::read_world_object(payload_of(short_xfrm), "w"));
    EXPECT_FALSE(sw::read_world_object(payload_of(node("inst", {chunk("PROP", u32s({1, 0}))})), "w"));
    // "PROP" inside "INFO" is not a property, nor is one of fewer than four bytes.
    const Buf odd = node("inst", {node("INFO", {chunk("XFRM", Buf(48)), chunk("PROP", cat({u32s({1}), cstr("x")}))}),
                                  chunk("PROP", Buf(3))});
    const auto o = sw::read_world_object(payload_of(odd), "w");
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->properties.empty());
    EXPECT_EQ(o->rotation, (sw::Mat3{}));
    EXPECT_FALSE(o->size);
}

TEST(Swbf2World, WorldsListTheirObjectsByKind) {
    WorldSpec spec{.name = "ABC2_Shadows", .terrain = "ABC2", .sky = "Sky_Night"};
    for (const char* kind : {"inst", "regn", "BARR", "Hint", "inst"}) spec.objects.push_back({.kind = kind, .name = kind});
    const sw::Swbf2World w = sw::read_swbf2_world(payload_of(world_chunk(spec)));
    EXPECT_EQ(w.name, "abc2_shadows");
    EXPECT_EQ(w.terrain_name, "abc2");
    EXPECT_EQ(w.sky_name, "sky_night");
    EXPECT_EQ(w.instances.size(), 2u);
    EXPECT_EQ(w.regions.size(), 1u);
    EXPECT_EQ(w.barriers.size(), 1u);
    ASSERT_EQ(w.hints.size(), 1u);
    EXPECT_EQ(w.hints[0].layer, "abc2_shadows");

    // An empty "TNAM" makes the terrain absent, also after a named one.
    EXPECT_FALSE(sw::read_swbf2_world(text_chunk("TNAM", "")).terrain_name);
    EXPECT_FALSE(sw::read_swbf2_world(cat({text_chunk("TNAM", "t"), text_chunk("TNAM", "")})).terrain_name);
    EXPECT_EQ(sw::read_swbf2_world(cat({text_chunk("SNAM", ""), text_chunk("SNAM", "B")})).sky_name, "b");
}

TEST(Swbf2World, EntitiesNameTheirPropertiesAndKeepTheFirstValueOfAKey) {
    const auto names = sw::world_property_names();
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names.at(0xA2FD7D0C), "team");
    EXPECT_EQ(names.at(0xF69717FD), "label");
    EXPECT_EQ(names.at(0xDDE0B14F), "spawnpath");

    sw::WorldObject o;
    o.class_name = "com_item_healthrecharge";
    o.name = "h1";
    o.layer = "abc2";
    o.position = {1.5f, -0.1f, 1e20f};
    o.size = sw::Vec3{2, 0.25f, -0.0f};
    o.properties = {{0xA2FD7D0C, "1"}, {255, "x"}, {sw::swbf2_name_hash("Layer"), "other"}, {0xA2FD7D0C, "2"}};
    const zemt::bake::IrEntity e = sw::world_object_entity(o, names);
    EXPECT_EQ(e.keys, (std::map<std::string, std::string, std::less<>>{{"classname", "com_item_healthrecharge"},
                                                                       {"targetname", "h1"},
                                                                       {"layer", "abc2"},
                                                                       {"origin", "1.5 -0.1 100000000000000000000"},
                                                                       {"size", "2 0.25 -0"},
                                                                       {"team", "1"},
                                                                       {"prop_000000ff", "x"}}));
    EXPECT_EQ(e.repeated, (std::vector<std::pair<std::string, std::string>>{{"layer", "other"}, {"team", "2"}}));
    o.size.reset();
    EXPECT_FALSE(sw::world_object_entity(o, names).keys.contains("size"));
}

TEST(Swbf2World, ClassKindsAndLayersWithoutGeometry) {
    const struct {
        std::string_view name;
        sw::Swbf2ClassKind kind;
    } classes[] = {
        {"com_x_controlzone", sw::Swbf2ClassKind::ControlZone},
        {"COM_Bldg_ControlZone", sw::Swbf2ClassKind::ControlZone},
        {"com_item_flag", sw::Swbf2ClassKind::Flag},
        {"com_bldg_ctfbase", sw::Swbf2ClassKind::Flag},
        {"com_item_x_recharge", sw::Swbf2ClassKind::Pickup},
        {"com_item_healthpack", sw::Swbf2ClassKind::Pickup},
        {"com_snd_x", sw::Swbf2ClassKind::SoundOrEffect},
        {"com_inf_sound", sw::Swbf2ClassKind::SoundOrEffect},
        {"com_effect_fire", sw::Swbf2ClassKind::SoundOrEffect},
        {"com_bldg_bunker", sw::Swbf2ClassKind::Other},
        {"abc_trooper", sw::Swbf2ClassKind::Other},
        {"x_com_flag", sw::Swbf2ClassKind::Other},
    };
    for (const auto& c : classes) EXPECT_EQ(sw::swbf2_class_kind(c.name), c.kind) << c.name;

    for (std::string_view yes : {"abc1_shadows", "rumble", "ABC_SoundEmitters", "x_sound", "xreflections",
                                 "a_soundregions", "a_soundspaces", "a_soundtriggers"})
        EXPECT_TRUE(sw::is_layer_without_geometry(yes)) << yes;
    for (std::string_view no : {"abc1_soundless", "abc1", "", "shadowsx"})
        EXPECT_FALSE(sw::is_layer_without_geometry(no)) << no;
}

TEST(Swbf2World, PathsAreReadAtEveryDepthAndTheFirstOfANameStays) {
    const Buf chunk_bytes = path_chunk(
        "paths", {{"Spawn1", {{{1, 2, 3}, {{1, 1, 1, 1}}}, {{4, 5, 6}, std::nullopt}}},
                  {"spawn1", {{{7, 8, 9}, std::nullopt}}},
                  {"Empty", {}}});
    sw::PathMap paths;
    const Buf payload = payload_of(chunk_bytes);
    sw::read_swbf2_paths(sw::read_config_root(sw::UcfbChunk{payload, 0, 0}), paths);
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(paths.count("spawn1"), 1u);
    const std::vector<sw::PathNode>& nodes = paths.at("spawn1");
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].rotation, (std::array<float, 4>{-0.5f, -0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(nodes[0].position, (sw::Vec3{1, 2, -3}));
    EXPECT_EQ(nodes[1].rotation, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(nodes[1].position, (sw::Vec3{4, 5, -6}));

    // A path entry deep below others, a node whose position has two numbers
    // (left out), and a rotation of three numbers (the default).
    const Buf deep = cat({
        config_data(1, {}),
        config_scope({config_data(2, {}),
                      config_scope({config_data(kPathEntry, {}, "Deep"),
                                    config_scope({config_data(kPathNodes, {}),
                                                  config_scope({config_data(kPathNode, {}),
                                                                config_scope({config_floats(kNodePosition, {1, 2})}),
                                                                config_data(kPathNode, {}),
                                                                config_scope({config_floats(kNodePosition, {1, 2, 3}),
                                                                              config_floats(kNodeRotation, {1, 2, 3})})})})})}),
        config_data(kPathEntry, {}, "nonodes"),
        config_scope({config_data(kPathNodes, {}),
                      config_scope({config_data(kPathNode, {}), config_scope({config_floats(kNodePosition, {1})})})}),
    });
    sw::PathMap more;
    sw::read_swbf2_paths(sw::read_config_root(sw::UcfbChunk{deep, 0, 0}), more);
    ASSERT_EQ(more.size(), 1u);
    ASSERT_EQ(more.at("deep").size(), 1u);
    EXPECT_EQ(more.at("deep")[0].rotation, (std::array<float, 4>{0, 0, 0, 1}));
}

}  // namespace
