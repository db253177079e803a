#pragma once
// The acoustics pass: how sound can travel through a level, as a graph of
// probes at listening height (floors of the played area, beside door teams,
// above ladders, at spawns) joined by edges between probes that see each
// other, grouped into rooms and packed into the level's acoustics records.
//
// Also the services the spawn pass shares: door teams, the open-door copy of
// the trace world and the jittered floor lattice.
//
// Level space, y up, distances in world units. Every result is independent
// of the pool's thread count: parallel work fills per-item slots joined in
// index order, and progress is reported from the calling thread between batches.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/memory.hpp"
#include "zemt-trace/world.hpp"
#include "zemt/level/acoustics.hpp"
#include "zemt/level/sim.hpp"
#include "zemt/level/types.hpp"

namespace zemt::bake {

// A stage's progress: (label, fraction done from 0 to 1). A new label starts a stage.
using StageReport = std::function<void(std::string_view label, float fraction)>;

// The player box of the passes' traces: the box stands on the traced point,
// spanning x +- half.x, y to y + 2 half.y, z +- half.z; skin is every trace's margin.
struct PlayerHull {
    Vec3 half{15.0f, 28.0f, 15.0f};
    float skin = 0.125f;
    float eye = 50.0f;  // listening and floor-point height above the floor
};

// One per door of the level, in door order.
struct DoorTeamEntry {
    std::vector<std::uint32_t> colliders;  // colliders linked to this door, ascending
    Vec3 lo, hi;                           // the door's box
    std::uint32_t team = 0;                // smallest door index of its cluster
    bool operator==(const DoorTeamEntry&) const = default;
};

// ---- door teams and floor sampling ----

// Doors whose boxes overlap or lie within 2 units on every axis form a team,
// named by its smallest door index. Links at or past the door count are ignored.
// The pairs tested grow as the square of the doors: only the first
// kDoorTeamJoinLimit doors join teams, every later door is a team of its own
// that seeds no probe (far more doors than any level holds; the bake's
// report says so). `pairs_tested`, when given, gets the door pairs compared,
// for measurements.
inline constexpr std::size_t kDoorTeamJoinLimit = 4096;
std::vector<DoorTeamEntry> door_teams(const Sim& sim, std::uint64_t* pairs_tested = nullptr);

// A copy of the world in which every door collider is switched off, so traces
// see every door open. The input world is not changed.
trace::SimWorld world_without_doors(const trace::SimWorld& world, std::span<const DoorTeamEntry> doors);

// An even hash of n onto [-0.5, 0.5].
float lattice_hash(std::uint32_t n);

// Columns of a lattice along one axis: max(ceil(extent / step), 1), as i32
// with saturation.
std::int32_t lattice_columns(float extent, float step);

inline constexpr int kMaxScanTraces = 512;
inline constexpr int kMaxScanFloors = 8;

// The most columns a floor lattice is built with. The passes pick their step
// from the area so that a map gets tens of thousands; only bounds of a
// hostile map (a sliver kilometres long, a spawn far out) come near this.
inline constexpr std::uint64_t kMaxFloorColumns = 4'194'304;
// Why a floor lattice over lo..hi at `step` is not built, none when it can
// be: "the played area {lo}..{hi} is not finite", or "the played area
// {lo}..{hi} would take {n} columns of {step} units, more than 4194304".
// Checked before anything is traced, so such bounds cost no time.
std::optional<std::string> floor_lattice_refusal(Vec3 lo, Vec3 hi, float step);

// Standing points on every floor of the box: a two-layer jittered lattice of
// columns, each swept down with the player box from above the box; up to
// eight floors per column, highest first, each at floor height + eye.
// report(fraction of strips done) is called on the calling thread after every
// batch of 8 strips. When traces is given, the box traces made are added to it.
std::vector<Vec3> sample_floor_lattice(const trace::SimWorld& open_world, const PlayerHull& hull, float step,
                                       Vec3 lo, Vec3 hi, const std::function<void(float)>& report,
                                       std::uint64_t* traces = nullptr);

// ---- the probe lattice ----

struct LatticeProbe {
    Vec3 pos;
    float enclosure = 0.0f;  // share of 26 rays hitting within 1440 units
    float reach = 0.0f;      // mean ray reach in 32-unit steps, a miss counting 45
    std::uint32_t first_edge = 0;
    std::uint16_t room = 0;
    bool operator==(const LatticeProbe&) const = default;
};

struct ProbeCell {
    std::int32_t x = 0, y = 0, z = 0;
    bool operator==(const ProbeCell&) const = default;
};
struct ProbeCellHash {
    std::size_t operator()(const ProbeCell& c) const noexcept {
        std::uint64_t h = static_cast<std::uint32_t>(c.x);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(c.y);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(c.z);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

inline constexpr float kProbeCell = 640.0f;  // also the longest edge

// The probe graph before packing. An edge's door is the low 16 bits of the
// team whose door the line between its probes crosses; narrow (stored as
// `obstructed`) says a 72-unit box cannot pass.
struct AcousticLattice {
    std::vector<LatticeProbe> probes;  // floor probes, then seeds
    std::vector<AcousticEdge> edges;   // probe by probe, from each probe's first_edge
    std::vector<AcousticRoom> rooms;   // curve_a, curve_b, reach as decay, damping, distance
    std::unordered_map<ProbeCell, std::vector<std::uint32_t>, ProbeCellHash> grid;
    std::uint64_t columns = 0;  // nx * nz * 2 at the final step
    float step = 0.0f;          // the final lattice step
    // Spawn points beyond kMaxSpawnSeeds, which got no seed (for the report).
    std::uint64_t unseeded_spawns = 0;
    // Ladders, and those beyond kMaxLadderSeeds, which got no seed.
    std::uint64_t ladders = 0, unseeded_ladders = 0;
    // Why no lattice was built over the bounds (floor_lattice_refusal);
    // everything above is then empty.
    std::optional<std::string> skipped;
    // Traces the pass made (rays and box traces), for measurements.
    std::uint64_t rays = 0;
    std::uint64_t boxes = 0;
    // Neighbours the edge tests gathered and sorted, summed over the probes
    // (the probes of the 27 cells around each), for measurements.
    std::uint64_t neighbours = 0;
    // The share of the bake's memory plan the probes and edges hold (copies
    // of the lattice share it).
    std::shared_ptr<platform::MemoryReservation> held;
};

// The step arithmetic of the lattice: the first step from about 60000
// columns (at least 96 units), and the pilot at four times it when the
// columns exceed 24000.
struct LatticePlan {
    float step = 0.0f;
    std::int32_t nx = 0, nz = 0;
    std::int64_t samples = 0;  // nx * nz * 2
    bool pilot = false;
    float pilot_step = 0.0f;
    std::int64_t pilot_columns = 0;
};
LatticePlan plan_lattice(Vec3 lo, Vec3 hi);
// The step after the pilot landed pilot_points points: widened by
// sqrt(estimate / 6000) * 1.05 when the estimate exceeds 6000.
float refine_lattice_step(const LatticePlan& plan, std::size_t pilot_points);

inline constexpr std::size_t kThinTarget = 6000;
// Whether floor point k of n survives thinning (all do up to 6000 points).
bool keep_thinned_point(std::uint32_t k, std::size_t n);

// What a probe's edges are tested against.
struct AcousticContext {
    const trace::SimWorld& open;   // doors open: sight, narrow boxes, enclosure
    const trace::SimWorld& input;  // doors closed: which door a line crosses
    std::span<const DoorTeamEntry> doors;
    PlayerHull hull;
};

struct EdgeCandidate {
    std::uint32_t neighbour = 0;
    float distance = 0.0f;
    std::optional<AcousticEdge> edge;  // none when the line is blocked
};

inline constexpr std::uint32_t kMaxLinks = 14;

// Rebuilds the cell grid from the probe positions.
void index_probes(AcousticLattice& lattice);
// The probes of the 27 cells around q, nearest first (stable, IEEE total order).
void probes_near(const AcousticLattice& lattice, Vec3 q, std::vector<std::uint32_t>& out);
// The edge tests of probe p against its neighbours within 640 units, nearest first.
std::vector<EdgeCandidate> probe_edge_candidates(const AcousticLattice& lattice, const AcousticContext& ctx,
                                                 std::uint32_t p, std::vector<std::uint32_t>& scratch,
                                                 std::uint64_t* rays = nullptr, std::uint64_t* boxes = nullptr,
                                                 std::uint64_t* neighbours = nullptr);
// Links the candidates (at most 14 counted per probe, pairs once, mirrored) and
// sets first_edge and the edge list.
void link_probe_edges(AcousticLattice& lattice, std::span<const std::vector<EdgeCandidate>> candidates);
// Sets the probe's enclosure and reach from 26 rays of 1440 units.
void measure_enclosure(const trace::SimWorld& open_world, LatticeProbe& probe);

inline constexpr std::size_t kProbeBatch = 256;
// The most spawn points that seed probes: real maps have a few dozen; a map
// of hundreds of thousands would make the edge tests quadratic in them.
inline constexpr std::size_t kMaxSpawnSeeds = 4096;
// The most ladder colliders that seed probes, for the same reason.
inline constexpr std::size_t kMaxLadderSeeds = 4096;

// Floor points, door, ladder-top and spawn seeds, edges and enclosure; stages
// "acoustic lattice", "acoustic edges" and "acoustic enclosure".
AcousticLattice build_acoustic_lattice(const trace::SimWorld& world, std::span<const DoorTeamEntry> doors,
                                       std::span<const Vec3> spawns, const PlayerHull& hull, Vec3 lo, Vec3 hi,
                                       const StageReport& progress);

// ---- rooms and packing ----

// The room curves at a mean reach: (curve_a, curve_b).
std::pair<float, float> room_curves(bool open, float reach);

// Groups the probes of an already built lattice into rooms (join, absorb,
// number, room records) and rebuilds the grid.
void group_lattice_rooms(AcousticLattice& lattice);

// The pass: build_acoustic_lattice, then the rooms.
AcousticLattice group_acoustic_rooms(const trace::SimWorld& world, std::span<const DoorTeamEntry> doors,
                                     std::span<const Vec3> spawns, const PlayerHull& hull, Vec3 lo, Vec3 hi,
                                     const StageReport& progress);

// The level's acoustics records: enclosure x 255 and reach rounded half away
// from zero and clamped to a byte; edges and rooms copied.
Acoustics pack_acoustics(const AcousticLattice& lattice);

}  // namespace zemt::bake
