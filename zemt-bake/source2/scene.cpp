#include "zemt-bake/source2/scene.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "zemt-bake/assemble/assemble_skies.hpp"
#include "zemt-bake/assemble/light_grid_encode.hpp"
#include "zemt-bake/ir/budget.hpp"
#include "zemt-bake/ir/devshot.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/ir/sites.hpp"
#include "zemt-bake/source/entities.hpp"
#include "zemt-bake/source2/collision.hpp"
#include "zemt-bake/source2/entities.hpp"
#include "zemt-bake/source2/light_grid.hpp"
#include "zemt-bake/source2/lighting.hpp"
#include "zemt-bake/source2/lightmaps.hpp"
#include "zemt-bake/source2/lights.hpp"
#include "zemt-bake/source2/phys.hpp"
#include "zemt-bake/source2/post.hpp"
#include "zemt-bake/source2/probes.hpp"
#include "zemt-bake/source2/reflections.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/entity_records.hpp"
#include "zemt-bake/source2/scene_entities.hpp"
#include "zemt-bake/source2/sky.hpp"
#include "zemt-bake/source2/surfaces.hpp"
#include "zemt-bake/source2/texture_encode.hpp"

namespace zemt::bake::source2 {

namespace {

constexpr std::uint32_t kSceneCloudHeight = 128;

bool scene_any_vertex_inside(const std::optional<Source2Region>& region, const Source2DrawCall& draw) {
    for (const auto& p : draw.positions)
        if (source2_in_region(region, p[0], p[1])) return true;
    return false;
}

std::array<float, 3> scene_instance_tint(const Source2MaterialInfo& info, const std::array<float, 3>& tint) {
    std::array<float, 3> out{};
    for (int c = 0; c < 3; ++c) out[c] = 1.0f + info.tint_coverage * (info.tint[c] * tint[c] - 1.0f);
    return out;
}

// Appends the drawn piece's source record and gives its number.
std::uint32_t scene_face_source(IrSymbols& symbols, const Source2Materials& materials, const Source2MaterialInfo& info,
                                std::uint32_t object, std::uint32_t draw, std::string_view model) {
    IrSource s;
    s.kind = symbols::SourceKind::Face;
    s.model = 0;
    s.index = object;
    s.sub = draw;
    s.entity = symbols::kNone;
    s.material = symbols::kNone;
    s.surface_flags = symbols::kNone;  // no collision attribute
    s.name = symbols.intern(model);
    if (info.symbol < materials.symbol_materials.size())
        s.label = symbols.intern(materials.symbol_materials[info.symbol].name);
    symbols.sources.push_back(s);
    return static_cast<std::uint32_t>(symbols.sources.size() - 1);
}

float scene_fraction(std::uint64_t k, std::uint64_t total) {
    return static_cast<float>(static_cast<double>(k) / static_cast<double>(total));
}

}  // namespace

WorldGeometryCounts build_source2_world_geometry(const WorldGeometryInput& in, ModelCache& cache,
                                                 Source2Materials& materials, Source2Textures& textures,
                                                 IrModel& world, IrSymbols& symbols, BakeStats& report,
                                                 StageProgress& progress) {
    WorldGeometryCounts counts;
    const auto& region = in.region;
    std::uint64_t total = 0;
    for (const WorldNode& node : in.world.nodes) total += node.objects.size() + node.aggregates.size();
    total = std::max<std::uint64_t>(total, 1);

    std::vector<SharedModel> models;
    std::vector<DrawInstance> instances;
    std::uint64_t running = 0;
    for (const WorldNode& node : in.world.nodes) {
        std::vector<char> object_kept(node.objects.size(), 0), aggregate_kept(node.aggregates.size(), 0);
        ModelPrefetch prefetch;
        prefetch.window = std::max<std::size_t>(in.window, 1);
        for (std::size_t i = 0; i < node.objects.size(); ++i) {
            const SceneObject& o = node.objects[i];
            object_kept[i] = !o.transform || source2_in_region(region, (*o.transform)[3], (*o.transform)[7]);
            if (object_kept[i]) prefetch.names.push_back(o.model);
        }
        for (std::size_t i = 0; i < node.aggregates.size(); ++i) {
            bool kept = false;
            for (const AggregateMesh& m : node.aggregates[i].meshes)
                if (!m.transform || source2_in_region(region, (*m.transform)[3], (*m.transform)[7])) kept = true;
            aggregate_kept[i] = kept;
            if (kept) prefetch.names.push_back(node.aggregates[i].model);
        }
        load_source2_models(prefetch, cache, report.unresolved_models, prefetch.window);
        std::size_t handled = 0;

        for (std::size_t i = 0; i < node.objects.size(); ++i) {
            const SceneObject& o = node.objects[i];
            ++running;
            progress("geometry", scene_fraction(running, total));
            if (!object_kept[i]) {
                ++counts.outside;
                continue;
            }
            ++handled;
            load_source2_models(prefetch, cache, report.unresolved_models, prefetch.window + handled);
            SharedModel model = get_source2_model(cache, o.model, report.unresolved_models);
            if (!model) continue;
            const std::uint64_t position = models.size();
            models.push_back(model);
            const auto object = static_cast<std::uint32_t>(running - 1);
            for (std::size_t d = 0; d < model->draw_calls.size(); ++d) {
                const Source2DrawCall& dc = model->draw_calls[d];
                if (region && !o.transform && !scene_any_vertex_inside(region, dc)) {
                    ++counts.outside;
                    continue;
                }
                const Source2MaterialInfo* info =
                    convert_vmat_material(materials, in.vfs, dc.material, o.overlay, textures, report);
                ++counts.lookups;
                if (info == nullptr) {
                    ++report.skipped_faces["undrawn material"];
                    continue;
                }
                DrawInstance inst;
                inst.model = position;
                inst.draw = d;
                inst.transform = o.transform;
                inst.tint = scene_instance_tint(*info, o.tint);
                inst.material = info->material;
                inst.source = scene_face_source(symbols, materials, *info, object, static_cast<std::uint32_t>(d),
                                                o.model);
                instances.push_back(inst);
            }
        }

        for (std::size_t i = 0; i < node.aggregates.size(); ++i) {
            const AggregateObject& a = node.aggregates[i];
            ++running;
            progress("geometry", scene_fraction(running, total));
            if (!aggregate_kept[i]) {
                counts.outside += a.meshes.size();
                continue;
            }
            ++handled;
            load_source2_models(prefetch, cache, report.unresolved_models, prefetch.window + handled);
            SharedModel model = get_source2_model(cache, a.model, report.unresolved_models);
            if (!model) continue;
            const std::uint64_t position = models.size();
            models.push_back(model);
            const auto object = static_cast<std::uint32_t>(running - 1);
            for (const AggregateMesh& m : a.meshes) {
                if (m.lod_mask != 0 && (m.lod_mask & 1) == 0) {
                    ++counts.lower_lod;
                    continue;
                }
                const bool exists = m.draw_call < model->draw_calls.size();
                if (region) {
                    const bool inside = m.transform ? source2_in_region(region, (*m.transform)[3], (*m.transform)[7])
                                                    : (exists && scene_any_vertex_inside(region, model->draw_calls[m.draw_call]));
                    if (!inside) {
                        if (exists) ++counts.outside;
                        continue;
                    }
                }
                if (!exists) continue;
                const Source2DrawCall& dc = model->draw_calls[m.draw_call];
                const Source2MaterialInfo* info = convert_vmat_material(materials, in.vfs, dc.material, false, textures, report);
                ++counts.lookups;
                if (info == nullptr) {
                    ++report.skipped_faces["undrawn material"];
                    continue;
                }
                DrawInstance inst;
                inst.model = position;
                inst.draw = m.draw_call;
                inst.transform = m.transform;
                inst.tint = scene_instance_tint(*info, m.tint);
                inst.material = info->material;
                inst.source = scene_face_source(symbols, materials, *info, object,
                                                static_cast<std::uint32_t>(std::min<std::uint64_t>(m.draw_call, symbols::kNone)),
                                                a.model);
                instances.push_back(inst);
            }
        }
    }

    std::vector<std::optional<DrawPart>> parts = build_source2_draw_parts_par(instances, models, in.draw);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i]) continue;
        DrawPart& p = *parts[i];
        counts.triangles += p.face.indices.size() / 3;
        counts.probe_inside += p.probe_inside;
        counts.probe_outside += p.probe_outside;
        counts.mixed_winding += p.mixed_winding ? 1 : 0;
        const std::size_t at = instances[i].source;
        if (world.faces.size() <= at) {
            IrFace empty;
            empty.lightmap_mode = kLightmapFullbright;
            world.faces.resize(at + 1, empty);
        }
        if (world.face_sources.size() <= at) world.face_sources.resize(at + 1, -1);
        world.faces[at] = std::move(p.face);
        world.face_sources[at] = static_cast<std::int32_t>(at);
    }
    return counts;
}

void source2_geometry_notes(const WorldGeometryCounts& c, const std::optional<Source2Region>& region,
                            std::vector<std::string>& notes) {
    if (c.probe_inside != 0 || c.probe_outside != 0)
        notes.push_back(fmt::format("{} vertices lit by probe, {} outside every volume", c.probe_inside, c.probe_outside));
    if (c.mixed_winding != 0)
        notes.push_back(fmt::format("{} world draw calls with inconsistent winding from their normals", c.mixed_winding));
    if (region)
        notes.push_back(fmt::format("--region: {} placements outside {:.0f} of ({:.0f}, {:.0f}) left out; anything "
                                    "unplaced is kept",
                                    c.outside, region->radius, region->cx, region->cy));
    if (c.lower_lod != 0) notes.push_back(fmt::format("{} lower level-of-detail fragments left out", c.lower_lod));
}

platform::Result<IrScene> build_source2_scene(const Source2Vfs& vfs, const Options& options, BakeStats& report,
                                              StageProgress& progress, const TextureFit& fit) {
    std::vector<std::string>& notes = report.notes;

    // 1-4: the map and its world.
    progress("world", 0.0f);
    const std::string vmap = fmt::format("maps/{}.vmap_c", options.map);
    if (!source2_vfs_exists(vfs, vmap) && !source2_vfs_exists(vfs, fmt::format("maps/{}/world.vwrld_c", options.map)))
        return platform::failf("{} is not in the search path", vmap);
    ZEMT_TRY(Source2World world, load_source2_world(vfs, options.map));
    progress("world", 1.0f);

    // 5: entities of every lump.
    std::vector<IrEntity> entities;
    for (const std::string& lump : world.entity_lumps) ZEMT_TRY_VOID(read_source2_entity_lumps(vfs, lump, entities));

    // 6: the budget.
    const WorkerBudget& budget = worker_budget();
    ModelCache cache(vfs, source2_model_cache_capacity(budget.memory));
    const std::size_t window = model_prefetch_window(
        budget.memory, static_cast<unsigned>(std::min<std::uint64_t>(budget.threads, kMaxBudgetThreads)));
    Source2Materials materials;
    Source2Textures textures;
    textures.vfs = &vfs;
    textures.max_size = options.textures_max;

    IrScene scene;
    IrModel world_model;

    // 7: the lightmap.
    std::optional<std::uint32_t> lightmap_page;
    {
        const bool named = find_vtex(world.lightmaps, "irradiance") || find_vtex(world.lightmaps, "directional_irradiance_sh2_dc");
        if (!named) {
            notes.push_back(fmt::format("no lightmap: the world names {} plane(s), none of them one this build reads",
                                        world.lightmaps.size()));
        } else {
            progress("lightmaps", 0.0f);
            auto lm = load_source2_lightmaps(vfs, world, options.lightmap_max);
            if (!lm) {
                notes.push_back(fmt::format("no lightmap: {}", lm.error().to_string()));
            } else {
                notes.push_back(fmt::format("lit from the irradiance lightmap at {}x{} (mean {:.3f}, the game's own units){}",
                                            lm->page.width, lm->page.height, lm->mean_luminance,
                                            lm->has_band1 ? ", band 1" : ", flat"));
                scene.lightmap_pages.push_back(std::move(lm->page));
                lightmap_page = 0;
                report.source_lightmaps = 1;
            }
            progress("lightmaps", 1.0f);
        }
    }

    // 8: light probe volumes.
    progress("probes", 0.0f);
    std::optional<ProbeVolumes> probes;
    {
        auto pv = load_probe_volumes(vfs, entities);
        if (!pv) {
            notes.push_back(fmt::format("no light probe volumes: {}", pv.error().to_string()));
        } else {
            notes.push_back(fmt::format("props lit from {} light probe volumes, indirect only: the sun is the renderer's to add",
                                        pv->volumes.size()));
            probes = std::move(*pv);
        }
    }
    progress("probes", 1.0f);

    // 9: reflection probes and punctual lights.
    progress("cubemaps", 0.0f);
    {
        Source2ReflectionProbes cubes = read_source2_reflection_probes(vfs, entities, options.probe_size);
        scene.probes = std::move(cubes.probes);
        for (std::string& line : cubes.notes) notes.push_back(std::move(line));
        scene.punctual_lights = read_source2_lights(entities);
        std::uint64_t stationary = 0;
        for (const PunctualLight& l : scene.punctual_lights) stationary += l.shadow_channel ? 1 : 0;
        notes.push_back(fmt::format("{} reflection probes, {} punctual lights in candela ({} of them stationary, masked by "
                                    "a baked shadow channel)",
                                    scene.probes.size(), scene.punctual_lights.size(), stationary));
    }
    progress("cubemaps", 1.0f);

    // 10-11: world geometry.
    const std::optional<Source2Region> region = source2_region(options);
    DrawPartContext draw;
    draw.lightmap_page = lightmap_page;
    draw.lightmap_uv_scale = world.lightmap_uv_scale;
    draw.probes = probes ? &*probes : nullptr;
    draw.probe_scale = 1.0f;
    const WorldGeometryCounts geometry = build_source2_world_geometry(
        WorldGeometryInput{world, vfs, region, draw, window}, cache, materials, textures, world_model, scene.symbols,
        report, progress);
    encode_source2_textures(textures, materials.materials, options, fit);
    report.source_faces = geometry.lookups;
    report.source_shaders = materials.materials.size();
    source2_geometry_notes(geometry, region, notes);

    // 12: world collision.
    progress("collision", 0.0f);
    const HullSettings hull_settings = source2_collision_settings(options);
    const std::optional<Vec3f> probe_point = source2_probe_in_game(options);
    const SurfaceProperties surfaces = load_surface_properties(vfs);
    if (surfaces.note) notes.push_back(*surfaces.note);
    Source2CollisionCounts collision_totals;
    {
        const std::string path = fmt::format("maps/{}/world_physics.vmdl", options.map);
        auto res = load_resource(vfs, path);
        if (!res) {
            notes.push_back(fmt::format("{}: {}", path, res.error().to_string()));
        } else if (!*res) {
            notes.push_back(fmt::format("{}: missing, no world collision", path));
        } else {
            auto root = resource_block_kv3(**res, "PHYS");
            if (!root) {
                notes.push_back(fmt::format("{}: {}", path, root.error().to_string()));
            } else {
                const Source2Physics physics = read_source2_physics(root->root());
                if (auto note = physics_hull_note(physics, path)) notes.push_back(std::move(*note));
                // The hulls' points and faces live on as collision until the
                // scene is dropped.
                ZEMT_TRY(platform::MemoryReservation hull_share,
                         platform::reserve_memory("world physics", fmt::format("{} hulls", physics.hulls.size()),
                                                  physics_hull_bytes(physics)));
                scene.hold(std::move(hull_share));
                const Source2CollisionInput input{physics,     std::nullopt, probe_point, path, symbols::kNone,
                                                  hull_settings, true,        surfaces,    0};
                const Source2CollisionCounts c =
                    build_source2_collision(input, world_model, scene.symbols, scene.climbs, report);
                collision_totals = c;
            }
        }
    }

    // 13-14: entities, then the water volumes under the drawn water.
    std::vector<IrSite> sites = source::collect_point_sites(entities);
    Source2EntityOutput entity_scene;
    {
        const Source2EntityInput input{vfs,           entities,    region,   draw,
                                       hull_settings, probe_point, surfaces, source2_model_cache_capacity(budget.memory)};
        build_source2_entities(input, materials, textures, world_model, scene.symbols, scene.climbs, sites,
                               entity_scene, report);
        collision_totals.hulls += entity_scene.collision.hulls;
        collision_totals.mesh_triangles += entity_scene.collision.mesh_triangles;
        collision_totals.steps += entity_scene.collision.steps;
        collision_totals.duplicates += entity_scene.collision.duplicates;
        collision_totals.physics_mesh_triangles += entity_scene.collision.physics_mesh_triangles;
        build_source2_water_volumes(world_model, materials.materials, entity_scene.water_bodies, scene.symbols, notes);
    }

    // 15: the collision note.
    notes.push_back(fmt::format("collision from {} convex hulls and {} polygons and triangles kept out of {} mesh "
                                "triangles, {} lip vertices flattened, {} coincident polygons dropped",
                                collision_totals.hulls, collision_totals.mesh_triangles,
                                collision_totals.physics_mesh_triangles, collision_totals.steps,
                                collision_totals.duplicates));
    report.source_brushes = collision_totals.hulls + collision_totals.mesh_triangles;
    progress("collision", 1.0f);

    // 16: the light grid.
    progress("light grid", 0.0f);
    if (probes) {
        std::optional<IrLightGrid> grid = build_probe_light_grid(*probes);
        if (grid) {
            const std::uint64_t cells = std::uint64_t(grid->dims[0]) * grid->dims[1] * grid->dims[2];
            std::uint64_t sunny = 0;
            for (float v : grid->sun_visibility) sunny += v > 0.5f ? 1 : 0;
            notes.push_back(fmt::format("light grid: {}x{}x{} ambient cubes at {} units from the light probe volumes, "
                                        "the sun reaching {}%",
                                        grid->dims[0], grid->dims[1], grid->dims[2], note_number(grid->step[0]),
                                        100 * sunny / std::max<std::uint64_t>(cells, 1)));
            scene.ambient_cube_grid = std::move(grid);
        } else if (auto bounds = source2_finite_bounds(world_model)) {
            if (auto layout = source2_fallback_grid(*bounds)) {
                Source2GridSampler sampler;
                sampler.depth = layout->game_counts[1];
                sampler.origin = layout->game_min;
                sampler.step = layout->step;
                sampler.probes = &*probes;
                if (probes->sun) sampler.light = DominantLight{probes->sun->direction, probes->sun->color};
                sampler.scale = 1.0f;
                scene.light_grid = encode_light_grid(layout->origin, {layout->step, layout->step, layout->step},
                                                     layout->dims, source2_light_grid_sampler(sampler));
            }
        }
    }
    progress("light grid", 1.0f);

    // 17: spawns and sites.
    scene.spawns = source::collect_entity_spawns(entities);
    name_sites(sites);
    report_sites(report, sites);

    // 18: sun, sky, post and fog.
    for (const IrEntity& e : entities) {
        if (auto sun = read_light_environment(e)) {
            notes.push_back(source2_sun_note(*sun));
            scene.sun = sun->sun;
            scene.sun_shadow_channel = sun->shadow_channel;
            scene.sun_baked = sun->baked;
            break;
        }
    }
    const std::optional<std::string> sky = source2_sky_material(entities);
    if (!sky) {
        notes.push_back("no env_sky or worldspawn skyname");
    } else {
        scene.sky = *sky;
        scene.cloud_height = float(kSceneCloudHeight);
    }
    for (const IrEntity& e : entities) {
        if (entity_get(e, "classname") != std::optional<std::string_view>("env_sky")) continue;
        const auto disabled = entity_get(e, "startdisabled");
        if (disabled && trim_unicode_space(*disabled) == "1") {
            const auto name = entity_get(e, "targetname");
            notes.push_back(fmt::format("env_sky {} starts disabled; using its sky anyway",
                                        name && !name->empty() ? std::string(*name) : std::string("(unnamed)")));
        }
        break;
    }
    {
        const std::array<float, 3> tint = env_sky_tint(entities);
        set_source2_sky_tint(tint);
        if (tint[0] != 1.0f || tint[1] != 1.0f || tint[2] != 1.0f)
            notes.push_back(fmt::format("env_sky tints its cube by {}", note_number_list(tint)));
    }
    Source2Post post = read_source2_post(vfs, entities);
    for (std::string& line : post.notes) notes.push_back(std::move(line));
    scene.post = post.post;
    if (const std::optional<Source2Fog> fog = read_source2_fog(entities)) {
        std::optional<Vec3f> colour;
        if (fog->kind == FogKind::Gradient) {
            colour = fog->color;
        } else if (sky) {
            auto cube = load_source2_sky(vfs, *sky, 32, source2_sky_tint(), true);
            if (!cube) {
                notes.push_back(fmt::format("no fog colour from {}: {}", *sky, cube.error().to_string()));
            } else {
                const Vec3 c = sky_ambient_color(*cube);
                colour = Vec3f{c.x, c.y, c.z};
            }
        }
        notes.push_back(source2_fog_note(*fog));
        scene.fog_start = fog->start;
        scene.fog_end = fog->end;
        scene.fog_max = fog->max_opacity;
        scene.fog_height_falloff = fog->vertical_falloff;
        if (fog->height_fog) {
            scene.fog_height_bottom = fog->height_start;
            scene.fog_height_top = fog->height_end;
        }
        if (colour) scene.fog = IrFog{*colour, fog->max_opacity};
        scene.fog_mode = static_cast<std::uint8_t>(FogMode::Gradient);
    } else {
        scene.fog_mode = static_cast<std::uint8_t>(FogMode::None);
    }

    // 19: textures.
    const auto each_container = [&](auto&& fn) {
        fn(world_model);
        for (IrModel& m : entity_scene.instances) fn(m);
    };
    each_container([&](IrModel& m) {
        for (IrFace& f : m.faces) {
            const bool blended = f.material < materials.materials.size() && materials.materials[f.material].maps.albedo_b;
            if (!blended)
                for (IrVertex& v : f.vertices) v.alpha_cut = 0;
        }
    });
    if (post.lut && post.lut_size != 0) {
        RgbaImage lut;
        lut.width = post.lut_size * post.lut_size;
        lut.height = post.lut_size;
        lut.pixels = std::move(*post.lut);
        scene.post->lut = push_source2_texture(textures, std::move(lut), std::monostate{});
    }
    ZEMT_TRY(EncodedTextures encoded,
             encode_textures(std::move(textures.textures), materials.materials, materials.unlit, options, report,
                             progress, source2_texture_reload(textures), fit));
    each_container([&](IrModel& m) {
        for (IrFace& f : m.faces)
            if (f.material < encoded.material_remap.size()) f.material = encoded.material_remap[f.material];
        for (IrMeshHull& h : m.mesh_hulls)
            if (h.material && *h.material < encoded.material_remap.size()) h.material = encoded.material_remap[*h.material];
    });

    // 20: cameras, and the scene put together.
    scene.cameras = devshot_cameras(entities);
    if (auto b = source2_finite_bounds(world_model)) world_model.bounds = *b;
    scene.models.push_back(std::move(world_model));
    scene.instances.push_back(IrInstance{});
    for (std::size_t i = 0; i < entity_scene.instances.size(); ++i) {
        IrModel& m = entity_scene.instances[i];
        if (auto b = source2_finite_bounds(m)) m.bounds = *b;
        IrInstance inst;
        inst.links = entity_scene.links[i];
        inst.model = scene.models.size();
        scene.models.push_back(std::move(m));
        scene.instances.push_back(inst);
    }
    scene.doors = std::move(entity_scene.doors);
    scene.movers = std::move(entity_scene.movers);
    scene.breakables = std::move(entity_scene.breakables);
    scene.hurt_volumes = std::move(entity_scene.hurt_volumes);
    scene.symbols.materials = std::move(materials.symbol_materials);
    scene.images = std::move(encoded.images);
    scene.texture_previews = std::move(encoded.texture_previews);
    scene.materials = std::move(encoded.materials);
    scene.material_flags = std::move(encoded.material_flags);
    scene.sites = std::move(sites);
    scene.entities = std::move(entities);
    scene.name = options.map;
    scene.lightmap_gain = 1.0f;
    scene.lightmap_encoding = LightmapEncoding::LinearHdr;
    scene.sun_units = static_cast<std::uint8_t>(SunUnits::Source2);
    scene.map_kind = world.sh_lightmaps ? MapKind::Deadlock : MapKind::Source2;
    return scene;
}

}  // namespace zemt::bake::source2
