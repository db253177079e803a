#pragma once
// Small vector arithmetic on three f32 values and the unpacking of packed
// values, shared by the Halo 2 geometry, lighting, collision and sky readers.

#include <array>
#include <cmath>
#include <cstddef>

namespace zemt::bake::halo2 {

using F3 = std::array<float, 3>;

inline float dot3(const F3& a, const F3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline F3 cross3(const F3& a, const F3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline F3 sub3(const F3& a, const F3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline float length3(const F3& v) { return std::sqrt(dot3(v, v)); }
// v / |v|; zero when the reciprocal of the length is not a finite positive number.
inline F3 unit_or_zero(const F3& v) {
    const float r = 1.0f / length3(v);
    if (!(std::isfinite(r) && r > 0.0f)) return {};
    return {v[0] * r, v[1] * r, v[2] * r};
}

// Whether p lies in the box (lower then upper corner), its faces included;
// a coordinate that is not a number lies outside.
inline bool inside_box(const F3& p, const std::array<F3, 2>& box) {
    for (std::size_t i = 0; i < 3; ++i)
        if (!(p[i] >= box[0][i] && p[i] <= box[1][i])) return false;
    return true;
}

// A packed value in [-1, 1] spread over its axis' bounds.
inline float unpack_in_bounds(float c, float min, float max) { return (c + 1.0f) * (max - min) * 0.5f + min; }

}  // namespace zemt::bake::halo2
