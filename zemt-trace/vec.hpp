#pragma once
// Vector arithmetic on the level's Vec3 for the tracer. Everything is f32, as
// the stored data is; no fast-math anywhere, so results are reproducible.

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/saturating.hpp"
#include "zemt/level/types.hpp"

namespace zemt::trace {

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }

inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length_sq(Vec3 a) { return dot(a, a); }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 vmin(Vec3 a, Vec3 b) { return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)}; }
inline Vec3 vmax(Vec3 a, Vec3 b) { return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}; }
inline Vec3 vabs(Vec3 a) { return {std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)}; }
inline Vec3 splat(float s) { return {s, s, s}; }
inline Vec3 mul(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline Vec3 div(Vec3 a, Vec3 b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }

inline float axis(Vec3 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
inline float& axis_ref(Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// Whether the boxes alo..ahi and blo..bhi overlap (bounds included).
inline bool boxes_overlap(Vec3 alo, Vec3 ahi, Vec3 blo, Vec3 bhi) {
    return alo.x <= bhi.x && ahi.x >= blo.x && alo.y <= bhi.y && ahi.y >= blo.y && alo.z <= bhi.z &&
           ahi.z >= blo.z;
}

inline bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// v scaled to unit length; false (and v unchanged) when that fails or gives zero.
inline bool normalize(Vec3& v) {
    float len = length(v);
    float inv = 1.0f / len;
    if (!(std::isfinite(inv) && inv > 0.0f)) return false;
    Vec3 n = v * inv;
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return false;
    v = n;
    return true;
}

// floor(x) as a signed 32-bit integer: saturating, not-a-number gives 0.
inline std::int32_t floor_i32(float x) { return platform::saturating_cast<std::int32_t>(std::floor(x)); }

// x truncated toward zero as a signed 32-bit integer: saturating, not-a-number gives 0.
inline std::int32_t trunc_i32(float x) { return platform::saturating_cast<std::int32_t>(x); }

// x rounded to the nearest integer, halves away from zero, as a signed 32-bit
// integer: saturating, not-a-number gives 0.
inline std::int32_t round_i32(float x) { return platform::saturating_cast<std::int32_t>(std::round(x)); }

inline std::int32_t clamp_i32(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Rotation of v by the unit quaternion q.
inline Vec3 rotate(Quat q, Vec3 v) {
    Vec3 u{q.x, q.y, q.z};
    Vec3 t = cross(u, v) * 2.0f;
    return v + t * q.w + cross(u, t);
}
inline Quat conjugate(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }

}  // namespace zemt::trace
