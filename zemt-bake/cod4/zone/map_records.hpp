#pragma once
// The records of a Call of Duty 4 map zone that the scene builder reads:
// the world draw record (surfaces, static models, lightmaps, light grid,
// probes, sun), the collision map (brushes with their sides, patches,
// brush models, static and dynamic entities) and the model (levels of
// detail, surfaces, collision surfaces). Bulk arrays are views of the
// zone's bytes; only records that held pointers are owned lists, their
// pointers replaced by asset references (indices into the zone's asset
// list).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/iw/light_grid.hpp"
#include "zemt-bake/iw/models.hpp"
#include "zemt-bake/iw/stream.hpp"

namespace zemt::bake::cod4::zone {

using AssetRef = std::optional<std::uint32_t>;

// One side of the list the brushes of one collision map share.
struct ClipBrushSide {
    std::array<float, 3> normal{};
    float dist = 0;
    std::uint32_t material = 0;
    bool operator==(const ClipBrushSide&) const = default;
};

namespace raw {

// ---- the world draw record ----

struct WorldProbe {
    std::array<float, 3> origin{};
    AssetRef image;
};

struct WorldLightmap {
    AssetRef primary;    // the one-channel sun mask
    AssetRef secondary;  // the colour image
};

struct WorldBrushModel {
    std::array<float, 6> bounds{};  // mins x y z, maxs x y z
    std::uint16_t surface_count = 0, first_surface = 0;
};

// Under the names the IW scene stages read (iw/stages.hpp).
struct WorldSurface {
    AssetRef material;
    std::int32_t first_vertex = 0;  // a negative stored value reads as 0
    std::int32_t base_index = 0;    // likewise
    std::array<float, 6> bounds{};
    std::uint16_t vertex_count = 0, tri_count = 0;
    std::uint8_t lightmap_index = 0;  // 0xFF: none
    std::uint8_t reflection_probe_index = 0, primary_light_index = 0, flags = 0;
};

struct WorldStaticModel {
    AssetRef model;
    std::array<float, 3> origin{};
    std::array<float, 9> axis{};
    float scale = 0, cull_distance = 0;
    std::uint8_t light_index = 0xFF, model_byte = 0, model_flags = 0;
};

struct WorldSunLight {
    AssetRef def;  // none when the light was found elsewhere
    std::array<float, 3> color{}, direction{};
};

struct GfxWorld {
    std::string name;
    std::vector<std::uint8_t> second_name;
    std::vector<std::int32_t> sky_surfaces;
    std::vector<WorldProbe> reflection_probes;
    std::vector<WorldLightmap> lightmaps;
    std::vector<WorldBrushModel> models;
    std::vector<WorldSurface> surfaces;
    std::vector<WorldStaticModel> static_models;
    AssetRef sky_image, outdoor_image;
    std::optional<WorldSunLight> sun_light;
    iw::WorldLightGrid light_grid;
    iw::Bytes indices;            // u16 each
    iw::Bytes vertices;           // 44-byte world vertices
    iw::Bytes static_model_info;  // 28-byte records, one per static model
    std::array<std::uint8_t, 128> sun_settings{};
    std::array<std::uint32_t, 6> surface_ranges{};
    std::array<float, 3> sun_color{};
    std::uint32_t last_sun_primary_light_index = 0, light_count = 0;
    std::array<float, 3> mins{}, maxs{};
    std::int32_t cell_count = 0;
};

// ---- the collision map ----

struct ClipStaticModel {
    AssetRef model;
    std::array<float, 3> origin{};
    std::array<float, 9> inv_axis{};       // the axis as stored
    std::array<float, 3> mins{}, maxs{};  // the placed bounds
};

struct ClipMaterial {
    std::string name;
    std::uint32_t surface_flags = 0, contents = 0;
};

struct ClipPartition {
    std::uint32_t first_triangle = 0;
    std::uint8_t triangle_count = 0, border_count = 0;
};

struct ClipLeafBrushNode {
    std::vector<std::uint16_t> brushes;  // empty without brushes, or when the nodes were found elsewhere
    std::uint32_t contents = 0;
    std::array<std::int16_t, 2> children{};  // 0, 0 for a node with brushes
    std::uint8_t axis = 0;
};

struct ClipBrush {
    std::uint64_t first_side = 0, side_count = 0;  // into `ClipMap::brush_sides`
    std::array<float, 3> mins{}, maxs{};
    std::uint32_t contents = 0;
    std::array<std::int16_t, 6> axial_materials{};
};

struct ClipDynEntity {
    AssetRef model;
    std::uint32_t kind = 0;
    std::array<float, 4> quat{};  // x, y, z, w
    std::array<float, 3> origin{};
    std::int32_t strength = 0;  // the health
    std::uint32_t contents = 0;
    std::array<std::uint16_t, 2> brush_models{};
};

struct ClipMap {
    std::string name;
    std::vector<ClipStaticModel> static_models;
    std::vector<ClipMaterial> materials;
    std::vector<ClipBrushSide> brush_sides;  // the side array, then sides brushes read elsewhere
    std::vector<ClipPartition> partitions;
    std::vector<ClipLeafBrushNode> leaf_brush_nodes;
    std::vector<ClipBrush> brushes;
    std::array<std::vector<ClipDynEntity>, 2> dyn_ents;
    AssetRef map_ents;
    iw::Bytes planes;                 // 20-byte planes
    iw::Bytes leafs;                  // 44-byte leaves
    iw::Bytes verts;                  // 3 x f32 each
    iw::Bytes tri_indices;            // u16, three per triangle
    iw::Bytes tri_edge_is_walkable;   // one bit per triangle edge
    iw::Bytes borders;                // 28-byte records
    iw::Bytes aabb_trees;             // 32-byte tree nodes
    iw::Bytes cmodels;                // 72-byte brush models
};

// ---- models ----

struct ModelRigidRun {
    std::uint16_t bone_index = 0;  // the stored bone offset / 64
    std::uint16_t vertex_count = 0, triangle_offset = 0, triangle_count = 0;
    bool operator==(const ModelRigidRun&) const = default;
};

struct ModelSurface {
    std::vector<ModelRigidRun> rigid_runs;
    iw::Bytes vertices;   // 32-byte packed vertices
    iw::Bytes triangles;  // u16, three per triangle
    std::uint16_t vertex_count = 0, triangle_count = 0;
    bool blended = false;
};

struct ModelCollisionSurface {
    iw::Bytes triangles;  // 48-byte triangles in plane form; empty when found elsewhere
    std::array<float, 3> mins{}, maxs{};
    std::int32_t bone_index = 0;
    std::uint32_t contents = 0, surface_flags = 0;
};

struct XModel {
    std::string name;
    std::vector<std::string> bone_names;
    std::vector<iw::ModelLod> lods;
    std::vector<ModelSurface> surfaces;
    std::vector<AssetRef> materials;
    std::vector<ModelCollisionSurface> collision_surfaces;
    AssetRef phys_preset;
    iw::Bytes bone_matrices;  // 32-byte records
    std::array<float, 3> mins{}, maxs{};
    float radius = 0;
    std::uint32_t contents = 0;
    std::uint8_t bone_count = 0, root_bone_count = 0, flags = 0;
};

}  // namespace raw

}  // namespace zemt::bake::cod4::zone
