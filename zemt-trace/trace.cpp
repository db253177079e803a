#include "zemt-trace/trace.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "zemt-trace/vec.hpp"

namespace zemt::trace {

namespace {

// Filters one candidate and sweeps it; returns the hit's current fraction.
template <bool Ray>
struct Visitor {
    const SimWorld& world;
    Vec3 half, c0, c1;
    float skin;
    Vec3 qlo, qhi;
    TraceHit& hit;

    const Aabb* boxes;

    float operator()(std::uint32_t i) const {
        // The box tests first, on the packed boxes: copies have the same boxes.
        const Aabb& b = boxes[i];
        // Dropped only when its box lies wholly outside the query box on an
        // axis; a box that touches the query box goes on to the sweep.
        if (b.hi.x < qlo.x || b.lo.x > qhi.x || b.hi.y < qlo.y || b.lo.y > qhi.y || b.hi.z < qlo.z ||
            b.lo.z > qhi.z)
            return hit.fraction;
        const SimCollider& c = lookup_collider(world, i);
        if (!collider_passes(world, c) || c.water) return hit.fraction;
        if (Ray ? c.shootthrough : c.playerthrough) return hit.fraction;
        sweep_collider(c, i, half, c0, c1, skin, hit);
        return hit.fraction;
    }
};

template <typename V>
inline void visit_cells(const SimGrid& g, std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1,
                        std::int32_t z0, std::int32_t z1, const V& visit, float& best) {
    const std::size_t nx = static_cast<std::size_t>(g.nx), ny = static_cast<std::size_t>(g.ny);
    const std::uint32_t* starts = g.starts.data();
    const std::uint32_t* entries = g.entries.data();
    for (std::int32_t z = z0; z <= z1; ++z)
        for (std::int32_t y = y0; y <= y1; ++y) {
            const std::size_t row = nx * (static_cast<std::size_t>(y) + ny * static_cast<std::size_t>(z));
            for (std::int32_t x = x0; x <= x1; ++x) {
                const std::size_t cell = row + static_cast<std::size_t>(x);
                const std::uint32_t end = starts[cell + 1];
                for (std::uint32_t k = starts[cell]; k < end; ++k) best = visit(entries[k]);
            }
        }
}

// One grid's walk. A short move, or one whose range spans fewer than three
// cells along its main axis, visits the whole cell range; a longer one marches
// the slabs of the main axis in the direction of the move and ends at the
// first slab the move enters only after the best hit so far.
template <typename V>
void walk_grid(const SimGrid& g, Vec3 c0, Vec3 d, Vec3 h, Vec3 qlo, Vec3 qhi, const V& visit, float best) {
    if (g.empty()) return;
    auto lo = grid_cell_of(g, qlo);
    auto hi = grid_cell_of(g, qhi);
    int m = 0;
    if (std::fabs(d.y) > std::fabs(d.x)) m = 1;
    if (std::fabs(d.z) > std::fabs(axis(d, m))) m = 2;
    const float dm = axis(d, m);
    if (!(std::fabs(dm) >= g.cell) || hi[m] - lo[m] + 1 < 3) {
        visit_cells(g, lo[0], hi[0], lo[1], hi[1], lo[2], hi[2], visit, best);
        return;
    }
    const std::int32_t counts[3] = {g.nx, g.ny, g.nz};
    const float om = axis(g.origin, m), hm = axis(h, m), cm = axis(c0, m);
    const int step = dm >= 0.0f ? 1 : -1;
    const std::int32_t first = step > 0 ? lo[m] : hi[m];
    const std::int32_t last = step > 0 ? hi[m] : lo[m];
    for (std::int32_t s = first;; s += step) {
        const float slab_lo = om + static_cast<float>(s) * g.cell;
        const float slab_hi = om + static_cast<float>(s + 1) * g.cell;
        const float ta = (slab_lo - hm - cm) / dm;
        const float tb = (slab_hi + hm - cm) / dm;
        const float t0 = std::max(std::min(ta, tb), 0.0f);
        const float t1 = std::min(std::max(ta, tb), 1.0f);
        if (!(t0 > t1)) {
            if (best < t0) return;  // no later slab can hold a nearer hit
            std::int32_t r0[3], r1[3];
            r0[m] = r1[m] = s;
            for (int o = 0; o < 3; ++o) {
                if (o == m) continue;
                const float p0 = axis(c0, o) + axis(d, o) * t0;
                const float p1 = axis(c0, o) + axis(d, o) * t1;
                const float mn = std::min(p0, p1) - axis(h, o);
                const float mx = std::max(p0, p1) + axis(h, o);
                const float oo = axis(g.origin, o);
                r0[o] = clamp_i32(floor_i32((mn - oo) / g.cell), 0, counts[o] - 1);
                r1[o] = clamp_i32(floor_i32((mx - oo) / g.cell), 0, counts[o] - 1);
            }
            visit_cells(g, r0[0], r1[0], r0[1], r1[1], r0[2], r1[2], visit, best);
        }
        if (s == last) break;
    }
}

template <bool Ray>
void run(const SimWorld& world, Vec3 half, Vec3 c0, Vec3 c1, float skin, Vec3 h, Vec3 qlo, Vec3 qhi, Walk walk,
         TraceHit& hit) {
    const SimShared& s = *world.shared;
    if (s.boxes.size() != s.colliders.size() || s.slots.size() != s.colliders.size())
        missing_collider(s.colliders.size(), std::min(s.boxes.size(), s.slots.size()));
    const Visitor<Ray> visit{world, half, c0, c1, skin, qlo, qhi, hit, s.boxes.data()};
    const std::size_t n = s.colliders.size();
    bool grids;
    switch (walk) {
        case Walk::Grids: grids = true; break;
        case Walk::Everything: grids = false; break;
        default: grids = grids_pay_off(s.index, c0, c1, h, n); break;
    }
    if (!grids) {
        for (std::size_t i = 0; i < n; ++i) visit(static_cast<std::uint32_t>(i));
        return;
    }
    for (std::uint32_t i : s.index.everywhere) visit(i);
    // A collider listed in neighbouring cells is met again and again along a
    // walk. Before any start inside a collider, sweeping one of the last few
    // again cannot move the hit (it lost, or tied and kept its place, against
    // a hit at least as near as the one it already lost to), so those are
    // skipped; once a box has started inside, an instance takes the hit back
    // whatever it holds, so every visit is swept as the walk meets it. A ray
    // never starts inside a mesh or an instance, so its repeats never count.
    std::array<std::uint32_t, 8> recent;
    recent.fill(0xFFFFFFFFu);
    unsigned at = 0;
    auto once = [&](std::uint32_t i) {
        if (Ray || !hit.start_solid) {
            for (std::uint32_t r : recent)
                if (r == i) return hit.fraction;
            recent[at++ & 7u] = i;
        }
        return visit(i);
    };
    const Vec3 d = c1 - c0;
    walk_grid(s.index.fine, c0, d, h, qlo, qhi, once, hit.fraction);
    walk_grid(s.index.coarse, c0, d, h, qlo, qhi, once, hit.fraction);
}

}  // namespace

TraceHit trace_box(const SimWorld& world, Vec3 half, Vec3 start, Vec3 end, float skin, Walk walk) {
    const Vec3 c0 = start + Vec3{0.0f, half.y, 0.0f};
    const Vec3 c1 = end + Vec3{0.0f, half.y, 0.0f};
    const Vec3 h = half + splat(skin + 1.0f);
    const Vec3 qlo = vmin(c0, c1) - h;
    const Vec3 qhi = vmax(c0, c1) + h;
    TraceHit hit;
    run<false>(world, half, c0, c1, skin, h, qlo, qhi, walk, hit);
    hit.end = start + (end - start) * hit.fraction;
    return hit;
}

std::optional<RayHit> trace_ray(const SimWorld& world, Vec3 origin, Vec3 direction, float length, Walk walk) {
    const float inv = 1.0f / std::sqrt(dot(direction, direction));
    if (!(std::isfinite(inv) && inv > 0.0f)) return std::nullopt;
    const Vec3 dir = direction * inv;
    if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f) return std::nullopt;
    const Vec3 end = origin + dir * length;
    const Vec3 d = end - origin;
    const Vec3 h = splat(1.0f);
    const Vec3 qlo = vmin(origin, end) - h;
    const Vec3 qhi = vmax(origin, end) + h;
    TraceHit hit;
    run<true>(world, Vec3{}, origin, end, 0.0f, h, qlo, qhi, walk, hit);
    if (!hit.normal) return std::nullopt;
    RayHit r;
    r.collider = hit.collider;
    r.point = origin + d * hit.fraction;
    r.normal = *hit.normal;
    r.distance = length * hit.fraction;
    return r;
}

}  // namespace zemt::trace
