#include "zemt-bake/iw/install.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/games/steam.hpp"
#include "zemt-bake/iw/fastfile.hpp"

namespace zemt::bake::iw {

namespace {

// The path without its last component, as text; empty when it has none.
fs::path parent_of(const fs::path& path) {
    std::string_view text(path.native());
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    const std::size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) return {};
    return fs::path(std::string(text.substr(0, slash == 0 ? 1 : slash)));
}

bool last_is_zone(const fs::path& path) { return games::path_file_name(path) == std::string_view("zone"); }

}  // namespace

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
// The installs of Call of Duty 4, Modern Warfare 2 and Black Ops

platform::Result<IwInstallFolders> find_iw_install_folders(const fs::path& dir, ZoneSubfolder subfolder,
                                                           std::string_view install) {
    if (!games::is_folder(dir)) return platform::failf("{} is not a directory", dir.string());
    IwInstallFolders out;
    if (games::is_folder(dir / "zone")) {
        out.root = dir;
        ZEMT_TRY(out.zone_dir, subfolder(dir / "zone"));
    } else if (last_is_zone(dir)) {
        out.root = parent_of(dir);
        ZEMT_TRY(out.zone_dir, subfolder(dir));
    } else if (const fs::path up = parent_of(dir); !up.empty() && games::is_folder(up) && last_is_zone(up)) {
        out.root = parent_of(up);
        out.zone_dir = dir;
    } else {
        return platform::failf("{} holds no zone/ folder; pass the {} install directory", dir.string(), install);
    }
    return out;
}

platform::Result<IwInstall> open_iw_install(const fs::path& dir, ZoneSubfolder subfolder, std::string_view install) {
    ZEMT_TRY(IwInstallFolders folders, find_iw_install_folders(dir, subfolder, install));
    ZEMT_TRY(Pk3Vfs layers, open_iwd_layers(folders.root));
    const std::size_t count = layers.layers.size();
    return IwInstall{std::move(folders.root), std::move(folders.zone_dir), std::move(layers), count};
}

platform::Result<Pk3Vfs> open_iwd_layers(const fs::path& root) {
    Pk3Vfs out;
    std::error_code ec;
    fs::directory_iterator main(root / "main", ec);
    if (ec) return out;
    std::vector<fs::path> archives;
    for (const fs::path& p : games::list_iwd_files(std::move(main))) archives.push_back(p);
    std::sort(archives.begin(), archives.end());
    for (const fs::path& p : archives) {
        auto zip = open_zip(p);
        if (!zip) return std::unexpected(std::move(zip).error().context(p.string()));
        out.layers.emplace_back(std::move(*zip));
    }
    return out;
}

std::vector<std::string> list_zone_maps(const fs::path& zone_dir, games::MapFileRule rule) {
    std::vector<std::string> maps;
    std::error_code ec;
    fs::directory_iterator it(zone_dir, ec);
    if (ec) return maps;
    for (const std::string& name : games::map_file_names(std::move(it), rule)) maps.push_back(name);
    std::sort(maps.begin(), maps.end());
    maps.erase(std::unique(maps.begin(), maps.end()), maps.end());
    return maps;
}

bool zone_image_filter(std::string_view name) {
    return name.size() >= 7 && name.starts_with("images/") && name.ends_with(".iwi");
}

std::vector<std::string> list_iwi_images(const Pk3Vfs& layers) {
    std::vector<std::string> keys = pk3_vfs_list(layers, zone_image_filter);
    // Sorted without repeats already; the cut keeps the order.
    std::vector<std::string> names;
    names.reserve(keys.size());
    for (const std::string& k : keys)
        // "images/.iwi" is the one 11-byte key that passes, and gives the empty name.
        names.push_back(k.size() >= 11 ? k.substr(7, k.size() - 11) : std::string());
    return names;
}

std::optional<std::vector<std::byte>> load_iwi_image(const Pk3Vfs& layers, std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return pk3_vfs_read(layers, fmt::format("images/{}.iwi", lower));
}

std::string zone_file_name(const fs::path& zone_dir, std::string_view name) {
    const std::string file = fmt::format("{}.ff", name);
    return zone_dir.empty() ? file : (zone_dir / file).string();
}

platform::Result<std::vector<std::uint8_t>> open_zone_fastfile(const fs::path& zone_dir, std::string_view name,
                                                               const FastfileReader& read) {
    // One file stem of the zone folder: no separator, no dot folder, no NUL.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return platform::failf("{} is not a zone name", platform::utf8_lossy(name));
    const fs::path path = zone_dir / fmt::format("{}.ff", name);
    auto bytes = platform::read_file(path, kMaxZoneBytes);
    if (!bytes) {
        platform::Error e(bytes.error().message());
        return std::unexpected(std::move(e.context(path.string())));
    }
    const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    return platform::with_context(read(file), path.string());
}

// ---------------------------------------------------------------------------
// Black Ops III

platform::Result<Bo3Install> resolve_bo3_install(const fs::path& path) {
    if (!games::is_folder(path)) return platform::failf("{} is not a directory", path.string());
    if (games::is_folder(path / "zone")) return Bo3Install{path, path / "zone"};
    if (last_is_zone(path)) return Bo3Install{parent_of(path), path};
    return platform::failf("{} holds no zone/ folder; pass the Call of Duty: Black Ops III install directory",
                           path.string());
}

std::vector<std::string> list_bo3_maps(const Bo3Install& install) {
    return list_zone_maps(install.zone, games::MapFileRule::Bo3);
}

platform::Error bo3_bake_refusal(std::string_view map) {
    return platform::Error::format(
        "the Black Ops III reader cannot bake {} yet; it reads a zone's asset index but no asset bodies. Use "
        "`zemt dump zone --bo3 --map {}` to see what a zone holds.",
        map, map);
}

}  // namespace zemt::bake::iw
