#pragma once
// The stages after the models, over the same `SceneBuild<G>` as the first
// ones: "collision" 0.5 (the clip map's brushes as brush colliders with
// their ownership by brush model, the hurt volumes of trigger_hurt, hulls
// over the collision triangles), "entities" 0.7 (spawns, script models,
// game-object sites, the synthetic spawn, the lighting sun and the sky) and
// "textures" 0.75 (the world's bounds, the summary notes, the texture
// encoding and the material renumbering, the fog and vision of the map's
// scripts, the reflection probes, runtime lights and the light grid).
//
// What they need of the game `G` beyond the first stages' seam: the clip
// map's brush models as records of `kCmodelBytes` (mins at 0, maxs at 12,
// the root leaf-brush node at 64; `cmodel_records`) and its leaf-brush
// nodes (`brush_nodes`), where a collision box record keeps its material
// and child count (`kAabbMaterialAt`, `kAabbChildrenAt`), the asset types of
// a material and a raw file, the trigger data of the map's entities
// (`map_ents`), the sun of the lighting profile (`lighting_sun`), the sky
// image (`sky_image`), the game's name in the summary note and its map kind;
// for the textures stage, a raw file's text (`raw_file_contents`, and
// `raw_file_inflate_error` for one whose compressed bytes did not inflate),
// the map's primary lights as the runtime lights read them
// (`primary_lights`), the sun units of the handed-over scene (`kSunUnits`),
// whether the world geometry's bounds start from the world's box and grow to
// the vertices (`kBoundsStartAtWorld`) or are the vertices' box grown to the
// world's (`kBoundsGrowToWorld`), whether a fog's maximum opacity is kept
// (`kFogMaxOpacity`), whether a map without fog gets fog mode None or keeps
// the empty scene's (`kFoglessModeNone`), the first ComWorld light that is
// a run-time light (`kFirstRuntimeLight`) and whether a radius that does not
// compare (NaN) skips a light (`kSkipsUnorderedRadius`). Where the games' clip maps differ the game says so:
// the surface flags, naming material and water material of a brush
// (`brush_surface`), whether the map's entities carry trigger models ("?N"
// models of trigger_hurt and game objects; without them a game object's
// "*N" names a brush model, `kTriggerModels`, read with its spaces trimmed
// when `kTrimsSiteModelName`) and whether a collision
// triangle with a corner past the vertices is counted and noted
// (`kNotesBadTriangles`), whether an entity's "model" is trimmed of blanks
// before it is read as a brush model reference (`kTrimsModelReferences`)
// and whether an "origin" with a number that is not finite counts as
// absent (`kFiniteOrigins`).
// Each stage's definition lies in its own stages_*_impl.hpp, instantiated
// for Modern Warfare 2 by the matching stages_*.cpp (for Black Ops by
// bo1/scene_*.cpp, for Call of Duty 4 by cod4/stages_*.cpp and
// cod4/collision.cpp).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/iw/vision.hpp"
#include "zemt-bake/iw/stages.hpp"

namespace zemt::bake::iw::stages {

// The collider flag word's bits the stages set.
inline constexpr std::uint32_t kColliderLadder = 0x1, kColliderNodraw = 0x10, kColliderShootThrough = 0x20,
                               kColliderWater = 0x40, kColliderProjectileThrough = 0x100;

// The footstep bits of a surface flag word's type, and its ladder bit.
std::uint32_t surface_collider_bits(std::uint32_t surface_flags);

// The distinct values of a list with how often each occurs, by count,
// larger first, equal counts by the smaller value first.
std::vector<std::pair<std::int64_t, std::uint64_t>> values_by_count(std::span<const std::int64_t> list);

// The chosen material of a brush's material list: by count, larger first,
// equal counts by the smaller index, the first valid one that is no tool
// material (a name with "clip", "caulk" or "nodraw"); else the first in that
// order when it is valid; else none. `tool(i)` is asked only for valid i.
template <class Tool>
std::optional<std::uint64_t> chosen_brush_material(std::span<const std::int64_t> list, std::uint64_t material_count,
                                                   const Tool& tool);

// The surfaces of brush `brush` of a clip map whose brushes name collision
// materials (their six axial materials, their sides' materials): the chosen
// material of the list of the axial materials that are not negative, then
// the materials of the brush's sides inside the side list; its surface flags
// (0 without one); whether every material of a non-empty list is a valid
// tool material; and for water the sixth axial material, else the first of
// the list, whose contents have the water bit (0x20), else the chosen one.
// `list` holds the list between brushes.
template <class Clip>
BrushSurface axial_brush_surface(const Clip& clip, std::size_t brush, bool water, std::vector<std::int64_t>& list);

// The leaf-brush nodes (their brush lists and children) as the brush model
// walk reads them.
template <class Nodes>
std::vector<iw::IwLeafBrushNode> leaf_brush_nodes(const Nodes& nodes);

// The hurt kind of a trigger_hurt's "dmg": 0 <= dmg < 100 hurts by dmg every
// 0.05 s, anything else kills; 5 when absent or not a number.
HurtKind hurt_kind_of(const IrEntity& e);

// A key's three numbers when all are finite, else none (a "nan" or "inf"
// counts as absent).
std::optional<Vec3f> finite_entity_vec3(const IrEntity& e, std::string_view key);

// Brush model n's mins and maxs (at bytes 0 and 12) of records of
// `record_bytes` each; none unless n is below the record count (a bound
// formed as a product of n would wrap for a huge n).
std::optional<std::pair<Vec3f, Vec3f>> cmodel_bounds(std::span<const std::byte> records, std::size_t record_bytes,
                                                     std::uint64_t n);

// The brush models and sides of the clip map as the shared helpers read them.
template <class G>
struct BrushTree {
    explicit BrushTree(const typename G::ClipMap& clip)
        : records(G::cmodel_records(clip)), nodes(G::brush_nodes(clip)) {
        sides.reserve(clip.brush_sides.size());
        for (const auto& s : clip.brush_sides) sides.push_back({s.normal, s.dist});
    }
    std::vector<std::byte> records;
    std::vector<iw::IwLeafBrushNode> nodes;
    std::vector<iw::IwBrushSide> sides;
    iw::IwClipMapView view() const { return {records, nodes, G::kCmodelBytes}; }
    std::uint64_t model_count() const { return records.size() / G::kCmodelBytes; }
    // Model n's mins and maxs, none past the list.
    std::optional<std::pair<Vec3f, Vec3f>> bounds(std::uint64_t n) const;
};

// The brushes of brush model `model`, ascending and each once.
template <class G>
std::vector<std::uint64_t> game_submodel_brushes(const BrushTree<G>& tree, std::uint64_t model);

// The six planes of brush `brush`'s box moved by the offset, then its sides
// inside the side list, each moved by the offset.
template <class G>
std::vector<IrPlane> game_brush_planes(const BrushTree<G>& tree, const typename G::ClipMap& clip, std::uint64_t brush,
                                       const Vec3f& offset);

// The collision stage: the brush count, the ownership of brush models'
// brushes (held back, or kept at a script_brushmodel's origin), the hurt
// volumes, the water materials note, the brush colliders, the hulls of the
// collision triangles.
template <class G>
void collision_stage(SceneBuild<G>& b);
template <class G>
void hurt_volumes(SceneBuild<G>& b, const BrushTree<G>& tree);
template <class G>
void patch_colliders(SceneBuild<G>& b);

// The clip map's collision triangles, each once (the first partition naming
// it decides), grouped by collision material (65535 without a leaf box),
// corners offset by the partition's vertex segment, the second and third
// corner swapped everywhere when more face down than up; the vertices, and
// the count of triangles dropped for a corner past them.
struct CollisionTriangles {
    std::map<std::uint16_t, std::vector<std::array<std::uint64_t, 3>>> groups;
    std::vector<Vec3f> vertices;
    std::uint64_t dropped = 0;
};
template <class G>
CollisionTriangles collision_triangle_groups(const typename G::ClipMap& clip);

template <class G>
void entities_stage(SceneBuild<G>& b);
// The entities stage's last steps over the spawns and sites put into
// `scene`: the kept and spawn counts, the sites named and reported, the
// synthetic spawn, the model collision note, the lighting sun in level axes
// (`kSunNeedsLevelDirection`: kept only when its level direction is not
// zero, else when its stored one is not) and the sky without "_ft".
template <class G>
void finish_entities(SceneBuild<G>& b, IrScene& scene);

// The textures stage: bounds, notes, encoding (through `fit`, the encoder's
// own when empty), renumbering, then fog and vision, probes, lights and the
// light grid; fails only when the encoding does.
template <class G>
platform::Status textures_stage(SceneBuild<G>& b, const TextureFit& fit);
template <class G>
void fog_and_vision(SceneBuild<G>& b);
template <class G>
void probes_and_lights(SceneBuild<G>& b);

// What the stages made as a scene: the world model and its one placement,
// the materials (encoded after the textures stage, as interned before it),
// the lightmap pages, the breakable boxes, what the later stages put into
// `b.out` (colliders, hurt volumes, spawns and sites, the lighting sun and
// sky, fog, probes, lights, the light grid), the symbols and the entities;
// lightmap gain 1, the overbright shift, the game's sun units and map kind.
template <class G>
IrScene hand_over_scene(SceneBuild<G>& b);

}  // namespace zemt::bake::iw::stages
