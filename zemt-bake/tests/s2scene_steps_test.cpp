// The Source 2 scene builder's rules as tables of worked values: the region
// test, the model cache and load window, the collision parameters, the probe
// point's axes, the fallback light grid, bounds over finite positions and
// the number forms of the sun and fog notes.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/source2/model_cache.hpp"
#include "zemt-bake/source2/scene_steps.hpp"

namespace zemt::bake::source2 {
namespace {

TEST(Source2SceneSteps, RegionCacheAndWindow) {
    Options o;
    EXPECT_FALSE(source2_region(o));
    EXPECT_TRUE(source2_in_region(std::nullopt, 1e30f, -1e30f));
    o.region = std::array<double, 3>{100.0, -50.0, 0.0};
    const auto r = source2_region(o);
    ASSERT_TRUE(r);
    // Radius 0: the centre itself is inside (0 >= 0), anything else is not.
    EXPECT_TRUE(source2_in_region(r, 100.0f, -50.0f));
    EXPECT_FALSE(source2_in_region(r, 100.001f, -50.0f));
    o.region = std::array<double, 3>{0.0, 0.0, 5.0};
    EXPECT_TRUE(source2_in_region(source2_region(o), 3.0f, 4.0f));
    EXPECT_FALSE(source2_in_region(source2_region(o), 3.0f, 4.01f));
    EXPECT_FALSE(source2_in_region(source2_region(o), std::nanf(""), 0.0f));

    EXPECT_EQ(source2_model_cache_capacity(0), 0x4000000u);
    EXPECT_EQ(source2_model_cache_capacity(256ull << 20), 0x4000000u);
    EXPECT_EQ(source2_model_cache_capacity(16ull << 30), 2ull << 30);
    EXPECT_EQ(model_prefetch_window(127ull << 20, 2), 1u);
    EXPECT_EQ(model_prefetch_window(16ull << 30, 2), 8u);
    EXPECT_EQ(model_prefetch_window(16ull << 30, 64), 128u);
}

TEST(Source2SceneSteps, CollisionParametersAndProbe) {
    struct Case {
        std::optional<float> merge, spread;
        float quantum, step, tolerance, flatness;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 512, 4, 0.0001f, 0.5f},
        {0.0f, -3.0f, 512, 4, 0.0001f, 0.5f},
        {10.0f, 100.0f, 1.0f / (10.0f * 0.017453292f), 200, 1, 100},
        {0.01f, 0.5f, 512, 4, 0.005f, 0.5f},
    };
    for (const Case& c : cases) {
        Options o;
        o.collision_merge_angle = c.merge;
        o.collision_spread = c.spread;
        const HullSettings s = source2_collision_settings(o);
        EXPECT_EQ(s.normal_quantum, c.quantum);
        EXPECT_EQ(s.plane_step, c.step);
        EXPECT_EQ(s.area_tolerance, c.tolerance);
        EXPECT_EQ(s.flatness, c.flatness);
        EXPECT_EQ(s.max_extent, 1024.0f);
    }
    Options o;
    o.collision_merge_angle = 10.0f;
    EXPECT_NEAR(source2_collision_settings(o).normal_quantum, 5.73f, 0.005f);

    EXPECT_FALSE(source2_probe_in_game(o));
    o.probe = std::array<float, 3>{1, 2, 3};
    EXPECT_EQ(source2_probe_in_game(o), (Vec3f{1, -3, 2}));
}

IrModel steps_model(std::vector<Vec3f> points) {
    IrModel m;
    IrFace f;
    for (const Vec3f& p : points) {
        IrVertex v;
        v.position = p;
        f.vertices.push_back(v);
    }
    m.faces.push_back(f);
    m.faces.push_back(IrFace{});
    return m;
}

TEST(Source2SceneSteps, FallbackGrid) {
    const float inf = std::numeric_limits<float>::infinity();
    // 3200 x 1600 x 640: step 64, counts 51 x 26 x 11 in game x, y, z,
    // (51, 11, 26) in level axes; one NaN and one infinite position left out.
    const IrModel m = steps_model({{-100, 200, 10}, {std::nanf(""), 0, 0}, {3100, 1800, 650}, {inf, 0, 0}});
    const auto b = source2_finite_bounds(m);
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, (std::array<float, 6>{-100, 200, 10, 3100, 1800, 650}));
    auto g = source2_fallback_grid(*b);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->step, 64.0f);
    EXPECT_EQ(g->game_counts, (std::array<std::uint32_t, 3>{51, 26, 11}));
    EXPECT_EQ(g->dims, (std::array<std::uint32_t, 3>{51, 11, 26}));
    EXPECT_EQ(g->origin, (Vec3f{-100, 10, -(200 + 25 * 64.0f)}));
    EXPECT_EQ(g->game_min, (Vec3f{-100, 200, 10}));

    // 32000 long: step 200; the short axes still get two cells.
    g = source2_fallback_grid({0, 0, 0, 32000, 10, 1});
    ASSERT_TRUE(g);
    EXPECT_EQ(g->step, 200.0f);
    EXPECT_EQ(g->game_counts, (std::array<std::uint32_t, 3>{161, 2, 2}));

    // Flat: no grid; nothing finite: no bounds.
    EXPECT_FALSE(source2_fallback_grid({0, 0, 5, 100, 100, 5}));
    EXPECT_FALSE(source2_finite_bounds(steps_model({{std::nanf(""), 0, 0}})));
    EXPECT_FALSE(source2_finite_bounds(IrModel{}));
}

TEST(Source2SceneSteps, NoteNumbers) {
    struct Case {
        float v;
        const char* text;
    };
    const Case cases[] = {{64.0f, "64"}, {0.5f, "0.5"}, {1e-5f, "0.00001"}, {-2.25f, "-2.25"},
                          {1e10f, "10000000000"}, {0.1f, "0.1"}, {0.0f, "0"}};
    for (const Case& c : cases) EXPECT_EQ(note_number(c.v), c.text);
    const float list[] = {1.0f, 0.5f, 20.0f};
    EXPECT_EQ(note_number_list(list), "[1.0, 0.5, 20.0]");
    EXPECT_EQ(note_optional(std::nullopt), "None");
    EXPECT_EQ(note_optional(std::uint8_t{2}), "Some(2)");

    Source2Sun sun;
    sun.sun.color = {1.0f, 0.5f, 0.25f};
    sun.sun.intensity = 2.5f;
    sun.angular_diameter = 0.5f;
    sun.baked = true;
    sun.shadow_channel = 0;
    sun.specular = true;
    sun.cast_shadows = false;
    EXPECT_EQ(source2_sun_note(sun),
              "sun [1.0, 0.5, 0.25] x 2.500 (baked into the lightmap), shadow channel Some(0), 0.5 degrees across, "
              "specular true, shadows false");
    sun.baked = false;
    sun.shadow_channel.reset();
    sun.angular_diameter = 1.0f;
    EXPECT_EQ(source2_sun_note(sun),
              "sun [1.0, 0.5, 0.25] x 2.500 (added at runtime), shadow channel None, 1 degrees across, "
              "specular true, shadows false");

    Source2Fog fog;
    fog.class_name = "env_gradient_fog";
    fog.start = 64;
    fog.end = 4096.5f;
    fog.max_opacity = 0.625f;
    fog.falloff = 2;
    fog.vertical_falloff = 0.5f;
    EXPECT_EQ(source2_fog_note(fog), "env_gradient_fog from 64 to 4096.5, at most 0.62 thick, falloff 2 and 0.5 vertically");
    fog.height_fog = true;
    fog.height_start = -10;
    fog.height_end = 300;
    EXPECT_EQ(source2_fog_note(fog),
              "env_gradient_fog from 64 to 4096.5, at most 0.62 thick, falloff 2 and 0.5 vertically, from height -10 to 300");
}

}  // namespace
}  // namespace zemt::bake::source2
