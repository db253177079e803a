#include "zemt-bake/source/mount.hpp"

#include <algorithm>
#include <string>

#include "platform/utf8.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::source {

namespace fs = std::filesystem;

namespace {

bool path_less(const fs::path& a, const fs::path& b) { return a.native() < b.native(); }

// Opens the VPK sets in path order and mounts each; the first that fails ends it.
platform::Status mount_vpk_sets(std::vector<SourceMount>& mounts, games::PathLister found) {
    std::vector<fs::path> sets;
    while (std::optional<fs::path> set = found.next()) sets.push_back(std::move(*set));
    std::sort(sets.begin(), sets.end(), path_less);
    for (const fs::path& set : sets) {
        ZEMT_TRY(VpkDirPtr dir, open_vpk_dir(set));
        mounts.push_back(vpk_mount(std::move(dir)));
    }
    return {};
}

}  // namespace

platform::Status mount_source1_path(std::vector<SourceMount>& mounts, const fs::path& path) {
    if (games::is_folder(path)) {
        ZEMT_TRY(fs::directory_iterator entries, games::open_folder(path));
        ZEMT_TRY_VOID(mount_vpk_sets(mounts, games::list_vpk_dir_files(std::move(entries))));
        mounts.push_back(dir_mount(path));
        return {};
    }
    if (!games::is_file(path)) return platform::failf("no such file or directory: {}", path.string());

    const std::string_view name = games::path_file_name(path).value_or(std::string_view());
    if (games::has_extension(name, "vpk")) {
        if (!games::is_vpk_dir_file(path)) {
            std::string_view stem = games::name_stem(name);
            if (!platform::is_valid_utf8(stem)) stem = {};
            if (const std::size_t cut = stem.rfind('_'); cut != std::string_view::npos) stem = stem.substr(0, cut);
            return platform::failf("{}: pass the index, {}_dir.vpk, not a numbered archive", path.string(), stem);
        }
        ZEMT_TRY(VpkDirPtr dir, open_vpk_dir(path));
        mounts.push_back(vpk_mount(std::move(dir)));
        return {};
    }
    if (games::has_extension(name, "bsp")) {
        fs::path map_folder = path.parent_path();
        if (map_folder.empty()) map_folder = ".";
        const auto folder_name = games::path_file_name(map_folder);
        const fs::path game_folder = map_folder.parent_path();
        if (folder_name && ascii_iequal(*folder_name, "maps") && !game_folder.empty()) {
            // An unreadable game folder holds no archive; it is mounted all the same.
            if (auto entries = games::open_folder(game_folder))
                ZEMT_TRY_VOID(mount_vpk_sets(mounts, games::list_vpk_dir_names(std::move(*entries))));
            mounts.push_back(dir_mount(game_folder));
        }
        mounts.push_back(dir_mount(map_folder));
        std::string stem = platform::utf8_lossy(games::name_stem(name));
        for (char& c : stem)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        mounts.push_back(file_mount(fmt::format("maps/{}.bsp", stem), path));
        return {};
    }
    return platform::failf("{}: expected a .vpk, a .bsp or a directory", path.string());
}

}  // namespace zemt::bake::source
