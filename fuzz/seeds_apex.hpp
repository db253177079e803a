#pragma once
// The seeds of fuzz_apex: a selector byte, then a pak, an rBSP header or a
// listing of file names, made by the apex tests' fixture writers.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zemt::fuzz {

struct Seed {
    std::string name;
    std::vector<std::byte> bytes;
};

// The seeds, each already read back by the reader it seeds; what did not
// pass is added to `problems`.
std::vector<Seed> apex_seeds(const std::string& scratch_folder, std::vector<std::string>& problems);

}  // namespace zemt::fuzz
