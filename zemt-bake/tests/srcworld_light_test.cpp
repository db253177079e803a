// The light grid sampled from leaf ambient cubes, its budget and its fill,
// and the lighting of one point: its ambient cube and whether it sees the sun.
// The maps are built in memory: a few nodes, planes and leaves with samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/pool.hpp"
#include "zemt-bake/source/point_lighting.hpp"

namespace {

namespace src = zemt::bake::source;
using src::BspVec3;

// A sample whose six faces are told apart: face d has red d + 1.
src::LeafAmbientSample sample() {
    src::LeafAmbientSample s;
    for (std::uint8_t d = 0; d < 6; ++d) s.cube[d] = {static_cast<std::uint8_t>(d + 1), 0, 0, 0};
    return s;
}

src::BspNode node(std::int32_t plane, std::int32_t front, std::int32_t back) {
    src::BspNode n;
    n.plane = plane;
    n.children = {front, back};
    return n;
}

// Leaf 0 open with one sample, leaf 1 open without samples, leaf 2 solid.
src::Vbsp three_leaves() {
    src::Vbsp m;
    m.leafs.resize(3);
    m.leafs[2].contents = 1;
    m.leaf_ambient_index = {{1, 0}, {0, 0}, {0, 0}};
    m.leaf_ambient_lighting = {sample()};
    return m;
}

// Open with samples where x >= 10, z >= 10 and y >= 10; open and unlit elsewhere.
src::Vbsp one_corner_lit() {
    src::Vbsp m = three_leaves();
    m.planes = {{{1, 0, 0}, 10}, {{0, 0, 1}, 10}, {{0, 1, 0}, 10}};
    m.nodes = {node(0, 1, -2), node(1, 2, -2), node(2, -1, -2)};
    return m;
}

// Everything open and lit.
src::Vbsp all_lit() {
    src::Vbsp m = three_leaves();
    m.planes = {{{0, 0, 1}, -1e30f}};
    m.nodes = {node(0, -1, -1)};
    return m;
}

TEST(SrcWorldLightGrid, CountsAndTheDoublingBudget) {
    const auto m = all_lit();
    struct Case {
        BspVec3 a, b;
        std::array<std::uint32_t, 3> dims;
        float cell;
    } cases[] = {
        {{0, 0, 0}, {1000, 1000, 1000}, {17, 17, 17}, 64},
        {{100000, 64, 64}, {0, 0, 0}, {1564, 2, 2}, 64},  // corners in either order
        {{0, 0, 0}, {0, 12800, 12800}, {2, 101, 101}, 128},  // ny x nz past 16384 doubles
        {{5, 5, 5}, {5, 5, 5}, {2, 2, 2}, 64},
    };
    for (const auto& c : cases) {
        auto g = src::build_source_light_grid(m, c.a, c.b);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->dims, c.dims);
        EXPECT_EQ(g->step, (zemt::bake::Vec3f{c.cell, c.cell, c.cell}));
        EXPECT_TRUE(g->sun_visibility.empty());
        EXPECT_EQ(g->encoding, zemt::LightmapEncoding::LinearHdr);
        EXPECT_EQ(g->faces[0].size(), std::size_t{c.dims[0]} * c.dims[1] * c.dims[2]);
    }
    // Origin in level axes: (lo.x, lo.z, -hi.y).
    auto g = src::build_source_light_grid(m, {1, 2, 3}, {10, 20, 30});
    ASSERT_TRUE(g);
    EXPECT_EQ(g->origin, (zemt::bake::Vec3f{1, 3, -20}));
    // A box past 2,000,000 cells at 64 units: 4097 x 2 x 2 is fine, 1000^3 units x 100 is not.
    auto big = src::build_source_light_grid(m, {0, 0, 0}, {100000, 100000, 1000});
    ASSERT_TRUE(big);
    const std::uint64_t cells = std::uint64_t{big->dims[0]} * big->dims[1] * big->dims[2];
    EXPECT_LE(cells, 2000000u);
    EXPECT_LE(std::uint64_t{big->dims[1]} * big->dims[2], 16384u);
}

TEST(SrcWorldLightGrid, OneLitCornerFillsTheGridInLevelFaceOrder) {
    const auto m = one_corner_lit();
    auto g = src::build_source_light_grid(m, {-64, -64, -64}, {64, 64, 64});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->dims, (std::array<std::uint32_t, 3>{3, 3, 3}));
    // The lit sample point (64, 64, 64) is i = 2, j = 2 (Source z), k = 0 (Source y from the top).
    const auto cube = src::sample_leaf_ambient(m, {64, 64, 64});
    ASSERT_TRUE(cube);
    constexpr int kFrom[6] = {0, 1, 4, 5, 3, 2};
    for (int f = 0; f < 6; ++f)
        for (std::size_t c = 0; c < 27; ++c) EXPECT_EQ(g->faces[f][c], (*cube)[kFrom[f]]) << f << " " << c;
    EXPECT_NE(g->faces[2][0], g->faces[3][0]);  // +Y is Source +z, -Y Source -z
}

// Two lit regions of different samples with unlit space between: the
// fill's order decides where each colour reaches, and the grid sampled on
// one thread equals the grid sampled on eight.
TEST(SrcWorldLightGrid, TheSameOnOneThreadAndOnEight) {
    src::Vbsp m;
    m.leafs.resize(4);
    m.leafs[2].contents = 1;
    // x >= 10: leaf 0 (sample A); else z >= 300: leaf 3 (sample B); else leaf 1, open and unlit.
    m.planes = {{{1, 0, 0}, 10}, {{0, 0, 1}, 300}};
    m.nodes = {node(0, -1, 1), node(1, -4, -2)};
    m.leaf_ambient_index = {{1, 0}, {0, 0}, {0, 0}, {1, 1}};
    src::LeafAmbientSample b = sample();
    b.cube[0] = {9, 9, 9, 0};
    m.leaf_ambient_lighting = {sample(), b};
    std::optional<zemt::bake::IrLightGrid> one, eight;
    platform::pool::with_threads(1, [&] { one = src::build_source_light_grid(m, {-1000, -500, -1000}, {600, 500, 900}); });
    platform::pool::with_threads(8, [&] { eight = src::build_source_light_grid(m, {-1000, -500, -1000}, {600, 500, 900}); });
    ASSERT_TRUE(one && eight);
    EXPECT_EQ(one->dims, eight->dims);
    EXPECT_EQ(one->faces, eight->faces);
    // Both colours are there.
    const auto a_red = src::sample_leaf_ambient(m, {100, 0, 0}), b_red = src::sample_leaf_ambient(m, {-100, 0, 400});
    ASSERT_TRUE(a_red && b_red);
    EXPECT_NE(std::find(one->faces[0].begin(), one->faces[0].end(), (*a_red)[0]), one->faces[0].end());
    EXPECT_NE(std::find(one->faces[0].begin(), one->faces[0].end(), (*b_red)[0]), one->faces[0].end());
}

TEST(SrcWorldLightGrid, NoneWithoutDataOrWithCornersNotFinite) {
    auto m = all_lit();
    EXPECT_FALSE(src::build_source_light_grid(m, {0, 0, std::nanf("")}, {1, 1, 1}));
    EXPECT_FALSE(src::build_source_light_grid(m, {0, 0, 0}, {INFINITY, 1, 1}));
    EXPECT_FALSE(src::build_source_light_grid(m, {-3e38f, 0, 0}, {3e38f, 1, 1}));  // the extent overflows
    m.leaf_ambient_lighting.clear();
    m.leaf_ambient_index.clear();
    EXPECT_FALSE(src::build_source_light_grid(m, {0, 0, 0}, {100, 100, 100}));
    // The older leaves carry their own cube.
    m.leafs[0].ambient = sample().cube;
    EXPECT_TRUE(src::build_source_light_grid(m, {0, 0, 0}, {100, 100, 100}));
    // Data, but no cell finds light: none.
    auto dark = one_corner_lit();
    EXPECT_FALSE(src::build_source_light_grid(dark, {-64, -64, -64}, {0, 0, 0}));
}

// The grid as sampling each cell's point on its own gives it, for grids
// whose every cell finds a cube (so the fill changes nothing).
std::array<std::vector<zemt::bake::Vec3f>, 6> sampled_cell_by_cell(const src::Vbsp& m, const zemt::bake::IrLightGrid& g,
                                                                    const BspVec3& lo, const BspVec3& hi) {
    constexpr int kFrom[6] = {0, 1, 4, 5, 3, 2};
    const float cell = g.step[0];
    std::array<std::vector<zemt::bake::Vec3f>, 6> faces;
    for (std::uint32_t k = 0; k < g.dims[2]; ++k)
        for (std::uint32_t j = 0; j < g.dims[1]; ++j)
            for (std::uint32_t i = 0; i < g.dims[0]; ++i) {
                const BspVec3 p = {lo[0] + static_cast<float>(i) * cell, hi[1] - static_cast<float>(k) * cell,
                                   lo[2] + static_cast<float>(j) * cell};
                const auto cube = src::sample_leaf_ambient(m, p);
                for (int f = 0; f < 6; ++f)
                    faces[f].push_back(cube ? (*cube)[kFrom[f]] : zemt::bake::Vec3f{-1, -1, -1});
            }
    return faces;
}

// Balanced trees of 255 nodes over planes with small whole normals and
// distances on the grid's lattice, so many grid points lie exactly on a
// plane, plus a few normals that overflow or are not finite; every leaf lit
// with its own sample. The grid equals sampling each cell on its own.
TEST(SrcWorldLightGrid, CellsWalkedTogetherFindTheLeafEachPointFindsAlone) {
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const BspVec3 lo = {-500, -300, -400}, hi = {700, 500, 600};
    for (int tree = 0; tree < 6; ++tree) {
        src::Vbsp m;
        constexpr int kNodes = 255;
        for (int n = 0; n < kNodes; ++n) {
            src::BspPlane plane;
            for (float& c : plane.normal) c = static_cast<float>(static_cast<int>(next() % 5) - 2);
            plane.dist = static_cast<float>(static_cast<int>(next() % 40) - 20) * 32.0f;
            const std::uint32_t odd = next() % 64;
            if (odd == 0) plane.normal[next() % 3] = INFINITY;
            if (odd == 1) plane.normal[next() % 3] = std::nanf("");
            if (odd == 2) plane.normal = {3e38f, -3e38f, 1};
            if (odd == 3) plane.dist = -INFINITY;
            if (odd == 4) plane.normal[0] = 0.1f;
            m.planes.push_back(plane);
            // Children 2n + 1 and 2n + 2; past the last node, leaves.
            const auto child = [&](int c) { return c < kNodes ? c : -1 - (c - kNodes); };
            m.nodes.push_back(node(n, child(2 * n + 1), child(2 * n + 2)));
        }
        m.leafs.resize(kNodes + 1);
        for (std::uint32_t l = 0; l <= kNodes; ++l) {
            src::LeafAmbientSample s;
            for (std::uint8_t d = 0; d < 6; ++d)
                s.cube[d] = {static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(next()), 0};
            s.pos = {static_cast<std::uint8_t>(next()), static_cast<std::uint8_t>(next()), static_cast<std::uint8_t>(next())};
            m.leafs[l].mins = {-100, -100, -100};
            m.leafs[l].maxs = {100, 100, 100};
            m.leaf_ambient_index.push_back({1, static_cast<std::uint16_t>(l)});
            m.leaf_ambient_lighting.push_back(s);
        }
        src::LightGridWork work;
        const auto g = src::build_source_light_grid(m, lo, hi, &work);
        ASSERT_TRUE(g);
        ASSERT_EQ(g->dims, (std::array<std::uint32_t, 3>{20, 17, 14}));
        EXPECT_EQ(work.cells_left, 0u);
        EXPECT_EQ(g->faces, sampled_cell_by_cell(m, *g, lo, hi)) << tree;
    }
}

// A chain of 3,000 nodes that every point walks to its end (each node
// leads to the next or the one after), its planes
// parting the grid in slabs along x and y, over 41 x 33 x 33 points: walked
// one point at a time that is 3,000 plane tests per point (134 million);
// walked together, a few per node. A chain that loops leaves no point a
// leaf; a budget that stops the walk leaves points to the fill, which here
// gives every cell the one cube.
TEST(SrcWorldLightGrid, AChainOfNodesCostsItsNodesNotNodesTimesCells) {
    src::Vbsp m;
    m.leafs.resize(1);
    m.leafs[0].ambient = sample().cube;  // the older leaves: one cube, the same at every point
    constexpr int kNodes = 3000;
    for (int n = 0; n < kNodes; ++n) {
        const float c = static_cast<float>(n % 7) * 100.0f - 300.0f;
        m.planes.push_back({{n % 2 ? 1.0f : 0.0f, n % 2 ? 0.0f : 1.0f, 0}, c});
        // Node n leads to n + 1 or n + 2; past the last, leaf 0.
        const auto to = [&](int c) { return c < kNodes ? c : -1; };
        m.nodes.push_back(node(n, to(n + 1), to(n + 2)));
    }
    const BspVec3 lo = {-1280, -1024, -1024}, hi = {1280, 1024, 1024};
    src::LightGridWork work;
    const auto g = src::build_source_light_grid(m, lo, hi, &work);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->dims, (std::array<std::uint32_t, 3>{41, 33, 33}));
    EXPECT_EQ(work.cells_left, 0u);
    EXPECT_LT(work.plane_tests, std::uint64_t{kNodes} * 40) << "the points walked one at a time";
    const auto cube = src::sample_leaf_ambient(m, {0, 0, 0});
    ASSERT_TRUE(cube);
    EXPECT_EQ(g->faces[0], std::vector<zemt::bake::Vec3f>(g->faces[0].size(), (*cube)[0]));

    auto loop = m;
    for (auto& nd : loop.nodes)
        for (auto& c : nd.children)
            if (c < 0) c = 0;  // the chain's end leads back to its start
    EXPECT_FALSE(src::build_source_light_grid(loop, lo, hi, &work));
    EXPECT_LT(work.plane_tests, std::uint64_t{kNodes} * 40);

    // A budget a few tests short of the walk: the grid still comes, every
    // cell filled from the points that were walked.
    const std::uint64_t whole = [&] {
        src::LightGridWork w;
        (void)src::build_source_light_grid(m, lo, hi, &w);
        return w.plane_tests;
    }();
    src::LightGridWork half;  // the walk's last boxes left at the chain's end
    half.max_plane_tests = whole - 3;
    const auto part = src::build_source_light_grid(m, lo, hi, &half);
    ASSERT_TRUE(part);
    EXPECT_EQ(half.plane_tests, whole - 3);
    EXPECT_GT(half.cells_left, 0u);
    EXPECT_LT(half.cells_left, std::uint64_t{41} * 33 * 33);
    EXPECT_EQ(part->faces, g->faces);
}

// Open everywhere but for a solid slab 100 <= z < 101.
src::Vbsp slab() {
    src::Vbsp m = three_leaves();
    m.planes = {{{0, 0, 1}, 100}, {{0, 0, 1}, 101}};
    m.nodes = {node(0, 1, -1), node(1, -1, -3)};
    return m;
}

TEST(SrcWorldPointLight, TheSunTestStartsEightAboveAndStepsSixteen) {
    const auto m = slab();
    const std::optional<src::SunLight> up = src::SunLight{{0, 0, 1}, {1, 0.5f, 0.25f}};
    struct Case {
        float z;
        bool sees;
    } cases[] = {{76, false}, {77, true}, {60, false}, {61, true}, {92, true}, {200, true}};
    for (const auto& c : cases) {
        const auto p = src::source_light_at_point(m, {0, 0, c.z}, up);
        EXPECT_EQ(p.sun.has_value(), c.sees) << c.z;
        if (c.sees) {
            EXPECT_EQ(*p.sun, *up);
        }
    }
    EXPECT_FALSE(src::source_light_at_point(m, {0, 0, 0}, std::nullopt).sun);
    // Downward from above the slab: 500 - 25 x 16 lands in it.
    EXPECT_FALSE(src::source_light_at_point(m, {0, 0, 492}, src::SunLight{{0, 0, -1}, {1, 1, 1}}).sun);
    // A tree that loops gives up and counts the sun as seen.
    auto loop = m;
    loop.nodes = {node(0, 0, 0)};
    EXPECT_TRUE(src::source_light_at_point(loop, {0, 0, 0}, up).sun);
}

TEST(SrcWorldPointLight, AmbientFallsBackSixteenUnitsHigher) {
    // Solid below z = 0, lit above.
    src::Vbsp m = three_leaves();
    m.planes = {{{0, 0, 1}, 0}};
    m.nodes = {node(0, -1, -3)};
    const auto inside = src::source_light_at_point(m, {0, 0, -10}, std::nullopt);
    ASSERT_TRUE(inside.ambient);
    EXPECT_EQ(*inside.ambient, *src::sample_leaf_ambient(m, {0, 0, 6}));
    EXPECT_FALSE(src::source_light_at_point(m, {0, 0, -20}, std::nullopt).ambient);
}

}  // namespace
