#include "zemt-bake/assemble/assemble_colliders.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "zemt-bake/assemble/assemble_axes.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-trace/polytope.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake {

using trace::cross;
using trace::dot;
using trace::operator+;
using trace::operator-;
using trace::operator*;
using trace::operator/;

namespace {

void grow(Aabb& box, Vec3 p) {
    box.lo = trace::vmin(box.lo, p);
    box.hi = trace::vmax(box.hi, p);
}

Aabb box_of(std::span<const Vec3> points) {
    Aabb box{points[0], points[0]};
    for (const Vec3& p : points.subspan(1)) grow(box, p);
    return box;
}

void set_links(Collider& c, const InstanceLinks& links) {
    c.breakable = links.breakable;
    c.door = links.door;
    c.mover = links.mover;
    c.gametypes = links.gametypes;
}

// The usable faces of a hull: more than two indices, every one below the
// point count.
std::vector<const std::vector<std::uint32_t>*> usable_faces(const std::vector<std::vector<std::uint32_t>>& faces,
                                                            std::size_t points) {
    std::vector<const std::vector<std::uint32_t>*> out;
    for (const auto& f : faces) {
        if (f.size() <= 2) continue;
        if (std::all_of(f.begin(), f.end(), [&](std::uint32_t i) { return i < points; })) out.push_back(&f);
    }
    return out;
}

}  // namespace

std::vector<Plane> clean_brush_planes(std::span<const IrPlane> planes, Vec3 offset) {
    std::vector<Plane> kept;
    kept.reserve(planes.size());
    for (const IrPlane& p : planes) {
        const float nx = p.normal[0], ny = p.normal[1], nz = p.normal[2];
        const float f = 1.0f / std::sqrt(nx * nx + ny * ny + nz * nz);
        if (!(std::isfinite(f) && f > 0.0f)) continue;
        const Vec3 n = Vec3{nx, nz, -ny} * f;
        if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) continue;
        const float d = dot(n, offset) + p.d;
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const Plane& k) {
            return dot(k.normal, n) > 0.9999f && std::fabs(k.distance - d) < 0.001f;
        });
        if (!duplicate) kept.push_back({n, d});
    }
    return kept;
}

std::optional<Aabb> axis_plane_bounds(std::span<const Plane> planes) {
    std::array<std::optional<float>, 3> lower, upper;
    for (const Plane& p : planes) {
        const float c[3] = {p.normal.x, p.normal.y, p.normal.z};
        int axis = -1, nonzero = 0;
        for (int k = 0; k < 3; ++k)
            if (c[k] != 0.0f) {
                ++nonzero;
                axis = k;
            }
        if (nonzero != 1) continue;
        const float a = c[axis];
        const float b = p.distance / a;
        if (a > 0.0f) {
            if (!upper[axis] || b < *upper[axis]) upper[axis] = b;
        } else if (a < 0.0f) {
            if (!lower[axis] || b > *lower[axis]) lower[axis] = b;
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (!lower[k] || !upper[k]) return std::nullopt;
        if (!(*lower[k] <= *upper[k] + 0.001f)) return std::nullopt;
    }
    return Aabb{{*lower[0], *lower[1], *lower[2]}, {*upper[0], *upper[1], *upper[2]}};
}

std::optional<Aabb> plane_set_bounds(std::span<const Plane> planes) {
    if (auto box = axis_plane_bounds(planes)) return box;
    return polytope_vertex_bounds(planes);
}

std::optional<Aabb> polytope_vertex_bounds(std::span<const Plane> planes) {
    const std::size_t n = planes.size();
    if (n < 1 || n > 48) return std::nullopt;
    std::optional<Aabb> box;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            for (std::size_t k = j + 1; k < n; ++k) {
                const Plane& a = planes[i];
                const Plane& b = planes[j];
                const Plane& c = planes[k];
                const Vec3 bc = cross(b.normal, c.normal);
                const float det = dot(a.normal, bc);
                if (std::fabs(det) < 0.000001f) continue;
                const Vec3 v =
                    (bc * a.distance + cross(c.normal, a.normal) * b.distance + cross(a.normal, b.normal) * c.distance) /
                    det;
                if (!trace::finite(v)) continue;
                const bool inside = std::all_of(planes.begin(), planes.end(), [&](const Plane& p) {
                    return dot(p.normal, v) - p.distance <= 0.05f;
                });
                if (!inside) continue;
                if (box)
                    grow(*box, v);
                else
                    box = Aabb{v, v};
            }
    return box;
}

std::optional<Collider> planes_collider(const IrBrush& brush, const InstanceLinks& links, Vec3 offset) {
    std::vector<Plane> kept = clean_brush_planes(brush.planes, offset);
    if (kept.size() <= 3) return std::nullopt;
    auto bounds = plane_set_bounds(kept);
    if (!bounds) return std::nullopt;
    Collider c;
    c.shape = Planes{std::move(kept)};
    c.lo = bounds->lo;
    c.hi = bounds->hi;
    c.flags = brush.flags;
    c.kind = brush.kind;
    c.material = brush.material;
    set_links(c, links);
    return c;
}

std::string hurt_volume_limit_note(std::uint64_t entities_left_out) {
    return fmt::format("hurt volumes: {} trigger_hurt entities past the first {} volumes left out", entities_left_out,
                       kHurtVolumeLimit);
}

std::optional<HurtVolume> hurt_volume_from_brush(std::string name, HurtKind kind, std::span<const IrPlane> planes,
                                                 Vec3f origin, std::optional<std::pair<Vec3f, Vec3f>> local_box) {
    const Vec3 o{origin[0], origin[2], -origin[1]};
    HurtVolume v;
    std::vector<Plane> kept = clean_brush_planes(planes, o);
    std::optional<Aabb> bounds;
    if (kept.size() > 3) bounds = plane_set_bounds(kept);
    if (bounds) {
        std::vector<IrPlane> as_ir;
        as_ir.reserve(kept.size());
        for (const Plane& p : kept) as_ir.push_back({{p.normal.x, p.normal.y, p.normal.z}, p.distance});
        if (!is_axis_box(as_ir)) v.planes = std::move(kept);
        v.lo = bounds->lo;
        v.hi = bounds->hi;
    } else if (local_box) {
        const auto& [mn, mx] = *local_box;
        const float ox = origin[0], oy = origin[1], oz = origin[2];
        const float xs[2] = {mn[0] + ox, mx[0] + ox};
        const float ys[2] = {mn[2] + oz, mx[2] + oz};
        const float zs[2] = {-oy - mn[1], -oy - mx[1]};
        v.lo = {std::min(xs[0], xs[1]), std::min(ys[0], ys[1]), std::min(zs[0], zs[1])};
        v.hi = {std::max(xs[0], xs[1]), std::max(ys[0], ys[1]), std::max(zs[0], zs[1])};
        const float extent = std::min({v.hi.x - v.lo.x, v.hi.y - v.lo.y, v.hi.z - v.lo.z});
        if (!(extent >= 0.001f)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    v.name = std::move(name);
    v.kind = kind;
    return v;
}

Collider polytope_collider(const trace::SimCollider& polytope, std::uint32_t flags, ColliderKind kind,
                           const InstanceLinks& links) {
    Collider c;
    Planes planes;
    if (const auto* p = std::get_if<trace::SimPlanes>(&polytope.shape)) planes.planes = p->planes;
    c.shape = std::move(planes);
    c.lo = polytope.lo;
    c.hi = polytope.hi;
    c.flags = flags;
    c.kind = kind;
    set_links(c, links);
    return c;
}

std::optional<Collider> build_mesh_hulls(const IrMeshHull& hull, const InstanceLinks& links, Vec3 offset) {
    std::vector<Vec3> points;
    points.reserve(hull.points.size());
    for (const Vec3f& p : hull.points) points.push_back(game_to_level(p, offset));
    if (points.size() < 4 || hull.faces.size() < 4) return std::nullopt;
    const auto faces = usable_faces(hull.faces, points.size());
    if (faces.size() <= 3) return std::nullopt;

    const bool fits = points.size() < 65536 &&
                      std::all_of(faces.begin(), faces.end(), [](const auto* f) { return f->size() <= 65535; });
    Collider c;
    if (fits) {
        Hull h;
        for (const auto* f : faces) {
            h.sizes.push_back(static_cast<std::uint16_t>(f->size()));
            for (std::uint32_t i : *f) h.loops.push_back(static_cast<std::uint16_t>(i));
        }
        const Aabb box = box_of(points);
        h.points = std::move(points);
        c.shape = std::move(h);
        c.lo = box.lo;
        c.hi = box.hi;
        c.flags = hull.flags;
        c.kind = hull.kind;
        set_links(c, links);
    } else {
        Vec3 sum;
        for (const Vec3& p : points) sum = sum + p;
        const Vec3 centre = sum / static_cast<float>(points.size());
        std::vector<trace::Face> polys;
        polys.reserve(faces.size());
        for (const auto* f : faces) {
            std::vector<Vec3> loop;
            loop.reserve(f->size());
            for (std::uint32_t i : *f) loop.push_back(points[i]);
            polys.push_back(trace::polygon_normal_extent(std::move(loop), centre));
        }
        c = polytope_collider(trace::bounding_polytope(points, polys), hull.flags, hull.kind, links);
    }
    c.source = hull.source;
    c.material = hull.material;
    return c;
}

std::optional<Collider> quad_collider(const IrPatchQuad& quad, const InstanceLinks& links, Vec3 offset) {
    std::array<Vec3, 4> p;
    for (int i = 0; i < 4; ++i) p[i] = game_to_level(quad.corners[i], offset);
    const Vec3 e1 = p[1] - p[0], e2 = p[2] - p[0], e3 = p[3] - p[0];
    if (trace::length(cross(e1, e2)) + trace::length(cross(e2, e3)) < 1.0f) return std::nullopt;

    Vec3 a;
    for (const Vec3f& n : quad.normals) a = a + game_to_level(n);
    if (!trace::normalize(a)) {
        a = cross(e1, e2);
        if (!trace::normalize(a)) return std::nullopt;
    }
    std::array<Vec3, 8> pts;
    for (int i = 0; i < 4; ++i) {
        pts[i] = p[i];
        pts[4 + i] = p[i] - a * 4.0f;
    }
    Vec3 sum;
    for (const Vec3& v : pts) sum = sum + v;
    const Vec3 centre = sum / 8.0f;
    std::vector<trace::Face> faces;
    faces.push_back(trace::polygon_normal_extent({pts[0], pts[1], pts[2], pts[3]}, centre));
    faces.push_back(trace::polygon_normal_extent({pts[4], pts[5], pts[6], pts[7]}, centre));
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        faces.push_back(trace::polygon_normal_extent({pts[i], pts[j], pts[4 + j], pts[4 + i]}, centre));
    }
    return polytope_collider(trace::bounding_polytope(pts, faces), quad.flags, ColliderKind::Patch, links);
}

std::optional<Collider> mesh_collider(const IrMeshCollider& mesh, const InstanceLinks& links, Vec3 offset) {
    Mesh m;
    m.vertices.reserve(mesh.points.size());
    for (const Vec3f& p : mesh.points) m.vertices.push_back(game_to_level(p, offset));
    const std::size_t n = m.vertices.size();
    for (const auto& t : mesh.triangles) {
        if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
        m.indices.insert(m.indices.end(), {t[0], t[2], t[1]});
    }
    if (m.indices.empty()) return std::nullopt;
    const Aabb box = box_of(m.vertices);
    Collider c;
    c.shape = std::move(m);
    c.lo = box.lo;
    c.hi = box.hi;
    c.flags = mesh.flags;
    c.material = mesh.material;
    c.kind = ColliderKind::Mesh;
    set_links(c, links);
    return c;
}

void apply_collider_flag_rules(std::vector<Collider>& colliders) {
    for (Collider& c : colliders) {
        if (c.flags & collider_flag::water)
            c.flags |= collider_flag::shootthrough | collider_flag::playerthrough | collider_flag::projectilethrough;
        else if (c.flags & collider_flag::ladder)
            c.flags |= collider_flag::shootthrough | collider_flag::projectilethrough;
    }
}

std::string collider_kind_name(ColliderKind kind) {
    static constexpr std::string_view names[] = {"brush", "detail", "patch", "prop", "mesh", "volume"};
    const auto i = static_cast<std::uint8_t>(kind);
    if (i < std::size(names)) return std::string(names[i]);
    return fmt::format("kind {}", i);
}

std::string_view surface_class_name(std::uint32_t surface_class) {
    static constexpr std::string_view names[] = {"",      "dirt", "sand",    "grass",   "gravel",
                                                 "mud",   "snow", "water",   "glass",   "tile",
                                                 "carpet", "plastic", "rubber", "grate", "chainlink", ""};
    return names[surface_class & 15];
}

void collider_statistics(std::span<const Collider> colliders, BakeStats& stats) {
    stats.ladder_colliders = 0;
    stats.water_colliders = 0;
    stats.breakable_colliders = 0;
    stats.surfaces_metal = 0;
    stats.surfaces_wood = 0;
    stats.surface_kinds.clear();
    stats.collider_kinds.clear();
    std::array<std::uint64_t, 16> surfaces{};
    std::map<std::uint8_t, std::uint64_t> kinds;
    for (const Collider& c : colliders) {
        if (c.flags & collider_flag::ladder) ++stats.ladder_colliders;
        if (c.flags & collider_flag::water) ++stats.water_colliders;
        if (c.breakable) ++stats.breakable_colliders;
        const std::uint32_t footstep = c.flags & collider_flag::footstep_mask;
        if (footstep == 2) ++stats.surfaces_metal;
        if (footstep == 4) ++stats.surfaces_wood;
        ++surfaces[(c.flags >> 9) & 15];
        ++kinds[static_cast<std::uint8_t>(c.kind)];
    }
    for (std::uint32_t s = 1; s < 16; ++s)
        if (surfaces[s] != 0) stats.surface_kinds[std::string(surface_class_name(s))] += surfaces[s];
    for (const auto& [kind, count] : kinds) stats.collider_kinds[collider_kind_name(static_cast<ColliderKind>(kind))] += count;
}

}  // namespace zemt::bake
