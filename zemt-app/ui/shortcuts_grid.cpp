#include "zemt-app/ui/shortcuts_grid.hpp"

#include <imgui.h>

#include "zemt-app/ui/commands.hpp"
#include "zemt-app/ui/inspect_widgets.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

constexpr std::pair<std::string_view, std::string_view> kViewControls[] = {
    {"Look", "drag"},
    {"Fly", "W A S D"},
    {"Down, up", "Q  E"},
    {"Faster", "Shift"},
    {"Flying speed", "wheel"},
    {"Pick", "click"},
    {"Add to the selection", "Shift+click"},
    {"Take from the selection", "Ctrl+click"},
    {"What to do with it", "right click"},
};

}  // namespace

std::vector<std::pair<std::string, std::string>> shortcut_rows_text() {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const CommandInfo& c : COMMANDS) {
        if (!c.shortcut) continue;
        std::string_view label = c.label;
        while (label.ends_with(kEllipsis)) label.remove_suffix(kEllipsis.size());
        rows.emplace_back(std::string(label), shortcut_text(*c.shortcut));
    }
    for (const auto& [action, input] : kViewControls) rows.emplace_back(std::string(action), std::string(input));
    return rows;
}

void shortcut_rows(App&, Toolkit&) {
    for (const auto& [action, input] : shortcut_rows_text()) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        text(action);
        ImGui::TableNextColumn();
        mono_text(input);
    }
}

}  // namespace zemt::app::ui
