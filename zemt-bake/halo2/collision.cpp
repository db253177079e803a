#include "zemt-bake/halo2/collision.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/bake/soups.hpp"
#include "zemt-bake/halo2/vec.hpp"

namespace zemt::bake::halo2 {

using platform::Result;

namespace {

// A convex collision polygon has a handful of edges; a walk this long is
// not one, and stopping it keeps hostile edge lists from costing the square
// of their length.
constexpr std::uint64_t kMaxLoopEdges = 4096;


}  // namespace

Result<CollisionBsp> read_collision_bsp(TagView view, const CollisionFields& fields) {
    CollisionBsp bsp;
    ZEMT_TRY(bsp.planes, read_block(view, fields.planes, 16));
    ZEMT_TRY(bsp.surfaces, read_block(view, fields.surfaces, 8));
    ZEMT_TRY(bsp.edges, read_block(view, fields.edges, 12));
    ZEMT_TRY(bsp.vertices, read_block(view, fields.vertices, 16));
    return bsp;
}

std::optional<CollisionSurface> read_collision_surface(const CollisionBsp& bsp, std::uint64_t s) {
    if (s >= bsp.surfaces.count) return std::nullopt;
    const TagView e = bsp.surfaces.element(s);
    const auto plane = read_u16_field(e, 0);
    const auto edge = read_u16_field(e, 2);
    const auto flags = read_u8_field(e, 4);
    const auto breakable = read_u8_field(e, 5);
    const auto material = read_u16_field(e, 6);
    if (!plane || !edge || !flags || !breakable || !material) return std::nullopt;
    return CollisionSurface{*plane, *edge, *material, *flags, *breakable};
}

std::optional<Vec3f> surface_plane_normal(const CollisionBsp& bsp, const CollisionSurface& surface) {
    const std::uint64_t plane = surface.plane & 0x7FFF;
    if (plane >= bsp.planes.count) return std::nullopt;
    const auto n = read_vec3_field(bsp.planes.element(plane), 0);
    if (!n) return std::nullopt;
    const float length = std::sqrt(dot3(*n, *n));
    if (!(length >= 1e-6f)) return std::nullopt;
    const float k = (surface.plane & 0x8000) ? -1.0f / length : 1.0f / length;
    return Vec3f{(*n)[0] * k, (*n)[1] * k, (*n)[2] * k};
}

std::optional<std::vector<std::int64_t>> surface_loop(const CollisionBsp& bsp, std::uint64_t s) {
    const auto surface = read_collision_surface(bsp, s);
    if (!surface) return std::nullopt;
    const auto first = static_cast<std::int16_t>(surface->first_edge);
    if (first < 0) return std::nullopt;
    std::vector<std::int64_t> loop;
    const std::uint64_t limit = std::min(bsp.edges.count, kMaxLoopEdges);
    std::int64_t e = first;
    for (std::uint64_t visited = 0; visited < limit; ++visited) {
        if (static_cast<std::uint64_t>(e) >= bsp.edges.count) return std::nullopt;
        const TagView edge = bsp.edges.element(static_cast<std::uint64_t>(e));
        const auto left = read_i16_field(edge, 8);
        if (!left) return std::nullopt;
        const bool is_left = *left >= 0 && static_cast<std::uint64_t>(*left) == s;
        const auto vertex = read_i16_field(edge, is_left ? 0 : 2);
        const auto next = read_i16_field(edge, is_left ? 4 : 6);
        if (!vertex || !next) return std::nullopt;
        loop.push_back(*vertex);
        if (*next < 0) return std::nullopt;
        if (*next == first) {
            if (loop.size() < 3) return std::nullopt;
            return loop;
        }
        e = *next;
    }
    return std::nullopt;
}

std::vector<Vec3f> collision_vertices(const CollisionBsp& bsp) {
    std::vector<Vec3f> out;
    out.reserve(bsp.vertices.count);
    for (std::uint64_t i = 0; i < bsp.vertices.count; ++i)
        out.push_back(read_vec3_field(bsp.vertices.element(i), 0).value_or(Vec3f{}));
    return out;
}

CollisionSoup collision_soup(const CollisionBsp& bsp, float scale, const MaterialKey& key, std::uint64_t& bad) {
    CollisionSoup soup;
    soup.vertices = collision_vertices(bsp);
    for (Vec3f& v : soup.vertices)
        for (float& c : v) c *= scale;
    // Each half-edge lies in at most the loops of its two surfaces; more
    // corners than that are counted as bad surfaces.
    const std::uint64_t corner_budget = 2 * bsp.edges.count;
    std::uint64_t corners = 0;
    std::map<std::uint32_t, std::vector<SoupTriangle>> groups;
    for (std::uint64_t s = 0; s < bsp.surfaces.count; ++s) {
        const auto surface = read_collision_surface(bsp, s);
        if (!surface || (surface->flags & kSurfaceExcluded)) continue;
        auto loop = surface_loop(bsp, s);
        const bool valid = loop && std::all_of(loop->begin(), loop->end(), [&](std::int64_t v) {
            return v >= 0 && static_cast<std::uint64_t>(v) < soup.vertices.size();
        });
        if (!valid || corners + loop->size() > corner_budget) {
            ++bad;
            continue;
        }
        corners += loop->size();
        std::uint32_t k = key(surface->material);
        if (surface->flags & kSurfaceKeyFlag) k |= 1;
        const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>((*loop)[i]); };
        if (const auto n = surface_plane_normal(bsp, *surface)) {
            const Vec3f& a = soup.vertices[at(0)];
            const Vec3f& b = soup.vertices[at(1)];
            const Vec3f& c = soup.vertices[at(2)];
            if (dot3(cross3(sub3(b, a), sub3(c, a)), *n) < 0.0f) std::reverse(loop->begin(), loop->end());
        }
        std::vector<SoupTriangle>& group = groups[k];
        for (std::size_t i = 1; i + 1 < loop->size(); ++i) group.push_back({at(0), at(i), at(i + 1)});
    }
    for (auto& [k, triangles] : groups) soup.groups.emplace_back(k, std::move(triangles));
    return soup;
}

std::vector<IrMeshHull> collision_bsp_colliders(const CollisionBsp& bsp, float scale, const MaterialKey& key,
                                                std::uint64_t& bad) {
    CollisionSoup soup = collision_soup(bsp, scale, key, bad);
    std::vector<IrMeshHull> out;
    for (const auto& [k, triangles] : soup.groups) {
        flatten_small_steps(soup.vertices, triangles);
        for (const HullPolygon& piece : build_hulls(soup.vertices, triangles, HullSettings{}))
            if (auto hull = extrude_polygon_hull(soup.vertices, piece, k, kCollisionHullKind))
                out.push_back(std::move(*hull));
    }
    return out;
}

std::optional<std::array<Vec3f, 8>> trigger_box_corners(const TriggerVolume& box, float scale) {
    const Vec3f f = unit_or_zero(box.forward);
    const Vec3f u = unit_or_zero(box.up);
    const Vec3f c = cross3(u, f);
    if (!(dot3(c, c) >= 1e-6f)) return std::nullopt;
    const Vec3f l = unit_or_zero(c);
    std::array<Vec3f, 8> out{};
    for (std::uint32_t k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k & 1) * box.extents[0];
        const float b = static_cast<float>(k >> 1 & 1) * box.extents[1];
        const float d = static_cast<float>(k >> 2 & 1) * box.extents[2];
        for (std::size_t i = 0; i < 3; ++i) {
            out[k][i] = (box.position[i] + a * f[i] + b * l[i] + d * u[i]) * scale;
            if (!std::isfinite(out[k][i])) return std::nullopt;
        }
    }
    return out;
}

}  // namespace zemt::bake::halo2
