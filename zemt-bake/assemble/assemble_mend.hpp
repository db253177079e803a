#pragma once
// The records importers hand assembly, mended on their way in, so that one
// bad entity or vertex does not cost the whole bake and no level is written
// that its reader refuses: every importer's scene passes through here first.
//
//   - a site with a non-finite corner or with lo above hi on an axis, a
//     camera with a non-finite position or angle, a spawn with a non-finite
//     position or yaw and a punctual light with a non-finite position are
//     left out (a breakable that named a site left out names none, and the
//     later sites' positions are renumbered);
//   - every text the level or its symbols store that is not UTF-8 has its
//     invalid sequences replaced by U+FFFD (before any name is cut);
//   - an optional reference past its list (a breakable's door, mover or
//     site, an instance's breakable, door or mover) is cleared, a use target
//     or a ride mount past its list is dropped, and a trigger that teleports
//     to a destination the scene lacks is left out (the uses' trigger targets
//     renumbered);
//   - a site name over 64 bytes and a camera name over 256 are cut at the
//     last whole UTF-8 character within the limit;
//   - a texture of more than 32 mips keeps its 32 largest;
//   - a triangle with a non-finite corner is left out of the faces, prop
//     surfaces, mesh colliders and collision models (the vertices and points
//     that are not finite with it, the others renumbered in order), and a
//     patch quad or a hull with a non-finite corner is left out whole.
//
// Each kind of mend adds one note to the report, with the count and the
// first few names ("2 sites left out: non-finite bound (\"A\", \"B\")").
// Scenes that need no mend are left exactly as they are.

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt/level/shots.hpp"

namespace zemt::bake {

void mend_scene(IrScene& scene, BakeStats& stats);

// The stills a renderer hands the job, mended the same way before they are
// stored: a still with a non-finite position or angle is left out, a name
// over 256 bytes cut; one note per kind.
void mend_stills(std::vector<Shot>& stills, BakeStats& stats);

// How many of the listed names a note shows before "and N more".
inline constexpr std::size_t kMendNamesShown = 3;

}  // namespace zemt::bake
