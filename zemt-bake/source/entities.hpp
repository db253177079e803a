#pragma once
// Source point and brush entities as the level's gameplay records: doors and
// movers from brush entities, player spawns, hostage and flag boxes, and an
// entity's team; with the key readers every Source entity pass shares (text
// values trimmed, numbers as 32-bit floats, the flag word, and the turn from
// Source axes, Z up, to level axes, Y up: (x, y, z) -> (x, z, -y)).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake::source {

// ---- Key readers ----

// A key's value trimmed of white space; none when absent.
std::optional<std::string_view> entity_text(const IrEntity& entity, std::string_view key);
// The trimmed "classname", or the empty text.
std::string_view entity_class(const IrEntity& entity);
// A number a record carries: the key as one 32-bit float, none when absent,
// not a number, or not finite (so the caller's default applies).
std::optional<float> source_number(const IrEntity& entity, std::string_view key);
// Three numbers of a key, none when fewer than three parse or any is not finite.
std::optional<Vec3f> source_vector(const IrEntity& entity, std::string_view key);
// "spawnflags" as a float cut to an unsigned word: negative or unparsable 0,
// too large the largest word.
std::uint32_t entity_spawnflags(const IrEntity& entity);

// A Source point in level axes.
Vec3 source_to_level(const Vec3f& p);
// The direction of Source angles (pitch, yaw, roll) in degrees, in level
// axes: (cos yaw cos pitch, -sin pitch, -sin yaw cos pitch).
Vec3 source_angles_direction(const Vec3f& angles);
// A Source box (min and max corner) as the level box its corners span.
Aabb source_box_to_level(const Vec3f& mins, const Vec3f& maxs);

// ---- Doors and movers ----

// "func_door_rotating" (swings about its origin) or "func_door" (slides
// along "movedir"); `mins`/`maxs` are the brush model's box in Source axes.
// None for other classes, a swinging door without an origin, and a sliding
// door without a direction or any travel. Model, name, trigger box and the
// rest are the caller's.
std::optional<Door> door_from_brush_entity(const IrEntity& entity, const Vec3f& mins, const Vec3f& maxs);

// "func_rotating" (spins) or "func_movelinear" (slides between two stops);
// `origin` is the entity's origin in level axes, which moves the box.
std::optional<Mover> mover_from_brush_entity(const IrEntity& entity, const Vec3f& mins, const Vec3f& maxs,
                                             const Vec3& origin);

// ---- Spawns, sites, teams ----

// A player spawn of the Source or Source 2 classes; none for other classes,
// disabled spawns and spawns without an origin.
std::optional<Spawn> source_spawn_from_entity(const IrEntity& entity);

// A 32-unit box standing on a hostage ("info_hostage_spawn",
// "hostage_entity", 72 high) or a flag ("item_teamflag", 32 high).
std::optional<IrSite> point_site_from_entity(const IrEntity& entity);

// "TeamNum" "3" is "blue", "2" is "red"; anything else none.
std::optional<std::string_view> entity_team_num(const IrEntity& entity);

// Every entity in order through source_spawn_from_entity; rejected ones skipped.
std::vector<Spawn> collect_entity_spawns(std::span<const IrEntity> entities);
// Every entity in order through point_site_from_entity.
std::vector<IrSite> collect_point_sites(std::span<const IrEntity> entities);

}  // namespace zemt::bake::source
