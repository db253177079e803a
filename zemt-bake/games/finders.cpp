#include "zemt-bake/games/finders.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/games/steam.hpp"

namespace zemt::bake::games {

namespace {

void sort_map_names(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

bool is_steam_path(const fs::path& path) {
    std::string_view text(path.native());
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    return text == "steam";
}

// ---------------------------------------------------------------------------
// Apex Legends

namespace {

constexpr std::string_view kClientPerm = "_client_perm.rpak";

bool accepts_as_paks(const fs::path& candidate) {
    if (path_exists(candidate / "common.rpak")) return true;
    std::error_code ec;
    fs::directory_iterator it(candidate, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (path_file_name(it->path()).value_or("").ends_with(kClientPerm)) return true;
        if (ec) break;
    }
    return false;
}

}  // namespace

platform::Result<fs::path> resolve_apex_paks(const fs::path& path, std::span<const fs::path> libraries) {
    fs::path base = path;
    if (is_steam_path(path)) {
        bool found = false;
        for (const fs::path& library : libraries) {
            fs::path candidate = library / "steamapps/common/Apex Legends/paks/Win64";
            if (path_exists(candidate / "common.rpak")) {
                base = std::move(candidate);
                found = true;
                break;
            }
        }
        if (!found) return platform::fail("Apex Legends is not in the local Steam install");
    }
    for (fs::path candidate : {base, base / "paks/Win64", base / "Win64"})
        if (accepts_as_paks(candidate)) return candidate;
    return platform::failf("{} is not an Apex Legends paks directory (no common.rpak, no mp_*.rpak)", path.string());
}

platform::Result<fs::path> resolve_apex_paks(const fs::path& path) {
    if (!is_steam_path(path)) return resolve_apex_paks(path, {});
    const std::vector<fs::path> libraries = steam_library_paths();
    return resolve_apex_paks(path, libraries);
}

platform::Result<std::vector<std::string>> list_apex_maps(const fs::path& paks) {
    ZEMT_TRY(fs::directory_iterator it, open_folder(paks));
    std::vector<std::string> names;
    std::error_code ec;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string_view name = path_file_name(it->path()).value_or("");
        if (name.size() > kClientPerm.size() && name.ends_with(kClientPerm)) {
            const std::string_view map = name.substr(0, name.size() - kClientPerm.size());
            if (map.size() >= 3 && map.starts_with("mp_") && path_exists(paks / fmt::format("{}.rpak", map)))
                names.push_back(platform::utf8_lossy(map));
        }
    }
    // An entry that cannot be read ends the listing with the system's error.
    if (ec) return platform::fail(ec.message());
    sort_map_names(names);
    return names;
}

// ---------------------------------------------------------------------------
// Call of Duty

platform::Result<std::string> resolve_iw_install(std::string_view path, std::string_view game_switch,
                                                 std::string_view steam_folder, std::span<const fs::path> libraries) {
    if (path != "steam") return std::string(path);
    for (const fs::path& library : libraries) {
        const fs::path candidate = library / "steamapps" / "common" / steam_folder;
        if (is_folder(candidate / "zone")) return candidate.string();
    }
    return platform::failf("{} steam: no {} folder in the local Steam libraries", game_switch, steam_folder);
}

platform::Result<std::string> resolve_iw_install(std::string_view path, std::string_view game_switch,
                                                 std::string_view steam_folder) {
    if (path != "steam") return std::string(path);
    const std::vector<fs::path> libraries = steam_library_paths();
    return resolve_iw_install(path, game_switch, steam_folder, libraries);
}

platform::Result<fs::path> zone_language_dir(const fs::path& zone) {
    std::error_code ec;
    fs::directory_iterator it(zone, ec);
    if (ec) return std::unexpected(platform::os_error(ec.value(), zone.string()));
    std::vector<fs::path> folders;
    for (const fs::path& p : list_subdirs(std::move(it))) folders.push_back(p);
    if (folders.empty()) return platform::failf("{} holds no language folder", zone.string());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& f : folders)
        if (path_file_name(f) == "english") return f;
    return folders.front();
}

// ---------------------------------------------------------------------------
// Black Ops III

platform::Result<Bo3Install> resolve_bo3_install(const fs::path& path) {
    if (!is_folder(path)) return platform::failf("{} is not a directory", path.string());
    if (is_folder(path / "zone")) return Bo3Install{path, path / "zone"};
    if (path_file_name(path) == "zone") {
        fs::path root;
        std::string_view text(path.native());
        while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
        const std::size_t slash = text.rfind('/');
        if (slash != std::string_view::npos) root = fs::path(std::string(text.substr(0, slash == 0 ? 1 : slash)));
        return Bo3Install{std::move(root), path};
    }
    return platform::failf("{} holds no zone/ folder; pass the Call of Duty: Black Ops III install directory",
                           path.string());
}

std::vector<std::string> list_bo3_maps(const Bo3Install& install) {
    std::error_code ec;
    fs::directory_iterator it(install.zone, ec);
    if (ec) return {};
    std::vector<std::string> names;
    for (const std::string& name : map_file_names(std::move(it), MapFileRule::Bo3)) names.push_back(name);
    sort_map_names(names);
    return names;
}

platform::Error bo3_bake_refusal(std::string_view map) {
    return platform::Error::format(
        "the Black Ops III reader cannot bake {} yet; it reads a zone's asset index but no asset bodies. Use "
        "`zemt dump zone --bo3 --map {}` to see what a zone holds.",
        map, map);
}

// ---------------------------------------------------------------------------
// Source and Source 2

std::optional<fs::path> find_game_in_steam_libraries(std::string_view steam_folder, std::string_view game_folder,
                                                     std::span<const fs::path> libraries) {
    for (const fs::path& library : libraries) {
        fs::path candidate = library / "steamapps" / "common" / steam_folder / "game" / game_folder;
        if (is_file(candidate / "gameinfo.gi")) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> find_game_in_steam_libraries(std::string_view steam_folder, std::string_view game_folder) {
    const std::vector<fs::path> libraries = steam_library_paths();
    return find_game_in_steam_libraries(steam_folder, game_folder, libraries);
}

bool is_numbered_vpk_archive(const fs::path& path) {
    const std::string_view name = path_file_name(path).value_or("");
    const std::string_view stem = platform::is_valid_utf8(name) ? name_stem(name) : std::string_view();
    const std::size_t underscore = stem.rfind('_');
    if (underscore == std::string_view::npos) return false;
    const std::string_view digits = stem.substr(underscore + 1);
    return digits.size() == 3 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---------------------------------------------------------------------------
// Messages

std::string halo2_no_maps_folder_message(const fs::path& path) {
    return fmt::format("{} holds no {} with a shared.map; pass the Halo 2 maps directory", path.string(),
                       kHalo2MapsFolder);
}

std::string bo1_no_common_folder_message(const fs::path& zone) {
    return fmt::format("{} holds no Common folder; Black Ops keeps its maps there", zone.string());
}

}  // namespace zemt::bake::games
