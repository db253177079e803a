// The fly camera's step, its reset for a new level, pointer rays and the
// hover and click rules.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zemt-app/view/camera_input.hpp"

namespace zemt::app::view {
namespace {

CameraInput drag(double dx, double dy) {
    CameraInput in;
    in.dragging = true;
    in.drag_dx = dx;
    in.drag_dy = dy;
    return in;
}

TEST(ViewCamera, DragTurnsYawWithWrapAndClampsPitch) {
    const struct {
        double yaw, dx, want;
    } yaws[] = {{359, -4, 0}, {0, 4, 359}, {10, 40, 0}, {180, -1440, 180}, {0, 1e6, 200}, {90, 2, 89.5}};
    for (const auto& c : yaws) {
        render::Camera cam;
        cam.yaw = c.yaw;
        EXPECT_TRUE(camera_step(cam, drag(c.dx, 0)));
        EXPECT_NEAR(cam.yaw, c.want, 1e-9) << c.yaw << " by " << c.dx;
        EXPECT_GE(cam.yaw, 0);
        EXPECT_LT(cam.yaw, 360);
    }
    render::Camera cam;
    camera_step(cam, drag(0, -1000));
    EXPECT_EQ(cam.pitch, 89);
    camera_step(cam, drag(0, 4));
    EXPECT_EQ(cam.pitch, 88);
    camera_step(cam, drag(0, 100000));
    EXPECT_EQ(cam.pitch, -89);
}

TEST(ViewCamera, TheWheelStepsTheSpeedOncePerFrameWithinItsRange) {
    render::Camera cam;
    CameraInput in;
    in.pointer_over = true;
    in.wheel = 0;  // one notch up and one down
    camera_step(cam, in);
    EXPECT_EQ(cam.speed, 1.0);
    in.wheel = 3;  // several notches in one frame: one step
    camera_step(cam, in);
    EXPECT_DOUBLE_EQ(cam.speed, 1.25);
    cam.speed = 1;
    in.wheel = 1;
    for (int i = 0; i < 10; ++i) camera_step(cam, in);
    EXPECT_EQ(cam.speed, 8.0) << "capped at 8, not 9.31";
    in.wheel = std::numeric_limits<double>::quiet_NaN();
    camera_step(cam, in);
    EXPECT_DOUBLE_EQ(cam.speed, 8 / 1.25);
    in.wheel = -1;
    for (int i = 0; i < 30; ++i) camera_step(cam, in);
    EXPECT_EQ(cam.speed, 0.125);
    in.pointer_over = false;
    in.wheel = 1;
    camera_step(cam, in);
    EXPECT_EQ(cam.speed, 0.125) << "the wheel counts only over the viewport";
}

TEST(ViewCamera, FlyKeysMoveAlongTheViewAndGlideAfterwards) {
    render::Camera cam;
    cam.yaw = 90;  // looking along -X
    CameraInput in;
    in.keys_read = true;
    in.dt = 0.05;
    in.w = true;
    EXPECT_TRUE(camera_step(cam, in));
    const double k = 1 - std::exp(-14 * 0.05);
    EXPECT_NEAR(cam.velocity[0], -700 * k, 1e-9);
    EXPECT_NEAR(cam.velocity[1], 0, 1e-9);
    EXPECT_NEAR(cam.velocity[2], 0, 1e-9);
    EXPECT_NEAR(cam.pos[0], -700 * k * 0.05, 1e-9);

    // W with S: no target speed, not moving.
    render::Camera still;
    in.s = true;
    EXPECT_FALSE(camera_step(still, in));
    EXPECT_EQ(still.pos, (std::array<double, 3>{0, 0, 0}));

    // Shift and the speed multiplier; diagonal keys are normalised.
    render::Camera fast;
    fast.speed = 2;
    CameraInput dr;
    dr.keys_read = true;
    dr.dt = 0.1;
    dr.d = dr.e = dr.shift = true;
    camera_step(fast, dr);
    const double kk = 1 - std::exp(-14 * 0.1);
    const double each = 2200 * 2 * kk / std::sqrt(2.0);
    EXPECT_NEAR(fast.velocity[0], each, 1e-6);
    EXPECT_NEAR(fast.velocity[1], each, 1e-6);
    EXPECT_NEAR(fast.velocity[2], 0, 1e-6);

    // Released: the velocity falls by e^(-14 dt) each frame until repaints stop.
    CameraInput glide;
    glide.keys_read = true;
    glide.dt = 0.02;
    int frames = 0;
    double v = -cam.velocity[0];
    while (camera_wants_frames(cam, camera_step(cam, glide))) {
        v *= std::exp(-14 * 0.02);
        ASSERT_NEAR(-cam.velocity[0], v, 1e-6);
        ASSERT_LT(++frames, 1000);
    }
    EXPECT_LE(std::abs(cam.velocity[0]), 1.0);
    EXPECT_GT(frames, 5);

    // Keys not read: nothing changes but a drag.
    render::Camera idle;
    idle.velocity = {100, 0, 0};
    CameraInput off;
    off.dt = 0.1;
    off.w = true;
    EXPECT_FALSE(camera_step(idle, off));
    EXPECT_EQ(idle.velocity, (std::array<double, 3>{100, 0, 0}));
    EXPECT_EQ(idle.pos, (std::array<double, 3>{0, 0, 0}));
}

TEST(ViewCamera, TheTimeStepIsCappedAndNeverNegative) {
    using Clock = std::chrono::steady_clock;
    const auto t = Clock::now();
    EXPECT_EQ(frame_dt(t, t + std::chrono::seconds(2)), 0.1) << "a 2 s stall moves as 0.1 s";
    EXPECT_NEAR(frame_dt(t, t + std::chrono::milliseconds(16)), 0.016, 1e-9);
    EXPECT_EQ(frame_dt(t + std::chrono::seconds(1), t), 0.0);
}

TEST(ViewCamera, FlyKeysAreReadWithFocusOrOverAnUnfocusedWindow) {
    EXPECT_TRUE(fly_keys_read(true, true, true, false));
    EXPECT_FALSE(fly_keys_read(true, false, true, false)) << "the window lost the system's focus";
    EXPECT_TRUE(fly_keys_read(false, true, false, true));
    EXPECT_FALSE(fly_keys_read(false, true, true, true)) << "a text field has the focus elsewhere";
    EXPECT_FALSE(fly_keys_read(false, true, false, false));
}

TEST(ViewCamera, ANewLevelStartsFromItsCameraItsSpawnOrItsBounds) {
    render::Camera cam;
    cam.speed = 4;
    cam.velocity = {1, 2, 3};
    const std::vector<render::CameraPose> cams = {{{1, 2, 3}, 10, 20, 5, 75}};
    const std::vector<render::SpawnPoint> spawns = {{{7, 8, 9}, 45}};
    const std::array<render::Vec3f, 2> point{{{10, 20, 30}, {10, 20, 30}}};
    reset_camera(cam, cams, spawns, point);
    EXPECT_EQ(cam.pos, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(cam.yaw, 10);
    EXPECT_EQ(cam.pitch, 20);
    EXPECT_EQ(cam.roll, 5);
    EXPECT_EQ(cam.fov_x, 75);
    EXPECT_EQ(cam.speed, 1);
    EXPECT_EQ(cam.velocity, (std::array<double, 3>{0, 0, 0}));

    reset_camera(cam, {}, spawns, point);
    EXPECT_EQ(cam.pos, (std::array<double, 3>{7, 58, 9}));
    EXPECT_EQ(cam.yaw, 45);
    EXPECT_EQ(cam.pitch, 0);
    EXPECT_EQ(cam.fov_x, 100);

    reset_camera(cam, {}, {}, point);
    EXPECT_NEAR(cam.pos[0], 10, 1e-9);
    EXPECT_NEAR(cam.pos[1], 20, 1e-9);
    EXPECT_NEAR(cam.pos[2], 30 + 140.8, 1e-9) << "a single point is framed from 140.8 on +Z";
    EXPECT_EQ(cam.yaw, 0);

    // The yaw a level gives is brought into [0, 360), as the view keeps it.
    struct Yaw {
        float given;
        double kept;
    };
    for (const Yaw& y : {Yaw{-90, 270}, Yaw{450, 90}, Yaw{360, 0}, Yaw{-360, 0}, Yaw{-0.5f, 359.5}, Yaw{0, 0}}) {
        const std::vector<render::SpawnPoint> turned = {{{0, 0, 0}, y.given}};
        reset_camera(cam, {}, turned, point);
        EXPECT_EQ(cam.yaw, y.kept) << y.given;
        const std::vector<render::CameraPose> posed = {{{0, 0, 0}, y.given, 0, 0, 90}};
        reset_camera(cam, posed, {}, point);
        EXPECT_EQ(cam.yaw, y.kept) << y.given;
    }
}

ViewTransform transform_of(const render::Camera& cam, std::array<float, 4> rect) {
    ViewTransform t;
    const double aspect = double(rect[2] - rect[0]) / std::max(double(rect[3] - rect[1]), 1.0);
    t.view_proj = cam.view_proj(aspect);
    t.inverse = render::mat4_inverse(t.view_proj);
    t.rect = rect;
    t.eye = {float(cam.pos[0]), float(cam.pos[1]), float(cam.pos[2])};
    return t;
}

TEST(ViewCamera, PointerRaysRunFromTheEyeThroughThePixel) {
    render::Camera cam;
    cam.pos = {100, 50, -20};
    cam.yaw = 90;
    const ViewTransform t = transform_of(cam, {10, 20, 810, 470});
    // The centre of the rectangle looks straight ahead.
    Ray r = pointer_ray(t, 410, 245);
    EXPECT_EQ(r.origin, (Vec3{100, 50, -20}));
    EXPECT_NEAR(r.dir.x, -1, 1e-4);
    EXPECT_NEAR(r.dir.y, 0, 1e-4);
    EXPECT_NEAR(r.dir.z, 0, 1e-4);
    // The top left corner looks up and to the left (+Z when facing -X).
    r = pointer_ray(t, 10, 20);
    EXPECT_GT(r.dir.y, 0.1);
    EXPECT_GT(r.dir.z, 0.1);
    EXPECT_NEAR(r.dir.x * r.dir.x + r.dir.y * r.dir.y + r.dir.z * r.dir.z, 1, 1e-5);
    // A matrix that maps every point onto the eye gives the zero direction.
    ViewTransform flat = t;
    flat.inverse = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 50, -20, 1};
    r = pointer_ray(flat, 410, 245);
    EXPECT_EQ(r.dir, (Vec3{0, 0, 0}));
}

TEST(ViewCamera, HoverIsDueOnPointerChangesOrMotionButNotWhileDragging) {
    using P = std::optional<std::array<float, 2>>;
    EXPECT_TRUE(hover_due(P{{1, 2}}, std::nullopt, false, false));
    EXPECT_TRUE(hover_due(P{{1, 2}}, P{{1, 3}}, false, false));
    EXPECT_FALSE(hover_due(P{{1, 2}}, P{{1, 2}}, false, false));
    EXPECT_TRUE(hover_due(P{{1, 2}}, P{{1, 2}}, true, false));
    EXPECT_TRUE(hover_due(std::nullopt, P{{1, 2}}, false, false));
    EXPECT_FALSE(hover_due(std::nullopt, std::nullopt, false, false));
    EXPECT_FALSE(hover_due(P{{5, 5}}, P{{1, 2}}, true, true));
}

TEST(ViewCamera, ClicksChangeTheSelectionByTheirModifiers) {
    EXPECT_EQ(click_mode(false, false), ClickMode::Replace);
    EXPECT_EQ(click_mode(false, true), ClickMode::Add);
    EXPECT_EQ(click_mode(true, true), ClickMode::Toggle);
    const Target a(target_tag::kCollider, 1), b(target_tag::kSpawn, 0);
    const PickHit ha{std::nullopt, a, 10, {}}, hb{std::nullopt, b, 20, {}};
    Selection s;
    std::optional<PickHit> last;
    EXPECT_TRUE(apply_primary_click(s, last, ha, ClickMode::Replace));
    EXPECT_TRUE(apply_primary_click(s, last, hb, ClickMode::Add));
    EXPECT_EQ(s, (Selection{a, b}));
    EXPECT_EQ(last, hb);
    // Shift or Ctrl on nothing keeps everything; a plain click on nothing clears.
    EXPECT_FALSE(apply_primary_click(s, last, std::nullopt, ClickMode::Add));
    EXPECT_FALSE(apply_primary_click(s, last, std::nullopt, ClickMode::Toggle));
    EXPECT_EQ(s.size(), 2u);
    EXPECT_EQ(last, hb);
    // A right click on a selected target keeps the whole selection.
    EXPECT_FALSE(apply_secondary_click(s, last, ha));
    EXPECT_EQ(s, (Selection{a, b}));
    EXPECT_FALSE(apply_secondary_click(s, last, std::nullopt));
    EXPECT_TRUE(apply_primary_click(s, last, ha, ClickMode::Toggle));
    EXPECT_EQ(s, (Selection{b}));
    EXPECT_TRUE(apply_secondary_click(s, last, ha));
    EXPECT_EQ(s, (Selection{a}));
    EXPECT_EQ(last, ha);
    EXPECT_FALSE(apply_primary_click(s, last, std::nullopt, ClickMode::Replace));
    EXPECT_TRUE(s.empty());
    EXPECT_FALSE(last);
}

}  // namespace
}  // namespace zemt::app::view
