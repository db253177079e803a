// Terrain: the grid points vertices land on, which buffer and layer indices
// a patch takes, the layer names, and what makes a terrain absent.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zemt-bake/swbf2/terrain.hpp"
#include "zemt-bake/tests/swbf2_chunk_writer.hpp"

namespace {

namespace sw = zemt::bake::swbf2;
using namespace swbf2test;

std::optional<sw::Swbf2Terrain> read(const TerrainSpec& spec) {
    return sw::read_swbf2_terrain(payload_of(terrain_chunk(spec)));
}

// The columns and rows the vertices of a one-patch terrain of unit 4 fill.
std::vector<std::size_t> filled(const std::vector<std::array<float, 2>>& xz) {
    PatchSpec patch;
    for (const auto& [x, z] : xz) patch.vertices.push_back({{x, 0, z}});
    const auto t = read({.unit = 4, .patches = {patch}});
    std::vector<std::size_t> out;
    if (!t) return out;
    for (std::size_t i = 0; i < sw::kPatchCells; ++i)
        if (t->patches.at(0).present(i)) out.push_back(i);
    return out;
}

TEST(Swbf2Terrain, VerticesLandOnTheNearestGridPoint) {
    constexpr float u = 4, nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float x, z;
        std::vector<std::size_t> cells;
    } cases[] = {
        {2.005f * u, 3 * u, {3 * 9 + 2}},
        {2.02f * u, 3 * u, {}},
        {-0.001f * u, 0, {0}},
        {9 * u, 0, {}},
        {8 * u, 8 * u, {80}},
        {-0.5f * u, 0, {}},  // half way between two points
        {0, 8.5f * u, {}},
        {nan, 0, {}},
        {0, nan, {}},
        {inf, 0, {}},
        {1e30f, 0, {}},
        {-1e30f, 2 * u, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(filled({{c.x, c.z}}), c.cells) << c.x << " " << c.z;
}

TEST(Swbf2Terrain, PatchesKeepTheirFirstVertexPerPointAndTheirPlaces) {
    PatchSpec two{.layers = {1, 0}, .vertices = {{{0, 5, 0}, {0, 1, 0}, {10, 20, 30}}, {{0, 7, 0}}, {{8, 1, 0}, {1, 0, 0}}}};
    const PatchSpec empty{.layers = {4}};  // no vertex: no layer index, no cells
    const PatchSpec stray{.layers = {2, 3}, .vertices = {{{0.5f, 0, 0}}}};  // fills nothing either
    const auto t = read({.name = "Abc_Tern", .unit = 1, .layers = {"Grass", "", "Rock", "c"}, .layer_count = 2,
                         .detail = "Detail_X", .patches = {two, empty, stray, two}});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, "abc_tern");
    EXPECT_EQ(t->layers, (std::vector<std::string>{"grass", "rock"}));
    EXPECT_EQ(t->detail_texture, "detail_x");
    ASSERT_EQ(t->patches.size(), 4u);
    const sw::TerrainPatch& p = t->patches[0];
    EXPECT_EQ(p.cell_count, 2);
    EXPECT_EQ(p.layer_count, 2);
    EXPECT_EQ((std::array<std::uint8_t, 2>{p.layer_indices[0], p.layer_indices[1]}), (std::array<std::uint8_t, 2>{1, 0}));
    EXPECT_EQ(p.cell(0), (sw::TerrainCell{5, {0, 1, 0}, {30, 20, 10, 255}})) << "the first vertex of a point stays";
    EXPECT_EQ(p.cell(8), (sw::TerrainCell{1, {1, 0, 0}, {0, 0, 0, 255}}));
    EXPECT_EQ(p.cell(1), sw::TerrainCell{});
    EXPECT_FALSE(p.present(1));
    for (std::size_t empty_at : {1u, 2u}) {
        EXPECT_EQ(t->patches[empty_at].layer_count, 0);
        EXPECT_EQ(t->patches[empty_at].cell_count, 0);
        EXPECT_FALSE(t->patches[empty_at].grid) << "an empty patch holds no cells";
    }
    EXPECT_EQ(t->patches[3].cell_count, 2);
    EXPECT_EQ(t->extra_layer_count, 2u) << "one per filled patch of two indices";
    EXPECT_EQ(t->unit, 1);
    EXPECT_EQ(t->grid_size, 8);
}

TEST(Swbf2Terrain, APatchTakesItsFirst28ByteBufferAndIndicesItHoldsWhole) {
    const Buf vertex = cat({f32s({0, 3, 0, 0, 1, 0}), Buf(4)});
    const Buf wide = chunk("VBUF", cat({u32s({1, 32, 0}), f32s({0, 9, 0, 0, 1, 0}), Buf(8)}));
    const Buf narrow = chunk("VBUF", cat({u32s({1, 28, 0}), vertex}));
    auto one = [](const Buf& ptch) {
        const TerrainSpec none{};
        Buf tern = payload_of(terrain_chunk(none));
        // Replace the empty "PCHS" the writer put last.
        tern.resize(tern.size() - 8);
        put(tern, node("PCHS", {ptch}));
        return sw::read_swbf2_terrain(tern);
    };
    const auto t = one(node("PTCH", {chunk("INFO", Buf{std::byte{5}, std::byte{1}, std::byte{2}, std::byte{3}}), wide, narrow}));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->patches.at(0).cell(0).height, 3) << "the 32-byte buffer is passed over";
    EXPECT_EQ(t->patches.at(0).layer_count, 3) << "n = 5 gives the three indices held";
    const auto short_info = one(node("PTCH", {chunk("INFO", Buf{std::byte{2}, std::byte{1}}), narrow}));
    EXPECT_EQ(short_info->patches.at(0).layer_count, 0) << "n = 2 needs three bytes";
    // A vertex count past the bytes reads the vertices there are.
    const auto counted = one(node("PTCH", {chunk("VBUF", cat({u32s({1000, 28, 0}), vertex}))}));
    EXPECT_EQ(counted->patches.at(0).cell_count, 1);
}

TEST(Swbf2Terrain, WhatMakesATerrainAbsent) {
    const PatchSpec patch{.vertices = {{{0, 1, 0}}}};
    EXPECT_TRUE(read({.patches = {patch}}));
    EXPECT_FALSE(read({.grid_size = 0, .patches = {patch}}));
    EXPECT_FALSE(read({.unit = 0, .patches = {patch}}));
    EXPECT_FALSE(read({.unit = -1, .patches = {patch}}));
    EXPECT_FALSE(read({.unit = std::numeric_limits<float>::quiet_NaN(), .patches = {patch}}));
    EXPECT_FALSE(read({.patches = {}})) << "no patch at all";
    EXPECT_FALSE(sw::read_swbf2_terrain(cat({chunk("INFO", Buf(23)), node("PCHS", {patch_chunk(patch)})})));
    Buf info = f32s({1});
    put(info, Buf(20));
    info[16] = std::byte{8};
    EXPECT_FALSE(sw::read_swbf2_terrain(chunk("INFO", info))) << "no PCHS";
    EXPECT_TRUE(sw::read_swbf2_terrain(cat({chunk("INFO", info), node("PCHS", {patch_chunk(patch)})})));
    const Buf with_empty_detail = cat({payload_of(terrain_chunk({.patches = {patch}})), text_chunk("DTLX", "")});
    EXPECT_FALSE(sw::read_swbf2_terrain(with_empty_detail)->detail_texture);
}

}  // namespace
