// The brush-entity pass of the Source scene: what becomes of every brush
// model an entity names (ladder, hurt volume, objective zone, breakable,
// door, gate baked open, mover, plain geometry, clip, nothing), then the
// pass's notes, bomb sites and riders.

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "zemt-bake/assemble/assemble_colliders.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source/bsp_query.hpp"
#include "zemt-bake/source/entities.hpp"
#include "zemt-bake/source/scene.hpp"

namespace zemt::bake::source {

namespace {

std::string scene_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view key_trimmed(const IrEntity& e, std::string_view key) {
    return entity_text(e, key).value_or(std::string_view{});
}

Vec3f scene_level(const Vec3f& p) { return {p[0], p[2], -p[1]}; }

bool contains(const std::vector<std::uint64_t>& list, std::uint64_t v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// The model box's two corners moved by the origin, in level axes.
std::pair<Vec3f, Vec3f> moved_corners(const BspModel& model, const Vec3f& o) {
    return {Vec3f{model.mins[0] + o[0], model.mins[2] + o[2], -o[1] - model.mins[1]},
            Vec3f{model.maxs[0] + o[0], model.maxs[2] + o[2], -o[1] - model.maxs[1]}};
}

Vec3 v3(const Vec3f& v) { return Vec3{v[0], v[1], v[2]}; }

constexpr std::array<std::string_view, 13> kPlainClasses = {
    "func_lod",         "func_wall",         "func_brush",          "func_water",
    "func_detail",      "func_physbox",      "func_conveyor",       "func_breakable",
    "func_wall_toggle", "func_illusionary",  "func_water_analog",   "func_breakable_surf",
    "func_physbox_multiplayer",
};

bool is_plain_class(std::string_view c) {
    return std::find(kPlainClasses.begin(), kPlainClasses.end(), c) != kPlainClasses.end();
}

// The kill or damage of a trigger_hurt, or why it is left out.
struct HurtRead {
    std::optional<HurtKind> kind;
    std::string_view reason;
};

HurtRead read_hurt(const IrEntity& e) {
    const float d = source_number(e, "damage").value_or(10.0f);
    if (key_trimmed(e, "StartDisabled") == "1") return {std::nullopt, "starts disabled"};
    if (d < 0) return {std::nullopt, "heals"};
    if (auto flags = source_number(e, "spawnflags"); flags && !(f32_to_u32_saturating(*flags) & 1))
        return {std::nullopt, "not for players"};
    const float a = d * 0.5f;
    if (a >= 0 && a < 100) return {HurtKind{Damage{a, 0.5f}}, {}};
    return {HurtKind{Kill{}}, {}};
}

BreakableKind breakable_kind(const IrEntity& e, std::string_view c) {
    if (c == "func_breakable_surf") return key_trimmed(e, "surfacetype") == "1" ? BreakableKind::Tile : BreakableKind::Glass;
    static constexpr std::array<BreakableKind, 9> kByDigit = {
        BreakableKind::Glass, BreakableKind::Wood, BreakableKind::Metal, BreakableKind::Flesh, BreakableKind::Stone,
        BreakableKind::Tile,  BreakableKind::Metal, BreakableKind::Glass, BreakableKind::Stone};
    const std::string_view m = key_trimmed(e, "material");
    if (m.size() == 1 && m[0] >= '0' && m[0] <= '8') return kByDigit[static_cast<std::size_t>(m[0] - '0')];
    return BreakableKind::Other;
}

std::uint32_t breakable_health(const IrEntity& e) {
    const auto h = source_number(e, "health");
    return h ? f32_to_u32_saturating(*h) : 0;
}

// A bomb site's break target against a breakable's name.
bool bomb_target_matches(std::string_view t, std::string_view name) {
    if (t.empty() || name.empty()) return false;
    if (t.back() == '*') {
        const std::string_view stem = t.substr(0, t.size() - 1);
        return name.size() >= stem.size() && ascii_iequal(name.substr(0, stem.size()), stem);
    }
    return ascii_iequal(t, name);
}

struct PassCounters {
    std::uint64_t touch_doors = 0, team_filters = 0, gates_open = 0, swing_gates = 0, left_out = 0;
    std::uint64_t unmodelled_filters = 0, bomb_breaks = 0;
};

}  // namespace

bool SourceBrushPass::clipped(std::uint64_t model) const { return contains(clip, model); }
bool SourceBrushPass::solid(std::uint64_t model) const { return !contains(non_solid, model); }

SourceEntityPrep prepare_source_entities(const Vbsp& map, BakeStats& report) {
    SourceEntityPrep p;
    p.entities = parse_entity_lump(map.entities);
    if (auto room = find_skybox_room(map, p.entities); !room) {
        report.notes.push_back(fmt::format("3d skybox room kept in the map: {}", room.error().to_string()));
    } else if (*room) {
        const auto count = [](const std::vector<std::uint8_t>& mask) {
            return std::count_if(mask.begin(), mask.end(), [](std::uint8_t b) { return b != 0; });
        };
        report.notes.push_back(fmt::format("3d skybox room in area {} culled: {} faces, {} brushes", (*room)->area,
                                           count((*room)->face_mask), count((*room)->brush_mask)));
        p.room = std::move(**room);
    }
    p.triggers = read_source_brush_entities(p.entities, map.models);
    p.fates = resolve_round_logic(p.entities);
    p.areaportal_targets = areaportal_window_targets(p.entities);
    p.sites = collect_point_sites(p.entities);
    for (const IrEntity& e : p.entities) {
        if (!entity_class(e).starts_with("filter_")) continue;
        const auto name = entity_get(e, "targetname");
        if (!name) continue;
        p.filters.emplace(scene_lower(trim_unicode_space(*name)), e);
    }
    return p;
}

SourceBrushPass run_source_brush_pass(const Vbsp& map, SourceEntityPrep& prep, BakeStats& report) {
    SourceBrushPass out;
    out.sites = std::move(prep.sites);
    PassCounters n;
    const std::vector<IrEntity>& entities = prep.entities;
    for (std::size_t i = 0; i < entities.size(); ++i)
        if (entities[i].keys.contains("classname") && entities[i].keys.at("classname") == "worldspawn") {
            out.consumed.emplace(0, i);
            break;
        }
    out.placements.push_back(BrushPlacement{});
    std::uint64_t hurt_left_out = 0;  // trigger_hurt entities past kHurtVolumeLimit volumes
    // The placement of each model, by its position in the list (models are
    // placed at most once).
    std::vector<std::size_t> placement_of(map.models.size(), SIZE_MAX);
    if (!placement_of.empty()) placement_of[0] = 0;
    const auto placed = [&](std::uint64_t m) { return placement_of[m] != SIZE_MAX; };
    const auto place = [&](BrushPlacement p) {
        placement_of[p.model] = out.placements.size();
        out.placements.push_back(p);
    };

    for (std::size_t ei = 0; ei < entities.size(); ++ei) {
        const IrEntity& e = entities[ei];
        const auto model_index = entity_model(e, map.models.size());
        if (!model_index) continue;
        const std::uint64_t m = *model_index;
        const BspModel& model = map.models[m];
        const auto cls_value = entity_get(e, "classname");
        const std::string c(cls_value.value_or(""));
        const Vec3f o = entity_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
        const Vec3f lo_origin = scene_level(o);

        if (c == "func_ladder") {
            Aabb box;
            const std::array<std::pair<float, float>, 3> spans = {
                std::pair{model.mins[0] + o[0], model.maxs[0] + o[0]},
                std::pair{model.mins[2] + o[2], model.maxs[2] + o[2]},
                std::pair{-o[1] - model.maxs[1], -o[1] - model.mins[1]}};
            float* lo[3] = {&box.lo.x, &box.lo.y, &box.lo.z};
            float* hi[3] = {&box.hi.x, &box.hi.y, &box.hi.z};
            for (int a = 0; a < 3; ++a) {
                *lo[a] = std::min(spans[a].first, spans[a].second);
                *hi[a] = std::max(spans[a].first, spans[a].second);
            }
            out.ladder_boxes.push_back(box);
            Climb climb;
            climb.lo = box.lo;
            climb.hi = box.hi;
            climb.up = Vec3{0, 1, 0};
            climb.facing = box.hi.x - box.lo.x < box.hi.z - box.lo.z ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
            const float cx = (box.lo.x + box.hi.x) * 0.5f, cz = (box.lo.z + box.hi.z) * 0.5f;
            climb.top = Vec3{cx, box.hi.y, cz};
            climb.bottom = Vec3{cx, box.lo.y, cz};
            out.climbs.push_back(climb);
            continue;
        }

        if (c == "trigger_hurt") {
            const HurtRead hurt = read_hurt(e);
            if (!hurt.kind) {
                ++report.dropped_entities[fmt::format("trigger_hurt ({})", hurt.reason)];
                continue;
            }
            if (out.hurt_volumes.size() >= kHurtVolumeLimit) {
                ++hurt_left_out;
                continue;
            }
            const std::string name = entity_label(e);
            std::size_t made = 0;
            bool cut = false;
            for (std::uint32_t b : model_brush_indices(map, model)) {
                if (out.hurt_volumes.size() >= kHurtVolumeLimit) {
                    cut = true;
                    break;
                }
                if (b >= map.brushes.size()) continue;
                const BspBrush& brush = map.brushes[b];
                std::vector<IrPlane> planes;
                const std::int64_t first = std::max<std::int64_t>(0, brush.first_side);
                const std::int64_t end = std::int64_t{brush.first_side} + brush.side_count;
                if (end >= first && end <= static_cast<std::int64_t>(map.brush_sides.size()))
                    for (std::int64_t s = first; s < end; ++s) {
                        const BspBrushSide& side = map.brush_sides[static_cast<std::size_t>(s)];
                        if (side.plane >= map.planes.size()) continue;
                        const BspPlane& plane = map.planes[side.plane];
                        planes.push_back(IrPlane{plane.normal, plane.dist});
                    }
                if (auto v = hurt_volume_from_brush(name, *hurt.kind, planes, o, std::nullopt)) {
                    out.hurt_volumes.push_back(std::move(*v));
                    ++made;
                }
            }
            if (cut) {
                ++hurt_left_out;
                continue;
            }
            if (made == 0) {
                if (auto v = hurt_volume_from_brush(name, *hurt.kind, {}, o, std::pair{model.mins, model.maxs}))
                    out.hurt_volumes.push_back(std::move(*v));
                else
                    ++report.dropped_entities["trigger_hurt (no volume)"];
            }
            continue;
        }

        const auto [corner_a, corner_b] = moved_corners(model, o);
        if (auto site = objective_zone_from_entity(e, corner_a, corner_b)) {
            out.sites.push_back(std::move(*site));
            if (c == "func_bomb_target") out.bomb_targets.emplace_back(ei, out.sites.size() - 1);
        }

        const bool door_class = c == "func_door" || c == "func_door_rotating";
        const bool mover_class = c == "func_rotating" || c == "func_movelinear";
        if (!is_plain_class(c) && !door_class && !mover_class) {
            ++report.dropped_entities[c];
            continue;
        }
        if (key_trimmed(e, "StartDisabled") == "1") {
            ++report.dropped_entities[fmt::format("{} (starts disabled)", c)];
            continue;
        }
        const RoundLogicFate fate = ei < prep.fates.size() ? prep.fates[ei] : RoundLogicFate::Unchanged;
        if (fate == RoundLogicFate::Removed) {
            ++report.dropped_entities[fmt::format("{} (removed by round logic)", c)];
            ++n.left_out;
            continue;
        }
        const std::string_view name = key_trimmed(e, "targetname");
        if (!name.empty() && std::any_of(prep.areaportal_targets.begin(), prep.areaportal_targets.end(),
                                         [&](const std::string& t) { return ascii_iequal(t, name); })) {
            ++report.dropped_entities[fmt::format("{} (areaportal window, kept as clip)", c)];
            out.clip.push_back(m);
        }
        if (key_trimmed(e, "rendermode") == "10") out.clip.push_back(m);
        if (placed(m)) continue;
        if ((c == "func_lod" && key_trimmed(e, "Solid") == "1") || (c == "func_brush" && key_trimmed(e, "Solidity") == "1"))
            out.non_solid.push_back(m);

        if (door_class) {
            std::optional<Door> door = door_from_brush_entity(e, model.mins, model.maxs);
            if (!door) {
                ++report.dropped_entities[fmt::format("{} (no direction, left open)", c)];
                continue;
            }
            std::optional<Aabb> touch;
            std::uint64_t filtered = 0;
            for (const OpenTrigger& t : prep.triggers) {
                if (!target_name_matches(t.target, name)) continue;
                if (!touch) {
                    touch = Aabb{v3(t.lo), v3(t.hi)};
                } else {
                    touch->lo = Vec3{std::min(touch->lo.x, t.lo[0]), std::min(touch->lo.y, t.lo[1]), std::min(touch->lo.z, t.lo[2])};
                    touch->hi = Vec3{std::max(touch->hi.x, t.hi[0]), std::max(touch->hi.y, t.hi[1]), std::max(touch->hi.z, t.hi[2])};
                }
                filtered += t.filtered;
            }
            std::optional<Vec3f> baked_offset;
            if (touch) {
                ++n.touch_doors;
                n.team_filters += filtered;
                door->trigger = DoorTrigger::Proximity;
                door->trigger_box = touch;
                if (door->wait < 0) door->wait = 1.0f;
            } else if (fate == RoundLogicFate::SwingGateOpened) {
                ++n.swing_gates;
                door->trigger = DoorTrigger::Proximity;
            } else if (fate == RoundLogicFate::GateOpened && std::holds_alternative<Slide>(door->kind)) {
                const Slide& slide = std::get<Slide>(door->kind);
                baked_offset = Vec3f{slide.dir.x * slide.distance, slide.dir.y * slide.distance, slide.dir.z * slide.distance};
                ++n.gates_open;
            }
            out.consumed.emplace(m, ei);
            const std::string key = scene_lower(name);
            if (!baked_offset) {
                if (std::holds_alternative<Slide>(door->kind)) {
                    door->lo = Vec3{door->lo.x + lo_origin[0], door->lo.y + lo_origin[1], door->lo.z + lo_origin[2]};
                    door->hi = Vec3{door->hi.x + lo_origin[0], door->hi.y + lo_origin[1], door->hi.z + lo_origin[2]};
                }
                door->model = static_cast<std::uint32_t>(m);
                const auto index = static_cast<std::uint32_t>(out.doors.size());
                out.doors.push_back(std::move(*door));
                BrushPlacement p;
                p.links.door = index;
                p.model = m;
                p.origin = lo_origin;
                place(p);
                if (!key.empty()) out.named_models[key] = NamedBrushModel{true, index, {}, m, o};
            } else {
                BrushPlacement p;
                p.model = m;
                p.origin = {lo_origin[0] + (*baked_offset)[0], lo_origin[1] + (*baked_offset)[1],
                            lo_origin[2] + (*baked_offset)[2]};
                place(p);
                if (!key.empty()) out.named_models[key] = NamedBrushModel{false, 0, *baked_offset, m, o};
            }
            continue;
        }
        if (mover_class) {
            std::optional<Mover> mover = mover_from_brush_entity(e, model.mins, model.maxs, v3(lo_origin));
            if (!mover) {
                ++report.dropped_entities[fmt::format("{} (no direction to travel)", c)];
                continue;
            }
            const auto index = static_cast<std::uint32_t>(out.movers.size());
            out.movers.push_back(std::move(*mover));
            out.mover_models.push_back(m);
            out.consumed.emplace(m, ei);
            BrushPlacement p;
            p.links.mover = index;
            p.model = m;
            p.origin = lo_origin;
            place(p);
            continue;
        }

        // Plain classes.
        if (c == "func_illusionary") out.non_solid.push_back(m);
        std::optional<std::uint32_t> breakable;
        if (c == "func_breakable" || c == "func_breakable_surf") {
            Breakable b;
            b.model = static_cast<std::uint32_t>(m);
            b.kind = breakable_kind(e, c);
            const DamageFilter filter = breakable_damage_filter(e, prep.filters);
            if (filter.applies) b.harmed_by = filter.harmed_by;
            if (filter.unresolved) ++n.unmodelled_filters;
            b.health = breakable_health(e);
            b.explodes = std::max(source_number(e, "explodemagnitude").value_or(0.0f), 0.0f) * 2.5f;
            b.lo = Vec3{std::min(corner_a[0], corner_b[0]), std::min(corner_a[1], corner_b[1]), std::min(corner_a[2], corner_b[2])};
            b.hi = Vec3{std::max(corner_a[0], corner_b[0]), std::max(corner_a[1], corner_b[1]), std::max(corner_a[2], corner_b[2])};
            breakable = static_cast<std::uint32_t>(out.breakables.size());
            out.breakables.push_back(std::move(b));
            out.breakable_names.emplace_back(name);
        }
        if (const std::string_view parent = key_trimmed(e, "parentname"); !parent.empty())
            out.riders.emplace_back(m, scene_lower(parent));
        out.consumed.emplace(m, ei);
        BrushPlacement p;
        p.links.breakable = breakable;
        p.model = m;
        p.origin = lo_origin;
        place(p);
    }

    if (n.touch_doors > 0)
        report.notes.push_back(
            fmt::format("{} doors opened by touch triggers ({} team filters ignored)", n.touch_doors, n.team_filters));
    if (n.gates_open + n.swing_gates + n.left_out > 0)
        report.notes.push_back(fmt::format("round logic: {} gates baked open, {} swing gates open on approach, {} brush "
                                           "entities left out",
                                           n.gates_open, n.swing_gates, n.left_out));

    for (const auto& [entity, site] : out.bomb_targets) {
        for (const auto& [key, value] : entity_pairs_with_prefix(entities[entity], "bombexplode")) {
            if (key.size() != 11) continue;
            const auto fields = split_output_fields(value);
            if (fields.size() < 2 || !ascii_iequal(trim_unicode_space(fields[1]), "break")) continue;
            const std::string_view t = trim_unicode_space(fields[0]);
            for (std::size_t b = 0; b < out.breakables.size(); ++b) {
                if (out.breakables[b].site || out.breakable_names[b].empty()) continue;
                if (!bomb_target_matches(t, out.breakable_names[b])) continue;
                out.breakables[b].site = static_cast<std::uint32_t>(site);
                ++n.bomb_breaks;
            }
        }
    }
    std::uint64_t trigger_only = 0, filtered = 0, logic_only = 0;
    for (const Breakable& b : out.breakables) {
        if (!b.harmed_by) continue;
        if (*b.harmed_by == 0) {
            ++trigger_only;
            if (!b.site) ++logic_only;
        } else {
            ++filtered;
        }
    }
    if (trigger_only + filtered + n.unmodelled_filters + n.bomb_breaks > 0)
        report.notes.push_back(fmt::format("breakables: {} only break on trigger, {} behind a damage filter, {} name a "
                                           "filter not modelled, {} break with a bomb site, {} only logic the level "
                                           "does not carry breaks",
                                           trigger_only, filtered, n.unmodelled_filters, n.bomb_breaks, logic_only));

    if (!out.riders.empty() && !out.named_models.empty()) {
        std::uint64_t riders = 0, breakable_riders = 0;
        for (const auto& [m, parent] : out.riders) {
            const auto named = out.named_models.find(parent);
            if (named == out.named_models.end()) continue;
            if (m >= placement_of.size() || placement_of[m] == SIZE_MAX) continue;
            BrushPlacement* record = &out.placements[placement_of[m]];
            const NamedBrushModel& target = named->second;
            const bool has_breakable = record->links.breakable && *record->links.breakable < out.breakables.size();
            if (has_breakable) ++breakable_riders;
            if (target.door) {
                record->links.door = target.index;
                if (has_breakable) out.breakables[*record->links.breakable].door = target.index;
            } else {
                for (int a = 0; a < 3; ++a) record->origin[a] += target.offset[a];
                if (has_breakable) {
                    Breakable& b = out.breakables[*record->links.breakable];
                    b.lo = Vec3{b.lo.x + target.offset[0], b.lo.y + target.offset[1], b.lo.z + target.offset[2]};
                    b.hi = Vec3{b.hi.x + target.offset[0], b.hi.y + target.offset[1], b.hi.z + target.offset[2]};
                }
            }
            ++riders;
        }
        if (riders > 0)
            report.notes.push_back(fmt::format("{} brush entities ride a door ({} breakable)", riders, breakable_riders));
    }

    if (hurt_left_out > 0) report.notes.push_back(hurt_volume_limit_note(hurt_left_out));
    std::stable_sort(out.placements.begin(), out.placements.end(),
                     [](const BrushPlacement& a, const BrushPlacement& b) { return a.model < b.model; });
    return out;
}

}  // namespace zemt::bake::source
