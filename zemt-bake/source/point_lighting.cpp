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

constexpr std::uint32_t kNoLeaf = 0xFFFFFFFFu;

// The leaf of every grid point, as `bsp_point_leaf` finds it, or kNoLeaf.
// Points are walked down the tree together in index boxes: a box goes whole to
// the child on whose side all its points lie and is halved where its points
// part. The sign of a node's expression, evaluated as the single walk does,
// is monotone along each grid axis (each step of the expression rounds
// monotonically, and a finite normal with finite points never makes a NaN
// product), so the box's two extreme corners for that normal decide for all
// of its points; a box the corners cannot decide (a normal or a point not
// finite) is halved down to single points. A box's points share its path, so
// the step count that stops a looping walk is the box's. Work, in planes
// tested, stops at the budget (kLightGridMaxPlaneTests unless `work` sets
// one); the points left unwalked get no leaf, and the fill gives them their
// neighbours' light.
template <class PointAt>
std::vector<std::uint32_t> grid_cell_leaves(const Vbsp& map, std::array<std::uint64_t, 3> n, const PointAt& point_at,
                                            LightGridWork* work) {
    std::vector<std::uint32_t> leaf_of(static_cast<std::size_t>(n[0] * n[1] * n[2]), kNoLeaf);
    struct Box {
        std::int64_t node;
        std::uint64_t steps;
        std::array<std::uint64_t, 3> from, to;  // i, j, k; half-open
    };
    std::vector<Box> stack{{0, 0, {0, 0, 0}, n}};
    std::uint64_t tests = 0;
    const std::uint64_t budget = work ? work->max_plane_tests : kLightGridMaxPlaneTests;
    const auto set_leaf = [&](const Box& b, std::uint32_t leaf) {
        for (std::uint64_t k = b.from[2]; k < b.to[2]; ++k)
            for (std::uint64_t j = b.from[1]; j < b.to[1]; ++j)
                for (std::uint64_t i = b.from[0]; i < b.to[0]; ++i) leaf_of[i + n[0] * (j + n[1] * k)] = leaf;
    };
    while (!stack.empty()) {
        Box b = stack.back();
        stack.pop_back();
        if (b.node < 0) {
            const std::uint64_t l = static_cast<std::uint64_t>(-1 - b.node);
            if (l < map.leafs.size()) set_leaf(b, static_cast<std::uint32_t>(l));
            continue;
        }
        if (static_cast<std::uint64_t>(b.node) >= map.nodes.size()) continue;
        const BspNode& node = map.nodes[static_cast<std::size_t>(b.node)];
        const std::size_t p = node.plane < 0 ? 0 : static_cast<std::size_t>(node.plane);
        if (p >= map.planes.size()) continue;
        const BspPlane& plane = map.planes[p];
        if (tests >= budget) {
            stack.push_back(b);
            break;
        }
        ++tests;
        if (node.children[0] == node.children[1]) {
            b.node = node.children[0];  // both sides lead on alike
            if (++b.steps <= map.nodes.size()) stack.push_back(b);
            continue;
        }
        const std::array<std::uint64_t, 3> last = {b.to[0] - 1, b.to[1] - 1, b.to[2] - 1};
        const auto front_at = [&](const std::array<std::uint64_t, 3>& at) {
            return bsp_plane_front(plane, point_at(at[0], at[1], at[2]));
        };
        // Grid axes i, j, k run along Source x, z and -y.
        constexpr int kSourceAxis[3] = {0, 2, 1};
        const bool normal_finite =
            std::isfinite(plane.normal[0]) && std::isfinite(plane.normal[1]) && std::isfinite(plane.normal[2]);
        int side = -1;  // 0 front, 1 back, -1 undecided
        if (b.from == last) {
            side = front_at(b.from) ? 0 : 1;
        } else if (normal_finite) {
            // The corners where each term of the expression is least and greatest.
            std::array<std::uint64_t, 3> low{}, high{};
            for (int a = 0; a < 3; ++a) {
                const bool grows = (plane.normal[kSourceAxis[a]] >= 0) != (a == 2);
                low[a] = grows ? b.from[a] : last[a];
                high[a] = grows ? last[a] : b.from[a];
            }
            const BspVec3 pl = point_at(low[0], low[1], low[2]), ph = point_at(high[0], high[1], high[2]);
            bool finite = true;
            for (int a = 0; a < 3; ++a) finite = finite && std::isfinite(pl[a]) && std::isfinite(ph[a]);
            if (finite) {
                if (bsp_plane_front(plane, pl)) {
                    side = 0;
                } else if (!bsp_plane_front(plane, ph)) {
                    side = 1;
                } else {
                    // A plane across one grid axis: the side changes once along
                    // it, found by halving, and the box parts there.
                    int across = -1, zero = 0;
                    for (int a = 0; a < 3; ++a) {
                        if (plane.normal[kSourceAxis[a]] == 0) ++zero;
                        else across = a;
                    }
                    if (zero == 2) {
                        std::uint64_t first = b.from[across], end = b.to[across];  // the side of `first` holds below
                        std::array<std::uint64_t, 3> at = b.from;
                        const bool first_front = front_at(at);
                        while (end - first > 1 && tests < budget) {
                            const std::uint64_t mid = first + (end - first) / 2;
                            at[across] = mid;
                            ++tests;
                            if (front_at(at) == first_front) first = mid;
                            else end = mid;
                        }
                        if (end - first == 1) {
                            Box second = b;
                            b.to[across] = end;
                            second.from[across] = end;
                            b.node = node.children[first_front ? 0 : 1];
                            second.node = node.children[first_front ? 1 : 0];
                            if (++b.steps <= map.nodes.size()) {
                                ++second.steps;
                                stack.push_back(second);
                                stack.push_back(b);
                            }
                            continue;
                        }
                    }
                }
            }
        }
        if (side < 0) {
            // Halved across the axis along which the plane's expression changes most.
            int axis = -1;
            float most = -1;
            for (int a = 0; a < 3; ++a) {
                if (b.to[a] - b.from[a] < 2) continue;
                const float extent = static_cast<float>(b.to[a] - b.from[a]);
                const float weight = normal_finite ? std::fabs(plane.normal[kSourceAxis[a]]) * extent : extent;
                if (weight > most) {
                    most = weight;
                    axis = a;
                }
            }
            Box second = b;
            const std::uint64_t mid = b.from[axis] + (b.to[axis] - b.from[axis]) / 2;
            b.to[axis] = mid;
            second.from[axis] = mid;
            stack.push_back(second);
            stack.push_back(b);
            continue;
        }
        b.node = node.children[static_cast<std::size_t>(side)];
        if (++b.steps > map.nodes.size()) continue;
        stack.push_back(b);
    }
    std::uint64_t left = 0;
    for (const Box& b : stack) {
        if (b.node < 0 && static_cast<std::uint64_t>(-1 - b.node) < map.leafs.size())
            set_leaf(b, static_cast<std::uint32_t>(-1 - b.node));
        else
            left += (b.to[0] - b.from[0]) * (b.to[1] - b.from[1]) * (b.to[2] - b.from[2]);
    }
    if (work) {
        work->plane_tests = tests;
        work->cells_left = left;
    }
    return leaf_of;
}

}  // namespace

std::optional<IrLightGrid> build_source_light_grid(const Vbsp& map, const BspVec3& a, const BspVec3& b,
                                                   LightGridWork* work) {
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
    const auto point_at = [&](std::uint64_t i, std::uint64_t j, std::uint64_t k) -> BspVec3 {
        return {lo[0] + static_cast<float>(i) * cell, hi[1] - static_cast<float>(k) * cell,
                lo[2] + static_cast<float>(j) * cell};
    };
    const std::vector<std::uint32_t> leaf_of = grid_cell_leaves(map, {nx, ny, nz}, point_at, work);
    // Grid faces +X, -X, +Y, -Y, +Z, -Z take Source +x, -x, +z, -z, -y, +y.
    constexpr int kFrom[6] = {0, 1, 4, 5, 3, 2};
    // Each cell's sample depends on its point and leaf alone: the rows (j, k)
    // are sampled on the pool, each writing only its own cells.
    platform::pool::for_each(static_cast<std::size_t>(ny * nz), [&](std::size_t row) {
        const std::uint64_t j = row % ny, k = row / ny;
        for (std::uint64_t i = 0, idx = row * nx; i < nx; ++i, ++idx) {
            if (leaf_of[idx] == kNoLeaf) continue;
            const auto cube = leaf_ambient_at(map, leaf_of[idx], point_at(i, j, k));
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
