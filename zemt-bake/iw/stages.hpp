#pragma once
// The state the Modern Warfare 2 scene builder's stages share, and the
// stages over it: world surfaces into mesh parts, the lightmaps stage (water
// volumes, the sun, lightmap pages, the ground lightmap index) and the models
// stage (the world's static models under the triangle budget, the clip map's
// collision models and its dynamic entities), with the two model conversions
// they call (drawn meshes lit at bake time, collision hulls cached per model).
//
// The stages are templates over a game `G`, the seam of what differs between
// the IW4-layout games that share them: its zone and record types, the
// asset type number of a model (`kXModelType`), the classifier's game flag
// (`kFamily`), the classifier itself (`classify`) and, when the game says
// so, the images it loads (`material_loads`), the world's sky surfaces
// (`sky_surfaces`), the world vertex colour rule (`world_vertex_colour`),
// the map's sun with its default (`world_sun`), the model and name of an
// asset index (`model_at`, `asset_name`), the lightmap page decoding
// (`lightmap_source`), the light grid's sample scale (`grid_scale`), a
// static model's ground colour (`ground_colour`) and the lit model vertex
// colour rule (`lit_model_colour`). `Mw2Game` is Modern Warfare 2's;
// stages.cpp instantiates the stages for it, and another game's twin
// includes stages_impl.hpp and instantiates them for its own.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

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
#include "zemt-bake/mw2/classify.hpp"
#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2 {

// The records of placing models the IW games share (iw/props.hpp).
using iw::IwModelCache;
using iw::ModelLighting;
using iw::WorldSun;
template <class G>
using GroundLighting = iw::GroundLighting<typename G::World>;

// The state the stages share, from the opening to the hand-over.
template <class G>
struct SceneBuild {
    SceneBuild(const Options& o, BakeStats& r, StageProgress& p, typename G::Zone& z, const typename G::World& w,
               iw::IwTextureContext& t)
        : options(o), report(r), progress(p), zone(z), world(w), textures(t) {}

    const Options& options;
    BakeStats& report;
    StageProgress& progress;
    typename G::Zone& zone;
    const typename G::World& world;
    iw::IwTextureContext& textures;
    const typename G::ClipMap* clip = nullptr;
    std::string_view entity_text;
    std::vector<IrEntity> entities;
    std::uint32_t overbright = 0;
    iw::IwMaterialTable materials{G::kFamily};
    typename G::ImageViews images;
    IrSymbols symbols;
    IrModel geometry;
    // One per world mesh part: the surface's primary light is the sun's or none.
    std::vector<std::uint8_t> sun_flags;
    std::uint64_t world_parts = 0, world_triangles = 0;
    WorldSun sun;
    std::vector<IrLightmapPage> lightmap_pages;
    std::vector<std::optional<iw::LightmapSource>> lightmap_sources;
    iw::GroundLightmapIndex ground;
    GroundLighting<G> light;
    IwModelCache models;
    std::vector<Breakable> breakables;
    // What the later stages hand over as they are (hurt volumes, spawns,
    // sites, the sun and sky, the encoded textures, fog, probes, lights).
    IrScene out;
};

// A partition of a clip map's collision triangles: its triangle count, its
// vertex segment (1024 vertices each) and its first triangle.
struct ClipPartition {
    std::uint8_t triangle_count = 0;
    std::uint8_t vertex_segment = 0;
    std::int32_t first_triangle = 0;
};

// A primary light as the runtime lights read it, in game axes.
struct PrimaryLightView {
    std::uint8_t light_type = 0;  // 2: a spot light
    std::array<float, 3> color{}, dir{}, origin{};
    float radius = 0, cos_half_fov_outer = 0, cos_half_fov_inner = 0;
};

// What a brush's collider takes of its surfaces: the surface flag word its
// type, footstep and ladder bit come from; the collision material that names
// it (an index into the clip map's materials, none without one); whether
// every surface is a tool surface (nodraw); and for a water brush the
// collision material whose render material it gets.
struct BrushSurface {
    std::uint32_t surface_flags = 0;
    std::optional<std::uint64_t> material;
    bool all_tool = false;
    std::optional<std::uint64_t> water;
};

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
    static void world_vertex_colour(const iw::MaterialBinding& m, const std::uint8_t* bgra, IrVertex& v);
    // mw2_world_sun, else the default sun.
    static WorldSun world_sun(const Zone& zone, const World& world, std::string_view entity_text);
    // The page of one lightmap entry, none for the grey fallback.
    static std::optional<iw::LightmapSource> lightmap_source(const Zone& zone, const zone::raw::WorldLightmap& entry);
    static constexpr float grid_scale = 1.0f;
    static constexpr bool grid_packed = false;
    // The ground lighting bytes (B, G, R, A) of a static model as a colour,
    // none when its B, G and R are all 0.
    static std::optional<Vec3f> ground_colour(const zone::raw::WorldStaticModel& m);
    // One channel of a lit model vertex: the light (sun term times the sun's
    // channel plus the ambient) times the stored byte over 255.
    static std::uint8_t lit_model_channel(const iw::MaterialBinding& m, float light, std::uint8_t stored);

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
};

// The map's sun: the ComWorld light the world names as the sun when its
// direction is longer than 0.5, else from the worldspawn's "sundirection",
// "sunlight", "ambient", "diffusefraction" and "suncolor"; none without
// either.
std::optional<WorldSun> mw2_world_sun(const zone::Mw2Zone& zone, std::uint32_t sun_light, std::string_view entity_text);

using iw::kDefaultSunColour;
using iw::kDefaultSunDirection;

// A placement's point and direction (not normalised) in the world.
using iw::place_point;
using iw::rotate_direction;

// The packed normal (x, y, z, w bytes) scaled by (w + 192) / 32385 about
// 127, and a vector over its length ((0, 0, 0) when it has none).
using iw::normalised_or_zero;
using iw::unpack_packed_vector;

// The rows of a unit quaternion's rotation, and the ordering key of a
// static model (its triangles being its cost).
using iw::budget_key;
using iw::quaternion_rows;

// Appends a name to the unresolved models once.
using iw::add_unresolved_model;

// ---- the stages ----

template <class G>
void world_stage(SceneBuild<G>& b);
template <class G>
void lightmaps_stage(SceneBuild<G>& b);
template <class G>
void models_stage(SceneBuild<G>& b);

// The surface range [first, end) of a model's level of detail (a LOD past
// the last gives the last; no LOD gives an empty range).
template <class G>
std::pair<std::size_t, std::size_t> model_surface_range(const typename G::XModel& model, std::uint64_t lod);

// The drawn meshes of one placed model; the number of mesh parts pushed.
template <class G>
std::uint64_t model_meshes(SceneBuild<G>& b, const typename G::XModel& model, const iw::ModelPlacement& placement,
                           std::uint64_t instance, std::optional<std::uint32_t> entity, std::uint64_t lod,
                           const ModelLighting& lighting, bool with_collision);

// The model's collision hulls (built at its first placement) placed into
// the world with one source record; the number pushed.
template <class G>
std::uint64_t model_colliders(SceneBuild<G>& b, const typename G::XModel& model, const iw::ModelPlacement& placement,
                              std::uint64_t instance, std::optional<std::uint32_t> entity);

// The hulls of one model's collision surfaces in model space, the cache's
// build counters raised.
template <class G>
std::vector<IrMeshHull> build_model_hulls(const typename G::XModel& model, IwModelCache& cache);

}  // namespace zemt::bake::mw2
