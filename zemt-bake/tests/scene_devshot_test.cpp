// Devshot cameras, command-line word pairs and the file-name filters of
// listings.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/ir/devshot.hpp"
#include "zemt-bake/job/listing.hpp"
#include "zemt-bake/tests/scene_fixture.hpp"

namespace zb = zemt::bake;

namespace {

using zb::testing::ent;
using zb::testing::Pairs;

zb::IrEntity camera(Pairs extra) {
    Pairs keys = {{"classname", "point_devshot_camera"}, {"origin", "10 20 30"}};
    keys.insert(keys.end(), extra.begin(), extra.end());
    return ent(keys);
}

}  // namespace

TEST(SceneDevshot, OneCameraEntity) {
    struct Case {
        const char* what;
        zb::IrEntity entity;
        std::optional<zemt::BakedCamera> expected;
    };
    const auto cam = [](std::string name, zemt::Vec3 pos, float yaw, float pitch, float roll, float fov) {
        zemt::BakedCamera c;
        c.name = std::move(name);
        c.purpose = zemt::CameraPurpose::Other;
        c.pos = pos;
        c.yaw = yaw;
        c.pitch = pitch;
        c.roll = roll;
        c.fov_x = fov;
        return c;
    };
    const zemt::Vec3 pos{10, 30, -20};
    const std::vector<Case> cases = {
        {"origin and angles turned to level axes", camera({{"angles", "15 45 5"}}), cam("devshot", pos, -45, -15, 5, 75)},
        {"no origin", ent({{"classname", "point_devshot_camera"}, {"angles", "1 2 3"}}), std::nullopt},
        {"an origin of two numbers", ent({{"classname", "point_devshot_camera"}, {"origin", "1 2"}}), std::nullopt},
        {"no angles", camera({}), cam("devshot", pos, -90, 0, 0, 75)},
        {"unreadable angles count as none", camera({{"angles", "a b c"}}), cam("devshot", pos, -90, 0, 0, 75)},
        {"FOV 90", camera({{"FOV", "90"}}), cam("devshot", pos, -90, 0, 0, 90)},
        {"FOV 0", camera({{"FOV", "0"}}), cam("devshot", pos, -90, 0, 0, 75)},
        {"FOV 180", camera({{"FOV", "180"}}), cam("devshot", pos, -90, 0, 0, 75)},
        {"FOV 179.5", camera({{"FOV", "179.5"}}), cam("devshot", pos, -90, 0, 0, 75)},
        {"FOV 1", camera({{"FOV", "1"}}), cam("devshot", pos, -90, 0, 0, 1)},
        {"FOV 179", camera({{"FOV", "179"}}), cam("devshot", pos, -90, 0, 0, 179)},
        {"FOV letters, fov 60", camera({{"FOV", "wide"}, {"fov", "60"}}), cam("devshot", pos, -90, 0, 0, 60)},
        {"FOV out of range does not fall back", camera({{"FOV", "0"}, {"fov", "60"}}),
         cam("devshot", pos, -90, 0, 0, 75)},
        {"FOV nan", camera({{"FOV", "nan"}, {"fov", "60"}}), cam("devshot", pos, -90, 0, 0, 75)},
        {"FOV trimmed", camera({{"FOV", " 100 "}}), cam("devshot", pos, -90, 0, 0, 100)},
        {"only fov", camera({{"fov", "70"}}), cam("devshot", pos, -90, 0, 0, 70)},
        {"cameraname of blanks beats targetname", camera({{"cameraname", "   "}, {"targetname", "spot"}}),
         cam("devshot", pos, -90, 0, 0, 75)},
        {"targetname trimmed", camera({{"targetname", "  mid  "}}), cam("mid", pos, -90, 0, 0, 75)},
        {"cameraname first", camera({{"cameraname", "Long A"}, {"targetname", "spot"}}),
         cam("Long A", pos, -90, 0, 0, 75)},
        {"an origin with nan", ent({{"classname", "point_devshot_camera"}, {"origin", "1 nan 3"}}), std::nullopt},
        {"an origin with inf", ent({{"classname", "point_devshot_camera"}, {"origin", "1 2 -inf"}}), std::nullopt},
        {"angles with inf", camera({{"angles", "0 inf 0"}}), std::nullopt},
        {"a classname in another case", ent({{"classname", "Point_Devshot_Camera"}, {"origin", "1 2 3"}}),
         std::nullopt},
        {"another classname", ent({{"classname", "point_camera"}, {"origin", "1 2 3"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        const std::vector<zb::IrEntity> one = {c.entity};
        zb::EntityCursor cursor{one, 0};
        EXPECT_EQ(zb::devshot_camera(cursor), c.expected) << c.what;
        EXPECT_EQ(cursor.next, 1u) << c.what;
    }
}

TEST(SceneDevshot, CursorStepsPastEntitiesThatAreNotCameras) {
    const std::vector<zb::IrEntity> list = {
        ent({{"classname", "worldspawn"}}),
        ent({{"classname", "point_devshot_camera"}, {"origin", "nan 0 0"}, {"cameraname", "bad"}}),
        ent({{"classname", "point_devshot_camera"}, {"origin", "1 2 3"}, {"cameraname", "first"}}),
        ent({{"classname", "info_target"}}),
        ent({{"classname", "point_devshot_camera"}, {"origin", "4 5 6"}, {"cameraname", "second"}}),
        ent({{"classname", "light"}}),
    };
    zb::EntityCursor cursor{list, 0};
    const auto a = zb::devshot_camera(cursor);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "first");
    EXPECT_EQ(cursor.next, 3u);
    const auto b = zb::devshot_camera(cursor);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->name, "second");
    EXPECT_EQ(b->pos, (zemt::Vec3{4, 6, -5}));
    EXPECT_EQ(cursor.next, 5u);
    EXPECT_FALSE(zb::devshot_camera(cursor));
    EXPECT_EQ(cursor.next, 6u);
    EXPECT_FALSE(zb::devshot_camera(cursor));
}

TEST(SceneDevshot, CamerasSortByNameAndTheFirstIsTheThumbnail) {
    struct Case {
        const char* what;
        std::vector<zb::IrEntity> entities;
        std::vector<std::pair<std::string, float>> expected;  // name and the x that tells entities apart
    };
    const auto at = [](std::string name, int x) {
        return ent({{"classname", "point_devshot_camera"}, {"origin", std::to_string(x) + " 0 0"},
                    {"cameraname", std::move(name)}});
    };
    // Enough cameras that an unstable sort would reorder equal names.
    std::vector<zb::IrEntity> many;
    std::vector<std::pair<std::string, float>> many_sorted;
    for (int i = 0; i < 40; ++i) many.push_back(at(i % 2 ? "x" : "y", i));
    for (int i = 1; i < 40; i += 2) many_sorted.emplace_back("x", static_cast<float>(i));
    for (int i = 0; i < 40; i += 2) many_sorted.emplace_back("y", static_cast<float>(i));
    const std::vector<Case> cases = {
        {"no camera", {ent({{"classname", "worldspawn"}})}, {}},
        {"forty cameras of two names", many, many_sorted},
        {"b, a, ab", {at("b", 1), at("a", 2), at("ab", 3)}, {{"a", 2}, {"ab", 3}, {"b", 1}}},
        {"equal names keep entity order", {at("same", 1), at("same", 2), at("same", 3)},
         {{"same", 1}, {"same", 2}, {"same", 3}}},
        {"byte order: capitals first, bytes above 0x7F last", {at("\xC3\xA9t\xC3\xA9", 1), at("b", 2), at("B", 3)},
         {{"B", 3}, {"b", 2}, {"\xC3\xA9t\xC3\xA9", 1}}},
    };
    for (const auto& c : cases) {
        const auto cams = zb::devshot_cameras(c.entities);
        ASSERT_EQ(cams.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < cams.size(); ++i) {
            EXPECT_EQ(cams[i].name, c.expected[i].first) << c.what;
            EXPECT_EQ(cams[i].pos.x, c.expected[i].second) << c.what;
            EXPECT_EQ(cams[i].purpose, i == 0 ? zemt::CameraPurpose::Thumbnail : zemt::CameraPurpose::Other) << c.what;
        }
    }
}

TEST(SceneDevshot, ArgumentPairs) {
    std::vector<std::string> words = {"zemt", "bake"};
    zb::push_arg_pair(words, "--map", std::string("de_dust2"));
    zb::push_arg_pair(words, "--fast", std::nullopt);
    zb::push_arg_pair(words, "--title", std::string(""));
    EXPECT_EQ(words, (std::vector<std::string>{"zemt", "bake", "--map", "de_dust2", "--fast", "--title", ""}));
}

TEST(SceneDevshot, FileNameFilters) {
    struct Case {
        const char* name;
        bool sky, map, zone;
    };
    const std::vector<Case> cases = {
        {"env/sky_up.tga", true, false, false},
        {"env/", true, false, false},
        {"textures/env/sky.tga", false, false, false},
        {"env", false, false, false},
        {"ENV/sky.tga", false, false, false},
        {"maps/q3dm17.bsp", false, true, false},
        {".bsp", false, true, false},
        {"maps/Q3DM17.BSP", false, false, false},
        {"bsp", false, false, false},
        {"maps/q3dm17.bsp.bak", false, false, false},
        {"images/", false, false, false},
        {"images/.iwi", false, false, true},
        {"images/sky_mp.iwi", false, false, true},
        {"Images/sky.iwi", false, false, false},
        {"images/sky.IWI", false, false, false},
        {"other/images/sky.iwi", false, false, false},
        {"images.iwi", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zb::sky_image_filter(c.name), c.sky) << c.name;
        EXPECT_EQ(zb::map_filter(c.name), c.map) << c.name;
        EXPECT_EQ(zb::zone_image_filter(c.name), c.zone) << c.name;
    }

    const auto any = zb::folder_filter("");
    const auto maps = zb::folder_filter("maps/");
    const std::vector<std::tuple<const char*, bool, bool>> folder_cases = {
        {"maps/de_dust2.bsp", true, true},
        {"maps/", true, true},
        {"maps", true, false},
        {"Maps/de_dust2.bsp", true, false},
        {"materials/maps/x.vmt", true, false},
        {"", true, false},
    };
    for (const auto& [name, with_empty, with_maps] : folder_cases) {
        EXPECT_EQ(any(name), with_empty) << name;
        EXPECT_EQ(maps(name), with_maps) << name;
    }
}
