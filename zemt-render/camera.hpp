#pragma once
// The view camera shared by the 3D view, the renderer and the stills: world +Y
// up, a right-handed view looking along -Z at yaw 0, angles in degrees, a
// horizontal field of view defined on a 4:3 frame, and reversed depth with an
// infinitely far plane (depth 1 at 1.6 units, 0 at infinity).

#include <array>

namespace zemt::render {

// A 4x4 matrix of 32-bit floats stored column by column (m[col * 4 + row]),
// the layout the shaders' mat4 uniforms read.
using Mat4 = std::array<float, 16>;

inline constexpr Mat4 kIdentity4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Distance of the near plane in front of the eye: clip z is this constant.
inline constexpr double kNearPlane = 1.6;

struct Camera {
    std::array<double, 3> pos{0, 0, 0};
    double yaw = 0;    // about +Y, counter-clockwise from above; 0 looks along -Z, 90 along -X
    double pitch = 0;  // positive looks up
    double roll = 0;   // the up direction turned about the forward vector (right hand)
    double fov_x = 100;  // horizontal field of view of a 4:3 frame
    double speed = 1.0;
    std::array<double, 3> velocity{0, 0, 0};

    // The viewing direction from yaw and pitch alone, unit length.
    std::array<double, 3> forward() const;

    // Moves the camera back along its viewing direction until the box fits:
    // 2.2 times its half-diagonal (at least 64) from its centre. Stops the fly motion.
    void frame_box(const std::array<float, 3>& min, const std::array<float, 3>& max);

    // Projection times view for a target of the given width / height; computed
    // in 64-bit floats, returned in 32-bit.
    Mat4 view_proj(double aspect) const;
};

// The inverse by cofactors in 32-bit floats; the identity when the determinant is exactly 0.
Mat4 mat4_inverse(const Mat4& m);

// m * v for a column vector.
std::array<float, 4> mat4_mul(const Mat4& m, const std::array<float, 4>& v);

}  // namespace zemt::render
