#pragma once
// The state the Call of Duty 4 scene builder's stages share, and the stages
// after the lightmaps: models placed as props (lit at bake time into their
// vertex colours) under the vertex budget with their collision hulls, the
// clip map's world collision (brushes, hurt volumes, patches), and the
// entities (spawns, script models, sites, the scene's sun).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zemt-bake/cod4/classify.hpp"
#include "zemt-bake/cod4/zone/map_records.hpp"
#include "zemt-bake/cod4/zone/mod.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/iw/lightmaps.hpp"
#include "zemt-bake/iw/materials.hpp"
#include "zemt-bake/iw/placement.hpp"
#include "zemt-bake/iw/props.hpp"
#include "zemt-bake/iw/techniques.hpp"
#include "zemt-bake/iw/textures.hpp"

namespace zemt::bake::cod4 {

// The records of placing models the IW games share (iw/props.hpp): what
// lights a prop, how one placement is lit, and the per-map model cache.
using PropLightContext = iw::GroundLighting<zone::raw::GfxWorld>;
using iw::IwModelCache;
using iw::ModelLighting;

// The state the stages share.
struct Cod4Build {
    const Options& options;
    BakeStats& report;
    StageProgress& progress;
    zone::Cod4Zone& zone;
    const zone::raw::GfxWorld& world;
    iw::IwTextureContext& textures;
    const zone::raw::ClipMap* clip = nullptr;
    std::vector<IrEntity> entities;
    std::string_view entity_text;
    iw::IwMaterialTable materials{iw::kFamilyIw3};
    Cod4ImageViews images;
    IrSymbols symbols;
    IrModel geometry;
    std::uint32_t shift = 0;
    std::uint64_t world_meshes = 0, world_triangles = 0;
    std::vector<std::uint8_t> sun_flags;
    Vec3f sun_direction{}, sun_colour{};
    std::vector<std::optional<iw::LightmapSource>> lightmap_sources;
    iw::GroundLightmapIndex ground;
    PropLightContext light;
    IwModelCache props;
};

using iw::unpack_half2;


// Places the model's surfaces of one level of detail as prop meshes of the
// world model, lit into their vertex colours, and (dynamic) its collision.
// Returns the number of meshes added.
std::uint64_t place_model(Cod4Build& b, const zone::raw::XModel& model, std::uint32_t asset,
                          const iw::ModelPlacement& placement, std::uint32_t index, std::int32_t entity,
                          std::uint32_t lod, const ModelLighting& lighting, bool dynamic);

// The model's collision hulls (built at its first placement) placed as the
// world's mesh hulls with one source record; the number appended.
std::uint64_t place_model_collision(Cod4Build& b, const zone::raw::XModel& model, std::uint32_t asset,
                                    const iw::ModelPlacement& placement, std::uint32_t index, std::int32_t entity);

// The XModel record at an asset index, or none (a placeholder, another kind).
const zone::raw::XModel* xmodel_at(const zone::Cod4Zone& zone, std::optional<std::uint32_t> asset);

// The surface range [first, end) of a level of detail (lod past the last
// gives the last; none gives an empty range).
std::pair<std::size_t, std::size_t> model_surface_range(const zone::raw::XModel& model, std::uint32_t lod);

// "*N" read as a brush model number: one "+" allowed, decimal digits only,
// no overflow.
std::optional<std::uint64_t> brush_model_number(std::string_view value);

void models_stage(Cod4Build& b, IrScene& scene);
void collision_stage(Cod4Build& b, IrScene& scene);
void entities_stage(Cod4Build& b, IrScene& scene);

}  // namespace zemt::bake::cod4
