// Merging coplanar triangles into flat convex polygons.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/bake/hulls.hpp"

namespace zemt::bake {
namespace {

using Loop = std::vector<std::uint32_t>;
using Tris = std::vector<SoupTriangle>;

const HullSettings kSettings{512.0f, 4.0f, 0.5f, 1024.0f, 0.0001f};

double loop_area(std::span<const Vec3f> pts, const HullPolygon& p) {
    double x = 0, y = 0, z = 0;
    const std::size_t n = p.indices.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Vec3f& a = pts[p.indices[k]];
        const Vec3f& b = pts[p.indices[(k + 1) % n]];
        x += double(a[1]) * b[2] - double(a[2]) * b[1];
        y += double(a[2]) * b[0] - double(a[0]) * b[2];
        z += double(a[0]) * b[1] - double(a[1]) * b[0];
    }
    return 0.5 * (x * p.normal[0] + y * p.normal[1] + z * p.normal[2]);
}

// Every polygon convex all round, within max_extent, and the polygons' areas
// adding up to the soup's.
void expect_sound(std::span<const Vec3f> pts, const std::vector<HullPolygon>& polys, double area, float extent = 1024) {
    double sum = 0;
    for (std::size_t i = 0; i < polys.size(); ++i) {
        const HullPolygon& p = polys[i];
        EXPECT_GE(p.indices.size(), 3u) << i;
        EXPECT_TRUE(loop_is_convex(pts, p.indices, p.normal)) << "polygon " << i;
        float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (std::uint32_t v : p.indices)
            for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], pts[v][a]), hi[a] = std::max(hi[a], pts[v][a]);
        for (int a = 0; a < 3; ++a) EXPECT_LE(hi[a] - lo[a], extent) << "polygon " << i << " axis " << a;
        sum += loop_area(pts, p);
    }
    EXPECT_NEAR(sum, area, area * 1e-5 + 1e-6);
}

TEST(HullsMerge, TwoTriangleSquareIsOnePolygon) {
    const std::vector<Vec3f> pts{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const auto polys = build_hulls(pts, Tris{{0, 1, 2}, {0, 2, 3}}, kSettings);
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0].indices, (Loop{0, 1, 2, 3}));
    EXPECT_EQ(polys[0].normal, (Vec3f{0, 0, 1}));
    EXPECT_EQ(polys[0].distance, 0.0f);
}

TEST(HullsMerge, StraightRunsAreLeftOut) {
    // A 2 by 1 rectangle of four triangles: the merged loop passes straight
    // through (1, 0) and (1, 1); the emitted loop leaves both out.
    const std::vector<Vec3f> pts{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0}};
    const auto polys = build_hulls(pts, Tris{{0, 1, 4}, {0, 4, 5}, {1, 2, 3}, {1, 3, 4}}, kSettings);
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0].indices, (Loop{3, 5, 0, 2}));
}

struct Shape {
    const char* name;
    std::vector<Vec3f> pts;
    Tris tris;
    std::size_t polygons;
    double area;
};

TEST(HullsMerge, ShapesStayConvexAndCovered) {
    const Shape shapes[] = {
        // An L of three unit squares: no single convex polygon.
        {"L",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 2, 0}, {1, 2, 0}},
         {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}, {3, 4, 7}, {3, 7, 6}},
         2,
         3.0},
        // Two squares touching at one corner: no shared edge.
        {"corner",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}},
         {{0, 1, 2}, {0, 2, 3}, {2, 4, 5}, {2, 5, 6}},
         2,
         2.0},
        // A fold of 2 units over 1000: the merged loop would spread 1 > 0.5.
        {"fold",
         {{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 1000, 2}},
         {{0, 1, 2}, {0, 2, 3}},
         2,
         1000000.0},
        // The same at 0.9 units spreads 0.45 and merges.
        {"slight fold",
         {{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 1000, 0.9f}},
         {{0, 1, 2}, {0, 2, 3}},
         1,
         1000000.0},
        // A triangle longer than 1024 is emitted whole.
        {"long triangle", {{0, 0, 0}, {2000, 0, 0}, {0, 10, 0}}, {{0, 1, 2}}, 1, 10000.0},
        // Collinear corners and a repeated corner: nothing.
        {"degenerate", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {{0, 1, 2}, {0, 0, 1}}, 0, 0.0},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const auto polys = build_hulls(s.pts, s.tris, kSettings);
        EXPECT_EQ(polys.size(), s.polygons);
        if (std::string_view(s.name) == "fold" || std::string_view(s.name) == "slight fold") {
            // One plane group: both share its normal and distance.
            for (const auto& p : polys) EXPECT_EQ(p.normal, polys[0].normal);
            double area = 0;
            for (const auto& p : polys) area += loop_area(s.pts, p);
            EXPECT_NEAR(area, s.area, 1.0);
            continue;
        }
        expect_sound(s.pts, polys, s.area, 2000);
    }
}

TEST(HullsMerge, OppositeNormalsAndHeightsGroupApart) {
    // The same triangle both ways round: two groups, never merged.
    const std::vector<Vec3f> pts{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const auto both = build_hulls(pts, Tris{{0, 1, 2}, {0, 2, 1}}, kSettings);
    ASSERT_EQ(both.size(), 2u);
    // Keys ascending: the normal -z (key z -64) first.
    EXPECT_EQ(both[0].indices, (Loop{0, 2, 1}));
    EXPECT_EQ(both[0].normal, (Vec3f{0, 0, -1}));
    EXPECT_EQ(both[1].indices, (Loop{0, 1, 2}));

    // Near-horizontal floors step their distance by max(flatness, 1): 0 and
    // 0.4 share a group (and its mean distance), 0 and 0.6 do not.
    struct Case {
        float second_height;
        std::vector<float> distances;
    };
    const Case cases[] = {{0.4f, {0.2f, 0.2f}}, {0.6f, {0.0f, 0.6f}}};
    for (const Case& c : cases) {
        const std::vector<Vec3f> floors{{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                        {5, 0, c.second_height}, {6, 0, c.second_height}, {5, 1, c.second_height}};
        const auto polys = build_hulls(floors, Tris{{0, 1, 2}, {3, 4, 5}}, kSettings);
        ASSERT_EQ(polys.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) EXPECT_NEAR(polys[i].distance, c.distances[i], 1e-6f) << c.second_height;
    }
    // Walls step by plane_step (4): x = 0 and x = 3 fall apart, 0 and 1 share.
    for (float x : {1.0f, 3.0f}) {
        const std::vector<Vec3f> walls{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, 5, 0}, {x, 6, 0}, {x, 5, 1}};
        const auto polys = build_hulls(walls, Tris{{0, 1, 2}, {3, 4, 5}}, kSettings);
        ASSERT_EQ(polys.size(), 2u);
        EXPECT_EQ(polys[0].distance == polys[1].distance, x == 1.0f) << x;
    }
}

TEST(HullsMerge, LongStripKeepsWithinTheExtent) {
    // 2000 units of 10-unit squares.
    std::vector<Vec3f> pts;
    Tris tris;
    for (std::uint32_t i = 0; i <= 200; ++i) {
        pts.push_back({10.0f * static_cast<float>(i), 0, 0});
        pts.push_back({10.0f * static_cast<float>(i), 10, 0});
    }
    for (std::uint32_t i = 0; i < 200; ++i) {
        const std::uint32_t a = 2 * i, b = 2 * i + 2, c = 2 * i + 3, d = 2 * i + 1;
        tris.push_back({a, b, c});
        tris.push_back({a, c, d});
    }
    const auto polys = build_hulls(pts, tris, kSettings);
    EXPECT_GE(polys.size(), 2u);
    EXPECT_LE(polys.size(), 4u);
    expect_sound(pts, polys, 20000.0);
    for (const auto& p : polys) EXPECT_EQ(p.normal, (Vec3f{0, 0, 1}));
}

TEST(HullsMerge, PointsThatAreNotNumbersDropTheirTriangles) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Vec3f> pts{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {nan, 0, 0}, {inf, 0, 5}};
    const auto clean = build_hulls(pts, Tris{{0, 1, 2}, {0, 2, 3}}, kSettings);
    const auto dirty = build_hulls(pts, Tris{{0, 1, 2}, {4, 1, 2}, {0, 2, 3}, {5, 1, 0}, {0, 4, 5}}, kSettings);
    EXPECT_EQ(dirty, clean);
    EXPECT_THROW(build_hulls(pts, Tris{{0, 1, 6}}, kSettings), std::out_of_range);
}

TEST(HullsMerge, GroupWhoseNormalsCancelGivesNothing) {
    const std::vector<Vec3f> pts{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    PlaneGroup g;
    g.weighted_normal = {0, 0, 0};
    g.total_area = 1;
    g.corners = {0, 1, 2, 0, 2, 1};
    EXPECT_TRUE(merge_plane_group(pts, g, kSettings).empty());
    g.weighted_normal = {0, 0, 2};
    g.weighted_distance = 3;
    g.total_area = 2;
    const auto polys = merge_plane_group(pts, g, kSettings);
    // The two windings share every edge: no merge, both emitted.
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_EQ(polys[0].distance, 1.5f);
    EXPECT_EQ(polys[0].normal, (Vec3f{0, 0, 1}));
}

TEST(HullsMerge, SameOutputOnOneAndEightThreads) {
    // A wavy grid: many plane groups, some merging.
    std::vector<Vec3f> pts;
    Tris tris;
    const std::uint32_t n = 40;
    for (std::uint32_t y = 0; y <= n; ++y)
        for (std::uint32_t x = 0; x <= n; ++x)
            pts.push_back({16.0f * x, 16.0f * y, (x / 8 + y / 5) % 3 == 0 ? 0.0f : 8.0f * static_cast<float>((x / 8) % 2)});
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            const std::uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 2, d = a + n + 1;
            if ((x + y) % 3 == 0) {
                tris.push_back({a, b, c});
                tris.push_back({a, c, d});
            } else {
                tris.push_back({a, b, d});
                tris.push_back({b, c, d});
            }
        }
    }
    std::vector<HullPolygon> one, eight;
    platform::pool::with_threads(1, [&] { one = build_hulls(pts, tris, kSettings); });
    platform::pool::with_threads(8, [&] { eight = build_hulls(pts, tris, kSettings); });
    EXPECT_EQ(one, eight);
    EXPECT_LT(one.size(), tris.size());
    for (std::size_t i = 0; i < one.size(); ++i)
        EXPECT_TRUE(loop_is_convex(pts, one[i].indices, one[i].normal)) << i;
}

}  // namespace
}  // namespace zemt::bake

namespace zemt::bake {
namespace {

TEST(HullsMerge, HostileSoupsGiveFinitePolygons) {
    // Random corners with NaN, infinite and huge coordinates mixed in, many
    // shared: every polygon that comes out has a finite plane and valid indices.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-3000.0f, 3000.0f);
    std::uniform_int_distribution<int> odd(0, 19);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 3e38f, -3e38f, 1e-40f};
    for (int round = 0; round < 10; ++round) {
        std::vector<Vec3f> pts(200);
        for (auto& p : pts) {
            p = {std::round(coord(rng) / 64) * 64, std::round(coord(rng) / 64) * 64, std::round(coord(rng) / 256) * 16};
            if (odd(rng) == 0) p[static_cast<std::size_t>(odd(rng) % 3)] = specials[odd(rng) % 6];
        }
        std::uniform_int_distribution<std::uint32_t> pick(0, 199);
        Tris tris(600);
        for (auto& t : tris) t = {pick(rng), pick(rng), pick(rng)};
        const auto polys = build_hulls(pts, tris, kSettings);
        for (const HullPolygon& p : polys) {
            EXPECT_GE(p.indices.size(), 3u);
            for (std::uint32_t v : p.indices) EXPECT_LT(v, pts.size());
            for (float c : p.normal) EXPECT_TRUE(std::isfinite(c));
            EXPECT_TRUE(std::isfinite(p.distance));
        }
    }
}

}  // namespace
}  // namespace zemt::bake

namespace zemt::bake {
namespace {

TEST(HullsMerge, LaterEdgeEntryWins) {
    // Two overlapping triangles hold the directed edge 0 -> 1; the map keeps
    // the later one, so the first triangle (holding 1 -> 0) merges with it.
    const std::vector<Vec3f> pts{{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, 2, 0}, {0.5f, -1, 0}};
    const auto polys = build_hulls(pts, Tris{{1, 0, 4}, {0, 1, 2}, {0, 1, 3}}, kSettings);
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_EQ(polys[0].indices, (Loop{0, 4, 1, 3}));
    EXPECT_EQ(polys[1].indices, (Loop{0, 1, 2}));
}

}  // namespace
}  // namespace zemt::bake
