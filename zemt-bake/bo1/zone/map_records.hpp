#pragma once
// The Black Ops map records: the model, the world draw record and the
// collision map. Bulk arrays (vertices, indices, triangles, the light
// grid's tables, planes, leafs, ...) are views of the zone's bytes, which
// outlive every record; what the readers resolve or reshape (references,
// surfaces, sides, brushes, placements) is built as lists. Other assets are
// named by their index in the zone's list.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/iw/models.hpp"
#include "zemt-bake/iw/stream.hpp"

namespace zemt::bake::bo1::zone::raw {

using iw::Bytes;

// ---- the model (xmodel, type 5) ----

// A run of a surface's vertices bound to one bone.
struct RigidVertList {
    std::uint16_t bone = 0;  // the stored bone offset >> 6
    std::uint16_t vert_count = 0, first_tri = 0, tri_count = 0;
    bool operator==(const RigidVertList&) const = default;
};

struct ModelSurface {
    std::vector<RigidVertList> vert_lists;
    Bytes verts;  // 32-byte vertices
    Bytes tris;   // 6-byte triangles
    std::uint16_t vert_count = 0, tri_count = 0;  // as stored
    bool blended = false;                         // a stored blend count is not 0
};

struct ModelCollSurf {
    Bytes tris;  // 48-byte collision triangles
    std::array<float, 6> bounds{};
    std::array<std::uint32_t, 3> words{};  // the record's u32 at 32, 36 and 40
};

struct XModel {
    std::string name;
    std::vector<std::string> bone_names;
    std::vector<iw::ModelLod> lods;  // the first min(LOD count, 4) records
    std::vector<ModelSurface> surfaces;
    std::vector<std::optional<std::uint32_t>> materials;
    std::vector<ModelCollSurf> coll_surfs;
    std::optional<std::uint32_t> phys_preset;
    Bytes base_mats;  // 32 bytes a bone
    std::array<float, 3> mins{}, maxs{};
    std::uint32_t word180 = 0;
    float radius = 0;
    std::uint8_t num_bones = 0, num_root_bones = 0;
    std::uint8_t byte228 = 0;
};

// ---- the world draw record (gfxworld, type 17) ----

struct GfxSunLight {
    std::optional<std::uint32_t> def;  // the light definition, only when the light was read inline
    std::array<float, 3> color{}, direction{};
    bool operator==(const GfxSunLight&) const = default;
};

struct GfxReflectionProbe {
    std::array<float, 3> origin{};
    std::optional<std::uint32_t> image;
    bool operator==(const GfxReflectionProbe&) const = default;
};

// The three images of one lightmap, in field order.
struct GfxLightmapImages {
    std::array<std::optional<std::uint32_t>, 3> images{};
    bool operator==(const GfxLightmapImages&) const = default;
};

struct GfxLightGrid {
    bool has_light_regions = false;
    std::uint32_t sun_light_index = 0;  // the world's, carried here for the grid's readers
    std::array<std::uint16_t, 3> mins{}, maxs{};
    std::uint32_t row_axis = 0, col_axis = 0;
    Bytes row_starts;  // u16 a row
    Bytes raw_rows;
    Bytes entries;  // 4 bytes each
    Bytes colours;  // 168 bytes each
};

struct GfxBrushModel {
    std::array<float, 6> bounds{};     // the 24 bytes at +0x18
    std::uint32_t surface_range = 0;  // the u32 at +0x30
    bool operator==(const GfxBrushModel&) const = default;
};

struct GfxWorldSurface {
    std::optional<std::uint32_t> material;
    std::int32_t first_vertex = 0;  // a negative value reads as 0
    std::int32_t base_index = 0;    // likewise
    std::uint32_t counts = 0;       // vertex count in the low 16 bits, triangle count in the high
    std::array<std::uint8_t, 4> info{};
    std::array<float, 6> bounds{};
    bool operator==(const GfxWorldSurface&) const = default;
};

struct GfxStaticModel {
    std::optional<std::uint32_t> model;
    std::array<std::uint32_t, 13> placement{};
    std::uint32_t flags = 0;
    std::uint8_t byte_3c = 0, byte_4a = 0, byte_4b = 0;
    bool operator==(const GfxStaticModel&) const = default;
};

struct GfxWorld {
    std::string name;
    std::string base_name;
    std::vector<std::uint32_t> sky_surfaces;
    std::optional<std::uint32_t> sky_image;
    std::array<std::uint8_t, 180> sun_params{};
    std::optional<GfxSunLight> sun_light;
    std::array<std::uint32_t, 3> sun_extra{};
    std::uint32_t sun_light_index = 0;
    std::uint32_t primary_light_count = 0;
    std::uint32_t cell_count = 0;  // as stored
    std::vector<GfxReflectionProbe> reflection_probes;
    std::vector<GfxLightmapImages> lightmaps;
    Bytes vertices;  // 44 bytes each
    Bytes indices;   // u16 each
    GfxLightGrid light_grid;
    std::vector<GfxBrushModel> brush_models;
    std::array<float, 3> mins{}, maxs{};
    std::optional<std::uint32_t> outdoor_image;
    std::array<std::uint32_t, 6> dpvs_words{};
    Bytes static_model_records;  // 40 bytes each
    std::vector<GfxWorldSurface> surfaces;
    std::vector<GfxStaticModel> static_models;
};

// ---- the collision map (clipmap 11, clipmap_pvs 12) ----

struct ClipStaticModel {
    std::optional<std::uint32_t> model;
    std::array<float, 3> origin{};
    std::array<float, 9> axis{};
    std::array<float, 6> extra{};  // the record's last 24 bytes
    bool operator==(const ClipStaticModel&) const = default;
};

struct ClipMaterial {
    std::string name;  // the 64 name bytes up to the first zero, invalid UTF-8 replaced
    std::uint32_t surface_flags = 0, content_flags = 0;
    bool operator==(const ClipMaterial&) const = default;
};

// A brush side with its plane.
struct ClipSide {
    std::array<float, 3> normal{};
    float distance = 0;
    std::array<std::uint32_t, 2> words{};  // the side record's u32 at 4 and 8
    bool operator==(const ClipSide&) const = default;
};

struct ClipLeafBrushNode {
    std::uint8_t axis = 0;
    std::uint32_t contents = 0;
    std::vector<std::uint16_t> brushes;       // a leaf node's, when its node array was read inline
    std::array<std::uint16_t, 2> children{};  // an inner node's
    bool operator==(const ClipLeafBrushNode&) const = default;
};

struct ClipPartition {
    std::uint32_t first_tri = 0;
    std::uint8_t tri_count = 0, border_count = 0;
    bool operator==(const ClipPartition&) const = default;
};

struct ClipBrush {
    std::uint64_t first_side = 0;  // into `ClipMap::sides`; may lie past its end
    std::uint64_t side_count = 0;  // as stored
    std::array<std::uint32_t, 12> axial_words{};
    std::array<float, 3> mins{}, maxs{};
    std::uint32_t contents = 0;
    bool operator==(const ClipBrush&) const = default;
};

struct ClipDynEntDef {
    std::optional<std::uint32_t> model;
    std::uint32_t word0 = 0;
    std::array<float, 4> rotation{};
    std::array<float, 3> position{};
    std::uint32_t word40 = 0, word68 = 0, word76 = 0;
    bool operator==(const ClipDynEntDef&) const = default;
};

struct ClipMap {
    std::string name;
    Bytes planes;  // 20 bytes each
    std::vector<ClipStaticModel> static_models;
    std::vector<ClipMaterial> materials;
    // The header's side array first, then the sides single brushes bring along.
    std::vector<ClipSide> sides;
    Bytes leafs;  // 44 bytes each
    std::vector<ClipLeafBrushNode> leaf_brush_nodes;
    Bytes verts;          // three f32 each
    Bytes tri_indices;    // u16, three a triangle
    Bytes walkable_bits;  // a bit a triangle edge
    Bytes borders;        // 28 bytes each
    std::vector<ClipPartition> partitions;
    Bytes aabb_trees;  // 32 bytes each
    Bytes submodels;   // 72 bytes each
    std::vector<ClipBrush> brushes;
    std::optional<std::uint32_t> map_ents;
    std::array<std::vector<ClipDynEntDef>, 2> dyn_ent_defs;
};

}  // namespace zemt::bake::bo1::zone::raw
