#include "zemt-trace/sweep.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "zemt-trace/ray_tree.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::trace {

namespace {

// How far the box (half extents `half`) lies outside plane p at the ends c0
// and c1 of the move.
[[gnu::always_inline]] inline void plane_depths(const Plane& p, Vec3 half, Vec3 c0, Vec3 c1, float& d1, float& d2) {
    const Vec3 n = p.normal;
    const float dist = p.distance;
    const float offset = std::fabs(n.x) * half.x + std::fabs(n.y) * half.y + std::fabs(n.z) * half.z;
    d1 = dot(n, c0) - dist - offset;
    d2 = dot(n, c1) - dist - offset;
}

}  // namespace

Clip clip_planes(std::span<const Plane> planes, Vec3 half, Vec3 c0, Vec3 c1, float skin) {
    Clip r;
    float enter = -1.0f;
    float leave = 1.0f;
    std::size_t enter_plane = 0;
    bool outside = false;
    std::size_t nearest = 0;
    float nearest_d1 = 0.0f;
    for (std::size_t i = 0; i < planes.size(); ++i) {
        float d1, d2;
        plane_depths(planes[i], half, c0, c1, d1, d2);
        if (i == 0 || d1 > nearest_d1) {
            nearest = i;
            nearest_d1 = d1;
        }
        if (d1 > 0.0f && (d2 >= d1 || d2 >= skin)) return r;  // the move never gets inside this plane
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
    r.kind = outside ? Clip::Outside : Clip::Inside;
    r.enter = enter;
    r.leave = leave;
    r.enter_plane = static_cast<std::uint32_t>(enter_plane);
    r.nearest = static_cast<std::uint32_t>(nearest);
    return r;
}

Clip clip_planes_wide(const Plane* planes, std::size_t count, Vec3 half, Vec3 c0, Vec3 c1, float skin) {
    if (count == 0) {
        Clip r;
        r.kind = Clip::Inside;
        return r;
    }
    const i4 sign_bits = i4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    const f4 hx = f4_splat(half.x), hy = f4_splat(half.y), hz = f4_splat(half.z);
    const f4 ax = f4_splat(c0.x), ay = f4_splat(c0.y), az = f4_splat(c0.z);
    const f4 bx = f4_splat(c1.x), by = f4_splat(c1.y), bz = f4_splat(c1.z);
    const f4 sk = f4_splat(skin), zero = f4_splat(0.0f), one = f4_splat(1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    // Per lane, over the planes of that lane in order: the largest entering
    // fraction (first of equals) from -1, the smallest leaving one from 1,
    // the largest d1 (not a number counts as -inf), each with its plane.
    f4 enter = f4_splat(-1.0f), leave = one, near_d1 = f4_splat(-inf);
    i4 enter_at = i4{0, 0, 0, 0}, leave_at = i4{0, 0, 0, 0}, near_at = i4{0, 0, 0, 0};
    i4 outside = i4{0, 0, 0, 0};
    float first_d1 = 0.0f;
    for (std::size_t g = 0; g < count; g += 4) {
        // Four planes, component by component (read one number at a time:
        // the planes were most likely just written so).
        const Plane* q = planes + g;
        const f4 nx{q[0].normal.x, q[1].normal.x, q[2].normal.x, q[3].normal.x};
        const f4 ny{q[0].normal.y, q[1].normal.y, q[2].normal.y, q[3].normal.y};
        const f4 nz{q[0].normal.z, q[1].normal.z, q[2].normal.z, q[3].normal.z};
        const f4 dist{q[0].distance, q[1].distance, q[2].distance, q[3].distance};
        const std::int32_t base = static_cast<std::int32_t>(g);
        const i4 at = i4{base, base + 1, base + 2, base + 3};
        const std::int32_t n = static_cast<std::int32_t>(count);
        const i4 valid = at < i4{n, n, n, n};
        const f4 offset = (f4)((i4)nx & ~sign_bits) * hx + (f4)((i4)ny & ~sign_bits) * hy + (f4)((i4)nz & ~sign_bits) * hz;
        const f4 d1 = (nx * ax + ny * ay + nz * az) - dist - offset;
        const f4 d2 = (nx * bx + ny * by + nz * bz) - dist - offset;
        if (g == 0) first_d1 = d1[0];
        const i4 out = valid & (d1 > zero);
        if (f4_mask(out & ((d2 >= d1) | (d2 >= sk))) != 0) return Clip{};  // turned away by a plane
        outside |= out;
        const i4 moving = valid & ~((d1 <= zero) & (d2 <= zero));
        const i4 in = moving & (d1 > d2);
        const i4 out_of = moving & ~(d1 > d2);
        f4 fe = (d1 - sk) / (d1 - d2);
        fe = fe < zero ? zero : fe;
        f4 fl = (d1 + sk) / (d1 - d2);
        fl = one < fl ? one : fl;
        const i4 take_e = in & (fe > enter);
        enter = take_e ? fe : enter;
        enter_at = take_e ? at : enter_at;
        const i4 take_l = out_of & (fl < leave);
        leave = take_l ? fl : leave;
        leave_at = take_l ? at : leave_at;
        const f4 dn = d1 == d1 ? d1 : f4_splat(-inf);
        const i4 take_n = valid & (dn > near_d1);
        near_d1 = take_n ? dn : near_d1;
        near_at = take_n ? at : near_at;
    }
    Clip r;
    r.kind = f4_mask(outside) != 0 ? Clip::Outside : Clip::Inside;
    // Across the lanes: the extreme value, of equals the first plane.
    int e = 0, lv = 0, nr = 0;
    for (int l = 1; l < 4; ++l) {
        if (enter[l] > enter[e] || (enter[l] == enter[e] && enter_at[l] < enter_at[e])) e = l;
        if (leave[l] < leave[lv] || (leave[l] == leave[lv] && leave_at[l] < leave_at[lv])) lv = l;
        if (near_d1[l] > near_d1[nr] || (near_d1[l] == near_d1[nr] && near_at[l] < near_at[nr])) nr = l;
    }
    r.enter = enter[e];
    r.enter_plane = static_cast<std::uint32_t>(enter_at[e]);
    r.leave = leave[lv];
    // The first plane is the nearest until a larger d1 comes; a first d1
    // that is not a number stays.
    r.nearest = first_d1 != first_d1 ? 0u : static_cast<std::uint32_t>(near_at[nr]);
    return r;
}

namespace {

// Merges a clip into the hit.
inline void apply_clip(const Clip& c, std::span<const Plane> planes, std::uint32_t index, TraceHit& hit) {
    if (c.kind == Clip::Miss) return;
    if (c.kind == Clip::Outside) {
        if (c.enter < c.leave && c.enter > -1.0f &&
            (c.enter < hit.fraction || (c.enter == hit.fraction && hit.collider && *hit.collider > index))) {
            // start_solid is left as it was.
            hit.fraction = c.enter;
            hit.normal = planes[c.enter_plane].normal;
            hit.collider = index;
        }
        return;
    }
    // The box starts inside every plane (or there are none).
    const bool was_solid = hit.start_solid;
    hit.start_solid = true;
    hit.fraction = 0.0f;
    if (!planes.empty() && !(was_solid && hit.collider && *hit.collider <= index)) {
        hit.normal = planes[c.nearest].normal;
        hit.collider = index;
    }
}

}  // namespace

void sweep_planes(std::span<const Plane> planes, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                  TraceHit& hit) {
    apply_clip(clip_planes(planes, half, c0, c1, skin), planes, index, hit);
}

namespace {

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

// The faces of a triangle's brush (none, or its two sides), the first
// planes of triangle_brush; -1 when it has no area (and so no brush).
[[gnu::always_inline]] inline int face_planes(Vec3 a, Vec3 b, Vec3 c, Plane* planes) {
    const Vec3 n = cross(a - c, b - a);
    if (length_sq(n) < 1e-12f) return -1;
    Vec3 u = n;
    if (!normalize(u)) return 0;
    planes[0] = {u, support(u, a, b, c)};
    planes[1] = {-u, support(-u, a, b, c)};
    return 2;
}

// The brush a box meets at a triangle: the triangle as a flat brush with
// axis and edge bevels (at most 26 planes). None when it has no area.
std::size_t triangle_brush(Vec3 a, Vec3 b, Vec3 c, Plane* planes) {
    const int faces = face_planes(a, b, c, planes);
    if (faces < 0) return 0;
    std::size_t k = static_cast<std::size_t>(faces);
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
    return k;
}

// triangle_brush with its edge bevels four at a time: the nine crosses of
// an edge with an axis, each normalised and supported with the same
// operations in the same order, kept in the same order.
std::size_t triangle_brush_wide(Vec3 a, Vec3 b, Vec3 c, Plane* planes) {
    const int faces = face_planes(a, b, c, planes);
    if (faces < 0) return 0;
    std::size_t k = static_cast<std::size_t>(faces);
    static constexpr std::array<Vec3, 6> axes{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
    for (const Vec3& ax : axes) planes[k++] = {ax, support(ax, a, b, c)};
    const Vec3 edges[3] = {b - a, c - b, a - c};
    // Pair p is edge p / 3 crossed with unit axis p % 3; lanes past the
    // ninth repeat the last pair and are left out.
    alignas(16) float nx[12], ny[12], nz[12], up[12], down[12];
    alignas(16) std::int32_t ok[12];
    // The unit axis of each pair, per component, four pairs a group.
    alignas(16) static constexpr float unit[3][3][4] = {
        {{1, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 0}},
        {{0, 1, 0, 0}, {1, 0, 0, 1}, {0, 0, 0, 0}},
        {{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 1, 1, 1}}};
    const f4 zero = f4_splat(0.0f), inf = f4_splat(std::numeric_limits<float>::infinity());
    for (int g = 0; g < 3; ++g) {
        const Vec3& e0 = edges[std::min(4 * g, 8) / 3];
        const Vec3& e1 = edges[std::min(4 * g + 1, 8) / 3];
        const Vec3& e2 = edges[std::min(4 * g + 2, 8) / 3];
        const Vec3& e3 = edges[std::min(4 * g + 3, 8) / 3];
        const f4 ex{e0.x, e1.x, e2.x, e3.x}, ey{e0.y, e1.y, e2.y, e3.y}, ez{e0.z, e1.z, e2.z, e3.z};
        const f4 ux = *reinterpret_cast<const f4*>(unit[0][g]);
        const f4 uy = *reinterpret_cast<const f4*>(unit[1][g]);
        const f4 uz = *reinterpret_cast<const f4*>(unit[2][g]);
        const f4 cx = uy * ez - uz * ey, cy = uz * ex - ux * ez, cz = ux * ey - uy * ex;
        const f4 lsq = cx * cx + cy * cy + cz * cz;
#if defined(__SSE2__)
        const f4 len = (f4)_mm_sqrt_ps((__m128)lsq);
#else
        const f4 len = f4{std::sqrt(lsq[0]), std::sqrt(lsq[1]), std::sqrt(lsq[2]), std::sqrt(lsq[3])};
#endif
        const f4 inv = f4_splat(1.0f) / len;
        const f4 x = cx * inv, y = cy * inv, z = cz * inv;
        const i4 keep = ~(lsq < f4_splat(1e-9f)) & (inv > zero) & (inv < inf) &
                        ~((x == zero) & (y == zero) & (z == zero));
        auto support4 = [&](f4 sx, f4 sy, f4 sz) {
            f4 m = sx * f4_splat(a.x) + sy * f4_splat(a.y) + sz * f4_splat(a.z);
            const f4 db = sx * f4_splat(b.x) + sy * f4_splat(b.y) + sz * f4_splat(b.z);
            const f4 dc = sx * f4_splat(c.x) + sy * f4_splat(c.y) + sz * f4_splat(c.z);
            m = m < db ? db : m;
            return m < dc ? dc : m;
        };
        const f4 sup = support4(x, y, z), sdn = support4(-x, -y, -z);
        *reinterpret_cast<f4*>(nx + 4 * g) = x;
        *reinterpret_cast<f4*>(ny + 4 * g) = y;
        *reinterpret_cast<f4*>(nz + 4 * g) = z;
        *reinterpret_cast<f4*>(up + 4 * g) = sup;
        *reinterpret_cast<f4*>(down + 4 * g) = sdn;
        *reinterpret_cast<i4*>(ok + 4 * g) = keep;
    }
    for (int p = 0; p < 9; ++p) {
        if (!ok[p]) continue;
        const Vec3 n{nx[p], ny[p], nz[p]};
        planes[k++] = {n, up[p]};
        planes[k++] = {-n, down[p]};
    }
    return k;
}

// A box against a triangle.
void box_triangle(Vec3 a, Vec3 b, Vec3 c, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                  TraceHit& hit) {
    std::array<Plane, 26> planes;
    const std::size_t k = triangle_brush(a, b, c, planes.data());
    if (k == 0) return;
    sweep_planes(std::span<const Plane>(planes.data(), k), index, half, c0, c1, skin, hit);
}

// The axis planes of a triangle brush with finite corners, whose support
// distances are the coordinates of the triangle's box, as the clipper takes
// them for a finite sweep. `turned_away4` answers, for the four triangles of
// a packet, whether one of them alone turns the sweep away (the clipper then
// leaves the hit as it was), and gives the largest entering fraction among
// them, which the brush's entering fraction is never below.
struct AxisPlanes {
    Vec3 half, c0, c1;
    float skin;

    // d1, d2 of the plane +axis (distance hi) and -axis (distance -lo), with
    // the clipper's values (its dot products with an axis are the
    // coordinate, its offset the half extent on that axis) and its steps,
    // plane after plane, each lane a triangle: the lanes turned away, and the
    // others' entering bounds (-1 when none enters).
    [[gnu::always_inline]] i4 turned_away4(const TrianglePacket& p, f4& entered) const {
        i4 away = i4{0, 0, 0, 0};
        f4 e = f4_splat(-1.0f);
        const f4 zero = f4_splat(0.0f), sk = f4_splat(skin);
        auto plane = [&](f4 d1, f4 d2) __attribute__((always_inline)) {
            const i4 out = d1 > zero;
            away |= out & ((d2 >= d1) | (d2 >= sk));
            f4 f = (d1 - sk) / (d1 - d2);
            f = f < zero ? zero : f;
            e = (out & (d1 > d2) & (e < f)) ? f : e;
        };
        for (int a = 0; a < 3; ++a) {
            const f4 h = f4_splat(axis(half, a));
            const f4 s0 = f4_splat(axis(c0, a)), s1 = f4_splat(axis(c1, a));
            const f4 up = *reinterpret_cast<const f4*>(p.hi[a]);
            const f4 down = -*reinterpret_cast<const f4*>(p.lo[a]);
            plane((s0 - up) - h, (s1 - up) - h);
            plane((-s0 - down) - h, (-s1 - down) - h);
        }
        entered = e;
        return away;
    }

    // The children of a node in which every triangle is turned away by one
    // of its axis planes: the node's box bounds every triangle's distances,
    // so a plane that turns the sweep away at the node's distance turns it
    // away at each triangle's (d1 and d2 only grow as the distance shrinks,
    // and d2 >= d1 follows from the move's direction on that axis).
    [[gnu::always_inline]] int turned_away_children(const Bvh8Node& n) const {
        i4 away[2] = {i4{0, 0, 0, 0}, i4{0, 0, 0, 0}};
        const f4 zero = f4_splat(0.0f), sk = f4_splat(skin);
        for (int a = 0; a < 3; ++a) {
            const f4 h = f4_splat(axis(half, a));
            const float s0 = axis(c0, a), s1 = axis(c1, a);
            const i4 pos = s1 >= s0 ? i4{-1, -1, -1, -1} : i4{0, 0, 0, 0};
            const i4 neg = s1 <= s0 ? i4{-1, -1, -1, -1} : i4{0, 0, 0, 0};
            f4 lo[2], up[2];
            bvh_bounds(n, a, lo, up);
            for (int g = 0; g < 2; ++g) {
                f4 d1 = f4_splat(s0) - up[g] - h, d2 = f4_splat(s1) - up[g] - h;
                away[g] |= (d1 > zero) & ((d2 >= sk) | pos);
                d1 = (f4_splat(-s0) + lo[g]) - h;
                d2 = (f4_splat(-s1) + lo[g]) - h;
                away[g] |= (d1 > zero) & ((d2 >= sk) | neg);
            }
        }
        return f4_mask(away[0]) | (f4_mask(away[1]) << 4);
    }
};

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

// Where the candidate walk of a mesh meets a triangle first, as one number
// that orders them: without a grid its number; with one, the first visited
// cell that lists it (cells z outermost, then y, then x, from the low corner
// cell_lo of the visited range), and within a cell its number.
// `lo` is the triangle's box's low corner (SimTriangle::lo).
inline std::uint64_t walk_rank(const SimMesh& mesh, const std::array<std::int32_t, 3>& cell_lo, std::uint32_t tn,
                               Vec3 lo) {
    if (!mesh.grid) return tn;
    const auto first = mesh_grid_cell(mesh, *mesh.grid, lo);
    const auto at = [&](int a) { return static_cast<std::uint64_t>(std::max(first[a], cell_lo[a])); };
    return (at(2) << 48) | (at(1) << 40) | (at(0) << 32) | tn;
}

// A ray through a mesh's tree, with the result of the candidate walk: the
// same candidates (valid triangles whose box meets the query box), the
// nearest fraction below the hit's, and on an exact tie the triangle the walk
// meets first.
void ray_tree(const SimMesh& mesh, std::uint32_t index, Vec3 c0, Vec3 d, Vec3 qlo, Vec3 qhi,
              const std::array<std::int32_t, 3>& cell_lo, TraceHit& hit) {
    const float start = hit.fraction;
    float best = start;
    bool found = false;
    std::uint32_t winner = 0;
    std::uint64_t winner_rank = 0;
    mesh_ray_walk(mesh, c0, d, best, [&](std::uint32_t tn, float tt) {
        if (!(tt < start)) return;
        const SimTriangle& tri = mesh.triangles[tn];
        if (!boxes_overlap(tri.lo, tri.hi, qlo, qhi)) return;
        const std::uint64_t r = walk_rank(mesh, cell_lo, tn, tri.lo);
        if (found && tt == best && !(r < winner_rank)) return;
        best = tt;
        found = true;
        winner = tn;
        winner_rank = r;
    });
    if (!found) return;
    hit.fraction = best;
    hit.normal = facing_normal(mesh.triangles[winner], d);
    hit.collider = index;
}

// A box through a mesh's tree: the candidates of the candidate walk (valid
// triangles whose box meets the query box), less those whose axis planes
// turn the sweep away, with the answer of sweeping them one after the other
// in the walk's order.
//
// All these triangles carry one collider index, so from a hit that does not
// start inside, that answer is: the first in walk order of the brushes the
// box starts inside, if any; else the first in walk order of the brushes it
// enters at the smallest fraction, when that fraction is below the hit's
// (or equal to it while the hit names a higher collider). Each brush enters
// no earlier than its axis planes do, so the brushes are clipped in the
// order of that bound, and once it passes the hit's fraction or the
// smallest fraction found, the rest cannot matter. From a hit that starts
// inside, the candidates are swept in walk order as they stand.
void box_tree(const SimMesh& mesh, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin, Vec3 qlo,
              Vec3 qhi, TraceHit& hit) {
    const bool exact_axes = finite(c0) && finite(c1) && finite(half) && std::isfinite(skin);
    const AxisPlanes ax{half, c0, c1, skin};
    struct Candidate {
        float entered;  // no earlier than its brush can be entered; -1 when nothing bounds it
        std::uint32_t triangle;
        float lo[3];  // its box's low corner, for its rank in the walk
        std::uint64_t walk;  // its rank in the walk once found, else unranked
    };
    constexpr std::uint64_t unranked = ~std::uint64_t{0};  // no rank is: that needs triangle no_triangle
    std::array<Candidate, 64> local;
    std::vector<Candidate> spill;
    std::size_t n = 0;
    const std::uint32_t* idx = mesh.indices.data();
    auto add = [&](std::uint32_t tn, float entered, Vec3 lo) {
        // Its corners' indices are read once the candidates are found.
        __builtin_prefetch(idx + 3 * static_cast<std::size_t>(tn));
        const Candidate c{entered, tn, {lo.x, lo.y, lo.z}, unranked};
        if (n < local.size()) {
            local[n++] = c;
            return;
        }
        if (spill.empty()) spill.assign(local.begin(), local.end());
        spill.push_back(c);
        ++n;
    };
    const TrianglePacket* packets = mesh.packets.data();
    const f4 qlo4[3] = {f4_splat(qlo.x), f4_splat(qlo.y), f4_splat(qlo.z)};
    const f4 qhi4[3] = {f4_splat(qhi.x), f4_splat(qhi.y), f4_splat(qhi.z)};
    auto test_packet = [&](const TrianglePacket& p) {
        // The lanes whose box meets the query box (bounds included); an
        // unused lane has the empty box.
        i4 meet = i4{-1, -1, -1, -1};
        for (int a = 0; a < 3; ++a)
            meet &= (*reinterpret_cast<const f4*>(p.lo[a]) <= qhi4[a]) &
                    (*reinterpret_cast<const f4*>(p.hi[a]) >= qlo4[a]);
        int lanes = f4_mask(meet);
        if (lanes == 0) return;
        f4 entered = f4_splat(-1.0f);
        if (exact_axes) lanes &= ~f4_mask(ax.turned_away4(p, entered));
        while (lanes) {
            const int l = __builtin_ctz(static_cast<unsigned>(lanes));
            lanes &= lanes - 1;
            add(p.number[l], entered[l], {p.lo[0][l], p.lo[1][l], p.lo[2][l]});
        }
    };
    // The packets of the leaves met wait until the walk is done (or their
    // list is full), their lines on the way meanwhile: the candidates are
    // ranked afterwards, so the order they are found in does not matter.
    std::array<std::uint32_t, 32> pending;
    std::size_t n_pending = 0;
    auto flush = [&] {
        for (std::size_t k = 0; k < n_pending; ++k) test_packet(packets[pending[k]]);
        n_pending = 0;
    };
    walk_bvh8(
        mesh.bvh.data(),
        [&](const Bvh8Node& node) {
            int lanes = overlap_children(node, qlo, qhi);
            if (exact_axes && lanes) lanes &= ~ax.turned_away_children(node);
            return lanes;
        },
        [&](std::uint32_t packet, std::uint32_t) {
            // The box test reads the numbers and the boxes, the last two lines.
            const char* b = reinterpret_cast<const char*>(&packets[packet]);
            __builtin_prefetch(b + 128);
            __builtin_prefetch(b + 192);
            if (n_pending == pending.size()) flush();
            pending[n_pending++] = packet;
        });
    flush();
    for (std::uint32_t tn : mesh.loose) {
        const SimTriangle& tri = mesh.triangles[tn];
        if (boxes_overlap(tri.lo, tri.hi, qlo, qhi)) add(tn, -1.0f, tri.lo);
    }
    Candidate* first = spill.empty() ? local.data() : spill.data();
    const Vec3* verts = mesh.vertices.data();
    auto corners = [&](std::uint32_t ti, Vec3& a, Vec3& b, Vec3& c) {
        a = verts[idx[3 * ti]];
        b = verts[idx[3 * ti + 1]];
        c = verts[idx[3 * ti + 2]];
    };
    // Where the candidate walk meets a candidate, found once; the walk's
    // low corner cell too is found only when a rank is first needed.
    bool have_cell_lo = false;
    std::array<std::int32_t, 3> cell_lo{};
    auto rank = [&](Candidate& c) {
        if (c.walk == unranked) {
            if (mesh.grid && !have_cell_lo) {
                cell_lo = mesh_grid_cell(mesh, *mesh.grid, qlo);
                have_cell_lo = true;
            }
            c.walk = walk_rank(mesh, cell_lo, c.triangle, {c.lo[0], c.lo[1], c.lo[2]});
        }
        return c.walk;
    };
    // Every candidate's corners are read below.
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t* ix = idx + 3 * static_cast<std::size_t>(first[k].triangle);
        __builtin_prefetch(verts + ix[0]);
        __builtin_prefetch(verts + ix[1]);
        __builtin_prefetch(verts + ix[2]);
    }
    if (hit.start_solid) {
        for (std::size_t k = 0; k < n; ++k) rank(first[k]);
        std::sort(first, first + n, [](const Candidate& a, const Candidate& b) { return a.walk < b.walk; });
        for (std::size_t k = 0; k < n; ++k) {
            if (first[k].entered > hit.fraction) continue;  // enters after the hit: changes nothing
            Vec3 a, b, c;
            corners(first[k].triangle, a, b, c);
            box_triangle(a, b, c, index, half, c0, c1, skin, hit);
        }
        return;
    }
    // The faces of each brush bound it further: a face that turns the sweep
    // away makes the clip miss, and the clip enters no earlier than through
    // a face (the same planes and the same steps as the clipper's).
    // One that enters only after the hit is left out (the clipping below
    // ends before it).
    std::size_t near = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (!(first[k].entered > hit.fraction)) first[near++] = first[k];
    // Four candidates at a time, lane by lane the steps of face_planes and
    // of the clipper on its two planes.
    const f4 zero = f4_splat(0.0f), sk = f4_splat(skin), inf = f4_splat(std::numeric_limits<float>::infinity());
    const f4 hx = f4_splat(half.x), hy = f4_splat(half.y), hz = f4_splat(half.z);
    const f4 ax0 = f4_splat(c0.x), ay0 = f4_splat(c0.y), az0 = f4_splat(c0.z);
    const f4 ax1 = f4_splat(c1.x), ay1 = f4_splat(c1.y), az1 = f4_splat(c1.z);
    const i4 sign_bits = i4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    std::size_t kept = 0;
    for (std::size_t g = 0; g < near; g += 4) {
        Candidate cd[4];
        Vec3 va[4], vb[4], vc[4];
        const std::size_t m = std::min<std::size_t>(4, near - g);
        for (std::size_t l = 0; l < 4; ++l) {
            cd[l] = first[g + std::min(l, m - 1)];
            corners(cd[l].triangle, va[l], vb[l], vc[l]);
        }
        const f4 pax{va[0].x, va[1].x, va[2].x, va[3].x}, pay{va[0].y, va[1].y, va[2].y, va[3].y},
            paz{va[0].z, va[1].z, va[2].z, va[3].z};
        const f4 pbx{vb[0].x, vb[1].x, vb[2].x, vb[3].x}, pby{vb[0].y, vb[1].y, vb[2].y, vb[3].y},
            pbz{vb[0].z, vb[1].z, vb[2].z, vb[3].z};
        const f4 pcx{vc[0].x, vc[1].x, vc[2].x, vc[3].x}, pcy{vc[0].y, vc[1].y, vc[2].y, vc[3].y},
            pcz{vc[0].z, vc[1].z, vc[2].z, vc[3].z};
        // n = cross(a - c, b - a)
        const f4 px = pax - pcx, py = pay - pcy, pz = paz - pcz;
        const f4 qx = pbx - pax, qy = pby - pay, qz = pbz - paz;
        const f4 nx = py * qz - pz * qy, ny = pz * qx - px * qz, nz = px * qy - py * qx;
        const f4 lsq = nx * nx + ny * ny + nz * nz;
        const i4 brush = ~(lsq < f4_splat(1e-12f));
#if defined(__SSE2__)
        const f4 len = (f4)_mm_sqrt_ps((__m128)lsq);
#else
        const f4 len = f4{std::sqrt(lsq[0]), std::sqrt(lsq[1]), std::sqrt(lsq[2]), std::sqrt(lsq[3])};
#endif
        const f4 inv = f4_splat(1.0f) / len;
        const f4 ux = nx * inv, uy = ny * inv, uz = nz * inv;
        const i4 face = brush & (inv > zero) & (inv < inf) & ~((ux == zero) & (uy == zero) & (uz == zero));
        auto support4 = [&](f4 sx, f4 sy, f4 sz) {
            f4 r = sx * pax + sy * pay + sz * paz;
            const f4 db = sx * pbx + sy * pby + sz * pbz;
            const f4 dc = sx * pcx + sy * pcy + sz * pcz;
            r = r < db ? db : r;
            return r < dc ? dc : r;
        };
        const f4 offset = (f4)((i4)ux & ~sign_bits) * hx + (f4)((i4)uy & ~sign_bits) * hy + (f4)((i4)uz & ~sign_bits) * hz;
        f4 entered{cd[0].entered, cd[1].entered, cd[2].entered, cd[3].entered};
        i4 away = i4{0, 0, 0, 0};
        auto plane = [&](f4 sx, f4 sy, f4 sz) {
            const f4 dist = support4(sx, sy, sz);
            const f4 d1 = (sx * ax0 + sy * ay0 + sz * az0) - dist - offset;
            const f4 d2 = (sx * ax1 + sy * ay1 + sz * az1) - dist - offset;
            const i4 live = face & ~away;
            const i4 turned = live & (d1 > zero) & ((d2 >= d1) | (d2 >= sk));
            away |= turned;
            f4 f = (d1 - sk) / (d1 - d2);
            f = f < zero ? zero : f;
            const i4 take = live & ~turned & ~((d1 <= zero) & (d2 <= zero)) & (d1 > d2) & (entered < f);
            entered = take ? f : entered;
        };
        plane(ux, uy, uz);
        plane(-ux, -uy, -uz);
        for (std::size_t l = 0; l < m; ++l) {
            if (!brush[l] || away[l]) continue;
            cd[l].entered = entered[l];
            first[kept++] = cd[l];
        }
    }
    n = kept;
    // By the bound, and of equal bounds in walk order: a candidate whose
    // bound is the smallest entering fraction found, met later in the walk
    // than the one that enters there, cannot take its place. Few are
    // clipped, so each next one is picked out of those left.
    auto before = [&](Candidate& a, Candidate& b) {
        return a.entered < b.entered || (a.entered == b.entered && rank(a) < rank(b));
    };
    float bound = hit.fraction;  // the hit's fraction, or the smallest entering fraction found
    bool inside = false, entering = false;
    std::uint64_t best_rank = 0;
    float best_enter = 0.0f;
    Vec3 best_normal;
    std::array<Plane, 28> planes;  // room for the four-wide clipper's last group
    for (std::size_t left = n; left > 0; --left) {
        std::size_t m = 0;
        for (std::size_t j = 1; j < left; ++j)
            if (before(first[j], first[m])) m = j;
        std::swap(first[m], first[left - 1]);
        Candidate& cd = first[left - 1];
        if (cd.entered > bound) break;
        if (entering && cd.entered == best_enter && rank(cd) > best_rank) continue;
        Vec3 a, b, c;
        corners(cd.triangle, a, b, c);
        const std::size_t count = triangle_brush_wide(a, b, c, planes.data());
        if (count == 0) continue;
        const std::span<const Plane> brush(planes.data(), count);
        const Clip cl = clip_planes_wide(planes.data(), count, half, c0, c1, skin);
        if (cl.kind == Clip::Inside) {
            const std::uint64_t r = rank(cd);
            if (!inside || r < best_rank) {
                best_rank = r;
                best_normal = brush[cl.nearest].normal;
            }
            inside = true;
            bound = 0.0f;
            continue;
        }
        if (inside || cl.kind != Clip::Outside || !(cl.enter < cl.leave && cl.enter > -1.0f)) continue;
        if (!entering || cl.enter <= best_enter) {
            const std::uint64_t r = rank(cd);
            if (!entering || cl.enter < best_enter || r < best_rank) {
                best_enter = cl.enter;
                best_rank = r;
                best_normal = brush[cl.enter_plane].normal;
            }
        }
        entering = true;
        bound = std::min(bound, cl.enter);
    }
    if (inside) {
        hit.start_solid = true;
        hit.fraction = 0.0f;
        hit.normal = best_normal;
        hit.collider = index;
        return;
    }
    if (entering &&
        (best_enter < hit.fraction || (best_enter == hit.fraction && hit.collider && *hit.collider > index))) {
        hit.fraction = best_enter;
        hit.normal = best_normal;
        hit.collider = index;
    }
}

}  // namespace

bool mesh_query_box(const SimMesh& mesh, Vec3 half, Vec3 c0, Vec3 c1, float skin, float fraction, Vec3& qlo,
                    Vec3& qhi) {
    const float pad = std::max(skin, 0.0f) + 1.0f;
    const Vec3 h = half + splat(pad);
    float tmin = 0.0f;
    float tmax = std::min(fraction, 1.0f);
    const Vec3 d = c1 - c0;
    const Vec3 blo = mesh.min - h;
    const Vec3 bhi = mesh.max + h;
    for (int a = 0; a < 3; ++a) {
        const float da = axis(d, a);
        const float s = axis(c0, a);
        if (std::fabs(da) < 1e-9f) {
            if (s < axis(blo, a) || s > axis(bhi, a)) return false;
            continue;
        }
        const float ta = (axis(blo, a) - s) / da;
        const float tb = (axis(bhi, a) - s) / da;
        tmin = std::max(tmin, std::min(ta, tb));
        tmax = std::min(tmax, std::max(ta, tb));
        if (tmax < tmin) return false;
    }
    const Vec3 p0 = c0 + d * tmin;
    const Vec3 p1 = c0 + d * tmax;
    qlo = vmin(p0, p1) - h;
    qhi = vmax(p0, p1) + h;
    return boxes_overlap(qlo, qhi, mesh.min, mesh.max);
}

void sweep_triangle(Vec3 a, Vec3 b, Vec3 c, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                    TraceHit& hit) {
    if (is_ray(half))
        ray_triangle(sim_triangle(a, b, c), index, c0, c1 - c0, hit);
    else
        box_triangle(a, b, c, index, half, c0, c1, skin, hit);
}

void sweep_sim_mesh(const SimMesh& mesh, std::uint32_t index, Vec3 half, Vec3 c0, Vec3 c1, float skin,
                    TraceHit& hit) {
    // The root of its tree, on its way while the query box is found.
    if (!mesh.bvh.empty()) prefetch_node(mesh.bvh.data());
    Vec3 qlo, qhi;
    if (!mesh_query_box(mesh, half, c0, c1, skin, hit.fraction, qlo, qhi)) return;
    const Vec3 d = c1 - c0;
    const bool ray = is_ray(half);
    if (!mesh.bvh.empty() && !ray) {
        box_tree(mesh, index, half, c0, c1, skin, qlo, qhi, hit);
        return;
    }
    std::array<std::int32_t, 3> lo{}, hi{};
    if (mesh.grid) {
        lo = mesh_grid_cell(mesh, *mesh.grid, qlo);
        hi = mesh_grid_cell(mesh, *mesh.grid, qhi);
    }
    if (!mesh.bvh.empty()) {
        ray_tree(mesh, index, c0, d, qlo, qhi, lo, hit);
        return;
    }

    const SimTriangle* tris = mesh.triangles.data();
    const Vec3* verts = mesh.vertices.data();
    const std::uint32_t* idx = mesh.indices.data();
    auto test = [&](std::uint32_t ti) {
        const SimTriangle& t = tris[ti];
        if (!t.valid || !boxes_overlap(t.lo, t.hi, qlo, qhi)) return;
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

bool instance_local(const SimInstance& in, Vec3 half, Vec3 c0, Vec3 c1, float skin, LocalSweep& out) {
    if (!in.mesh) return false;
    const Vec3 s = in.scale;
    if (!finite(s)) return false;
    const float smin = std::min({s.x, s.y, s.z});
    if (!(smin > 0.0f)) return false;
    const Quat inv = conjugate(in.rot);
    out.c0 = div(rotate(inv, c0 - in.pos), s);
    out.c1 = div(rotate(inv, c1 - in.pos), s);
    out.half = Vec3{};
    if (half.x != 0.0f || half.y != 0.0f || half.z != 0.0f) {
        const Vec3 cx = vabs(rotate(inv, {1, 0, 0}));
        const Vec3 cy = vabs(rotate(inv, {0, 1, 0}));
        const Vec3 cz = vabs(rotate(inv, {0, 0, 1}));
        out.half = div(cx * half.x + cy * half.y + cz * half.z, s);
    }
    out.skin = skin / smin;
    return true;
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
            LocalSweep l;
            if (!instance_local(in, half, c0, c1, skin, l)) return;
            // The local hit starts at the world hit's fraction, with no normal,
            // no collider and not start-solid; fractions mean the same in both frames.
            TraceHit local;
            local.fraction = hit.fraction;
            sweep_sim_mesh(*in.mesh, index, l.half, l.c0, l.c1, l.skin, local);
            if (local.start_solid) {
                // Whatever the world hit held before.
                hit.start_solid = true;
                hit.fraction = 0.0f;
                hit.collider = index;
                if (local.normal)
                    hit.normal = normal_to_world(in.rot, in.scale, *local.normal);
                else
                    hit.normal.reset();
                return;
            }
            if (local.fraction < hit.fraction) {
                hit.fraction = local.fraction;
                if (local.normal)
                    hit.normal = normal_to_world(in.rot, in.scale, *local.normal);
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
