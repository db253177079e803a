#include "zemt-bake/halo2/layouts.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/saturating.hpp"
#include "zemt-bake/ir/names.hpp"

namespace zemt::bake::halo2 {

using platform::Result;

namespace {

constexpr GeometryFields kClusterGeometry{40, 44, 48, 56};
constexpr GeometryFields kSectionGeometry{56, 60, 64, 72};
constexpr GeometryFields kBucketGeometry{12, 16, 20, 28};

// A key whose signed order is the IEEE total order of the float: negative
// values have their magnitude bits turned over.
std::int32_t total_order_key(float v) {
    const auto bits = std::bit_cast<std::int32_t>(v);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

Result<GeometryBlock> counted_geometry(TagView view, std::uint64_t vertices, std::uint64_t triangles,
                                       const GeometryFields& fields) {
    ZEMT_TRY(const std::uint16_t vertex_count, read_u16_field(view, vertices));
    ZEMT_TRY(const std::uint16_t triangle_count, read_u16_field(view, triangles));
    return read_geometry_block(view, vertex_count, triangle_count, fields);
}

}  // namespace

Result<StructureBsp> read_structure_bsp(TagView sbsp) {
    StructureBsp out;
    out.view = sbsp;
    ZEMT_TRY(out.bounds_min[0], read_f32_field(sbsp, 52));
    ZEMT_TRY(out.bounds_max[0], read_f32_field(sbsp, 56));
    ZEMT_TRY(out.bounds_min[1], read_f32_field(sbsp, 60));
    ZEMT_TRY(out.bounds_max[1], read_f32_field(sbsp, 64));
    ZEMT_TRY(out.bounds_min[2], read_f32_field(sbsp, 68));
    ZEMT_TRY(out.bounds_max[2], read_f32_field(sbsp, 72));
    ZEMT_TRY(const TagBlock collision_bsps, read_block(sbsp, 20, 64));
    ZEMT_TRY(out.clusters, read_block(sbsp, 156, 176));
    ZEMT_TRY(out.materials, read_block(sbsp, 164, 32));
    ZEMT_TRY(out.instance_definitions, read_block(sbsp, 312, 200));
    ZEMT_TRY(out.instances, read_block(sbsp, 320, 88));
    ZEMT_TRY(out.collision_materials, read_block(sbsp, 12, 20));
    if (!collision_bsps.empty()) out.collision_bsp = collision_bsps.element(0);
    return out;
}

Result<GeometryBlock> read_cluster_geometry(TagView element) {
    return counted_geometry(element, 0, 2, kClusterGeometry);
}

Result<GeometryBlock> read_section_geometry(TagView section) {
    return counted_geometry(section, 4, 6, kSectionGeometry);
}

std::uint16_t read_compression_flags(TagView section) { return read_u16_field(section, 26).value_or(0); }

std::optional<CompressionInfo> read_compression_info(TagView render_model) {
    const auto block = read_block(render_model, 20, 56);
    if (!block || block->empty()) return std::nullopt;
    const TagView e = block->element(0);
    std::array<float, 10> v{};
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto f = read_f32_field(e, 4 * i);
        if (!f) return std::nullopt;
        v[i] = *f;
    }
    return CompressionInfo{{v[6], v[8]}, {v[7], v[9]}, {v[0], v[2], v[4]}, {v[1], v[3], v[5]}};
}

Result<InstanceRecord> read_instance(TagView element) {
    InstanceRecord r;
    ZEMT_TRY(r.scale, read_f32_field(element, 0));
    ZEMT_TRY(r.forward, read_vec3_field(element, 4));
    ZEMT_TRY(r.left, read_vec3_field(element, 16));
    ZEMT_TRY(r.up, read_vec3_field(element, 28));
    ZEMT_TRY(r.position, read_vec3_field(element, 40));
    ZEMT_TRY(r.definition, read_i16_field(element, 52));
    ZEMT_TRY(r.flags, read_i16_field(element, 54));
    ZEMT_TRY(r.carried, read_i16_field(element, 86));
    return r;
}

Result<LightmapRecord> read_lightmap_group(TagView lightmap) {
    ZEMT_TRY(const TagBlock groups, read_block(lightmap, 128, 104));
    if (groups.empty()) return platform::fail("the lightmap tag holds no groups");
    const TagView g = groups.element(0);
    LightmapRecord r;
    r.bitmap = read_index16(g, 24);
    ZEMT_TRY(r.block32, read_block(g, 32, 84));
    ZEMT_TRY(r.cluster_render_info, read_block(g, 40, 4));
    ZEMT_TRY(r.block48, read_block(g, 48, 84));
    ZEMT_TRY(r.vertex_buckets, read_block(g, 64, 48));
    ZEMT_TRY(r.instance_render_info, read_block(g, 72, 4));
    ZEMT_TRY(r.instance_bucket_refs, read_block(g, 80, 12));
    ZEMT_TRY(r.block56, read_block(g, 56, 220));
    return r;
}

Result<RenderInfo> read_render_info(TagView element) {
    RenderInfo r;
    ZEMT_TRY(r.bitmap, read_i16_field(element, 0));
    ZEMT_TRY(r.carried, read_u8_field(element, 2));
    return r;
}

VertexBuckets read_vertex_buckets(const TagBlock& buckets, const TagBlock& instance_refs) {
    VertexBuckets out;
    out.instance_refs = instance_refs;
    out.buckets.reserve(buckets.count);
    for (std::uint64_t i = 0; i < buckets.count; ++i) {
        auto block = read_geometry_block(buckets.element(i), 0, 0, kBucketGeometry);
        if (block && !block->resources.empty())
            out.buckets.push_back(std::move(*block));
        else
            out.buckets.push_back(std::nullopt);
    }
    return out;
}

std::optional<std::vector<std::uint32_t>> read_instance_vertex_colours(const VertexBuckets& buckets,
                                                                       std::uint64_t instance, std::uint64_t n) {
    const TagBlock& refs = buckets.instance_refs;
    if (instance >= refs.count) return std::nullopt;
    const TagView ref = refs.element(instance);
    const auto bucket = read_i16_field(ref, 2);
    if (!bucket || *bucket < 0) return std::nullopt;
    const auto vertices = read_block(ref, 4, 2);
    if (!vertices) return std::nullopt;
    std::uint64_t first = 0;
    if (!vertices->empty()) first = read_u16_field(vertices->element(0), 0).value_or(0);
    const auto b = static_cast<std::size_t>(*bucket);
    if (b >= buckets.buckets.size() || !buckets.buckets[b]) return std::nullopt;
    const auto streams = read_vertex_streams(*buckets.buckets[b]);
    if (!streams) return std::nullopt;
    const auto chosen = std::find_if(streams->begin(), streams->end(),
                                     [](const VertexStream& s) { return s.kind == 48 || s.stride == 4; });
    if (chosen == streams->end()) return std::nullopt;
    const std::uint64_t size = chosen->kind == 48 ? std::max<std::uint64_t>(chosen->stride, 1) : 4;
    if (platform::sat_add(first, n) > chosen->bytes.size() / size) return std::nullopt;
    return halo2_block_u32s(chosen->bytes, size, first, 0, n);
}

Result<BitmapData> read_bitmap_data(TagView element) {
    BitmapData r;
    ZEMT_TRY(r.width, read_u16_field(element, 4));
    ZEMT_TRY(r.height, read_u16_field(element, 6));
    ZEMT_TRY(r.depth, read_u8_field(element, 8));
    ZEMT_TRY(r.kind, read_u16_field(element, 10));
    ZEMT_TRY(r.format, read_u16_field(element, 12));
    ZEMT_TRY(r.flags, read_u16_field(element, 14));
    ZEMT_TRY(r.mipmaps, read_u16_field(element, 20));
    ZEMT_TRY(r.data_offset, read_u32_field(element, 56));
    ZEMT_TRY(r.data_size, read_u32_field(element, 80));
    return r;
}

Result<PlayerStartingLocation> read_player_starting_location(TagView element) {
    PlayerStartingLocation r;
    ZEMT_TRY(r.position, read_vec3_field(element, 0));
    ZEMT_TRY(r.facing, read_f32_field(element, 12));
    ZEMT_TRY(r.team, read_i16_field(element, 16));
    ZEMT_TRY(r.bsp, read_u16_field(element, 18));
    for (std::size_t i = 0; i < r.carried.size(); ++i) {
        ZEMT_TRY(r.carried[i], read_u16_field(element, 20 + 2 * i));
    }
    return r;
}

Result<NetgameFlag> read_netgame_flag(TagView element) {
    NetgameFlag r;
    ZEMT_TRY(r.position, read_vec3_field(element, 0));
    ZEMT_TRY(r.facing, read_f32_field(element, 12));
    ZEMT_TRY(r.type, read_u16_field(element, 16));
    ZEMT_TRY(r.team, read_i16_field(element, 18));
    return r;
}

Result<NetgameEquipment> read_netgame_equipment(TagView element) {
    NetgameEquipment r;
    for (std::size_t i = 0; i < r.carried.size(); ++i) {
        ZEMT_TRY(r.carried[i], read_u16_field(element, 4 + 2 * i));
    }
    ZEMT_TRY(r.team, read_i16_field(element, 12));
    ZEMT_TRY(r.spawn_time, read_i16_field(element, 14));
    ZEMT_TRY(r.classification, read_u8_field(element, 20));
    ZEMT_TRY(r.position, read_vec3_field(element, 64));
    ZEMT_TRY(r.yaw, read_f32_field(element, 76));
    r.item_collection = read_index16(element, 80);
    return r;
}

Result<TriggerVolume> read_trigger_volume(TagView element) {
    TriggerVolume r;
    if (const auto id = read_u32_field(element, 0)) {
        const std::vector<std::string>& strings = element.cache->string_ids;
        const std::size_t i = *id & 0xFFFF;
        if (i < strings.size()) r.name = strings[i];
    }
    ZEMT_TRY(r.carried4, read_i16_field(element, 4));
    ZEMT_TRY(r.carried6, read_i16_field(element, 6));
    ZEMT_TRY(r.forward, read_vec3_field(element, 12));
    ZEMT_TRY(r.up, read_vec3_field(element, 24));
    ZEMT_TRY(r.position, read_vec3_field(element, 36));
    ZEMT_TRY(r.extents, read_vec3_field(element, 48));
    ZEMT_TRY(r.carried60, read_f32_field(element, 60));
    ZEMT_TRY(r.kill_volume, read_i16_field(element, 64));
    return r;
}

Result<ObjectPlacement> read_object_placement(TagView element) {
    ObjectPlacement r;
    ZEMT_TRY(r.palette, read_i16_field(element, 0));
    ZEMT_TRY(r.name, read_i16_field(element, 2));
    ZEMT_TRY(r.position, read_vec3_field(element, 8));
    ZEMT_TRY(r.rotation, read_vec3_field(element, 20));
    ZEMT_TRY(r.scale, read_f32_field(element, 32));
    return r;
}

std::optional<std::uint16_t> object_render_model(const Halo2Caches& caches, std::uint32_t object) {
    const auto object_view = resolve_tag(caches, object);
    if (!object_view) return std::nullopt;
    const auto model = read_index16(*object_view, 52);
    if (!model) return std::nullopt;
    const auto model_view = resolve_tag(caches, *model);
    if (!model_view) return std::nullopt;
    return read_index16(*model_view, 0);
}

std::vector<std::int16_t> read_i16_list(const TagBlock& block) {
    std::vector<std::int16_t> out;
    out.reserve(block.count);
    for (std::uint64_t i = 0; i < block.count; ++i)
        if (const auto v = read_i16_field(block.element(i), 0)) out.push_back(*v);
    return out;
}

std::uint8_t collision_surface_kind(const TagBlock& collision_materials, const Halo2Cache& map, std::int16_t m) {
    const std::uint64_t i = m < 0 ? 0 : static_cast<std::uint64_t>(m);
    if (i >= collision_materials.count) return 0;
    const auto shader = read_index16(collision_materials.element(i), 0);
    if (!shader) return 0;
    if (*shader < map.entries.size() && map.entries[*shader].index >= 0)
        return surface_kind_from_name(map.entries[*shader].name);
    return surface_kind_from_name("");
}

std::optional<Vec3> dominant_direction(std::span<const std::array<float, 4>> samples) {
    const std::size_t n = samples.size();
    if (n < 100) return std::nullopt;
    const float tenth = std::floor(0.1f * static_cast<float>(n));
    const std::size_t k = std::min<std::size_t>(std::max<std::size_t>(platform::saturating_cast<std::size_t>(tenth), 100), n);
    // The k heaviest in the order a stable sort by falling weight gives
    // them: by weight, then by place; only those k are sorted.
    std::vector<std::pair<std::int32_t, std::uint32_t>> order(n);  // (weight key, place)
    for (std::size_t i = 0; i < n; ++i) order[i] = {total_order_key(samples[i][3]), static_cast<std::uint32_t>(i)};
    const auto heavier = [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); };
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k - 1), order.end(), heavier);
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), heavier);
    double sum[3] = {0, 0, 0};
    for (std::size_t i = 0; i < k; ++i)
        for (int a = 0; a < 3; ++a) sum[a] += samples[order[i].second][a];
    const double mean[3] = {sum[0] / k, sum[1] / k, sum[2] / k};
    const double length = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
    if (!(static_cast<float>(length) > 0.2f)) return std::nullopt;
    return Vec3{static_cast<float>(mean[0] / length), static_cast<float>(mean[1] / length),
                static_cast<float>(mean[2] / length)};
}

}  // namespace zemt::bake::halo2
