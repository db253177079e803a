// A Source map's projected decals baked into the world model as thin meshes
// lying on the world faces: the overlays of the map's overlay lump, each cut
// to the faces it lists, and the infodecal entities, laid on the nearest
// faces within reach of their point. Positions stay in Source axes.

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "platform/utf8.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source/bsp_query.hpp"
#include "zemt-bake/source/overlays.hpp"
#include "zemt-bake/source/scene.hpp"
#include "zemt-bake/source/vmt_load.hpp"
#include "zemt-bake/source/vmt_query.hpp"
#include "zemt-bake/source/vtf.hpp"

namespace zemt::bake::source {

namespace {

using V3 = std::array<float, 3>;

float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 mul(const V3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
// The unit vector, or (0, 0, 0) when its reciprocal length is not a finite
// number above 0.
V3 unit_or_zero(const V3& v) {
    const float inv = 1.0f / std::sqrt(dot(v, v));
    if (!(std::isfinite(inv) && inv > 0.0f)) return {0, 0, 0};
    return mul(v, inv);
}
bool is_zero(const V3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

constexpr std::uint32_t kNoDecalSurface = 0x23CE;

bool inside_room(const SkyboxRoom* room, const V3& p) {
    if (!room) return false;
    for (int a = 0; a < 3; ++a)
        if (!(p[a] >= room->mins[a] && p[a] <= room->maxs[a])) return false;
    return true;
}

// The source record of one decal: kind overlay, no model, sub-index, entity
// or label.
std::int32_t decal_source(IrSymbols& symbols, std::uint32_t index, std::uint32_t shader, std::uint32_t surface) {
    symbols.current_model = symbols::kNone;
    symbols.current_entity = symbols::kNone;
    const std::int32_t source =
        symbols.register_source(symbols::SourceKind::Overlay, index, -1, shader, surface, 0, {});
    symbols.sources[static_cast<std::size_t>(source)].label = symbols::kNone;
    return source;
}

struct FacePlacement {
    const BspFace* face = nullptr;
    V3 normal{};
    float dist = 0;
    const BspTexInfo* texinfo = nullptr;  // none when the face's index is out of range
    std::optional<std::uint32_t> tile;
};

FacePlacement face_placement(const SourceSceneWork& w, std::uint32_t index, const BspFace& face,
                             const BspPlane& plane) {
    FacePlacement p;
    p.face = &face;
    p.normal = plane.normal;
    p.dist = plane.dist;
    if (face.texinfo >= 0 && static_cast<std::size_t>(face.texinfo) < w.map.texinfo.size())
        p.texinfo = &w.map.texinfo[static_cast<std::size_t>(face.texinfo)];
    if (const auto it = w.geometry.face_lightmaps.find(index); it != w.geometry.face_lightmaps.end() && p.texinfo)
        p.tile = it->second;
    return p;
}

// Where a point of a decal lies on the face's lightmap.
Vec2f decal_lightmap_uv(const FacePlacement& f, const V3& p) {
    const auto axis = [&](int k) {
        const std::int32_t size = f.face->lightmap_size[k];
        if (size < 1) return 0.0f;
        const auto& a = f.texinfo->lightmap[k];
        return (p[0] * a[0] + p[1] * a[1] + p[2] * a[2] + a[3] - static_cast<float>(f.face->lightmap_mins[k])) /
               static_cast<float>(size);
    };
    return {axis(0), axis(1)};
}

// One decal mesh on the world model: positions pushed 0.5 along `normal`,
// a fan of triangles, lit from the face's tile or by the light word.
void add_decal_mesh(IrModel& world, std::span<const V3> positions, std::span<const ClipVertex> points,
                    const V3& normal, const FacePlacement* placement, std::uint32_t light_word,
                    std::uint32_t material, std::int32_t source) {
    const bool lit = placement && placement->tile;
    IrFace mesh;
    mesh.vertices.reserve(points.size());
    const auto colour = colour_bytes(lit ? 0xFFFFFFFFu : light_word);
    for (std::size_t i = 0; i < points.size(); ++i) {
        IrVertex v;
        v.position = add(positions[i], mul(normal, 0.5f));
        v.normal = normal;
        v.uv = {points[i].a, points[i].b};
        v.lightmap_uv = lit ? decal_lightmap_uv(*placement, positions[i]) : Vec2f{0, 0};
        v.color = colour;
        mesh.vertices.push_back(v);
    }
    for (std::uint32_t i = 1; i + 1 < points.size(); ++i) mesh.indices.insert(mesh.indices.end(), {0u, i, i + 1});
    mesh.lightmap_mode = lit ? kLightmapPage : kLightmapFullbright;
    mesh.lightmap_page = lit ? *placement->tile : 0;
    mesh.material = material;
    mesh.normal_hint = normal;
    mesh.keep_vertex_color = 0;
    mesh.has_normal_hint = 1;
    world.face_sources.resize(world.faces.size(), -1);
    world.faces.push_back(std::move(mesh));
    world.face_sources.push_back(source);
}

}  // namespace

std::vector<DecalFace> source_decal_faces(const Vbsp& map, std::int64_t first, std::int64_t count,
                                          const std::vector<std::uint8_t>* exclusion) {
    std::vector<DecalFace> out;
    const std::vector<BspFace>& faces = source_face_list(map);
    const std::uint64_t begin = static_cast<std::uint64_t>(std::max<std::int64_t>(first, 0));
    const std::uint64_t n = static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0));
    const std::uint64_t end = std::min<std::uint64_t>(begin + std::min<std::uint64_t>(n, faces.size()), faces.size());
    for (std::uint64_t i = begin; i < end; ++i) {
        if (exclusion && i < exclusion->size() && (*exclusion)[i] != 0) continue;
        const BspFace& face = faces[i];
        if (face.dispinfo >= 0) continue;
        if (face.texinfo < 0 || static_cast<std::size_t>(face.texinfo) >= map.texinfo.size()) continue;
        if (static_cast<std::uint32_t>(map.texinfo[static_cast<std::size_t>(face.texinfo)].flags) & kNoDecalSurface)
            continue;
        if (face.plane >= map.planes.size()) continue;
        std::vector<BspVec3> points = vbsp_face_points(map, face);
        if (points.size() < 3) continue;
        out.push_back(DecalFace{i, map.planes[face.plane].normal, map.planes[face.plane].dist, std::move(points)});
    }
    return out;
}

bool emit_decal_polygon(const DecalFrame& frame, std::span<const ClipVertex> points,
                        std::optional<std::uint32_t> face, const SourceSceneWork& w, IrModel& world) {
    if (points.size() < 3) return false;
    std::optional<FacePlacement> placement;
    if (face) {
        const BspFace& f = source_face_list(w.map).at(*face);
        placement = face_placement(w, *face, f, w.map.planes.at(f.plane));
    }
    std::vector<V3> positions;
    positions.reserve(points.size());
    for (const ClipVertex& c : points) {
        V3 p = add(frame.origin, add(mul(frame.u, c.x), mul(frame.v, c.y)));
        if (placement) {
            const float t = dot(placement->normal, frame.n);
            if (std::fabs(t) >= 1e-6f) p = add(p, mul(frame.n, (placement->dist - dot(placement->normal, p)) / t));
        }
        positions.push_back(p);
    }
    add_decal_mesh(world, positions, points, frame.n, placement ? &*placement : nullptr, frame.light_word,
                   frame.material, frame.source);
    return true;
}

void bake_source_overlays(SourceSceneWork& w, BakeStats& report) {
    if (w.scene.models.empty()) return;
    const Vbsp& map = w.map;
    const SkyboxRoom* room = w.prep.room ? &*w.prep.room : nullptr;
    const std::vector<BspFace>& faces = source_face_list(map);
    const std::optional<SunLight> sun = sun_light_of(w.sun);
    std::uint64_t baked = 0, free = 0, dropped = 0;
    for (std::size_t k = 0; k < map.overlays.size(); ++k) {
        const BspOverlay& o = map.overlays[k];
        if (inside_room(room, o.origin)) continue;
        if (o.texinfo < 0 || static_cast<std::size_t>(o.texinfo) >= map.texinfo.size()) continue;
        const BspTexInfo& texinfo = map.texinfo[static_cast<std::size_t>(o.texinfo)];
        if (texinfo.texdata < 0) continue;
        const std::string name = source_texdata_name(map, static_cast<std::size_t>(texinfo.texdata));
        if (name.empty()) continue;
        const std::optional<std::uint32_t> material =
            source_decal_material(w.materials, *w.files, name, w.textures, report);
        if (!material) continue;
        const std::uint32_t shader = register_source_shader(w.materials, *w.files, name, material);

        DecalFrame frame;
        frame.origin = o.origin;
        frame.n = unit_or_zero(o.normal);
        const V3 basis_u{o.uv_points[0][2], o.uv_points[1][2], o.uv_points[2][2]};
        frame.u = unit_or_zero(sub(basis_u, mul(frame.n, dot(basis_u, frame.n))));
        if (is_zero(frame.n) || is_zero(frame.u)) continue;
        frame.v = cross(frame.n, frame.u);
        frame.material = *material;
        frame.light_word = point_lighting_colour(source_light_at_point(map, o.origin, sun), frame.n);
        frame.source = decal_source(w.scene.symbols, static_cast<std::uint32_t>(k), shader,
                                    static_cast<std::uint32_t>(texinfo.flags));

        const std::array<ClipVertex, 4> quad = {
            ClipVertex{o.uv_points[0][0], o.uv_points[0][1], o.u[0], o.v[0]},
            ClipVertex{o.uv_points[1][0], o.uv_points[1][1], o.u[0], o.v[1]},
            ClipVertex{o.uv_points[2][0], o.uv_points[2][1], o.u[1], o.v[1]},
            ClipVertex{o.uv_points[3][0], o.uv_points[3][1], o.u[1], o.v[0]},
        };
        const std::size_t listed = std::min<std::size_t>(o.face_count_and_order & 0x7Fu, 64);
        std::set<std::int32_t> seen;
        std::uint64_t tried = 0, drawn = 0;
        for (std::size_t f = 0; f < listed; ++f) {
            const std::int32_t index = o.faces[f];
            if (index < 0 || !seen.insert(index).second) continue;
            if (static_cast<std::size_t>(index) >= faces.size()) continue;
            const BspFace& face = faces[static_cast<std::size_t>(index)];
            if (face.plane >= map.planes.size()) continue;
            if (std::fabs(dot(map.planes[face.plane].normal, frame.n)) < 0.7f) continue;
            const std::vector<BspVec3> corners = vbsp_face_points(map, face);
            if (corners.size() < 3) continue;
            std::vector<std::array<float, 2>> outline;
            outline.reserve(corners.size());
            for (const BspVec3& p : corners) {
                const V3 d = sub(p, frame.origin);
                outline.push_back({dot(d, frame.u), dot(d, frame.v)});
            }
            const std::vector<ClipVertex> piece = clip_polygon_2d(quad, outline);
            ++tried;
            if (emit_decal_polygon(frame, piece, static_cast<std::uint32_t>(index), w, w.scene.models[0])) ++drawn;
        }
        if (tried == 0) {
            free += emit_decal_polygon(frame, quad, std::nullopt, w, w.scene.models[0]) ? 1 : 0;
            ++baked;
        } else if (drawn == 0) {
            ++dropped;
        } else {
            ++baked;
        }
    }
    if (baked > 0)
        report.notes.push_back(fmt::format(
            "{} overlays baked as decals ({} with no face to clip to, {} dropped for missing their own faces)", baked,
            free, dropped));
}

void bake_source_infodecals(SourceSceneWork& w, BakeStats& report) {
    if (w.scene.models.empty()) return;
    const Vbsp& map = w.map;
    const SkyboxRoom* room = w.prep.room ? &*w.prep.room : nullptr;
    std::vector<DecalFace> candidates;
    bool listed = false;
    std::uint64_t laid = 0, out_of_reach = 0, no_size = 0, named = 0;
    for (std::size_t i = 0; i < w.prep.entities.size(); ++i) {
        const IrEntity& e = w.prep.entities[i];
        if (const auto c = e.keys.find("classname"); c == e.keys.end() || c->second != "infodecal") continue;
        if (const auto name = entity_get(e, "targetname"); name && !trim_unicode_space(*name).empty()) {
            ++named;
            continue;
        }
        const auto texture = entity_get(e, "texture");
        const auto origin = entity_vec3(e, "origin");
        if (!texture || !origin) continue;
        if (inside_room(room, *origin)) continue;
        std::string name(trim_unicode_space(*texture));
        for (char& ch : name)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        const std::optional<std::uint32_t> material =
            source_decal_material(w.materials, *w.files, name, w.textures, report);
        if (!material) continue;

        // The decal's size: its base texture's, times a positive "$decalscale".
        const std::optional<LoadedVmt> vmt = load_vmt(*w.files, name);
        std::optional<std::string> base = vmt ? vmt_base_texture(vmt->vmt) : std::nullopt;
        if (!base) base = name;
        std::optional<VtfHeader> header;
        if (const auto file = read_material_file(*w.files, *base, "vtf"))
            if (auto h = parse_vtf_header(file->bytes)) header = *h;
        if (!header) {
            ++no_size;
            report.unresolved.push_back(fmt::format("{} (a decal with no size)", name));
            continue;
        }
        float scale = 1.0f;
        if (vmt)
            if (const auto s = vmt_number(vmt->vmt, "$decalscale"); s && *s > 0.0f) scale = *s;
        const float width = static_cast<float>(header->width) * scale;
        const float height = static_cast<float>(header->height) * scale;

        const std::uint32_t shader = register_source_shader(w.materials, *w.files, name, material);
        const std::int32_t source = decal_source(w.scene.symbols, static_cast<std::uint32_t>(i), shader, 0);

        if (!listed) {
            const BspModel* world = map.models.empty() ? nullptr : &map.models[0];
            if (world)
                candidates = source_decal_faces(map, world->first_face, world->face_count,
                                                room ? &room->face_mask : nullptr);
            listed = true;
        }
        struct Piece {
            const DecalFace* face;
            float d;
            V3 centre, a, b;
            std::vector<ClipVertex> points;
        };
        std::vector<Piece> pieces;
        const float reach = 0.5f * std::sqrt(width * width + height * height);
        const std::array<ClipVertex, 4> rect = {
            ClipVertex{-width / 2, -height / 2, 0, 0}, ClipVertex{-width / 2, height / 2, 0, 1},
            ClipVertex{width / 2, height / 2, 1, 1}, ClipVertex{width / 2, -height / 2, 1, 0}};
        for (const DecalFace& c : candidates) {
            const float d = dot(c.normal, *origin) - c.dist;
            if (!(d >= -1.0f && d <= reach)) continue;
            const V3 r = std::fabs(c.normal[2]) > 0.70710677f ? V3{1, 0, 0} : V3{0, 0, 1};
            const V3 a = unit_or_zero(cross(r, c.normal));
            const V3 b = unit_or_zero(cross(c.normal, a));
            const V3 centre = sub(*origin, mul(c.normal, d));
            std::vector<std::array<float, 2>> outline;
            outline.reserve(c.points.size());
            for (const BspVec3& p : c.points) {
                const V3 q = sub(p, centre);
                outline.push_back({dot(q, a), dot(q, b)});
            }
            std::vector<ClipVertex> piece = clip_polygon_2d(rect, outline);
            if (piece.size() >= 3) pieces.push_back(Piece{&c, d, centre, a, b, std::move(piece)});
        }
        const Piece* reference = nullptr;
        for (const Piece& p : pieces)
            if (!reference || std::fabs(p.d) < std::fabs(reference->d)) reference = &p;
        std::uint64_t meshes = 0;
        if (reference) {
            for (const Piece& p : pieces) {
                if (!(std::fabs(p.d - reference->d) <= 0.5f)) continue;
                if (!(dot(p.face->normal, reference->face->normal) >= 0.999f)) continue;
                const BspFace& face = source_face_list(map)[p.face->index];
                const FacePlacement placement =
                    face_placement(w, static_cast<std::uint32_t>(p.face->index), face, map.planes[face.plane]);
                std::vector<V3> positions;
                positions.reserve(p.points.size());
                for (const ClipVertex& v : p.points) positions.push_back(add(p.centre, add(mul(p.a, v.x), mul(p.b, v.y))));
                add_decal_mesh(w.scene.models[0], positions, p.points, p.face->normal, &placement, 0xFFFFFFFFu,
                               *material, source);
                ++meshes;
            }
        }
        if (meshes > 0)
            ++laid;
        else
            ++out_of_reach;
    }
    if (laid != 0 || out_of_reach != 0 || no_size != 0 || named != 0)
        report.notes.push_back(fmt::format(
            "{} infodecals laid on the world ({} with no surface in reach, {} whose texture has no size, {} named "
            "and left for an input)",
            laid, out_of_reach, no_size, named));
}

}  // namespace zemt::bake::source
