#include "zemt-app/ui/inspect_widgets.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

void error_label(std::string_view s) { styled_text(s, nullptr, error_colour(), "error"); }

void warning_label(std::string_view s) { styled_text(s, nullptr, warning_colour(), "warning"); }

bool selectable_label(std::string_view label, bool selected) {
    const std::string id = std::string(label) + "##tab";
    const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    const bool clicked = ImGui::Selectable(id.c_str(), selected, 0, size);
    record_last("selectable", label);
    return clicked;
}

bool collapsing_header(std::string_view title, std::string_view id, bool default_open) {
    const std::string full = std::string(title) + "###" + std::string(id);
    const bool open =
        ImGui::CollapsingHeader(full.c_str(), default_open ? ImGuiTreeNodeFlags_DefaultOpen : ImGuiTreeNodeFlags_None);
    record_last("collapsing", title);
    return open;
}

bool begin_grid(std::string_view id, int columns) {
    const std::string name(id);
    return ImGui::BeginTable(name.c_str(), columns, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit);
}

void end_grid() { ImGui::EndTable(); }

bool begin_key_value_grid(std::string_view id, std::span<const std::string_view> keys) {
    const std::string name(id);
    if (!ImGui::BeginTable(name.c_str(), 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) return false;
    // A fixed column of a grid that cannot be resized takes the width given
    // in the frame itself; one fitted to its content would take last frame's.
    float widest = 0;
    for (std::string_view k : keys) widest = std::max(widest, ImGui::CalcTextSize(k.data(), k.data() + k.size()).x);
    ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed, std::ceil(widest));
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    return true;
}

void next_cell() { ImGui::TableNextColumn(); }

void gap(float points) { ImGui::Dummy(ImVec2(0, points)); }

}  // namespace zemt::app::ui
