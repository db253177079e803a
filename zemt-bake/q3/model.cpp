#include "zemt-bake/q3/model.hpp"

#include <algorithm>
#include <bit>
#include <functional>

#include <fmt/format.h>

#include "platform/saturating.hpp"

#include "zemt-bake/assemble/assemble_colliders.hpp"
#include "zemt-bake/q3/colliders.hpp"
#include "zemt-bake/q3/draw_kind.hpp"
#include "zemt-bake/q3/flags.hpp"
#include "zemt-bake/q3/patch.hpp"

namespace zemt::bake::q3 {

namespace {

constexpr std::int32_t kFacePlanar = 1;
constexpr std::int32_t kFacePatch = 2;
constexpr std::int32_t kFaceSoup = 3;
constexpr unsigned kPatchLevel = 6;

constexpr std::uint32_t kBrushContents =
    kContentsSolid | kContentsLava | kContentsSlime | kContentsWater | kContentsPlayerClip;
constexpr std::uint32_t kLiquidContents = kContentsLava | kContentsSlime | kContentsWater;

std::uint64_t non_negative(std::int32_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

// [first, first + count) cut at total, all in 64 bits.
struct Range {
    std::uint64_t first = 0, end = 0;
};
Range cut_range(std::uint64_t first, std::uint64_t count, std::uint64_t total) {
    if (first >= total) return {total, total};
    return {first, first + std::min(count, total - first)};
}

// IEEE total order of a float as a signed key: -0 sorts below +0.
std::int32_t total_order_key(float f) {
    auto k = std::bit_cast<std::int32_t>(f);
    if (k < 0) k ^= 0x7FFFFFFF;
    return k;
}

IrVertex ir_vertex(const BspVertex& v) {
    IrVertex o;
    o.position = v.position;
    o.normal = v.normal;
    o.uv = v.tex_coord;
    o.lightmap_uv = v.lightmap_coord;
    o.color = v.color;
    return o;
}

std::string flag_label(std::uint32_t surface, std::uint32_t contents) {
    return contents_surface_label(surface, contents);
}

const std::function<std::string(std::uint32_t, std::uint32_t)>& label_fn() {
    static const std::function<std::string(std::uint32_t, std::uint32_t)> fn = flag_label;
    return fn;
}

const std::vector<std::uint32_t>& piece_indices() {
    static const std::vector<std::uint32_t> indices = patch_grid_indices(kPatchLevel);
    return indices;
}

}  // namespace

void add_tally(std::map<std::string, std::uint64_t>& tally, std::string_view text) {
    auto it = tally.find(std::string(text));
    if (it == tally.end())
        tally.emplace(std::string(text), 1);
    else
        ++it->second;
}

Q3ModelConverter::Q3ModelConverter(const Ibsp& map, std::span<const std::optional<std::uint32_t>> material_of_shader,
                                   std::span<const std::uint32_t> row_of_shader, const ShaderTable& shaders,
                                   std::size_t fog_count)
    : map_(map),
      material_of_shader_(material_of_shader),
      row_of_shader_(row_of_shader),
      shaders_(shaders),
      fog_count_(fog_count) {
    const std::size_t n = map.shaders.size();
    collider_flags_.resize(n);
    sky_.resize(n);
    tool_.resize(n);
    nonsolid_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const BspShader& entry = map.shaders[i];
        const Q3Shader* s = find_shader(shaders, entry.name);
        collider_flags_[i] = shader_collider_flags(entry, shaders);
        sky_[i] = (static_cast<std::uint32_t>(entry.surface_flags) & kSurfaceSky) != 0 ||
                  (s != nullptr && shader_material_kind(*s).sky);
        tool_[i] = is_tool_shader(entry, shaders);
        nonsolid_[i] = s != nullptr && s->surface_parms.contains("nonsolid");
    }
}

std::int64_t Q3ModelConverter::row_of(std::size_t shader) const {
    return shader < row_of_shader_.size() ? static_cast<std::int64_t>(row_of_shader_[shader]) : -1;
}

platform::Status Q3ModelConverter::convert(const IrInstance& use, std::int64_t owner, std::vector<IrModel>& models,
                                           std::vector<HurtVolume>& hurt_volumes, IrSymbols& symbols,
                                           BakeStats& stats, platform::MemoryReservation& held) const {
    if (use.model >= map_.models.size() || use.model >= models.size()) return {};
    const BspModel& model = map_.models[static_cast<std::size_t>(use.model)];
    if (non_negative(model.first_face) > map_.faces.size()) return {};
    IrModel& out = models[static_cast<std::size_t>(use.model)];
    symbols.current_model = static_cast<std::uint32_t>(use.model);
    symbols.current_entity =
        owner < 0 || owner >= static_cast<std::int64_t>(symbols::kNone) ? symbols::kNone
                                                                          : static_cast<std::uint32_t>(owner);
    convert_faces(model, out, symbols, stats);
    const bool hurts = !use.links.door && !use.links.mover;
    return convert_brushes(model, hurts, out, hurt_volumes, symbols, held);
}

void Q3ModelConverter::convert_faces(const BspModel& model, IrModel& out, IrSymbols& symbols,
                                     BakeStats& stats) const {
    auto& skipped = stats.skipped_faces;
    const Range faces = cut_range(non_negative(model.first_face), non_negative(model.num_faces), map_.faces.size());
    for (std::uint64_t i = faces.first; i < faces.end; ++i) {
        const BspFace& face = map_.faces[static_cast<std::size_t>(i)];
        const auto shader = static_cast<std::uint32_t>(face.shader);
        if (shader >= material_of_shader_.size()) {
            add_tally(skipped, "shader index out of range");
            continue;
        }
        const std::optional<std::uint32_t> material = material_of_shader_[shader];
        if (!material) {
            add_tally(skipped, "shader not drawn");
            continue;
        }
        const std::uint64_t first_vertex = non_negative(face.first_vertex);
        const std::uint64_t num_vertices = non_negative(face.num_vertices);
        if (first_vertex + num_vertices > map_.vertices.size()) {
            add_tally(skipped, "vertex range outside the vertex lump");
            continue;
        }
        if (num_vertices == 0) {
            add_tally(skipped, "no vertices");
            continue;
        }
        const bool in_fog = face.effect >= 0 && static_cast<std::uint64_t>(face.effect) < fog_count_;
        const std::int32_t fog = in_fog ? face.effect : -1;

        const BspShader* record = shader < map_.shaders.size() ? &map_.shaders[shader] : nullptr;
        const std::uint32_t surface_flags = record ? static_cast<std::uint32_t>(record->surface_flags) : 0;
        const std::uint32_t contents = record ? static_cast<std::uint32_t>(record->contents) : 0;
        const bool patch = face.kind == kFacePatch;
        const std::int32_t source = symbols.register_source(
            patch ? symbols::SourceKind::Patch : symbols::SourceKind::Face, static_cast<std::uint32_t>(i), -1,
            row_of(shader), surface_flags, contents, label_fn());

        const std::span<const BspVertex> control(map_.vertices.data() + first_vertex,
                                                 static_cast<std::size_t>(num_vertices));
        IrFace piece;
        const bool lightmapped = face.lightmap >= 0;
        piece.lightmap_mode = lightmapped ? kLightmapPage : kLightmapNone;
        piece.lightmap_page = lightmapped ? static_cast<std::uint32_t>(face.lightmap) : 0;
        piece.material = *material;
        auto append = [&](IrFace&& p) {
            out.faces.push_back(std::move(p));
            out.face_sources.resize(out.faces.size() - 1, -1);
            out.face_sources.push_back(source);
            out.face_fogs.resize(out.faces.size() - 1, -1);
            out.face_fogs.push_back(fog);
        };

        if (face.kind == kFacePlanar || face.kind == kFaceSoup) {
            if (face.num_mesh_vertices < 3) {
                add_tally(skipped, "fewer than three meshverts");
                continue;
            }
            const std::uint64_t first_mesh = non_negative(face.first_mesh_vertex);
            const auto num_mesh = static_cast<std::uint64_t>(face.num_mesh_vertices);
            if (first_mesh + num_mesh <= map_.mesh_vertices.size()) {
                piece.indices.reserve(static_cast<std::size_t>(num_mesh - num_mesh % 3));
                for (std::uint64_t k = 0; k + 3 <= num_mesh; k += 3) {
                    const std::int32_t* tri = map_.mesh_vertices.data() + first_mesh + k;
                    const auto a = static_cast<std::uint32_t>(tri[0]);
                    const auto b = static_cast<std::uint32_t>(tri[1]);
                    const auto c = static_cast<std::uint32_t>(tri[2]);
                    if (a < num_vertices && b < num_vertices && c < num_vertices) piece.indices.insert(piece.indices.end(), {a, b, c});
                }
            }
            piece.vertices.reserve(control.size());
            for (const BspVertex& v : control) piece.vertices.push_back(ir_vertex(v));
            piece.normal_hint = face.normal;
            piece.has_normal_hint = 1;
            append(std::move(piece));
        } else if (patch) {
            const std::int32_t w = face.patch_size[0], h = face.patch_size[1];
            const bool odd_grid = w >= 3 && h >= 3 && w % 2 == 1 && h % 2 == 1 &&
                                  static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= num_vertices;
            if (!odd_grid) {
                add_tally(skipped, "patch control grid is not an odd grid of at least 3x3");
                continue;
            }
            const std::vector<PatchBlock> blocks = tessellate_patch(control, w, h, kPatchLevel);
            for (const PatchBlock& block : blocks) {
                IrFace p;
                p.lightmap_mode = piece.lightmap_mode;
                p.lightmap_page = piece.lightmap_page;
                p.material = piece.material;
                p.vertices.reserve(block.vertices.size());
                for (const BspVertex& v : block.vertices) p.vertices.push_back(ir_vertex(v));
                p.indices = piece_indices();
                append(std::move(p));
            }
            if ((contents & kContentsSolid) != 0 && !(shader < nonsolid_.size() && nonsolid_[shader] != 0)) {
                const std::uint32_t flags = shader < collider_flags_.size() ? collider_flags_[shader] : 0;
                std::vector<IrPatchQuad> quads = build_patch_colliders(control, w, h, flags);
                out.patch_sources.resize(out.patch_quads.size(), -1);
                out.patch_quads.insert(out.patch_quads.end(), quads.begin(), quads.end());
                out.patch_sources.resize(out.patch_quads.size(), source);
            }
        } else {
            add_tally(skipped, "face type " + std::to_string(face.kind) + " (billboard/unknown)");
        }
    }
}

platform::Status Q3ModelConverter::convert_brushes(const BspModel& model, bool hurts, IrModel& out,
                                                   std::vector<HurtVolume>& hurt_volumes, IrSymbols& symbols,
                                                   platform::MemoryReservation& held) const {
    const std::uint64_t first_brush = non_negative(model.first_brush);
    if (first_brush > map_.brushes.size()) return {};
    const std::size_t nshaders = map_.shaders.size();
    const Range brushes = cut_range(first_brush, non_negative(model.num_brushes), map_.brushes.size());
    ZEMT_TRY_VOID(hold_brushes(brushes.first, brushes.end, held));
    for (std::uint64_t b = brushes.first; b < brushes.end; ++b) {
        const BspBrush& brush = map_.brushes[static_cast<std::size_t>(b)];
        const auto shader = static_cast<std::uint32_t>(brush.shader);
        if (shader >= nshaders) continue;
        const BspShader& record = map_.shaders[shader];
        const auto c = static_cast<std::uint32_t>(record.contents);
        if ((c & kBrushContents) == 0) continue;
        const bool solid_or_clip = (c & (kContentsSolid | kContentsPlayerClip)) != 0;
        const Range sides = cut_range(non_negative(brush.first_side), non_negative(brush.num_sides),
                                      map_.brush_sides.size());

        // The drawn surface of a liquid: the top side among its liquid sides.
        std::optional<std::uint32_t> material;
        if (!solid_or_clip) {
            const BspBrushSide* top = nullptr;
            std::int32_t top_key = 0;
            for (std::uint64_t s = sides.first; s < sides.end; ++s) {
                const BspBrushSide& side = map_.brush_sides[static_cast<std::size_t>(s)];
                if (side.shader < 0 || static_cast<std::size_t>(side.shader) >= nshaders) continue;
                if ((static_cast<std::uint32_t>(map_.shaders[static_cast<std::size_t>(side.shader)].contents) &
                     kLiquidContents) == 0)
                    continue;
                if (side.plane < 0 || static_cast<std::size_t>(side.plane) >= map_.planes.size()) continue;
                const std::int32_t key = total_order_key(map_.planes[static_cast<std::size_t>(side.plane)].normal[2]);
                if (top == nullptr || key >= top_key) {
                    top = &side;
                    top_key = key;
                }
            }
            const auto side_material = [&](std::int32_t sh) -> std::optional<std::uint32_t> {
                if (sh < 0 || static_cast<std::size_t>(sh) >= material_of_shader_.size()) return std::nullopt;
                return material_of_shader_[static_cast<std::size_t>(sh)];
            };
            if (top != nullptr && side_material(top->shader))
                material = side_material(top->shader);
            else if (shader < material_of_shader_.size())
                material = material_of_shader_[shader];
        }

        const std::int32_t source = symbols.register_source(
            symbols::SourceKind::Brush, static_cast<std::uint32_t>(b), static_cast<std::int64_t>(non_negative(brush.num_sides)),
            row_of(shader), static_cast<std::uint32_t>(record.surface_flags), c, label_fn());

        IrBrush collider;
        collider.planes.reserve(static_cast<std::size_t>(sides.end - sides.first));
        for (std::uint64_t s = sides.first; s < sides.end; ++s) {
            const BspBrushSide& side = map_.brush_sides[static_cast<std::size_t>(s)];
            if (side.plane < 0 || static_cast<std::size_t>(side.plane) >= map_.planes.size()) continue;
            const BspPlane& p = map_.planes[static_cast<std::size_t>(side.plane)];
            collider.planes.push_back(IrPlane{p.normal, p.dist});
        }
        if ((c & kContentsSolid) != 0)
            collider.kind = (c & kContentsDetail) != 0 ? ColliderKind::Detail : ColliderKind::Brush;
        else
            collider.kind = ColliderKind::Volume;

        if (!solid_or_clip && hurts && (c & (kContentsLava | kContentsSlime)) != 0) {
            const bool lava = (c & kContentsLava) != 0;
            std::string name = std::string(lava ? "lava" : "slime") + " " + std::to_string(b);
            HurtKind kind = Damage{lava ? 30.0f : 10.0f, 1.0f};
            if (auto v = hurt_volume_from_brush(std::move(name), kind, collider.planes, Vec3f{0, 0, 0}, std::nullopt))
                hurt_volumes.push_back(std::move(*v));
        }

        std::uint32_t flags = collider_flags_[shader];
        if (solid_or_clip) {
            bool any_side = false, any_sky = false, all_tool = true;
            for (std::uint64_t s = sides.first; s < sides.end; ++s) {
                const BspBrushSide& side = map_.brush_sides[static_cast<std::size_t>(s)];
                const std::uint64_t sh = non_negative(side.shader);
                if (sh >= nshaders) continue;
                any_side = true;
                any_sky = any_sky || sky_[static_cast<std::size_t>(sh)] != 0;
                all_tool = all_tool && tool_[static_cast<std::size_t>(sh)] != 0;
            }
            if (any_side && any_sky) flags |= collider_flag::sky;
            if (any_side && all_tool) flags |= collider_flag::nodraw;
        } else {
            flags = (flags & ~std::uint32_t{0x60}) | collider_flag::water;
        }
        collider.flags = flags;
        collider.material = material;

        out.brushes.push_back(std::move(collider));
        out.brush_sources.resize(out.brushes.size() - 1, -1);
        out.brush_sources.push_back(source);
    }
    return {};
}

platform::Status Q3ModelConverter::hold_brushes(std::uint64_t first, std::uint64_t end,
                                                platform::MemoryReservation& held) const {
    // Brushes may share their sides, so a small lump can name many sides:
    // every brush's range is counted as it will be copied.
    std::uint64_t sides = 0;
    for (std::uint64_t b = first; b < end; ++b) {
        const BspBrush& brush = map_.brushes[static_cast<std::size_t>(b)];
        const Range range =
            cut_range(non_negative(brush.first_side), non_negative(brush.num_sides), map_.brush_sides.size());
        sides = platform::sat_add(sides, range.end - range.first);
    }
    // A brush: its collider in the scene and its source row (the lists
    // growing to twice their need), its collider in the level with its
    // bounds and provenance, and a heap block for each plane list. A side:
    // its plane in the scene and in the level.
    constexpr std::uint64_t kBrush = 2 * (sizeof(IrBrush) + sizeof(std::int32_t) + sizeof(IrSource)) +
                                     2 * sizeof(Collider) + sizeof(std::int32_t) + 2 * 16;
    constexpr std::uint64_t kSide = sizeof(IrPlane) + sizeof(Plane);
    const std::uint64_t count = end - first;
    const std::uint64_t need = platform::sat_add(platform::sat_mul(count, kBrush), platform::sat_mul(sides, kSide));
    return held.grow("brushes", fmt::format("{} brushes and their {} sides", count, sides), need);
}

platform::Status convert_q3_model(const Ibsp& map, std::span<const std::optional<std::uint32_t>> material_of_shader,
                                  std::span<const std::uint32_t> row_of_shader, const ShaderTable& shaders,
                                  std::size_t fog_count, const IrInstance& use, std::int64_t owner,
                                  std::vector<IrModel>& models, std::vector<HurtVolume>& hurt_volumes,
                                  IrSymbols& symbols, BakeStats& stats) {
    platform::MemoryReservation held;
    return Q3ModelConverter(map, material_of_shader, row_of_shader, shaders, fog_count)
        .convert(use, owner, models, hurt_volumes, symbols, stats, held);
}

}  // namespace zemt::bake::q3
