#pragma once
// Black Ops' side of the IW stages' seam (iw/stages.hpp): the stages read
// the T5 records through the views of scene_records.hpp and differ from
// Modern Warfare 2's in these rules only: the classifier with the game flag
// set, the sky's one list of surfaces, the world vertex colour (white or the
// stored alpha as grey, the blend weight from green for two-layer
// materials), the sun (the world's own, scaled by 1/16, or a default of its
// own), the lightmap pages (G16R16 intensity with R5G6B5 chroma, a DXT1 sun
// plane, texels linear at 1/16), the packed light grid at 1/16, no ground
// colour for a static model, lit model colours sRGB-encoded, a tree
// canopy's ignoring its stored bytes; in the textures stage, the world
// geometry's bounds from its vertices alone, no fog maximum opacity, sun
// units T5 and map kind Black Ops.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zemt-bake/bo1/scene_classify.hpp"
#include "zemt-bake/bo1/scene_records.hpp"
#include "zemt-bake/iw/classify.hpp"
#include "zemt-bake/iw/lightmaps.hpp"
#include "zemt-bake/iw/stages.hpp"

namespace zemt::bake::bo1 {

using iw::stages::SceneBuild;
using iw::stages::WorldSun;

inline constexpr float kT5LightScale = 0.0625f;
inline constexpr Vec3f kBo1DefaultSunColour = {0.6f, 0.58125f, 0.55f};

struct Bo1Game {
    using ZoneGame = zone::Bo1Game;
    using Zone = zone::Bo1Zone;
    using World = Bo1World;
    using ClipMap = Bo1ClipMap;
    using XModel = Bo1Model;
    using ImageViews = Bo1RecordViews;
    static constexpr std::uint8_t kXModelType = 5;
    static constexpr std::uint8_t kFamily = iw::kFamilyT5;

    static std::optional<iw::MaterialBinding> classify(SceneBuild<Bo1Game>& b, std::uint32_t asset);
    // The images classify loads for a material, fetched and decoded ahead.
    static std::optional<iw::IwMaterialLoads> material_loads(SceneBuild<Bo1Game>& b, std::uint32_t asset);
    static const XModel* model_at(SceneBuild<Bo1Game>& b, std::optional<std::uint32_t> asset);
    static std::string_view asset_name(const Zone& zone, std::uint32_t asset);
    static std::span<const std::uint32_t> sky_surfaces(const World& world) { return world.sky_surfaces; }
    // R = G = B = the stored A under vertex-colour mode 2, else 255; A as
    // stored; the blend weight from the stored G for a two-layer material.
    static void world_vertex_colour(const iw::MaterialBinding& m, const std::uint8_t* bgra, IrVertex& v);
    // The note of the world's mean vertex colour in whole numbers.
    static constexpr bool kColourMeanInTenths = false;
    // derive_bo1_sun with its colour times 1/16, else the default sun.
    static WorldSun world_sun(const Zone& zone, const World& world, std::string_view entity_text);
    static std::optional<iw::LightmapSource> lightmap_source(const Zone& zone,
                                                             const zone::raw::GfxLightmapImages& entry);
    // A page is rastered at its sun mask's size.
    static constexpr bool kRasterAtPageSize = false;
    static constexpr float grid_scale = kT5LightScale;
    static constexpr bool grid_packed = true;
    static std::optional<Vec3f> ground_colour(const Bo1WorldStaticModel&) { return std::nullopt; }
    // The light times the stored byte (255 for a tree canopy) over 255,
    // held to 0..1 and sRGB-encoded.
    static std::uint8_t lit_model_channel(const iw::MaterialBinding& m, float light, std::uint8_t stored);
    // A model's budget cost is its triangles; a placed normal is normalised
    // twice; a model's hulls are rebuilt under the later games' rules, and a
    // model the zone does not find by name shares the key of every such one.
    static constexpr bool kBudgetCountsVertices = false;
    static constexpr bool kRenormalisesModelNormals = true;
    static constexpr iw::HullRules kModelHullRules = iw::stages::kLaterModelHullRules;
    static constexpr bool kHullKeyFallsBackToAsset = false;

    // ---- the textures stage and the hand-over (iw/stages_late.hpp) ----
    using RawFile = zone::raw::RawFile;
    using ComWorld = zone::raw::ComWorld;
    static constexpr std::uint8_t kRawFileType = 36;
    static constexpr std::string_view kGameName = "bo1";
    static constexpr MapKind kMapKind = MapKind::Bo1;
    static constexpr SunUnits kSunUnits = SunUnits::T5;
    // The geometry's bounds are its vertices' box alone (the world's only
    // without a vertex).
    static constexpr bool kBoundsGrowToWorld = false;
    // A fog call's maximum opacity is not used.
    static constexpr bool kFogMaxOpacity = false;
    // The bounds start from the vertices; a map without fog gets fog mode
    // None; the run-time lights are the ComWorld lights from the third, one
    // skipped unless its strongest channel and its radius are above 0.
    static constexpr bool kBoundsStartAtWorld = false;
    static constexpr bool kFoglessModeNone = true;
    static constexpr std::size_t kFirstRuntimeLight = 2;
    static constexpr bool kSkipsUnorderedRadius = true;
    // The lighting sun is kept when its stored direction is not zero.
    static constexpr bool kSunNeedsLevelDirection = false;
    // A raw file's bytes are stored plain: none fails to inflate.
    static iw::Bytes raw_file_contents(const RawFile& f) { return f.contents; }
    static std::optional<std::string_view> raw_file_inflate_error(const RawFile&) { return std::nullopt; }
    // The ComWorld's lights in stored order, the spot cones from their
    // stored values.
    static std::vector<iw::stages::PrimaryLightView> primary_lights(const ComWorld& com);

    // ---- the later stages (iw/stages_late.hpp) ----
    // The clip map's brushes and sides carry surface flag words where
    // Modern Warfare 2's name collision materials, its partitions have no
    // vertex segment, and its map entities no trigger models: a trigger_hurt
    // takes only a "*N" brush model, a game object's "*N" names a brush
    // model's box, and a collision triangle with a corner past the vertices
    // is left out silently.
    using GfxImage = zone::raw::GfxImage;
    static constexpr std::uint8_t kMaterialType = 6;
    static constexpr std::size_t kCmodelBytes = 72;
    // A collision box record (32 bytes): its material and child count.
    static constexpr std::size_t kAabbMaterialAt = 24, kAabbChildrenAt = 26;
    static constexpr bool kTriggerModels = false;
    // A game object's "*N" is read as stored.
    static constexpr bool kTrimsSiteModelName = false;
    static constexpr bool kNotesBadTriangles = false;
    // An entity's "model" is read as stored; an "origin" with a number that
    // is not finite counts as absent.
    static constexpr bool kTrimsModelReferences = false;
    static constexpr bool kFiniteOrigins = true;
    // The brush model records as stored: mins at 0, maxs at 12, the root
    // leaf-brush node at 64.
    static std::vector<std::byte> cmodel_records(const ClipMap& clip);
    static std::vector<iw::IwLeafBrushNode> brush_nodes(const ClipMap& clip);
    // Each partition's first triangle (a u32 read as i32) and count, segment 0.
    static std::vector<iw::stages::ClipPartition> partitions(const ClipMap& clip);
    // The brush's value list: its six axial surface flag words, then its
    // sides' words. The chosen word: by count, larger first, equal counts as
    // signed i32, smaller first; the first without the nodraw bit (bit 7),
    // else the first, else 0. All-tool: a list of nodraw words only. The
    // naming material: the first whose surface flag word is the chosen one,
    // else the first whose contents word is the brush's. The water
    // material: the clip map's first with contents bit 5, else the naming one.
    static iw::stages::BrushSurface brush_surface(const ClipMap& clip, std::size_t brush, bool water,
                                           std::vector<std::int64_t>& scratch);
    // derive_bo1_sun with its colour times 1/16, none without a sun.
    static std::optional<WorldSun> lighting_sun(const Zone& zone, const World& world, std::string_view entity_text);
    // The world's one sky image slot.
    static AssetRef sky_image(const World& world) { return world.raw ? world.raw->sky_image : std::nullopt; }
};

// The green byte of every whole four-byte pixel; 1 to 3 bytes past the last
// one are left out.
std::vector<std::uint8_t> rgba_green_bytes(std::span<const std::uint8_t> rgba);

// The page of one lightmap entry: the intensity (format 34, w x h x 4
// bytes) and chroma (format 23, w x 2h, w x 2h x 2 bytes) planes, the sun
// plane of a DXT1 image or w x h of full sun; none when the two planes do
// not hold.
std::optional<iw::LightmapSource> bo1_lightmap_source(const zone::raw::GfxImage* intensity,
                                                      const zone::raw::GfxImage* chroma,
                                                      const zone::raw::GfxImage* sun);

}  // namespace zemt::bake::bo1
