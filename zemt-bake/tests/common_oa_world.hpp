#pragma once
// A trace world from a real OpenArena map, for the passes that need real
// levels before the importer's sim section exists: the brushes of model 0
// whose contents are solid or player clip become plane-set colliders, turned
// from the map's z up to y up by (x, y, z) -> (x, z, -y); brushes with a sky
// side are flagged sky, player clip alone is shoot-through; spawns from
// info_player_deathmatch, info_player_start and the team spawns, 24 units under
// their origin. No patches, doors or triggers.
//
// Shared by the tests and benchmarks of the acoustics, spawn and visibility passes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing.hpp"
#include "platform/error.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-trace/world.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::bake::testworld {

// Sanitizer builds run the real maps slower: their tests keep to the smaller maps.
inline constexpr bool kSanitizedBuild = platform::testutil::kSanitizedBuild;

inline const std::filesystem::path kOpenArenaDir = "/usr/share/games/openarena";

struct OaWorld {
    std::string map;   // "oa_dm1"
    Sim sim;           // colliders and spawns
    Aabb bounds;       // model 0's box, y up
    std::size_t skipped_brushes = 0;  // without six axial sides
    trace::SimWorld world;
};

// The .pk3 archives under the OpenArena folder, sorted by path.
std::vector<std::filesystem::path> openarena_archives();

// The map's .bsp (maps/<map>.bsp in the last archive in path order that holds
// it) read; none when no archive holds it or it does not read.
std::optional<q3::Ibsp> read_oa_bsp(std::string_view map);

// The sim records of a map.
OaWorld oa_world_from_ibsp(std::string map, const q3::Ibsp& bsp);

// Finds maps/<map>.bsp in the archives (the last archive in path order that
// holds it, as a later archive overrides an earlier one) and builds its world.
// None when no archive holds it.
platform::Result<std::optional<OaWorld>> load_oa_world(std::string_view map);

// The box the acoustics and free-for-all passes lay their lattices over
// (played_area_bounds of the spawns within `level`).
Aabb oa_played_area(const Sim& sim, const Aabb& level);

// The Quake III entity lump as key and value lists, one per entity.
std::vector<std::vector<std::pair<std::string, std::string>>> parse_entities(std::string_view text);

}  // namespace zemt::bake::testworld
