// The Source scene between the geometry and the texture stage: the sun that
// lights props and decals, the prop placers in their fixed order (static
// props, dynamic props, model doors, physics props, then after the overlays
// detail props and ropes), and each swinging model door filed as a model of
// its own after the BSP models.

#include <cmath>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/source/entities.hpp"
#include "zemt-bake/source/lights.hpp"
#include "zemt-bake/source/prop_placers.hpp"
#include "zemt-bake/source/scene.hpp"

namespace zemt::bake::source {

SourceSun read_source_sun(std::span<const IrEntity> entities, bool hdr) {
    SourceSun sun;
    const IrEntity* light = nullptr;
    for (const IrEntity& e : entities)
        if (const auto c = e.keys.find("classname"); c != e.keys.end() && c->second == "light_environment") {
            light = &e;
            break;
        }
    if (!light) return sun;
    const std::optional<Vec3f> colour = source_light_color(*light, "_light", hdr);
    if (!colour) return sun;
    float yaw = 0, pitch_source = 0;
    if (const auto angles = entity_vec3(*light, "angles")) {
        pitch_source = (*angles)[0];
        yaw = (*angles)[1];
    }
    float pitch = -pitch_source;
    if (const auto p = entity_f32(*light, "pitch")) pitch = *p;
    constexpr float kRadians = 0.017453292f;
    const float p = pitch * kRadians, y = yaw * kRadians;
    Vec3f d{-std::cos(p) * std::cos(y), -std::cos(p) * std::sin(y), -std::sin(p)};
    const float inv = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(std::isfinite(inv) && inv > 0.0f)) return sun;
    d = {d[0] * inv, d[1] * inv, d[2] * inv};
    sun.present = true;
    sun.direction = d;
    sun.color = {(*colour)[0] / 255.0f, (*colour)[1] / 255.0f, (*colour)[2] / 255.0f};
    return sun;
}

BrushParentTable brush_parents_of(const std::map<std::string, NamedBrushModel, std::less<>>& named) {
    BrushParentTable out;
    for (const auto& [name, m] : named)
        out.emplace(name, BrushParent{m.door ? 1u : 0u, m.door ? m.index : 0u, static_cast<std::uint32_t>(m.model),
                                      m.origin});
    return out;
}

namespace {

EntityPropInputs prop_inputs(SourceSceneWork& w, const Options& options, BakeStats& report) {
    EntityPropInputs in;
    in.entities = w.prep.entities;
    in.fates = w.prep.fates;
    in.room = w.prep.room ? &*w.prep.room : nullptr;
    in.sun = w.sun;
    in.map = &w.map;
    in.vfs = w.files;
    in.materials = &w.materials;
    in.textures = &w.textures;
    in.prop_lod = options.prop_lod;
    in.report = &report;
    in.symbols = &w.scene.symbols;
    return in;
}

}  // namespace

void place_source_scene_props(SourceSceneWork& w, const Options& options, BakeStats& report,
                              StageProgress& progress) {
    IrScene& scene = w.scene;
    if (scene.models.empty()) return;
    const SkyboxRoom* room = w.prep.room ? &*w.prep.room : nullptr;

    // 11: the sun of the props and decals.
    w.sun = read_source_sun(w.prep.entities, source_map_is_hdr(w.map));

    // 12: static props, the only placer that reports progress.
    platform::MemoryReservation hull_share;
    place_source_static_props(w.map, *w.files, w.materials, w.textures, scene.models[0], room, w.sun, options,
                              report, progress, scene.symbols, &hull_share);
    scene.hold(std::move(hull_share));

    // 13: dynamic props, model doors, physics props.
    const EntityPropInputs in = prop_inputs(w, options, report);
    place_source_dynamic_props(in, scene.models, brush_parents_of(w.pass.named_models));
    std::vector<PropDoorEntry> doors = place_source_doors(in, scene.models[0]);
    for (PropDoorEntry& entry : doors) {
        const auto model = static_cast<std::uint32_t>(scene.models.size());
        scene.models.push_back(std::move(entry.group));
        entry.door.model = model;
        const auto door = static_cast<std::uint32_t>(w.pass.doors.size());
        w.pass.doors.push_back(std::move(entry.door));
        BrushPlacement placement;
        placement.links.door = door;
        placement.model = model;
        placement.origin = {entry.position.x, entry.position.y, entry.position.z};
        w.pass.placements.push_back(placement);
    }
    PhysicsProps physics = place_source_physics_props(in, scene.models[0]);
    scene.prop_models = std::move(physics.models);
    scene.props = std::move(physics.props);
}

void place_source_scene_details(SourceSceneWork& w, const Options& options, BakeStats& report) {
    IrScene& scene = w.scene;
    if (scene.models.empty()) return;
    const SkyboxRoom* room = w.prep.room ? &*w.prep.room : nullptr;
    // 15: detail props, then ropes.
    place_source_detail_props(w.map, *w.files, w.prep.entities, w.materials, w.textures, scene.models[0], room,
                              w.sun, options.prop_lod, report, scene.symbols);
    build_source_ropes(prop_inputs(w, options, report), scene.models[0]);
}

}  // namespace zemt::bake::source
