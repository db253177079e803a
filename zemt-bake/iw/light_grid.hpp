#pragma once
// The IW worlds' light grid: cells of 32 x 32 x 64 units held as rows of
// columns, each column a vertical run of cells, each cell an entry naming a
// colour set of 56 samples, the light arriving from the boundary points of
// a 4 x 4 x 4 lattice of directions. This reads one column, converts the
// whole grid into the scene's six-face grid in level axes, samples the grid
// at a point, looks a direction up in a sample and shades a vertex colour.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake::iw {

// The world's light grid record as byte ranges of the zone.
struct WorldLightGrid {
    std::span<const std::uint8_t> row_starts;  // u16 per row
    std::span<const std::uint8_t> row_data;
    std::span<const std::uint8_t> entries;  // 4 bytes each
    std::span<const std::uint8_t> colors;   // 168-byte colour sets
    std::uint32_t sun_light_index = 0;
    std::uint32_t row_axis = 0;
    std::uint32_t col_axis = 1;
    std::array<std::uint16_t, 3> mins{};
    std::array<std::uint16_t, 3> maxs{};
};

struct LightGridColumn {
    std::uint32_t first_entry = 0;
    std::uint16_t first_z = 0;
    std::uint16_t count = 0;
    bool operator==(const LightGridColumn&) const = default;
};

inline constexpr std::size_t kLightGridSamples = 56;
inline constexpr std::size_t kLightGridColorSetBytes = 168;
// Column tables past this many columns (4096 cells a side) are refused.
inline constexpr std::uint64_t kLightGridMaxColumns = 16'777'216;

// The lattice point (x, y, z), each 0..3, of each sample.
const std::array<std::array<std::uint8_t, 3>, kLightGridSamples>& light_grid_lattice();
// The 16 samples of each game face: +x, -x, +y, -y, +z, -z.
const std::array<std::array<std::uint8_t, 16>, 6>& light_grid_face_samples();

// Sample s of a colour set: RGB8 bytes as given, or the packed form (Black
// Ops) scaled.
std::array<float, 3> decode_packed_sample(const std::uint8_t* b, float scale);

std::optional<LightGridColumn> find_light_grid_column(const WorldLightGrid& grid, const std::array<std::uint32_t, 3>& cell);

// The grid in level axes, decimated by a power of two to at most 2,000,000
// cells; columns without data take the nearest column with data. None when
// the rows and columns are not the two horizontal axes, when the column
// rectangle is past kLightGridMaxColumns, or when no cell has data.
std::optional<IrLightGrid> light_grid_volume(const WorldLightGrid& grid, std::uint32_t sun, bool packed, float scale);

struct LightGridSample {
    std::array<std::array<float, 3>, kLightGridSamples> colours{};
    float sun = 0.0f;
    std::uint8_t light = 0;
};

// The trilinear mix of the eight cells around a game-axis point that have
// data; none when none has.
std::optional<LightGridSample> sample_light_grid(const WorldLightGrid& grid, std::uint32_t sun, const Vec3f& position,
                                                 bool packed, float scale);

// The colour arriving from a direction (any length; none is straight up).
std::array<float, 3> sample_direction_lattice(const std::array<std::array<float, 3>, kLightGridSamples>& colours,
                                              const Vec3f& direction);

// A vertex colour lit by the ambient and the sun along the normal; the
// colour's own bytes scale it. encode: sRGB-encode the result.
std::uint32_t shade_vertex_colour(const Vec3f& ambient, float sun_amount, const Vec3f& sun_colour, const Vec3f& normal,
                                  const Vec3f& sun_direction, std::uint32_t colour, bool encode);

}  // namespace zemt::bake::iw
