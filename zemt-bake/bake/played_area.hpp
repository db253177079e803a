#pragma once
// The part of a level that players reach: the box around the spawn points,
// grown generously and clipped to the level's box. The lattices of the
// acoustics and free-for-all spawn passes lie in it, and sun and sky
// visibility bound their rays by it.

#include <span>

#include "zemt/level/sim.hpp"
#include "zemt/level/types.hpp"

namespace zemt::bake {

// The box of the spawn positions grown by 1536 along x and z, 512 down and
// 3072 up, then clipped to `level`; `level` itself when there is no spawn or
// the spawns span under 512 units on every axis.
Aabb played_area_bounds(std::span<const Spawn> spawns, const Aabb& level);

// The played area of a simulation section: its spawns within its bounds.
inline Aabb played_area_bounds(const Sim& sim) { return played_area_bounds(sim.spawns, sim.bounds); }

}  // namespace zemt::bake
