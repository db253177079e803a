#pragma once
// The synthetic Black Ops install that `zemt list` lists and `zemt bake`
// bakes: the fixture map with the install's additions (a hurt trigger, a
// bomb site, a second spawn) as the multiplayer map mp_fixture and again as
// the zombie map zombie_fixture, with common_mp and common_zombie each holding
// the material the maps name with a leading ",", and the colour maps the
// materials name as IWI files in an iwd archive of its own beside the
// install's two.

#include <filesystem>
#include <string>
#include <vector>

#include "zemt-bake/tests/bo1_map_fixtures.hpp"
#include "zemt-bake/tests/iw_install_writer.hpp"

namespace bo1test {

inline constexpr const char* kSyntheticMap = "mp_fixture";
inline constexpr const char* kSyntheticZombieMap = "zombie_fixture";

// The entries of main/zemt_bo1.iwd: images/<name>.iwi of every colour map
// of the fixture.
inline std::vector<q3test::ZipEntry> fixture_image_entries() {
    std::vector<q3test::ZipEntry> out;
    for (const auto& [name, bytes] : bo1_fixture_images().files)
        out.push_back(q3test::stored("images/" + name + ".iwi",
                                     std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    return out;
}

inline void write_synthetic_bo1_install(const std::filesystem::path& dir) {
    iwtest::write_bo1_install(dir, {.common_mp = bo1_common_zone().finish(),
                                    .common_zombie = bo1_common_zone().finish(),
                                    .map = bo1_scene_zone("maps/mp/mp_fixture.d3dbsp", {}, true).finish(),
                                    .zombie_map = bo1_scene_zone("maps/zombie_fixture.d3dbsp", {}, true).finish(),
                                    .iwi_images = true});
    iwtest::write_file(dir / "main" / "zemt_bo1.iwd", q3test::make_zip(fixture_image_entries()));
}

}  // namespace bo1test
