#include "zemt-bake/reflex/prefab.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/reflex/keys.hpp"

namespace zemt::bake::reflex {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr std::uint64_t kTextBytesPerItem = 64;

ReflexMatrix rotation_y(float t) {
    const float c = std::cos(t), s = std::sin(t);
    return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}
ReflexMatrix rotation_x(float t) {
    const float c = std::cos(t), s = std::sin(t);
    return {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}
ReflexMatrix rotation_z(float t) {
    const float c = std::cos(t), s = std::sin(t);
    return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

ReflexBrush moved_brush(const ReflexBrush& brush, const ReflexPlacement& p) {
    ReflexBrush out;
    out.vertices.reserve(brush.vertices.size());
    for (const Vec3f& v : brush.vertices) {
        const Vec3f r = reflex_apply(p.rotation, v);
        out.vertices.push_back({r[0] + p.translation[0], r[1] + p.translation[1], r[2] + p.translation[2]});
    }
    out.faces = brush.faces;
    return out;
}

std::uint64_t brush_items(const ReflexBrush& brush, std::uint64_t& text) {
    std::uint64_t n = brush.vertices.size();
    for (const ReflexFace& f : brush.faces) {
        n = platform::sat_add(n, f.indices.size());
        if (f.texture) text = platform::sat_add(text, f.texture->size());
    }
    return n;
}

// What placing a copy of the entity's properties and moved brushes costs.
std::uint64_t entity_items(const ReflexEntity& e, const std::optional<std::string>& prefab) {
    std::uint64_t text = 2 * e.type.size() + (prefab ? prefab->size() : 0);
    std::uint64_t n = 1 + e.properties.size();
    for (const ReflexProperty& p : e.properties) {
        text = platform::sat_add(text, p.name.size());
        if (const auto* t = std::get_if<std::string>(&p.value)) text = platform::sat_add(text, t->size());
    }
    for (const ReflexBrush& b : e.brushes) n = platform::sat_add(n, brush_items(b, text));
    return platform::sat_add(n, text / kTextBytesPerItem);
}

std::uint64_t world_brush_items(const ReflexEntity& e) {
    std::uint64_t text = 0;
    std::uint64_t n = 0;
    for (const ReflexBrush& b : e.brushes) n = platform::sat_add(n, brush_items(b, text));
    return platform::sat_add(n, text / kTextBytesPerItem);
}

// The name the instance's first "prefabname" property gives, empty when that
// is not text or there is none.
std::string instance_name(const ReflexEntity& e) {
    for (const ReflexProperty& p : e.properties) {
        if (!ascii_iequal(p.name, "prefabname")) continue;
        if (const auto* t = std::get_if<std::string>(&p.value)) return *t;
        return {};
    }
    return {};
}

}  // namespace

ReflexMatrix reflex_rotation(const Vec3f& a) {
    return reflex_multiply(reflex_multiply(rotation_y(a[0] * kDegreesToRadians), rotation_x(a[1] * kDegreesToRadians)),
                           rotation_z(a[2] * kDegreesToRadians));
}

Vec3f reflex_apply(const ReflexMatrix& m, const Vec3f& v) {
    Vec3f out{};
    for (std::size_t r = 0; r < 3; ++r) out[r] = m[0][r] * v[0] + m[1][r] * v[1] + m[2][r] * v[2];
    return out;
}

ReflexMatrix reflex_multiply(const ReflexMatrix& a, const ReflexMatrix& b) {
    ReflexMatrix out{};
    for (std::size_t c = 0; c < 3; ++c) out[c] = reflex_apply(a, b[c]);
    return out;
}

FlatReflexMap flatten_reflex_map(const ReflexMap& map, BakeStats& stats, std::uint64_t limit) {
    FlatReflexMap out;
    ReflexWalk walk;
    walk.limit = limit;
    expand_reflex_entities(map, map.global, ReflexPlacement{}, std::nullopt, 0, walk, out, stats);
    if (walk.over_limit > 0)
        stats.notes.push_back(fmt::format("prefab expansion stopped at its limit of {} items (placed entities, their "
                                          "properties and texts, brush vertices and face indices): {} more prefab "
                                          "instances dropped",
                                          walk.limit, walk.over_limit));
    return out;
}

void expand_reflex_entities(const ReflexMap& map, std::span<const ReflexEntity> entities,
                            const ReflexPlacement& placement, const std::optional<std::string>& prefab,
                            std::uint32_t depth, ReflexWalk& walk, FlatReflexMap& out, BakeStats& stats) {
    const ReflexMatrix& P = placement.rotation;
    const Vec3f& T = placement.translation;
    const auto place = [&](const Vec3f& v) {
        const Vec3f r = reflex_apply(P, v);
        return Vec3f{r[0] + T[0], r[1] + T[1], r[2] + T[2]};
    };
    for (const ReflexEntity& e : entities) {
        if (e.type == "WorldSpawn") {
            if (!prefab && !out.world) out.world = e;
            walk.items = platform::sat_add(walk.items, world_brush_items(e));
            for (const ReflexBrush& b : e.brushes) out.world_brushes.push_back(moved_brush(b, placement));
            continue;
        }
        if (e.type == "Prefab") {
            std::string name = instance_name(e);
            std::string key = ascii_lower(name);
            const std::vector<ReflexEntity>* found = find_reflex_prefab(map, name);
            if (!found) {
                stats.unresolved.push_back(fmt::format("prefab {}: not defined", name));
                ++stats.dropped_entities["prefab (undefined)"];
                continue;
            }
            if (depth >= kReflexPrefabDepth || std::find(walk.open.begin(), walk.open.end(), key) != walk.open.end()) {
                ++stats.dropped_entities["prefab (nested too deep)"];
                continue;
            }
            if (walk.items >= walk.limit) {
                ++walk.over_limit;
                ++stats.dropped_entities["prefab (over the expansion limit)"];
                continue;
            }
            ReflexPlacement child;
            child.translation = place(property_position(e));
            child.rotation = reflex_multiply(P, reflex_rotation(property_angles(e)));
            walk.open.push_back(std::move(key));
            const std::optional<std::string> inner(std::move(name));
            expand_reflex_entities(map, *found, child, inner, depth + 1, walk, out, stats);
            walk.open.pop_back();
            continue;
        }
        walk.items = platform::sat_add(walk.items, entity_items(e, prefab));
        PlacedReflexEntity& placed = out.entities.emplace_back();
        placed.kind = e.type;
        placed.entity.type = e.type;
        placed.entity.properties = e.properties;
        placed.entity.line = e.line;
        placed.brushes.reserve(e.brushes.size());
        for (const ReflexBrush& b : e.brushes) placed.brushes.push_back(moved_brush(b, placement));
        placed.prefab = prefab;
        placed.position = place(property_position(e));
        placed.rotation = reflex_multiply(P, reflex_rotation(property_angles(e)));
    }
}

}  // namespace zemt::bake::reflex
