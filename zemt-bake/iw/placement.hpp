#pragma once
// Geometry helpers the IW scene builders share, in game axes (Z up) unless
// said otherwise: a placement matrix as rotation and scale, the brushes of
// a brush model, the box of a placed breakable model, the corners of a
// stored collision triangle, the planes of a brush, the collision hulls of
// a triangle mesh, the winding of a mesh's triangles and a model vertex's
// packed texture coordinates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::bake::iw {

struct ModelPlacement {
    Vec3f origin{};
    std::array<float, 9> rotation{};  // the inverse of the stored matrix over its scale, same element order
    float scale = 1.0f;
    bool operator==(const ModelPlacement&) const = default;
};

// None for a non-finite matrix, a determinant below 1e-12 in magnitude, a
// non-finite inverse, or a scale (the longest triple of the inverse) that is
// not a finite number above 1e-6.
std::optional<ModelPlacement> model_transform_from_axis(const Vec3f& origin, const std::array<float, 9>& axis);

// One node of a clip map's leaf-brush tree: a leaf lists brushes; an inner
// node leads to up to two children at node offsets (0 for none).
struct IwLeafBrushNode {
    std::span<const std::uint16_t> brushes;
    std::array<std::int64_t, 2> children{};
};

inline constexpr std::size_t kIwCmodelBytes = 72;

// What submodel_brushes reads of a clip map: its brush models (records of
// `cmodel_bytes` each, 72 in Call of Duty 4 and Black Ops and 68 in Modern
// Warfare 2; the model's leaf-brush node an i32 at byte 64) and the nodes.
struct IwClipMapView {
    std::span<const std::byte> cmodels;
    std::span<const IwLeafBrushNode> nodes;
    std::size_t cmodel_bytes = kIwCmodelBytes;
};
inline constexpr std::size_t kIwCmodelLeafBrushNode = 64;
inline constexpr std::uint32_t kIwBrushTreeDepth = 65;

// A model reference of an entity's "model": the marker ("*" a brush model,
// "?" a trigger model), then an optional "+" and decimal digits that fit in
// 64 bits; none for anything else (a lone "+", a sign "-", other characters).
std::optional<std::uint64_t> model_reference_number(std::string_view value, char marker);

// The brushes of brush model n, ascending and each once; the walk stops at
// depth 65 and at node indices past the list, and a node is walked again
// only when reached at a smaller depth.
std::vector<std::uint64_t> submodel_brushes(const IwClipMapView& clip, std::uint64_t model);

// The level-axis box of the local box placed at origin with the axes (three
// triples), health and the breakable kind the name gives (Other when none);
// none when health is below 1.
std::optional<Breakable> placed_box_bounds(std::string_view model, const Vec3f& lo, const Vec3f& hi,
                                           const Vec3f& origin, const std::array<float, 9>& axes,
                                           std::int32_t health);

// The corners P(0, 0), P(1, 0), P(0, 1) of a stored collision triangle
// (plane, svec, tvec: normal xyz and w each); none for a near-singular frame
// or non-finite corners.
std::optional<std::array<Vec3f, 3>> uv_frame_points(const std::array<float, 12>& triangle);

struct IwBrushSide {
    Vec3f normal{};
    float dist = 0.0f;
};

struct IwBrush {
    std::uint64_t first_side = 0;
    std::uint64_t side_count = 0;
    Vec3f mins{};
    Vec3f maxs{};
};

// The six axis planes of the brush's box (-x, +x, -y, +y, -z, +z) at the
// origin, then its sides that lie in the side list, moved by the origin.
std::vector<IrPlane> brush_planes_with_axial_bevels(std::span<const IwBrushSide> sides, const IwBrush& brush,
                                                    const Vec3f& origin);

// Collision hulls of a triangle mesh: small steps flattened, the mesh cut
// into flat convex pieces, each extruded into a hull with the flags and
// kind. Triangles naming a vertex past the list are left out.
std::vector<IrMeshHull> hulls_from_mesh(std::vector<Vec3f> vertices, std::vector<SoupTriangle> triangles,
                                        std::uint32_t flags, ColliderKind kind);

// Reorders each whole triple of indices so that e1 x e2 points away from the
// sum of its vertex normals; a zero or NaN product leaves it. A remainder of
// one or two indices is left alone; every index lies inside the vertices.
void orient_triangles(std::vector<std::uint32_t>& indices, const std::vector<IrVertex>& vertices);

// The two halves of a packed texture coordinate: the first from bits 16 to
// 31, the second from bits 0 to 15 (half precision, subnormals, infinities
// and NaNs converted exactly).
std::array<float, 2> unpack_half2(std::uint32_t v);

}  // namespace zemt::bake::iw
