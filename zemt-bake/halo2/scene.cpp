#include "zemt-bake/halo2/scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-bake/halo2/collision.hpp"
#include "zemt-bake/halo2/gameplay.hpp"
#include "zemt-bake/halo2/grid.hpp"
#include "zemt-bake/halo2/lighting.hpp"
#include "zemt-bake/halo2/material.hpp"
#include "zemt-bake/halo2/sky.hpp"
#include "zemt-bake/halo2/tags.hpp"
#include "zemt-bake/halo2/texture.hpp"
#include "zemt-bake/halo2/vec.hpp"
#include "zemt-bake/ir/ir_texture.hpp"

namespace zemt::bake::halo2 {

using platform::Result;

namespace {

// The scenario's fields the builder reads whole.
constexpr std::uint64_t kSkyField = 8, kSkySize = 8;
constexpr std::uint64_t kSceneryField = 80, kScenerySize = 92;
constexpr std::uint64_t kSceneryPaletteField = 88, kSceneryPaletteSize = 40;
constexpr std::uint64_t kBspField = 528, kBspSize = 68;
// The sky tag's fog block.
constexpr std::uint64_t kFogField = 72, kFogSize = 24;
// Clusters decoded on the pool at once before they are added.
constexpr std::uint64_t kClusterWindow = 32;
constexpr Vec3f kDefaultFogColour{0.6f, 0.7f, 0.8f};

Vec3f transform_point(const Transform34& m, const Vec3f& p) {
    Vec3f out{};
    for (std::size_t r = 0; r < 3; ++r) out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
    return out;
}

// Rows (F * f, L * f, U * f, P * t) of an instance.
Transform34 instance_rows(const InstanceRecord& r, float f, float t) {
    Transform34 m{};
    for (std::size_t k = 0; k < 3; ++k) {
        m[4 * k] = r.forward[k] * f;
        m[4 * k + 1] = r.left[k] * f;
        m[4 * k + 2] = r.up[k] * f;
        m[4 * k + 3] = r.position[k] * t;
    }
    return m;
}

// The first scenario tag of the map cache, in table order.
std::optional<std::uint32_t> find_scenario(const Halo2Cache& map) {
    const std::uint32_t scnr = group_code("scnr");
    for (std::size_t i = 0; i < map.entries.size(); ++i)
        if (map.entries[i].group == scnr && !map.entries[i].empty_slot()) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

std::optional<LightmapRecord> read_lightmap_record(const Halo2Caches& caches, std::uint32_t lightmap) {
    const auto view = resolve_tag(caches, lightmap);
    if (!view) return std::nullopt;
    auto record = read_lightmap_group(*view);
    if (!record) return std::nullopt;
    return std::move(*record);
}

std::int16_t entry_or_none(const std::vector<std::int16_t>& list, std::uint64_t i) {
    return i < list.size() ? list[static_cast<std::size_t>(i)] : std::int16_t{-1};
}

std::int32_t register_hull_source(IrSymbols& symbols, symbols::SourceKind kind, std::uint32_t owner) {
    const std::uint32_t model = std::exchange(symbols.current_model, 0);
    const std::int32_t source = symbols.register_source(kind, owner, 0, -1, 0, 0, {});
    symbols.current_model = model;
    return source;
}

void push_hulls(IrModel& world, std::vector<IrMeshHull> hulls, std::int32_t source) {
    for (IrMeshHull& h : hulls) {
        world.hull_sources.resize(world.mesh_hulls.size(), -1);
        world.hull_sources.push_back(source);
        world.mesh_hulls.push_back(std::move(h));
    }
}

Result<Halo2Scene> build_from_caches(const Halo2Caches& caches, const Options& options, BakeStats& stats,
                                     StageProgress& progress, const TextureFit& fit);

// The state of one build, released when it returns.
struct Build {
    const Halo2Caches& caches;
    const Options& options;
    BakeStats& report;
    StageProgress& progress;
    float scale;
    TextureContext textures;
    Halo2MaterialSet materials;
    IncidentLightStore incident;
    LightmapContext lightmap;
    IrModel world;
    IrSymbols symbols;
    std::vector<ShaderMaterial> material_map;

    Build(const Halo2Caches& c, const Options& o, BakeStats& r, StageProgress& p)
        : caches(c), options(o), report(r), progress(p), scale(o.halo2_scale), textures(c) {}

    MeshTarget target() { return MeshTarget{world, symbols}; }

    void clusters(const StructureBsp& bsp, const std::optional<LightmapRecord>& record) {
        progress("clusters", 0.15f);
        const std::vector<std::int16_t> bitmaps =
            record ? lightmap_bitmap_indices(record->cluster_render_info) : std::vector<std::int16_t>{};
        read_lightmap_pages_ahead(lightmap, caches, bitmaps);
        const std::uint64_t n = bsp.clusters.count;
        // Each cluster's geometry read and decoded on the pool, a window of
        // clusters at a time, then added in cluster order.
        struct Decoded {
            std::optional<std::string> failure;
            std::optional<SectionGeometry> geometry;
        };
        std::vector<Decoded> window;
        for (std::uint64_t first = 0; first < n; first += kClusterWindow) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kClusterWindow, n - first));
            window.assign(count, Decoded{});
            platform::pool::for_each(count, [&](std::size_t i) {
                const auto block = read_cluster_geometry(bsp.clusters.element(first + i));
                if (!block) {
                    window[i].failure = block.error().to_string();
                    return;
                }
                if (block->data.empty() || block->vertex_count == 0) return;
                auto geometry = decode_section_geometry(*block, scale, std::nullopt, std::nullopt, std::nullopt);
                if (!geometry)
                    window[i].failure = geometry.error().to_string();
                else
                    window[i].geometry = std::move(*geometry);
            });
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t j = first + i;
                if (window[i].failure) report.notes.push_back(fmt::format("cluster {}: {}", j, *window[i].failure));
                if (!window[i].geometry) continue;
                const auto [lit, page] = lightmap_page_for_bitmap(lightmap, caches, entry_or_none(bitmaps, j), report);
                LightmapTarget lights{incident, lightmap.pages};
                add_section_meshes(target(), *window[i].geometry, material_map, lit, page, &lights,
                                   symbols::SourceKind::Face, static_cast<std::uint32_t>(j), report);
                window[i].geometry.reset();
                progress("clusters",
                         0.15f + 0.35f * static_cast<float>(j) / static_cast<float>(std::max<std::uint64_t>(n, 1)));
            }
        }
    }

    // The instance hull count.
    std::uint64_t instances(const StructureBsp& bsp, const std::optional<LightmapRecord>& record,
                            const std::optional<VertexBuckets>& buckets) {
        progress("instances", 0.5f);
        const std::vector<std::int16_t> bitmaps =
            record ? lightmap_bitmap_indices(record->instance_render_info) : std::vector<std::int16_t>{};
        read_lightmap_pages_ahead(lightmap, caches, bitmaps);
        std::set<std::int16_t> definitions;
        std::uint64_t hulls = 0;
        for (std::uint64_t i = 0; i < bsp.instances.count; ++i) {
            const auto instance = read_instance(bsp.instances.element(i));
            if (!instance) continue;
            const std::uint64_t d = instance->definition > 0 ? static_cast<std::uint64_t>(instance->definition) : 0;
            if (d >= bsp.instance_definitions.count) continue;
            definitions.insert(instance->definition);
            const TagView definition = bsp.instance_definitions.element(d);
            const Transform34 transform = instance_transform(*instance, scale);
            const auto owner = static_cast<std::uint32_t>(i);

            const auto block = read_cluster_geometry(definition);
            if (!block) {
                report.notes.push_back(fmt::format("instance {}: {}", i, block.error().to_string()));
                continue;
            }
            if (!block->data.empty() && block->vertex_count > 0) {
                const auto [lit, page] = lightmap_page_for_bitmap(lightmap, caches, entry_or_none(bitmaps, i), report);
                std::optional<std::vector<std::uint32_t>> colours;
                if (!lit && buckets) colours = read_instance_vertex_colours(*buckets, i, block->vertex_count);
                std::optional<std::span<const std::uint32_t>> colour_view;
                if (colours) colour_view = std::span<const std::uint32_t>(*colours);
                const auto geometry = decode_section_geometry(*block, scale, transform, colour_view, std::nullopt);
                if (!geometry) {
                    report.notes.push_back(fmt::format("instance {}: {}", i, geometry.error().to_string()));
                } else {
                    LightmapTarget lights{incident, lightmap.pages};
                    add_section_meshes(target(), *geometry, material_map, lit, page, &lights, symbols::SourceKind::Prop,
                                       owner, report);
                }
            }

            const auto collision = read_collision_bsp(definition, kInstanceCollision);
            if (!collision || collision->surfaces.empty()) continue;
            std::uint64_t unreported = 0;
            const std::vector<IrMeshHull> own =
                collision_bsp_colliders(*collision, scale, [](std::uint32_t) { return 0u; }, unreported);
            const std::int32_t source = register_hull_source(symbols, symbols::SourceKind::PhysHull, owner);
            std::vector<IrMeshHull> placed =
                transform_halo2_parts(own, instance_collision_transform(*instance, scale), transform);
            hulls += placed.size();
            push_hulls(world, std::move(placed), source);
        }
        report.props = bsp.instances.count;
        report.prop_models = definitions.size();
        return hulls;
    }

    Result<std::uint64_t> structure_collision(const StructureBsp& bsp, std::uint64_t& open) {
        if (!bsp.collision_bsp) {
            report.notes.emplace_back("the structure BSP has no collision");
            return 0;
        }
        ZEMT_TRY(const CollisionBsp collision, read_collision_bsp(*bsp.collision_bsp, kStructureCollision));
        const std::int32_t source = register_hull_source(symbols, symbols::SourceKind::MeshHull, 0);
        const TagBlock& kinds = bsp.collision_materials;
        const Halo2Cache& map = caches.map;
        std::vector<IrMeshHull> hulls = collision_bsp_colliders(
            collision, scale,
            [&](std::uint32_t m) { return std::uint32_t{collision_surface_kind(kinds, map, static_cast<std::int16_t>(m))}; },
            open);
        const std::uint64_t n = hulls.size();
        push_hulls(world, std::move(hulls), source);
        return n;
    }

    platform::Status scenery(TagView scenario, const std::array<Vec3f, 2>& padded) {
        ZEMT_TRY(const TagBlock placements, read_block(scenario, kSceneryField, kScenerySize));
        ZEMT_TRY(const TagBlock palette, read_block(scenario, kSceneryPaletteField, kSceneryPaletteSize));
        std::uint64_t placed = 0, outside = 0;
        for (std::uint64_t k = 0; k < placements.count; ++k) {
            const auto placement = read_object_placement(placements.element(k));
            if (!placement) continue;
            const Vec3f at{placement->position[0] * scale, placement->position[1] * scale,
                           placement->position[2] * scale};
            if (!inside_box(at, padded)) {
                ++outside;
                continue;
            }
            const std::uint64_t slot = placement->palette > 0 ? static_cast<std::uint64_t>(placement->palette) : 0;
            if (slot >= palette.count) continue;
            const auto tag = read_index16(palette.element(slot), 0);
            if (!tag) continue;
            const auto model = object_render_model(caches, *tag);
            if (!model) continue;
            const std::size_t before = world.faces.size();
            const auto added = add_render_model(caches, *model, placement_transform(*placement, scale), target(),
                                                static_cast<std::uint32_t>(k), report, materials, textures);
            if (!added)
                report.notes.push_back(fmt::format("{}: {}", halo2_tag_name(caches.map, *tag), added.error().to_string()));
            else
                placed += world.faces.size() - before;
        }
        if (placed != 0) report.notes.push_back(fmt::format("{} scenery meshes placed", placed));
        if (outside != 0)
            report.notes.push_back(
                fmt::format("{} scenery placements sit outside this structure BSP and were left out", outside));
        return {};
    }
};

}  // namespace

Transform34 rotation_from_yaw_pitch_roll(float yaw, float pitch, float roll) {
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cr = std::cos(roll), sr = std::sin(roll);
    return {cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr, 0.0f,
            sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr, 0.0f,
            -sp,     cp * sr,                cp * cr,                0.0f};
}

Transform34 instance_transform(const InstanceRecord& instance, float scale) {
    return instance_rows(instance, instance.scale * scale, scale);
}

Transform34 instance_collision_transform(const InstanceRecord& instance, float scale) {
    return instance_rows(instance, instance.scale, scale);
}

Transform34 placement_transform(const ObjectPlacement& placement, float scale) {
    Transform34 m = rotation_from_yaw_pitch_roll(placement.rotation[0], placement.rotation[1], placement.rotation[2]);
    const float k = placement.scale > 0.0f ? placement.scale * scale : scale;
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) m[4 * r + c] *= k;
        m[4 * r + 3] = placement.position[r] * scale;
    }
    return m;
}

Vec3f halo2_cell_counts(const Vec3f& a, const Vec3f& b) {
    return {(a[0] - b[0]) * 0.25f + 1.0f, (a[1] - b[1]) * 0.25f + 1.0f, (a[2] - b[2]) * 0.25f + 1.0f};
}

std::array<Vec3f, 2> padded_box(const std::array<Vec3f, 2>& bounds) {
    const Vec3f margin = halo2_cell_counts(bounds[1], bounds[0]);
    std::array<Vec3f, 2> out = bounds;
    for (std::size_t k = 0; k < 3; ++k) {
        out[0][k] -= margin[k];
        out[1][k] += margin[k];
    }
    return out;
}

std::array<Vec3f, 2> scene_bounds(const IrModel& world, const StructureBsp& bsp, float scale) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::array<Vec3f, 2> box{Vec3f{inf, inf, inf}, Vec3f{-inf, -inf, -inf}};
    const auto grow = [&box](const Vec3f& p) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (std::isnan(p[k])) continue;
            box[0][k] = std::min(box[0][k], p[k]);
            box[1][k] = std::max(box[1][k], p[k]);
        }
    };
    for (const IrFace& f : world.faces)
        for (const IrVertex& v : f.vertices) grow(v.position);
    for (const IrMeshHull& h : world.mesh_hulls)
        for (const Vec3f& p : h.points) grow(p);
    if (box[0][0] > box[1][0]) {
        for (std::size_t k = 0; k < 3; ++k) {
            box[0][k] = bsp.bounds_min[k] * scale;
            box[1][k] = bsp.bounds_max[k] * scale;
        }
    }
    return box;
}

IrMeshHull transform_hull(const IrMeshHull& hull, const Transform34& transform) {
    IrMeshHull out = hull;
    for (Vec3f& p : out.points) p = transform_point(transform, p);
    return out;
}

std::vector<IrMeshHull> transform_halo2_parts(std::span<const IrMeshHull> hulls, const Transform34& factors,
                                              const Transform34& translation) {
    Transform34 m = factors;
    for (std::size_t r = 0; r < 3; ++r) m[4 * r + 3] = translation[4 * r + 3];
    std::vector<IrMeshHull> out;
    out.reserve(hulls.size());
    for (const IrMeshHull& h : hulls) out.push_back(transform_hull(h, m));
    return out;
}

std::vector<std::int16_t> lightmap_bitmap_indices(const TagBlock& render_info) {
    std::vector<std::int16_t> out;
    for (std::uint64_t i = 0; i < render_info.count; ++i) {
        const auto info = read_render_info(render_info.element(i));
        out.push_back(info ? info->bitmap : std::int16_t{-1});
    }
    return out;
}

std::uint32_t halo2_sky_size(std::uint32_t sky_max) { return std::clamp(sky_max, kHalo2SkyMin, kHalo2SkyMax); }

std::string_view halo2_scene_name(std::string_view scenario_path) {
    const std::size_t cut = scenario_path.find_last_of("\\/");
    return cut == std::string_view::npos ? scenario_path : scenario_path.substr(cut + 1);
}

std::optional<Halo2Fog> read_sky_fog(TagView sky, float scale) {
    const auto block = read_block(sky, kFogField, kFogSize);
    if (!block || block->empty()) return std::nullopt;
    const TagView e = block->element(0);
    const auto colour = read_vec3_field(e, 0);
    const float density = read_f32_field(e, 12).value_or(0.0f);
    const float start = read_f32_field(e, 16).value_or(0.0f) * scale;
    const float end = read_f32_field(e, 20).value_or(0.0f) * scale;
    if (!(density > 0.0f && end > start)) return std::nullopt;
    return Halo2Fog{colour ? Vec3f{(*colour)[0], (*colour)[1], (*colour)[2]} : kDefaultFogColour, start, end,
                    std::min(density, 1.0f)};
}

Result<Halo2Scene> build_halo2_scene(const std::filesystem::path& maps, const Options& options, BakeStats& stats,
                                     StageProgress& progress, const TextureFit& fit) {
    progress("read", 0.0f);
    ZEMT_TRY(const Halo2Caches caches, open_halo2_caches(maps, options.map));
    // What the caches' bytes hold is refused below the map's file, as its
    // opening is (a shared cache's tag is reached through the map).
    return platform::with_context(build_from_caches(caches, options, stats, progress, fit), caches.map.path.string());
}

Result<Halo2Scene> build_halo2_scene_from_caches(const Halo2Caches& caches, const Options& options, BakeStats& stats,
                                                 StageProgress& progress, const TextureFit& fit) {
    progress("read", 0.0f);
    return build_from_caches(caches, options, stats, progress, fit);
}

namespace {

Result<Halo2Scene> build_from_caches(const Halo2Caches& caches, const Options& options, BakeStats& stats,
                                     StageProgress& progress, const TextureFit& fit) {
    const std::optional<std::uint32_t> scenario_tag = find_scenario(caches.map);
    if (!scenario_tag) return platform::failf("{}: the cache holds no scenario tag", options.map);
    ZEMT_TRY(const TagView scenario, resolve_tag(caches, *scenario_tag));
    ZEMT_TRY(const TagBlock bsps, read_block(scenario, kBspField, kBspSize));
    if (bsps.empty()) return platform::failf("{}: the scenario names no structure BSP", options.map);
    if (bsps.count > 1)
        stats.notes.push_back(fmt::format("the scenario has {} structure BSPs; the bake takes the first", bsps.count));
    const auto sbsp_tag = read_index16(bsps.element(0), 16);
    if (!sbsp_tag) return platform::failf("{}: structure BSP 0 has no sbsp tag", options.map);
    const auto lightmap_tag = read_index16(bsps.element(0), 24);
    ZEMT_TRY(const TagView sbsp, resolve_tag(caches, *sbsp_tag));
    ZEMT_TRY(const StructureBsp bsp, read_structure_bsp(sbsp));
    stats.source_faces = bsp.clusters.count;
    stats.source_brushes = bsp.instances.count;

    Build b(caches, options, stats, progress);

    progress("materials", 0.05f);
    // The bitmaps the structure's shaders read, read ahead on the pool.
    std::vector<std::uint32_t> bitmaps;
    for (std::uint64_t m = 0; m < bsp.materials.count; ++m)
        if (const auto shader = read_index16(bsp.materials.element(m), 8)) {
            const std::vector<std::uint32_t> own = shader_bitmaps(caches, *shader);
            bitmaps.insert(bitmaps.end(), own.begin(), own.end());
        }
    read_bitmap_textures_ahead(b.textures, bitmaps);
    for (std::uint64_t m = 0; m < bsp.materials.count; ++m) {
        const auto shader = read_index16(bsp.materials.element(m), 8);
        b.material_map.push_back(shader ? material_for_shader(b.materials, caches, b.textures, *shader, stats)
                                        : ShaderMaterial{0, 0, kNoMaterial});
    }
    stats.source_shaders = bsp.materials.count;

    std::optional<LightmapRecord> record;
    if (lightmap_tag) record = read_lightmap_record(caches, *lightmap_tag);
    std::optional<VertexBuckets> buckets;
    if (record) {
        if (record->bitmap) b.lightmap.bitmap = *record->bitmap;
        buckets = read_vertex_buckets(record->vertex_buckets, record->instance_bucket_refs);
    }

    b.clusters(bsp, record);
    const std::uint64_t instance_hulls = b.instances(bsp, record, buckets);

    std::vector<std::array<float, 4>> samples;
    samples.reserve(b.incident.samples.size());
    for (const IncidentSample& s : b.incident.samples)
        samples.push_back({s.direction[0], s.direction[1], s.direction[2], s.brightness});
    const std::optional<Vec3> estimate = dominant_direction(samples);
    samples = {};
    finish_lightmap_pages(b.incident, b.lightmap.pages, stats);

    progress("collision", 0.7f);
    std::uint64_t open = 0;
    ZEMT_TRY(const std::uint64_t structure_hulls, b.structure_collision(bsp, open));
    stats.notes.push_back(fmt::format("collision: {} hulls from the structure BSP, {} from instanced geometry",
                                      structure_hulls, instance_hulls));
    if (open != 0) stats.notes.push_back(fmt::format("{} collision surfaces did not close into a polygon", open));

    progress("scenario", 0.8f);
    ZEMT_TRY(GameplayObjects gameplay, build_gameplay_objects(caches, scenario, b.scale, stats));
    stats.entities_kept = gameplay.entities.size();
    stats.spawn_points = gameplay.spawns.size();

    progress("scenery", 0.85f);
    const std::array<Vec3f, 2> padded = padded_box(scene_bounds(b.world, bsp, b.scale));
    std::vector<HurtVolume> kill_volumes = build_kill_volumes(scenario, padded, b.scale, stats);
    ZEMT_TRY_VOID(b.scenery(scenario, padded));

    progress("sky", 0.9f);
    std::optional<CubeFaces> cube;
    std::optional<std::string> sky_name;
    std::vector<SkyLight> lights;
    std::optional<Halo2Fog> fog;
    ZEMT_TRY(const TagBlock skies, read_block(scenario, kSkyField, kSkySize));
    const std::optional<std::uint16_t> sky_tag = skies.empty() ? std::nullopt : read_index16(skies.element(0), 0);
    if (sky_tag) {
        auto rendered = render_halo2_sky(caches, *sky_tag, halo2_sky_size(options.sky_max), stats);
        if (!rendered)
            stats.notes.push_back(fmt::format("sky: {}", rendered.error().to_string()));
        else
            cube = std::move(*rendered);
        sky_name = std::string(halo2_tag_name(caches.map, *sky_tag));
        if (const auto view = resolve_tag(caches, *sky_tag)) {
            lights = read_sky_lights(*view);
            fog = read_sky_fog(*view, b.scale);
        }
    }
    const std::optional<Sun> sun = derive_halo2_sun(lights, estimate, stats);

    const std::array<Vec3f, 2> bounds = scene_bounds(b.world, bsp, b.scale);
    b.world.bounds = {bounds[0][0], bounds[0][1], bounds[0][2], bounds[1][0], bounds[1][1], bounds[1][2]};

    progress("light grid", 0.91f);
    std::optional<GridSun> grid_sun;
    if (sun) grid_sun = GridSun{{sun->dir.x, sun->dir.y, sun->dir.z}, {sun->color.x, sun->color.y, sun->color.z}, sun->intensity};
    std::optional<LightGrid> grid =
        build_halo2_light_grid({b.world.faces, b.world.mesh_hulls, bounds}, b.lightmap.pages, grid_sun, stats);

    progress("textures", 0.92f);
    std::vector<IrTexture>& textures = b.textures.textures;
    ZEMT_TRY(EncodedTextures encoded,
             encode_textures(pending_textures_drain(textures, 0, textures.size()), b.materials.materials,
                             std::move(b.materials.material_bytes), options, stats, progress, no_texture_reload, fit));
    const std::vector<std::uint32_t>& remap = encoded.material_remap;
    const auto remapped = [&](std::uint32_t m) {
        if (m >= remap.size()) throw std::logic_error(fmt::format("material {} is not in the encoder's table", m));
        return remap[m];
    };
    for (IrFace& f : b.world.faces) f.material = remapped(f.material);
    for (symbols::SymbolMaterial& m : b.materials.symbols)
        if (m.baked) m.baked = remapped(*m.baked);
    stats.source_lightmaps = b.lightmap.pages.size();
    stats.materials = encoded.materials.size();
    stats.textures = encoded.images.size();

    Halo2Scene out;
    IrScene& scene = out.scene;
    scene.name = std::string(halo2_scene_name(caches.map.scenario_path));
    scene.map_kind = MapKind::Halo2;
    scene.images = std::move(encoded.images);
    scene.texture_previews = std::move(encoded.texture_previews);
    scene.materials = std::move(encoded.materials);
    scene.material_flags = std::move(encoded.material_flags);
    scene.models.push_back(std::move(b.world));
    scene.instances.push_back(IrInstance{});
    b.symbols.materials = std::move(b.materials.symbols);
    scene.symbols = std::move(b.symbols);
    scene.lightmap_pages = std::move(b.lightmap.pages);
    scene.light_grid = std::move(grid);
    scene.entities = std::move(gameplay.entities);
    scene.spawns = std::move(gameplay.spawns);
    scene.sites = std::move(gameplay.sites);
    scene.hurt_volumes = std::move(kill_volumes);
    scene.sky = std::move(sky_name);
    if (fog) {
        scene.fog = IrFog{fog->colour, kHalo2FogDensity};
        scene.fog_start = fog->start;
        scene.fog_end = fog->end;
        scene.fog_max = fog->max;
    }
    scene.sun = sun;
    scene.vertex_color_shift = options.overbright.value_or(0);
    out.sky = std::move(cube);
    return out;
}

}  // namespace

}  // namespace zemt::bake::halo2
