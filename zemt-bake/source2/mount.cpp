#include "zemt-bake/source2/mount.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/file.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/games/steam.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source/keyvalues.hpp"

namespace zemt::bake::source2 {

namespace {

using source::KvPair;

// A gameinfo.gi is a few kilobytes; this is far above any.
constexpr std::uint64_t kMaxGameinfoSize = std::uint64_t{64} << 20;

const KvPair* first_pair(const std::vector<KvPair>& pairs, std::string_view key) {
    for (const KvPair& p : pairs)
        if (ascii_iequal(p.key, key)) return &p;
    return nullptr;
}

// The path without trailing separators, so that its parent is the folder
// above it ("a/csgo/" has the parent "a").
fs::path without_trailing_slashes(const fs::path& path) {
    std::string s = path.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(std::move(s));
}

}  // namespace

std::optional<fs::path> find_game_in_steam_libraries(std::string_view steam_folder, std::string_view game_folder,
                                                     std::span<const fs::path> libraries) {
    for (const fs::path& library : libraries) {
        fs::path candidate = library / "steamapps" / "common" / steam_folder / "game" / game_folder;
        if (games::is_file(candidate / "gameinfo.gi")) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> find_game_in_steam_libraries(std::string_view steam_folder, std::string_view game_folder) {
    const std::vector<fs::path> libraries = games::steam_library_paths();
    return find_game_in_steam_libraries(steam_folder, game_folder, libraries);
}

bool is_numbered_vpk_archive(const fs::path& path) {
    const std::string_view name = games::path_file_name(path).value_or("");
    const std::string_view stem = platform::is_valid_utf8(name) ? games::name_stem(name) : std::string_view();
    const std::size_t underscore = stem.rfind('_');
    if (underscore == std::string_view::npos) return false;
    const std::string_view digits = stem.substr(underscore + 1);
    return digits.size() == 3 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_plain_map_name(std::string_view map) {
    return !map.empty() && map != "." && map != ".." && map.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

platform::Result<std::vector<std::string>> parse_gameinfo_search_paths(std::string_view text) {
    ZEMT_TRY(const source::KeyValues kv, source::parse_keyvalues(text));
    const KvPair* info = first_pair(kv, "GameInfo");
    if (!info) return platform::fail("no GameInfo block");
    const auto* info_block = info->value.block();
    if (!info_block || info_block->empty()) return platform::fail("no FileSystem.SearchPaths");
    const KvPair* file_system = first_pair(*info_block, "FileSystem");
    const auto* fs_block = file_system ? file_system->value.block() : nullptr;
    if (!fs_block || fs_block->empty()) return platform::fail("no FileSystem.SearchPaths");
    const KvPair* search = first_pair(*fs_block, "SearchPaths");
    const auto* search_block = search ? search->value.block() : nullptr;
    if (!search_block) return platform::fail("no FileSystem.SearchPaths");
    std::vector<std::string> paths;
    for (const KvPair& p : *search_block) {
        if (!ascii_iequal(p.key, "Game")) continue;
        const std::string* value = p.value.text();
        if (!value) continue;
        if (std::find(paths.begin(), paths.end(), *value) == paths.end()) paths.push_back(*value);
    }
    if (paths.empty()) return platform::fail("no Game entries in SearchPaths");
    return paths;
}

platform::Status list_vpk_archives_in_folder(Source2Vfs& vfs, const fs::path& folder) {
    ZEMT_TRY(fs::directory_iterator entries, games::open_folder(folder));
    games::PathLister found = games::list_vpk_dir_files(std::move(entries));
    std::vector<fs::path> sets;
    while (std::optional<fs::path> set = found.next()) sets.push_back(std::move(*set));
    // One folder's entries: path order is the byte order of their names.
    std::sort(sets.begin(), sets.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    for (const fs::path& set : sets) {
        ZEMT_TRY(source::VpkDirPtr dir, source::open_vpk_dir(set));
        vfs.mounts.push_back(source2_vpk_mount(std::move(dir)));
    }
    vfs.mounts.push_back(source2_dir_mount(folder));
    return {};
}

platform::Status detect_source2_game(Source2Vfs& vfs, const fs::path& game) {
    const std::string gameinfo = fmt::format("{}/gameinfo.gi", game.string());
    auto bytes = platform::read_regular_file(game / "gameinfo.gi", kMaxGameinfoSize);
    if (!bytes) return platform::fail(platform::Error(bytes.error().message()).context("read " + gameinfo));
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto paths = parse_gameinfo_search_paths(text);
    if (!paths) return platform::fail(std::move(paths).error().context(gameinfo));

    const fs::path base = without_trailing_slashes(game).parent_path();
    std::size_t mounted = 0;
    for (auto p = paths->rbegin(); p != paths->rend(); ++p) {
        fs::path folder(*p);
        if (!folder.is_absolute()) {
            std::string relative = *p;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            folder = base / relative;
        }
        if (!games::is_folder(folder)) continue;
        ZEMT_TRY_VOID(list_vpk_archives_in_folder(vfs, folder));
        ++mounted;
    }
    if (mounted == 0)
        return platform::failf("{}: none of the search paths in gameinfo.gi exist ({})", game.string(),
                               fmt::join(*paths, ", "));
    return {};
}

platform::Status mount_source2_path(Source2Vfs& vfs, const fs::path& path) {
    if (games::is_folder(path)) {
        if (games::is_file(path / "gameinfo.gi")) return detect_source2_game(vfs, path);
        return list_vpk_archives_in_folder(vfs, path);
    }
    if (!games::is_file(path)) return platform::failf("{}: does not exist", path.string());
    const std::optional<std::string_view> name = games::path_file_name(path);
    if (!name || !games::has_extension(*name, "vpk"))
        return platform::failf("{}: not a .vpk or a directory", path.string());
    if (!games::is_vpk_dir_file(path) && is_numbered_vpk_archive(path))
        return platform::failf("{}: a numbered archive; point at the *_dir.vpk beside it instead", path.string());
    ZEMT_TRY(source::VpkDirPtr dir, source::open_vpk_dir(path));
    vfs.mounts.push_back(source2_vpk_mount(std::move(dir)));
    return {};
}

platform::Result<fs::path> mount_steam_source2_game(Source2Vfs& vfs, const Source2Game& game,
                                                    std::span<const fs::path> libraries) {
    const std::optional<fs::path> folder = find_game_in_steam_libraries(game.steam_folder, game.game_folder, libraries);
    if (!folder) return platform::failf("no Steam install of {} found", game.steam_folder);
    ZEMT_TRY_VOID(detect_source2_game(vfs, *folder));
    return *folder;
}

SteamSource2Mounts mount_steam_source2_games(Source2Vfs& vfs, std::span<const fs::path> libraries) {
    SteamSource2Mounts out;
    for (const Source2Game& game : kSource2Games) {
        auto folder = mount_steam_source2_game(vfs, game, libraries);
        if (folder)
            out.found.push_back(std::move(*folder));
        else
            out.notes.push_back(fmt::format("{}: {}", game.steam_folder, folder.error().to_string()));
    }
    return out;
}

SteamSource2Mounts mount_steam_source2_games(Source2Vfs& vfs) {
    const std::vector<fs::path> libraries = games::steam_library_paths();
    return mount_steam_source2_games(vfs, libraries);
}

std::optional<fs::path> find_source2_install(Source2Vfs& vfs, std::string_view map,
                                             std::span<const fs::path> libraries) {
    for (const Source2Game& game : kSource2Games) {
        const std::optional<fs::path> folder =
            find_game_in_steam_libraries(game.steam_folder, game.game_folder, libraries);
        if (!folder || !is_plain_map_name(map) || !games::is_file(*folder / "maps" / fmt::format("{}.vpk", map)))
            continue;
        const std::size_t before = vfs.mounts.size();
        if (detect_source2_game(vfs, *folder)) return folder;
        vfs.mounts.resize(before);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<fs::path> find_source2_install(Source2Vfs& vfs, std::string_view map) {
    const std::vector<fs::path> libraries = games::steam_library_paths();
    return find_source2_install(vfs, map, libraries);
}

std::vector<std::string> list_source2_maps(const Source2Vfs& vfs) {
    std::vector<std::string> names;
    constexpr std::string_view kPrefix = "maps/", kSuffix = ".vmap_c";
    for (const std::string& key : list_vfs_prefix(vfs, kPrefix)) {
        if (key.size() < kPrefix.size() + kSuffix.size() || !key.starts_with(kPrefix) || !key.ends_with(kSuffix))
            continue;
        std::string name = key.substr(kPrefix.size(), key.size() - kPrefix.size() - kSuffix.size());
        // An empty name would stand for maps/world.vwrld_c, which is no map.
        if (name.empty() || name.find('/') != std::string::npos) continue;
        if (source2_vfs_exists(vfs, fmt::format("maps/{}/world.vwrld_c", name))) names.push_back(std::move(name));
    }
    for (const Source2Mount& m : vfs.mounts) {
        const auto* dir = std::get_if<Source2Mount::Dir>(&m.kind);
        if (!dir) continue;
        auto entries = games::open_folder(dir->path / "maps");
        if (!entries) continue;
        std::error_code ec;
        for (auto it = std::move(*entries); it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::path path = it->path();
            const std::optional<std::string_view> name = games::path_file_name(path);
            if (!name || !games::has_extension(*name, "vpk") || games::name_stem(*name).empty()) continue;
            if (!games::is_file(path) || games::is_vpk_dir_file(path) || is_numbered_vpk_archive(path)) continue;
            const std::string_view stem = games::name_stem(*name);
            if (platform::is_valid_utf8(stem)) names.emplace_back(stem);
        }
    }
    std::erase_if(names, [](const std::string& n) {
        return n.ends_with("_vanity") || n.starts_with("workshop_preview_") || n == "error" ||
               n == "graphics_settings" || n == "lobby_mapveto";
    });
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace zemt::bake::source2
