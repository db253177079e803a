#include "zemt-bake/source/bsp_query.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace zemt::bake::source {

std::vector<BspVec3> vbsp_face_points(const Vbsp& map, const BspFace& face) {
    std::vector<BspVec3> out;
    if (face.edge_count < 1 || face.first_edge < 0) return out;
    out.reserve(static_cast<std::size_t>(face.edge_count));
    for (std::int64_t i = 0; i < face.edge_count; ++i) {
        const std::int64_t k = std::int64_t{face.first_edge} + i;
        if (static_cast<std::uint64_t>(k) >= map.surfedges.size()) break;
        const std::int32_t s = map.surfedges[static_cast<std::size_t>(k)];
        const std::uint64_t e = s < 0 ? static_cast<std::uint64_t>(-std::int64_t{s}) : static_cast<std::uint64_t>(s);
        if (e >= map.edges.size()) break;
        const auto& edge = map.edges[static_cast<std::size_t>(e)];
        const std::size_t v = s < 0 ? edge[1] : edge[0];
        if (v >= map.vertexes.size()) break;
        out.push_back(map.vertexes[v]);
    }
    return out;
}

std::vector<std::uint32_t> model_brush_indices(const Vbsp& map, const BspModel& model) {
    std::vector<bool> seen(map.brushes.size(), false);
    std::vector<std::uint32_t> out;
    std::vector<std::int32_t> stack{model.head_node};
    const std::size_t limit = map.nodes.size() + map.leafs.size() + 1;
    for (std::size_t step = 0; step < limit && !stack.empty(); ++step) {
        const std::int32_t t = stack.back();
        if (t < 0) {
            const std::int64_t l = -1 - std::int64_t{t};
            if (static_cast<std::uint64_t>(l) < map.leafs.size()) {
                const BspLeaf& leaf = map.leafs[static_cast<std::size_t>(l)];
                const std::size_t first = leaf.first_leaf_brush;
                const std::size_t end = std::min(map.leaf_brushes.size(), first + leaf.leaf_brush_count);
                for (std::size_t i = first; i < end; ++i) {
                    const std::uint16_t b = map.leaf_brushes[i];
                    if (b < map.brushes.size() && !seen[b]) {
                        seen[b] = true;
                        out.push_back(b);
                    }
                }
            }
            stack.pop_back();
        } else if (static_cast<std::size_t>(t) < map.nodes.size()) {
            const BspNode& node = map.nodes[static_cast<std::size_t>(t)];
            stack.back() = node.children[0];
            stack.push_back(node.children[1]);
        } else {
            stack.pop_back();
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

BspVec3 decode_rgbe(const Rgbe& c) {
    return {std::ldexp(static_cast<float>(c.r), c.exponent), std::ldexp(static_cast<float>(c.g), c.exponent),
            std::ldexp(static_cast<float>(c.b), c.exponent)};
}

namespace {

AmbientColours decode_cube(const AmbientCube& cube) {
    AmbientColours out{};
    for (std::size_t d = 0; d < 6; ++d) out[d] = decode_rgbe(cube[d]);
    return out;
}

std::optional<AmbientColours> weighted(const BspLeaf& leaf, std::span<const LeafAmbientSample> samples,
                                       const BspVec3& point) {
    AmbientColours sum{};
    float total = 0;
    for (const LeafAmbientSample& s : samples) {
        float d2 = 0;
        for (std::size_t a = 0; a < 3; ++a) {
            const float lo = leaf.mins[a], hi = leaf.maxs[a];
            const float at = lo + static_cast<float>(s.pos[a]) / 255.0f * (hi - lo);
            const float d = point[a] - at;
            d2 += d * d;
        }
        const float w = 1.0f / (d2 + 1.0f);
        for (std::size_t d = 0; d < 6; ++d) {
            const BspVec3 c = decode_rgbe(s.cube[d]);
            for (std::size_t ch = 0; ch < 3; ++ch) sum[d][ch] += c[ch] * w;
        }
        total += w;
    }
    if (total <= 0) return std::nullopt;
    for (auto& dir : sum)
        for (float& ch : dir) ch /= total;
    return sum;
}

}  // namespace

std::optional<std::uint32_t> bsp_point_leaf(const Vbsp& map, const BspVec3& point) {
    std::int64_t n = 0;
    std::size_t visits = 0;
    while (n >= 0) {
        if (static_cast<std::uint64_t>(n) >= map.nodes.size()) return std::nullopt;
        const BspNode& node = map.nodes[static_cast<std::size_t>(n)];
        const std::size_t p = node.plane < 0 ? 0 : static_cast<std::size_t>(node.plane);
        if (p >= map.planes.size()) return std::nullopt;
        n = bsp_plane_front(map.planes[p], point) ? node.children[0] : node.children[1];
        if (++visits > map.nodes.size()) return std::nullopt;
    }
    const std::uint64_t l = static_cast<std::uint64_t>(-1 - n);
    if (l >= map.leafs.size()) return std::nullopt;
    return static_cast<std::uint32_t>(l);
}

std::optional<AmbientColours> sample_leaf_ambient(const Vbsp& map, const BspVec3& point) {
    const auto leaf = bsp_point_leaf(map, point);
    if (!leaf) return std::nullopt;
    return leaf_ambient_at(map, *leaf, point);
}

std::optional<AmbientColours> leaf_ambient_at(const Vbsp& map, std::uint32_t leaf, const BspVec3& point) {
    const std::size_t l = leaf;
    const bool hdr = !map.lighting_hdr.empty();
    const auto& index = hdr && !map.leaf_ambient_index_hdr.empty() ? map.leaf_ambient_index_hdr : map.leaf_ambient_index;
    const auto& samples =
        hdr && !map.leaf_ambient_lighting_hdr.empty() ? map.leaf_ambient_lighting_hdr : map.leaf_ambient_lighting;

    if (index.empty() && samples.size() == map.leafs.size())
        return weighted(map.leafs[l], std::span(samples).subspan(l, 1), point);

    if (l < index.size()) {
        std::size_t s = l;
        std::size_t c = index[l].sample_count, f = index[l].first_sample;
        if (c == 0 && f != 0) {
            if (f < index.size()) {
                s = f;
                c = index[f].sample_count;
                f = index[f].first_sample;
            } else {
                c = 0;
            }
        }
        if (c != 0 && f + c <= samples.size()) {
            if (s >= map.leafs.size()) return std::nullopt;
            return weighted(map.leafs[s], std::span(samples).subspan(f, c), point);
        }
    }
    if (const auto& own = map.leafs[l].ambient) return decode_cube(*own);
    return std::nullopt;
}

}  // namespace zemt::bake::source
