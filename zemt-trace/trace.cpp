#include "zemt-trace/trace.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "zemt-trace/ray_tree.hpp"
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
    bool pass_flagged = true;  // shootthrough (rays) or playerthrough (boxes) colliders are passed
    std::uint64_t* offered = nullptr;  // counts the colliders given to the box test, when set (boxes only)

    float operator()(std::uint32_t i) const {
        if constexpr (!Ray) {
            if (offered) ++*offered;
        }
        // The box tests first, on the packed boxes: copies have the same boxes.
        const Aabb& b = boxes[i];
        // Dropped only when its box lies wholly outside the query box on an
        // axis; a box that touches the query box goes on to the sweep.
        if (b.hi.x < qlo.x || b.lo.x > qhi.x || b.hi.y < qlo.y || b.lo.y > qhi.y || b.hi.z < qlo.z ||
            b.lo.z > qhi.z)
            return hit.fraction;
        const SimCollider& c = lookup_collider(world, i);
        if (!collider_passes(world, c) || c.water) return hit.fraction;
        if (pass_flagged && (Ray ? c.shootthrough : c.playerthrough)) return hit.fraction;
        sweep_collider(c, i, half, c0, c1, skin, hit);
        return hit.fraction;
    }

    // Look-ahead for colliders the walk visits soon, so that their records
    // are on their way while those before them are swept: `box` fetches the
    // box, `record` (once the box is likely here) the collider record of one
    // the box test lets through, `near` (once that is likely here) what its
    // sweep reads first (the mesh, or the planes). None changes anything a
    // trace reads.
    void box(std::uint32_t i) const { __builtin_prefetch(&boxes[i]); }
    bool meets(std::uint32_t i) const {
        const Aabb& b = boxes[i];
        return !(b.hi.x < qlo.x || b.lo.x > qhi.x || b.hi.y < qlo.y || b.lo.y > qhi.y || b.hi.z < qlo.z ||
                 b.lo.z > qhi.z);
    }
    void record(std::uint32_t i) const {
        if (!meets(i)) return;
        const SimShared& s = *world.shared;
        __builtin_prefetch(&s.slots[i]);
        const char* c = reinterpret_cast<const char*>(&s.colliders[i]);
        for (std::size_t b = 0; b < sizeof(SimCollider); b += 64) __builtin_prefetch(c + b);
        __builtin_prefetch(c + sizeof(SimCollider) - 1);
    }
    void near(std::uint32_t i) const {
        if (!meets(i)) return;
        const SimCollider& c = lookup_collider(world, i);
        const SimMesh* m = nullptr;
        if (const auto* ms = std::get_if<SimMeshShape>(&c.shape))
            m = ms->mesh.get();
        else if (const auto* in = std::get_if<SimInstance>(&c.shape))
            m = in->mesh.get();
        else if (const auto* ps = std::get_if<SimPlanes>(&c.shape); ps && !ps->planes.empty())
            __builtin_prefetch(ps->planes.data());
        if (!m) return;
        const char* mb = reinterpret_cast<const char*>(m);
        for (std::size_t o = 0; o < sizeof(SimMesh); o += 64) __builtin_prefetch(mb + o);
    }
};

// How the walk of one grid goes for a move: the cell range of the query box,
// the main axis, and whether it marches slab by slab along that axis (in the
// direction of the move) or visits the whole range.
struct GridPlan {
    std::array<std::int32_t, 3> lo{}, hi{};
    int m = 0;
    bool march = false;
    std::int32_t first = 0, last = 0, step = 1;
};

GridPlan plan_grid(const SimGrid& g, Vec3 d, Vec3 qlo, Vec3 qhi) {
    GridPlan p;
    p.lo = grid_cell_of(g, qlo);
    p.hi = grid_cell_of(g, qhi);
    if (std::fabs(d.y) > std::fabs(d.x)) p.m = 1;
    if (std::fabs(d.z) > std::fabs(axis(d, p.m))) p.m = 2;
    const float dm = axis(d, p.m);
    p.march = std::fabs(dm) >= g.cell && p.hi[p.m] - p.lo[p.m] + 1 >= 3;
    p.step = dm >= 0.0f ? 1 : -1;
    p.first = p.step > 0 ? p.lo[p.m] : p.hi[p.m];
    p.last = p.step > 0 ? p.hi[p.m] : p.lo[p.m];
    return p;
}

// Slab s of a marching walk: false when the move passes it over; else the
// fractions t0, t1 at which the box enters and leaves it and the cells r0..r1
// of the slab that the walk visits.
bool plan_slab(const SimGrid& g, const GridPlan& p, Vec3 c0, Vec3 d, Vec3 h, std::int32_t s, float& t0, float& t1,
               std::array<std::int32_t, 3>& r0, std::array<std::int32_t, 3>& r1) {
    const int m = p.m;
    const float dm = axis(d, m), om = axis(g.origin, m), hm = axis(h, m), cm = axis(c0, m);
    const float slab_lo = om + static_cast<float>(s) * g.cell;
    const float slab_hi = om + static_cast<float>(s + 1) * g.cell;
    const float ta = (slab_lo - hm - cm) / dm;
    const float tb = (slab_hi + hm - cm) / dm;
    t0 = std::max(std::min(ta, tb), 0.0f);
    t1 = std::min(std::max(ta, tb), 1.0f);
    if (t0 > t1) return false;
    const std::int32_t counts[3] = {g.nx, g.ny, g.nz};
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
    return true;
}

// Visits the entries of the cells in order (z outermost, then y, then x),
// up to 64 at a time: `ahead` is told of all of them (their boxes, then
// their records) before the first is visited, and of each next one (near)
// before the one before it.
template <typename V, typename A>
inline void visit_cells(const SimGrid& g, std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1,
                        std::int32_t z0, std::int32_t z1, const V& visit, const A& ahead, float& best) {
    const std::size_t nx = static_cast<std::size_t>(g.nx), ny = static_cast<std::size_t>(g.ny);
    const std::uint32_t* starts = g.starts.data();
    const std::uint32_t* entries = g.entries.data();
    constexpr std::size_t run = 64;
    std::uint32_t queue[run];
    std::size_t queued = 0;
    auto flush = [&] {
        for (std::size_t j = 0; j < queued; ++j) ahead.box(queue[j]);
        for (std::size_t j = 0; j < queued; ++j) ahead.record(queue[j]);
        for (std::size_t j = 0; j < queued; ++j) {
            if (j + 1 < queued) ahead.near(queue[j + 1]);
            best = visit(queue[j]);
        }
        queued = 0;
    };
    for (std::int32_t z = z0; z <= z1; ++z)
        for (std::int32_t y = y0; y <= y1; ++y) {
            const std::size_t row = nx * (static_cast<std::size_t>(y) + ny * static_cast<std::size_t>(z));
            for (std::int32_t x = x0; x <= x1; ++x) {
                const std::size_t cell = row + static_cast<std::size_t>(x);
                const std::uint32_t end = starts[cell + 1];
                for (std::uint32_t k = starts[cell]; k < end; ++k) {
                    if (queued == run) flush();
                    queue[queued++] = entries[k];
                }
            }
        }
    flush();
}

// One grid's walk. A short move, or one whose range spans fewer than three
// cells along its main axis, visits the whole cell range; a longer one marches
// the slabs of the main axis in the direction of the move and ends at the
// first slab the move enters only after the best hit so far.
template <typename V, typename A>
void walk_grid(const SimGrid& g, Vec3 c0, Vec3 d, Vec3 h, Vec3 qlo, Vec3 qhi, const V& visit, const A& ahead,
               float best) {
    if (g.empty()) return;
    const GridPlan p = plan_grid(g, d, qlo, qhi);
    if (!p.march) {
        visit_cells(g, p.lo[0], p.hi[0], p.lo[1], p.hi[1], p.lo[2], p.hi[2], visit, ahead, best);
        return;
    }
    for (std::int32_t s = p.first;; s += p.step) {
        float t0, t1;
        std::array<std::int32_t, 3> r0, r1;
        if (plan_slab(g, p, c0, d, h, s, t0, t1, r0, r1)) {
            if (best < t0) return;  // no later slab can hold a nearer hit
            visit_cells(g, r0[0], r1[0], r0[1], r1[1], r0[2], r1[2], visit, ahead, best);
        }
        if (s == p.last) break;
    }
}

// Visits, in ascending order, the colliders of a box list whose boxes meet
// the query box (bounds included), and every unboxed one.
template <typename V>
void visit_boxed(const RayWorld::BoxList& list, Vec3 qlo, Vec3 qhi, const V& visit) {
    std::vector<std::uint32_t> met(list.unboxed.begin(), list.unboxed.end());
    if (!list.nodes.empty())
        walk_bvh8(
            list.nodes.data(), [&](const Bvh8Node& node) { return overlap_children(node, qlo, qhi); },
            [&](std::uint32_t first, std::uint32_t count) {
                for (std::uint32_t k = first; k < first + count; ++k) met.push_back(list.items[k]);
            });
    std::sort(met.begin(), met.end());
    for (std::uint32_t i : met) visit(i);
}

template <bool Ray>
void run(const SimWorld& world, Vec3 half, Vec3 c0, Vec3 c1, float skin, Vec3 h, Vec3 qlo, Vec3 qhi, Walk walk,
         TraceHit& hit, bool pass_flagged = true, std::uint64_t* offered = nullptr) {
    const SimShared& s = *world.shared;
    if (s.boxes.size() != s.colliders.size() || s.slots.size() != s.colliders.size())
        missing_collider(s.colliders.size(), std::min(s.boxes.size(), s.slots.size()));
    const Visitor<Ray> visit{world, half, c0, c1, skin, qlo, qhi, hit, s.boxes.data(), pass_flagged, offered};
    const std::size_t n = s.colliders.size();
    bool grids;
    switch (walk) {
        case Walk::Grids: grids = true; break;
        case Walk::Everything: grids = false; break;
        default: grids = grids_pay_off(s.index, c0, c1, h, n); break;
    }
    // The visitor passes over a collider whose box misses the query box, so
    // the box lists give the same visits, in the same (ascending) order; a
    // query box with a coordinate that is not a number misses no box, and
    // takes the lists one by one.
    const bool boxed = s.rays && !(std::isnan(qlo.x) || std::isnan(qlo.y) || std::isnan(qlo.z) ||
                                   std::isnan(qhi.x) || std::isnan(qhi.y) || std::isnan(qhi.z));
    if (!grids) {
        if (boxed && s.rays->all_boxes.built)
            visit_boxed(s.rays->all_boxes, qlo, qhi, visit);
        else
            for (std::size_t i = 0; i < n; ++i) visit(static_cast<std::uint32_t>(i));
        return;
    }
    if (boxed && s.rays->everywhere_boxes.built)
        visit_boxed(s.rays->everywhere_boxes, qlo, qhi, visit);
    else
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
    walk_grid(s.index.fine, c0, d, h, qlo, qhi, once, visit, hit.fraction);
    walk_grid(s.index.coarse, c0, d, h, qlo, qhi, once, visit, hit.fraction);
}

// ---------------------------------------------------------------------------
// Rays through the world's tree
//
// The tree finds every collider the walk of the grids could take the hit
// from, nearest first, and keeps all that are met at the nearest fraction F.
// Which of them the walk reports follows from the order it first visits them
// in: before any of them the hit lies beyond F, so the first visited takes
// it; after it, a plane set at F takes it from a higher collider index,
// while a mesh or an instance needs a strictly smaller fraction. So the
// result is the lowest plane set at F, unless the first visited is a mesh or
// instance of a still lower index. The order of first visits is computed
// from the grids for just those colliders. Where the walk's outcome depends
// on more than that (a start inside, F = 0, a tie inside one mesh whose
// order moves with the hit's fraction, a collider whose first visit lies in a
// slab the walk may have ended before), the walk itself is run.

inline bool outside_box(const Aabb& b, Vec3 qlo, Vec3 qhi) {
    return b.hi.x < qlo.x || b.lo.x > qhi.x || b.hi.y < qlo.y || b.lo.y > qhi.y || b.hi.z < qlo.z || b.lo.z > qhi.z;
}

enum class Kind : std::uint8_t { Planes = 0, Mesh = 1, Instance = 2 };

// A collider met at the nearest fraction so far: its entering plane, or one
// of its triangles.
struct Tie {
    std::uint32_t collider;
    std::uint32_t part;
    Kind kind;
    Tie() {}  // unset: a walk reads only the ties it has set
    Tie(std::uint32_t c, std::uint32_t p, Kind k) : collider(c), part(p), kind(k) {}
};
constexpr int max_ties = 16;

struct RayWalk {
    const SimWorld& world;
    const SimShared& s;
    Vec3 c0, c1, d, qlo, qhi;
    bool pass_shootthrough = true;
    float best = 1.0f;
    std::array<Tie, max_ties> ties;  // the first n are set
    int n = 0;
    bool overflow = false;
    bool undecided = false;

    // A constructor, so that the ties are not cleared for every ray.
    RayWalk(const SimWorld& w, const SimShared& sh, Vec3 a, Vec3 b, Vec3 dd, Vec3 lo, Vec3 hi, bool pass)
        : world(w), s(sh), c0(a), c1(b), d(dd), qlo(lo), qhi(hi), pass_shootthrough(pass) {}

    void offer(float t, Tie tie) {
        // A hit needs a fraction below the one the walk starts from.
        if (!(t < 1.0f)) return;
        if (t < best) {
            best = t;
            n = 0;
            overflow = false;
        }
        if (n < max_ties)
            ties[n++] = tie;
        else
            overflow = true;
    }

    void stop() {
        undecided = true;
        best = -1.0f;
    }

    // Every triangle the ray meets: the candidates of the mesh's sweep are
    // checked for the nearest ones alone, once the walk is done. (A mesh
    // tested apart has corners that are not finite, and so bounds that are
    // the zero box: there the candidates from a hit at fraction 1, which hold
    // those of every later one, turn most rays away at once.)
    void mesh(const SimMesh& m, Vec3 a, Vec3 b, std::uint32_t i, Kind kind, bool apart) {
        Vec3 mlo, mhi;
        if (apart && !mesh_query_box(m, {}, a, b, 0.0f, 1.0f, mlo, mhi)) return;
        mesh_ray_walk(m, a, b - a, best, [&](std::uint32_t tn, float t) {
            const SimTriangle& tri = m.triangles[tn];
            if (!apart || boxes_overlap(tri.lo, tri.hi, mlo, mhi)) offer(t, {i, tn, kind});
        });
    }

    // The visitor's drops: the query box, the filter, water and (unless the
    // ray hits them) shootthrough.
    const SimCollider* admitted(std::uint32_t i) const {
        if (outside_box(s.boxes[i], qlo, qhi)) return nullptr;
        const SimCollider& c = lookup_collider(world, i);
        if (!collider_passes(world, c) || c.water || (pass_shootthrough && c.shootthrough)) return nullptr;
        return &c;
    }
    bool admits(std::uint32_t i) const { return admitted(i) != nullptr; }

    void collider(std::uint32_t i, bool apart = false) {
        const SimCollider* cp = admitted(i);
        if (!cp) return;
        const SimCollider& c = *cp;
        switch (c.shape.index()) {
            case 0: {
                const auto& planes = std::get<SimPlanes>(c.shape).planes;
                if (planes.empty()) return stop();  // solid wherever its box is met
                const Clip k = clip_planes(planes, {}, c0, c1, 0.0f);
                if (k.kind == Clip::Inside) return stop();
                if (k.kind == Clip::Outside && k.enter < k.leave && k.enter > -1.0f && k.enter <= best)
                    offer(k.enter, {i, k.enter_plane, Kind::Planes});
                return;
            }
            case 1: {
                const auto& m = std::get<SimMeshShape>(c.shape).mesh;
                if (m) mesh(*m, c0, c1, i, Kind::Mesh, apart);
                return;
            }
            case 2: {
                const SimInstance& in = std::get<SimInstance>(c.shape);
                LocalSweep l;
                if (instance_local(in, {}, c0, c1, 0.0f, l)) mesh(*in.mesh, l.c0, l.c1, i, Kind::Instance, apart);
                return;
            }
            default:
                return;
        }
    }
};

// Where the walk of the grids first visits a collider: the phase (0 the
// everywhere list or the pass over every collider, 1 the fine grid, 2 the
// coarse grid), the slab in walk order, the cell (z, y, x) and the index.
struct Rank {
    std::array<std::uint32_t, 5> at{};
    std::uint32_t index = 0;
    bool operator<(const Rank& o) const { return at != o.at ? at < o.at : index < o.index; }
};
enum class Visit : std::uint8_t { Yes, No, Unknown };

struct RankWalk {
    const SimShared& s;
    bool grids;
    Vec3 c0, d, h, qlo, qhi;
    GridPlan plans[2];

    RankWalk(const SimShared& sh, bool g, Vec3 a, Vec3 dd, Vec3 hh, Vec3 lo, Vec3 hi)
        : s(sh), grids(g), c0(a), d(dd), h(hh), qlo(lo), qhi(hi) {
        if (!s.index.fine.empty()) plans[0] = plan_grid(s.index.fine, d, qlo, qhi);
        if (!s.index.coarse.empty()) plans[1] = plan_grid(s.index.coarse, d, qlo, qhi);
    }

    // The first visit of collider i, given that the walk ends with the hit
    // at fraction f: a slab entered at or before f is surely walked, one
    // entered after it maybe not.
    Visit first(std::uint32_t i, float f, Rank& r) const {
        r = {};
        r.index = i;
        const Home home = s.rays->home[i];
        if (!grids || home == Home::Everywhere) return Visit::Yes;
        const SimGrid& g = home == Home::Fine ? s.index.fine : s.index.coarse;
        const GridPlan& p = plans[home == Home::Fine ? 0 : 1];
        r.at[0] = home == Home::Fine ? 1 : 2;
        const SimCollider& c = s.colliders[i];
        auto a = grid_cell_of(g, c.lo);
        auto b = grid_cell_of(g, c.hi);
        for (int k = 0; k < 3; ++k)
            if (b[k] < a[k]) std::swap(a[k], b[k]);
        auto meet = [&](const std::array<std::int32_t, 3>& lo, const std::array<std::int32_t, 3>& hi) {
            for (int k = 0; k < 3; ++k)
                if (std::max(a[k], lo[k]) > std::min(b[k], hi[k])) return false;
            r.at[2] = static_cast<std::uint32_t>(std::max(a[2], lo[2]));
            r.at[3] = static_cast<std::uint32_t>(std::max(a[1], lo[1]));
            r.at[4] = static_cast<std::uint32_t>(std::max(a[0], lo[0]));
            return true;
        };
        if (!p.march) return meet(p.lo, p.hi) ? Visit::Yes : Visit::No;
        // The walk's slabs that hold cells of the collider, in walk order.
        // Slabs are entered in walk order, so when this one is entered no
        // later than f, so was every slab before it, and the walk (which
        // ends only at a slab entered after its hit) got here.
        const int m = p.m;
        const std::int32_t from = p.step > 0 ? std::max(p.first, a[m]) : std::min(p.first, b[m]);
        const std::int32_t to = p.step > 0 ? std::min(p.last, b[m]) : std::max(p.last, a[m]);
        if (p.step > 0 ? from > to : from < to) return Visit::No;
        for (std::int32_t s0 = from;; s0 += p.step) {
            float t0, t1;
            std::array<std::int32_t, 3> r0, r1;
            if (plan_slab(g, p, c0, d, h, s0, t0, t1, r0, r1)) {
                if (f < t0) return Visit::Unknown;
                if (meet(r0, r1)) {
                    r.at[1] = static_cast<std::uint32_t>((s0 - p.first) * p.step);
                    return Visit::Yes;
                }
            }
            if (s0 == to) break;
        }
        return Visit::No;
    }
};

struct RayAnswer {
    bool decided = false;
    TraceHit hit;
};

// The ray's answer from the world's tree, when it can give the walk's own.
// `reach` is segment_reach(c0, c1 - c0).
template <bool Wide>
[[gnu::always_inline]] inline RayAnswer ray_by_tree(const SimWorld& world, const Vec3& c0, const Vec3& c1,
                                                     const Vec3& qlo, const Vec3& qhi, bool pass_shootthrough,
                                                     float reach) {
    RayAnswer out;
    const SimShared& s = *world.shared;
    const RayWorld& rw = *s.rays;
    const Vec3 d = c1 - c0;
    RayWalk walk{world, s, c0, c1, d, qlo, qhi, pass_shootthrough};
    // The colliders tested by every ray, found by their boxes as in
    // blocked_by_tree: one whose box misses the query box is dropped by the
    // visitor anyway, and the ties met are ranked once all are walked, so
    // the order they are met in does not matter.
    for (std::uint32_t i : rw.always_unboxed) {
        walk.collider(i, true);
        if (walk.undecided) return out;
    }
    if (!rw.always_nodes.empty()) {
        walk_bvh8(
            rw.always_nodes.data(),
            [&](const Bvh8Node& n) { return walk.undecided ? 0 : overlap_children(n, qlo, qhi); },
            [&](std::uint32_t first, std::uint32_t count) {
                for (std::uint32_t k = first; k < first + count && !walk.undecided; ++k)
                    walk.collider(rw.always_items[k], true);
            });
        if (walk.undecided) return out;
    }
    if (!rw.nodes.empty()) {
        const RayNodes nodes(c0, d, tree_pad(rw.reach, reach));
        const PacketRay pr(c0, d);
        walk_ray_bvh8<Wide>(rw.nodes.data(), nodes, walk.best, [&](std::uint32_t first, std::uint32_t count) __attribute__((always_inline)) {
            if (count & collider_leaf) {
                for (std::uint32_t k = first; k < first + (count & ~collider_leaf); ++k) walk.collider(rw.items[k]);
                return;
            }
            const WorldPacket& p = rw.packets[first];
            f4 t;
            int lanes = packet_hits(p, pr, walk.best, t);
            while (lanes) {
                const int l = __builtin_ctz(static_cast<unsigned>(lanes));
                lanes &= lanes - 1;
                if (t[l] <= walk.best && walk.admits(p.collider[l])) walk.offer(t[l], {p.collider[l], p.number[l], Kind::Mesh});
            }
        }, [&](std::uint32_t first, std::uint32_t count) __attribute__((always_inline)) {
            if (!(count & collider_leaf)) prefetch_packet(&rw.packets[first]);
        });
    }
    if (walk.undecided || walk.overflow) return out;
    if (walk.n == 0) {
        out.decided = true;
        return out;
    }
    const float F = walk.best;
    if (!(F > 0.0f)) return out;

    // The colliders met at F, each with its ties.
    std::sort(walk.ties.begin(), walk.ties.begin() + walk.n, [](const Tie& a, const Tie& b) {
        return a.collider != b.collider ? a.collider < b.collider : a.part < b.part;
    });
    struct Met {
        std::uint32_t collider;
        Kind kind;
        int first, count;
        Rank rank;
    };
    std::array<Met, max_ties> met;
    int n_met = 0;
    const bool grids = grids_pay_off(s.index, c0, c1, splat(1.0f), s.colliders.size());
    const RankWalk ranks(s, grids, c0, d, splat(1.0f), qlo, qhi);
    for (int k = 0; k < walk.n;) {
        const Tie& t = walk.ties[k];
        int e = k + 1;
        while (e < walk.n && walk.ties[e].collider == t.collider) ++e;
        Met mt{t.collider, t.kind, k, e - k, {}};
        k = e;
        const Visit v = ranks.first(mt.collider, F, mt.rank);
        if (v == Visit::Unknown) return out;
        if (v == Visit::No) continue;
        if (mt.kind != Kind::Planes) {
            // Each tied triangle is a candidate of the mesh's sweep from any
            // hit at F or beyond.
            const SimCollider& c = lookup_collider(world, mt.collider);
            const SimMesh* m;
            LocalSweep l{c0, c1, {}, 0.0f};
            if (mt.kind == Kind::Mesh) {
                m = std::get<SimMeshShape>(c.shape).mesh.get();
            } else {
                const SimInstance& in = std::get<SimInstance>(c.shape);
                instance_local(in, {}, c0, c1, 0.0f, l);
                m = in.mesh.get();
            }
            Vec3 flo, fhi;
            if (!mesh_query_box(*m, {}, l.c0, l.c1, 0.0f, F, flo, fhi)) return out;
            for (int j = mt.first; j < mt.first + mt.count; ++j) {
                const SimTriangle& tri = m->triangles[walk.ties[j].part];
                if (!boxes_overlap(tri.lo, tri.hi, flo, fhi)) return out;
            }
        }
        met[n_met++] = mt;
    }
    if (n_met == 0) return out;

    const Met* lowest_planes = nullptr;
    const Met* first_met = &met[0];
    for (int k = 0; k < n_met; ++k) {
        if (met[k].kind == Kind::Planes && (!lowest_planes || met[k].collider < lowest_planes->collider))
            lowest_planes = &met[k];
        if (met[k].rank < first_met->rank) first_met = &met[k];
    }
    const Met* w = lowest_planes;
    if (first_met->kind != Kind::Planes && (!lowest_planes || first_met->collider < lowest_planes->collider))
        w = first_met;

    const SimCollider& c = lookup_collider(world, w->collider);
    out.hit.fraction = F;
    out.hit.collider = w->collider;
    if (w->kind == Kind::Planes) {
        out.hit.normal = std::get<SimPlanes>(c.shape).planes[walk.ties[w->first].part].normal;
        out.decided = true;
        return out;
    }
    const SimMesh* m;
    LocalSweep l{c0, c1, {}, 0.0f};
    const SimInstance* in = nullptr;
    if (w->kind == Kind::Mesh) {
        m = std::get<SimMeshShape>(c.shape).mesh.get();
    } else {
        in = &std::get<SimInstance>(c.shape);
        instance_local(*in, {}, c0, c1, 0.0f, l);
        m = in->mesh.get();
    }
    // A tie inside the mesh goes to the triangle its candidate walk meets
    // first; with a grid that walk starts at the cell of the query box's low
    // corner, which moves with the hit's fraction at the visit unless it is
    // the same from F to 1.
    std::uint32_t tn = walk.ties[w->first].part;
    if (w->count > 1) {
        std::array<std::int32_t, 3> cell_lo{};
        if (m->grid) {
            Vec3 alo, ahi, blo, bhi;
            mesh_query_box(*m, {}, l.c0, l.c1, 0.0f, F, alo, ahi);
            if (!mesh_query_box(*m, {}, l.c0, l.c1, 0.0f, 1.0f, blo, bhi)) return out;
            cell_lo = mesh_grid_cell(*m, *m->grid, alo);
            if (cell_lo != mesh_grid_cell(*m, *m->grid, blo)) return out;
        }
        auto rank = [&](std::uint32_t t) -> std::uint64_t {
            if (!m->grid) return t;
            const auto cell = mesh_grid_cell(*m, *m->grid, m->triangles[t].lo);
            const auto at = [&](int a) { return static_cast<std::uint64_t>(std::max(cell[a], cell_lo[a])); };
            return (at(2) << 48) | (at(1) << 40) | (at(0) << 32) | t;
        };
        for (int j = w->first + 1; j < w->first + w->count; ++j)
            if (rank(walk.ties[j].part) < rank(tn)) tn = walk.ties[j].part;
    }
    const Vec3 local = facing_normal(m->triangles[tn], l.c1 - l.c0);
    out.hit.normal = in ? normal_to_world(in->rot, in->scale, local) : local;
    out.decided = true;
    return out;
}

// ---------------------------------------------------------------------------
// Whether a ray is blocked at all
//
// The walk of the grids ends with a hit exactly when one of its sweeps sets
// the hit's normal, and a normal once set stays: a ray's sweep lowers the
// fraction only with a normal, and a plane set it starts inside sets one
// too. The one exception is a plane set without planes, which sets the
// fraction to 0 and no normal and so may hide every hit after it; a ray
// that meets one is left to the full trace. Until the first hit the fraction
// stays 1, so the walk passes over no slab and sweeps each collider it
// visits just as a fresh hit would. The ray is therefore blocked exactly
// when some collider the walk visits gives a normal when swept on its own.
// The tree names every collider that could (its walk is the one above
// before any hit, which takes the hit from nowhere else), so, once no plane
// set without planes meets the query box, the first of them that gives a
// normal and that the walk of the grids visits ends the query.

enum class Blocked : std::uint8_t { No, Yes, Unknown };

struct AnyWalk {
    const SimWorld& world;
    const SimShared& s;
    Vec3 c0, c1, d, qlo, qhi;
    bool pass_shootthrough = true;
    float best = 1.0f;  // 1 while the walk goes on, -1 once it has its answer
    Blocked answer = Blocked::No;
    // While the colliders every ray tests are walked, a blocker is only
    // noted: a plane set without planes among them (met later) still makes
    // the answer unknown, since the walk of the grids may visit it first.
    bool holding = false;
    bool held = false;
    std::optional<RankWalk> ranks;
    // Mesh colliders already swept without a hit, met again through their
    // other triangles.
    std::array<std::uint32_t, 8> cleared;
    unsigned at = 0;

    AnyWalk(const SimWorld& w, const SimShared& sh, Vec3 a, Vec3 b, Vec3 dd, Vec3 lo, Vec3 hi, bool pass)
        : world(w), s(sh), c0(a), c1(b), d(dd), qlo(lo), qhi(hi), pass_shootthrough(pass) {
        cleared.fill(0xFFFFFFFFu);
    }

    void finish(Blocked b) {
        answer = b;
        best = -1.0f;
    }

    // The visitor's drops, as in RayWalk.
    const SimCollider* admitted(std::uint32_t i) const {
        if (outside_box(s.boxes[i], qlo, qhi)) return nullptr;
        const SimCollider& c = lookup_collider(world, i);
        if (!collider_passes(world, c) || c.water || (pass_shootthrough && c.shootthrough)) return nullptr;
        return &c;
    }

    // True when collider i (admitted) cannot block the ray.
    bool check(std::uint32_t i, const SimCollider& c) {
        if (c.shape.index() == 0 && std::get<SimPlanes>(c.shape).planes.empty()) {
            finish(Blocked::Unknown);
            return false;
        }
        TraceHit fresh;
        sweep_collider(c, i, {}, c0, c1, 0.0f, fresh);
        if (!fresh.normal) return true;
        if (!ranks) {
            const bool grids = grids_pay_off(s.index, c0, c1, splat(1.0f), s.colliders.size());
            ranks.emplace(s, grids, c0, d, splat(1.0f), qlo, qhi);
        }
        Rank r;
        const Visit v = ranks->first(i, 1.0f, r);
        if (v == Visit::No) return true;
        if (v == Visit::Yes && holding)
            held = true;
        else
            finish(v == Visit::Yes ? Blocked::Yes : Blocked::Unknown);
        return false;
    }

    void collider(std::uint32_t i) {
        if (best < 0.0f) return;
        const SimCollider* c = admitted(i);
        if (!c) return;
        if (!held)
            check(i, *c);
        else if (c->shape.index() == 0 && std::get<SimPlanes>(c->shape).planes.empty())
            finish(Blocked::Unknown);
    }

    // A triangle of mesh collider i in the tree met at t.
    void triangle(std::uint32_t i, float t) {
        if (!(t < 1.0f) || best < 0.0f) return;
        for (std::uint32_t r : cleared)
            if (r == i) return;
        const SimCollider* c = admitted(i);
        if (c && check(i, *c)) cleared[at++ & 7u] = i;
    }
};

template <bool Wide>
[[gnu::always_inline]] inline Blocked blocked_by_tree(const SimWorld& world, const Vec3& c0, const Vec3& c1,
                                                      const Vec3& qlo, const Vec3& qhi, bool pass_shootthrough,
                                                      float reach) {
    const SimShared& s = *world.shared;
    const RayWorld& rw = *s.rays;
    const Vec3 d = c1 - c0;
    AnyWalk walk{world, s, c0, c1, d, qlo, qhi, pass_shootthrough};
    // The colliders tested by every ray, found by their boxes (one whose box
    // misses the query box is passed over by the walk of the grids too), all
    // of them before any answer: the plane sets without planes are among
    // them.
    walk.holding = true;
    for (std::uint32_t i : rw.always_unboxed) {
        walk.collider(i);
        if (walk.best < 0.0f) return walk.answer;
    }
    if (!rw.always_nodes.empty()) {
        walk_bvh8(
            rw.always_nodes.data(),
            [&](const Bvh8Node& n) { return walk.best < 0.0f ? 0 : overlap_children(n, qlo, qhi); },
            [&](std::uint32_t first, std::uint32_t count) {
                for (std::uint32_t k = first; k < first + count; ++k) walk.collider(rw.always_items[k]);
            });
        if (walk.best < 0.0f) return walk.answer;
    }
    if (walk.held) return Blocked::Yes;
    walk.holding = false;
    if (!rw.nodes.empty()) {
        const RayNodes nodes(c0, d, tree_pad(rw.reach, reach));
        const PacketRay pr(c0, d);
        walk_ray_bvh8<Wide>(rw.nodes.data(), nodes, walk.best, [&](std::uint32_t first, std::uint32_t count) __attribute__((always_inline)) {
            if (count & collider_leaf) {
                for (std::uint32_t k = first; k < first + (count & ~collider_leaf); ++k) walk.collider(rw.items[k]);
                return;
            }
            const WorldPacket& p = rw.packets[first];
            f4 t;
            int lanes = packet_hits(p, pr, walk.best, t);
            while (lanes) {
                const int l = __builtin_ctz(static_cast<unsigned>(lanes));
                lanes &= lanes - 1;
                if (t[l] <= walk.best) walk.triangle(p.collider[l], t[l]);
            }
        }, [&](std::uint32_t first, std::uint32_t count) __attribute__((always_inline)) {
            if (!(count & collider_leaf)) prefetch_packet(&rw.packets[first]);
        });
    }
    return walk.answer;
}

Blocked blocked_by_tree_plain(const SimWorld& world, const Vec3& c0, const Vec3& c1, const Vec3& qlo,
                              const Vec3& qhi, bool pass_shootthrough, float reach) {
    return blocked_by_tree<false>(world, c0, c1, qlo, qhi, pass_shootthrough, reach);
}

RayAnswer ray_by_tree_plain(const SimWorld& world, const Vec3& c0, const Vec3& c1, const Vec3& qlo, const Vec3& qhi,
                            bool pass_shootthrough, float reach) {
    return ray_by_tree<false>(world, c0, c1, qlo, qhi, pass_shootthrough, reach);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same walk built for AVX2, its node tests eight children at once, for
// machines that have it.
[[gnu::target("avx2")]] RayAnswer ray_by_tree_avx2(const SimWorld& world, const Vec3& c0, const Vec3& c1,
                                                   const Vec3& qlo, const Vec3& qhi, bool pass_shootthrough,
                                                   float reach) {
    return ray_by_tree<true>(world, c0, c1, qlo, qhi, pass_shootthrough, reach);
}
[[gnu::target("avx2")]] Blocked blocked_by_tree_avx2(const SimWorld& world, const Vec3& c0, const Vec3& c1,
                                                     const Vec3& qlo, const Vec3& qhi, bool pass_shootthrough,
                                                     float reach) {
    return blocked_by_tree<true>(world, c0, c1, qlo, qhi, pass_shootthrough, reach);
}
const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif

// Coordinates beyond this keep a ray on the walk of the grids.
constexpr float tree_ray_limit = 67108864.0f;  // 2^26

}  // namespace

TraceHit trace_box(const SimWorld& world, Vec3 half, Vec3 start, Vec3 end, float skin, Walk walk,
                   std::uint64_t* offered) {
    const Vec3 c0 = start + Vec3{0.0f, half.y, 0.0f};
    const Vec3 c1 = end + Vec3{0.0f, half.y, 0.0f};
    const Vec3 h = half + splat(skin + 1.0f);
    const Vec3 qlo = vmin(c0, c1) - h;
    const Vec3 qhi = vmax(c0, c1) + h;
    TraceHit hit;
    run<false>(world, half, c0, c1, skin, h, qlo, qhi, walk, hit, true, offered);
    hit.end = start + (end - start) * hit.fraction;
    return hit;
}

namespace {

// A ray's segment and query box, as both ray queries set them up; false
// when the direction has no length.
struct RaySegment {
    Vec3 dir, end, d, qlo, qhi;
};

bool ray_segment(Vec3 origin, Vec3 direction, float length, RaySegment& r) {
    const float inv = 1.0f / std::sqrt(dot(direction, direction));
    if (!(std::isfinite(inv) && inv > 0.0f)) return false;
    r.dir = direction * inv;
    if (r.dir.x == 0.0f && r.dir.y == 0.0f && r.dir.z == 0.0f) return false;
    r.end = origin + r.dir * length;
    r.d = r.end - origin;
    const Vec3 h = splat(1.0f);
    // vmin and vmax of the ends, without the library calls: the number of a
    // pair with a NaN, else the smaller (larger). Of two zeros of either
    // sign either will do, since h is added.
    auto lower = [](float a, float b) { return a < b ? a : (b < a || !std::isnan(b) ? b : a); };
    auto upper = [](float a, float b) { return a > b ? a : (b > a || !std::isnan(b) ? b : a); };
    const Vec3 e = r.end;
    r.qlo = Vec3{lower(origin.x, e.x), lower(origin.y, e.y), lower(origin.z, e.z)} - h;
    r.qhi = Vec3{upper(origin.x, e.x), upper(origin.y, e.y), upper(origin.z, e.z)} + h;
    return true;
}

// Whether the ray may take the walk through the world's tree; `reach` is
// set to segment_reach when it may.
bool tree_takes(const SimShared& s, Vec3 origin, const RaySegment& r, float& reach) {
    return s.rays && s.rays->home.size() == s.colliders.size() && s.boxes.size() == s.colliders.size() &&
           s.slots.size() == s.colliders.size() && finite(r.qlo) && finite(r.qhi) &&
           (reach = segment_reach(origin, r.d)) <= tree_ray_limit;
}

}  // namespace

std::optional<RayHit> trace_ray(const SimWorld& world, Vec3 origin, Vec3 direction, float length, Walk walk,
                                RayPass pass) {
    const bool pass_shootthrough = pass == RayPass::Shootthrough;
    RaySegment seg;
    if (!ray_segment(origin, direction, length, seg)) return std::nullopt;
    const Vec3 end = seg.end, d = seg.d, qlo = seg.qlo, qhi = seg.qhi;
    const Vec3 h = splat(1.0f);
    // The answer read straight from where it was found (not copied first).
    auto answer = [&](const TraceHit& hit) -> std::optional<RayHit> {
        if (!hit.normal) return std::nullopt;
        RayHit r;
        r.collider = hit.collider;
        r.point = origin + d * hit.fraction;
        r.normal = *hit.normal;
        r.distance = length * hit.fraction;
        return r;
    };
    const SimShared& s = *world.shared;
    float reach = 0.0f;
    if (walk == Walk::Auto && tree_takes(s, origin, seg, reach)) {
#if defined(__x86_64__) && defined(__GNUC__)
        const RayAnswer a = has_avx2 ? ray_by_tree_avx2(world, origin, end, qlo, qhi, pass_shootthrough, reach)
                                     : ray_by_tree_plain(world, origin, end, qlo, qhi, pass_shootthrough, reach);
#else
        const RayAnswer a = ray_by_tree_plain(world, origin, end, qlo, qhi, pass_shootthrough, reach);
#endif
        if (a.decided) return answer(a.hit);
    }
    TraceHit hit;
    run<true>(world, Vec3{}, origin, end, 0.0f, h, qlo, qhi, walk, hit, pass_shootthrough);
    return answer(hit);
}

bool ray_blocked(const SimWorld& world, Vec3 origin, Vec3 direction, float length, RayPass pass) {
    RaySegment seg;
    if (!ray_segment(origin, direction, length, seg)) return false;
    const SimShared& s = *world.shared;
    float reach = 0.0f;
    if (tree_takes(s, origin, seg, reach)) {
        const bool pass_shootthrough = pass == RayPass::Shootthrough;
#if defined(__x86_64__) && defined(__GNUC__)
        const Blocked b =
            has_avx2 ? blocked_by_tree_avx2(world, origin, seg.end, seg.qlo, seg.qhi, pass_shootthrough, reach)
                     : blocked_by_tree_plain(world, origin, seg.end, seg.qlo, seg.qhi, pass_shootthrough, reach);
#else
        const Blocked b = blocked_by_tree_plain(world, origin, seg.end, seg.qlo, seg.qhi, pass_shootthrough, reach);
#endif
        if (b != Blocked::Unknown) return b == Blocked::Yes;
    }
    return trace_ray(world, origin, direction, length, Walk::Auto, pass).has_value();
}

}  // namespace zemt::trace
