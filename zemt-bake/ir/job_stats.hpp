#pragma once
// The counters and lists of one map's bake: created by the map's bake driver
// with the map's name, filled in place by the scene builder, the texture
// encoder, level assembly and the job runner, and read once by the report.
// Ordered maps iterate in ascending byte order of their keys; notes are only
// ever appended.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zemt/level/shots.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::bake {

enum class MinimapState : std::uint8_t { None = 0, Made = 1, Trimmed = 2 };

struct MinimapStat {
    MinimapState state = MinimapState::None;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;
    std::uint64_t triangles = 0;
    std::uint32_t raster = 0;  // edge of the square raster in pixels
    std::uint64_t overlays = 0;
    bool operator==(const MinimapStat&) const = default;
};

struct SkyVisStat {
    std::uint64_t bytes = 0;
    std::array<std::uint32_t, 3> dims{};
    float spacing = 0.0f;   // cell size, game units
    float mean = 0.0f;
    float outdoors = 0.0f;  // share of spawns outdoors, 0..1
    bool operator==(const SkyVisStat&) const = default;
};

// One still written.
struct ShotStat {
    ShotPreset preset = ShotPreset::Other;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;
    bool operator==(const ShotStat&) const = default;
};

struct LightmapSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const LightmapSize&) const = default;
};

struct CounterpartStat {
    std::string name;
    float value = 0.0f;
    bool operator==(const CounterpartStat&) const = default;
};

struct KeptDropped {
    std::uint64_t kept = 0;
    std::uint64_t dropped = 0;
    bool operator==(const KeptDropped&) const = default;
};

struct BakeStats {
    std::string map;

    std::uint64_t source_faces = 0;
    std::uint64_t source_brushes = 0;
    std::uint64_t source_shaders = 0;
    std::uint64_t source_lightmaps = 0;

    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
    std::uint64_t batches = 0;
    std::uint64_t materials = 0;
    std::uint64_t textures = 0;
    std::uint64_t blended = 0;

    std::uint64_t textures_as_found = 0;
    std::uint64_t textures_block_compressed = 0;
    std::uint64_t textures_jpeg = 0;
    std::uint64_t textures_png = 0;
    std::uint64_t texture_bytes = 0;
    std::map<std::string, std::uint64_t> slots;  // by texture use name
    std::uint64_t textures_edge_filled = 0;  // transparent texels filled; no report row

    std::optional<LightmapSize> lightmap;
    bool lightmap_directional = false;

    std::uint64_t reflection_probes = 0;
    std::uint64_t probe_bytes = 0;
    std::uint64_t punctual_lights = 0;
    std::uint64_t punctual_lights_baked = 0;

    std::uint64_t brush_colliders = 0;
    std::uint64_t patch_colliders = 0;
    std::uint64_t ladder_colliders = 0;
    std::uint64_t water_colliders = 0;
    std::uint64_t breakable_colliders = 0;
    std::uint64_t mesh_colliders = 0;
    std::uint64_t mesh_collider_triangles = 0;
    std::uint64_t instanced_placements = 0;

    std::uint64_t surfaces_metal = 0;
    std::uint64_t surfaces_wood = 0;
    std::map<std::string, std::uint64_t> surface_kinds;
    std::map<std::string, std::uint64_t> collider_kinds;
    std::map<std::string, KeptDropped> collides;

    std::uint64_t breakables = 0;
    std::uint64_t breakables_glass = 0;
    std::uint64_t doors_sliding = 0;
    std::uint64_t doors_swinging = 0;
    std::uint64_t doors_use_key = 0;
    std::uint64_t jump_pads = 0;
    std::uint64_t teleporters = 0;
    std::uint64_t lifted = 0;
    std::uint64_t kill_volumes = 0;
    std::uint64_t damage_volumes = 0;

    std::uint64_t entities_kept = 0;
    std::uint64_t entity_keys = 0;
    std::uint64_t spawn_points = 0;
    std::uint64_t movers = 0;
    std::uint64_t rides = 0;
    std::uint64_t climbs = 0;
    std::uint64_t buttons = 0;
    std::uint64_t use_targets = 0;
    std::uint64_t site_boxes = 0;

    std::uint64_t props = 0;
    std::uint64_t prop_models = 0;
    std::uint64_t displacements = 0;
    std::uint64_t props_left_out = 0;
    std::uint64_t props_left_out_solid = 0;
    std::uint64_t clipmap_models = 0;
    std::uint64_t clipmap_models_solid = 0;
    std::uint64_t physics_props = 0;
    std::uint64_t physics_prop_models = 0;
    std::uint64_t physics_props_fixed = 0;
    std::vector<std::string> unresolved_models;

    std::uint64_t spawns_freed = 0;
    std::uint64_t teleports_freed = 0;  // teleport destinations moved out of solid; no report row
    std::uint64_t spawns_made = 0;      // spawns made for free for all
    std::uint64_t ffa_room_points = 0;  // free-for-all candidates with room around them
    std::vector<std::string> spawns_dropped;

    std::array<std::array<float, 3>, 2> bounds{};  // lower, upper corner
    float winding_agreement = 0.0f;                 // 0..1
    std::uint64_t tangents_derived = 0;

    MinimapStat minimap;
    std::vector<ShotStat> shots;
    std::vector<std::string> profiles;
    std::optional<CounterpartStat> counterpart;
    std::optional<std::array<std::uint32_t, 3>> light_grid;
    std::optional<SkyVisStat> sky_vis;

    std::uint64_t acoustic_probes = 0;
    std::uint64_t acoustic_edges = 0;
    std::uint64_t acoustic_rooms = 0;

    std::uint64_t emissive_materials = 0;
    std::uint64_t glow_maps = 0;
    std::uint64_t materials_blended_no_depth = 0;  // blended without depth writes; no report row
    std::uint64_t lights_derived = 0;

    std::optional<std::string> sky;
    std::uint32_t sky_face = 0;
    std::uint64_t sky_bytes = 0;
    float sky_mean = 0.0f;
    std::optional<std::array<float, 3>> sun;
    std::vector<std::string> sky_shaders;

    std::map<std::string, std::uint64_t> skipped_faces;
    std::map<std::string, std::vector<std::string>> skipped_shaders;
    std::map<std::string, std::uint64_t> dropped_entities;
    std::map<std::string, std::uint64_t> gametype_entities;
    std::vector<std::string> unresolved;  // texture names
    std::vector<std::string> notes;
    std::map<std::string, std::uint64_t> materials_by_kind;

    // The level's provenance record, stamped and moved in by finish_level
    // once assembly has made it; the job runner writes it beside the level.
    symbols::Symbols symbols;

    BakeStats() = default;
    explicit BakeStats(std::string map_name) : map(std::move(map_name)) {}
    bool operator==(const BakeStats&) const = default;
};

}  // namespace zemt::bake
