#pragma once
// Source 2 physics blocks of hulls laid out for the hull tests and the
// benchmark: a hull element (m_Hull with its vertex blob, half-edges of
// four bytes each, next, twin, vertex and face, and face bytes naming each
// face's first half-edge) and the block of one part whose shape holds them.

#include <cstring>
#include <random>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/tests/source2_kv3_writer.hpp"

namespace zemt::bake::source2::test {

// n points drawn evenly in the cube of this side whose least corner is at
// `corner`.
inline std::vector<Vec3f> cluster_points(std::mt19937& rng, std::size_t n, Vec3f corner, float side) {
    std::uniform_real_distribution<float> u(0.0f, side);
    std::vector<Vec3f> out(n);
    for (Vec3f& p : out) p = {corner[0] + u(rng), corner[1] + u(rng), corner[2] + u(rng)};
    return out;
}

// A hull of these vertices with one triangular face of three half-edges:
// 1 0 0 0 | 2 0 1 0 | 0 0 `third` 0, so the face runs through vertices 0, 1
// and `third` (one at or past the vertex count makes the hull's faces be
// rebuilt from its vertices).
inline Kv3Tree physics_hull(const std::vector<Vec3f>& vertices, std::uint8_t third) {
    std::vector<std::byte> blob(vertices.size() * 12);
    if (!vertices.empty()) std::memcpy(blob.data(), vertices.data(), blob.size());
    std::vector<std::byte> edges;
    for (int b : {1, 0, 0, 0, 2, 0, 1, 0, 0, 0, static_cast<int>(third), 0}) edges.push_back(std::byte(b));
    Kv3TreeObject hull{{"m_VertexPositions", Kv3Tree(Kv3TreeBlob(std::move(blob)))},
                       {"m_Edges", Kv3Tree(Kv3TreeBlob(std::move(edges)))},
                       {"m_Faces", Kv3Tree(Kv3TreeBlob{std::byte{0}})}};
    return Kv3Tree(Kv3TreeObject{{"m_Hull", Kv3Tree(std::move(hull))}});
}

// The block: m_parts of one part whose m_rnShape holds the hulls and no meshes.
inline Kv3Tree physics_block(const std::vector<Kv3Tree>& hulls) {
    Kv3TreeObject shape{{"m_hulls", Kv3Tree(Kv3TreeArray(hulls))}, {"m_meshes", Kv3Tree(Kv3TreeArray{})}};
    Kv3TreeObject part{{"m_rnShape", Kv3Tree(std::move(shape))}};
    return Kv3Tree(Kv3TreeObject{{"m_parts", Kv3Tree(Kv3TreeArray{Kv3Tree(std::move(part))})}});
}

}  // namespace zemt::bake::source2::test
