#include "zemt-bake/cod4/scene.hpp"

#include <cmath>

#include "zemt-bake/cod4/stages.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/iw/sky.hpp"
#include "zemt-bake/iw/stages_late.hpp"
#include "zemt-bake/iw/zone.hpp"

namespace zemt::bake::cod4 {

namespace raw = zone::raw;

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
    const raw::GfxWorld* world = iw::first_zone_record<raw::GfxWorld>(zone);
    if (!world) return platform::fail(iw::no_gfxworld_error(options.map));
    const raw::MapEnts* ents = iw::first_zone_record<raw::MapEnts>(zone);
    for (const auto& [type, name] : zone.pending_references)
        if (type == Cod4Game::kXModelType) iw::add_unresolved_model(report, name);

    iw::IwTextureContext textures(images, options.textures_max);
    Cod4Build b{options, report, progress, zone, *world, textures};
    b.clip = iw::first_zone_record<raw::ClipMap>(zone);
    b.entity_text = ents ? ents->entity_text : std::string_view();
    b.entities = parse_entity_lump(b.entity_text);
    b.overbright = options.overbright.value_or(0);
    iw::stages::world_stage(b);
    iw::stages::lightmaps_stage(b);
    iw::stages::models_stage(b);
    iw::stages::collision_stage(b);
    iw::stages::entities_stage(b);
    // The textures stage, then the fog and vision of the map's scripts, the
    // probes, the run-time lights and the light grid, and the hand-over: the
    // IW games' shared form under this game's seam.
    ZEMT_TRY_VOID(iw::stages::textures_stage(b, fit));
    return iw::stages::hand_over_scene(b);
}

}  // namespace zemt::bake::cod4
