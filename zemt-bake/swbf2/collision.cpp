#include "zemt-bake/swbf2/collision.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zemt::bake::swbf2 {

namespace {

// The polygons of the leaves below a tree chunk at `level` levels under the
// "TREE", depth first, children in order.
void read_tree(Bytes payload, int level, std::size_t vertex_count, std::vector<std::vector<std::uint16_t>>& out) {
    for (const UcfbChunk& c : ucfb_children(payload)) {
        if (c.id == fourcc("NODE")) {
            if (level + 1 < kCollisionTreeMaxDepth) read_tree(c.data, level + 1, vertex_count, out);
            continue;
        }
        if (c.id != fourcc("LEAF") || c.data.empty()) continue;
        const std::size_t n = std::to_integer<std::uint8_t>(c.data[0]);
        if (n <= 2 || c.data.size() < 7 + 2 * n) continue;
        std::vector<std::uint16_t> polygon(n);
        bool inside = true;
        for (std::size_t k = 0; k < n; ++k) {
            polygon[k] = u16_at(c.data, 7 + 2 * k);
            inside = inside && polygon[k] < vertex_count;
        }
        if (inside) out.push_back(std::move(polygon));
    }
}

}  // namespace

std::optional<CollisionMesh> read_swbf2_collision_mesh(Bytes payload) {
    CollisionMesh m;
    auto name = chunk_name(payload);
    if (!name) return std::nullopt;
    m.name = std::move(*name);
    const auto info = first_child(payload, fourcc("INFO"));
    if (!info || info->data.size() < 4) return std::nullopt;
    const std::uint64_t count = u32_at(info->data, 0);
    if (const auto posi = first_child(payload, fourcc("POSI"))) {
        const std::uint64_t n = std::min<std::uint64_t>(posi->data.size() / 12, count);
        m.vertices.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i)
            m.vertices.push_back({f32_at(posi->data, 12 * i), f32_at(posi->data, 12 * i + 4), f32_at(posi->data, 12 * i + 8)});
    }
    if (const auto tree = first_child(payload, fourcc("TREE"))) read_tree(tree->data, 0, m.vertices.size(), m.polygons);
    if (const auto mask = first_child(payload, fourcc("MASK")); mask && !mask->data.empty())
        m.mask = std::to_integer<std::uint8_t>(mask->data[0]);
    if (m.vertices.empty() || m.polygons.empty()) return std::nullopt;
    return m;
}

std::vector<Swbf2Primitive> read_swbf2_primitives(Bytes payload) {
    std::vector<Swbf2Primitive> out;
    std::optional<Swbf2Primitive> open;
    for (const UcfbChunk& c : ucfb_children(payload)) {
        if (c.id == fourcc("NAME")) {
            if (open) out.push_back(std::move(*open));
            open.emplace();
            open->name = cstr_text(c.data);
            continue;
        }
        if (!open) continue;
        Swbf2Primitive& p = *open;
        const Bytes d = c.data;
        switch (c.id) {
            case fourcc("PRNT"): p.parent = cstr_text(d); break;
            case fourcc("XFRM"):
                if (d.size() < 48) break;
                for (std::size_t i = 0; i < 9; ++i) p.matrix.at(i) = f32_at(d, 4 * i);
                p.position = {f32_at(d, 36), f32_at(d, 40), f32_at(d, 44)};
                break;
            case fourcc("DATA"): {
                p.dims = {0, 0, 0};
                if (d.size() < 4) break;
                const std::uint32_t code = u32_at(d, 0);
                if (code != 1 && code != 2 && code != 4) break;
                p.shape = code == 1 ? PrimitiveShape::Sphere : code == 2 ? PrimitiveShape::Cylinder : PrimitiveShape::Box;
                for (std::size_t i = 0; i < 3; ++i)
                    if (d.size() >= 8 + 4 * i) p.dims.at(i) = f32_at(d, 4 + 4 * i);
                break;
            }
            case fourcc("MASK"):
                if (!d.empty()) p.mask = std::to_integer<std::uint8_t>(d[0]);
                break;
            default: break;
        }
    }
    if (open) out.push_back(std::move(*open));
    std::erase_if(out, [](const Swbf2Primitive& p) { return p.dims[0] <= 0 && p.dims[1] <= 0 && p.dims[2] <= 0; });
    return out;
}

std::vector<std::array<float, 3>> primitive_hull_points(const Swbf2Primitive& p, std::uint32_t sides) {
    std::vector<std::array<float, 3>> points;
    if (p.shape == PrimitiveShape::Box) {
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    points.push_back({x ? p.dims[0] : -p.dims[0], y ? p.dims[1] : -p.dims[1], z ? p.dims[2] : -p.dims[2]});
    } else {
        const std::uint32_t k = std::max<std::uint32_t>(sides, 4);
        constexpr float pi = std::numbers::pi_v<float>;
        const float r = std::fmax(p.dims[0], 0.001f) / std::cos(pi / float(k));
        const float h = std::fmax(p.shape == PrimitiveShape::Cylinder ? p.dims[1] : p.dims[0], 0.001f);
        points.reserve(2 * std::size_t{k});
        for (std::uint32_t i = 0; i < k; ++i) {
            const float a = 2 * pi * float(i) / float(k);
            points.push_back({r * std::cos(a), -h, r * std::sin(a)});
            points.push_back({r * std::cos(a), h, r * std::sin(a)});
        }
    }
    const auto& m = p.matrix;
    for (auto& q : points) {
        const float x = q[0], y = q[1], z = q[2];
        q = {m[0] * x + m[1] * y + m[2] * z + p.position[0], m[3] * x + m[4] * y + m[5] * z + p.position[1],
             m[6] * x + m[7] * y + m[8] * z + p.position[2]};
    }
    return points;
}

}  // namespace zemt::bake::swbf2
