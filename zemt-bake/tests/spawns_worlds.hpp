#pragma once
// Hand-built levels for the free-for-all spawn tests: closed rooms of
// plane-set boxes, spawns, resting points, a progress recorder.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/bake/acoustics.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/tests/acoustics_worlds.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::bake::testworld {

// A closed room whose inside spans lo..hi: floor top at lo.y, ceiling
// underside at hi.y, walls t thick.
inline void add_room(std::vector<Collider>& out, Vec3 lo, Vec3 hi, float t = 32.0f) {
    out.push_back(box_collider({lo.x - t, lo.y - t, lo.z - t}, {hi.x + t, lo.y, hi.z + t}));  // floor
    out.push_back(box_collider({lo.x - t, hi.y, lo.z - t}, {hi.x + t, hi.y + t, hi.z + t}));  // ceiling
    out.push_back(box_collider({lo.x - t, lo.y, lo.z - t}, {lo.x, hi.y, hi.z + t}));          // -x wall
    out.push_back(box_collider({hi.x, lo.y, lo.z - t}, {hi.x + t, hi.y, hi.z + t}));          // +x wall
    out.push_back(box_collider({lo.x, lo.y, lo.z - t}, {hi.x, hi.y, lo.z}));                  // -z wall
    out.push_back(box_collider({lo.x, lo.y, hi.z}, {hi.x, hi.y, hi.z + t}));                  // +z wall
}

inline Spawn spawn_at(Vec3 p, SpawnKind kind = SpawnKind::Deathmatch) {
    Spawn s;
    s.pos = p;
    s.kind = kind;
    return s;
}

// Where the player box comes to rest when dropped from (x, from_y, z).
inline Vec3 rest_on(const trace::SimWorld& w, float x, float z, float from_y = 400.0f) {
    const PlayerHull hull;
    const trace::TraceHit h = trace::trace_box(w, hull.half, {x, from_y, z}, {x, from_y - 2000.0f, z}, hull.skin);
    EXPECT_LT(h.fraction, 1.0f) << "nothing under (" << x << ", " << from_y << ", " << z << ")";
    return h.end;
}

class RecordingProgress final : public StageProgress {
public:
    std::vector<std::pair<std::string, float>> calls;
    void report(std::string_view label, float fraction) override { calls.emplace_back(std::string(label), fraction); }
};

}  // namespace zemt::bake::testworld
