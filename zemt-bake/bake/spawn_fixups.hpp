#pragma once
// Spawn points and teleport destinations that start inside solid: each is
// moved to the nearest free spot where the player box stands; a spawn that
// cannot be freed is dropped (unless every spawn would go), a destination
// that cannot be freed is kept and named in a note.
//
// Level space, y up. The traces only read the world; the per-point work runs
// on the pool and is joined in point order.

#include <optional>
#include <string_view>

#include "zemt-bake/bake/acoustics.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-trace/world.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::bake {

// "Deathmatch", "Start", "UrbanTerror", "Team".
std::string_view spawn_kind_name(SpawnKind kind);

// Whether the player box standing on p starts in solid as it is swept up by
// twice the skin.
bool point_is_stuck(const trace::SimWorld& world, const PlayerHull& hull, Vec3 p);

// p itself when it is not stuck; else the free spot found for it, or none.
std::optional<Vec3> freed_point(const trace::SimWorld& world, const PlayerHull& hull, Vec3 p);

// Frees or drops the level's stuck spawns. With spawns left, they replace the
// level's and the report takes the freed count, the spawn count and the
// dropped list ("Deathmatch at 128 -64 512"); when every spawn would be
// dropped the spawns stay and a note says so.
void fix_spawns(Sim& sim, const trace::SimWorld& world, const PlayerHull& hull, BakeStats& stats);

// Frees the level's stuck teleport destinations in place, counting them in
// stats.teleports_freed; the ones that cannot be freed are named in a note.
void fix_teleport_dests(Sim& sim, const trace::SimWorld& world, const PlayerHull& hull, BakeStats& stats);

}  // namespace zemt::bake
