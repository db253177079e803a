#pragma once
// The state the IW games' scene builders share, and the first stages over
// it: world surfaces into mesh parts, the lightmaps stage (water volumes,
// the sun, lightmap pages, the ground lightmap index) and the models stage
// (the world's static models under the triangle budget, the clip map's
// collision models and its dynamic entities), with the two model conversions
// they call (drawn meshes lit at bake time, collision hulls cached per model).
//
// The stages are templates over a game `G`, the seam of what differs between
// the IW games that share them: its zone and record types, the asset type
// number of a model (`kXModelType`), the classifier's game flag (`kFamily`),
// the classifier itself (`classify`) and, when the game says so, the images
// it loads (`material_loads`), the world's sky surfaces (`sky_surfaces`),
// the world vertex colour rule (`world_vertex_colour`) and whether the note
// of its mean is in tenths (`kColourMeanInTenths`), the map's sun with its
// default (`world_sun`), the model and name of an asset index (`model_at`,
// `asset_name`), the lightmap page decoding (`lightmap_source`) and whether
// a page is rastered at its own size or at its sun mask's
// (`kRasterAtPageSize`), the light grid's sample scale (`grid_scale`), a
// static model's ground colour (`ground_colour`), the lit model vertex
// channel rule (`lit_model_channel`), whether a model's budget cost is its
// vertices rather than its triangles (`kBudgetCountsVertices`), whether a
// placed model normal is normalised a second time
// (`kRenormalisesModelNormals`), the rules of rebuilding a model's
// collision hulls (`kModelHullRules`) and whether a model whose name the
// zone does not find keeps its hulls under its own asset index rather than
// the one key of every such model (`kHullKeyFallsBackToAsset`, the view's
// `asset`). A seam may say how a world static model reads (`static_model`,
// else its `placement`, `primary_light_index` and `ground_colour`). Each
// game's seam lies in its own folder (`cod4::Cod4Game` in cod4/stages.hpp,
// `mw2::Mw2Game` in mw2/stages.hpp, `bo1::Bo1Game` in bo1/scene_stages.hpp),
// whose units include stages_impl.hpp and instantiate the stages for it.

#include <array>
#include <cmath>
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
#include "zemt-bake/iw/classify.hpp"
#include "zemt-bake/iw/lightmaps.hpp"
#include "zemt-bake/iw/materials.hpp"
#include "zemt-bake/iw/placement.hpp"
#include "zemt-bake/iw/props.hpp"
#include "zemt-bake/iw/techniques.hpp"
#include "zemt-bake/iw/textures.hpp"

namespace zemt::bake::iw::stages {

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

// A world static model as the models stage reads it: its model, its
// placement (the scale as stored), its primary light and its ground colour
// (none when its stored bytes give none).
struct StaticModelView {
    std::optional<std::uint32_t> model;
    iw::ModelPlacement placement;
    std::uint32_t primary_light = 0;
    std::optional<Vec3f> ground;
};

// One channel of a lit model vertex as a byte: x = light x stored / 255;
// 0 unless x is above 0, 255 from 1 on, else round(x x 255), halves away
// from zero.
inline std::uint8_t lit_model_byte(float light, std::uint8_t stored) {
    const float x = light * static_cast<float>(stored) / 255.0f;
    if (!(x > 0.0f)) return 0;
    if (x >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::round(x * 255.0f));
}

// What the games of the Modern Warfare 2 layout keep apart when they
// rebuild a model's collision hulls: a corner lies outside its box unless it
// is within it, a support point closer than 0.25 is not taken again, and the
// piece's own volume is summed in double.
inline constexpr iw::HullRules kLaterModelHullRules{
    .nan_bound_rejects = true, .near_includes_quarter = false, .mesh_volume_in_double = true};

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

// The colour of a world vertex from its stored bytes B, G, R, A: (R, G, B,
// A); with vertex colour, an additive material's colour scaled by the alpha
// and an alpha-blended unlit material's alpha cut 255 - A.
void bgra_world_vertex_colour(const iw::MaterialBinding& m, const std::uint8_t* bgra, IrVertex& v);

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

}  // namespace zemt::bake::iw::stages
