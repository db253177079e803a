#pragma once
// A draw batch of quads for the diagnostics tests: each quad a, b, c, d as
// the two triangles a b c and a c d, its bounds taken from its vertices, each
// vertex made by the caller from its position (in the quads' order).

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "zemt/level/level.hpp"

namespace zemt::diag::diagtest {

template <typename MakeVertex>
std::uint32_t add_quad_batch(Level& l, const std::vector<std::array<Vec3, 4>>& quads, std::uint32_t material,
                             MakeVertex&& make_vertex) {
    Geometry& g = l.geometry;
    Batch b;
    b.material = material;
    b.first_index = static_cast<std::uint32_t>(g.indices.size());
    constexpr float big = 1e30f;
    b.bounds = {{big, big, big}, {-big, -big, -big}};
    for (const auto& q : quads) {
        const auto base = static_cast<std::uint32_t>(g.vertices.size());
        for (const Vec3& p : q) {
            g.vertices.push_back(make_vertex(p));
            b.bounds.lo = {std::min(b.bounds.lo.x, p.x), std::min(b.bounds.lo.y, p.y), std::min(b.bounds.lo.z, p.z)};
            b.bounds.hi = {std::max(b.bounds.hi.x, p.x), std::max(b.bounds.hi.y, p.y), std::max(b.bounds.hi.z, p.z)};
        }
        for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) g.indices.push_back(base + k);
    }
    b.index_count = static_cast<std::uint32_t>(g.indices.size()) - b.first_index;
    g.batches.push_back(b);
    return static_cast<std::uint32_t>(g.batches.size() - 1);
}

}  // namespace zemt::diag::diagtest
