#pragma once
// Small level pieces for the tracing tests.

#include <cstdint>
#include <vector>

#include "zemt-trace/trace.hpp"
#include "zemt-trace/vec.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::trace::testing {

inline std::vector<Plane> box_planes(Vec3 lo, Vec3 hi) {
    return {{{1, 0, 0}, hi.x}, {{-1, 0, 0}, -lo.x}, {{0, 1, 0}, hi.y},
            {{0, -1, 0}, -lo.y}, {{0, 0, 1}, hi.z}, {{0, 0, -1}, -lo.z}};
}

inline Collider box_brush(Vec3 lo, Vec3 hi, std::uint32_t flags = 0) {
    Collider c;
    c.shape = Planes{box_planes(lo, hi)};
    c.lo = lo;
    c.hi = hi;
    c.flags = flags;
    return c;
}

// The six faces of a box as a hull (corner loops wound outwards).
inline Hull box_hull(Vec3 lo, Vec3 hi) {
    Hull h;
    for (int i = 0; i < 8; ++i)
        h.points.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    const std::uint16_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                       {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& f : faces) {
        h.loops.insert(h.loops.end(), f, f + 4);
        h.sizes.push_back(4);
    }
    return h;
}

// A flat square grid of cells x cells quads (two triangles each) at height y.
inline Mesh floor_mesh(Vec3 lo, float size, int cells, float y) {
    Mesh m;
    const float step = size / static_cast<float>(cells);
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) m.vertices.push_back({lo.x + i * step, y, lo.z + j * step});
    const auto row = static_cast<std::uint32_t>(cells + 1);
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const std::uint32_t a = j * row + i, b = a + 1, c = a + row, d = c + 1;
            m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
        }
    return m;
}

// A mesh of n separate triangles spread along x (for triangle counts).
inline Mesh strip_mesh(int n) {
    Mesh m;
    for (int i = 0; i < n; ++i) {
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        const float x = static_cast<float>(i) * 4.0f;
        m.vertices.push_back({x, 0, 0});
        m.vertices.push_back({x + 3, 0, 0});
        m.vertices.push_back({x, 0, 3});
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
    }
    return m;
}

inline Collider mesh_collider(Mesh m) {
    Collider c;
    Vec3 lo = m.vertices.empty() ? Vec3{} : m.vertices[0], hi = lo;
    for (const Vec3& v : m.vertices) {
        lo = vmin(lo, v);
        hi = vmax(hi, v);
    }
    c.lo = lo;
    c.hi = hi;
    c.shape = std::move(m);
    c.kind = ColliderKind::Mesh;
    return c;
}

inline SimWorld world_of(std::vector<Collider> colliders, std::vector<CollisionModel> models = {}) {
    return build_sim_world(colliders, models, {}, {});
}

}  // namespace zemt::trace::testing
