#pragma once
// Small hand-made levels for the view's tests (box colliders from the
// tracing tests' pieces).

#include <cstdint>
#include <string>
#include <vector>

#include "zemt-trace/tests/fixtures.hpp"
#include "zemt/level/level.hpp"

namespace zemt::app::view::testing {

using trace::testing::box_brush;

inline Entity entity(std::string classname, std::vector<KeyValue> keys) {
    Entity e;
    e.classname = std::move(classname);
    e.keys = std::move(keys);
    return e;
}

// A level of one floor quad (two triangles, one material, one batch) from
// -256 to 256 on x and z at y 0, with a spawn, a few entities and colliders.
inline Level small_level() {
    Level l;
    l.name() = "small";
    const float s = 256;
    const Vec3 corners[4] = {{-s, 0, -s}, {s, 0, -s}, {s, 0, s}, {-s, 0, s}};
    for (const Vec3& p : corners) {
        Vertex v{};
        v.pos = p;
        v.normal = {0, 1, 0};
        l.geometry.vertices.push_back(v);
    }
    l.geometry.indices = {0, 2, 1, 0, 3, 2};
    Material m;
    m.name = "floor";
    l.geometry.materials = {m};
    Batch b;
    b.material = 0;
    b.first_index = 0;
    b.index_count = 6;
    b.bounds = {{-s, 0, -s}, {s, 0, s}};
    l.geometry.batches = {b};
    l.sim.bounds = {{-s, -64, -s}, {s, 256, s}};
    Spawn sp;
    sp.pos = {0, 0, 0};
    sp.yaw = 90;
    l.sim.spawns = {sp};
    l.sim.colliders = {box_brush({-s, -16, -s}, {s, 0, s}), box_brush({-600, 0, 100}, {-400, 128, 300})};
    l.entities = {entity("info_player_deathmatch", {{"origin", "10 20 30"}}),
                  entity("light", {{"Origin", "1 2 3"}}),
                  entity("misc_model", {{"origin", "1 x 2 3"}})};
    return l;
}

}  // namespace zemt::app::view::testing
