#pragma once
// A Reflex Arena source: the .map files and folders a request names, the
// game's .pak archives from each folder's base/ (the layers materials and
// props are read through), and every map found, by name. A folder's maps
// come from its maps/ folder, then the folder itself, then its numbered
// sub-folders (Steam Workshop items); the first file found for a name wins.
// "steam" finds the install (steamapps/common/reflexfps) and the workshop
// content of app 328070 in the local Steam libraries. Nothing here reads a
// map file.
//
// The game looks for base/ and maps/ whatever their letter case: each is
// tried by its exact name first, then as the first sub-folder, in byte
// order of the names, whose name equals it with ASCII letters folded.

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/archive/vfs.hpp"

namespace zemt::bake::reflex {

namespace fs = std::filesystem;

inline constexpr std::uint32_t kReflexSteamApp = 328070;

struct ReflexInstall {
    std::vector<fs::path> roots;  // every accepted input, in input order
    // The base/ archives, per folder in name order, folders in input order:
    // one archive layer each (later layers win a name).
    Pk3Vfs paks;
    // Map name (the file stem, invalid UTF-8 replaced) to its file, in byte
    // order of the names.
    std::map<std::string, fs::path> maps;
};

// An existing entry that is not a folder (links followed) whose extension
// is "map" in any letter case, the point not being the name's first byte.
bool is_reflex_map_file(const fs::path& path);

// The install of the request's paths, with at least one map. Errors: "{} is
// not a directory or a .map file", "read {}" (a base/ that cannot be
// listed), "open {}" (a pak that does not open), each under "--reflex {}";
// "no .map files under {}" (the inputs joined by ", ").
platform::Result<ReflexInstall> resolve_reflex_install(std::span<const std::string> paths);

// The install and workshop folders of the libraries resolved together; none
// when there are none or they do not resolve.
std::optional<ReflexInstall> find_reflex_in_steam(std::span<const fs::path> libraries);
std::optional<ReflexInstall> find_reflex_in_steam();

// Adds the map files directly inside the folder, in byte order of their
// names; a folder or entry that cannot be read adds nothing.
void scan_reflex_maps_in(ReflexInstall& install, const fs::path& folder);
// Adds the file under its stem unless that name is taken.
void add_reflex_map(ReflexInstall& install, const fs::path& file);

}  // namespace zemt::bake::reflex
