#pragma once
// Player spawn points of the IW maps: point entities whose class names a
// spawn, turned into the scene's spawn records in level axes.

#include <optional>

#include "zemt-bake/ir/ir.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::bake::iw {

// The spawn an entity stands for, or none when its class is no spawn class
// or it has no origin. Exact classes first (mp_dm_spawn and mp_tdm_spawn
// free-for-all, info_player_start and mp_global_intermission starts), then
// any "mp_" class containing "_spawn": "allies"/"attacker" make an allies
// team spawn, "axis"/"defender" an axis one, else free-for-all. The game
// point (x, y, z) is (x, z, -y); the yaw is the game's minus 90.
std::optional<Spawn> spawn_from_entity(const IrEntity& entity);

}  // namespace zemt::bake::iw
