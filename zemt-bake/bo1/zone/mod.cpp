// The reader table of the Black Ops zones, and the model reader: bones,
// surfaces (blend data, vertices, rigid vertex lists with their collision
// trees, triangles), materials, collision surfaces, bone infos, the physics
// preset, the physics collision maps' brushes and the constraints.

#include <algorithm>

#include "zemt-bake/bo1/zone/mod.hpp"
#include "zemt-bake/iw/brush_sides.hpp"

namespace zemt::bake::bo1::zone {

using namespace detail;

namespace {

constexpr iw::RecordType XMODEL_HEADER = header(252, "zemt_bake::bo1::zone::raw::XModel");
constexpr std::size_t XMODEL_LOD_RECORD = 32, XMODEL_LODS = 4;

// A 68-byte surface; what it points to only when the surface array was read now.
platform::Result<raw::ModelSurface> read_model_surface(iw::ZoneStream& s, Bytes e, bool read_now) {
    raw::ModelSurface surf;
    surf.vert_count = u16(e, 4);
    surf.tri_count = u16(e, 6);
    const BlendCounts blend = blend_counts(e, 16);
    surf.blended = blend.blended;
    if (!read_now) return surf;
    ZEMT_TRY_VOID(shared_array(s, u32(e, 24), 2, 2, blend.data_entries()));
    ZEMT_TRY_VOID(shared_array(s, u32(e, 28), 4, 4, blend.vertices() * 12));
    ZEMT_TRY(iw::StreamRef verts, shared_array(s, u32(e, 32), 16, 32, surf.vert_count));
    surf.verts = verts.bytes;
    ZEMT_TRY(iw::StreamRef lists, shared_array(s, u32(e, 40), 4, 12, u8(e, 1)));
    const iw::RawRecords records = iw::raw_array_to_vec(lists.bytes, 12);
    surf.vert_lists.reserve(records.size());
    for (std::uint64_t k = 0; k < records.size(); ++k) {
        const Bytes r = records[k];
        surf.vert_lists.push_back({static_cast<std::uint16_t>(u16(r, 0) >> 6), u16(r, 2), u16(r, 4), u16(r, 6)});
        if (!lists.read_now) continue;
        ZEMT_TRY(iw::StreamRef tree, shared_array(s, u32(r, 8), 4, 40, 1));
        if (!tree.read_now || tree.bytes.size() < 40) continue;
        ZEMT_TRY_VOID(own_array(s, u32(tree.bytes, 28), 16, 16, u32(tree.bytes, 24)));
        ZEMT_TRY_VOID(own_array(s, u32(tree.bytes, 36), 2, 2, u32(tree.bytes, 32)));
    }
    ZEMT_TRY(iw::StreamRef tris, shared_array(s, u32(e, 12), 16, 6, surf.tri_count));
    surf.tris = tris.bytes;
    return surf;
}

}  // namespace

// The reader of each of the 43 types; none for the types the game's loader
// refuses itself.
iw::AssetReader<Bo1Game> Bo1Game::reader(std::uint8_t type) {
    switch (type) {
        case 0: return &read_bo1_xmodel_pieces;
        case 1: return &read_bo1_phys_preset;
        case 2: return &read_bo1_phys_constraints;
        case 3: return &read_bo1_destructible_def;
        case 4: return &read_bo1_xanim_parts;
        case 5: return &read_bo1_xmodel;
        case 6: return &read_bo1_material;
        case 7: return &read_bo1_techset;
        case 8: return &read_bo1_image;
        case 9: return &read_bo1_snd_bank;
        case 10: return &read_bo1_snd_patch;
        case 11:
        case 12: return &read_bo1_clip_map;
        case 13: return &read_bo1_com_world;
        case 14:
        case 15: return &read_bo1_game_world;
        case 16: return &read_bo1_map_ents;
        case 17: return &read_bo1_gfxworld;
        case 18: return &read_bo1_light_def;
        case 20: return &read_bo1_font;
        case 21: return &read_bo1_menu_list;
        case 22: return &read_bo1_menu;
        case 23: return &read_bo1_localize;
        case 24: return &read_bo1_weapon;
        case 28: return &read_bo1_fx_effect_def;
        case 29: return &read_bo1_impact_fx;
        case 36: return &read_bo1_raw_file;
        case 37: return &read_bo1_string_table;
        case 39: return &read_bo1_xglobals;
        case 41: return &read_bo1_glasses;
        default: return nullptr;
    }
}

platform::Result<std::uint32_t> read_bo1_xmodel(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {XMODEL_HEADER, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::XModel m;
        m.name = std::string(without_commas(name));
        m.num_bones = u8(rec, 4);
        m.num_root_bones = u8(rec, 5);
        const std::uint64_t bones = m.num_bones, surfaces = u8(rec, 6);
        const std::uint64_t children = m.num_root_bones <= m.num_bones ? bones - m.num_root_bones : 0;

        // Bone names: script string indices, kept whether the array lies here or elsewhere.
        ZEMT_TRY(iw::StreamRef names, shared_array(s, u32(rec, 8), 2, 2, bones));
        const iw::RawRecords indices = iw::raw_array_to_vec(names.bytes, 2);
        m.bone_names.reserve(indices.size());
        for (std::uint64_t k = 0; k < indices.size(); ++k) {
            const std::uint16_t i = indices.get<std::uint16_t>(k);
            m.bone_names.emplace_back(i < s.script_strings.size() ? std::string_view(s.script_strings[i]) : std::string_view());
        }
        ZEMT_TRY_VOID(shared_array(s, u32(rec, 12), 1, 1, children));
        ZEMT_TRY_VOID(shared_array(s, u32(rec, 16), 2, 8, children));
        ZEMT_TRY_VOID(shared_array(s, u32(rec, 20), 4, 4, 4 * children));
        ZEMT_TRY_VOID(shared_array(s, u32(rec, 24), 1, 1, bones));
        ZEMT_TRY(iw::StreamRef mats, shared_array(s, u32(rec, 28), 4, 32, bones));
        m.base_mats = mats.bytes;

        ZEMT_TRY(iw::StreamRef surfs, own_array(s, u32(rec, 32), 4, 68, surfaces));
        const iw::RawRecords surf_records = iw::raw_array_to_vec(surfs.bytes, 68);
        m.surfaces.reserve(surf_records.size());
        for (std::uint64_t i = 0; i < surf_records.size(); ++i) {
            s.enter(indexed("surf", i));
            ZEMT_TRY(raw::ModelSurface surf, read_model_surface(s, surf_records[i], surfs.read_now));
            s.leave();
            m.surfaces.push_back(std::move(surf));
        }

        // Materials are followed only from a list read now and not empty.
        ZEMT_TRY(iw::StreamRef materials, own_array(s, u32(rec, 36), 4, 4, surfaces));
        const iw::RawRecords entries = iw::raw_array_to_vec(materials.bytes, 4);
        m.materials.resize(entries.size());
        if (materials.read_now)
            for (std::uint64_t k = 0; k < entries.size(); ++k) {
                ZEMT_TRY(m.materials[k], iw::read_asset_ref(zone, MATERIAL_TYPE, u32(entries[k], 0), slot_of(s, materials, 4 * k)));
            }

        ZEMT_TRY(iw::StreamRef coll, own_array(s, u32(rec, 172), 4, 44, count(rec, 176)));
        const iw::RawRecords coll_records = iw::raw_array_to_vec(coll.bytes, 44);
        m.coll_surfs.reserve(coll_records.size());
        for (std::uint64_t k = 0; k < coll_records.size(); ++k) {
            const Bytes e = coll_records[k];
            raw::ModelCollSurf c;
            if (coll.read_now) {
                ZEMT_TRY(iw::StreamRef tris, own_array(s, u32(e, 0), 4, 48, count(e, 4)));
                c.tris = tris.bytes;
            }
            c.bounds = floats_at<6>(e, 8);
            c.words = {u32(e, 32), u32(e, 36), u32(e, 40)};
            m.coll_surfs.push_back(c);
        }
        ZEMT_TRY_VOID(own_array(s, u32(rec, 184), 4, 44, bones));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 220), 4, 16, surfaces));
        ZEMT_TRY(m.phys_preset, iw::read_asset_ref(zone, PHYSPRESET_TYPE, u32(rec, 236), std::nullopt));
        ZEMT_TRY_VOID(read_bo1_collmaps(zone, u32(rec, 244), u8(rec, 240)));
        ZEMT_TRY_VOID(iw::read_asset_ref(zone, PHYSCONSTRAINTS_TYPE, u32(rec, 248), std::nullopt));

        m.lods = iw::xmodel_lod_heads(rec.subspan(40, XMODEL_LOD_RECORD * XMODEL_LODS), XMODEL_LOD_RECORD,
                                      std::min<std::size_t>(u16(rec, 216), XMODEL_LODS));
        m.mins = floats_at<3>(rec, 192);
        m.maxs = floats_at<3>(rec, 204);
        m.word180 = u32(rec, 180);
        m.radius = f32_at(rec, 188);
        m.byte228 = u8(rec, 228);
        return Asset(Record(std::move(m)));
    });
}

platform::Status read_bo1_collmaps(Bo1Zone& zone, std::uint32_t pointer, std::uint8_t n) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(iw::StreamRef maps, shared_array(s, pointer, 4, 4, n));
    const iw::RawRecords entries = fresh_records(maps, 4);
    for (std::uint64_t k = 0; k < entries.size(); ++k) {
        ZEMT_TRY(iw::StreamRef list, shared_array(s, u32(entries[k], 0), 4, 12, 1));
        if (!list.read_now || list.bytes.size() < 12) continue;
        ZEMT_TRY(iw::StreamRef geoms, shared_array(s, u32(list.bytes, 4), 16, 68, u32(list.bytes, 0)));
        const iw::RawRecords geometries = fresh_records(geoms, 68);
        for (std::uint64_t g = 0; g < geometries.size(); ++g) {
            ZEMT_TRY(iw::StreamRef brush, own_array(s, u32(geometries[g], 0), 16, 96, 1));
            if (brush.bytes.size() < 96) continue;
            const Bytes b = brush.bytes;
            ZEMT_TRY_VOID(iw::read_brush_sides(s, u32(b, 32), u32(b, 28)));
            ZEMT_TRY_VOID(own_array(s, u32(b, 88), 4, 12, u32(b, 84)));
            ZEMT_TRY_VOID(shared_array(s, u32(b, 92), 16, 20, u32(b, 28)));
        }
    }
    return {};
}

}  // namespace zemt::bake::bo1::zone
