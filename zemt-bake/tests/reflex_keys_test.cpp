// Entity keys of placed Reflex entities and the property lookups: value
// texts, origin and angle in the frame of placed records, later keys
// replacing earlier ones, the first-match rule of the lookups, integers to
// floats and the sRGB colours.

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/reflex/keys.hpp"
#include "zemt-bake/reflex/map.hpp"
#include "zemt-bake/reflex/prefab.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"

namespace {

namespace rx = zemt::bake::reflex;
using Keys = std::map<std::string, std::string, std::less<>>;

rx::PlacedReflexEntity placed(std::string kind, std::vector<rx::ReflexProperty> properties = {},
                              rx::Vec3f position = {}, rx::ReflexMatrix rotation = rx::kReflexIdentity) {
    rx::PlacedReflexEntity e;
    e.kind = kind;
    e.entity.type = std::move(kind);
    e.entity.properties = std::move(properties);
    e.position = position;
    e.rotation = rotation;
    return e;
}

rx::ReflexEntity with(std::vector<rx::ReflexProperty> properties) {
    rx::ReflexEntity e;
    e.properties = std::move(properties);
    return e;
}

TEST(ReflexKeys, ValueTexts) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::pair<rx::ReflexValue, std::string> cases[] = {
        {rx::ReflexColour{255}, "000000ff"},
        {rx::ReflexColour{0xFFC08000}, "ffc08000"},
        {true, "1"},
        {false, "0"},
        {std::int64_t{-5}, "-5"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {0.5f, "0.5"},
        {3.0f, "3"},
        {0.0000001f, "0.0000001"},
        {1e20f, "100000000000000000000"},
        {-0.0f, "-0"},
        {-inf, "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {rx::Vec3f{1, 2.5f, -3}, "1 2.5 -3"},
        {std::string(" as written "), " as written "},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(rx::reflex_value_text(value), text) << text;
}

TEST(ReflexKeys, OriginAndAngle) {
    struct Case {
        rx::Vec3f third_column;
        std::string angle;
    };
    const Case cases[] = {
        {{0, 0, 1}, "-0"},
        {{1, 0, 0}, "-90"},
        {{-1, 0, 0}, "90"},
        {{0, 0, -1}, "180"},
        {{0.5f, 0, -0.866f}, "-149.99927"},
        {{-0.5f, 0, -0.866f}, "149.99927"},
    };
    for (const Case& c : cases) {
        const rx::ReflexMatrix r{{{1, 0, 0}, {0, 1, 0}, c.third_column}};
        const zemt::bake::IrEntity e = rx::reflex_entity_keys(placed("PlayerSpawn", {}, {16, 32, 0}, r));
        EXPECT_EQ(e.keys, (Keys{{"angle", c.angle}, {"classname", "playerspawn"}, {"origin", "16 32 -0"}}))
            << c.angle;
        EXPECT_TRUE(e.repeated.empty());
    }
    const auto origin = [](rx::Vec3f p) { return rx::reflex_entity_keys(placed("A", {}, p)).keys.at("origin"); };
    EXPECT_EQ(origin({-0.0f, 1.5f, -2}), "-0 1.5 2");
    EXPECT_EQ(origin({0, 0, -0.0f}), "0 0 0");
}

TEST(ReflexKeys, LaterKeysReplaceEarlierOnes) {
    rx::PlacedReflexEntity e = placed("Pickup\xC3\x84",
                                      {{"Health", std::int64_t{50}},
                                       {"health", std::int64_t{75}},
                                       {"Origin", std::string("1 2 3")},
                                       {"ANGLE", 7.0f},
                                       {"Prefab", std::string("written")},
                                       {"teamA", false},
                                       {"tint", rx::ReflexColour{0x10}}},
                                      {1, 2, 3});
    e.prefab = "Crate";
    const std::pair<std::string_view, std::string> extra[] = {{"targetname", "t1"}, {"health", "99"}};
    const zemt::bake::IrEntity keys = rx::reflex_entity_keys(e, extra);
    EXPECT_EQ(keys.keys, (Keys{{"angle", "-0"},
                               {"classname", "pickup\xC3\x84"},
                               {"health", "99"},
                               {"origin", "1 2 -3"},
                               {"prefab", "Crate"},
                               {"targetname", "t1"},
                               {"teama", "0"},
                               {"tint", "00000010"}}));
    EXPECT_TRUE(keys.repeated.empty());

    // A property named Classname replaces the type; no prefab, no prefab key.
    const zemt::bake::IrEntity renamed =
        rx::reflex_entity_keys(placed("Light", {{"Classname", std::string("Lamp")}, {"prefab", std::string("p")}}));
    EXPECT_EQ(renamed.keys.at("classname"), "Lamp");
    EXPECT_EQ(renamed.keys.at("prefab"), "p");
    EXPECT_FALSE(rx::reflex_entity_keys(placed("Light")).keys.contains("prefab"));
}

TEST(ReflexKeys, CrateMapEntities) {
    auto m = rx::parse_reflex_map(reflextest::kCrateMap);
    ASSERT_TRUE(m) << m.error().to_string();
    zemt::bake::BakeStats stats;
    const rx::FlatReflexMap f = rx::flatten_reflex_map(*m, stats);
    ASSERT_EQ(f.entities.size(), 3u);
    EXPECT_EQ(rx::reflex_entity_keys(f.entities[0]).keys,
              (Keys{{"angle", "-90"}, {"angles", "90 0 0"}, {"classname", "playerspawn"}, {"origin", "16 0 -32"},
                    {"position", "16 0 32"}, {"teama", "0"}, {"teamb", "1"}}));
    const Keys light = rx::reflex_entity_keys(f.entities[1]).keys;
    EXPECT_EQ(light.at("classname"), "pointlight");
    EXPECT_EQ(light.at("color"), "ffffc080");
    EXPECT_EQ(light.at("intensity"), "2.5");
    EXPECT_EQ(light.at("prefab"), "crate");
    EXPECT_EQ(light.at("angle"), "-90");
}

TEST(ReflexKeys, Lookups) {
    const rx::ReflexEntity sky = with({{"SKY.SUNSHARPNESS", 0.25f}, {"sky.sunSharpness", 9.0f}, {"fog ", 1.0f},
                                       {"count", std::int64_t{16777217}}, {"flag", true}, {"name", std::string("3")}});
    EXPECT_EQ(rx::property_number(sky, "sky.sunSharpness"), 0.25f);
    EXPECT_EQ(rx::property_number(sky, "fog"), std::nullopt);
    EXPECT_EQ(rx::property_number(sky, "fog "), 1.0f);
    EXPECT_EQ(rx::property_number(sky, "count"), 16777216.0f);
    EXPECT_EQ(rx::property_number(sky, "flag"), std::nullopt);
    EXPECT_EQ(rx::property_number(sky, "name"), std::nullopt);
    EXPECT_EQ(rx::property_number(sky, "missing"), std::nullopt);

    // The first match decides, even when a later one has the wanted kind.
    const rx::ReflexEntity placed = with({{"angles", std::string("90 0 0")}, {"Angles", rx::Vec3f{1, 2, 3}},
                                          {"POSITION", rx::Vec3f{4, 5, 6}}, {"position", rx::Vec3f{7, 8, 9}}});
    EXPECT_EQ(rx::property_angles(placed), (rx::Vec3f{0, 0, 0}));
    EXPECT_EQ(rx::property_position(placed), (rx::Vec3f{4, 5, 6}));
    EXPECT_EQ(rx::find_reflex_property(placed, "ANGLES"), &placed.properties[0]);
    const rx::ReflexEntity none;
    EXPECT_EQ(rx::property_number(none, "x"), std::nullopt);
    EXPECT_EQ(rx::property_angles(none), (rx::Vec3f{0, 0, 0}));
    EXPECT_EQ(rx::property_position(none), (rx::Vec3f{0, 0, 0}));
}

TEST(ReflexKeys, ColourToLinear) {
    // Red 255, green 128 (0.50196 through the transfer), blue 10 (on the
    // linear segment); the top byte is ignored.
    const std::array<float, 3> c = rx::reflex_colour_linear(0x12FF800A);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_NEAR(c[1], 0.2158605f, 1e-6f);
    EXPECT_FLOAT_EQ(c[2], (10.0f / 255.0f) / 12.92f);
    EXPECT_EQ(rx::reflex_colour_linear(0xFF000000), (std::array<float, 3>{0, 0, 0}));
}

}  // namespace
