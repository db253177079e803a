// The collision map of a Modern Warfare 2 map zone, its arrays walked in
// the game's stream order, each under a path element of its own: planes,
// static models, materials, brush sides, edges, nodes, leaves, leaf brushes
// (before the leaf brush nodes, though their header fields come after),
// leaf surfaces, the triangle soup with its walkable edge bits, borders,
// partitions, AABB trees, brush models, the brushes with their bounds and
// contents, the static model nodes with the map entities, and the two
// lists of dynamic entities with the runtime space they take.

#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2::zone {

using namespace detail;

namespace {

constexpr iw::RecordType CLIP_MAP_RECORD{512, 4, "zemt_bake::mw2::zone::raw::ClipMap"};
constexpr std::uint8_t CLIP_XMODEL = type_of(iw::Iw4AssetType::XModel);
constexpr std::uint8_t CLIP_MAP_ENTS = type_of(iw::Iw4AssetType::MapEnts);
constexpr std::uint8_t CLIP_FX = type_of(iw::Iw4AssetType::Fx);
constexpr std::uint8_t CLIP_PHYSPRESET = type_of(iw::Iw4AssetType::PhysPreset);

platform::Status read_clip_static_models(Mw2Zone& zone, Bytes rec, raw::ClipMap& c) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(iw::StreamRef arr, follow(s, rec, 32, false, 4, 80, field<std::uint32_t>(rec, 24)));
    const iw::RawRecords records = iw::raw_array_to_vec(arr.bytes, 80);
    c.static_models.reserve(records.size());
    for (std::uint64_t k = 0; k < records.size(); ++k) {
        const Bytes e = records[k];
        raw::ClipStaticModel m;
        if (arr.read_now) {
            ZEMT_TRY(m.model, iw::read_asset_ref(zone, CLIP_XMODEL, ptr(e, 0), slot_of(s, arr, 80 * k)));
        }
        m.origin = floats_at<3>(e, 8);
        m.inv_axis = floats_at<9>(e, 20);
        bounds_to_box(e, 56, m.mins, m.maxs);
        c.static_models.push_back(m);
    }
    return {};
}

platform::Status read_clip_materials(iw::ZoneStream& s, Bytes rec, raw::ClipMap& c) {
    ZEMT_TRY(iw::StreamRef arr, follow(s, rec, 48, false, 4, 16, field<std::uint32_t>(rec, 40)));
    const iw::RawRecords records = fresh_elements(arr, 16);
    c.materials.reserve(records.size());
    for (std::uint64_t k = 0; k < records.size(); ++k) {
        const Bytes e = records[k];
        raw::ClipMaterial m;
        ZEMT_TRY(std::optional<std::string_view> name, s.read_string_pointer(ptr(e, 0)));
        if (name) m.name = std::string(*name);
        m.surface_flags = field<std::uint32_t>(e, 8);
        m.contents = field<std::uint32_t>(e, 12);
        c.materials.push_back(std::move(m));
    }
    return {};
}

platform::Status read_clip_brush_sides(iw::ZoneStream& s, Bytes rec, raw::ClipMap& c) {
    ZEMT_TRY(iw::StreamRef arr, follow(s, rec, 64, false, 4, 16, field<std::uint32_t>(rec, 56)));
    const iw::RawRecords records = iw::raw_array_to_vec(arr.bytes, 16);
    c.brush_sides.reserve(records.size());
    for (std::uint64_t k = 0; k < records.size(); ++k) {
        const Bytes e = records[k];
        raw::ClipBrushSide side;
        if (arr.read_now) {
            ZEMT_TRY(iw::StreamRef plane, follow(s, e, 0, true, 4, 20, 1));
            side.normal = floats_at<3>(plane.bytes, 0);
            side.dist = field<float>(plane.bytes, 12);
        }
        side.material = field<std::uint16_t>(e, 8);
        c.brush_sides.push_back(side);
    }
    return {};
}

platform::Status read_clip_nodes(iw::ZoneStream& s, Bytes rec) {
    ZEMT_TRY(iw::StreamRef arr, follow(s, rec, 96, false, 4, 16, field<std::uint32_t>(rec, 88)));
    const iw::RawRecords records = fresh_elements(arr, 16);
    for (std::uint64_t k = 0; k < records.size(); ++k) ZEMT_TRY_VOID(follow(s, records[k], 0, true, 4, 20, 1));
    return {};
}

platform::Status read_clip_leaf_brush_nodes(iw::ZoneStream& s, Bytes rec, raw::ClipMap& c) {
    ZEMT_TRY(iw::StreamRef arr, follow(s, rec, 128, false, 4, 24, field<std::uint32_t>(rec, 120)));
    const iw::RawRecords records = iw::raw_array_to_vec(arr.bytes, 24);
    c.leaf_brush_nodes.reserve(records.size());
    for (std::uint64_t k = 0; k < records.size(); ++k) {
        const Bytes e = records[k];
        raw::ClipLeafBrushNode node;
        node.lead_byte = field<std::uint8_t>(e, 0);
        node.flags = field<std::uint32_t>(e, 4);
        const auto brush_count = field<std::int16_t>(e, 2);
        if (brush_count < 1) {
            node.children = {field<std::uint16_t>(e, 16), field<std::uint16_t>(e, 18)};
        } else if (arr.read_now) {
            ZEMT_TRY(iw::StreamRef list, follow(s, e, 8, true, 2, 2, static_cast<std::uint64_t>(brush_count)));
            const iw::RawRecords brushes = iw::raw_array_to_vec(list.bytes, 2);
            node.brushes.reserve(brushes.size());
            for (std::uint64_t b = 0; b < brushes.size(); ++b) node.brushes.push_back(brushes.get<std::uint16_t>(b));
        }
        c.leaf_brush_nodes.push_back(std::move(node));
    }
    return {};
}

platform::Status read_clip_partitions(iw::ZoneStream& s, Bytes rec, raw::ClipMap& c) {
    ZEMT_TRY(iw::StreamRef arr, follow(s, rec, 232, false, 4, 16, count(rec, 224)));
    const iw::RawRecords records = fresh_elements(arr, 16);
    // The border lists only have to be stepped over (or reported when broken).
    for (std::uint64_t k = 0; k < records.size(); ++k)
        ZEMT_TRY_VOID(follow(s, records[k], 8, true, 4, 28, field<std::uint8_t>(records[k], 1)));
    c.partitions = arr.bytes;
    return {};
}

void read_clip_cmodels(Bytes bytes, raw::ClipMap& c) {
    const iw::RawRecords records = iw::raw_array_to_vec(bytes, 68);
    c.cmodels.reserve(records.size());
    for (std::uint64_t k = 0; k < records.size(); ++k) {
        const Bytes e = records[k];
        raw::ClipModel m;
        bounds_to_box(e, 0, m.mins, m.maxs);
        m.extent = field<float>(e, 24);
        m.index_pair = field<std::uint32_t>(e, 28);
        m.root_node = field<std::int32_t>(e, 64);
        c.cmodels.push_back(m);
    }
}

// The brushes, then their bounds and their contents (the same count each);
// a brush past the end of a shorter companion array gets zeros.
platform::Status read_clip_brushes(iw::ZoneStream& s, Bytes rec, raw::ClipMap& c) {
    const std::uint64_t n = field<std::uint16_t>(rec, 272);
    ZEMT_TRY(iw::StreamRef brushes, follow(s, rec, 280, false, 128, 48, n));
    ZEMT_TRY(iw::StreamRef bounds, follow(s, rec, 288, false, 128, 24, n));
    ZEMT_TRY(iw::StreamRef contents, follow(s, rec, 296, false, 4, 4, n));
    const iw::RawRecords records = iw::raw_array_to_vec(brushes.bytes, 48);
    const iw::RawRecords boxes = iw::raw_array_to_vec(bounds.bytes, 24);
    const iw::RawRecords words = iw::raw_array_to_vec(contents.bytes, 4);
    c.brushes.reserve(records.size());
    std::uint64_t first_side = 0;
    for (std::uint64_t j = 0; j < records.size(); ++j) {
        const Bytes b = records[j];
        raw::ClipBrush brush;
        brush.first_side = first_side;
        brush.side_count = field<std::uint16_t>(b, 0);
        first_side += brush.side_count;
        if (j < boxes.size()) bounds_to_box(boxes[j], 0, brush.mins, brush.maxs);
        if (j < words.size()) brush.contents = words.get<std::uint32_t>(j);
        for (std::size_t k = 0; k < 6; ++k) brush.axial_materials[k] = field<std::int16_t>(b, 24 + 2 * k);
        c.brushes.push_back(brush);
    }
    return {};
}

platform::Status read_clip_dyn_ents(Mw2Zone& zone, Bytes rec, raw::ClipMap& c) {
    iw::ZoneStream& s = zone.stream;
    for (std::size_t k = 0; k < 2; ++k) {
        ZEMT_TRY(iw::StreamRef arr, follow(s, rec, 336 + 8 * k, false, 4, 112, field<std::uint16_t>(rec, 328 + 2 * k)));
        const iw::RawRecords records = iw::raw_array_to_vec(arr.bytes, 112);
        c.dyn_ents[k].reserve(records.size());
        for (std::uint64_t j = 0; j < records.size(); ++j) {
            const Bytes e = records[j];
            raw::ClipDynEnt d;
            if (arr.read_now) {
                ZEMT_TRY(d.model, iw::read_asset_ref(zone, CLIP_XMODEL, ptr(e, 32), slot_of(s, arr, 112 * j + 32)));
                ZEMT_TRY_VOID(iw::read_asset_ref(zone, CLIP_FX, ptr(e, 48), slot_of(s, arr, 112 * j + 48)));
                ZEMT_TRY_VOID(iw::read_asset_ref(zone, CLIP_PHYSPRESET, ptr(e, 56), slot_of(s, arr, 112 * j + 56)));
            }
            d.quat = floats_at<4>(e, 4);
            d.origin = floats_at<3>(e, 20);
            d.strength = field<std::int32_t>(e, 64);
            d.flags = field<std::int32_t>(e, 104);
            c.dyn_ents[k].push_back(d);
        }
    }
    // The poses, client records and collision records the game keeps per entity.
    for (const auto& [offset, size] : {std::pair<std::size_t, std::uint64_t>{352, 32}, {368, 12}, {384, 20}})
        for (std::size_t k = 0; k < 2; ++k)
            s.reserve_runtime_array(ptr(rec, offset + 8 * k), 4, size, field<std::uint16_t>(rec, 328 + 2 * k));
    return {};
}

}  // namespace

platform::Result<std::uint32_t> read_clip_map(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, CLIP_MAP_RECORD, "clipmap", 0,
                       [&](Bytes rec, std::uint64_t at, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::ClipMap c;
        c.name = std::string(name);
        // Steps over an array of fixed-size elements that nothing keeps.
        auto skip = [&](std::size_t pointer, std::uint64_t alignment, std::uint64_t size, std::uint64_t count) {
            return ignore_value(follow(s, rec, pointer, false, alignment, size, count));
        };
        // Keeps the bytes of an array as the zone stores them.
        auto keep = [&](Bytes& into, std::size_t pointer, bool shared, std::uint64_t alignment, std::uint64_t size,
                        std::uint64_t count) -> platform::Status {
            ZEMT_TRY(iw::StreamRef arr, follow(s, rec, pointer, shared, alignment, size, count));
            into = arr.bytes;
            return {};
        };
        const std::uint64_t triangles = count(rec, 184);
        const std::uint64_t edges = 3 * triangles;

        ZEMT_TRY_VOID(scoped(s, "planes", [&] { return keep(c.planes, 16, true, 4, 20, count(rec, 12)); }));
        ZEMT_TRY_VOID(scoped(s, "staticModels", [&] { return read_clip_static_models(zone, rec, c); }));
        ZEMT_TRY_VOID(scoped(s, "materials", [&] { return read_clip_materials(s, rec, c); }));
        ZEMT_TRY_VOID(scoped(s, "brushsides", [&] { return read_clip_brush_sides(s, rec, c); }));
        ZEMT_TRY_VOID(scoped(s, "brushEdges", [&] { return skip(80, 1, 1, field<std::uint32_t>(rec, 72)); }));
        ZEMT_TRY_VOID(scoped(s, "nodes", [&] { return read_clip_nodes(s, rec); }));
        ZEMT_TRY_VOID(scoped(s, "leafs", [&] { return skip(112, 4, 40, field<std::uint32_t>(rec, 104)); }));
        ZEMT_TRY_VOID(scoped(s, "leafbrushes", [&] { return skip(144, 2, 2, field<std::uint32_t>(rec, 136)); }));
        ZEMT_TRY_VOID(scoped(s, "leafbrushNodes", [&] { return read_clip_leaf_brush_nodes(s, rec, c); }));
        ZEMT_TRY_VOID(scoped(s, "leafsurfaces", [&] { return skip(160, 4, 4, field<std::uint32_t>(rec, 152)); }));
        ZEMT_TRY_VOID(scoped(s, "verts", [&] { return keep(c.verts, 176, false, 4, 12, field<std::uint32_t>(rec, 168)); }));
        ZEMT_TRY_VOID(scoped(s, "triIndices", [&] { return keep(c.tri_indices, 192, false, 2, 2, edges); }));
        // One bit per edge, in whole 32-bit words.
        ZEMT_TRY_VOID(scoped(s, "triEdgeIsWalkable",
                               [&] { return keep(c.tri_edge_is_walkable, 200, false, 1, 1, ((edges + 31) >> 3) & ~std::uint64_t{3}); }));
        ZEMT_TRY_VOID(scoped(s, "borders", [&] { return skip(216, 4, 28, count(rec, 208)); }));
        ZEMT_TRY_VOID(scoped(s, "partitions", [&] { return read_clip_partitions(s, rec, c); }));
        ZEMT_TRY_VOID(scoped(s, "aabbTrees", [&] { return keep(c.aabb_trees, 248, false, 16, 32, count(rec, 240)); }));
        ZEMT_TRY_VOID(scoped(s, "cmodels", [&]() -> platform::Status {
            ZEMT_TRY(iw::StreamRef arr, follow(s, rec, 264, false, 4, 68, field<std::uint32_t>(rec, 256)));
            read_clip_cmodels(arr.bytes, c);
            return {};
        }));
        ZEMT_TRY_VOID(scoped(s, "brushes", [&] { return read_clip_brushes(s, rec, c); }));
        ZEMT_TRY_VOID(scoped(s, "smodelNodes", [&]() -> platform::Status {
            ZEMT_TRY_VOID(skip(320, 4, 28, field<std::uint16_t>(rec, 312)));
            ZEMT_TRY(c.map_ents, iw::read_asset_ref(zone, CLIP_MAP_ENTS, ptr(rec, 304), at + 304));
            return {};
        }));
        ZEMT_TRY_VOID(scoped(s, "dynEnts", [&] { return read_clip_dyn_ents(zone, rec, c); }));
        return Asset(Record(std::move(c)));
    });
}

}  // namespace zemt::bake::mw2::zone
