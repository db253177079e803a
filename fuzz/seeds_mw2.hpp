#pragma once
// Seeds of the Modern Warfare 2 zone and scene fuzz targets.

#include <string>
#include <vector>

#include "fuzz/seeds_apex.hpp"

namespace zemt::fuzz {

std::vector<Seed> mw2_zone_seeds(std::vector<std::string>& problems);
std::vector<Seed> mw2_scene_seeds(std::vector<std::string>& problems);

}  // namespace zemt::fuzz
