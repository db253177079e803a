#pragma once
// Seeds of the Call of Duty 4 zone fuzz target.

#include <string>
#include <vector>

#include "fuzz/seeds_apex.hpp"

namespace zemt::fuzz {

std::vector<Seed> cod4_zone_seeds(std::vector<std::string>& problems);

}  // namespace zemt::fuzz
