#pragma once
// The one-row toolbar across the top of the viewport: the render mode, the
// "Draw", "Collision" and "Markers" menus, the places to jump to (when the
// level has any), the "Camera" menu and, while a job runs, a spinner with
// its status text.

#include <optional>
#include <span>
#include <string_view>

#include "zemt-app/app.hpp"
#include "zemt-app/clients.hpp"
#include "zemt-app/view/targets.hpp"

namespace zemt::app::view {

// Moves the camera to the go-to target's pose (motion stopped).
void go_to(render::Camera& camera, const GotoTarget& target);
// The name the "viewport-pose" combo shows: the last chosen target, the
// index clamped to the last one; empty without targets.
std::string_view goto_shown(std::span<const GotoTarget> targets, std::size_t chosen);

void viewport_toolbar(ViewState& v, std::optional<ViewAction>& action, std::span<const GotoTarget> targets,
                      std::optional<std::string_view> status);

// The toolbar's items laid out left to right in rows of `room` points with
// `gap` between items: an item that would pass the row's end starts the
// next row (a row holds one item at least). The index of each row's first
// item, the first row's 0 included.
std::vector<std::size_t> flow_rows(std::span<const float> widths, float room, float gap);
// The widths of the toolbar's items in the current style and font, in
// order: the mode combo (as wide as its longest mode name and the arrow),
// the three menus, the go-to combo when there are targets, the camera menu,
// the job's status when there is one.
std::vector<float> viewport_toolbar_widths(bool targets, std::optional<std::string_view> status);
// The toolbar's height for so many rows, inner margins of `pad_y` included.
float viewport_toolbar_height(std::size_t rows, float pad_y);

}  // namespace zemt::app::view
