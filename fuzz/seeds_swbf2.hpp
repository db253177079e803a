#pragma once
// Seeds of fuzz_swbf2: map files written by the swbf2 tests' chunk writer.

#include <string>
#include <vector>

#include "fuzz/seeds_apex.hpp"

namespace zemt::fuzz {

// Each seed is indexed before it is given; what does not index, or indexes
// fewer chunks than it holds, is added to `problems`.
std::vector<Seed> swbf2_seeds(std::vector<std::string>& problems);

}  // namespace zemt::fuzz
