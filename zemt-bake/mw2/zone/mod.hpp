#pragma once
// The records of a Modern Warfare 2 zone and the game type through which the
// IW zone loader reads them: the record variant its readers produce and the
// table of readers by asset type. Every reader shares one frame: the fixed
// record read at alignment 4 in the temp block, block 3 pushed for what it
// points to, the name, the pointers followed in the order the game wrote
// them into the zone, then the asset added. Records keep views of the zone's
// bytes for bulk arrays and name other assets by their index in the zone's
// asset list; types the bake does not use keep only their names (as
// `NamedAsset`).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/iw/asset_types.hpp"
#include "zemt-bake/iw/light_grid.hpp"
#include "zemt-bake/iw/record_fields.hpp"
#include "zemt-bake/iw/zone.hpp"
#include "zemt-bake/mw2/zone/records.hpp"

namespace zemt::bake::mw2::zone {

namespace raw {

// An image: lightmaps and reflection probes carry their pixels in the zone,
// other images only their names (their pixels are the install's IWI files).
struct GfxImage {
    std::string name;
    std::optional<Bytes> data;  // none without a load definition in this zone
    std::uint32_t flags = 0, format = 0;
    std::uint8_t level_count = 0;
    std::uint16_t width = 0, height = 0, depth = 0;
    std::array<bool, 2> option_flags{};           // record bytes 14 and 30
    std::array<std::uint8_t, 3> type_bytes{};      // record bytes 8 to 10
};

// ---- the world ----

struct WorldSky {
    std::vector<std::uint32_t> start_surfaces;
    AssetRef image;
};

struct WorldReflectionProbe {
    std::array<float, 3> origin{};
    AssetRef image;  // none where the world holds fewer images than origins
};

struct WorldLightmap {
    AssetRef primary, secondary;
};

struct WorldBrushModel {
    std::array<float, 3> mins{}, maxs{};
    std::uint16_t surface_count = 0, start_surface = 0;
};

struct WorldSurface {
    AssetRef material;
    std::int32_t vertex_layer_data = 0, first_vertex = 0;
    std::uint16_t vertex_count = 0, tri_count = 0;
    std::int32_t base_index = 0;
    std::uint8_t lightmap_index = 0, reflection_probe_index = 0, primary_light_index = 0, flags = 0;
};

struct WorldStaticModel {
    AssetRef model;
    std::array<float, 13> placement{};
    std::array<std::uint8_t, 4> ground_lighting{};
    std::uint8_t reflection_probe_index = 0, primary_light_index = 0, flags = 0;
};

struct GfxWorld {
    std::string name;
    std::string base_name;  // empty without one
    std::vector<WorldSky> skies;
    std::vector<WorldReflectionProbe> reflection_probes;
    std::vector<WorldLightmap> lightmaps;
    std::vector<WorldBrushModel> models;
    std::vector<WorldSurface> surfaces;
    std::vector<WorldStaticModel> static_models;
    AssetRef outdoor_image;
    // The light grid as views of the zone's bytes; its sun light index is
    // the grid's own (record byte 268).
    iw::WorldLightGrid light_grid;
    bool has_light_regions = false;
    Bytes vertices;            // 44-byte world vertices
    Bytes indices;             // u16 each
    Bytes static_model_insts;  // 36-byte records, as stored
    std::array<std::uint32_t, 4> lit_surface_ranges{};
    std::array<std::uint32_t, 2> emissive_surface_range{};
    std::uint32_t last_sun_primary_light_index = 0, primary_light_count = 0;
    std::array<float, 3> mins{}, maxs{};  // from the stored centre and half-size
    std::int32_t cell_count = 0;          // as stored, a negative count too
};

// ---- the other per-map assets ----

struct PrimaryLight {
    std::uint8_t light_type = 0;  // 2: a spot light
    std::array<std::uint8_t, 2> extra_bytes{};
    std::array<float, 3> color{}, dir{}, origin{};
    float radius = 0, cos_half_fov_outer = 0, cos_half_fov_inner = 0;
    std::optional<std::string> def_name;
};

struct ComWorld {
    std::string name;
    std::vector<PrimaryLight> lights;
};

struct FxGlassDef {
    AssetRef material, shattered_material;
    float half_thickness = 0;
    std::array<float, 4> tex_vecs{};
};

struct FxWorld {
    std::string name;
    std::vector<FxGlassDef> glass_defs;
    Bytes init_piece_states;  // 52-byte records
    Bytes init_geo_data;      // 4-byte records
    std::uint32_t init_piece_count = 0;
};

// The map's entity text (the bytes before their first zero; empty when they
// are not valid UTF-8) and the trigger volumes as the zone stores them.
struct MapEnts {
    std::string name;
    std::string_view entity_string;
    Bytes trigger_models;  // 8 bytes each
    Bytes trigger_hulls;   // 32 bytes each
};

// A text file of the zone. An uncompressed one keeps a view of its stored
// bytes (the terminating byte included); a compressed one owns what its zlib
// stream inflated to, nothing when it did not inflate, with the decoder's
// text kept so the scene can say why.
struct RawFile {
    std::string name;
    bool compressed = false;
    Bytes stored;
    std::vector<std::uint8_t> inflated;
    std::optional<std::string> inflate_error;
    Bytes contents() const { return compressed ? Bytes(inflated) : stored; }
};

}  // namespace raw

using Record = std::variant<raw::GfxImage, raw::GfxWorld, raw::ComWorld, raw::FxWorld, raw::MapEnts, raw::RawFile,
                            raw::ClipMap, raw::XModelSurfs, raw::XModel, raw::Material, raw::MaterialTechniqueSet>;

struct Iw4Game : iw::Iw4ZoneGame {
    using Record = zone::Record;
    // The reader of an asset type; null for a type this importer refuses
    // (the loader then fails with its refusal): those that end a maps-only
    // read.
    static iw::AssetReader<Iw4Game> reader(std::uint8_t type);
};

using Mw2Zone = iw::Zone<Iw4Game>;
using Asset = Mw2Zone::Asset;

// ---- the readers, each called by the loader with the temp block current ----

platform::Result<std::uint32_t> read_mw2_image(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_light_def(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_gfx_world(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_com_world(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_game_world_mp(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_fx_world(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_map_ents(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_snd_alias_list(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_snd_curve(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_loaded_sound(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_raw_file(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_string_table(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_clip_map(Mw2Zone& zone, std::uint8_t type);  // type 14 or 15
platform::Result<std::uint32_t> read_xmodel_surfs(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_xmodel(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_material(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_technique_set(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_vertex_decl(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_shader(Mw2Zone& zone, std::uint8_t type);  // type 6 or 7
platform::Result<std::uint32_t> read_mw2_fx_effect_def(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_fx_impact_table(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_phys_preset(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_phys_collmap(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_xanim_parts(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_menu_list(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_mw2_menu(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_weapon(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_vehicle(Mw2Zone& zone, std::uint8_t type);
platform::Result<std::uint32_t> read_tracer(Mw2Zone& zone, std::uint8_t type);

// Handler sets, statements and supporting data of menus nested deeper than
// this end the load; each level takes at least 16 zone bytes, so without a
// bound a hostile zone would nest millions deep. Real menus nest a few.
inline constexpr int MAX_MENU_NESTING = 256;

// The name of any asset of the zone's list (a placeholder's, a kept name, a record's).
std::string_view asset_name(const Asset& asset);

// The record of type T at an index of the zone's list; null when the index
// is none, past the list or names another kind of asset.
template <class T>
const T* record_at(const Mw2Zone& zone, AssetRef index) {
    return iw::zone_record<T>(zone, index);
}

// Each record followed by the side value at index `start` + its position, or
// by a default value past the side list's end.
template <class R, class S>
std::vector<std::pair<R, S>> pair_with_side_values(std::span<const R> records, std::span<const S> side,
                                                   std::size_t start) {
    std::vector<std::pair<R, S>> out;
    out.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const bool inside = start < side.size() && i < side.size() - start;
        out.emplace_back(records[i], inside ? side[start + i] : S{});
    }
    return out;
}

// ---- helpers the reader units share ----
namespace detail {

// The fields and slots of a record's bytes (iw/record_fields.hpp).
using iw::fields::count;
using iw::fields::field;
using iw::fields::floats_at;
using iw::fields::ignore_value;
using iw::fields::position_of;
using iw::fields::slot_of;
using iw::fields::without_commas;

// What differs from the 32-bit games: the pointer markers and fields.
inline constexpr std::uint64_t INLINE = iw::fields::inline_marker<std::uint64_t>();
inline constexpr std::uint64_t INSERT = iw::fields::insert_marker<std::uint64_t>();
inline std::uint64_t ptr(Bytes b, std::size_t offset) { return field<std::uint64_t>(b, offset); }
// What a record points to lies in block 3.
inline constexpr std::uint8_t ASSET_BLOCK = 3;

constexpr std::uint8_t type_of(iw::Iw4AssetType t) { return static_cast<std::uint8_t>(t); }

// The elements of an array read just now; none for one that lies elsewhere.
inline iw::RawRecords fresh_elements(const iw::StreamRef& ref, std::uint64_t size) {
    return ref.read_now ? iw::raw_array_to_vec(ref.bytes, size) : iw::RawRecords{};
}
// The array that the pointer at `offset` of `rec` leads to; offset pointers
// only where `shared`.
inline platform::Result<iw::StreamRef> follow(iw::ZoneStream& s, Bytes rec, std::size_t offset, bool shared,
                                              std::uint64_t alignment, std::uint64_t size, std::uint64_t n) {
    return s.read_array_pointer(ptr(rec, offset), shared, alignment, size, n, std::nullopt);
}
inline platform::Status skip_string(iw::ZoneStream& s, Bytes rec, std::size_t offset) {
    return ignore_value(s.read_string_pointer(ptr(rec, offset)));
}
inline Asset named_asset(std::uint8_t type, std::string_view name) {
    return Asset(iw::NamedAsset{type, std::string(name)});
}
// A zone bounds record (centre, then half-size, three f32 each) at
// `offset` as a box.
inline void bounds_to_box(Bytes b, std::size_t offset, std::array<float, 3>& mins, std::array<float, 3>& maxs) {
    const auto centre = floats_at<3>(b, offset), half = floats_at<3>(b, offset + 12);
    for (std::size_t i = 0; i < 3; ++i) {
        mins[i] = centre[i] - half[i];
        maxs[i] = centre[i] + half[i];
    }
}
// A step under a path element of its own.
template <class Step>
platform::Status scoped(iw::ZoneStream& s, std::string_view name, Step&& step) {
    s.enter_str(name);
    ZEMT_TRY_VOID(step());
    s.leave();
    return {};
}

// The frame every reader shares: the fixed record (at alignment 4, a short
// read refused by its type path), block 3 pushed, the name at
// `name_offset`, the scope "{scope} {name}" entered when a scope word is
// given, the body, the scope left, the block popped, and the asset added
// under the name as read. `body` gets (record bytes, record position, name
// without leading commas) and gives the asset. An error leaves everything as
// it was when it happened.
template <class Body>
platform::Result<std::uint32_t> read_framed(Mw2Zone& zone, std::uint8_t type, const iw::RecordType& record,
                                            std::string_view scope, std::size_t name_offset, Body&& body) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(Bytes rec, s.read_struct(record));
    const std::uint64_t at = position_of(s, rec);
    s.push_block(ASSET_BLOCK);
    ZEMT_TRY(std::string_view name, iw::read_asset_name(zone, type, ptr(rec, name_offset)));
    if (!scope.empty()) s.enter(std::string(scope) + " " + std::string(name));
    ZEMT_TRY(Asset asset, body(rec, at, without_commas(name)));
    if (!scope.empty()) s.leave();
    s.pop_block();
    return iw::add_zone_asset(zone, type, name, std::move(asset));
}

}  // namespace detail

}  // namespace zemt::bake::mw2::zone
