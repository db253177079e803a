// The collision map of a Black Ops map zone (clipmap and clipmap_pvs),
// walked in the order the game stores what its 332-byte header points to:
// planes, static models, materials, the side array, nodes, leafs and their
// brush trees, the patch vertices and triangles with their borders and
// partitions, AABB trees, sub-models, the brushes (their sides resolved into
// one list), the visibility, the map entities, the box brush, the two lists
// of dynamic entities, their runtime lists, the constraints and the ropes.

#include <algorithm>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/bo1/zone/mod.hpp"
#include "zemt-bake/iw/brush_sides.hpp"

namespace zemt::bake::bo1::zone {

using namespace detail;

namespace {

constexpr iw::RecordType CLIPMAP_HEADER = header(332, "zemt_bake::bo1::zone::raw::ClipMap");

raw::ClipSide clip_side(const iw::ResolvedPlane& p, Bytes side) {
    return {p.normal, p.dist, {u32(side, 4), u32(side, 8)}};
}

raw::ClipBrush clip_brush(Bytes b, std::uint64_t first_side) {
    raw::ClipBrush out;
    out.first_side = first_side;
    out.side_count = u32(b, 28);
    out.axial_words = words_at<12>(b, 36);
    out.mins = floats_at<3>(b, 0);
    out.maxs = floats_at<3>(b, 16);
    out.contents = u32(b, 12);
    return out;
}


// The leaf-brush nodes; a leaf node's brush list only from a node array read now.
platform::Status read_leaf_brush_nodes(iw::ZoneStream& s, Bytes rec, raw::ClipMap& c) {
    ZEMT_TRY(iw::StreamRef nodes, own_array(s, u32(rec, 60), 4, 20, u32(rec, 56)));
    const iw::RawRecords records = iw::raw_array_to_vec(nodes.bytes, 20);
    c.leaf_brush_nodes.reserve(records.size());
    for (std::uint64_t k = 0; k < records.size(); ++k) {
        const Bytes e = records[k];
        raw::ClipLeafBrushNode node;
        node.axis = u8(e, 0);
        node.contents = u32(e, 4);
        const std::int16_t brushes = field<std::int16_t>(e, 2);
        if (brushes <= 0) {
            node.children = {u16(e, 16), u16(e, 18)};
        } else if (nodes.read_now) {
            ZEMT_TRY(iw::StreamRef list, shared_array(s, u32(e, 8), 2, 2, static_cast<std::uint64_t>(brushes)));
            const iw::RawRecords ids = iw::raw_array_to_vec(list.bytes, 2);
            node.brushes.reserve(ids.size());
            for (std::uint64_t b = 0; b < ids.size(); ++b) node.brushes.push_back(ids.get<std::uint16_t>(b));
        }
        c.leaf_brush_nodes.push_back(std::move(node));
    }
    return {};
}

// The two lists of dynamic entity definitions.
platform::Status read_dyn_ent_defs(Bo1Zone& zone, Bytes rec, raw::ClipMap& c) {
    iw::ZoneStream& s = zone.stream;
    for (std::size_t l = 0; l < 2; ++l) {
        ZEMT_TRY(iw::StreamRef defs, own_array(s, u32(rec, 264 + 4 * l), 4, 84, u16(rec, 254 + 2 * l)));
        const iw::RawRecords records = iw::raw_array_to_vec(defs.bytes, 84);
        c.dyn_ent_defs[l].reserve(records.size());
        for (std::uint64_t j = 0; j < records.size(); ++j) {
            const Bytes e = records[j];
            raw::ClipDynEntDef d;
            s.enter(fmt::format("dynent[{}][{}]", l, j));
            ZEMT_TRY(d.model, array_ref(zone, XMODEL_TYPE, defs, j, 84, 32));
            ZEMT_TRY_VOID(array_ref(zone, XMODEL_TYPE, defs, j, 84, 36));
            ZEMT_TRY_VOID(array_ref(zone, FX_TYPE, defs, j, 84, 44));
            ZEMT_TRY(iw::StreamRef pieces, shared_array(s, u32(e, 52), 4, 12, 1));
            if (pieces.read_now && pieces.bytes.size() >= 12) ZEMT_TRY_VOID(read_bo1_model_pieces(zone, pieces.bytes));
            ZEMT_TRY_VOID(array_ref(zone, PHYSPRESET_TYPE, defs, j, 84, 56));
            s.leave();
            d.word0 = u32(e, 0);
            d.rotation = floats_at<4>(e, 4);
            d.position = floats_at<3>(e, 20);
            d.word40 = u32(e, 40);
            d.word68 = u32(e, 68);
            d.word76 = u32(e, 76);
            c.dyn_ent_defs[l].push_back(d);
        }
    }
    return {};
}

}  // namespace

platform::Result<std::uint64_t> read_bo1_brush_geometry(Bo1Zone& zone, Bytes brush,
                                                        std::optional<std::uint64_t> side_base,
                                                        std::vector<raw::ClipSide>& sides,
                                                        std::uint64_t& read_in_place) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(std::uint64_t first, iw::read_brush_side_range(s, u32(brush, 32), u32(brush, 28), side_base, sides.size(),
                                                            read_in_place, [&](Bytes side, const iw::ResolvedPlane& p) {
                                                                sides.push_back(clip_side(p, side));
                                                            }));
    ZEMT_TRY_VOID(shared_array(s, u32(brush, 88), 4, 12, u32(brush, 84)));
    return first;
}

platform::Result<std::uint32_t> read_bo1_clip_map(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {CLIPMAP_HEADER}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        // Both types take the path of a clipmap.
        s.enter(labelled("clipmap", name));
        raw::ClipMap c;
        c.name = std::string(without_commas(name));
        ZEMT_TRY(iw::StreamRef planes, shared_array(s, u32(rec, 12), 4, 20, count(rec, 8)));
        c.planes = planes.bytes;

        ZEMT_TRY(iw::StreamRef statics, own_array(s, u32(rec, 20), 4, 80, u32(rec, 16)));
        const iw::RawRecords static_records = iw::raw_array_to_vec(statics.bytes, 80);
        c.static_models.reserve(static_records.size());
        for (std::uint64_t k = 0; k < static_records.size(); ++k) {
            const Bytes e = static_records[k];
            raw::ClipStaticModel m;
            ZEMT_TRY(m.model, array_ref(zone, XMODEL_TYPE, statics, k, 80, 4));
            m.origin = floats_at<3>(e, 8);
            m.axis = floats_at<9>(e, 20);
            m.extra = floats_at<6>(e, 56);
            c.static_models.push_back(m);
        }

        ZEMT_TRY(iw::StreamRef materials, own_array(s, u32(rec, 28), 4, 72, u32(rec, 24)));
        const iw::RawRecords material_records = iw::raw_array_to_vec(materials.bytes, 72);
        c.materials.reserve(material_records.size());
        for (std::uint64_t k = 0; k < material_records.size(); ++k) {
            const Bytes e = material_records[k];
            const auto end = std::find(e.begin(), e.begin() + 64, std::uint8_t{0});
            c.materials.push_back({platform::utf8_lossy(std::string_view(reinterpret_cast<const char*>(e.data()),
                                                                         static_cast<std::size_t>(end - e.begin()))),
                                   u32(e, 64), u32(e, 68)});
        }

        std::optional<std::uint64_t> side_base;
        s.enter_str("brushsides");
        // Room for the side array's sides when the zone's bytes left can hold them.
        if (std::uint64_t{u32(rec, 32)} * 12 <= s.zone.size() - std::min<std::uint64_t>(s.cursor, s.zone.size()))
            c.sides.reserve(u32(rec, 32));
        ZEMT_TRY(iw::StreamRef array, iw::walk_brush_sides(s, u32(rec, 36), u32(rec, 32), [&](Bytes side, const iw::ResolvedPlane& p) {
            c.sides.push_back(clip_side(p, side));
        }));
        if (!array.bytes.empty()) side_base = position_of(s, array.bytes);
        s.leave();

        ZEMT_TRY(iw::StreamRef nodes, own_array(s, u32(rec, 44), 4, 8, u32(rec, 40)));
        const iw::RawRecords node_records = iw::raw_array_to_vec(nodes.bytes, 8);
        for (std::uint64_t k = 0; k < node_records.size(); ++k)
            ZEMT_TRY_VOID(iw::resolve_plane_pointer(s, u32(node_records[k], 0), nodes.read_now));
        ZEMT_TRY(iw::StreamRef leafs, own_array(s, u32(rec, 52), 4, 44, u32(rec, 48)));
        c.leafs = leafs.bytes;
        ZEMT_TRY_VOID(own_array(s, u32(rec, 68), 2, 2, u32(rec, 64)));
        ZEMT_TRY_VOID(read_leaf_brush_nodes(s, rec, c));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 76), 4, 4, u32(rec, 72)));
        ZEMT_TRY(iw::StreamRef verts, own_array(s, u32(rec, 84), 4, 12, u32(rec, 80)));
        c.verts = verts.bytes;
        ZEMT_TRY_VOID(own_array(s, u32(rec, 92), 4, 12, u32(rec, 88)));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 100), 2, 2, u32(rec, 96)));

        // Three indices a triangle, and a walkable bit an edge filled up to
        // whole 32-bit words, in 64 bits: a stored count near 2^31 does not wrap.
        const std::uint64_t indices = platform::sat_mul(3, count(rec, 104));
        ZEMT_TRY(iw::StreamRef tris, own_array(s, u32(rec, 108), 2, 2, indices));
        ZEMT_TRY(iw::StreamRef walkable,
                 own_array(s, u32(rec, 112), 1, 1, (platform::sat_add(indices, 31) >> 3) & 0x7FFFFFFC));
        c.tri_indices = tris.bytes;
        c.walkable_bits = walkable.bytes;
        ZEMT_TRY(iw::StreamRef borders, own_array(s, u32(rec, 120), 4, 28, count(rec, 116)));
        c.borders = borders.bytes;

        ZEMT_TRY(iw::StreamRef partitions, own_array(s, u32(rec, 128), 4, 20, count(rec, 124)));
        const iw::RawRecords partition_records = iw::raw_array_to_vec(partitions.bytes, 20);
        c.partitions.reserve(partition_records.size());
        for (std::uint64_t k = 0; k < partition_records.size(); ++k) {
            const Bytes e = partition_records[k];
            if (partitions.read_now) ZEMT_TRY_VOID(shared_array(s, u32(e, 16), 4, 28, u8(e, 1)));
            c.partitions.push_back({u32(e, 4), u8(e, 0), u8(e, 1)});
        }
        ZEMT_TRY(iw::StreamRef trees, own_array(s, u32(rec, 136), 16, 32, count(rec, 132)));
        ZEMT_TRY(iw::StreamRef submodels, own_array(s, u32(rec, 144), 4, 72, u32(rec, 140)));
        c.aabb_trees = trees.bytes;
        c.submodels = submodels.bytes;

        std::uint64_t read_in_place = 0;
        s.enter_str("brushes");
        ZEMT_TRY(iw::StreamRef brushes, own_array(s, u32(rec, 152), 16, 96, u16(rec, 148)));
        const iw::RawRecords brush_records = iw::raw_array_to_vec(brushes.bytes, 96);
        c.brushes.reserve(brush_records.size());
        for (std::uint64_t i = 0; i < brush_records.size(); ++i) {
            s.enter(indexed("brush", i));
            ZEMT_TRY(std::uint64_t first, read_bo1_brush_geometry(zone, brush_records[i], side_base, c.sides, read_in_place));
            s.leave();
            c.brushes.push_back(clip_brush(brush_records[i], first));
        }
        s.leave();

        ZEMT_TRY_VOID(own_array(s, u32(rec, 164), 1, 1, platform::sat_mul(count(rec, 156), count(rec, 160))));
        ZEMT_TRY(c.map_ents, read_ref(zone, MAPENTS_TYPE, rec, 172));
        ZEMT_TRY(iw::StreamRef box, shared_array(s, u32(rec, 176), 16, 96, 1));
        if (box.read_now && box.bytes.size() >= 96)
            ZEMT_TRY_VOID(read_bo1_brush_geometry(zone, box.bytes, side_base, c.sides, read_in_place));

        ZEMT_TRY_VOID(read_dyn_ent_defs(zone, rec, c));
        for (std::size_t l = 0; l < 2; ++l) {
            s.reserve_runtime_array(u32(rec, 272 + 4 * l), 4, 32, u16(rec, 254 + 2 * l));
            s.reserve_runtime_array(u32(rec, 280 + 4 * l), 4, 20, u16(rec, 254 + 2 * l));
            s.reserve_runtime_array(u32(rec, 288 + 4 * l), 4, 8, u16(rec, 254 + 2 * (l + 2)));
        }
        for (std::size_t k = 0; k < 4; ++k) s.reserve_runtime_array(u32(rec, 296 + 4 * k), 4, 32, u16(rec, 254 + 2 * k));

        s.enter_str("constraints");
        ZEMT_TRY(iw::StreamRef constraints, own_array(s, u32(rec, 316), 4, 168, count(rec, 312)));
        const iw::RawRecords constraint_records = fresh_records(constraints, 168);
        for (std::uint64_t k = 0; k < constraint_records.size(); ++k)
            ZEMT_TRY_VOID(walk_constraint(zone, constraint_records[k], slot_of(s, constraints, 168 * k + 140)));
        s.leave();
        s.reserve_runtime_array(u32(rec, 324), 4, 3188, count(rec, 320));
        s.leave();
        return Asset(Record(std::move(c)));
    });
}

}  // namespace zemt::bake::bo1::zone
