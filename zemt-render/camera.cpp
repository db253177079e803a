#include "zemt-render/camera.hpp"

#include <cmath>
#include <numbers>

namespace zemt::render {
namespace {

using D3 = std::array<double, 3>;

D3 cross3(const D3& a, const D3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot3(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
constexpr double kDeg = std::numbers::pi / 180.0;

}  // namespace

std::array<double, 3> Camera::forward() const {
    const double y = yaw * kDeg, p = pitch * kDeg;
    return {-std::sin(y) * std::cos(p), std::sin(p), -std::cos(y) * std::cos(p)};
}

void Camera::frame_box(const std::array<float, 3>& min, const std::array<float, 3>& max) {
    D3 centre, extent;
    for (int i = 0; i < 3; ++i) {
        centre[i] = (double(min[i]) + double(max[i])) / 2.0;
        extent[i] = double(max[i]) - double(min[i]);
    }
    const double half = std::sqrt(dot3(extent, extent)) / 2.0;
    const double distance = std::max(half, 64.0) * 2.2;
    const D3 f = forward();
    for (int i = 0; i < 3; ++i) pos[i] = centre[i] - distance * f[i];
    velocity = {0, 0, 0};
}

Mat4 Camera::view_proj(double aspect) const {
    const D3 f = forward();
    D3 up{0, 1, 0};
    if (roll != 0) {
        const double r = roll * kDeg;
        const D3 fxu = cross3(f, up);
        const double fu = dot3(f, up);
        for (int i = 0; i < 3; ++i)
            up[i] = up[i] * std::cos(r) + fxu[i] * std::sin(r) + f[i] * fu * (1 - std::cos(r));
    }
    D3 s = cross3(f, up);
    const double len = std::sqrt(dot3(s, s));
    if (len > 1e-8) {
        for (double& c : s) c /= len;
    } else {
        s = {1, 0, 0};
    }
    const D3 u = cross3(s, f);
    // Rows of the view matrix.
    const double v[4][4] = {
        {s[0], s[1], s[2], -dot3(s, pos)},
        {u[0], u[1], u[2], -dot3(u, pos)},
        {-f[0], -f[1], -f[2], dot3(f, pos)},
        {0, 0, 0, 1},
    };
    const double fov_y = 2.0 * std::atan(0.75 * std::tan(fov_x * std::numbers::pi / 360.0));
    const double g = 1.0 / std::tan(fov_y / 2.0);
    const double p[4][4] = {
        {g / aspect, 0, 0, 0},
        {0, g, 0, 0},
        {0, 0, 0, kNearPlane},
        {0, 0, -1, 0},
    };
    // P and V are 64-bit; the product is formed in 32-bit floats.
    Mat4 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float acc = 0;
            for (int k = 0; k < 4; ++k) acc += float(p[r][k]) * float(v[k][c]);
            out[c * 4 + r] = acc;
        }
    return out;
}

Mat4 mat4_inverse(const Mat4& m) {
    // Cofactor expansion of a column-major matrix (the classic 4x4 adjugate).
    Mat4 inv;
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) return kIdentity4;
    for (float& x : inv) x /= det;
    return inv;
}

std::array<float, 4> mat4_mul(const Mat4& m, const std::array<float, 4>& v) {
    std::array<float, 4> out{};
    for (int r = 0; r < 4; ++r)
        out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
    return out;
}

}  // namespace zemt::render
