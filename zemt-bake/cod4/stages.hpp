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

// A model as the IW stages read it (iw/models.hpp).
using Cod4Model = iw::XModelView;

Cod4Model cod4_model_view(const zone::raw::XModel& model, std::uint32_t asset);

// The zone's image and model records as views, made once per asset index.
class Cod4RecordViews : public Cod4ImageViews {
public:
    const Cod4Model* model(const zone::Cod4Zone& zone, zone::AssetRef asset);

private:
    iw::ZoneRecordViews<Cod4Model> models_;
};

// Call of Duty 4's side of the IW scene stages' seam (iw/stages.hpp and
// iw/stages_late.hpp): the IW3 records, and the rules of the stages it runs
// through the shared form (the entities stage's last steps, the textures
// stage with its fog and vision, probes, run-time lights and light grid,
// and the hand-over).
struct Cod4Game {
    using Zone = zone::Cod4Zone;
    using World = zone::raw::GfxWorld;
    using ClipMap = zone::raw::ClipMap;
    using XModel = Cod4Model;
    using ImageViews = Cod4RecordViews;
    using RawFile = zone::raw::RawFile;
    using ComWorld = zone::raw::ComWorld;
    static constexpr std::uint8_t kFamily = iw::kFamilyIw3;
    static constexpr std::uint8_t kXModelType = 3;

    // ---- the world and lightmaps stages (iw/stages.hpp) ----
    static std::optional<iw::MaterialBinding> classify(iw::stages::SceneBuild<Cod4Game>& b, std::uint32_t asset);
    // The images classify loads for a material, fetched and decoded ahead.
    static std::optional<iw::IwMaterialLoads> material_loads(iw::stages::SceneBuild<Cod4Game>& b, std::uint32_t asset);
    // The model view at an asset index, null for any other asset.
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

    // ---- the models stage (iw/stages.hpp) ----
    // A static model: its origin, axis and scale, its light index, and the
    // ground colour of its 28-byte info record (B, G, R at byte 24) times
    // 2 / 255, none without the record or when B, G and R are all 0.
    static iw::stages::StaticModelView static_model(const World& world, std::size_t index);
    static std::uint8_t lit_model_channel(const iw::MaterialBinding&, float light, std::uint8_t stored) {
        return iw::stages::lit_model_byte(light, stored);
    }
    // A model's budget cost is its vertices; a placed normal is normalised
    // once; rebuilding a model's hulls, a corner is outside its box only past
    // a bound, a support point within 0.25 of one taken (bounds included) is
    // not taken again, and the piece's own volume is summed in float; a model
    // the zone does not find by name keeps its hulls under its asset index.
    static constexpr bool kBudgetCountsVertices = true;
    static constexpr bool kRenormalisesModelNormals = false;
    static constexpr iw::HullRules kModelHullRules{
        .nan_bound_rejects = false, .near_includes_quarter = true, .mesh_volume_in_double = false};
    static constexpr bool kHullKeyFallsBackToAsset = true;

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

// "*N" read as a brush model number once trimmed of blanks: one "+"
// allowed, decimal digits only, no overflow.
std::optional<std::uint64_t> brush_model_number(std::string_view value);

}  // namespace zemt::bake::cod4
