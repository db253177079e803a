#pragma once
// Flag stands for capture the flag: a level without any flag site whose team
// spawns fall into exactly two teams gets one flag site per team, on the
// ground near the middle of the team's largest group of spawns, or on the
// spawn nearest that middle when the ground there does not suit.
//
// Level space, y up. The traces only read the world.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/bake/acoustics.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-trace/world.hpp"
#include "zemt/level/level.hpp"

namespace zemt::bake {

// Spawns of one group lie within this distance of another spawn of it.
inline constexpr float kFlagClusterLink = 512.0f;

// A team's key: the team text trimmed of white space, A-Z lowered.
std::string flag_team_key(std::string_view team);

struct FlagTeam {
    std::string name;             // the trimmed team text of the first spawn of the key
    std::vector<Vec3> positions;  // of all its spawns, in spawn order
};
// Teams by key, in byte order of the keys. Spawns without a team, with an
// empty trimmed team, or with game types that leave out capture the flag are
// passed over.
using FlagTeams = std::map<std::string, FlagTeam>;
FlagTeams flag_teams(std::span<const Spawn> spawns);

// The groups of the positions joined by links of at most kFlagClusterLink,
// each as its position numbers ascending, groups in order of their first.
std::vector<std::vector<std::uint32_t>> flag_clusters(std::span<const Vec3> positions);

// The links tested grow as the square of a team's spawns: a team's groups
// are made of its first kFlagClusterSpawnLimit spawns (far more than any
// level holds; the bake's report says so when a team has more).
inline constexpr std::size_t kFlagClusterSpawnLimit = 4096;

// The group with the most positions; a tie goes to the earlier group.
std::vector<Vec3> largest_flag_cluster(std::span<const Vec3> positions);

struct FlagStandPoint {
    Vec3 point;
    bool centroid = false;  // on the ground under the middle; else the nearest spawn
};
// Where a group's stand goes: the floor under its horizontal middle when the
// ground probe passes its tests, else the spawn nearest that middle.
FlagStandPoint flag_stand_point(const trace::SimWorld& world, const PlayerHull& hull, std::span<const Vec3> cluster);

// The flag site standing on p.
Site flag_stand_site(const std::string& team, Vec3 p);

// The step: no effect when a flag site exists or no spawn has a team; a note
// naming the teams when there are not exactly two; else two stands (teams in
// key order), the sites counter and a note with a line per stand.
void synthesize_flag_stands(Level& level, const trace::SimWorld& world, const PlayerHull& hull, BakeStats& stats);

}  // namespace zemt::bake
