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
#include "zemt-bake/iw/stages.hpp"
#include "zemt-bake/iw/stages_late.hpp"
#include "zemt-bake/iw/textures.hpp"

namespace zemt::bake::cod4 {

// The records of placing models the IW games share (iw/props.hpp): what
// lights a prop, how one placement is lit, and the per-map model cache.
using PropLightContext = iw::GroundLighting<zone::raw::GfxWorld>;
using iw::IwModelCache;
using iw::ModelLighting;

// Call of Duty 4's side of the IW scene stages' seam (iw/stages.hpp and
// iw/stages_late.hpp): the IW3 records, and the rules of the stages it runs
// through the shared form (the entities stage's last steps, the textures
// stage with its fog and vision, probes, run-time lights and light grid,
// and the hand-over).
struct Cod4Game {
    using Zone = zone::Cod4Zone;
    using World = zone::raw::GfxWorld;
    using ClipMap = zone::raw::ClipMap;
    using XModel = zone::raw::XModel;
    using ImageViews = Cod4ImageViews;
    using RawFile = zone::raw::RawFile;
    using ComWorld = zone::raw::ComWorld;
    static constexpr std::uint8_t kFamily = iw::kFamilyIw3;
    static constexpr std::uint8_t kXModelType = 3;

    // ---- the world and lightmaps stages (iw/stages.hpp) ----
    static std::optional<iw::MaterialBinding> classify(iw::stages::SceneBuild<Cod4Game>& b, std::uint32_t asset);
    // The images classify loads for a material, fetched and decoded ahead.
    static std::optional<iw::IwMaterialLoads> material_loads(iw::stages::SceneBuild<Cod4Game>& b, std::uint32_t asset);
    // The model record at an asset index, null for any other asset.
    static const XModel* model_at(iw::stages::SceneBuild<Cod4Game>& b, std::optional<std::uint32_t> asset);
    // The name of the asset at an index; empty past the list.
    static std::string_view asset_name(const Zone& zone, std::uint32_t asset);
    // The sky's surfaces as stored (a negative one names none).
    static std::span<const std::int32_t> sky_surfaces(const World& world) { return world.sky_surfaces; }
    // The colour of a world vertex from its stored bytes B, G, R, A.
    static void world_vertex_colour(const iw::MaterialBinding& m, const std::uint8_t* bgra, IrVertex& v) {
        iw::stages::bgra_world_vertex_colour(m, bgra, v);
    }
    // The note of the world's mean vertex colour in tenths.
    static constexpr bool kColourMeanInTenths = true;
    // worldspawn_sun, else the default sun.
    static iw::WorldSun world_sun(const Zone& zone, const World& world, std::string_view entity_text);
    // The page of one lightmap entry (the sun mask first, the colour image
    // second; a colour image of no width or height is a page of no texels),
    // none for the grey fallback; a page is rastered at its own size.
    static std::optional<iw::LightmapSource> lightmap_source(const Zone& zone, const zone::raw::WorldLightmap& entry);
    static constexpr bool kRasterAtPageSize = true;

    // ---- the later stages (iw/stages_late.hpp) ----
    static constexpr std::uint8_t kRawFileType = 31;
    static constexpr std::string_view kGameName = "cod4";
    static constexpr MapKind kMapKind = MapKind::Cod4;
    static constexpr SunUnits kSunUnits = SunUnits::Iw3;
    // The light grid's samples are unpacked, at scale 1.
    static constexpr float grid_scale = 1.0f;
    static constexpr bool grid_packed = false;
    // The geometry's bounds are the world's grown to its vertices.
    static constexpr bool kBoundsStartAtWorld = true;
    static constexpr bool kBoundsGrowToWorld = true;
    // A fog keeps no maximum opacity; without one the fog mode stays the
    // empty scene's.
    static constexpr bool kFogMaxOpacity = false;
    static constexpr bool kFoglessModeNone = false;
    // Every ComWorld light is a run-time light; one is skipped when its
    // strongest channel or its radius is at most 0.
    static constexpr std::size_t kFirstRuntimeLight = 0;
    static constexpr bool kSkipsUnorderedRadius = false;
    // A raw file's contents as stored; they are never compressed.
    static iw::Bytes raw_file_contents(const RawFile& f) { return f.contents; }
    static std::optional<std::string_view> raw_file_inflate_error(const RawFile&) { return std::nullopt; }
    // The ComWorld's lights in stored order.
    static std::vector<iw::stages::PrimaryLightView> primary_lights(const ComWorld& com);
    // The entities stage's last steps: the lighting sun is worldspawn_sun,
    // kept only when its direction in level axes is not zero; the sky is the
    // world's sky image.
    using GfxImage = zone::raw::GfxImage;
    static std::optional<iw::WorldSun> lighting_sun(const Zone& zone, const World& world, std::string_view entity_text);
    static std::optional<std::uint32_t> sky_image(const World& world) { return world.sky_image; }
    static constexpr bool kSunNeedsLevelDirection = true;
    // The entities carry no trigger models: a game object's "*N" model,
    // read with its spaces trimmed, names a brush model of the clip map,
    // whose 72-byte records hold its mins at 0 and maxs at 12.
    static constexpr bool kTriggerModels = false;
    static constexpr bool kTrimsSiteModelName = true;
    static constexpr std::size_t kCmodelBytes = iw::kIwCmodelBytes;
    static std::vector<std::byte> cmodel_records(const ClipMap& clip) {
        const auto bytes = std::as_bytes(clip.cmodels);
        return {bytes.begin(), bytes.end()};
    }

    // ---- the collision stage (iw/stages_late.hpp) ----
    static constexpr std::uint8_t kMaterialType = 4;
    static std::vector<iw::IwLeafBrushNode> brush_nodes(const ClipMap& clip);
    // Each partition's first triangle (a u32 read as i32) and count, segment 0.
    static std::vector<iw::stages::ClipPartition> partitions(const ClipMap& clip);
    // A collision box record (32 bytes): its material and child count.
    static constexpr std::size_t kAabbMaterialAt = 24, kAabbChildrenAt = 26;
    // The brush's surfaces from its axial and side materials
    // (iw::stages::axial_brush_surface).
    static iw::stages::BrushSurface brush_surface(const ClipMap& clip, std::size_t brush, bool water,
                                                  std::vector<std::int64_t>& scratch);
    // A trigger_hurt takes only a "*N" brush model, read from its "model"
    // trimmed of blanks, as a script_brushmodel's is; an "origin" is taken
    // as its numbers read; a collision triangle with a corner past the
    // vertices is left out silently.
    static constexpr bool kTrimsModelReferences = true;
    static constexpr bool kFiniteOrigins = false;
    static constexpr bool kNotesBadTriangles = false;
};

// The state the stages share.
using Cod4Build = iw::stages::SceneBuild<Cod4Game>;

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

}  // namespace zemt::bake::cod4

namespace zemt::bake::iw::stages {

// The meshes of one placed model are, for Call of Duty 4, place_model's
// (with its collision when asked), the entity's index kept when it has one.
template <>
std::uint64_t model_meshes<cod4::Cod4Game>(SceneBuild<cod4::Cod4Game>& b, const cod4::zone::raw::XModel& model,
                                           const iw::ModelPlacement& placement, std::uint64_t instance,
                                           std::optional<std::uint32_t> entity, std::uint64_t lod,
                                           const ModelLighting& lighting, bool with_collision);

}  // namespace zemt::bake::iw::stages
