#include "zemt-app/tasks.hpp"

namespace zemt::app {

GameSetting& game_setting_entry(std::map<std::string, GameSetting>& games, std::string_view id) {
    auto it = games.find(std::string(id));
    if (it == games.end()) it = games.emplace(std::string(id), GameSetting{}).first;
    return it->second;
}

}  // namespace zemt::app
