#pragma once
// Free-for-all spawns for levels that have few: floors of the played area
// sampled with the player box, kept where a player stands safely, can walk to
// from the existing spawns and has room around, spread over the map by
// farthest-point choice, turned toward open space and appended to the spawns.
//
// Also the point-set services of that pass that level assembly's spawn
// fix-ups share: freeing a stuck point, even thinning, horizontal cells and
// the farthest-point spread.
//
// Level space, y up, world units (32 to the metre). A box trace stands the
// player box on the traced point; a fit test at P is a zero-length box trace
// at P lifted by twice the skin, and the box fits when it does not start in
// solid. Where equal values compete, floats compare in IEEE total order and
// the lowest index wins; parallel work is joined in input order, so no result
// depends on the pool's thread count.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zemt-bake/bake/acoustics.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-trace/world.hpp"
#include "zemt/level/sim.hpp"
#include "zemt/level/types.hpp"

namespace zemt::bake {

inline constexpr std::string_view kDeathmatchStage = "deathmatch spawns";

// The traces a pass made, for measurements: the floor lattice's downward
// sweeps, the other box traces, rays and water tests; and the hurt volumes
// and triggers a standing box was tested against.
struct SpawnTraceCounts {
    std::uint64_t scans = 0;
    std::uint64_t boxes = 0;
    std::uint64_t rays = 0;
    std::uint64_t water = 0;
    std::uint64_t touches = 0;
    bool operator==(const SpawnTraceCounts&) const = default;
};

// ---- free spots, thinning, cells, spread ----

// Whether the player box fits standing on p (the zero-length trace at p
// lifted by twice the skin does not start in solid).
bool box_fits(const trace::SimWorld& world, const PlayerHull& hull, Vec3 p);

// The 192 places find_free_spot tries, in table order: 32 straight up (2 to
// 64 in steps of 2), then rings of radius 8, 16, 24, 32, 48 at eight angles
// k pi / 4 and heights 0, 8, 16, 32.
std::vector<Vec3> free_spot_candidates(Vec3 p);

// The nearest candidate (by squared distance, stable) where the box fits,
// finds a floor within 512 units below and fits again on it; the foot point
// on that floor. None when no candidate passes.
std::optional<Vec3> find_free_spot(const trace::SimWorld& world, const PlayerHull& hull, Vec3 p,
                                   SpawnTraceCounts* counts = nullptr);

// At most `cap` points, evenly strided (in f64) through the list in its order.
std::vector<Vec3> subsample_points(std::vector<Vec3> points, std::size_t cap);

// A horizontal cell (floor(x / s), floor(z / s)), each saturating to i32 and
// NaN giving 0, and the ordered map of cells to the ascending indices of the
// points in them.
using PointCell = std::pair<std::int32_t, std::int32_t>;
using PointCells = std::map<PointCell, std::vector<std::uint32_t>>;
PointCell point_cell(Vec3 p, float s);
PointCells build_point_cells(std::span<const Vec3> points, float s);

// Up to k picks: first the point farthest from `centre`, then again and again
// the point farthest from every pick so far, until the farthest lies closer
// than `spacing`. At least one pick when the list is not empty.
std::vector<Vec3> farthest_point_spread(std::span<const Vec3> points, Vec3 centre, std::size_t k, float spacing);

// ---- reachability ----

// Whether a player walks from a to b in 32-unit sub-steps: rising at most
// 18 units more than the distance, dropping at most 220, over floors whose
// normal y is at least 0.7, arriving within 32 units of b's height.
bool walk_test(const trace::SimWorld& world, const PlayerHull& hull, Vec3 a, Vec3 b,
               SpawnTraceCounts* counts = nullptr);

// The standable points a player can walk to from the spawns (every kind), in
// ascending index order: a flood from the points nearest the spawns over
// passing walks and ladder links, keeping the anchors and the points joined to
// at least two others. The whole list when no spawn gives an anchor.
std::vector<Vec3> reachable_candidates(std::span<const Spawn> spawns, std::span<const Vec3> standable, float step,
                                       const trace::SimWorld& open_world, const PlayerHull& hull,
                                       SpawnTraceCounts* counts = nullptr);

// ---- the pass ----

// Whether a spawn serves free for all: kind Deathmatch or Start, and no game
// types or free for all among them.
bool is_ffa_spawn(const Spawn& s);

// The lattice step over a played area: max(128, sqrt(max(area, 1) * 2 / 40000)).
float ffa_lattice_step(Vec3 lo, Vec3 hi);

// How many spawns to spread over n roomy points of a lattice of this step:
// one per 240 square metres, rounded, clamped to 12 to 64.
std::uint32_t ffa_spawn_target(std::size_t roomy, float step);

// A corner as the notes print it: "[x, y, z]", each truncated toward zero to
// i32 with saturation, NaN giving 0.
std::string corner_text(Vec3 v);

// Foot points where the player box stands safely on a walkable, non-sky
// floor, fits, is out of water and touches no hurt volume or trigger box;
// samples are floor points at eye height. In sample order.
std::vector<Vec3> standable_points(const Sim& sim, const trace::SimWorld& open_world, const PlayerHull& hull,
                                   std::span<const Vec3> samples, SpawnTraceCounts* counts = nullptr);

// The candidates whose 26 rays from eye height reach a mean of 2.5 or more
// (in 32-unit steps, a miss counting 45). In input order.
std::vector<Vec3> roomy_points(const trace::SimWorld& open_world, const PlayerHull& hull,
                               std::span<const Vec3> candidates, SpawnTraceCounts* counts = nullptr);

// The yaw a spawn at q faces: the one of 16 directions 22.5 degrees apart
// whose ray reach (1024 at most), plus a quarter of its two neighbours', is
// the largest.
float ffa_facing(const trace::SimWorld& open_world, const PlayerHull& hull, Vec3 q,
                 SpawnTraceCounts* counts = nullptr);

// One free-for-all spawn per pick whose box fits in the level's own world
// (doors shut), facing open space in the open-door world. In pick order.
std::vector<Spawn> place_ffa_spawns(const trace::SimWorld& level_world, const trace::SimWorld& open_world,
                                    const PlayerHull& hull, std::span<const Vec3> picks,
                                    SpawnTraceCounts* counts = nullptr);

// The pass. Gives a level with at most five free-for-all spawns up to 64 new
// ones after its spawns, and says what it found, or why it made none, in one
// line of stats.notes; sets stats.ffa_room_points, stats.spawns_made (the
// spawns made for free for all) and stats.spawn_points as it gets there.
// Progress under "deathmatch spawns". Never fails.
void synthesize_ffa_spawns(Sim& sim, const trace::SimWorld& world, const PlayerHull& hull, BakeStats& stats,
                           StageProgress& progress, SpawnTraceCounts* counts = nullptr);

}  // namespace zemt::bake
