// The view camera: the matrices of its worked cases, its axes, framing and the inverse.

#include <gtest/gtest.h>

#include <cmath>

#include "zemt-render/camera.hpp"

namespace zemt::render {
namespace {

float at(const Mat4& m, int col, int row) { return m[col * 4 + row]; }

// Where a world point lands on screen: (x, y) in normalised device coordinates and depth.
std::array<float, 3> project(const Mat4& vp, std::array<float, 3> p) {
    const auto c = mat4_mul(vp, {p[0], p[1], p[2], 1});
    return {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
}

TEST(RenderCamera, WorkedMatrices) {
    struct Case {
        const char* name;
        std::array<double, 3> pos;
        double fov_x, aspect;
        float diag0, diag1;
        std::array<float, 4> col2, col3;
    };
    const Case cases[] = {
        {"fov 100 at 16:9", {0, 0, 0}, 100, 16.0 / 9.0, 0.629325f, 1.118800f, {0, 0, 0, -1}, {0, 0, 1.6f, 0}},
        {"fov 90 at 1", {0, 0, 0}, 90, 1.0, 1.333333f, 1.333333f, {0, 0, 0, -1}, {0, 0, 1.6f, 0}},
        {"fov 90 at 1, moved", {10, 20, 30}, 90, 1.0, 1.333333f, 1.333333f, {0, 0, 0, -1},
         {-13.333333f, -26.666667f, 1.6f, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam;
        cam.pos = c.pos;
        cam.fov_x = c.fov_x;
        const Mat4 m = cam.view_proj(c.aspect);
        EXPECT_NEAR(at(m, 0, 0), c.diag0, 1e-5);
        EXPECT_NEAR(at(m, 1, 1), c.diag1, 1e-5);
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(at(m, 2, r), c.col2[r], 1e-5) << "column 2 row " << r;
            EXPECT_NEAR(at(m, 3, r), c.col3[r], 1e-4) << "column 3 row " << r;
        }
    }
}

TEST(RenderCamera, HorizontalFieldOfViewIsSetOnAFourToThreeFrame) {
    Camera cam;
    cam.fov_x = 90;
    const Mat4 m = cam.view_proj(4.0 / 3.0);
    // A point 45 degrees to the right lands on the right edge.
    EXPECT_NEAR(project(m, {10, 0, -10})[0], 1.0f, 1e-5);
    // Depth: 1 at the near plane, falling with distance, reversed.
    EXPECT_NEAR(project(m, {0, 0, -1.6f})[2], 1.0f, 1e-6);
    EXPECT_NEAR(project(m, {0, 0, -160})[2], 0.01f, 1e-6);
}

TEST(RenderCamera, AxesOfYawPitchAndRoll) {
    struct Case {
        const char* name;
        double yaw, pitch, roll;
        std::array<float, 3> point;     // a world point ahead of the camera
        std::array<float, 2> expected;  // where it lands: +x right, +y up
    };
    const Case cases[] = {
        // yaw 90 looks along -X: -X ahead at the centre, -Z to the right.
        {"yaw 90 ahead", 90, 0, 0, {-100, 0, 0}, {0, 0}},
        {"yaw 90 right", 90, 0, 0, {-100, 0, -100}, {1, 0}},
        // roll 90: +X is up on screen, -Y is to the right.
        {"roll 90 up", 0, 0, 90, {100, 0, -100}, {0, 1}},
        {"roll 90 right", 0, 0, 90, {0, -100, -100}, {1, 0}},
        {"pitch 45 up", 0, 45, 0, {0, 100, -100}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam;
        cam.yaw = c.yaw;
        cam.pitch = c.pitch;
        cam.roll = c.roll;
        cam.fov_x = 90;
        const auto p = project(cam.view_proj(4.0 / 3.0), c.point);
        // Only the sign and the centre matter here: scale the expected direction.
        if (c.expected[0] == 0) {
            EXPECT_NEAR(p[0], 0, 1e-5);
        } else {
            EXPECT_GT(p[0] * c.expected[0], 0.1f);
        }
        if (c.expected[1] == 0) {
            EXPECT_NEAR(p[1], 0, 1e-5);
        } else {
            EXPECT_GT(p[1] * c.expected[1], 0.1f);
        }
    }
}

TEST(RenderCamera, StraightUpOrDownKeepsXAsTheRightVector) {
    for (double pitch : {90.0, -90.0})
        for (double yaw : {0.0, 37.0, 200.0})
            for (double roll : {0.0, 45.0}) {
                Camera cam;
                cam.pitch = pitch;
                cam.yaw = yaw;
                cam.roll = roll;
                cam.fov_x = 90;
                const Mat4 m = cam.view_proj(1.0);
                for (float v : m) EXPECT_TRUE(std::isfinite(v));
                // Row 0 of the view is the right vector (1, 0, 0), scaled by g / aspect.
                EXPECT_NEAR(at(m, 0, 0), 1.333333f, 1e-5) << pitch << " " << yaw << " " << roll;
                EXPECT_NEAR(at(m, 1, 0), 0, 1e-6);
                EXPECT_NEAR(at(m, 2, 0), 0, 1e-6);
            }
}

TEST(RenderCamera, FrameBox) {
    struct Case {
        const char* name;
        std::array<float, 3> lo, hi;
        double distance;
    };
    const Case cases[] = {
        {"a point", {5, 6, 7}, {5, 6, 7}, 140.8},
        {"half-diagonal 100", {-60, -80, 0}, {60, 80, 0}, 220},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam;
        cam.yaw = 30;
        cam.pitch = -20;
        cam.roll = 5;
        cam.fov_x = 75;
        cam.speed = 3;
        cam.velocity = {1, 2, 3};
        cam.frame_box(c.lo, c.hi);
        const auto f = cam.forward();
        for (int i = 0; i < 3; ++i) {
            const double centre = (double(c.lo[i]) + double(c.hi[i])) / 2;
            EXPECT_NEAR(cam.pos[i], centre - c.distance * f[i], 1e-9);
        }
        EXPECT_EQ(cam.velocity, (std::array<double, 3>{0, 0, 0}));
        EXPECT_EQ(cam.yaw, 30);
        EXPECT_EQ(cam.pitch, -20);
        EXPECT_EQ(cam.roll, 5);
        EXPECT_EQ(cam.fov_x, 75);
        EXPECT_EQ(cam.speed, 3);
    }
}

TEST(RenderCamera, Inverse) {
    EXPECT_EQ(mat4_inverse(kIdentity4), kIdentity4);
    Mat4 zero_row = {1, 0, 5, 0, 2, 0, 6, 0, 3, 0, 7, 0, 4, 0, 8, 0};  // row 1 all zeros
    EXPECT_EQ(mat4_inverse(zero_row), kIdentity4);
    Mat4 zeros{};
    EXPECT_EQ(mat4_inverse(zeros), kIdentity4);

    Camera cam;
    cam.pos = {100, -20, 300};
    cam.yaw = 33;
    cam.pitch = 12;
    cam.roll = 4;
    const Mat4 vp = cam.view_proj(1.6);
    const Mat4 inv = mat4_inverse(vp);
    // inverse * matrix is the identity.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double acc = 0;
            for (int k = 0; k < 4; ++k) acc += double(inv[k * 4 + r]) * vp[c * 4 + k];
            EXPECT_NEAR(acc, r == c ? 1.0 : 0.0, 1e-4) << c << "," << r;
        }
    // A screen point at depth 0 maps back to a direction with w = 0 (the far plane at infinity).
    const auto ray = mat4_mul(inv, {0, 0, 0, 1});
    EXPECT_NEAR(ray[3], 0, 1e-6);
    const auto f = cam.forward();
    const float len = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ray[i] / len, f[i], 1e-5);
}

}  // namespace
}  // namespace zemt::render
