// Convex hulls of point sets, brushes from points, polygon prisms and the
// corner test.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/tests/hulls_plain.hpp"

namespace zemt::bake {
namespace {

using Loop = std::vector<std::uint32_t>;

struct ExpectPlane {
    Vec3f normal;
    float distance;
    Loop face;
};

void expect_planes(const HullFaces& got, const std::vector<ExpectPlane>& want, float tol = 1e-6f) {
    ASSERT_EQ(got.planes.size(), got.faces.size());
    ASSERT_EQ(got.planes.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(got.planes[i].normal[a], want[i].normal[a], tol);
        EXPECT_NEAR(got.planes[i].d, want[i].distance, tol);
        EXPECT_EQ(got.faces[i], want[i].face);
    }
}

// Every face of four or more points turns left about its plane's outward
// normal at every corner, and every point lies on the inner side.
void expect_outward_loops(std::span<const Vec3f> pts, const HullFaces& hull) {
    for (std::size_t f = 0; f < hull.planes.size(); ++f) {
        const IrPlane& pl = hull.planes[f];
        for (const Vec3f& p : pts) {
            if (std::isnan(p[0])) continue;
            EXPECT_LE(pl.normal[0] * p[0] + pl.normal[1] * p[1] + pl.normal[2] * p[2] - pl.d, 0.001f) << "plane " << f;
        }
        if (hull.faces[f].size() >= 4) {
            EXPECT_TRUE(loop_is_convex(pts, hull.faces[f], pl.normal)) << "face " << f;
        }
    }
}

const std::vector<Vec3f> kCube{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};

TEST(HullsFromPoints, CubeGivesSixAxialFacesCounterClockwise) {
    const HullFaces hull = hull_from_points(kCube);
    // First triple of each plane in lexicographic order: (0,1,2) -z,
    // (0,1,4) -y, (0,2,4) -x, (1,3,5) +x, (2,3,6) +y, (4,5,6) +z. Loops
    // start at the corner whose angle about the mean is nearest -pi.
    expect_planes(hull, {
                            {{0, 0, -1}, 0, {3, 1, 0, 2}},
                            {{0, -1, 0}, 0, {1, 5, 4, 0}},
                            {{-1, 0, 0}, 0, {6, 2, 0, 4}},
                            {{1, 0, 0}, 1, {3, 7, 5, 1}},
                            {{0, 1, 0}, 1, {7, 3, 2, 6}},
                            {{0, 0, 1}, 1, {5, 7, 6, 4}},
                        });
    expect_outward_loops(kCube, hull);

    auto brush = convex_collider_from_points("cube", {7, 8, 9}, kCube);
    ASSERT_TRUE(brush);
    EXPECT_EQ(brush->label, "cube");
    EXPECT_TRUE(brush->planes.empty());
    EXPECT_EQ(brush->lo, (Vec3f{0, 0, 0}));
    EXPECT_EQ(brush->hi, (Vec3f{1, 1, 1}));
    EXPECT_EQ(brush->attributes, (ColliderAttributes{7, 8, 9}));
    EXPECT_FALSE(brush->source);
    EXPECT_FALSE(brush->material);
}

TEST(HullsFromPoints, TurnedCubeKeepsItsPlanes) {
    const float c = std::cos(0.785398163f), s = std::sin(0.785398163f);
    std::vector<Vec3f> pts;
    for (const Vec3f& p : kCube) pts.push_back({p[0] * c - p[1] * s, p[0] * s + p[1] * c, p[2]});
    const HullFaces hull = hull_from_points(pts);
    ASSERT_EQ(hull.planes.size(), 6u);
    for (const auto& f : hull.faces) EXPECT_EQ(f.size(), 4u);
    expect_outward_loops(pts, hull);

    auto brush = convex_collider_from_points("turned", {}, pts);
    ASSERT_TRUE(brush);
    ASSERT_EQ(brush->planes.size(), 6u);
    EXPECT_EQ(brush->planes, hull.planes);
    // The box is the points' own.
    float lo_x = pts[0][0], hi_x = pts[0][0];
    for (const auto& p : pts) lo_x = std::min(lo_x, p[0]), hi_x = std::max(hi_x, p[0]);
    EXPECT_EQ(brush->lo[0], lo_x);
    EXPECT_EQ(brush->hi[0], hi_x);
    EXPECT_EQ(brush->lo[2], 0.0f);
    EXPECT_EQ(brush->hi[2], 1.0f);
}

TEST(HullsFromPoints, TetrahedronFacesKeepIndexOrder) {
    const std::vector<Vec3f> pts{{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    const float r = 1.0f / std::sqrt(3.0f);
    // Each face's outward normal points away from the corner it leaves out.
    expect_planes(hull_from_points(pts), {
                                             {{r, r, -r}, r, {0, 1, 2}},
                                             {{r, -r, r}, r, {0, 1, 3}},
                                             {{-r, r, r}, r, {0, 2, 3}},
                                             {{-r, -r, -r}, r, {1, 2, 3}},
                                         });
    auto brush = convex_collider_from_points("tet", {}, pts);
    ASSERT_TRUE(brush);
    EXPECT_EQ(brush->planes.size(), 4u);
}

TEST(HullsFromPoints, SquareWithApex) {
    const std::vector<Vec3f> pts{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}, {1, 1, 1}};
    const float h = std::sqrt(0.5f);
    expect_planes(hull_from_points(pts), {
                                             {{0, 0, -1}, 0, {3, 1, 0, 2}},
                                             {{0, -h, h}, 0, {0, 1, 4}},
                                             {{-h, 0, h}, 0, {0, 2, 4}},
                                             {{h, 0, h}, 2 * h, {1, 3, 4}},
                                             {{0, h, h}, 2 * h, {2, 3, 4}},
                                         });
}

TEST(HullsFromPoints, CoplanarSets) {
    struct Case {
        const char* name;
        std::vector<Vec3f> pts;
        std::vector<ExpectPlane> planes;
    };
    const std::vector<Case> cases{
        // Convex position, counter-clockwise: one winding, one plane.
        {"ccw square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{{0, 0, 1}, 0, {1, 2, 3, 0}}}},
        // Numbered across: both windings occur, each plane lists every point
        // sorted about its own normal.
        {"crossed square",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
         {{{0, 0, 1}, 0, {1, 3, 2, 0}}, {{0, 0, -1}, 0, {3, 1, 0, 2}}}},
        // Within 0.001 of the plane still counts as on it.
        {"nearly flat",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.0009f}, {0, 1, 0}},
         {{{0, -0.0009f, 1}, 0, {1, 2, 3, 0}}}},
        {"three points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}},
        {"no points", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_planes(hull_from_points(c.pts), c.planes, 1e-5f);
        EXPECT_FALSE(convex_collider_from_points("flat", {}, c.pts));
    }
    // A tilted flat set whose box is thick on every axis: two planes are too few.
    const std::vector<Vec3f> tilted{{0, 0, 0}, {10, 0, 10}, {0, 10, 0}, {10, 10, 10}, {5, 3, 5}};
    EXPECT_LE(hull_from_points(tilted).planes.size(), 2u);
    EXPECT_FALSE(convex_collider_from_points("tilted", {}, tilted));
}

TEST(HullsFromPoints, ThinBoxesAndRepeatedPoints) {
    std::vector<Vec3f> thin;
    for (const Vec3f& p : kCube) thin.push_back({p[0], p[1], p[2] * 0.0005f});
    EXPECT_FALSE(convex_collider_from_points("thin", {}, thin));
    std::vector<Vec3f> thick = thin;
    for (auto& p : thick) p[2] *= 2.0f;  // 0.001 thick: kept
    EXPECT_TRUE(convex_collider_from_points("thick", {}, thick));

    // The first corner again at index 8: listed beside index 0 on its faces.
    std::vector<Vec3f> repeated = kCube;
    repeated.push_back(kCube[0]);
    expect_planes(hull_from_points(repeated), {
                                                  {{0, 0, -1}, 0, {3, 1, 0, 8, 2}},
                                                  {{0, -1, 0}, 0, {1, 5, 4, 0, 8}},
                                                  {{-1, 0, 0}, 0, {6, 2, 0, 8, 4}},
                                                  {{1, 0, 0}, 1, {3, 7, 5, 1}},
                                                  {{0, 1, 0}, 1, {7, 3, 2, 6}},
                                                  {{0, 0, 1}, 1, {5, 7, 6, 4}},
                                              });
    // A point that is not a number lies on no face and adds no plane.
    std::vector<Vec3f> with_nan = kCube;
    with_nan.insert(with_nan.begin() + 3, Vec3f{std::numeric_limits<float>::quiet_NaN(), 0, 0});
    const HullFaces nan_hull = hull_from_points(with_nan);
    ASSERT_EQ(nan_hull.planes.size(), 6u);
    for (const auto& pl : nan_hull.planes)
        for (float v : pl.normal) EXPECT_FALSE(std::isnan(v));
    for (const auto& f : nan_hull.faces) EXPECT_EQ(std::count(f.begin(), f.end(), 3u), 0);
    auto nan_brush = convex_collider_from_points("nan", {}, with_nan);
    ASSERT_TRUE(nan_brush);
    EXPECT_EQ(nan_brush->lo, (Vec3f{0, 0, 0}));  // NaN components ignored
    EXPECT_TRUE(nan_brush->planes.empty());
}

TEST(HullsFromPoints, RandomCloudsLieInsideEveryPlane) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> coord(-50.0f, 50.0f);
    for (int round = 0; round < 20; ++round) {
        const std::size_t n = 4 + static_cast<std::size_t>(round) * 2;
        std::vector<Vec3f> pts(n);
        for (auto& p : pts) p = {coord(rng), coord(rng), coord(rng)};
        if (round % 4 == 3) pts[n / 2] = pts[1];  // a repeat
        const HullFaces hull = hull_from_points(pts);
        ASSERT_GE(hull.planes.size(), 4u) << round;
        ASSERT_EQ(hull.planes.size(), hull.faces.size());
        for (std::size_t f = 0; f < hull.planes.size(); ++f) {
            const IrPlane& pl = hull.planes[f];
            EXPECT_NEAR(pl.normal[0] * pl.normal[0] + pl.normal[1] * pl.normal[1] + pl.normal[2] * pl.normal[2], 1.0f,
                        1e-5f);
            EXPECT_GE(hull.faces[f].size(), 3u);
            for (const Vec3f& p : pts)
                EXPECT_LE(pl.normal[0] * p[0] + pl.normal[1] * p[1] + pl.normal[2] * p[2] - pl.d, 0.001f)
                    << "round " << round << " plane " << f;
        }
    }
}

// Point sets that make the plain rule slow (large flat faces, many planes,
// flat sets, repeats, coordinates that are not numbers) give its planes in
// its order, bit for bit, and its faces.
TEST(HullsFromPoints, SameAsThePlainRuleOnHostileSets) {
    const auto sets = testing::hostile_hull_sets();
    for (const auto& [name, pts] : sets) {
        SCOPED_TRACE(name);
        const HullFaces got = hull_from_points(pts);
        const auto want = testing::plain_hull(pts);
        ASSERT_EQ(got.planes.size(), want.size());
        ASSERT_EQ(got.faces.size(), want.size());
        for (std::size_t f = 0; f < want.size(); ++f) {
            SCOPED_TRACE(f);
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ(std::bit_cast<std::uint32_t>(got.planes[f].normal[a]),
                          std::bit_cast<std::uint32_t>(want[f].first.normal[a]));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got.planes[f].d), std::bit_cast<std::uint32_t>(want[f].first.d));
            Loop sorted = got.faces[f];
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, want[f].second);
        }
    }
}

// The plain rule tests every point against every triple's plane (about 700
// million tests for 256 points); the build must do with fewer tests than the
// set has triples, and still give a hull: every point on or below each
// plane, and on the sphere every point on a face.
TEST(HullsFromPoints, HostileSetsOf256PointsTestFewerPointsThanTheyHaveTriples) {
    constexpr std::uint64_t kTriples = 256ull * 255 * 254 / 6;
    for (const char* kind : {"sphere", "one plane", "cube grids"}) {
        SCOPED_TRACE(kind);
        const std::vector<Vec3f> pts = testing::hull_points_256(kind);
        HullWork work;
        const HullFaces hull = hull_from_points(pts, work);
        EXPECT_LT(work.side_tests, kTriples);
        EXPECT_LT(work.planes, kTriples / 4);
        ASSERT_FALSE(hull.planes.empty());
        std::vector<char> on_face(pts.size(), 0);
        for (std::size_t f = 0; f < hull.planes.size(); ++f) {
            const IrPlane& p = hull.planes[f];
            for (const Vec3f& q : pts)
                EXPECT_LE(p.normal[0] * q[0] + p.normal[1] * q[1] + p.normal[2] * q[2] - p.d, 0.001f);
            for (std::uint32_t v : hull.faces[f]) on_face[v] = 1;
        }
        if (std::string_view(kind) == "sphere") {
            EXPECT_EQ(std::count(on_face.begin(), on_face.end(), 1), 256);
        }
    }
}

// Collision shapes as games ship them, up to 256 points with large flat
// faces of up to 128 points, stay within the bound: the rule's planes in its
// order, bit for bit, and its faces, never the hull of their support points.
TEST(HullsFromPoints, RealShapesAreNeverReduced) {
    for (const auto& [name, pts] : testing::real_hull_sets()) {
        SCOPED_TRACE(name);
        HullWork work;
        const HullFaces got = hull_from_points(pts, work);
        EXPECT_FALSE(work.reduced);
        const auto want = testing::plain_hull(pts, true);
        ASSERT_EQ(got.planes.size(), want.size());
        ASSERT_EQ(got.faces.size(), want.size());
        for (std::size_t f = 0; f < want.size(); ++f) {
            SCOPED_TRACE(f);
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ(std::bit_cast<std::uint32_t>(got.planes[f].normal[a]),
                          std::bit_cast<std::uint32_t>(want[f].first.normal[a]));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got.planes[f].d), std::bit_cast<std::uint32_t>(want[f].first.d));
            Loop sorted = got.faces[f];
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, want[f].second);
        }
        // Well inside the bound, so that shapes like these a little larger
        // or rounded otherwise stay there too.
        EXPECT_LT(work.side_tests + work.found_tests, kHullMaxTests / 2);
    }
}

// Sets past the bound (too many points, or points a few tolerances apart,
// whose hull by the rule keeps thousands of faces each naming most of the
// points) get the hull of their support points: what the rule gives for the
// points farthest along the 26 directions, ascending, with the faces naming
// the caller's points. Sets within the bound get the rule's hull, and sets
// of up to 26 points are never reduced, however clustered.
TEST(HullsFromPoints, SetsPastTheBoundGetTheHullOfTheirSupportPoints) {
    std::mt19937 rng(41);
    const auto cube = [&](std::size_t n, float side) {
        std::uniform_real_distribution<float> u(0.0f, side);
        std::vector<Vec3f> pts(n);
        for (Vec3f& p : pts) p = {100 + u(rng), -40 + u(rng), 7 + u(rng)};
        return pts;
    };
    struct Case {
        const char* what;
        std::vector<Vec3f> pts;
        bool reduced;
    };
    const std::vector<Case> cases = {
        {"255 points 0.01 across", cube(255, 0.01f), true},
        {"255 points 0.003 across", cube(255, 0.003f), true},
        {"255 points 0.002 across", cube(255, 0.002f), true},
        {"4096 points 0.01 across", cube(4096, 0.01f), true},
        {"1024 points 100 across", cube(1024, 100.0f), true},
        {"256 points 100 across", cube(256, 100.0f), false},
        {"26 points 0.002 across", cube(26, 0.002f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HullWork work;
        const HullFaces got = hull_from_points(c.pts, work);
        EXPECT_EQ(work.reduced, c.reduced);
        ASSERT_EQ(got.planes.size(), got.faces.size());
        ASSERT_GE(got.planes.size(), 4u);
        EXPECT_LE(got.faces.size(), kHullMaxFaces);
        std::size_t indices = 0;
        for (const auto& f : got.faces) {
            indices += f.size();
            for (std::uint32_t v : f) ASSERT_LT(v, c.pts.size());
        }
        EXPECT_LE(indices, kHullMaxFaceIndices);
        // The rule's work and one pair's triples past it, then the support
        // points' build.
        EXPECT_LT(work.side_tests + work.found_tests, 2 * kHullMaxTests + c.pts.size() * c.pts.size());
        std::vector<std::uint32_t> support;
        if (c.reduced) {
            // The first point farthest along each direction, ascending.
            std::vector<char> taken(c.pts.size(), 0);
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j)
                    for (int k = -1; k <= 1; ++k) {
                        if (i == 0 && j == 0 && k == 0) continue;
                        const auto h = [&](const Vec3f& p) { return float(i) * p[0] + float(j) * p[1] + float(k) * p[2]; };
                        std::size_t best = 0;
                        for (std::size_t v = 1; v < c.pts.size(); ++v)
                            if (h(c.pts[v]) > h(c.pts[best])) best = v;
                        taken[best] = 1;
                    }
            for (std::size_t v = 0; v < c.pts.size(); ++v)
                if (taken[v]) support.push_back(static_cast<std::uint32_t>(v));
        } else {
            for (std::size_t v = 0; v < c.pts.size(); ++v) support.push_back(static_cast<std::uint32_t>(v));
        }
        std::vector<Vec3f> sub;
        for (std::uint32_t v : support) sub.push_back(c.pts[v]);
        const auto want = testing::plain_hull(sub);
        ASSERT_EQ(got.planes.size(), want.size());
        for (std::size_t f = 0; f < want.size(); ++f) {
            SCOPED_TRACE(f);
            EXPECT_EQ(got.planes[f], want[f].first);
            Loop named;
            for (std::uint32_t v : want[f].second) named.push_back(support[v]);
            Loop sorted = got.faces[f];
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, named);
        }
    }
}

TEST(HullsExtrude, UnitSquareGivesAPrism) {
    const std::vector<Vec3f> pts{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    auto hull = extrude_polygon_hull(pts, {{0, 1, 2, 3}, {0, 0, 1}, 0.0f}, 0x41, ColliderKind::Mesh);
    ASSERT_TRUE(hull);
    EXPECT_EQ(hull->points, (std::vector<Vec3f>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                                {0, 0, -4}, {1, 0, -4}, {1, 1, -4}, {0, 1, -4}}));
    EXPECT_EQ(hull->faces, (std::vector<Loop>{{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 1, 5, 4}, {1, 2, 6, 5},
                                              {2, 3, 7, 6}, {3, 0, 4, 7}}));
    EXPECT_EQ(hull->flags, 0x41u);
    EXPECT_EQ(hull->kind, ColliderKind::Mesh);
    EXPECT_FALSE(hull->source);
    EXPECT_FALSE(hull->material);

    // A polygon spread 2 along its normal goes 6 deep; indices pick points.
    const std::vector<Vec3f> slanted{{9, 9, 9}, {0, 0, 0}, {4, 0, 2}, {0, 4, 0}};
    auto deep = extrude_polygon_hull(slanted, {{1, 2, 3}, {0, 0, 1}, 0.0f}, 0, ColliderKind::Brush);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->points, (std::vector<Vec3f>{{0, 0, 0}, {4, 0, 2}, {0, 4, 0}, {0, 0, -6}, {4, 0, -4}, {0, 4, -6}}));
    EXPECT_EQ(deep->faces.size(), 5u);
    EXPECT_EQ(deep->faces[1], (Loop{5, 4, 3}));
    EXPECT_EQ(deep->faces[4], (Loop{2, 0, 3, 5}));
}

TEST(HullsExtrude, NoSolidFromDegeneratePolygons) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Vec3f> pts{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0.0005f, 0}, {nan, 0, 0}, {0, 1, 0}};
    struct Case {
        const char* name;
        Loop loop;
    };
    const Case cases[] = {
        {"two points", {0, 1}},
        {"collinear", {0, 1, 2}},
        {"area below 0.001", {0, 1, 3}},
        {"not a number", {0, 1, 4, 5}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(extrude_polygon_hull(pts, {c.loop, {0, 0, 1}, 0.0f}, 0, ColliderKind::Mesh)) << c.name;
    EXPECT_TRUE(extrude_polygon_hull(pts, {{0, 1, 5}, {0, 0, 1}, 0.0f}, 0, ColliderKind::Mesh));
    EXPECT_THROW(extrude_polygon_hull(pts, {{0, 1, 6}, {0, 0, 1}, 0.0f}, 0, ColliderKind::Mesh), std::out_of_range);
}

TEST(HullsCorner, StraightFoldAndTurns) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto tan_deg = [](double deg) { return static_cast<float>(std::tan(deg * 3.14159265358979 / 180.0)); };
    struct Case {
        const char* name;
        Vec3f c;
        bool convex;
    };
    const Case cases[] = {
        {"straight on", {2, 0, 0}, true},
        {"fold back", {0.5f, 0, 0}, false},
        {"back to a", {0, 0, 0}, false},
        {"left turn", {2, 1, 0}, true},
        {"right turn", {2, -1, 0}, false},
        {"right by 0.01 degrees", {2, -tan_deg(0.01), 0}, false},
        {"right by 0.005 degrees", {2, -tan_deg(0.005), 0}, true},
        {"not a number", {nan, 0, 0}, true},
    };
    for (const Case& c : cases) {
        const std::vector<Vec3f> pts{{0, 0, 0}, {1, 0, 0}, c.c};
        EXPECT_EQ(corner_is_convex(pts, 0, 1, 2, {0, 0, 1}), c.convex) << c.name;
    }
    // About the opposite normal a left turn is a right turn.
    const std::vector<Vec3f> pts{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
    EXPECT_FALSE(corner_is_convex(pts, 0, 1, 2, {0, 0, -1}));
    EXPECT_THROW(corner_is_convex(pts, 0, 1, 3, {0, 0, 1}), std::out_of_range);
    // A polygon is convex when every corner passes, cyclically.
    const std::vector<Vec3f> l{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    EXPECT_FALSE(loop_is_convex(l, Loop{0, 1, 2, 3, 4, 5}, {0, 0, 1}));
    EXPECT_TRUE(loop_is_convex(l, Loop{0, 1, 2, 5}, {0, 0, 1}));
    EXPECT_FALSE(loop_is_convex(l, Loop{0, 5, 2, 1}, {0, 0, 1}));
    EXPECT_FALSE(loop_is_convex(l, Loop{0, 1}, {0, 0, 1}));
}

}  // namespace
}  // namespace zemt::bake
