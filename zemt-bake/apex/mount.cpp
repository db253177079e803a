#include "zemt-bake/apex/mount.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/utf8.hpp"
#include "zemt-bake/games/finders.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/games/steam.hpp"

namespace zemt::bake::apex {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kClientPerm = "_client_perm.rpak";

bool accepts_as_paks(const fs::path& candidate) {
    if (games::path_exists(candidate / "common.rpak")) return true;
    std::error_code ec;
    fs::directory_iterator it(candidate, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (games::path_file_name(it->path()).value_or("").ends_with(kClientPerm)) return true;
        if (ec) break;
    }
    return false;
}

}  // namespace

platform::Result<fs::path> resolve_apex_paks(const fs::path& path, std::span<const fs::path> libraries) {
    fs::path base = path;
    if (games::is_steam_path(path)) {
        bool found = false;
        for (const fs::path& library : libraries) {
            fs::path candidate = library / "steamapps/common/Apex Legends/paks/Win64";
            if (games::path_exists(candidate / "common.rpak")) {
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
    if (!games::is_steam_path(path)) return resolve_apex_paks(path, {});
    const std::vector<fs::path> libraries = games::steam_library_paths();
    return resolve_apex_paks(path, libraries);
}

platform::Result<std::vector<std::string>> list_apex_maps(const fs::path& paks) {
    ZEMT_TRY(fs::directory_iterator it, games::open_folder(paks));
    std::vector<std::string> names;
    std::error_code ec;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string_view name = games::path_file_name(it->path()).value_or("");
        if (name.size() > kClientPerm.size() && name.ends_with(kClientPerm)) {
            const std::string_view map = name.substr(0, name.size() - kClientPerm.size());
            if (map.size() >= 3 && map.starts_with("mp_") && games::path_exists(paks / fmt::format("{}.rpak", map)))
                names.push_back(platform::utf8_lossy(map));
        }
    }
    // An entry that cannot be read ends the listing with the system's error.
    if (ec) return platform::fail(ec.message());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace zemt::bake::apex
