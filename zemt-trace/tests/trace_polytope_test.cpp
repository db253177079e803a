#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "fixtures.hpp"

namespace zemt::trace {
namespace {

using testing::box_hull;

std::vector<Face> faces_of(const Hull& h) {
    Vec3 c;
    for (const Vec3& p : h.points) c = c + p;
    c = c / static_cast<float>(h.points.size());
    return hull_faces(h.sizes, h.loops, h.points, c);
}

const std::vector<Plane>& planes_of(const SimCollider& c) { return std::get<SimPlanes>(c.shape).planes; }

TEST(TracePolytope, UnitCubeGivesExactlySixAxisPlanes) {
    const Hull h = box_hull({0, 0, 0}, {1, 1, 1});
    const SimCollider c = bounding_polytope(h.points, faces_of(h));
    const auto& planes = planes_of(c);
    ASSERT_EQ(planes.size(), 6u);
    for (const Plane& p : planes) {
        const Vec3 n = vabs(p.normal);
        EXPECT_FLOAT_EQ(n.x + n.y + n.z, 1.0f);
        const float s = p.normal.x + p.normal.y + p.normal.z;
        EXPECT_FLOAT_EQ(p.distance, s > 0 ? 1.0f : 0.0f);
    }
    EXPECT_EQ(c.lo, (Vec3{0, 0, 0}));
    EXPECT_EQ(c.hi, (Vec3{1, 1, 1}));
    EXPECT_TRUE(c.enabled);
    EXPECT_FALSE(c.door || c.breakable || c.gametypes || c.variants);
}

TEST(TracePolytope, TetrahedronHasFacePlanesAndBevelsThatTouchCorners) {
    const std::vector<Vec3> pts{{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    const std::vector<std::vector<Vec3>> loops{{pts[0], pts[1], pts[2]},
                                               {pts[0], pts[3], pts[1]},
                                               {pts[0], pts[2], pts[3]},
                                               {pts[1], pts[3], pts[2]}};
    std::vector<Face> faces;
    for (const auto& l : loops) faces.push_back(polygon_normal_extent(l, {0, 0, 0}));
    const SimCollider c = bounding_polytope(pts, faces);
    const auto& planes = planes_of(c);
    ASSERT_GT(planes.size(), 4u + 6u);
    // The first four are the faces, pointing away from the centre.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(length(planes[i].normal), 1.0f, 1e-6);
        EXPECT_GT(dot(planes[i].normal, faces[i].points[0]), 0.0f);
        EXPECT_GT(dot(planes[i].normal, faces[i].normal), 0.99999f);
    }
    for (const Plane& p : planes) {
        float best = -1e30f;
        for (const Vec3& v : pts) best = std::max(best, dot(p.normal, v) - p.distance);
        EXPECT_NEAR(best, 0.0f, 1e-5) << "every plane supports the point set";
    }
    // The centre is inside every plane, and no plane repeats another.
    for (std::size_t i = 0; i < planes.size(); ++i) {
        EXPECT_LT(-planes[i].distance, 0.0f);
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(dot(planes[i].normal, planes[j].normal) > 0.9999f &&
                         std::fabs(planes[i].distance - planes[j].distance) <= 0.001f);
    }
}

TEST(TracePolytope, PolygonNormals) {
    struct Case {
        const char* name;
        std::vector<Vec3> points;
        Vec3 reference;
        Vec3 normal;
    };
    const std::vector<Case> cases{
        {"ordered square, reference below", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0.5f, -1, 0.5f}, {0, 1, 0}},
        {"ordered square, reference above", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0.5f, 1, 0.5f}, {0, -1, 0}},
        {"shuffled square", {{0, 2, 0}, {1, 2, 1}, {1, 2, 0}, {0, 2, 1}}, {0, 0, 0}, {0, 1, 0}},
        {"shuffled hexagon in x",
         {{3, 1, 0}, {3, -1, 0}, {3, 0.5f, 0.9f}, {3, -0.5f, -0.9f}, {3, 0.5f, -0.9f}, {3, -0.5f, 0.9f}},
         {0, 0, 0},
         {1, 0, 0}},
        {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {5, 0, 0}, {0, 0, 0}},
        {"no points", {}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Face f = polygon_normal_extent(c.points, c.reference);
        EXPECT_NEAR(f.normal.x, c.normal.x, 1e-6) << c.name;
        EXPECT_NEAR(f.normal.y, c.normal.y, 1e-6) << c.name;
        EXPECT_NEAR(f.normal.z, c.normal.z, 1e-6) << c.name;
        EXPECT_EQ(f.points.size(), c.points.size()) << c.name;
    }
}

TEST(TracePolytope, HullFaceWalkStopsAtTheEndOfLoopsAndSkipsBadRuns) {
    Hull h = box_hull({0, 0, 0}, {2, 2, 2});
    // Face 1 names a point beyond the list; then a run of two; then a run past the end.
    h.loops[4] = 99;
    h.loops.push_back(0);
    h.loops.push_back(1);
    h.sizes = {4, 4, 4, 4, 4, 4, 2, 50};
    const std::vector<Face> faces = faces_of(h);
    ASSERT_EQ(faces.size(), 5u);
    EXPECT_EQ(faces[0].normal, (Vec3{-1, 0, 0}));
    EXPECT_EQ(faces[1].normal, (Vec3{0, -1, 0}));

    // Sizes asking for more entries than exist: only the faces before count.
    Hull short_hull = box_hull({0, 0, 0}, {2, 2, 2});
    short_hull.sizes = {4, 4, 40, 4};
    EXPECT_EQ(faces_of(short_hull).size(), 2u);
}

TEST(TracePolytope, AddPlaneDropsDuplicatesAndZeroDirections) {
    const std::vector<Vec3> pts{{0, 0, 0}, {2, 3, 4}};
    std::vector<Plane> planes;
    add_polytope_plane(planes, pts, {0, 0, 0});
    EXPECT_TRUE(planes.empty());
    add_polytope_plane(planes, pts, {0, 5, 0});
    ASSERT_EQ(planes.size(), 1u);
    EXPECT_EQ(planes[0].normal, (Vec3{0, 1, 0}));
    EXPECT_EQ(planes[0].distance, 3.0f);
    add_polytope_plane(planes, pts, {0.0001f, 1, 0});
    EXPECT_EQ(planes.size(), 1u);
    add_polytope_plane(planes, pts, {0, -1, 0});
    EXPECT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[1].distance, 0.0f);
    std::vector<Plane> none;
    add_polytope_plane(none, {}, {1, 0, 0});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].distance, -3.4028235e38f);
}

TEST(TracePolytope, PlanesToFacesOfABoxGivesSixCounterClockwiseQuads) {
    const auto planes = testing::box_planes({-1, -2, -3}, {1, 2, 3});
    const auto faces = planes_to_faces(planes);
    ASSERT_EQ(faces.size(), 6u);
    for (const PlaneFace& f : faces) {
        ASSERT_EQ(f.points.size(), 4u);
        Vec3 nw;
        for (std::size_t i = 0; i < 4; ++i) {
            const Vec3 a = f.points[i], b = f.points[(i + 1) % 4];
            nw = nw + cross(a, b);
        }
        EXPECT_GT(dot(nw, f.plane.normal), 0.0f) << "loop runs counter-clockwise seen from outside";
        for (const Vec3& p : f.points) EXPECT_NEAR(dot(p, f.plane.normal), f.plane.distance, 1e-5);
    }
    const auto edges = unique_face_edges(faces);
    EXPECT_EQ(edges.size(), 12u);
}

TEST(TracePolytope, EdgesCloserThanAHalfStepAreOneEdge) {
    std::vector<Face> faces(2);
    faces[0].points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    faces[1].points = {{0, 1.004f, 0}, {1.003f, 0, 0}, {1, 1, 0}};  // shares edge (1,0,0)-(0,1,0) reversed
    const auto edges = unique_face_edges(faces);
    EXPECT_EQ(edges.size(), 5u);
    EXPECT_EQ(edges[1].first, (Vec3{1, 0, 0}));
}

}  // namespace
}  // namespace zemt::trace

namespace zemt::trace {
namespace {

// A UV sphere of the given slices and rings (triangles at the poles, quads
// between), radius 64, as a hull.
Hull uv_sphere(int slices, int rings, float radius = 64.0f) {
    Hull h;
    const float pi = 3.14159265f;
    h.points.push_back({0, radius, 0});
    for (int r = 1; r < rings; ++r) {
        const float phi = pi * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s < slices; ++s) {
            const float theta = 2.0f * pi * static_cast<float>(s) / static_cast<float>(slices);
            h.points.push_back({radius * std::sin(phi) * std::cos(theta), radius * std::cos(phi),
                                radius * std::sin(phi) * std::sin(theta)});
        }
    }
    h.points.push_back({0, -radius, 0});
    const auto ring = [&](int r, int s) {
        return static_cast<std::uint16_t>(1 + (r - 1) * slices + (s % slices));
    };
    const auto bottom = static_cast<std::uint16_t>(h.points.size() - 1);
    for (int s = 0; s < slices; ++s) {
        h.loops.insert(h.loops.end(), {0, ring(1, s + 1), ring(1, s)});
        h.sizes.push_back(3);
    }
    for (int r = 1; r + 1 < rings; ++r)
        for (int s = 0; s < slices; ++s) {
            h.loops.insert(h.loops.end(), {ring(r, s), ring(r, s + 1), ring(r + 1, s + 1), ring(r + 1, s)});
            h.sizes.push_back(4);
        }
    for (int s = 0; s < slices; ++s) {
        h.loops.insert(h.loops.end(), {bottom, ring(rings - 1, s), ring(rings - 1, s + 1)});
        h.sizes.push_back(3);
    }
    return h;
}

TEST(TracePolytope, SphereHullsKeepEveryPlane) {
    // A UV sphere of 32 slices and 16 rings (512 faces: quads, and triangles
    // at the poles) has 1,090 planes: its face planes, the box planes and the
    // edge bevels that no earlier plane equals.
    const Hull h = uv_sphere(32, 16);
    ASSERT_EQ(h.sizes.size(), 512u);
    const SimCollider c = bounding_polytope(h.points, faces_of(h));
    EXPECT_EQ(planes_of(c).size(), 1090u);
    // Finer spheres keep growing: 2,048 faces give far more planes than faces,
    // planes, each one supporting the points.
    const Hull fine = uv_sphere(64, 32);
    const SimCollider f = bounding_polytope(fine.points, faces_of(fine));
    EXPECT_GT(planes_of(f).size(), 3000u);
    for (const Plane& p : planes_of(f)) {
        float most = -std::numeric_limits<float>::infinity();
        for (const Vec3& v : fine.points) most = std::max(most, dot(p.normal, v));
        EXPECT_EQ(most, p.distance);
    }
}

}  // namespace
}  // namespace zemt::trace
