// Sky visibility cells and their fill, sun visibility rasterising, rays and
// dilation, and the lights of glowing surfaces, on small hand-made worlds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/assemble/lights.hpp"
#include "zemt-bake/bake/sky_visibility.hpp"
#include "zemt-bake/bake/sun_visibility.hpp"
#include "zemt-bake/tests/spawns_worlds.hpp"
#include "zemt-bake/tests/visibility_levels.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake {
namespace {

using testworld::add_room;
using testworld::box_collider;
using trace::operator-;
using vistest::add_quad;

constexpr float kInf = std::numeric_limits<float>::infinity();

using testworld::world_of;

// ---- the exit distance and the ray directions ----

TEST(LightingSkyVisibility, ExitDistance) {
    struct Case {
        const char* what;
        Vec3 p, d;
        float want;
    };
    const Vec3 lo{-100, -100, -100}, hi{100, 100, 100};
    const Case cases[] = {
        {"straight up from the middle", {0, 0, 0}, {0, 1, 0}, 100},
        {"towards the near side", {50, 0, 0}, {1, 0, 0}, 50},
        {"towards the far side", {50, 0, 0}, {-1, 0, 0}, 150},
        {"the least axis wins", {0, 90, 0}, {0.6f, 0.8f, 0}, 12.5f},
        // Under 1e-6 an axis is passed over: x would give about 53.
        {"a tiny component does not shorten", {99.99995f, -99, 0}, {9e-7f, 1, 0}, 199},
        {"1e-6 itself counts", {99.99995f, -99, 0}, {1e-6f, 1, 0}, (100.0f - 99.99995f) / 1e-6f},
        {"outside on the far side", {0, 150, 0}, {0, 1, 0}, 0},
        {"no axis counts", {0, 0, 0}, {0, 0, 0}, kInf},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ray_exit_distance(c.p, c.d, lo, hi), c.want) << c.what;
}

TEST(LightingSkyVisibility, RayDirections) {
    const auto dirs = sky_ray_directions();
    // k = 0: t = 1/64, the golden angle 0.
    EXPECT_FLOAT_EQ(dirs[0].x, 0.125f);
    EXPECT_FLOAT_EQ(dirs[0].y, std::sqrt(63.0f / 64.0f));
    EXPECT_FLOAT_EQ(dirs[0].z, 0.0f);
    // k = 31: t = 63/64, phi = 31 * 2.3999631.
    EXPECT_FLOAT_EQ(dirs[31].y, 0.125f);
    EXPECT_NEAR(dirs[31].x, std::cos(31 * 2.3999631) * std::sqrt(63.0 / 64.0), 1e-4);
    for (const Vec3& d : dirs) {
        EXPECT_NEAR(trace::length(d), 1.0f, 1e-6f);
        EXPECT_GT(d.y, 0.0f);
    }
}

// ---- the grid ----

TEST(LightingSkyVisibility, GridPlans) {
    struct Case {
        const char* what;
        Vec3 lo, hi;
        float step;
        GridDims dims;
    };
    const Case cases[] = {
        {"100 x 50 x 100", {0, 0, 0}, {100, 50, 100}, 64, {4, 3, 4}},
        {"widened once", {0, 0, 0}, {10000, 1000, 10000}, 96, {107, 13, 107}},
        {"4000 x 800 x 4000 keeps 64", {-2000, 0, -2000}, {2000, 800, 2000}, 64, {65, 15, 65}},
        {"an empty box holds a cell and two to spare", {5, 5, 5}, {5, 5, 5}, 64, {3, 3, 3}},
        {"an inverted box reads as one unit", {5, 5, 5}, {-5, -5, -5}, 64, {3, 3, 3}},
        // 2,000,000 x 1 x 1: the cell count allows step 96, but its picture
        // would be 20,836 wide; at 144 it is 13,891.
        {"long and flat", {0, 0, 0}, {2000000, 1, 1}, 144, {13891, 3, 3}},
    };
    for (const Case& c : cases) {
        const auto plan = plan_sky_grid(c.lo, c.hi);
        ASSERT_TRUE(plan) << c.what;
        EXPECT_EQ(plan->step, c.step) << c.what;
        EXPECT_EQ(plan->dims, c.dims) << c.what;
        EXPECT_EQ(plan->origin, (Vec3{c.lo.x - c.step, c.lo.y - c.step, c.lo.z - c.step})) << c.what;
        EXPECT_LE(plan->cells(), kSkyVisMaxCells) << c.what;
        EXPECT_LE(plan->dims.x, kSkyVisMaxSide) << c.what;
        EXPECT_LE(std::uint64_t{plan->dims.y} * plan->dims.z, kSkyVisMaxSide) << c.what;
    }
    for (Vec3 bad : {Vec3{NAN, 0, 0}, Vec3{0, kInf, 0}, Vec3{0, 0, -kInf}}) {
        EXPECT_FALSE(plan_sky_grid(bad, {100, 100, 100}));
        EXPECT_FALSE(plan_sky_grid({-100, -100, -100}, bad));
    }
    // Finite corners whose extent overflows.
    EXPECT_FALSE(plan_sky_grid({-3e38f, 0, 0}, {3e38f, 1, 1}));
    // Huge but finite: the step grows until the grid fits.
    const auto huge = plan_sky_grid({0, 0, 0}, {3e38f, 3e38f, 3e38f});
    ASSERT_TRUE(huge);
    EXPECT_LE(huge->cells(), kSkyVisMaxCells);
    EXPECT_GT(huge->step, 1e36f);
}

// ---- the cells ----

// One cell at the origin whose rays are the given directions; a roof above
// it catches every ray pointing up, the others run out sideways.
std::uint8_t one_cell(const trace::SimWorld& world, std::span<const Vec3, kSkyRayCount> dirs, std::uint8_t* solid) {
    SkyGridPlan grid;
    grid.origin = {0, 0, 0};
    grid.step = 64;
    grid.dims = {1, 1, 1};
    std::uint8_t value = 77, s = 77;
    sky_visibility_cells(world, grid, trace::splat(16.0f), dirs, {-500, -500, -500}, {500, 500, 500}, 0,
                         std::span(&value, 1), std::span(&s, 1));
    if (solid) *solid = s;
    return value;
}

TEST(LightingSkyVisibility, ShareOfEscapingRays) {
    const trace::SimWorld world = world_of({box_collider({-100, 100, -100}, {100, 200, 100})});
    struct Case {
        int escaping;
        std::uint8_t value;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 8}, Case{16, 128}, Case{31, 247}, Case{32, 255}}) {
        std::array<Vec3, kSkyRayCount> dirs;
        for (int k = 0; k < 32; ++k) dirs[k] = k < c.escaping ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        std::uint8_t solid = 9;
        EXPECT_EQ(one_cell(world, dirs, &solid), c.value) << c.escaping << " of 32";
        EXPECT_EQ(solid, 0);
    }
}

TEST(LightingSkyVisibility, RoofOpenAndSolid) {
    const auto dirs = sky_ray_directions();
    std::vector<Collider> room;
    add_room(room, {-200, -100, -200}, {200, 100, 200});
    struct Case {
        const char* what;
        std::vector<Collider> colliders;
        std::uint8_t value;
        std::uint8_t solid;
    };
    const Case cases[] = {
        {"under a roof", room, 0, 0},
        {"on open ground", {box_collider({-400, -64, -400}, {400, -40, 400})}, 255, 0},
        // The test box hangs below the point: a floor whose top is 10 under
        // the point reaches into its lower half.
        {"just above a floor", {box_collider({-400, -64, -400}, {400, -10, 400})}, 0, 1},
        // A ceiling just above the point leaves the box free.
        {"just under a ceiling", {box_collider({-400, 1, -400}, {400, 64, 400})}, 0, 0},
        {"inside a block", {box_collider({-50, -50, -50}, {50, 50, 50})}, 0, 1},
    };
    for (const Case& c : cases) {
        std::uint8_t solid = 9;
        EXPECT_EQ(one_cell(world_of(c.colliders), dirs, &solid), c.value) << c.what;
        EXPECT_EQ(solid, c.solid) << c.what;
    }
}

TEST(LightingSkyVisibility, FillSolidFromFaceNeighbours) {
    const GridDims dims{3, 3, 3};
    auto at = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x + 3 * (y + 3 * z); };
    struct Case {
        const char* what;
        std::vector<std::uint32_t> solid_cells;
        std::uint32_t probe;
        std::uint8_t want;
    };
    // Source values: 10 + index, except the corners (diagonal to the
    // centre), which hold 250.
    std::vector<std::uint8_t> source(27);
    for (std::uint32_t i = 0; i < 27; ++i) source[i] = static_cast<std::uint8_t>(10 + i);
    for (std::uint32_t x : {0u, 2u})
        for (std::uint32_t y : {0u, 2u})
            for (std::uint32_t z : {0u, 2u}) source[at(x, y, z)] = 250;
    const std::uint32_t centre = at(1, 1, 1);
    const Case cases[] = {
        // Face neighbours hold 14, 22, 12, 16, 4 + 10, 32 + 10: +z is the largest.
        {"largest open face neighbour", {centre}, centre, static_cast<std::uint8_t>(10 + at(1, 1, 2))},
        {"a solid neighbour does not count", {centre, at(1, 1, 2)}, centre, static_cast<std::uint8_t>(10 + at(1, 2, 1))},
        {"walled in", {centre, at(0, 1, 1), at(2, 1, 1), at(1, 0, 1), at(1, 2, 1), at(1, 1, 0), at(1, 1, 2)}, centre, 0},
        {"a corner cell sees three neighbours", {at(0, 0, 0)}, at(0, 0, 0), static_cast<std::uint8_t>(10 + at(0, 0, 1))},
        {"an open cell keeps its own", {centre}, at(1, 1, 2), 99},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> solid(27, 0);
        for (std::uint32_t i : c.solid_cells) solid[i] = 1;
        std::vector<std::uint8_t> values(27, 99);
        skyvis_fill_solid(dims, solid, source, values);
        EXPECT_EQ(values[c.probe], c.want) << c.what;
    }
}

// A 24-cell grid over a room with an opening in its roof: the same values
// on one and eight threads, solid cells filled from their open neighbours.
TEST(LightingSkyVisibility, GridValuesDoNotDependOnThreads) {
    std::vector<Collider> colliders;
    add_room(colliders, {0, 0, 0}, {600, 200, 600});
    colliders[1] = box_collider({-32, 200, -32}, {300, 232, 632});  // the roof covers half
    const trace::SimWorld world = world_of(colliders);
    // The region reaches above the roof: rays under it strike it.
    const auto plan = plan_sky_grid({0, 0, 0}, {600, 400, 600});
    ASSERT_TRUE(plan);
    const auto dirs = sky_ray_directions();
    std::vector<std::vector<std::uint8_t>> runs;
    for (unsigned t : {1u, 8u})
        platform::pool::with_threads(t, [&] { runs.push_back(sky_visibility_values(world, *plan, dirs, {0, 0, 0}, {600, 400, 600})); });
    ASSERT_EQ(runs[0].size(), plan->cells());
    EXPECT_EQ(runs[0], runs[1]);
    // Under the roof dark, under the opening bright.
    auto value = [&](Vec3 p) {
        const std::uint32_t x = static_cast<std::uint32_t>(std::lround((p.x - plan->origin.x) / plan->step));
        const std::uint32_t y = static_cast<std::uint32_t>(std::lround((p.y - plan->origin.y) / plan->step));
        const std::uint32_t z = static_cast<std::uint32_t>(std::lround((p.z - plan->origin.z) / plan->step));
        return runs[0][x + plan->dims.x * (y + plan->dims.y * z)];
    };
    EXPECT_LT(value({64, 128, 320}), 64);
    EXPECT_GT(value({512, 128, 320}), 128);
}

// ---- the picture and the report ----

TEST(LightingSkyVisibility, PictureLayout) {
    const GridDims dims{2, 3, 2};
    std::vector<std::uint8_t> values(12);
    std::iota(values.begin(), values.end(), std::uint8_t{1});
    const RgbaImage img = sky_visibility_picture(dims, values);
    EXPECT_EQ(img.width, 2u);
    EXPECT_EQ(img.height, 6u);
    // Cell (1, 2, 1) sits at column 1, row 1 * 3 + 2 = 5.
    const std::size_t texel = (5 * 2 + 1) * 4;
    EXPECT_EQ(img.pixels[texel], values[1 + 2 * (2 + 3 * 1)]);
    EXPECT_EQ(img.pixels[texel + 1], img.pixels[texel]);
    EXPECT_EQ(img.pixels[texel + 3], 255);
}

TEST(LightingSkyVisibility, ReportRow) {
    SkyGridPlan plan;
    plan.origin = {-64, -64, -64};
    plan.step = 64;
    plan.dims = {4, 3, 4};
    std::vector<std::uint8_t> values(48, 0);
    auto cell = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) -> std::uint8_t& {
        return values[x + 4 * (y + 3 * z)];
    };
    cell(1, 2, 1) = 255;  // nearest (0, 32 + 31, 0): y = (63 + 64) / 64 rounds to 2
    cell(3, 0, 3) = 64;   // 0.251: above 0.25
    cell(0, 0, 0) = 63;   // 0.247: not
    std::vector<Spawn> spawns = {testworld::spawn_at({0, 31, 0}), testworld::spawn_at({5000, -5000, 5000}),
                                 testworld::spawn_at({-5000, -5000, -5000})};
    const SkyVisStat st = sky_visibility_stat(plan, values, spawns, 1234);
    EXPECT_EQ(st.bytes, 1234u);
    EXPECT_EQ(st.dims, (std::array<std::uint32_t, 3>{4, 3, 4}));
    EXPECT_EQ(st.spacing, 64.0f);
    EXPECT_FLOAT_EQ(st.outdoors, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(st.mean, (255.0f + 64.0f + 63.0f) / 255.0f / 3.0f);

    const SkyVisStat none = sky_visibility_stat(plan, values, {}, 10);
    EXPECT_EQ(none.outdoors, 0.0f);
    EXPECT_EQ(none.mean, 0.0f);
    EXPECT_EQ(none.dims, st.dims);
}

// ---- sun visibility: the rasteriser ----

Vertex lm_vertex(float u, float v, Vec3 pos, Vec3 n) {
    Vertex vx;
    vx.lm_uv = {u, v};
    vx.pos = pos;
    vx.normal = n;
    return vx;
}

std::vector<SunTexel> rasterize(std::uint32_t w, std::uint32_t h, const std::vector<Vertex>& v,
                                const std::vector<std::uint32_t>& idx) {
    std::vector<SunTexel> texels(std::size_t{w} * h);
    sunvis_rasterize(w, h, v, idx, texels);
    return texels;
}

std::size_t covered_count(const std::vector<SunTexel>& t) {
    return std::count_if(t.begin(), t.end(), [](const SunTexel& s) { return s.covered != 0; });
}

// Two triangles splitting a 4 x 4 plane along the diagonal u + v = 1: the
// texel centres on it belong to both, and the later one's normal stays.
TEST(LightingSunRaster, SharedEdgeLastTriangleWins) {
    const Vec3 up{0, 1, 0}, side{1, 0, 0};
    const std::vector<Vertex> v = {lm_vertex(0, 0, {0, 0, 0}, up), lm_vertex(1, 0, {4, 0, 0}, up),
                                   lm_vertex(0, 1, {0, 0, 4}, up), lm_vertex(1, 0, {4, 0, 0}, side),
                                   lm_vertex(1, 1, {4, 0, 4}, side), lm_vertex(0, 1, {0, 0, 4}, side)};
    struct Case {
        const char* what;
        std::vector<std::uint32_t> indices;
        Vec3 diagonal;
    };
    const Case cases[] = {{"upper first", {0, 1, 2, 3, 4, 5}, side}, {"lower first", {3, 4, 5, 0, 1, 2}, up},
                          {"the other winding", {2, 1, 0, 5, 4, 3}, side}};
    for (const Case& c : cases) {
        const auto t = rasterize(4, 4, v, c.indices);
        EXPECT_EQ(covered_count(t), 16u) << c.what;
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) {
                const SunTexel& s = t[y * 4 + x];
                const Vec3 want = x + y == 3 ? c.diagonal : (x + y < 3 ? up : side);
                EXPECT_GT(trace::dot(s.normal, want), 0.9999f) << c.what << " texel " << x << ", " << y;
            }
        // The position is the weighted corner: texel (1, 2) at (1.5, 0, 2.5).
        EXPECT_NEAR(t[2 * 4 + 1].position.x, 1.5f, 1e-5f) << c.what;
        EXPECT_NEAR(t[2 * 4 + 1].position.z, 2.5f, 1e-5f) << c.what;
    }
}

TEST(LightingSunRaster, AreaClipAndBadInput) {
    const Vec3 up{0, 1, 0};
    // A sliver along the centres of row 0 of a 4 x 4 plane, twice its area 4 * eps.
    auto sliver = [&](float eps) {
        return std::vector<Vertex>{lm_vertex(0, 0.125f, {}, up), lm_vertex(1, 0.125f, {}, up),
                                   lm_vertex(0, (0.5f + eps) / 4.0f, {}, up)};
    };
    struct Case {
        const char* what;
        std::vector<Vertex> v;
        std::vector<std::uint32_t> idx;
        std::size_t covered;
    };
    const Case cases[] = {
        {"twice the area 0.0011", sliver(0.000275f), {0, 1, 2}, 4},
        {"twice the area 0.0009", sliver(0.000225f), {0, 1, 2}, 0},
        {"reaching past the plane", {lm_vertex(-1, -1, {}, up), lm_vertex(3, -1, {}, up), lm_vertex(-1, 3, {}, up)},
         {0, 1, 2}, 16},
        {"wholly outside", {lm_vertex(2, 2, {}, up), lm_vertex(3, 2, {}, up), lm_vertex(2, 3, {}, up)}, {0, 1, 2}, 0},
        {"far outside", {lm_vertex(-3e9f, -3e9f, {}, up), lm_vertex(3e9f, -3e9f, {}, up), lm_vertex(-3e9f, 3e9f, {}, up)},
         {0, 1, 2}, 16},
        {"an index past the vertices", {lm_vertex(-1, -1, {}, up), lm_vertex(3, -1, {}, up), lm_vertex(-1, 3, {}, up)},
         {0, 1, 3}, 0},
        {"trailing indices", {lm_vertex(-1, -1, {}, up), lm_vertex(3, -1, {}, up), lm_vertex(-1, 3, {}, up)},
         {0, 1, 2, 0, 1}, 16},
        {"no normal", {lm_vertex(-1, -1, {}, {}), lm_vertex(3, -1, {}, {}), lm_vertex(-1, 3, {}, {})}, {0, 1, 2}, 0},
        // A later triangle without a normal leaves the texels as the first made them.
        {"a later triangle without a normal",
         {lm_vertex(-1, -1, {}, up), lm_vertex(3, -1, {}, up), lm_vertex(-1, 3, {}, up), lm_vertex(-1, -1, {}, {}),
          lm_vertex(3, -1, {}, {}), lm_vertex(-1, 3, {}, {})},
         {0, 1, 2, 3, 4, 5}, 16},
        {"corners not finite", {lm_vertex(NAN, 0, {}, up), lm_vertex(3, -1, {}, up), lm_vertex(-1, 3, {}, up)},
         {0, 1, 2}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(covered_count(rasterize(4, 4, c.v, c.idx)), c.covered) << c.what;
}

TEST(LightingSunRaster, BandsDoNotChangeTheResult) {
    // 300 overlapping triangles over a 37 x 61 plane.
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
    std::uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int t = 0; t < 300; ++t)
        for (int k = 0; k < 3; ++k) {
            idx.push_back(static_cast<std::uint32_t>(v.size()));
            v.push_back(lm_vertex(next() * 1.2f - 0.1f, next() * 1.2f - 0.1f, {next(), next(), next()},
                                  {next() - 0.5f, next(), next() - 0.5f}));
        }
    std::vector<std::vector<SunTexel>> runs;
    for (unsigned t : {1u, 3u, 8u}) platform::pool::with_threads(t, [&] { runs.push_back(rasterize(37, 61, v, idx)); });
    EXPECT_GT(covered_count(runs[0]), 1000u);
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0], runs[2]);
    // Windows of rows give the same records as the whole plane.
    std::vector<SunTexel> top(37 * 20), bottom(37 * 41);
    sunvis_rasterize_rows(37, 61, 0, 20, v, idx, top);
    sunvis_rasterize_rows(37, 61, 20, 61, v, idx, bottom);
    top.insert(top.end(), bottom.begin(), bottom.end());
    EXPECT_EQ(top, runs[0]);
    EXPECT_EQ(sunvis_band_rows(61, 1), 16u);
    EXPECT_EQ(sunvis_band_rows(61, 8), 4u);
    EXPECT_EQ(sunvis_band_rows(1000, 8), 32u);
}

// A plane of 1.1 million texels is rasterised and traced in two slabs of rows:
// the counts are those of the whole plane's records.
TEST(LightingSunRaster, SlabsOfALargePlane) {
    const Vec3 up{0, 1, 0};
    // A triangle over most of the plane facing the sun, one facing away over a corner after it.
    const std::vector<Vertex> v = {lm_vertex(-0.2f, 0.05f, {0, 0, 0}, up), lm_vertex(1.2f, 0.1f, {100, 0, 0}, up),
                                   lm_vertex(0.3f, 1.0f, {0, 0, 100}, up), lm_vertex(0.9f, 0.9f, {}, {0, -1, 0}),
                                   lm_vertex(1.0f, 0.9f, {}, {0, -1, 0}), lm_vertex(0.95f, 1.0f, {}, {0, -1, 0})};
    const std::vector<std::uint32_t> idx = {0, 1, 2, 3, 4, 5};
    const std::uint32_t w = 1100, h = 1000;
    const auto whole = rasterize(w, h, v, idx);
    std::uint64_t covered = 0, lit = 0;
    for (const SunTexel& t : whole) {
        covered += t.covered;
        lit += t.covered && t.normal.y > 0;
    }
    const trace::SimWorld world = world_of({box_collider({5000, 0, 5000}, {5100, 10, 5100})});
    const SunPlane plane = sun_plane_values(w, h, v, idx, up, {-100, -100, -100}, {200, 200, 200}, world);
    EXPECT_EQ(plane.covered, covered);
    EXPECT_EQ(plane.lit, lit);
    EXPECT_GT(lit, 500000u);
    EXPECT_LT(lit, covered);
    EXPECT_EQ(plane.mean, lit * 255 / covered);
    ASSERT_EQ(plane.values.size(), std::size_t{w} * h);
    for (std::size_t i = 0; i < whole.size(); ++i)
        if (whole[i].covered) {
            ASSERT_EQ(plane.values[i], whole[i].normal.y > 0 ? 255 : 0) << i;
        }
}

// ---- dilation ----

TEST(LightingSunDilate, CarriesTheLargestCoveredNeighbour) {
    // Row of 5: covered 0 and 128 beside the uncovered middle texel.
    std::vector<std::uint8_t> v = {9, 0, 255, 128, 9}, c = {0, 1, 0, 1, 0}, v2(5), c2(5);
    sunvis_dilate(5, 1, v, c, v2, c2);
    EXPECT_EQ(v2, (std::vector<std::uint8_t>{0, 0, 128, 128, 128}));
    EXPECT_EQ(c2, (std::vector<std::uint8_t>{1, 1, 1, 1, 1}));

    // Diagonal neighbours count; far texels copy their own and stay uncovered.
    std::vector<std::uint8_t> g(9, 255), gc(9, 0), g2(9), gc2(9);
    g[0] = 40;
    gc[0] = 1;
    sunvis_dilate(3, 3, g, gc, g2, gc2);
    EXPECT_EQ(g2, (std::vector<std::uint8_t>{40, 40, 255, 40, 40, 255, 255, 255, 255}));
    EXPECT_EQ(gc2, (std::vector<std::uint8_t>{1, 1, 0, 1, 1, 0, 0, 0, 0}));
}

TEST(LightingSunDilate, FivePassesReachFiveTexels) {
    const std::uint32_t w = 9;
    std::vector<std::uint8_t> v(w, 255), c(w, 0), v2(w), c2(w);
    v[0] = 128;
    c[0] = 1;
    for (int pass = 0; pass < 5; ++pass) {
        sunvis_dilate(w, 1, v, c, v2, c2);
        v.swap(v2);
        c.swap(c2);
    }
    EXPECT_EQ(v, (std::vector<std::uint8_t>{128, 128, 128, 128, 128, 128, 255, 255, 255}));
    EXPECT_EQ(c, (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 0, 0, 0}));
}

// ---- sun rays ----

TEST(LightingSunRays, DirectionsAroundTheSun) {
    const float k = 0.026f * 0.70710677f;
    struct Case {
        const char* what;
        Vec3 d;
        Vec3 u, v;  // the frame the Part's formula gives
    };
    const Case cases[] = {
        // Straight overhead: the x axis is the reference, u = x cross d = +z, v = d cross u = +x.
        {"overhead", {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        // Along +z: the y axis, u = y cross z = +x, v = z cross x = +y.
        {"level", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {"low", {0.6f, 0.8f, 0}, {0, 0, -1}, {-0.8f, 0.6f, 0}},
    };
    for (const Case& c : cases) {
        const auto rays = sun_rays(c.d);
        const float s[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
        for (int i = 0; i < 4; ++i) {
            Vec3 want = {c.d.x + k * (s[i][0] * c.u.x + s[i][1] * c.v.x), c.d.y + k * (s[i][0] * c.u.y + s[i][1] * c.v.y),
                         c.d.z + k * (s[i][0] * c.u.z + s[i][1] * c.v.z)};
            trace::normalize(want);
            EXPECT_NEAR(rays[i].x, want.x, 1e-6f) << c.what << " ray " << i;
            EXPECT_NEAR(rays[i].y, want.y, 1e-6f) << c.what << " ray " << i;
            EXPECT_NEAR(rays[i].z, want.z, 1e-6f) << c.what << " ray " << i;
            EXPECT_NEAR(std::acos(trace::dot(rays[i], c.d)), std::atan(0.026f), 1e-4f) << c.what;
        }
    }
    EXPECT_EQ(sun_byte(0), 0);
    EXPECT_EQ(sun_byte(1), 64);
    EXPECT_EQ(sun_byte(2), 128);
    EXPECT_EQ(sun_byte(3), 191);
    EXPECT_EQ(sun_byte(4), 255);
}

TEST(LightingSunRays, TexelBodies) {
    // The four rays of a sun straight up lie 18.4 units off the vertical at
    // height 1000; a small block there catches the (+x, +z) one alone.
    const trace::SimWorld world = world_of({box_collider({5, 1000, 5}, {40, 1010, 40})});
    const Vec3 d{0, 1, 0};
    const auto rays = sun_rays(d);
    const Vec3 lo{-2000, -100, -2000}, hi{2000, 2000, 2000};
    auto texel = [](Vec3 p, Vec3 n) {
        SunTexel t;
        t.covered = 1;
        t.position = p;
        t.normal = n;
        return t;
    };
    struct Case {
        const char* what;
        SunTexel t;
        std::uint8_t want;
    };
    const Case cases[] = {
        {"one of four blocked", texel({0, 0, 0}, {0, 1, 0}), 191},
        {"open", texel({-500, 0, -500}, {0, 1, 0}), 255},
        {"facing away, nothing above", texel({-500, 0, -500}, {0, -1, 0}), 0},
        {"edge-on", texel({-500, 0, -500}, {1, 0, 0}), 0},
        // Starting past the top of the area, every ray has length 0.
        {"beyond the area", texel({0, 2100, 0}, {0, 1, 0}), 255},
        {"not covered keeps its byte", SunTexel{}, 77},
    };
    std::vector<SunTexel> texels;
    for (const Case& c : cases) texels.push_back(c.t);
    std::vector<std::uint8_t> out(texels.size(), 77);
    texel_sun_visibility(texels, d, rays, lo, hi, world, out);
    for (std::size_t i = 0; i < texels.size(); ++i) EXPECT_EQ(out[i], cases[i].want) << cases[i].what;
}

TEST(LightingSunRays, CellBodies) {
    // nx = 3, ny = 2: cell 7 is (1, 0, 1), at (100, 0, 100); a block above it alone.
    const trace::SimWorld world = world_of({box_collider({90, 500, 90}, {110, 510, 110})});
    std::vector<std::uint8_t> out(12, 77);
    cell_sun_visibility({0, 0, 0}, {100, 100, 100}, {3, 2, 2}, sun_rays({0, 1, 0}), {-1000, -1000, -1000},
                        {1000, 1000, 1000}, world, out);
    // Cell 10, (1, 1, 1), stands under the block too.
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i == 7 || i == 10 ? 0 : 255) << "cell " << i;
}

TEST(LightingSunRays, BlockersAndKeepRule) {
    Sim sim;
    sim.breakables.resize(2);
    sim.breakables[0].kind = BreakableKind::Glass;
    sim.breakables[1].kind = BreakableKind::Wood;
    auto with_breakable = [](std::optional<std::uint32_t> b) {
        Collider c = box_collider({0, 0, 0}, {1, 1, 1});
        c.breakable = b;
        return c;
    };
    sim.colliders = {box_collider({0, 0, 0}, {1, 1, 1}, collider_flag::sky),
                     box_collider({0, 0, 0}, {1, 1, 1}, collider_flag::nodraw),
                     with_breakable(0),
                     with_breakable(1),
                     with_breakable(9),  // past the list
                     box_collider({0, 0, 0}, {1, 1, 1}, collider_flag::shootthrough),
                     box_collider({0, 0, 0}, {1, 1, 1}, collider_flag::sky | collider_flag::water)};
    trace::SimWorld world = trace::build_sim_world(sim);
    trace::set_collider_enabled(world, 6, false);  // already off: stays off
    {
        ColliderSwitch guard(world);
        disable_sun_blockers(sim, guard);
        EXPECT_EQ(guard.switched(), (std::vector<std::uint32_t>{0, 1, 2}));
        for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(world.collider(i).enabled, i > 2 && i != 6) << i;
    }
    for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(world.collider(i).enabled, i != 6) << i;

    struct Keep {
        std::uint64_t covered, lit;
        bool dropped;
    };
    for (const Keep& k : {Keep{10000, 99, true}, Keep{10000, 100, false}, Keep{0, 0, false}, Keep{1, 0, true},
                          Keep{99, 1, false}, Keep{100, 1, false}, Keep{101, 1, true}})
        EXPECT_EQ(sun_plane_dropped(k.covered, k.lit), k.dropped) << k.covered << " covered, " << k.lit << " lit";
}

// ---- emissive surface lights ----

Geometry squares(std::vector<Material> materials, std::vector<std::pair<std::uint32_t, Vec3>> at, float side = 10) {
    Geometry g;
    g.materials = std::move(materials);
    for (const auto& [m, c] : at) vistest::add_glowing_square(g, m, c, side);
    return g;
}

TEST(LightingEmissive, Grouping) {
    const Material a = vistest::glowing(2), b = vistest::glowing(3);
    Material sky = vistest::glowing(5);
    sky.kind.sky = true;
    struct Case {
        const char* what;
        Geometry g;
        std::size_t lights;
    };
    std::vector<Case> cases = {
        {"50 apart", squares({a}, {{0, {0, 0, 0}}, {0, {50, 0, 0}}}), 1},
        {"120 apart", squares({a}, {{0, {0, 0, 0}}, {0, {120, 0, 0}}}), 2},
        {"another material in the same place", squares({a, b}, {{0, {0, 0, 0}}, {1, {0, 0, 0}}}), 2},
        {"not glowing", squares({Material{}, vistest::glowing(0), vistest::glowing(-1)},
                                {{0, {0, 0, 0}}, {1, {0, 0, 0}}, {2, {0, 0, 0}}}),
         0},
        {"sky", squares({sky}, {{0, {0, 0, 0}}}), 0},
        {"a material past the list", squares({a}, {{3, {0, 0, 0}}}), 0},
    };
    {
        // Two faces of a glowing box at right angles touch but stay apart.
        Geometry g;
        g.materials = {a};
        const std::size_t first = g.indices.size();
        add_quad(g, {0, 0, 0}, {0, 0, 10}, {10, 0, 0}, {0, 1, 0});
        add_quad(g, {10, 0, 0}, {0, -10, 0}, {0, 0, 10}, {1, 0, 0});
        vistest::add_batch(g, 0, first);
        cases.push_back({"at right angles", std::move(g), 2});
    }
    {
        Geometry g = squares({a}, {{0, {0, 0, 0}}});
        g.batches[0].index_count = 5;  // one whole triangle and two trailing indices
        cases.push_back({"trailing indices", g, 1});
        g.batches[0].index_count = 7;
        g.batches[0].first_index = 0;
        cases.push_back({"a range past the indices", g, 0});
        g.batches[0].index_count = 6;
        g.indices[4] = 1000;
        cases.push_back({"a vertex past the list", g, 1});
    }
    for (const Case& c : cases) {
        Level level;
        level.geometry = c.g;
        const trace::SimWorld world = trace::build_sim_world(level.sim);
        EXPECT_EQ(emissive_surface_lights(level, world).size(), c.lights) << c.what;
    }
}

TEST(LightingEmissive, OneLightsRecord) {
    Level level;
    level.geometry = squares({vistest::glowing(2, {0.5f, 0.25f, 1})}, {{0, {10, 20, 30}}, {0, {60, 20, 30}}});
    const trace::SimWorld world = trace::build_sim_world(level.sim);
    const auto lights = emissive_surface_lights(level, world);
    ASSERT_EQ(lights.size(), 1u);
    const Light& l = lights[0];
    EXPECT_EQ(l.area, 200.0f);
    EXPECT_EQ(l.normal, (Vec3{0, 1, 0}));
    EXPECT_NEAR(l.pos.x, 35.0f, 1e-4f);
    EXPECT_NEAR(l.pos.y, 28.0f, 1e-4f);  // the first candidate, 8 along the normal
    EXPECT_NEAR(l.pos.z, 30.0f, 1e-4f);
    EXPECT_EQ(l.color, (Vec3{0.5f, 0.25f, 1}));
    EXPECT_EQ(l.intensity, 2.0f);
    EXPECT_EQ(l.radius, 48.0f);
    EXPECT_EQ(l.material, 0u);
}

TEST(LightingEmissive, Radius) {
    EXPECT_EQ(surface_light_radius(100, 1), 48.0f);
    EXPECT_NEAR(surface_light_radius(100000, 1), 110.68f, 0.01f);
    EXPECT_EQ(surface_light_radius(1e6f, 10), 1024.0f);
}

TEST(LightingEmissive, Placement) {
    struct Case {
        const char* what;
        std::vector<Collider> colliders;
        Vec3 normal;
        Vec3 want;
    };
    const Case cases[] = {
        {"free along the normal", {}, {0, 1, 0}, {0, 8, 0}},
        // The box's bottom face sits on the candidate: 8 down spans -8..-6.
        {"solid along the normal, free below", {box_collider({-50, 0.5f, -50}, {50, 200, 50})}, {0, 1, 0}, {0, -8, 0}},
        {"solid along the normal and below, free above",
         {box_collider({0.5f, -200, -50}, {200, 0.5f, 50}), box_collider({-50, -200, -50}, {0.5f, 0, 50})},
         {1, 0, 0},
         {0, 8, 0}},
        {"nothing free", {box_collider({-200, -200, -200}, {200, 200, 200})}, {0, 0, 1}, {0, 0, 8}},
    };
    for (const Case& c : cases) EXPECT_EQ(place_surface_light(world_of(c.colliders), {0, 0, 0}, c.normal), c.want) << c.what;
}

TEST(LightingEmissive, TheBrightest256) {
    for (int count : {200, 300}) {
        SCOPED_TRACE(count);
        Level level;
        level.geometry.materials = {vistest::glowing(1), vistest::glowing(2)};
        std::vector<float> keys;
        for (int i = 0; i < count; ++i) {
            // Sides 4 to 20, repeating: many equal keys; every other patch of intensity 2.
            const float side = 4.0f + static_cast<float>(i % 9) * 2.0f;
            const std::uint32_t m = static_cast<std::uint32_t>(i % 2);
            vistest::add_glowing_square(level.geometry, m, {static_cast<float>(i) * 200.0f, 0, 0}, side);
            keys.push_back(side * side * static_cast<float>(m + 1));
        }
        const trace::SimWorld world = trace::build_sim_world(level.sim);
        const auto lights = emissive_surface_lights(level, world);
        std::vector<int> order(count);
        std::iota(order.begin(), order.end(), 0);
        if (count > 256) {
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] > keys[b]; });
            order.resize(256);
        }
        ASSERT_EQ(lights.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_NEAR(lights[i].pos.x, static_cast<float>(order[i]) * 200.0f, 1e-3f) << i;
            EXPECT_EQ(lights[i].intensity * lights[i].area, keys[order[i]]) << i;
        }
    }
}

}  // namespace
}  // namespace zemt::bake
