#pragma once
// Install finders of the game families whose installs need no importer's
// own reader: the paks folder of Apex Legends with its map list, the install
// folder of a Call of Duty game (named, or found in the Steam libraries), the
// language folder of a zone folder, the Black Ops III install with its map
// list, a Source 2 game folder in the Steam libraries and the numbered-VPK
// test; and the messages two importers' own finders report. Everything here
// reads the file system only and runs on the calling thread.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::games {

namespace fs = std::filesystem;

// The request path that asks for a Steam search, compared as a path: a
// trailing separator does not matter.
bool is_steam_path(const fs::path& path);

// ---- Apex Legends ----

// The paks folder for a request path: the path, path/paks/Win64 or
// path/Win64, whichever first holds common.rpak or a *_client_perm.rpak;
// "steam" looks in the libraries' "Apex Legends" folders first.
platform::Result<fs::path> resolve_apex_paks(const fs::path& path, std::span<const fs::path> libraries);
platform::Result<fs::path> resolve_apex_paks(const fs::path& path);

// The mp_ maps of a paks folder that have both <map>_client_perm.rpak and
// <map>.rpak, sorted, without duplicates.
platform::Result<std::vector<std::string>> list_apex_maps(const fs::path& paks);

// ---- Call of Duty ----

// "steam": the first library's steamapps/common/<steam folder> that holds a
// zone folder, as text; "{switch} steam: no {folder} folder in the local
// Steam libraries" when none does. Any other path comes back unchanged.
platform::Result<std::string> resolve_iw_install(std::string_view path, std::string_view game_switch,
                                                 std::string_view steam_folder, std::span<const fs::path> libraries);
platform::Result<std::string> resolve_iw_install(std::string_view path, std::string_view game_switch,
                                                 std::string_view steam_folder);

// The sub-folder of a zone folder to read: "english" when there is one, else
// the first by name.
platform::Result<fs::path> zone_language_dir(const fs::path& zone);

// ---- Black Ops III ----

struct Bo3Install {
    fs::path root;  // empty when a zone folder without a parent was named
    fs::path zone;  // the folder of the .ff zones
    bool operator==(const Bo3Install&) const = default;
};

// The install of a request path: the folder holding zone/, or a folder named
// exactly "zone" itself.
platform::Result<Bo3Install> resolve_bo3_install(const fs::path& path);
// The map zones of the install, sorted, without duplicates; an unreadable
// zone folder gives none.
std::vector<std::string> list_bo3_maps(const Bo3Install& install);

// The refusal of every Black Ops III bake, naming the map twice.
platform::Error bo3_bake_refusal(std::string_view map);

// ---- Source and Source 2 ----

// <library>/steamapps/common/<steam folder>/game/<game folder> of the first
// library where it holds a file gameinfo.gi.
std::optional<fs::path> find_game_in_steam_libraries(std::string_view steam_folder, std::string_view game_folder,
                                                     std::span<const fs::path> libraries);
std::optional<fs::path> find_game_in_steam_libraries(std::string_view steam_folder, std::string_view game_folder);

// Whether the file stem (valid UTF-8) ends with an underscore and exactly
// three ASCII digits, as pak01_012 does.
bool is_numbered_vpk_archive(const fs::path& path);

// ---- Messages of the importers' own finders ----

inline constexpr std::string_view kHalo2MapsFolder = "h2_maps_win64_dx11";
// "{path} holds no h2_maps_win64_dx11 with a shared.map; pass the Halo 2 maps directory"
std::string halo2_no_maps_folder_message(const fs::path& path);
// "{zone} holds no Common folder; Black Ops keeps its maps there"
std::string bo1_no_common_folder_message(const fs::path& zone);

}  // namespace zemt::bake::games
