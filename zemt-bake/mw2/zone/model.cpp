// Models and their surfaces. A surfaces asset holds a model's surfaces for
// one level of detail: per surface its blend data, its packed vertices in
// block 6, its rigid vertex lists with their collision trees and its
// triangles in block 7. A model holds its bones, its material handles, up
// to four levels of detail naming surfaces assets, its collision surfaces,
// bone records and physics; it keeps a copy of each level's surfaces, one
// level after the other, so that it is usable without looking them up.

#include <algorithm>

#include <fmt/format.h>

#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2::zone {

using namespace detail;

namespace {

constexpr iw::RecordType XMODEL_SURFS_RECORD{48, 4, "zemt_bake::mw2::zone::raw::XModelSurfs"};
constexpr iw::RecordType XMODEL_RECORD{408, 4, "zemt_bake::mw2::zone::raw::XModel"};
constexpr std::uint8_t VERTEX_BLOCK = 6, TRIANGLE_BLOCK = 7;
constexpr std::size_t MODEL_LODS = 4, MODEL_LOD_AT = 96, MODEL_LOD_SIZE = 56;
constexpr std::uint8_t MODEL_MATERIAL = type_of(iw::Iw4AssetType::Material);
constexpr std::uint8_t MODEL_SURFS = type_of(iw::Iw4AssetType::XModelSurfs);
constexpr std::uint8_t MODEL_PHYSPRESET = type_of(iw::Iw4AssetType::PhysPreset);
constexpr std::uint8_t MODEL_PHYS_COLLMAP = type_of(iw::Iw4AssetType::PhysCollmap);

// The number of blend entries of a surface: c0 + 3 c1 + 5 c2 + 7 c3, a
// negative count taken as 0.
std::uint64_t blend_entries(Bytes surface) {
    std::uint64_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const auto c = field<std::int16_t>(surface, 24 + 2 * k);
        if (c > 0) n += (2 * k + 1) * static_cast<std::uint64_t>(c);
    }
    return n;
}

// What a surface read just now points to, in the stream's order.
platform::Status read_surface_data(iw::ZoneStream& s, Bytes e, raw::ModelSurface& surf) {
    ZEMT_TRY_VOID(follow(s, e, 32, true, 2, 2, blend_entries(e)));
    ZEMT_TRY(iw::StreamRef vertices,
             s.read_array_pointer(ptr(e, 40), true, 16, 32, surf.vertex_count, VERTEX_BLOCK));
    surf.vertices = vertices.bytes;
    ZEMT_TRY(iw::StreamRef lists, follow(s, e, 56, true, 4, 16, field<std::uint32_t>(e, 48)));
    const iw::RawRecords list_records = iw::raw_array_to_vec(lists.bytes, 16);
    surf.rigid_lists.reserve(list_records.size());
    for (std::uint64_t k = 0; k < list_records.size(); ++k) {
        const Bytes list = list_records[k];
        surf.rigid_lists.push_back(field<std::uint64_t>(list, 0));
        if (!lists.read_now) continue;
        ZEMT_TRY(iw::StreamRef tree, follow(s, list, 8, true, 4, 56, 1));
        if (!tree.read_now) continue;
        ZEMT_TRY_VOID(follow(s, tree.bytes, 32, true, 16, 16, field<std::uint32_t>(tree.bytes, 24)));
        ZEMT_TRY_VOID(follow(s, tree.bytes, 48, true, 2, 2, field<std::uint32_t>(tree.bytes, 40)));
    }
    ZEMT_TRY(iw::StreamRef triangles,
             s.read_array_pointer(ptr(e, 16), true, 16, 6, surf.tri_count, TRIANGLE_BLOCK));
    surf.triangles = triangles.bytes;
    return {};
}

// The collision surfaces, each with its triangles when read just now.
platform::Status read_coll_surfs(iw::ZoneStream& s, Bytes rec, raw::XModel& m) {
    ZEMT_TRY(iw::StreamRef arr, follow(s, rec, 328, false, 4, 48, count(rec, 336)));
    const iw::RawRecords records = iw::raw_array_to_vec(arr.bytes, 48);
    m.coll_surfs.reserve(records.size());
    for (std::uint64_t k = 0; k < records.size(); ++k) {
        const Bytes e = records[k];
        raw::ModelCollSurf c;
        if (arr.read_now) {
            ZEMT_TRY(iw::StreamRef tris, follow(s, e, 0, false, 4, 48, count(e, 8)));
            c.tris = tris.bytes;
        }
        bounds_to_box(e, 12, c.mins, c.maxs);
        c.extra_pair = {field<std::int32_t>(e, 36), field<std::int32_t>(e, 40)};
        c.flags = field<std::uint32_t>(e, 44);
        m.coll_surfs.push_back(std::move(c));
    }
    return {};
}

// The LODs' surfaces copied into the model, one LOD after the other; a LOD
// whose surfaces are not a surfaces record of the zone gets none.
void flatten_lod_surfaces(const Mw2Zone& zone, raw::XModel& m) {
    for (raw::ModelLod& lod : m.lods) {
        lod.first_surf = static_cast<std::uint32_t>(m.surfaces.size());
        lod.surf_count = 0;
        const raw::XModelSurfs* surfs = record_at<raw::XModelSurfs>(zone, lod.surfs);
        if (!surfs) continue;
        m.surfaces.insert(m.surfaces.end(), surfs->surfaces.begin(), surfs->surfaces.end());
        lod.surf_count = static_cast<std::uint16_t>(surfs->surfaces.size());
    }
}

}  // namespace

platform::Result<std::uint32_t> read_xmodel_surfs(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, XMODEL_SURFS_RECORD, "xmodelsurfs", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::XModelSurfs out;
        out.name = std::string(name);
        ZEMT_TRY(iw::StreamRef arr, follow(s, rec, 8, false, 4, 88, field<std::uint16_t>(rec, 16)));
        const iw::RawRecords records = iw::raw_array_to_vec(arr.bytes, 88);
        out.surfaces.reserve(records.size());
        for (std::uint64_t i = 0; i < records.size(); ++i) {
            const Bytes e = records[i];
            s.enter(fmt::format("surf[{}]", i));
            raw::ModelSurface surf;
            surf.vertex_count = field<std::uint16_t>(e, 2);
            surf.tri_count = field<std::uint16_t>(e, 4);
            surf.has_blend = blend_entries(e) != 0;
            if (arr.read_now) ZEMT_TRY_VOID(read_surface_data(s, e, surf));
            out.surfaces.push_back(std::move(surf));
            s.leave();
        }
        return Asset(Record(std::move(out)));
    });
}

platform::Result<std::uint32_t> read_xmodel(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, XMODEL_RECORD, "xmodel", 0,
                       [&](Bytes rec, std::uint64_t at, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::XModel m;
        m.name = std::string(name);
        m.num_bones = field<std::uint8_t>(rec, 8);
        m.num_root_bones = field<std::uint8_t>(rec, 9);
        const std::uint64_t bones = m.num_bones;
        const std::uint64_t children = m.num_bones > m.num_root_bones ? m.num_bones - m.num_root_bones : 0;

        ZEMT_TRY(iw::StreamRef names, follow(s, rec, 40, true, 2, 2, bones));
        const iw::RawRecords indices = iw::raw_array_to_vec(names.bytes, 2);
        m.bone_names.reserve(indices.size());
        for (std::uint64_t k = 0; k < indices.size(); ++k) {
            const std::uint16_t i = indices.get<std::uint16_t>(k);
            m.bone_names.emplace_back(i < s.script_strings.size() ? s.script_strings[i] : std::string());
        }
        ZEMT_TRY_VOID(follow(s, rec, 48, true, 1, 1, children));
        ZEMT_TRY_VOID(follow(s, rec, 56, true, 2, 8, children));
        ZEMT_TRY_VOID(follow(s, rec, 64, true, 4, 12, children));
        ZEMT_TRY_VOID(follow(s, rec, 72, true, 1, 1, bones));
        ZEMT_TRY(iw::StreamRef base_mats, follow(s, rec, 80, true, 4, 32, bones));
        m.base_mats = base_mats.bytes;

        ZEMT_TRY(iw::StreamRef handles, follow(s, rec, 88, false, 4, 8, field<std::uint8_t>(rec, 10)));
        const iw::RawRecords handle_records = iw::raw_array_to_vec(handles.bytes, 8);
        m.materials.reserve(handle_records.size());
        for (std::uint64_t k = 0; k < handle_records.size(); ++k) {
            AssetRef material;
            if (handles.read_now) {
                ZEMT_TRY(material, iw::read_asset_ref(zone, MODEL_MATERIAL, ptr(handle_records[k], 0),
                                                      slot_of(s, handles, 8 * k)));
            }
            m.materials.push_back(material);
        }

        const std::size_t lods = std::min<std::size_t>(field<std::uint8_t>(rec, 321), MODEL_LODS);
        for (std::size_t i = 0; i < lods; ++i) {
            const std::size_t lod_at = MODEL_LOD_AT + MODEL_LOD_SIZE * i;
            raw::ModelLod lod;
            lod.dist = field<float>(rec, lod_at);
            ZEMT_TRY(lod.surfs, iw::read_asset_ref(zone, MODEL_SURFS, ptr(rec, lod_at + 8), at + lod_at + 8));
            m.lods.push_back(lod);
        }

        ZEMT_TRY_VOID(read_coll_surfs(s, rec, m));
        ZEMT_TRY_VOID(follow(s, rec, 344, false, 4, 28, bones));
        ZEMT_TRY(m.phys_preset, iw::read_asset_ref(zone, MODEL_PHYSPRESET, ptr(rec, 392), at + 392));
        ZEMT_TRY_VOID(iw::read_asset_ref(zone, MODEL_PHYS_COLLMAP, ptr(rec, 400), at + 400));

        m.extra_byte = field<std::uint8_t>(rec, 323);
        m.flags = field<std::uint32_t>(rec, 340);
        m.extent = field<float>(rec, 352);
        bounds_to_box(rec, 356, m.mins, m.maxs);
        flatten_lod_surfaces(zone, m);
        return Asset(Record(std::move(m)));
    });
}

}  // namespace zemt::bake::mw2::zone
