#pragma once
// The synthetic Modern Warfare 2 install that `zemt list` lists and `zemt
// bake` bakes: the fixture map grown by what a whole map carries (brushes,
// triggers, spawns, a site, scripts, a vision file, a probe, lights) with
// the common zone of its two shared materials, images in the iwd archives.

#include <filesystem>

#include "zemt-bake/tests/iw_install_writer.hpp"
#include "zemt-bake/tests/mw2_map_fixtures.hpp"

namespace mw2test {

inline constexpr const char* kSyntheticMap = "mp_zemt_mw2";

inline void write_synthetic_mw2_install(const std::filesystem::path& dir) {
    iwtest::write_mw2_install(dir, {.common_mp = mw2_common_zone(), .map = mw2_map_zone(64, true), .iwi_images = true});
}

}  // namespace mw2test
