#pragma once
// The `zemt` the tests start: the one this tree built (ZEMT_PROGRAM, set by
// the test binary's build), or the one ZEMT_TEST_PROGRAM names, to run the
// same tests against another tree's program, such as the one
// `scripts/setup.sh run` builds.

#include <cstdlib>
#include <filesystem>

namespace zemt::app::testing {

inline std::filesystem::path tested_zemt_program() {
    const char* other = std::getenv("ZEMT_TEST_PROGRAM");
    if (other != nullptr && *other != '\0') return other;
    return ZEMT_PROGRAM;
}

}  // namespace zemt::app::testing
