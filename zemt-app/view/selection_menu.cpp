// The selection and camera menus.

#include "zemt-app/view/selection_menu.hpp"

#include <algorithm>

#include <imgui.h>

#include "zemt-app/view/small_widgets.hpp"
#include "zemt-app/view/view_dump.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::view {

std::string selection_heading(const Selection& selection) {
    std::string names;
    const std::size_t n = std::min<std::size_t>(selection.size(), 4);
    for (std::size_t i = 0; i < n; ++i) {
        if (i) names += ' ';
        names += target_short_name(selection[i]);
    }
    return names + " selected";
}

bool selection_has_collider(const Selection& selection) {
    return std::any_of(selection.begin(), selection.end(),
                       [](const Target& t) { return t.tag() == target_tag::kCollider; });
}

void toggle_isolation(DebugView& o) {
    o.isolate = !o.isolate;
    if (o.colliders == CollisionMode::Off) o.colliders = CollisionMode::Edges;
}

void selection_menu(ViewState& v) {
    if (!v.index) {
        ui::text(kStillIndexing);
        return;
    }
    if (v.selection.empty()) {
        ui::text(kNothingSelected);
    } else {
        ui::text(selection_heading(v.selection));
        if (menu_item("Frame it")) frame_selection(v.fly, *v.index, v.checks.get(), v.selection);
        if (selection_has_collider(v.selection)) {
            if (menu_item(v.options.isolate ? "Show every collider" : "Show only these colliders"))
                toggle_isolation(v.options);
        }
        if (menu_item("Copy what it is")) {
            std::string text;
            selection_dump_text(text, v.selection, v.fly, v.checks.get(), *v.index);
            ImGui::SetClipboardText(text.c_str());
        }
        if (menu_item("Clear the selection")) {
            v.selection.clear();
            v.last_click.reset();
        }
        separator();
    }
    if (v.last_click && menu_item("Copy the point")) ImGui::SetClipboardText(point_text(v.last_click->point).c_str());
    if (menu_item("Copy what is near")) {
        std::string text;
        dump_for_view(text, v.fly, v.checks.get(), *v.index, near_camera_scope(v.fly));
        ImGui::SetClipboardText(text.c_str());
    }
}

ViewAction pose_action(const render::Camera& c, ViewAction::Kind kind) {
    ViewAction a;
    a.kind = kind;
    a.pose = {static_cast<float>(c.pos[0]), static_cast<float>(c.pos[1]), static_cast<float>(c.pos[2]),
              static_cast<float>(c.yaw),    static_cast<float>(c.pitch),  static_cast<float>(c.roll),
              static_cast<float>(c.fov_x)};
    return a;
}

void pose_menu(ViewState& v, std::optional<ViewAction>& action) {
    const bool copy = menu_item("Copy pose");
    hover_tip(kCopyPoseHover);
    const bool add = menu_item("Add a camera here");
    hover_tip(kAddCameraHover);
    const bool stills = menu_item("Render stills from here");
    hover_tip(kRenderStillsHover);
    if (copy) ImGui::SetClipboardText(pose_text(v.fly).c_str());
    if (add) action = pose_action(v.fly, ViewAction::Kind::AddCamera);
    if (stills) action = pose_action(v.fly, ViewAction::Kind::RenderStills);
}

}  // namespace zemt::app::view
