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
            (enter < hit.fraction || (enter == hit.fraction && hit.collider && *hit.collider > index))) {
            // start_solid is left as it was.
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

// The Moller-Trumbore test of a ray against a triangle: true with t when the
// ray meets it at t in 0..1 and not after `limit`. Most triangles are turned
// away by comparisons scaled by the determinant, with margins far wider than
// rounding; the survivors take the exact test with its divisions.
template <typename T>
[[gnu::always_inline]] inline bool ray_triangle_t(const T& t, Vec3 c0, Vec3 dir, float limit, float& out) {
    const Vec3 p = cross(dir, t.e2);
    const float det = dot(t.e1, p);
    const float ad = std::fabs(det);
    if (ad < 1e-12f) return false;
    const Vec3 s = c0 - t.a;
    const float su = dot(s, p);
    const float us = det > 0.0f ? su : -su;
    if (us < -2e-6f * ad || us > 1.000002f * ad) return false;
    const Vec3 q = cross(s, t.e1);
    const float sv = dot(dir, q);
    const float vs = det > 0.0f ? sv : -sv;
    if (vs < -2e-6f * ad || us + vs > 1.000004f * ad) return false;
    const float st = dot(t.e2, q);
    const float ts = det > 0.0f ? st : -st;
    if (ts < -1e-6f * ad || ts > 1.000002f * ad * std::min(limit, 1.0f)) return false;
    const float u = su / det;
    if (!(u >= -1e-6f && u <= 1.000001f)) return false;
    const float v = sv / det;
    if (v < -1e-6f || u + v > 1.000001f) return false;
    const float tt = st / det;
    if (!(tt >= 0.0f && tt <= 1.0f)) return false;
    out = tt;
    return true;
}

// The triangle's unit normal turned to face against dir.
template <typename T>
inline Vec3 facing_normal(const T& t, Vec3 dir) {
    Vec3 n = unit_normal(t);
    if (dot(dir, n) > 0.0f) n = -n;
    return n;
}

// A ray against one triangle: the hit moves only to a strictly smaller
// fraction, so of two triangles (or colliders) met at exactly the same
// fraction the one tested first keeps it.
[[gnu::always_inline]] inline void ray_triangle(const SimTriangle& t, std::uint32_t index, Vec3 c0, Vec3 dir,
                                                TraceHit& hit) {
    if (t.n2 < 1e-12f) return;
    float tt;
    if (!ray_triangle_t(t, c0, dir, hit.fraction, tt) || !(tt < hit.fraction)) return;
    hit.fraction = tt;
    hit.normal = facing_normal(t, dir);
    hit.collider = index;
}

inline float support(Vec3 n, Vec3 a, Vec3 b, Vec3 c) { return std::max({dot(n, a), dot(n, b), dot(n, c)}); }

// A box against a triangle: the triangle as a flat brush with axis and edge bevels (at most 26 planes).
void box_triangle(Vec3 a, Vec3 b, Vec3 c, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                  TraceHit& hit) {
    const Vec3 n = cross(a - c, b - a);
    if (length_sq(n) < 1e-12f) return;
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

// Where the candidate walk of a mesh meets a triangle first: without a grid
// at its number; with one, in the first visited cell that lists it (cells z
// outermost, then y, then x, from the low corner of the visited range), and
// within a cell by number.
struct WalkRank {
    std::uint32_t z = 0, y = 0, x = 0, t = 0;
    bool operator<(const WalkRank& o) const {
        if (z != o.z) return z < o.z;
        if (y != o.y) return y < o.y;
        if (x != o.x) return x < o.x;
        return t < o.t;
    }
};

// A ray through a mesh's tree, nearer nodes first, with the result of the
// candidate walk: the same candidates (valid triangles whose box meets the
// query box), the nearest fraction below the hit's, and on an exact tie the
// triangle the walk meets first. Node boxes are widened far beyond rounding,
// so that no triangle the walk would hit lies in a node passed over; a node
// is passed over only when the ray enters it after the best fraction so far.
void ray_bvh(const SimMesh& mesh, std::uint32_t index, Vec3 c0, Vec3 d, Vec3 qlo, Vec3 qhi,
             const std::array<std::int32_t, 3>& cell_lo, TraceHit& hit) {
    const float start = hit.fraction;
    float best = start;
    bool found = false;
    std::uint32_t winner = 0;
    WalkRank winner_rank;
    const bool grid = mesh.grid.has_value();
    auto rank_of = [&](std::uint32_t tn, std::array<std::int32_t, 3> first) {
        WalkRank r;
        r.t = tn;
        if (grid) {
            r.x = static_cast<std::uint32_t>(std::max(first[0], cell_lo[0]));
            r.y = static_cast<std::uint32_t>(std::max(first[1], cell_lo[1]));
            r.z = static_cast<std::uint32_t>(std::max(first[2], cell_lo[2]));
        }
        return r;
    };
    // A triangle met at tt: kept when nearer, or as near and met earlier by the walk.
    auto offer = [&](std::uint32_t tn, float tt, std::array<std::int32_t, 3> first) {
        if (!(tt < start) || tt > best) return;
        const SimTriangle& tri = mesh.triangles[tn];
        if (!overlaps(tri.lo, tri.hi, qlo, qhi)) return;
        const WalkRank r = rank_of(tn, first);
        if (found && tt == best && !(r < winner_rank)) return;
        best = tt;
        found = true;
        winner = tn;
        winner_rank = r;
    };
    const Vec3 inv{1.0f / d.x, 1.0f / d.y, 1.0f / d.z};
    const RayTriangle* tris = mesh.bvh_triangles.data();
    const std::uint32_t* numbers = mesh.bvh_numbers.data();
    const Vec3 e = c0 + d;
    const float reach = std::max({std::fabs(c0.x), std::fabs(c0.y), std::fabs(c0.z), std::fabs(e.x),
                                  std::fabs(e.y), std::fabs(e.z)});
    const Vec3 pad = splat(mesh.bvh_pad + reach * 1e-5f);
    walk_ray_tree(mesh.bvh.data(), c0, inv, pad, 1.0f, best, [&](std::uint32_t k) __attribute__((always_inline)) {
        float tt;
        if (!ray_triangle_t(tris[k], c0, d, best, tt)) return;
        std::array<std::int32_t, 3> first{};
        if (grid) first = {mesh.bvh_cells[k][0], mesh.bvh_cells[k][1], mesh.bvh_cells[k][2]};
        offer(numbers[k], tt, first);
    });
    for (std::uint32_t tn : mesh.loose) {
        const SimTriangle& tri = mesh.triangles[tn];
        float tt;
        if (!ray_triangle_t(tri, c0, d, best, tt)) continue;
        std::array<std::int32_t, 3> first{};
        if (grid) first = mesh_grid_cell(mesh, *mesh.grid, tri.lo);
        offer(tn, tt, first);
    }
    if (!found) return;
    hit.fraction = best;
    hit.normal = facing_normal(mesh.triangles[winner], d);
    hit.collider = index;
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
    std::array<std::int32_t, 3> lo{}, hi{};
    if (mesh.grid) {
        lo = mesh_grid_cell(mesh, *mesh.grid, qlo);
        hi = mesh_grid_cell(mesh, *mesh.grid, qhi);
    }
    if (ray && !mesh.bvh.empty()) {
        ray_bvh(mesh, index, c0, d, qlo, qhi, lo, hit);
        return;
    }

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
    // Every cell of the range, z outermost, then y, then x. A triangle met
    // again in a neighbouring cell is not tested again: against its own
    // earlier result a repeat cannot move the hit.
    const MeshGrid& g = *mesh.grid;
    const std::int32_t r = g.counts[0];
    Recent recent;
    for (std::int32_t z = lo[2]; z <= hi[2]; ++z)
        for (std::int32_t y = lo[1]; y <= hi[1]; ++y)
            for (std::int32_t x = lo[0]; x <= hi[0]; ++x) {
                const std::size_t cell = static_cast<std::size_t>(x + r * (y + r * z));
                const std::uint32_t end = g.starts[cell + 1];
                for (std::uint32_t k = g.starts[cell]; k < end; ++k) {
                    const std::uint32_t ti = g.triangles[k];
                    if (!recent.repeat(ti)) test(ti);
                }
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
            // The local hit starts at the world hit's fraction, with no normal,
            // no collider and not start-solid; fractions mean the same in both frames.
            TraceHit local;
            local.fraction = hit.fraction;
            sweep_sim_mesh(*in.mesh, index, lhalf, l0, l1, skin / smin, local);
            if (local.start_solid) {
                // Whatever the world hit held before.
                hit.start_solid = true;
                hit.fraction = 0.0f;
                hit.collider = index;
                if (local.normal)
                    hit.normal = normal_to_world(in.rot, s, *local.normal);
                else
                    hit.normal.reset();
                return;
            }
            if (local.fraction < hit.fraction) {
                hit.fraction = local.fraction;
                if (local.normal)
                    hit.normal = normal_to_world(in.rot, s, *local.normal);
                else
                    hit.normal.reset();
                hit.collider = index;
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace zemt::trace
