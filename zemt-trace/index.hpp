#pragma once
// The broad phase of a trace world: colliders binned by size into a fine grid
// (cells from 256 down to 64 units), a coarse grid (4096-unit cells) and an
// "everywhere" list that every trace tests (huge, not finite, door colliders,
// and colliders that would cover more than 4096 cells).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "zemt-trace/world.hpp"

namespace zemt::trace {

inline constexpr std::int64_t max_grid_cells = 4194304;
inline constexpr std::int64_t max_collider_cells = 4096;
// Entries a grid may hold in all; colliders that would pass it are not placed
// (they go to the everywhere list), so a level of very many large colliders
// cannot make the index grow without bound.
inline constexpr std::int64_t max_grid_entries = std::int64_t{1} << 26;

// Rebuilds the world's index, slots, water list and copies.
void build_sim_index(SimWorld& world);
SimGrid build_sim_grid(std::span<const SimCollider> colliders, std::span<const std::uint32_t> list,
                       float start_cell, float smallest_cell);
SimGrid fill_sim_grid(std::span<const SimCollider> colliders, std::span<const std::uint32_t> list, Vec3 origin,
                      Vec3 extent, float cell, std::int64_t entry_limit = max_grid_entries);
// The start of each cell's run in a table of all cells' entries, from the
// count of each cell; one more start than cells, the last the total.
std::vector<std::uint32_t> cell_starts(std::span<const std::uint32_t> counts);
// Cell coordinates of p in a non-empty grid, clamped to the grid.
std::array<std::int32_t, 3> grid_cell_of(const SimGrid& grid, Vec3 p);
// True when walking the grids is cheaper than testing every collider.
bool grids_pay_off(const SimIndex& index, Vec3 start, Vec3 end, Vec3 half, std::size_t colliders);

}  // namespace zemt::trace
