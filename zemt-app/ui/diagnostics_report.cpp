#include "zemt-app/ui/diagnostics_report.hpp"

#include <variant>

#include "zemt-app/app_log.hpp"
#include "zemt-bake/games/detect.hpp"
#include "zemt-bake/games/table.hpp"

namespace zemt::app::ui {

namespace games = bake::games;

std::string diagnostics_report(const App& app) {
    // The log's first line is the build's own: its version, system and
    // processor.
    std::string out(kLogFirstLine);
    out += "\nGPU: ";
    out += app.view.gpu ? app.view.gpu->adapter : std::string("none the window can draw levels with");
    out += "\nSteam libraries: ";
    for (std::size_t i = 0; i < app.steam_library_list.size(); ++i) {
        if (i) out += ", ";
        out += path_text(app.steam_library_list[i].path);
    }
    for (const games::GameInfo& game : games::games_table()) {
        out += "\n  ";
        out += game.id;
        out += ": ";
        if (auto reason = games::game_unavailable_reason(game)) {
            out += "off: ";
            out += *reason;
            continue;
        }
        const auto it = app.game_statuses.find(std::string(game.id));
        if (it == app.game_statuses.end()) {
            out += "not found";
        } else if (const auto* found = std::get_if<games::check::Found>(&it->second)) {
            out += "found at ";
            out += path_text(found->folder);
        } else if (const auto* problem = std::get_if<games::check::Missing>(&it->second)) {
            out += "invalid at ";
            out += path_text(problem->folder);
            out += ": ";
            out += problem->reason;
        } else {
            out += "not found";
        }
    }
    out += "\nlog:";
    for (const std::string& line : recent_log_lines(kDiagnosticsLogLines)) {
        out += '\n';
        out += line;
    }
    return out;
}

}  // namespace zemt::app::ui
