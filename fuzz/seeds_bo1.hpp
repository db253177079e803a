#pragma once
// Seeds of the Black Ops zone and scene fuzz targets.

#include <string>
#include <vector>

#include "fuzz/seeds_apex.hpp"

namespace zemt::fuzz {

std::vector<Seed> bo1_zone_seeds(std::vector<std::string>& problems);
// Of fuzz_bo1_scene: the scene fixture map zone, and the same with the
// textures stage's raw files, lights and probe.
std::vector<Seed> bo1_scene_seeds(std::vector<std::string>& problems);

}  // namespace zemt::fuzz
