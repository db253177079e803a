#pragma once
// The Modern Warfare 2 zone records of the collision map, the models and
// the materials, as the scene builder reads them. Bulk arrays stay views of
// the zone's bytes; records that held pointers become lists whose pointers
// are asset indices into the zone's list.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/iw/stream.hpp"

namespace zemt::bake::mw2::zone {

using iw::Bytes;
// An asset of the zone's list by index; none for a null pointer.
using AssetRef = std::optional<std::uint32_t>;

namespace raw {

// ---- the collision map ----

struct ClipStaticModel {
    AssetRef model;
    std::array<float, 3> origin{};
    std::array<float, 9> inv_axis{};  // as stored
    std::array<float, 3> mins{}, maxs{};
};

struct ClipMaterial {
    std::string name;  // empty for a null name pointer
    std::uint32_t surface_flags = 0, contents = 0;
};

struct ClipBrushSide {
    std::array<float, 3> normal{};  // zero when the plane was not followed
    float dist = 0;
    std::uint16_t material = 0;
};

struct ClipLeafBrushNode {
    std::vector<std::uint16_t> brushes;  // empty for an interior node, or when the nodes lie elsewhere
    std::uint32_t flags = 0;
    std::array<std::uint16_t, 2> children{};  // child index = own index + offset; 0, 0 for a leaf
    std::uint8_t lead_byte = 0;
};

struct ClipModel {
    std::array<float, 3> mins{}, maxs{};
    float extent = 0;
    std::int32_t root_node = 0;
    std::uint32_t index_pair = 0;  // two u16 as one word
};

struct ClipBrush {
    std::uint64_t first_side = 0;  // into `ClipMap::brush_sides`: the sum of the earlier brushes' side counts
    std::uint64_t side_count = 0;
    std::array<float, 3> mins{}, maxs{};  // zero past the bounds array
    std::uint32_t contents = 0;           // 0 past the contents array
    std::array<std::int16_t, 6> axial_materials{};
};

struct ClipDynEnt {
    AssetRef model;  // none for a list that lies elsewhere
    std::array<float, 3> origin{};
    std::array<float, 4> quat{};
    std::int32_t strength = 0, flags = 0;
};

struct ClipMap {
    std::string name;
    Bytes planes;  // 20-byte planes
    std::vector<ClipStaticModel> static_models;
    std::vector<ClipMaterial> materials;
    std::vector<ClipBrushSide> brush_sides;
    std::vector<ClipLeafBrushNode> leaf_brush_nodes;
    Bytes verts;                 // 3 x f32 each
    Bytes tri_indices;           // u16, three per triangle
    Bytes tri_edge_is_walkable;  // one bit per triangle edge, in whole 32-bit words
    Bytes partitions;            // 16-byte records
    Bytes aabb_trees;            // 32-byte records
    std::vector<ClipModel> cmodels;
    std::vector<ClipBrush> brushes;
    AssetRef map_ents;
    std::array<std::vector<ClipDynEnt>, 2> dyn_ents;
};

// ---- models ----

struct ModelSurface {
    std::vector<std::uint64_t> rigid_lists;  // the first 8 bytes of each rigid vertex list
    Bytes vertices;   // 32 bytes each; empty when the surfaces lie elsewhere
    Bytes triangles;  // three u16 each; likewise
    std::uint16_t vertex_count = 0, tri_count = 0;
    bool has_blend = false;
};

struct XModelSurfs {
    std::string name;
    std::vector<ModelSurface> surfaces;
};

// A level of detail: `surf_count` surfaces of its model from `first_surf`
// (none for a LOD whose surfaces are not an `XModelSurfs` of the zone).
struct ModelLod {
    AssetRef surfs;
    float dist = 0;
    std::uint16_t surf_count = 0;
    std::uint32_t first_surf = 0;
};

struct ModelCollSurf {
    Bytes tris;  // 48 bytes each
    std::array<float, 3> mins{}, maxs{};
    std::array<std::int32_t, 2> extra_pair{};  // the contents bits second
    std::uint32_t flags = 0;                   // the surface type in bits 20 to 24
};

struct XModel {
    std::string name;
    std::vector<std::string> bone_names;  // empty past the zone's script strings
    std::vector<ModelLod> lods;
    std::vector<ModelSurface> surfaces;  // the LODs' surfaces one after the other
    std::vector<AssetRef> materials;     // one per material handle
    std::vector<ModelCollSurf> coll_surfs;
    AssetRef phys_preset;
    Bytes base_mats;  // 32 bytes per bone
    std::array<float, 3> mins{}, maxs{};
    float extent = 0;
    std::uint32_t flags = 0;
    std::uint8_t num_bones = 0, num_root_bones = 0, extra_byte = 0;
};

// ---- materials ----

struct MaterialTexture {
    AssetRef image;  // a water texture's: its water record's image
    std::uint32_t name_hash = 0;
    std::uint8_t name_start = 0, name_end = 0, sampler_state = 0;
    std::uint8_t semantic = 0;  // 2 colour map, 5 normal map, 8 specular map, 11 water map
};

struct MaterialConstant {
    std::string name;  // at most 12 characters
    std::array<float, 4> value{};
};

// The technique slot whose state a lit Modern Warfare 2 material draws with.
inline constexpr std::uint8_t MW2_LIT_TECHNIQUE_SLOT = 9;

struct Material {
    std::string name;
    AssetRef techset;
    std::optional<std::string> techset_name;  // the technique set's name as the zone holds it
    std::vector<MaterialTexture> textures;
    std::vector<MaterialConstant> constants;
    std::vector<std::uint64_t> state_bits;
    std::array<std::uint8_t, 48> state_bits_entry{};  // per technique slot; 255 marks an empty one
    std::uint8_t lit_technique_slot = MW2_LIT_TECHNIQUE_SLOT;
    std::uint32_t surface_type_bits = 0;
    std::uint8_t game_flags = 0, sort_key = 0, state_flags = 0, camera_region = 0;
};

struct MaterialTechniqueSet {
    std::string name;
    std::uint32_t technique_count = 0;  // the inline and offset technique pointers
    std::uint8_t header_byte = 0;       // record byte 8
};

}  // namespace raw

}  // namespace zemt::bake::mw2::zone
