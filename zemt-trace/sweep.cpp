#include "zemt-trace/sweep.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "zemt-trace/ray_tree.hpp"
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

// Ray against one prepared triangle (two-sided). Most triangles are turned
// away by comparisons scaled by the determinant, with margins far wider than
// rounding; the survivors take the exact test with its divisions.
inline Vec3 unit_normal(const SimTriangle& t) { return t.unit; }
// The same value as SimTriangle::unit: a - c is exactly -(c - a).
inline Vec3 unit_normal(const RayTriangle& t) {
    const Vec3 n = cross(-t.e2, t.e1);
    return n / std::sqrt(length_sq(n));
}

template <typename T>
[[gnu::always_inline]] inline void ray_triangle_core(const T& t, std::uint32_t index, Vec3 c0, Vec3 dir,
                                                     TraceHit& hit) {
    const Vec3 p = cross(dir, t.e2);
    const float det = dot(t.e1, p);
    const float ad = std::fabs(det);
    if (ad < 1e-12f) return;
    const Vec3 s = c0 - t.a;
    const float su = dot(s, p);
    const float us = det > 0.0f ? su : -su;
    if (us < -2e-6f * ad || us > 1.000002f * ad) return;
    const Vec3 q = cross(s, t.e1);
    const float sv = dot(dir, q);
    const float vs = det > 0.0f ? sv : -sv;
    if (vs < -2e-6f * ad || us + vs > 1.000004f * ad) return;
    const float st = dot(t.e2, q);
    const float ts = det > 0.0f ? st : -st;
    if (ts < -1e-6f * ad || ts > 1.000002f * ad * std::min(hit.fraction, 1.0f)) return;
    const float u = su / det;
    if (!(u >= -1e-6f && u <= 1.000001f)) return;
    const float v = sv / det;
    if (v < -1e-6f || u + v > 1.000001f) return;
    const float tt = st / det;
    if (!(tt >= 0.0f && tt <= 1.0f)) return;
    // The nearest hit wins; on an exact tie the lower collider index, whatever the visiting order.
    if (!(tt < hit.fraction || (tt == hit.fraction && !hit.start_solid && hit.collider && *hit.collider > index)))
        return;
    Vec3 n = unit_normal(t);
    if (dot(dir, n) > 0.0f) n = -n;
    hit.fraction = tt;
    hit.normal = n;
    hit.collider = index;
}

[[gnu::always_inline]] inline void ray_triangle(const SimTriangle& t, std::uint32_t index, Vec3 c0, Vec3 dir,
                                                TraceHit& hit) {
    if (!(t.n2 >= 1e-12f)) return;
    ray_triangle_core(t, index, c0, dir, hit);
}

inline float support(Vec3 n, Vec3 a, Vec3 b, Vec3 c) { return std::max({dot(n, a), dot(n, b), dot(n, c)}); }

// A box against a triangle: the triangle as a flat brush with axis and edge bevels (at most 26 planes).
void box_triangle(Vec3 a, Vec3 b, Vec3 c, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                  TraceHit& hit) {
    const Vec3 n = cross(a - c, b - a);
    if (length_sq(n) < 1e-12f || !(length_sq(n) >= 1e-12f)) return;
    std::array<Plane, 26> planes;
    std::size_t k = 0;
    Vec3 u = n;
    if (normalize(u)) {
        planes[k++] = {u, support(u, a, b, c)};
        planes[k++] = {-u, support(-u, a, b, c)};
    }
    static constexpr std::array<Vec3, 6> axes{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
    for (const Vec3& ax : axes) planes[k++] = {ax, support(ax, a, b, c)};
    static constexpr std::array<Vec3, 3> units{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const Vec3 edges[3] = {b - a, c - b, a - c};
    for (const Vec3& e : edges) {
        for (const Vec3& ax : units) {
            Vec3 cr = cross(ax, e);
            if (length_sq(cr) < 1e-9f) continue;
            if (!normalize(cr)) continue;
            planes[k++] = {cr, support(cr, a, b, c)};
            planes[k++] = {-cr, support(-cr, a, b, c)};
        }
    }
    sweep_planes(std::span<const Plane>(planes.data(), k), index, half, c0, c1, skin, hit);
}

inline bool overlaps(Vec3 alo, Vec3 ahi, Vec3 blo, Vec3 bhi) {
    return alo.x <= bhi.x && ahi.x >= blo.x && alo.y <= bhi.y && ahi.y >= blo.y && alo.z <= bhi.z &&
           ahi.z >= blo.z;
}

inline bool is_ray(Vec3 half) { return half.x <= 0.0f && half.y <= 0.0f && half.z <= 0.0f; }

// The last few triangles tested, so that one listed in neighbouring cells is tested once.
struct Recent {
    std::array<std::uint32_t, 8> seen;
    unsigned at = 0;
    Recent() { seen.fill(0xFFFFFFFFu); }
    bool repeat(std::uint32_t t) {
        for (std::uint32_t s : seen)
            if (s == t) return true;
        seen[at++ & 7u] = t;
        return false;
    }
};

// A ray through a mesh's tree, nearer nodes first. Node boxes are widened a
// little so that the tolerances of the triangle test never fall outside them;
// a node is passed over only when the ray enters it after the current hit.
void ray_bvh(const SimMesh& mesh, std::uint32_t index, Vec3 c0, Vec3 d, TraceHit& hit) {
    const Vec3 inv{1.0f / d.x, 1.0f / d.y, 1.0f / d.z};
    const RayTriangle* tris = mesh.bvh_triangles.data();
    walk_ray_tree(mesh.bvh.data(), c0, inv, splat(0.5f), 1.0f, hit,
                  [&](std::uint32_t k) __attribute__((always_inline)) { ray_triangle_core(tris[k], index, c0, d, hit); });
}

}  // namespace

void sweep_triangle(Vec3 a, Vec3 b, Vec3 c, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                    TraceHit& hit) {
    if (is_ray(half))
        ray_triangle(sim_triangle(a, b, c), index, c0, c1 - c0, hit);
    else
        box_triangle(a, b, c, index, half, c0, c1, skin, hit);
}

void sweep_sim_mesh(const SimMesh& mesh, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                    TraceHit& hit) {
    if (is_ray(half) && !mesh.bvh.empty()) {
        ray_bvh(mesh, index, c0, c1 - c0, hit);
        return;
    }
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

    const bool ray = is_ray(half);
    const SimTriangle* tris = mesh.triangles.data();
    const Vec3* verts = mesh.vertices.data();
    const std::uint32_t* idx = mesh.indices.data();
    auto test = [&](std::uint32_t ti) {
        const SimTriangle& t = tris[ti];
        if (!t.valid || !overlaps(t.lo, t.hi, qlo, qhi)) return;
        if (ray)
            ray_triangle(t, index, c0, d, hit);
        else
            box_triangle(verts[idx[3 * ti]], verts[idx[3 * ti + 1]], verts[idx[3 * ti + 2]], index, half, c0, c1,
                         skin, hit);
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
    Recent recent;
    auto visit = [&](std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1, std::int32_t z0,
                     std::int32_t z1) {
        for (std::int32_t z = z0; z <= z1; ++z)
            for (std::int32_t y = y0; y <= y1; ++y)
                for (std::int32_t x = x0; x <= x1; ++x) {
                    const std::size_t cell = static_cast<std::size_t>(x + r * (y + r * z));
                    const std::uint32_t end = g.starts[cell + 1];
                    for (std::uint32_t k = g.starts[cell]; k < end; ++k) {
                        const std::uint32_t ti = g.triangles[k];
                        if (!recent.repeat(ti)) test(ti);
                    }
                }
    };
    int m = 0;
    if (std::fabs(d.y) > std::fabs(d.x)) m = 1;
    if (std::fabs(d.z) > std::fabs(axis(d, m))) m = 2;
    const float dm = axis(d, m);
    if (!ray || hi[m] - lo[m] + 1 < 3 || !(std::fabs(dm) * axis(g.inv_cell, m) >= 1.0f)) {
        visit(lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
        return;
    }
    // A long ray marches the cells slab by slab along its main axis and stops
    // at the first slab that starts beyond its hit: a triangle only in later
    // slabs cannot be nearer. The padding keeps the walk conservative.
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float om = axis(mesh.min, m), im = axis(g.inv_cell, m), hm = axis(h, m), cm = axis(c0, m);
    const int step = dm >= 0.0f ? 1 : -1;
    const std::int32_t first = step > 0 ? lo[m] : hi[m];
    const std::int32_t last = step > 0 ? hi[m] : lo[m];
    for (std::int32_t s = first;; s += step) {
        const float slab_lo = s == 0 ? -inf : om + static_cast<float>(s) / im;
        const float slab_hi = s == r - 1 ? inf : om + static_cast<float>(s + 1) / im;
        const float ta = (slab_lo - hm - cm) / dm;
        const float tb = (slab_hi + hm - cm) / dm;
        const float t0 = std::max(std::min(ta, tb), tmin);
        const float t1 = std::min(std::max(ta, tb), tmax);
        if (!(t0 > t1)) {
            if (hit.fraction < t0) return;
            std::int32_t r0[3], r1[3];
            r0[m] = r1[m] = s;
            for (int o = 0; o < 3; ++o) {
                if (o == m) continue;
                const float a0 = axis(c0, o) + axis(d, o) * t0;
                const float a1 = axis(c0, o) + axis(d, o) * t1;
                const float mn = std::min(a0, a1) - axis(h, o);
                const float mx = std::max(a0, a1) + axis(h, o);
                const float oo = axis(mesh.min, o), io = axis(g.inv_cell, o);
                r0[o] = clamp_i32(floor_i32((mn - oo) * io), 0, r - 1);
                r1[o] = clamp_i32(floor_i32((mx - oo) * io), 0, r - 1);
            }
            visit(r0[0], r1[0], r0[1], r1[1], r0[2], r1[2]);
        }
        if (s == last) break;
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
