#pragma once
// Convex solids from collision points and polygons, and flat convex polygons
// merged from triangle soups.
//
// The importers call these in the game's own coordinates (the third
// coordinate up where up matters). Everything is f32. Point indices given to
// these functions must lie within the point list they come with: an index
// outside it is a caller's fault and throws std::out_of_range.
//
// - hull_from_points: the faces and planes of the convex hull of a small point
//   set, by brute force over point triples (of the order of n^4), within a
//   bound on its work and on the faces it keeps.
// - convex_collider_from_points: a brush (a plane set with its box, or a bare
//   box) from a point set, none for flat and degenerate sets.
// - extrude_polygon_hull: a prism pushed backwards from a flat polygon.
// - corner_is_convex: the corner test that keeps merged polygons convex.
// - build_hulls: coplanar, edge-connected triangles merged into convex
//   polygons, plane group by plane group on the pool, joined in key order.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake {

// The caller's collider attribute words, carried unchanged.
using ColliderAttributes = std::array<std::uint32_t, 3>;

// A triangle of a soup: three point indices in winding order.
using SoupTriangle = std::array<std::uint32_t, 3>;

// The hull of a point set: face i lies on planes[i] (outward) and lists the
// indices of the caller's points on it. Points on no face are in no list.
struct HullFaces {
    std::vector<IrPlane> planes;
    std::vector<std::vector<std::uint32_t>> faces;
    bool operator==(const HullFaces&) const = default;
};

// A convex brush made from points: its planes (outward; empty when the brush
// is exactly its box), its box lo, hi and the caller's label and attributes.
// Unlike IrBrush it keeps its box; callers that make hurt volumes of it read
// an empty plane list as the box too.
struct IrPointBrush {
    std::string label;
    std::vector<IrPlane> planes;
    std::optional<std::uint32_t> source;    // links: absent when made from points
    std::optional<std::uint32_t> material;
    ColliderAttributes attributes{};
    Vec3f lo{};
    Vec3f hi{};
    bool operator==(const IrPointBrush&) const = default;
};

// A flat convex polygon of point indices, counter-clockwise about its unit
// normal, with the plane's distance along the normal.
struct HullPolygon {
    std::vector<std::uint32_t> indices;
    Vec3f normal{};
    float distance = 0.0f;
    bool operator==(const HullPolygon&) const = default;
};

// The five values every caller of build_hulls passes.
struct HullSettings {
    float normal_quantum = 512.0f;   // normals grouped by round(component * this); 64 at most near horizontal
    float plane_step = 4.0f;         // distances of other planes grouped by round(d / this)
    float flatness = 0.5f;           // largest spread of a polygon along its normal; max(this, 1) steps horizontal planes
    float max_extent = 1024.0f;      // largest extent of a polygon's box on each axis
    float area_tolerance = 0.0001f;  // relative tolerance of the area checks
};

// The triangles of one plane group, as build_hulls collects them.
struct PlaneGroup {
    std::array<std::int32_t, 4> key{};   // quantised normal x, y, z and distance
    std::array<float, 3> weighted_normal{};  // sum of area * unit normal
    float weighted_distance = 0.0f;      // sum of area * distance
    float total_area = 0.0f;
    std::vector<std::uint32_t> corners;  // three per triangle, in input order
};

// Candidate planes from every triple i < j < k in lexicographic order; sides
// and faces within 0.001, duplicates (normals within 0.999, distances within
// 0.01) skipped. Faces of four or more points run counter-clockwise seen from
// outside, sorted by angle about their mean; three-point faces keep index
// order. Fewer than four points give nothing.
//
// The work is bounded beyond that: pairs whose midpoint lies deep inside the
// set are passed over with the triples whose planes follow them, and a plane
// is tested against the points most likely to settle it first; the planes
// and their order are the rule's exactly. A set past the bound below gets
// the hull of its support points instead.
HullFaces hull_from_points(std::span<const Vec3f> points);

// What one hull build did: the triples whose plane it tested against the
// points, the tests of a point against a plane it made, the tests of a
// plane against the planes found (beyond the two that matched last, which
// every triple asks), and whether the hull was reduced (see below).
struct HullWork {
    std::uint64_t planes = 0;
    std::uint64_t side_tests = 0;
    std::uint64_t found_tests = 0;
    bool reduced = false;
};

// The bound on one hull build. A set of more than kHullMaxPoints points, or
// one whose build would test points against planes and planes against the
// planes found more than kHullMaxTests times in all (side_tests and
// found_tests), or keep more than kHullMaxFaces faces or
// kHullMaxFaceIndices face indices in all, is reduced: its hull is that of
// its support points, the first point farthest along each of the 26
// directions whose coordinates are -1, 0 or 1 (each point once, in
// ascending order), and when that hull too passes the bound, that of the
// points farthest along the six axes. The faces still name the caller's
// points. Sets of up to 26 points are never reduced (they cost little
// whatever they hold). Real collision hulls stay far inside the bound: a
// convex hull of n points has at most 2n - 4 faces and, triangulated, 6n
// face indices; point sets a few tolerances across come near it. Shapes of
// 256 points with flat faces of 128 (a cylinder of 128 sides, whose caps'
// every triple gives the cap's plane again) take about 2.3 Mi tests, a
// sphere of 256 points 1.9 Mi; the bound's 8 Mi cost some 0.1 s.
inline constexpr std::size_t kHullSupportDirections = 26;
inline constexpr std::size_t kHullMaxPoints = 256;
inline constexpr std::uint64_t kHullMaxTests = std::uint64_t{1} << 23;
inline constexpr std::size_t kHullMaxFaces = 2048;
inline constexpr std::size_t kHullMaxFaceIndices = 32768;
HullFaces hull_from_points(std::span<const Vec3f> points, HullWork& work);

// The brush of a point set: none for fewer than four points, a box thinner
// than 0.001 on some axis, or three hull planes or fewer. An axis-aligned box
// of six planes keeps an empty plane list. The box is the points' own
// (NaN components ignored).
std::optional<IrPointBrush> convex_collider_from_points(std::string label, const ColliderAttributes& attributes,
                                                        std::span<const Vec3f> points);
// The same, saying what the hull build did (whether it was reduced).
std::optional<IrPointBrush> convex_collider_from_points(std::string label, const ColliderAttributes& attributes,
                                                        std::span<const Vec3f> points, HullWork& work);

// The hurt volume of a point set: the name, the kind, the points' box and
// the hull's planes (none when the hull is exactly its box); none wherever
// convex_collider_from_points gives no brush.
std::optional<HurtVolume> hurt_volume_from_points(std::string name, const HurtKind& kind,
                                                  std::span<const Vec3f> points);
std::optional<HurtVolume> hurt_volume_from_points(std::string name, const HurtKind& kind,
                                                  std::span<const Vec3f> points, HullWork& work);

// The prism behind a polygon: its points, then the same moved against the
// normal by its spread along the normal plus 4; faces: the polygon, the
// reversed bottom, then one quad per edge. None for fewer than three points or
// twice the area below 0.001.
std::optional<IrMeshHull> extrude_polygon_hull(std::span<const Vec3f> points, const HullPolygon& polygon,
                                               std::uint32_t flags, ColliderKind kind);

// Whether the path a -> b -> c turns left about the unit normal, or goes on
// straight (the sine of the turn within 1e-4 and the path not folding back).
// A turn that is not a number counts as convex.
bool corner_is_convex(std::span<const Vec3f> points, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                      const Vec3f& normal);

// Whether every corner of the loop, taken cyclically, passes corner_is_convex
// (false for fewer than three points).
bool loop_is_convex(std::span<const Vec3f> points, std::span<const std::uint32_t> loop, const Vec3f& normal);

// The triangles merged into flat convex polygons with their plane group's
// normal and distance; groups in ascending key order.
std::vector<HullPolygon> build_hulls(std::span<const Vec3f> points, std::span<const SoupTriangle> triangles,
                                     const HullSettings& settings);

// One plane group's polygons (build_hulls runs one per group on the pool).
std::vector<HullPolygon> merge_plane_group(std::span<const Vec3f> points, const PlaneGroup& group,
                                           const HullSettings& settings);

}  // namespace zemt::bake
