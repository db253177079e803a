#pragma once
// The Black Ops zone records as the shared IW stages read them. The T5
// readers keep several fields as the raw words and bytes the zone stores;
// this is the one place that says what those words are, laid out under the
// names the Modern Warfare 2 records use, so the stages read one shape:
//
// - world surface: `counts` holds the vertex count in its low 16 bits and
//   the triangle count in its high 16; `info` is the lightmap index, the
//   reflection probe index, the primary light index and the flags;
// - world static model: the byte at +0x4A is the reflection probe index,
//   the byte at +0x4B the primary light index; its placement words are
//   thirteen f32 (origin, the three axis rows, the scale);
// - world: `sun_extra` words 0 and 1 are the exposure and the sky scale as
//   f32; the grid's sun index is the world's sun primary light index;
// - clip map brush: of its twelve axial words the first six are the axial
//   contents words and the last six the axial surface flag words (-x, -y,
//   -z, +x, +y, +z); a side's words are its contents word and its surface
//   flag word; a static model's last six f32 are the mins and maxs of its
//   placed bounds; a dynamic entity's word at 40 is its strength (i32); the
//   `submodels` bytes are the brush models' records (`cmodels`);
// - model: a rigid vertex list is packed as the bone (low 16 bits), the
//   vertex count, the first triangle and the triangle count; a collision
//   surface's words are the bone, the contents (its `extra_pair`) and the
//   surface flags; the model's word at 180 is its contents;
// - material: the byte at 4 is the game flags, at 9 the sort key, at 174
//   the camera region, the word at 24 the surface type bits; state bits
//   are word 0 in the low half;
// - image: the load definition's code is the format, the header's byte 4
//   the map type;
// - primary light: `spot_values` are the outer and the inner half-angle
//   cosines.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zemt-bake/bo1/zone/mod.hpp"
#include "zemt-bake/iw/image_views.hpp"
#include "zemt-bake/iw/light_grid.hpp"
#include "zemt-bake/iw/models.hpp"
#include "zemt-bake/iw/views.hpp"

namespace zemt::bake::bo1 {

using AssetRef = std::optional<std::uint32_t>;
using iw::Bytes;

// ---- the world ----

struct Bo1WorldSurface {
    AssetRef material;
    std::int32_t first_vertex = 0, base_index = 0;
    std::uint16_t vertex_count = 0, tri_count = 0;
    std::uint8_t lightmap_index = 0, reflection_probe_index = 0, primary_light_index = 0, flags = 0;
    bool operator==(const Bo1WorldSurface&) const = default;
};

struct Bo1WorldStaticModel {
    AssetRef model;
    std::array<float, 13> placement{};
    std::uint8_t reflection_probe_index = 0, primary_light_index = 0;
};

struct Bo1World {
    const zone::raw::GfxWorld* raw = nullptr;
    std::span<const std::uint32_t> sky_surfaces;
    std::vector<Bo1WorldSurface> surfaces;
    std::vector<Bo1WorldStaticModel> static_models;
    std::span<const zone::raw::GfxLightmapImages> lightmaps;
    iw::WorldLightGrid light_grid;
    Bytes vertices, indices;
    std::uint32_t last_sun_primary_light_index = 0;
    float exposure = 0, sky_scale = 0;
    std::array<float, 3> mins{}, maxs{};
    std::span<const zone::raw::GfxReflectionProbe> reflection_probes;
};

Bo1WorldSurface bo1_world_surface(const zone::raw::GfxWorldSurface& s);
Bo1WorldStaticModel bo1_world_static_model(const zone::raw::GfxStaticModel& m);
Bo1World bo1_world_view(const zone::raw::GfxWorld& world);

// ---- the clip map ----

struct Bo1ClipStaticModel {
    AssetRef model;
    std::array<float, 3> origin{};
    std::array<float, 9> inv_axis{};
    std::array<float, 3> mins{}, maxs{};
};

struct Bo1DynEnt {
    AssetRef model;
    std::array<float, 3> origin{};
    std::array<float, 4> quat{};
    std::int32_t strength = 0;
};

struct Bo1ClipBrush {
    std::uint64_t first_side = 0, side_count = 0;
    std::array<std::uint32_t, 6> axial_surface_flags{};
    std::array<float, 3> mins{}, maxs{};
    std::uint32_t contents = 0;
};

struct Bo1ClipSide {
    std::array<float, 3> normal{};
    float dist = 0;
    std::uint32_t contents = 0, surface_flags = 0;
};

// A collision material as the other IW games' records name its words.
struct Bo1ClipMaterial {
    std::string_view name;
    std::uint32_t surface_flags = 0, contents = 0;
};

struct Bo1ClipMap {
    const zone::raw::ClipMap* raw = nullptr;
    std::vector<Bo1ClipStaticModel> static_models;
    std::array<std::vector<Bo1DynEnt>, 2> dyn_ents;
    std::vector<Bo1ClipBrush> brushes;
    std::vector<Bo1ClipSide> brush_sides;
    std::vector<Bo1ClipMaterial> materials;
    // The first material of each surface flag word and of each contents
    // word, and the first whose contents word is water (bit 5): what a
    // brush's naming and water materials are looked up by.
    std::unordered_map<std::uint32_t, std::uint64_t> first_material_of_surface, first_material_of_contents;
    std::optional<std::uint64_t> first_water_material;
    // As the zone stores them: the brush models (72-byte records), the
    // collision vertices (three f32), triangle corners (u16) and boxes
    // (32-byte records).
    Bytes cmodels, verts, tri_indices, aabb_trees;
};

Bo1ClipMap bo1_clip_view(const zone::raw::ClipMap& clip);

// ---- models ----

using Bo1Model = iw::XModelView;

std::uint64_t bo1_rigid_list(const zone::raw::RigidVertList& l);
Bo1Model bo1_model_view(const zone::raw::XModel& model, std::uint32_t asset);

// ---- materials, images and lights ----

struct Bo1MaterialFacts {
    std::uint32_t surface_type_bits = 0;
    std::uint8_t game_flags = 0, sort_key = 0, camera_region = 0;
};
Bo1MaterialFacts bo1_material_facts(const zone::raw::Material& m);
inline std::uint64_t bo1_state_bits(const std::array<std::uint32_t, 2>& s) {
    return std::uint64_t{s[0]} | std::uint64_t{s[1]} << 32;
}
inline std::uint8_t bo1_texture_semantic(const zone::raw::MaterialTexture& t) { return t.info[3]; }

iw::IwImageRecord bo1_image_record(const zone::raw::GfxImage& image);

struct Bo1SpotCones {
    float cos_half_fov_outer = 0, cos_half_fov_inner = 0;
};
inline Bo1SpotCones bo1_spot_cones(const zone::raw::ZonePrimaryLight& l) { return {l.spot_values[0], l.spot_values[1]}; }

// The record of type T at an index of the zone's list; null when the index
// is none, past the list or names another kind of asset.
template <class T>
const T* bo1_record_at(const zone::Bo1Zone& zone, AssetRef index) {
    return iw::zone_record<T>(zone, index);
}

// The zone's image and model records as views, made once per asset index;
// the addresses stay valid while the set lives.
class Bo1RecordViews
    : public iw::ZoneImageViews<zone::Bo1Zone, zone::raw::GfxImage, &bo1_image_record, &zone::asset_name> {
public:
    const Bo1Model* model(const zone::Bo1Zone& zone, AssetRef asset);

private:
    iw::ZoneRecordViews<Bo1Model> models_;
};

}  // namespace zemt::bake::bo1
