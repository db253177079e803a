// Light-grid cells from probe volumes: one volume of one probe whose cube
// and shadow the tests choose, the dominant light against the brightest
// face, ties, the byte encoding and degenerate directions.

#include <gtest/gtest.h>

#include <cmath>

#include "zemt-bake/source2/light_grid.hpp"

namespace zemt::bake::source2 {
namespace {

// One 10-unit probe volume at the origin holding one probe with the given
// faces (+X, +Y, +Z, -X, -Y, -Z) and shadow byte.
ProbeVolumes one_probe(const AmbientCube& faces, std::uint8_t shadow, AmbientCube fallback = {}) {
    ProbeVolumes pv;
    pv.sun = ProbeSun{0, {0, 0, -1}, {1, 1, 1}};
    LightProbeVolume v;
    v.counts = {1, 1, 1};
    v.voxel_size = 10;
    v.volume = 1000;
    pv.volumes.push_back(v);
    pv.width = pv.height = pv.depth_per_face = 1;
    for (const Vec3f& f : faces) pv.slices.push_back({1, 1, {f[0], f[1], f[2]}});
    pv.shadow_slices.push_back({1, 1, {shadow, 0, 0, 255}});
    pv.default_cube = fallback;
    return pv;
}

Source2GridSampler sampler(const ProbeVolumes& pv, std::optional<DominantLight> light) {
    return {.depth = 1, .origin = {5, 5, 5}, .step = 100, .probes = &pv, .light = light, .scale = 1};
}

TEST(Source2LightGrid, Cells) {
    const AmbientCube cube = {Vec3f{0.2f, 0.2f, 0.2f}, {0.1f, 0.1f, 0.1f}, {0.8f, 0.8f, 0.8f},
                              {0.2f, 0.2f, 0.2f}, {0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}};
    const DominantLight sun{{0, 1, 0}, {1, 0.5f, 0.25f}};
    // v = 0.9 (byte 230): w about 0.1, the light with its colour scaled.
    ProbeVolumes lit = one_probe(cube, 230);
    auto c = source2_light_grid_cell(sampler(lit, sun), 0, 0, 0);
    const float w = 1.0f - 230 / 255.0f;
    EXPECT_EQ(c.direction, (Vec3f{0, 1, 0}));
    EXPECT_EQ(c.directional[0], source2_grid_byte(w * 1.0f, 1));
    EXPECT_EQ(c.directional[2], source2_grid_byte(w * 0.25f, 1));
    EXPECT_EQ(c.ambient[0], source2_grid_byte((0.2f + 0.1f + 0.8f + 0.2f + 0.1f + 0.1f) / 6, 1));
    // v = 0.96 (byte 245): w below 0.05, the brightest face: +Z, the level's up.
    ProbeVolumes dim = one_probe(cube, 245);
    c = source2_light_grid_cell(sampler(dim, sun), 0, 0, 0);
    EXPECT_EQ(c.direction, (Vec3f{0, 1, 0}));
    EXPECT_EQ(c.directional[1], source2_grid_byte(0.8f - 0.25f, 1));
    // Outside every volume (cell 1 is 100 units on): the default cube and no
    // shadow, so the brightest face even with a light.
    const AmbientCube fallback = {Vec3f{0, 0, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    ProbeVolumes out = one_probe(cube, 0, fallback);
    c = source2_light_grid_cell(sampler(out, sun), 1, 0, 0);
    EXPECT_EQ(c.direction, (Vec3f{0, 0, -1}));  // +Y of the world
    // Equal faces: that colour as ambient, nothing directional, +X.
    const Vec3f g{0.3f, 0.3f, 0.3f};
    ProbeVolumes flat = one_probe({g, g, g, g, g, g}, 255);
    c = source2_light_grid_cell(sampler(flat, std::nullopt), 0, 0, 0);
    EXPECT_EQ(c.direction, (Vec3f{1, 0, 0}));
    EXPECT_EQ(c.directional, (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(c.ambient[0], source2_grid_byte(0.3f, 1));
    // Two faces of the greatest luma: the earlier wins (-X before -Z).
    ProbeVolumes tie = one_probe({Vec3f{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}}, 255);
    EXPECT_EQ(source2_light_grid_cell(sampler(tie, std::nullopt), 0, 0, 0).direction, (Vec3f{-1, 0, 0}));
    // A light with no direction gives none.
    ProbeVolumes lit2 = one_probe(cube, 0);
    EXPECT_EQ(source2_light_grid_cell(sampler(lit2, DominantLight{{0, 0, 0}, {1, 1, 1}}), 0, 0, 0).direction,
              (Vec3f{0, 0, 0}));
    // The sampler as the encoder takes it gives the same cells.
    EXPECT_EQ(source2_light_grid_sampler(sampler(lit, sun))(0, 0, 0), source2_light_grid_cell(sampler(lit, sun), 0, 0, 0));

    EXPECT_EQ(source2_grid_byte(1.0f, 1), 255);
    EXPECT_EQ(source2_grid_byte(0.5f, 1), 186);
    EXPECT_EQ(source2_grid_byte(-0.5f, 1), 0);
    EXPECT_EQ(source2_grid_byte(NAN, 1), 0);
    EXPECT_EQ(source2_grid_byte(0.25f, 2), 186);
    EXPECT_EQ(source2_grid_byte(1e30f, 1), 255);
}

}  // namespace
}  // namespace zemt::bake::source2
