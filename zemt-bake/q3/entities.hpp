#pragma once
// Quake III and Urban Terror entities to gameplay records: doors, movers,
// push pads and teleporters, buttons, spawns and site boxes, with the match
// types they are limited to. Every position, direction and box written is
// in level axes: a map point (x, y, z) is (x, z, -y).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/q3/ibsp.hpp"

namespace zemt::bake::q3 {

// A box of the map in map axes.
struct MapBox {
    Vec3f mins{}, maxs{};
};

// The box in level axes, each corner the smaller or larger of the two map
// values: (min x, min z, -max y) to (max x, max z, -min y).
Aabb level_box(const MapBox& box);
Vec3 level_point(const Vec3f& p);

// The Urban Terror match numbers of a text: digits one by one ("47" is 4
// and 7), or unsigned decimals apart at commas, blanks and tabs. None when
// malformed or when no number names a match type.
std::optional<GameTypes> parse_game_types(std::string_view text);
// "gametype", else "g_gametype" (a "gametype" that gives nothing is not
// followed further).
std::optional<GameTypes> entity_match_types(const IrEntity& e);
// The door rule: the match types above, else "gamemode_open" inverted
// within the eleven types.
std::optional<GameTypes> entity_game_types(const IrEntity& e);

// targetname (exact bytes) -> first entity carrying it.
using TargetsIndex = std::unordered_map<std::string, std::size_t>;
TargetsIndex index_targetnames(const std::vector<IrEntity>& entities);
// The entity the target names, through at most three target_teleporter
// relays.
const IrEntity* resolve_target(const TargetsIndex& index, const std::vector<IrEntity>& entities, const IrEntity& e);

std::optional<Door> q3_door(const IrEntity& e, const MapBox& box);
std::optional<Mover> q3_mover(const IrEntity& e, const MapBox& box, const TargetsIndex& index,
                              const std::vector<IrEntity>& entities);
// Appends the teleport destination of a teleporter.
std::optional<Trigger> q3_trigger(const IrEntity& e, const MapBox& box, const TargetsIndex& index,
                                  const std::vector<IrEntity>& entities, std::vector<TeleportDest>& dests,
                                  float gravity);

// targetname -> the door (kind Door) or mover (kind Mover) stored first
// under it.
using UseNames = std::unordered_map<std::string, UseTarget>;

struct ButtonEntity {
    const IrEntity* entity = nullptr;
    MapBox box;
};
std::vector<Use> q3_button_uses(const std::vector<ButtonEntity>& buttons, const UseNames& names,
                                std::map<std::string, std::uint64_t>& dropped);

std::optional<Spawn> q3_spawn(const IrEntity& e);
std::optional<IrSite> q3_site(const IrEntity& e);

// The spawnflags rule: a number read as unsigned 32 bits, 0 for none or a
// negative value, every bit above 4294967040.
std::uint32_t entity_flags_u32(const IrEntity& e, std::string_view key);

}  // namespace zemt::bake::q3
