#pragma once
// The templates of small_widgets.hpp.

#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "zemt-app/widgets.hpp"

namespace zemt::app::view {

template <class T>
bool value_list(std::span<const ValueRow<T>> rows, T& field, bool row, bool keep_open) {
    bool changed = false;
    bool first = true;
    for (const ValueRow<T>& r : rows) {
        if (row && !first) ImGui::SameLine();
        first = false;
        const std::string label(r.label);
        ImGuiSelectableFlags flags = keep_open ? ImGuiSelectableFlags_DontClosePopups : 0;
        const ImVec2 size = row ? ImGui::CalcTextSize(label.c_str()) : ImVec2(0, 0);
        const bool clicked = ImGui::Selectable(label.c_str(), r.value == field, flags, size);
        ui::record_last("selectable", r.label);
        if (clicked && !(r.value == field)) {
            field = r.value;
            changed = true;
        }
    }
    return changed;
}

template <class T>
bool value_combo(const char* id, float width, std::span<const ValueRow<T>> rows, T& field,
                 std::string_view out_of_range) {
    std::string_view shown = out_of_range;
    for (const ValueRow<T>& r : rows)
        if (r.value == field) shown = r.label;
    const std::string preview(shown);
    ImGui::SetNextItemWidth(width);
    // Every row in sight: the longest list has 12.
    const bool open = ImGui::BeginCombo(id, preview.c_str(), ImGuiComboFlags_HeightLargest);
    const std::string_view name = std::string_view(id).starts_with("##") ? std::string_view(id).substr(2) : id;
    ui::record_last("combo", name);
    ui::record_last("combo-text", shown);
    if (!open) return false;
    const bool changed = value_list(rows, field, false, false);
    ImGui::EndCombo();
    return changed;
}

}  // namespace zemt::app::view
