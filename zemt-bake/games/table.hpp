#pragma once
// The games this system knows, one constant row each, in the fixed order the
// window lists them: the id, the name shown, the importer that reads it, how
// Steam carries it, which folders of an install hold its files, the file
// that proves a folder is an install, a hint for the user and, for games
// that cannot be baked, why. Also the importers this build carries.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zemt::bake::games {

struct GameInfo {
    std::string_view id;                             // unique; settings, requests and the window use it
    std::string_view name;                           // shown to the user
    std::string_view importer;                       // an importer id (see importer_ids)
    std::span<const std::uint32_t> steam_app_ids;    // in order of preference; empty: not on Steam
    std::string_view steam_folder;                   // under a library's "common"; empty: none
    std::span<const std::string_view> search_folders;  // relative; "" is the install folder itself
    std::string_view marker;                         // relative path an install must hold; empty: none
    std::string_view hint;                           // told when the marker is missing; empty: none
    std::optional<std::string_view> game_key;        // the `game` option's name for shared importers
    std::optional<std::string_view> reason;          // why the game cannot be baked
};

// The 19 rows in table order.
std::span<const GameInfo> games_table();

// The row whose id equals the text byte for byte; no trimming, no folding.
const GameInfo* game_by_id(std::string_view id);

// The importers this build carries, in the fixed candidate order (q3, source,
// source2, valorant, ow2, apex, cod4, bo1, bo3, halo2, mw2, reflex, swbf2)
// with the absent ones left out.
std::span<const std::string_view> importer_ids();
bool has_importer(std::string_view id);

}  // namespace zemt::bake::games
