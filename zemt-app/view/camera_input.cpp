// The fly camera, pointer rays and click rules.

#include "zemt-app/view/camera_input.hpp"

#include <algorithm>
#include <cmath>

namespace zemt::app::view {

void reset_camera(render::Camera& camera, std::span<const render::CameraPose> cameras,
                  std::span<const render::SpawnPoint> spawns, const std::array<render::Vec3f, 2>& bounds) {
    camera = render::Camera{};
    camera.pos = {0, 0, 0};
    camera.yaw = camera.pitch = camera.roll = 0;
    camera.fov_x = 100;
    camera.speed = 1.0;
    camera.velocity = {0, 0, 0};
    if (!cameras.empty()) {
        const auto& c = cameras.front();
        camera.pos = {c.pos[0], c.pos[1], c.pos[2]};
        camera.yaw = c.yaw;
        camera.pitch = c.pitch;
        camera.roll = c.roll;
        camera.fov_x = c.fov_x;
    } else if (!spawns.empty()) {
        const auto& s = spawns.front();
        camera.pos = {s.pos[0], double(s.pos[1]) + 50.0, s.pos[2]};
        camera.yaw = s.yaw;
    } else {
        camera.frame_box(bounds[0], bounds[1]);
    }
    // A level's camera or spawn may face -90 or 450: the view keeps yaw in
    // [0, 360) from the start, as a drag keeps it.
    if (std::isfinite(camera.yaw)) camera.yaw = std::fmod(std::fmod(camera.yaw, 360.0) + 360.0, 360.0);
    if (camera.yaw >= 360.0) camera.yaw = 0.0;
}

double frame_dt(std::chrono::steady_clock::time_point last, std::chrono::steady_clock::time_point now) {
    if (now < last) return 0;
    return std::min(std::chrono::duration<double>(now - last).count(), 0.1);
}

bool fly_keys_read(bool viewport_focused, bool window_focused, bool any_widget_focused, bool pointer_over) {
    return (viewport_focused && window_focused) || (!any_widget_focused && pointer_over);
}

bool camera_step(render::Camera& camera, const CameraInput& in) {
    bool moving = false;
    if (in.dragging) {
        // fmod keeps the dividend's sign; adding 360 and taking it again lands in [0, 360).
        camera.yaw = std::fmod(std::fmod(camera.yaw - 0.25 * in.drag_dx, 360.0) + 360.0, 360.0);
        camera.pitch = std::clamp(camera.pitch - 0.25 * in.drag_dy, -89.0, 89.0);
        moving = true;
    }
    if (in.pointer_over && in.wheel != 0) {
        if (in.wheel > 0) camera.speed = std::min(camera.speed * 1.25, kMaxSpeed);
        else camera.speed = std::max(camera.speed / 1.25, kMinSpeed);  // negative or NaN
    }
    if (!in.keys_read) return moving;
    const double f = double(in.w) - double(in.s);
    const double r = double(in.d) - double(in.a);
    const double u = double(in.e) - double(in.q);
    const double yaw = camera.yaw * (M_PI / 180.0);
    const double pitch = camera.pitch * (M_PI / 180.0);
    const std::array<double, 3> forward{-std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                                        -std::cos(yaw) * std::cos(pitch)};
    const std::array<double, 3> right{std::cos(yaw), 0, -std::sin(yaw)};
    std::array<double, 3> v{};
    for (int i = 0; i < 3; ++i) v[i] = r * right[i] + f * forward[i] + (i == 1 ? u : 0.0);
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    std::array<double, 3> target{0, 0, 0};
    if (len > 1e-6) {
        const double speed = (in.shift ? kFastFlySpeed : kFlySpeed) * camera.speed;
        for (int i = 0; i < 3; ++i) target[i] = v[i] / len * speed;
    }
    const double k = 1.0 - std::exp(-14.0 * in.dt);
    for (int i = 0; i < 3; ++i) {
        camera.velocity[i] += (target[i] - camera.velocity[i]) * k;
        camera.pos[i] += camera.velocity[i] * in.dt;
    }
    return moving || f != 0 || r != 0 || u != 0;
}

bool camera_wants_frames(const render::Camera& camera, bool moving) {
    const auto& v = camera.velocity;
    return moving || std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) > 1.0;
}

Ray pointer_ray(const ViewTransform& t, float x, float y) {
    const float nx = (x - t.rect[0]) / (t.rect[2] - t.rect[0]) * 2.0f - 1.0f;
    const float ny = 1.0f - (y - t.rect[1]) / (t.rect[3] - t.rect[1]) * 2.0f;
    const auto p = render::mat4_mul(t.inverse, {nx, ny, 0.5f, 1.0f});
    const Vec3 world{p[0] / p[3], p[1] / p[3], p[2] / p[3]};
    const Vec3 d{world.x - t.eye.x, world.y - t.eye.y, world.z - t.eye.z};
    const float inv = 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    Ray out{t.eye, {0, 0, 0}};
    if (std::isnormal(inv) && inv > 0.0f) out.dir = {d.x * inv, d.y * inv, d.z * inv};
    return out;
}

bool hover_due(std::optional<std::array<float, 2>> pointer, std::optional<std::array<float, 2>> hover_pointer,
               bool moving, bool dragging) {
    if (dragging) return false;
    if (pointer && (!hover_pointer || (*hover_pointer)[0] != (*pointer)[0] || (*hover_pointer)[1] != (*pointer)[1]))
        return true;
    if (!pointer && hover_pointer) return true;
    return moving;
}

ClickMode click_mode(bool ctrl, bool shift) {
    if (ctrl) return ClickMode::Toggle;
    if (shift) return ClickMode::Add;
    return ClickMode::Replace;
}

bool apply_primary_click(Selection& selection, std::optional<PickHit>& last_click, const std::optional<PickHit>& hit,
                         ClickMode mode) {
    if (hit) {
        pick_into_selection(selection, hit->target, mode);
        last_click = hit;
        return true;
    }
    if (mode == ClickMode::Replace) {
        selection.clear();
        last_click.reset();
    }
    return false;
}

bool apply_secondary_click(Selection& selection, std::optional<PickHit>& last_click,
                           const std::optional<PickHit>& hit) {
    if (!hit) return false;
    for (const Target& t : selection)
        if (target_eq(t, hit->target)) return false;
    selection.assign(1, hit->target);
    last_click = hit;
    return true;
}

}  // namespace zemt::app::view
