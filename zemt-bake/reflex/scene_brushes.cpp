// The "brushes" stage: every world brush's drawn faces become scene faces
// with their own vertices, the brush as a whole a collider when it is
// closed enough, and a lava or slime brush a hurt volume.

#include <cmath>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/reflex/scene_build.hpp"

namespace zemt::bake::reflex {

namespace {

constexpr std::uint32_t kBrushNodraw = 16;
constexpr std::uint32_t kBrushWater = 64;
// The most points a liquid brush's hurt volume is made from.
constexpr std::size_t kHurtHullPoints = 128;

const MaterialDescriptor& face_descriptor(ReflexBuild& b, const ReflexFace& face) {
    if (!face.texture) return b.fallback;
    std::string key = ascii_lower(*face.texture);
    if (const auto it = b.face_descriptors.find(key); it != b.face_descriptors.end()) return it->second;
    const MaterialDescriptor d = resolve_reflex_material(b.materials, *face.texture, b.report);
    return b.face_descriptors.emplace(std::move(key), d).first->second;
}

std::string brush_source_name(std::uint32_t surface, std::uint32_t contents) {
    if (surface == 0 && contents == 0) return "solid";
    return fmt::format("collider flags {:#x}", contents);
}

Vec3f geometry_point(const Vec3f& p) { return {p[0], p[2], p[1]}; }

std::array<std::uint8_t, 4> face_colour(const ReflexFace& face, const MaterialDescriptor& d) {
    const std::uint32_t c = face.colour;
    if ((c >> 24) != 0)
        return {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c),
                255};
    if (d.own_texture) return {255, 255, 255, 255};
    return d.colour;
}

float unit_scale(float s) { return std::fabs(s) < 0.000001f ? 1.0f : s; }

// Newell's normal of the polygon, unit length, or zero.
Vec3f newell_normal(const std::vector<Vec3f>& p) {
    float nx = 0, ny = 0, nz = 0;
    const std::size_t n = p.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Vec3f& a = p[k];
        const Vec3f& c = p[(k + 1) % n];
        nx += (a[1] - c[1]) * (a[2] + c[2]);
        ny += (a[2] - c[2]) * (a[0] + c[0]);
        nz += (a[0] - c[0]) * (a[1] + c[1]);
    }
    const float r = 1.0f / std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(std::isfinite(r) && r > 0.0f)) return {0, 0, 0};
    return {nx * r, ny * r, nz * r};
}

IrFace drawn_face(const ReflexFace& face, const MaterialDescriptor& d, const std::vector<Vec3f>& points,
                  const Vec3f& n) {
    const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    // The plane coordinates (s, t) by the normal's largest component.
    int s_axis = 2, t_axis = 1;
    if (ay >= ax && ay >= az) {
        s_axis = 0;
        t_axis = 2;
    } else if (az > ax) {
        s_axis = 0;
        t_axis = 1;
    }
    const float theta = face.rotation * kReflexDegrees;
    const float c = std::cos(theta), sn = std::sin(theta);
    const float su = unit_scale(face.scale[0]), sv = unit_scale(face.scale[1]);
    const std::array<std::uint8_t, 4> colour = face_colour(face, d);
    const Vec3f normal = geometry_point(n);
    IrFace out;
    out.vertices.reserve(points.size());
    for (const Vec3f& p : points) {
        const float s = p[s_axis], t = p[t_axis];
        const float a = s * c + t * sn, bb = t * c - s * sn;
        IrVertex v;
        v.position = geometry_point(p);
        v.normal = normal;
        v.uv = {(a / su + face.offset[0]) / d.texture_size, (bb / sv + face.offset[1]) / d.texture_size};
        v.color = colour;
        out.vertices.push_back(v);
    }
    const auto count = static_cast<std::uint32_t>(points.size());
    out.indices.reserve(3 * (points.size() - 2));
    for (std::uint32_t k = 1; k + 1 < count; ++k) out.indices.insert(out.indices.end(), {0, k, k + 1});
    out.lightmap_mode = kLightmapFullbright;
    out.material = d.material_index;
    out.normal_hint = normal;
    out.keep_vertex_color = 1;
    out.has_normal_hint = 1;
    return out;
}

}  // namespace

void add_reflex_brush(ReflexBuild& b, const ReflexBrush& brush, std::uint32_t i) {
    const std::size_t v_count = brush.vertices.size();
    // 1 and 2: every face's descriptor and the brush's summary.
    std::vector<const MaterialDescriptor*> descriptors;
    descriptors.reserve(brush.faces.size());
    std::uint32_t flags = 0;
    bool drawn_any = false, editor_volume = false;
    std::uint8_t liquid = kNotLiquid;
    for (const ReflexFace& face : brush.faces) {
        const MaterialDescriptor& d = face_descriptor(b, face);
        descriptors.push_back(&d);
        flags |= d.collider_flags;
        drawn_any = drawn_any || d.has_material == 1;
        if (d.liquid != kNotLiquid) liquid = d.liquid;
        editor_volume = editor_volume || d.editor_volume != 0;
    }

    // 3: the faces.
    std::vector<std::pair<IrFace, std::uint32_t>> parts;  // with the face index
    std::vector<std::vector<std::uint32_t>> collider_faces;
    std::vector<std::uint32_t> kept;
    std::unordered_set<std::uint64_t> seen;
    std::vector<Vec3f> points;
    for (std::size_t j = 0; j < brush.faces.size(); ++j) {
        const ReflexFace& face = brush.faces[j];
        kept.clear();
        seen.clear();
        for (const std::uint64_t index : face.indices)
            if (index < v_count && seen.insert(index).second) kept.push_back(static_cast<std::uint32_t>(index));
        if (kept.size() < 3) continue;
        points.clear();
        for (const std::uint32_t k : kept) points.push_back(brush.vertices.at(k));
        const Vec3f n = newell_normal(points);
        if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) continue;
        collider_faces.push_back(kept);
        const MaterialDescriptor& d = *descriptors.at(j);
        if (d.has_material == 1) parts.emplace_back(drawn_face(face, d, points, n), static_cast<std::uint32_t>(j));
    }

    // 4: a brush that draws nothing and is no liquid is not drawn.
    if (!drawn_any && (flags & kBrushWater) == 0 && liquid == kNotLiquid) flags |= kBrushNodraw;

    // 6: editor volumes leave nothing but their count.
    if (editor_volume) {
        b.report.dropped_entities["editor volume brush"] += 1;
        return;
    }

    // 5 and 7: the parts, then the collider.
    std::optional<std::uint32_t> material;
    if (!parts.empty()) material = parts.front().first.material;
    for (auto& [face, j] : parts) {
        const std::int32_t source =
            b.symbols.register_source(symbols::SourceKind::Face, i, j, face.material, 0, 0, brush_source_name);
        if (b.geometry.face_sources.size() < b.geometry.faces.size())
            b.geometry.face_sources.resize(b.geometry.faces.size(), -1);
        b.geometry.faces.push_back(std::move(face));
        b.geometry.face_sources.push_back(source);
    }
    if (v_count >= 4 && collider_faces.size() >= 4 && v_count <= std::numeric_limits<std::uint32_t>::max()) {
        IrMeshHull hull;
        hull.points.reserve(v_count);
        for (const Vec3f& p : brush.vertices) hull.points.push_back(geometry_point(p));
        hull.faces = std::move(collider_faces);
        hull.material = material;
        hull.flags = flags;
        hull.kind = ColliderKind::Brush;
        const std::int32_t source = b.symbols.register_source(
            symbols::SourceKind::Brush, i, -1, material ? std::int64_t{*material} : -1, 0, flags, brush_source_name);
        if (b.geometry.hull_sources.size() < b.geometry.mesh_hulls.size())
            b.geometry.hull_sources.resize(b.geometry.mesh_hulls.size(), -1);
        b.geometry.mesh_hulls.push_back(std::move(hull));
        b.geometry.hull_sources.push_back(source);
    }

    // 8: lava and slime hurt. The hull is searched over every triple of
    // points, so a brush of more points than any real one holds makes none.
    if ((liquid == kSlime || liquid == kLava) && v_count > kHurtHullPoints) {
        b.report.dropped_entities[fmt::format("hurt volume (over {} points)", kHurtHullPoints)] += 1;
    } else if (liquid == kSlime || liquid == kLava) {
        std::vector<Vec3f> placed;
        placed.reserve(v_count);
        for (const Vec3f& p : brush.vertices) placed.push_back({p[0], p[1], -p[2]});
        const bool lava = liquid == kLava;
        HullWork work;
        std::optional<HurtVolume> volume =
            hurt_volume_from_points(fmt::format("{} {}", lava ? "lava" : "slime", i),
                                    HurtKind{Damage{lava ? 30.0f : 10.0f, 1.0f}}, placed, work);
        if (volume) {
            b.hurt_volumes.push_back(std::move(*volume));
            b.hurt_hulls_reduced += work.reduced;
        }
    }
}

}  // namespace zemt::bake::reflex
