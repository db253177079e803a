#pragma once
// Seeds of the Black Ops zone fuzz target.

#include <string>
#include <vector>

#include "fuzz/seeds_apex.hpp"

namespace zemt::fuzz {

std::vector<Seed> bo1_zone_seeds(std::vector<std::string>& problems);

}  // namespace zemt::fuzz
