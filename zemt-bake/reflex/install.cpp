#include "zemt-bake/reflex/install.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/utf8.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/games/steam.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::reflex {

namespace {

void sort_by_name(std::vector<fs::path>& paths) {
    std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
}

// The entries of a folder that pass `keep`, in byte order; none when it
// cannot be listed.
template <typename Keep>
std::vector<fs::path> sorted_entries(const fs::path& folder, Keep keep) {
    std::vector<fs::path> out;
    auto listing = games::open_folder(folder);
    if (!listing) return out;
    games::PathLister entries(std::move(*listing), [&](const fs::directory_entry& e) -> std::optional<fs::path> {
        if (!keep(e.path())) return std::nullopt;
        return e.path();
    });
    for (const fs::path& p : entries) out.push_back(p);
    sort_by_name(out);
    return out;
}

// folder/name when that is a folder, else the first sub-folder in byte order
// whose name equals `name` with ASCII letters folded.
std::optional<fs::path> sub_folder(const fs::path& folder, std::string_view name) {
    fs::path exact = folder / name;
    if (games::is_folder(exact)) return exact;
    const std::vector<fs::path> alike = sorted_entries(folder, [&](const fs::path& p) {
        const auto n = games::path_file_name(p);
        return n && ascii_iequal(*n, name) && games::is_folder(p);
    });
    if (alike.empty()) return std::nullopt;
    return alike.front();
}

bool is_numbered(const fs::path& p) {
    const auto n = games::path_file_name(p);
    return n && std::all_of(n->begin(), n->end(), is_ascii_digit);
}

// The base/ archives of one input folder, opened in byte order of their names.
platform::Status open_base_paks(ReflexInstall& install, const fs::path& folder) {
    const std::optional<fs::path> base = sub_folder(folder, "base");
    if (!base) return {};
    ZEMT_TRY(fs::directory_iterator listing, games::open_folder(*base));
    std::vector<fs::path> paks;
    for (const fs::path& p : games::list_pak_files(std::move(listing))) paks.push_back(p);
    sort_by_name(paks);
    for (const fs::path& p : paks) {
        auto archive = open_zip(p);
        if (!archive) return std::unexpected(std::move(archive).error().context("open " + p.string()));
        install.paks.layers.emplace_back(std::move(*archive));
    }
    return {};
}

platform::Status add_input(ReflexInstall& install, const std::string& input) {
    const fs::path p(input);
    if (is_reflex_map_file(p)) {
        add_reflex_map(install, p);
        install.roots.push_back(p);
        return {};
    }
    if (!games::is_folder(p)) return platform::failf("{} is not a directory or a .map file", input);
    install.roots.push_back(p);
    ZEMT_TRY_VOID(open_base_paks(install, p));
    if (const std::optional<fs::path> maps = sub_folder(p, "maps")) scan_reflex_maps_in(install, *maps);
    scan_reflex_maps_in(install, p);
    for (const fs::path& item : sorted_entries(p, [](const fs::path& e) { return games::is_folder(e); }))
        if (is_numbered(item)) scan_reflex_maps_in(install, item);
    return {};
}

}  // namespace

bool is_reflex_map_file(const fs::path& path) {
    const auto name = games::path_file_name(path);
    return name && games::has_extension(*name, "map") && games::path_exists(path) && !games::is_folder(path);
}

platform::Result<ReflexInstall> resolve_reflex_install(std::span<const std::string> paths) {
    ReflexInstall install;
    for (const std::string& input : paths) {
        if (auto s = add_input(install, input); !s)
            return std::unexpected(std::move(s).error().context("--reflex " + input));
    }
    if (install.maps.empty()) return platform::failf("no .map files under {}", fmt::join(paths, ", "));
    return install;
}

std::optional<ReflexInstall> find_reflex_in_steam(std::span<const fs::path> libraries) {
    std::vector<std::string> candidates;
    for (const fs::path& library : libraries) {
        const std::optional<fs::path> steamapps = games::steamapps_dir(library);
        if (!steamapps) continue;
        const fs::path game = *steamapps / "common" / "reflexfps";
        if (games::is_folder(game / "maps")) candidates.push_back(platform::utf8_lossy(game.native()));
        const fs::path workshop = *steamapps / "workshop" / "content" / std::to_string(kReflexSteamApp);
        if (games::is_folder(workshop)) candidates.push_back(platform::utf8_lossy(workshop.native()));
    }
    if (candidates.empty()) return std::nullopt;
    auto install = resolve_reflex_install(candidates);
    if (!install) return std::nullopt;
    return std::move(*install);
}

std::optional<ReflexInstall> find_reflex_in_steam() { return find_reflex_in_steam(games::steam_library_paths()); }

void scan_reflex_maps_in(ReflexInstall& install, const fs::path& folder) {
    for (const fs::path& file : sorted_entries(folder, is_reflex_map_file)) add_reflex_map(install, file);
}

void add_reflex_map(ReflexInstall& install, const fs::path& file) {
    const auto name = games::path_file_name(file);
    if (!name) return;
    install.maps.try_emplace(platform::utf8_lossy(games::name_stem(*name)), file);
}

}  // namespace zemt::bake::reflex
