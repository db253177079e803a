#pragma once
// The entities stage's definition (stages_late.hpp), included by the unit
// that instantiates it for a game (stages_entities.cpp for Modern Warfare 2).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/ir/sites.hpp"
#include "zemt-bake/iw/spawns.hpp"
#include "zemt-bake/iw/zone.hpp"
#include "zemt-bake/iw/stages_impl.hpp"
#include "zemt-bake/iw/stages_late.hpp"

namespace zemt::bake::iw::stages {

namespace entities_detail {

inline std::optional<float> trimmed_number(const IrEntity& e, std::string_view key) {
    const auto v = entity_get(e, key);
    return v ? parse_decimal_f32(trim_unicode_space(*v)) : std::nullopt;
}

// The box over the hulls of trigger model n (a hull outside the hull bytes
// or with a non-finite value left out); none when record n lies outside the
// model bytes, has no hulls, or the box is empty.
inline std::optional<std::pair<Vec3f, Vec3f>> trigger_model_box(std::span<const std::uint8_t> models,
                                                                std::span<const std::uint8_t> hulls, std::uint64_t n) {
    // n below the record count: 8 n + 8 would wrap for a huge n.
    if (n >= models.size() / 8) return std::nullopt;
    std::uint16_t count = 0, first = 0;
    std::memcpy(&count, models.data() + n * 8 + 4, 2);
    std::memcpy(&first, models.data() + n * 8 + 6, 2);
    if (count == 0) return std::nullopt;
    constexpr float big = std::numeric_limits<float>::max();
    Vec3f lo{big, big, big}, hi{-big, -big, -big};
    for (std::uint64_t k = first; k < std::uint64_t{first} + count; ++k) {
        if (k >= hulls.size() / 32) continue;
        Vec3f c, h;
        std::memcpy(c.data(), hulls.data() + 32 * k, 12);
        std::memcpy(h.data(), hulls.data() + 32 * k + 12, 12);
        bool finite = true;
        for (int a = 0; a < 3; ++a) finite = finite && std::isfinite(c[a]) && std::isfinite(h[a]);
        if (!finite) continue;
        for (int a = 0; a < 3; ++a) lo[a] = std::fmin(lo[a], c[a] - h[a]), hi[a] = std::fmax(hi[a], c[a] + h[a]);
    }
    if (!(lo[0] <= hi[0])) return std::nullopt;
    return std::pair{lo, hi};
}

// A game box in level axes: the box over its corners (x, z, -y).
inline void site_box_to_level(IrSite& site, const Vec3f& lo, const Vec3f& hi) {
    const Vec3 a{lo[0], lo[2], -lo[1]}, c{hi[0], hi[2], -hi[1]};
    site.lo = {std::fmin(a.x, c.x), std::fmin(a.y, c.y), std::fmin(a.z, c.z)};
    site.hi = {std::fmax(a.x, c.x), std::fmax(a.y, c.y), std::fmax(a.z, c.z)};
}

}  // namespace entities_detail

// The rows of pitch, yaw and roll in degrees: forward, left, up.
inline std::array<float, 9> angle_rows(const Vec3f& angles) {
    const float p = angles[0] * 0.017453292f, y = angles[1] * 0.017453292f, r = angles[2] * 0.017453292f;
    const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r), cr = std::cos(r);
    return {cp * cy,                cp * sy,                -sp,
            sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp,
            cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
}

template <class G>
void script_model(SceneBuild<G>& b, const IrEntity& e, std::size_t index) {
    using namespace entities_detail;
    if (const auto go = entity_get(e, "script_gameobjectname"); go && trim_unicode_space(*go) == "ctf") {
        ++b.report.dropped_entities["script_model (ctf flag)"];
        return;
    }
    const auto name = entity_get(e, "model");
    if (!name) return;
    const typename G::XModel* model = G::model_at(b, iw::find_zone_asset(b.zone, G::kXModelType, *name));
    if (!model) {
        add_unresolved_model(b.report, *name);
        return;
    }
    iw::ModelPlacement placement;
    placement.origin = finite_entity_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
    placement.rotation = angle_rows(finite_entity_vec3(e, "angles").value_or(Vec3f{0, 0, 0}));
    const auto scale = trimmed_number(e, "modelscale");
    placement.scale = scale && std::isfinite(*scale) && *scale > 0.0f ? *scale : 1.0f;
    const std::uint64_t lod = b.options.prop_lod.value_or(1);
    const auto entity = static_cast<std::uint32_t>(std::min<std::size_t>(index, symbols::kNone - 1));
    if (model_meshes<G>(b, *model, placement, index, entity, lod, ModelLighting{std::nullopt, 2}, true)) ++b.report.props;
}

// `cmodels` are the clip map's brush model records, read by a game whose
// game objects name brush models.
template <class G>
IrSite game_object_site(const SceneBuild<G>& b, const IrEntity& e, const IwGameObject& go,
                        std::span<const std::byte> cmodels) {
    using namespace entities_detail;
    const Vec3f o = entity_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
    Vec3f lo = {o[0] - 64, o[1] - 64, o[2]}, hi = {o[0] + 64, o[1] + 64, o[2] + 72};
    const auto radius = trimmed_number(e, "radius");
    const std::string_view model = entity_get(e, "model").value_or(std::string_view());
    if (radius && *radius > 1.0f) {
        const float h = trimmed_number(e, "height").value_or(128.0f);
        lo = {o[0] - *radius, o[1] - *radius, o[2]};
        hi = {o[0] + *radius, o[1] + *radius, o[2] + h};
    } else if constexpr (G::kTriggerModels) {
        const auto trigger = iw::model_reference_number(model, '?');
        const typename G::MapEnts* ents = G::map_ents(b.zone);
        if (trigger && ents)
            if (const auto box = trigger_model_box(ents->trigger_models, ents->trigger_hulls, *trigger))
                for (int a = 0; a < 3; ++a) lo[a] = box->first[a] + o[a], hi[a] = box->second[a] + o[a];
    } else if (const auto brush =
                   iw::model_reference_number(G::kTrimsSiteModelName ? trim_unicode_space(model) : model, '*')) {
        // The brush model's box as stored, moved by the origin.
        if (const auto box = cmodel_bounds(cmodels, G::kCmodelBytes, *brush))
            for (int a = 0; a < 3; ++a) lo[a] = box->first[a] + o[a], hi[a] = box->second[a] + o[a];
    }
    IrSite site;
    site.name = go.name;
    site.team = go.team;
    site.kind = go.kind;
    site_box_to_level(site, lo, hi);
    return site;
}

template <class G>
void entities_stage(SceneBuild<G>& b) {
    b.progress("entities", 0.7f);
    IrScene& scene = b.out;
    std::vector<std::byte> cmodels;
    if constexpr (!G::kTriggerModels)
        if (b.clip) cmodels = G::cmodel_records(*b.clip);
    for (std::size_t i = 0; i < b.entities.size(); ++i) {
        const IrEntity& e = b.entities[i];
        if (auto s = iw::spawn_from_entity(e)) {
            scene.spawns.push_back(*s);
            continue;
        }
        const std::string_view cls = entity_get(e, "classname").value_or(std::string_view());
        if (cls == "worldspawn" || cls == "trigger_hurt" || cls == "script_origin" || cls == "script_brushmodel") continue;
        if (cls == "script_model") {
            script_model(b, e, i);
            continue;
        }
        const auto go = iw_game_object(e);
        if (!go) {
            ++b.report.dropped_entities[std::string(cls)];
            continue;
        }
        scene.sites.push_back(game_object_site(b, e, *go, cmodels));
    }
    finish_entities(b, scene);
}

template <class G>
void finish_entities(SceneBuild<G>& b, IrScene& scene) {
    b.report.entities_kept = b.entities.size();
    b.report.spawn_points = scene.spawns.size();
    name_sites(scene.sites);
    report_sites(b.report, scene.sites);
    if (scene.spawns.empty()) {
        b.report.notes.push_back("no spawn entities; a synthetic spawn is placed above the centre");
        Spawn s;
        s.kind = SpawnKind::Start;
        s.yaw = 0.0f;
        const auto& w = b.world;
        s.pos = {(w.mins[0] + w.maxs[0]) / 2, w.maxs[2] - 64, -((w.mins[1] + w.maxs[1]) / 2)};
        scene.spawns.push_back(std::move(s));
    }
    if (b.models.tris_rejected || b.models.foliage_left_non_solid)
        b.report.notes.push_back(fmt::format(
            "model collision: {} triangles rebuilt, {} rejected, {} grass and foliage surfaces left non-solid",
            b.models.tris_rebuilt, b.models.tris_rejected, b.models.foliage_left_non_solid));
    if (const auto sun = G::lighting_sun(b.zone, b.world, b.entity_text)) {
        const Vec3f& d = sun->direction;
        const float inv = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const Vec3 dir = std::isfinite(inv) && inv > 0.0f ? Vec3{d[0] * inv, d[2] * inv, -d[1] * inv} : Vec3{0, 0, 0};
        const bool kept = G::kSunNeedsLevelDirection ? dir.x != 0.0f || dir.y != 0.0f || dir.z != 0.0f
                                                     : d[0] != 0.0f || d[1] != 0.0f || d[2] != 0.0f;
        if (kept) {
            const Vec3f& c = sun->colour;
            const float m = std::fmax(std::fmax(std::fmax(c[0], 0.0f), std::fmax(c[1], c[2])), 0.001f);
            Sun out;
            out.dir = dir;
            out.intensity = m;
            out.color = {std::clamp(c[0] / m, 0.0f, 1.0f), std::clamp(c[1] / m, 0.0f, 1.0f), std::clamp(c[2] / m, 0.0f, 1.0f)};
            scene.sun = out;
            b.report.sun = std::array<float, 3>{dir.x, dir.y, dir.z};
        }
    }
    if (const auto* image = iw::zone_record<typename G::GfxImage>(b.zone, G::sky_image(b.world))) {
        std::string sky = image->name;
        if (sky.ends_with("_ft")) sky.resize(sky.size() - 3);
        scene.sky = sky;
        scene.cloud_height = 512.0f;
        b.report.sky = std::move(sky);
    }
}

}  // namespace zemt::bake::iw::stages
