#include "zemt-bake/halo2/discovery.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/games/steam.hpp"

namespace zemt::bake::halo2 {

std::string halo2_no_maps_folder_message(const fs::path& path) {
    return fmt::format("{} holds no {} with a shared.map; pass the Halo 2 maps directory", path.string(),
                       kHalo2MapsFolder);
}

bool dir_has_map_file(const fs::path& folder) {
    auto entries = games::open_folder(folder);
    if (!entries) return false;
    games::PathLister maps(std::move(*entries), [](const fs::directory_entry& e) -> std::optional<fs::path> {
        const auto name = games::path_file_name(e.path());
        if (name && games::has_extension(*name, "map")) return e.path();
        return std::nullopt;
    });
    return maps.next().has_value();
}

platform::Result<fs::path> find_halo2_maps_folder(const fs::path& path) {
    if (!games::is_folder(path)) return platform::failf("{} is not a directory", path.string());
    const fs::path candidates[] = {path, path / kHalo2MapsFolder, path / "halo2" / kHalo2MapsFolder};
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(candidate / "shared.map", ec) || dir_has_map_file(candidate)) return candidate;
    }
    return platform::fail(halo2_no_maps_folder_message(path));
}

std::optional<fs::path> find_halo2_in_steam(std::span<const fs::path> libraries) {
    for (const fs::path& library : libraries) {
        const fs::path candidate = library / "steamapps" / "common" / kMccSteamFolder / "halo2" / kHalo2MapsFolder;
        if (dir_has_map_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> find_halo2_in_steam() {
    const std::vector<fs::path> libraries = games::steam_library_paths();
    return find_halo2_in_steam(libraries);
}

platform::Result<fs::path> resolve_halo2_maps(const std::string& path) {
    if (path == "steam") {
        if (auto maps = find_halo2_in_steam()) return std::move(*maps);
        return platform::fail(
            "--halo2 steam: no Halo 2 maps folder in the local Steam libraries. The Master Chief Collection "
            "installs Halo 2 as an optional component; without it there is no h2_maps_win64_dx11 to read.");
    }
    return platform::with_context(find_halo2_maps_folder(path), "--halo2 " + path);
}

std::vector<std::string> list_halo2_maps(const fs::path& folder) {
    std::vector<std::string> names;
    auto entries = games::open_folder(folder);
    if (!entries) return names;
    for (const std::string& name : games::map_file_names(std::move(*entries), games::MapFileRule::Halo2))
        names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zemt::bake::halo2
