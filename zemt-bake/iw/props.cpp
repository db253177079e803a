#include "zemt-bake/iw/props.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/iw/techniques.hpp"

namespace zemt::bake::iw {

namespace {

constexpr std::size_t kStoredTriangleBytes = 48;

float f32_of_bytes(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// x converted to i32 toward zero, saturating, NaN 0.
std::int32_t to_i32_saturating(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

double det3_double(const Vec3f& a, const Vec3f& b, const Vec3f& c) {
    return double{a[0]} * (double{b[1]} * c[2] - double{b[2]} * c[1]) -
           double{a[1]} * (double{b[0]} * c[2] - double{b[2]} * c[0]) +
           double{a[2]} * (double{b[0]} * c[1] - double{b[1]} * c[0]);
}

float det3_float(const Vec3f& a, const Vec3f& b, const Vec3f& c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

std::array<Vec3f, 2> box_over(std::span<const Vec3f> points) {
    constexpr float big = std::numeric_limits<float>::max();
    std::array<Vec3f, 2> box{Vec3f{big, big, big}, Vec3f{-big, -big, -big}};
    for (const Vec3f& p : points)
        for (int k = 0; k < 3; ++k) box[0][k] = std::fmin(box[0][k], p[k]), box[1][k] = std::fmax(box[1][k], p[k]);
    return box;
}

struct HullPiece {
    std::vector<Vec3f> points;
    std::vector<SoupTriangle> triangles;
};

// One convex hull over a piece, when it is close enough to the piece: all
// its points under 27, else the first support point of each of the 26
// directions that lies apart from those taken.
std::optional<IrMeshHull> convex_piece_hull(const HullPiece& piece, std::uint32_t flags, const HullRules& rules) {
    std::vector<Vec3f> points;
    if (piece.points.size() < 27) {
        points = piece.points;
    } else {
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                for (int k = -1; k <= 1; ++k) {
                    if (i == 0 && j == 0 && k == 0) continue;
                    const auto dot = [&](const Vec3f& p) {
                        return static_cast<float>(i) * p[0] + static_cast<float>(j) * p[1] + static_cast<float>(k) * p[2];
                    };
                    std::size_t best = 0;
                    for (std::size_t v = 1; v < piece.points.size(); ++v)
                        if (dot(piece.points[v]) > dot(piece.points[best])) best = v;
                    const Vec3f& p = piece.points[best];
                    const auto close = [&](float a, float b) {
                        return rules.near_includes_quarter ? std::fabs(a - b) <= 0.25f : std::fabs(a - b) < 0.25f;
                    };
                    const bool near = std::any_of(points.begin(), points.end(), [&](const Vec3f& q) {
                        return close(p[0], q[0]) && close(p[1], q[1]) && close(p[2], q[2]);
                    });
                    if (!near) points.push_back(p);
                }
    }
    HullFaces hull = hull_from_points(points);
    double mesh = 0.0;
    if (rules.mesh_volume_in_double) {
        for (const SoupTriangle& t : piece.triangles)
            mesh += det3_double(piece.points[t[0]], piece.points[t[1]], piece.points[t[2]]) / 6.0;
    } else {
        float sum = 0.0f;
        for (const SoupTriangle& t : piece.triangles)
            sum += det3_float(piece.points[t[0]], piece.points[t[1]], piece.points[t[2]]) / 6.0f;
        mesh = std::fabs(sum);
    }
    mesh = std::fabs(mesh);
    double volume = 0.0;
    for (const auto& face : hull.faces)
        for (std::size_t k = 2; face.size() >= 3 && k < face.size(); ++k)
            volume += det3_double(points[face[0]], points[face[k - 1]], points[face[k]]) / 6.0;
    volume = std::fabs(volume);
    if (hull.faces.size() < 4 || !(volume <= 1.0000000596046448 || volume / 2.0 <= mesh)) return std::nullopt;
    IrMeshHull out;
    out.points = std::move(points);
    out.faces = std::move(hull.faces);
    out.flags = flags;
    out.kind = ColliderKind::Prop;
    return out;
}

struct WeldKeyHash {
    std::size_t operator()(const std::array<std::int32_t, 3>& k) const noexcept {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (const std::int32_t v : k) h = (h ^ static_cast<std::uint32_t>(v)) * 0x100000001b3ull;
        return static_cast<std::size_t>(h);
    }
};

// The hulls of one surface's kept triangles (corners three a triangle).
void surface_hulls(std::vector<Vec3f>& corners, std::vector<SoupTriangle>& triangles, std::uint32_t flags,
                   const HullRules& rules, std::vector<IrMeshHull>& out) {
    // Weld at 1/16 unit: equal keys share a number, in order of first
    // appearance.
    std::vector<std::uint32_t> weld(corners.size());
    std::unordered_map<std::array<std::int32_t, 3>, std::uint32_t, WeldKeyHash> by_key;
    for (std::size_t v = 0; v < corners.size(); ++v) {
        std::array<std::int32_t, 3> q;
        for (int k = 0; k < 3; ++k) q[k] = to_i32_saturating(std::round(16.0f * corners[v][k]));
        weld[v] = by_key.try_emplace(q, static_cast<std::uint32_t>(by_key.size())).first->second;
    }
    // Connect: the second and third corners' roots under the first's, finds
    // halving the path.
    std::vector<std::uint32_t> parent(by_key.size());
    std::iota(parent.begin(), parent.end(), 0u);
    const auto find = [&](std::uint32_t x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    for (const SoupTriangle& t : triangles) {
        parent[find(weld[t[1]])] = find(weld[t[0]]);
        parent[find(weld[t[2]])] = find(weld[t[0]]);
    }
    // Pieces in order of the first triangle of each root; a piece's points
    // in order of first use, at the first corner met.
    std::vector<HullPiece> pieces;
    std::unordered_map<std::uint32_t, std::size_t> piece_of_root;
    std::vector<std::unordered_map<std::uint32_t, std::uint32_t>> point_of;
    for (const SoupTriangle& t : triangles) {
        const auto [it, fresh] = piece_of_root.try_emplace(find(weld[t[0]]), pieces.size());
        if (fresh) pieces.emplace_back(), point_of.emplace_back();
        HullPiece& piece = pieces[it->second];
        auto& ids = point_of[it->second];
        SoupTriangle tri{};
        for (int k = 0; k < 3; ++k) {
            const auto [slot, added] = ids.try_emplace(weld[t[k]], static_cast<std::uint32_t>(piece.points.size()));
            if (added) piece.points.push_back(corners[t[k]]);
            tri[k] = slot->second;
        }
        piece.triangles.push_back(tri);
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const HullPiece& x, const HullPiece& y) { return x.points.size() < y.points.size(); });
    for (HullPiece& piece : pieces) {
        const auto box = box_over(piece.points);
        const Vec3f e = {box[1][0] - box[0][0], box[1][1] - box[0][1], box[1][2] - box[0][2]};
        const float largest = std::fmax(std::fmax(e[0], e[1]), e[2]), smallest = std::fmin(std::fmin(e[0], e[1]), e[2]);
        if (largest < 8.0f || smallest < 1.0f) continue;
        if (largest < 320.0f)
            if (auto hull = convex_piece_hull(piece, flags, rules)) {
                out.push_back(std::move(*hull));
                continue;
            }
        for (IrMeshHull& h : hulls_from_mesh(std::move(piece.points), std::move(piece.triangles), flags, ColliderKind::Prop))
            out.push_back(std::move(h));
    }
}

}  // namespace

Vec3f place_point(const ModelPlacement& p, const Vec3f& v) {
    const auto& a = p.rotation;
    const float s = p.scale, x = s * v[0], y = s * v[1], z = s * v[2];
    return {p.origin[0] + x * a[0] + y * a[3] + z * a[6], p.origin[1] + x * a[1] + y * a[4] + z * a[7],
            p.origin[2] + x * a[2] + y * a[5] + z * a[8]};
}

Vec3f rotate_direction(const ModelPlacement& p, const Vec3f& v) {
    const auto& a = p.rotation;
    return {v[0] * a[0] + v[1] * a[3] + v[2] * a[6], v[0] * a[1] + v[1] * a[4] + v[2] * a[7],
            v[0] * a[2] + v[1] * a[5] + v[2] * a[8]};
}

Vec3f unpack_packed_vector(const std::uint8_t* b) {
    const float s = (static_cast<float>(b[3]) + 192.0f) / 32385.0f;
    return {(static_cast<float>(b[0]) - 127.0f) * s, (static_cast<float>(b[1]) - 127.0f) * s,
            (static_cast<float>(b[2]) - 127.0f) * s};
}

Vec3f normalised_or_zero(const Vec3f& v) {
    const float inv = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(inv > 0.0f) || !std::isfinite(inv)) return {0, 0, 0};
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

bool is_damage_bone(std::string_view bone) {
    const std::string name = ascii_lower(bone);
    for (std::string_view end : {"_d", "_dam", "_dmg", "_dest", "_destroyed", "_damaged"})
        if (name.ends_with(end)) return true;
    return false;
}

void add_unresolved_model(BakeStats& report, std::string_view name) {
    if (std::find(report.unresolved_models.begin(), report.unresolved_models.end(), name) == report.unresolved_models.end())
        report.unresolved_models.emplace_back(name);
}

std::array<float, 9> quaternion_rows(const std::array<float, 4>& q) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    const float len2 = x * x + y * y + z * z + w * w;
    if (!(len2 > 0.000001f) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(w))
        return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float inv = 1.0f / std::sqrt(len2);
    x *= inv, y *= inv, z *= inv, w *= inv;
    return {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
            2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
            2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
}

std::optional<WorldSun> worldspawn_keys_sun(std::string_view entity_text) {
    const std::vector<IrEntity> entities = parse_entity_lump(entity_text);
    const IrEntity* ws = nullptr;
    for (const IrEntity& e : entities)
        if (entity_get(e, "classname") == std::optional<std::string_view>("worldspawn")) {
            ws = &e;
            break;
        }
    if (!ws) return std::nullopt;
    const std::optional<Vec3f> angles = entity_vec3(*ws, "sundirection");
    if (!angles) return std::nullopt;
    const auto number = [&](std::string_view key, float fallback) {
        const auto v = entity_get(*ws, key);
        return v ? parse_decimal_f32(trim_unicode_space(*v)).value_or(fallback) : fallback;
    };
    const float sunlight = number("sunlight", 1.0f), ambient = number("ambient", 0.0f),
                diffuse = number("diffusefraction", 0.5f);
    const Vec3f c = entity_vec3(*ws, "suncolor").value_or(Vec3f{1, 1, 1});
    const float p = (*angles)[0] * 0.017453292f, y = (*angles)[1] * 0.017453292f;
    Vec3f d = {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
    const float inv = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    d = std::isfinite(inv) && inv > 0.0f ? Vec3f{d[0] * inv, d[1] * inv, d[2] * inv} : Vec3f{0, 0, 1};
    const float intensity = std::fmax(sunlight - ambient, 0.05f);
    const float direct = 1.0f - std::clamp(diffuse, 0.0f, 1.0f);
    const float m = std::fmax(std::fmax(std::fmax(c[0], 0.0f), std::fmax(c[1], c[2])), 0.001f);
    return WorldSun{d, {c[0] / m * intensity * direct, c[1] / m * intensity * direct, c[2] / m * intensity * direct}};
}

ModelLight sample_model_light(const WorldLightGrid* grid, std::uint32_t sun_light, const GroundLightmapIndex* ground,
                              const ModelPlacement& placement, const Vec3f& mins, const Vec3f& maxs, bool packed,
                              float scale, IwModelCache& cache) {
    ModelLight out;
    const Vec3f centre = place_point(placement, {(mins[0] + maxs[0]) / 2, (mins[1] + maxs[1]) / 2, (mins[2] + maxs[2]) / 2});
    if (grid) out.grid = sample_light_grid(*grid, sun_light, centre, packed, scale);
    if (out.grid) {
        ++cache.lit_by_grid;
    } else {
        if (ground) out.floor = sample_ground_lightmap(*ground, placement.origin);
        ++cache.lit_by_floor;
    }
    return out;
}

float budget_key(float scale, const Vec3f& mins, const Vec3f& maxs, std::uint64_t cost) {
    const float extent = std::fmax(std::fmax(maxs[0] - mins[0], maxs[1] - mins[1]), maxs[2] - mins[2]);
    return scale * extent / static_cast<float>(std::max<std::uint64_t>(cost, 1));
}

void sort_prop_candidates(std::vector<PropCandidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const PropCandidate& x, const PropCandidate& y) {
        if (x.collidable != y.collidable) return x.collidable;
        return std::strong_order(x.key, y.key) == std::strong_ordering::greater;
    });
}

bool lands_away(const ModelPlacement& placement, const Vec3f& model_mins, const Vec3f& model_maxs,
                const Vec3f& clip_mins, const Vec3f& clip_maxs) {
    float e = 0.0f;
    for (int k = 0; k < 3; ++k) e = std::fmax(e, clip_maxs[k] - clip_mins[k]);
    if (!(e > 0.0f)) return false;
    const Vec3f c = place_point(placement, {(model_mins[0] + model_maxs[0]) / 2, (model_mins[1] + model_maxs[1]) / 2,
                                            (model_mins[2] + model_maxs[2]) / 2});
    for (int k = 0; k < 3; ++k)
        if (std::fabs(c[k] - (clip_mins[k] + clip_maxs[k]) / 2) > 0.05f * e + 1.0f) return true;
    return false;
}

std::optional<std::string> static_collision_note(std::uint64_t other_zone, std::uint64_t no_axis, std::uint64_t away) {
    if (other_zone + no_axis + away == 0) return std::nullopt;
    return fmt::format(
        "static model collision: {} models from another zone, {} with no usable axis, {} landing away from the bounds the clipmap gives them",
        other_zone, no_axis, away);
}

std::optional<std::string> dynamic_entities_note(std::uint64_t placed, std::uint64_t other_zone) {
    if (placed + other_zone == 0) return std::nullopt;
    return fmt::format("{} dynamic entities placed as props{}", placed,
                       other_zone ? fmt::format(", {} with a model from another zone", other_zone) : "");
}

std::uint64_t push_water_volumes(IrModel& geometry, IrSymbols& symbols, std::span<const IrFace> faces,
                                 const IwMaterialTable& materials, BakeStats& report) {
    constexpr float kDepth = 512.0f;
    std::vector<IrMeshHull> volumes;
    for (const IrFace& f : faces) {
        if (f.material >= materials.materials.size() || !materials.materials[f.material].water) continue;
        for (std::size_t t = 0; t + 3 <= f.indices.size(); t += 3) {
            IrMeshHull h;
            for (std::size_t k = 0; k < 3; ++k) h.points.push_back(f.vertices[f.indices[t + k]].position);
            for (std::size_t k = 0; k < 3; ++k) {
                Vec3f p = h.points[k];
                p[2] -= kDepth;
                h.points.push_back(p);
            }
            h.faces = {{0, 1, 2}, {3, 4, 5}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}};
            h.material = f.material;
            h.flags = 64;
            h.kind = ColliderKind::Volume;
            volumes.push_back(std::move(h));
        }
    }
    if (volumes.empty()) return 0;
    report.notes.push_back(fmt::format("{} water volumes extruded {} under the drawn water surfaces", volumes.size(), kDepth));
    symbols::SymbolSource src;
    src.kind = symbols::SourceKind::Synthetic;
    src.name = symbols.intern("water volume under a water surface");
    symbols.sources.push_back(src);
    const auto at = static_cast<std::int32_t>(symbols.sources.size() - 1);
    for (IrMeshHull& h : volumes) {
        geometry.hull_sources.resize(geometry.mesh_hulls.size(), -1);
        geometry.hull_sources.push_back(at);
        geometry.mesh_hulls.push_back(std::move(h));
    }
    return volumes.size();
}

std::vector<IrMeshHull> build_collision_hulls(std::span<const CollisionSurfaceView> surfaces, const HullRules& rules,
                                              IwModelCache& cache) {
    std::vector<IrMeshHull> out;
    std::set<std::array<std::int64_t, 7>> keys;  // the surface keys met
    for (const CollisionSurfaceView& s : surfaces) {
        if (!(s.contents & 0x10001u)) continue;
        const std::uint64_t count = s.triangles.size() / kStoredTriangleBytes;
        std::array<std::int64_t, 7> key{};
        for (int k = 0; k < 3; ++k) key[k] = to_i32_saturating(8.0f * s.mins[k]), key[3 + k] = to_i32_saturating(8.0f * s.maxs[k]);
        key[6] = static_cast<std::int64_t>(count);
        if (!keys.insert(key).second) continue;
        const std::uint32_t type = (s.surface_flags >> 20) & 31;
        if (type == 8 || type == 10) {
            ++cache.foliage_left_non_solid;
            continue;
        }
        const std::uint32_t flags = surface_class_of_surf_type(type);
        const float dx = s.maxs[0] - s.mins[0], dy = s.maxs[1] - s.mins[1], dz = s.maxs[2] - s.mins[2];
        if (std::fmax(std::fmax(dx, dy), dz) < 8.0f || std::fmin(std::fmin(dx, dy), dz) < 1.0f) continue;
        std::vector<Vec3f> corners;
        std::vector<SoupTriangle> triangles;
        for (std::uint64_t t = 0; t < count; ++t) {
            std::array<float, 12> tri;
            for (std::size_t k = 0; k < 12; ++k) tri[k] = f32_of_bytes(s.triangles.data() + t * kStoredTriangleBytes + 4 * k);
            auto c = uv_frame_points(tri);
            bool outside = !c;
            if (c)
                for (const Vec3f& p : *c)
                    for (int k = 0; k < 3; ++k) {
                        const float lo = s.mins[k] - 8.0f, hi = s.maxs[k] + 8.0f;
                        if (rules.nan_bound_rejects ? !(p[k] >= lo && p[k] <= hi) : (p[k] < lo || p[k] > hi))
                            outside = true;
                    }
            if (outside) {
                ++cache.tris_rejected;
                continue;
            }
            auto& [p0, p1, p2] = *c;
            const Vec3f e1 = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]}, e2 = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const Vec3f cr = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            if (cr[0] * tri[0] + cr[1] * tri[1] + cr[2] * tri[2] < 0.0f) std::swap(p1, p2);
            const auto at = static_cast<std::uint32_t>(corners.size());
            corners.insert(corners.end(), {p0, p1, p2});
            triangles.push_back({at, at + 1, at + 2});
            ++cache.tris_rebuilt;
        }
        if (!triangles.empty()) surface_hulls(corners, triangles, flags, rules, out);
    }
    return out;
}

std::uint64_t push_placed_hulls(IrModel& geometry, IrSymbols& symbols, std::span<const IrMeshHull> hulls,
                                const ModelPlacement& placement, const ModelCollisionSource& source) {
    if (hulls.empty()) return 0;
    symbols::SymbolSource src;
    src.kind = symbols::SourceKind::MeshHull;
    src.index = source.index;
    src.entity = source.entity;
    src.surface_flags = source.surface_flags;
    src.contents_flags = source.contents;
    src.name = symbols.intern(fmt::format("{} collision", source.model_name));
    symbols.sources.push_back(src);
    const auto at = static_cast<std::int32_t>(symbols.sources.size() - 1);
    const auto& a = placement.rotation;
    const float det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                      a[2] * (a[3] * a[7] - a[4] * a[6]);
    for (const IrMeshHull& h : hulls) {
        IrMeshHull placed = h;
        placed.material.reset();
        if (det < 0.0f)
            for (auto& f : placed.faces) std::reverse(f.begin(), f.end());
        for (Vec3f& p : placed.points) p = place_point(placement, p);
        geometry.hull_sources.resize(geometry.mesh_hulls.size(), -1);
        geometry.hull_sources.push_back(at);
        geometry.mesh_hulls.push_back(std::move(placed));
    }
    return hulls.size();
}

}  // namespace zemt::bake::iw
