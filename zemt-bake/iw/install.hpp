#pragma once
// Finding the installs of the IW-engine games: a Call of Duty install named
// or found in the Steam libraries, the language folder of a zone folder, and
// the Black Ops III install with its map list (its maps are listed, never
// baked). Everything here reads the file system only and runs on the
// calling thread.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::iw {

namespace fs = std::filesystem;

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

}  // namespace zemt::bake::iw
