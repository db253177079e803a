#pragma once
// The fog volumes of a Quake III map: one per entry of its fog lump, with
// the colour and depth of the fog shader and the box of the entry's brush.

#include <vector>

#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/shader_table.hpp"
#include "zemt/level/lighting.hpp"

namespace zemt::bake::q3 {

// One volume per entry, in lump order, boxes in level axes. A shader
// without fog parameters gives black fog of depth 1; an entry without a
// box brush takes the world's box. Appends the notes about the lump.
std::vector<FogVolume> fog_volumes_from_lump(const Ibsp& map, const ShaderTable& shaders, BakeStats& stats);

}  // namespace zemt::bake::q3
