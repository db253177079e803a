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

constexpr float kGotoWidth = 96.0f;

void goto_combo(ViewState& v, std::span<const GotoTarget> targets) {
    const std::string shown(goto_shown(targets, v.goto_index));
    ImGui::SetNextItemWidth(kGotoWidth);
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

float button_width(std::string_view label) {
    return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + ImGui::GetStyle().FramePadding.x * 2;
}

float mode_combo_width() {
    float widest = 0;
    for (const auto& row : view_mode_rows())
        widest = std::max(widest, ImGui::CalcTextSize(row.label.data(), row.label.data() + row.label.size()).x);
    return widest + ImGui::GetStyle().FramePadding.x * 2 + ImGui::GetFrameHeight();
}

}  // namespace

std::vector<std::size_t> flow_rows(std::span<const float> widths, float room, float gap) {
    std::vector<std::size_t> starts{0};
    float x = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i == 0) {
            x = widths[i];
            continue;
        }
        if (x + gap + widths[i] <= room) {
            x += gap + widths[i];
        } else {
            starts.push_back(i);
            x = widths[i];
        }
    }
    return starts;
}

std::vector<float> viewport_toolbar_widths(bool targets, std::optional<std::string_view> status) {
    std::vector<float> w{mode_combo_width(), button_width("Draw"), button_width("Collision"), button_width("Markers")};
    if (targets) w.push_back(kGotoWidth);
    w.push_back(button_width("Camera"));
    if (status)
        w.push_back(ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.x +
                    ImGui::CalcTextSize(status->data(), status->data() + status->size()).x);
    return w;
}

float viewport_toolbar_height(std::size_t rows, float pad_y) {
    const float n = static_cast<float>(std::max<std::size_t>(rows, 1));
    return n * ImGui::GetFrameHeight() + (n - 1) * ImGui::GetStyle().ItemSpacing.y + 2 * pad_y + 2;
}

void viewport_toolbar(ViewState& v, std::optional<ViewAction>& action, std::span<const GotoTarget> targets,
                      std::optional<std::string_view> status) {
    // The items flow into as many rows as the viewport's width needs, so
    // every menu stays within reach in a narrow window.
    const auto widths = viewport_toolbar_widths(!targets.empty(), status);
    const auto starts = flow_rows(widths, ImGui::GetContentRegionAvail().x, ImGui::GetStyle().ItemSpacing.x);
    std::size_t item = 0;
    auto next = [&] {
        ++item;
        if (std::find(starts.begin(), starts.end(), item) == starts.end()) ImGui::SameLine();
    };
    value_combo("##viewport-mode", widths[0], view_mode_rows(), v.options.mode, "?");

    next();
    menu_button("Draw", "##draw-menu");
    if (ImGui::BeginPopup("##draw-menu")) {
        draw_menu(v);
        close_on_escape();
        ImGui::EndPopup();
    }

    next();
    const bool accent = v.options.colliders != CollisionMode::Off;
    if (accent) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_CheckMark));
    menu_button("Collision", "##collision-menu");
    if (accent) ImGui::PopStyleColor();
    if (ImGui::BeginPopup("##collision-menu")) {
        collision_menu(v);
        close_on_escape();
        ImGui::EndPopup();
    }

    next();
    menu_button("Markers", "##markers-menu");
    if (ImGui::BeginPopup("##markers-menu")) {
        markers_menu(v);
        close_on_escape();
        ImGui::EndPopup();
    }

    if (!targets.empty()) {
        next();
        goto_combo(v, targets);
    }

    next();
    menu_button("Camera", "##camera-menu");
    if (ImGui::BeginPopup("##camera-menu")) {
        pose_menu(v, action);
        close_on_escape();
        ImGui::EndPopup();
    }

    if (status) {
        next();
        ui::spinner();
        ImGui::SameLine();
        ui::text(*status);
    }
}

}  // namespace zemt::app::view
