#include "zemt-bake/iw/placement.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/bake/soups.hpp"
#include "zemt-bake/ir/names.hpp"
#include "zemt/bc/block.hpp"

namespace zemt::bake::iw {

namespace {

bool all_finite(std::span<const float> v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

double det3(const std::array<double, 9>& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

}  // namespace

std::optional<ModelPlacement> model_transform_from_axis(const Vec3f& origin, const std::array<float, 9>& axis) {
    if (!all_finite(axis)) return std::nullopt;
    const std::array<float, 9>& m = axis;
    // The adjugate (transposed cofactors); the determinant along the first row.
    const std::array<float, 9> adj = {
        m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3],
    };
    const float det = m[0] * adj[0] + m[1] * adj[3] + m[2] * adj[6];
    if (!(std::fabs(det) >= 1e-12f)) return std::nullopt;
    const float inv = 1.0f / det;
    std::array<float, 9> r;
    for (std::size_t i = 0; i < 9; ++i) {
        r[i] = adj[i] * inv;
        if (!std::isfinite(r[i])) return std::nullopt;
    }
    float scale = 0.0f;
    for (std::size_t row = 0; row < 3; ++row) {
        const float len = std::sqrt(r[row * 3] * r[row * 3] + r[row * 3 + 1] * r[row * 3 + 1] + r[row * 3 + 2] * r[row * 3 + 2]);
        scale = std::fmax(scale, len);
    }
    if (!(std::isfinite(scale) && scale > 1e-6f)) return std::nullopt;
    ModelPlacement p;
    p.origin = origin;
    for (std::size_t i = 0; i < 9; ++i) p.rotation[i] = r[i] / scale;
    p.scale = scale;
    return p;
}

std::optional<std::uint64_t> model_reference_number(std::string_view value, char marker) {
    if (value.empty() || value.front() != marker) return std::nullopt;
    value.remove_prefix(1);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

std::vector<std::uint64_t> submodel_brushes(const IwClipMapView& clip, std::uint64_t model) {
    std::vector<std::uint64_t> out;
    if (clip.cmodel_bytes < kIwCmodelLeafBrushNode + 4 || model >= clip.cmodels.size() / clip.cmodel_bytes) return out;
    std::int32_t start = 0;
    std::memcpy(&start, clip.cmodels.data() + model * clip.cmodel_bytes + kIwCmodelLeafBrushNode, 4);
    // The depth each node was last expanded at; a node reached again no
    // shallower adds nothing new, so its subtree is not walked again.
    std::vector<std::uint8_t> expanded_at(clip.nodes.size(), 0xFF);
    std::vector<std::pair<std::int64_t, std::uint32_t>> stack{{std::max(start, 0), 0}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (node < 0 || static_cast<std::uint64_t>(node) >= clip.nodes.size() || depth >= kIwBrushTreeDepth) continue;
        std::uint8_t& seen = expanded_at[static_cast<std::size_t>(node)];
        if (depth >= seen) continue;
        seen = static_cast<std::uint8_t>(depth);
        const IwLeafBrushNode& n = clip.nodes[static_cast<std::size_t>(node)];
        if (!n.brushes.empty()) {
            out.insert(out.end(), n.brushes.begin(), n.brushes.end());
            continue;
        }
        for (std::int64_t offset : n.children)
            if (offset != 0) stack.emplace_back(node + offset, depth + 1);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<Breakable> placed_box_bounds(std::string_view model, const Vec3f& lo, const Vec3f& hi,
                                           const Vec3f& origin, const std::array<float, 9>& axes,
                                           std::int32_t health) {
    if (health < 1) return std::nullopt;
    constexpr float big = std::numeric_limits<float>::max();
    Vec3f mn{big, big, big}, mx{-big, -big, -big};
    for (int c = 0; c < 8; ++c) {
        const float x = (c & 1) ? hi[0] : lo[0], y = (c & 2) ? hi[1] : lo[1], z = (c & 4) ? hi[2] : lo[2];
        Vec3f w;
        for (int k = 0; k < 3; ++k) w[k] = origin[k] + x * axes[k] + y * axes[3 + k] + z * axes[6 + k];
        const Vec3f level{w[0], w[2], -w[1]};
        for (int k = 0; k < 3; ++k) mn[k] = std::fmin(mn[k], level[k]), mx[k] = std::fmax(mx[k], level[k]);
    }
    Breakable b;
    b.health = static_cast<std::uint32_t>(health);
    b.lo = Vec3{mn[0], mn[1], mn[2]};
    b.hi = Vec3{mx[0], mx[1], mx[2]};
    const std::uint8_t kind = breakable_material_from_name(model);
    b.kind = static_cast<BreakableKind>(kind == kNoBreakableMaterial ? 1 : kind);
    return b;
}

std::optional<std::array<Vec3f, 3>> uv_frame_points(const std::array<float, 12>& t) {
    const std::array<double, 9> m = {t[0], t[1], t[2], t[4], t[5], t[6], t[8], t[9], t[10]};
    const double det = det3(m);
    if (!(std::fabs(det) >= 1e-9)) return std::nullopt;
    // Cramer's rule for N P = (plane.w, svec.w + s, tvec.w + t).
    auto solve = [&](double b0, double b1, double b2) {
        Vec3f p;
        for (int k = 0; k < 3; ++k) {
            std::array<double, 9> mk = m;
            mk[static_cast<std::size_t>(k)] = b0, mk[3 + static_cast<std::size_t>(k)] = b1,
                                           mk[6 + static_cast<std::size_t>(k)] = b2;
            p[static_cast<std::size_t>(k)] = static_cast<float>(det3(mk) / det);
        }
        return p;
    };
    const std::array<Vec3f, 3> pts = {solve(t[3], t[7], t[11]), solve(t[3], t[7] + 1.0, t[11]),
                                      solve(t[3], t[7], t[11] + 1.0)};
    for (const Vec3f& p : pts)
        if (!all_finite(p)) return std::nullopt;
    return pts;
}

std::vector<IrPlane> brush_planes_with_axial_bevels(std::span<const IwBrushSide> sides, const IwBrush& brush,
                                                    const Vec3f& origin) {
    const std::uint64_t first = brush.first_side;
    const std::uint64_t left = first < sides.size() ? sides.size() - first : 0;
    const std::uint64_t count = std::min(brush.side_count, left);
    std::vector<IrPlane> planes;
    planes.reserve(count + 6);
    for (int i = 0; i < 3; ++i) {
        Vec3f n{};
        n[i] = -1.0f;
        planes.push_back({n, -(brush.mins[i] + origin[i])});
        n[i] = 1.0f;
        planes.push_back({n, brush.maxs[i] + origin[i]});
    }
    for (std::uint64_t k = first; k < first + count; ++k) {
        const IwBrushSide& s = sides[k];
        planes.push_back(
            {s.normal, s.dist + s.normal[0] * origin[0] + s.normal[1] * origin[1] + s.normal[2] * origin[2]});
    }
    return planes;
}

std::vector<IrMeshHull> hulls_from_mesh(std::vector<Vec3f> vertices, std::vector<SoupTriangle> triangles,
                                        std::uint32_t flags, ColliderKind kind) {
    std::erase_if(triangles, [&](const SoupTriangle& t) {
        return t[0] >= vertices.size() || t[1] >= vertices.size() || t[2] >= vertices.size();
    });
    std::vector<IrMeshHull> out;
    if (triangles.empty()) return out;
    flatten_small_steps(vertices, triangles);
    const std::vector<HullPolygon> pieces = build_hulls(vertices, triangles, HullSettings{512.0f, 4.0f, 0.5f, 1024.0f, 1e-4f});
    // The pieces extrude apart on the pool, in runs, and are kept in order.
    constexpr std::size_t kPiecesARun = 512;
    std::vector<std::vector<IrMeshHull>> runs = platform::pool::map<std::vector<IrMeshHull>>(
        (pieces.size() + kPiecesARun - 1) / kPiecesARun, [&](std::size_t r) {
            std::vector<IrMeshHull> hulls;
            const std::size_t end = std::min(pieces.size(), (r + 1) * kPiecesARun);
            for (std::size_t p = r * kPiecesARun; p < end; ++p)
                if (auto hull = extrude_polygon_hull(vertices, pieces[p], flags, kind)) hulls.push_back(std::move(*hull));
            return hulls;
        });
    for (std::vector<IrMeshHull>& run : runs)
        for (IrMeshHull& hull : run) out.push_back(std::move(hull));
    return out;
}

void orient_triangles(std::vector<std::uint32_t>& indices, const std::vector<IrVertex>& vertices) {
    for (std::size_t t = 0; t + 3 <= indices.size(); t += 3) {
        const IrVertex &a = vertices[indices[t]], &b = vertices[indices[t + 1]], &c = vertices[indices[t + 2]];
        const Vec3f e1 = {b.position[0] - a.position[0], b.position[1] - a.position[1], b.position[2] - a.position[2]};
        const Vec3f e2 = {c.position[0] - a.position[0], c.position[1] - a.position[1], c.position[2] - a.position[2]};
        const Vec3f cr = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const Vec3f m = {a.normal[0] + b.normal[0] + c.normal[0], a.normal[1] + b.normal[1] + c.normal[1],
                         a.normal[2] + b.normal[2] + c.normal[2]};
        if (cr[0] * m[0] + cr[1] * m[1] + cr[2] * m[2] > 0) std::swap(indices[t + 1], indices[t + 2]);
    }
}

std::array<float, 2> unpack_half2(std::uint32_t v) {
    return {zemt::bc::half_to_float(static_cast<std::uint16_t>(v >> 16)),
            zemt::bc::half_to_float(static_cast<std::uint16_t>(v & 0xFFFF))};
}

}  // namespace zemt::bake::iw
