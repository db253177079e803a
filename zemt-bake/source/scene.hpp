#pragma once
// The scene of one Source map: the map read through the search path (with
// its pakfile mounted on top), its texture data turned into materials, the
// brush entities sorted into placements, gameplay volumes and lists, each
// placed brush model's faces, lightmap tiles, displacements and brush
// colliders, and the textures encoded. Problems of single faces or entities
// are counted in the bake report, never raised; geometry and collider planes
// stay in Source axes, gameplay boxes are in level axes.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/source/materials.hpp"
#include "zemt-bake/source/objectives.hpp"
#include "zemt-bake/source/overlays.hpp"
#include "zemt-bake/source/prop_placers.hpp"
#include "zemt-bake/source/round_logic.hpp"
#include "zemt-bake/source/skybox3d.hpp"
#include "zemt-bake/source/textures.hpp"
#include "zemt-bake/source/vbsp.hpp"
#include "zemt-bake/source/vfs.hpp"

namespace zemt::bake::source {

// ---- Texture data ----

// One row per texture-data record, as six parallel columns.
struct SourceTexdataTable {
    std::vector<std::optional<std::uint32_t>> material;  // into the material list
    std::vector<std::uint32_t> surface_bits;              // footstep and sky collider bits
    std::vector<std::uint8_t> ladder;
    std::vector<std::uint8_t> blend;  // the material fills its blend layer
    std::vector<std::uint8_t> water;  // the material may be a water brush's surface
    std::vector<std::uint32_t> shader;  // into the symbols file's materials
    std::size_t size() const { return shader.size(); }
};

// The longest texture-data name read, in bytes: past any path the game
// opens (its paths stop at 260), so only a damaged map has longer ones.
inline constexpr std::size_t kTexdataNameMax = 1024;

// The name of texture-data record `record`, ASCII lower-cased; empty when
// its table index or offset is out of range, its bytes are not UTF-8 or it
// is longer than kTexdataNameMax.
std::string source_texdata_name(const Vbsp& map, std::size_t record);

// Every record's material and shader, reporting "textures" i / n.
SourceTexdataTable build_source_texdata(const Vbsp& map, const SourceVfs& vfs, SourceMaterials& materials,
                                        SourceTextures& textures, BakeStats& report, StageProgress& progress);

// ---- Brush entities ----

// One brush model placed in the level: its gameplay links and origin (level axes).
struct BrushPlacement {
    InstanceLinks links;
    std::uint64_t model = 0;
    Vec3f origin{};
    bool operator==(const BrushPlacement&) const = default;
};

// A named door or gate baked open, for riders and props that hang on it.
struct NamedBrushModel {
    bool door = false;        // else moved by `offset`
    std::uint32_t index = 0;  // the door's, when a door
    Vec3f offset{};           // level axes
    std::uint64_t model = 0;
    Vec3f origin{};  // the entity's origin, Source axes
    bool operator==(const NamedBrushModel&) const = default;
};

// What the pass prepares from the entities before it walks them.
struct SourceEntityPrep {
    std::vector<IrEntity> entities;
    std::optional<SkyboxRoom> room;  // the culled 3D skybox room
    std::vector<OpenTrigger> triggers;
    std::vector<RoundLogicFate> fates;  // one per entity
    std::vector<std::string> areaportal_targets;
    std::vector<IrSite> sites;
    FilterIndex filters;
};

// The entity list, worldspawn, the skybox room (with its note), the trigger
// records, fates, areaportal targets, point sites and damage filters.
SourceEntityPrep prepare_source_entities(const Vbsp& map, BakeStats& report);

struct SourceBrushPass {
    std::vector<Aabb> ladder_boxes;
    std::vector<Climb> climbs;
    std::vector<HurtVolume> hurt_volumes;
    std::vector<IrSite> sites;
    std::vector<std::pair<std::size_t, std::size_t>> bomb_targets;  // (entity, site)
    std::vector<std::uint64_t> clip;       // models whose faces are not drawn
    std::vector<std::uint64_t> non_solid;  // models without colliders
    std::vector<std::pair<std::uint64_t, std::string>> riders;  // (model, lower-cased parent)
    std::vector<BrushPlacement> placements;  // sorted by model after the pass
    std::map<std::uint64_t, std::size_t> consumed;  // model -> entity
    std::vector<Breakable> breakables;
    std::vector<std::string> breakable_names;
    std::vector<Door> doors;
    std::vector<Mover> movers;
    std::vector<std::uint64_t> mover_models;  // parallel to movers
    std::map<std::string, NamedBrushModel, std::less<>> named_models;

    bool clipped(std::uint64_t model) const;
    bool solid(std::uint64_t model) const;
};

// Walks the entities once: ladders, hurt volumes, objective zones, the class
// filter, breakables, doors, gates and movers; then the notes, bomb sites,
// riders, and the placements sorted stably by model.
SourceBrushPass run_source_brush_pass(const Vbsp& map, SourceEntityPrep& prep, BakeStats& report);

// ---- Geometry ----

// Adds one face to `skipped_faces` under `reason`.
void count_skipped_face(BakeStats& report, std::string_view reason);

// The faces the map is drawn with and whether it is lit from HDR lightmaps.
bool source_map_is_hdr(const Vbsp& map);

// One page of a face's lightmap as linear light; none without a lightmap,
// with a side of 1024 luxels or more, or past the lump's end.
std::optional<std::vector<Rgbf>> read_face_lightmap_page(const Vbsp& map, const BspFace& face, std::uint32_t page,
                                                         bool hdr);

struct SourceGeometry {
    std::vector<IrLightmapPage> pages;
    std::vector<IrLightmapTile> tiles;  // parallel to pages
    std::map<std::uint32_t, std::uint32_t> face_lightmaps;  // world face -> page
};

// One model per BSP model with each placement's faces, tiles, displacements
// and colliders ("geometry" i / n); the models go into `scene.models` and the
// geometry sources into `scene.symbols`.
SourceGeometry build_source_geometry(const Vbsp& map, const SourceBrushPass& pass, const SourceTexdataTable& table,
                                     const SkyboxRoom* room, IrScene& scene, BakeStats& report,
                                     StageProgress& progress);

// The colliders of a model's brushes, appended to `model` with their sources.
void build_source_brush_colliders(const Vbsp& map, std::uint64_t model_index, const SourceBrushPass& pass,
                                  const SourceTexdataTable& table, const SkyboxRoom* room, IrModel& model,
                                  IrSymbols& symbols);

// One collider of flags 0x23 and kind 5 per ladder box (level axes) on the
// world model, each with a synthetic source labelled "func_ladder volume".
void add_ladder_colliders(std::span<const Aabb> boxes, IrModel& world, IrSymbols& symbols);

// Shrinks the world model's bounds to its meshes' positions (when any).
void shrink_world_bounds(IrModel& world);

// ---- The scene ----

// The game a Source map is baked for: its name in the note, tag and the
// default bloom exponent.
struct SourceGameRow {
    std::string_view name;
    MapKind tag = MapKind::Source;
    float factor = 1.0f;
    bool operator==(const SourceGameRow&) const = default;
};
// The option's row, else the first of csgo, cstrike, tf and hl2 among the
// search path's loose folders, else "source".
SourceGameRow source_game_row(const std::optional<GameKey>& game, const SourceVfs& vfs);

// Keeps the three light styles that matter most when the tiles use four or
// more (styles that are not dark first, then the larger summed texel count,
// then the smaller number), dropping the others' layers, and notes the cut
// and how many tiles carry basis pages and style layers.
void cut_source_light_styles(std::span<const std::string> styles, std::vector<IrLightmapTile>& tiles,
                             BakeStats& report);

// The fog controller into the scene's fog (mode 1; none: mode 5) and the
// tonemap controller into its post values, the bloom exponent defaulting to
// `bloom_exponent`; the exposure bounds only with HDR lighting.
void apply_source_fog_and_exposure(IrScene& scene, std::span<const IrEntity> entities, bool hdr,
                                   float bloom_exponent, BakeStats& report);

// The scene's working state after the geometry stages: what the texture
// encoding and the later stages take over.
struct SourceSceneWork {
    Vbsp map;
    IrScene scene;
    std::unique_ptr<SourceVfs> with_pakfile;  // the search path with the pakfile on top, when mounted
    const SourceVfs* files = nullptr;         // the search path every later read goes through
    SourceMaterials materials;
    SourceTextures textures;
    SourceTexdataTable table;
    SourceEntityPrep prep;
    SourceBrushPass pass;
    SourceGeometry geometry;
    SourceSun sun;  // lights props and decals; not the level's sun
};

// ---- Sun and props ----

// The sun of the first "light_environment" (map axes, toward the sun): its
// "_light" colour over 255, and the direction of "pitch" (else minus the
// first of "angles") and the yaw of "angles". No sun without such an entity,
// with a "_light" that does not parse or a direction that cannot be made unit.
SourceSun read_source_sun(std::span<const IrEntity> entities, bool hdr);

// The named brush doors and gates as the props that ride them see them.
BrushParentTable brush_parents_of(const std::map<std::string, NamedBrushModel, std::less<>>& named);

// Stages 11 to 13: the sun, static props (reporting "props"), dynamic props,
// model doors (each a model after the earlier ones, with its door and
// placement) and physics props (into the scene's prop models and props).
void place_source_scene_props(SourceSceneWork& w, const Options& options, BakeStats& report,
                              StageProgress& progress);
// ---- Decals ----

// A world face a decal may lie on: its index in the face list the map is
// drawn with, its plane and corner points (Source axes).
struct DecalFace {
    std::uint64_t index = 0;
    BspVec3 normal{};
    float dist = 0;
    std::vector<BspVec3> points;
    bool operator==(const DecalFace&) const = default;
};
// The faces from `first` (negative: 0) for `count` (negative: 0, cut at the
// face list's end) that the exclusion bytes leave, without a displacement,
// with a texinfo whose flags hold none of 0x23CE, a plane, and three corners.
std::vector<DecalFace> source_decal_faces(const Vbsp& map, std::int64_t first, std::int64_t count,
                                          const std::vector<std::uint8_t>* exclusion);

// The plane a decal is drawn in and what its meshes carry.
struct DecalFrame {
    BspVec3 origin{}, u{}, v{}, n{};  // n the decal's normal, u and v across it
    std::uint32_t material = 0;
    std::int32_t source = -1;
    std::uint32_t light_word = 0xFFFFFFFFu;  // RGBA, red lowest
};
// One clipped polygon (plane coordinates and texture coordinates per point)
// as a decal mesh of `world`: moved along n onto the face's plane when a
// face is given, pushed 0.5 along n, lit from the face's lightmap tile when
// it has one, else by the light word. False with fewer than three points.
bool emit_decal_polygon(const DecalFrame& frame, std::span<const ClipVertex> points,
                        std::optional<std::uint32_t> face, const SourceSceneWork& w, IrModel& world);

// Stage 14: the overlays of the overlay lump, each cut to its listed faces
// (or drawn free in its own plane when none was tried), and their note.
void bake_source_overlays(SourceSceneWork& w, BakeStats& report);
// Stage 16: the infodecals without a name, laid on the nearest world faces
// in reach of their point, and their note.
void bake_source_infodecals(SourceSceneWork& w, BakeStats& report);

// Stage 15: detail props, then ropes.
void place_source_scene_details(SourceSceneWork& w, const Options& options, BakeStats& report);

// Stages 1 to 17: the map, pakfile, counters and lighting note, texture
// data, entities and brush entities, geometry and colliders, ladders, the
// sun and the props, overlays and infodecals, and the world's bounds when a
// skybox room was culled.
platform::Result<SourceSceneWork> build_source_scene_world(const SourceVfs& vfs, const Options& options,
                                                           BakeStats& report, StageProgress& progress);

// Reads maps/<Options.map>.bsp and builds its scene. Fails when the map is
// not in the search path, when the reader refuses it (under the map path),
// and with the texture encoder's error. `fit` stands in for the encoder's
// fitting (empty: the real one).
platform::Result<IrScene> build_source_scene(const SourceVfs& vfs, const Options& options, BakeStats& report,
                                             StageProgress& progress, const TextureFit& fit = {});

}  // namespace zemt::bake::source
