// Source lights: the style table and the switchable lights' patterns, light
// values and their colours (plain and HDR), the sun of light_environment and
// the punctual lights made from compiled world lights.

#include <gtest/gtest.h>

#include <cmath>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/source/lights.hpp"

namespace sourceents_lights_cases {

namespace src = zemt::bake::source;
using zemt::Vec3;

zemt::bake::IrEntity entity(std::string_view text) {
    auto list = zemt::bake::parse_entity_lump(text);
    EXPECT_EQ(list.size(), 1u) << text;
    return list.empty() ? zemt::bake::IrEntity{} : list[0];
}

src::WorldLight world_light(zemt::bake::Vec3f origin, std::int32_t style, std::int32_t type = 1) {
    src::WorldLight w;
    w.origin = origin;
    w.style = style;
    w.type = type;
    w.intensity = {255, 255, 255};
    return w;
}

TEST(SourceLights, StyleTable) {
    const auto& t = src::light_style_table();
    EXPECT_EQ(t[0], "m");
    EXPECT_EQ(t[1], "mmnmmommommnonmmonqnmmo");
    EXPECT_EQ(t[2], "abcdefghijklmnopqrstuvwxyzyxwvutsrqponmlkjihgfedcba");
    EXPECT_EQ(t[3], "mmmmmaaaaammmmmaaaaaabcdefgabcdefg");
    EXPECT_EQ(t[4], "mamamamamama");
    EXPECT_EQ(t[5], "jklmnopqrstuvwxyzyxwvutsrqponmlkj");
    EXPECT_EQ(t[6], "nmonqnmomnmomomno");
    EXPECT_EQ(t[7], "mmmaaaabcdefgmmmmaaaammmaamm");
    EXPECT_EQ(t[8], "mmmaaammmaaammmabcdefaaaammmmabcdefmmmaaaa");
    EXPECT_EQ(t[9], "aaaaaaaazzzzzzzz");
    EXPECT_EQ(t[10], "mmamammmmammamamaaamammma");
    EXPECT_EQ(t[11], "abcdefghijklmnopqrrqponmlkjihgfedcba");
    EXPECT_EQ(t[12], "mmnnmmnnnmmnn");
    for (int s = 13; s <= 62; ++s) EXPECT_EQ(t[s], "m") << s;
    EXPECT_EQ(t[63], "a");
}

TEST(SourceLights, SwitchableLightStyles) {
    const auto entities = zemt::bake::parse_entity_lump(
        "{ \"classname\" \"light\" \"origin\" \"100 0 0\" \"pattern\" \" abc \" }"         // 0: at style 40's light
        "{ \"classname\" \"light_spot\" \"origin\" \"200.4 0 -0.5\" \"spawnflags\" \"1\" \"pattern\" \"zz\" }"  // 1
        "{ \"classname\" \"light\" \"origin\" \"300 0 0\" }"                               // 2: neither
        "{ \"classname\" \"light\" \"origin\" \"300 0 0\" \"pattern\" \"later\" }"          // 3: not first
        "{ \"classname\" \"info_target\" \"origin\" \"400 0 0\" \"pattern\" \"no\" }"       // 4: not a light
        "{ \"classname\" \"light\" \"pattern\" \"no origin\" }"
        "{ \"classname\" \"light\" \"origin\" \"500 0 0\" \"pattern\" \"first\" }"
        "{ \"classname\" \"light\" \"origin\" \"600 0 0\" \"pattern\" \"second\" }"
        // Style 46: the first in entity order wins over one nearer or lower in x;
        // an origin that is not a number matches nothing.
        "{ \"classname\" \"light\" \"origin\" \"nan 0 0\" \"pattern\" \"nan\" }"
        "{ \"classname\" \"light\" \"origin\" \"700.5 0.5 -0.5\" \"pattern\" \"order\" }"
        "{ \"classname\" \"light\" \"origin\" \"699.75 0 0\" \"pattern\" \"lower x\" }"
        "{ \"classname\" \"light\" \"origin\" \"700 0 0\" \"pattern\" \"exact\" }");
    src::Vbsp map;
    map.world_lights = {world_light({100, 0, 0}, 40), world_light({200, 0, 0}, 41), world_light({300, 0, 0}, 42),
                        world_light({400, 0, 0}, 43), world_light({100, 0, 0}, 31), world_light({100, 0, 0}, 63),
                        world_light({100.6f, 0, 0}, 44), world_light({500, 0, 0}, 45), world_light({600, 0, 0}, 45),
                        world_light({100, 0, 0}, 32), world_light({100, 0, 0}, 62),
                        world_light({700, 0, 0}, 46), world_light({std::nanf(""), 0, 0}, 47),
                        world_light({699.3f, 0, 0}, 48)};
    const auto styles = src::source_light_styles(map, entities);
    ASSERT_EQ(styles.size(), 64u);
    std::vector<std::string> want(src::light_style_table().begin(), src::light_style_table().end());
    want[40] = "abc";
    want[41] = "a";
    want[42] = "m";
    want[45] = "second";  // a later world light of the style overwrites
    want[32] = "abc";
    want[62] = "abc";
    want[46] = "order";
    want[48] = "lower x";
    EXPECT_EQ(styles, want);

    // Without switchable lights: exactly the table; the HDR list is read when the map is HDR.
    EXPECT_EQ(src::source_light_styles(src::Vbsp{}, entities),
              std::vector<std::string>(src::light_style_table().begin(), src::light_style_table().end()));
    src::Vbsp hdr;
    hdr.world_lights = {world_light({100, 0, 0}, 40)};
    hdr.world_lights_hdr = {world_light({600, 0, 0}, 50)};
    hdr.lighting_hdr.resize(4);
    const auto h = src::source_light_styles(hdr, entities);
    EXPECT_EQ(h[40], "m");
    EXPECT_EQ(h[50], "second");

    // The dark entry it made takes that world light out of the punctual lights.
    const auto lights = src::source_world_lights(std::span(map.world_lights).first(2), styles);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].pos, (Vec3{100, 0, 0}));
}

TEST(SourceLights, LightValues) {
    struct Row {
        std::string_view text;
        std::optional<src::LightValue> want;
    };
    const Row rows[] = {
        {"{ \"_light\" \"255 128 0 200\" }", src::LightValue{255, 128, 0, 200}},
        {"{ \"_light\" \"300\" }", src::LightValue{255, 255, 255, 300}},
        {"{ \"_light\" \"10 20 30\" }", src::LightValue{10, 20, 30, 1}},
        {"{ \"_light\" \"10 20\" }", std::nullopt},
        {"{ \"_light\" \"1 2 3 4 5\" }", std::nullopt},
        {"{ \"_light\" \"255 x 128 0 200\" }", src::LightValue{255, 128, 0, 200}},
        {"{ \"_light\" \"\" }", std::nullopt},
        {"{ \"other\" \"1\" }", std::nullopt},
        {"{ \"_LIGHT\" \"\t7 \" }", src::LightValue{255, 255, 255, 7}},
    };
    for (const Row& r : rows) EXPECT_EQ(src::parse_light_value(entity(r.text), "_light"), r.want) << r.text;
}

void expect_colour(const std::optional<zemt::bake::Vec3f>& got, zemt::bake::Vec3f want, const char* what) {
    ASSERT_TRUE(got) << what;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*got)[i], want[i], 1e-3) << what << " channel " << i;
}

TEST(SourceLights, Colours) {
    const auto plain = entity("{ \"_light\" \"255 128 0 200\" \"_lightHDR\" \"-1 -1 -1 1\" }");
    expect_colour(src::source_light_color(plain, "_light", false), {200, 43.9039f, 0}, "plain");
    expect_colour(src::source_light_color(plain, "_light", true), {200, 43.9039f, 0}, "unset HDR");
    expect_colour(src::source_light_color(entity("{ \"_light\" \"300\" }"), "_light", false), {300, 300, 300}, "one");
    expect_colour(src::source_light_color(entity("{ \"_light\" \"-20 510 128\" }"), "_light", false),
                  {0, std::pow(2.0f, 2.2f), std::pow(128.0f / 255.0f, 2.2f)}, "clamped below, not above");

    const auto hdr = entity("{ \"_light\" \"255 255 255 1\" \"_lightHDR\" \"10 20 30 400\" \"_lightscaleHDR\" \"2\" }");
    const auto c = src::source_light_color(hdr, "_light", true);
    const float k = 800.0f;
    expect_colour(c, {std::pow(10 / 255.0f, 2.2f) * k, std::pow(20 / 255.0f, 2.2f) * k, std::pow(30 / 255.0f, 2.2f) * k},
                  "HDR with scale 2: brightness 800");
    expect_colour(src::source_light_color(hdr, "_light", false), {1, 1, 1}, "HDR not asked for");
    const auto no_scale = entity("{ \"_lightHDR\" \"255 255 255 5\" \"_lightscaleHDR\" \"-3\" }");
    expect_colour(src::source_light_color(no_scale, "_light", true), {5, 5, 5}, "HDR alone, a scale not above 0");
    EXPECT_FALSE(src::source_light_color(no_scale, "_light", false));
    EXPECT_FALSE(src::source_light_color(entity("{ \"_light\" \"1 2\" }"), "_light", true));
}

TEST(SourceLights, Sun) {
    auto sun = src::sun_from_light_environment(
        entity("{ \"classname\" \"light_environment\" \"_light\" \"255 128 0 200\" \"pitch\" \"-90\" \"angles\" \"0 30 0\" }"),
        false);
    ASSERT_TRUE(sun);
    EXPECT_NEAR(sun->dir.x, 0, 1e-6);
    EXPECT_NEAR(sun->dir.y, 1, 1e-6);
    EXPECT_NEAR(sun->dir.z, 0, 1e-6);
    EXPECT_NEAR(sun->intensity, 200, 1e-3);
    EXPECT_NEAR(sun->color.x, 1, 1e-6);
    EXPECT_NEAR(sun->color.y, 43.9039 / 200, 1e-5);
    EXPECT_EQ(sun->color.z, 0);

    // Without "pitch" the first angle is negated: angles -45 90 gives pitch 45, yaw 90.
    sun = src::sun_from_light_environment(entity("{ \"_light\" \"255 255 255 1\" \"angles\" \"-45 90 0\" }"), false);
    ASSERT_TRUE(sun);
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(sun->dir.x, 0, 1e-6);
    EXPECT_NEAR(sun->dir.y, -h, 1e-6);
    EXPECT_NEAR(sun->dir.z, h, 1e-6);
    EXPECT_EQ(sun->color, (Vec3{1, 1, 1}));
    EXPECT_NEAR(sun->intensity, 1, 1e-6);

    EXPECT_FALSE(src::sun_from_light_environment(entity("{ \"_light\" \"0 0 0 200\" }"), false));
    EXPECT_FALSE(src::sun_from_light_environment(entity("{ \"pitch\" \"-90\" }"), false));
    EXPECT_FALSE(src::sun_from_light_environment(entity("{ \"_light\" \"255 255 255 nan\" }"), false));
}

TEST(SourceLights, WorldLights) {
    std::vector<std::string> styles(src::light_style_table().begin(), src::light_style_table().end());
    styles[5] = "aaaa";
    styles[6] = "";
    styles[7] = "aaab";

    src::WorldLight point = world_light({1, 2, 3}, 0);
    point.intensity = {255, 127.5f, 0};
    point.quadratic_attn = 1;
    src::WorldLight open = world_light({0, 0, 0}, 0);
    src::WorldLight far = world_light({0, 0, 0}, 0);
    far.constant_attn = 300;
    src::WorldLight spot = world_light({0, 0, 0}, 0, 2);
    spot.normal = {0, 0, -2};
    spot.stopdot = 0.9f;
    spot.stopdot2 = 0.5f;
    spot.radius = 20000;
    src::WorldLight no_dir = world_light({0, 0, 0}, 0, 2);
    src::WorldLight surface = world_light({0, 0, 0}, 0, 0);
    src::WorldLight black = world_light({0, 0, 0}, 0);
    black.intensity = {0, -5, 0};
    src::WorldLight dark = world_light({0, 0, 0}, 5);
    src::WorldLight empty_style = world_light({0, 0, 0}, 6);
    src::WorldLight lit_style = world_light({0, 0, 0}, 7);
    src::WorldLight big_style = world_light({0, 0, 0}, 300);
    src::WorldLight linear = world_light({0, 0, 0}, 0);
    linear.intensity = {510, 0, 0};
    linear.constant_attn = 10;
    linear.linear_attn = 100;
    src::WorldLight given = world_light({0, 0, 0}, 0);
    given.radius = 77;

    const std::vector<src::WorldLight> in = {point, open, far, spot, no_dir, surface, black,
                                             dark, empty_style, lit_style, big_style, linear, given};
    const auto out = src::source_world_lights(in, styles);
    ASSERT_EQ(out.size(), 9u);

    EXPECT_EQ(out[0].pos, (Vec3{1, 3, -2}));
    EXPECT_EQ(out[0].color, (Vec3{1, 0.5f, 0}));
    EXPECT_EQ(out[0].intensity, 1.0f);
    EXPECT_NEAR(out[0].radius, 15.9687194f, 1e-4);
    EXPECT_EQ(out[0].falloff, (zemt::Falloff{zemt::SourceQuadratic{0, 0, 1, 0, 0}}));
    EXPECT_EQ(out[0].shape, zemt::LightShape{zemt::PointLight{}});
    EXPECT_TRUE(out[0].baked);
    EXPECT_EQ(out[0].shadow_channel, std::nullopt);
    EXPECT_EQ(out[0].variants, std::nullopt);

    EXPECT_EQ(out[1].radius, 16384.0f);  // every attenuation 0
    EXPECT_EQ(out[2].radius, 0.0f);      // c = 300 above I = 255
    EXPECT_EQ(out[2].falloff, (zemt::Falloff{zemt::SourceQuadratic{300, 0, 0, 0, 0}}));
    EXPECT_EQ(out[3].shape, (zemt::LightShape{zemt::SpotLight{Vec3{0, -1, 0}, 0.9f, 0.5f}}));
    EXPECT_EQ(out[3].radius, 16384.0f);  // the given radius, clamped
    // empty_style, lit_style, big_style stay.
    EXPECT_EQ(out[7].intensity, 2.0f);
    EXPECT_EQ(out[7].radius, 5.0f);  // (I - c) / l = (510 - 10) / 100
    EXPECT_EQ(out[8].radius, 77.0f);

    // The map's list: HDR when the map is HDR and has HDR lights.
    src::Vbsp map;
    map.world_lights = {point};
    map.world_lights_hdr = {open, far};
    EXPECT_EQ(src::source_punctual_lights(map, styles).size(), 1u);
    map.lighting_hdr.resize(4);
    EXPECT_EQ(src::source_punctual_lights(map, styles).size(), 2u);
    map.world_lights_hdr.clear();
    EXPECT_EQ(src::source_punctual_lights(map, styles).size(), 1u);
}

}  // namespace sourceents_lights_cases
