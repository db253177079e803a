#include "zemt-bake/source/prop_placers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/names.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source/bsp_query.hpp"
#include "zemt-bake/source/entities.hpp"
#include "zemt-bake/source/ropes.hpp"
#include "zemt/level/props.hpp"

namespace zemt::bake::source {

namespace {

constexpr float kPlacerDegrees = 0.017453292f;

std::string placer_lowercase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The note for placed collision pieces whose hull was reduced to their
// support points (more points, faces or work than a hull build takes).
void note_reduced_hulls(BakeStats& report, std::uint64_t reduced, std::string_view what) {
    if (reduced != 0)
        report.notes.push_back(fmt::format("{} collision pieces of {} made from their support points: more than {} "
                                           "points, or past the hull build's bound",
                                           reduced, what, kHullMaxPoints));
}

bool placer_finite(const Vec3f& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

std::uint64_t model_vertex_count(const SourceModel& m) {
    std::uint64_t n = 0;
    for (const SourceMesh& mesh : m.meshes) n += mesh.positions.size();
    return n;
}

float hull_box_volume(const SourceModel& m) {
    return std::fabs((m.hull_max[0] - m.hull_min[0]) * (m.hull_max[1] - m.hull_min[1]) *
                     (m.hull_max[2] - m.hull_min[2]));
}

// The float's position in the IEEE total order, as a signed integer.
std::int32_t total_order_key(float f) {
    const auto bits = std::bit_cast<std::int32_t>(f);
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

RoundLogicFate fate_of(const EntityPropInputs& in, std::size_t i) {
    return i < in.fates.size() ? in.fates[i] : RoundLogicFate::Unchanged;
}

// A number of the spawn flag kind: trimmed, parsed, cut to a saturated word.
std::optional<std::uint32_t> placer_flag_word(const IrEntity& e, std::string_view key) {
    const auto v = entity_get(e, key);
    if (!v) return std::nullopt;
    const auto f = parse_decimal_f32(trim_unicode_space(*v));
    if (!f) return std::nullopt;
    return f32_to_u32_saturating(*f);
}

std::string_view placer_class(const IrEntity& e) { return entity_get(e, "classname").value_or(std::string_view{}); }

}  // namespace

// ---- static props ----

std::vector<StaticPropScore> static_prop_scores(const StaticProps& lump, const std::vector<std::uint8_t>* exclusion,
                                                const PropModelCache& models) {
    std::vector<StaticPropScore> out;
    for (std::size_t i = 0; i < lump.props.size(); ++i) {
        const StaticProp& p = lump.props[i];
        if (exclusion) {
            bool culled = false;
            const std::size_t end = std::min<std::size_t>(std::size_t{p.first_leaf} + p.leaf_count, lump.leaves.size());
            for (std::size_t j = p.first_leaf; j < end && !culled; ++j) {
                const std::uint16_t leaf = lump.leaves[j];
                culled = leaf < exclusion->size() && (*exclusion)[leaf] != 0;
            }
            if (culled) continue;
        }
        const SourcePropModel* model = models.find(placer_lowercase(p.model_name));
        if (!model) continue;
        const std::uint64_t v = model_vertex_count(model->model);
        out.push_back({hull_box_volume(model->model) / static_cast<float>(v == 0 ? 1 : v), i});
    }
    return out;
}

void sort_static_prop_scores(std::vector<StaticPropScore>& scores) {
    std::sort(scores.begin(), scores.end(), [](const StaticPropScore& a, const StaticPropScore& b) {
        const std::int32_t ka = total_order_key(a.score), kb = total_order_key(b.score);
        if (ka != kb) return ka > kb;
        return a.prop < b.prop;
    });
}

void place_source_static_props(const Vbsp& map, const SourceVfs& vfs, SourceMaterials& materials,
                               SourceTextures& textures, IrModel& world, const SkyboxRoom* room,
                               const SourceSun& sun, const Options& options, BakeStats& report,
                               StageProgress& progress, IrSymbols& symbols,
                               platform::MemoryReservation* hull_share) {
    auto read = read_vbsp_static_props(map);
    if (!read) {
        report.notes.push_back(fmt::format("static props not read: {}", read.error().to_string()));
        return;
    }
    if (!*read) return;
    const StaticProps& lump = **read;
    const std::size_t n = lump.props.size();

    // Culled props, and props whose origin or angles are not finite, are
    // left out of both passes.
    std::vector<std::uint8_t> skip(n, 0);
    std::uint64_t culled = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const StaticProp& p = lump.props[i];
        if (!placer_finite(p.origin) || !placer_finite(p.angles)) skip[i] = 1;
        if (!room) continue;
        const std::size_t end = std::min<std::size_t>(std::size_t{p.first_leaf} + p.leaf_count, lump.leaves.size());
        for (std::size_t j = p.first_leaf; j < end; ++j) {
            const std::uint16_t leaf = lump.leaves[j];
            if (leaf < room->leaf_mask.size() && room->leaf_mask[leaf] != 0) {
                skip[i] = 1;
                ++culled;
                break;
            }
        }
    }
    if (culled != 0) report.notes.push_back(fmt::format("3d skybox room culled: {} static props", culled));

    PropModelCache cache(vfs, materials, textures, options.prop_lod, report);
    for (std::size_t i = 0; i < n; ++i) {
        progress("props", static_cast<float>(i) / static_cast<float>(n == 0 ? 1 : n));
        if (skip[i]) continue;
        cache.get_or_load(placer_lowercase(lump.props[i].model_name));
    }

    std::vector<StaticPropScore> scores = static_prop_scores(lump, room ? &room->leaf_mask : nullptr, cache);
    std::erase_if(scores, [&](const StaticPropScore& s) { return skip[s.prop] != 0; });
    sort_static_prop_scores(scores);

    const std::optional<SunLight> sun_light = sun_light_of(sun);
    std::uint64_t total = 0, colliding = 0, sampled = 0, unsampled = 0, reduced = 0, hulls_refused = 0;
    for (const StaticPropScore& s : scores) {
        const StaticProp& p = lump.props[s.prop];
        const std::string name = placer_lowercase(p.model_name);
        const SourcePropModel* model = cache.find(name);
        const std::uint64_t vc = model_vertex_count(model->model);
        if (options.prop_budget != 0 && (vc > options.prop_budget || total > options.prop_budget - vc)) {
            ++report.props_left_out;
            continue;
        }
        const Vec3f at = (p.flags & 2) != 0 ? p.lighting_origin : p.origin;
        PointLighting lighting;
        lighting.ambient = sample_leaf_ambient(map, at);
        if (!lighting.ambient) lighting.ambient = sample_leaf_ambient(map, {at[0], at[1], at[2] + 16});
        ++(lighting.ambient ? sampled : unsampled);
        if (sun_light) {
            bool sees = sun_reaches(map, {at[0], at[1], at[2] + 32}, sun_light->direction);
            if (!sees) {
                const float pr = p.angles[0] * kPlacerDegrees, rr = p.angles[2] * kPlacerDegrees;
                const float sp = std::sin(pr), cp = std::cos(pr), sr = std::sin(rr), cr = std::cos(rr);
                const Vec3f& a = model->model.hull_min;
                const Vec3f& b = model->model.hull_max;
                float top = -std::numeric_limits<float>::infinity();
                for (int c = 0; c < 8; ++c) {
                    const float x = c & 1 ? b[0] : a[0], y = c & 2 ? b[1] : a[1], z = c & 4 ? b[2] : a[2];
                    top = std::fmax(top, -sp * x + cp * sr * y + cp * cr * z);
                }
                sees = sun_reaches(map, {p.origin[0], p.origin[1], p.origin[2] + top + 8}, sun_light->direction);
            }
            if (sees) lighting.sun = sun_light;
        }
        PlacedProp placed = place_source_prop(*model, p.origin, p.angles, p.solid != 0,
                                              static_cast<std::uint64_t>(std::max(p.skin, 0)), lighting);
        symbols::SymbolSource src;
        src.kind = symbols::SourceKind::Prop;
        src.model = 0;
        src.index = static_cast<std::uint32_t>(s.prop);
        src.name = symbols.intern(name);
        symbols.sources.push_back(src);
        const auto source = static_cast<std::int32_t>(symbols.sources.size() - 1);
        reduced += placed.hulls_reduced;
        if (hull_share != nullptr && !placed.hulls.empty()) {
            std::uint64_t bytes = 0;
            for (const IrMeshHull& h : placed.hulls) {
                bytes += 12 * std::uint64_t{h.points.size()} + 24 * std::uint64_t{h.faces.size()};
                for (const auto& f : h.faces) bytes += 4 * std::uint64_t{f.size()};
            }
            if (!hull_share->grow("static props", "collision hulls", bytes)) {
                placed.hulls.clear();
                ++hulls_refused;
            }
        }
        if (!placed.hulls.empty()) ++colliding;
        file_prop_parts(world, std::move(placed), source);
        ++report.props;
        total += vc;
    }
    report.prop_models = cache.loaded();
    if (colliding != 0) report.notes.push_back(fmt::format("{} static props collide as convex hulls", colliding));
    note_reduced_hulls(report, reduced, "static props");
    if (hulls_refused != 0)
        report.notes.push_back(fmt::format("{} static props placed without collision: their hulls were past the "
                                           "memory plan",
                                           hulls_refused));
    if (sampled != 0 || unsampled != 0)
        report.notes.push_back(
            fmt::format("{} static props lit from leaf ambient cubes ({} without a sample)", sampled, unsampled));
    progress("props", 1.0f);
}

// ---- detail props ----

std::string detail_sprite_material(std::span<const IrEntity> entities) {
    for (const IrEntity& e : entities) {
        if (placer_class(e) != "worldspawn") continue;
        const auto v = entity_get(e, "detailmaterial");
        if (!v) break;
        const std::string_view t = trim_unicode_space(*v);
        if (t.empty()) break;
        return placer_lowercase(t);
    }
    return "detail/detailsprites";
}

std::array<std::uint8_t, 4> detail_sprite_colour(const Rgbe& l) {
    auto channel = [&](std::uint8_t b) {
        return prop_srgb_byte(std::min(1.0f, std::ldexp(static_cast<float>(b), l.exponent) / 255.0f));
    };
    return {channel(l.r), channel(l.g), channel(l.b), 255};
}

void place_source_detail_props(const Vbsp& map, const SourceVfs& vfs, std::span<const IrEntity> entities,
                               SourceMaterials& materials, SourceTextures& textures, IrModel& world,
                               const SkyboxRoom* room, const SourceSun& sun, std::optional<std::uint64_t> prop_lod,
                               BakeStats& report, IrSymbols& symbols) {
    auto read = read_vbsp_detail_props(map);
    if (!read) {
        report.notes.push_back(fmt::format("detail props not read: {}", read.error().to_string()));
        return;
    }
    if (!*read) return;
    const DetailProps& lump = **read;
    const std::string material_name = detail_sprite_material(entities);
    std::optional<std::uint32_t> sprite_material;
    if (!lump.sprites.empty())
        if (const SourceMaterialInfo* info = convert_vmt_material(materials, vfs, material_name, textures, report))
            sprite_material = info->material;
    const std::uint32_t detail_name = symbols.intern("detail");
    auto record = [&](std::size_t i) {
        symbols::SymbolSource src;
        src.kind = symbols::SourceKind::Prop;
        src.index = static_cast<std::uint32_t>(i);
        src.name = detail_name;
        symbols.sources.push_back(src);
        return static_cast<std::int32_t>(symbols.sources.size() - 1);
    };

    const std::optional<SunLight> sun_light = sun_light_of(sun);
    PropModelCache cache(vfs, materials, textures, prop_lod, report);
    std::uint64_t model_count = 0, sprite_count = 0;
    for (std::size_t i = 0; i < lump.objects.size(); ++i) {
        const DetailObject& o = lump.objects[i];
        if (!placer_finite(o.origin) || !placer_finite(o.angles)) continue;
        if (inside_skybox_room(room, o.origin)) continue;
        if (o.type == 0) {
            if (o.index >= lump.models.size()) continue;
            const SourcePropModel* model = cache.get_or_load(placer_lowercase(lump.models[o.index]));
            if (!model) continue;
            const PointLighting lighting = source_light_at_point(map, o.origin, sun_light);
            PlacedProp placed = place_source_prop(*model, o.origin, o.angles, false, 0, lighting);
            const std::int32_t source = record(i);
            for (PlacedPropMesh& part : placed.parts)
                group_add_mesh(world, std::move(part.vertices), std::move(part.indices), part.material.material,
                               source);
            ++model_count;
            continue;
        }
        if (o.index >= lump.sprites.size() || !sprite_material) continue;
        const DetailSprite& sp = lump.sprites[o.index];
        float base = 0;
        std::vector<float> cards;
        if (o.orientation == 0) {
            base = o.angles[1];
            if (o.type == 2)
                cards = {0, 90};
            else if (o.type == 3)
                cards = {0, 120, 240};
            else
                cards = {0};
        } else {
            cards = o.type == 3 ? std::vector<float>{0, 120, 240} : std::vector<float>{0, 90};
        }
        const float s = o.scale > 0 ? o.scale : 1.0f;
        const std::array<std::array<float, 4>, 4> corners = {
            std::array<float, 4>{sp.ul[0] * s, sp.ul[1] * s, sp.tex_ul[0], sp.tex_ul[1]},
            std::array<float, 4>{sp.lr[0] * s, sp.ul[1] * s, sp.tex_lr[0], sp.tex_ul[1]},
            std::array<float, 4>{sp.lr[0] * s, sp.lr[1] * s, sp.tex_lr[0], sp.tex_lr[1]},
            std::array<float, 4>{sp.ul[0] * s, sp.lr[1] * s, sp.tex_ul[0], sp.tex_lr[1]}};
        const auto colour = detail_sprite_colour(o.lighting);
        std::vector<IrVertex> vertices;
        std::vector<std::uint32_t> indices;
        vertices.reserve(4 * cards.size());
        indices.reserve(6 * cards.size());
        for (float card : cards) {
            const float a = (base + card) * kPlacerDegrees;
            const float c = std::cos(a), sn = std::sin(a);
            const auto b = static_cast<std::uint32_t>(vertices.size());
            for (const auto& [h, v, u, t] : corners) {
                IrVertex vx;
                vx.position = {o.origin[0] - h * sn, o.origin[1] + h * c, o.origin[2] + v};
                vx.normal = {c, sn, 0};
                vx.uv = {u, t};
                vx.lightmap_uv = {0, 0};
                vx.color = colour;
                vertices.push_back(vx);
            }
            for (std::uint32_t k : {b, b + 1, b + 2, b, b + 2, b + 3}) indices.push_back(k);
        }
        group_add_mesh(world, std::move(vertices), std::move(indices), *sprite_material, record(i));
        ++sprite_count;
    }
    if (model_count != 0 || sprite_count != 0)
        report.notes.push_back(fmt::format("{} detail models and {} detail sprites from {}, kept at every distance",
                                           model_count, sprite_count, material_name));
}

// ---- model doors ----

std::vector<PropDoorEntry> place_source_doors(const EntityPropInputs& in, IrModel& world) {
    std::vector<PropDoorEntry> out;
    PropModelCache cache(*in.vfs, *in.materials, *in.textures, in.prop_lod, *in.report);
    const std::optional<SunLight> sun = sun_light_of(in.sun);
    std::uint64_t swinging = 0, baked = 0, reduced = 0;
    for (std::size_t i = 0; i < in.entities.size(); ++i) {
        const IrEntity& e = in.entities[i];
        if (placer_class(e) != "prop_door_rotating") continue;
        if (fate_of(in, i) == RoundLogicFate::Removed) continue;
        const auto name = prop_model_key(e);
        const auto origin = source_vector(e, "origin");
        if (!name || !origin || inside_skybox_room(in.room, *origin)) continue;
        const SourcePropModel* model = cache.get_or_load(*name);
        if (!model) continue;
        Vec3f angles = source_vector(e, "angles").value_or(Vec3f{0, 0, 0});

        const auto flags = placer_flag_word(e, "spawnflags");
        bool swings = !(flags && (*flags & (0x800u | 0x8000u)) != 0);
        float distance = 90;
        if (const auto d = source_number(e, "distance"); d && *d != 0) distance = *d;
        const auto opendir = placer_flag_word(e, "opendir");
        const bool reverse = opendir && *opendir == 2;
        const std::uint32_t spawnpos = placer_flag_word(e, "spawnpos").value_or(0);
        if (spawnpos != 0) swings = false;
        if (spawnpos == 1) angles[1] += distance;
        if (spawnpos == 2) angles[1] -= distance;

        const std::uint64_t skin = prop_skin(e);
        const PointLighting lighting = prop_lighting(*in.map, *origin, sun);
        PlacedProp placed = place_source_prop(*model, swings ? Vec3f{0, 0, 0} : *origin, angles, true, skin, lighting);
        reduced += placed.hulls_reduced;
        const std::int32_t source = record_prop_source(*in.symbols, static_cast<std::uint32_t>(i), *name);
        constexpr float big = std::numeric_limits<float>::max();
        Vec3f lo{big, big, big}, hi{-big, -big, -big};
        for (const PlacedPropMesh& part : placed.parts)
            for (const IrVertex& v : part.vertices)
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], v.position[a]);
                    hi[a] = std::max(hi[a], v.position[a]);
                }
        if (!swings) {
            file_prop_parts(world, std::move(placed), source);
            ++baked;
            continue;
        }
        if (lo[0] > hi[0]) continue;
        PropDoorEntry entry;
        file_prop_parts(entry.group, std::move(placed), source);
        entry.group.bounds = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
        const Vec3f& o = *origin;
        Swing swing;
        swing.hinge = Vec3{o[0], o[2], -o[1]};
        swing.degrees = reverse ? -distance : distance;
        swing.axis = Vec3{0, 1, 0};
        entry.door.kind = swing;
        const auto speed = source_number(e, "speed");
        entry.door.speed = speed && *speed > 0 ? *speed : 100.0f;
        entry.door.wait = source_number(e, "returndelay").value_or(-1.0f);
        entry.door.trigger = DoorTrigger::Use;
        entry.door.lo = Vec3{o[0] + lo[0], o[2] + lo[2], -o[1] - hi[1]};
        entry.door.hi = Vec3{o[0] + hi[0], o[2] + hi[2], -o[1] - lo[1]};
        entry.position = Vec3{o[0], o[2], -o[1]};
        out.push_back(std::move(entry));
        ++swinging;
    }
    if (swinging != 0 || baked != 0)
        in.report->notes.push_back(fmt::format(
            "{} model doors swing on the use key, {} locked or open baked where they stand", swinging, baked));
    note_reduced_hulls(*in.report, reduced, "model doors");
    return out;
}

// ---- dynamic props ----

void place_source_dynamic_props(const EntityPropInputs& in, std::span<IrModel> groups,
                                const BrushParentTable& parents) {
    auto is_dynamic = [](std::string_view c) { return c == "prop_dynamic" || c == "prop_dynamic_override"; };
    // The props a door's SetAnimation outputs name, with that door, in order.
    std::map<std::size_t, std::vector<BrushParent>> animated_by;
    // The named props in map order, and by lowercased name for targets
    // without a wildcard (those match a whole name, letter case ignored).
    std::vector<std::pair<std::size_t, std::string_view>> named_props;
    std::map<std::string, std::vector<std::size_t>, std::less<>> props_by_name;
    for (std::size_t j = 0; j < in.entities.size(); ++j) {
        if (!is_dynamic(placer_class(in.entities[j]))) continue;
        const auto name = entity_text(in.entities[j], "targetname");
        if (!name || name->empty()) continue;
        named_props.emplace_back(j, *name);
        props_by_name[placer_lowercase(*name)].push_back(j);
    }
    for (const IrEntity& e : in.entities) {
        const std::string_view cls = placer_class(e);
        if (cls.size() < 9 || !cls.starts_with("func_door")) continue;
        const auto name = entity_text(e, "targetname");
        if (!name || name->empty()) continue;
        const auto door = parents.find(placer_lowercase(*name));
        if (door == parents.end()) continue;
        for (const auto& [key, value] : entity_pairs_with_prefix(e, "on")) {
            const auto fields = split_output_fields(value);
            if (fields.size() < 2) continue;
            const std::string input = placer_lowercase(trim_unicode_space(fields[1]));
            if (input.size() < 12 || !input.starts_with("setanimation")) continue;
            const std::string_view target = trim_unicode_space(fields[0]);
            if (!target.empty() && target.back() == '*') {
                for (const auto& [j, prop_name] : named_props)
                    if (target_name_matches(target, prop_name)) animated_by[j].push_back(door->second);
            } else if (const auto named = props_by_name.find(placer_lowercase(target)); named != props_by_name.end()) {
                for (const std::size_t j : named->second) animated_by[j].push_back(door->second);
            }
        }
    }

    PropModelCache cache(*in.vfs, *in.materials, *in.textures, in.prop_lod, *in.report);
    const std::optional<SunLight> sun = sun_light_of(in.sun);
    std::uint64_t baked = 0, ride = 0, animated = 0, parented_out = 0, disabled = 0, reduced = 0;
    for (std::size_t i = 0; i < in.entities.size(); ++i) {
        const IrEntity& e = in.entities[i];
        if (!is_dynamic(placer_class(e))) continue;
        const RoundLogicFate fate = fate_of(in, i);
        if (fate == RoundLogicFate::Removed || entity_text(e, "StartDisabled") == "1") {
            ++disabled;
            continue;
        }
        std::optional<BrushParent> parent;
        if (const auto pn = entity_text(e, "parentname"); pn && !pn->empty()) {
            const auto it = parents.find(placer_lowercase(*pn));
            if (it == parents.end()) {
                ++parented_out;
                continue;
            }
            parent = it->second;
        }
        const auto name = prop_model_key(e);
        const auto origin = source_vector(e, "origin");
        if (!name || !origin || inside_skybox_room(in.room, *origin)) continue;
        const SourcePropModel* model = cache.get_or_load(*name);
        if (!model) continue;
        const Vec3f angles = source_vector(e, "angles").value_or(Vec3f{0, 0, 0});
        const auto doors = animated_by.find(i);
        if (!parent && doors != animated_by.end()) {
            const PropRotation r = prop_rotation(angles);
            constexpr float big = std::numeric_limits<float>::max();
            Vec3f lo{big, big, big}, hi{-big, -big, -big};
            for (const SourceMesh& mesh : model->model.meshes)
                for (const Vec3f& p : mesh.positions) {
                    const Vec3f q = rotate_point(r, p);
                    for (int a = 0; a < 3; ++a) {
                        lo[a] = std::min(lo[a], q[a] + (*origin)[a]);
                        hi[a] = std::max(hi[a], q[a] + (*origin)[a]);
                    }
                }
            for (const BrushParent& d : doors->second) {
                if (d.group >= in.map->models.size()) continue;
                const BspModel& bm = in.map->models[d.group];
                bool overlap = true;
                for (int a = 0; a < 3; ++a) {
                    const float blo = bm.mins[a] + d.origin[a] - 16, bhi = bm.maxs[a] + d.origin[a] + 16;
                    overlap = overlap && lo[a] <= bhi && blo <= hi[a];
                }
                if (overlap) {
                    parent = d;
                    ++animated;
                    break;
                }
            }
        }
        const bool solid = entity_text(e, "solid") != "0" && fate != RoundLogicFate::CollisionOff;
        const std::uint64_t skin = prop_skin(e);
        const PointLighting lighting = prop_lighting(*in.map, *origin, sun);
        Vec3f at = *origin;
        if (parent)
            for (int a = 0; a < 3; ++a) at[a] -= parent->origin[a];
        PlacedProp placed = place_source_prop(*model, at, angles, solid, skin, lighting);
        reduced += placed.hulls_reduced;
        if (fate == RoundLogicFate::Hidden) placed.parts.clear();
        const std::uint32_t target = parent ? parent->group : 0;
        if (target >= groups.size()) continue;
        const std::int32_t source = record_prop_source(*in.symbols, static_cast<std::uint32_t>(i), *name);
        file_prop_parts(groups[target], std::move(placed), source);
        ++baked;
        if (parent) ++ride;
    }
    if (baked != 0 || parented_out != 0 || disabled != 0)
        in.report->notes.push_back(fmt::format(
            "{} dynamic props baked static ({} ride a door, {} of them animated by it, {} parented to movers left "
            "out, {} left out as disabled or removed by round logic)",
            baked, ride, animated, parented_out, disabled));
    note_reduced_hulls(*in.report, reduced, "dynamic props");
}

// ---- physics props ----

PhysicsProps place_source_physics_props(const EntityPropInputs& in, IrModel& world) {
    PhysicsProps out;
    PropModelCache cache(*in.vfs, *in.materials, *in.textures, in.prop_lod, *in.report);
    std::map<std::pair<std::string, std::uint64_t>, std::uint32_t> model_of;
    std::uint64_t reduced = 0;
    const PointLighting unlit;
    for (std::size_t i = 0; i < in.entities.size(); ++i) {
        const IrEntity& e = in.entities[i];
        const std::string_view cls = placer_class(e);
        const bool multiplayer = cls == "prop_physics_multiplayer";
        if (cls != "prop_physics" && cls != "prop_physics_override" && !multiplayer &&
            cls != "prop_physics_respawnable")
            continue;
        if (fate_of(in, i) == RoundLogicFate::Removed) continue;
        const auto name = prop_model_key(e);
        const auto origin = source_vector(e, "origin");
        if (!name || !origin || inside_skybox_room(in.room, *origin)) continue;
        const SourcePropModel* model = cache.get_or_load(*name);
        if (!model) continue;
        const std::uint64_t skin = prop_skin(e);

        auto [it, added] = model_of.try_emplace({*name, skin}, static_cast<std::uint32_t>(out.models.size()));
        if (added) {
            PlacedProp placed = place_source_prop(*model, {0, 0, 0}, {0, 0, 0}, true, skin, unlit);
            reduced += placed.hulls_reduced;
            std::uint32_t kind = placed.parts.empty() ? 0 : placed.parts[0].material.collider_flags;
            if (model->surface_prop) kind = surface_kind_from_name(*model->surface_prop);
            IrPropModel pm;
            pm.name = *name;
            for (PlacedPropMesh& part : placed.parts) {
                for (IrVertex& v : part.vertices) v.color = {255, 255, 255, 255};
                pm.surfaces.push_back(IrSurface{std::move(part.vertices), std::move(part.indices), part.material.material});
            }
            for (IrMeshHull& h : placed.hulls) pm.hulls.push_back(IrHull{std::move(h.points), std::move(h.faces)});
            pm.mass = model->mass.value_or(30.0f);
            pm.surface = static_cast<std::uint8_t>((kind >> 1) & 3);
            out.models.push_back(std::move(pm));
        }
        const std::uint32_t model_index = it->second;
        const Vec3f angles = source_vector(e, "angles").value_or(Vec3f{0, 0, 0});
        const auto flags = placer_flag_word(e, "spawnflags");
        const bool fixed = flags && (*flags & 8u) != 0;
        const std::int32_t source = record_prop_source(*in.symbols, static_cast<std::uint32_t>(i), *name);
        if (fixed) {
            PlacedProp placed = place_source_prop(*model, *origin, angles, true, skin, unlit);
            reduced += placed.hulls_reduced;
            for (IrMeshHull& h : placed.hulls) group_add_hull(world, std::move(h), source);
            ++in.report->physics_props_fixed;
        }
        IrProp prop;
        prop.model = model_index;
        prop.position = *origin;
        prop.rotation = prop_rotation(angles);
        prop.scale = 1.0f;
        prop.entity = static_cast<std::int32_t>(i);
        prop.motion = static_cast<std::uint8_t>(fixed ? PropMotion::Fixed : PropMotion::Dynamic);
        PropSolidity solidity = PropSolidity::Solid;
        std::optional<PropSolidity> mode;
        if (multiplayer)
            if (const auto v = entity_get(e, "physicsmode")) {
                const std::string_view t = trim_unicode_space(*v);
                if (t == "1") mode = PropSolidity::Solid;
                if (t == "2") mode = PropSolidity::PushAway;
                if (t == "3") mode = PropSolidity::Debris;
            }
        if (mode) {
            solidity = *mode;
        } else if (multiplayer) {
            if (hull_box_volume(model->model) < 3375.0f)
                solidity = PropSolidity::Debris;
            else if (out.models[model_index].mass < 8.0f)
                solidity = PropSolidity::PushAway;
        }
        prop.solidity = static_cast<std::uint8_t>(solidity);
        out.props.push_back(prop);
        ++in.report->physics_props;
    }
    in.report->physics_prop_models = out.models.size();
    note_reduced_hulls(*in.report, reduced, "physics props");
    return out;
}

// ---- ropes ----

RopeKeys rope_keys(const IrEntity& e) {
    RopeKeys k;
    if (const auto v = entity_get(e, "RopeMaterial")) {
        const std::string_view t = trim_unicode_space(*v);
        if (!t.empty()) k.material = placer_lowercase(t);
    }
    if (k.material.size() >= 10 && k.material.starts_with("materials/")) k.material.erase(0, 10);
    while (k.material.ends_with(".vmt")) k.material.resize(k.material.size() - 4);
    if (const auto w = source_number(e, "Width"); w && *w > 0) k.width = *w;
    if (const auto s = source_number(e, "Slack")) k.slack = std::max(*s, 0.0f);
    if (const auto d = entity_f32(e, "Subdiv")) {
        // Seven already gives the most segments: limited first, NaN as 0.
        const auto s = platform::saturating_cast<std::uint32_t>(std::min(std::max(*d, 0.0f), 7.0f));
        k.segments = std::min<std::uint32_t>(4 * s + 4, 32);
    }
    if (const auto t = source_number(e, "TextureScale"); t && *t > 0) k.texture_scale = *t;
    return k;
}

void build_source_ropes(const EntityPropInputs& in, IrModel& world) {
    auto is_rope = [](const IrEntity& e) {
        const std::string_view c = placer_class(e);
        return c == "keyframe_rope" || c == "move_rope";
    };
    std::map<std::string, Vec3f, std::less<>> names;
    for (const IrEntity& e : in.entities) {
        if (!is_rope(e)) continue;
        const auto name = entity_get(e, "targetname");
        const auto origin = source_vector(e, "origin");
        if (!name || !origin) continue;
        names.try_emplace(placer_lowercase(trim_unicode_space(*name)), *origin);
    }
    const std::optional<SunLight> sun = sun_light_of(in.sun);
    std::uint64_t hung = 0, unmatched = 0;
    for (std::size_t i = 0; i < in.entities.size(); ++i) {
        const IrEntity& e = in.entities[i];
        if (!is_rope(e)) continue;
        const auto next = entity_get(e, "NextKey");
        if (!next) continue;
        const std::string_view next_name = trim_unicode_space(*next);
        if (next_name.empty()) continue;
        const auto far = names.find(placer_lowercase(next_name));
        const auto start = source_vector(e, "origin");
        if (far == names.end() || !start) {
            ++unmatched;
            continue;
        }
        const Vec3f end = far->second;
        if (inside_skybox_room(in.room, *start) || inside_skybox_room(in.room, end)) continue;
        const RopeKeys keys = rope_keys(e);
        const SourceMaterialInfo* info =
            convert_vmt_material(*in.materials, *in.vfs, keys.material, *in.textures, *in.report);
        if (!info) continue;
        const std::vector<Vec3f> points = rope_sag_points(*start, end, keys.slack, keys.segments, {0, 0, -1});
        RopeMesh tube = rope_tube_mesh(points, keys.width / 2, 6, 4 * keys.width / keys.texture_scale);
        if (tube.indices.empty()) continue;
        const PointLighting lighting = source_light_at_point(*in.map, points[points.size() / 2], sun);
        const std::size_t nv = std::min({tube.positions.size(), tube.normals.size(), tube.uvs.size()});
        std::vector<IrVertex> vertices(nv);
        for (std::size_t v = 0; v < nv; ++v) {
            vertices[v].position = tube.positions[v];
            vertices[v].normal = tube.normals[v];
            vertices[v].uv = tube.uvs[v];
            vertices[v].lightmap_uv = {0, 0};
            vertices[v].color = colour_bytes(point_lighting_colour(lighting, tube.normals[v]));
        }
        symbols::SymbolSource src;
        src.kind = symbols::SourceKind::Synthetic;
        src.index = static_cast<std::uint32_t>(i);
        src.entity = static_cast<std::uint32_t>(i);
        src.name = in.symbols->intern(placer_class(e));
        in.symbols->sources.push_back(src);
        group_add_mesh(world, std::move(vertices), std::move(tube.indices), info->material,
                       static_cast<std::int32_t>(in.symbols->sources.size() - 1));
        ++hung;
    }
    if (hung + unmatched != 0)
        in.report->notes.push_back(
            fmt::format("{} rope spans hung as cables ({} name no next key there is)", hung, unmatched));
}

}  // namespace zemt::bake::source
