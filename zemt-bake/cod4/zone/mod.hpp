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

// A field of a record; 0 when the record ends before it.
template <typename T>
T field(Bytes rec, std::size_t offset) {
    T v{};
    if (offset <= rec.size() && sizeof(T) <= rec.size() - offset) std::memcpy(&v, rec.data() + offset, sizeof(T));
    return v;
}
inline std::uint32_t u32(Bytes rec, std::size_t offset) { return field<std::uint32_t>(rec, offset); }
inline std::uint16_t u16(Bytes rec, std::size_t offset) { return field<std::uint16_t>(rec, offset); }
inline std::uint8_t u8(Bytes rec, std::size_t offset) { return field<std::uint8_t>(rec, offset); }
inline float f32_at(Bytes rec, std::size_t offset) { return field<float>(rec, offset); }
template <std::size_t N>
std::array<float, N> floats_at(Bytes rec, std::size_t offset) {
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = field<float>(rec, offset + 4 * i);
    return out;
}
// A signed count: negative reads as 0.
inline std::uint64_t count(Bytes rec, std::size_t offset) {
    const std::int32_t v = field<std::int32_t>(rec, offset);
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}
// The zone position of a view's first byte.
inline std::uint64_t position_of(const iw::ZoneStream& s, Bytes b) {
    return static_cast<std::uint64_t>(b.data() - s.zone.data());
}
// The slot of a pointer field at `offset` of bytes read just now; none otherwise.
inline std::optional<std::uint64_t> slot_of(const iw::ZoneStream& s, const iw::StreamRef& ref, std::uint64_t offset) {
    if (!ref.read_now || ref.bytes.empty()) return std::nullopt;
    return position_of(s, ref.bytes) + offset;
}
inline std::string_view without_commas(std::string_view name) {
    while (!name.empty() && name.front() == ',') name.remove_prefix(1);
    return name;
}
// The result's error, its value dropped.
template <typename T>
platform::Status ignore_value(platform::Result<T> r) {
    if (!r) return std::unexpected(std::move(r).error());
    return {};
}
inline platform::Status read_string(iw::ZoneStream& s, Bytes rec, std::size_t offset) {
    return ignore_value(s.read_string_pointer(u32(rec, offset)));
}
inline constexpr std::uint8_t PHYSPRESET_TYPE = 1, XMODEL_TYPE = 3, MAPENTS_TYPE = 15, LIGHTDEF_TYPE = 17, MATERIAL_TYPE = 4, TECHSET_TYPE = 5, IMAGE_TYPE = 6, SOUND_TYPE = 7,
                              CURVE_TYPE = 8, LOADED_SOUND_TYPE = 9, MENU_TYPE = 21, FX_TYPE = 25;
inline constexpr std::uint32_t INLINE = 0xFFFF'FFFFu;
inline constexpr std::uint32_t INSERT = 0xFFFF'FFFEu;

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
