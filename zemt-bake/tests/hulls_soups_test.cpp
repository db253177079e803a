// Welding, connected groups, step flattening and the partition of soups.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "zemt-bake/bake/soups.hpp"

namespace zemt::bake {
namespace {

using Tris = std::vector<SoupTriangle>;
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(HullsWeld, GridKeys) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float x;
        std::int32_t key;
    };
    const Row rows[] = {
        {0.03f, 0},  {0.04f, 1},     {0.09f, 1},       {0.03125f, 1}, {-0.03125f, -1}, {0.09375f, 2},
        {-0.09f, -1}, {1e30f, kMax}, {-1e30f, kMin},   {nan, 0},      {-0.0f, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(weld_key({r.x, r.x, -r.x})[0], r.key) << r.x;
    EXPECT_EQ(weld_key({0.5f, -2.0f, nan}), (std::array<std::int32_t, 3>{8, -32, 0}));
}

TEST(HullsWeld, SharedEdgeThroughDuplicatedPoints) {
    std::vector<Vec3f> pts{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    Tris tris{{0, 1, 2}, {3, 4, 5}};
    EXPECT_EQ(weld_vertices(pts, tris), 2u);
    EXPECT_EQ(pts, (std::vector<Vec3f>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(tris, (Tris{{0, 1, 2}, {0, 2, 3}}));
}

TEST(HullsWeld, ByGridKeyFirstPointKeptCollapsedTrianglesGo) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.03 and 0.04 lie in different cells, 0.04 and 0.09 in one (the first
    // kept); a NaN point joins the origin's cell, huge values saturate.
    std::vector<Vec3f> pts{{0.03f, 5, 5}, {0.04f, 5, 5}, {0.09f, 5, 5}, {0, 0, 0},   {nan, 0, 0},
                           {1e30f, 0, 0}, {2e30f, 0, 0}, {7, 7, 7},     {7, 7, 7.01f}};
    Tris tris{{0, 1, 2}, {0, 1, 7}, {3, 4, 7}, {5, 6, 0}, {7, 8, 0}, {0, 2, 8}};
    EXPECT_EQ(weld_vertices(pts, tris), 4u);
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_EQ(pts[1], (Vec3f{0.04f, 5, 5}));
    EXPECT_EQ(pts[2], (Vec3f{0, 0, 0}));
    EXPECT_EQ(pts[3], (Vec3f{1e30f, 0, 0}));
    EXPECT_EQ(pts[4], (Vec3f{7, 7, 7}));
    // (0,1,2) -> (0,1,1), (3,4,7) -> (2,2,4), (5,6,0) -> (3,3,0) and
    // (7,8,0) -> (4,4,0) collapse; the rest keep their order.
    EXPECT_EQ(tris, (Tris{{0, 1, 4}, {0, 1, 4}}));
    std::vector<Vec3f> none;
    Tris no_tris;
    EXPECT_EQ(weld_vertices(none, no_tris), 0u);
    std::vector<Vec3f> one{{0, 0, 0}};
    Tris bad{{0, 0, 1}};
    EXPECT_THROW(weld_vertices(one, bad), std::out_of_range);
}

TEST(HullsGroups, ConnectedThroughSharedCorners) {
    struct Case {
        const char* name;
        Tris tris;
        std::vector<std::vector<std::uint32_t>> groups;
    };
    const Case cases[] = {
        {"two quads", {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}}, {{0, 1}, {2, 3}}},
        {"none", {}, {}},
        {"unused low points", {{5, 6, 7}, {8, 9, 5}}, {{0, 1}}},
        // The third triangle joins the first two groups: one group, ascending.
        {"joined late", {{0, 1, 2}, {3, 4, 5}, {2, 6, 3}, {7, 8, 9}}, {{0, 1, 2}, {3}}},
        // Joined through later corners only; groups in first-triangle order.
        {"first triangle order", {{9, 8, 7}, {1, 2, 3}, {3, 4, 7}, {5, 6, 0}}, {{0, 1, 2}, {3}}},
        {"through c only", {{0, 1, 2}, {3, 4, 0}, {5, 6, 7}, {8, 9, 4}}, {{0, 1, 3}, {2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(connected_triangle_groups(c.tris), c.groups) << c.name;
}

// A lower floor at z = 0 for y in [0, 10], a riser at y = 10 up to h and an
// upper floor at h for y in [10, 20].
struct Step {
    std::vector<Vec3f> pts;
    Tris tris;
};
Step make_step(float h, bool upper_floor = true, float upper_rise = 0.0f) {
    Step s;
    s.pts = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 10, h}, {10, 10, h}, {10, 20, h + upper_rise}, {0, 20, h + upper_rise}};
    s.tris = {{0, 1, 2}, {0, 2, 3}, {3, 2, 5}, {3, 5, 4}};
    if (upper_floor) s.tris.insert(s.tris.end(), {{4, 5, 6}, {4, 6, 7}});
    return s;
}

TEST(HullsFlatten, LowRisersBetweenFloors) {
    struct Case {
        const char* name;
        Step step;
        std::size_t moved;
        float top;
    };
    const Case cases[] = {
        {"2-unit riser", make_step(2.0f), 2, 0.0f},
        {"3 units exactly", make_step(3.0f), 2, 0.0f},
        {"3.5-unit riser", make_step(3.5f), 0, 3.5f},
        {"wall top", make_step(2.0f, false), 0, 2.0f},
        {"45-degree ramp above", make_step(2.0f, true, 10.0f), 2, 0.0f},
        {"too steep above", make_step(2.0f, true, 15.0f), 0, 2.0f},
        {"within 0.001", make_step(0.0009f), 0, 0.0009f},
    };
    for (const Case& c : cases) {
        Step s = c.step;
        EXPECT_EQ(flatten_small_steps(s.pts, s.tris), c.moved) << c.name;
        EXPECT_EQ(s.pts[4][2], c.top) << c.name;
        EXPECT_EQ(s.pts[5][2], c.top) << c.name;
        EXPECT_EQ(s.pts[0][2], 0.0f) << c.name;
    }
}

TEST(HullsFlatten, JudgedOnOldHeightsLowestTargetWins) {
    // Two risers in a row, 0 -> 2 and 2 -> 4 with floors between: the middle
    // edge drops to 0, the top edge to 2 (the old height of the middle).
    std::vector<Vec3f> pts{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 10, 2}, {10, 10, 2},
                           {10, 20, 2}, {0, 20, 2}, {0, 20, 4}, {10, 20, 4}, {10, 30, 4}, {0, 30, 4}};
    Tris tris{{0, 1, 2}, {0, 2, 3}, {3, 2, 5}, {3, 5, 4}, {4, 5, 6}, {4, 6, 7},
              {7, 6, 9}, {7, 9, 8}, {8, 9, 10}, {8, 10, 11}};
    // The middle points sit at the second riser's lowest height: they stay.
    EXPECT_EQ(flatten_small_steps(pts, tris), 4u);
    for (int i : {4, 5}) EXPECT_EQ(pts[i][2], 0.0f) << i;
    for (int i : {6, 7, 8, 9}) EXPECT_EQ(pts[i][2], 2.0f) << i;
    for (int i : {10, 11}) EXPECT_EQ(pts[i][2], 4.0f) << i;

    // A corner on two risers (lowest heights 0 and 1) takes the lower target
    // whichever riser comes first. Small floors make every corner walkable.
    for (bool lower_first : {true, false}) {
        std::vector<Vec3f> q{{0, 0, 0}, {10, 0, 0}, {0, 0, 2}, {0, 5, 1}, {0, -5, 1}};
        Tris t{};
        const SoupTriangle riser_a{0, 1, 2}, riser_b{3, 4, 2};
        t.push_back(lower_first ? riser_a : riser_b);
        t.push_back(lower_first ? riser_b : riser_a);
        for (std::uint32_t c = 0; c < 5; ++c) {
            const auto n = static_cast<std::uint32_t>(q.size());
            q.push_back({q[c][0] + 1, q[c][1], q[c][2]});
            q.push_back({q[c][0], q[c][1] + 1, q[c][2]});
            t.push_back({c, n, n + 1});
        }
        EXPECT_EQ(flatten_small_steps(q, t), 1u);
        EXPECT_EQ(q[2][2], 0.0f) << lower_first;
        EXPECT_EQ(q[3][2], 1.0f);
    }
    std::vector<Vec3f> pt{{0, 0, 0}};
    Tris bad{{0, 0, 3}};
    EXPECT_THROW(flatten_small_steps(pt, bad), std::out_of_range);
}

// A small triangle of size `size` with its centroid at c.
void add_triangle(std::vector<Vec3f>& pts, Tris& tris, Vec3f c, float size) {
    const auto n = static_cast<std::uint32_t>(pts.size());
    pts.push_back({c[0] - size / 3, c[1] - size / 3, c[2]});
    pts.push_back({c[0] + 2 * size / 3, c[1] - size / 3, c[2]});
    pts.push_back({c[0] - size / 3, c[1] + 2 * size / 3, c[2]});
    tris.push_back({n, n + 1, n + 2});
}

std::size_t triangle_count(const std::vector<CollisionPiece>& pieces) {
    std::size_t n = 0;
    for (const auto& p : pieces) n += p.indices.size() / 3;
    return n;
}

// The triangles of every piece as corner positions, for comparison with the soup.
std::multiset<std::array<float, 9>> piece_triangles(const std::vector<CollisionPiece>& pieces) {
    std::multiset<std::array<float, 9>> out;
    for (const auto& p : pieces) {
        for (std::size_t i = 0; i + 2 < p.indices.size(); i += 3) {
            std::array<float, 9> t{};
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < 3; ++a) t[3 * k + a] = p.vertices.at(p.indices[i + k])[a];
            out.insert(t);
        }
    }
    return out;
}

TEST(HullsPartition, CrowdedCellsHalve) {
    // 300 triangles of size 10 in one 1024 cell, 150 in each of two 512 cells:
    // two pieces at 512.
    std::vector<SizeEntry> spread;
    for (std::uint32_t i = 0; i < 300; ++i)
        spread.push_back({i, {i < 150 ? 100.0f + i : 700.0f + i, 100, 100}, 10});
    PieceMap pieces;
    split_cells(1024, spread, pieces);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces.begin()->first, (PieceKey{512.0f, 0, 0, 0}));
    EXPECT_EQ(std::next(pieces.begin())->first, (PieceKey{512.0f, 1, 0, 0}));
    EXPECT_EQ(pieces.begin()->second.size(), 150u);

    // All 300 about one point: halved down to a 64 cell, which keeps them all.
    std::vector<SizeEntry> packed;
    for (std::uint32_t i = 0; i < 300; ++i) packed.push_back({i, {100.0f + i * 0.01f, 100, 100}, 10});
    pieces.clear();
    split_cells(1024, packed, pieces);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces.begin()->first, (PieceKey{64.0f, 1, 1, 1}));
    EXPECT_EQ(pieces.begin()->second.size(), 300u);

    // A crowded cell keeps its triangles larger than half the cell, in order,
    // and halves the rest.
    std::vector<SizeEntry> mixed = packed;
    mixed[5].size = 600;
    mixed[7].size = 513;
    mixed[9].size = 512;
    pieces.clear();
    split_cells(1024, mixed, pieces);
    // 512 is not above 512 but above 256: it stays in the 512 cell.
    ASSERT_EQ(pieces.size(), 3u);
    auto it = pieces.begin();
    EXPECT_EQ(it->first, (PieceKey{64.0f, 1, 1, 1}));
    EXPECT_EQ(it->second.size(), 297u);
    ++it;
    EXPECT_EQ(it->first, (PieceKey{512.0f, 0, 0, 0}));
    EXPECT_EQ(it->second, (std::vector<std::uint32_t>{9}));
    ++it;
    EXPECT_EQ(it->first, (PieceKey{1024.0f, 0, 0, 0}));
    EXPECT_EQ(it->second, (std::vector<std::uint32_t>{5, 7}));

    // The whole soup: at most 256 triangles a piece outside 64-unit cells.
    std::vector<Vec3f> pts;
    Tris tris;
    for (int i = 0; i < 300; ++i) add_triangle(pts, tris, {10.0f + 3.0f * static_cast<float>(i), 200, 5}, 10);
    auto out = partition_triangles(pts, tris, {1, 2, 3});
    EXPECT_EQ(triangle_count(out), 300u);
    for (const auto& p : out) {
        EXPECT_LE(p.indices.size() / 3, 256u);
        EXPECT_EQ(p.attributes, (ColliderAttributes{1, 2, 3}));
    }
}

TEST(HullsPartition, SizeClassesAndKeyOrder) {
    std::vector<Vec3f> pts{{0, 0, 0}, {1024.5f, 0, 0}, {0, 10, 0}, {0, 0, 0}, {1024, 0, 0}, {0, 10, 0}};
    Tris tris{{0, 1, 2}, {3, 4, 5}};
    // Same cell in both classes: 1024 exactly is class 1024, 1024.5 class 8192,
    // and the smaller class comes first.
    auto out = partition_triangles(pts, tris, {});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].vertices, (std::vector<Vec3f>{{0, 0, 0}, {1024, 0, 0}, {0, 10, 0}}));
    EXPECT_EQ(out[1].vertices, (std::vector<Vec3f>{{0, 0, 0}, {1024.5f, 0, 0}, {0, 10, 0}}));

    // Cells with negative coordinates come first; pieces map their points in
    // order of first use and keep the corner order.
    std::vector<Vec3f> p2{{5000, 0, 0}, {5010, 0, 0}, {5000, 10, 0}, {-5000, 0, 0}, {-4990, 0, 0}, {-5000, 10, 0},
                          {-5000, 0, 1}, {0, 0, 7}, {1, 0, 7}, {2, 0, 7}};
    Tris t2{{0, 1, 2}, {3, 4, 5}, {2, 1, 0}, {7, 8, 9}, {5, 6, 4}};
    auto o2 = partition_triangles(p2, t2, {});
    ASSERT_EQ(o2.size(), 2u);
    EXPECT_EQ(o2[0].vertices, (std::vector<Vec3f>{{-5000, 0, 0}, {-4990, 0, 0}, {-5000, 10, 0}, {-5000, 0, 1}}));
    EXPECT_EQ(o2[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 1}));
    EXPECT_EQ(o2[1].vertices, (std::vector<Vec3f>{{5000, 0, 0}, {5010, 0, 0}, {5000, 10, 0}}));
    EXPECT_EQ(o2[1].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0}));

    // Keys: cell size first, then x, y, z as signed values.
    std::vector<SizeEntry> cells{{0, {100, -100, 0}, 1}, {1, {-100, 100, 0}, 1}, {2, {100, 100, -1}, 1},
                                 {3, {100, 100, 1}, 1}};
    PieceMap pieces;
    split_cells(1024, cells, pieces);
    std::vector<PieceKey> keys;
    for (const auto& [k, v] : pieces) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<PieceKey>{{1024.0f, -1, 0, 0}, {1024.0f, 0, -1, 0}, {1024.0f, 0, 0, -1},
                                           {1024.0f, 0, 0, 0}}));
}

TEST(HullsPartition, DegenerateAndNotANumberTrianglesGoNowhereElseAllLand) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 300 real triangles crowded into the 64-unit cell at the origin, and 300
    // more sharing one NaN point: the real ones all land in pieces.
    std::vector<Vec3f> pts{{nan, nan, nan}};
    Tris tris;
    for (int i = 0; i < 300; ++i) add_triangle(pts, tris, {10.0f + 0.1f * static_cast<float>(i), 20, 30}, 4);
    const std::size_t real = tris.size();
    for (int i = 0; i < 300; ++i) {
        const auto n = static_cast<std::uint32_t>(pts.size());
        pts.push_back({static_cast<float>(i), 1, 1});
        pts.push_back({static_cast<float>(i), 2, 1});
        tris.push_back({0, n, n + 1});
    }
    // And a collinear one.
    const auto n = static_cast<std::uint32_t>(pts.size());
    pts.insert(pts.end(), {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
    tris.push_back({n, n + 1, n + 2});

    auto out = partition_triangles(pts, tris, {});
    EXPECT_EQ(triangle_count(out), real);
    std::multiset<std::array<float, 9>> want;
    for (std::size_t t = 0; t < real; ++t) {
        std::array<float, 9> v{};
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) v[3 * k + a] = pts[tris[t][k]][a];
        want.insert(v);
    }
    EXPECT_EQ(piece_triangles(out), want);
    EXPECT_THROW(partition_triangles(pts, Tris{{0, 1, static_cast<std::uint32_t>(pts.size())}}, {}), std::out_of_range);
}

}  // namespace
}  // namespace zemt::bake
