#pragma once
// Rope and cable geometry: the hanging curve between two anchors, and a
// closed tube swept along a polyline. Pure functions of their arguments.

#include <cstdint>
#include <span>
#include <vector>

#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake::source {

// n + 1 points (n at least 1) from a to b, hanging along `sag` (not
// normalised: its length scales the sag) as a parabolic cable whose length
// exceeds the span by `slack`.
std::vector<Vec3f> rope_sag_points(const Vec3f& a, const Vec3f& b, float slack, std::uint32_t segments,
                                   const Vec3f& sag);

struct RopeMesh {
    std::vector<Vec3f> positions;
    std::vector<Vec3f> normals;  // unit length or zero
    std::vector<Vec2f> uvs;
    std::vector<std::uint32_t> indices;  // three per triangle
};

// A tube of `radius` with `sides` sides (at least 3) along the points, one
// ring of sides + 1 vertices per point (the seam twice); v runs along the
// rope, one per `texture_length` units. Empty with fewer than two points or
// a radius not above 0.
RopeMesh rope_tube_mesh(std::span<const Vec3f> points, float radius, std::uint32_t sides, float texture_length);

}  // namespace zemt::bake::source
