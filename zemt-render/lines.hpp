#pragma once
// Annotation geometry of one frame: the four vertex lists the 3D view refills
// every frame through the builders below, and the box outline the view
// transforms itself. Pure CPU code; the GPU side is overlay.hpp.

#include <array>
#include <vector>

namespace zemt::render {

using Vec3f = std::array<float, 3>;
using Rgba = std::array<float, 4>;

// 28 bytes: the vertex of the overlay pipelines (position at 0, colour at 12).
struct OverlayVertex {
    Vec3f pos;
    Rgba color;  // written to the 8-bit target as given, blended by alpha
};
static_assert(sizeof(OverlayVertex) == 28);

struct Overlay {
    std::vector<OverlayVertex> lines;      // line list, depth-tested
    std::vector<OverlayVertex> lines_top;  // line list, on top
    std::vector<OverlayVertex> tris;       // triangle list, depth-tested
    std::vector<OverlayVertex> tris_top;   // triangle list, on top

    // Empties the four lists, keeping their storage.
    void clear();
    size_t vertex_count() const { return lines.size() + lines_top.size() + tris.size() + tris_top.size(); }
};

void push_segment(Overlay& o, bool on_top, const Vec3f& a, const Vec3f& b, const Rgba& color);
void push_triangle(Overlay& o, bool on_top, const Vec3f& a, const Vec3f& b, const Vec3f& c, const Rgba& color);
// The 12 edges of the axis-aligned box, each from its min end to its max end.
void push_box_edges(Overlay& o, bool on_top, const Vec3f& min, const Vec3f& max, const Rgba& color);
// The shaft, then four head lines from the tip (the shaft alone below 0.001 units).
void push_arrow(Overlay& o, bool on_top, const Vec3f& from, const Vec3f& to, const Rgba& color);
// Three segments of half-length r through the centre, along X, Y, Z.
void push_cross(Overlay& o, bool on_top, const Vec3f& centre, float r, const Rgba& color);
// 32 segments around the axis.
void push_circle(Overlay& o, bool on_top, const Vec3f& centre, const Vec3f& axis, float radius, const Rgba& color);

using EdgePoints = std::array<std::array<Vec3f, 2>, 12>;

// The twelve edges of the box with corners a and b: four along x, four along y,
// four along z, each from its a end to its b end.
EdgePoints box_edge_points(const Vec3f& a, const Vec3f& b);

}  // namespace zemt::render
