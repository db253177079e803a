#pragma once
// The post passes of level assembly, after the skies stage: the trace world
// of the level's colliders ("sim world") with a note on its broad phase and
// the lights of glowing surfaces, the spawn and teleport-destination fix-ups
// ("spawns"), "sky visibility", "sun visibility", the acoustics pass, the
// free-for-all spawns, the flag stands and, with the world released, the
// minimap ("minimap"). None of them fails the bake: each explains what it
// could not do in a note.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/assemble/minimap.hpp"
#include "zemt-bake/bake/acoustics.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-trace/world.hpp"
#include "zemt/level/level.hpp"

namespace zemt::bake {

// The player box of the passes from the options: player_half, skin, player_eye.
PlayerHull player_hull(const Options& options);

// "sim index: {}u cells, {}x{}x{}, {} entries, {} everywhere{}" (fine cell,
// fine counts, entries of both grids, the everywhere list, and the coarse
// grid's "; coarse {}u cells, {}x{}x{}" when its cell is above 0), or "sim
// index: none, every trace scans every collider" when neither grid has cells.
std::string sim_index_note(const trace::SimIndex& index);

// The acoustics pass over the level: door teams, spawn positions and the
// played area go into the lattice; its counts, a summary note and a note for
// each door team no edge passes through go into the report; the packed arrays
// replace the level's acoustics.
void run_acoustics(Level& level, const trace::SimWorld& world, const PlayerHull& hull, BakeStats& stats,
                   StageProgress& progress);

// The door teams, ascending and each once, that no edge passes through (an
// edge names the low 16 bits of its door's team).
std::vector<std::uint32_t> door_teams_without_edges(std::span<const DoorTeamEntry> doors,
                                                    std::span<const AcousticEdge> edges);

// The "acoustic lattice {:.0}u over {} columns in {}..{}; probes span {}..{}"
// line of a lattice over the played area lo..hi.
std::string acoustics_summary(const AcousticLattice& lattice, Vec3 lo, Vec3 hi);

// The report's minimap row of a minimap the pass made.
MinimapStat minimap_row(const MinimapStats& stats);

// Called after each pass that traces the world, with the pass's name, the
// world and the level as the pass left them.
using PostPassObserver =
    std::function<void(std::string_view pass, const trace::SimWorld& world, const Level& level)>;

// Every post pass in order on a level whose other stages are done; previews
// are the scene's texture previews for the minimap.
void run_post_passes(Level& level, std::vector<RgbaImage> previews, const Options& options, BakeStats& stats,
                     StageProgress& progress, const PostPassObserver& observer = {});

}  // namespace zemt::bake
