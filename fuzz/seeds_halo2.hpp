#pragma once
// Seeds of the Halo 2 cache fuzz target.

#include <string>
#include <vector>

#include "fuzz/seeds_apex.hpp"

namespace zemt::fuzz {

// A cache whose tags reach every record reader (stored whole, in zlib
// chunks and in mixed chunks) and the synthetic install's caches.
std::vector<Seed> halo2_cache_seeds(std::vector<std::string>& problems);

}  // namespace zemt::fuzz
