#include "zemt-bake/source2/scene_entities.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source/objectives.hpp"
#include "zemt-bake/source2/entities.hpp"
#include "zemt-bake/source2/door_motion.hpp"
#include "zemt-bake/source2/entity_records.hpp"
#include "zemt-bake/source2/material.hpp"
#include "zemt-bake/source2/model.hpp"
#include "zemt-bake/source2/model_cache.hpp"
#include "zemt-bake/source2/physics_bounds.hpp"
#include "zemt-bake/source2/prop_data.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/ropes.hpp"

namespace zemt::bake::source2 {

namespace {

constexpr std::string_view kRopeClass = "path_particle_rope_clientside";

enum class EntityRole { Prop, Brush, LeftOut, Water, Hurt, Zone, Other };

constexpr std::array<std::string_view, 7> kPropClasses = {
    "prop_static", "prop_dynamic", "prop_dynamic_override", "prop_physics", "prop_physics_override",
    "prop_physics_multiplayer", "prop_door_rotating"};
constexpr std::array<std::string_view, 10> kBrushClasses = {
    "func_wall",      "func_door",           "func_brush",       "func_detail",       "func_ladder",
    "func_physbox",   "func_breakable",      "func_breakable_surf", "func_movelinear", "func_door_rotating"};
constexpr std::array<std::string_view, 5> kZoneClasses = {"func_buyzone", "env_cs_place", "func_bomb_target",
                                                          "func_capturezone", "func_hostage_rescue"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view c) {
    return std::find(list.begin(), list.end(), c) != list.end();
}

EntityRole entity_role(std::string_view c, bool brush) {
    if (!brush) return listed(kPropClasses, c) ? EntityRole::Prop : EntityRole::Other;
    if (listed(kBrushClasses, c)) return EntityRole::Brush;
    if (c == "func_illusionary" || c == "func_clip_vphysics") return EntityRole::LeftOut;
    if (c == "func_water") return EntityRole::Water;
    if (c == "trigger_hurt") return EntityRole::Hurt;
    if (listed(kZoneClasses, c)) return EntityRole::Zone;
    return EntityRole::Other;
}

std::string entity_model_path(std::string_view raw) {
    std::string p(raw);
    for (char& c : p) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return p;
}

bool trimmed_is(const IrEntity& e, std::string_view key, std::string_view want) {
    const auto v = entity_get(e, key);
    return v && trim_unicode_space(*v) == want;
}

// What one model path gives every entity that names it: read once.
struct EntityModelEntry {
    bool found = false;                     // the resource loaded
    std::shared_ptr<const Source2Model> model;  // null: it does not parse
    std::optional<platform::Result<Source2Physics>> physics;
    std::optional<ModelPropData> prop_data;
    std::uint64_t weight = 0;
};

std::uint64_t physics_weight(const Source2Physics& p) {
    std::uint64_t w = 0;
    for (const PhysicsHull& h : p.hulls) {
        w += 12 * h.vertices.size();
        for (const auto& f : h.faces) w += 8 * f.size();
    }
    for (const PhysicsMesh& m : p.meshes) w += 12 * m.vertices.size() + 16 * m.triangles.size();
    return w;
}

class EntityModels {
public:
    EntityModels(const Source2Vfs& vfs, std::uint64_t budget) : vfs_(vfs), budget_(budget) {}

    const EntityModelEntry& get(const std::string& path) {
        if (auto it = entries_.find(path); it != entries_.end()) return it->second;
        EntityModelEntry e;
        auto res = load_resource(vfs_, path);
        if (res && *res) {
            e.found = true;
            const Resource& r = **res;
            if (auto m = load_model_resource(r)) {
                e.weight += model_weight(*m);
                e.model = std::make_shared<const Source2Model>(std::move(*m));
            }
            e.physics = read_resource_physics(r);
            if (*e.physics) e.weight += physics_weight(**e.physics);
            e.prop_data = read_model_prop_data(r);
        }
        if (used_ + e.weight > budget_) {
            entries_.clear();
            used_ = 0;
        }
        used_ += e.weight;
        return entries_.emplace(path, std::move(e)).first->second;
    }

private:
    const Source2Vfs& vfs_;
    std::uint64_t budget_;
    std::uint64_t used_ = 0;
    std::map<std::string, EntityModelEntry, std::less<>> entries_;
};

struct EntityCounters {
    std::uint64_t placed = 0, disabled = 0, never_solid = 0, walk_through = 0, skins = 0, prop_data = 0;
    std::uint64_t outside = 0, mixed_winding = 0;
};

// A mesh part into a container: the world's at its source number, an
// instance's appended with its source number beside it.
void put_part(IrModel& target, bool world, IrFace face, std::uint32_t source) {
    if (!world) {
        if (target.face_sources.size() < target.faces.size()) target.face_sources.resize(target.faces.size(), -1);
        target.faces.push_back(std::move(face));
        target.face_sources.push_back(static_cast<std::int32_t>(source));
        return;
    }
    if (target.faces.size() <= source) {
        IrFace empty;
        empty.lightmap_mode = kLightmapFullbright;
        target.faces.resize(std::size_t{source} + 1, empty);
    }
    if (target.face_sources.size() <= source) target.face_sources.resize(std::size_t{source} + 1, -1);
    target.faces[source] = std::move(face);
    target.face_sources[source] = static_cast<std::int32_t>(source);
}

IrSource entity_source(IrSymbols& symbols, const Source2Materials& materials, const Source2MaterialInfo& info,
                       std::uint32_t entity, std::uint32_t draw, std::uint32_t name, symbols::SourceKind kind) {
    IrSource s;
    s.kind = kind;
    s.model = symbols::kNone;
    s.index = entity;
    s.sub = draw;
    s.entity = entity;
    s.material = symbols::kNone;
    s.surface_flags = symbols::kNone;
    s.name = name;
    if (info.symbol < materials.symbol_materials.size())
        s.label = symbols.intern(materials.symbol_materials[info.symbol].name);
    return s;
}

std::uint32_t push_source(IrSymbols& symbols, const IrSource& s) {
    symbols.sources.push_back(s);
    return static_cast<std::uint32_t>(symbols.sources.size() - 1);
}

void grow_level_box(std::optional<Aabb>& box, const Vec3f& game) {
    const Vec3 p{game[0], game[2], -game[1]};
    if (!box) {
        box = Aabb{p, p};
        return;
    }
    box->lo = Vec3{std::min(box->lo.x, p.x), std::min(box->lo.y, p.y), std::min(box->lo.z, p.z)};
    box->hi = Vec3{std::max(box->hi.x, p.x), std::max(box->hi.y, p.y), std::max(box->hi.z, p.z)};
}

std::string entity_key_pairs(const IrEntity& e) {
    std::string out;
    for (const auto& [k, v] : e.keys) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{}={}", k, v);
    }
    return out;
}

struct OverlayCandidate {
    IrModel container;
    Aabb box;
};

}  // namespace

FilterIndex source2_filter_index(std::span<const IrEntity> entities) {
    FilterIndex filters;
    for (const IrEntity& e : entities) {
        const auto c = entity_get(e, "classname");
        if (!c || !c->starts_with("filter_")) continue;
        const auto name = entity_get(e, "targetname");
        if (!name) continue;
        std::string key(trim_unicode_space(*name));
        for (char& ch : key)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        filters.emplace(std::move(key), e);
    }
    return filters;
}

void build_source2_entities(const Source2EntityInput& in, Source2Materials& materials, Source2Textures& textures,
                            IrModel& world, IrSymbols& symbols, std::vector<Climb>& climbs,
                            std::vector<IrSite>& sites, Source2EntityOutput& out, BakeStats& report) {
    const FilterIndex filters = source2_filter_index(in.entities);
    EntityModels models(in.vfs, in.memo_bytes);
    std::set<std::string, std::less<>> hull_noted;  // models whose hull note is given
    EntityCounters n;
    BreakableCounts breakable_counts;
    std::vector<OverlayCandidate> overlays;
    auto& dropped = report.dropped_entities;
    std::uint64_t hurt_hulls_reduced = 0;

    for (std::size_t ei = 0; ei < in.entities.size(); ++ei) {
        const IrEntity& e = in.entities[ei];
        const auto entity = static_cast<std::uint32_t>(std::min<std::size_t>(ei, symbols::kNone - 1));
        const std::string cls(entity_get(e, "classname").value_or(""));

        // Ropes.
        if (cls == kRopeClass) {
            const auto effect = entity_get(e, "effect_name");
            if (!effect || effect->find("cable") != std::string_view::npos ||
                effect->find("rope") != std::string_view::npos) {
                const std::string material = rope_material(in.vfs, e);
                const std::optional<Source2DrawCall> draw = build_rope_draw_call(e, material);
                if (!draw) continue;
                const Source2MaterialInfo* info =
                    convert_vmat_material(materials, in.vfs, material, false, textures, report);
                if (info == nullptr) continue;
                ++out.ropes;
                const IrSource s = entity_source(symbols, materials, *info, entity, 0, symbols.intern(kRopeClass),
                                                 symbols::SourceKind::Face);
                const std::uint32_t source = push_source(symbols, s);
                std::array<float, 3> tint{};
                for (int c = 0; c < 3; ++c) tint[c] = 1.0f + info->tint_coverage * (info->tint[c] - 1.0f);
                if (auto part = source2_draw_to_part(in.draw, *draw, entity_placement(e, false), tint, info->material,
                                                     false)) {
                    n.mixed_winding += part->mixed_winding ? 1 : 0;
                    put_part(world, true, std::move(part->face), source);
                }
                continue;
            }
        }

        // The model and the class.
        const auto raw_model = entity_get(e, "model");
        if (!raw_model) continue;
        const std::string path = entity_model_path(*raw_model);
        if (path.size() < 5 || !path.ends_with(".vmdl")) continue;
        const bool brush = path.starts_with("maps/");
        const EntityRole role = entity_role(cls, brush);
        if (role == EntityRole::Other) {
            ++dropped[cls];
            continue;
        }

        if (role == EntityRole::Zone) {
            const EntityModelEntry& m = models.get(path);
            std::optional<Aabb> box;
            if (m.found && m.physics && *m.physics) box = placed_physics_box(**m.physics, entity_placement(e, false));
            if (!box) {
                ++dropped[fmt::format("{} (no physics hull)", cls)];
                continue;
            }
            if (auto site = source::objective_zone_from_entity(e, Vec3f{box->lo.x, box->lo.y, box->lo.z},
                                                               Vec3f{box->hi.x, box->hi.y, box->hi.z}))
                sites.push_back(std::move(*site));
            continue;
        }

        if (trimmed_is(e, "startdisabled", "1")) {
            ++n.disabled;
            continue;
        }
        if (role == EntityRole::LeftOut) continue;

        // Solidity.
        bool collide = true;
        std::uint32_t flag_word = 0;
        bool never_solid = false;
        if (brush) {
            if (trimmed_is(e, "solidity", "1")) {
                never_solid = true;
                collide = false;
                ++n.never_solid;
            }
        } else if (cls.starts_with("prop_physics")) {
            if ((entity_spawnflags(e, 0) & 4u) != 0) {
                ++n.walk_through;
                flag_word = 0x180;
            }
        } else if (trimmed_is(e, "solid", "0")) {
            ++n.walk_through;
            collide = false;
        }

        const std::optional<Matrix3x4> placement = entity_placement(e, true);
        if (!brush && in.region) {
            const Vec3f o = entity_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
            if (!source2_in_region(in.region, o[0], o[1])) {
                ++n.outside;
                continue;
            }
        }
        std::array<float, 3> entity_tint{1, 1, 1};
        if (!brush)
            if (const auto c = entity_colour(e, "rendercolor")) entity_tint = *c;

        const EntityModelEntry& m = models.get(path);
        if (!m.found) {
            report.unresolved_models.push_back(fmt::format("{}: missing", path));
            continue;
        }
        if (m.physics && *m.physics && hull_noted.insert(path).second)
            if (auto note = physics_hull_note(**m.physics, path)) report.notes.push_back(std::move(*note));
        if (role == EntityRole::Water) {
            if (!*m.physics) {
                report.notes.push_back(fmt::format("{}: {}", path, m.physics->error().to_string()));
            } else if (auto box = physics_bounds(**m.physics, placement)) {
                out.water_bodies.push_back(*box);
            }
            continue;
        }
        if (role == EntityRole::Hurt) {
            const HurtRule rule = source2_hurt_rule(e);
            if (!rule.kind) {
                ++dropped[rule.dropped];
                continue;
            }
            std::vector<HurtVolume> volumes;
            if (*m.physics)
                volumes = source2_hurt_volumes(entity_label(e), *rule.kind, **m.physics, placement, &hurt_hulls_reduced);
            if (volumes.empty()) ++dropped["trigger_hurt (no physics hull)"];
            for (HurtVolume& v : volumes) out.hurt_volumes.push_back(std::move(v));
            continue;
        }

        // Model and materials.
        const Source2Model* model = m.model.get();
        bool all_glass = false;
        if (model != nullptr && !model->draw_calls.empty()) {
            const bool retake = std::all_of(model->draw_calls.begin(), model->draw_calls.end(),
                                            [](const Source2DrawCall& d) { return is_retake_material(d.material); });
            if (retake) {
                ++dropped[fmt::format("{} (removed material)", cls)];
                continue;
            }
            all_glass = true;
            for (const Source2DrawCall& d : model->draw_calls) {
                const Source2MaterialInfo* info = convert_vmat_material(materials, in.vfs, d.material, false, textures, report);
                if (info == nullptr || info->glass == 0) {
                    all_glass = false;
                    break;
                }
            }
        }

        // Gameplay role and the instance decision.
        const std::optional<ModelPropData> no_prop_data;
        const std::optional<ModelPropData>& prop_data = (!brush && cls != "prop_static") ? m.prop_data : no_prop_data;
        const bool breakable_by_data = prop_data && prop_data->health > 0.0f;
        if (breakable_by_data) ++n.prop_data;
        const bool door = cls == "func_door" || cls == "prop_door_rotating" || cls == "func_door_rotating";
        const bool mover = cls == "func_movelinear";
        const bool breakable_class = cls.starts_with("func_breakable");
        bool instance = false, overlay = false;
        if (!brush) {
            instance = breakable_by_data || path.find("breakable") != std::string::npos ||
                       path.find("vent") != std::string::npos || all_glass || door;
        } else if (breakable_class || door) {
            instance = true;
        } else if (all_glass || mover) {
            instance = true;
            overlay = all_glass || never_solid;
        } else if (never_solid) {
            instance = true;
            overlay = true;
        }
        IrModel own;
        IrModel& target = instance ? own : world;

        // Collision.
        if (collide && *m.physics) {
            const Source2CollisionInput cin{**m.physics, placement, in.probe, path, entity,
                                            in.hulls,    false,     in.surfaces, flag_word};
            const Source2CollisionCounts c = build_source2_collision(cin, target, symbols, climbs, report);
            out.collision.hulls += c.hulls;
            out.collision.mesh_triangles += c.mesh_triangles;
            out.collision.steps += c.steps;
            out.collision.duplicates += c.duplicates;
            out.collision.physics_mesh_triangles += c.physics_mesh_triangles;
            out.collision.probe_hits += c.probe_hits;
            if (c.probe_hits != 0) platform::log::info(kSource2SceneLogTarget, "probe:   entity {}", entity_key_pairs(e));
        }

        // Draw calls.
        if (model != nullptr) {
            const std::uint32_t name = symbols.intern(path);
            const std::string_view skin = entity_get(e, "skin").value_or("");
            const symbols::SourceKind kind = brush ? symbols::SourceKind::Face : symbols::SourceKind::Prop;
            for (std::size_t d = 0; d < model->draw_calls.size(); ++d) {
                const Source2DrawCall& dc = model->draw_calls[d];
                const std::string material = material_group_remap(*model, skin, dc.material);
                if (material != dc.material) ++n.skins;
                const Source2MaterialInfo* info = convert_vmat_material(materials, in.vfs, material, false, textures, report);
                if (info == nullptr) continue;
                std::array<float, 3> tint{};
                for (int c = 0; c < 3; ++c)
                    tint[c] = 1.0f + info->tint_coverage * (info->tint[c] * entity_tint[c] - 1.0f);
                const auto draw = static_cast<std::uint32_t>(std::min<std::size_t>(d, symbols::kNone - 1));
                const std::uint32_t source =
                    push_source(symbols, entity_source(symbols, materials, *info, entity, draw, name, kind));
                if (auto part = source2_draw_to_part(in.draw, dc, placement, tint, info->material, true)) {
                    n.mixed_winding += part->mixed_winding ? 1 : 0;
                    put_part(target, !instance, std::move(part->face), source);
                }
            }
            if (!brush) ++n.placed;
        }
        if (!instance) continue;

        // The instance and its record.
        std::optional<Aabb> box;
        for (const IrFace& f : own.faces)
            for (const IrVertex& v : f.vertices) grow_level_box(box, v.position);
        if (!box && door)
            for (const IrMeshHull& h : own.mesh_hulls)
                for (const Vec3f& p : h.points) grow_level_box(box, p);
        if (own.faces.empty() && (!door || own.mesh_hulls.empty())) continue;
        if (!box) continue;
        if (overlay) {
            overlays.push_back(OverlayCandidate{std::move(own), *box});
            continue;
        }
        const auto number = static_cast<std::uint32_t>(out.instances.size() + 1);
        InstanceLinks links;
        if (mover) {
            links.mover = static_cast<std::uint32_t>(out.movers.size());
            out.movers.push_back(source2_mover(e, *box));
        } else if (door) {
            std::optional<Door> record = source2_door(e, cls, *box, number);
            if (!record) {
                ++dropped[fmt::format("{} (no direction, left open)", cls)];
                continue;
            }
            links.door = static_cast<std::uint32_t>(out.doors.size());
            out.doors.push_back(std::move(*record));
        } else {
            BreakableInput bin{cls, path, brush, all_glass, &prop_data, number, *box};
            links.breakable = static_cast<std::uint32_t>(out.breakables.size());
            out.breakables.push_back(source2_breakable(e, bin, filters, breakable_counts));
        }
        out.instances.push_back(std::move(own));
        out.links.push_back(links);
    }

    // Glass and never-solid brushes over a breakable pane.
    for (OverlayCandidate& c : overlays) {
        const Vec3 centre{(c.box.lo.x + c.box.hi.x) * 0.5f, (c.box.lo.y + c.box.hi.y) * 0.5f,
                          (c.box.lo.z + c.box.hi.z) * 0.5f};
        std::optional<std::uint32_t> pane;
        for (std::size_t b = 0; b < out.breakables.size(); ++b) {
            const Breakable& br = out.breakables[b];
            if (br.lo.x - 8.0f <= centre.x && centre.x <= br.hi.x + 8.0f && br.lo.y - 8.0f <= centre.y &&
                centre.y <= br.hi.y + 8.0f && br.lo.z - 8.0f <= centre.z && centre.z <= br.hi.z + 8.0f) {
                pane = static_cast<std::uint32_t>(b);
                break;
            }
        }
        if (pane) {
            InstanceLinks links;
            links.breakable = pane;
            out.instances.push_back(std::move(c.container));
            out.links.push_back(links);
            ++out.overlays;
            continue;
        }
        IrModel& own = c.container;
        for (std::size_t k = 0; k < own.faces.size(); ++k) {
            const std::int32_t s = k < own.face_sources.size() ? own.face_sources[k] : -1;
            if (s >= 0) put_part(world, true, std::move(own.faces[k]), static_cast<std::uint32_t>(s));
        }
        if (world.hull_sources.size() < world.mesh_hulls.size()) world.hull_sources.resize(world.mesh_hulls.size(), -1);
        for (std::size_t k = 0; k < own.mesh_hulls.size(); ++k) {
            world.mesh_hulls.push_back(std::move(own.mesh_hulls[k]));
            world.hull_sources.push_back(k < own.hull_sources.size() ? own.hull_sources[k] : -1);
        }
        for (IrMeshCollider& mc : own.mesh_colliders) world.mesh_colliders.push_back(std::move(mc));
    }

    // Notes.
    std::vector<std::string>& notes = report.notes;
    if (hurt_hulls_reduced != 0)
        notes.push_back(fmt::format("{} trigger_hurt volumes made from their support points: past the hull build's "
                                    "bound",
                                    hurt_hulls_reduced));
    if (out.overlays != 0)
        notes.push_back(fmt::format("{} glass brush overlays break with the pane behind them", out.overlays));
    if (!out.doors.empty() || !out.breakables.empty())
        notes.push_back(fmt::format("{} swing doors and {} breakables from entities", out.doors.size(),
                                    out.breakables.size()));
    if (breakable_counts.trigger_only + breakable_counts.filtered + breakable_counts.unmodelled != 0)
        notes.push_back(fmt::format("breakables: {} only break on trigger, {} behind a damage filter, {} name a filter "
                                    "not modelled",
                                    breakable_counts.trigger_only, breakable_counts.filtered,
                                    breakable_counts.unmodelled));
    if (in.region)
        notes.push_back(fmt::format("--region: {} entity props outside it left out; world collision is kept whole",
                                    n.outside));
    if (out.ropes != 0) notes.push_back(fmt::format("{} particle ropes hung as cables", out.ropes));
    if (n.disabled + n.placed + n.never_solid != 0)
        notes.push_back(fmt::format("{} entity props placed, {} entities start disabled, {} drawn but never solid, {} "
                                    "props a player walks through, {} draw calls in a skin of their own, {} breakable "
                                    "by their model's prop_data",
                                    n.placed, n.disabled, n.never_solid, n.walk_through, n.skins, n.prop_data));
    if (n.mixed_winding != 0)
        notes.push_back(fmt::format("{} entity draw calls with inconsistent winding from their normals", n.mixed_winding));
}

}  // namespace zemt::bake::source2
