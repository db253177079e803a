#pragma once
// Seeds of the Quake III map fuzz target: small maps written by the tests'
// map writer, each with its shader script and the texture of its first
// shader, joined as fuzz_q3_map splits them (fuzz/q3_parts.hpp).

#include <string>
#include <vector>

#include "fuzz/seeds_apex.hpp"

namespace zemt::fuzz {

// The seeds, each map already read back and each script parsed; what did
// not pass is added to `problems`.
std::vector<Seed> q3_map_seeds(std::vector<std::string>& problems);

}  // namespace zemt::fuzz
