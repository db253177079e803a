#pragma once
// Model collision triangles as the IW games store them, for the collision
// cases of every IW game's tests and benchmarks: the plane form of a
// triangle list, and a box's twelve outward triangles.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace iwtest {

using Point = std::array<float, 3>;

// Collision triangles as the game stores them: the triangle's plane, then
// the two planes whose values run 0 to 1 along its edges.
inline std::vector<std::uint8_t> plane_form(const std::vector<std::array<Point, 3>>& triangles) {
    std::vector<std::uint8_t> out;
    auto sub = [](Point a, Point b) { return Point{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto cross = [](Point a, Point b) {
        return Point{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto dot = [](Point a, Point b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    for (const auto& [p0, p1, p2] : triangles) {
        const Point e1 = sub(p1, p0), e2 = sub(p2, p0);
        Point n = cross(e1, e2);
        const float l = std::sqrt(dot(n, n));
        n = {n[0] / l, n[1] / l, n[2] / l};
        Point sv = cross(e2, n), tv = cross(n, e1);
        const float ks = dot(e1, sv), kt = dot(e2, tv);
        sv = {sv[0] / ks, sv[1] / ks, sv[2] / ks};
        tv = {tv[0] / kt, tv[1] / kt, tv[2] / kt};
        const float rec[12] = {n[0], n[1], n[2], dot(n, p0), sv[0], sv[1], sv[2], dot(sv, p0), tv[0], tv[1], tv[2], dot(tv, p0)};
        const std::size_t at = out.size();
        out.resize(at + 48);
        std::memcpy(out.data() + at, rec, 48);
    }
    return out;
}

// The twelve outward triangles of a box.
inline std::vector<std::array<Point, 3>> box_triangles(Point lo, Point hi) {
    std::vector<std::array<Point, 3>> out;
    auto corner = [&](int i) { return Point{i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]}; };
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        out.push_back({corner(q[0]), corner(q[1]), corner(q[2])});
        out.push_back({corner(q[0]), corner(q[2]), corner(q[3])});
    }
    return out;
}

}  // namespace iwtest
