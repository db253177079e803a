// The sky, fog and sun entities and the punctual light entities of Source 2
// maps, each rule's worked values as tables.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/source2/lighting.hpp"
#include "zemt-bake/source2/lights.hpp"

namespace zemt::bake::source2 {
namespace {

IrEntity lit_ent(std::initializer_list<std::pair<const std::string, std::string>> keys) {
    IrEntity e;
    e.keys = std::map<std::string, std::string, std::less<>>(keys);
    return e;
}

TEST(Source2Lighting, SkyMaterialNames) {
    struct Case {
        std::vector<IrEntity> entities;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {{lit_ent({{"classname", "env_sky"}, {"skyname", "Skybox\\Sky_Day01.vmat_c"}})},
         "materials/skybox/skybox/sky_day01.vmat"},
        {{lit_ent({{"classname", "env_sky"}, {"skyname", "materials/skybox/night.vmat"}})}, "materials/skybox/night.vmat"},
        {{lit_ent({{"classname", "env_sky"}, {"skyname", ".vmat"}})}, "materials/skybox/.vmat"},
        {{lit_ent({{"classname", "env_sky"}, {"skyname", "a.vmat.vmat_c_c"}})}, "materials/skybox/a.vmat"},
        {{lit_ent({{"classname", "env_sky"}, {"skyname", "MATERIALS/x"}})}, "materials/x.vmat"},
        // The env_sky wins over worldspawn even when it starts disabled.
        {{lit_ent({{"classname", "worldspawn"}, {"skyname", "world"}}),
          lit_ent({{"classname", "env_sky"}, {"skyname", "off"}, {"startdisabled", "1"}})},
         "materials/skybox/off.vmat"},
        {{lit_ent({{"classname", "worldspawn"}, {"skyname", "world"}})}, "materials/skybox/world.vmat"},
        // Only the first worldspawn is asked.
        {{lit_ent({{"classname", "worldspawn"}}), lit_ent({{"classname", "worldspawn"}, {"skyname", "late"}})}, std::nullopt},
        {{lit_ent({{"classname", "worldspawn"}, {"skyname", ""}})}, std::nullopt},
        {{}, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(source2_sky_material(cases[i].entities), cases[i].want) << i;
}

TEST(Source2Lighting, SkyTint) {
    const auto tint = [](std::initializer_list<std::pair<const std::string, std::string>> keys) {
        std::vector<IrEntity> l{lit_ent(keys)};
        return env_sky_tint(l);
    };
    using T = std::array<float, 3>;
    EXPECT_EQ(env_sky_tint({}), (T{1, 1, 1}));
    EXPECT_EQ(tint({{"classname", "env_sky"}, {"skyname", "s"}, {"tint_color", "255 255 255"}}), (T{1, 1, 1}));
    for (const char* scale : {"0", "-1", "abc", "inf"})
        EXPECT_EQ(tint({{"classname", "env_sky"}, {"skyname", "s"}, {"brightnessscale", scale}}), (T{1, 1, 1})) << scale;
    const T grey = tint({{"classname", "env_sky"}, {"skyname", "s"}, {"tint_color", "128 128 128"}});
    for (float c : grey) EXPECT_NEAR(c, 0.2158605f, 1e-6f);
    const T bright = tint({{"classname", "env_sky"}, {"skyname", "s"}, {"tint_color", "255 0 0"}, {"brightnessscale", "2.5"}});
    EXPECT_EQ(bright, (T{2.5f, 0, 0}));
    // Without a skyname the entity is not the sky.
    EXPECT_EQ(tint({{"classname", "env_sky"}, {"tint_color", "0 0 0"}}), (T{1, 1, 1}));
}

TEST(Source2Lighting, FogEntities) {
    const IrEntity gradient = lit_ent({{"classname", "env_gradient_fog"}, {"fogcolor", "255 0 0"}, {"fogstrength", "2"},
                                   {"fogstart", "100"}, {"fogmaxopacity", "3"}, {"fogstartheight", "10"}});
    const IrEntity cubemap = lit_ent({{"classname", "env_cubemap_fog"}, {"cubemapfogenddistance", "900"},
                                  {"cubemapfogmaxopacity", "-1"}, {"cubemapfogheightstart", "1"},
                                  {"cubemapfogheightend", "2"}, {"cubemapfogheightexponent", "3"}});
    for (const auto& list : {std::vector<IrEntity>{gradient, cubemap}, std::vector<IrEntity>{cubemap, gradient}}) {
        auto fog = read_source2_fog(list);
        ASSERT_TRUE(fog);
        EXPECT_EQ(fog->kind, FogKind::Gradient);
        EXPECT_EQ(fog->class_name, "env_gradient_fog");
        EXPECT_EQ(fog->color, (std::array<float, 3>{2, 0, 0}));
        EXPECT_EQ(fog->start, 100.0f);
        EXPECT_EQ(fog->end, 4000.0f);
        EXPECT_EQ(fog->max_opacity, 1.0f);
        EXPECT_EQ(fog->falloff, 1.0f);
        EXPECT_FALSE(fog->height_fog);  // only the start height
    }
    IrEntity disabled = gradient;
    disabled.keys["startdisabled"] = "1";
    auto fog = read_source2_fog(std::vector<IrEntity>{disabled, cubemap});
    ASSERT_TRUE(fog);
    EXPECT_EQ(fog->kind, FogKind::Cubemap);
    EXPECT_EQ(fog->class_name, "env_cubemap_fog");
    EXPECT_EQ(fog->end, 900.0f);
    EXPECT_EQ(fog->max_opacity, 0.0f);
    EXPECT_EQ(fog->vertical_falloff, 3.0f);
    EXPECT_TRUE(fog->height_fog);
    EXPECT_EQ(fog->height_start, 1.0f);
    EXPECT_EQ(fog->height_end, 2.0f);
    IrEntity off = cubemap;
    off.keys["cubemapheightfog"] = " 0 ";
    EXPECT_FALSE(read_source2_fog(std::vector<IrEntity>{off})->height_fog);
    IrEntity heights = gradient;
    heights.keys["fogendheight"] = "20";
    EXPECT_TRUE(read_source2_fog(std::vector<IrEntity>{heights})->height_fog);
    EXPECT_FALSE(read_source2_fog(std::vector<IrEntity>{disabled}));
}

TEST(Source2Lighting, SunFromLightEnvironment) {
    struct Dir {
        std::vector<std::pair<const std::string, std::string>> keys;
        std::array<float, 3> want;
    };
    const float h = 0.7071068f;
    const std::vector<Dir> dirs = {
        {{{"angles", "45 90 0"}}, {0, h, h}},
        {{{"angles", "45 90 0"}, {"pitch", "-45"}}, {0, h, h}},
        {{{"angles", "0 0 0"}}, {-1, 0, 0}},
        {{}, {-1, 0, 0}},
        {{{"angles", "1 2"}, {"pitch", "90"}}, {0, -1, 0}},  // two numbers: a and yaw 0
    };
    for (const Dir& d : dirs) {
        IrEntity e = lit_ent({{"classname", "light_environment"}});
        for (const auto& [k, v] : d.keys) e.keys[k] = v;
        auto sun = read_light_environment(e);
        ASSERT_TRUE(sun);
        EXPECT_NEAR(sun->sun.dir.x, d.want[0], 1e-6f);
        EXPECT_NEAR(sun->sun.dir.y, d.want[1], 1e-6f);
        EXPECT_NEAR(sun->sun.dir.z, d.want[2], 1e-6f);
    }
    EXPECT_FALSE(read_light_environment(lit_ent({{"classname", "light_environment"}, {"pitch", "nan"}})));
    EXPECT_FALSE(read_light_environment(lit_ent({{"classname", "Light_Environment"}})));

    auto black = read_light_environment(lit_ent({{"classname", "light_environment"}, {"color", "0 0 0"}}));
    EXPECT_EQ(black->sun.color, (Vec3{1, 1, 1}));
    EXPECT_EQ(black->sun.intensity, 0.0f);
    auto orange = read_light_environment(lit_ent({{"classname", "light_environment"}, {"color", "255 128 0"},
                                              {"brightness", "3"}, {"brightnessscale", "0.5"}}));
    EXPECT_EQ(orange->sun.color.x, 1.0f);
    EXPECT_NEAR(orange->sun.color.y, 0.2158605f, 1e-6f);
    EXPECT_EQ(orange->sun.color.z, 0.0f);
    EXPECT_EQ(orange->sun.intensity, 1.5f);
    EXPECT_EQ(orange->angular_diameter, 0.5f);
    EXPECT_TRUE(orange->specular);
    EXPECT_TRUE(orange->cast_shadows);

    struct Bake {
        std::vector<std::pair<const std::string, std::string>> keys;
        std::optional<std::uint8_t> channel;
        bool baked;
    };
    const std::vector<Bake> bakes = {
        {{}, std::nullopt, true},
        {{{"bakedshadowindex", "2"}}, 2, false},
        {{{"bakedshadowindex", "4"}}, std::nullopt, true},
        {{{"bakedshadowindex", "-1"}}, std::nullopt, true},
        {{{"bakedshadowindex", "2"}, {"directlight", "0"}}, std::nullopt, true},
        {{{"bakedshadowindex", "2"}, {"baked_light_indexing", " 0"}}, std::nullopt, true},
        {{{"bakedshadowindex", "3"}, {"directlight", "x"}}, 3, false},
        {{{"directlight", "1"}}, std::nullopt, true},
        {{{"directlight", "2"}}, std::nullopt, false},
        {{{"directlight", "-1"}}, std::nullopt, false},
    };
    for (std::size_t i = 0; i < bakes.size(); ++i) {
        IrEntity e = lit_ent({{"classname", "light_environment"}});
        for (const auto& [k, v] : bakes[i].keys) e.keys[k] = v;
        auto sun = read_light_environment(e);
        EXPECT_EQ(sun->shadow_channel, bakes[i].channel) << i;
        EXPECT_EQ(sun->baked, bakes[i].baked) << i;
    }
    auto switches = read_light_environment(lit_ent({{"classname", "light_environment"}, {"renderspecular", "0"},
                                                {"castshadows", "0 "}, {"angulardiameter", "2"}}));
    EXPECT_FALSE(switches->specular);
    EXPECT_FALSE(switches->cast_shadows);
    EXPECT_EQ(switches->angular_diameter, 2.0f);
}

TEST(Source2Lights, IntegersModesAndIntensity) {
    struct I64 {
        const char* text;
        std::optional<std::int64_t> want;
    };
    const I64 ints[] = {{" 42 ", 42}, {"+7", 7}, {"-9223372036854775808", INT64_MIN}, {"9223372036854775807", INT64_MAX},
                        {"9223372036854775808", std::nullopt}, {"1.0", std::nullopt}, {"-", std::nullopt},
                        {"", std::nullopt}, {"1e3", std::nullopt}, {"0x10", std::nullopt}};
    for (const I64& c : ints) EXPECT_EQ(entity_i64(lit_ent({{"k", c.text}}), "K"), c.want) << c.text;
    EXPECT_EQ(entity_i64(lit_ent({}), "k"), std::nullopt);

    struct Mode {
        std::vector<std::pair<const std::string, std::string>> keys;
        int want;
    };
    const std::vector<Mode> modes = {
        {{{"classname", "light_omni"}}, 1},          {{{"classname", "light_rect"}}, 2},
        {{{"classname", "light_barn"}}, 2},          {{{"classname", "light_omni2"}}, 2},
        {{}, 1},                                      {{{"classname", "light_omni"}, {"directlight", "0"}}, 0},
        {{{"classname", "light_rect"}, {"directlight", "4"}}, 2},
        {{{"directlight", "0"}, {"bakedshadowindex", "7"}}, 3},
        {{{"directlight", "2"}, {"bakedshadowindex", "-1"}}, 2},
    };
    for (std::size_t i = 0; i < modes.size(); ++i) {
        IrEntity e;
        for (const auto& [k, v] : modes[i].keys) e.keys[k] = v;
        EXPECT_EQ(light_direct_mode(e), modes[i].want) << i;
    }

    const float pi = 3.1415927f;
    EXPECT_FLOAT_EQ(light_intensity(lit_ent({{"brightness_units", "1"}}), pi), 224.0f / 12.566371f);
    EXPECT_NEAR(light_intensity(lit_ent({{"brightness_units", "1"}}), 0.5235988f), 266.1f, 0.05f);
    EXPECT_FLOAT_EQ(light_intensity(lit_ent({{"brightness_units", "3"}, {"luminaire_size", "2"}, {"brightness_nits", "10"},
                                         {"brightnessscale", "0.5"}}),
                                    pi),
                    20.0f);
    EXPECT_FLOAT_EQ(light_intensity(lit_ent({{"brightness_units", "0"}, {"brightness_legacy", "3"}, {"brightness", "5"},
                                         {"brightnessscale", "2"}}),
                                    pi),
                    6.0f);
    EXPECT_FLOAT_EQ(light_intensity(lit_ent({{"brightness_units", "0"}, {"brightness", "5"}}), pi), 5.0f);
    EXPECT_FLOAT_EQ(light_intensity(lit_ent({{"brightness_units", "2"}, {"brightness_candelas", "7"}}), pi), 7.0f);
    EXPECT_FLOAT_EQ(light_intensity(lit_ent({{"brightness_units", "2"}, {"brightnessscale", "3"}}), pi), 3.0f);
    // Without units the class decides; 1.0 is not an integer.
    EXPECT_FLOAT_EQ(light_intensity(lit_ent({{"classname", "light_rect"}, {"brightness", "9"}}), pi), 224.0f / 12.566371f);
    EXPECT_FLOAT_EQ(light_intensity(lit_ent({{"classname", "light_omni"}, {"brightness", "9"}, {"brightness_units", "1.0"}}), pi),
                    9.0f);
    EXPECT_FLOAT_EQ(light_intensity(lit_ent({{"classname", "light_omni"}}), 0.0f), 1.0f);
    // A cone of zero angle takes the smallest solid angle.
    EXPECT_FLOAT_EQ(light_intensity(lit_ent({{"brightness_units", "1"}, {"brightness_lumens", "1"}}), 0.0f), 1000.0f);
}

TEST(Source2Lights, LightEntities) {
    const auto one = [](std::initializer_list<std::pair<const std::string, std::string>> keys) -> std::optional<PunctualLight> {
        std::vector<IrEntity> l{lit_ent(keys)};
        auto out = read_source2_lights(l);
        EXPECT_LE(out.size(), 1u);
        if (out.empty()) return std::nullopt;
        return out[0];
    };
    const auto spot_of = [](const std::optional<PunctualLight>& l) {
        EXPECT_TRUE(l && std::holds_alternative<SpotLight>(l->shape));
        return l && std::holds_alternative<SpotLight>(l->shape) ? std::get<SpotLight>(l->shape) : SpotLight{};
    };
    const float d2r = 0.017453292f;
    {
        const SpotLight s = spot_of(one({{"classname", "light_spot"}}));
        EXPECT_NEAR(s.inner_cos, 0.9659258f, 1e-6f);
        EXPECT_NEAR(s.outer_cos, 0.9238795f, 1e-6f);
        EXPECT_NEAR(s.dir.x, 1.0f, 1e-6f);
    }
    {
        const SpotLight s = spot_of(one({{"classname", "light_omni"}, {"outer_angle", "60"}}));
        EXPECT_FLOAT_EQ(s.inner_cos, std::cos(30.0f * d2r * 0.5f));
        EXPECT_FLOAT_EQ(s.outer_cos, std::cos(60.0f * d2r * 0.5f));
    }
    {
        auto l = one({{"classname", "light_spot"}, {"outer_angle", "180"}, {"brightness_units", "1"}});
        ASSERT_TRUE(l);
        EXPECT_TRUE(std::holds_alternative<PointLight>(l->shape));
        EXPECT_FLOAT_EQ(l->intensity, 224.0f / 12.566371f);
    }
    EXPECT_FLOAT_EQ(spot_of(one({{"classname", "light_omni"}, {"inner_angle", "100"}})).outer_cos, std::cos(179.0f * d2r * 0.5f));
    EXPECT_FLOAT_EQ(spot_of(one({{"classname", "light_omni"}, {"inner_angle", "x"}, {"innerconeangle", "20"}})).inner_cos,
                    std::cos(20.0f * d2r * 0.5f));
    {
        auto l = one({{"classname", "light_spot"}, {"outer_angle", "60"}, {"brightness_units", "1"}});
        EXPECT_NEAR(l->intensity, 266.1f, 0.05f);
    }
    {
        const SpotLight s = spot_of(one({{"classname", "light_spot"}, {"angles", "90 0 45"}}));
        EXPECT_NEAR(s.dir.y, -1.0f, 1e-6f);
        const SpotLight t = spot_of(one({{"classname", "light_spot"}, {"angles", "0 90 0"}}));
        EXPECT_NEAR(t.dir.z, -1.0f, 1e-6f);
    }
    EXPECT_TRUE(std::holds_alternative<PointLight>(one({{"classname", "light_omni"}})->shape));
    EXPECT_TRUE(std::holds_alternative<SpotLight>(one({{"classname", "light_barn"}})->shape));

    // Skipped lights.
    EXPECT_FALSE(one({{"classname", "light_omni"}, {"brightness", "0"}}));
    EXPECT_FALSE(one({{"classname", "light_omni"}, {"brightness", "-2"}}));
    EXPECT_FALSE(one({{"classname", "light_omni"}, {"enabled", " 0 "}}));
    EXPECT_TRUE(one({{"classname", "light_omni"}, {"enabled", "0.0"}}));
    EXPECT_FALSE(one({{"classname", "light_omni"}, {"directlight", "0"}}));
    EXPECT_FALSE(one({{"classname", "light_omni"}, {"origin", "1 2"}}));
    EXPECT_FALSE(one({{"classname", "light_environment"}}));
    EXPECT_FALSE(one({{"classname", "Light_Omni"}}));

    {
        auto l = one({{"classname", "light_omni"}, {"directlight", "0"}, {"bakedshadowindex", "2"}});
        ASSERT_TRUE(l);
        EXPECT_TRUE(l->baked);
        EXPECT_EQ(l->shadow_channel, 2);
        auto five = one({{"classname", "light_omni"}, {"bakedshadowindex", "5"}});
        EXPECT_TRUE(five->baked);
        EXPECT_EQ(five->shadow_channel, std::nullopt);
        EXPECT_FALSE(one({{"classname", "light_omni"}, {"directlight", "2"}})->baked);
        EXPECT_TRUE(one({{"classname", "light_omni"}})->baked);
    }
    {
        auto l = one({{"classname", "light_omni"}, {"origin", "1 x 2 3"}, {"color", "255 0 0"}, {"range", "0.5"}});
        EXPECT_EQ(l->pos, (Vec3{1, 3, -2}));
        EXPECT_EQ(l->color, (Vec3{1, 0, 0}));
        EXPECT_EQ(l->radius, 1.0f);
        EXPECT_TRUE(std::holds_alternative<Smooth>(l->falloff));
        auto grey = one({{"classname", "light_omni"}, {"color", "0.5 0.5 0.5"}});
        EXPECT_NEAR(grey->color.x, 0.2140411f, 1e-6f);
        EXPECT_EQ(one({{"classname", "light_omni"}, {"color", "300 0 0"}})->color, (Vec3{1, 0, 0}));
        EXPECT_EQ(one({{"classname", "light_omni"}, {"color", "1 1"}})->color, (Vec3{1, 1, 1}));
        EXPECT_EQ(one({{"classname", "light_omni"}})->radius, 512.0f);
        EXPECT_EQ(one({{"classname", "light_omni"}, {"range", "nan"}})->radius, 1.0f);
        EXPECT_EQ(one({{"classname", "light_omni"}})->pos, (Vec3{0, 0, 0}));
    }
    // Order and classes kept.
    std::vector<IrEntity> many{lit_ent({{"classname", "light_ortho"}, {"origin", "1 0 0"}}), lit_ent({{"classname", "info_target"}}),
                               lit_ent({{"classname", "light_omni2"}, {"origin", "2 0 0"}})};
    auto lights = read_source2_lights(many);
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0].pos.x, 1.0f);
    EXPECT_EQ(lights[1].pos.x, 2.0f);
    EXPECT_FALSE(lights[1].baked);  // light_omni2 defaults to mode 2
}

}  // namespace
}  // namespace zemt::bake::source2
