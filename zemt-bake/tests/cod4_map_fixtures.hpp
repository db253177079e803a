#pragma once
// Call of Duty 4 map records for tests, fuzz seeds and benchmarks, on the
// record writers of cod4_zone_fixtures.hpp: the model (type 3), the world
// draw record (type 16) and the collision map (types 10 and 11). Each writer
// lays the record's fields at their offsets, sets a pointer inline when its
// description holds data for it, and writes that data in the order the game stores
// it. `patch` edits the record last (counts that lie, runtime pointers).
// Then the fixture map zone mp_zemt_cod4 and the common_mp zone beside it.

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/tests/cod4_zone_fixtures.hpp"

namespace cod4test {

using Patch = std::function<void(Rec&)>;

std::uint32_t on(bool b);
template <class T>
inline std::vector<std::uint8_t> bytes_of(const std::vector<T>& v) {
    std::vector<std::uint8_t> b(v.size() * sizeof(T));
    if (!b.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// -- models (type 3) --

struct RigidRunSpec {
    std::uint16_t bone_offset = 0, vertex_count = 0, triangle_offset = 0, triangle_count = 0;
    bool tree = false;  // a collision tree of 2 nodes and 3 leaves
};
struct ModelSurfaceSpec {
    std::uint16_t vertex_count = 0;
    std::vector<std::uint8_t> vertices;  // 32 bytes a vertex; zeros when shorter
    std::vector<std::array<std::uint16_t, 3>> triangles;
    std::array<std::int16_t, 4> blend{};
    std::vector<RigidRunSpec> runs;
};
struct CollisionSurfaceSpec {
    std::vector<std::array<float, 12>> triangles;
    std::array<float, 3> mins{}, maxs{};
    std::int32_t bone = 0;
    std::uint32_t contents = 1, surface_flags = 0;
};
struct XModelSpec {
    std::string name;
    std::uint8_t bone_count = 0, root_bone_count = 0;
    std::vector<std::uint16_t> bone_names;  // script string indices
    std::vector<ModelSurfaceSpec> surfaces;
    std::vector<std::uint32_t> material_pointers;  // one per surface; INL takes the next of `materials`
    std::vector<MaterialSpec> materials;
    std::vector<std::tuple<float, std::uint16_t, std::uint16_t>> lods;  // distance, surface count, first surface
    std::optional<std::uint16_t> lod_count;
    std::vector<CollisionSurfaceSpec> collision;
    std::array<float, 3> mins{}, maxs{};
    float radius = 0;
    std::uint32_t contents = 0;
    std::uint8_t flags = 0;
    std::optional<std::string> phys_preset;
    bool phys_geometry = false;  // one geometry of one brush with two inline sides
    Patch patch;
};

Rec xmodel_record(const XModelSpec& m);

void write_xmodel_data(ZoneWriter& z, const XModelSpec& m);

std::uint64_t write_xmodel(ZoneWriter& w, const XModelSpec& m);

// -- the world draw record (type 16) --

struct PortalSpec {
    std::uint32_t cell = 0;  // INL: 56 bytes written
    std::uint8_t vertex_count = 0;
};
struct CellSpec {
    std::vector<std::uint16_t> tree_smodels;  // one tree holding these
    std::vector<PortalSpec> portals;
    std::uint32_t cull_indices = 0;
    std::uint8_t probes = 0;
};
struct WorldSurfaceSpec {
    std::int32_t first_vertex = 0, base_index = 0;
    std::uint16_t vertex_count = 0, triangle_count = 0;
    std::uint32_t material = 0;  // INL: `material_spec` written
    MaterialSpec material_spec;
    std::uint8_t lightmap = 0xFF;
    std::array<std::uint8_t, 3> bytes{};
    std::array<float, 6> bounds{};
};
struct WorldStaticModelSpec {
    float cull = 0;
    std::array<float, 3> origin{};
    std::array<float, 9> axis{1, 0, 0, 0, 1, 0, 0, 0, 1};
    float scale = 1;
    std::uint32_t model = 0;  // INL: `model_spec` written
    XModelSpec model_spec;
    std::uint8_t model_byte = 0, light_index = 0xFF, model_flags = 0;
    std::array<std::uint8_t, 28> info{};
};
struct WorldBrushModelSpec {
    std::array<float, 6> bounds{};
    std::uint16_t surface_count = 0, first_surface = 0;
};
struct WorldSpec {
    std::string name;
    std::optional<std::string> second_name;
    std::vector<std::uint16_t> indices;
    std::vector<std::int32_t> sky_surfaces;
    std::optional<ImageSpec> sky_image, outdoor_image;
    bool sun_light = false;
    std::array<float, 3> sun_light_color{}, sun_light_direction{};
    std::optional<std::string> sun_lightdef;
    std::array<float, 3> sun_color{};
    std::uint32_t sun_light_index = 0, light_count = 0;
    bool light_lists = false;  // a shadow list and a light region of one hull per light
    std::vector<std::pair<std::array<float, 3>, std::optional<ImageSpec>>> probes;
    std::vector<CellSpec> cells;
    std::vector<std::pair<std::optional<ImageSpec>, std::optional<ImageSpec>>> lightmaps;
    std::array<std::uint16_t, 3> grid_mins{}, grid_maxs{};
    std::uint32_t row_axis = 0, col_axis = 1;
    std::vector<std::uint16_t> row_starts;
    std::vector<std::uint8_t> row_data, entries, colors;
    std::vector<WorldBrushModelSpec> models;
    std::vector<std::uint8_t> vertices;  // 44 bytes a vertex
    std::vector<WorldSurfaceSpec> surfaces;
    std::vector<WorldStaticModelSpec> static_models;
    std::uint32_t vis_surfaces = 0, extra_surfaces = 0;
    std::array<std::uint32_t, 6> surface_ranges{};
    std::array<float, 3> mins{}, maxs{};
    std::uint32_t dyn_models = 0, dyn_brushes = 0;
    std::array<std::uint32_t, 2> dyn_words{};
    std::uint32_t lod_words = 0, shadow_words = 0;
    bool runtime = false;  // every runtime pointer set
    Patch patch;
};

Rec world_record(const WorldSpec& w);

void write_world_data(ZoneWriter& z, const WorldSpec& w);

std::uint64_t write_gfxworld(ZoneWriter& w, const WorldSpec& spec);

// -- the collision map (types 10 and 11) --

struct ClipSideSpec {
    std::int32_t plane = -1;  // an index into the plane array; -1: the plane inline
    std::array<float, 4> inline_plane{};
    std::uint32_t material = 0;
};
struct ClipBrushSpec {
    enum class Sides { None, Inline, SideArray, Loose };
    Sides sides = Sides::None;
    std::uint32_t first = 0;  // SideArray and Loose: the first side
    std::uint32_t side_count = 0;
    std::vector<ClipSideSpec> inline_sides;
    std::array<float, 3> mins{}, maxs{};
    std::uint32_t contents = 1;
    std::array<std::int16_t, 6> axial{};
    bool edges = false;
};
struct ClipStaticModelSpec {
    std::uint32_t model = 0;  // INL: `model_spec` written
    XModelSpec model_spec;
    std::array<float, 3> origin{};
    std::array<float, 9> axis{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<float, 3> mins{}, maxs{};
};
struct ClipMaterialSpec {
    std::string name;  // 64 bytes at most
    std::uint32_t surface_flags = 0, contents = 0;
};
struct LeafBrushNodeSpec {
    std::uint8_t axis = 0;
    std::int16_t brush_count = 0;
    std::uint32_t contents = 0;
    std::vector<std::uint16_t> brushes;  // the list, when brush_count >= 1
    std::array<std::int16_t, 2> children{};
};
struct PartitionSpec {
    std::uint8_t triangle_count = 0, border_count = 0;
    std::uint32_t first_triangle = 0;
};
struct TreeNodeSpec {
    std::uint16_t material = 0, child_count = 0;
    std::int32_t partition = 0;
};
struct CmodelSpec {
    std::array<float, 3> mins{}, maxs{};
    float radius = 0;
    std::int32_t leafbrush_node = 0;
};
struct DynEntitySpec {
    std::uint32_t kind = 0;
    std::array<float, 4> rotation{0, 0, 0, 1};
    std::array<float, 3> origin{};
    std::uint32_t model = 0;  // INL: `model_spec` written
    XModelSpec model_spec;
    std::array<std::uint16_t, 2> brush_models{};
    bool pieces = false;  // a pieces record of one piece without a model
    std::int32_t health = 0;
    std::uint32_t contents = 0;
};
struct ClipMapSpec {
    std::string name;
    std::vector<std::array<float, 4>> planes;
    std::vector<ClipStaticModelSpec> static_models;
    std::vector<ClipMaterialSpec> materials;
    std::vector<ClipSideSpec> sides;        // the side array
    std::vector<ClipSideSpec> loose_sides;  // sides no record walks (laid as the leaf surfaces)
    std::vector<std::int32_t> node_planes;  // a plane index per node
    std::uint32_t leafs = 0;
    std::vector<std::uint16_t> leaf_brushes;
    std::vector<LeafBrushNodeSpec> leaf_brush_nodes;
    std::vector<std::array<float, 3>> verts;
    std::vector<std::array<std::uint16_t, 3>> triangles;
    std::uint32_t borders = 0;
    std::vector<PartitionSpec> partitions;
    std::vector<TreeNodeSpec> trees;
    std::vector<CmodelSpec> cmodels;
    std::vector<ClipBrushSpec> brushes;
    std::optional<std::string> map_ents;  // INL: map entities of this text written
    std::uint32_t spare_brush = 0;        // INL: `spare` written
    ClipBrushSpec spare;
    std::array<std::vector<DynEntitySpec>, 2> dyn;
    bool runtime = false;
    Patch patch;
};

struct ClipWriteState {
    std::uint64_t planes_key = 0, sides_key = 0, loose_key = 0;
};

std::uint32_t clip_plane_pointer(const ClipWriteState& st, const ClipSideSpec& s);
std::vector<std::uint8_t> clip_sides_bytes(const ClipWriteState& st,
                                           const std::vector<ClipSideSpec>& sides);
void write_inline_planes(ZoneWriter& z, const std::vector<ClipSideSpec>& sides);
Rec clip_brush_record(const ClipBrushSpec& b, const ClipWriteState& st);
void write_clip_brush_data(ZoneWriter& z, const ClipBrushSpec& b, const ClipWriteState& st);

Rec clipmap_record(const ClipMapSpec& c);

void write_clipmap_data(ZoneWriter& z, const ClipMapSpec& c);

// The map entities written inline take the collision map's name.
std::uint64_t write_clipmap(ZoneWriter& w, const ClipMapSpec& spec);

}  // namespace cod4test

// ---- the fixture map mp_zemt_cod4 and the common_mp beside it ----

namespace cod4test {

// A unit vector packed as the world and model vertices store it: each
// component 127 + 127 n, and a scale byte of 63 ((63 + 192) / 32385 = 1/127).
std::array<std::uint8_t, 4> packed_unit(float x, float y, float z);

// One 44-byte world vertex.
void world_vertex(std::vector<std::uint8_t>& out, std::array<float, 3> p, std::array<float, 3> n,
                  std::array<float, 3> t, std::array<float, 2> uv, std::array<float, 2> lm,
                  std::array<std::uint8_t, 4> bgra = {255, 255, 255, 255});

// A material of the map: a technique set of its own with one lit technique
// in slot 7, and a colour texture naming an image whose pixels the install's
// archives hold.
MaterialSpec map_material(const std::string& name, const std::string& techset, const std::string& image,
                          std::uint8_t sort = 4);

// A box model of 24 vertices and 12 triangles, one level of detail, its
// material `material` (a pointer value, INL for `material_spec`) and a
// collision surface of its 12 triangles.
XModelSpec box_model(const std::string& name, float half, float height, std::uint32_t material,
                     MaterialSpec material_spec = {});

inline constexpr const char* kCod4MapEntities =
    "{\n\"classname\" \"worldspawn\"\n\"sunlight\" \"1.2\"\n\"suncolor\" \"1 0.9 0.8\"\n"
    "\"sundirection\" \"-45 60 0\"\n\"ambient\" \".2\"\n}\n"
    "{\n\"classname\" \"mp_tdm_spawn_allies_start\"\n\"origin\" \"128 128 16\"\n\"angles\" \"0 45 0\"\n}\n"
    "{\n\"classname\" \"mp_tdm_spawn_axis_start\"\n\"origin\" \"1280 256 16\"\n\"angles\" \"0 180 0\"\n}\n"
    "{\n\"classname\" \"mp_tdm_spawn\"\n\"origin\" \"256 384 16\"\n\"angles\" \"0 270 0\"\n}\n"
    "{\n\"classname\" \"mp_dm_spawn\"\n\"origin\" \"1400 400 16\"\n}\n"
    "{\n\"classname\" \"trigger_hurt\"\n\"model\" \"*1\"\n\"dmg\" \"20\"\n}\n"
    "{\n\"classname\" \"script_brushmodel\"\n\"model\" \"*2\"\n\"targetname\" \"door\"\n}\n"
    "{\n\"classname\" \"script_model\"\n\"model\" \"zemt_barrel\"\n\"origin\" \"400 100 0\"\n\"angles\" \"0 90 0\"\n"
    "\"modelscale\" \"1.5\"\n}\n"
    "{\n\"classname\" \"trigger_radius\"\n\"script_gameobjectname\" \"bombzone\"\n\"targetname\" \"bombzone\"\n"
    "\"script_label\" \"_a\"\n\"origin\" \"300 300 0\"\n\"radius\" \"64\"\n\"height\" \"72\"\n}\n"
    "{\n\"classname\" \"trigger_multiple\"\n\"script_gameobjectname\" \"bombzone\"\n\"targetname\" \"bombzone\"\n"
    "\"script_label\" \"_b\"\n\"model\" \"*2\"\n}\n"
    "{\n\"classname\" \"trigger_radius\"\n\"script_gameobjectname\" \"ctf\"\n\"targetname\" \"ctf_zone_allies\"\n"
    "\"origin\" \"64 256 0\"\n\"radius\" \"48\"\n}\n"
    "{\n\"classname\" \"trigger_radius\"\n\"script_gameobjectname\" \"ctf\"\n\"targetname\" \"ctf_zone_axis\"\n"
    "\"origin\" \"1472 256 0\"\n\"radius\" \"48\"\n}\n"
    "{\n\"classname\" \"script_model\"\n\"script_gameobjectname\" \"ctf\"\n\"model\" \"zemt_barrel\"\n"
    "\"origin\" \"64 256 0\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"allied_flag\"\n\"origin\" \"64 256 0\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"axis_flag\"\n\"origin\" \"1472 256 0\"\n}\n";

// Two rooms of 512 x 512 x 256 units (the second 1024 units along x), each
// of 20 surfaces of 7 x 7 vertices (floor and ceiling in four, each wall in
// three), 1,960 vertices in all, lit by two lightmap pairs; the light grid
// spans both rooms; two probes, a sun light, three static models.
WorldSpec cod4_map_world();

// The collision map: the two rooms' slabs and walls as brushes taking their
// sides every way (through the side array, shared, inline and from bytes no
// record walks), a patch ramp of two triangles in one partition, three brush
// models (the world, the hurt trigger, the door) and two dynamic entities.
ClipMapSpec cod4_map_clipmap();

// The weapon record: its display name and one field table entry.
void write_map_weapon(ZoneWriter& w);

// mp_zemt_cod4.ff's zone: images and the technique sets come inside the
// records that use them; references to common_mp carry a leading comma; one
// material is held by neither zone. A case may change the world and the
// collision map.
std::vector<std::uint8_t> cod4_map_zone(const WorldSpec& world = cod4_map_world(),
                                        const ClipMapSpec& clip = cod4_map_clipmap());

// common_mp.ff's zone: the shared material and barrel the map names.
std::vector<std::uint8_t> cod4_common_zone();

}  // namespace cod4test
