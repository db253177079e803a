#pragma once
// The layouts of the Halo 2 tag records the importer reads: the structure
// BSP and its clusters, instances and collision materials, render model
// sections and their compression bounds, the lightmap's first group with its
// vertex buckets, bitmap data, and the scenario's starting locations,
// netgame flags and equipment, trigger volumes and object placements. Each
// reader takes the view of one record and reads its fields through the
// bounded readers of tags.hpp: a failure is the first failing read's error,
// unless the reader is one that drops errors (said at each).
//
// Also three small operations on these records: the footstep kind of a
// collision material, a block's 16-bit values, and the dominant direction of
// weighted samples.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/tags.hpp"

namespace zemt::bake::halo2 {

using Vec3 = std::array<float, 3>;

// ---- Structure BSP ----

struct StructureBsp {
    TagView view;
    Vec3 bounds_min{};
    Vec3 bounds_max{};
    TagBlock clusters;             // 176-byte elements
    TagBlock materials;            // 32-byte elements, a shader reference at 8
    TagBlock instance_definitions; // 200-byte elements
    TagBlock instances;            // 88-byte elements
    TagBlock collision_materials;  // 20-byte elements, a shader reference at 0
    std::optional<TagView> collision_bsp;  // element 0 of the collision BSPs (64 bytes each)
};

platform::Result<StructureBsp> read_structure_bsp(TagView sbsp);

// A cluster or an instanced geometry definition.
platform::Result<GeometryBlock> read_cluster_geometry(TagView element);
// A render model section (92-byte elements).
platform::Result<GeometryBlock> read_section_geometry(TagView section);
// Bit 0: positions packed; bit 1: texture coordinates packed. 0 when unreadable.
std::uint16_t read_compression_flags(TagView section);

struct CompressionInfo {
    std::array<float, 2> uv_min{};
    std::array<float, 2> uv_max{};
    Vec3 position_min{};
    Vec3 position_max{};
    bool operator==(const CompressionInfo&) const = default;
};
// Element 0 of the render model's compression block; none when it cannot be read.
std::optional<CompressionInfo> read_compression_info(TagView render_model);

struct InstanceRecord {
    float scale = 0;
    Vec3 forward{};
    Vec3 left{};
    Vec3 up{};
    Vec3 position{};
    std::int16_t definition = 0;  // into the instanced geometry definitions
    std::int16_t flags = 0;
    std::int16_t carried = 0;     // the value at 86
    bool operator==(const InstanceRecord&) const = default;
};
platform::Result<InstanceRecord> read_instance(TagView element);

// ---- Lightmaps ----

// Group 0 of a lightmap tag: its bitmap and its blocks.
struct LightmapRecord {
    std::optional<std::uint16_t> bitmap;  // a tag index
    TagBlock block32;               // 84-byte elements, read only
    TagBlock cluster_render_info;   // 4-byte elements
    TagBlock block48;               // 84-byte elements, read only
    TagBlock block56;               // 220-byte elements, read only
    TagBlock vertex_buckets;        // 48-byte elements
    TagBlock instance_render_info;  // 4-byte elements
    TagBlock instance_bucket_refs;  // 12-byte elements
};
platform::Result<LightmapRecord> read_lightmap_group(TagView lightmap);

struct RenderInfo {
    std::int16_t bitmap = -1;  // negative: none
    std::uint8_t carried = 0;
    bool operator==(const RenderInfo&) const = default;
};
platform::Result<RenderInfo> read_render_info(TagView element);

struct VertexBuckets {
    std::vector<std::optional<GeometryBlock>> buckets;  // none: unreadable or without resources
    TagBlock instance_refs;
};
VertexBuckets read_vertex_buckets(const TagBlock& buckets, const TagBlock& instance_refs);

// The per-vertex colours of instance `instance`'s n vertices in its bucket;
// none when anything on the way cannot be read.
std::optional<std::vector<std::uint32_t>> read_instance_vertex_colours(const VertexBuckets& buckets,
                                                                       std::uint64_t instance, std::uint64_t n);

// ---- Bitmaps ----

struct BitmapData {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t depth = 0;
    std::uint16_t kind = 0;
    std::uint16_t format = 0;
    std::uint16_t flags = 0;
    std::uint16_t mipmaps = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t data_size = 0;
    bool operator==(const BitmapData&) const = default;
};
platform::Result<BitmapData> read_bitmap_data(TagView element);

// ---- Scenario records ----

struct PlayerStartingLocation {
    Vec3 position{};
    float facing = 0;
    std::int16_t team = 0;
    std::uint16_t bsp = 0;
    std::array<std::uint16_t, 4> carried{};
    bool operator==(const PlayerStartingLocation&) const = default;
};
platform::Result<PlayerStartingLocation> read_player_starting_location(TagView element);

struct NetgameFlag {
    Vec3 position{};
    float facing = 0;
    std::uint16_t type = 0;
    std::int16_t team = 0;
    bool operator==(const NetgameFlag&) const = default;
};
platform::Result<NetgameFlag> read_netgame_flag(TagView element);

struct NetgameEquipment {
    std::array<std::uint16_t, 4> carried{};
    std::int16_t team = 0;
    std::int16_t spawn_time = 0;
    std::uint8_t classification = 0;
    Vec3 position{};
    float yaw = 0;
    std::optional<std::uint16_t> item_collection;  // a tag index
    bool operator==(const NetgameEquipment&) const = default;
};
platform::Result<NetgameEquipment> read_netgame_equipment(TagView element);

struct TriggerVolume {
    std::string name;  // empty when its string id cannot be read
    std::int16_t carried4 = 0;
    std::int16_t carried6 = 0;
    Vec3 forward{};
    Vec3 up{};
    Vec3 position{};  // the box corner
    Vec3 extents{};   // along forward, left and up
    float carried60 = 0;
    std::int16_t kill_volume = -1;  // negative: none
    bool operator==(const TriggerVolume&) const = default;
};
platform::Result<TriggerVolume> read_trigger_volume(TagView element);

struct ObjectPlacement {
    std::int16_t palette = 0;
    std::int16_t name = 0;
    Vec3 position{};
    Vec3 rotation{};  // yaw, pitch, roll in radians
    float scale = 0;
    bool operator==(const ObjectPlacement&) const = default;
};
platform::Result<ObjectPlacement> read_object_placement(TagView element);

// The render model tag of an object tag (object -> model -> render model);
// none when a tag or reference on the way is missing.
std::optional<std::uint16_t> object_render_model(const Halo2Caches& caches, std::uint32_t object);

// ---- Small operations ----

// The i16 at the start of each element; an element past the cache is skipped.
std::vector<std::int16_t> read_i16_list(const TagBlock& block);

// The footstep kind of collision material m (negative taken as 0): from the
// name of its shader tag in the map cache; 0 when anything is missing.
std::uint8_t collision_surface_kind(const TagBlock& collision_materials, const Halo2Cache& map, std::int16_t m);

// Samples are (x, y, z, weight). The mean direction of the heaviest tenth
// (at least 100 samples), made unit; none with fewer than 100 samples or a
// mean no longer than 0.2.
std::optional<Vec3> dominant_direction(std::span<const std::array<float, 4>> samples);

}  // namespace zemt::bake::halo2
