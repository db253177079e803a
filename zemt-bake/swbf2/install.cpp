#include "zemt-bake/swbf2/install.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/utf8.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/games/steam.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::swbf2 {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 5> kSkippedFolders = {"fpm", "load", "side", "sound", "movies"};
constexpr std::array<std::string_view, 3> kSharedFiles = {"core.lvl", "common.lvl", "ingame.lvl"};

std::string lower_name(const fs::path& p) { return ascii_lower(platform::utf8_lossy(p.filename().native())); }

// The folder below `root` along fixed names, each found as entry_ignoring_case finds it.
fs::path below(fs::path root, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) root = entry_ignoring_case(root, n);
    return root;
}

struct MapFile {
    std::string stem;  // lowercase
    fs::path path;
};

// A file entry of a map folder that is a map: the extension lvl in any
// case, at least kMinMapFileSize bytes, a stem that does not end in "_sky".
games::EntryLister<MapFile> map_files(fs::directory_iterator folder) {
    return games::EntryLister<MapFile>(std::move(folder), [](const fs::directory_entry& e) -> std::optional<MapFile> {
        const std::string& native = e.path().native();
        const std::string_view name = std::string_view(native).substr(native.rfind('/') + 1);
        if (!games::has_extension(name, "lvl")) return std::nullopt;
        if (!games::is_file(e.path())) return std::nullopt;
        std::error_code ec;
        const std::uintmax_t size = e.file_size(ec);
        if (ec || size < kMinMapFileSize) return std::nullopt;
        std::string stem = ascii_lower(platform::utf8_lossy(games::name_stem(name)));
        if (stem.ends_with("_sky")) return std::nullopt;
        return MapFile{std::move(stem), e.path()};
    });
}

}  // namespace

fs::path entry_ignoring_case(const fs::path& folder, std::string_view name) {
    fs::path exact = folder / name;
    if (games::path_exists(exact)) return exact;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    std::optional<std::string> best;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string& native = it->path().native();
        const std::string_view entry = std::string_view(native).substr(native.rfind('/') + 1);
        if (ascii_iequal(entry, name) && (!best || entry < *best)) best = std::string(entry);
    }
    return best ? folder / *best : exact;
}

platform::Result<Swbf2Install> resolve_swbf2_install(std::string_view path) {
    const fs::path p{std::string(path)};
    Swbf2Install install;
    bool found = false;
    for (const fs::path& candidate : {p, below(p, {"GameData", "data", "_lvl_pc"}), below(p, {"data", "_lvl_pc"})}) {
        if (games::is_file(entry_ignoring_case(candidate, "common.lvl"))) {
            install.folder = candidate;
            found = true;
            break;
        }
    }
    if (!found)
        return platform::failf(
            "{}: no `common.lvl` here, under `{}` or under `data/_lvl_pc`. Point --swbf2 at the install or at the "
            "`_lvl_pc` folder",
            path, "GameData/data/_lvl_pc");

    ZEMT_TRY(fs::directory_iterator listing, games::open_folder(install.folder));
    std::vector<fs::path> folders;
    for (const fs::path& sub : games::list_subdirs(std::move(listing))) folders.push_back(sub);
    std::sort(folders.begin(), folders.end());
    for (const fs::path& sub : folders) {
        const std::string name = lower_name(sub);
        if (std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) != kSkippedFolders.end()) continue;
        auto files = games::open_folder(sub);
        if (!files) continue;
        auto lister = map_files(std::move(*files));
        while (auto m = lister.next()) install.maps.insert_or_assign(std::move(m->stem), std::move(m->path));
    }
    if (install.maps.empty()) return platform::failf("no map `.lvl` files under {}", install.folder.string());

    for (std::string_view shared : kSharedFiles) {
        fs::path f = entry_ignoring_case(install.folder, shared);
        if (games::is_file(f)) install.shared.push_back(std::move(f));
    }
    return install;
}

std::optional<Swbf2Install> find_swbf2_in_steam(std::span<const fs::path> libraries) {
    for (const fs::path& library : libraries) {
        const fs::path game = library / "steamapps" / "common" / "Star Wars Battlefront II Classic";
        if (!games::is_file(below(game, {"GameData", "data", "_lvl_pc", "common.lvl"}))) continue;
        auto install = resolve_swbf2_install(game.native());
        if (!install) return std::nullopt;
        return std::move(*install);
    }
    return std::nullopt;
}

std::optional<Swbf2Install> find_swbf2_in_steam() {
    const std::vector<fs::path> libraries = games::steam_library_paths();
    return find_swbf2_in_steam(libraries);
}

}  // namespace zemt::bake::swbf2
