#pragma once
// Synthetic Source 2 installs whose maps bake end to end: Counter-Strike 2
// (game/csgo with game/core; the shared model, materials and textures in the
// csgo pak01 set, the sky loose, the map de_zemt loose and de_zemt_pak as
// maps/de_zemt_pak.vpk) and Deadlock (game/citadel with game/core, the map
// dl_zemt loose with spherical-harmonic lightmaps). de_zemt and dl_zemt
// carry the gameplay entities: doors, a glass pane, a mover, a hurt
// trigger, a buy zone, water, a cable and a reflection probe. Built in
// milliseconds.

#include <filesystem>
#include <string>

#include "zemt-bake/tests/source2_install_writer.hpp"
#include "zemt-bake/tests/source2_map_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace zemt::bake::source2::test {

// Writes the Counter-Strike 2 install under the library folder (as Steam
// lays it out); returns the csgo folder.
inline std::filesystem::path write_cs2_bake_install(const std::filesystem::path& library) {
    namespace fs = std::filesystem;
    const fs::path game = library / "steamapps/common/Counter-Strike Global Offensive/game";
    const fs::path csgo = game / "csgo", core = game / "core";
    sourcetest::write_file(csgo / "gameinfo.gi", sourcetest::bytes_of(gameinfo_text({"csgo", "core"})));
    sourcetest::VpkSetWriter csgo_set;
    for (auto& [name, bytes] : source2_shared_files()) {
        if (name.starts_with("materials/skybox/"))
            sourcetest::write_file(csgo / name, bytes);  // loose beside the archives
        else
            csgo_set.add(name, bytes, sourcetest::in_archive(0));
    }
    csgo_set.write(csgo, "pak01");
    sourcetest::VpkSetWriter core_set;
    core_set.add("materials/default.vmat_c", text_resource("core default"), sourcetest::in_archive(0));
    core_set.write(core, "pak01");
    for (auto& [name, bytes] : source2_map_files({.name = "de_zemt", .gameplay = true})) sourcetest::write_file(csgo / name, bytes);
    sourcetest::VpkSetWriter pak;
    for (auto& [name, bytes] : source2_map_files({.name = "de_zemt_pak", .fog = false}))
        pak.add(name, bytes, sourcetest::in_directory());
    sourcetest::write_file(csgo / "maps/de_zemt_pak.vpk", pak.directory_bytes());
    return csgo;
}

// Writes the Deadlock install under the library folder; returns the citadel
// folder.
inline std::filesystem::path write_deadlock_bake_install(const std::filesystem::path& library) {
    namespace fs = std::filesystem;
    const fs::path game = library / "steamapps/common/Deadlock/game";
    const fs::path citadel = game / "citadel", core = game / "core";
    sourcetest::write_file(citadel / "gameinfo.gi", sourcetest::bytes_of(gameinfo_text({"citadel", "core"})));
    sourcetest::VpkSetWriter citadel_set;
    for (auto& [name, bytes] : source2_shared_files()) citadel_set.add(name, bytes, sourcetest::in_archive(0));
    citadel_set.write(citadel, "pak01");
    sourcetest::VpkSetWriter core_set;
    core_set.add("materials/default.vmat_c", text_resource("core default"), sourcetest::in_archive(0));
    core_set.write(core, "pak01");
    for (auto& [name, bytes] : source2_map_files({.name = "dl_zemt", .deadlock = true, .gameplay = true}))
        sourcetest::write_file(citadel / name, bytes);
    return citadel;
}

}  // namespace zemt::bake::source2::test
