// The geometry stage of the Source scene: each placed brush model's faces as
// meshes with their lightmap tiles, displacements as grid meshes with one
// collision quad per cell, and the model's brushes as colliders.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "zemt-bake/source/bsp_query.hpp"
#include "zemt-bake/source/displacements.hpp"
#include "zemt-bake/source/face_lightmaps.hpp"
#include "zemt-bake/source/scene.hpp"

namespace zemt::bake::source {

namespace {

constexpr std::uint32_t kSurfSky2d = 0x2, kSurfSky = 0x4, kSurfBumpLight = 0x800;
constexpr std::uint32_t kSurfNotDrawn = 0x40 | 0x80 | 0x100 | 0x200;
constexpr std::uint32_t kContentsSolid = 0x1, kContentsWindow = 0x2, kContentsGrate = 0x8, kContentsWater = 0x20;
constexpr std::uint32_t kContentsPlayerClip = 0x10000, kContentsMonsterClip = 0x20000;
constexpr std::uint32_t kContentsDetail = 0x8000000, kContentsLadder = 0x20000000;
constexpr std::uint32_t kWaterMask = 0x1002b;

std::string flags_label(std::uint32_t surface, std::uint32_t contents) { return describe_brush_flags(surface, contents); }

std::int32_t push_geometry_source(IrSymbols& symbols, symbols::SourceKind kind, std::uint32_t index, std::int64_t sub,
                                  std::int64_t shader, std::uint32_t surface, std::uint32_t contents) {
    return symbols.register_source(kind, index, sub, shader, surface, contents, flags_label);
}

template <typename T>
void pad_sources(std::vector<std::int32_t>& sources, const std::vector<T>& items) {
    if (sources.size() < items.size()) sources.resize(items.size(), -1);
}

float dot3(const std::array<float, 3>& p, const std::array<float, 4>& axis) {
    return p[0] * axis[0] + p[1] * axis[1] + p[2] * axis[2] + axis[3];
}

std::size_t index_or_zero(std::int32_t v) { return v < 0 ? 0 : static_cast<std::size_t>(v); }

// One placement's pieces while its faces are walked.
struct PlacementWork {
    std::vector<IrFace> faces;
    std::vector<std::int32_t> face_sources;
    std::vector<IrPatchQuad> quads;
    std::vector<std::int32_t> quad_sources;
    std::vector<IrLightmapPage> pages;
    std::vector<IrLightmapTile> tiles;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> face_tiles;  // (face, tile within the placement)
};

// The face's lightmap tile, when it has one: its index within the placement.
std::optional<std::uint32_t> face_tile(const Vbsp& map, const BspFace& face, std::uint32_t face_index,
                                       std::uint32_t surface, bool hdr, PlacementWork& w) {
    if (surface & (kSurfSky2d | kSurfSky)) return std::nullopt;
    if (face.light_offset < 0) return std::nullopt;
    const std::int64_t width = std::int64_t{face.lightmap_size[0]} + 1, height = std::int64_t{face.lightmap_size[1]} + 1;
    if (width > 1024 || height > 1024) return std::nullopt;
    auto base = read_face_lightmap_page(map, face, 0, hdr);
    if (!base) return std::nullopt;
    IrLightmapPage page;
    page.width = static_cast<std::size_t>(std::max<std::int64_t>(1, width));
    page.height = static_cast<std::size_t>(std::max<std::int64_t>(1, height));
    page.texels = std::move(*base);
    IrLightmapTile tile;
    const bool bump = (surface & kSurfBumpLight) != 0;
    if (bump) {
        std::array<std::vector<Rgbf>, 3> basis;
        bool all = true;
        for (std::uint32_t k = 0; k < 3 && all; ++k) {
            auto p = read_face_lightmap_page(map, face, k + 1, hdr);
            if (p)
                basis[k] = std::move(*p);
            else
                all = false;
        }
        if (all) tile.bump = std::move(basis);
    }
    for (std::uint32_t k = 1; k <= 3; ++k) {
        const std::uint8_t style = face.styles[k];
        if (style == 255) break;
        if (auto p = read_face_lightmap_page(map, face, bump ? k * 4 : k, hdr))
            tile.styles.push_back(IrLightmapStyle{style, std::move(*p)});
    }
    const auto index = static_cast<std::uint32_t>(w.pages.size());
    w.pages.push_back(std::move(page));
    w.tiles.push_back(std::move(tile));
    w.face_tiles.emplace_back(face_index, index);
    return index;
}

IrVertex face_vertex(const BspVec3& position, const BspVec3& normal) {
    IrVertex v;
    v.position = position;
    v.normal = normal;
    v.color = {255, 255, 255, 255};
    return v;
}

struct FaceContext {
    const Vbsp& map;
    const SourceTexdataTable& table;
    bool hdr = false;
    BakeStats& report;
    IrSymbols& symbols;
};

// The texture coordinates of a point: the texinfo's texture axes over the
// texture's size (a side below 2 counts as 1).
Vec2f texture_uv(const BspVec3& p, const BspTexInfo& t, const BspTexData& d) {
    const float w = d.width < 2 ? 1.0f : static_cast<float>(d.width);
    const float h = d.height < 2 ? 1.0f : static_cast<float>(d.height);
    return {dot3(p, t.texture[0]) / w, dot3(p, t.texture[1]) / h};
}

void build_displacement(const FaceContext& ctx, const BspFace& face, std::uint32_t face_index,
                        std::span<const BspVec3> points, std::size_t row, const BspTexInfo& texinfo,
                        const BspVec3& normal, std::optional<std::uint32_t> tile, PlacementWork& w) {
    const Vbsp& map = ctx.map;
    const auto disp_index = static_cast<std::size_t>(face.dispinfo);
    if (disp_index >= map.dispinfo.size()) {
        count_skipped_face(ctx.report, "displacement out of range");
        return;
    }
    const BspDispInfo& info = map.dispinfo[disp_index];
    const auto quad = orient_disp_corners(points, info.start);
    if (!quad) {
        count_skipped_face(ctx.report, "displacement on a face that is not a quad");
        return;
    }
    const auto grid = build_source_displacements(*quad, info, map.disp_verts);
    if (!grid) {
        count_skipped_face(ctx.report, "displacement with a bad power or vertex range");
        return;
    }
    ++ctx.report.displacements;
    const std::uint32_t n = grid->size;
    const BspTexData& data = map.texdata[index_or_zero(texinfo.texdata)];
    const bool blend = ctx.table.blend[row] != 0;
    IrFace mesh;
    mesh.vertices.reserve(static_cast<std::size_t>(n) * n);
    const float span = static_cast<float>(n - 1);
    for (std::uint32_t r = 0; r < n; ++r)
        for (std::uint32_t c = 0; c < n; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * n + c;
            IrVertex v = face_vertex(grid->displaced[k], grid->normals[k]);
            v.uv = texture_uv(grid->flat[k], texinfo, data);
            v.lightmap_uv = {static_cast<float>(c) / span, static_cast<float>(r) / span};
            if (blend)
                v.alpha_cut = platform::saturating_cast<std::uint8_t>(std::clamp(grid->alphas[k], 0.0f, 255.0f));
            mesh.vertices.push_back(v);
        }
    const std::uint32_t surface = static_cast<std::uint32_t>(texinfo.flags);
    const std::int32_t source = push_geometry_source(ctx.symbols, symbols::SourceKind::Displacement, face_index,
                                                     face.dispinfo, ctx.table.shader[row], surface, 0);
    mesh.indices = disp_indices(*grid);
    mesh.lightmap_mode = tile ? kLightmapPage : kLightmapFullbright;
    mesh.lightmap_page = tile.value_or(0);
    mesh.material = *ctx.table.material[row];
    mesh.normal_hint = normal;
    mesh.keep_vertex_color = 0;
    mesh.has_normal_hint = 1;
    pad_sources(w.face_sources, w.faces);
    w.faces.push_back(std::move(mesh));
    w.face_sources.push_back(source);
    for (std::uint32_t r = 1; r < n; ++r)
        for (std::uint32_t c = 1; c < n; ++c) {
            const std::array<std::size_t, 4> at = {(r - 1) * std::size_t{n} + (c - 1), (r - 1) * std::size_t{n} + c,
                                                   r * std::size_t{n} + c, r * std::size_t{n} + (c - 1)};
            IrPatchQuad q;
            for (int k = 0; k < 4; ++k) {
                q.corners[k] = grid->displaced[at[k]];
                q.normals[k] = grid->normals[at[k]];
            }
            q.flags = ctx.table.surface_bits[row];
            pad_sources(w.quad_sources, w.quads);
            w.quads.push_back(q);
            w.quad_sources.push_back(source);
        }
}

void build_face(const FaceContext& ctx, const BspFace& face, std::uint32_t face_index, PlacementWork& w) {
    const Vbsp& map = ctx.map;
    const std::size_t t = index_or_zero(face.texinfo);
    if (t >= map.texinfo.size()) return count_skipped_face(ctx.report, "texinfo out of range");
    const BspTexInfo& texinfo = map.texinfo[t];
    const auto surface = static_cast<std::uint32_t>(texinfo.flags);
    if (surface & kSurfNotDrawn) return count_skipped_face(ctx.report, "shader not drawn");
    const std::size_t d = index_or_zero(texinfo.texdata);
    if (d >= map.texdata.size() || d >= ctx.table.size()) return count_skipped_face(ctx.report, "texdata out of range");
    if (!ctx.table.material[d]) return count_skipped_face(ctx.report, "shader not drawn");
    const BspVec3 normal = face.plane < map.planes.size() ? map.planes[face.plane].normal : BspVec3{0, 0, 1};
    const std::vector<BspVec3> points = vbsp_face_points(map, face);
    if (points.size() < 3) return count_skipped_face(ctx.report, "fewer than three vertices");
    const std::optional<std::uint32_t> tile = face_tile(map, face, face_index, surface, ctx.hdr, w);
    if (face.dispinfo >= 0) return build_displacement(ctx, face, face_index, points, d, texinfo, normal, tile, w);

    const BspTexData& data = map.texdata[d];
    IrFace mesh;
    mesh.vertices.reserve(points.size());
    for (const BspVec3& p : points) {
        IrVertex v = face_vertex(p, normal);
        v.uv = texture_uv(p, texinfo, data);
        if (tile) {
            const auto lm = [&](int axis) {
                const std::int32_t size = face.lightmap_size[axis];
                if (size < 1) return 0.0f;
                return (dot3(p, texinfo.lightmap[axis]) - static_cast<float>(face.lightmap_mins[axis])) /
                       static_cast<float>(size);
            };
            v.lightmap_uv = {lm(0), lm(1)};
        }
        mesh.vertices.push_back(v);
    }
    mesh.indices.reserve((points.size() - 2) * 3);
    for (std::uint32_t k = 1; k + 1 < points.size(); ++k) mesh.indices.insert(mesh.indices.end(), {0u, k, k + 1});
    const std::int32_t source =
        push_geometry_source(ctx.symbols, symbols::SourceKind::Face, face_index, -1, ctx.table.shader[d], surface, 0);
    mesh.lightmap_mode = tile ? kLightmapPage : kLightmapFullbright;
    mesh.lightmap_page = tile.value_or(0);
    mesh.material = *ctx.table.material[d];
    mesh.normal_hint = normal;
    mesh.keep_vertex_color = 0;
    mesh.has_normal_hint = 1;
    pad_sources(w.face_sources, w.faces);
    w.faces.push_back(std::move(mesh));
    w.face_sources.push_back(source);
}

}  // namespace

void count_skipped_face(BakeStats& report, std::string_view reason) { ++report.skipped_faces[std::string(reason)]; }

bool source_map_is_hdr(const Vbsp& map) { return !map.lighting_hdr.empty(); }

std::optional<std::vector<Rgbf>> read_face_lightmap_page(const Vbsp& map, const BspFace& face, std::uint32_t page,
                                                         bool hdr) {
    const Bytes& lump = map.lighting_hdr.empty() ? map.lighting : map.lighting_hdr;
    return face_lightmap_samples(lump, face, page, hdr);
}

void build_source_brush_colliders(const Vbsp& map, std::uint64_t model_index, const SourceBrushPass& pass,
                                  const SourceTexdataTable& table, const SkyboxRoom* room, IrModel& model,
                                  IrSymbols& symbols) {
    if (model_index >= map.models.size()) return;
    const bool clipped = pass.clipped(model_index);
    for (std::uint32_t b : model_brush_indices(map, map.models[model_index])) {
        if (b >= map.brushes.size()) continue;
        const BspBrush& brush = map.brushes[b];
        const auto c = static_cast<std::uint32_t>(brush.contents);
        const bool water = (c & kWaterMask) == kContentsWater;
        if (!(c & (kContentsSolid | kContentsWindow | kContentsGrate | kContentsPlayerClip)) && !water) continue;
        if (model_index == 0 && room && b < room->brush_mask.size() && room->brush_mask[b]) continue;

        const std::int64_t first = std::max<std::int64_t>(0, brush.first_side);
        const std::int64_t end = std::int64_t{brush.first_side} + brush.side_count;
        std::span<const BspBrushSide> sides;
        if (end >= first && end <= static_cast<std::int64_t>(map.brush_sides.size()))
            sides = std::span(map.brush_sides).subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first));

        std::uint32_t k = 0, f = 0, side_flags = 0;
        std::int64_t shader = -1;
        bool first_valid = true;
        std::optional<std::uint32_t> surface_bits;
        bool drawn = false;
        for (const BspBrushSide& side : sides) {
            if (side.bevel != 0) continue;
            ++k;
            const std::size_t t = index_or_zero(side.texinfo);
            if (t >= map.texinfo.size()) continue;
            const BspTexInfo& texinfo = map.texinfo[t];
            const auto surface = static_cast<std::uint32_t>(texinfo.flags);
            f |= surface;
            const std::size_t d = index_or_zero(texinfo.texdata);
            if (first_valid) shader = d < table.size() ? std::int64_t{table.shader[d]} : -1;
            first_valid = false;
            if (surface & (kSurfSky2d | kSurfSky)) side_flags |= 0x8;
            if (d < table.size()) {
                if (table.ladder[d]) side_flags |= 0x1;
                if (!surface_bits && table.material[d]) surface_bits = table.surface_bits[d];
            }
            if (!(surface & kSurfNotDrawn)) drawn = true;
        }
        const std::int32_t source = push_geometry_source(symbols, symbols::SourceKind::Brush, b, k, shader, f, c);

        std::uint32_t w = side_flags;
        if (c & kContentsLadder) w |= 0x1;
        if (w & 0x1) w |= 0x20;
        if (sides.empty() || !drawn) w |= 0x10;
        if (!(c & (kContentsSolid | kContentsWindow))) {
            if (c & (kContentsGrate | kContentsPlayerClip | kContentsMonsterClip)) w |= 0x20;
            if (c & (kContentsPlayerClip | kContentsMonsterClip)) w |= 0x100;
        }
        w |= surface_bits.value_or(0);
        if (clipped) w |= 0x10;
        if (water) w = (w & ~std::uint32_t{0x50}) | 0x40;

        IrBrush collider;
        for (const BspBrushSide& side : sides)
            if (side.plane < map.planes.size()) {
                const BspPlane& plane = map.planes[side.plane];
                collider.planes.push_back(IrPlane{plane.normal, plane.dist});
            }
        if (water) {
            std::optional<std::uint32_t> top, first_material;
            float top_z = 0.0f;
            for (const BspBrushSide& side : sides) {
                if (side.bevel != 0) continue;
                const std::size_t t = index_or_zero(side.texinfo);
                if (t >= map.texinfo.size()) continue;
                const std::size_t d = index_or_zero(map.texinfo[t].texdata);
                if (d >= table.size() || !table.material[d]) continue;
                if (!first_material) first_material = table.material[d];
                if (!table.water[d]) continue;
                const float z = side.plane < map.planes.size() ? map.planes[side.plane].normal[2]
                                                                : -std::numeric_limits<float>::infinity();
                if (!top || z > top_z) {
                    top = table.material[d];
                    top_z = z;
                }
            }
            collider.material = top ? top : first_material;
        }
        collider.flags = w;
        if (!(c & (kContentsSolid | kContentsWindow | kContentsGrate)))
            collider.kind = ColliderKind::Volume;
        else
            collider.kind = (c & kContentsDetail) ? ColliderKind::Detail : ColliderKind::Brush;
        pad_sources(model.brush_sources, model.brushes);
        model.brushes.push_back(std::move(collider));
        model.brush_sources.push_back(source);
    }
}

void add_ladder_colliders(std::span<const Aabb> boxes, IrModel& world, IrSymbols& symbols) {
    for (const Aabb& box : boxes) {
        symbols.current_model = symbols::kNone;
        symbols.current_entity = symbols::kNone;
        const std::int32_t source =
            symbols.register_source(symbols::SourceKind::Synthetic, symbols::kNone, -1, -1, 0, 0, {});
        symbols.sources[static_cast<std::size_t>(source)].label = symbols.intern("func_ladder volume");
        IrBrush collider;
        collider.planes = {IrPlane{{1, 0, 0}, box.hi.x},  IrPlane{{-1, 0, 0}, -box.lo.x},
                           IrPlane{{0, 1, 0}, -box.lo.z}, IrPlane{{0, -1, 0}, box.hi.z},
                           IrPlane{{0, 0, 1}, box.hi.y},  IrPlane{{0, 0, -1}, -box.lo.y}};
        collider.flags = 0x23;
        collider.kind = ColliderKind::Volume;
        pad_sources(world.brush_sources, world.brushes);
        world.brushes.push_back(std::move(collider));
        world.brush_sources.push_back(source);
    }
}

SourceGeometry build_source_geometry(const Vbsp& map, const SourceBrushPass& pass, const SourceTexdataTable& table,
                                     const SkyboxRoom* room, IrScene& scene, BakeStats& report,
                                     StageProgress& progress) {
    SourceGeometry out;
    scene.models.assign(map.models.size(), IrModel{});
    for (std::size_t m = 0; m < map.models.size(); ++m) {
        const BspModel& b = map.models[m];
        scene.models[m].bounds = {b.mins[0], b.mins[1], b.mins[2], b.maxs[0], b.maxs[1], b.maxs[2]};
    }
    const std::vector<BspFace>& faces = source_face_list(map);
    const FaceContext ctx{map, table, source_map_is_hdr(map), report, scene.symbols};
    const std::size_t n = std::max<std::size_t>(1, pass.placements.size());
    for (std::size_t i = 0; i < pass.placements.size(); ++i) {
        progress.report("geometry", static_cast<float>(i) / static_cast<float>(n));
        const std::uint64_t m = pass.placements[i].model;
        if (m >= map.models.size()) continue;
        const auto consumed = pass.consumed.find(m);
        scene.symbols.current_model = static_cast<std::uint32_t>(m);
        scene.symbols.current_entity =
            consumed == pass.consumed.end() ? symbols::kNone : static_cast<std::uint32_t>(consumed->second);
        PlacementWork w;
        if (!pass.clipped(m)) {
            const BspModel& model = map.models[m];
            const std::uint64_t first = static_cast<std::uint64_t>(std::max(0, model.first_face));
            const std::uint64_t end =
                std::min<std::uint64_t>(first + static_cast<std::uint64_t>(std::max(0, model.face_count)), faces.size());
            for (std::uint64_t fi = first; fi < end; ++fi) {
                if (m == 0 && room && fi < room->face_mask.size() && room->face_mask[fi]) continue;
                build_face(ctx, faces[fi], static_cast<std::uint32_t>(fi), w);
            }
        }
        const auto base = static_cast<std::uint32_t>(out.pages.size());
        for (IrFace& face : w.faces)
            if (face.lightmap_mode == kLightmapPage) face.lightmap_page += base;
        if (m == 0)
            for (const auto& [face, tile] : w.face_tiles) out.face_lightmaps[face] = tile + base;
        std::move(w.pages.begin(), w.pages.end(), std::back_inserter(out.pages));
        std::move(w.tiles.begin(), w.tiles.end(), std::back_inserter(out.tiles));
        IrModel& model = scene.models[m];
        model.faces = std::move(w.faces);
        model.face_sources = std::move(w.face_sources);
        model.patch_quads = std::move(w.quads);
        model.patch_sources = std::move(w.quad_sources);
        if (pass.solid(m)) build_source_brush_colliders(map, m, pass, table, room, model, scene.symbols);
    }
    return out;
}

}  // namespace zemt::bake::source
