#include "zemt-bake/q3/patch.hpp"

#include <cmath>
#include <limits>

namespace zemt::bake::q3 {

namespace {

// (level + 1)^2 when it fits the index type, else nothing.
bool grid_size(std::uint64_t level, std::uint64_t max, std::uint64_t& out) {
    if (level >= std::numeric_limits<std::uint32_t>::max()) return false;
    const std::uint64_t n = level + 1;
    if (n > max / n) return false;
    out = n * n;
    return true;
}

}  // namespace

BspVertex blend_patch_vertices(const BspVertex& p0, const BspVertex& p1, const BspVertex& p2, float t) {
    const float s = 1.0f - t;
    const float w0 = s * s;
    const float w1 = 2.0f * t * s;
    const float w2 = t * t;
    auto mix = [&](float a, float b, float c) { return w0 * a + w1 * b + w2 * c; };
    BspVertex v;
    for (int k = 0; k < 3; ++k) v.position[k] = mix(p0.position[k], p1.position[k], p2.position[k]);
    for (int k = 0; k < 2; ++k) v.tex_coord[k] = mix(p0.tex_coord[k], p1.tex_coord[k], p2.tex_coord[k]);
    for (int k = 0; k < 2; ++k)
        v.lightmap_coord[k] = mix(p0.lightmap_coord[k], p1.lightmap_coord[k], p2.lightmap_coord[k]);
    for (int k = 0; k < 3; ++k) v.normal[k] = mix(p0.normal[k], p1.normal[k], p2.normal[k]);
    const float len = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
    if (len > 1e-6f)
        for (auto& c : v.normal) c /= len;
    for (int k = 0; k < 4; ++k) {
        float c = mix(p0.color[k], p1.color[k], p2.color[k]);
        if (!(c > 0.0f)) c = 0.0f;  // NaN too
        if (c > 255.0f) c = 255.0f;
        v.color[k] = static_cast<std::uint8_t>(c);
    }
    return v;
}

PatchBlock tessellate_patch_block(std::span<const BspVertex> control, std::int32_t width, std::uint64_t row,
                                  std::uint64_t column, unsigned level) {
    PatchBlock block;
    block.level = level;
    std::uint64_t count = 0;
    if (level == 0 || width <= 0 || !grid_size(level, std::numeric_limits<std::size_t>::max() / sizeof(BspVertex), count))
        return block;
    const auto w = static_cast<std::uint64_t>(width);
    // The last control point is (row + 2) * width + column + 2, in 64 bits.
    if (row > std::numeric_limits<std::uint32_t>::max() || column > std::numeric_limits<std::uint32_t>::max() ||
        (row + 2) * w + column + 2 >= control.size())
        return block;
    auto cp = [&](std::uint64_t i, std::uint64_t j) -> const BspVertex& {
        return control[static_cast<std::size_t>((row + i) * w + column + j)];
    };
    block.vertices.reserve(static_cast<std::size_t>(count));
    const float steps = static_cast<float>(level);
    for (std::uint64_t a = 0; a <= level; ++a) {
        const float v = static_cast<float>(a) / steps;
        for (std::uint64_t b = 0; b <= level; ++b) {
            const float u = static_cast<float>(b) / steps;
            BspVertex q[3];
            for (int i = 0; i < 3; ++i) q[i] = blend_patch_vertices(cp(i, 0), cp(i, 1), cp(i, 2), u);
            block.vertices.push_back(blend_patch_vertices(q[0], q[1], q[2], v));
        }
    }
    return block;
}

std::vector<PatchBlock> tessellate_patch(std::span<const BspVertex> control, std::int32_t width, std::int32_t height,
                                         unsigned level) {
    std::vector<PatchBlock> blocks;
    if (level == 0 || width <= 2 || height <= 2 || width % 2 == 0 || height % 2 == 0) return blocks;
    // width x height in 64 bits: two i32 sides cannot wrap it.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > control.size()) return blocks;
    for (std::int64_t r = 0; r + 2 < height; r += 2)
        for (std::int64_t c = 0; c + 2 < width; c += 2)
            blocks.push_back(tessellate_patch_block(control, width, static_cast<std::uint64_t>(r),
                                                    static_cast<std::uint64_t>(c), level));
    return blocks;
}

std::vector<std::uint32_t> patch_grid_indices(std::uint64_t level) {
    std::vector<std::uint32_t> out;
    std::uint64_t count = 0;
    if (level == 0 || !grid_size(level, std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1, count))
        return out;
    const std::uint64_t s = level + 1;
    out.reserve(static_cast<std::size_t>(6 * level * level));
    for (std::uint64_t a = 0; a < level; ++a)
        for (std::uint64_t b = 0; b < level; ++b) {
            const auto g = static_cast<std::uint32_t>(a * s + b);
            const auto f = static_cast<std::uint32_t>(g + s);
            out.insert(out.end(), {g, f, g + 1, g + 1, f, f + 1});
        }
    return out;
}

std::vector<PatchQuad> patch_grid_quads(std::uint64_t level) {
    std::vector<PatchQuad> out;
    std::uint64_t count = 0;
    if (level == 0 || !grid_size(level, std::numeric_limits<std::size_t>::max() / sizeof(PatchQuad), count)) return out;
    const std::uint64_t s = level + 1;
    out.reserve(static_cast<std::size_t>(level * level));
    for (std::uint64_t a = 0; a < level; ++a)
        for (std::uint64_t b = 0; b < level; ++b) {
            const std::uint64_t g = a * s + b;
            const std::uint64_t f = g + s;
            out.push_back({g, g + 1, f + 1, f});
        }
    return out;
}

}  // namespace zemt::bake::q3
