#include "zemt-trace/sweep.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "zemt-trace/vec.hpp"

namespace zemt::trace {

void sweep_planes(std::span<const Plane> planes, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                  TraceHit& hit) {
    float enter = -1.0f;
    float leave = 1.0f;
    std::size_t enter_plane = 0;
    bool outside = false;
    std::size_t nearest = 0;
    float nearest_d1 = 0.0f;
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const Vec3 n = planes[i].normal;
        const float dist = planes[i].distance;
        const float offset = std::fabs(n.x) * half.x + std::fabs(n.y) * half.y + std::fabs(n.z) * half.z;
        const float d1 = dot(n, c0) - dist - offset;
        const float d2 = dot(n, c1) - dist - offset;
        if (i == 0 || d1 > nearest_d1) {
            nearest = i;
            nearest_d1 = d1;
        }
        if (d1 > 0.0f && (d2 >= d1 || d2 >= skin)) return;  // the move never gets inside this plane
        if (d1 > 0.0f) outside = true;
        if (d1 <= 0.0f && d2 <= 0.0f) continue;
        if (d1 > d2) {
            const float f = std::max((d1 - skin) / (d1 - d2), 0.0f);
            if (f > enter) {
                enter = f;
                enter_plane = i;
            }
        } else {
            const float f = std::min((d1 + skin) / (d1 - d2), 1.0f);
            if (f < leave) leave = f;
        }
    }
    if (outside) {
        if (enter < leave && enter > -1.0f &&
            (enter < hit.fraction ||
             (enter == hit.fraction && !hit.start_solid && hit.collider && *hit.collider > index))) {
            hit.fraction = enter;
            hit.normal = planes[enter_plane].normal;
            hit.collider = index;
        }
        return;
    }
    // The box starts inside every plane (or there are none).
    const bool was_solid = hit.start_solid;
    hit.start_solid = true;
    hit.fraction = 0.0f;
    if (!planes.empty() && !(was_solid && hit.collider && *hit.collider <= index)) {
        hit.normal = planes[nearest].normal;
        hit.collider = index;
    }
}

namespace {

// Ray against one prepared triangle (two-sided).
inline void ray_triangle(const SimTriangle& t, std::uint32_t index, Vec3 c0, Vec3 dir, TraceHit& hit) {
    const Vec3 e1 = t.b - t.a;
    const Vec3 e2 = t.c - t.a;
    const Vec3 p = cross(dir, e2);
    const float det = dot(e1, p);
    if (std::fabs(det) < 1e-12f) return;
    const Vec3 s = c0 - t.a;
    const float u = dot(s, p) / det;
    if (!(u >= -1e-6f && u <= 1.000001f)) return;
    const Vec3 q = cross(s, e1);
    const float v = dot(dir, q) / det;
    if (v < -1e-6f || u + v > 1.000001f) return;
    const float tt = dot(e2, q) / det;
    if (!(tt >= 0.0f && tt <= 1.0f)) return;
    // The nearest hit wins; on an exact tie the lower collider index, whatever the visiting order.
    if (!(tt < hit.fraction || (tt == hit.fraction && !hit.start_solid && hit.collider && *hit.collider > index)))
        return;
    Vec3 n = t.n / std::sqrt(t.n2);
    if (dot(dir, n) > 0.0f) n = -n;
    hit.fraction = tt;
    hit.normal = n;
    hit.collider = index;
}

inline float support(Vec3 n, const SimTriangle& t) { return std::max({dot(n, t.a), dot(n, t.b), dot(n, t.c)}); }

void box_triangle(const SimTriangle& t, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                  TraceHit& hit) {
    std::array<Plane, 26> planes;
    std::size_t k = 0;
    Vec3 u = t.n;
    if (normalize(u)) {
        planes[k++] = {u, support(u, t)};
        planes[k++] = {-u, support(-u, t)};
    }
    static constexpr std::array<Vec3, 6> axes{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
    for (const Vec3& a : axes) planes[k++] = {a, support(a, t)};
    static constexpr std::array<Vec3, 3> units{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const Vec3 edges[3] = {t.b - t.a, t.c - t.b, t.a - t.c};
    for (const Vec3& e : edges) {
        for (const Vec3& a : units) {
            Vec3 c = cross(a, e);
            if (length_sq(c) < 1e-9f) continue;
            if (!normalize(c)) continue;
            planes[k++] = {c, support(c, t)};
            planes[k++] = {-c, support(-c, t)};
        }
    }
    sweep_planes(std::span<const Plane>(planes.data(), k), index, half, c0, c1, skin, hit);
}

inline void sweep_prepared(const SimTriangle& t, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                           TraceHit& hit, bool ray) {
    if (t.n2 < 1e-12f || !(t.n2 >= 1e-12f)) return;
    if (ray)
        ray_triangle(t, index, c0, c1 - c0, hit);
    else
        box_triangle(t, index, half, c0, c1, skin, hit);
}

inline bool overlaps(Vec3 alo, Vec3 ahi, Vec3 blo, Vec3 bhi) {
    return alo.x <= bhi.x && ahi.x >= blo.x && alo.y <= bhi.y && ahi.y >= blo.y && alo.z <= bhi.z &&
           ahi.z >= blo.z;
}

}  // namespace

void sweep_triangle(Vec3 a, Vec3 b, Vec3 c, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                    TraceHit& hit) {
    SimTriangle t;
    t.a = a;
    t.b = b;
    t.c = c;
    t.n = cross(a - c, b - a);
    t.n2 = length_sq(t.n);
    t.valid = true;
    const bool ray = half.x <= 0.0f && half.y <= 0.0f && half.z <= 0.0f;
    sweep_prepared(t, index, half, c0, c1, skin, hit, ray);
}

void sweep_sim_mesh(const SimMesh& mesh, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                    TraceHit& hit) {
    const float pad = std::max(skin, 0.0f) + 1.0f;
    const Vec3 h = half + splat(pad);
    float tmin = 0.0f;
    float tmax = std::min(hit.fraction, 1.0f);
    const Vec3 d = c1 - c0;
    const Vec3 blo = mesh.min - h;
    const Vec3 bhi = mesh.max + h;
    for (int a = 0; a < 3; ++a) {
        const float da = axis(d, a);
        const float s = axis(c0, a);
        if (std::fabs(da) < 1e-9f) {
            if (s < axis(blo, a) || s > axis(bhi, a)) return;
            continue;
        }
        const float ta = (axis(blo, a) - s) / da;
        const float tb = (axis(bhi, a) - s) / da;
        tmin = std::max(tmin, std::min(ta, tb));
        tmax = std::min(tmax, std::max(ta, tb));
        if (tmax < tmin) return;
    }
    const Vec3 p0 = c0 + d * tmin;
    const Vec3 p1 = c0 + d * tmax;
    const Vec3 qlo = vmin(p0, p1) - h;
    const Vec3 qhi = vmax(p0, p1) + h;
    if (!overlaps(qlo, qhi, mesh.min, mesh.max)) return;

    const bool ray = half.x <= 0.0f && half.y <= 0.0f && half.z <= 0.0f;
    const SimTriangle* tris = mesh.triangles.data();
    auto test = [&](std::uint32_t ti) {
        const SimTriangle& t = tris[ti];
        if (!t.valid || !overlaps(t.lo, t.hi, qlo, qhi)) return;
        sweep_prepared(t, index, half, c0, c1, skin, hit, ray);
    };
    if (!mesh.grid) {
        const auto n = static_cast<std::uint32_t>(mesh.triangles.size());
        for (std::uint32_t ti = 0; ti < n; ++ti) test(ti);
        return;
    }
    const MeshGrid& g = *mesh.grid;
    const auto lo = mesh_grid_cell(mesh, g, qlo);
    const auto hi = mesh_grid_cell(mesh, g, qhi);
    const std::int32_t r = g.counts[0];
    for (std::int32_t z = lo[2]; z <= hi[2]; ++z)
        for (std::int32_t y = lo[1]; y <= hi[1]; ++y)
            for (std::int32_t x = lo[0]; x <= hi[0]; ++x) {
                const std::size_t cell = static_cast<std::size_t>(x + r * (y + r * z));
                const std::uint32_t end = g.starts[cell + 1];
                for (std::uint32_t k = g.starts[cell]; k < end; ++k) test(g.triangles[k]);
            }
}

Vec3 normal_to_world(Quat rot, Vec3 scale, Vec3 local) {
    const Vec3 w = rotate(rot, div(local, scale));
    const float inv = 1.0f / length(w);
    if (!(std::isfinite(inv) && inv > 0.0f)) return {};
    return w * inv;
}

void sweep_collider(const SimCollider& c, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                    TraceHit& hit) {
    switch (c.shape.index()) {
        case 0:
            sweep_planes(std::get<SimPlanes>(c.shape).planes, index, half, c0, c1, skin, hit);
            return;
        case 1: {
            const auto& m = std::get<SimMeshShape>(c.shape).mesh;
            if (m) sweep_sim_mesh(*m, index, half, c0, c1, skin, hit);
            return;
        }
        case 2: {
            const SimInstance& in = std::get<SimInstance>(c.shape);
            if (!in.mesh) return;
            const Vec3 s = in.scale;
            if (!finite(s)) return;
            const float smin = std::min({s.x, s.y, s.z});
            if (!(smin > 0.0f)) return;
            const Quat inv = conjugate(in.rot);
            const Vec3 l0 = div(rotate(inv, c0 - in.pos), s);
            const Vec3 l1 = div(rotate(inv, c1 - in.pos), s);
            Vec3 lhalf;
            if (half.x != 0.0f || half.y != 0.0f || half.z != 0.0f) {
                const Vec3 cx = vabs(rotate(inv, {1, 0, 0}));
                const Vec3 cy = vabs(rotate(inv, {0, 1, 0}));
                const Vec3 cz = vabs(rotate(inv, {0, 0, 1}));
                lhalf = div(cx * half.x + cy * half.y + cz * half.z, s);
            }
            // The local hit starts at the world's fraction and collider, so the
            // tie rules see the same competitor in both frames.
            TraceHit local;
            local.fraction = hit.fraction;
            local.collider = hit.collider;
            sweep_sim_mesh(*in.mesh, index, lhalf, l0, l1, skin / smin, local);
            if (local.start_solid) {
                // Among colliders the box starts inside, the lowest index supplies the normal.
                const bool keep = hit.start_solid && hit.collider && *hit.collider <= index;
                hit.start_solid = true;
                hit.fraction = 0.0f;
                if (!keep) {
                    hit.collider = index;
                    if (local.normal)
                        hit.normal = normal_to_world(in.rot, s, *local.normal);
                    else
                        hit.normal.reset();
                }
                return;
            }
            if (local.normal && !hit.start_solid) {  // hit nearer than the world hit, or tied with a higher index
                hit.fraction = local.fraction;
                hit.normal = normal_to_world(in.rot, s, *local.normal);
                hit.collider = index;
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace zemt::trace
