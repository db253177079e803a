#include "zemt-bake/source/displacements.hpp"

#include <cmath>
#include <cstring>

namespace zemt::bake::source {

namespace {

DispPoint disp_sub(const DispPoint& a, const DispPoint& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
DispPoint disp_cross(const DispPoint& a, const DispPoint& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
DispPoint disp_lerp(const DispPoint& a, const DispPoint& b, float t) {
    return {a[0] * (1 - t) + b[0] * t, a[1] * (1 - t) + b[1] * t, a[2] * (1 - t) + b[2] * t};
}
// Unit length, or zero when the reciprocal length is not a finite positive number.
DispPoint disp_normalised(const DispPoint& v) {
    const float inv = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!std::isfinite(inv) || !(inv > 0)) return {0, 0, 0};
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

// The IEEE total order of two floats: a < b.
bool disp_total_less(float a, float b) {
    auto key = [](float f) {
        std::int32_t i;
        std::memcpy(&i, &f, 4);
        return i < 0 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(i) ^ 0x7FFFFFFFu) : i;
    };
    return key(a) < key(b);
}

}  // namespace

std::optional<std::array<DispPoint, 4>> orient_disp_corners(std::span<const DispPoint> points, const DispPoint& start) {
    if (points.size() != 4) return std::nullopt;
    std::size_t best = 0;
    float best_d = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const DispPoint d = disp_sub(points[i], start);
        const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (i == 0 || disp_total_less(d2, best_d)) {
            best = i;
            best_d = d2;
        }
    }
    std::array<DispPoint, 4> out;
    for (std::size_t i = 0; i < 4; ++i) out[i] = points[(best + i) % 4];
    return out;
}

std::vector<std::array<std::uint32_t, 3>> disp_triangles(std::uint32_t size) {
    std::vector<std::array<std::uint32_t, 3>> out;
    if (size < 2) return out;
    out.reserve(2 * std::size_t{size - 1} * (size - 1));
    for (std::uint32_t r = 0; r + 1 < size; ++r)
        for (std::uint32_t c = 0; c + 1 < size; ++c) {
            const std::uint32_t a = r * size + c, b = a + 1, cc = a + size, d = cc + 1;
            if ((r + c) % 2 == 0) {
                out.push_back({a, d, cc});
                out.push_back({a, b, d});
            } else {
                out.push_back({a, b, cc});
                out.push_back({b, d, cc});
            }
        }
    return out;
}

std::optional<DisplacementSurface> build_source_displacements(const std::array<DispPoint, 4>& c,
                                                              const BspDispInfo& info,
                                                              std::span<const BspDispVert> verts) {
    if (info.power < 2 || info.power > 4) return std::nullopt;
    const std::uint32_t steps = 1u << info.power;
    const std::uint32_t size = steps + 1;
    const std::uint64_t first = info.first_vert < 0 ? 0 : static_cast<std::uint64_t>(info.first_vert);
    const std::uint64_t count = std::uint64_t{size} * size;
    if (verts.size() < first || verts.size() - first < count) return std::nullopt;
    DisplacementSurface s;
    s.size = size;
    s.flat.reserve(count);
    s.displaced.reserve(count);
    s.alphas.reserve(count);
    for (std::uint32_t r = 0; r < size; ++r) {
        const float t = static_cast<float>(r) / static_cast<float>(steps);
        const DispPoint left = disp_lerp(c[0], c[1], t), right = disp_lerp(c[3], c[2], t);
        for (std::uint32_t col = 0; col < size; ++col) {
            const float u = static_cast<float>(col) / static_cast<float>(steps);
            const DispPoint flat = disp_lerp(left, right, u);
            const BspDispVert& v = verts[static_cast<std::size_t>(first + std::uint64_t{r} * size + col)];
            s.flat.push_back(flat);
            s.displaced.push_back({flat[0] + v.vec[0] * v.dist, flat[1] + v.vec[1] * v.dist, flat[2] + v.vec[2] * v.dist});
            s.alphas.push_back(v.alpha);
        }
    }
    std::vector<DispPoint> sums(count, DispPoint{0, 0, 0});
    for (const auto& tri : disp_triangles(size)) {
        const DispPoint& p = s.displaced[tri[0]];
        const DispPoint n = disp_cross(disp_sub(s.displaced[tri[1]], p), disp_sub(s.displaced[tri[2]], p));
        for (std::uint32_t i : tri)
            for (int k = 0; k < 3; ++k) sums[i][k] += n[k];
    }
    const DispPoint base = disp_normalised(disp_cross(disp_sub(c[3], c[0]), disp_sub(c[1], c[0])));
    s.normals.reserve(count);
    for (const DispPoint& sum : sums) {
        const DispPoint n = disp_normalised(sum);
        s.normals.push_back(n == DispPoint{0, 0, 0} ? base : n);
    }
    return s;
}

std::vector<std::uint32_t> disp_indices(const DisplacementSurface& surface) {
    std::vector<std::uint32_t> out;
    const auto tris = disp_triangles(surface.size);
    out.reserve(tris.size() * 3);
    for (const auto& t : tris) {
        out.push_back(t[0]);
        out.push_back(t[2]);
        out.push_back(t[1]);
    }
    return out;
}

}  // namespace zemt::bake::source
