#pragma once
// The collision stage's definitions (stages_late.hpp), included by the unit
// that instantiates them for a game (stages_collision.cpp for Modern
// Warfare 2).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-bake/assemble/assemble_colliders.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/iw/stream.hpp"
#include "zemt-bake/iw/zone.hpp"
#include "zemt-bake/iw/stages_impl.hpp"
#include "zemt-bake/iw/stages_late.hpp"

namespace zemt::bake::iw::stages {

namespace collision_detail {

inline constexpr std::uint32_t kContentsSolid = 0x1, kContentsWater = 0x20, kContentsShotClip = 0x2000,
                               kContentsPlayerClip = 0x10000;

inline bool is_tool_material(std::string_view name) {
    return name.find("clip") != std::string_view::npos || name.find("caulk") != std::string_view::npos ||
           name.find("nodraw") != std::string_view::npos;
}

inline Vec3f vec3_at(const std::uint8_t* p) {
    Vec3f v;
    std::memcpy(v.data(), p, 12);
    return v;
}

inline bool finite3(const Vec3f& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

inline void push_mesh_hull(IrModel& g, IrMeshHull hull, std::uint32_t source) {
    g.hull_sources.resize(g.mesh_hulls.size(), -1);
    g.hull_sources.push_back(static_cast<std::int32_t>(source));
    g.mesh_hulls.push_back(std::move(hull));
}

struct Owner {
    std::uint32_t entity = 0;
    Vec3f origin{};
};

// An entity's "origin", (0, 0, 0) when absent; under `kFiniteOrigins` one
// with a number that is not finite counts as absent.
template <class G>
Vec3f entity_origin(const IrEntity& e) {
    if constexpr (G::kFiniteOrigins) return finite_entity_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
    else return entity_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
}

// An entity's "model" as read for a brush model reference (empty when
// absent), trimmed of blanks under `kTrimsModelReferences`.
template <class G>
std::string_view model_reference(const IrEntity& e) {
    const std::string_view v = entity_get(e, "model").value_or(std::string_view());
    if constexpr (G::kTrimsModelReferences) return trim_unicode_space(v);
    else return v;
}

}  // namespace collision_detail

template <class Tool>
std::optional<std::uint64_t> chosen_brush_material(std::span<const std::int64_t> list, std::uint64_t material_count,
                                                   const Tool& tool) {
    const std::vector<std::pair<std::int64_t, std::uint64_t>> order = values_by_count(list);
    const auto valid = [&](std::int64_t m) { return m >= 0 && static_cast<std::uint64_t>(m) < material_count; };
    for (const auto& [m, n] : order)
        if (valid(m) && !tool(static_cast<std::uint64_t>(m))) return static_cast<std::uint64_t>(m);
    if (!order.empty() && valid(order[0].first)) return static_cast<std::uint64_t>(order[0].first);
    return std::nullopt;
}

template <class Clip>
BrushSurface axial_brush_surface(const Clip& clip, std::size_t brush, bool water, std::vector<std::int64_t>& list) {
    using namespace collision_detail;
    const auto& br = clip.brushes[brush];
    const std::uint64_t nmat = clip.materials.size();
    const auto tool = [&](std::uint64_t m) { return is_tool_material(clip.materials[m].name); };
    const auto valid = [&](std::int64_t m) { return m >= 0 && static_cast<std::uint64_t>(m) < nmat; };
    const auto wet = [&](std::int64_t m) {
        return valid(m) && (clip.materials[static_cast<std::size_t>(m)].contents & kContentsWater);
    };
    list.clear();
    for (const std::int16_t m : br.axial_materials)
        if (m >= 0) list.push_back(m);
    const std::uint64_t sides = clip.brush_sides.size();
    const std::uint64_t end =
        br.first_side < sides ? br.first_side + std::min(br.side_count, sides - br.first_side) : br.first_side;
    for (std::uint64_t k = br.first_side; k < end; ++k) list.push_back(clip.brush_sides[k].material);
    BrushSurface out;
    out.material = chosen_brush_material(list, nmat, tool);
    out.surface_flags = out.material ? clip.materials[*out.material].surface_flags : 0;
    out.all_tool = !list.empty() && std::all_of(list.begin(), list.end(), [&](std::int64_t m) {
        return valid(m) && tool(static_cast<std::uint64_t>(m));
    });
    if (water) {
        if (wet(br.axial_materials[5])) out.water = static_cast<std::uint64_t>(br.axial_materials[5]);
        for (std::size_t k = 0; !out.water && k < list.size(); ++k)
            if (wet(list[k])) out.water = static_cast<std::uint64_t>(list[k]);
        if (!out.water) out.water = out.material;
    }
    return out;
}

template <class Nodes>
std::vector<iw::IwLeafBrushNode> leaf_brush_nodes(const Nodes& nodes) {
    std::vector<iw::IwLeafBrushNode> out(nodes.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].brushes = nodes[i].brushes;
        out[i].children = {nodes[i].children[0], nodes[i].children[1]};
    }
    return out;
}

template <class G>
std::optional<std::pair<Vec3f, Vec3f>> BrushTree<G>::bounds(std::uint64_t n) const {
    return cmodel_bounds(records, G::kCmodelBytes, n);
}

template <class G>
std::vector<std::uint64_t> game_submodel_brushes(const BrushTree<G>& tree, std::uint64_t model) {
    return iw::submodel_brushes(tree.view(), model);
}

template <class G>
std::vector<IrPlane> game_brush_planes(const BrushTree<G>& tree, const typename G::ClipMap& clip, std::uint64_t brush,
                                       const Vec3f& offset) {
    const auto& br = clip.brushes[brush];
    return iw::brush_planes_with_axial_bevels(tree.sides, iw::IwBrush{br.first_side, br.side_count, br.mins, br.maxs},
                                              offset);
}

template <class G>
void hurt_volumes(SceneBuild<G>& b, const BrushTree<G>& tree) {
    using namespace collision_detail;
    const auto& clip = *b.clip;
    std::uint64_t left_out = 0;  // entities past kHurtVolumeLimit volumes
    for (const IrEntity& e : b.entities) {
        if (entity_get(e, "classname") != std::optional<std::string_view>("trigger_hurt")) continue;
        if (b.out.hurt_volumes.size() >= kHurtVolumeLimit) {
            ++left_out;
            continue;
        }
        const HurtKind kind = hurt_kind_of(e);
        const std::string name = entity_label(e);
        const Vec3f origin = entity_origin<G>(e);
        const std::string_view model = model_reference<G>(e);
        const char marker = model.empty() ? '\0' : model.front();
        const bool reference = marker == '*' || (G::kTriggerModels && marker == '?');
        const auto number = reference ? iw::model_reference_number(model, marker) : std::nullopt;
        if (!number) {
            ++b.report.dropped_entities["trigger_hurt (no brush model)"];
            continue;
        }
        if (marker == '*') {
            bool any = false, cut = false;
            for (const std::uint64_t brush : game_submodel_brushes(tree, *number)) {
                if (b.out.hurt_volumes.size() >= kHurtVolumeLimit) {
                    cut = true;
                    break;
                }
                if (brush >= clip.brushes.size()) continue;
                if (auto v = hurt_volume_from_brush(name, kind, game_brush_planes(tree, clip, brush, origin),
                                                    Vec3f{0, 0, 0}, std::nullopt)) {
                    b.out.hurt_volumes.push_back(std::move(*v));
                    any = true;
                }
            }
            if (cut) ++left_out;
            if (any || cut) continue;
            if (auto v = hurt_volume_from_brush(name, kind, {}, origin, tree.bounds(*number))) {
                b.out.hurt_volumes.push_back(std::move(*v));
                b.report.notes.push_back(fmt::format("trigger_hurt *{}: no brushes, cmodel bounds used", *number));
            } else {
                ++b.report.dropped_entities["trigger_hurt (no volume)"];
            }
            continue;
        }
        if constexpr (G::kTriggerModels) {
            const typename G::MapEnts* ents = G::map_ents(b.zone);
            std::optional<std::pair<Vec3f, Vec3f>> bounds;
            // N below the record count, not 8 N + 8 against the length: the
            // product wraps for a huge N.
            if (ents && *number < ents->trigger_models.size() / 8) {
                const std::uint8_t* rec = ents->trigger_models.data() + *number * 8;
                std::uint16_t count = 0, first = 0;
                std::memcpy(&count, rec + 4, 2);
                std::memcpy(&first, rec + 6, 2);
                if (count != 0) {
                    constexpr float big = std::numeric_limits<float>::max();
                    Vec3f lo{big, big, big}, hi{-big, -big, -big};
                    const std::uint64_t hulls = ents->trigger_hulls.size() / 32;
                    for (std::uint64_t k = first; k < std::uint64_t{first} + count; ++k) {
                        if (k >= hulls) continue;
                        const std::uint8_t* h = ents->trigger_hulls.data() + k * 32;
                        const Vec3f c = vec3_at(h), half = vec3_at(h + 12);
                        if (!finite3(c) || !finite3(half)) continue;
                        for (int a = 0; a < 3; ++a)
                            lo[a] = std::fmin(lo[a], c[a] - half[a]), hi[a] = std::fmax(hi[a], c[a] + half[a]);
                    }
                    if (lo[0] <= hi[0]) bounds = std::pair{lo, hi};
                }
            }
            if (auto v = hurt_volume_from_brush(name, kind, {}, origin, bounds)) {
                b.out.hurt_volumes.push_back(std::move(*v));
                b.report.notes.push_back(fmt::format("trigger_hurt ?{}: trigger bounds used", *number));
            } else {
                ++b.report.dropped_entities["trigger_hurt (no volume)"];
            }
        }
    }
    if (left_out > 0) b.report.notes.push_back(hurt_volume_limit_note(left_out));
}

template <class G>
void brush_colliders(SceneBuild<G>& b, const BrushTree<G>& tree,
                     const std::unordered_map<std::uint64_t, std::optional<collision_detail::Owner>>& owners) {
    using namespace collision_detail;
    const auto& clip = *b.clip;
    // What a brush's collider takes of nothing but the clip map (its planes,
    // surfaces, flags and label) is worked out apart on the pool; the water
    // materials' classification, the symbols and the colliders then follow
    // in brush order.
    struct Prepared {
        bool kept = false, water = false;
        std::uint32_t owner = symbols::kNone, flags = 0;
        std::vector<IrPlane> planes;
        BrushSurface surface;
        std::string label;
    };
    const auto prepare = [&](std::size_t i, std::vector<std::int64_t>& scratch) {
        Prepared out;
        const auto& br = clip.brushes[i];
        const std::uint32_t c = br.contents;
        if (c & kContentsWater) out.water = !(c & kContentsSolid);
        else if (!(c & (kContentsSolid | kContentsPlayerClip))) return out;
        Vec3f offset{0, 0, 0};
        if (const auto it = owners.find(i); it != owners.end()) {
            if (!it->second) return out;
            out.owner = it->second->entity;
            offset = it->second->origin;
        }
        out.kept = true;
        out.planes = game_brush_planes(tree, clip, i, offset);
        out.surface = G::brush_surface(clip, i, out.water, scratch);
        const std::uint32_t sf = out.surface.surface_flags;
        std::uint32_t flags = surface_collider_bits(sf);
        if (!(c & kContentsPlayerClip)) {
            if (out.surface.all_tool) flags |= kColliderNodraw;
        } else {
            if (out.surface.all_tool || !(c & kContentsSolid)) flags |= kColliderNodraw;
            if (!(c & (kContentsSolid | kContentsShotClip))) flags |= kColliderShootThrough | kColliderProjectileThrough;
        }
        if (out.water) flags = (flags & ~(kColliderNodraw | kColliderWater)) | kColliderWater;
        out.flags = flags;
        out.label = fmt::format("surf {} {:#x} contents {:#x}", iw::surface_type_name((sf >> 20) & 31), sf, c);
        return out;
    };
    constexpr std::size_t kBrushesARun = 256;
    const std::size_t brush_count = clip.brushes.size();
    std::vector<std::vector<Prepared>> runs = platform::pool::map<std::vector<Prepared>>(
        (brush_count + kBrushesARun - 1) / kBrushesARun, [&](std::size_t r) {
            std::vector<Prepared> run;
            std::vector<std::int64_t> scratch;
            const std::size_t end = std::min(brush_count, (r + 1) * kBrushesARun);
            run.reserve(end - r * kBrushesARun);
            for (std::size_t i = r * kBrushesARun; i < end; ++i) run.push_back(prepare(i, scratch));
            return run;
        });
    std::uint64_t ladders = 0;
    for (std::size_t i = 0; i < brush_count; ++i) {
        Prepared& p = runs[i / kBrushesARun][i % kBrushesARun];
        if (!p.kept) continue;
        const std::uint32_t c = clip.brushes[i].contents;
        IrBrush collider;
        collider.planes = std::move(p.planes);
        const BrushSurface& surface = p.surface;
        const std::uint32_t sf = surface.surface_flags;
        if (p.water && surface.water)
            if (const auto asset = iw::find_zone_asset(b.zone, G::kMaterialType, clip.materials[*surface.water].name))
                if (const auto binding = G::classify(b, *asset)) collider.material = binding->material;
        collider.flags = p.flags;
        collider.kind = (c & kContentsSolid) ? ColliderKind::Brush : ColliderKind::Volume;
        symbols::SymbolSource src;
        src.kind = symbols::SourceKind::Brush;
        src.model = 0;
        src.index = static_cast<std::uint32_t>(i);
        src.entity = p.owner;
        src.surface_flags = sf;
        src.contents_flags = c;
        src.name = b.symbols.intern(surface.material ? std::string_view(clip.materials[*surface.material].name)
                                                     : std::string_view());
        src.label = b.symbols.intern(p.label);
        const std::uint32_t source = stages_detail::push_source(b.symbols, src);
        b.geometry.brush_sources.resize(b.geometry.brushes.size(), -1);
        b.geometry.brush_sources.push_back(static_cast<std::int32_t>(source));
        b.geometry.brushes.push_back(std::move(collider));
        if (sf & 0x8) ++ladders;
        p = {};
    }
    b.report.ladder_colliders = ladders;
}

template <class G>
CollisionTriangles collision_triangle_groups(const typename G::ClipMap& clip) {
    CollisionTriangles out;
    std::unordered_map<std::uint64_t, std::uint16_t> partition_material;
    for (std::size_t n = 0; n + 32 <= clip.aabb_trees.size(); n += 32) {
        const std::uint8_t* p = clip.aabb_trees.data() + n;
        std::uint16_t material = 0, children = 0;
        std::int32_t partition = 0;
        std::memcpy(&material, p + G::kAabbMaterialAt, 2);
        std::memcpy(&children, p + G::kAabbChildrenAt, 2);
        std::memcpy(&partition, p + 28, 4);
        if (children == 0) partition_material.try_emplace(static_cast<std::uint64_t>(std::max(partition, 0)), material);
    }
    out.vertices = iw::raw_array_slice<Vec3f>(clip.verts, 0, clip.verts.size() / 12).value_or(std::vector<Vec3f>{});
    const std::vector<Vec3f>& verts = out.vertices;
    const std::uint64_t vertex_count = verts.size(), triangle_count = clip.tri_indices.size() / 6;
    std::vector<std::uint8_t> seen(triangle_count, 0);
    std::uint64_t up = 0, down = 0;
    const std::vector<ClipPartition> partitions = G::partitions(clip);
    for (std::size_t p = 0; p < partitions.size(); ++p) {
        const auto it = partition_material.find(p);
        const std::uint16_t material = it == partition_material.end() ? 0xFFFF : it->second;
        // The partition's group, made at its first triangle kept.
        std::vector<std::array<std::uint64_t, 3>>* group = nullptr;
        const std::uint64_t base = std::uint64_t{partitions[p].vertex_segment} * 1024;
        const auto first = static_cast<std::uint64_t>(std::max(partitions[p].first_triangle, 0));
        for (std::uint64_t t = first; t < first + partitions[p].triangle_count; ++t) {
            // A triangle past the index array stops the partition; every later one is past it too.
            if (t >= triangle_count) break;
            if (seen[t]) continue;
            seen[t] = 1;
            std::array<std::uint64_t, 3> tri;
            for (int k = 0; k < 3; ++k) {
                std::uint16_t v;
                std::memcpy(&v, clip.tri_indices.data() + 2 * (3 * t + k), 2);
                tri[k] = v + base;
            }
            if (tri[0] >= vertex_count || tri[1] >= vertex_count || tri[2] >= vertex_count) {
                if constexpr (G::kNotesBadTriangles) ++out.dropped;
                continue;
            }
            const Vec3f &a = verts[tri[0]], &bb = verts[tri[1]], &c = verts[tri[2]];
            const float z = (bb[0] - a[0]) * (c[1] - a[1]) - (bb[1] - a[1]) * (c[0] - a[0]);
            if (z >= 0.0f) ++up;
            else ++down;
            if (!group) group = &out.groups[material];
            group->push_back(tri);
        }
    }
    if (down > up)
        for (auto& [m, tris] : out.groups)
            for (auto& t : tris) std::swap(t[1], t[2]);
    return out;
}

template <class G>
void patch_colliders(SceneBuild<G>& b) {
    const auto& clip = *b.clip;
    const CollisionTriangles found = collision_triangle_groups<G>(clip);
    const std::vector<Vec3f>& verts = found.vertices;
    if (found.dropped)
        b.report.notes.push_back(
            fmt::format("{} collision triangles index past the {} clip vertices", found.dropped, verts.size()));
    // Each group's source and mesh in material order; the groups' hulls are
    // built apart on the pool and pushed in that order.
    struct Group {
        std::uint32_t source = 0, flags = 0;
        const std::vector<std::array<std::uint64_t, 3>>* triangles = nullptr;
    };
    std::vector<Group> groups;
    groups.reserve(found.groups.size());
    for (const auto& [m, tris] : found.groups) {
        std::uint32_t sf = 0, contents = 0;
        std::string_view name;
        if (m < clip.materials.size()) {
            sf = clip.materials[m].surface_flags;
            contents = clip.materials[m].contents;
            name = clip.materials[m].name;
        }
        symbols::SymbolSource src;
        src.kind = symbols::SourceKind::Patch;
        src.model = 0;
        src.index = m;
        src.surface_flags = sf;
        src.contents_flags = contents;
        src.name = b.symbols.intern(name);
        src.label = b.symbols.intern(fmt::format("surf {} {:#x}", iw::surface_type_name((sf >> 20) & 31), sf));
        Group& g = groups.emplace_back();
        g.source = stages_detail::push_source(b.symbols, src);
        g.flags = m < clip.materials.size() ? surface_collider_bits(sf) : 0;
        g.triangles = &tris;
    }
    // Each group's mesh: its vertices numbered in the order its triangles
    // first use them (a slot per clip vertex when the group uses a good share
    // of them, else a map of the ones it uses).
    const auto group_mesh = [&](const Group& g, std::vector<Vec3f>& vertices, std::vector<SoupTriangle>& triangles) {
        const auto& tris = *g.triangles;
        triangles.reserve(tris.size());
        const auto take = [&](auto&& local) {
            for (const auto& t : tris) {
                SoupTriangle out{};
                for (int k = 0; k < 3; ++k) {
                    std::uint32_t& slot = local(t[k]);
                    if (slot == UINT32_MAX) {
                        slot = static_cast<std::uint32_t>(vertices.size());
                        vertices.push_back(verts[t[k]]);
                    }
                    out[k] = slot;
                }
                triangles.push_back(out);
            }
        };
        if (tris.size() >= verts.size() / 16) {
            std::vector<std::uint32_t> slots(verts.size(), UINT32_MAX);
            take([&](std::uint64_t v) -> std::uint32_t& { return slots[v]; });
        } else {
            std::unordered_map<std::uint64_t, std::uint32_t> slots;
            take([&](std::uint64_t v) -> std::uint32_t& { return slots.try_emplace(v, UINT32_MAX).first->second; });
        }
    };
    std::vector<std::vector<IrMeshHull>> built = platform::pool::map<std::vector<IrMeshHull>>(groups.size(), [&](std::size_t i) {
        std::vector<Vec3f> vertices;
        std::vector<SoupTriangle> triangles;
        group_mesh(groups[i], vertices, triangles);
        return iw::hulls_from_mesh(std::move(vertices), std::move(triangles), groups[i].flags, ColliderKind::Patch);
    });
    std::uint64_t hulls = 0;
    for (std::size_t i = 0; i < built.size(); ++i)
        for (IrMeshHull& h : built[i]) {
            collision_detail::push_mesh_hull(b.geometry, std::move(h), groups[i].source);
            ++hulls;
        }
    b.report.patch_colliders = hulls;
}

template <class G>
void collision_stage(SceneBuild<G>& b) {
    using namespace collision_detail;
    b.progress("collision", 0.5f);
    if (!b.clip) return;
    const auto& clip = *b.clip;
    b.report.source_brushes = clip.brushes.size();
    const BrushTree<G> tree(clip);
    std::unordered_map<std::uint64_t, std::optional<Owner>> owners;
    for (std::uint64_t m = 1; m < tree.model_count(); ++m)
        for (const std::uint64_t brush : game_submodel_brushes(tree, m)) owners[brush] = std::nullopt;
    std::uint64_t scripted = 0;
    for (std::size_t i = 0; i < b.entities.size(); ++i) {
        const IrEntity& e = b.entities[i];
        if (entity_get(e, "classname") != std::optional<std::string_view>("script_brushmodel")) continue;
        const auto number = iw::model_reference_number(model_reference<G>(e), '*');
        if (!number) continue;
        ++scripted;
        const Vec3f origin = entity_origin<G>(e);
        for (const std::uint64_t brush : game_submodel_brushes(tree, *number))
            owners[brush] = Owner{static_cast<std::uint32_t>(std::min<std::size_t>(i, symbols::kNone - 1)), origin};
    }
    if (scripted) b.report.notes.push_back(fmt::format("{} script brush models keep their collision", scripted));
    hurt_volumes(b, tree);
    std::string water;
    for (const auto& m : clip.materials)
        if (m.name.find("water") != std::string::npos)
            water += fmt::format("{}{} {:#x}", water.empty() ? "" : ", ", m.name, m.contents);
    if (!water.empty()) b.report.notes.push_back(fmt::format("clip materials named water: {}", water));
    brush_colliders(b, tree, owners);
    patch_colliders(b);
}

}  // namespace zemt::bake::iw::stages
