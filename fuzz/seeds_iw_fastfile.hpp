#pragma once
// Seeds of the IW fastfile fuzz target.

#include <string>
#include <vector>

#include "fuzz/seeds_apex.hpp"

namespace zemt::fuzz {

// Modern Warfare 2 fastfiles, unsigned and signed, and Black Ops ones.
std::vector<Seed> iw_fastfile_seeds(std::vector<std::string>& problems);

}  // namespace zemt::fuzz
