#pragma once
// Displacement surfaces: the square grid a four-sided world face carries,
// each grid point pushed along its own direction by its own distance, with
// area-weighted vertex normals and the triangles that draw it. Source units,
// z up. Nothing here fails: a face or displacement it cannot build gives none.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zemt-bake/source/bsp_lumps.hpp"

namespace zemt::bake::source {

using DispPoint = std::array<float, 3>;

struct DisplacementSurface {
    std::vector<DispPoint> flat;       // on the base face, row-major
    std::vector<DispPoint> displaced;  // flat + direction x distance
    std::vector<DispPoint> normals;
    std::vector<float> alphas;  // as stored
    std::uint32_t size = 0;     // 2^power + 1
};

// The four corners rotated so the one nearest `start` comes first (ties keep
// the earlier one); none unless there are exactly four.
std::optional<std::array<DispPoint, 4>> orient_disp_corners(std::span<const DispPoint> points, const DispPoint& start);

// None for a power other than 2, 3 or 4 or a vertex range past the list.
std::optional<DisplacementSurface> build_source_displacements(const std::array<DispPoint, 4>& corners,
                                                              const BspDispInfo& info,
                                                              std::span<const BspDispVert> verts);

// The 2 (size - 1)^2 triangles of a size x size grid, the diagonal
// alternating cell by cell.
std::vector<std::array<std::uint32_t, 3>> disp_triangles(std::uint32_t size);

// disp_triangles flattened with each triangle's second and third index
// swapped: the drawing winding.
std::vector<std::uint32_t> disp_indices(const DisplacementSurface& surface);

}  // namespace zemt::bake::source
