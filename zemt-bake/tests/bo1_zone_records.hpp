#pragma once
// Black Ops zone records for tests, fuzz seeds and benchmarks: one writer
// per record type on the IW zone writer's T5 layout. Each lays its header's
// fields at the offsets of the record's table, then what its pointers lead
// to in the order the game stores it, written as read inline from an asset
// pointer (the temp block entered, block 4 for what the header points to).
// `T5Writer` also counts the pointer markers the loader follows as strings,
// arrays, load definitions, techniques and delta parts (inline, insert,
// offset), so a test can hold them against the stream's counters; asset
// references are not counted. Record bytes, the asset frame and aligned
// data are the Call of Duty 4 fixtures' (`Rec`, `write_asset`,
// `put_aligned`), which serve every IW layout.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zemt-bake/tests/cod4_zone_fixtures.hpp"
#include "zemt-bake/tests/iw_zone_writer.hpp"

namespace bo1test {

using cod4test::filled;
using cod4test::put_aligned;
using cod4test::Rec;

inline constexpr std::uint32_t INL = 0xFFFFFFFFu;  // the data follows
inline constexpr std::uint32_t INS = 0xFFFFFFFEu;  // an alias slot, then the data

struct PointerCounts {
    std::uint64_t inline_pointers = 0, insert_pointers = 0, offset_pointers = 0;
    bool operator==(const PointerCounts&) const = default;
};

class T5Writer : public iwtest::ZoneWriter {
public:
    T5Writer() : iwtest::ZoneWriter(iwtest::Game::T5) {}
    PointerCounts counts;
    std::vector<std::uint64_t> entry_slots;  // the slot keys of the asset list's pointer fields
    std::vector<std::uint64_t> shader_keys;  // the block 4 keys of the shaders written, in order
    std::vector<std::uint64_t> model_field_keys;  // the keys of the model fields of static models and dynamic entities written
    // A marker the loader follows as a string, an array or a load definition: counted by kind.
    std::uint32_t ptr(std::uint32_t v) {
        if (v == INL) ++counts.inline_pointers;
        else if (v == INS) ++counts.insert_pointers;
        else if (v != 0) ++counts.offset_pointers;
        return v;
    }
    // The pointer naming a slot key or block offset written earlier.
    static std::uint32_t to_key(std::uint64_t key) { return static_cast<std::uint32_t>(key + 1); }
    std::uint32_t to(std::uint8_t block, std::uint64_t offset) const {
        return static_cast<std::uint32_t>(offset_pointer(block, offset));
    }
};

using Then = std::function<void()>;

// An asset read inline: the temp block entered (an insert's slot reserved
// first), the header at `alignment`, then block 4 for its name (when given,
// its pointer inline at `name_offset`) and for what `then` writes. Returns
// the zone position of the header.
std::uint64_t write_header(T5Writer& w, Rec rec, std::optional<std::string> name, const Then& then = {},
                           std::size_t name_offset = 0, bool insert = false, std::uint64_t alignment = 4);

void put_string(T5Writer& w, Rec& rec, std::size_t offset, const std::optional<std::string>& text,
                std::vector<std::string>& out);
void put_strings(T5Writer& w, const std::vector<std::string>& texts);

// ---- images (8): header 52, name at 44, load definition at 0 ----

struct ImageLoad {
    std::uint8_t byte_0 = 0, byte_1 = 0;
    std::uint32_t code = 0;
    std::vector<std::uint8_t> data;
    std::optional<std::int32_t> size_override;  // the head's data size when it lies
};
struct ImageSpec {
    std::string name;
    std::uint32_t load_pointer = 0;  // INL or INS write `load`; another value is an alias
    ImageLoad load;
    std::uint8_t byte_4 = 0, byte_5 = 0, byte_6 = 0, flag_7 = 0, flag_10 = 0;
    std::uint16_t width = 0, height = 0, depth = 1;
};
struct WrittenImage {
    std::uint64_t at = 0;                  // zone position of the header
    std::optional<std::uint64_t> load_slot;  // the insert slot of the load definition
};
WrittenImage write_image(T5Writer& w, const ImageSpec& i, bool insert = false);

// ---- raw files (36), map entities (16), localized strings (23), small records ----

// `length` none: the contents' size; the buffer holds max(length, 0) + 1 bytes.
void write_rawfile(T5Writer& w, const std::string& name, std::string_view contents,
                   std::optional<std::int32_t> length = std::nullopt, bool present = true);

// The entity bytes as stored (their count is `count`, the bytes' size when none).
void write_mapents(T5Writer& w, const std::string& name, std::optional<std::string> bytes,
                   std::optional<std::int32_t> count = std::nullopt);

// The value string is stored before the name.
void write_localize(T5Writer& w, const std::string& name, const std::string& value);

void write_physpreset(T5Writer& w, const std::string& name, std::optional<std::string> text = {});
void write_xglobals(T5Writer& w, const std::string& name);
void write_sound_patch(T5Writer& w, const std::string& name);

// `image` written inline at +4 when given, else the pointer `image_pointer`.
void write_lightdef(T5Writer& w, const std::string& name, std::optional<ImageSpec> image = {},
                    std::uint32_t image_pointer = 0);

// Model pieces: `models` are the pieces' model pointers (aliases or 0).
void write_xmodel_pieces(T5Writer& w, const std::string& name, const std::vector<std::uint32_t>& models);

// ---- world lights (13) ----

struct LightSpec {
    std::uint8_t type = 0, byte_2 = 0;
    float colour[3] = {}, direction[3] = {}, origin[3] = {};
    float radius = 0, spot[2] = {};
    std::optional<std::string> def_name;
};
Rec primary_light(T5Writer& w, const LightSpec& l);
void write_comworld(T5Writer& w, const std::string& name, const std::vector<LightSpec>& lights,
                    std::uint32_t pairs = 0, std::uint32_t triples = 0);

// ---- technique sets (7) ----

struct ShaderSpec {
    std::string name;
    std::vector<std::uint32_t> program;
};
struct ArgSpec {
    std::uint16_t kind = 0;
    std::uint32_t value = 0;  // kinds 1 and 7 with INL write a 16-byte literal
};
struct PassSpec {
    std::uint32_t vertex_decl = 0;                      // INL writes 108 bytes
    std::uint32_t vertex_shader = 0, pixel_shader = 0;  // INL writes the shader
    ShaderSpec vs, ps;
    std::vector<ArgSpec> args;
    std::uint32_t args_pointer = 0;  // 0: INL when there are arguments
    std::uint8_t arg_counts[3] = {};  // with `args_pointer`: the three counts
};
struct TechniqueSpec {
    std::optional<std::string> name;
    std::vector<PassSpec> passes;
};
struct TechsetSpec {
    std::string name;
    std::uint8_t byte4 = 0;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> slot_pointers;  // slot, pointer (offsets, inserts)
    std::vector<std::pair<std::uint8_t, TechniqueSpec>> techniques;     // inline slots
};

void write_shader(T5Writer& w, const ShaderSpec& sh);

void write_technique(T5Writer& w, const TechniqueSpec& t);

std::uint64_t write_techset(T5Writer& w, const TechsetSpec& t, bool insert = false);

// ---- materials (6) ----

struct TextureSpec {
    std::uint32_t name_hash = 0;
    std::array<std::uint8_t, 4> info{0, 0, 0, 2};  // the last byte is the semantic
    std::uint32_t pointer = 0;  // the image (INL: `image` written), or for semantic 11 the water record
    ImageSpec image;
    std::int32_t water_m = 0, water_n = 0;
    std::uint32_t water_image = 0;  // INL: `image` written after the water arrays
};
struct ConstantSpec {
    std::string name;  // up to 12 bytes
    float literal[4] = {};
};
struct MaterialSpec {
    std::string name;
    std::uint8_t byte4 = 0, byte9 = 0, byte173 = 0, byte174 = 0;
    std::uint32_t word24 = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> state_entries;  // (technique slot, state bits entry)
    std::uint32_t techset_pointer = 0;                                 // INL: `techset` written
    TechsetSpec techset;
    std::vector<TextureSpec> textures;
    std::uint32_t textures_pointer = 0;         // 0: INL when there are textures; offsets as given
    std::optional<std::uint8_t> texture_count;  // for an offset table
    std::vector<ConstantSpec> constants;
    std::vector<std::array<std::uint32_t, 2>> state_bits;
};

std::uint64_t write_material(T5Writer& w, const MaterialSpec& m, bool insert = false);

// ---- effects (28), impact tables (29) ----

struct FxElementSpec {
    std::uint8_t kind = 0, visual_count = 0, samples_1 = 0, samples_2 = 0;
    std::uint32_t visuals = 0;  // the pointer or visual at +196
    Then write_visuals;         // what it leads to
    bool strings = false;       // the strings at +224, +228, +232, +252 and +280
    std::optional<std::pair<std::int32_t, std::int32_t>> trail;  // the 28-byte record's two counts
};
void write_fx(T5Writer& w, const std::string& name, std::int32_t a, std::int32_t b, std::int32_t c,
              const std::vector<FxElementSpec>& elements);

// 21 tables of 35 effect pointers; `pointers` sets the first ones, `effects`
// writes what the inline ones lead to.
void write_impactfx(T5Writer& w, const std::string& name, const std::vector<std::uint32_t>& pointers = {},
                    const Then& effects = {});

// ---- fonts (20), string tables (37), physics constraints (2), glass (41) ----

// The two material pointers (`materials` writes the inline ones) and `glyphs` glyphs of 24 bytes.
void write_font(T5Writer& w, const std::string& name, std::uint32_t material_1, std::uint32_t material_2,
                std::int32_t glyphs, const Then& materials = {});

// Columns x rows cells of 8 bytes, each cell's string (when given) at +0, then as many u16.
void write_stringtable(T5Writer& w, const std::string& name, std::int32_t columns, std::int32_t rows,
                       const std::vector<std::optional<std::string>>& cells);

// 16 constraints of 168 bytes after the name and a word; `strings` gives
// constraint 0 its two strings, `material` its material pointer (not registered).
void write_physconstraints(T5Writer& w, const std::string& name, bool strings = false,
                           std::uint32_t material = 0, const Then& write_material_data = {});

struct GlassSpec {
    std::uint32_t def_pointer = INL;  // the 60-byte definition; INL writes it
    bool strings = false;             // its four strings
    std::uint8_t pieces = 0;          // 8-byte records at +64
};
void write_glasses(T5Writer& w, const std::string& name, const std::vector<GlassSpec>& glasses);

// ---- destructibles (3) ----

struct DestructiblePieceSpec {
    bool strings = false;                   // the stages' and the piece's strings
    std::optional<std::string> physpreset;  // stage 0's physics preset, inline
};
void write_destructible(T5Writer& w, const std::string& name, const std::vector<DestructiblePieceSpec>& pieces);

// ---- game worlds (14, 15) ----

// A tree node: a leaf with `leaf` 2-byte entries, or an inner node with its two subtrees.
struct TreeNode {
    std::optional<std::uint32_t> leaf;
    std::vector<TreeNode> children;  // 0 to 2: the +8 subtree, then the +12 one
};
void write_tree_nodes(T5Writer& w, const std::vector<TreeNode>& nodes);
struct GameWorldSpec {
    std::string name;
    std::uint32_t count = 0;              // the node array holds count + 128 nodes
    std::uint16_t node_entries = 0;       // node 0's 12-byte entries
    std::uint32_t runtime = 0;            // +12: any value but 0 reserves runtime space
    std::int32_t bytes = 0;               // +28, +32
    std::vector<TreeNode> tree;           // +36, +40
};
void write_gameworld(T5Writer& w, const GameWorldSpec& g);

// ---- animations (4) ----

struct DeltaSpec {
    std::uint16_t size = 0;
    bool small = false;            // translation frames of 3 bytes
    std::uint32_t pointer = INL;   // INL or INS (read alike)
};
struct XAnimSpec {
    std::string name;
    std::uint16_t frame_count = 0;
    std::uint8_t names = 0, notes = 0;  // u8 +33 (2 bytes each), u8 +34 (8 bytes each)
    std::uint16_t bytes = 0, shorts = 0, words = 0, bytes_2 = 0, words_2 = 0;
    std::uint32_t shorts_2 = 0, indices = 0;
    std::optional<DeltaSpec> translation, quaternion;
};
void write_xanim(T5Writer& w, const XAnimSpec& a);

// ---- sound banks (9) ----

struct SoundAliasSpec {
    std::uint8_t kind = 2;        // 1: loaded in block 6; any other: streamed in block 5
    std::uint32_t data_size = 0;  // the sound's bytes
};
void write_sound_bank(T5Writer& w, const std::string& name,
                      const std::vector<std::vector<SoundAliasSpec>>& lists, std::uint32_t count2 = 0,
                      std::uint32_t count3 = 0);

// ---- menus (21, 22) ----

struct EntrySpec {
    std::uint32_t kind = 0, operand_type = 0, value = 0;
    std::optional<std::string> text;  // kind 0, operand type 2: the value points at it (INL)
};
struct ExpressionSpec {
    std::optional<std::string> text;
    std::vector<EntrySpec> entries;
};
// An expression's 16 bytes at `offset` of its parent record.
void set_expression(T5Writer& w, Rec& r, std::size_t offset, const ExpressionSpec& e);
// What the expression leads to: its string, its entries, their strings.
void write_expression(T5Writer& w, const ExpressionSpec& e);
// A stand-alone 16-byte expression record.
void write_expression_record(T5Writer& w, const ExpressionSpec& e);

// An event script chain of `scripts` records, each with `conditions` script conditions.
void write_event_scripts(T5Writer& w, std::uint32_t scripts, std::uint32_t conditions);
struct HandlerChain {
    std::uint32_t handlers = 0;                  // records of the chain
    std::uint32_t scripts = 0, conditions = 0;   // of each handler
};
std::uint32_t chain_pointer(T5Writer& w, const HandlerChain& c);
void write_event_handlers(T5Writer& w, const HandlerChain& c);
void write_key_handlers(T5Writer& w, const HandlerChain& c);

// An item extra block: its four strings, key handlers, then `typed` writes
// the typed data its +0x14 points to (INL when given).
void write_item_extra(T5Writer& w, const HandlerChain& keys, const Then& typed = {});
// An item type block: its string, its expression record, then `extra` (at +0x40, INL when given).
void write_item_type_block(T5Writer& w, const ExpressionSpec& e, const Then& extra = {});
// A list box of `rows` rows of `columns` cells, each cell with `text` bytes.
void write_list_box(T5Writer& w, std::int32_t columns, std::int32_t rows, std::int32_t text = 2);

struct ItemSpec {
    std::uint32_t type = 0;
    std::optional<std::string> text;  // the string at 0x00
    Then write_type_data;             // with the pointer at 0xC0 set INL
    bool expressions = false;         // the 64-byte block at 0xC8 with four empty expressions
    ExpressionSpec visible;           // the expression at 0xCC
    HandlerChain events;              // at 0x104
    std::vector<HandlerChain> states;  // at 0x108: one state each, with its event handlers
};
void write_menu_item(T5Writer& w, const ItemSpec& it);

struct MenuSpec {
    std::string name;
    std::optional<std::string> title;  // the string at 0x34
    HandlerChain events;               // 0x10C
    HandlerChain keys;                 // 0x110
    ExpressionSpec visible;            // 0x114
    std::vector<ItemSpec> items;
};
std::uint64_t write_menu(T5Writer& w, const MenuSpec& m, bool insert = false);

// The menu pointers (INL writes the next of `menus`; others as given).
void write_menu_list(T5Writer& w, const std::string& name, const std::vector<std::uint32_t>& pointers,
                     const std::vector<MenuSpec>& menus = {}, std::uint32_t array_pointer = 0);

// ---- weapons (24) ----

// The weapon definition's fields in the order the zone stores what they point to.
const std::vector<std::uint16_t>& weapon_definition_order();

// What a weapon's fields hold: `strings` are inline strings; `materials`
// and `effects` inline assets (an empty material or effect named after the
// field); the counts A and B give their pair arrays inline.
struct WeaponSpec {
    std::string name;
    std::uint32_t definition = INL;  // INL writes the definition; others as given
    std::vector<std::uint16_t> strings, materials, effects;
    std::uint32_t pairs_a = 0, pairs_b = 0;
    bool material_block = false;             // +2032: its string at +424
    std::vector<std::uint16_t> header_strings;  // of 12, 20, 64, 72
    bool header_list = false;                // +16: 66 string pointers, all none
};
// Returns the block 4 key of the definition when it is written.
std::optional<std::uint64_t> write_weapon(T5Writer& w, const WeaponSpec& s);

// ---- map records: models (5), collision maps (11, 12), the world (17) ----

// An asset reference: a pointer, and for INL or INS what lays the asset inline.
struct AssetPtr {
    std::uint32_t pointer = 0;
    Then write;
};
AssetPtr inline_asset(Then write);
AssetPtr alias_to(std::uint64_t key);
void write_inline(const AssetPtr& a);

// Space reserved in runtime block 1 for a pointer that is not 0.
void put_runtime(T5Writer& w, std::uint32_t pointer, std::uint64_t alignment, std::uint64_t bytes);
// `n` records of `size` bytes at an alignment when `n` is not 0; the
// caller has set its pointer with `w.ptr(n ? INL : 0)`.
void put_records(T5Writer& w, std::uint64_t alignment, std::uint64_t n, std::size_t size, std::uint8_t v = 0);
std::uint32_t inline_if(T5Writer& w, std::uint64_t n);

// ---- models (5): header 252 ----

struct ModelSurfaceSpec {
    std::uint16_t verts = 0, tris = 0;
    std::array<std::int16_t, 4> blend{};    // the four blend counts as stored
    std::vector<std::uint16_t> list_bones;  // the bone offset of each rigid vertex list
    bool trees = false;                     // each list's collision tree inline (2 nodes, 3 leafs)
    std::uint8_t fill = 0;                  // the vertex bytes
    // When given: the 32-byte vertices and the triangles as stored, in place
    // of filled ones (their counts are still `verts` and `tris`).
    std::vector<std::uint8_t> vertex_bytes, triangle_bytes;
};
// A collision surface laid as stored: its 48-byte triangles, bounds (mins,
// maxs) and the three words at 32.
struct CollSurfaceSpec {
    std::vector<std::uint8_t> tris;
    std::array<float, 6> bounds{};
    std::array<std::uint32_t, 3> words{};
};
struct ModelLodSpec {
    float distance = 0;
    std::uint16_t surfaces = 0, first = 0;
};
struct XModelSpec {
    std::string name;
    std::uint8_t bones = 0, roots = 0;
    std::vector<std::uint16_t> bone_names;  // script string indices, one a bone (0 past the list)
    std::vector<ModelSurfaceSpec> surfaces;
    std::vector<AssetPtr> materials;  // one a surface when given
    std::vector<std::int32_t> coll_tris;  // a collision surface with that many triangles each
    std::vector<CollSurfaceSpec> coll_surfaces;  // in place of `coll_tris` when given
    std::vector<ModelLodSpec> lods;
    std::optional<std::uint16_t> lod_count;  // the stored count when it differs
    std::array<float, 3> mins{}, maxs{};
    float radius = 0;
    std::uint32_t word180 = 0;
    std::uint8_t byte228 = 0;
    bool bone_infos = false, surface_records = false;
    AssetPtr phys_preset;
    std::vector<std::vector<std::uint32_t>> collmaps;  // per map, the side count of each geometry's brush
    AssetPtr constraints;
};

std::uint64_t write_xmodel(T5Writer& w, const XModelSpec& m, bool insert = false);

// ---- collision maps (11, 12): header 332 ----

// A side: its plane through `plane_index` (an offset pointer to the map's
// plane array), inline when `inline_plane` is given, else `plane_pointer`.
struct ClipSideSpec {
    std::optional<std::size_t> plane_index;
    std::optional<std::array<float, 4>> inline_plane;  // normal, distance
    std::uint32_t plane_pointer = 0;
    std::uint32_t word4 = 0, word8 = 0;
};
// A brush: `sides` inline, or `side_index` (an offset pointer to that side
// of the map's side array, plus `byte_offset` bytes), or `sides_pointer`.
struct ClipBrushSpec {
    std::array<float, 3> mins{}, maxs{};
    std::uint32_t contents = 0;
    std::optional<std::uint32_t> side_count;  // as stored; the inline sides' count when none
    std::vector<ClipSideSpec> sides;
    std::optional<std::size_t> side_index;
    std::uint32_t byte_offset = 0;
    std::uint32_t sides_pointer = 0;
    std::array<std::uint32_t, 12> axial{};
    std::uint32_t verts = 0;
};
struct ClipStaticSpec {
    AssetPtr model;
    std::array<float, 3> origin{};
    std::array<float, 9> axis{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<float, 6> extra{};
};
struct ClipMaterialSpec {
    std::vector<std::uint8_t> name;  // up to 64 bytes as stored
    std::uint32_t surface_flags = 0, content_flags = 0;
};
struct LeafBrushNodeSpec {
    std::uint8_t axis = 0;
    std::int16_t count = 0;
    std::uint32_t contents = 0;
    std::vector<std::uint16_t> brushes;  // a leaf's, inline
    std::array<std::uint16_t, 2> children{};
};
// A brush model record (72 bytes): mins at 0, maxs at 12, the root
// leaf-brush node (i32) at 64; the bytes between are left 0.
struct BrushModelSpec {
    std::array<float, 3> mins{}, maxs{};
    std::int32_t root = 0;
};
struct DynEntSpec {
    AssetPtr model, second_model, fx, physpreset;
    std::optional<std::vector<AssetPtr>> pieces;  // a model pieces record inline with these piece models
    std::uint32_t word0 = 0, word40 = 0, word68 = 0, word76 = 0;
    std::array<float, 4> rotation{0, 0, 0, 1};
    std::array<float, 3> position{};
};
struct ClipMapSpec {
    std::string name;
    std::vector<std::array<float, 4>> planes;  // normal, distance
    std::optional<std::int32_t> plane_count;  // the stored count when it differs
    std::vector<ClipStaticSpec> static_models;
    std::vector<ClipMaterialSpec> materials;
    std::vector<ClipSideSpec> sides;
    std::vector<std::uint32_t> node_planes;  // each node's plane pointer (offsets, 0)
    std::uint32_t leafs = 0, leaf_brushes = 0, leaf_surfaces = 0, verts = 0, brush_verts = 0, indices = 0;
    std::vector<LeafBrushNodeSpec> leaf_nodes;
    std::int32_t triangles = 0;
    std::int32_t borders = 0;
    std::vector<std::uint8_t> partitions;  // each partition's border count
    std::int32_t aabb_trees = 0;
    std::uint32_t submodels = 0;              // filled brush model records, when `brush_models` is empty
    std::vector<BrushModelSpec> brush_models;  // the records as given, in place of filled ones
    std::vector<ClipBrushSpec> brushes;
    std::int32_t clusters = 0, cluster_bytes = 0;
    AssetPtr map_ents;
    std::optional<ClipBrushSpec> box;
    std::array<std::vector<DynEntSpec>, 2> dyn;
    std::array<std::uint16_t, 4> dyn_counts_override{};  // added to the lists' sizes for counts 2 and 3
    bool runtime = false;                                 // the runtime list pointers set
    std::int32_t constraints = 0;                         // each with two strings and no material
    std::int32_t ropes = 0;
};

struct ClipKeys {
    std::uint64_t planes = 0, sides = 0;  // block 4 keys of the arrays
};

void put_clip_side(T5Writer& w, const ClipSideSpec& s, const ClipKeys& k);
// The sides and their inline planes: all sides, then the planes in side order.
void put_clip_sides(T5Writer& w, const std::vector<ClipSideSpec>& sides, const ClipKeys& k);
Rec clip_brush_record(T5Writer& w, const ClipBrushSpec& b, const ClipKeys& k);
void put_clip_brush_data(T5Writer& w, const ClipBrushSpec& b, const ClipKeys& k);

std::uint64_t write_clipmap(T5Writer& w, const ClipMapSpec& c, bool insert = false);

// ---- the world (17): header 1084 ----

struct WorldSunLightSpec {
    std::array<float, 3> colour{}, direction{};
    AssetPtr def;
};
struct WorldCellSpec {
    std::vector<std::uint16_t> entries;  // each entry's count of u16 inline
    std::vector<std::uint8_t> blocks;    // each block's count of 12-byte records (its 56-byte record inline)
    std::int32_t words = 0;
    std::uint8_t bytes = 0;
};
struct WorldProbeSpec {
    std::array<float, 3> origin{};
    AssetPtr image;
    std::uint32_t samples = 0;  // 96-byte records
};
struct WorldLightGridSpec {
    bool regions = false;
    std::array<std::uint16_t, 3> mins{}, maxs{};
    std::uint32_t row_axis = 0, col_axis = 1;
    bool row_starts = true;
    std::uint32_t raw_rows = 0, entries = 0, colours = 0;
};
struct WorldSurfaceSpec {
    std::int32_t first_vertex = 0, base_index = 0;
    std::uint16_t verts = 0, tris = 0;
    AssetPtr material;
    std::array<std::uint8_t, 4> info{};
    std::array<float, 6> bounds{};
};
struct WorldStaticModelSpec {
    AssetPtr model;
    std::array<std::uint32_t, 13> placement{};
    std::uint32_t flags = 0;
    std::uint8_t byte_3c = 0, byte_4a = 0, byte_4b = 0;
};
struct GfxWorldSpec {
    std::string name;
    std::optional<std::string> base_name;
    std::vector<std::uint32_t> sky_surfaces;
    AssetPtr sky_image;
    std::optional<std::string> sky_string;
    std::vector<std::pair<std::size_t, float>> sun_params;  // (offset in the 180 bytes, value)
    std::optional<WorldSunLightSpec> sun_light;
    std::uint32_t sun_light_pointer = 0;  // an offset pointer when there is no inline light
    std::array<std::uint32_t, 3> sun_extra{};
    std::uint32_t sun_light_index = 0, primary_lights = 0;
    bool light_lists = false;  // the shadow and light region entries inline, one a primary light
    std::int32_t planes = 0, nodes = 0;
    std::int32_t cell_count = 0;
    std::vector<WorldCellSpec> cells;  // written when given (their count then cell_count)
    std::vector<WorldProbeSpec> probes;
    std::vector<std::array<AssetPtr, 3>> lightmaps;
    std::vector<AssetPtr> scorch;  // the first of the 31
    std::uint32_t vertices = 0, vertex_layer = 0;
    std::int32_t indices = 0;
    std::uint8_t vertex_fill = 0;
    std::vector<std::uint8_t> vertex_data, index_data;  // when given: the vertices and indices as stored
    std::optional<WorldLightGridSpec> light_grid;
    std::vector<std::pair<std::array<float, 6>, std::uint32_t>> brush_models;
    std::array<float, 3> mins{}, maxs{};
    std::vector<AssetPtr> material_memory;
    std::array<AssetPtr, 2> sunflare;
    AssetPtr outdoor_image;
    std::uint32_t dyn_a = 0, dyn_b = 0, dyn_c0 = 0, dyn_c1 = 0, dpvs_x = 0, dpvs_y = 0;
    bool runtime = false;  // every runtime pointer set
    std::uint32_t static_surfaces = 0;
    std::vector<WorldSurfaceSpec> surfaces;
    std::vector<WorldStaticModelSpec> static_models;
    std::array<std::uint32_t, 6> dpvs_words{};
    bool walked = false;  // two records in each walked array without pointers of its own
    std::array<AssetPtr, 3> water;
};

std::uint64_t write_gfxworld(T5Writer& w, const GfxWorldSpec& g, bool insert = false);


// ---- whole zones ----

// A zone whose asset list holds `entries` (type, pointer); `body` writes the
// inline assets in order. The script strings are inline.
T5Writer t5_zone_entries(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                 const std::function<void(T5Writer&)>& body, const std::vector<std::string>& strings = {});
// A zone of inline entries of the given types.
T5Writer t5_zone(const std::vector<std::uint32_t>& types, const std::function<void(T5Writer&)>& body,
                 const std::vector<std::string>& strings = {});

// A zone with an asset of every type the readers walk, each taking its main
// paths (inline, insert and offset pointers, aliases to earlier assets, a
// name of another zone): for the whole-zone tests and fuzz seeds.
T5Writer bo1_every_type_zone();

// ---- a map zone ----

inline constexpr const char* BO1_MAP_NAME = "maps/mp/mp_zemt_bo1.d3dbsp";
inline constexpr const char* BO1_MAP_ENTITIES =
    "{\n\"classname\" \"worldspawn\"\n\"sundirection\" \"-45 45 0\"\n\"suncolor\" \"1 0.9 0.8\"\n\"sunlight\" \"1.5\"\n}\n"
    "{\n\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"-128 0 16\"\n\"angles\" \"0 90 0\"\n}\n"
    "{\n\"classname\" \"mp_tdm_spawn_axis_start\"\n\"origin\" \"128 0 16\"\n\"angles\" \"0 270 0\"\n}\n"
    "{\n\"classname\" \"mp_dm_spawn\"\n\"origin\" \"0 128 16\"\n\"angles\" \"0 0 0\"\n}\n";

// The key of the next insert slot (block 4, aligned to 4).
std::uint64_t next_insert_slot(const T5Writer& w);

// A 44-byte world vertex: position, colour (B, G, R, A), texture and
// lightmap coordinates, packed normal (up) and tangent.
std::vector<std::uint8_t> world_vertex(std::array<float, 3> p, std::array<float, 2> uv, std::array<float, 2> lm);

std::vector<std::uint8_t> dxt1_pixels();
ImageSpec map_image(std::string name);
XModelSpec map_model(std::string name, AssetPtr material);

// A multiplayer map's zone: three images (the first inserted), two
// materials naming two of them through the asset list's slots, a model,
// the world lights, the entity text, the collision map (its static model
// and dynamic entity name models read inline; its entities named through
// the list's slot) and the world (sky, sun light, probe, two lightmaps
// naming the inserted image through its slot, surfaces naming the
// materials through the list's slots, static models naming the listed
// model and the collision map's two models through their fields).
// Entries: 0 to 2 images "lightmap_shared", "floor_col", "wall_col"; 3, 4
// materials "mc/floor", "mc/wall"; 5 xmodel "prop_barrel"; 6 comworld;
// 7 mapents; 8 clipmap; 9 gfxworld, the last four named `BO1_MAP_NAME`.
T5Writer bo1_map_zone();

}  // namespace bo1test
