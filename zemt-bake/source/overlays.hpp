#pragma once
// Overlays drawn only where they lie on the faces they cover: a polygon whose
// corners carry two attributes (the overlay's texture coordinates) beside
// their position in the overlay's plane, cut by a convex outline.

#include <array>
#include <span>
#include <vector>

namespace zemt::bake::source {

struct ClipVertex {
    float x = 0, y = 0, a = 0, b = 0;
    bool operator==(const ClipVertex&) const = default;
};

// The part of `subject` inside the convex `outline` (either winding); an
// empty outline leaves the subject as it is.
std::vector<ClipVertex> clip_polygon_2d(std::span<const ClipVertex> subject,
                                        std::span<const std::array<float, 2>> outline);

}  // namespace zemt::bake::source
