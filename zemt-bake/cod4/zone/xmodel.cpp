// The model record of a Call of Duty 4 zone, walked in the game's order:
// bones, surfaces (blend data, packed vertices in the vertex block, rigid
// runs with their collision trees, triangles in the index block),
// materials, collision surfaces, bone records, the physics preset and the
// physics geometry's brushes.

#include <algorithm>

#include <fmt/format.h>

#include "zemt-bake/cod4/zone/brush.hpp"
#include "zemt-bake/cod4/zone/mod.hpp"

namespace zemt::bake::cod4::zone {

using namespace detail;

namespace {

constexpr iw::RecordType XMODEL{220, 4, "zemt_bake::cod4::zone::raw::XModel"};
constexpr std::uint8_t VERTEX_BLOCK = 7, INDEX_BLOCK = 8;
constexpr std::size_t MODEL_LOD_RECORD = 28, MODEL_LODS = 4;

platform::Result<raw::ModelSurface> read_model_surface(iw::ZoneStream& s, Bytes e, bool read_now) {
    raw::ModelSurface surf;
    surf.vertex_count = u16(e, 2);
    surf.triangle_count = u16(e, 4);
    const iw::fields::BlendCounts blend = iw::fields::blend_counts(e, 16);
    surf.blended = blend.blended;
    if (!read_now) return surf;
    ZEMT_TRY_VOID(s.read_array_pointer(u32(e, 24), true, 2, 2, blend.data_entries(), std::nullopt));
    ZEMT_TRY(iw::StreamRef vertices, s.read_array_pointer(u32(e, 28), true, 16, 32, surf.vertex_count, VERTEX_BLOCK));
    surf.vertices = vertices.bytes;
    ZEMT_TRY(iw::StreamRef runs, s.read_array_pointer(u32(e, 36), true, 4, 12, u32(e, 32), std::nullopt));
    for (std::uint64_t k = 0; k + 12 <= runs.bytes.size(); k += 12) {
        const Bytes r = runs.bytes.subspan(k, 12);
        surf.rigid_runs.push_back({static_cast<std::uint16_t>(u16(r, 0) / 64), u16(r, 2), u16(r, 4), u16(r, 6)});
        if (!runs.read_now) continue;
        ZEMT_TRY(iw::StreamRef tree, s.read_array_pointer(u32(r, 8), true, 4, 40, 1, std::nullopt));
        if (tree.read_now && tree.bytes.size() >= 40) {
            ZEMT_TRY_VOID(s.read_array_pointer(u32(tree.bytes, 28), false, 16, 16, u32(tree.bytes, 24), std::nullopt));
            ZEMT_TRY_VOID(s.read_array_pointer(u32(tree.bytes, 36), false, 2, 2, u32(tree.bytes, 32), std::nullopt));
        }
    }
    ZEMT_TRY(iw::StreamRef triangles, s.read_array_pointer(u32(e, 12), true, 16, 6, surf.triangle_count, INDEX_BLOCK));
    surf.triangles = triangles.bytes;
    return surf;
}

platform::Status read_phys_geoms(iw::ZoneStream& s, std::uint32_t pointer) {
    ZEMT_TRY(iw::StreamRef list, s.read_array_pointer(pointer, true, 4, 44, 1, std::nullopt));
    if (!list.read_now || list.bytes.size() < 44) return {};
    ZEMT_TRY(iw::StreamRef geoms, s.read_array_pointer(u32(list.bytes, 4), true, 4, 68, u32(list.bytes, 0), std::nullopt));
    if (!geoms.read_now) return {};
    for (std::uint64_t k = 0; k + 68 <= geoms.bytes.size(); k += 68) {
        ZEMT_TRY(iw::StreamRef brush, s.read_array_pointer(u32(geoms.bytes, k), false, 4, 80, 1, std::nullopt));
        if (brush.bytes.size() < 80) continue;
        const Bytes b = brush.bytes;
        ZEMT_TRY_VOID(read_brush_sides(s, u32(b, 32), u32(b, 28)));
        ZEMT_TRY_VOID(s.read_array_pointer(u32(b, 48), false, 1, 1, count(b, 72), std::nullopt));
        ZEMT_TRY_VOID(s.read_array_pointer(u32(b, 76), true, 4, 20, u32(b, 28), std::nullopt));
    }
    return {};
}

}  // namespace

platform::Result<std::uint32_t> read_iw3_xmodel(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, XMODEL, "xmodel", [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::XModel m;
        m.name = std::string(name);
        m.bone_count = u8(rec, 4);
        m.root_bone_count = u8(rec, 5);
        const std::uint64_t bones = m.bone_count;
        const std::uint64_t children = m.bone_count > m.root_bone_count ? m.bone_count - m.root_bone_count : 0;
        ZEMT_TRY(iw::StreamRef names, s.read_array_pointer(u32(rec, 8), true, 2, 2, bones, std::nullopt));
        m.bone_names.reserve(names.bytes.size() / 2);
        for (std::uint64_t k = 0; k + 2 <= names.bytes.size(); k += 2) {
            const std::uint16_t index = u16(names.bytes, k);
            m.bone_names.emplace_back(index < s.script_strings.size() ? s.script_strings[index] : std::string_view());
        }
        ZEMT_TRY_VOID(s.read_array_pointer(u32(rec, 12), true, 1, 1, children, std::nullopt));
        ZEMT_TRY_VOID(s.read_array_pointer(u32(rec, 16), true, 2, 8, children, std::nullopt));
        ZEMT_TRY_VOID(s.read_array_pointer(u32(rec, 20), true, 4, 4, 4 * children, std::nullopt));
        ZEMT_TRY_VOID(s.read_array_pointer(u32(rec, 24), true, 1, 1, bones, std::nullopt));
        ZEMT_TRY(iw::StreamRef matrices, s.read_array_pointer(u32(rec, 28), true, 4, 32, bones, std::nullopt));
        m.bone_matrices = matrices.bytes;

        const std::uint64_t surface_count = u8(rec, 6);
        ZEMT_TRY(iw::StreamRef surfaces, s.read_array_pointer(u32(rec, 32), false, 4, 56, surface_count, std::nullopt));
        for (std::uint64_t i = 0; (i + 1) * 56 <= surfaces.bytes.size(); ++i) {
            s.enter(fmt::format("surf[{}]", i));
            ZEMT_TRY(raw::ModelSurface surf, read_model_surface(s, surfaces.bytes.subspan(i * 56, 56), surfaces.read_now));
            s.leave();
            m.surfaces.push_back(std::move(surf));
        }

        ZEMT_TRY(iw::StreamRef materials, s.read_array_pointer(u32(rec, 36), false, 4, 4, surface_count, std::nullopt));
        for (std::uint64_t k = 0; k + 4 <= materials.bytes.size(); k += 4) {
            if (!materials.read_now) {
                m.materials.emplace_back();
                continue;
            }
            ZEMT_TRY(AssetRef ref, iw::read_asset_ref(zone, MATERIAL_TYPE, u32(materials.bytes, k), slot_of(s, materials, k)));
            m.materials.push_back(ref);
        }

        ZEMT_TRY(iw::StreamRef coll, s.read_array_pointer(u32(rec, 152), false, 4, 44, count(rec, 156), std::nullopt));
        for (std::uint64_t k = 0; k + 44 <= coll.bytes.size(); k += 44) {
            const Bytes e = coll.bytes.subspan(k, 44);
            raw::ModelCollisionSurface c;
            if (coll.read_now) {
                ZEMT_TRY(iw::StreamRef tris, s.read_array_pointer(u32(e, 0), false, 4, 48, count(e, 4), std::nullopt));
                c.triangles = tris.bytes;
            }
            c.mins = floats_at<3>(e, 8);
            c.maxs = floats_at<3>(e, 20);
            c.bone_index = field<std::int32_t>(e, 32);
            c.contents = u32(e, 36);
            c.surface_flags = u32(e, 40);
            m.collision_surfaces.push_back(c);
        }
        ZEMT_TRY_VOID(s.read_array_pointer(u32(rec, 164), false, 4, 40, bones, std::nullopt));
        ZEMT_TRY(m.phys_preset, iw::read_asset_ref(zone, PHYSPRESET_TYPE, u32(rec, 212), std::nullopt));
        ZEMT_TRY_VOID(read_phys_geoms(s, u32(rec, 216)));

        m.lods = iw::xmodel_lod_heads(rec.subspan(40, MODEL_LOD_RECORD * MODEL_LODS), MODEL_LOD_RECORD,
                                      std::min<std::size_t>(u16(rec, 196), MODEL_LODS));
        m.contents = u32(rec, 160);
        m.radius = f32_at(rec, 168);
        m.mins = floats_at<3>(rec, 172);
        m.maxs = floats_at<3>(rec, 184);
        m.flags = u8(rec, 208);
        return Asset(Record(std::move(m)));
    });
}

}  // namespace zemt::bake::cod4::zone
