#pragma once
// Paints the frame-time corner (frame_corner.hpp) in the viewport's
// bottom-right corner: the lines right-aligned from the bottom up in the
// monospace font, each on a dark rounded backing, and the graph above them.

#include <deque>
#include <string>
#include <vector>

#include <imgui.h>

#include "zemt-app/app.hpp"

namespace zemt::app::view {

// `right_bottom` is the viewport's bottom-right corner in screen points.
void paint_frame_corner(ImDrawList* dl, ImVec2 right_bottom, const std::vector<std::string>& lines,
                        const std::deque<float>& samples);

// The corner of the view's state, when its `hud` option is on and a level is
// loaded; records each line as a "corner" item. Whether a collider mesh
// build runs and whether far colliders were left out are read from the
// collider display (`ViewState::collider_view`).
void frame_corner(const ViewState& v, ImDrawList* dl, ImVec2 right_bottom);

}  // namespace zemt::app::view
