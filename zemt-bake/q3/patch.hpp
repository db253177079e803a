#pragma once
// Bezier patches: a patch surface's control grid read as 3 x 3 biquadratic
// blocks sharing their borders, each evaluated on a regular grid of `level`
// steps per side, with the grid's triangles and collision quads.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "zemt-bake/q3/ibsp.hpp"

namespace zemt::bake::q3 {

struct PatchBlock {
    std::vector<BspVertex> vertices;  // (level + 1)^2, row-major
    std::uint64_t level = 0;
};

using PatchQuad = std::array<std::uint64_t, 4>;

// Every block of one patch, block row by block row, left to right. A grid
// whose sides are not odd and above 2, that has fewer control vertices than
// width x height, or a level of 0, gives no blocks.
std::vector<PatchBlock> tessellate_patch(std::span<const BspVertex> control, std::int32_t width, std::int32_t height,
                                         unsigned level);
// The block whose control point (i, j) is control[(row + i) * width + column + j].
// Empty when that reaches past the control vertices or the level is 0.
PatchBlock tessellate_patch_block(std::span<const BspVertex> control, std::int32_t width, std::uint64_t row,
                                  std::uint64_t column, unsigned level);
// The quadratic Bezier blend of three vertices at t.
BspVertex blend_patch_vertices(const BspVertex& p0, const BspVertex& p1, const BspVertex& p2, float t);
// Triangle list of one block's grid: 6 x level x level indices.
std::vector<std::uint32_t> patch_grid_indices(std::uint64_t level);
// The grid's cells as quads (g, g + 1, f + 1, f): level x level of them.
std::vector<PatchQuad> patch_grid_quads(std::uint64_t level);

}  // namespace zemt::bake::q3
