#include "zemt-trace/index.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/pool.hpp"
#include "zemt-trace/bvh.hpp"
#include "zemt-trace/sweep.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::trace {

namespace {

std::int32_t cell_count(float extent, float cell) {
    const double n = std::ceil(static_cast<double>(extent) / static_cast<double>(cell)) + 1.0;
    if (!(n >= 1.0) || n > 2147483647.0) return 1;
    return static_cast<std::int32_t>(n);
}

std::array<std::int32_t, 3> counts_for(Vec3 extent, float cell) {
    return {cell_count(extent.x, cell), cell_count(extent.y, cell), cell_count(extent.z, cell)};
}

std::int64_t product(const std::array<std::int32_t, 3>& n) {
    return static_cast<std::int64_t>(n[0]) * n[1] * n[2];
}

bool box_finite(const SimCollider& c) { return finite(c.lo) && finite(c.hi); }

// The box that a plane set's own axis planes close (a plane whose normal has
// one component, of either sign): nothing that the clipper meets lies outside
// it. None when an axis is left open.
std::optional<Aabb> axis_closed_box(std::span<const Plane> planes) {
    const float inf = std::numeric_limits<float>::infinity();
    float lower[3] = {-inf, -inf, -inf}, upper[3] = {inf, inf, inf};
    for (const Plane& p : planes) {
        int a = -1, nonzero = 0;
        for (int k = 0; k < 3; ++k)
            if (axis(p.normal, k) != 0.0f) {
                ++nonzero;
                a = k;
            }
        if (nonzero != 1) continue;
        const float n = axis(p.normal, a);
        const float b = p.distance / n;
        if (!std::isfinite(n) || !std::isfinite(b)) continue;
        if (n > 0.0f)
            upper[a] = std::min(upper[a], b);
        else
            lower[a] = std::max(lower[a], b);
    }
    Aabb box;
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(lower[k]) || !std::isfinite(upper[k])) return std::nullopt;
        axis_ref(box.lo, k) = std::min(lower[k], upper[k]);
        axis_ref(box.hi, k) = std::max(lower[k], upper[k]);
    }
    return box;
}

constexpr float ray_room_limit = 67108864.0f;  // 2^26 units

// The box of every point at which a ray's clip against a plane set can report
// a hit or a start inside, for a plane set its axis planes do not close (the
// polytopes of curved patches, turned brushes); none when no such box can be
// shown to hold them.
//
// A reported point x is not inside every plane exactly: each plane's depths at
// the ends of the ray and the entering and leaving fractions are rounded, so
// n.x - d <= eta for every plane, with eta below 6.0003 u |n|_1 r + 3.0001 u |d|
// (u = 2^-24, r the largest coordinate magnitude of the ray's ends). For any
// planes i, j, k and weights w >= 0 with sum w n = e (e an axis, either sign)
// up to a residual q, e.x = sum w n.x + q.x <= sum w (d + eta) + |q| |x|: a
// bound that no rounding of the search for w weakens, since it is computed
// from the weights as they are (in double, with the evaluation's own error
// added). Any triple with weights that are not negative gives a bound that
// holds, so which triples are tried shapes only how tight the box is; nearly
// parallel triples are kept (they give large weights and so loose bounds,
// never wrong ones). The box takes on each side the least bound found (see
// turned_planes_room for the triples tried). The part of eta that grows
// with r is bounded by ray_share r, which the tree's pad (0.5 + 1e-5 r and
// more) covers; a bound that needs more is not used, and a set left without a
// bound on some side is tested by every ray.
constexpr std::size_t turned_room_planes = 64;
constexpr std::size_t first_room_planes = 12;
constexpr double ray_share = 2.5e-6;
constexpr double tree_ray_reach = 67108864.0;  // the reach beyond which rays keep to the grids

struct RoomPlane {
    double n[3];
    double slack;  // d plus the part of eta that does not grow with the ray
    double ray;    // the part that does, per unit of r
};

// Lowers bound[a][side] (side 0 bounds +x_a, side 1 bounds -x_a; only the
// sides whose bit a * 2 + side is set in `want`) by the bound of every
// triple of the first `count` planes whose weights are not negative. `cr`
// holds the cross products of the planes' normals, m by m.
void triple_bounds(std::span<const RoomPlane> ps, std::span<const std::array<double, 3>> cr, std::size_t count,
                   unsigned want, double bound[3][2]) {
    const std::size_t m = ps.size();
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
            for (std::size_t k = j + 1; k < count; ++k) {
                const double* cjk = cr[j * m + k].data();
                const double* cki = cr[k * m + i].data();
                const double* cij = cr[i * m + j].data();
                const double det = ps[i].n[0] * cjk[0] + ps[i].n[1] * cjk[1] + ps[i].n[2] * cjk[2];
                if (!(std::fabs(det) > 0.0)) continue;
                const double inv = 1.0 / det;
                const RoomPlane* at[3] = {&ps[i], &ps[j], &ps[k]};
                for (int a = 0; a < 3; ++a) {
                    double w[3] = {cjk[a] * inv, cki[a] * inv, cij[a] * inv};
                    // Weights for +axis when none is negative, for -axis when
                    // none is positive; rounding crumbs become 0 (the residual
                    // takes them in).
                    int side;
                    if (w[0] > -1e-12 && w[1] > -1e-12 && w[2] > -1e-12)
                        side = 0;
                    else if (w[0] < 1e-12 && w[1] < 1e-12 && w[2] < 1e-12)
                        side = 1;
                    else
                        continue;
                    if (!(want & (1u << (a * 2 + side)))) continue;
                    const double sign = side == 0 ? 1.0 : -1.0;
                    double ray = 0.0, sum = 0.0, size = 0.0;
                    for (int t = 0; t < 3; ++t) {
                        w[t] = std::fabs(w[t]) < 1e-12 ? 0.0 : w[t] * sign;
                        ray += w[t] * at[t]->ray;
                        sum += w[t] * at[t]->slack;
                        size += std::fabs(w[t] * at[t]->slack);
                    }
                    if (!(ray * (1.0 + 1e-9) <= ray_share) || !(sum < bound[a][side])) continue;
                    double residual = 0.0;
                    for (int c = 0; c < 3; ++c) {
                        double q = c == a ? sign : 0.0, mag = 1.0;
                        for (int t = 0; t < 3; ++t) {
                            q -= w[t] * at[t]->n[c];
                            mag += std::fabs(w[t] * at[t]->n[c]);
                        }
                        residual += std::fabs(q) + 1e-15 * mag;
                    }
                    if (!(residual <= 1e-9)) continue;
                    const double b = sum + 1e-15 * size + residual * 2.0 * tree_ray_reach;
                    if (b < bound[a][side]) bound[a][side] = b;
                }
            }
}

// `lo`, `hi` (the collider's box) only guide the search: the triples of the
// first planes (where a polytope's face and box planes stand, its bevels
// after them) are tried first, and every triple only for the sides where
// those give no bound within a unit or so of the box.
std::optional<Aabb> turned_planes_room(std::span<const Plane> planes, Vec3 lo, Vec3 hi) {
    const std::size_t m = planes.size();
    if (m < 3 || m > turned_room_planes) return std::nullopt;
    std::vector<RoomPlane> ps(m);
    for (std::size_t i = 0; i < m; ++i) {
        const Plane& pl = planes[i];
        const double n[3] = {pl.normal.x, pl.normal.y, pl.normal.z};
        const double d = pl.distance;
        double s = 0.0;
        for (int a = 0; a < 3; ++a) {
            if (!std::isfinite(n[a]) || std::fabs(n[a]) > 2.0) return std::nullopt;
            ps[i].n[a] = n[a];
            s += std::fabs(n[a]);
        }
        if (!std::isfinite(d) || std::fabs(d) > 1099511627776.0) return std::nullopt;  // 2^40
        ps[i].slack = d + 2.5e-7 * std::fabs(d) + 1e-30;
        ps[i].ray = 5e-7 * s;
    }
    std::vector<std::array<double, 3>> cr(m * m);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j) {
            const double* a = ps[i].n;
            const double* b = ps[j].n;
            cr[i * m + j] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        }
    const double inf = std::numeric_limits<double>::infinity();
    double bound[3][2] = {{inf, inf}, {inf, inf}, {inf, inf}};
    unsigned missing = 0x3Fu;
    if (m > first_room_planes) {
        triple_bounds(ps, cr, first_room_planes, missing, bound);
        const double blo[3] = {lo.x, lo.y, lo.z}, bhi[3] = {hi.x, hi.y, hi.z};
        double reach = 0.0, extent = 0.0;
        for (int a = 0; a < 3; ++a) {
            reach = std::max({reach, std::fabs(blo[a]), std::fabs(bhi[a])});
            extent = std::max(extent, bhi[a] - blo[a]);
        }
        const double near = 1.0 + 1e-4 * (reach + extent);
        for (int a = 0; a < 3; ++a) {
            // Comparisons false for a box that is not finite: those sides
            // stay missing.
            if (bound[a][0] <= bhi[a] + near) missing &= ~(1u << (a * 2));
            if (bound[a][1] <= -blo[a] + near) missing &= ~(1u << (a * 2 + 1));
        }
    }
    if (missing) triple_bounds(ps, cr, m, missing, bound);
    Aabb box;
    for (int a = 0; a < 3; ++a) {
        const double rlo = -bound[a][1], rhi = bound[a][0];
        if (!(std::isfinite(rlo) && std::isfinite(rhi) && rlo <= rhi)) return std::nullopt;
        if (!(std::fabs(rlo) <= ray_room_limit && std::fabs(rhi) <= ray_room_limit)) return std::nullopt;
        float flo = static_cast<float>(rlo), fhi = static_cast<float>(rhi);
        if (static_cast<double>(flo) > rlo) flo = std::nextafter(flo, -std::numeric_limits<float>::infinity());
        if (static_cast<double>(fhi) < rhi) fhi = std::nextafter(fhi, std::numeric_limits<float>::infinity());
        axis_ref(box.lo, a) = flo;
        axis_ref(box.hi, a) = fhi;
    }
    return box;
}

// Where a ray can hit collider c: its room, none when it is tested by every
// ray, or `never` set when no ray hits it whatever it is switched to.
std::optional<Aabb> ray_room(const SimCollider& c, bool& never) {
    never = false;
    switch (c.shape.index()) {
        case 0: {
            const auto& planes = std::get<SimPlanes>(c.shape).planes;
            if (planes.empty()) return std::nullopt;  // solid wherever its box is met
            if (auto box = axis_closed_box(planes)) return box;
            return turned_planes_room(planes, c.lo, c.hi);
        }
        case 1: {
            const auto& m = std::get<SimMeshShape>(c.shape).mesh;
            if (!m || (m->bvh.empty() && m->loose.empty())) {
                never = true;
                return std::nullopt;
            }
            if (!m->loose.empty()) return std::nullopt;
            return m->tree_box;
        }
        case 2: {
            const SimInstance& in = std::get<SimInstance>(c.shape);
            LocalSweep l;
            if (!instance_local(in, {}, {}, {}, 0.0f, l) || (in.mesh->bvh.empty() && in.mesh->loose.empty())) {
                never = true;
                return std::nullopt;
            }
            if (!in.mesh->loose.empty()) return std::nullopt;
            // The model's tree box placed by the pose, corner by corner.
            const Aabb& t = in.mesh->tree_box;
            Aabb box;
            for (int k = 0; k < 8; ++k) {
                const Vec3 local{k & 1 ? t.hi.x : t.lo.x, k & 2 ? t.hi.y : t.lo.y, k & 4 ? t.hi.z : t.lo.z};
                const Vec3 p = in.pos + rotate(in.rot, mul(in.scale, local));
                box.lo = k == 0 ? p : vmin(box.lo, p);
                box.hi = k == 0 ? p : vmax(box.hi, p);
            }
            if (!finite(box.lo) || !finite(box.hi)) return std::nullopt;
            return box;
        }
        default:
            never = true;
            return std::nullopt;
    }
}

namespace {

// The colliders of `ids` by their boxes: a tree over the boxes that are
// finite and not upside down, the others in a list.
RayWorld::BoxList box_list(std::span<const Aabb> all, std::span<const std::uint32_t> ids) {
    RayWorld::BoxList out;
    out.built = true;
    std::vector<Aabb> boxes;
    std::vector<std::uint32_t> boxed;
    for (std::uint32_t i : ids) {
        if (i >= all.size()) continue;
        const Aabb& b = all[i];
        if (finite(b.lo) && finite(b.hi) && b.lo.x <= b.hi.x && b.lo.y <= b.hi.y && b.lo.z <= b.hi.z) {
            boxes.push_back(b);
            boxed.push_back(i);
        } else {
            out.unboxed.push_back(i);
        }
    }
    Bvh8 t = build_bvh8(boxes, 4);
    out.nodes = std::move(t.nodes);
    out.items.reserve(t.order.size());
    for (std::uint32_t k : t.order) out.items.push_back(boxed[k]);
    return out;
}

}  // namespace

std::shared_ptr<const RayWorld> build_ray_world(const SimShared& s) {
    auto rw = std::make_shared<RayWorld>();
    const std::size_t n = s.colliders.size();
    rw->home.assign(n, Home::Everywhere);
    for (const SimGrid* g : {&s.index.fine, &s.index.coarse})
        for (std::uint32_t i : g->entries)
            if (i < n) rw->home[i] = g == &s.index.fine ? Home::Fine : Home::Coarse;
    std::vector<Aabb> tri_boxes, boxes;
    struct TriangleItem {
        const SimMesh* mesh;
        std::uint32_t number, collider;
    };
    std::vector<TriangleItem> tris;
    std::vector<std::uint32_t> ids;
    auto widen_reach = [&](const Aabb& b) {
        for (const float v : {b.lo.x, b.lo.y, b.lo.z, b.hi.x, b.hi.y, b.hi.z}) rw->reach = std::max(rw->reach, std::fabs(v));
    };
    // The rooms on the pool (a turned plane set's takes a search over its
    // plane triples), used in collider order.
    struct Room {
        std::optional<Aabb> box;
        bool never = false;
    };
    const std::vector<Room> rooms = platform::pool::map<Room>(
        n,
        [&](std::size_t i) {
            Room r;
            r.box = ray_room(s.colliders[i], r.never);
            return r;
        },
        64);
    for (std::size_t i = 0; i < n; ++i) {
        const SimCollider& c = s.colliders[i];
        if (rooms[i].never) continue;
        const std::optional<Aabb>& room = rooms[i].box;
        float magnitude = 0.0f;
        if (room)
            for (const float v : {room->lo.x, room->lo.y, room->lo.z, room->hi.x, room->hi.y, room->hi.z})
                magnitude = std::max(magnitude, std::fabs(v));
        // A room reaching beyond any level would widen every ray's pad: such
        // colliders are tested apart.
        if (!room || !(magnitude <= ray_room_limit)) {
            rw->always.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        widen_reach(*room);
        if (const auto* ms = std::get_if<SimMeshShape>(&c.shape)) {
            // The mesh's triangles go into the tree one by one.
            const SimMesh& m = *ms->mesh;
            for (const TrianglePacket& p : m.packets)
                for (int l = 0; l < 4; ++l) {
                    if (p.number[l] == no_triangle) continue;
                    const SimTriangle& t = m.triangles[p.number[l]];
                    tri_boxes.push_back({t.lo, t.hi});
                    tris.push_back({&m, p.number[l], static_cast<std::uint32_t>(i)});
                }
            continue;
        }
        boxes.push_back(*room);
        ids.push_back(static_cast<std::uint32_t>(i));
    }
    {
        std::vector<Aabb> always_boxes;
        std::vector<std::uint32_t> boxed;
        for (std::uint32_t i : rw->always) {
            const Aabb& b = s.boxes[i];
            if (finite(b.lo) && finite(b.hi) && b.lo.x <= b.hi.x && b.lo.y <= b.hi.y && b.lo.z <= b.hi.z) {
                always_boxes.push_back(b);
                boxed.push_back(i);
            } else {
                rw->always_unboxed.push_back(i);
            }
        }
        Bvh8 t = build_bvh8(always_boxes, 4);
        rw->always_nodes = std::move(t.nodes);
        for (std::uint32_t k : t.order) rw->always_items.push_back(boxed[k]);
    }
    Bvh8 tri_tree = build_bvh8(tri_boxes, 4);
    for (Bvh8Node& node : tri_tree.nodes)
        for (int c = 0; c < 8; ++c) {
            if (node.count[c] == 0) continue;
            WorldPacket p{};
            for (int l = 0; l < 4; ++l) {
                p.number[l] = no_triangle;
                p.collider[l] = 0;
            }
            for (std::uint32_t l = 0; l < node.count[c]; ++l) {
                const TriangleItem& it = tris[tri_tree.order[node.child[c] + l]];
                const SimTriangle& t = it.mesh->triangles[it.number];
                for (int a = 0; a < 3; ++a) {
                    p.a[a][l] = axis(t.a, a);
                    p.e1[a][l] = axis(t.e1, a);
                    p.e2[a][l] = axis(t.e2, a);
                }
                p.number[l] = it.number;
                p.collider[l] = it.collider;
            }
            node.child[c] = static_cast<std::uint32_t>(rw->packets.size());
            rw->packets.push_back(p);
        }
    Bvh8 tree = build_bvh8(boxes, 2);
    for (Bvh8Node& node : tree.nodes)
        for (int c = 0; c < 8; ++c)
            if (node.count[c] != 0) node.count[c] |= collider_leaf;
    rw->items.reserve(tree.order.size());
    for (std::uint32_t k : tree.order) rw->items.push_back(ids[k]);
    rw->nodes = join_bvh8(std::move(tri_tree.nodes), std::move(tree.nodes));
    if (s.index.everywhere.size() > boxed_everywhere_min) {
        rw->everywhere_boxes = box_list(s.boxes, s.index.everywhere);
        std::vector<std::uint32_t> all(n);
        for (std::size_t i = 0; i < n; ++i) all[i] = static_cast<std::uint32_t>(i);
        rw->all_boxes = box_list(s.boxes, all);
    }
    return rw;
}

}  // namespace

std::array<std::int32_t, 3> grid_cell_of(const SimGrid& g, Vec3 p) {
    const std::int32_t n[3] = {g.nx, g.ny, g.nz};
    std::array<std::int32_t, 3> c;
    for (int a = 0; a < 3; ++a) c[a] = clamp_i32(floor_i32((axis(p, a) - axis(g.origin, a)) / g.cell), 0, n[a] - 1);
    return c;
}

std::vector<std::uint32_t> cell_starts(std::span<const std::uint32_t> counts) {
    std::vector<std::uint32_t> starts(counts.size() + 1);
    std::uint32_t run = 0;
    for (std::size_t c = 0; c < counts.size(); ++c) {
        starts[c] = run;
        run += counts[c];
    }
    starts[counts.size()] = run;
    return starts;
}

SimGrid fill_sim_grid(std::span<const SimCollider> colliders, std::span<const std::uint32_t> list, Vec3 origin,
                      Vec3 extent, float cell, std::int64_t entry_limit) {
    SimGrid g;
    g.origin = origin;
    g.cell = cell;
    const auto n = counts_for(extent, cell);
    g.nx = n[0];
    g.ny = n[1];
    g.nz = n[2];
    const std::size_t cells = static_cast<std::size_t>(product(n));
    std::vector<std::uint32_t> counts(cells, 0);
    struct Placed {
        std::uint32_t index;
        std::array<std::int32_t, 3> lo, hi;
    };
    std::vector<Placed> placed;
    placed.reserve(list.size());
    std::int64_t total = 0;
    for (std::uint32_t i : list) {
        if (i >= colliders.size()) continue;
        const SimCollider& c = colliders[i];
        auto a = grid_cell_of(g, c.lo);
        auto b = grid_cell_of(g, c.hi);
        // A box given upside down still covers the cells between its corners.
        for (int k = 0; k < 3; ++k)
            if (b[k] < a[k]) std::swap(a[k], b[k]);
        const std::int64_t covered = static_cast<std::int64_t>(b[0] - a[0] + 1) * (b[1] - a[1] + 1) * (b[2] - a[2] + 1);
        if (covered > max_collider_cells || covered > entry_limit - total) {
            g.unplaced.push_back(i);
            continue;
        }
        total += covered;
        placed.push_back({i, a, b});
        for (std::int32_t z = a[2]; z <= b[2]; ++z)
            for (std::int32_t y = a[1]; y <= b[1]; ++y)
                for (std::int32_t x = a[0]; x <= b[0]; ++x)
                    ++counts[static_cast<std::size_t>(x) + static_cast<std::size_t>(g.nx) * (y + static_cast<std::size_t>(g.ny) * z)];
    }
    g.starts = cell_starts(counts);
    const std::uint32_t run = g.starts.back();
    g.entries.resize(run);
    std::vector<std::uint32_t> at(g.starts.begin(), g.starts.end() - 1);
    for (const Placed& p : placed) {
        for (std::int32_t z = p.lo[2]; z <= p.hi[2]; ++z)
            for (std::int32_t y = p.lo[1]; y <= p.hi[1]; ++y)
                for (std::int32_t x = p.lo[0]; x <= p.hi[0]; ++x)
                    g.entries[at[static_cast<std::size_t>(x) + static_cast<std::size_t>(g.nx) * (y + static_cast<std::size_t>(g.ny) * z)]++] = p.index;
    }
    g.fill = static_cast<float>(static_cast<double>(run) / static_cast<double>(cells));
    return g;
}

SimGrid build_sim_grid(std::span<const SimCollider> colliders, std::span<const std::uint32_t> list,
                       float start_cell, float smallest_cell) {
    if (list.empty()) return {};
    Vec3 lo, hi;
    bool any = false;
    for (std::uint32_t i : list) {
        if (i >= colliders.size()) continue;
        const SimCollider& c = colliders[i];
        if (!any) {
            lo = c.lo;
            hi = c.hi;
            any = true;
        } else {
            lo = vmin(lo, c.lo);
            hi = vmax(hi, c.hi);
        }
    }
    if (!any) lo = hi = Vec3{};
    const Vec3 extent = hi - lo;
    float cell = start_cell;
    while (product(counts_for(extent, cell)) > max_grid_cells) cell *= 1.5f;
    SimGrid g = fill_sim_grid(colliders, list, lo, extent, cell);
    for (;;) {
        const float half = cell * 0.5f;
        if (half < smallest_cell) break;
        std::size_t nonempty = 0;
        for (std::size_t c = 0; c + 1 < g.starts.size(); ++c) nonempty += g.starts[c + 1] != g.starts[c];
        if (static_cast<double>(g.entries.size()) / static_cast<double>(std::max<std::size_t>(nonempty, 1)) <= 8.0)
            break;
        if (product(counts_for(extent, half)) > max_grid_cells) break;
        SimGrid finer = fill_sim_grid(colliders, list, lo, extent, half);
        if (finer.unplaced.size() > g.unplaced.size() + 64) break;
        g = std::move(finer);
        cell = half;
    }
    return g;
}

void build_sim_index(SimWorld& world) {
    SimShared& s = colliders_make_mut(world);
    s.index = {};
    std::vector<std::uint32_t> fine, coarse, everywhere;
    const std::size_t n = s.colliders.size();
    for (std::size_t i = 0; i < n; ++i) {
        const SimCollider& c = s.colliders[i];
        const auto idx = static_cast<std::uint32_t>(i);
        if (c.door || !box_finite(c)) {
            everywhere.push_back(idx);
            continue;
        }
        const Vec3 e = c.hi - c.lo;
        const float extent = std::max({e.x, e.y, e.z});
        if (extent <= 4096.0f)
            fine.push_back(idx);
        else if (extent <= 65536.0f)
            coarse.push_back(idx);
        else
            everywhere.push_back(idx);
    }
    s.index.fine = build_sim_grid(s.colliders, fine, 256.0f, 64.0f);
    s.index.coarse = build_sim_grid(s.colliders, coarse, 4096.0f, 4096.0f);
    everywhere.insert(everywhere.end(), s.index.fine.unplaced.begin(), s.index.fine.unplaced.end());
    everywhere.insert(everywhere.end(), s.index.coarse.unplaced.begin(), s.index.coarse.unplaced.end());
    s.index.fine.unplaced.clear();
    s.index.coarse.unplaced.clear();
    std::sort(everywhere.begin(), everywhere.end());
    everywhere.erase(std::unique(everywhere.begin(), everywhere.end()), everywhere.end());
    s.index.everywhere = std::move(everywhere);

    s.boxes.resize(n);
    for (std::size_t i = 0; i < n; ++i) s.boxes[i] = {s.colliders[i].lo, s.colliders[i].hi};
    s.slots.assign(n, no_slot);
    s.water_list.clear();
    for (std::size_t i = 0; i < n; ++i)
        if (s.colliders[i].water) s.water_list.push_back(static_cast<std::uint32_t>(i));
    world.copies.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const SimCollider& c = s.colliders[i];
        if (c.breakable || c.door) {
            s.slots[i] = static_cast<std::uint32_t>(world.copies.size());
            world.copies.push_back(c);
        }
    }
    s.rays = build_ray_world(s);
}

bool grids_pay_off(const SimIndex& index, Vec3 start, Vec3 end, Vec3 half, std::size_t colliders) {
    if (index.fine.empty() && index.coarse.empty()) return false;
    const Vec3 span = vabs(end - start) + half * 2.0f;
    double cost = 6.0 * static_cast<double>(index.everywhere.size());
    for (const SimGrid* g : {&index.fine, &index.coarse}) {
        if (g->empty()) continue;
        double a[3];
        for (int k = 0; k < 3; ++k) a[k] = static_cast<double>(axis(span, k)) / g->cell + 1.0;
        std::sort(a, a + 3);
        const double m = a[2], p = a[1], q = a[0];
        cost += (6.0 * g->fill + 0.5) * m * (1.0 + p / m) * (1.0 + q / m);
    }
    return cost < static_cast<double>(colliders);
}

}  // namespace zemt::trace
