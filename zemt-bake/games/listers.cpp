#include "zemt-bake/games/listers.hpp"

#include "platform/file.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::games {

// ---------------------------------------------------------------------------
// Names

std::optional<std::string_view> path_file_name(const fs::path& path) {
    std::string_view text(path.native());
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    const std::size_t slash = text.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

std::optional<std::string_view> name_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::string_view name_stem(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

bool has_extension(std::string_view name, std::string_view ext) {
    const auto e = name_extension(name);
    return e && ascii_iequal(*e, ext);
}

namespace {

constexpr std::string_view kDirVpk = "_dir.vpk";

bool ends_with_dir_vpk(std::string_view name) {
    return name.size() >= kDirVpk.size() && ascii_iequal(name.substr(name.size() - kDirVpk.size()), kDirVpk);
}

}  // namespace

bool is_vpk_dir_file(const fs::path& path) {
    const auto name = path_file_name(path);
    return name && platform::is_valid_utf8(*name) && ends_with_dir_vpk(*name);
}

// ---------------------------------------------------------------------------
// Metadata

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return false;
    return !fs::is_directory(st) && !fs::is_symlink(st);
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    return !ec && fs::exists(st);
}

platform::Result<fs::directory_iterator> open_folder(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(platform::os_error(ec.value(), "read " + folder.string()));
    return it;
}

// ---------------------------------------------------------------------------
// Path listers

namespace {

std::string_view entry_name(const fs::directory_entry& e) {
    const std::string& native = e.path().native();
    const std::size_t slash = native.rfind('/');
    return slash == std::string::npos ? std::string_view(native) : std::string_view(native).substr(slash + 1);
}

bool entry_is_file(const fs::directory_entry& e) {
    std::error_code ec;
    const fs::file_status st = e.status(ec);  // links followed
    return !ec && fs::exists(st) && !fs::is_directory(st) && !fs::is_symlink(st);
}

bool entry_is_folder(const fs::directory_entry& e) {
    std::error_code ec;
    const fs::file_status st = e.status(ec);
    return !ec && fs::is_directory(st);
}

PathLister path_lister(fs::directory_iterator folder, bool (*test)(const fs::directory_entry&)) {
    return PathLister(std::move(folder), [test](const fs::directory_entry& e) -> std::optional<fs::path> {
        if (!test(e)) return std::nullopt;
        return e.path();
    });
}

}  // namespace

PathLister list_vpk_dir_files(fs::directory_iterator folder) {
    return path_lister(std::move(folder), [](const fs::directory_entry& e) {
        const std::string_view name = entry_name(e);
        return platform::is_valid_utf8(name) && ends_with_dir_vpk(name) && entry_is_file(e);
    });
}

PathLister list_vpk_dir_names(fs::directory_iterator folder) {
    return path_lister(std::move(folder), [](const fs::directory_entry& e) {
        // Replacing invalid sequences never touches ASCII bytes, so the
        // suffix test reads the same either way.
        return ends_with_dir_vpk(platform::utf8_lossy(entry_name(e)));
    });
}

PathLister list_pk3_files(fs::directory_iterator folder) {
    return path_lister(std::move(folder), [](const fs::directory_entry& e) { return has_extension(entry_name(e), "pk3"); });
}

PathLister list_iwd_files(fs::directory_iterator folder) {
    return path_lister(std::move(folder), [](const fs::directory_entry& e) { return has_extension(entry_name(e), "iwd"); });
}

PathLister list_pak_files(fs::directory_iterator folder) {
    return path_lister(std::move(folder), [](const fs::directory_entry& e) { return has_extension(entry_name(e), "pak"); });
}

PathLister list_subdirs(fs::directory_iterator folder) { return path_lister(std::move(folder), entry_is_folder); }

// ---------------------------------------------------------------------------
// Map names

std::string_view map_file_extension(MapFileRule rule) { return rule == MapFileRule::Halo2 ? "map" : "ff"; }

bool map_stem_kept(MapFileRule rule, std::string_view s) {
    auto starts = [&](std::string_view p) { return s.starts_with(p); };
    auto ends = [&](std::string_view p) { return s.ends_with(p); };
    switch (rule) {
        case MapFileRule::Bo1:
            if (ends("_load") || ends("_patch")) return false;
            if (starts("mp_")) return true;
            if (starts("code_") || starts("common") || starts("patch") || starts("so_") || starts("ui_")) return false;
            if (s == "frontend" || s == "terminal") return false;
            return true;
        case MapFileRule::Bo3:
            if (s == "zm_zod") return true;
            return starts("mp_") && s != "mp_common" && !ends("_patch") && !ends("_all");
        case MapFileRule::Mw2:
            return starts("mp_") && !ends("_load");
        case MapFileRule::Cod4:
            if (ends("_load") || starts("common") || starts("localized_") || starts("code_post_gfx") || starts("ui"))
                return false;
            return s != "mod" && s != "simplecredits";
        case MapFileRule::Halo2:
            return s != "shared" && s != "mainmenu" && s != "single_player_shared";
    }
    return false;
}

NameLister map_file_names(fs::directory_iterator folder, MapFileRule rule) {
    return NameLister(std::move(folder), [rule](const fs::directory_entry& e) -> std::optional<std::string> {
        const std::string_view name = entry_name(e);
        if (!has_extension(name, map_file_extension(rule))) return std::nullopt;
        std::string stem = platform::utf8_lossy(name_stem(name));
        if (!map_stem_kept(rule, stem)) return std::nullopt;
        return stem;
    });
}

}  // namespace zemt::bake::games
