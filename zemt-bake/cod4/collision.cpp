// The world collision of a Call of Duty 4 map from its clip map: a plane
// collider for every solid, player-clip or water brush of the world and of
// the script brush models, hurt volumes for the hurt triggers' brushes, and
// convex hulls over the patch (terrain) triangles.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "zemt-bake/assemble/assemble_colliders.hpp"
#include "zemt-bake/cod4/stages.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::cod4 {

namespace {

namespace raw = zone::raw;

constexpr std::uint32_t kSolid = 0x1, kWater = 0x20, kShotClip = 0x2000, kPlayerClip = 0x10000;
constexpr std::uint32_t kLadderFlag = 1, kNodrawFlag = 16, kWaterFlag = 64, kPassThroughFlags = 288;
constexpr std::uint8_t kMaterialAsset = 4;

constexpr const char* kSurfaceTypes[] = {
    "default", "bark",  "brick",   "carpet", "cloth",    "concrete", "dirt",    "flesh",   "foliage", "glass",
    "grass",   "gravel", "ice",    "metal",  "mud",      "paper",    "plaster", "rock",    "sand",    "snow",
    "water",   "wood",  "asphalt", "ceramic", "plastic", "rubber",   "cushion", "fruit",   "painted_metal"};

std::string_view surface_type_name(std::uint32_t surface_flags) {
    const std::uint32_t type = (surface_flags >> 20) & 0x1F;
    return type < std::size(kSurfaceTypes) ? kSurfaceTypes[type] : "?";
}

// Footstep class and ladder bit of a material's surface flags.
std::uint32_t surface_collider_flags(std::uint32_t surface_flags) {
    const std::uint32_t type = (surface_flags >> 20) & 0x1F;
    std::uint32_t flags = type == 1 || type == 21 ? 4 : type == 13 || type == 28 ? 2 : 0;
    if (surface_flags & 0x8) flags |= kLadderFlag;
    return flags;
}

std::array<float, 3> f32x3(const std::uint8_t* p) {
    std::array<float, 3> v;
    std::memcpy(v.data(), p, 12);
    return v;
}

bool is_invisible(const raw::ClipMaterial& m) {
    return m.name.find("clip") != std::string::npos || m.name.find("caulk") != std::string::npos ||
           m.name.find("nodraw") != std::string::npos;
}

struct Owner {
    std::uint64_t entity = 0;
    Vec3f origin{};
};

std::optional<std::uint64_t> entity_brush_model(const IrEntity& e) {
    const auto model = entity_get(e, "model");
    return model ? brush_model_number(*model) : std::nullopt;
}

void hurt_volumes(Cod4Build& b, IrScene& scene, const iw::IwClipMapView& view, std::span<const iw::IwBrushSide> sides) {
    const raw::ClipMap& clip = *b.clip;
    for (const IrEntity& e : b.entities) {
        if (entity_get(e, "classname") != std::optional<std::string_view>("trigger_hurt")) continue;
        const auto number = entity_brush_model(e);
        if (!number) {
            ++b.report.dropped_entities["trigger_hurt (no brush model)"];
            continue;
        }
        float damage = 5.0f;
        if (const auto v = entity_get(e, "dmg"))
            if (const auto d = parse_decimal_f32(trim_unicode_space(*v))) damage = *d;
        const HurtKind kind = damage >= 0.0f && damage < 100.0f ? HurtKind(Damage{damage, 0.05f}) : HurtKind(Kill{});
        const std::string label = entity_label(e);
        const Vec3f origin = entity_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
        bool any = false;
        for (std::uint64_t brush : iw::submodel_brushes(view, *number)) {
            if (brush >= clip.brushes.size()) continue;
            const raw::ClipBrush& br = clip.brushes[brush];
            const auto planes = iw::brush_planes_with_axial_bevels(sides, {br.first_side, br.side_count, br.mins, br.maxs}, origin);
            if (auto v = hurt_volume_from_brush(label, kind, planes, Vec3f{0, 0, 0}, std::nullopt)) {
                scene.hurt_volumes.push_back(std::move(*v));
                any = true;
            }
        }
        if (any) continue;
        std::optional<std::pair<Vec3f, Vec3f>> box;
        if (*number < clip.cmodels.size() / iw::kIwCmodelBytes) {
            const std::uint8_t* p = clip.cmodels.data() + *number * iw::kIwCmodelBytes;
            box = std::pair{f32x3(p), f32x3(p + 12)};
        }
        if (auto v = hurt_volume_from_brush(label, kind, {}, origin, box)) {
            scene.hurt_volumes.push_back(std::move(*v));
            b.report.notes.push_back(fmt::format("trigger_hurt *{}: no brushes, cmodel bounds used", *number));
        } else {
            ++b.report.dropped_entities["trigger_hurt (no volume)"];
        }
    }
}

void brush_colliders(Cod4Build& b, const std::unordered_map<std::uint64_t, std::optional<Owner>>& owners,
                     std::span<const iw::IwBrushSide> sides) {
    const raw::ClipMap& clip = *b.clip;
    const std::size_t nmat = clip.materials.size();
    std::uint64_t ladders = 0;
    for (std::size_t bi = 0; bi < clip.brushes.size(); ++bi) {
        const raw::ClipBrush& br = clip.brushes[bi];
        if (!(br.contents & (kWater | kSolid | kPlayerClip))) continue;
        const bool solid = br.contents & kSolid;
        const bool water = (br.contents & kWater) && !solid;
        Vec3f origin{0, 0, 0};
        std::uint32_t entity = symbols::kNone;
        if (auto it = owners.find(bi); it != owners.end()) {
            if (!it->second) continue;
            origin = it->second->origin;
            entity = static_cast<std::uint32_t>(it->second->entity);
        }
        IrBrush collider;
        collider.planes = iw::brush_planes_with_axial_bevels(sides, {br.first_side, br.side_count, br.mins, br.maxs}, origin);
        std::vector<std::int64_t> list;
        for (std::int16_t m : br.axial_materials)
            if (m >= 0) list.push_back(m);
        const std::uint64_t side_total = clip.brush_sides.size();
        const std::uint64_t end =
            br.first_side < side_total ? br.first_side + std::min(br.side_count, side_total - br.first_side) : br.first_side;
        for (std::uint64_t k = br.first_side; k < end; ++k) list.push_back(clip.brush_sides[k].material);
        std::map<std::int64_t, std::uint64_t> counts;
        for (std::int64_t m : list) ++counts[m];
        std::vector<std::pair<std::int64_t, std::uint64_t>> order(counts.begin(), counts.end());
        std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
        auto valid = [&](std::int64_t m) { return m >= 0 && static_cast<std::uint64_t>(m) < nmat; };
        std::optional<std::size_t> dominant;
        for (const auto& [m, n] : order)
            if (valid(m) && !is_invisible(clip.materials[static_cast<std::size_t>(m)])) {
                dominant = static_cast<std::size_t>(m);
                break;
            }
        if (!dominant && !order.empty() && valid(order[0].first)) dominant = static_cast<std::size_t>(order[0].first);
        const bool all_invisible = !list.empty() && std::all_of(list.begin(), list.end(), [&](std::int64_t m) {
            return valid(m) && is_invisible(clip.materials[static_cast<std::size_t>(m)]);
        });
        const std::uint32_t surface_flags = dominant ? clip.materials[*dominant].surface_flags : 0;
        std::uint32_t flags = surface_collider_flags(surface_flags);
        if (!(br.contents & kPlayerClip)) {
            if (all_invisible) flags |= kNodrawFlag;
        } else {
            if (all_invisible || !solid) flags |= kNodrawFlag;
            if (!(br.contents & (kSolid | kShotClip))) flags |= kPassThroughFlags;
        }
        if (water) {
            flags = (flags & ~kNodrawFlag) | kWaterFlag;
            std::optional<std::size_t> surface;
            const std::int16_t top = br.axial_materials[5];
            if (valid(top) && (clip.materials[static_cast<std::size_t>(top)].contents & kWater)) surface = static_cast<std::size_t>(top);
            for (std::size_t i = 0; !surface && i < list.size(); ++i)
                if (valid(list[i]) && (clip.materials[static_cast<std::size_t>(list[i])].contents & kWater))
                    surface = static_cast<std::size_t>(list[i]);
            if (!surface) surface = dominant;
            if (surface)
                if (const auto asset = iw::find_zone_asset(b.zone, kMaterialAsset, clip.materials[*surface].name))
                    if (const auto binding = classify_cod4_material(b.materials, b.zone, *asset, b.textures, b.images, b.report))
                        collider.material = binding->material;
        }
        collider.flags = flags;
        collider.kind = solid ? ColliderKind::Brush : ColliderKind::Volume;
        if (flags & kLadderFlag) ++ladders;
        symbols::SymbolSource src;
        src.kind = symbols::SourceKind::Brush;
        src.model = 0;
        src.index = static_cast<std::uint32_t>(bi);
        src.entity = entity;
        src.surface_flags = surface_flags;
        src.contents_flags = br.contents;
        src.name = b.symbols.intern(dominant ? std::string_view(clip.materials[*dominant].name) : std::string_view());
        src.label = b.symbols.intern(fmt::format("surf {} {:#x} contents {:#x}", surface_type_name(surface_flags),
                                                 surface_flags, br.contents));
        b.symbols.sources.push_back(src);
        b.geometry.brush_sources.resize(b.geometry.brushes.size(), -1);
        b.geometry.brush_sources.push_back(static_cast<std::int32_t>(b.symbols.sources.size() - 1));
        b.geometry.brushes.push_back(std::move(collider));
    }
    b.report.ladder_colliders = ladders;
}

void patch_colliders(Cod4Build& b) {
    const raw::ClipMap& clip = *b.clip;
    std::unordered_map<std::uint64_t, std::uint16_t> partition_material;
    for (std::size_t n = 0; n + 32 <= clip.aabb_trees.size(); n += 32) {
        const std::uint8_t* p = clip.aabb_trees.data() + n;
        std::uint16_t material, children;
        std::int32_t partition;
        std::memcpy(&material, p + 24, 2);
        std::memcpy(&children, p + 26, 2);
        std::memcpy(&partition, p + 28, 4);
        if (children == 0) partition_material.try_emplace(static_cast<std::uint64_t>(std::max(partition, 0)), material);
    }
    const std::uint64_t triangle_count = clip.tri_indices.size() / 6, vertex_count = clip.verts.size() / 12;
    std::vector<std::uint8_t> taken(triangle_count, 0);
    std::map<std::uint16_t, std::vector<std::array<std::uint64_t, 3>>> groups;
    std::uint64_t up = 0, down = 0;
    for (std::size_t p = 0; p < clip.partitions.size(); ++p) {
        const auto it = partition_material.find(p);
        const std::uint16_t m = it == partition_material.end() ? 0xFFFF : it->second;
        const auto first = static_cast<std::uint64_t>(std::max(static_cast<std::int32_t>(clip.partitions[p].first_triangle), 0));
        for (std::uint64_t t = first; t < first + clip.partitions[p].triangle_count; ++t) {
            if (t >= triangle_count) break;
            if (taken[t]) continue;
            taken[t] = 1;
            std::array<std::uint64_t, 3> tri;
            for (int k = 0; k < 3; ++k) {
                std::uint16_t v;
                std::memcpy(&v, clip.tri_indices.data() + 2 * (3 * t + k), 2);
                tri[k] = v;
            }
            if (tri[0] >= vertex_count || tri[1] >= vertex_count || tri[2] >= vertex_count) continue;
            const auto a = f32x3(clip.verts.data() + 12 * tri[0]), bb = f32x3(clip.verts.data() + 12 * tri[1]),
                       c = f32x3(clip.verts.data() + 12 * tri[2]);
            const float z = (bb[0] - a[0]) * (c[1] - a[1]) - (bb[1] - a[1]) * (c[0] - a[0]);
            if (z >= 0.0f) ++up;
            else ++down;
            groups[m].push_back(tri);
        }
    }
    if (up < down)
        for (auto& [m, tris] : groups)
            for (auto& t : tris) std::swap(t[1], t[2]);
    std::uint64_t hulls = 0;
    for (const auto& [m, tris] : groups) {
        std::uint32_t surface_flags = 0, contents = 0, flags = 0;
        std::string_view name;
        if (m < clip.materials.size()) {
            surface_flags = clip.materials[m].surface_flags;
            contents = clip.materials[m].contents;
            name = clip.materials[m].name;
            flags = surface_collider_flags(surface_flags);
        }
        symbols::SymbolSource src;
        src.kind = symbols::SourceKind::Patch;
        src.model = 0;
        src.index = m;
        src.surface_flags = surface_flags;
        src.contents_flags = contents;
        src.name = b.symbols.intern(name);
        src.label = b.symbols.intern(fmt::format("surf {} {:#x}", surface_type_name(surface_flags), surface_flags));
        b.symbols.sources.push_back(src);
        const auto source = static_cast<std::int32_t>(b.symbols.sources.size() - 1);
        std::vector<Vec3f> vertices;
        std::vector<SoupTriangle> triangles;
        std::unordered_map<std::uint64_t, std::uint32_t> mesh_index;
        for (const auto& t : tris) {
            SoupTriangle out{};
            for (int k = 0; k < 3; ++k) {
                auto [slot, added] = mesh_index.try_emplace(t[k], static_cast<std::uint32_t>(vertices.size()));
                if (added) vertices.push_back(f32x3(clip.verts.data() + 12 * t[k]));
                out[k] = slot->second;
            }
            triangles.push_back(out);
        }
        for (IrMeshHull& h : iw::hulls_from_mesh(std::move(vertices), std::move(triangles), flags, ColliderKind::Patch)) {
            b.geometry.hull_sources.resize(b.geometry.mesh_hulls.size(), -1);
            b.geometry.hull_sources.push_back(source);
            b.geometry.mesh_hulls.push_back(std::move(h));
            ++hulls;
        }
    }
    b.report.patch_colliders = hulls;
}

}  // namespace

std::optional<std::uint64_t> brush_model_number(std::string_view value) {
    return iw::model_reference_number(trim_unicode_space(value), '*');
}

void collision_stage(Cod4Build& b, IrScene& scene) {
    b.progress("collision", 0.5f);
    if (!b.clip) return;
    const raw::ClipMap& clip = *b.clip;
    b.report.source_brushes = clip.brushes.size();
    std::vector<iw::IwLeafBrushNode> nodes(clip.leaf_brush_nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].brushes = clip.leaf_brush_nodes[i].brush_list;
        nodes[i].children = {clip.leaf_brush_nodes[i].children[0], clip.leaf_brush_nodes[i].children[1]};
    }
    const iw::IwClipMapView view{std::as_bytes(clip.cmodels), nodes};
    std::vector<iw::IwBrushSide> sides(clip.brush_sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) sides[i] = {clip.brush_sides[i].normal, clip.brush_sides[i].dist};

    std::unordered_map<std::uint64_t, std::optional<Owner>> owners;
    const std::uint64_t cmodel_count = clip.cmodels.size() / iw::kIwCmodelBytes;
    for (std::uint64_t n = 1; n < cmodel_count; ++n)
        for (std::uint64_t brush : iw::submodel_brushes(view, n)) owners[brush] = std::nullopt;
    std::uint64_t scripted = 0;
    for (std::size_t i = 0; i < b.entities.size(); ++i) {
        const IrEntity& e = b.entities[i];
        if (entity_get(e, "classname") != std::optional<std::string_view>("script_brushmodel")) continue;
        const auto number = entity_brush_model(e);
        if (!number) continue;
        ++scripted;
        const Vec3f origin = entity_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
        for (std::uint64_t brush : iw::submodel_brushes(view, *number)) owners[brush] = Owner{i, origin};
    }
    if (scripted) b.report.notes.push_back(fmt::format("{} script brush models keep their collision", scripted));

    hurt_volumes(b, scene, view, sides);

    std::string water;
    for (const raw::ClipMaterial& m : clip.materials)
        if (m.name.find("water") != std::string::npos)
            water += fmt::format("{}{} {:#x}", water.empty() ? "" : ", ", m.name, m.contents);
    if (!water.empty()) b.report.notes.push_back(fmt::format("clip materials named water: {}", water));

    brush_colliders(b, owners, sides);
    patch_colliders(b);
}

}  // namespace zemt::bake::cod4
