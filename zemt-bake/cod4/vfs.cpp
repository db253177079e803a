#include "zemt-bake/cod4/vfs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/saturating.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/iw/install.hpp"

namespace zemt::bake::cod4 {

namespace fs = std::filesystem;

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

std::vector<std::string> list_iwi_images(const Pk3Vfs& layers) {
    std::vector<std::string> keys = pk3_vfs_list(layers, [](std::string_view key) {
        return key.size() > 6 && key.starts_with("images/") && key.ends_with(".iwi");
    });
    // Sorted without repeats already; the cut keeps the order.
    std::vector<std::string> names;
    names.reserve(keys.size());
    for (const std::string& k : keys)
        // "images/.iwi" is the one 11-byte key that passes, and gives the empty name.
        names.push_back(k.size() >= 11 ? k.substr(7, k.size() - 11) : std::string());
    return names;
}

std::optional<Bytes> load_iwi_image(const Pk3Vfs& layers, std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return pk3_vfs_read(layers, fmt::format("images/{}.iwi", lower));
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

platform::Result<Cod4Vfs> mount_cod4_install(const fs::path& dir) {
    ZEMT_TRY(IwInstallFolders folders, find_iw_install_folders(dir, iw::zone_language_dir, "Call of Duty 4"));
    ZEMT_TRY(Pk3Vfs layers, open_iwd_layers(folders.root));
    const std::size_t count = layers.layers.size();
    return Cod4Vfs{std::move(folders.root), std::move(folders.zone_dir), std::move(layers), count};
}

std::vector<std::string> list_cod4_maps(const Cod4Vfs& vfs) {
    return list_zone_maps(vfs.zone_dir, games::MapFileRule::Cod4);
}

std::vector<std::string> list_cod4_images(const Cod4Vfs& vfs) { return list_iwi_images(vfs.vfs); }

std::optional<Bytes> load_cod4_image(const Cod4Vfs& vfs, std::string_view name) {
    return load_iwi_image(vfs.vfs, name);
}

platform::Result<std::vector<std::uint8_t>> open_cod4_zone(const Cod4Vfs& vfs, std::string_view name) {
    return open_zone_fastfile(vfs.zone_dir, name,
                              [](std::span<const std::uint8_t> file) { return read_iw3_fastfile(file); });
}

}  // namespace zemt::bake::cod4
