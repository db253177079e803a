// The lighting chunk: light entries and their defaults, the global entry's
// sun name and ambient pair, the sun, and the punctual lights in the
// level's frame.

#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

#include "zemt-bake/swbf2/lights.hpp"
#include "zemt-bake/tests/swbf2_chunk_writer.hpp"

namespace {

namespace sw = zemt::bake::swbf2;
using namespace swbf2test;

sw::Swbf2Lighting read_lights(const Buf& lght) {
    const Buf payload = payload_of(lght);
    return sw::read_swbf2_lights(sw::UcfbChunk{payload, 0, sw::fourcc("lght")});
}

TEST(Swbf2Lights, ReadsLightEntriesWithTheirDefaults) {
    // A light entry spelled out: "DATA" of hash 2F 1E 9D E2, no value, the
    // text "Sun\0" (length 4); its "SCOP" with the type (hash 4D F1 27 51,
    // 1.0f = 00 00 80 3F) and the static flag (hash 3B C2 90 D2).
    const Buf payload = cat({
        bytes_of("DATA"), u32s({13}), u32s({0xE29D1E2F}), Buf{std::byte{0}}, u32s({4}), bytes_of("Sun"),
        Buf{std::byte{0}}, Buf(3),
        bytes_of("SCOP"), u32s({36}),
        bytes_of("DATA"), u32s({9}), u32s({0x5127F14D}), Buf{std::byte{1}}, u32s({0x3F800000}), Buf(3),
        bytes_of("DATA"), u32s({5}), u32s({0xD290C23B}), Buf{std::byte{0}}, Buf(3),
    });
    const sw::Swbf2Lighting spelled = sw::read_swbf2_lights(sw::UcfbChunk{payload, 0, sw::fourcc("lght")});
    ASSERT_EQ(spelled.lights.size(), 1u);
    EXPECT_EQ(spelled.lights[0].name, "Sun");
    EXPECT_EQ(spelled.lights[0].type, 1.0f);
    EXPECT_TRUE(spelled.lights[0].is_static);
    EXPECT_EQ(spelled.lights[0].range, 0.0f);
    EXPECT_FALSE(spelled.sun_name);

    const sw::Swbf2Lighting l = read_lights(lights_chunk(
        {.lights = {{.name = "Lamp_1"},
                    {.name = "spot", .type = 3, .position = {1, 2, 3}, .rotation = {0, 0, 1, 0},
                     .colour = {255, 255, 255}, .range = 5, .cone = {0.3f, 0.6f}},
                    {.name = "three", .rotation = {1, 0, 0}}},
         .sun = "",
         .ambient1 = {0.2f, 0.2f, 0.2f}}));
    ASSERT_EQ(l.lights.size(), 3u);
    const sw::Swbf2Light& lamp = l.lights[0];
    EXPECT_EQ(lamp, (sw::Swbf2Light{.name = "Lamp_1"})) << "every field's default";
    EXPECT_EQ(lamp.type, 2.0f);
    const sw::Swbf2Light& spot = l.lights[1];
    EXPECT_EQ(spot.position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(spot.rotation, (std::array<float, 4>{0, 1, 0, 0})) << "stored w, x, y, z";
    EXPECT_EQ(spot.colour, (sw::Rgb{1, 1, 1}));
    EXPECT_EQ(spot.cone, (std::array<float, 2>{0.3f, 0.6f}));
    EXPECT_EQ(l.lights[2].rotation, (std::array<float, 4>{0, 0, 0, 1})) << "three numbers are no rotation";
    EXPECT_EQ(sw::swbf2_light_direction(l.lights[2]), (std::array<float, 3>{-0.0f, -0.0f, 1.0f}));
    EXPECT_FALSE(l.sun_name) << "an empty sun name is none";
    EXPECT_FALSE(l.ambient) << "the first ambient colour alone";

    const sw::Swbf2Lighting both = read_lights(lights_chunk({.ambient1 = {0.2f, 0.2f, 0.2f}, .ambient2 = {0.5f, 0.4f, 0.3f}}));
    ASSERT_TRUE(both.ambient);
    EXPECT_EQ(both.ambient->first, (sw::Rgb{0.2f, 0.2f, 0.2f}));
    EXPECT_EQ(both.ambient->second, (sw::Rgb{0.5f, 0.4f, 0.3f}));

    // A light entry without a text is not a light.
    const Buf untitled = chunk("lght", cat({config_data(kLightEntry, {}), config_scope({})}));
    EXPECT_TRUE(read_lights(untitled).lights.empty());
}

TEST(Swbf2Lights, TheSunIsTheFirstLightOfItsNameWhenDirectional) {
    const std::vector<float> down{0.7071068f, 0.7071068f, 0, 0};  // w, x, y, z: a quarter turn about x
    const struct {
        const char* what;
        LightsSpec spec;
        bool sun;
    } cases[] = {
        {"named in another case", {.lights = {{.name = "sun", .type = 1, .rotation = down}}, .sun = "SUN"}, true},
        {"a point of that name", {.lights = {{.name = "sun", .type = 2}, {.name = "sun", .type = 1}}, .sun = "sun"}, false},
        {"a degenerate turn", {.lights = {{.name = "sun", .type = 1, .rotation = {0, 0, 0, 0}}}, .sun = "sun"}, false},
        {"no sun named", {.lights = {{.name = "sun", .type = 1}}}, false},
    };
    for (const auto& c : cases) {
        const auto sun = sw::swbf2_sun(read_lights(lights_chunk(c.spec)));
        EXPECT_EQ(sun.has_value(), c.sun) << c.what;
    }
    const auto sun = sw::swbf2_sun(read_lights(lights_chunk(
        {.lights = {{.name = "sun", .type = 1, .rotation = down, .colour = {0.9f, 0.8f, 0.7f}}}, .sun = "SUN"})));
    ASSERT_TRUE(sun);
    EXPECT_NEAR(sun->direction[0], 0.0f, 1e-6f);
    EXPECT_NEAR(sun->direction[1], 1.0f, 1e-6f);
    EXPECT_NEAR(sun->direction[2], 0.0f, 1e-6f);
    EXPECT_EQ(sun->colour, (sw::Rgb{0.9f, 0.8f, 0.7f}));
    EXPECT_EQ(sun->intensity, 1.0f);
}

TEST(Swbf2Lights, PunctualLightsSkipTheSunAndLightsOfNoRange) {
    const sw::Swbf2Lighting l = read_lights(lights_chunk(
        {.lights = {{.name = "Sun", .type = 1, .range = 50},
                    {.name = "second_sun", .type = 1, .range = 50},
                    {.name = "no_range", .type = 2, .position = {1, 1, 1}},
                    {.name = "lamp", .type = 2, .position = {1, 2, 3}, .colour = {0.5f, 0.25f, 1}, .range = 10,
                     .is_static = true},
                    {.name = "spot", .type = 3, .range = 1, .cone = {0.3f, 0.6f}},
                    {.name = "spot_wide", .type = 3, .range = 1, .cone = {0.6f, 0.3f}},
                    {.name = "spot_plain", .type = 3, .range = 1},
                    {.name = "SUN", .type = 2, .range = 10}},
         .sun = "sun"}));
    const std::vector<zemt::PunctualLight> lights = sw::swbf2_punctual_lights(l, 32);
    ASSERT_EQ(lights.size(), 4u) << "the two suns, the one without range and the one named like the sun are dropped";
    const zemt::PunctualLight& lamp = lights[0];
    EXPECT_EQ(lamp.pos, (zemt::Vec3{32, 64, -96}));
    EXPECT_EQ(lamp.radius, 320.0f);
    EXPECT_EQ(lamp.color, (zemt::Vec3{0.5f, 0.25f, 1}));
    EXPECT_EQ(lamp.intensity, 1.0f);
    EXPECT_TRUE(lamp.baked);
    EXPECT_TRUE(std::holds_alternative<zemt::PointLight>(lamp.shape));
    EXPECT_TRUE(std::holds_alternative<zemt::Smooth>(lamp.falloff));

    const struct {
        std::size_t at;
        float inner, outer;
    } spots[] = {{1, std::cos(0.3f), std::cos(0.6f)}, {2, std::cos(0.6f), std::cos(0.6f)}, {3, 0.8775826f, 0.6967067f}};
    for (const auto& s : spots) {
        const auto* spot = std::get_if<zemt::SpotLight>(&lights.at(s.at).shape);
        ASSERT_TRUE(spot) << s.at;
        EXPECT_EQ(spot->inner_cos, s.inner) << s.at;
        EXPECT_EQ(spot->outer_cos, s.outer) << s.at;
        EXPECT_EQ(spot->dir, (zemt::Vec3{-0.0f, -0.0f, 1.0f})) << "an unturned light points along +z";
        EXPECT_FALSE(lights.at(s.at).baked);
    }
}

}  // namespace
