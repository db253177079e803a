#include "zemt-trace/world.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-trace/index.hpp"
#include "zemt-trace/polytope.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::trace {

void missing_collider(std::size_t i, std::size_t n) {
    throw std::logic_error(fmt::format("collider {} of {} does not exist", i, n));
}

const SimCollider& SimWorld::collider(std::uint32_t i) const {
    const SimShared& s = *shared;
    const std::size_t n = s.colliders.size();
    if (i >= n || i >= s.slots.size()) missing_collider(i, n);
    const std::uint32_t slot = s.slots[i];
    if (slot == no_slot) return s.colliders[i];
    if (slot >= copies.size()) missing_collider(i, n);
    return copies[slot];
}

// ---------------------------------------------------------------------------
// Meshes

std::array<std::int32_t, 3> mesh_grid_cell(const SimMesh& mesh, const MeshGrid& grid, Vec3 p) {
    std::array<std::int32_t, 3> c;
    for (int a = 0; a < 3; ++a) {
        const std::int32_t r = grid.counts[a];
        c[a] = clamp_i32(floor_i32((axis(p, a) - axis(mesh.min, a)) * axis(grid.inv_cell, a)), 0, r - 1);
    }
    return c;
}

namespace {

}  // namespace

TrianglePacket empty_packet() {
    TrianglePacket p{};
    const float inf = std::numeric_limits<float>::infinity();
    for (int l = 0; l < 4; ++l) {
        p.number[l] = no_triangle;
        for (int a = 0; a < 3; ++a) {
            p.lo[a][l] = inf;
            p.hi[a][l] = -inf;
        }
    }
    return p;
}

namespace {

// Corners beyond this magnitude keep a triangle out of the tree: its tests
// may round beyond any pad, so it is tested beside the tree.
constexpr float tree_reach_limit = 1099511627776.0f;  // 2^40

float magnitude(const Aabb& b) {
    return std::max({std::fabs(b.lo.x), std::fabs(b.lo.y), std::fabs(b.lo.z), std::fabs(b.hi.x), std::fabs(b.hi.y),
                     std::fabs(b.hi.z)});
}

void build_mesh_tree(SimMesh& m) {
    std::vector<Aabb> boxes;
    std::vector<std::uint32_t> numbers;
    for (std::size_t t = 0; t < m.triangles.size(); ++t) {
        const SimTriangle& tr = m.triangles[t];
        if (!tr.valid || tr.n2 < 1e-12f) continue;  // never hit by a ray
        const Aabb box{tr.lo, tr.hi};
        if (!finite(tr.lo) || !finite(tr.hi) || !std::isfinite(tr.n2) || !(magnitude(box) <= tree_reach_limit)) {
            m.loose.push_back(static_cast<std::uint32_t>(t));
            continue;
        }
        boxes.push_back(box);
        numbers.push_back(static_cast<std::uint32_t>(t));
    }
    if (boxes.empty()) return;
    Bvh8 tree = build_bvh8(boxes, 4);
    m.tree_box = boxes[0];
    for (const Aabb& b : boxes) {
        m.tree_box.lo = vmin(m.tree_box.lo, b.lo);
        m.tree_box.hi = vmax(m.tree_box.hi, b.hi);
    }
    m.reach = magnitude(m.tree_box);
    // One packet per leaf, lanes in leaf order.
    for (Bvh8Node& n : tree.nodes) {
        for (int c = 0; c < 8; ++c) {
            if (n.count[c] == 0) continue;
            TrianglePacket p = empty_packet();
            for (std::uint32_t l = 0; l < n.count[c]; ++l) {
                const std::uint32_t t = numbers[tree.order[n.child[c] + l]];
                const SimTriangle& tr = m.triangles[t];
                for (int a = 0; a < 3; ++a) {
                    p.a[a][l] = axis(tr.a, a);
                    p.e1[a][l] = axis(tr.e1, a);
                    p.e2[a][l] = axis(tr.e2, a);
                    p.lo[a][l] = axis(tr.lo, a);
                    p.hi[a][l] = axis(tr.hi, a);
                }
                p.number[l] = t;
            }
            n.child[c] = static_cast<std::uint32_t>(m.packets.size());
            m.packets.push_back(p);
        }
    }
    m.bvh = std::move(tree.nodes);
}

}  // namespace

SimTriangle sim_triangle(Vec3 a, Vec3 b, Vec3 c) {
    SimTriangle t;
    t.a = a;
    t.e1 = b - a;
    t.e2 = c - a;
    t.lo = vmin(vmin(a, b), c);
    t.hi = vmax(vmax(a, b), c);
    const Vec3 n = cross(a - c, b - a);
    t.n2 = length_sq(n);
    t.unit = n / std::sqrt(t.n2);
    t.valid = true;
    return t;
}

namespace {

// The arrays a box sweep through a mesh's tree reads (nodes, packets,
// indices, vertices), each copied anew one right after the other once all
// else is built, so that they lie side by side and a sweep touches few pages.
void pack_sweep_arrays(SimMesh& m) {
    std::vector<Bvh8Node> nodes(m.bvh.begin(), m.bvh.end());
    std::vector<TrianglePacket> packets(m.packets.begin(), m.packets.end());
    std::vector<std::uint32_t> indices(m.indices.begin(), m.indices.end());
    std::vector<Vec3> vertices(m.vertices.begin(), m.vertices.end());
    m.bvh.swap(nodes);
    m.packets.swap(packets);
    m.indices.swap(indices);
    m.vertices.swap(vertices);
}

SimMesh build_unpacked(std::vector<Vec3> vertices, std::vector<std::uint32_t> indices) {
    SimMesh m;
    m.vertices = std::move(vertices);
    m.indices = std::move(indices);
    if (!m.vertices.empty()) {
        // A not-a-number coordinate is passed over; an infinite one makes the box the zero box.
        Vec3 lo = m.vertices[0], hi = m.vertices[0];
        for (const Vec3& v : m.vertices) {
            lo = vmin(lo, v);
            hi = vmax(hi, v);
        }
        if (finite(lo) && finite(hi)) {
            m.min = lo;
            m.max = hi;
        }
    }
    const std::size_t tri_count = m.indices.size() / 3;
    const std::size_t nv = m.vertices.size();
    m.triangles.resize(tri_count);
    for (std::size_t t = 0; t < tri_count; ++t) {
        SimTriangle& tr = m.triangles[t];
        const std::uint32_t i0 = m.indices[3 * t], i1 = m.indices[3 * t + 1], i2 = m.indices[3 * t + 2];
        if (i0 >= nv || i1 >= nv || i2 >= nv) continue;
        tr = sim_triangle(m.vertices[i0], m.vertices[i1], m.vertices[i2]);
    }
    build_mesh_tree(m);
    if (m.indices.size() < 384) return m;

    MeshGrid g;
    const double quarter = static_cast<double>(tri_count) * 0.25;
    std::int32_t r = static_cast<std::int32_t>(std::ceil(std::cbrt(quarter)));
    r = clamp_i32(r, 2, 16);
    g.counts = {r, r, r};
    const Vec3 ext = m.max - m.min;
    for (int a = 0; a < 3; ++a) axis_ref(g.inv_cell, a) = static_cast<float>(r) / std::fmax(axis(ext, a), 0.001f);
    const std::size_t cells = static_cast<std::size_t>(r) * r * r;
    std::vector<std::uint32_t> counts(cells, 0);
    std::vector<std::array<std::array<std::int32_t, 3>, 2>> ranges(tri_count);
    std::int64_t total = 0;
    for (std::size_t t = 0; t < tri_count; ++t) {
        const SimTriangle& tr = m.triangles[t];
        if (!tr.valid) {
            ranges[t] = {{{0, 0, 0}, {-1, -1, -1}}};
            continue;
        }
        ranges[t] = {mesh_grid_cell(m, g, tr.lo), mesh_grid_cell(m, g, tr.hi)};
        const auto& [lo, hi] = ranges[t];
        total += static_cast<std::int64_t>(hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1);
        // A mesh whose triangles would fill the grid past any sensible size
        // keeps no grid: its sweeps test every triangle, which is correct.
        if (total > max_mesh_grid_entries) return m;
        for (std::int32_t z = lo[2]; z <= hi[2]; ++z)
            for (std::int32_t y = lo[1]; y <= hi[1]; ++y)
                for (std::int32_t x = lo[0]; x <= hi[0]; ++x) ++counts[x + r * (y + r * z)];
    }
    g.starts = cell_starts(counts);
    const std::uint32_t run = g.starts.back();
    g.triangles.resize(run);
    std::vector<std::uint32_t> at(g.starts.begin(), g.starts.end() - 1);
    for (std::size_t t = 0; t < tri_count; ++t) {
        const auto& [lo, hi] = ranges[t];
        for (std::int32_t z = lo[2]; z <= hi[2]; ++z)
            for (std::int32_t y = lo[1]; y <= hi[1]; ++y)
                for (std::int32_t x = lo[0]; x <= hi[0]; ++x)
                    g.triangles[at[x + r * (y + r * z)]++] = static_cast<std::uint32_t>(t);
    }
    m.grid = std::move(g);
    return m;
}

}  // namespace

SimMesh build_sim_mesh(std::vector<Vec3> vertices, std::vector<std::uint32_t> indices) {
    SimMesh m = build_unpacked(std::move(vertices), std::move(indices));
    pack_sweep_arrays(m);
    return m;
}

SimMesh sim_mesh_from_mesh(const Mesh& mesh) { return build_sim_mesh(mesh.vertices, mesh.indices); }

// ---------------------------------------------------------------------------
// Colliders

SimCollider sim_collider_from_collider(const Collider& c,
                                       std::span<const std::shared_ptr<const SimMesh>> models) {
    SimCollider s;
    s.variants = c.variants;
    s.variants_not = c.variants_not;
    s.breakable = c.breakable;
    s.door = c.door;
    s.source = c.source;
    s.material = c.material;
    s.gametypes = c.gametypes;
    s.lo = c.lo;
    s.hi = c.hi;
    s.ladder = (c.flags & collider_flag::ladder) != 0;
    s.water = (c.flags & collider_flag::water) != 0;
    s.playerthrough = (c.flags & collider_flag::playerthrough) != 0;
    s.shootthrough = (c.flags & collider_flag::shootthrough) != 0;
    s.projectilethrough = (c.flags & collider_flag::projectilethrough) != 0;
    s.footstep = static_cast<std::uint8_t>((c.flags & collider_flag::footstep_mask) >> collider_flag::footstep_shift);
    s.enabled = true;
    s.shape_kind = static_cast<LevelShapeKind>(c.shape.index());
    switch (c.shape.index()) {
        case 0:
            s.shape = SimPlanes{std::get<Planes>(c.shape).planes};
            break;
        case 1: {
            const Hull& h = std::get<Hull>(c.shape);
            Vec3 sum;
            for (const Vec3& p : h.points) sum = sum + p;
            const float count = h.points.empty() ? 1.0f : static_cast<float>(h.points.size());
            const Vec3 centroid = sum / count;
            const std::vector<Face> faces = hull_faces(h.sizes, h.loops, h.points, centroid);
            SimCollider poly = bounding_polytope(h.points, faces);
            s.shape = std::move(poly.shape);
            break;
        }
        case 2:
            s.shape = SimMeshShape{std::make_shared<const SimMesh>(sim_mesh_from_mesh(std::get<Mesh>(c.shape)))};
            break;
        case 3: {
            const Instance& in = std::get<Instance>(c.shape);
            const Quat q = in.rot;
            const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            // A rotation of zero or non-finite length places nothing: treated like
            // a missing model rather than sweeping with not-a-number poses.
            if (in.model < models.size() && std::isfinite(len) && len > 0.0f) {
                SimInstance si;
                si.mesh = models[in.model];
                si.pos = in.pos;
                si.scale = in.scale3;
                si.rot = {q.x / len, q.y / len, q.z / len, q.w / len};
                s.shape = std::move(si);
            } else {
                s.shape = SimPlanes{};
                s.enabled = false;
            }
            break;
        }
        default:
            s.shape = SimPlanes{};
            break;
    }
    return s;
}

SimWorld build_sim_world(std::span<const Collider> colliders, std::span<const CollisionModel> models,
                         std::span<const Trigger> triggers, std::span<const TeleportDest> dests) {
    std::vector<std::shared_ptr<const SimMesh>> meshes = platform::pool::map<std::shared_ptr<const SimMesh>>(
        models.size(),
        [&](std::size_t i) { return std::make_shared<const SimMesh>(sim_mesh_from_mesh(models[i].mesh)); });
    auto shared = std::make_shared<SimShared>();
    shared->colliders = platform::pool::map<SimCollider>(
        colliders.size(), [&](std::size_t i) { return sim_collider_from_collider(colliders[i], meshes); }, 16);
    SimWorld w;
    w.shared = std::move(shared);
    w.triggers.reserve(triggers.size());
    for (const Trigger& t : triggers) w.triggers.push_back({t.kind, t.gametypes, t.variants, t.variants_not, t.lo, t.hi});
    w.teleport_dests.assign(dests.begin(), dests.end());
    w.gametype.reset();
    w.variant_mask = 0;
    build_sim_index(w);
    return w;
}

SimWorld build_sim_world(const Sim& sim) {
    return build_sim_world(sim.colliders, sim.collision_models, sim.triggers, sim.teleport_dests);
}

SimShared& colliders_make_mut(SimWorld& world) {
    if (!world.shared) {
        world.shared = std::make_shared<SimShared>();
    } else if (world.shared.use_count() != 1) {
        world.shared = std::make_shared<SimShared>(*world.shared);
    }
    return *world.shared;
}

void set_collider_enabled(SimWorld& world, std::uint32_t i, bool enabled) {
    if (i >= world.shared->colliders.size()) return;
    const std::uint32_t slot = i < world.shared->slots.size() ? world.shared->slots[i] : no_slot;
    if (slot != no_slot && slot < world.copies.size()) {
        world.copies[slot].enabled = enabled;
        return;
    }
    colliders_make_mut(world).colliders[i].enabled = enabled;
}

bool point_in_water(const SimWorld& w, Vec3 p) {
    for (std::uint32_t i : w.shared->water_list) {
        const SimCollider& c = lookup_collider(w, i);
        if (!collider_passes(w, c)) continue;
        if (!(c.lo.x <= p.x && p.x <= c.hi.x && c.lo.y <= p.y && p.y <= c.hi.y && c.lo.z <= p.z && p.z <= c.hi.z))
            continue;
        if (const SimPlanes* pl = std::get_if<SimPlanes>(&c.shape)) {
            bool inside = true;
            for (const Plane& q : pl->planes) {
                if (!(dot(q.normal, p) - q.distance <= 0.0f)) {
                    inside = false;
                    break;
                }
            }
            if (!inside) continue;
        }
        return true;
    }
    return false;
}

}  // namespace zemt::trace
