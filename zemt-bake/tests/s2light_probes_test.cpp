// Light probe volumes: the volume entities, the choice of volume at a point,
// trilinear sampling of the probe slices with the sun's shadow, the ambient
// cube toward a direction, the default cube and the map's light grid.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/ir/devshot.hpp"
#include "zemt-bake/source2/probes.hpp"

namespace zemt::bake::source2 {
namespace {

IrEntity probe_ent(std::initializer_list<std::pair<const std::string, std::string>> keys) {
    IrEntity e;
    e.keys = std::map<std::string, std::string, std::less<>>(keys);
    return e;
}

// A probe texture of w x h texels and j slices per face whose red channel
// says where a texel is: 1000 f + 100 s + 10 x + y; green 1, blue 2.
ProbeVolumes probe_texture(std::uint32_t w, std::uint32_t h, std::uint32_t j) {
    ProbeVolumes pv;
    pv.width = w;
    pv.height = h;
    pv.depth_per_face = j;
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t s = 0; s < j; ++s) {
            ProbeRgbSlice slice{w, h, {}};
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x)
                    slice.texels.insert(slice.texels.end(), {float(1000 * f + 100 * s + 10 * x + y), 1.0f, 2.0f});
            pv.slices.push_back(std::move(slice));
        }
    return pv;
}

LightProbeVolume volume(Vec3f min, std::array<std::uint64_t, 3> counts, float voxel, std::int32_t level = 0,
                        std::array<std::uint64_t, 3> atlas = {0, 0, 0}) {
    LightProbeVolume v;
    v.counts = counts;
    v.atlas = atlas;
    v.min = min;
    v.voxel_size = voxel;
    v.volume = (float(counts[0]) * voxel) * (float(counts[1]) * voxel) * (float(counts[2]) * voxel);
    v.indoor_outdoor_level = level;
    return v;
}

TEST(Source2Probes, VolumeEntities) {
    const IrEntity good = probe_ent({{"classname", "env_light_probe_volume"}, {"origin", "100 0 0"}, {"box_mins", "-16 -16 -16"},
                                     {"voxel_size", "8"}, {"light_probe_size_x", "4"}, {"light_probe_size_y", "2"},
                                     {"light_probe_size_z", "3.9"}, {"light_probe_atlas_x", "1"}, {"light_probe_atlas_y", "1e30"},
                                     {"light_probe_atlas_z", "-5"}, {"indoor_outdoor_level", " 3 "}});
    const auto with = [&](std::string key, std::string value) {
        IrEntity e = good;
        e.keys[key] = value;
        return e;
    };
    const auto without = [&](std::string key) {
        IrEntity e = good;
        e.keys.erase(key);
        return e;
    };
    const std::vector<IrEntity> list = {
        with("voxel_size", "0"),     with("light_probe_size_y", "-2"), without("light_probe_atlas_z"),
        with("classname", "light_probe_volume_x"), without("box_mins"), good,
        with("indoor_outdoor_level", "2.5"), with("classname", "light_probe_volume"), probe_ent({{"classname", "info_target"}}),
    };
    EntityCursor cursor{list};
    auto first = next_light_probe_volume(cursor);
    ASSERT_TRUE(first);
    EXPECT_EQ(cursor.next, 6u);
    EXPECT_EQ(first->counts, (std::array<std::uint64_t, 3>{4, 2, 3}));
    EXPECT_EQ(first->atlas, (std::array<std::uint64_t, 3>{1, std::numeric_limits<std::uint64_t>::max(), 0}));
    EXPECT_EQ(first->min, (Vec3f{84, -16, -16}));
    EXPECT_EQ(first->volume, 12288.0f);
    EXPECT_EQ(first->indoor_outdoor_level, 3);
    auto second = next_light_probe_volume(cursor);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->indoor_outdoor_level, 0);
    EXPECT_TRUE(next_light_probe_volume(cursor));  // the plain class name
    EXPECT_FALSE(next_light_probe_volume(cursor));
    EXPECT_EQ(cursor.next, list.size());
}

TEST(Source2Probes, ChoiceOfVolume) {
    ProbeVolumes pv = probe_texture(8, 8, 1);
    pv.default_cube[0] = {7, 7, 7};
    // A: level 0, 4 x 4 x 4 of 10 from 0; B: level 0, smaller, atlas x 4;
    // C: level 1, large, atlas y 4.
    pv.volumes = {volume({0, 0, 0}, {4, 4, 1}, 10), volume({0, 0, 0}, {2, 2, 1}, 10, 0, {4, 0, 0}),
                  volume({-100, -100, -100}, {1, 1, 1}, 1000, 1, {0, 4, 0})};
    const auto red = [&](Vec3f p) { return sample_probe_volumes(pv, p).cube[0][0]; };
    EXPECT_EQ(red({5, 5, 5}), 4.0f);  // C, the higher level: texel (0, 4)
    pv.volumes[2].indoor_outdoor_level = 0;
    EXPECT_EQ(red({5, 5, 5}), 40.0f);          // B, the smaller box: texel (4, 0)
    pv.volumes[1] = pv.volumes[0];
    pv.volumes[1].atlas = {2, 2, 0};
    EXPECT_EQ(red({5, 5, 5}), 22.0f);          // two equal boxes: the later one
    // The upper face is inside; NaN is in none.
    pv.volumes = {volume({0, 0, 0}, {4, 4, 1}, 10)};
    EXPECT_TRUE(sample_probe_volumes(pv, {40, 40, 10}).inside);
    EXPECT_FALSE(sample_probe_volumes(pv, {40.01f, 40, 10}).inside);
    const ProbeSample nan = sample_probe_volumes(pv, {NAN, 5, 5});
    EXPECT_FALSE(nan.inside);
    EXPECT_EQ(nan.cube, pv.default_cube);
    EXPECT_EQ(nan.shadow, 1.0f);
}

TEST(Source2Probes, TrilinearSamplesAndShadow) {
    ProbeVolumes pv = probe_texture(4, 4, 2);
    pv.volumes = {volume({0, 0, 0}, {4, 1, 2}, 10)};
    const auto cube_at = [&](Vec3f p) { return sample_probe_volumes(pv, p).cube; };
    // Probe centres at 5, 15, 25, 35 on x: halfway between the first two.
    EXPECT_FLOAT_EQ(cube_at({10, 5, 5})[0][0], 5.0f);
    // Below the first centre and past the last: fraction 0.
    EXPECT_FLOAT_EQ(cube_at({1, 5, 5})[0][0], 0.0f);
    EXPECT_FLOAT_EQ(cube_at({39, 5, 5})[0][0], 30.0f);
    // z between slices 0 and 1 of each face group; a count of 1 on y interpolates nothing.
    EXPECT_FLOAT_EQ(cube_at({5, 9, 10})[0][0], 50.0f);
    EXPECT_FLOAT_EQ(cube_at({5, 9, 10})[3][0], 3050.0f);
    EXPECT_FLOAT_EQ(cube_at({5, 9, 10})[3][2], 2.0f);
    EXPECT_EQ(sample_probe_volumes(pv, {5, 5, 5}).shadow, 1.0f);  // no shadow slices

    // Shadow slices: channel 2 when the sun's index is 2, else 0.
    for (std::uint32_t s = 0; s < 2; ++s) {
        ProbeRgbaSlice slice{4, 4, std::vector<std::uint8_t>(64, 0)};
        for (std::size_t t = 0; t < 16; ++t) {
            slice.texels[4 * t] = 255;      // red: fully lit
            slice.texels[4 * t + 2] = 51;  // blue: 0.2
        }
        pv.shadow_slices.push_back(slice);
    }
    EXPECT_FLOAT_EQ(sample_probe_volumes(pv, {5, 5, 5}).shadow, 1.0f);
    pv.sun = ProbeSun{2, {}, {}};
    EXPECT_FLOAT_EQ(sample_probe_volumes(pv, {5, 5, 5}).shadow, 0.2f);
    pv.shadow_slices.resize(1);  // slice 1 missing: its corners read 0
    EXPECT_FLOAT_EQ(sample_probe_volumes(pv, {5, 5, 10}).shadow, 0.1f);

    std::vector<IrEntity> lights{probe_ent({{"classname", "light_environment"}, {"bakedshadowindex", "2"}, {"color", "255 255 255"},
                                            {"brightness", "2"}})};
    const auto sun = find_probe_sun(lights);
    ASSERT_TRUE(sun);
    EXPECT_EQ(sun->shadow_channel, 2u);
    EXPECT_EQ(sun->color, (Vec3f{2, 2, 2}));
    EXPECT_EQ(find_probe_sun(std::vector<IrEntity>{probe_ent({{"classname", "light_environment"}})})->shadow_channel, 0u);
    EXPECT_FALSE(find_probe_sun(std::vector<IrEntity>{}));
}

TEST(Source2Probes, DefaultCubeAndAmbientCube) {
    ProbeVolumes pv = probe_texture(2, 2, 1);
    pv.volumes = {volume({0, 0, 0}, {2, 1, 1}, 10), volume({0, 0, 0}, {1, 1, 1}, 10, 0, {5, 0, 0}),
                  volume({0, 0, 0}, {1000000000000ull, 1000000000000ull, 1000000000000ull}, 10, 0, {1, 1, 0})};
    // The first volume's two probes and the huge volume's one probe inside
    // the texture; the second volume lies outside it.
    const AmbientCube d = probe_default_cube(pv);
    EXPECT_FLOAT_EQ(d[0][0], (0.0f + 10.0f + 11.0f) / 3.0f);
    EXPECT_FLOAT_EQ(d[5][1], 1.0f);
    pv.volumes = {volume({0, 0, 0}, {1, 1, 1}, 10, 0, {5, 5, 0})};
    EXPECT_EQ(probe_default_cube(pv), AmbientCube{});

    AmbientCube c{};
    for (int f = 0; f < 6; ++f) c[f] = {float(f), float(f), float(f)};
    EXPECT_EQ(eval_ambient_cube(c, {2, 0, 0}), (Vec3f{0, 0, 0}));
    EXPECT_EQ(eval_ambient_cube(c, {0, -1, 0}), (Vec3f{4, 4, 4}));
    EXPECT_FLOAT_EQ(eval_ambient_cube(c, {1, 1, 0})[0], 0.5f);
    EXPECT_FLOAT_EQ(eval_ambient_cube(c, {0, 0, 0})[0], 2.5f);
}

TEST(Source2Probes, LightGrid) {
    ProbeVolumes pv = probe_texture(16, 16, 1);
    pv.volumes = {volume({0, 0, 0}, {10, 2, 1}, 10)};
    auto grid = build_probe_light_grid(pv);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->dims, (std::array<std::uint32_t, 3>{11, 2, 3}));  // x, then game z, then game y
    EXPECT_EQ(grid->step, (Vec3f{10, 10, 10}));
    EXPECT_EQ(grid->origin, (Vec3f{0, 0, -20}));
    EXPECT_TRUE(grid->sun_visibility.empty());
    // Cell (0, 0, 0) samples the game point (0, 20, 0): the volume's top row,
    // probe (0, 1, 0); its level +y face is the game's +z face (2).
    EXPECT_FLOAT_EQ(grid->faces[2][0][0], 2000.0f + 1.0f);
    EXPECT_FLOAT_EQ(grid->faces[4][0][0], 4000.0f + 1.0f);  // level +z: the game's -y face (4)
    EXPECT_FLOAT_EQ(grid->faces[5][0][0], 1000.0f + 1.0f);  // level -z: the game's +y face (1)
    // Shadow slices give the sun's visibility, 1 - shadow, inside only.
    pv.shadow_slices.push_back(ProbeRgbaSlice{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 255)});
    grid = build_probe_light_grid(pv);
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->sun_visibility.size(), 11u * 2u * 3u);
    EXPECT_EQ(grid->sun_visibility[0], 0.0f);

    // 3,000,000 cells at the voxel size: built at twice the spacing.
    ProbeVolumes big = probe_texture(1, 1, 1);
    big.volumes = {volume({0, 0, 0}, {150, 100, 199}, 1)};
    grid = build_probe_light_grid(big);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->step[0], 2.0f);
    EXPECT_EQ(grid->dims, (std::array<std::uint32_t, 3>{76, 101, 51}));
    // No lattice point inside any volume: three specks, each lowest on one
    // axis only, so the lattice (spacing doubled from 0.001 to 4.096) passes
    // between them.
    ProbeVolumes apart = probe_texture(1, 1, 1);
    apart.volumes = {volume({0, 500, 500}, {1, 1, 1}, 0.001f), volume({500, 0, 500}, {1, 1, 1}, 0.001f),
                     volume({500, 500, 0}, {1, 1, 1}, 0.001f)};
    EXPECT_FALSE(build_probe_light_grid(apart));
    EXPECT_FALSE(build_probe_light_grid(ProbeVolumes{}));
}

}  // namespace
}  // namespace zemt::bake::source2
