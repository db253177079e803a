#pragma once
// The view's two small menus: the selection menu that a right click in the
// viewport opens (frame, isolate, copy the dump, clear, copy the point, copy
// what is near) and the toolbar's "Camera" menu (copy the pose, add a camera
// here, render stills from here). Both are drawn inside an open popup and
// every item closes it.

#include <optional>
#include <string_view>

#include "zemt-app/app.hpp"
#include "zemt-app/clients.hpp"

namespace zemt::app::view {

inline constexpr std::string_view kStillIndexing = "Still indexing the level.";
inline constexpr std::string_view kNothingSelected = "Nothing is selected.";
inline constexpr std::string_view kCopyPoseHover = "x,y,z,yaw,pitch,fov, as --shots-pose takes it";
inline constexpr std::string_view kAddCameraHover = "Kept with this map's next bake";
inline constexpr std::string_view kRenderStillsHover = "Render this level's stills again from this view";

// "{} selected" over the short names of the first four targets, joined by blanks.
std::string selection_heading(const Selection& selection);
// Whether the selection holds a collider (the colliders it would isolate).
bool selection_has_collider(const Selection& selection);
// Flips `isolate`; collision drawing Off becomes Edges so that the isolated
// colliders show.
void toggle_isolation(DebugView& options);

// The selection menu's items, acting on the view.
void selection_menu(ViewState& v);

// The camera's pose as the seven f32 of an action: x, y, z, yaw, pitch,
// roll, fov_x.
ViewAction pose_action(const render::Camera& camera, ViewAction::Kind kind);
// The camera menu: "Copy pose" copies it; the other two fill `action`.
void pose_menu(ViewState& v, std::optional<ViewAction>& action);

}  // namespace zemt::app::view
