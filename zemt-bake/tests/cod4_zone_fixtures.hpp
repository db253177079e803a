#pragma once
// Call of Duty 4 fixtures for tests, fuzz seeds and benchmarks: unsigned
// fastfiles around a zone, a synthetic install laid out as the game lays
// its own (a language folder of fastfiles below zone, iwd archives in
// main), and one writer per zone record type on the IW zone writer. Each
// record writer lays the record's fields at the offsets of the record's
// table and then the data its pointers lead to, in the order the game
// stores it; the record is written as read inline from an asset pointer
// (the temp block entered, block 4 for what the record points to).

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/tests/iw_install_writer.hpp"
#include "zemt-bake/tests/iw_zone_writer.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"

namespace cod4test {

namespace fs = std::filesystem;
using iwtest::ZoneWriter;

// ---- fastfiles ----

// "IWffu100", version 5, then the zone as one zlib stream; other magics,
// versions and forms (Modern Warfare 2's longer header, its signed layout)
// through the same writer.
std::vector<std::uint8_t> write_iw3_fastfile(const std::vector<std::uint8_t>& zone, int level = 6,
                                             std::uint32_t version = 5, std::string_view magic = "IWffu100",
                                             const iwtest::FastfileForm& form = {});

// A zone with an empty asset list (no script strings, no entries).
std::vector<std::uint8_t> empty_iw3_zone();

using iwtest::write_file;

// ---- the synthetic install ----

struct InstallZones {
    std::vector<std::uint8_t> common_mp = empty_iw3_zone();
    std::vector<std::uint8_t> map = empty_iw3_zone();
    bool iwi_images = false;  // iw_01.iwd's floor and iw_00.iwd's wall as IWI files
};

using iwtest::iwi_argb8_file;

// <dir>/zone/english holds common_mp.ff, mp_zemt_cod4.ff, mp_zemt_cod4_load.ff
// and localized_common_mp.ff; <dir>/main holds iw_00.iwd and iw_01.iwd with
// images. Only mp_zemt_cod4 is a map.
void write_cod4_install(const fs::path& dir, const InstallZones& zones = {});

// ---- records ----

inline constexpr std::uint32_t INL = 0xFFFFFFFFu;  // the data follows
inline constexpr std::uint32_t INS = 0xFFFFFFFEu;  // an alias slot, then the data

// The bytes of one fixed record, fields set at their offsets.
struct Rec {
    std::vector<std::uint8_t> b;
    explicit Rec(std::size_t n) : b(n, 0) {}
    Rec& u8(std::size_t o, std::uint8_t v) { b.at(o) = v; return *this; }
    Rec& u16(std::size_t o, std::uint16_t v) { return raw(o, &v, 2); }
    Rec& u32(std::size_t o, std::uint32_t v) { return raw(o, &v, 4); }
    Rec& i32(std::size_t o, std::int32_t v) { return raw(o, &v, 4); }
    Rec& f32(std::size_t o, float v) { return raw(o, &v, 4); }
    Rec& text(std::size_t o, std::string_view t) { return raw(o, t.data(), t.size()); }
    Rec& raw(std::size_t o, const void* p, std::size_t n) {
        if (o + n > b.size()) throw std::out_of_range("record field past the record");
        std::memcpy(b.data() + o, p, n);
        return *this;
    }
};

using Then = std::function<void(ZoneWriter&)>;

// Writes an asset as the loader reads an inline one: the temp block
// entered (an insert's slot reserved first), the record at alignment 4, then
// block 4 for the name (when given, its pointer set inline) and for what
// `then` writes. Returns the zone position of the record.
std::uint64_t write_asset(ZoneWriter& w, Rec rec, std::optional<std::string> name, const Then& then = {},
                          std::size_t name_offset = 0, bool insert = false);

// Data at an alignment of the current block.
std::uint64_t put_aligned(ZoneWriter& w, std::uint64_t alignment, const std::vector<std::uint8_t>& data);
std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t v = 0);

// -- images (type 6): kind, load definition, sizes, name at 32 --

struct ImageLoad {
    std::uint8_t byte_0 = 0, byte_1 = 0;
    std::uint32_t format = 0;
    std::vector<std::uint8_t> data;
    std::optional<std::uint32_t> size_override;  // the head's data size when it lies
};
struct ImageSpec {
    std::string name;
    std::uint32_t kind = 3;
    std::uint32_t load_pointer = 0;  // INL or INS write `load`
    ImageLoad load;
    std::uint16_t width = 0, height = 0, depth = 1;
    std::uint8_t flag_10 = 0, byte_11 = 0, byte_30 = 0, flag_31 = 0;
};
Rec image_record(const ImageSpec& i);
// Writes the image; returns the zone position of its record.
std::uint64_t write_image(ZoneWriter& w, const ImageSpec& i, bool insert = false);

// -- raw files (type 31): name, i32 length, contents of length + 1 bytes --

void write_rawfile(ZoneWriter& w, const std::string& name, std::string_view contents,
                   std::optional<std::int32_t> length = std::nullopt);

// -- physics presets (type 1): a string at 28 --

void write_physpreset(ZoneWriter& w, const std::string& name, std::optional<std::string> text = {});

// -- model pieces (type 0): i32 count, the 16-byte pieces (a model pointer each) --

void write_xmodel_pieces(ZoneWriter& w, const std::string& name, std::int32_t count,
                         const std::vector<std::uint32_t>& model_pointers = {});

// -- world lights (type 12): u32 count, 68-byte lights with a name string at 64 --

struct LightSpec {
    std::uint8_t kind = 0, byte_2 = 0;
    float colour[3] = {}, direction[3] = {}, origin[3] = {};
    float radius = 0, outer_cos = 0, inner_cos = 0;
    std::optional<std::string> name;
};
void write_comworld(ZoneWriter& w, const std::string& name, const std::vector<LightSpec>& lights);

// -- technique sets (type 5): 34 technique slots from offset 12 --

struct ShaderSpec {
    std::string name;
    std::vector<std::uint32_t> program;
};
struct ArgSpec {
    std::uint16_t kind = 0, destination = 0;
    std::uint32_t value = 0;  // kinds 1 and 7 with INL write a 16-byte literal
};
struct PassSpec {
    std::uint32_t vertex_decl = 0;  // INL writes 100 bytes
    std::uint32_t vertex_shader = 0, pixel_shader = 0;  // INL writes the shader
    ShaderSpec vs, ps;
    std::vector<ArgSpec> args;
};
struct TechniqueSpec {
    std::optional<std::string> name;
    std::vector<PassSpec> passes;
};
struct TechsetSpec {
    std::string name;
    std::uint8_t header_byte_4 = 0;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> slot_pointers;  // slot, pointer (offsets and others)
    std::vector<std::pair<std::uint8_t, TechniqueSpec>> techniques;     // inline slots
};

void write_shader(ZoneWriter& z, const ShaderSpec& sh);

void write_technique(ZoneWriter& z, const TechniqueSpec& t);

Rec techset_record(const TechsetSpec& t);
// The technique set's data as block 4 holds it (the name first).
void write_techset_data(ZoneWriter& z, const TechsetSpec& t);
std::uint64_t write_techset(ZoneWriter& w, const TechsetSpec& t);

// -- materials (type 4) --

struct TextureSpec {
    std::uint32_t word_0 = 0;
    std::uint8_t byte_4 = 0, byte_5 = 0, byte_6 = 0, kind = 2;
    std::uint32_t pointer = 0;  // the image (INL: `image` written), or for kind 11 the water record
    ImageSpec image;
    std::int32_t water_m = 0, water_n = 0;
    std::uint32_t water_image = 0;  // INL: `image` written after the water arrays
};
struct ConstantSpec {
    std::string name;  // up to 12 bytes
    float value[4] = {};
};
struct MaterialSpec {
    std::string name;
    std::uint8_t game_flags = 0, sort_key = 0, byte_61 = 0, camera_region = 0;
    std::uint32_t surface_type_bits = 0;
    std::uint8_t state_entry[34] = {};
    std::uint32_t techset_pointer = 0;  // INL: `techset` written
    TechsetSpec techset;
    std::uint32_t textures_pointer = 0;  // INL when there are textures; offsets as given
    std::vector<TextureSpec> textures;
    std::optional<std::uint8_t> texture_count;  // for an offset table
    std::uint32_t constants_pointer = 0;
    std::vector<ConstantSpec> constants;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> state_bits;
};

Rec material_record(const MaterialSpec& m);

std::uint64_t write_material(ZoneWriter& w, const MaterialSpec& m);

// -- effects (type 25) --

struct FxElementSpec {
    std::uint8_t kind = 0, visual_count = 0, interval_1 = 0, interval_2 = 0;
    std::uint32_t visuals = 0;  // the pointer at 188
    Then write_visuals;         // what follows for it
    bool strings = false;       // three inline strings at 216, 220, 224
    std::optional<std::pair<std::int32_t, std::int32_t>> strip;  // vertex and index counts
};
void write_fx(ZoneWriter& w, const std::string& name, std::int32_t count_1, std::int32_t count_2,
              std::int32_t count_3, const std::vector<FxElementSpec>& elements);

// -- impact tables (type 26): 12 x 132 bytes of effect pointers --

void write_impact_table(ZoneWriter& w, const std::string& name, const std::vector<std::uint32_t>& pointers = {},
                        const Then& effects = {});

// -- animations (type 2) --

struct ChannelSpec {
    std::uint16_t size = 0;
    bool byte_frames = false;
};
struct XAnimSpec {
    std::string name;
    std::uint16_t frame_count = 0;
    std::uint8_t words = 0, entries = 0;
    std::uint16_t bytes = 0, shorts = 0, ints = 0, bytes_2 = 0, ints_2 = 0;
    std::uint32_t shorts_2 = 0, indices = 0;
    std::optional<ChannelSpec> first, second;
    std::uint32_t first_pointer = INL, second_pointer = INL;  // used when the channel is given
};
void write_xanim(ZoneWriter& w, const XAnimSpec& a);

// -- sounds (types 7, 8, 9) --

void write_sound_curve(ZoneWriter& w, const std::string& name);
void write_loaded_sound(ZoneWriter& w, const std::string& name, std::uint32_t data_size);
struct AliasSpec {
    std::uint8_t source_kind = 2;
    std::string loaded_sound;      // kind 1: the loaded sound written inline
    std::optional<std::string> curve;  // written inline
    bool extra = false;            // the 408-byte record with its string
};
void write_sound_alias_list(ZoneWriter& w, const std::string& name, const std::vector<AliasSpec>& aliases,
                            std::optional<std::int32_t> count = std::nullopt, std::uint32_t pointer = 0);

// -- menus (types 20, 21) --

struct ItemSpec {
    std::uint32_t kind = 1;
    std::optional<std::string> text;  // the string at 0
    Then write_kind_data;             // with the pointer at 300 set to INL
    std::uint32_t key_handlers = 0;
};
struct MenuSpec {
    std::string name;
    std::optional<std::string> text;  // the string at 52
    std::uint32_t key_handlers = 0;   // nodes of the chain at 208
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // (entry kind, value kind) of the list at 212
    std::vector<ItemSpec> items;
};
void write_key_handlers(ZoneWriter& z, std::uint32_t nodes);
void write_menu_item(ZoneWriter& z, const ItemSpec& it);
void write_menu(ZoneWriter& w, const MenuSpec& m);
void write_menu_list(ZoneWriter& w, const std::string& name, const std::vector<std::uint32_t>& menu_pointers,
                     const std::vector<MenuSpec>& inline_menus = {});

// ---- whole zones ----

// A zone of inline entries: the asset list with one inline pointer per
// entry type, then `body` writes the assets in order.
std::vector<std::uint8_t> iw3_zone(const std::vector<std::uint32_t>& types, const Then& body,
                                   const std::vector<std::string>& strings = {});

// -- map entities (type 15), light definitions (17), the multiplayer game world (14), weapons (23) --

// `text` none: a null text pointer. The length written is the text's.
void write_mapents(ZoneWriter& w, const std::string& name, std::optional<std::string> text);
void write_lightdef(ZoneWriter& w, const std::string& name, std::optional<ImageSpec> image = {});
void write_gameworld_mp(ZoneWriter& w, const std::string& name);
// The 2168-byte weapon with the fields `fields` sets; `then` writes what
// they point to in the order of the weapon's field table.
void write_weapon(ZoneWriter& w, const std::string& name, Rec fields, const Then& then = {});

// A zone with one asset of every type these readers cover, each taking its
// main paths: for fuzz seeds and smoke tests.
std::vector<std::uint8_t> cod4_records_zone();

}  // namespace cod4test
