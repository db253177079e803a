#include "zemt-render/lines.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zemt::render {
namespace {

Vec3f line_cross(const Vec3f& a, const Vec3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float line_length(const Vec3f& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
Vec3f line_scaled(const Vec3f& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
Vec3f line_add(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3f line_sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

std::vector<OverlayVertex>& line_list(Overlay& o, bool on_top) { return on_top ? o.lines_top : o.lines; }

// Unit vector across `n` (of unit length): n x +Y, or n x +X when n is nearly vertical.
Vec3f across(const Vec3f& n) {
    const Vec3f reference = std::fabs(n[1]) >= 0.9f ? Vec3f{1, 0, 0} : Vec3f{0, 1, 0};
    const Vec3f c = line_cross(n, reference);
    return line_scaled(c, 1.0f / std::max(line_length(c), 1e-6f));
}

}  // namespace

void Overlay::clear() {
    lines.clear();
    lines_top.clear();
    tris.clear();
    tris_top.clear();
}

void push_segment(Overlay& o, bool on_top, const Vec3f& a, const Vec3f& b, const Rgba& color) {
    auto& list = line_list(o, on_top);
    list.push_back({a, color});
    list.push_back({b, color});
}

void push_triangle(Overlay& o, bool on_top, const Vec3f& a, const Vec3f& b, const Vec3f& c, const Rgba& color) {
    auto& list = on_top ? o.tris_top : o.tris;
    list.push_back({a, color});
    list.push_back({b, color});
    list.push_back({c, color});
}

EdgePoints box_edge_points(const Vec3f& a, const Vec3f& b) {
    EdgePoints e;
    const float ys[2] = {a[1], b[1]}, zs[2] = {a[2], b[2]}, xs[2] = {a[0], b[0]};
    for (int i = 0; i < 4; ++i) {
        const float y = ys[i & 1], z = zs[i >> 1];
        e[i] = {Vec3f{a[0], y, z}, Vec3f{b[0], y, z}};
    }
    for (int i = 0; i < 4; ++i) {
        const float x = xs[i & 1], z = zs[i >> 1];
        e[4 + i] = {Vec3f{x, a[1], z}, Vec3f{x, b[1], z}};
    }
    for (int i = 0; i < 4; ++i) {
        const float x = xs[i & 1], y = ys[i >> 1];
        e[8 + i] = {Vec3f{x, y, a[2]}, Vec3f{x, y, b[2]}};
    }
    return e;
}

void push_box_edges(Overlay& o, bool on_top, const Vec3f& min, const Vec3f& max, const Rgba& color) {
    for (const auto& [p, q] : box_edge_points(min, max)) push_segment(o, on_top, p, q, color);
}

void push_arrow(Overlay& o, bool on_top, const Vec3f& from, const Vec3f& to, const Rgba& color) {
    push_segment(o, on_top, from, to, color);
    const Vec3f ab = line_sub(to, from);
    const float len = line_length(ab);
    if (len < 0.001f) return;
    const Vec3f d = line_scaled(ab, 1.0f / len);
    const Vec3f p1 = across(d);
    const Vec3f p2 = line_cross(p1, d);
    const float h = std::min(0.2f * len, 16.0f);
    const Vec3f base = line_sub(to, line_scaled(d, h));
    const float w = h / 2;
    push_segment(o, on_top, to, line_add(base, line_scaled(p1, w)), color);
    push_segment(o, on_top, to, line_sub(base, line_scaled(p1, w)), color);
    push_segment(o, on_top, to, line_add(base, line_scaled(p2, w)), color);
    push_segment(o, on_top, to, line_sub(base, line_scaled(p2, w)), color);
}

void push_cross(Overlay& o, bool on_top, const Vec3f& c, float r, const Rgba& color) {
    for (int axis = 0; axis < 3; ++axis) {
        Vec3f a = c, b = c;
        a[axis] -= r;
        b[axis] += r;
        push_segment(o, on_top, a, b, color);
    }
}

void push_circle(Overlay& o, bool on_top, const Vec3f& c, const Vec3f& axis, float radius, const Rgba& color) {
    const Vec3f n = line_scaled(axis, 1.0f / std::max(line_length(axis), 1e-6f));
    const Vec3f u = across(n);
    const Vec3f v = line_cross(n, u);
    auto point = [&](int j) {
        const float theta = float(j) * (1.0f / 32.0f) * 2.0f * std::numbers::pi_v<float>;
        return line_add(c, line_scaled(line_add(line_scaled(u, std::cos(theta)), line_scaled(v, std::sin(theta))),
                                       radius));
    };
    for (int j = 0; j < 32; ++j) push_segment(o, on_top, point(j), point(j + 1), color);
}

}  // namespace zemt::render
