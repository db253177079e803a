// The viewport toolbar.

#include "zemt-app/view/toolbar.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "zemt-app/view/selection_menu.hpp"
#include "zemt-app/view/small_widgets.hpp"
#include "zemt-app/view/view_menus.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::view {

void go_to(render::Camera& c, const GotoTarget& t) {
    c.pos = {t.x, t.y, t.z};
    c.yaw = t.yaw;
    c.pitch = t.pitch;
    c.roll = t.roll;
    c.fov_x = t.fov;
    c.velocity = {0, 0, 0};
}

std::string_view goto_shown(std::span<const GotoTarget> targets, std::size_t chosen) {
    if (targets.empty()) return {};
    return targets[std::min(chosen, targets.size() - 1)].name;
}

namespace {

void goto_combo(ViewState& v, std::span<const GotoTarget> targets) {
    const std::string shown(goto_shown(targets, v.goto_index));
    ImGui::SetNextItemWidth(96.0f);
    const bool open = ImGui::BeginCombo("##viewport-pose", shown.c_str());
    ui::record_last("combo", "viewport-pose");
    ui::record_last("combo-text", shown);
    if (!open) return;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const bool chosen = ImGui::Selectable(targets[i].name.c_str(), i == std::min(v.goto_index, targets.size() - 1));
        ui::record_last("selectable", targets[i].name);
        ImGui::PopID();
        if (chosen) {
            go_to(v.fly, targets[i]);
            v.goto_index = i;
        }
    }
    ImGui::EndCombo();
}

}  // namespace

void viewport_toolbar(ViewState& v, std::optional<ViewAction>& action, std::span<const GotoTarget> targets,
                      std::optional<std::string_view> status) {
    value_combo("##viewport-mode", 118.0f, view_mode_rows(), v.options.mode, "?");

    ImGui::SameLine();
    menu_button("Draw", "##draw-menu");
    if (ImGui::BeginPopup("##draw-menu")) {
        draw_menu(v);
        close_on_escape();
        ImGui::EndPopup();
    }

    ImGui::SameLine();
    const bool accent = v.options.colliders != CollisionMode::Off;
    if (accent) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_CheckMark));
    menu_button("Collision", "##collision-menu");
    if (accent) ImGui::PopStyleColor();
    if (ImGui::BeginPopup("##collision-menu")) {
        collision_menu(v);
        close_on_escape();
        ImGui::EndPopup();
    }

    ImGui::SameLine();
    menu_button("Markers", "##markers-menu");
    if (ImGui::BeginPopup("##markers-menu")) {
        markers_menu(v);
        close_on_escape();
        ImGui::EndPopup();
    }

    if (!targets.empty()) {
        ImGui::SameLine();
        goto_combo(v, targets);
    }

    ImGui::SameLine();
    menu_button("Camera", "##camera-menu");
    if (ImGui::BeginPopup("##camera-menu")) {
        pose_menu(v, action);
        close_on_escape();
        ImGui::EndPopup();
    }

    if (status) {
        ImGui::SameLine();
        ui::spinner();
        ImGui::SameLine();
        ui::text(*status);
    }
}

}  // namespace zemt::app::view
