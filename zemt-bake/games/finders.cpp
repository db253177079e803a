#include "zemt-bake/games/finders.hpp"

#include <fmt/format.h>

namespace zemt::bake::games {

bool is_steam_path(const fs::path& path) {
    std::string_view text(path.native());
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    return text == "steam";
}

// ---------------------------------------------------------------------------
// Messages

std::string bo1_no_common_folder_message(const fs::path& zone) {
    return fmt::format("{} holds no Common folder; Black Ops keeps its maps there", zone.string());
}

}  // namespace zemt::bake::games
