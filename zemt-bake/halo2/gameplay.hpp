#pragma once
// The multiplayer set-up of a Halo 2 scenario as scene gameplay data: player
// starting locations as spawns, netgame flags as entities (flag and bomb
// spawns also as site boxes), netgame equipment and the placed objects of
// seven kinds as entities carrying the record's values as text, and the
// trigger volumes that kill as hurt volumes.
//
// Spawns, sites and kill volumes are in level axes, where a game point
// (x, y, z) is (x, z, -y); entity origins stay in game axes, scaled.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/tags.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_stats.hpp"

namespace zemt::bake::halo2 {

// Degrees per radian as the scenario's angles are turned.
inline constexpr float kDegreesPerRadian = 57.29578f;

struct GameplayObjects {
    std::vector<IrEntity> entities;
    std::vector<Spawn> spawns;
    std::vector<IrSite> sites;
};

// (x, y, z) to (x, z, -y) for every point; the negation flips only the sign bit.
std::vector<Vec3f> halo2_points_to_level(std::span<const Vec3f> points);

// The 32-byte names of elements [first, last) of a block whose first name
// lies at `address` of the bytes: each cut at its first NUL and decoded as
// UTF-8 with invalid bytes replaced, empty when its bytes run past the data;
// numbers not below the count give no name.
std::vector<std::string> halo2_block_names(std::span<const std::uint8_t> bytes, std::uint64_t count,
                                           std::uint64_t element_size, std::uint64_t address, std::uint64_t first,
                                           std::uint64_t last);
// Every name of the scenario's object-name block.
std::vector<std::string> read_object_names(const TagBlock& names);

// "red" for team 0, "blue" for 1, none otherwise.
std::optional<std::string> team_name(std::int16_t team);
// The class name of a netgame flag type (below 0 as 0, 12 and above "netgame_flag").
std::string_view netgame_flag_class(std::int16_t type);

// An entity: "classname" first, then the keys in order.
IrEntity make_entity(std::string_view class_name, std::vector<std::pair<std::string, std::string>> keys);
// A site box about a centre in game axes, in level axes.
IrSite make_site(std::string name, std::optional<std::string> label, SiteKind kind, const Vec3f& centre,
                 const Vec3f& half_extents);

// Spawns, flags, equipment and placed objects of the scenario, S the scale;
// fails with the error of a block that must be read.
platform::Result<GameplayObjects> build_gameplay_objects(const Halo2Caches& caches, TagView scenario, float scale,
                                                         BakeStats& report);

// The trigger volumes that kill, with a corner inside the padded box (game
// axes, scaled: lower then upper corner), as hurt volumes in level axes.
std::vector<HurtVolume> build_kill_volumes(TagView scenario, const std::array<Vec3f, 2>& padded, float scale,
                                           BakeStats& report);

}  // namespace zemt::bake::halo2
