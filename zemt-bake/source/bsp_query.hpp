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

// The ambient light at `point` (map units): the samples of the point's leaf,
// each weighted by 1 / (squared distance + 1); none in a solid or unlit leaf
// or a broken tree. Allocates nothing.
std::optional<AmbientColours> sample_leaf_ambient(const Vbsp& map, const BspVec3& point);

}  // namespace zemt::bake::source
