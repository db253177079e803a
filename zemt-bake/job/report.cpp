#include "platform/saturating.hpp"
#include "zemt-bake/job/report.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace zemt::bake {

namespace {

std::string mb(std::uint64_t bytes) { return fmt::format("{:.1f}", static_cast<double>(bytes) / 1048576.0); }
std::uint64_t kib(std::uint64_t bytes) { return bytes / 1024; }
// A share 0..1 as a percentage, the product taken in single precision.
float percent(float share) { return share * 100.0f; }

// "count name" entries joined by ", ".
template <typename Map>
std::string counted_entries(const Map& m) {
    std::string out;
    for (const auto& [name, count] : m) {
        if (!out.empty()) out += ", ";
        out += fmt::format("{} {}", count, name);
    }
    return out;
}

std::string joined(const std::vector<std::string>& items, std::size_t first_n) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < first_n; ++i) {
        if (i) out += ", ";
        out += items[i];
    }
    return out;
}

// "    " the count right-aligned in 6, two blanks, the key.
template <typename Map>
void counted_rows(std::vector<std::string>& lines, const Map& m) {
    for (const auto& [key, count] : m) lines.push_back(fmt::format("    {:>6}  {}", count, key));
}

std::string point(const std::array<float, 3>& p) {
    return fmt::format("[{}, {}, {}]", f32_to_i32_saturating(p[0]), f32_to_i32_saturating(p[1]),
                       f32_to_i32_saturating(p[2]));
}

}  // namespace

std::int32_t f32_to_i32_saturating(float v) { return platform::saturating_cast<std::int32_t>(v); }

std::vector<std::string> bake_report(const BakeStats& s) {
    std::vector<std::string> lines;
    auto row = [&](std::string text) { lines.push_back(std::move(text)); };

    row("baked " + s.map);
    row(fmt::format("  source     {} faces, {} brushes, {} shaders, {} lightmaps", s.source_faces, s.source_brushes,
                    s.source_shaders, s.source_lightmaps));
    row(fmt::format("  geometry   {} vertices, {} triangles, {} batches over {} materials / {} textures ({} blended)",
                    s.vertices, s.triangles, s.batches, s.materials, s.textures, s.blended));
    row(fmt::format("  textures   {} kept as found, {} block compressed, {} jpeg, {} png; {} MB", s.textures_as_found,
                    s.textures_block_compressed, s.textures_jpeg, s.textures_png, mb(s.texture_bytes)));
    if (!s.slots.empty()) row("  slots      " + counted_entries(s.slots));
    if (s.lightmap)
        row(fmt::format("  lightmap   {}x{}, {}", s.lightmap->width, s.lightmap->height,
                        s.lightmap_directional ? "directional" : "flat"));
    if (s.reflection_probes != 0 || s.punctual_lights != 0)
        row(fmt::format("  probes     {} reflection probes ({} MB), {} punctual lights ({} baked)", s.reflection_probes,
                        mb(s.probe_bytes), s.punctual_lights, s.punctual_lights_baked));
    row(fmt::format("  collision  {} brush colliders + {} patch colliders, {} ladder, {} water, {} breakable",
                    s.brush_colliders, s.patch_colliders, s.ladder_colliders, s.water_colliders,
                    s.breakable_colliders));
    if (s.mesh_colliders != 0 || s.instanced_placements != 0)
        row(fmt::format("  triangles  {} mesh colliders ({} triangles), {} instanced placements", s.mesh_colliders,
                        s.mesh_collider_triangles, s.instanced_placements));
    {
        std::string text =
            fmt::format("  surfaces   {} metal, {} wood, the rest concrete", s.surfaces_metal, s.surfaces_wood);
        if (!s.surface_kinds.empty()) text += "; of them " + counted_entries(s.surface_kinds);
        row(std::move(text));
    }
    if (!s.collider_kinds.empty()) row("  kinds      " + counted_entries(s.collider_kinds));
    for (const auto& [name, kd] : s.collides)
        row(fmt::format("  collides   {}: {} kept, {} dropped", name, kd.kept, kd.dropped));
    row(fmt::format("  breakables {} ({} glass)", s.breakables, s.breakables_glass));
    row(fmt::format("  doors      {} sliding, {} swinging; {} on the use key", s.doors_sliding, s.doors_swinging,
                    s.doors_use_key));
    // Sums of counts are taken as "either is not 0", so no sum can wrap.
    if (s.jump_pads != 0 || s.teleporters != 0) {
        std::string text = fmt::format("  triggers   {} jump pads, {} teleporters", s.jump_pads, s.teleporters);
        if (s.lifted != 0) text += fmt::format(" ({} lifted out of the floor)", s.lifted);
        row(std::move(text));
    }
    if (s.kill_volumes != 0 || s.damage_volumes != 0)
        row(fmt::format("  hurt       {} kill volumes, {} damage volumes", s.kill_volumes, s.damage_volumes));
    row(fmt::format("  entities   {} kept ({} key/values), {} spawn points", s.entities_kept, s.entity_keys,
                    s.spawn_points));
    if (s.movers != 0 || s.rides != 0 || s.climbs != 0 || s.buttons != 0)
        row(fmt::format("  moving     {} movers, {} rides, {} climbs, {} use targets over {} buttons", s.movers,
                        s.rides, s.climbs, s.use_targets, s.buttons));
    if (s.site_boxes != 0) row(fmt::format("  sites      {} boxes", s.site_boxes));
    if (s.props != 0 || s.displacements != 0) {
        row(fmt::format("  props      {} props from {} models, {} displacements", s.props, s.prop_models,
                        s.displacements));
        if (s.props_left_out != 0)
            row(fmt::format("             {} smaller props left out to stay under the vertex budget, {} of them solid",
                            s.props_left_out, s.props_left_out_solid));
    }
    if (s.clipmap_models != 0)
        row(fmt::format("  solid      {} of {} clipmap static models carry collision", s.clipmap_models_solid,
                        s.clipmap_models));
    if (s.physics_props != 0)
        row(fmt::format("  props      {} physics props from {} models, {} fixed in place and solid", s.physics_props,
                        s.physics_prop_models, s.physics_props_fixed));
    if (!s.unresolved_models.empty()) {
        row(fmt::format("  unresolved models ({}):", s.unresolved_models.size()));
        for (std::size_t i = 0; i < s.unresolved_models.size() && i < 10; ++i) row("    " + s.unresolved_models[i]);
    }
    if (s.spawns_freed != 0 || s.spawns_made != 0 || !s.spawns_dropped.empty()) {
        std::string text = fmt::format("  spawns     {} freed, {} dropped, {} made for free-for-all", s.spawns_freed,
                                       s.spawns_dropped.size(), s.spawns_made);
        if (!s.spawns_dropped.empty()) {
            text += ": " + joined(s.spawns_dropped, 8);
            if (s.spawns_dropped.size() > 8) text += fmt::format(", and {} more", s.spawns_dropped.size() - 8);
        }
        row(std::move(text));
    }
    row("  bounds     " + point(s.bounds[0]) + " .. " + point(s.bounds[1]));
    row(fmt::format("  winding    {:.2f}% agree with the face normals", percent(s.winding_agreement)));
    if (s.tangents_derived != 0)
        row(fmt::format("  tangents   {} of {} derived from the uv gradient", s.tangents_derived, s.vertices));
    if (s.minimap.state == MinimapState::None) {
        row("  minimap    none");
    } else {
        const MinimapStat& m = s.minimap;
        row(fmt::format("  minimap    {}x{}, {} KiB, {} triangles at {}x{}, {} overlays", m.width, m.height,
                        kib(m.bytes), m.triangles, m.raster, m.raster, m.overlays));
        if (m.state == MinimapState::Trimmed)
            row("             extent trimmed: geometry sits far outside the played area");
    }
    if (!s.shots.empty()) {
        std::string text = "  shots      ";
        for (std::size_t i = 0; i < s.shots.size(); ++i) {
            const ShotStat& shot = s.shots[i];
            if (i) text += ", ";
            text += fmt::format("{} {}x{} {} KiB", shot_preset_name(shot.preset), shot.width, shot.height,
                                kib(shot.bytes));
        }
        row(std::move(text));
    }
    if (!s.profiles.empty()) {
        std::string text = "  profiles   " + joined(s.profiles, s.profiles.size());
        if (s.counterpart)
            text += fmt::format("  ({} at {:.2f} for the counterpart)", s.counterpart->name, s.counterpart->value);
        row(std::move(text));
    }
    if (s.light_grid) {
        const auto& g = *s.light_grid;
        // Three u32 multiply without wrapping in 128 bits.
        unsigned __int128 voxels = static_cast<unsigned __int128>(g[0]) * g[1] * g[2];
        std::string count;
        do {
            count.insert(count.begin(), static_cast<char>('0' + static_cast<int>(voxels % 10)));
            voxels /= 10;
        } while (voxels != 0);
        row(fmt::format("  lightgrid  {}x{}x{} = {} voxels", g[0], g[1], g[2], count));
    }
    if (s.sky_vis) {
        const SkyVisStat& v = *s.sky_vis;
        row(fmt::format("  sky vis    {}x{}x{} at {:.0f} qu, {} KiB; {:.0f}% of spawns outdoors, mean {:.2f}", v.dims[0],
                        v.dims[1], v.dims[2], v.spacing, kib(v.bytes), percent(v.outdoors), v.mean));
    }
    if (s.acoustic_probes != 0)
        row(fmt::format("  acoustics  {} probes, {} edges, {} rooms", s.acoustic_probes, s.acoustic_edges,
                        s.acoustic_rooms));
    if (s.emissive_materials != 0)
        row(fmt::format("  emissive   {} materials, {} with a glow map, {} lights derived", s.emissive_materials,
                        s.glow_maps, s.lights_derived));
    if (s.sky) {
        std::string text = fmt::format("  sky        {}, {}px cube, {} KiB, mean {:.3f}", *s.sky, s.sky_face,
                                       kib(s.sky_bytes), s.sky_mean);
        if (s.sun) text += fmt::format(", sun ({:.2f},{:.2f},{:.2f})", (*s.sun)[0], (*s.sun)[1], (*s.sun)[2]);
        row(std::move(text));
    } else if (!s.sky_shaders.empty()) {
        row(fmt::format("  sky        {} shaders, no box", s.sky_shaders.size()));
    }
    if (!s.skipped_faces.empty()) {
        row("  skipped faces:");
        counted_rows(lines, s.skipped_faces);
    }
    if (!s.skipped_shaders.empty()) {
        row("  skipped shaders:");
        for (const auto& [key, names] : s.skipped_shaders) {
            std::string text = fmt::format("    {:>6}  {}: {}", names.size(), key, joined(names, 4));
            if (names.size() > 4) text += fmt::format(", +{} more", names.size() - 4);
            row(std::move(text));
        }
    }
    if (!s.dropped_entities.empty()) {
        row("  dropped brush entities (invisible and not solid):");
        counted_rows(lines, s.dropped_entities);
    }
    if (!s.gametype_entities.empty()) {
        row("  entities that only play in some match types:");
        counted_rows(lines, s.gametype_entities);
    }
    if (!s.unresolved.empty()) {
        row(fmt::format("  unresolved textures ({}):", s.unresolved.size()));
        for (const std::string& name : s.unresolved) row("    " + name);
    }
    for (const std::string& note : s.notes) row("  note: " + note);
    if (!s.materials_by_kind.empty()) {
        row("  materials by kind:");
        counted_rows(lines, s.materials_by_kind);
    }
    return lines;
}

}  // namespace zemt::bake
