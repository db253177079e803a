#include "zemt-app/games_scan.hpp"

#include <utility>

#include "zemt-bake/games/table.hpp"

namespace zemt::app {

namespace games = bake::games;

void spawn_games_scan(App& app) {
    app.games_scan = spawn_task<std::vector<games::SteamLibrary>>(
        RepaintHandle(), [] { return games::collect_steam_libraries(games::steam_roots()); });
}

void take_games_scan(App& app) {
    if (!app.games_scan) return;
    auto libraries = app.games_scan->try_recv();
    if (!libraries) return;
    app.steam_library_list = std::move(*libraries);
    app.games_scan.reset();
    merge_games(app);
}

void merge_games(App& app) {
    const std::vector<std::filesystem::path> libraries = games::library_paths(app.steam_library_list);
    std::map<std::string, GameStatus> statuses;
    for (const games::GameInfo& game : games::games_table()) {
        GameStatus status = games::check::NotFound{};
        auto it = app.settings.games.find(std::string(game.id));
        const GameSetting* setting = it == app.settings.games.end() ? nullptr : &it->second;
        if (setting && (game.steam_app_ids.empty() || setting->mode == GameMode::Manual)) {
            if (!setting->path.empty()) status = games::check_game_folders(game, setting->path, libraries);
        } else {
            status = games::find_game_in_steam(game, libraries);
        }
        statuses.emplace(std::string(game.id), std::move(status));
    }
    app.game_statuses = std::move(statuses);
}

}  // namespace zemt::app
