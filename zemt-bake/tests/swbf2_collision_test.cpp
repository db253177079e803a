// Collision meshes (leaves, indices out of range, the tree's depth limit)
// and primitives with their hull points.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "zemt-bake/swbf2/collision.hpp"
#include "zemt-bake/tests/swbf2_chunk_writer.hpp"

namespace {

namespace sw = zemt::bake::swbf2;
using namespace swbf2test;
using Points = std::vector<std::array<float, 3>>;

Points grid_points(std::size_t n) {
    Points p;
    for (std::size_t i = 0; i < n; ++i) p.push_back({float(i), 0, 0});
    return p;
}

TEST(Swbf2Collision, LeavesGivePolygonsWhoseIndicesAllExist) {
    // "INFO" says 10 vertices, "POSI" holds 96 bytes: 8 positions.
    const Buf tree = node("TREE", {leaf_chunk({0, 1}), leaf_chunk({0, 1, 2, 10}), leaf_chunk({0, 1, 2, 7}),
                                   node("NODE", {leaf_chunk({3, 4, 8}), leaf_chunk({5, 6, 7})}), leaf_chunk({2, 9, 1}),
                                   chunk("LEAF", Buf{std::byte{3}, std::byte{0}})});
    const auto mesh = sw::read_swbf2_collision_mesh(payload_of(collision_chunk("Hull_1", 10, grid_points(8), tree, 7)));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->name, "hull_1");
    EXPECT_EQ(mesh->vertices.size(), 8u);
    EXPECT_EQ(mesh->vertices[7], (std::array<float, 3>{7, 0, 0}));
    EXPECT_EQ(mesh->polygons, (std::vector<std::vector<std::uint16_t>>{{0, 1, 2, 7}, {5, 6, 7}}));
    EXPECT_EQ(mesh->mask, 7);
    // More positions than the count: the count wins.
    const auto counted = sw::read_swbf2_collision_mesh(payload_of(collision_chunk("h", 3, grid_points(8), tree)));
    ASSERT_FALSE(counted) << "no polygon has indices below 3 only";
    const auto few = sw::read_swbf2_collision_mesh(payload_of(
        collision_chunk("h", 3, grid_points(8), node("TREE", {leaf_chunk({0, 1, 2})}))));
    ASSERT_TRUE(few);
    EXPECT_EQ(few->vertices.size(), 3u);
    EXPECT_EQ(few->mask, 255);
}

TEST(Swbf2Collision, TheTreeIsReadSixtyFourLevelsDeep) {
    // A leaf at every level of a chain of 70 nodes: those at levels 1 to 64
    // below the "TREE" are read.
    Buf inner = leaf_chunk({0, 1, 2});
    for (int level = 70; level >= 1; --level) inner = node("NODE", {leaf_chunk({0, 1, 2}), inner});
    const auto mesh = sw::read_swbf2_collision_mesh(
        payload_of(collision_chunk("deep", 3, grid_points(3), node("TREE", {leaf_chunk({0, 1, 2}), inner}))));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->polygons.size(), std::size_t(sw::kCollisionTreeMaxDepth));
}

TEST(Swbf2Collision, MeshesNeedANameACountPositionsAndAPolygon) {
    const Buf tree = node("TREE", {leaf_chunk({0, 1, 2})});
    const Buf good = payload_of(collision_chunk("h", 3, grid_points(3), tree));
    EXPECT_TRUE(sw::read_swbf2_collision_mesh(good));
    const struct {
        Buf payload;
        const char* what;
    } cases[] = {
        {cat({chunk("INFO", u32s({3})), chunk("POSI", Buf(36)), tree}), "no NAME"},
        {cat({name_chunk("h"), chunk("POSI", Buf(36)), tree}), "no INFO"},
        {cat({name_chunk("h"), chunk("INFO", Buf(3)), chunk("POSI", Buf(36)), tree}), "short INFO"},
        {cat({name_chunk("h"), chunk("INFO", u32s({3})), tree}), "no POSI"},
        {cat({name_chunk("h"), chunk("INFO", u32s({3})), chunk("POSI", Buf(36))}), "no TREE"},
    };
    for (const auto& c : cases) EXPECT_FALSE(sw::read_swbf2_collision_mesh(c.payload)) << c.what;
}

TEST(Swbf2Collision, PrimitivesFollowTheirNames) {
    const std::array<float, 12> moved{0, 1, 0, 1, 0, 0, 0, 0, 1, 10, 20, 30};
    const Buf prim = payload_of(primitives_chunk(
        "Tree_Prims", {{.name = "Box", .parent = "Root", .shape = 4, .dims = {1, 2, 3}, .xfrm = moved, .mask = 9},
                       {.name = "Odd", .shape = 3, .dims = {1, 1, 1}},
                       {.name = "Flat", .shape = 1, .dims = {0, -1, 0}},
                       {.name = "Cyl", .shape = 2, .dims = {1, 0.5f, 0}}}));
    // "PRNT" and "DATA" before the first "NAME" are ignored.
    const Buf early = cat({text_chunk("PRNT", "x"), chunk("DATA", cat({u32s({1}), f32s({5})})), prim});
    const std::vector<sw::Swbf2Primitive> prims = sw::read_swbf2_primitives(early);
    ASSERT_EQ(prims.size(), 2u);
    EXPECT_EQ(prims[0].name, "Box");
    EXPECT_EQ(prims[0].parent, "Root");
    EXPECT_EQ(prims[0].shape, sw::PrimitiveShape::Box);
    EXPECT_EQ(prims[0].dims, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(prims[0].position, (std::array<float, 3>{10, 20, 30}));
    EXPECT_EQ(prims[0].mask, 9);
    EXPECT_EQ(prims[1].name, "Cyl");
    EXPECT_EQ(prims[1].shape, sw::PrimitiveShape::Cylinder);
    EXPECT_EQ(prims[1].mask, 255);

    // A short "DATA" zeroes the dims and keeps the shape; the floats it lacks are 0.
    const auto partial = sw::read_swbf2_primitives(
        cat({name_chunk("a"), chunk("DATA", cat({u32s({1}), f32s({2})})), name_chunk("b"), chunk("DATA", Buf(3))}));
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0].shape, sw::PrimitiveShape::Sphere);
    EXPECT_EQ(partial[0].dims, (std::array<float, 3>{2, 0, 0}));
}

TEST(Swbf2Collision, HullPoints) {
    sw::Swbf2Primitive box{.shape = sw::PrimitiveShape::Box, .dims = {1, 2, 3}};
    EXPECT_EQ(sw::primitive_hull_points(box, 8),
              (Points{{-1, -2, -3}, {1, -2, -3}, {-1, 2, -3}, {1, 2, -3}, {-1, -2, 3}, {1, -2, 3}, {-1, 2, 3}, {1, 2, 3}}));
    box.matrix = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    box.position = {10, 20, 30};
    EXPECT_EQ(sw::primitive_hull_points(box, 8).front(), (std::array<float, 3>{8, 19, 27}));

    const sw::Swbf2Primitive cylinder{.shape = sw::PrimitiveShape::Cylinder, .dims = {1, 0.5f, 0}};
    const Points c = sw::primitive_hull_points(cylinder, 8);
    ASSERT_EQ(c.size(), 16u);
    for (std::size_t i = 0; i < c.size(); ++i) {
        EXPECT_NEAR(std::hypot(c[i][0], c[i][2]), 1.0824, 1e-4);
        EXPECT_EQ(c[i][1], i % 2 == 0 ? -0.5f : 0.5f);
    }
    EXPECT_NEAR(c[0][0], 1.0824, 1e-4);
    EXPECT_NEAR(c[0][2], 0, 1e-6);

    // A sphere is a prism of half-height d0 whose sides touch the circle of radius d0.
    const sw::Swbf2Primitive sphere{.shape = sw::PrimitiveShape::Sphere, .dims = {2, 0, 0}};
    const Points s = sw::primitive_hull_points(sphere, 8);
    ASSERT_EQ(s.size(), 16u);
    EXPECT_EQ(s[1][1], 2);
    const float mid_x = (s[0][0] + s[2][0]) / 2, mid_z = (s[0][2] + s[2][2]) / 2;
    EXPECT_NEAR(std::hypot(mid_x, mid_z), 2, 1e-5);
    // Fewer than four sides count as four; tiny sizes as 0.001.
    const Points four = sw::primitive_hull_points({.shape = sw::PrimitiveShape::Cylinder, .dims = {0, 0, 0}}, 2);
    ASSERT_EQ(four.size(), 8u);
    EXPECT_NEAR(four[0][0], 0.001 * std::numbers::sqrt2, 1e-7);
    EXPECT_NEAR(four[1][1], 0.001, 1e-7);
}

}  // namespace
