#pragma once
// The records of a Call of Duty 4 zone and the game type through which the
// IW zone loader reads them: the record variant its readers produce and the
// table of readers by asset type. Each reader reads one fixed record from
// the stream, follows its pointers in the order the zone stores what they
// point to, and adds the asset; records keep views of the zone's bytes where
// they keep bulk data. Types the bake does not use are walked completely and
// keep only their names (as `NamedAsset`).

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/cod4/zone/map_records.hpp"
#include "zemt-bake/iw/record_fields.hpp"
#include "zemt-bake/iw/zone.hpp"

namespace zemt::bake::cod4::zone {

using iw::Bytes;

namespace raw {

struct GfxImage {
    std::string name;
    Bytes data;  // the pixels, a view of the zone's bytes; empty when none
    std::uint8_t load_byte_0 = 0, load_byte_1 = 0;
    std::uint32_t format = 0;
    std::uint16_t width = 0, height = 0, depth = 0;
    std::uint8_t kind_byte = 0, byte_11 = 0, byte_30 = 0;
    bool flag_10 = false, flag_31 = false;
};

struct RawFile {
    std::string name;
    Bytes contents;  // without the terminating byte the zone stores
};

struct ComWorldLight {
    std::uint8_t kind = 0, byte_2 = 0;
    std::array<float, 3> colour{}, direction{}, origin{};
    float radius = 0, outer_cos = 0, inner_cos = 0;
    std::optional<std::string> name;
};

struct ComWorld {
    std::string name;
    std::vector<ComWorldLight> lights;
};

struct MaterialTexture {
    std::optional<std::uint32_t> image;  // asset index; a water texture's is its water record's image
    std::uint32_t word_0 = 0;
    std::uint8_t byte_4 = 0, byte_5 = 0, byte_6 = 0;
    std::uint8_t kind = 0;  // 2 colour, 5 normal, 8 specular, 11 water
};

struct MaterialConstant {
    std::string name;  // at most 12 characters
    std::array<float, 4> value{};
};

// The technique slot whose state a lit Call of Duty 4 material draws with.
inline constexpr std::uint8_t COD4_LIT_TECHNIQUE_SLOT = 7;

struct Material {
    std::string name;
    std::optional<std::uint32_t> technique_set;
    std::optional<std::string> technique_set_name;
    std::vector<MaterialTexture> textures;
    std::vector<MaterialConstant> constants;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> state_bits;
    std::array<std::uint8_t, 34> state_bits_entry{};
    std::uint32_t surface_type_bits = 0;
    std::uint8_t game_flags = 0, sort_key = 0, byte_61 = 0, camera_region = 0;
    std::uint8_t lit_technique_slot = COD4_LIT_TECHNIQUE_SLOT;
};

struct ShaderProgram {
    std::string name;
    std::vector<std::uint32_t> program;
};

struct PassArgument {
    std::uint16_t kind = 0, destination = 0;
    std::uint32_t value = 0;
};

struct TechniquePass {
    std::optional<ShaderProgram> vertex_shader, pixel_shader;
    std::vector<PassArgument> arguments;
};

struct Technique {
    std::string name;
    std::uint8_t slot = 0;
    std::vector<TechniquePass> passes;
};

struct MaterialTechniqueSet {
    std::string name;
    std::uint8_t header_byte_4 = 0;
    std::vector<Technique> techniques;  // those read inline in this set
};

// The map's entity text: a view of the zone's bytes before their first zero, valid UTF-8.
struct MapEnts {
    std::string name;
    std::string_view entity_text;
};

}  // namespace raw

using Record = std::variant<raw::GfxImage, raw::RawFile, raw::ComWorld, raw::Material, raw::MaterialTechniqueSet,
                            raw::MapEnts, raw::GfxWorld, raw::ClipMap, raw::XModel>;

struct Iw3Game : iw::Iw3ZoneGame {
    using Record = zone::Record;
    static iw::AssetReader<Iw3Game> reader(std::uint8_t type);
};

using Cod4Zone = iw::Zone<Iw3Game>;
using Asset = Cod4Zone::Asset;

// ---- the readers, each called by the loader with the temp block current ----

platform::Result<std::uint32_t> read_cod4_fx(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_cod4_impact_table(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_cod4_image(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_cod4_rawfile(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_cod4_physpreset(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_cod4_xmodel_pieces(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_cod4_comworld(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_cod4_material(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_cod4_techset(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_iw3_mapents(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_iw3_lightdef(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_iw3_gameworld_mp(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_iw3_gfxworld(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_iw3_clipmap(Cod4Zone& zone, std::uint8_t type);  // type 10 or 11
platform::Result<std::uint32_t> read_iw3_xmodel(Cod4Zone& zone, std::uint8_t type);
platform::Result<std::optional<raw::ShaderProgram>> read_cod4_shader(iw::ZoneStream& s, std::uint32_t pointer);

// The name of any asset of the zone's list (a placeholder's, a kept name, a record's).
std::string_view asset_name(const Asset& asset);

// ---- helpers the reader units share ----
namespace detail {

// The fields and slots of a record's bytes (iw/record_fields.hpp).
using iw::fields::count;
using iw::fields::f32_at;
using iw::fields::field;
using iw::fields::field_slot;
using iw::fields::floats_at;
using iw::fields::ignore_value;
using iw::fields::position_of;
using iw::fields::read_string;
using iw::fields::slot_of;
using iw::fields::u16;
using iw::fields::u32;
using iw::fields::u8;
using iw::fields::without_commas;

inline constexpr std::uint8_t PHYSPRESET_TYPE = 1, XMODEL_TYPE = 3, MAPENTS_TYPE = 15, LIGHTDEF_TYPE = 17, MATERIAL_TYPE = 4, TECHSET_TYPE = 5, IMAGE_TYPE = 6, SOUND_TYPE = 7,
                              CURVE_TYPE = 8, LOADED_SOUND_TYPE = 9, MENU_TYPE = 21, FX_TYPE = 25;
using iw::fields::INLINE;
using iw::fields::INSERT;

// The frame every asset reader shares: the fixed record (read at alignment
// 4, short reads refused by name), block 4 pushed, the name, the path label
// entered when given, the body, then the asset added under its full name.
// `body` gets (record bytes, record position, name without commas) and
// gives the asset. The name pointer is the record's first field but for
// images.
template <class Body>
platform::Result<std::uint32_t> read_framed(Cod4Zone& zone, std::uint8_t type, const iw::RecordType& record,
                                            std::string_view label, Body&& body, std::size_t name_offset = 0) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(Bytes rec, s.read_struct(record));
    const std::uint64_t at = position_of(s, rec);
    s.push_block(4);
    ZEMT_TRY(std::string_view name, iw::read_asset_name(zone, type, u32(rec, name_offset)));
    if (!label.empty()) s.enter(std::string(label) + " " + std::string(name));
    ZEMT_TRY(Asset asset, body(rec, at, without_commas(name)));
    if (!label.empty()) s.leave();
    s.pop_block();
    return iw::add_zone_asset(zone, type, name, std::move(asset));
}

// The pieces of a model-pieces record (`rec`, 12 bytes read just now):
// each piece's model followed.
platform::Status read_pieces_array(Cod4Zone& zone, Bytes rec);
// A model-pieces record met inside another record: its name, then its pieces.
platform::Status read_model_pieces(Cod4Zone& zone, Bytes rec);

inline Asset named(std::uint8_t type, std::string_view name) {
    return Asset(iw::NamedAsset{type, std::string(name)});
}

}  // namespace detail

}  // namespace zemt::bake::cod4::zone
