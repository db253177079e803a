#pragma once
// Small value types shared by the level records: points, rotations, boxes and
// planes in level coordinates (level units, Y up).

#include <cstdint>

namespace zemt {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Vec2&) const = default;
};

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    bool operator==(const Vec3&) const = default;
};

// A rotation quaternion; the default is the identity.
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
    bool operator==(const Quat&) const = default;
};

// An axis-aligned box: lo is the minimum corner, hi the maximum.
struct Aabb {
    Vec3 lo;
    Vec3 hi;
    bool operator==(const Aabb&) const = default;
};

// A half-space: the solid side holds the points p with dot(normal, p) - distance <= 0.
struct Plane {
    Vec3 normal;
    float distance = 0.0f;
    bool operator==(const Plane&) const = default;
};

static_assert(sizeof(Vec2) == 8);
static_assert(sizeof(Vec3) == 12);
static_assert(sizeof(Quat) == 16);
static_assert(sizeof(Aabb) == 24);
static_assert(sizeof(Plane) == 16);

}  // namespace zemt
