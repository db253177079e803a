#include "zemt-bake/assemble/assemble.hpp"

#include <utility>

#include "zemt-bake/assemble/assemble_lighting.hpp"
#include "zemt-bake/assemble/assemble_mend.hpp"
#include "zemt-bake/assemble/assemble_post.hpp"
#include "zemt-bake/assemble/assemble_props.hpp"
#include "zemt-bake/assemble/assemble_world.hpp"
#include "zemt-bake/bake/atlas.hpp"

namespace zemt::bake {

namespace {

// Every scene list no stage converted goes to the level unchanged.
void move_remaining_lists(IrScene& scene, Level& level) {
    level.sim.name = std::move(scene.name);
    level.textures = std::move(scene.images);
    level.geometry.materials = std::move(scene.materials);
    level.sim.collider_sources = std::move(scene.collider_sources);
    level.lighting.lights = std::move(scene.lights);
    level.lighting.punctual_lights = std::move(scene.punctual_lights);
    level.lighting.fog_volumes = std::move(scene.fog_volumes);
    level.lighting.light_styles = std::move(scene.light_styles);
    level.sim.breakables = std::move(scene.breakables);
    level.sim.doors = std::move(scene.doors);
    level.sim.triggers = std::move(scene.triggers);
    level.sim.teleport_dests = std::move(scene.teleport_dests);
    level.sim.movers = std::move(scene.movers);
    level.sim.rides = std::move(scene.rides);
    level.sim.climbs = std::move(scene.climbs);
    level.sim.uses = std::move(scene.uses);
    level.sim.hurt_volumes = std::move(scene.hurt_volumes);
    level.sim.spawns = std::move(scene.spawns);
    level.sites = std::move(scene.sites);
    level.cameras = std::move(scene.cameras);
}

}  // namespace

platform::Result<AssembledLevel> assemble(IrScene scene, SkySource& sky, const Options& options, BakeStats& stats,
                                          StageProgress& progress) {
    // What the importer handed over that the level could not carry.
    mend_scene(scene, stats);

    AssembledLevel out;
    Level& level = out.level;
    level.meta().title = scene.title.value_or(std::string());
    level.meta().description = scene.description.value_or(std::string());
    level.meta().kind = scene.map_kind;

    // Step 1: the lightmap atlas.
    progress("atlas", 0.0f);
    auto atlas = fit_lightmap_atlas(std::move(scene.lightmap_pages), std::move(scene.lightmap_tiles),
                                    scene.lightmap_gain, scene.lightmap_encoding, options.lightmap_atlas, stats);
    scene.lightmap_pages = {};
    scene.lightmap_tiles = {};
    if (!atlas) return std::unexpected(std::move(atlas).error());
    progress("atlas", 1.0f);
    const LightmapAtlas* atlas_ptr = *atlas ? &**atlas : nullptr;

    // Step 2: counters, prop models, collision models, props.
    count_gameplay_lists(scene, stats);
    WorldBuild world;
    {
        std::vector<IrPropModel> prop_models = std::move(scene.prop_models);
        level.props.models.reserve(prop_models.size());
        for (IrPropModel& m : prop_models) {
            level.props.models.push_back(
                convert_prop_model(m, scene.material_flags, scene.vertex_color_shift, level.props, world.tangents));
            m = {};
        }
    }
    {
        std::vector<IrCollisionModel> models = std::move(scene.collision_models);
        level.sim.collision_models.reserve(models.size());
        for (IrCollisionModel& m : models) {
            level.sim.collision_models.push_back(convert_collision_model(m));
            m = {};
        }
    }
    std::vector<Collider> prop_colliders = place_props(std::move(scene.props), level.sim.collision_models, level.props);

    // Steps 3 and 4: world geometry and colliders.
    build_world_geometry(scene, atlas_ptr, world, stats, progress);
    build_world_colliders(scene, std::move(prop_colliders), world, stats, progress);
    scene.instances = {};
    scene.material_flags = {};

    // Step 5: batches, tri runs, symbols, bounds, entities.
    ZEMT_TRY_VOID(finish_world(scene, world, level, out.symbols, stats));
    scene.models = {};
    level.sim.colliders = std::move(world.colliders);
    out.symbols.level.name = scene.name;

    // Steps 6 to 8.
    ZEMT_TRY_VOID(probes_stage(scene, level, options, stats, progress));
    ZEMT_TRY_VOID(lightmap_encode_stage(*atlas, level, stats, progress));
    ZEMT_TRY_VOID(skies_stage(scene, sky, atlas_ptr != nullptr, level, options, stats, progress));
    move_remaining_lists(scene, level);

    // Step 9: without post passes the level is done.
    if (options.no_post) {
        stats.notes.emplace_back(kNoPostNote);
        return out;
    }
    // Steps 10 to 17.
    run_post_passes(level, std::move(scene.texture_previews), options, stats, progress);
    return out;
}

}  // namespace zemt::bake
