#pragma once
// Reading the files a test's program wrote.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zemt::app::testfiles {

// The whole file as bytes; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace zemt::app::testfiles
