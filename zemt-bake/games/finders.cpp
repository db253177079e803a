#include "zemt-bake/games/finders.hpp"

namespace zemt::bake::games {

bool is_steam_path(const fs::path& path) {
    std::string_view text(path.native());
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    return text == "steam";
}

}  // namespace zemt::bake::games
