#pragma once
// Light grids into the level's light-grid record. A grid is a box of cells,
// each with the light that reaches a point there; the level stores its
// per-cell data as PNG images nx wide and ny * nz tall, cell (x, y, z) at
// column x and row y + ny z (the z slices one below the other), alpha 255.
//
// encode_light_grid is the generic encoder over a sampler; importers with
// grid data of their own form call it with their own samplers.
// encode_lighting encodes the scene's ambient-cube grid through
// ambient_cube_sampler, with the six face images, the sun-visibility image
// and the gain.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "zemt-bake/ir/ir.hpp"
#include "zemt/level/lighting.hpp"

namespace zemt::bake {

// What a sampler gives for one cell: the unit direction of the dominant
// light and the ambient and directional colours already in the grid's byte
// encoding.
struct LightGridSample {
    Vec3f direction{};
    std::array<std::uint8_t, 3> ambient{};
    std::array<std::uint8_t, 3> directional{};
    bool operator==(const LightGridSample&) const = default;
};

// Called once per cell with (x, y, z).
using LightGridSampler = std::function<LightGridSample(std::uint32_t x, std::uint32_t y, std::uint32_t z)>;

// Whether a reader accepts the images of an nx x ny x nz grid: nx and
// ny * nz (in 64 bits) at most the image side cap.
bool light_grid_within_reader_cap(std::uint32_t nx, std::uint32_t ny, std::uint32_t nz);

// The byte of a light value v: clamped to [0, 1] (NaN as 0), then with
// Gamma8 nearest(v * 255), with LinearHdr sRGB-encoded first; halves away
// from zero.
std::uint8_t light_byte(float v, LightmapEncoding encoding);

// The ambient, directional and direction images of a grid, the sampler
// called in z, y, x order (x innermost). Kind AmbientDirectional, LinearHdr,
// gain 1, no faces or sun visibility: a caller whose sampler encodes
// otherwise sets those itself. Nothing for a grid without cells, for one a
// reader would refuse (logged as an error under zemt_bake::ir) and when a
// PNG cannot be made (silently).
std::optional<LightGrid> encode_light_grid(const Vec3f& origin, const Vec3f& step,
                                           const std::array<std::uint32_t, 3>& dims,
                                           const LightGridSampler& sampler);

// A direction component d in [-1, 1] as the direction image's byte:
// trunc(clamp((d * 0.5 + 0.5) * 255, 0, 255)), NaN as 0.
std::uint8_t light_grid_direction_byte(float d);

// Fills the row (y, z) of the three images: ambient, directional and
// direction hold nx texels of 4 bytes each (RGBA, alpha 255 to be written
// too), all 0 on entry.
using LightGridRowFill = std::function<void(std::uint32_t y, std::uint32_t z, std::span<std::uint8_t> ambient,
                                            std::span<std::uint8_t> directional, std::span<std::uint8_t> direction)>;

// As encode_light_grid, the images filled a row at a time: the rows are
// filled on the pool, at once and in no set order, so `fill` must be safe
// to call from several threads. The same grid as encode_light_grid over a
// sampler whose cells the rows hold, with the direction bytes of
// light_grid_direction_byte.
std::optional<LightGrid> encode_light_grid_rows(const Vec3f& origin, const Vec3f& step,
                                                const std::array<std::uint32_t, 3>& dims,
                                                const LightGridRowFill& fill);

// The sampler over an ambient-cube grid with the scale s: ambient the mean
// of the six faces, directional what the brightest face (the first of equal
// ones) has above the mean, both times s, clamped and in the grid's
// encoding; direction the brightest face's axis. The grid must outlive the
// sampler; a cell past the face lists samples as black toward +X.
LightGridSampler ambient_cube_sampler(const IrLightGrid& grid, float scale);

// The scene's ambient-cube grid as a light grid of kind AmbientCube: the
// three images with the scale 1 / gain (gain the largest channel, at least
// 1), the six face images and, when it holds one value per cell, the grey
// sun-visibility image. Nothing for an empty grid, face lists of another
// length than the cell count, or any image that cannot be made.
std::optional<LightGrid> encode_lighting(const IrLightGrid& grid);

}  // namespace zemt::bake
