#pragma once
// Small hand-built worlds for the acoustics tests: boxes as plane-set
// colliders, a box as a hull, doors.

#include <vector>

#include "zemt-trace/world.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::bake::testworld {

inline Collider box_collider(Vec3 lo, Vec3 hi, std::uint32_t flags = 0) {
    Collider c;
    Planes p;
    p.planes = {{{1, 0, 0}, hi.x}, {{-1, 0, 0}, -lo.x}, {{0, 1, 0}, hi.y},
                {{0, -1, 0}, -lo.y}, {{0, 0, 1}, hi.z}, {{0, 0, -1}, -lo.z}};
    c.shape = std::move(p);
    c.lo = lo;
    c.hi = hi;
    c.flags = flags;
    return c;
}

// The same box as a convex hull (eight corners, six quads wound outwards).
inline Collider hull_box_collider(Vec3 lo, Vec3 hi) {
    Collider c;
    Hull h;
    for (int i = 0; i < 8; ++i)
        h.points.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    const std::uint16_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                       {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& f : faces) {
        h.loops.insert(h.loops.end(), f, f + 4);
        h.sizes.push_back(4);
    }
    c.shape = std::move(h);
    c.lo = lo;
    c.hi = hi;
    return c;
}

// The trace world of the colliders alone.
inline trace::SimWorld world_of(std::vector<Collider> colliders) {
    Sim sim;
    sim.colliders = std::move(colliders);
    return trace::build_sim_world(sim);
}

inline Door door_box(Vec3 lo, Vec3 hi) {
    Door d;
    d.lo = lo;
    d.hi = hi;
    return d;
}

}  // namespace zemt::bake::testworld
