#pragma once
// The sky-side work of the "skies" stage of assembly: the level's light
// grid (the scene's ambient-cube grid encoded, else its ready light grid).

#include <optional>

#include "zemt-bake/ir.hpp"
#include "zemt-bake/job_stats.hpp"
#include "zemt/level/lighting.hpp"

namespace zemt::bake {

// The light grid of the level: the scene's ambient-cube grid encoded when it
// has one (when that gives nothing, the note "the ambient cube light grid
// could not be encoded" and the scene's light_grid in its place), else the
// scene's light_grid. Both are taken out of the scene; the report records
// the dimensions of the grid that results.
std::optional<LightGrid> take_level_light_grid(IrScene& scene, BakeStats& stats);

}  // namespace zemt::bake
