#pragma once
// The light grid of a Quake III map: the lump's cells (8 bytes each:
// ambient RGB, directed RGB, longitude and latitude bytes, the map's x
// fastest, then y, then z) placed over the world box at the map's grid size
// and read back cell by cell in level axes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "zemt-bake/q3/ibsp.hpp"
#include "zemt/level/lighting.hpp"
#include "zemt/level/types.hpp"

namespace zemt::bake::q3 {

// Where the grid stands in level axes, and the map's cell counts along its
// own x and y, which the sampler needs to find a cell in the lump.
struct LightGridPlacement {
    Vec3 origin;
    Vec3 step;
    std::array<std::uint32_t, 3> dims{};  // level x, y, z
    std::uint32_t map_nx = 0;
    std::uint32_t map_ny = 0;
    bool operator==(const LightGridPlacement&) const = default;
};

// The placement, or none when the map has no models or no grid lump, a
// grid size is not above 0, the world box holds no grid line on an axis,
// a count does not fit 32 bits, or the lump does not hold exactly one cell
// per grid point.
std::optional<LightGridPlacement> light_grid_placement(const Ibsp& map, const Vec3f& grid_size);

struct LightGridCell {
    std::array<float, 3> direction{};  // level axes, unit length or zero
    std::array<std::uint8_t, 3> ambient{};
    std::array<std::uint8_t, 3> directed{};
    bool operator==(const LightGridCell&) const = default;
};

// The cell (x, y, z) in level axes: the map cell (x, map_ny - 1 - z, y). The
// lump must be the one the placement was checked against.
LightGridCell q3_light_grid_sample(std::uint32_t map_nx, std::uint32_t map_ny, std::span<const std::byte> lump,
                                   std::uint32_t x, std::uint32_t y, std::uint32_t z);

// The grid placed and encoded through the cell sampler, its bytes kept as
// the map's own 8-bit values (Gamma8); none when the map has no usable grid
// or the encoder declines it.
std::optional<LightGrid> place_light_grid(const Ibsp& map, const Vec3f& grid_size);

}  // namespace zemt::bake::q3
