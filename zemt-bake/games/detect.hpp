#pragma once
// Install detection for the window: whether a folder is a game's install by
// the game's row of the table, a folder the user chose (or one of the two
// above it), a game found in the Steam libraries by its app ids or its
// Steam folder name, the request source of a found game, and why a game
// cannot be baked at all. Reads the file system only; never fails.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "zemt-bake/games/table.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::bake::games {

namespace fs = std::filesystem;

// How a Steam search found a folder.
struct SteamFind {
    std::string build_id;          // empty for a find by folder name
    std::optional<bool> complete;  // none (unknown) for a find by folder name
    bool operator==(const SteamFind&) const = default;
};

namespace check {
struct Found {
    fs::path folder;                 // the install folder
    std::vector<fs::path> folders;   // its search folders that exist, in row order (+ Reflex workshop)
    std::optional<SteamFind> steam_find;
    bool operator==(const Found&) const = default;
};
struct Missing {
    fs::path folder;
    std::string reason;
    bool operator==(const Missing&) const = default;
};
struct NotFound {
    bool operator==(const NotFound&) const = default;
};
}  // namespace check

using GameFolderCheck = std::variant<check::Found, check::Missing, check::NotFound>;

inline constexpr std::string_view kNoSuchFolder = "there is no such folder";
inline constexpr std::string_view kNeedsFilesReason = "needs files this tool cannot make itself";

// Found or Missing for one folder. `libraries` serve the Reflex workshop
// lookup; the overload without them asks the machine's Steam libraries
// (only for the Reflex row).
GameFolderCheck check_game_folder(const GameInfo& game, const fs::path& folder, std::optional<SteamFind> steam_find,
                                  std::span<const fs::path> libraries);
GameFolderCheck check_game_folder(const GameInfo& game, const fs::path& folder, std::optional<SteamFind> steam_find);

// The chosen folder, its parent or its grandparent, the first that is the
// install; else the chosen folder's own Missing.
GameFolderCheck check_game_folders(const GameInfo& game, const fs::path& chosen, std::span<const fs::path> libraries);
GameFolderCheck check_game_folders(const GameInfo& game, const fs::path& chosen);

// By the row's app ids through the manifests, then by its Steam folder name
// under each library's steamapps and SteamApps.
GameFolderCheck find_game_in_steam(const GameInfo& game, std::span<const fs::path> libraries);

// The request source of a found game; none without a found folder or for an
// importer this system has no source for.
std::optional<proto::Source> source_for_game(const GameInfo& game, std::span<const fs::path> found,
                                             std::span<const fs::path> extra);

// The row's reason; else none when this build carries its importer; else
// kNeedsFilesReason.
std::optional<std::string> game_unavailable_reason(const GameInfo& game);

}  // namespace zemt::bake::games
