#pragma once
// Building the file system of a Source 2 bake: one path of a request (a game
// folder through its gameinfo.gi, a plain folder with its VPK archives, or
// one VPK file), the Source 2 games of the Steam libraries, the install that
// holds a named map's package, and the map list of what was mounted. Mounts
// are appended in order; a later mount wins every read it can answer.
// Everything here reads the file system only and runs on the calling thread.

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/source2/vfs.hpp"

namespace zemt::bake::source2 {

namespace fs = std::filesystem;

// The Source 2 games looked for in the Steam libraries, in this order: the
// folder under steamapps/common and the game folder under its "game".
struct Source2Game {
    std::string_view steam_folder;
    std::string_view game_folder;
};
inline constexpr std::array<Source2Game, 2> kSource2Games = {{
    {"Counter-Strike Global Offensive", "csgo"},
    {"Deadlock", "citadel"},
}};

// <library>/steamapps/common/<steam folder>/game/<game folder> of the first
// library where it holds a file gameinfo.gi.
std::optional<fs::path> find_game_in_steam_libraries(std::string_view steam_folder, std::string_view game_folder,
                                                     std::span<const fs::path> libraries);
std::optional<fs::path> find_game_in_steam_libraries(std::string_view steam_folder, std::string_view game_folder);

// Whether the file stem (valid UTF-8) ends with an underscore and exactly
// three ASCII digits, as pak01_012 does.
bool is_numbered_vpk_archive(const fs::path& path);

// A map name that names a file in one folder: not empty, not "." or "..",
// without a slash, a backslash or a NUL byte. Only such a name is looked for
// as a package file.
bool is_plain_map_name(std::string_view map);

// The values of the "Game" entries of GameInfo, FileSystem, SearchPaths (keys
// without regard to case, the first block of each name), first occurrence of
// each value kept. "no GameInfo block", "no FileSystem.SearchPaths", "no Game
// entries in SearchPaths", or the KeyValues reader's error.
platform::Result<std::vector<std::string>> parse_gameinfo_search_paths(std::string_view text);

// Appends the folder's *_dir.vpk archives in path order, then the folder.
// "read {folder}" when it cannot be listed; the first archive that does not
// open fails the call, the mounts before it staying.
platform::Status list_vpk_archives_in_folder(Source2Vfs& vfs, const fs::path& folder);

// Mounts a game folder's search paths from its gameinfo.gi, the last first,
// so the first search path wins; relative ones lie beside the game folder.
// Paths that are not folders are passed over; when none is a folder, "{game}:
// none of the search paths in gameinfo.gi exist ({paths})".
platform::Status detect_source2_game(Source2Vfs& vfs, const fs::path& game);

// One path of a request: a folder with a gameinfo.gi as a game, another
// folder with its archives, or a .vpk file that is not a numbered archive.
platform::Status mount_source2_path(Source2Vfs& vfs, const fs::path& path);

// The game of the first Steam library that holds it, mounted as a game
// folder; "no Steam install of {steam folder} found".
platform::Result<fs::path> mount_steam_source2_game(Source2Vfs& vfs, const Source2Game& game,
                                                    std::span<const fs::path> libraries);

struct SteamSource2Mounts {
    std::vector<fs::path> found;     // the game folders mounted, in table order
    std::vector<std::string> notes;  // "{steam folder}: {error}" for each game that failed
};
// Every game of the table that the Steam libraries hold; never fails.
SteamSource2Mounts mount_steam_source2_games(Source2Vfs& vfs, std::span<const fs::path> libraries);
SteamSource2Mounts mount_steam_source2_games(Source2Vfs& vfs);

// The first game of the table installed in the Steam libraries whose folder
// holds the file maps/{map}.vpk, mounted; none when no game holds it or its
// mounting fails (what that mounting appended is taken back).
std::optional<fs::path> find_source2_install(Source2Vfs& vfs, std::string_view map,
                                             std::span<const fs::path> libraries);
std::optional<fs::path> find_source2_install(Source2Vfs& vfs, std::string_view map);

// The maps of a mounted install, sorted, without duplicates: compiled maps
// (maps/{name}.vmap_c with maps/{name}/world.vwrld_c, in lower case) and the
// map packages in the maps folder of each loose-folder mount (their stems,
// letter case kept); never the vanity, workshop preview, error, graphics
// settings or map veto packages.
std::vector<std::string> list_source2_maps(const Source2Vfs& vfs);

}  // namespace zemt::bake::source2
