#pragma once
// Read-only questions asked of a loaded map: the corner points of a face, the
// brushes a model's tree reaches, and the ambient light at a point from the
// leaf ambient samples. None of them fails: every index from the file is
// tested before it is followed, and a bad one ends the walk quietly with what
// was found so far, or with nothing. Any number of threads may ask them of
// one map at once.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "zemt-bake/source/vbsp.hpp"

namespace zemt::bake::source {

// The face's corners in surfedge order, stopping at the first index that
// leads outside the surfedges, edges or vertexes.
std::vector<BspVec3> vbsp_face_points(const Vbsp& map, const BspFace& face);

// The brushes of the leafs under the model's head node, ascending, each once.
std::vector<std::uint32_t> model_brush_indices(const Vbsp& map, const BspModel& model);

// Six linear RGB colours in the stored direction order (+x, -x, +y, -y, +z, -z).
using AmbientColours = std::array<BspVec3, 6>;

// The channel decoded: byte x 2^exponent.
BspVec3 decode_rgbe(const Rgbe& c);

// Whether `point` lies on the front of `plane` (normal . point - distance >= 0).
// Every walk of the tree decides a node by this one expression, so walks that
// share work decide exactly as a walk of each point would.
inline bool bsp_plane_front(const BspPlane& plane, const BspVec3& point) {
    const float d = plane.normal[0] * point[0] + plane.normal[1] * point[1] + plane.normal[2] * point[2] - plane.dist;
    return d >= 0;
}

// The leaf holding `point`, walked from node 0 (a node's negative plane index
// reads plane 0); none when a node, plane or leaf index is out of range or the
// walk takes more steps than the tree has nodes (a loop).
std::optional<std::uint32_t> bsp_point_leaf(const Vbsp& map, const BspVec3& point);

// The ambient light at `point` from the samples of leaf `leaf` (below
// map.leafs.size()), as `sample_leaf_ambient` gives it once the walk has
// found that leaf.
std::optional<AmbientColours> leaf_ambient_at(const Vbsp& map, std::uint32_t leaf, const BspVec3& point);

// The ambient light at `point` (map units): the samples of the point's leaf,
// each weighted by 1 / (squared distance + 1); none in a solid or unlit leaf
// or a broken tree. Allocates nothing.
std::optional<AmbientColours> sample_leaf_ambient(const Vbsp& map, const BspVec3& point);

}  // namespace zemt::bake::source
