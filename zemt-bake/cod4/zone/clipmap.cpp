// The collision map of a Call of Duty 4 map zone, walked in the game's
// order: planes, static models, materials, the side array, the trees and
// leaves, the patch triangles with their partitions, the brush models, the
// brushes (their sides resolved into one shared list), the map entities,
// the spare brush and the two lists of dynamic entities.

#include <algorithm>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/cod4/zone/brush.hpp"
#include "zemt-bake/cod4/zone/mod.hpp"

namespace zemt::bake::cod4::zone {

using namespace detail;

namespace {

constexpr iw::RecordType CLIPMAP{284, 4, "zemt_bake::cod4::zone::raw::ClipMap"};

raw::ClipBrush clip_brush_of(Bytes b, std::uint64_t first_side) {
    raw::ClipBrush out;
    out.first_side = first_side;
    out.side_count = u32(b, 28);
    out.mins = floats_at<3>(b, 0);
    out.contents = u32(b, 12);
    out.maxs = floats_at<3>(b, 16);
    for (std::size_t k = 0; k < 6; ++k) out.axial_materials[k] = field<std::int16_t>(b, 36 + 2 * k);
    return out;
}

}  // namespace

platform::Result<std::uint32_t> read_iw3_clipmap(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, CLIPMAP, "clipmap", [&](Bytes rec, std::uint64_t at, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::ClipMap c;
        c.name = std::string(name);
        ZEMT_TRY(iw::StreamRef planes, s.read_array_pointer(u32(rec, 12), true, 4, 20, count(rec, 8), std::nullopt));
        c.planes = planes.bytes;

        ZEMT_TRY(iw::StreamRef statics, s.read_array_pointer(u32(rec, 20), false, 4, 80, u32(rec, 16), std::nullopt));
        c.static_models.reserve(statics.bytes.size() / 80);
        for (std::uint64_t k = 0; k + 80 <= statics.bytes.size(); k += 80) {
            const Bytes e = statics.bytes.subspan(k, 80);
            raw::ClipStaticModel m;
            ZEMT_TRY(m.model, iw::read_asset_ref(zone, XMODEL_TYPE, u32(e, 4), slot_of(s, statics, k + 4)));
            m.origin = floats_at<3>(e, 8);
            m.inv_axis = floats_at<9>(e, 20);
            m.mins = floats_at<3>(e, 56);
            m.maxs = floats_at<3>(e, 68);
            c.static_models.push_back(m);
        }

        ZEMT_TRY(iw::StreamRef materials, s.read_array_pointer(u32(rec, 28), false, 4, 72, u32(rec, 24), std::nullopt));
        c.materials.reserve(materials.bytes.size() / 72);
        for (std::uint64_t k = 0; k + 72 <= materials.bytes.size(); k += 72) {
            const Bytes e = materials.bytes.subspan(k, 72);
            const auto end = std::find(e.begin(), e.begin() + 64, std::uint8_t{0});
            raw::ClipMaterial m;
            m.name = platform::utf8_lossy(std::string_view(reinterpret_cast<const char*>(e.data()),
                                                           static_cast<std::size_t>(end - e.begin())));
            m.surface_flags = u32(e, 64);
            m.contents = u32(e, 68);
            c.materials.push_back(std::move(m));
        }

        BrushSideList sides;
        std::optional<std::uint64_t> side_array_at;
        s.enter("brushsides");
        ZEMT_TRY(std::optional<BrushSides> array, read_brush_sides(s, u32(rec, 36), u32(rec, 32)));
        s.leave();
        if (array && !array->sides.empty()) {
            side_array_at = position_of(s, array->sides);
            sides.sides.reserve(array->planes.size());
            for (std::size_t k = 0; k < array->planes.size(); ++k)
                sides.sides.push_back({array->planes[k].normal, array->planes[k].dist, u32(array->sides, 12 * k + 4)});
        }

        ZEMT_TRY_VOID(s.read_array_pointer(u32(rec, 44), false, 1, 1, u32(rec, 40), std::nullopt));
        ZEMT_TRY(iw::StreamRef nodes, s.read_array_pointer(u32(rec, 52), false, 4, 8, u32(rec, 48), std::nullopt));
        for (std::uint64_t k = 0; k + 8 <= nodes.bytes.size(); k += 8)
            ZEMT_TRY_VOID(resolve_plane_pointer(s, u32(nodes.bytes, k), nodes.read_now));
        ZEMT_TRY(iw::StreamRef leafs, s.read_array_pointer(u32(rec, 60), false, 4, 44, u32(rec, 56), std::nullopt));
        c.leafs = leafs.bytes;
        ZEMT_TRY_VOID(s.read_array_pointer(u32(rec, 76), false, 2, 2, u32(rec, 72), std::nullopt));

        ZEMT_TRY(iw::StreamRef leaf_nodes, s.read_array_pointer(u32(rec, 68), false, 4, 20, u32(rec, 64), std::nullopt));
        c.leaf_brush_nodes.reserve(leaf_nodes.bytes.size() / 20);
        for (std::uint64_t k = 0; k + 20 <= leaf_nodes.bytes.size(); k += 20) {
            const Bytes e = leaf_nodes.bytes.subspan(k, 20);
            raw::ClipLeafBrushNode node;
            node.axis = u8(e, 0);
            node.contents = u32(e, 4);
            const std::int16_t brush_count = field<std::int16_t>(e, 2);
            if (brush_count >= 1) {
                if (leaf_nodes.read_now) {
                    ZEMT_TRY(iw::StreamRef list, s.read_array_pointer(u32(e, 8), true, 2, 2,
                                                                      static_cast<std::uint64_t>(brush_count), std::nullopt));
                    node.brushes.resize(list.bytes.size() / 2);
                    if (!node.brushes.empty()) std::memcpy(node.brushes.data(), list.bytes.data(), node.brushes.size() * 2);
                }
            } else {
                node.children = {field<std::int16_t>(e, 16), field<std::int16_t>(e, 18)};
            }
            c.leaf_brush_nodes.push_back(std::move(node));
        }
        ZEMT_TRY_VOID(s.read_array_pointer(u32(rec, 84), false, 4, 4, u32(rec, 80), std::nullopt));

        const std::uint64_t triangles = count(rec, 96);
        ZEMT_TRY(iw::StreamRef verts, s.read_array_pointer(u32(rec, 92), false, 4, 12, u32(rec, 88), std::nullopt));
        ZEMT_TRY(iw::StreamRef tris, s.read_array_pointer(u32(rec, 100), false, 2, 2, 3 * triangles, std::nullopt));
        ZEMT_TRY(iw::StreamRef walkable, s.read_array_pointer(u32(rec, 104), false, 1, 1, 4 * ((3 * triangles + 31) / 32), std::nullopt));
        ZEMT_TRY(iw::StreamRef borders, s.read_array_pointer(u32(rec, 112), false, 4, 28, count(rec, 108), std::nullopt));
        c.verts = verts.bytes;
        c.tri_indices = tris.bytes;
        c.tri_edge_is_walkable = walkable.bytes;
        c.borders = borders.bytes;

        ZEMT_TRY(iw::StreamRef partitions, s.read_array_pointer(u32(rec, 120), false, 4, 12, count(rec, 116), std::nullopt));
        c.partitions.reserve(partitions.bytes.size() / 12);
        for (std::uint64_t k = 0; k + 12 <= partitions.bytes.size(); k += 12) {
            const Bytes e = partitions.bytes.subspan(k, 12);
            if (partitions.read_now) ZEMT_TRY_VOID(s.read_array_pointer(u32(e, 8), true, 4, 28, u8(e, 1), std::nullopt));
            c.partitions.push_back({u32(e, 4), u8(e, 0), u8(e, 1)});
        }
        ZEMT_TRY(iw::StreamRef trees, s.read_array_pointer(u32(rec, 128), false, 4, 32, count(rec, 124), std::nullopt));
        ZEMT_TRY(iw::StreamRef cmodels, s.read_array_pointer(u32(rec, 136), false, 4, 72, u32(rec, 132), std::nullopt));
        c.aabb_trees = trees.bytes;
        c.cmodels = cmodels.bytes;

        s.enter("brushes");
        ZEMT_TRY(iw::StreamRef brushes, s.read_array_pointer(u32(rec, 144), false, 16, 80, u16(rec, 140), std::nullopt));
        c.brushes.reserve(brushes.bytes.size() / 80);
        for (std::uint64_t i = 0; (i + 1) * 80 <= brushes.bytes.size(); ++i) {
            const Bytes b = brushes.bytes.subspan(i * 80, 80);
            s.enter(fmt::format("brush[{}]", i));
            ZEMT_TRY(std::uint64_t first, read_brush(s, b, side_array_at, sides));
            s.leave();
            c.brushes.push_back(clip_brush_of(b, first));
        }
        s.leave();

        ZEMT_TRY_VOID(s.read_array_pointer(u32(rec, 156), false, 1, 1,
                                           count(rec, 148) * count(rec, 152), std::nullopt));  // each below 2^31
        ZEMT_TRY(c.map_ents, iw::read_asset_ref(zone, MAPENTS_TYPE, u32(rec, 164), at + 164));
        ZEMT_TRY(iw::StreamRef spare, s.read_array_pointer(u32(rec, 168), true, 16, 80, 1, std::nullopt));
        if (spare.read_now && spare.bytes.size() >= 80) ZEMT_TRY_VOID(read_brush(s, spare.bytes, side_array_at, sides));

        for (std::size_t i = 0; i < 2; ++i) {
            ZEMT_TRY(iw::StreamRef defs, s.read_array_pointer(u32(rec, 248 + 4 * i), false, 4, 96, u16(rec, 244 + 2 * i), std::nullopt));
            for (std::uint64_t j = 0; (j + 1) * 96 <= defs.bytes.size(); ++j) {
                const std::uint64_t k = j * 96;
                const Bytes e = defs.bytes.subspan(k, 96);
                s.enter(fmt::format("dynent[{}][{}]", i, j));
                raw::ClipDynEntity d;
                ZEMT_TRY(d.model, iw::read_asset_ref(zone, XMODEL_TYPE, u32(e, 32), slot_of(s, defs, k + 32)));
                ZEMT_TRY_VOID(iw::read_asset_ref(zone, FX_TYPE, u32(e, 40), slot_of(s, defs, k + 40)));
                ZEMT_TRY(iw::StreamRef pieces, s.read_array_pointer(u32(e, 44), true, 4, 12, 1, std::nullopt));
                if (pieces.read_now && pieces.bytes.size() >= 12) ZEMT_TRY_VOID(read_model_pieces(zone, pieces.bytes));
                ZEMT_TRY_VOID(iw::read_asset_ref(zone, PHYSPRESET_TYPE, u32(e, 48), slot_of(s, defs, k + 48)));
                s.leave();
                d.kind = u32(e, 0);
                d.quat = floats_at<4>(e, 4);
                d.origin = floats_at<3>(e, 20);
                d.brush_models = {u16(e, 36), u16(e, 38)};
                d.strength = field<std::int32_t>(e, 52);
                d.contents = u32(e, 92);
                c.dyn_ents[i].push_back(d);
            }
        }
        for (std::size_t i = 0; i < 2; ++i) {
            const std::uint64_t n = u16(rec, 244 + 2 * i);
            s.reserve_runtime_array(u32(rec, 256 + 4 * i), 4, 32, n);
            s.reserve_runtime_array(u32(rec, 264 + 4 * i), 4, 12, n);
            s.reserve_runtime_array(u32(rec, 272 + 4 * i), 4, 20, n);
        }
        c.brush_sides = std::move(sides.sides);
        return Asset(Record(std::move(c)));
    });
}

}  // namespace zemt::bake::cod4::zone
