#pragma once
// Modern Warfare 2 zone records for tests, fuzz seeds and benchmarks, on the
// IW zone writer (`iwtest::ZoneWriter`, Game::Iw4: 8-byte pointers, the
// game's eight blocks): one writer per record type, each laying the
// record's fields at the offsets of its table and then the data its
// pointers lead to, in the order the game stores it. A record is written as
// read inline from an asset pointer: the temp block entered (an insert's
// alias slot reserved first), the record at alignment 4, block 3 for its
// name and what it points to. A pointer is set inline when its description
// holds data for it; `patch` edits the record last (counts that lie,
// runtime pointers, offset pointers). `write_zone` lays the header, the
// asset list, the script strings and the entries, then each asset, with a
// sentinel raw file after each when asked, so that a test sees where a
// reader went out of step.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/saturating.hpp"
#include "zemt-bake/tests/iw_zone_writer.hpp"

namespace mw2test {

using iwtest::ZoneWriter;

inline constexpr std::uint64_t INL = ~std::uint64_t{0};  // the data follows
inline constexpr std::uint64_t INS = INL - 1;            // an alias slot, then the data

// The asset type numbers the writers use.
namespace types {
inline constexpr std::uint32_t physpreset = 0, phys_collmap = 1, xanim = 2, xmodelsurfs = 3, xmodel = 4, material = 5,
                               pixelshader = 6, vertexshader = 7, vertexdecl = 8, techset = 9, image = 10, sound = 11,
                               sndcurve = 12, loaded_sound = 13, col_map_sp = 14, col_map_mp = 15, com_map = 16,
                               game_map_mp = 18, map_ents = 19, fx_map = 20, gfx_map = 21, lightdef = 22,
                               menufile = 25, menu = 26, weapon = 28, fx = 30, impactfx = 31, rawfile = 36,
                               stringtable = 37, tracer = 40, vehicle = 41;
}

// The bytes of one fixed record, fields set at their offsets.
struct Rec {
    std::vector<std::uint8_t> b;
    explicit Rec(std::size_t n) : b(n, 0) {}
    Rec& u8(std::size_t o, std::uint8_t v) { return raw(o, &v, 1); }
    Rec& u16(std::size_t o, std::uint16_t v) { return raw(o, &v, 2); }
    Rec& u32(std::size_t o, std::uint32_t v) { return raw(o, &v, 4); }
    Rec& i16(std::size_t o, std::int16_t v) { return raw(o, &v, 2); }
    Rec& i32(std::size_t o, std::int32_t v) { return raw(o, &v, 4); }
    Rec& u64(std::size_t o, std::uint64_t v) { return raw(o, &v, 8); }
    Rec& f32(std::size_t o, float v) { return raw(o, &v, 4); }
    Rec& raw(std::size_t o, const void* p, std::size_t n) {
        if (o + n > b.size()) throw std::out_of_range("record field past the record");
        std::memcpy(b.data() + o, p, n);
        return *this;
    }
};

using Then = std::function<void(ZoneWriter&)>;
using Patch = std::function<void(Rec&)>;

std::uint64_t on(bool b);
std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t v = 0);
template <class T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& v) {
    std::vector<std::uint8_t> b(v.size() * sizeof(T));
    if (!b.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}
// Data at an alignment of the current block; returns its slot key.
std::uint64_t put_aligned(ZoneWriter& w, std::uint64_t alignment, const std::vector<std::uint8_t>& data);
// Runtime space the game reserves for a non-null pointer: block 2 takes the
// room and no zone bytes.
void reserve_runtime(ZoneWriter& w, std::uint64_t pointer, std::uint64_t alignment, std::uint64_t bytes);
// A product of sizes that stays at the largest value rather than wrapping.
std::uint64_t times(std::initializer_list<std::uint64_t> factors);

// Writes an asset as the loader reads an inline one; returns the zone
// position of its record.
std::uint64_t write_asset(ZoneWriter& w, Rec rec, std::optional<std::string> name, const Then& then = {},
                          std::size_t name_offset = 0, bool insert = false);

// A pointer to another asset: null, a pointer value that names a slot
// registered earlier (`alias`), or an asset written in place (`write` set,
// the pointer INL or INS).
struct Ref {
    std::uint64_t pointer = 0;
    Then write;
};
Ref alias(std::uint64_t pointer);
void write_ref(ZoneWriter& w, const Ref& r);

// ---- images (type 10) and light definitions (type 22) ----

struct ImageSpec {
    std::string name;
    std::uint64_t texture = 0;  // INL or INS write the load definition and `data`
    std::uint8_t level_count = 0;
    std::uint32_t flags = 0, format = 0;
    std::vector<std::uint8_t> data;
    std::optional<std::int32_t> size_override;  // the definition's data size when it lies
    std::uint16_t width = 0, height = 0, depth = 1;
    std::array<std::uint8_t, 3> type_bytes{3, 0, 0};
    std::array<std::uint8_t, 2> option_bytes{};  // record bytes 14 and 30
    std::uint64_t* texture_slot = nullptr;        // gets the key of the alias slot an INS texture reserves
};
Rec image_record(const ImageSpec& i);
std::uint64_t write_image(ZoneWriter& w, const ImageSpec& i, bool insert = false);
Ref inline_image(ImageSpec spec);
Ref inserted_image(ImageSpec spec);

void write_light_def(ZoneWriter& w, const std::string& name, const Ref& image);

// ---- raw files (type 36) ----

// Stored as the text and its terminating byte, or as a zlib stream when
// `compress` is set; `stored` replaces the stored bytes (a broken stream).
struct RawFileSpec {
    std::string name;
    std::string text;
    bool compress = false;
    std::optional<std::int32_t> length;  // the stated length, else the text's
    std::optional<std::vector<std::uint8_t>> stored;
    bool null_buffer = false;
};
std::vector<std::uint8_t> zlib_bytes(std::string_view text, int level = 6);
void write_raw_file(ZoneWriter& w, const RawFileSpec& f);

// ---- string tables (type 37) ----

void write_string_table(ZoneWriter& w, const std::string& name, std::int32_t columns, std::int32_t rows,
                        const std::vector<std::string>& cells, bool cell_pointer = true);

// ---- sounds (types 11, 12, 13) ----

void write_snd_curve(ZoneWriter& w, const std::string& name);
void write_loaded_sound(ZoneWriter& w, const std::string& name, const std::vector<std::uint8_t>& data);

struct SoundFileSpec {
    std::uint8_t file_type = 0;           // 1: a loaded sound
    std::optional<std::string> loaded;    // file type 1: the loaded sound written in place, with `loaded_data`
    std::vector<std::uint8_t> loaded_data;
    std::string first, second;            // other types: two strings
};
struct SpeakerMapSpec {
    std::string name;
    std::array<std::int32_t, 4> speakers{};  // per channel map
};
struct AliasSpec {
    std::array<std::string, 5> strings{"alias", "subtitle", "secondary", "chain", "mix"};
    std::optional<SoundFileSpec> file;
    std::optional<std::string> curve;  // a sound curve written in place
    std::optional<SpeakerMapSpec> speakers;
};
void write_snd_alias_list(ZoneWriter& w, const std::string& name, const std::vector<AliasSpec>& aliases);

// ---- map entities (type 19) ----

struct MapEntsSpec {
    std::string name;
    std::vector<std::uint8_t> text;  // as stored, its zero included when wanted
    std::optional<std::int32_t> length;
    std::vector<std::uint8_t> trigger_models, trigger_hulls, trigger_slabs;  // 8, 32 and 20 bytes each
    std::vector<std::string> stages;
    Patch patch;
};
void write_map_ents(ZoneWriter& w, const MapEntsSpec& m);

// ---- the common world (type 16), the game world (type 18), the effects world (type 20) ----

struct PrimaryLightSpec {
    std::uint8_t type = 1;
    std::array<std::uint8_t, 2> extra{};
    std::array<float, 3> color{}, dir{}, origin{};
    float radius = 0, outer = 0, inner = 0;
    std::optional<std::string> def_name;
};
void write_com_world(ZoneWriter& w, const std::string& name, const std::vector<PrimaryLightSpec>& lights);

struct GlassNameSpec {
    std::string name;
    std::uint16_t pieces = 0;
};
void write_game_world_mp(ZoneWriter& w, const std::string& name, bool glass, std::uint32_t pieces = 0,
                         const std::vector<GlassNameSpec>& names = {});

struct GlassDefSpec {
    float half_thickness = 0;
    std::array<float, 4> tex_vecs{};
    Ref physics, material, shattered;
};
struct FxWorldSpec {
    std::string name;
    std::vector<GlassDefSpec> defs;
    std::uint32_t piece_limit = 0, piece_words = 0, cell_count = 0, geo_data_limit = 0;
    std::uint32_t init_pieces = 0;           // lighting handles and initial states written for each
    std::uint32_t init_geo = 0;              // initial geometry records
    bool runtime = false;                    // the nine runtime pointers set
    Patch patch;
};
void write_fx_world(ZoneWriter& w, const FxWorldSpec& f);

// ---- the world (type 21) ----

struct SkySpec {
    std::vector<std::uint32_t> start_surfaces;
    Ref image;
};
struct AabbTreeSpec {
    std::vector<std::uint16_t> smodels;
    std::optional<std::uint64_t> smodel_pointer;  // an offset pointer in place of the indices
};
struct CellSpec {
    std::optional<std::vector<AabbTreeSpec>> trees;  // none: a null tree pointer
    std::vector<std::uint8_t> portal_vertices;  // one portal per entry, with that many vertices
    std::uint8_t probes = 0;
};
struct BrushModelSpec {
    std::array<float, 3> centre{}, half{};
    std::uint16_t surface_count = 0, start_surface = 0;
};
struct WorldSurfaceSpec {
    std::int32_t vertex_layer_data = 0, first_vertex = 0;
    std::uint16_t vertex_count = 0, tri_count = 0;
    std::int32_t base_index = 0;
    Ref material;
    std::array<std::uint8_t, 4> bytes{};  // lightmap, reflection probe, primary light, flags
    std::array<float, 6> bounds{};
};
struct StaticModelSpec {
    std::array<float, 13> placement{};
    Ref model;
    std::uint8_t probe = 0, light = 0, flags = 0;
    std::array<std::uint8_t, 4> ground{};
    std::array<std::uint8_t, 36> inst{};
};
struct ShadowSpec {
    std::vector<std::uint16_t> surfaces, smodels;
};

struct WorldSpec {
    std::optional<std::string> name = std::string("maps/mp/mp_x.d3dbsp");
    std::optional<std::string> base_name;
    std::int32_t plane_count = 0, node_count = 0;
    std::optional<std::uint64_t> plane_pointer, node_pointer;  // offset pointers in place of the arrays
    std::vector<SkySpec> skies;
    std::int32_t cell_count = 0;
    std::vector<std::int32_t> tree_counts;  // written when not empty
    std::vector<CellSpec> cells;            // tree pointers and cell records written when not empty
    std::uint32_t probe_count = 0;
    std::vector<Ref> probe_images;                  // written when not empty
    std::vector<std::array<float, 3>> probe_origins;  // written when not empty
    std::vector<std::pair<Ref, Ref>> lightmaps;
    Ref override_primary, override_secondary;
    std::vector<std::uint8_t> vertices;  // 44 bytes each
    std::vector<std::uint8_t> layer_data;
    std::vector<std::uint16_t> indices;
    bool has_light_regions = false;
    std::uint32_t grid_sun = 0;
    std::array<std::uint16_t, 3> grid_mins{}, grid_maxs{};
    std::uint32_t row_axis = 0, col_axis = 1;
    std::vector<std::uint16_t> row_starts;
    std::vector<std::uint8_t> row_data, entries, colors;  // 4 and 168 bytes per entry and colour
    std::vector<BrushModelSpec> models;
    std::vector<Ref> material_memory;
    Ref sun_sprite, sun_flare, outdoor_image;
    std::uint32_t last_sun_light = 0, primary_lights = 0;
    std::vector<ShadowSpec> shadows;                    // written when not empty (one per primary light)
    std::vector<std::vector<std::uint32_t>> regions;    // per region, the axis count of each hull
    std::uint32_t static_surfaces = 0, static_surfaces_no_decal = 0, surface_vis_count = 0;
    bool sorted_surfaces = false;
    std::vector<WorldSurfaceSpec> surfaces;
    std::vector<StaticModelSpec> static_models;
    std::array<std::uint32_t, 4> lit_ranges{};
    std::array<std::uint32_t, 2> emissive_range{};
    std::array<std::uint32_t, 2> dyn_words{}, dyn_counts{};
    std::uint32_t hero_lights = 0;
    std::array<float, 3> centre{}, half{};
    bool runtime = false;  // every runtime pointer set
    Patch patch;
};

// The runtime pointers of the world record, by offset.
inline constexpr std::array<std::size_t, 28> WORLD_RUNTIME_POINTERS{
    88, 144, 168, 176, 592, 600, 608, 616, 624, 632, 640, 648, 728, 736,
    744, 752, 760, 768, 816, 824, 856, 864, 872, 880, 888, 896, 904, 912};

Rec world_record(const WorldSpec& s);

void write_world_data(ZoneWriter& z, const WorldSpec& s, const Rec& r);

std::uint64_t write_gfx_world(ZoneWriter& w, const WorldSpec& s);

// ---- the collision map (types 14 and 15) ----

struct PlaneSpec {
    std::array<float, 3> normal{};
    float dist = 0;
};
std::vector<std::uint8_t> plane_bytes(const PlaneSpec& p);
// A pointer to one plane: written in place, an offset pointer to plane k
// of the collision map's plane array, or null.
struct PlaneRef {
    std::optional<PlaneSpec> plane;
    std::optional<std::size_t> planes_index;
};
struct ClipStaticModelSpec {
    Ref model;
    std::array<float, 3> origin{};
    std::array<float, 9> axis{};
    std::array<float, 3> centre{}, half{};
};
struct ClipMaterialSpec {
    std::optional<std::string> name;
    std::uint32_t first = 0, second = 0;
};
struct ClipSideSpec {
    PlaneRef plane;
    std::uint16_t material = 0;
};
// A leaf brush node: a leaf whose brush list is written in place or names
// entry k of the leaf brush array, or an interior node with child offsets.
struct LeafBrushNodeSpec {
    std::uint8_t lead = 0;
    std::int16_t brush_count = 0;
    std::uint32_t flags = 0;
    std::vector<std::uint16_t> brushes;
    std::optional<std::size_t> leaf_brush_index;
    std::array<std::uint16_t, 2> children{};
};
// A partition's border list: written in place, or entry k of the borders;
// its triangle count (byte 0), vertex segment (byte 2) and first triangle
// (i32 at 4).
struct PartitionSpec {
    std::uint8_t borders = 0;
    std::optional<std::size_t> border_index;
    std::uint8_t triangles = 0, segment = 0;
    std::int32_t first = 0;
};
struct ClipModelSpec {
    std::array<float, 3> centre{}, half{};
    float extent = 0;
    std::uint32_t index_pair = 0;
    std::int32_t root = 0;
};
struct ClipBrushSpec {
    std::uint16_t sides = 0;
    std::array<std::int16_t, 6> axial{};
    std::array<float, 3> centre{}, half{};
    std::uint32_t contents = 0;
};
struct DynEntSpec {
    std::array<float, 4> quat{};
    std::array<float, 3> origin{};
    Ref model, fx, physics;
    std::int32_t strength = 0, flags = 0;
};
struct ClipMapSpec {
    std::string name = "maps/mp/mp_x.d3dbsp";
    std::vector<PlaneSpec> planes;
    std::vector<ClipStaticModelSpec> static_models;
    std::vector<ClipMaterialSpec> materials;
    std::vector<ClipSideSpec> sides;
    std::uint32_t brush_edges = 0;
    std::vector<PlaneRef> nodes;
    std::uint32_t leafs = 0;
    std::vector<std::uint16_t> leaf_brushes;
    std::vector<LeafBrushNodeSpec> leaf_brush_nodes;
    std::uint32_t leaf_surfaces = 0;
    std::vector<std::array<float, 3>> verts;
    std::vector<std::uint16_t> tri_indices;  // three per triangle
    std::int32_t borders = 0;
    std::vector<PartitionSpec> partitions;
    std::int32_t aabb_trees = 0;
    std::vector<std::uint8_t> aabb_bytes;  // 32 bytes each, in place of aabb_trees filler records
    std::vector<ClipModelSpec> cmodels;
    std::vector<ClipBrushSpec> brushes;
    bool brush_bounds = true, brush_contents = true;  // false: that companion array null
    std::uint16_t smodel_nodes = 0;
    Ref map_ents;
    std::array<std::vector<DynEntSpec>, 2> dyn_ents;
    bool runtime = true;  // the six runtime pointers of the dynamic entities set
    Patch patch;
};

Rec clip_map_record(const ClipMapSpec& c);

void write_clip_map_data(ZoneWriter& z, const ClipMapSpec& c, const Rec& r);

std::uint64_t write_clip_map(ZoneWriter& w, const ClipMapSpec& c);

// ---- models (types 3 and 4) ----

struct RigidListSpec {
    std::array<std::uint16_t, 4> head{};
    bool tree = false;
    std::uint32_t tree_nodes = 0, tree_leaves = 0;
};
struct ModelSurfaceSpec {
    std::uint16_t vertex_count = 0, tri_count = 0;
    std::array<std::int16_t, 4> blend{};
    std::vector<RigidListSpec> rigid;
    std::uint8_t fill = 1;  // the vertex and triangle bytes
    // When not empty, the surface's 32-byte vertices and 6-byte triangles
    // themselves (vertex_count and tri_count records of them).
    std::vector<std::uint8_t> vertex_bytes, triangle_bytes;
};
struct SurfsSpec {
    std::string name;
    std::vector<ModelSurfaceSpec> surfaces;
    std::optional<std::uint64_t> surfaces_pointer;  // an offset pointer in place of the surfaces
    std::uint64_t* surfaces_key = nullptr;           // gets the slot key of the surface array
};
// The blend entries of a surface: one for each vertex of a single-bone
// vertex, three for two bones, five for three, seven for four.
std::size_t blend_entry_count(const std::array<std::int16_t, 4>& c);
std::vector<std::uint8_t> surface_record(const ModelSurfaceSpec& f);
void write_surface_data(ZoneWriter& z, const ModelSurfaceSpec& f);
std::uint64_t write_xmodel_surfs(ZoneWriter& w, const SurfsSpec& s, bool insert = false);
Ref inline_surfs(SurfsSpec spec);

struct ModelLodSpec {
    float dist = 0;
    Ref surfs;
};
struct CollSurfSpec {
    std::int32_t tris = 0;
    std::array<float, 3> centre{}, half{};
    std::array<std::int32_t, 2> extra{};
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> tri_bytes;  // when not empty, the 48-byte triangles themselves
};
struct ModelSpec {
    std::string name;
    std::vector<std::uint16_t> bone_names;  // script string indices, one per bone
    std::uint8_t root_bones = 0;
    std::vector<Ref> materials;
    std::vector<ModelLodSpec> lods;  // the first four are followed
    std::optional<std::uint8_t> lod_count;
    std::vector<CollSurfSpec> coll_surfs;
    Ref physics, phys_collmap;
    float extent = 0;
    std::uint32_t flags = 0;
    std::uint8_t extra_byte = 0;
    std::array<float, 3> centre{}, half{};
    Patch patch;
};
std::uint64_t write_xmodel(ZoneWriter& w, const ModelSpec& m, bool insert = false);
Ref inline_model(ModelSpec spec);

// ---- materials, technique sets, declarations and shaders (types 5 to 9) ----

struct WaterSpec {
    std::int32_t m = 0, n = 0;
    Ref image;
};
struct TextureSpec {
    std::uint32_t hash = 0;
    std::uint8_t start = 0, end = 0, sampler = 0, semantic = 2;
    Ref image;                                   // any semantic but 11
    std::optional<WaterSpec> water;              // semantic 11: its water record
    std::optional<std::uint64_t> water_pointer;  // semantic 11: an offset pointer in place of the record
};
struct ConstantSpec {
    std::string name;  // its first 12 bytes are stored, zero-padded
    std::array<float, 4> value{};
};
struct MaterialSpec {
    std::string name;
    std::uint8_t game_flags = 0, sort_key = 0, state_flags = 0, camera_region = 0;
    std::uint32_t surface_type_bits = 0;
    std::array<std::uint8_t, 48> state_entry{};
    Ref techset;
    std::vector<TextureSpec> textures;
    std::optional<std::uint64_t> texture_pointer;  // an offset pointer in place of the texture table
    std::vector<ConstantSpec> constants;
    std::vector<std::uint64_t> state_bits;
    std::uint64_t* texture_key = nullptr;  // gets the slot key of the texture table
};
std::uint64_t write_material(ZoneWriter& w, const MaterialSpec& m, bool insert = false);
Ref inline_material(MaterialSpec spec);

void write_vertex_decl(ZoneWriter& w, const std::string& name);
void write_shader(ZoneWriter& w, const std::string& name, std::uint16_t words);

struct PassSpec {
    Ref decl, vertex_shader, pixel_shader;
    std::vector<std::uint16_t> args;    // each argument's kind; 1 and 7 carry a 16-byte literal
    std::array<std::uint8_t, 3> split{};  // the three argument counts; all of them in the first when zero
};
struct TechniqueSpec {
    std::string name;
    std::vector<PassSpec> passes;  // at least the first, which the technique record holds
    std::optional<std::uint16_t> pass_count;
};
std::vector<std::uint8_t> pass_record(const PassSpec& p);
void write_pass_data(ZoneWriter& z, const PassSpec& p);
void write_technique(ZoneWriter& z, const TechniqueSpec& t);
// A technique slot: a technique written in place, or a pointer value (an
// offset pointer to a technique written earlier, or the insert marker).
struct TechniqueSlot {
    std::size_t slot = 0;
    std::optional<TechniqueSpec> technique;
    std::uint64_t pointer = 0;
    std::uint64_t* key = nullptr;  // gets the slot key of the technique written in place
};
struct TechsetSpec {
    std::string name;
    std::uint8_t header_byte = 0;
    std::vector<TechniqueSlot> slots;  // in slot order
};
std::uint64_t write_techset(ZoneWriter& w, const TechsetSpec& t, bool insert = false);
Ref inline_techset(TechsetSpec spec);
// A technique set of one technique with one pass whose declaration and
// shaders are written in place: what a map's material draws with.
TechsetSpec simple_techset(const std::string& name, std::size_t slot = 4);

// ---- effects, impact tables, physics and animations (types 30, 31, 0, 1, 2) ----

struct FxElemSpec {
    std::uint8_t type = 0;
    std::uint8_t vel_intervals = 0, vis_intervals = 0;
    std::vector<Ref> visuals;                    // types 0 to 9: materials, models, light definitions
    std::vector<std::string> names;              // types 10 and 12: the visuals as names
    std::vector<std::pair<Ref, Ref>> decals;     // type 11: pairs of materials
    std::optional<std::uint8_t> visual_count;    // when it is not the number of visuals given
    std::optional<std::string> on_impact, on_death, emitted;
    std::optional<std::pair<std::int32_t, std::int32_t>> trail;  // type 3: vertex and index counts
    bool spark = false;                                          // type 6: its extension
};
struct FxSpec {
    std::string name;
    std::int32_t looping = 0, one_shot = 0, emission = 0;  // by default one one-shot element per element given
    bool counts_given = false;
    std::vector<FxElemSpec> elems;
};
std::uint8_t visual_count_of(const FxElemSpec& e);
void write_fx_visuals(ZoneWriter& z, const FxElemSpec& e);
std::vector<std::uint8_t> fx_elem_record(const FxElemSpec& e);
void write_fx(ZoneWriter& w, const FxSpec& f, bool insert = false);
Ref inline_fx(FxSpec spec);

// An impact table: 15 rows of 35 effect pointers, those given set.
void write_impact_table(ZoneWriter& w, const std::string& name, bool table,
                        const std::vector<std::pair<std::size_t, Ref>>& effects = {});

std::uint64_t write_phys_preset(ZoneWriter& w, const std::string& name, std::optional<std::string> sound = {},
                                bool insert = false);
Ref inline_phys_preset(std::string name);

// A brush of a physics collision map: its sides' planes (in place, or an
// offset pointer), its adjacency bytes and its planes (in place, or an
// offset pointer to planes written earlier).
struct PhysBrushSpec {
    std::vector<std::optional<std::uint64_t>> sides;  // per side: none for a plane in place, else its pointer
    std::int32_t edges = 0;
    std::optional<std::uint64_t> planes_pointer;
    std::uint64_t* planes_key = nullptr;  // gets the slot key of the planes written in place
};
void write_phys_collmap(ZoneWriter& w, const std::string& name, const std::vector<std::optional<PhysBrushSpec>>& geoms);

// One piece of an animation's delta part: translations (frames of 3 bytes
// when small, else 6) or rotations (frames of 4 or 8 bytes).
struct DeltaPieceSpec {
    std::uint16_t size = 0;
    bool small = false;
    std::uint64_t pointer = INL;
};
struct XAnimSpec {
    std::string name;
    std::uint16_t frames = 0;
    std::uint8_t bones = 0, notifies = 0;
    bool delta = false;
    std::optional<DeltaPieceSpec> translation, rotation2, rotation4;
    std::uint16_t data_bytes = 0, data_shorts = 0, data_ints = 0, random_bytes = 0, random_ints = 0;
    std::uint32_t random_shorts = 0, indices = 0;
};
void write_delta_piece(ZoneWriter& z, const DeltaPieceSpec& p, bool translation, std::size_t frame_size,
                       std::size_t index_width);
void write_xanim(ZoneWriter& w, const XAnimSpec& a);

// ---- menus (types 25 and 26) ----

struct StatementSpec;
struct HandlerSetSpec;
// Supporting data: statements of functions, static variables by name, strings.
struct SupportingDataSpec {
    std::vector<std::shared_ptr<StatementSpec>> functions;
    std::vector<std::string> dvars;
    std::vector<std::string> strings;
};
// An expression entry: an operand (entry type 1) naming a string (data type
// 2) or a statement (3), or anything else.
struct EntrySpec {
    std::int32_t entry_type = 1, data_type = 0;
    std::string text;
    std::shared_ptr<StatementSpec> statement;
};
struct StatementSpec {
    std::vector<EntrySpec> entries;
    std::shared_ptr<SupportingDataSpec> data;
    std::uint64_t* key = nullptr;  // gets the statement's slot key
};
// An event handler: 0 a script string, 1 a conditional script (statement
// and handler set), 2 a handler set, 3 to 6 a variable set from a statement.
struct HandlerSpec {
    std::uint8_t event = 0;
    std::string text;
    std::shared_ptr<StatementSpec> statement;
    std::shared_ptr<HandlerSetSpec> set;
};
struct HandlerSetSpec {
    std::vector<HandlerSpec> handlers;
};
inline void write_statement(ZoneWriter& z, const StatementSpec& s);
inline void write_handler_set(ZoneWriter& z, const HandlerSetSpec& h);

void write_supporting_data(ZoneWriter& z, const SupportingDataSpec& d);
void write_statement(ZoneWriter& z, const StatementSpec& s);
void write_handler_set(ZoneWriter& z, const HandlerSetSpec& h);
// A key handler chain: one handler set per key handler.
void write_key_chain(ZoneWriter& z, const std::vector<HandlerSetSpec>& keys);

struct ItemSpec {
    std::int32_t item_type = 0;
    std::array<std::string, 2> strings{"item", "text"};
    Ref material, sound;
    std::vector<std::pair<std::size_t, HandlerSetSpec>> handler_sets;  // (0 to 7, set)
    std::vector<HandlerSetSpec> keys;
    std::optional<HandlerSetSpec> list_box_set;  // item type 6
    Ref list_box_material;
    std::string type_text;  // item type 13
    std::vector<StatementSpec> float_expressions;
    std::vector<std::pair<std::size_t, StatementSpec>> statements;  // (0 to 3, statement)
    bool type_data = true;                                          // the type data pointer set
};
bool item_type_follows(std::int32_t t);
void write_menu_item(ZoneWriter& z, const ItemSpec& it);

struct MenuSpec {
    std::optional<std::string> name = std::string("menu");
    std::optional<SupportingDataSpec> expression_data;
    Ref material;
    std::vector<std::pair<std::size_t, HandlerSetSpec>> handler_sets;  // (0 to 3, set)
    std::vector<HandlerSetSpec> keys;
    std::optional<StatementSpec> statement;                           // offset 264
    std::vector<std::pair<std::size_t, StatementSpec>> statements;    // (0 to 5, statement at 312 + 8 k)
    std::vector<ItemSpec> items;
};
std::uint64_t write_menu(ZoneWriter& w, const MenuSpec& m, bool insert = false);
Ref inline_menu(MenuSpec spec);
void write_menu_list(ZoneWriter& w, const std::string& name, const std::vector<Ref>& menus);

// ---- weapons, vehicles and tracers (types 28, 41, 40) ----

// The shapes of the fields of a weapon definition and a vehicle: a string,
// an asset, a name ref (one 8-byte record with a string pointer), 31 name
// refs, 16 models, 37 strings, or elements without pointers.
enum class FieldShape : std::uint8_t { String, Asset, NameRef, NameRefs, Models, Strings, Elements, ElementsA, ElementsB };
struct FieldOf {
    std::size_t offset;
    FieldShape shape;
    std::size_t size = 0, count = 0, alignment = 0;  // Elements
};

// The weapon definition's fields in the order the game writes what they point to.
std::vector<FieldOf> weapon_def_layout();
std::vector<FieldOf> vehicle_layout();

// Fills the pointer fields of a record laid by one of the layouts: every
// string, name ref and array set, and the assets given; returns what writes
// their data, in the layout's order.
Then fill_fields(Rec& r, const std::vector<FieldOf>& layout, const std::vector<std::pair<std::size_t, Ref>>& assets,
                 std::array<std::uint16_t, 2> counts = {});

struct WeaponSpec {
    std::string name;
    bool def = false;                            // the definition written in place, every field filled
    std::optional<std::uint64_t> def_pointer;    // an offset pointer in place of the definition
    std::vector<std::pair<std::size_t, Ref>> def_assets;  // (offset, asset) of the definition
    std::uint16_t count_a = 0, count_b = 0;
    Ref material_96, material_104;
    std::uint64_t* def_key = nullptr;  // gets the slot key of the definition written in place
};
void write_weapon(ZoneWriter& w, const WeaponSpec& s, bool insert = false);
Ref inline_weapon(WeaponSpec spec);
void write_vehicle(ZoneWriter& w, const std::string& name, const std::vector<std::pair<std::size_t, Ref>>& assets = {});
void write_tracer(ZoneWriter& w, const std::string& name, const Ref& material = {}, bool insert = false);
Ref inline_tracer(std::string name);

// ---- zones ----

// One entry of the asset list: its type and pointer, and what writes the
// asset when the pointer is INL or INS.
struct ZoneAsset {
    std::uint32_t type = 0;
    Then write;
    std::uint64_t pointer = INL;
};

struct WrittenZone {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> slots;  // the slot key of each entry's pointer
    std::vector<std::uint64_t> ends;   // the zone position after each entry's data
    std::array<std::uint64_t, 8> blocks{};  // each block's final position
};

std::string sentinel_name(std::size_t k);
std::string sentinel_text(std::size_t k);

// The pointer that names the slot of entry k of a zone written by
// `write_zone` with those script strings (with `sentinels`, entry k of the
// assets is entry 2k): the entries follow the strings' pointers and texts
// in block 3 at alignment 4, each pointer 8 bytes into its entry.
std::uint64_t entry_pointer(std::size_t k, const std::vector<std::string>& strings = {});

// The zone of the assets in order, each followed by a sentinel raw file when asked.
WrittenZone write_zone(const std::vector<ZoneAsset>& assets, bool sentinels = false,
                       const std::vector<std::string>& strings = {});

// ---- a zone of every type the readers take ----

inline const std::vector<std::string> EVERY_READER_STRINGS = {"tag_origin", "j_gun"};

// The pointer that names the slot of asset k of `every_reader_assets`
// written with sentinels (asset k is entry 2k).
std::uint64_t every_reader_entry(std::size_t k);

SurfsSpec every_reader_surfs();

ClipMapSpec every_reader_clip_map();

MenuSpec every_reader_menu();

FxSpec every_reader_fx();

// One asset of each type, with what each points to; the light definition
// and a sky name the image through its entry slot. Written with sentinels
// and EVERY_READER_STRINGS.
std::vector<ZoneAsset> every_reader_assets();

}  // namespace mw2test
