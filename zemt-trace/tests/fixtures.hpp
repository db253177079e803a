#pragma once
// Small level pieces for the tracing tests.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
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

// A copy of w whose traces take the plain walks: its meshes carry no trees and
// it has no ray tree, so a ray or a box visits the grids (or every collider)
// in their order and sweeps each mesh over its grid cells (or every triangle)
// one triangle at a time. The reference for every faster path.
inline SimWorld plain_world(const SimWorld& w) {
    SimWorld p = w;
    auto s = std::make_shared<SimShared>(*w.shared);
    std::map<const SimMesh*, std::shared_ptr<const SimMesh>> plain;
    auto strip = [&](std::shared_ptr<const SimMesh>& m) {
        if (!m) return;
        auto& q = plain[m.get()];
        if (!q) {
            auto c = std::make_shared<SimMesh>(*m);
            c->bvh.clear();
            c->packets.clear();
            c->loose.clear();
            q = std::move(c);
        }
        m = q;
    };
    auto strip_collider = [&](SimCollider& c) {
        if (auto* ms = std::get_if<SimMeshShape>(&c.shape))
            strip(ms->mesh);
        else if (auto* in = std::get_if<SimInstance>(&c.shape))
            strip(in->mesh);
    };
    for (SimCollider& c : s->colliders) strip_collider(c);
    for (SimCollider& c : p.copies) strip_collider(c);
    s->rays.reset();
    p.shared = std::move(s);
    return p;
}

// Everything a trace answers, compared bit for bit (a ray's hit in the
// fields of a box's: fraction as the distance, end as the point).
struct TraceAnswer {
    bool hit = false;
    float fraction = 1.0f;
    std::optional<std::uint32_t> collider;
    std::optional<Vec3> normal;
    Vec3 end;
    bool start_solid = false;
    bool operator==(const TraceAnswer& o) const {
        auto same = [](float a, float b) { return a == b || (a != a && b != b); };
        auto same3 = [&](Vec3 a, Vec3 b) { return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z); };
        return hit == o.hit && same(fraction, o.fraction) && collider == o.collider &&
               normal.has_value() == o.normal.has_value() && (!normal || same3(*normal, *o.normal)) &&
               same3(end, o.end) && start_solid == o.start_solid;
    }
};

inline TraceAnswer ray_answer(const SimWorld& w, Vec3 origin, Vec3 dir, float length, Walk walk = Walk::Auto) {
    TraceAnswer a;
    if (const auto r = trace_ray(w, origin, dir, length, walk)) {
        a.hit = true;
        a.fraction = r->distance;
        a.collider = r->collider;
        a.normal = r->normal;
        a.end = r->point;
    }
    return a;
}

inline TraceAnswer box_answer(const SimWorld& w, Vec3 half, Vec3 start, Vec3 end, float skin,
                              Walk walk = Walk::Auto) {
    const TraceHit h = trace_box(w, half, start, end, skin, walk);
    TraceAnswer a;
    a.hit = h.fraction < 1.0f || h.start_solid;
    a.fraction = h.fraction;
    a.collider = h.collider;
    a.normal = h.normal;
    a.end = h.end;
    a.start_solid = h.start_solid;
    return a;
}

inline std::ostream& operator<<(std::ostream& os, const TraceAnswer& a) {
    os << (a.hit ? "hit" : "miss") << " fraction " << a.fraction << " collider ";
    if (a.collider)
        os << *a.collider;
    else
        os << "none";
    if (a.normal) os << " normal " << a.normal->x << "," << a.normal->y << "," << a.normal->z;
    os << " end " << a.end.x << "," << a.end.y << "," << a.end.z << (a.start_solid ? " start-solid" : "");
    return os;
}

}  // namespace zemt::trace::testing
