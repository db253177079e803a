#pragma once
// What the IW scene builders share of placing models as props: a
// placement's points and directions, a dynamic entity's quaternion rows,
// the records of how a placement is lit and of the per-map model cache, the
// static models' budget walk, the landing check of a clip map's copy of a
// model, the map's sun from its worldspawn keys, and the collision hulls of
// a model rebuilt from its stored collision triangles and placed. The
// games' records are read through small views; the few rules the games set
// apart (`HullRules`) are each game's own.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/saturating.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/iw/light_grid.hpp"
#include "zemt-bake/iw/lightmaps.hpp"
#include "zemt-bake/iw/materials.hpp"
#include "zemt-bake/iw/placement.hpp"

namespace zemt::bake::iw {

// A placement's point (origin + scale x (x A0 + y A1 + z A2)) and direction
// (not normalised, no scale) in the world.
Vec3f place_point(const ModelPlacement& p, const Vec3f& v);
Vec3f rotate_direction(const ModelPlacement& p, const Vec3f& v);

// The packed normal (x, y, z, w bytes) scaled by (w + 192) / 32385 about 127.
Vec3f unpack_packed_vector(const std::uint8_t* b);
// v over its length, (0, 0, 0) when the inverse length is not a finite
// number above 0.
Vec3f normalised_or_zero(const Vec3f& v);

// Whether a bone names a damaged or destroyed state of a destructible model
// (its lowered name ends in "_d", "_dam", "_dmg", "_dest", "_destroyed" or
// "_damaged").
bool is_damage_bone(std::string_view bone);

// Appends a name to the report's unresolved models once.
void add_unresolved_model(BakeStats& report, std::string_view name);

// The rows of a unit quaternion's rotation (x, y, z, w as stored); the
// identity for one whose squared length is not above 0.000001 or that is
// not finite.
std::array<float, 9> quaternion_rows(const std::array<float, 4>& q);

// The map's sun in game axes.
struct WorldSun {
    Vec3f direction{};  // unit length
    Vec3f colour{};     // linear, its strength included
    bool operator==(const WorldSun&) const = default;
};

// The sun of the first "worldspawn" entity's "sundirection" (pitch, yaw in
// degrees), "sunlight" (1), "ambient" (0), "diffusefraction" (0.5) and
// "suncolor" (1 1 1): the colour's hue over its largest channel (at least
// 0.001) times max(sunlight - ambient, 0.05) times 1 - the clamped diffuse
// fraction. None without a worldspawn or a three-number "sundirection".
std::optional<WorldSun> worldspawn_keys_sun(std::string_view entity_text);

// The sun a map without one gets: (3, 8, 5) normalised, a warm white.
inline constexpr Vec3f kDefaultSunDirection = {0.30304575f, 0.80812198f, 0.50507623f};
inline constexpr Vec3f kDefaultSunColour = {0.6f, 0.58f, 0.55f};

// What lights a placed model: the ground lightmap index, the world whose
// light grid is sampled, and the sun.
template <class World>
struct GroundLighting {
    const GroundLightmapIndex* ground = nullptr;
    const World* world = nullptr;
    Vec3f sun_direction{};
    Vec3f sun_colour{};
};

// How one placement is lit: a ground colour in place of the sampled light,
// and whether the sun reaches it (0 fully, 1 not at all, else as sampled).
struct ModelLighting {
    std::optional<Vec3f> ground;
    std::uint8_t mode = 0;
};

// Shared by every placement of one map: each model's collision hulls in
// model space (built once, keyed by the model's asset index) with the
// counters of their building, and how the placed models were lit.
struct IwModelCache {
    std::unordered_map<std::uint32_t, std::vector<IrMeshHull>> hulls;
    std::uint64_t tris_rebuilt = 0;
    std::uint64_t tris_rejected = 0;
    std::uint64_t foliage_left_non_solid = 0;
    std::uint64_t lit_by_grid = 0;
    std::uint64_t lit_by_floor = 0;
};

// The light of a placed model: the light grid's sample at its bounds'
// centre, else (no grid, or no cell with data) the ground's under its
// origin; the cache counts which lit it.
struct ModelLight {
    std::optional<LightGridSample> grid;
    GroundSample floor;
};
ModelLight sample_model_light(const WorldLightGrid* grid, std::uint32_t sun_light, const GroundLightmapIndex* ground,
                              const ModelPlacement& placement, const Vec3f& mins, const Vec3f& maxs, bool packed,
                              float scale, IwModelCache& cache);

// The ordering key of a static model: its scale times the largest extent of
// its bounds over its cost (at least 1).
float budget_key(float scale, const Vec3f& mins, const Vec3f& maxs, std::uint64_t cost);

// One static model placement the budget walk weighs.
struct PropCandidate {
    std::uint64_t index = 0;  // the placement's number in the world's list
    ModelPlacement placement;
    std::uint32_t model = 0;  // the asset index
    std::uint64_t cost = 0;   // what it spends of the budget
    bool collidable = false;  // the clip map also places the model
    float key = 0;            // budget_key
};

// The budget walk: the collidable placements first, then by key, larger
// first (ties keep their order); a placement whose cost would take the
// total past a budget above 0 is left out and counted (and counted solid
// when collidable); `place` is called for the others and counts a prop when
// it answers true. Returns the number of distinct models placed.
template <class Place>
std::uint64_t walk_prop_budget(std::vector<PropCandidate>& candidates, std::uint64_t budget, BakeStats& report,
                               Place&& place);
void sort_prop_candidates(std::vector<PropCandidate>& candidates);

// Whether a clip map's copy of a model lands away from the bounds the clip
// map gives it: its placed centre more than 5 % of the bounds' largest
// extent plus 1 from theirs on an axis (never for empty bounds).
bool lands_away(const ModelPlacement& placement, const Vec3f& model_mins, const Vec3f& model_maxs,
                const Vec3f& clip_mins, const Vec3f& clip_maxs);

// The note of the clip map's static models that were not placed as
// collision, none when there are none.
std::optional<std::string> static_collision_note(std::uint64_t other_zone, std::uint64_t no_axis, std::uint64_t away);
// The note of the dynamic entities placed as props, none when there were none.
std::optional<std::string> dynamic_entities_note(std::uint64_t placed, std::uint64_t other_zone);

// A volume under every whole triangle of each drawn water surface among
// `faces` (its material's water record set): its six points, the three
// extruded 512 down, five faces, the face's material, flags 64, kind
// volume. When there is one: the note, one synthetic source and the
// volumes pushed into the model. The number of volumes.
std::uint64_t push_water_volumes(IrModel& geometry, IrSymbols& symbols, std::span<const IrFace> faces,
                                 const IwMaterialTable& materials, BakeStats& report);

// One collision surface of a model as stored: its triangles (48 bytes each,
// three planes), its box, its contents bits and its surface flag word (the
// surface type in bits 20 to 24).
struct CollisionSurfaceView {
    std::span<const std::uint8_t> triangles;
    Vec3f mins{}, maxs{};
    std::uint32_t contents = 0;
    std::uint32_t surface_flags = 0;
};

// Where the games' rules for rebuilding a model's hulls differ.
struct HullRules {
    // A corner lies outside its surface's grown box unless it is within it:
    // a bound that is not a number rejects every corner (else a corner is
    // outside only past a bound).
    bool nan_bound_rejects = false;
    // A support point within 0.25 of one taken, bounds included, is not taken.
    bool near_includes_quarter = false;
    // The piece's own volume is summed in double, else in float.
    bool mesh_volume_in_double = false;
};

// The hulls of a model's collision surfaces in model space: surfaces with
// contents bit 0 or 16, each box and triangle count once, foliage and grass
// left out and counted; each surface's triangles rebuilt from their planes
// (far corners rejected), welded at 1/16 unit, split into connected pieces
// (fewest points first), each piece one convex hull when close enough to
// it, else the mesh's hulls; the cache's build counters raised.
std::vector<IrMeshHull> build_collision_hulls(std::span<const CollisionSurfaceView> surfaces, const HullRules& rules,
                                              IwModelCache& cache);

// The source record of a placed model's collision ("{name} collision",
// kind mesh-hull) and the cached hulls placed into the world (faces
// reversed under a mirroring rotation, no material), pushed into the model;
// nothing when there are no hulls. The number of hulls pushed.
struct ModelCollisionSource {
    std::string_view model_name;
    std::uint32_t index = 0;
    std::uint32_t entity = 0;
    std::uint32_t surface_flags = 0;
    std::uint32_t contents = 0;
};
std::uint64_t push_placed_hulls(IrModel& geometry, IrSymbols& symbols, std::span<const IrMeshHull> hulls,
                                const ModelPlacement& placement, const ModelCollisionSource& source);

template <class Place>
std::uint64_t walk_prop_budget(std::vector<PropCandidate>& candidates, std::uint64_t budget, BakeStats& report,
                               Place&& place) {
    sort_prop_candidates(candidates);
    std::unordered_set<std::uint32_t> placed_models;
    std::uint64_t total = 0;
    for (const PropCandidate& c : candidates) {
        if (budget > 0 && platform::sat_add(total, c.cost) > budget) {
            ++report.props_left_out;
            if (c.collidable) ++report.props_left_out_solid;
            continue;
        }
        total += c.cost;
        placed_models.insert(c.model);
        if (place(c)) ++report.props;
    }
    return placed_models.size();
}

}  // namespace zemt::bake::iw
