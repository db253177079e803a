#pragma once
// A synthetic Counter-Strike 2 install laid out as Steam installs the game:
// <library>/steamapps/common/Counter-Strike Global Offensive/game with the
// csgo folder (a gameinfo.gi naming csgo and core, a pak01 archive set, the
// map package maps/de_fixture.vpk and its vanity package) and the core
// folder (its own pak01 set). Every compiled file is a small resource.

#include <filesystem>
#include <string>
#include <string_view>

#include "zemt-bake/tests/source2_resource_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace zemt::bake::source2::test {

// A gameinfo.gi whose SearchPaths holds one Game entry per name, in order,
// among the other entries a real one has.
inline std::string gameinfo_text(std::initializer_list<std::string_view> games) {
    std::string t = "\"GameInfo\"\n{\n\tgame \"Counter-Strike 2\"\n\tFileSystem\n\t{\n\t\tSearchPaths\n\t\t{\n";
    t += "\t\t\tGame_LowViolence csgo_lv // Perfect World content override\n";
    for (std::string_view g : games) t += "\t\t\tGame " + std::string(g) + "\n";
    t += "\t\t\tMod csgo\n\t\t\tWrite csgo\n\t\t}\n\t}\n}\n";
    return t;
}

// A resource with one DATA block holding the text.
inline std::vector<std::byte> text_resource(std::string_view text) {
    const auto b = sourcetest::bytes_of(text);
    return write_resource({{"DATA", std::vector<std::byte>(b.begin(), b.end())}});
}

// Writes the install under the library folder; returns the csgo folder.
inline std::filesystem::path write_cs2_install(const std::filesystem::path& library) {
    namespace fs = std::filesystem;
    const fs::path game = library / "steamapps/common/Counter-Strike Global Offensive/game";
    const fs::path csgo = game / "csgo", core = game / "core";
    sourcetest::write_file(csgo / "gameinfo.gi", sourcetest::bytes_of(gameinfo_text({"csgo", "core"})));
    sourcetest::VpkSetWriter csgo_set;
    csgo_set.add("materials/fixture/wall.vmat_c", text_resource("csgo wall"), sourcetest::in_archive(0))
        .add("scripts/items.txt", std::string_view("csgo items"), sourcetest::in_archive(0, 4));
    csgo_set.write(csgo, "pak01");
    sourcetest::VpkSetWriter core_set;
    core_set.add("materials/fixture/wall.vmat_c", text_resource("core wall"), sourcetest::in_archive(0))
        .add("materials/default.vmat_c", text_resource("core default"), sourcetest::in_archive(0));
    core_set.write(core, "pak01");
    sourcetest::VpkSetWriter map;
    map.add("maps/de_fixture/world.vwrld_c", text_resource("de_fixture world"), sourcetest::in_directory())
        .add("maps/de_fixture.vmap_c", text_resource("de_fixture map"), sourcetest::in_directory());
    sourcetest::write_file(csgo / "maps/de_fixture.vpk", map.directory_bytes());
    sourcetest::VpkSetWriter vanity;
    vanity.add("maps/de_fixture_vanity/world.vwrld_c", text_resource("vanity world"), sourcetest::in_directory());
    sourcetest::write_file(csgo / "maps/de_fixture_vanity.vpk", vanity.directory_bytes());
    return csgo;
}

}  // namespace zemt::bake::source2::test
