// Effects, impact effect tables, physics presets, physics collision maps and
// animations: walked whole in the game's order so that the assets behind
// them start at the right byte (effects also read the materials, models and
// light definitions they draw with); each keeps only its name.

#include <fmt/format.h>

#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2::zone {

using namespace detail;

namespace {

constexpr iw::RecordType FX_EFFECT_DEF_RECORD{40, 4, "zemt_bake::mw2::zone::raw::FxEffectDef"};
constexpr iw::RecordType FX_IMPACT_TABLE_RECORD{16, 4, "zemt_bake::mw2::zone::raw::FxImpactTable"};
constexpr iw::RecordType PHYS_PRESET_RECORD{56, 4, "zemt_bake::mw2::zone::raw::PhysPreset"};
constexpr iw::RecordType PHYS_COLLMAP_RECORD{88, 4, "zemt_bake::mw2::zone::raw::PhysCollmap"};
constexpr iw::RecordType XANIM_PARTS_RECORD{136, 4, "zemt_bake::mw2::zone::raw::XAnimParts"};
constexpr std::uint8_t FX_MATERIAL = type_of(iw::Iw4AssetType::Material);
constexpr std::uint8_t FX_XMODEL = type_of(iw::Iw4AssetType::XModel);
constexpr std::uint8_t FX_LIGHTDEF = type_of(iw::Iw4AssetType::LightDef);
constexpr std::uint8_t FX_EFFECT = type_of(iw::Iw4AssetType::Fx);
constexpr std::uint64_t ELEM_SIZE = 288;
constexpr std::uint8_t ELEM_TRAIL = 3, ELEM_SPARK_FOUNTAIN = 6, ELEM_DECAL = 11;
constexpr std::uint64_t IMPACT_ENTRIES = 15, IMPACT_ENTRY_SIZE = 280;

// One visual of an element, by the element's type: a material, a model, a
// light definition, a name, or nothing.
platform::Status resolve_fx_visual(Mw2Zone& zone, std::uint8_t elem_type, std::uint64_t pointer,
                                   std::optional<std::uint64_t> slot) {
    if (elem_type <= 6) return ignore_value(iw::read_asset_ref(zone, FX_MATERIAL, pointer, slot));
    if (elem_type == 7) return ignore_value(iw::read_asset_ref(zone, FX_XMODEL, pointer, slot));
    if (elem_type == 8 || elem_type == 9) return ignore_value(iw::read_asset_ref(zone, FX_LIGHTDEF, pointer, slot));
    if (elem_type == 10 || elem_type == 12) return ignore_value(zone.stream.read_string_pointer(pointer));
    return {};
}

// An element definition read just now at zone position `at`.
platform::Status read_fx_elem(Mw2Zone& zone, Bytes e, std::uint64_t at) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY_VOID(follow(s, e, 184, false, 4, 96, std::uint64_t{field<std::uint8_t>(e, 178)} + 1));
    ZEMT_TRY_VOID(follow(s, e, 192, false, 4, 48, std::uint64_t{field<std::uint8_t>(e, 179)} + 1));
    const std::uint8_t elem_type = field<std::uint8_t>(e, 176), visuals = field<std::uint8_t>(e, 177);
    if (elem_type == ELEM_DECAL) {
        // Decals: pairs of materials.
        ZEMT_TRY(iw::StreamRef arr, follow(s, e, 200, false, 4, 16, visuals));
        const iw::RawRecords pairs = fresh_elements(arr, 16);
        for (std::uint64_t k = 0; k < pairs.size(); ++k)
            for (std::size_t m : {0, 8})
                ZEMT_TRY_VOID(iw::read_asset_ref(zone, FX_MATERIAL, ptr(pairs[k], m), slot_of(s, arr, 16 * k + m)));
    } else if (visuals < 2) {
        ZEMT_TRY_VOID(resolve_fx_visual(zone, elem_type, ptr(e, 200), at + 200));
    } else {
        ZEMT_TRY(iw::StreamRef arr, follow(s, e, 200, false, 4, 8, visuals));
        const iw::RawRecords pointers = fresh_elements(arr, 8);
        for (std::uint64_t k = 0; k < pointers.size(); ++k)
            ZEMT_TRY_VOID(resolve_fx_visual(zone, elem_type, ptr(pointers[k], 0), slot_of(s, arr, 8 * k)));
    }
    for (std::size_t o : {232, 240, 248}) ZEMT_TRY_VOID(skip_string(s, e, o));
    if (elem_type == ELEM_SPARK_FOUNTAIN) return ignore_value(follow(s, e, 272, false, 4, 52, 1));
    if (elem_type == ELEM_TRAIL) {
        ZEMT_TRY(iw::StreamRef trail, follow(s, e, 272, false, 4, 48, 1));
        if (!trail.read_now || trail.bytes.empty()) return {};
        ZEMT_TRY_VOID(follow(s, trail.bytes, 24, false, 4, 20, count(trail.bytes, 20)));
        ZEMT_TRY_VOID(follow(s, trail.bytes, 40, false, 2, 2, count(trail.bytes, 32)));
    }
    return {};
}

// One piece of an animation's delta part, read inline (no alias slot for
// an insert); only its first read is aligned. A translation piece's frames
// are 3 bytes when small, else 6; a rotation piece's are `frame_size`.
platform::Status read_delta_piece(iw::ZoneStream& s, std::uint64_t pointer, bool translation, std::uint64_t frame_size,
                                  std::uint64_t index_width) {
    ZEMT_TRY(bool present, iw::fields::delta_part_inline(s, pointer));
    if (!present) return {};
    s.align_block(4);
    ZEMT_TRY(Bytes head, s.read_stream_bytes(8));
    const std::uint16_t size = field<std::uint16_t>(head, 0);
    if (size == 0) return ignore_value(s.read_stream_bytes(translation ? 12 : frame_size));
    const std::uint64_t frames = std::uint64_t{size} + 1;
    ZEMT_TRY(Bytes data, s.read_stream_bytes(translation ? 32 : 8));
    ZEMT_TRY_VOID(s.read_stream_bytes(frames * index_width));
    const std::uint64_t frames_pointer = ptr(data, translation ? 24 : 0);
    const bool small = translation && field<std::uint8_t>(head, 2) != 0;
    const std::uint64_t element = translation ? (small ? 3 : 6) : frame_size;
    return ignore_value(s.read_array_pointer(frames_pointer, false, small ? 1 : 4, element, frames, std::nullopt));
}

}  // namespace

platform::Result<std::uint32_t> read_mw2_fx_effect_def(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, FX_EFFECT_DEF_RECORD, "fx", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        const std::uint64_t elems = count(rec, 24) + count(rec, 28) + count(rec, 20);
        ZEMT_TRY(iw::StreamRef arr, follow(s, rec, 32, false, 4, ELEM_SIZE, elems));
        const iw::RawRecords records = fresh_elements(arr, ELEM_SIZE);
        for (std::uint64_t i = 0; i < records.size(); ++i) {
            s.enter(fmt::format("elem[{}]", i));
            ZEMT_TRY_VOID(read_fx_elem(zone, records[i], position_of(s, arr.bytes) + ELEM_SIZE * i));
            s.leave();
        }
        return named_asset(type, name);
    });
}

platform::Result<std::uint32_t> read_mw2_fx_impact_table(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, FX_IMPACT_TABLE_RECORD, "impactfx", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        ZEMT_TRY(iw::StreamRef table, follow(s, rec, 8, false, 4, IMPACT_ENTRY_SIZE, IMPACT_ENTRIES));
        const iw::RawRecords pointers = fresh_elements(table, 8);
        for (std::uint64_t k = 0; k < pointers.size(); ++k)
            ZEMT_TRY_VOID(iw::read_asset_ref(zone, FX_EFFECT, ptr(pointers[k], 0), slot_of(s, table, 8 * k)));
        return named_asset(type, name);
    });
}

platform::Result<std::uint32_t> read_mw2_phys_preset(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, PHYS_PRESET_RECORD, "", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        ZEMT_TRY_VOID(skip_string(zone.stream, rec, 32));
        return named_asset(type, name);
    });
}

platform::Result<std::uint32_t> read_mw2_phys_collmap(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, PHYS_COLLMAP_RECORD, "physcollmap", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        ZEMT_TRY(iw::StreamRef geoms, follow(s, rec, 16, false, 4, 72, field<std::uint32_t>(rec, 8)));
        const iw::RawRecords geom_records = fresh_elements(geoms, 72);
        for (std::uint64_t g = 0; g < geom_records.size(); ++g) {
            ZEMT_TRY(iw::StreamRef wrapper, follow(s, geom_records[g], 0, false, 4, 88, 1));
            if (!wrapper.read_now || wrapper.bytes.empty()) continue;
            const Bytes b = wrapper.bytes;
            const std::uint64_t sides = field<std::uint16_t>(b, 24);
            ZEMT_TRY(iw::StreamRef side_array, follow(s, b, 32, false, 4, 16, sides));
            const iw::RawRecords side_records = fresh_elements(side_array, 16);
            for (std::uint64_t k = 0; k < side_records.size(); ++k)
                ZEMT_TRY_VOID(follow(s, side_records[k], 0, true, 4, 20, 1));
            ZEMT_TRY_VOID(follow(s, b, 40, false, 1, 1, count(b, 72)));
            ZEMT_TRY_VOID(follow(s, b, 80, true, 4, 20, sides));
        }
        return named_asset(type, name);
    });
}

platform::Result<std::uint32_t> read_mw2_xanim_parts(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, XANIM_PARTS_RECORD, "xanim", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        const std::uint64_t index_width = field<std::uint16_t>(rec, 18) < 256 ? 1 : 2;
        ZEMT_TRY_VOID(follow(s, rec, 56, false, 2, 2, field<std::uint8_t>(rec, 30)));
        ZEMT_TRY_VOID(follow(s, rec, 120, false, 4, 8, field<std::uint8_t>(rec, 31)));
        ZEMT_TRY(iw::StreamRef delta, follow(s, rec, 128, false, 4, 24, 1));
        if (delta.read_now && !delta.bytes.empty()) {
            ZEMT_TRY_VOID(read_delta_piece(s, ptr(delta.bytes, 0), true, 0, index_width));
            ZEMT_TRY_VOID(read_delta_piece(s, ptr(delta.bytes, 8), false, 4, index_width));
            ZEMT_TRY_VOID(read_delta_piece(s, ptr(delta.bytes, 16), false, 8, index_width));
        }
        ZEMT_TRY_VOID(follow(s, rec, 64, false, 1, 1, field<std::uint16_t>(rec, 8)));
        ZEMT_TRY_VOID(follow(s, rec, 72, false, 2, 2, field<std::uint16_t>(rec, 10)));
        ZEMT_TRY_VOID(follow(s, rec, 80, false, 4, 4, field<std::uint16_t>(rec, 12)));
        ZEMT_TRY_VOID(follow(s, rec, 88, false, 2, 2, field<std::uint32_t>(rec, 36)));
        ZEMT_TRY_VOID(follow(s, rec, 96, false, 1, 1, field<std::uint16_t>(rec, 14)));
        ZEMT_TRY_VOID(follow(s, rec, 104, false, 4, 4, field<std::uint16_t>(rec, 16)));
        ZEMT_TRY_VOID(follow(s, rec, 112, false, index_width, index_width, field<std::uint32_t>(rec, 40)));
        return named_asset(type, name);
    });
}

}  // namespace zemt::bake::mw2::zone
