#include "zemt-bake/iw/install.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/games/steam.hpp"

namespace zemt::bake::iw {

// ---------------------------------------------------------------------------
// Call of Duty

platform::Result<std::string> resolve_iw_install(std::string_view path, std::string_view game_switch,
                                                 std::string_view steam_folder, std::span<const fs::path> libraries) {
    if (path != "steam") return std::string(path);
    for (const fs::path& library : libraries) {
        const fs::path candidate = library / "steamapps" / "common" / steam_folder;
        if (games::is_folder(candidate / "zone")) return candidate.string();
    }
    return platform::failf("{} steam: no {} folder in the local Steam libraries", game_switch, steam_folder);
}

platform::Result<std::string> resolve_iw_install(std::string_view path, std::string_view game_switch,
                                                 std::string_view steam_folder) {
    if (path != "steam") return std::string(path);
    const std::vector<fs::path> libraries = games::steam_library_paths();
    return resolve_iw_install(path, game_switch, steam_folder, libraries);
}

platform::Result<fs::path> zone_language_dir(const fs::path& zone) {
    std::error_code ec;
    fs::directory_iterator it(zone, ec);
    if (ec) return std::unexpected(platform::os_error(ec.value(), zone.string()));
    std::vector<fs::path> folders;
    for (const fs::path& p : games::list_subdirs(std::move(it))) folders.push_back(p);
    if (folders.empty()) return platform::failf("{} holds no language folder", zone.string());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& f : folders)
        if (games::path_file_name(f) == "english") return f;
    return folders.front();
}

// ---------------------------------------------------------------------------
// Black Ops III

platform::Result<Bo3Install> resolve_bo3_install(const fs::path& path) {
    if (!games::is_folder(path)) return platform::failf("{} is not a directory", path.string());
    if (games::is_folder(path / "zone")) return Bo3Install{path, path / "zone"};
    if (games::path_file_name(path) == "zone") {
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
    for (const std::string& name : games::map_file_names(std::move(it), games::MapFileRule::Bo3))
        names.push_back(name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

platform::Error bo3_bake_refusal(std::string_view map) {
    return platform::Error::format(
        "the Black Ops III reader cannot bake {} yet; it reads a zone's asset index but no asset bodies. Use "
        "`zemt dump zone --bo3 --map {}` to see what a zone holds.",
        map, map);
}

}  // namespace zemt::bake::iw
