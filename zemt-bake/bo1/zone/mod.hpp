#pragma once
// The records of a Black Ops zone and the game type through which the IW
// zone loader reads them: the record variant its readers produce and the
// table of readers by asset type. Each reader takes its asset's header in
// the temp block, follows every pointer of it in the order the zone stores
// what they point to (whether or not anything is kept, so the stream stays
// in step) and adds the asset. Stored records own their names (leading
// commas removed), borrow bulk bytes from the zone and name other assets by
// their index in the zone's list; the types the bake does not use keep only
// their names and types (`iw::NamedAsset`).

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/bo1/zone/map_records.hpp"
#include "zemt-bake/iw/record_fields.hpp"
#include "zemt-bake/iw/zone.hpp"

namespace zemt::bake::bo1::zone {

using iw::Bytes;

namespace raw {

struct GfxImage {
    std::string name;
    std::optional<Bytes> data;  // the load definition's pixels, a view of the zone; none without one
    std::uint8_t head_byte_1 = 0;
    std::uint32_t head_code = 0;  // the load definition head's u32 at +4
    std::uint16_t width = 0, height = 0, depth = 0;
    bool header_flag_7 = false, header_flag_10 = false;
    std::uint8_t header_byte_4 = 0, header_byte_5 = 0, header_byte_6 = 0;
    std::uint8_t head_byte_0 = 0;
};

// One 220-byte primary light of the world.
struct ZonePrimaryLight {
    std::optional<std::string> def_name;
    std::array<float, 3> colour{}, direction{}, origin{};
    float radius = 0;
    std::array<float, 2> spot_values{};
    std::uint8_t light_type = 0;  // 2: the sun
    std::uint8_t byte_at_2 = 0;
    bool operator==(const ZonePrimaryLight&) const = default;
};

struct ComWorld {
    std::string name;
    std::vector<ZonePrimaryLight> primary_lights;
    bool operator==(const ComWorld&) const = default;
};

// The map's entity text: a view of the zone before its first zero byte, valid UTF-8.
struct MapEnts {
    std::string name;
    std::string_view entity_text;
};

struct RawFile {
    std::string name;
    Bytes contents;  // without the terminating byte the zone stores
};

struct MaterialTexture {
    std::optional<std::uint32_t> image;  // a water entry's is its water record's image
    std::uint32_t name_hash = 0;
    std::array<std::uint8_t, 4> info{};  // the last byte is the semantic; 11 marks water
    bool operator==(const MaterialTexture&) const = default;
};

struct MaterialConstant {
    std::string name;  // at most 12 bytes of the zone, invalid UTF-8 replaced
    std::array<float, 4> literal{};
    bool operator==(const MaterialConstant&) const = default;
};

// The technique slot the material classification looks up first for a pass type other than 0.
inline constexpr std::uint64_t BO1_TECHNIQUE_SLOT = 10;
inline constexpr std::size_t BO1_TECHNIQUE_SLOTS = 130;

struct Material {
    std::string name;
    std::vector<MaterialTexture> textures;
    std::vector<MaterialConstant> constants;
    std::vector<std::array<std::uint32_t, 2>> state_bits;
    std::array<std::uint8_t, BO1_TECHNIQUE_SLOTS> state_bits_entry{};
    std::optional<std::string> techset_name;  // the name the asset list holds for `techset`
    std::optional<std::uint32_t> techset;
    std::uint64_t technique_slot = BO1_TECHNIQUE_SLOT;
    std::uint32_t word24 = 0;
    std::uint8_t byte4 = 0, byte9 = 0, byte173 = 0, byte174 = 0;
    bool operator==(const Material&) const = default;
};

struct ShaderProgram {
    std::string name;
    Bytes program;  // program size x 4 bytes of the zone
};

struct TechniquePass {
    std::vector<std::uint64_t> args;  // each 8-byte argument whole: kind in bits 0-15, value in bits 32-63
    std::optional<ShaderProgram> vertex_shader, pixel_shader;
};

struct Technique {
    std::string name;
    std::vector<TechniquePass> passes;
    std::uint64_t slot = 0;
};

struct MaterialTechniqueSet {
    std::string name;
    std::vector<Technique> techniques;  // those read inline in this set, in slot order
    std::uint8_t byte4 = 0;
};

}  // namespace raw

// The stored records, in their tag order.
using Record = std::variant<raw::MaterialTechniqueSet, raw::Material, raw::GfxImage, raw::XModel, raw::ComWorld,
                            raw::GfxWorld, raw::ClipMap, raw::MapEnts, raw::RawFile>;

struct Bo1Game : iw::T5ZoneGame {
    using Record = zone::Record;
    // The reader of a type; none for the types without one.
    static iw::AssetReader<Bo1Game> reader(std::uint8_t type);
};

using Bo1Zone = iw::Zone<Bo1Game>;
using Asset = Bo1Zone::Asset;

// The name of any asset of the zone's list (a placeholder's, a kept name, a record's).
std::string_view asset_name(const Asset& asset);

// ---- the readers, each called by the loader with the temp block current ----

// misc.cpp
platform::Result<std::uint32_t> read_bo1_xmodel_pieces(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_phys_preset(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_phys_constraints(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_destructible_def(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_xanim_parts(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_image(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_snd_bank(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_snd_patch(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_com_world(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_game_world(Bo1Zone& zone, std::uint8_t type);  // type 14 or 15
platform::Result<std::uint32_t> read_bo1_map_ents(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_light_def(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_font(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_localize(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_fx_effect_def(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_impact_fx(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_raw_file(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_string_table(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_xglobals(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_glasses(Bo1Zone& zone, std::uint8_t type);
// material.cpp
platform::Result<std::uint32_t> read_bo1_material(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_techset(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::optional<raw::ShaderProgram>> read_bo1_shader(Bo1Zone& zone, std::uint32_t pointer);
// menu.cpp
platform::Result<std::uint32_t> read_bo1_menu_list(Bo1Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_bo1_menu(Bo1Zone& zone, std::uint8_t type);
// weapon.cpp
platform::Result<std::uint32_t> read_bo1_weapon(Bo1Zone& zone, std::uint8_t type);
// mod.cpp: the model, and the brushes of its collision maps (`count` maps behind `pointer`), walked.
platform::Result<std::uint32_t> read_bo1_xmodel(Bo1Zone& zone, std::uint8_t type);
platform::Status read_bo1_collmaps(Bo1Zone& zone, std::uint32_t pointer, std::uint8_t count);
// gfxworld.cpp
platform::Result<std::uint32_t> read_bo1_gfxworld(Bo1Zone& zone, std::uint8_t type);
// clipmap.cpp: the collision map (type 11 or 12, which it is added under).
platform::Result<std::uint32_t> read_bo1_clip_map(Bo1Zone& zone, std::uint8_t type);
// The sides of a 96-byte brush record: inline ones appended to `sides`;
// through an offset pointer, the index of the side of the map's side array
// (at stream position `side_base`) it lands on, else the sides read in
// place and appended (`read_in_place` counts those, bounded by the zone's
// size); then the brush's vertices, walked. Returns the brush's first side.
platform::Result<std::uint64_t> read_bo1_brush_geometry(Bo1Zone& zone, Bytes brush,
                                                        std::optional<std::uint64_t> side_base,
                                                        std::vector<raw::ClipSide>& sides,
                                                        std::uint64_t& read_in_place);
// misc.cpp: a 12-byte model pieces record read inline: its name, its pieces and their models.
platform::Status read_bo1_model_pieces(Bo1Zone& zone, Bytes rec);

// ---- what the reader units share ----
namespace detail {

using namespace iw::fields;

inline constexpr std::uint8_t PHYSPRESET_TYPE = 1, PHYSCONSTRAINTS_TYPE = 2,
                              XMODEL_TYPE = 5, MATERIAL_TYPE = 6, TECHSET_TYPE = 7, IMAGE_TYPE = 8, MAPENTS_TYPE = 16,
                              LIGHTDEF_TYPE = 18, MENU_TYPE = 22, FX_TYPE = 28;

// The record type of a header read at alignment 4.
constexpr iw::RecordType header(std::uint64_t size, std::string_view name) { return {size, 4, name}; }

// N 32-bit words of a record from `offset`, carried as stored.
template <std::size_t N>
std::array<std::uint32_t, N> words_at(Bytes rec, std::size_t offset) {
    std::array<std::uint32_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = u32(rec, offset + 4 * i);
    return out;
}

// An array the game never shares (an offset pointer to it is refused), and one it may share.
inline platform::Result<iw::StreamRef> own_array(iw::ZoneStream& s, std::uint32_t pointer, std::uint64_t alignment,
                                                 std::uint64_t size, std::uint64_t n) {
    return s.read_array_pointer(pointer, false, alignment, size, n, std::nullopt);
}
inline platform::Result<iw::StreamRef> shared_array(iw::ZoneStream& s, std::uint32_t pointer,
                                                    std::uint64_t alignment, std::uint64_t size, std::uint64_t n) {
    return s.read_array_pointer(pointer, true, alignment, size, n, std::nullopt);
}

// The records of an array read just now (the pointers inside them follow in
// the stream); none for an array that lies elsewhere or in runtime space.
inline iw::RawRecords fresh_records(const iw::StreamRef& ref, std::uint64_t size) {
    return ref.read_now ? iw::raw_array_to_vec(ref.bytes, size) : iw::RawRecords{};
}

inline Asset named(std::uint8_t type, std::string_view name) {
    return Asset(iw::NamedAsset{type, std::string(without_commas(name))});
}

// The path element "<label>[<k>]", built without a format parse: zones hold
// many thousands of items and elements.
inline std::string indexed(std::string_view label, std::uint64_t k) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, k).ptr;
    std::string out;
    out.reserve(label.size() + static_cast<std::size_t>(end - digits) + 2);
    out.append(label).append(1, '[').append(digits, end).append(1, ']');
    return out;
}
// The path element "<type name> <name>".
inline std::string labelled(std::string_view label, std::string_view name) {
    std::string out;
    out.reserve(label.size() + name.size() + 1);
    out.append(label).append(1, ' ').append(name);
    return out;
}

// How a reader takes its header and names its asset.
struct Frame {
    iw::RecordType header;        // size, alignment and the name the messages give it
    bool path = false;            // enter "<type name> <name>" for what the header points to
    bool lenient = false;         // a short header reads as zeros rather than failing
    std::size_t name_offset = 0;  // of the name pointer
};

// The frame most readers share: the header read at its alignment in the
// current block, block 4 pushed, the name, the path entered when asked, the
// body, then the asset added under the name as read. `body` gets (the
// header's bytes, the name) and gives the asset.
template <class Body>
platform::Result<std::uint32_t> read_framed(Bo1Zone& zone, std::uint8_t type, const Frame& frame, Body&& body) {
    iw::ZoneStream& s = zone.stream;
    Bytes rec;
    if (frame.lenient) {
        s.align_block(frame.header.alignment);
        ZEMT_TRY(rec, s.read_stream_bytes(frame.header.size));
    } else {
        ZEMT_TRY(rec, s.read_struct(frame.header));
    }
    s.push_block(4);
    ZEMT_TRY(std::string_view name, iw::read_asset_name(zone, type, u32(rec, frame.name_offset)));
    if (frame.path) s.enter(labelled(Bo1Game::type_name(type), name));
    ZEMT_TRY(Asset asset, body(rec, name));
    if (frame.path) s.leave();
    s.pop_block();
    return iw::add_zone_asset(zone, type, name, std::move(asset));
}

// A nested asset reference in a record's field; registered at the field's
// position when the record's bytes hold it.
inline platform::Result<std::optional<std::uint32_t>> read_ref(Bo1Zone& zone, std::uint8_t type, Bytes rec,
                                                               std::size_t offset) {
    return iw::read_asset_ref(zone, type, u32(rec, offset), field_slot(zone.stream, rec, offset));
}
inline platform::Status walk_ref(Bo1Zone& zone, std::uint8_t type, Bytes rec, std::size_t offset) {
    return ignore_value(read_ref(zone, type, rec, offset));
}
// The asset reference at `offset` of record `k` (of `size` bytes) of an
// array; registered at the field when the array was read now.
inline platform::Result<std::optional<std::uint32_t>> array_ref(Bo1Zone& zone, std::uint8_t type,
                                                                const iw::StreamRef& arr, std::uint64_t k,
                                                                std::uint64_t size, std::size_t offset) {
    return iw::read_asset_ref(zone, type, u32(arr.bytes, k * size + offset), slot_of(zone.stream, arr, k * size + offset));
}

// One 168-byte constraint of a physics constraints asset or a collision
// map: two strings and a material, registered at `slot` when given.
platform::Status walk_constraint(Bo1Zone& zone, Bytes constraint, std::optional<std::uint64_t> slot);

// The u32 the zone holds at a stream position.
inline platform::Result<std::uint32_t> read_zone_u32(Bo1Zone& zone, std::uint64_t position) {
    ZEMT_TRY(Bytes b, zone.stream.zone_slice(position, 4));
    return u32(b, 0);
}

}  // namespace detail

}  // namespace zemt::bake::bo1::zone
