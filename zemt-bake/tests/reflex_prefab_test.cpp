// Prefab expansion: rotations from angles, instances placed and nested,
// the names looked up without case, the drops (undefined, nested too deep
// or into itself, over the expansion limit) with their counts, WorldSpawn
// brushes at every depth and the world entity of the global section.

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cpu_time.hpp"
#include "zemt-bake/reflex/map.hpp"
#include "zemt-bake/reflex/prefab.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"

namespace {

namespace rx = zemt::bake::reflex;
using zemt::bake::BakeStats;
using Strings = std::vector<std::string>;
using Counts = std::map<std::string, std::uint64_t>;

rx::ReflexMap read_map(std::string_view text) {
    auto m = rx::parse_reflex_map(text);
    EXPECT_TRUE(m) << m.error().to_string();
    return m ? std::move(*m) : rx::ReflexMap{};
}

void expect_near(const rx::Vec3f& got, const rx::Vec3f& want, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << what << " [" << i << "]";
}

std::vector<std::string> kinds_of(const rx::FlatReflexMap& f) {
    std::vector<std::string> out;
    for (const auto& e : f.entities) out.push_back(e.kind);
    return out;
}

TEST(ReflexPrefab, RotationFromAngles) {
    const rx::ReflexMatrix r = rx::reflex_rotation({30, 0, 0});
    expect_near(r[0], {0.866f, 0, -0.5f}, "x");
    expect_near(r[1], {0, 1, 0}, "y");
    expect_near(r[2], {0.5f, 0, 0.866f}, "z");
    // About Z first, then X, then Y: (90, 90, 0) turns Y onto X.
    expect_near(rx::reflex_apply(rx::reflex_rotation({90, 90, 0}), {0, 1, 0}), {1, 0, 0}, "Ry Rx");
    expect_near(rx::reflex_apply(rx::reflex_rotation({0, 0, 90}), {1, 0, 0}), {0, 1, 0}, "Rz");
    expect_near(rx::reflex_apply(rx::reflex_rotation({0, 90, 0}), {0, 1, 0}), {0, 0, 1}, "Rx");
    EXPECT_EQ(rx::reflex_rotation({0, 0, 0}), rx::kReflexIdentity);
}

TEST(ReflexPrefab, CrateMapPlacesTheInstance) {
    const rx::ReflexMap m = read_map(reflextest::kCrateMap);
    BakeStats stats;
    const rx::FlatReflexMap f = rx::flatten_reflex_map(m, stats);
    // The world entity is the WorldSpawn as read; its brush joins the world.
    ASSERT_TRUE(f.world);
    EXPECT_EQ(*f.world, m.global[0]);
    ASSERT_EQ(f.world_brushes.size(), 1u);
    EXPECT_EQ(f.world_brushes[0], m.global[0].brushes[0]);
    EXPECT_EQ(kinds_of(f), (Strings{"PlayerSpawn", "PointLight", "Teleporter"}));

    const rx::PlacedReflexEntity& spawn = f.entities[0];
    EXPECT_EQ(spawn.prefab, std::nullopt);
    EXPECT_EQ(spawn.position, (rx::Vec3f{16, 0, 32}));
    EXPECT_EQ(spawn.rotation, rx::reflex_rotation({90, 0, 0}));
    EXPECT_EQ(spawn.entity.properties, m.global[1].properties);
    EXPECT_EQ(spawn.entity.line, 40u);

    // The instance at (0, 0, 100) turned by 90 degrees puts the light at
    // (10, 0, 0) of the prefab at (0, 0, 90): the X axis turns onto -Z.
    const rx::PlacedReflexEntity& light = f.entities[1];
    EXPECT_EQ(light.prefab, "crate");
    expect_near(light.position, {0, 0, 90}, "light");
    expect_near(light.rotation[0], {0, 0, -1}, "light x axis");
    // The teleporter's brush moves with the instance, whatever its own angles.
    const rx::PlacedReflexEntity& tele = f.entities[2];
    EXPECT_TRUE(tele.entity.brushes.empty());
    ASSERT_EQ(tele.brushes.size(), 1u);
    expect_near(tele.brushes[0].vertices[0], {-16, 0, 116}, "tele v0");
    expect_near(tele.brushes[0].vertices[2], {16, 0, 84}, "tele v2");
    EXPECT_EQ(tele.brushes[0].faces, m.prefabs.at("crate")[1].brushes[0].faces);
    EXPECT_TRUE(stats.unresolved.empty());
    EXPECT_TRUE(stats.dropped_entities.empty());
    EXPECT_TRUE(stats.notes.empty());
}

TEST(ReflexPrefab, NamesAndKinds) {
    reflextest::MapWriter w;
    w.prefab("Door").entity("Mover");
    w.global();
    w.entity("A").vec("position", 1, 2, 3).vec("angles", 0, 0, 90);
    // The property name and the prefab name in capitals: the prefab Door.
    w.entity("Prefab").prop("String64", "PREFABNAME", "DOOR");
    // Not instances: "prefab" in lower case and "worldspawn".
    w.entity("prefab").prop("String64", "prefabName", "Door");
    w.entity("worldspawn").box(0, 0, 0, 1, 1, 1);
    w.entity("");
    const rx::ReflexMap m = read_map(w.text());
    BakeStats stats;
    const rx::FlatReflexMap f = rx::flatten_reflex_map(m, stats);
    EXPECT_EQ(kinds_of(f), (Strings{"A", "Mover", "prefab", "worldspawn", ""}));
    EXPECT_FALSE(f.world);
    EXPECT_TRUE(f.world_brushes.empty());
    EXPECT_EQ(f.entities[0].position, (rx::Vec3f{1, 2, 3}));
    EXPECT_EQ(f.entities[0].rotation, rx::reflex_rotation({0, 0, 90}));
    EXPECT_EQ(f.entities[1].prefab, "DOOR");
    EXPECT_EQ(f.entities[3].brushes.size(), 1u);
    EXPECT_TRUE(stats.dropped_entities.empty());
}

TEST(ReflexPrefab, DroppedInstances) {
    struct Case {
        const char* what;
        std::string map;
        Strings kinds;
        Strings unresolved;
        Counts dropped;
    };
    const auto chain = [](int prefabs, bool last_undefined) {
        reflextest::MapWriter w;
        for (int i = 1; i <= prefabs; ++i) {
            w.prefab(fmt::format("c{}", i)).entity(fmt::format("L{}", i));
            if (i < prefabs || last_undefined) w.instance(fmt::format("c{}", i + 1));
        }
        w.global().instance("c1");
        return w.text();
    };
    const Case cases[] = {
        {"two undefined, one without a name",
         reflextest::MapWriter().global().instance("nowhere").entity("Prefab").instance("Nowhere").text(),
         {},
         {"prefab nowhere: not defined", "prefab : not defined", "prefab Nowhere: not defined"},
         {{"prefab (undefined)", 3}}},
        {"a name that is no text",
         reflextest::MapWriter().prefab("").entity("Empty").global().entity("Prefab").prop("Float", "prefabname", "1")
             .prop("String64", "prefabname", "x").text(),
         {"Empty"}, {}, {}},
        {"a prefab of itself",
         reflextest::MapWriter().prefab("loop").entity("Inner").instance("LOOP").global().instance("loop").text(),
         {"Inner"}, {}, {{"prefab (nested too deep)", 1}}},
        {"through another",
         reflextest::MapWriter().prefab("a").entity("A").instance("b").prefab("b").entity("B").instance("a")
             .global().instance("a").instance("b").text(),
         {"A", "B", "B", "A"}, {}, {{"prefab (nested too deep)", 2}}},
        {"a chain of nine", chain(9, false), {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8"}, {},
         {{"prefab (nested too deep)", 1}}},
        {"a chain of eight", chain(8, false), {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8"}, {}, {}},
        {"undefined eight deep", chain(8, true), {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8"},
         {"prefab c9: not defined"}, {{"prefab (undefined)", 1}}},
    };
    for (const Case& c : cases) {
        BakeStats stats;
        const rx::FlatReflexMap f = rx::flatten_reflex_map(read_map(c.map), stats);
        EXPECT_EQ(kinds_of(f), c.kinds) << c.what;
        EXPECT_EQ(stats.unresolved, c.unresolved) << c.what;
        EXPECT_EQ(stats.dropped_entities, c.dropped) << c.what;
        EXPECT_TRUE(stats.notes.empty()) << c.what;
    }
}

TEST(ReflexPrefab, WorldSpawnAtEveryDepth) {
    reflextest::MapWriter w;
    w.prefab("room").entity("WorldSpawn").prop("String32", "sky", "inner").box(0, 0, 0, 1, 1, 1);
    w.global().entity("WorldSpawn").prop("String32", "sky", "first").box(-1, -1, -1, 0, 0, 0);
    w.instance("room", 10, 0, 0);
    w.entity("WorldSpawn").prop("String32", "sky", "second").box(5, 5, 5, 6, 6, 6);
    const rx::ReflexMap m = read_map(w.text());
    BakeStats stats;
    const rx::FlatReflexMap f = rx::flatten_reflex_map(m, stats);
    EXPECT_TRUE(f.entities.empty());
    ASSERT_TRUE(f.world);
    EXPECT_EQ(f.world->properties.at(0).value, rx::ReflexValue(std::string("first")));
    ASSERT_EQ(f.world_brushes.size(), 3u);
    EXPECT_EQ(f.world_brushes[0].vertices[0], (rx::Vec3f{-1, -1, -1}));
    EXPECT_EQ(f.world_brushes[1].vertices[7], (rx::Vec3f{11, 1, 1}));
    EXPECT_EQ(f.world_brushes[2].vertices[0], (rx::Vec3f{5, 5, 5}));
}

TEST(ReflexPrefab, ExpansionLimit) {
    // Ten instances of ten instances ... eight deep: 10^8 markers fully
    // expanded, from a map of a few hundred lines.
    const rx::ReflexMap m = read_map(reflextest::fanned_prefab_map(8, 10));
    // The walk runs on this thread alone: its processor time, whatever the machine's load.
    const double cpu0 = platform::thread_cpu_seconds().value();
    BakeStats stats;
    const rx::FlatReflexMap f = rx::flatten_reflex_map(m, stats, 10000);
    const double took = platform::thread_cpu_seconds().value() - cpu0;
    EXPECT_EQ(f.entities.size(), 10000u);
    // The first instance of p5 places the 10,000 markers; the other nine at
    // each of the four levels above it are dropped.
    EXPECT_EQ(stats.dropped_entities, (Counts{{"prefab (over the expansion limit)", 4 * 9}}));
    EXPECT_EQ(stats.notes,
              Strings{"prefab expansion stopped at its limit of 10000 items (placed entities, their properties and "
                      "texts, brush vertices and face indices): 36 more prefab instances dropped"});
    EXPECT_LT(took, 2.0);

    // Under the limit, the same map expands exactly as without one.
    const rx::ReflexMap small = read_map(reflextest::fanned_prefab_map(3, 10));
    BakeStats a, b;
    EXPECT_EQ(rx::flatten_reflex_map(small, a, 1000), rx::flatten_reflex_map(small, b));
    EXPECT_EQ(rx::flatten_reflex_map(small, a).entities.size(), 1000u);
    EXPECT_TRUE(a.dropped_entities.empty());
    EXPECT_TRUE(a.notes.empty());

    // Properties, brush vertices, face indices and texts count: a marker with
    // a text of 640 bytes and a box costs 45 items: itself, the property, 8
    // vertices, 24 indices and 11 for its 712 bytes of text (the type twice,
    // the prefab name, the property's name and text, the six textures).
    reflextest::MapWriter w;
    w.prefab("heavy").entity("Marker").prop("String256", "t", std::string(640, 'x')).box(0, 0, 0, 1, 1, 1);
    w.global();
    for (int i = 0; i < 5; ++i) w.instance("heavy");
    const rx::ReflexMap heavy = read_map(w.text());
    for (const auto& [limit, placed] : {std::pair{90u, 2u}, std::pair{91u, 3u}}) {
        BakeStats s;
        EXPECT_EQ(rx::flatten_reflex_map(heavy, s, limit).entities.size(), placed) << limit;
        EXPECT_EQ(s.dropped_entities, (Counts{{"prefab (over the expansion limit)", 5 - placed}})) << limit;
    }
}

}  // namespace
