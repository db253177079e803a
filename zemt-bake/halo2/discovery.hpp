#pragma once
// Finding the Halo 2 maps folder (`h2_maps_win64_dx11` in the Master Chief
// Collection's `halo2` folder) from a path the user gives or in the Steam
// libraries, and naming the maps it holds. Reads the file system only.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::halo2 {

namespace fs = std::filesystem;

// Where the collection lies in a Steam library, and its Halo 2 maps folder.
inline constexpr std::string_view kMccSteamFolder = "Halo The Master Chief Collection";
inline constexpr std::string_view kHalo2MapsFolder = "h2_maps_win64_dx11";

// "{path} holds no h2_maps_win64_dx11 with a shared.map; pass the Halo 2 maps directory"
std::string halo2_no_maps_folder_message(const fs::path& path);

// Whether the folder holds an entry (file or folder) with the extension
// "map" in any letter case; false when it cannot be listed.
bool dir_has_map_file(const fs::path& folder);

// The maps folder for a path: the path itself, path/h2_maps_win64_dx11 or
// path/halo2/h2_maps_win64_dx11, the first that holds a shared.map or else
// any map file. "{path} is not a directory" when the path is not a folder.
platform::Result<fs::path> find_halo2_maps_folder(const fs::path& path);

// The first library's steamapps/common/Halo The Master Chief
// Collection/halo2/h2_maps_win64_dx11 that holds a map file.
std::optional<fs::path> find_halo2_in_steam(std::span<const fs::path> libraries);
std::optional<fs::path> find_halo2_in_steam();

// The maps folder of a --halo2 request: exactly "steam" searches the Steam
// libraries (a message of its own when none holds one); any other text is
// a path for find_halo2_maps_folder, its failures below "--halo2 {path}".
platform::Result<fs::path> resolve_halo2_maps(const std::string& path);

// The stems of the folder's map files but the shared caches, sorted by
// bytes; none when the folder cannot be listed.
std::vector<std::string> list_halo2_maps(const fs::path& folder);

}  // namespace zemt::bake::halo2
