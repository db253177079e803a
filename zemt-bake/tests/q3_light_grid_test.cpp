// Light grid placement over the world box and the cell sampler.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "platform/pool.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/assemble/light_grid_encode.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/q3/light_grid.hpp"
#include "zemt-bake/q3/scene.hpp"
#include "zemt-bake/tests/decoded_images.hpp"
#include "zemt-bake/tests/q3_baseoa.hpp"

namespace q3 = zemt::bake::q3;
namespace zb = zemt::bake;

namespace {

q3::Ibsp world(q3::Vec3f mins, q3::Vec3f maxs, std::size_t cells) {
    q3::Ibsp m;
    m.models.push_back({mins, maxs, 0, 0, 0, 0});
    m.light_grid.assign(cells * 8, std::byte{0});
    return m;
}

// The grid made the plain way: the generic encoder over the cell sampler.
std::optional<zemt::LightGrid> sampled_grid(const q3::Ibsp& m, const q3::Vec3f& g) {
    const auto p = q3::light_grid_placement(m, g);
    if (!p) return std::nullopt;
    auto grid = zb::encode_light_grid({p->origin.x, p->origin.y, p->origin.z}, {p->step.x, p->step.y, p->step.z},
                                      p->dims, [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
                                          const auto c = q3::q3_light_grid_sample(p->map_nx, p->map_ny, m.light_grid,
                                                                                  x, y, z);
                                          return zb::LightGridSample{c.direction, c.ambient, c.directed};
                                      });
    if (grid) grid->encoding = zemt::LightmapEncoding::Gamma8;
    return grid;
}

// place_light_grid on 1 and 8 threads against the sampled grid.
void expect_placed_as_sampled(const q3::Ibsp& m, const q3::Vec3f& g) {
    const auto want = sampled_grid(m, g);
    ASSERT_TRUE(want);
    for (unsigned threads : {1u, 8u}) {
        std::optional<zemt::LightGrid> got;
        platform::pool::with_threads(threads, [&] { got = q3::place_light_grid(m, g); });
        ASSERT_TRUE(got) << threads;
        EXPECT_TRUE(*got == *want) << threads << " threads";
    }
}

}  // namespace

TEST(Q3LightGrid, Placement) {
    const q3::Vec3f g{64, 64, 128};
    auto m = world({-1000, -1000, -100}, {1000, 1000, 500}, 31 * 31 * 4);
    EXPECT_EQ(m.light_grid.size(), 30752u);
    const auto p = q3::light_grid_placement(m, g);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->origin, (zemt::Vec3{-960, 0, -960}));
    EXPECT_EQ(p->step, (zemt::Vec3{64, 128, 64}));
    EXPECT_EQ(p->dims, (std::array<std::uint32_t, 3>{31, 4, 31}));
    EXPECT_EQ(p->map_nx, 31u);
    EXPECT_EQ(p->map_ny, 31u);

    // An asymmetric box: x -100..300 (lines -64..256: 6), y 10..200 (64..192: 3),
    // z 0..300 (0..256 at 128: 3).
    auto a = world({-100, 10, 0}, {300, 200, 300}, 6 * 3 * 3);
    const auto pa = q3::light_grid_placement(a, g);
    ASSERT_TRUE(pa);
    EXPECT_EQ(pa->origin, (zemt::Vec3{-64, 0, -192}));
    EXPECT_EQ(pa->dims, (std::array<std::uint32_t, 3>{6, 3, 3}));

    struct Refusal {
        const char* what;
        q3::Ibsp map;
        q3::Vec3f grid;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    q3::Ibsp no_models = world({0, 0, 0}, {64, 64, 128}, 8);
    no_models.models.clear();
    const Refusal refusals[] = {
        {"a lump one cell short", world({-1000, -1000, -100}, {1000, 1000, 500}, 31 * 31 * 4 - 1), g},
        {"a lump one cell long", world({-1000, -1000, -100}, {1000, 1000, 500}, 31 * 31 * 4 + 1), g},
        {"no lump", world({-1000, -1000, -100}, {1000, 1000, 500}, 0), g},
        {"no models", no_models, g},
        {"a box between two grid lines", world({10, 0, 0}, {60, 64, 128}, 2 * 2), g},
        {"a zero grid size", world({0, 0, 0}, {64, 64, 128}, 8), {64, 0, 128}},
        {"a negative grid size", world({0, 0, 0}, {64, 64, 128}, 8), {-64, 64, 128}},
        {"a NaN grid size", world({0, 0, 0}, {64, 64, 128}, 8), {64, nan, 128}},
        {"a NaN bound", world({nan, 0, 0}, {64, 64, 128}, 8), g},
        {"an infinite bound", world({0, 0, 0}, {inf, 64, 128}, 8), g},
        {"lines past 32 bits", world({-3e38f, 0, 0}, {3e38f, 64, 128}, 8), {1, 64, 128}},
    };
    for (const auto& r : refusals) EXPECT_FALSE(q3::light_grid_placement(r.map, r.grid)) << r.what;
}

TEST(Q3LightGrid, ProductWrapIsNoMatch) {
    // Counts whose product times 8 wraps to the lump's length in 32 or 64
    // bits must not match: 2^22 x 2^22 x 2^20 cells is 2^67 bytes.
    auto m = world({0, 0, 0}, {4194303, 4194303, 1048575}, 0);
    m.light_grid.assign(8, std::byte{0});
    EXPECT_FALSE(q3::light_grid_placement(m, {1, 1, 1}));
}

TEST(Q3LightGrid, Sampler) {
    // nx 2, ny 3, nz 2: the map cell (x, y, z) has index x + 2 (y + 3 z).
    std::vector<std::byte> lump(2 * 3 * 2 * 8, std::byte{0});
    auto cell = [&](int x, int y, int z) { return lump.data() + 8 * (x + 2 * (y + 3 * z)); };
    // Level cell (1, 1, 0) is map cell (1, 3 - 1 - 0, 1) = (1, 2, 1).
    std::byte* c = cell(1, 2, 1);
    for (int i = 0; i < 6; ++i) c[i] = std::byte(10 + i);
    c[6] = std::byte(64);
    c[7] = std::byte(0);
    const auto s = q3::q3_light_grid_sample(2, 3, lump, 1, 1, 0);
    EXPECT_EQ(s.ambient, (std::array<std::uint8_t, 3>{10, 11, 12}));
    EXPECT_EQ(s.directed, (std::array<std::uint8_t, 3>{13, 14, 15}));
    EXPECT_NEAR(s.direction[0], 0.99998f, 1e-5);
    EXPECT_NEAR(s.direction[1], -0.00616f, 1e-5);
    EXPECT_NEAR(s.direction[2], 0.0f, 1e-6);

    const auto zero = q3::q3_light_grid_sample(2, 3, lump, 0, 0, 0);
    EXPECT_EQ(zero.direction, (std::array<float, 3>{0, 1, -0.0f}));
    EXPECT_EQ(zero.ambient, (std::array<std::uint8_t, 3>{0, 0, 0}));

    std::byte* d = cell(0, 0, 0);  // level cell (0, 0, 2)
    d[6] = std::byte(64);
    d[7] = std::byte(64);
    const auto both = q3::q3_light_grid_sample(2, 3, lump, 0, 0, 2);
    EXPECT_NEAR(both.direction[0], -0.00616f, 1e-5);
    EXPECT_NEAR(both.direction[1], -0.00616f, 1e-5);
    EXPECT_NEAR(both.direction[2], -0.99996f, 1e-5);
}

TEST(Q3LightGrid, PlacedAndEncoded) {
    // A world of 0..64 on each axis at grid size 64: two lines an axis, 8 cells.
    auto m = world({0, 0, 0}, {64, 64, 64}, 8);
    for (int i = 0; i < 8; ++i) {
        m.light_grid[static_cast<std::size_t>(i) * 8] = std::byte(10 * i + 1);  // ambient red
        m.light_grid[static_cast<std::size_t>(i) * 8 + 3] = std::byte(i);        // directed red
    }
    const auto grid = q3::place_light_grid(m, {64, 64, 64});
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->dims, (zemt::GridDims{2, 2, 2}));
    EXPECT_EQ(grid->origin, (zemt::Vec3{0, 0, -64}));
    EXPECT_EQ(grid->step, (zemt::Vec3{64, 64, 64}));
    EXPECT_EQ(grid->encoding, zemt::LightmapEncoding::Gamma8);
    EXPECT_EQ(grid->kind, zemt::LightGridKind::AmbientDirectional);
    const auto ambient = imgtest::png_pixels(grid->ambient);
    const auto directional = imgtest::png_pixels(grid->directional);
    ASSERT_TRUE(ambient);
    ASSERT_TRUE(directional);
    ASSERT_EQ(ambient->width, 2u);
    ASSERT_EQ(ambient->height, 4u);
    // Level cell (x, y, z) sits at column x, row y + 2 z, and is the map cell
    // (x, 1 - z, y), index x + 2 ((1 - z) + 2 y).
    for (std::uint32_t z = 0; z < 2; ++z)
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 2; ++x) {
                const std::uint32_t index = x + 2 * ((1 - z) + 2 * y);
                EXPECT_EQ(imgtest::texel(*ambient, x, y + 2 * z)[0], 10 * index + 1) << x << y << z;
                EXPECT_EQ(imgtest::texel(*directional, x, y + 2 * z)[0], index) << x << y << z;
            }
    EXPECT_FALSE(q3::place_light_grid(m, {64, 64, 0}));
    m.light_grid.pop_back();
    EXPECT_FALSE(q3::place_light_grid(m, {64, 64, 64}));
}

// The placed grid fills its images a row at a time on the pool, each cell's
// direction bytes from a table of the angle pairs the lump holds: the same
// files as the generic encoder over the sampler, cell by cell.
TEST(Q3LightGrid, PlacedRowsAreTheSampledCells) {
    struct Case {
        const char* what;
        std::uint32_t nx, ny, nz;  // map axes
        int angles;                // distinct values of each angle byte, 0 for any
    };
    const Case cases[] = {
        {"one cell", 1, 1, 1, 0},
        {"a small box", 2, 3, 4, 0},
        {"one map row deep", 5, 1, 7, 0},
        {"one column wide", 1, 9, 30, 0},
        {"odd counts", 33, 17, 9, 0},
        {"long rows", 300, 2, 40, 0},
        {"few angles over many cells", 64, 40, 12, 3},
        {"angles 0 and 255 only", 20, 20, 20, 2},
    };
    std::mt19937 rng(25);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const q3::Vec3f g{64, 64, 64};
        auto m = world({0, 0, 0},
                       {static_cast<float>(c.nx - 1) * 64, static_cast<float>(c.ny - 1) * 64,
                        static_cast<float>(c.nz - 1) * 64},
                       std::size_t{c.nx} * c.ny * c.nz);
        for (std::size_t i = 0; i < m.light_grid.size(); ++i) {
            unsigned v = rng() & 0xFF;
            if (c.angles != 0 && i % 8 >= 6) v = c.angles == 2 ? (v & 1) * 255 : v % static_cast<unsigned>(c.angles) * 64;
            m.light_grid[i] = std::byte(v);
        }
        expect_placed_as_sampled(m, g);
    }
}

// Over the real maps whose grids are small enough to encode twice cheaply.
TEST(Q3LightGrid, BaseoaPlacedGridsAreTheSampledOnes) {
    auto vfs = zb::testing::mount_baseoa();
    if (!vfs) ZEMT_NEEDS_INSTALL("no OpenArena archives under " << zb::testing::baseoa_folder().string());
    std::size_t compared = 0;
    for (const std::string& name : zb::testing::baseoa_test_maps(*vfs)) {
        SCOPED_TRACE(name);
        auto bytes = zb::pk3_vfs_read(*vfs, "maps/" + name + ".bsp");
        ASSERT_TRUE(bytes);
        auto map = q3::read_ibsp(*bytes);
        ASSERT_TRUE(map) << map.error().to_string();
        const auto g = q3::q3_grid_size(zb::parse_entity_lump(map->entities));
        const auto p = q3::light_grid_placement(*map, g);
        if (!p || std::uint64_t{p->dims[0]} * p->dims[1] * p->dims[2] > 40000) continue;
        expect_placed_as_sampled(*map, g);
        ++compared;
    }
    EXPECT_GT(compared, 0u);
}
