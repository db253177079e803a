// The Black Ops sun: the world's sun block, its sun light and the
// worldspawn keys in that order, as a table of worlds and entity texts with
// the values each gives.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "zemt-bake/bo1/sun.hpp"

namespace {

namespace b1 = zemt::bake::bo1;
namespace raw = zemt::bake::bo1::zone::raw;
using zemt::bake::Vec3f;

raw::GfxWorld world_with(std::initializer_list<std::pair<std::size_t, float>> params,
                         std::optional<raw::GfxSunLight> light = std::nullopt) {
    raw::GfxWorld w;
    for (const auto& [offset, v] : params) std::memcpy(w.sun_params.data() + offset, &v, 4);
    w.sun_light = light;
    return w;
}

std::string worldspawn(std::string_view keys) { return "{\n\"classname\" \"worldspawn\"\n" + std::string(keys) + "}\n"; }

void expect_near(const Vec3f& got, const Vec3f& want, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " component " << i;
}

TEST(Bo1Sun, SourcesInOrderAndTheirValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const raw::GfxSunLight light{std::nullopt, {0.5f, 0.25f, 0.125f}, {0, 0, -2}};
    const raw::GfxSunLight dark{std::nullopt, {3, 3, 3}, {0, 0, 0}};
    const std::string keys = worldspawn("\"sundirection\" \"0 90 0\"\n\"suncolor\" \"1 1 1\"\n");
    struct Case {
        const char* what;
        raw::GfxWorld world;
        std::string text;
        bool present;
        Vec3f direction, colour;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {"the world's block wins", world_with({{76, 45}, {80, 90}, {104, 1}, {108, 0.5f}, {112, 0.25f}, {116, 2}}, light),
         keys, true, {0, h, -h}, {2, 1, 0.5f}},
        {"brightness 0 skips the block", world_with({{76, 45}, {104, 1}, {116, 0}}, light), keys, true, {0, 0, -1},
         {0.5f, 0.25f, 0.125f}},
        {"a NaN brightness skips the block", world_with({{104, 1}, {116, nan}}, light), keys, true, {0, 0, -1},
         {0.5f, 0.25f, 0.125f}},
        {"a NaN pitch skips the block", world_with({{76, nan}, {104, 1}, {116, 1}}, light), "", true, {0, 0, -1},
         {0.5f, 0.25f, 0.125f}},
        {"a dark sun light is skipped", world_with({}, dark), keys, true, {0, 1, 0}, {0.5f, 0.5f, 0.5f}},
        {"no sundirection, no sun", world_with({}),
         worldspawn("\"suncolor\" \"1 0 0\"\n\"sunlight\" \"2\"\n"), false, {}, {}},
        {"the worked colour", world_with({}),
         worldspawn("\"sundirection\" \"0 0 0\"\n\"suncolor\" \"2 1 0.5\"\n\"sunlight\" \"1.5\"\n\"ambient\" \"0.5\"\n"),
         true, {1, 0, 0}, {0.5f, 0.25f, 0.125f}},
        {"sunlight equal to ambient gives 0.05", world_with({}),
         worldspawn("\"sundirection\" \"0 0 0\"\n\"sunlight\" \"0.7\"\n\"ambient\" \"0.7\"\n"), true, {1, 0, 0},
         {0.025f, 0.025f, 0.025f}},
        {"diffusefraction 1 is black", world_with({}),
         worldspawn("\"sundirection\" \"0 0 0\"\n\"diffusefraction\" \"1\"\n"), true, {1, 0, 0}, {0, 0, 0}},
        {"diffusefraction -2 counts as 0", world_with({}),
         worldspawn("\"sundirection\" \"0 0 0\"\n\"diffusefraction\" \"-2\"\n"), true, {1, 0, 0}, {1, 1, 1}},
        {"a black suncolor", world_with({}), worldspawn("\"sundirection\" \"0 0 0\"\n\"suncolor\" \"0 0 0\"\n"), true,
         {1, 0, 0}, {0, 0, 0}},
        {"keys found without case, numbers trimmed", world_with({}),
         worldspawn("\"SunDirection\" \"90 0 0\"\n\"SUNLIGHT\" \" 3 \"\n"), true, {0, 0, -1}, {1.5f, 1.5f, 1.5f}},
        {"an exact key that is not a number takes the default", world_with({}),
         worldspawn("\"sundirection\" \"0 0 0\"\n\"SUNLIGHT\" \"3\"\n\"sunlight\" \"x\"\n"), true, {1, 0, 0},
         {0.5f, 0.5f, 0.5f}},
        {"only the first worldspawn", world_with({}),
         worldspawn("\"sundirection\" \"0 0 0\"\n") + worldspawn("\"sundirection\" \"0 90 0\"\n\"suncolor\" \"0 1 0\"\n"),
         true, {1, 0, 0}, {0.5f, 0.5f, 0.5f}},
        {"the classname compared exactly", world_with({}),
         "{\n\"classname\" \"Worldspawn\"\n\"sundirection\" \"0 0 0\"\n}\n", false, {}, {}},
        {"nothing at all", world_with({}), "", false, {}, {}},
    };
    for (const Case& c : cases) {
        const b1::Bo1Sun sun = b1::derive_bo1_sun(c.world, c.text);
        EXPECT_EQ(sun.present, c.present) << c.what;
        if (!c.present) continue;
        expect_near(sun.direction, c.direction, c.what);
        expect_near(sun.colour, c.colour, c.what);
    }
}

TEST(Bo1Sun, WorkedValuesExactly) {
    const b1::Bo1Sun sun = b1::derive_bo1_sun(world_with({}),
        worldspawn("\"sundirection\" \"0 0 7\"\n\"suncolor\" \"2 1 0.5\"\n\"sunlight\" \"1.5\"\n\"ambient\" \"0.5\"\n"));
    EXPECT_EQ(sun, (b1::Bo1Sun{true, {1, 0, 0}, {0.5f, 0.25f, 0.125f}}));
    const b1::Bo1Sun floor = b1::derive_bo1_sun(world_with({}), worldspawn("\"sundirection\" \"0 0 0\"\n\"sunlight\" \"-4\"\n"));
    EXPECT_EQ(floor.colour, (Vec3f{0.025f, 0.025f, 0.025f}));
    // The sun light's colour as stored, its direction made unit.
    const b1::Bo1Sun light = b1::derive_bo1_sun(world_with({}, raw::GfxSunLight{std::nullopt, {9, 8, 7}, {0, 3, 4}}), "");
    EXPECT_EQ(light, (b1::Bo1Sun{true, {0, 0.6f, 0.8f}, {9, 8, 7}}));
}

}  // namespace
