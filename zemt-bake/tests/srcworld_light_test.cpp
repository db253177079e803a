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
