#include "zemt-bake/cod4/scene.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/pool.hpp"

#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/cod4/classify.hpp"
#include "zemt-bake/cod4/stages.hpp"
#include "zemt-bake/cod4/zone/mod.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/ir_lightmap.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/ir/sites.hpp"
#include "zemt-bake/iw/lightmaps.hpp"
#include "zemt-bake/iw/materials.hpp"
#include "zemt-bake/iw/sky.hpp"
#include "zemt-bake/iw/spawns.hpp"
#include "zemt-bake/iw/stages_late.hpp"
#include "zemt-bake/iw/textures.hpp"

namespace zemt::bake::cod4 {

namespace {

namespace raw = zone::raw;

template <class T>
const T* first_record(const zone::Cod4Zone& zone) {
    for (const zone::Asset& a : zone.assets)
        if (const auto* r = std::get_if<zone::Record>(&a))
            if (const auto* t = std::get_if<T>(r)) return t;
    return nullptr;
}

float f32_of(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// A vector key whose three numbers are finite, else none.
std::optional<Vec3f> finite_vec3(const IrEntity& e, std::string_view key) {
    const auto v = entity_vec3(e, key);
    if (!v || !std::isfinite((*v)[0]) || !std::isfinite((*v)[1]) || !std::isfinite((*v)[2])) return std::nullopt;
    return v;
}

// A trimmed key read as one f32.
std::optional<float> trimmed_f32(const IrEntity& e, std::string_view key) {
    const auto v = entity_get(e, key);
    return v ? parse_decimal_f32(trim_unicode_space(*v)) : std::nullopt;
}

void script_model(Cod4Build& b, const IrEntity& e, std::size_t index) {
    if (const auto go = entity_get(e, "script_gameobjectname"); go && trim_unicode_space(*go) == "ctf") {
        ++b.report.dropped_entities["script_model (ctf flag)"];
        return;
    }
    const auto name = entity_get(e, "model");
    if (!name) return;
    const auto asset = iw::find_zone_asset(b.zone, 3, *name);
    const raw::XModel* model = xmodel_at(b.zone, asset);
    if (!model) {
        if (std::find(b.report.unresolved_models.begin(), b.report.unresolved_models.end(), *name) ==
            b.report.unresolved_models.end())
            b.report.unresolved_models.emplace_back(*name);
        return;
    }
    const Vec3f angles = finite_vec3(e, "angles").value_or(Vec3f{0, 0, 0});
    iw::ModelPlacement placement;
    placement.origin = finite_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
    const auto scale = trimmed_f32(e, "modelscale");
    placement.scale = scale && std::isfinite(*scale) && *scale > 0.0f ? *scale : 1.0f;
    const float p = angles[0] * 0.017453292f, y = angles[1] * 0.017453292f, r = angles[2] * 0.017453292f;
    const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r), cr = std::cos(r);
    placement.rotation = {cp * cy,                cp * sy,                -sp,
                          sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp,
                          cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
    ModelLighting lighting;
    lighting.mode = 2;
    const auto lod = static_cast<std::uint32_t>(std::min<std::uint64_t>(b.options.prop_lod.value_or(1), UINT32_MAX));
    const auto at = static_cast<std::uint32_t>(index);
    if (place_model(b, *model, *asset, placement, at, static_cast<std::int32_t>(at), lod, lighting, true)) ++b.report.props;
}

// The site box of a game object, in level axes.
Aabb site_box(const Cod4Build& b, const IrEntity& e) {
    const Vec3f o = entity_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
    Vec3f lo = {o[0] - 64, o[1] - 64, o[2]}, hi = {o[0] + 64, o[1] + 64, o[2] + 72};
    const auto radius = trimmed_f32(e, "radius");
    const auto model = entity_get(e, "model");
    const auto number = model ? brush_model_number(*model) : std::nullopt;
    if (radius && *radius > 1.0f) {
        const float h = trimmed_f32(e, "height").value_or(128.0f);
        lo = {o[0] - *radius, o[1] - *radius, o[2]};
        hi = {o[0] + *radius, o[1] + *radius, o[2] + h};
    } else if (number && b.clip && *number < b.clip->cmodels.size() / iw::kIwCmodelBytes) {
        const std::uint8_t* c = b.clip->cmodels.data() + *number * iw::kIwCmodelBytes;
        for (int k = 0; k < 3; ++k) lo[k] = f32_of(c + 4 * k) + o[k], hi[k] = f32_of(c + 12 + 4 * k) + o[k];
    }
    const Vec3 a{lo[0], lo[2], -lo[1]}, c{hi[0], hi[2], -hi[1]};
    return {{std::fmin(a.x, c.x), std::fmin(a.y, c.y), std::fmin(a.z, c.z)},
            {std::fmax(a.x, c.x), std::fmax(a.y, c.y), std::fmax(a.z, c.z)}};
}

}  // namespace

void entities_stage(Cod4Build& b, IrScene& scene) {
    b.progress("entities", 0.7f);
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
        IrSite site;
        site.name = go->name;
        site.team = go->team;
        site.kind = go->kind;
        const Aabb box = site_box(b, e);
        site.lo = box.lo;
        site.hi = box.hi;
        scene.sites.push_back(std::move(site));
    }
    iw::stages::finish_entities(b, scene);
}

std::optional<WorldSun> worldspawn_sun(const zone::raw::GfxWorld& world, std::string_view entity_text) {
    if (world.sun_light) {
        const Vec3f d = world.sun_light->direction;
        const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (l > 0.5f) return WorldSun{{d[0] / l, d[1] / l, d[2] / l}, world.sun_light->color};
    }
    return iw::worldspawn_keys_sun(entity_text);
}

platform::Result<IrScene> build_cod4_scene_from_zone(zone::Cod4Zone& zone, iw::IwImageSource& images,
                                                     const Options& options, BakeStats& report, StageProgress& progress,
                                                     const TextureFit& fit) {
    const raw::GfxWorld* world = first_record<raw::GfxWorld>(zone);
    if (!world) return platform::fail(iw::no_gfxworld_error(options.map));
    const raw::MapEnts* ents = first_record<raw::MapEnts>(zone);
    for (const auto& [type, name] : zone.pending_references)
        if (type == 3 && std::find(report.unresolved_models.begin(), report.unresolved_models.end(), name) ==
                             report.unresolved_models.end())
            report.unresolved_models.push_back(name);

    iw::IwTextureContext textures(images, options.textures_max);
    Cod4Build b{options, report, progress, zone, *world, textures};
    b.clip = first_record<raw::ClipMap>(zone);
    b.entity_text = ents ? ents->entity_text : std::string_view();
    b.entities = parse_entity_lump(b.entity_text);
    b.overbright = options.overbright.value_or(0);
    IrScene& scene = b.out;
    iw::stages::world_stage(b);
    iw::stages::lightmaps_stage(b);
    models_stage(b, scene);
    collision_stage(b, scene);
    entities_stage(b, scene);
    // The textures stage, then the fog and vision of the map's scripts, the
    // probes, the run-time lights and the light grid, and the hand-over: the
    // IW games' shared form under this game's seam.
    ZEMT_TRY_VOID(iw::stages::textures_stage(b, fit));
    return iw::stages::hand_over_scene(b);
}

}  // namespace zemt::bake::cod4
