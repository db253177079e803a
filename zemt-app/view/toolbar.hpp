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

}  // namespace zemt::app::view
