#pragma once
// The light grid of a Source 2 map from its baked probes: per cell the mean
// of the ambient cube at the cell's centre, and the directional part from
// the world's dominant light where the probes say it reaches the point,
// else from the cube's brightest face.

#include <cstdint>
#include <optional>

#include "zemt-bake/assemble/light_grid_encode.hpp"
#include "zemt-bake/source2/probes.hpp"

namespace zemt::bake::source2 {

struct DominantLight {
    Vec3f direction{};
    Vec3f color{};
};

// What the sampler reads; all shared and unchanging while the grid is encoded.
struct Source2GridSampler {
    std::uint32_t depth = 1;  // cells along the grid's third axis
    Vec3f origin{};           // world position of cell (0, 0, 0), Z up
    float step = 1;
    const ProbeVolumes* probes = nullptr;
    std::optional<DominantLight> light;
    float scale = 1;
};

// One channel as the grid stores it: max(0, c x scale)^0.4545454 x 255,
// rounded and clamped; NaN as 0.
std::uint8_t source2_grid_byte(float c, float scale);

// Cell (x, y, z) in the level's axes (second axis up).
LightGridSample source2_light_grid_cell(const Source2GridSampler& s, std::uint32_t x, std::uint32_t y, std::uint32_t z);

// The sampler as level assembly's encoder takes it (the values are copied;
// the probes must outlive it).
LightGridSampler source2_light_grid_sampler(const Source2GridSampler& s);

}  // namespace zemt::bake::source2
