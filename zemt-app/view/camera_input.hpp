#pragma once
// The view's free-flying camera and the pointer rules: the camera of a new
// level, one frame's step (drag look, wheel speed, fly keys, glide), the ray
// under a pointer, when the hover pick is due and how clicks change the
// selection. Plain functions over plain inputs; the panel gathers the inputs
// from the toolkit each frame.

#include <array>
#include <chrono>
#include <optional>
#include <span>

#include "zemt-app/view/pick.hpp"
#include "zemt-app/view/targets.hpp"
#include "zemt-render/camera.hpp"
#include "zemt-render/scene.hpp"

namespace zemt::app::view {

// The camera matrices of the last frame that drew the viewport.
struct ViewTransform {
    render::Mat4 view_proj{};
    render::Mat4 inverse{};
    std::array<float, 4> rect{};  // min x, min y, max x, max y in points
    Vec3 eye;
};

// The camera for a newly uploaded level: the first level camera's pose, else
// the first spawn at eye height (50 up) with its yaw, else the bounds framed
// from +Z; speed 1, at rest.
void reset_camera(render::Camera& camera, std::span<const render::CameraPose> cameras,
                  std::span<const render::SpawnPoint> spawns, const std::array<render::Vec3f, 2>& bounds);

// Seconds since `last`, 0 when the clock reads earlier, at most 0.1.
double frame_dt(std::chrono::steady_clock::time_point last, std::chrono::steady_clock::time_point now);

// What one frame's input asks of the camera.
struct CameraInput {
    double dt = 0;
    bool dragging = false;           // the viewport is dragged with any button
    double drag_dx = 0, drag_dy = 0;  // this frame's drag in points
    bool pointer_over = false;
    double wheel = 0;                // the frame's summed vertical wheel movement (NaN counts as down)
    bool keys_read = false;          // see fly_keys_read
    bool w = false, s = false, a = false, d = false, e = false, q = false;
    bool shift = false;
};

// Whether the fly keys reach the view: the viewport has the keyboard focus
// and the window the system's focus, or no widget has the keyboard focus and
// the pointer is over the viewport.
bool fly_keys_read(bool viewport_focused, bool window_focused, bool any_widget_focused, bool pointer_over);

// Base flying speeds in units per second, and the speed multiplier's range.
inline constexpr double kFlySpeed = 700, kFastFlySpeed = 2200;
inline constexpr double kMinSpeed = 0.125, kMaxSpeed = 8;

// One frame of the camera; true when it is moving (dragged or a fly key held).
bool camera_step(render::Camera& camera, const CameraInput& in);

// Whether the view repaints for the camera: moving, or faster than 1 unit/s.
bool camera_wants_frames(const render::Camera& camera, bool moving);

struct Ray {
    Vec3 origin;
    Vec3 dir;  // unit, or zero when no direction could be formed
};

// The ray from the eye through a pointer position in points.
Ray pointer_ray(const ViewTransform& t, float x, float y);

// Whether the hover pick is due this frame.
bool hover_due(std::optional<std::array<float, 2>> pointer, std::optional<std::array<float, 2>> hover_pointer,
               bool moving, bool dragging);

// Replace, Add with Shift, Toggle with Ctrl (Ctrl wins).
ClickMode click_mode(bool ctrl, bool shift);

// A primary click's pick applied: on a hit the selection changes by the mode
// and `last_click` becomes the hit; on nothing in replace mode the selection
// empties and `last_click` clears. True when the view should show the
// selection (a hit).
bool apply_primary_click(Selection& selection, std::optional<PickHit>& last_click, const std::optional<PickHit>& hit,
                         ClickMode mode);
// A secondary click's pick: a hit on an unselected target selects just it;
// anything else changes nothing. True when the selection changed.
bool apply_secondary_click(Selection& selection, std::optional<PickHit>& last_click,
                           const std::optional<PickHit>& hit);

}  // namespace zemt::app::view
