#pragma once
// The sky-side work of the "skies" stage of assembly: the level's sky
// records, the mean sky colour that stands in for a fog colour, and the
// level's light grid (the scene's ambient-cube grid encoded, else its ready
// light grid).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt/level/lighting.hpp"
#include "zemt/level/skies.hpp"

namespace zemt::bake {

// The level's record of a sky: its name, the cube as one image with its
// prefiltered mip chain (made with `samples`), and its cloud height.
platform::Result<Sky> sky_entry(std::string name, const CubeFaces& cube, float cloud_height, std::uint32_t samples);

// The mean colour of the lower half of the four side faces (+x, -x, +z, -z)
// of the cube, halved while larger than 32, each channel c counted as
// (m / (m + 1))^(1/2.2) with m = max(c, 0) (NaN as 0); (0.55, 0.65, 0.8)
// for a cube without texels.
Vec3 sky_ambient_color(const CubeFaces& cube);

// The nine spherical-harmonic coefficients of a cube as RGB triples,
// coefficient by coefficient.
std::array<Vec3, 9> sky_ambient_light(const CubeFaces& cube);

// The Rec. 709 luminance of the mean colour over all six faces.
float sky_mean_luminance(const CubeFaces& cube);

// The light grid of the level: the scene's ambient-cube grid encoded when it
// has one (when that gives nothing, the note "the ambient cube light grid
// could not be encoded" and the scene's light_grid in its place), else the
// scene's light_grid. Both are taken out of the scene; the report records
// the dimensions of the grid that results.
std::optional<LightGrid> take_level_light_grid(IrScene& scene, BakeStats& stats);

}  // namespace zemt::bake
