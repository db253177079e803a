#pragma once
// Seeds of the Call of Duty 4 zone and scene fuzz targets.

#include <string>
#include <vector>

#include "fuzz/seeds_apex.hpp"

namespace zemt::fuzz {

std::vector<Seed> cod4_zone_seeds(std::vector<std::string>& problems);
// The fixture map zone alone, for the scene's stages.
std::vector<Seed> cod4_scene_seeds(std::vector<std::string>& problems);

}  // namespace zemt::fuzz
