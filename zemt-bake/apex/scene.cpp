#include "zemt-bake/apex/scene.hpp"

#include <fmt/format.h>

#include "zemt-bake/apex/collision.hpp"
#include "zemt-bake/apex/doorlight.hpp"
#include "zemt-bake/apex/entities.hpp"
#include "zemt-bake/apex/lighting.hpp"
#include "zemt-bake/apex/material.hpp"
#include "zemt-bake/apex/oob.hpp"
#include "zemt-bake/apex/props.hpp"
#include "zemt-bake/apex/rbsp.hpp"
#include "zemt-bake/apex/texture.hpp"
#include "zemt-bake/apex/world.hpp"

namespace zemt::bake::apex {

namespace {

constexpr std::size_t kTextureFailureNotes = 8;

IrTexture magenta_placeholder() {
    IrTexture t;
    t.pixels.width = 4;
    t.pixels.height = 4;
    for (int i = 0; i < 16; ++i) t.pixels.pixels.insert(t.pixels.pixels.end(), {255, 0, 255, 255});
    return t;
}

}  // namespace

std::vector<IrInstance> apex_instances(std::optional<IrInstance> leading, std::size_t doors_begin,
                                       std::size_t doors_end, std::span<const Vec3f> breakable_positions,
                                       std::uint32_t first_breakable, std::uint32_t door_models) {
    std::vector<IrInstance> out;
    if (leading) out.push_back(*leading);
    for (std::size_t i = doors_begin; i < doors_end; ++i) {
        IrInstance d;
        d.model = i + 1;
        d.links.door = std::uint32_t(i);
        out.push_back(d);
    }
    for (std::size_t k = 0; k < breakable_positions.size(); ++k) {
        const std::uint32_t g = first_breakable + std::uint32_t(k);
        IrInstance b;
        b.model = std::uint64_t(door_models) + g + 1;
        b.links.breakable = g;
        b.offset = breakable_positions[k];
        out.push_back(b);
    }
    return out;
}

platform::Result<IrScene> build_apex_scene(ApexVfs& vfs, const Options& options, BakeStats& stats,
                                           StageProgress& progress, const TextureFit& fit) {
    std::vector<std::string>& notes = stats.notes;

    progress("paks", 0.0f);
    {
        std::vector<const Rpak*> paks;
        for (const Rpak& p : vfs.rpaks) paks.push_back(&p);
        ZEMT_TRY_VOID(decode_all_rpaks(paks, vfs.memory_limit));
    }
    progress("paks", 1.0f);

    progress("lumps", 0.0f);
    ZEMT_TRY(RbspMap map, load_rbsp(vfs));
    const RbspHeader& header = map.header;
    {
        std::uint64_t meshes = 0, triangles = 0;
        if (const auto lump = rbsp_lump(header, 80)) {
            meshes = lump->size() / 28;
            for (std::uint64_t i = 0; i < meshes; ++i)
                triangles += std::uint16_t(std::uint16_t((*lump)[28 * i + 4]) | std::uint16_t((*lump)[28 * i + 5]) << 8);
        }
        notes.push_back(fmt::format("rBSP v{}.{} revision {} with {} lumps, {} meshes over {} triangles", header.version,
                                    header.minor_version, header.map_revision, header.lumps.size(), meshes, triangles));
    }
    progress("lumps", 1.0f);

    progress("materials", 0.0f);
    ApexMaterialSet set = convert_apex_materials(vfs, map);
    progress("materials", 1.0f);

    progress("entities", 0.0f);
    std::vector<IrEntity> entities = collect_entities(header, map.entity_files);
    DynamicProps dynamic = collect_dynamic_props(entities);
    if (dynamic.creatures != 0)
        notes.push_back(fmt::format("{} creatures left out: they are animated and would be posed as modelled",
                                    dynamic.creatures));
    progress("entities", 1.0f);

    progress("models", 0.0f);
    ZEMT_TRY(LoadedProps loaded, load_prop_models(vfs, header, std::move(dynamic.props), set, notes));
    progress("models", 1.0f);

    progress("textures", 0.0f);
    std::vector<PendingTexture> pending;
    {
        std::vector<platform::Result<IrTexture>> read = load_apex_textures(vfs, set.requests, options, progress);
        pending.reserve(read.size());
        std::uint64_t failures = 0;
        for (std::size_t i = 0; i < read.size(); ++i) {
            if (read[i]) {
                pending.emplace_back(std::move(*read[i]));
                continue;
            }
            if (failures < kTextureFailureNotes)
                notes.push_back(fmt::format("texture {:#018x}: {}", set.requests[i].guid, read[i].error().to_string()));
            ++failures;
            pending.emplace_back(magenta_placeholder());
        }
        if (failures > kTextureFailureNotes) notes.push_back(fmt::format("{} textures could not be read", failures));
    }
    progress("textures", 1.0f);
    const std::size_t material_count = set.materials.size();
    ZEMT_TRY(EncodedTextures encoded,
             encode_textures(std::move(pending), std::move(set.materials), std::vector<std::uint8_t>(material_count, 0),
                             options, stats, progress, no_texture_reload, fit));
    const std::vector<std::uint32_t>& remap = encoded.material_remap;

    progress("props", 0.0f);
    PropCounters counters;
    PlacedProps placed = place_props(std::move(loaded), remap, notes, counters, options.ground_cover);
    stats.props = counters.props;
    stats.prop_models = counters.prop_models;
    progress("props", 1.0f);

    progress("lightmaps", 0.0f);
    LightmapResult lightmaps = read_lightmaps(header, notes);
    progress("lightmaps", 1.0f);

    progress("world", 0.0f);
    ZEMT_TRY(WorldMeshes world, build_world_meshes(header, set, remap, 0, options.ground_cover));
    notes.push_back(fmt::format("{} world meshes drawn, {} tool or sky meshes left out", world.model.faces.size(),
                                world.left_out));
    for (const std::string& m : world.dropped) notes.push_back("a world mesh was dropped: " + m);
    const std::uint64_t lit = light_doors_from_floor(world.model, placed.door_models);
    if (lit < placed.door_models.size())
        notes.push_back(fmt::format("{} doors found no floor to take their light from and draw fullbright",
                                    placed.door_models.size() - lit));
    progress("world", 1.0f);

    progress("brushes", 0.0f);
    const std::uint32_t doors = std::uint32_t(placed.door_models.size());
    ZEMT_TRY(BrushEntities brushes, collect_brush_entities(header, set, remap, entities, doors + 1));
    {
        std::string left;
        for (const auto& [cls, count] : brushes.left_out) {
            if (!left.empty()) left += ", ";
            left += fmt::format("{} {}", count, cls);
        }
        notes.push_back(fmt::format("{} breakable glass panes; brush entities left out: {}", brushes.breakables.size(), left));
        if (brushes.hulls_reduced != 0)
            notes.push_back(fmt::format("{} brush entity hulls made from their support points: past the hull build's "
                                        "bound",
                                        brushes.hulls_reduced));
    }
    progress("brushes", 1.0f);

    progress("collision", 0.0f);
    ZEMT_TRY(std::vector<IrMeshCollider> collision, read_world_collision(header, 0, notes));
    {
        std::uint64_t triangles = 0;
        for (const IrMeshCollider& c : collision) triangles += c.triangles.size();
        notes.push_back(fmt::format("{} world collision cells over {} triangles", collision.size(), triangles));
    }
    world.model.mesh_colliders = std::move(collision);
    progress("collision", 1.0f);

    progress("entities", 0.0f);
    std::vector<Spawn> spawns = collect_spawn_points(entities);
    OutOfBoundsVolumes oob = read_out_of_bounds_volumes(entities);
    if (oob.unreadable != 0)
        notes.push_back(fmt::format("{} out-of-bounds triggers left out: their collision could not be read", oob.unreadable));
    if (oob.survival_left_out != 0)
        notes.push_back(fmt::format("{} out-of-bounds triggers left out: survival does not use them", oob.survival_left_out));
    if (oob.hulls_reduced != 0)
        notes.push_back(fmt::format("{} out-of-bounds volumes made from their support points: past the hull build's "
                                    "bound",
                                    oob.hulls_reduced));
    notes.push_back(fmt::format("{} entities over {} files, {} spawn points, {} out-of-bounds volumes", entities.size(),
                                map.entity_files.size() + (rbsp_lump(header, 0) ? 1 : 0), spawns.size(),
                                oob.volumes.size()));
    progress("entities", 1.0f);

    progress("probes", 0.0f);
    std::optional<Sun> sun = read_sun(entities, lightmaps.open_ground_found, lightmaps.open_ground_luminance, notes);
    std::optional<IrLightGrid> grid = read_light_probes(header, entities, notes);
    std::optional<FogSettings> fog = read_fog(entities);
    if (fog)
        notes.push_back(fmt::format("fog from {:.0f} to {:.0f} u, up to {:.2f}", fog->start, fog->end, fog->max_density));
    else
        notes.push_back("no fog controller: the map is drawn without fog");
    progress("probes", 1.0f);

    IrScene scene;
    scene.post.emplace();
    scene.models.reserve(1 + placed.door_models.size() + brushes.glass_models.size());
    scene.models.push_back(std::move(world.model));
    for (IrModel& m : placed.door_models) scene.models.push_back(std::move(m));
    for (IrModel& m : brushes.glass_models) scene.models.push_back(std::move(m));
    scene.instances = apex_instances(IrInstance{}, 0, placed.doors.size(), brushes.pane_origins, 0, doors);
    scene.prop_models = std::move(placed.models);
    scene.props = std::move(placed.props);
    scene.collision_models = std::move(placed.collision_models);
    scene.doors = std::move(placed.doors);
    scene.images = std::move(encoded.images);
    scene.texture_previews = std::move(encoded.texture_previews);
    scene.materials = std::move(encoded.materials);
    scene.material_flags = std::move(encoded.material_flags);
    scene.lightmap_pages = std::move(lightmaps.pages);
    scene.breakables = std::move(brushes.breakables);
    scene.hurt_volumes = std::move(oob.volumes);
    scene.entities = std::move(entities);
    scene.spawns = std::move(spawns);
    scene.ambient_cube_grid = std::move(grid);
    scene.sun = sun;
    scene.name = options.map;
    if (fog) {
        scene.fog_start = fog->start;
        scene.fog_end = fog->end;
        scene.fog_max = fog->max_density;
        scene.fog = IrFog{fog->colour, fog->max_density};
        scene.fog_mode = std::uint8_t(FogMode::Gradient);
    } else {
        scene.fog_mode = std::uint8_t(FogMode::None);
    }
    scene.lightmap_gain = 1.0f;
    scene.vertex_color_shift = 0;
    if (sun) scene.sun_shadow_channel = 0;
    scene.sun_baked = false;
    scene.lightmap_encoding = LightmapEncoding::LinearHdr;
    scene.sun_units = std::uint8_t(SunUnits::Source2);
    scene.map_kind = MapKind::Apex;
    return scene;
}

}  // namespace zemt::bake::apex
