#pragma once
// Convex shapes as polygon faces with points and as sets of planes, and the
// turns between the two: the bevelled bounding polytope of a point set (face
// planes, the axis-aligned box planes and edge bevels, so that a swept box
// does not catch on edges and corners), and the faces of a plane set.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "zemt-trace/world.hpp"

namespace zemt::trace {

// Bounds on the planes of one polytope and on the work of finding them (one
// unit per point a candidate plane's support is taken over). Hulls of several
// thousand faces (a sphere of 6,000 faces tries about 2 x 10^8) stay below both; a hull from a hostile file that
// asks for more gets the planes found until then, which still bound it.
inline constexpr std::size_t max_polytope_planes = std::size_t{1} << 20;
inline constexpr std::int64_t max_polytope_work = std::int64_t{1} << 29;

struct Face {
    std::vector<Vec3> points;  // in loop order
    Vec3 normal;               // unit, or zero when the polygon has no usable normal
};

struct PlaneFace {
    std::vector<Vec3> points;
    Plane plane;
};

// The face of a polygon, its normal pointing away from the reference point.
Face polygon_normal_extent(std::vector<Vec3> points, Vec3 reference);
// The faces of a hull: each entry of sizes is the length of the next run of
// loops. A run past the end of loops ends the walk; runs of two or fewer
// entries and runs naming a point beyond the points are skipped.
std::vector<Face> hull_faces(std::span<const std::uint16_t> sizes, std::span<const std::uint16_t> loops,
                             std::span<const Vec3> points, Vec3 reference);
// Appends the plane of direction d supporting the points, unless an equal
// plane (normals within 0.9999, distances within 0.001) is already there.
void add_polytope_plane(std::vector<Plane>& planes, std::span<const Vec3> points, Vec3 d);
// A Planes collider bounding the points: face planes, box planes, edge bevels.
SimCollider bounding_polytope(std::span<const Vec3> points, std::span<const Face> faces);
// The polygon of every plane that has one; loops run counter-clockwise seen from outside.
std::vector<PlaneFace> planes_to_faces(std::span<const Plane> planes);
// Every edge of the faces once (ends within 1/128 unit are one point).
std::vector<std::pair<Vec3, Vec3>> unique_face_edges(std::span<const PlaneFace> faces);
std::vector<std::pair<Vec3, Vec3>> unique_face_edges(std::span<const Face> faces);

}  // namespace zemt::trace
