#pragma once
// A Star Wars Battlefront II install: its `_lvl_pc` level folder, the shared
// level files there and the map files of its sub-folders. Found from a path
// the user gives (the folder itself, the install or the folder above `data`)
// or in the first Steam library that holds the game. Everything here reads
// the file system only and runs on the calling thread.
//
// The game's own file system ignores letter case; here each fixed name
// ("GameData", "data", "_lvl_pc", "core.lvl", "common.lvl", "ingame.lvl") is
// tried exactly, then as the first entry of its folder, in byte order, that
// equals it with ASCII letters folded.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::swbf2 {

struct Swbf2Install {
    std::filesystem::path folder;               // the `_lvl_pc` folder
    std::vector<std::filesystem::path> shared;  // core.lvl, common.lvl, ingame.lvl: those that are files, in that order
    std::map<std::string, std::filesystem::path> maps;  // lowercase stem -> its .lvl file; never empty
    bool operator==(const Swbf2Install&) const = default;
};

// The smallest map file: smaller `.lvl` files are side packs, not maps.
inline constexpr std::uint64_t kMinMapFileSize = 1048576;

// `folder`/`name` when that exists, else the folder's first entry in byte
// order whose name equals `name` ignoring ASCII case, else `folder`/`name`.
std::filesystem::path entry_ignoring_case(const std::filesystem::path& folder, std::string_view name);

// The install at a path: the path itself, path/GameData/data/_lvl_pc or
// path/data/_lvl_pc, the first that holds a file common.lvl.
platform::Result<Swbf2Install> resolve_swbf2_install(std::string_view path);

// The install in the first of the libraries whose
// steamapps/common/Star Wars Battlefront II Classic holds
// GameData/data/_lvl_pc/common.lvl; none when there is none, or when that
// install does not resolve. The search ends at the first such library.
std::optional<Swbf2Install> find_swbf2_in_steam(std::span<const std::filesystem::path> libraries);
// The same over this machine's Steam libraries.
std::optional<Swbf2Install> find_swbf2_in_steam();

}  // namespace zemt::bake::swbf2
