#pragma once
// Levels for the level I/O tests: one with every core section filled, one
// with only what every level has, and helpers to write section files by hand.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt/level/level.hpp"
#include "zemt/tests/container_testlevel.hpp"
#include "zemt/tests/sim_fixtures.hpp"

namespace zemt::leveltest {

using testlevel::Section;

inline Bytes pattern(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<std::byte>(x);
    }
    return b;
}

// A 4x4 BC1 image (one block per layer).
inline Image bc1(std::uint32_t seed, std::uint8_t layers = 1) {
    Image i;
    i.width = 4;
    i.height = 4;
    i.encoding = ImageEncoding::Bc1;
    i.mips = 1;
    i.layers = layers;
    i.bytes = pattern(8u * layers, seed);
    return i;
}

inline Image png(std::uint32_t seed) {
    Image i;
    i.width = 2;
    i.height = 2;
    i.encoding = ImageEncoding::Png;
    i.mips = 1;
    i.layers = 1;
    i.bytes = pattern(40, seed);
    return i;
}

// Only what every level has: a name, metadata, a simulation and geometry
// (a triangle, without materials: a material names a texture, and this
// level has none).
inline Level minimal_level() {
    Level l;
    l.sim.name = "tiny";
    l.sim.meta.title = "Tiny";
    l.sim.meta.author = "someone";
    l.sim.kill_y = -100;
    Collider c;
    c.shape = Planes{{Plane{{1, 0, 0}, 8}}};
    l.sim.colliders.push_back(c);
    l.geometry.vertices.resize(3);
    l.geometry.vertices[1].pos = {1, 2, 3};
    l.geometry.indices = {0, 1, 2};
    return l;
}

// The minimal level's triangle drawn by one batch of one material (naming
// texture 0).
inline void add_one_batch(Level& l) {
    l.geometry.materials.resize(1);
    Batch b;
    b.index_count = 3;
    l.geometry.batches.push_back(b);
}

// Every core section the codecs on this build write, with content.
inline Level full_level() {
    Level l = minimal_level();
    l.sim = sim_test::rich_sim();
    // The simulation fixture names positions past its lists (its codec does
    // not look); a whole level keeps them inside the lists it has, as the
    // writer demands.
    l.sim.breakables[0].site = 0;
    l.sim.breakables[0].stages[0].batches = {0};
    l.sim.movers[0].batches = {0};
    l.sim.rides[0].mounts = {0, 1};
    l.sim.uses[0].targets[2].index = 1;
    std::get<Teleport>(l.sim.triggers[2].kind).dest = 1;
    l.sim.name = "q3dm17";
    l.sim.meta.title = "The Longest Yard";
    l.sim.meta.version = 3;
    l.sim.meta.author = "id";
    l.sim.meta.tags = {{"mode", "ffa"}};
    l.variants.variants.push_back(Variant{"day", "Day", 0, true, {"ffa"}});
    l.variants.groups.push_back(VariantGroup{"time", "Time", 0});
    l.textures = {bc1(1), png(2), bc1(1)};  // the third repeats the first
    add_one_batch(l);
    Lightmap lm;
    lm.color = bc1(3);
    lm.gain = 1.5f;
    l.lightmaps.push_back(lm);
    l.skies.push_back(Sky{"space", bc1(4, 6), 512.0f});
    Minimap mm;
    mm.bounds = Rect{-10, -10, 10, 10};
    mm.image = png(5);
    l.minimap = mm;
    LightingProfile day = default_lighting_profile();
    day.name = "day";
    day.lightmap = 0;
    l.lighting.profiles = {day, default_lighting_profile()};
    Light light;
    light.color = {1, 1, 1};
    light.intensity = 300;
    l.lighting.lights.push_back(light);
    l.lighting.light_styles = {"mmnmmommommnonmmonqnmmo"};
    l.entities.push_back(Entity{"worldspawn", {{"message", "hello"}}});
    l.cubemaps.push_back(bc1(6, 6));
    l.acoustics.probes = {{{0, 0, 0}, 0, 0, 255, 45}};
    l.acoustics.edges = {{0, 1.0f, std::nullopt, false}};
    l.acoustics.rooms = {{2.6f, 0.35f, 12.5f, 0.9f, false}};
    PropModel model;
    model.name = "crate";
    model.meshes.push_back(PropMesh{0, 0, 3});
    model.hi = {1, 1, 1};
    l.props.models.push_back(model);
    l.props.vertices.resize(3);
    l.props.indices = {0, 1, 2};
    Prop prop;
    prop.pos = {5, 0, 5};
    prop.entity = 0;
    l.props.props.push_back(prop);
    BakedCamera cam;
    cam.name = "intro";
    cam.pos = {1, 2, 3};
    cam.fov_x = 90;
    l.cameras.push_back(cam);
    Site s;
    s.name = "A";
    s.hi = {1, 1, 1};
    l.sites.push_back(s);
    l.extensions.push_back(ExtensionSection{"zemt.shots", pattern(100, 7), 0, false});
    l.extensions.push_back(ExtensionSection{"game.notes", pattern(10, 8), 4, true});
    return l;
}

inline void expect_same_geometry(const Geometry& a, const Geometry& b) {
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    EXPECT_EQ(0, std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(Vertex)));
    EXPECT_EQ(a.indices, b.indices);
    EXPECT_EQ(a.batches, b.batches);
    EXPECT_EQ(a.materials, b.materials);
}

template <typename R>
std::string error_text(const R& r) {
    return r ? std::string("<ok>") : r.error().to_string();
}

}  // namespace zemt::leveltest
