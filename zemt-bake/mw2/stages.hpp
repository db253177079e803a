#pragma once
// Modern Warfare 2's side of the IW scene stages' seam (iw/stages.hpp and
// iw/stages_late.hpp): the IW4 records and the rules the stages ask the game
// for. stages.cpp, stages_collision.cpp, stages_entities.cpp and
// stages_textures.cpp define it and instantiate the stages for it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zemt-bake/iw/stages.hpp"
#include "zemt-bake/iw/stages_late.hpp"
#include "zemt-bake/mw2/classify.hpp"
#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2 {

// The stages and the records they share are the IW games' (iw/stages.hpp).
using namespace iw::stages;

// Modern Warfare 2's side of the seam.
struct Mw2Game {
    using ZoneGame = zone::Iw4Game;
    using Zone = zone::Mw2Zone;
    using World = zone::raw::GfxWorld;
    using ClipMap = zone::raw::ClipMap;
    using XModel = zone::raw::XModel;
    using ImageViews = Mw2ImageViews;
    static constexpr std::uint8_t kXModelType = 4;
    static constexpr std::uint8_t kFamily = iw::kFamilyIw3;

    static std::optional<iw::MaterialBinding> classify(SceneBuild<Mw2Game>& b, std::uint32_t asset);
    // The images classify loads for a material, so that the world stage
    // fetches and decodes them ahead (a seam without it loads them as met).
    static std::optional<iw::IwMaterialLoads> material_loads(SceneBuild<Mw2Game>& b, std::uint32_t asset);
    // The model record at an asset index, null for any other asset.
    static const XModel* model_at(SceneBuild<Mw2Game>& b, std::optional<std::uint32_t> asset);
    // The name of the asset at an index; empty past the list.
    static std::string_view asset_name(const Zone& zone, std::uint32_t asset);
    // Every start surface of every sky, as stored.
    static std::vector<std::uint32_t> sky_surfaces(const World& world);
    // The colour of a world vertex from its stored bytes B, G, R, A.
    static void world_vertex_colour(const iw::MaterialBinding& m, const std::uint8_t* bgra, IrVertex& v) {
        bgra_world_vertex_colour(m, bgra, v);
    }
    // The note of the world's mean vertex colour in whole numbers.
    static constexpr bool kColourMeanInTenths = false;
    // mw2_world_sun, else the default sun.
    static WorldSun world_sun(const Zone& zone, const World& world, std::string_view entity_text);
    // The page of one lightmap entry (the colour image first, the sun mask
    // second), none for the grey fallback; a page is rastered at its sun
    // mask's size.
    static std::optional<iw::LightmapSource> lightmap_source(const Zone& zone, const zone::raw::WorldLightmap& entry);
    static constexpr bool kRasterAtPageSize = false;
    static constexpr float grid_scale = 1.0f;
    static constexpr bool grid_packed = false;
    // The ground lighting bytes (B, G, R, A) of a static model as a colour,
    // none when its B, G and R are all 0.
    static std::optional<Vec3f> ground_colour(const zone::raw::WorldStaticModel& m);
    // One channel of a lit model vertex: the light (sun term times the sun's
    // channel plus the ambient) times the stored byte over 255.
    static std::uint8_t lit_model_channel(const iw::MaterialBinding&, float light, std::uint8_t stored) {
        return lit_model_byte(light, stored);
    }
    // A model's budget cost is its triangles; a placed normal is normalised
    // twice; a model's hulls are rebuilt under the later games' rules, and a
    // model the zone does not find by name shares the key of every such one.
    static constexpr bool kBudgetCountsVertices = false;
    static constexpr bool kRenormalisesModelNormals = true;
    static constexpr iw::HullRules kModelHullRules = kLaterModelHullRules;
    static constexpr bool kHullKeyFallsBackToAsset = false;

    // ---- the later stages (stages_late.hpp) ----
    using MapEnts = zone::raw::MapEnts;
    using ComWorld = zone::raw::ComWorld;
    using RawFile = zone::raw::RawFile;
    using GfxImage = zone::raw::GfxImage;
    static constexpr std::uint8_t kMaterialType = 5;
    static constexpr std::uint8_t kRawFileType = 36;
    static constexpr std::size_t kCmodelBytes = 68;
    // A collision box record (32 bytes): its material and child count.
    static constexpr std::size_t kAabbMaterialAt = 12, kAabbChildrenAt = 14;
    static constexpr std::string_view kGameName = "mw2";
    static constexpr MapKind kMapKind = MapKind::Mw2;
    // The brush models as 68-byte records: mins at 0, maxs at 12, the root
    // leaf-brush node at 64.
    static std::vector<std::byte> cmodel_records(const ClipMap& clip);
    static std::vector<iw::IwLeafBrushNode> brush_nodes(const ClipMap& clip);
    // The partitions of the 16-byte records: count at 0, segment at 2, first triangle at 4.
    static std::vector<ClipPartition> partitions(const ClipMap& clip);
    // The map entities' record with the trigger data, the first of the zone.
    static const MapEnts* map_ents(const Zone& zone);
    // mw2_world_sun, without the default.
    static std::optional<WorldSun> lighting_sun(const Zone& zone, const World& world, std::string_view entity_text);
    // The first sky's image, none without a sky.
    static std::optional<std::uint32_t> sky_image(const World& world);
    // A raw file's bytes as read (inflated when compressed), and the
    // decoder's message when its compressed bytes did not inflate.
    static iw::Bytes raw_file_contents(const RawFile& f) { return f.contents(); }
    static std::optional<std::string_view> raw_file_inflate_error(const RawFile& f) {
        return f.inflate_error ? std::optional<std::string_view>(*f.inflate_error) : std::nullopt;
    }
    // The ComWorld's lights in stored order.
    static std::vector<PrimaryLightView> primary_lights(const ComWorld& com);
    static constexpr SunUnits kSunUnits = SunUnits::Iw3;
    // The geometry's bounds are its vertices' box grown to the world's.
    static constexpr bool kBoundsGrowToWorld = true;
    // A fog call's seventh number is its maximum opacity.
    static constexpr bool kFogMaxOpacity = true;
    // The bounds start from the vertices; a map without fog gets fog mode
    // None; the run-time lights are the ComWorld lights from the third, one
    // skipped unless its strongest channel and its radius are above 0.
    static constexpr bool kBoundsStartAtWorld = false;
    static constexpr bool kFoglessModeNone = true;
    static constexpr std::size_t kFirstRuntimeLight = 2;
    static constexpr bool kSkipsUnorderedRadius = true;
    // The lighting sun is kept when its stored direction is not zero.
    static constexpr bool kSunNeedsLevelDirection = false;
    // The chosen material of the brush's axial and side materials (by count,
    // no tool material when one is valid), its surface flags, the all-tool
    // test, and for water the sixth axial material, else the first of the
    // list, with contents bit 5, else the chosen one. `scratch` holds the
    // list between brushes.
    static BrushSurface brush_surface(const ClipMap& clip, std::size_t brush, bool water,
                                      std::vector<std::int64_t>& scratch);
    // "?N" models name the map entities' trigger models; a corner past the
    // clip vertices is counted and noted.
    static constexpr bool kTriggerModels = true;
    static constexpr bool kNotesBadTriangles = true;
    // An entity's "model" is read as stored; an "origin" with a number that
    // is not finite counts as absent.
    static constexpr bool kTrimsModelReferences = false;
    static constexpr bool kFiniteOrigins = true;
};

// The map's sun: the ComWorld light the world names as the sun when its
// direction is longer than 0.5, else from the worldspawn's "sundirection",
// "sunlight", "ambient", "diffusefraction" and "suncolor"; none without
// either.
std::optional<WorldSun> mw2_world_sun(const zone::Mw2Zone& zone, std::uint32_t sun_light, std::string_view entity_text);


}  // namespace zemt::bake::mw2
