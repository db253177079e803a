#include "zemt-bake/source/point_lighting.hpp"

#include <cmath>
#include <algorithm>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/ir/entities.hpp"

namespace zemt::bake::source {

namespace {

std::uint32_t grid_samples_along(float extent, float cell) {
    const std::uint32_t n = f32_to_u32_saturating(std::ceil(extent / cell));
    return std::clamp<std::uint32_t>(n, 1, 4096) + 1;
}

bool grid_has_ambient_data(const Vbsp& map) {
    if (!map.leaf_ambient_lighting.empty()) return true;
    if (!map.lighting_hdr.empty() && !map.leaf_ambient_lighting_hdr.empty()) return true;
    for (const BspLeaf& leaf : map.leafs)
        if (leaf.ambient) return true;
    return false;
}

// Whether the leaf holding `p` is solid; a broken tree counts as open.
bool leaf_is_solid_at(const Vbsp& map, const BspVec3& p) {
    std::int64_t n = 0;
    for (std::size_t steps = 0; steps < map.nodes.size(); ++steps) {
        if (n < 0 || static_cast<std::uint64_t>(n) >= map.nodes.size()) return false;
        const BspNode& node = map.nodes[static_cast<std::size_t>(n)];
        if (node.plane < 0 || static_cast<std::uint64_t>(node.plane) >= map.planes.size()) return false;
        const BspPlane& plane = map.planes[static_cast<std::size_t>(node.plane)];
        const float d = plane.normal[0] * p[0] + plane.normal[1] * p[1] + plane.normal[2] * p[2] - plane.dist;
        const std::int32_t child = d >= 0 ? node.children[0] : node.children[1];
        if (child < 0) {
            const std::int64_t leaf = -1 - static_cast<std::int64_t>(child);
            if (static_cast<std::uint64_t>(leaf) >= map.leafs.size()) return false;
            return (map.leafs[static_cast<std::size_t>(leaf)].contents & 1) != 0;
        }
        n = child;
    }
    return false;
}

}  // namespace

std::optional<IrLightGrid> build_source_light_grid(const Vbsp& map, const BspVec3& a, const BspVec3& b) {
    if (!grid_has_ambient_data(map)) return std::nullopt;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(a[k]) || !std::isfinite(b[k])) return std::nullopt;
    BspVec3 lo, hi;
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(a[k], b[k]);
        hi[k] = std::max(a[k], b[k]);
    }
    const float ex = hi[0] - lo[0], ey = hi[2] - lo[2], ez = hi[1] - lo[1];
    // Finite corners far apart can still overflow their extent.
    if (!std::isfinite(ex) || !std::isfinite(ey) || !std::isfinite(ez)) return std::nullopt;
    float cell = 64;
    std::uint64_t nx = 0, ny = 0, nz = 0;
    while (true) {
        nx = grid_samples_along(ex, cell);
        ny = grid_samples_along(ey, cell);
        nz = grid_samples_along(ez, cell);
        if (nx * ny * nz <= kLightGridMaxCells && ny * nz <= kLightGridMaxCrossSection) break;
        cell *= 2;
    }
    const std::size_t cells = static_cast<std::size_t>(nx * ny * nz);
    IrLightGrid grid;
    for (auto& face : grid.faces) face.assign(cells, Vec3f{0, 0, 0});
    std::vector<std::uint8_t> filled(cells, 0);
    // Grid faces +X, -X, +Y, -Y, +Z, -Z take Source +x, -x, +z, -z, -y, +y.
    constexpr int kFrom[6] = {0, 1, 4, 5, 3, 2};
    // Each cell's sample depends on its point alone: the rows (j, k) are
    // sampled on the pool, each writing only its own cells.
    platform::pool::for_each(static_cast<std::size_t>(ny * nz), [&](std::size_t row) {
        const std::uint64_t j = row % ny, k = row / ny;
        for (std::uint64_t i = 0, idx = row * nx; i < nx; ++i, ++idx) {
            const BspVec3 p = {lo[0] + static_cast<float>(i) * cell, hi[1] - static_cast<float>(k) * cell,
                               lo[2] + static_cast<float>(j) * cell};
            const auto cube = sample_leaf_ambient(map, p);
            if (!cube) continue;
            for (int f = 0; f < 6; ++f) grid.faces[f][idx] = (*cube)[kFrom[f]];
            filled[idx] = 1;
        }
    });
    // The fill starts from the sampled cells in index order.
    std::vector<std::uint32_t> queue;
    for (std::uint32_t idx = 0; idx < cells; ++idx)
        if (filled[idx]) queue.push_back(idx);
    if (queue.empty()) return std::nullopt;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint32_t idx = queue[head];
        if (queue.size() == cells) break;  // every cell sampled: nothing to fill
        const std::uint64_t i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
        auto visit = [&](bool inside, std::uint64_t n) {
            if (!inside || filled[n]) return;
            for (int f = 0; f < 6; ++f) grid.faces[f][n] = grid.faces[f][idx];
            filled[n] = 1;
            queue.push_back(static_cast<std::uint32_t>(n));
        };
        visit(i > 0, idx - 1);
        visit(i + 1 < nx, idx + 1);
        visit(j > 0, idx - nx);
        visit(j + 1 < ny, idx + nx);
        visit(k > 0, idx - nx * ny);
        visit(k + 1 < nz, idx + nx * ny);
    }
    grid.origin = {lo[0], lo[2], -hi[1]};
    grid.step = {cell, cell, cell};
    grid.dims = {static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny), static_cast<std::uint32_t>(nz)};
    grid.encoding = LightmapEncoding::LinearHdr;
    return grid;
}

PointLighting source_light_at_point(const Vbsp& map, const BspVec3& point, const std::optional<SunLight>& sun) {
    PointLighting out;
    out.ambient = sample_leaf_ambient(map, point);
    if (!out.ambient) out.ambient = sample_leaf_ambient(map, {point[0], point[1], point[2] + 16});
    if (!sun) return out;
    const BspVec3 start = {point[0], point[1], point[2] + 8};
    for (int step = 1; step <= 511; ++step) {
        const float d = 16.0f * static_cast<float>(step);
        const BspVec3 p = {start[0] + sun->direction[0] * d, start[1] + sun->direction[1] * d,
                           start[2] + sun->direction[2] * d};
        if (leaf_is_solid_at(map, p)) return out;
    }
    out.sun = sun;
    return out;
}

}  // namespace zemt::bake::source
