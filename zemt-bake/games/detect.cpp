#include "zemt-bake/games/detect.hpp"

#include <fmt/format.h>

#include "platform/utf8.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/games/steam.hpp"

namespace zemt::bake::games {

namespace {

// Joins a relative search folder; "" stands for the folder itself.
fs::path join_search_folder(const fs::path& folder, std::string_view sub) {
    return sub.empty() ? folder : folder / sub;
}

// The lexical parent, none for a root or a single relative component.
std::optional<fs::path> lexical_parent_folder(const fs::path& p) {
    std::string_view text(p.native());
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    const std::size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    if (text == "/") return std::nullopt;
    std::string_view parent = text.substr(0, slash == 0 ? 1 : slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    return fs::path(std::string(parent));
}

GameFolderCheck check_game_with(const GameInfo& game, const fs::path& folder, std::optional<SteamFind> steam_find,
                           const std::function<std::vector<fs::path>()>& libraries) {
    if (!is_folder(folder)) return check::Missing{folder, std::string(kNoSuchFolder)};
    if (!game.marker.empty() && !path_exists(folder / game.marker)) {
        std::string reason = game.hint.empty() ? fmt::format("no {} in it", game.marker)
                                               : fmt::format("no {} in it: {}", game.marker, game.hint);
        return check::Missing{folder, std::move(reason)};
    }
    check::Found found{folder, {}, std::move(steam_find)};
    for (const std::string_view sub : game.search_folders) {
        fs::path p = join_search_folder(folder, sub);
        if (is_folder(p)) found.folders.push_back(std::move(p));
    }
    if (game.id == "reflex" && !game.steam_app_ids.empty()) {
        const std::vector<fs::path> libs = libraries();
        if (auto workshop = find_workshop_content(libs, game.steam_app_ids.front()))
            found.folders.push_back(std::move(*workshop));
    }
    return found;
}

std::function<std::vector<fs::path>()> libraries_given(std::span<const fs::path> libraries) {
    return [libraries] { return std::vector<fs::path>(libraries.begin(), libraries.end()); };
}

std::function<std::vector<fs::path>()> libraries_of_machine() {
    return [] { return steam_library_paths(); };
}

GameFolderCheck check_folders_with(const GameInfo& game, const fs::path& chosen,
                                   const std::function<std::vector<fs::path>()>& libraries) {
    std::optional<fs::path> candidate = chosen;
    for (int level = 0; level < 3 && candidate; ++level) {
        GameFolderCheck c = check_game_with(game, *candidate, std::nullopt, libraries);
        if (std::holds_alternative<check::Found>(c)) return c;
        candidate = lexical_parent_folder(*candidate);
    }
    return check_game_with(game, chosen, std::nullopt, libraries);
}

}  // namespace

GameFolderCheck check_game_folder(const GameInfo& game, const fs::path& folder, std::optional<SteamFind> steam_find,
                                  std::span<const fs::path> libraries) {
    return check_game_with(game, folder, std::move(steam_find), libraries_given(libraries));
}

GameFolderCheck check_game_folder(const GameInfo& game, const fs::path& folder, std::optional<SteamFind> steam_find) {
    return check_game_with(game, folder, std::move(steam_find), libraries_of_machine());
}

GameFolderCheck check_game_folders(const GameInfo& game, const fs::path& chosen, std::span<const fs::path> libraries) {
    return check_folders_with(game, chosen, libraries_given(libraries));
}

GameFolderCheck check_game_folders(const GameInfo& game, const fs::path& chosen) {
    return check_folders_with(game, chosen, libraries_of_machine());
}

GameFolderCheck find_game_in_steam(const GameInfo& game, std::span<const fs::path> libraries) {
    std::optional<check::Missing> first_missing;
    auto consider = [&](GameFolderCheck c) -> bool {
        if (std::holds_alternative<check::Found>(c)) return true;
        if (auto* m = std::get_if<check::Missing>(&c); m && !first_missing) first_missing = std::move(*m);
        return false;
    };
    for (const std::uint32_t id : game.steam_app_ids) {
        const auto app = find_installed_app(libraries, id);
        if (!app) continue;
        GameFolderCheck c = check_game_folder(game, app->dir, SteamFind{app->build_id, app->complete}, libraries);
        if (consider(c)) return c;
    }
    if (!game.steam_folder.empty()) {
        for (const fs::path& library : libraries) {
            for (const char* spelling : {"steamapps", "SteamApps"}) {
                const fs::path candidate = library / spelling / "common" / game.steam_folder;
                if (!is_folder(candidate)) continue;
                GameFolderCheck c = check_game_folder(game, candidate, SteamFind{"", std::nullopt}, libraries);
                if (consider(c)) return c;
            }
        }
    }
    if (first_missing) return std::move(*first_missing);
    return check::NotFound{};
}

std::optional<proto::Source> source_for_game(const GameInfo& game, std::span<const fs::path> found,
                                             std::span<const fs::path> extra) {
    if (found.empty()) return std::nullopt;
    auto text = [](const fs::path& p) { return platform::utf8_lossy(p.native()); };
    std::vector<std::string> paths;
    for (const fs::path& p : found) paths.push_back(text(p));
    for (const fs::path& p : extra) paths.push_back(text(p));
    const std::string first = text(found.front());
    namespace src = proto::source;
    const std::string_view imp = game.importer;
    if (imp == "q3") return src::Pk3{std::move(paths)};
    if (imp == "source") return src::Source1{std::move(paths)};
    if (imp == "source2") return src::Source2{std::move(paths), false};
    if (imp == "reflex") return src::Reflex{std::move(paths)};
    if (imp == "apex") return src::Apex{first};
    if (imp == "cod4") return src::Cod4{first};
    if (imp == "bo1") return src::Bo1{first};
    if (imp == "bo3") return src::Bo3{first};
    if (imp == "halo2") return src::Halo2{first};
    if (imp == "mw2") return src::Mw2{first};
    if (imp == "swbf2") return src::Swbf2{first};
    return std::nullopt;
}

std::optional<std::string> game_unavailable_reason(const GameInfo& game) {
    if (game.reason) return std::string(*game.reason);
    if (has_importer(game.importer)) return std::nullopt;
    return std::string(kNeedsFilesReason);
}

}  // namespace zemt::bake::games
