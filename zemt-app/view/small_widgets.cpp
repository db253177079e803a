// The view's recorded widgets and the small widgets the panels share.

#include "zemt-app/view/small_widgets.hpp"

#include <imgui_internal.h>

#include "zemt-app/widgets.hpp"

namespace zemt::app::view {

namespace {

std::string_view shown_label(const char* label) {
    return std::string_view(label, static_cast<std::size_t>(ImGui::FindRenderedTextEnd(label) - label));
}

}  // namespace

bool check_box(const char* label, bool& value) {
    const bool changed = ImGui::Checkbox(label, &value);
    ui::record_last("check", shown_label(label));
    return changed;
}

void hover_tip(std::string_view text, ImGuiHoveredFlags flags) {
    if (!ImGui::IsItemHovered(flags)) return;
    const ImRect rect = GImGui->LastItemData.Rect;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
    ui::record("tooltip", text, rect);
}

bool menu_item(const char* label) {
    const bool clicked = ImGui::MenuItem(label);
    ui::record_last("item", shown_label(label));
    return clicked;
}

void menu_button(const char* label, const char* popup_id) {
    const bool clicked = ImGui::Button(label);
    ui::record_last("menu", shown_label(label));
    const ImRect r = GImGui->LastItemData.Rect;
    if (clicked) {
        ImGui::SetNextWindowPos({r.Min.x, r.Max.y});
        ImGui::OpenPopup(popup_id);
    }
}

void separator() {
    ImGui::Separator();
    ui::record_last("separator", "");
}

void close_on_escape() {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
}

void header_close_button(bool& close) { close = ui::close_button("header-close"); }

bool override_shown(std::uint8_t byte, bool preset) { return byte == kFollowPreset ? preset : byte != 0; }

std::uint8_t override_after(bool ticked, bool preset) {
    if (ticked == preset) return kFollowPreset;
    return ticked ? 1 : 0;
}

bool override_checkbox(const char* label, std::uint8_t& byte, bool preset, std::string_view hover) {
    bool shown = override_shown(byte, preset);
    const bool changed = check_box(label, shown);
    hover_tip(hover);
    if (changed) byte = override_after(shown, preset);
    return changed;
}

void library_folder_row(std::string_view folder, std::size_t index, std::optional<std::size_t>& removal) {
    ImGui::PushID(static_cast<int>(index));
    ui::mono_text(folder);
    ImGui::SameLine();
    if (ui::button("Remove")) removal = index;
    ImGui::PopID();
}

}  // namespace zemt::app::view
