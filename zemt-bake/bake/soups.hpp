#pragma once
// Cleaning and cutting of collision triangle soups, in the game's own
// coordinates (z up for flatten_small_steps), all in f32:
//
// - weld_vertices joins points that share a 1/16-unit grid position and drops
//   the triangles that collapse;
// - connected_triangle_groups splits a soup into groups of triangles joined
//   through shared point indices;
// - flatten_small_steps lowers the top edge of low risers between walkable
//   floors onto the lower floor;
// - partition_triangles cuts a soup into small local meshes grouped by
//   triangle size and position.
//
// Corner indices must lie within the point list given with them: an index
// outside it is a caller's fault and throws std::out_of_range.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <tuple>
#include <vector>

#include "zemt-bake/bake/hulls.hpp"

namespace zemt::bake {

// One local mesh of a partitioned soup.
struct CollisionPiece {
    std::vector<Vec3f> vertices;         // the points its triangles use, in order of first use
    std::vector<std::uint32_t> indices;  // three per triangle, into vertices, corner order kept
    ColliderAttributes attributes{};
    bool operator==(const CollisionPiece&) const = default;
};

// A triangle of the partition: its index, centroid and size (the largest
// extent of its box).
struct SizeEntry {
    std::uint32_t triangle = 0;
    Vec3f centroid{};
    float size = 0.0f;
};

// The pieces of a partition by (cell size, cell x, y, z), ordered by size,
// then x, y and z as signed integers.
using PieceKey = std::tuple<float, std::int32_t, std::int32_t, std::int32_t>;
using PieceMap = std::map<PieceKey, std::vector<std::uint32_t>>;

// The grid key of a point: the nearest integers to 16 x, 16 y, 16 z (halves
// away from zero), saturating, NaN giving 0.
std::array<std::int32_t, 3> weld_key(const Vec3f& p);

// Keeps the first point of each grid key, in first-occurrence order, remaps
// the corners and removes triangles with two equal corners (the rest keep
// their order). Gives the number of points removed.
std::size_t weld_vertices(std::vector<Vec3f>& points, std::vector<SoupTriangle>& triangles);

// Groups of triangles connected through shared corners, in the order of their
// first triangle, each listing its triangles ascending.
std::vector<std::vector<std::uint32_t>> connected_triangle_groups(std::span<const SoupTriangle> triangles);

// Drops the top corners of risers at most 3 units high whose corners all
// touch floors (normal z above 0.7) to the riser's lowest height, judged on
// the heights before the pass, the lowest target winning. Gives the number
// of points moved.
std::size_t flatten_small_steps(std::vector<Vec3f>& points, std::span<const SoupTriangle> triangles);

// The soup cut into pieces by size class (1024, 8192, 65536, 524288) and
// cell, crowded cells halved down to 64 units; degenerate triangles (and
// those whose corners are not numbers) belong to no piece. In key order.
std::vector<CollisionPiece> partition_triangles(std::span<const Vec3f> points, std::span<const SoupTriangle> triangles,
                                                const ColliderAttributes& attributes);

// Files the entries into cells of size s, adding a piece per cell of at most
// 256 entries (or when s / 2 < 64); a crowded cell keeps its triangles larger
// than s / 2 and halves the rest.
void split_cells(float s, std::span<const SizeEntry> entries, PieceMap& pieces);

}  // namespace zemt::bake
