// The IW light grid: the direction lattice and its face groups, column
// lookups over hand-laid rows and runs, the volume in level axes with its
// fill, clamping and decimation, point sampling and vertex shading.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zemt-bake/iw/light_grid.hpp"
#include "zemt-bake/tests/iw_light_grid_writer.hpp"

namespace iw = zemt::bake::iw;
using zemt::bake::Vec3f;

namespace {

using iwtest::ColourSet;
using iwtest::GridBytes;

float srgb_linear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

}  // namespace

TEST(IwLightGrid, LatticeOrderAndFaceGroups) {
    const auto& p = iw::light_grid_lattice();
    EXPECT_EQ(p[0], (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(p[15], (std::array<std::uint8_t, 3>{3, 3, 0}));
    EXPECT_EQ(p[20], (std::array<std::uint8_t, 3>{0, 1, 1}));
    EXPECT_EQ(p[21], (std::array<std::uint8_t, 3>{3, 1, 1}));
    EXPECT_EQ(p[55], (std::array<std::uint8_t, 3>{3, 3, 3}));
    using G = std::array<std::uint8_t, 16>;
    const auto& f = iw::light_grid_face_samples();
    EXPECT_EQ(f[0], (G{3, 7, 11, 15, 19, 21, 23, 27, 31, 33, 35, 39, 43, 47, 51, 55}));
    EXPECT_EQ(f[1], (G{0, 4, 8, 12, 16, 20, 22, 24, 28, 32, 34, 36, 40, 44, 48, 52}));
    EXPECT_EQ(f[2], (G{12, 13, 14, 15, 24, 25, 26, 27, 36, 37, 38, 39, 52, 53, 54, 55}));
    EXPECT_EQ(f[3], (G{0, 1, 2, 3, 16, 17, 18, 19, 28, 29, 30, 31, 40, 41, 42, 43}));
    EXPECT_EQ(f[4], (G{40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55}));
    EXPECT_EQ(f[5], (G{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST(IwLightGrid, PackedSamples) {
    // l = 4095, r = q = 16: s = 0xFFF410.
    const std::uint8_t b[3] = {0x10, 0xF4, 0xFF};
    const auto c = iw::decode_packed_sample(b, 0.0625f);
    const float lm = 31.875f * 0.0625f;
    EXPECT_FLOAT_EQ(c[0], 64.0f / 63.0f * lm);
    EXPECT_FLOAT_EQ(c[1], 62.0f / 63.0f * lm);
    EXPECT_FLOAT_EQ(c[2], 64.0f / 63.0f * lm);
}

TEST(IwLightGrid, ColumnLookups) {
    GridBytes g;
    // Row 0: columns 10..12 from vertical cell 100, entries from 5: a data
    // run of one column (3 cells, offset 2), a run without data, a data run
    // of one column (1 cell).
    g.row(0, 10, 3, 100, 5, {1, 3, 2, 1, 0, 1, 1, 0, 0});
    // Row 2: vertical offset past 16 bits; row 3: entries past 32 bits.
    g.row(2, 0, 1, 0xFFFF, 0, {1, 1, 1});
    g.row(3, 0, 2, 0, 0xFFFFFFF0u, {1, 16, 0, 1, 16, 0});
    // Row 1, laid last: a data run whose third byte is past the end.
    g.row(1, 10, 2, 0, 0, {1, 2, 0, 1, 2});
    const auto& v = g.view({50, 0, 0}, {60, 0, 0});
    using C = std::optional<iw::LightGridColumn>;
    EXPECT_EQ(iw::find_light_grid_column(v, {50, 10, 0}), (C{{5, 102, 3}}));
    EXPECT_EQ(iw::find_light_grid_column(v, {50, 11, 0}), C{});
    EXPECT_EQ(iw::find_light_grid_column(v, {50, 12, 0}), (C{{8, 100, 1}}));
    EXPECT_EQ(iw::find_light_grid_column(v, {50, 13, 0}), C{});  // past the row's columns
    EXPECT_EQ(iw::find_light_grid_column(v, {50, 9, 0}), C{});   // before them
    EXPECT_EQ(iw::find_light_grid_column(v, {49, 10, 0}), C{});  // before the first row
    EXPECT_EQ(iw::find_light_grid_column(v, {51, 10, 0}), (C{{0, 0, 2}}));
    EXPECT_EQ(iw::find_light_grid_column(v, {51, 11, 0}), C{});
    EXPECT_EQ(iw::find_light_grid_column(v, {52, 0, 0}), C{});
    EXPECT_EQ(iw::find_light_grid_column(v, {53, 0, 0}), (C{{0xFFFFFFF0u, 0, 16}}));
    EXPECT_EQ(iw::find_light_grid_column(v, {53, 1, 0}), C{});
    EXPECT_EQ(iw::find_light_grid_column(v, {54, 0, 0}), C{});  // no row start
    // A row whose header does not fit.
    GridBytes cut;
    cut.row(0, 0, 1, 0, 0, {});
    cut.row_data.resize(11);
    EXPECT_EQ(iw::find_light_grid_column(cut.view({0, 0, 0}, {0, 0, 0}), {0, 0, 0}), C{});
    EXPECT_EQ(iw::find_light_grid_column(g.view({50, 0, 0}, {60, 0, 0}, 1, 1), {50, 10, 0}), C{});
    EXPECT_EQ(iw::find_light_grid_column(g.view({50, 0, 0}, {60, 0, 0}, 0, 3), {50, 10, 0}), C{});
}

TEST(IwLightGrid, OneCellVolume) {
    GridBytes g;
    g.row(0, 4096, 1, 2048, 0, {1, 1, 0, 0});
    g.entry(0, 7);
    ColourSet s{};
    s[45] = {255, 255, 255};  // only on the game's +z face
    s[17] = {255, 0, 0};      // only on its -y face
    g.set(s);
    const auto& v = g.view({4096, 4096, 2048}, {4096, 4096, 2048});
    const auto grid = iw::light_grid_volume(v, 7, false, 1.0f);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->dims, (std::array<std::uint32_t, 3>{1, 1, 1}));
    EXPECT_EQ(grid->step, (Vec3f{32, 64, 32}));
    EXPECT_EQ(grid->origin, (Vec3f{0, 0, 0}));
    const float one = srgb_linear(0.125f);  // twice 255 / 16 over 255
    // Level +y is the game's +z; level +z is the game's -y.
    const std::array<Vec3f, 6> want = {Vec3f{0, 0, 0}, {0, 0, 0}, {one, one, one}, {0, 0, 0}, {one, 0, 0}, {0, 0, 0}};
    for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(grid->faces[f], std::vector<Vec3f>{want[f]}) << f;
    EXPECT_EQ(grid->sun_visibility, std::vector<float>{1.0f});
    EXPECT_EQ(iw::light_grid_volume(v, 8, false, 1.0f)->sun_visibility, std::vector<float>{0.0f});
    g.entries[2] = 255;
    EXPECT_EQ(iw::light_grid_volume(g.view({4096, 4096, 2048}, {4096, 4096, 2048}), 8, false, 1.0f)->sun_visibility,
              std::vector<float>{1.0f});
    // Rows along z give no volume; an entry past its list leaves no cell.
    EXPECT_FALSE(iw::light_grid_volume(g.view({4096, 4096, 2048}, {4096, 4096, 2048}, 0, 2), 7, false, 1.0f));
    g.entries.resize(3);
    EXPECT_FALSE(iw::light_grid_volume(g.view({4096, 4096, 2048}, {4096, 4096, 2048}), 7, false, 1.0f));
}

TEST(IwLightGrid, VerticalClampsAndTheFillOrder) {
    // One column of cells 2050 and 2051 in a grid of 2048..2053.
    GridBytes g;
    g.row(0, 4096, 1, 2048, 0, {1, 2, 2, 0});
    g.entry(0, 1), g.entry(1, 3);
    g.flat_set(0);
    const auto grid = iw::light_grid_volume(g.view({4096, 4096, 2048}, {4096, 4096, 2053}), 1, false, 1.0f);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->dims, (std::array<std::uint32_t, 3>{1, 6, 1}));
    EXPECT_EQ(grid->sun_visibility, (std::vector<float>{1, 1, 1, 0, 0, 0}));

    // 2 x 2 columns; data at (x 4096, y 4097) and (x 4097, y 4096). The
    // empty ones both take the first seed in row-major order.
    GridBytes t;
    t.row(0, 4097, 1, 2048, 0, {1, 1, 0, 0});
    t.row(1, 4096, 1, 2048, 1, {1, 1, 0, 0});
    t.entry(0, 1), t.entry(0, 2);
    t.flat_set(0);
    const auto tie = iw::light_grid_volume(t.view({4096, 4096, 2048}, {4097, 4097, 2048}), 1, false, 1.0f);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->dims, (std::array<std::uint32_t, 3>{2, 1, 2}));
    // Level z runs against game y: index x + 2 * (4097 - y).
    EXPECT_EQ(tie->sun_visibility, (std::vector<float>{1, 1, 1, 0}));
    EXPECT_EQ(tie->origin, (Vec3f{0, 0, -32}));
}

TEST(IwLightGrid, DecimationAndTheColumnCap) {
    GridBytes g;
    g.row(0, 4096, 1, 2048, 0, {1, 1, 0, 0});
    g.entry(0, 1);
    g.flat_set(10);
    const auto grid = iw::light_grid_volume(g.view({0, 4096, 2048}, {19999, 4096, 2048}), 1, false, 1.0f);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->dims, (std::array<std::uint32_t, 3>{10000, 1, 1}));
    EXPECT_EQ(grid->step, (Vec3f{64, 128, 64}));
    EXPECT_EQ(grid->sun_visibility.size(), 10000u);
    // 65536 x 65536 columns: refused before the table is made.
    EXPECT_FALSE(iw::light_grid_volume(g.view({0, 0, 0}, {65535, 65535, 0}), 1, false, 1.0f));
}

TEST(IwLightGrid, PointSamples) {
    // 2 x 2 columns of two cells each; the cell (x, y, z) has entry and
    // colour set 4x + 2y + z (offsets from 4096, 4096, 2048), all samples
    // of set e holding 10 + e, and light e except the last (255).
    GridBytes g;
    g.row(0, 4096, 2, 2048, 0, {2, 2, 0, 0});
    g.row(1, 4096, 2, 2048, 4, {2, 2, 0, 0});
    for (std::uint8_t e = 0; e < 8; ++e) g.entry(e, e == 7 ? 255 : e), g.flat_set(static_cast<std::uint8_t>(10 + e));
    const auto& v = g.view({4096, 4096, 2048}, {4097, 4097, 2049});
    auto value = [](int e) { return 2.0f * static_cast<float>(10 + e) / 255.0f; };

    const auto corner = iw::sample_light_grid(v, 0, {0, 0, 0}, false, 1.0f);
    ASSERT_TRUE(corner);
    EXPECT_FLOAT_EQ(corner->colours[20][1], value(0));
    EXPECT_EQ(corner->light, 0);
    EXPECT_EQ(corner->sun, 1.0f);

    // The centre: equal weights, the mean of all eight; corner 0 gives light.
    const auto mid = iw::sample_light_grid(v, 3, {16, 16, 32}, false, 1.0f);
    ASSERT_TRUE(mid);
    EXPECT_NEAR(mid->colours[0][0], (value(0) + value(7)) / 2.0f, 1e-6f);
    EXPECT_EQ(mid->light, 0);
    EXPECT_FLOAT_EQ(mid->sun, 2.0f / 8.0f);  // light 3 and 255

    // A quarter of the way along x: corners at x + 1 weigh 1/4, the others
    // 3/4; the dominant light is corner 0's.
    const auto quarter = iw::sample_light_grid(v, 9, {8, 0, 0}, false, 1.0f);
    ASSERT_TRUE(quarter);
    EXPECT_NEAR(quarter->colours[5][2], 0.75f * value(0) + 0.25f * value(4), 1e-6f);

    // Only the y = 4096 columns: the four corners there, by their weights.
    GridBytes h = g;
    h.row_data.clear(), h.row_starts.clear();
    h.row(0, 4096, 1, 2048, 0, {1, 2, 0, 0});
    h.row(1, 4096, 1, 2048, 4, {1, 2, 0, 0});
    const auto half = iw::sample_light_grid(h.view({4096, 4096, 2048}, {4097, 4097, 2049}), 0, {16, 16, 32}, false, 1.0f);
    ASSERT_TRUE(half);
    EXPECT_NEAR(half->colours[0][0], (value(0) + value(1) + value(4) + value(5)) / 4.0f, 1e-6f);
    // Outside the grid: nothing.
    EXPECT_FALSE(iw::sample_light_grid(v, 0, {-1000, 0, 0}, false, 1.0f));
    EXPECT_FALSE(iw::sample_light_grid(g.view({4096, 4096, 2048}, {4097, 4097, 2049}, 2, 2), 0, {0, 0, 0}, false, 1.0f));
}

TEST(IwLightGrid, DirectionLookupAndVertexShading) {
    std::array<std::array<float, 3>, 56> c{};
    for (std::size_t s = 0; s < 56; ++s) c[s] = {static_cast<float>(s), 1.0f, 0.0f};
    EXPECT_EQ(iw::sample_direction_lattice(c, {0, 0, 0}), (std::array<float, 3>{(45 + 46 + 49 + 50) / 4.0f, 1, 0}));
    EXPECT_EQ(iw::sample_direction_lattice(c, {1, 0, 0}), (std::array<float, 3>{(21 + 23 + 33 + 35) / 4.0f, 1, 0}));
    EXPECT_EQ(iw::sample_direction_lattice(c, {0, 0, -5}), (std::array<float, 3>{(5 + 6 + 9 + 10) / 4.0f, 1, 0}));
    EXPECT_EQ(iw::sample_direction_lattice(c, {-2, -2, -2}), (std::array<float, 3>{0, 1, 0}));

    const Vec3f up{0, 0, 1};
    EXPECT_EQ(iw::shade_vertex_colour({0, 0, 0}, 0.5f, {1, 1, 1}, up, up, 0xFFFFFFFFu, false), 0xFF808080u);
    EXPECT_EQ(iw::shade_vertex_colour({0, 0, 0}, 0.5f, {1, 1, 1}, up, up, 0xFFFFFFFFu, true), 0xFFBCBCBCu);
    // Facing away from the sun leaves the ambient; the colour's bytes scale it.
    EXPECT_EQ(iw::shade_vertex_colour({1, 0.5f, 0}, 1.0f, {1, 1, 1}, up, {0, 0, -1}, 0x00FF0080u, false), 0xFF000080u);
}
