#include "zemt-bake/source/ropes.hpp"

#include <algorithm>
#include <cmath>

namespace zemt::bake::source {

namespace {

Vec3f operator+(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3f operator-(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f operator*(const Vec3f& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float rope_dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f rope_cross(const Vec3f& a, const Vec3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// `v` over its length, or zero when the reciprocal is not a positive finite number.
Vec3f rope_unit_or_zero(const Vec3f& v) {
    const float inv = 1.0f / std::sqrt(rope_dot(v, v));
    return std::isfinite(inv) && inv > 0.0f ? v * inv : Vec3f{0, 0, 0};
}

}  // namespace

std::vector<Vec3f> rope_sag_points(const Vec3f& a, const Vec3f& b, float slack, std::uint32_t segments,
                                   const Vec3f& sag) {
    const std::uint32_t n = std::max<std::uint32_t>(segments, 1);
    const Vec3f d = b - a;
    const float span2 = rope_dot(d, d);
    float h = 0;
    if (slack > 0.0f && span2 > 0.0f) h = 4.0f * std::sqrt(3.0f * std::sqrt(span2) * slack / 8.0f);
    std::vector<Vec3f> out;
    out.reserve(std::size_t{n} + 1);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        out.push_back(a * (1.0f - t) + b * t + sag * (h * t * (1.0f - t)));
    }
    out.push_back(a * 0.0f + b * 1.0f + sag * 0.0f);
    return out;
}

RopeMesh rope_tube_mesh(std::span<const Vec3f> points, float radius, std::uint32_t side_count, float texture_length) {
    RopeMesh mesh;
    const std::uint64_t sides = std::max<std::uint32_t>(side_count, 3);
    const std::uint64_t count = points.size();
    if (count < 2 || !(radius > 0.0f)) return mesh;
    // Every index must fit the 32-bit index list.
    const std::uint64_t ring = sides + 1;
    if (ring > UINT32_MAX / count) return mesh;
    const float tex = texture_length > 0.001f ? texture_length : 0.001f;
    const std::size_t vertices = static_cast<std::size_t>(ring * count);
    mesh.positions.reserve(vertices);
    mesh.normals.reserve(vertices);
    mesh.uvs.reserve(vertices);
    mesh.indices.reserve(static_cast<std::size_t>((count - 1) * sides * 6));

    float run = 0;
    Vec3f prev_normal{0, 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            const Vec3f step = points[i] - points[i - 1];
            run += std::sqrt(rope_dot(step, step));
        }
        const Vec3f t = rope_unit_or_zero(points[std::min<std::size_t>(i + 1, count - 1)] - points[i == 0 ? 0 : i - 1]);
        Vec3f n{0, 0, 0};
        bool have = false;
        if (i > 0) {
            n = prev_normal - t * rope_dot(prev_normal, t);
            have = rope_dot(n, n) > 1e-8f;
        }
        if (!have) {
            const float sign = std::signbit(t[2]) ? -1.0f : 1.0f;
            const float a = -1.0f / (sign + t[2]);
            n = {t[0] * t[1] * a, sign + t[1] * t[1] * a, -t[1]};
        }
        n = rope_unit_or_zero(n);
        prev_normal = n;
        const Vec3f bn = rope_cross(t, n);
        for (std::uint64_t k = 0; k <= sides; ++k) {
            const float u = static_cast<float>(k) / static_cast<float>(sides);
            const float theta = u * 6.2831855f;
            const Vec3f dir = n * std::cos(theta) + bn * std::sin(theta);
            mesh.positions.push_back(points[i] + dir * radius);
            mesh.normals.push_back(dir);
            mesh.uvs.push_back({u, run / tex});
        }
    }
    for (std::uint64_t i = 0; i + 1 < count; ++i) {
        for (std::uint64_t j = 0; j < sides; ++j) {
            const auto a0 = static_cast<std::uint32_t>(j + i * ring);
            const auto a1 = static_cast<std::uint32_t>(a0 + ring);
            mesh.indices.insert(mesh.indices.end(), {a0, a1, a0 + 1, a0 + 1, a1, a1 + 1});
        }
    }
    return mesh;
}

}  // namespace zemt::bake::source
