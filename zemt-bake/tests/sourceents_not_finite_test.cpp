// Entity texts with "nan", "inf" and "1e39" in every number key, through
// every entity pass: doors and movers take such numbers as absent (their
// defaults apply, a required origin gives none); the other passes run on.

#include <gtest/gtest.h>

#include <cmath>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/source/entities.hpp"
#include "zemt-bake/source/lights.hpp"
#include "zemt-bake/source/ropes.hpp"
#include "zemt-bake/source/round_logic.hpp"
#include "zemt-bake/source/skybox3d.hpp"

namespace sourceents_not_finite_cases {

namespace src = zemt::bake::source;

TEST(SourceEntitiesNotFinite, EveryPassRunsAndDoorsTakeTheirDefaults) {
    for (std::string_view bad : {"nan", "inf", "-inf", "1e39"}) {
        const std::string b(bad);
        const std::string v3 = b + " " + b + " " + b;
        const std::string text =
            "{ \"classname\" \"func_door_rotating\" \"origin\" \"" + v3 + "\" \"speed\" \"" + b + "\" }"
            "{ \"classname\" \"func_door\" \"movedir\" \"" + v3 + "\" \"speed\" \"" + b + "\" \"lip\" \"" + b +
            "\" \"wait\" \"" + b + "\" \"spawnflags\" \"" + b + "\" }"
            "{ \"classname\" \"func_rotating\" \"maxspeed\" \"" + b + "\" \"speed\" \"" + b + "\" \"wait\" \"" + b + "\" }"
            "{ \"classname\" \"func_movelinear\" \"movedistance\" \"" + b + "\" }"
            "{ \"classname\" \"func_movelinear\" \"movedistance\" \"10\" \"speed\" \"" + b + "\" \"startposition\" \"" +
            b + "\" \"wait\" \"" + b + "\" }"
            "{ \"classname\" \"info_hostage_spawn\" \"origin\" \"" + v3 + "\" }"
            "{ \"classname\" \"info_player_start\" \"origin\" \"" + v3 + "\" \"angles\" \"" + v3 + "\" }"
            "{ \"classname\" \"light\" \"origin\" \"" + v3 + "\" \"_light\" \"" + v3 + " " + b + "\" }"
            "{ \"classname\" \"light_environment\" \"_light\" \"" + v3 + "\" \"pitch\" \"" + b + "\" \"angles\" \"" + v3 +
            "\" }"
            "{ \"classname\" \"sky_camera\" \"origin\" \"" + v3 + "\" }"
            "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"" + b + "," + b + "\" }";
        const auto entities = zemt::bake::parse_entity_lump(text);
        ASSERT_EQ(entities.size(), 11u) << bad;
        const zemt::bake::Vec3f mins{-8, -8, -8}, maxs{8, 8, 8};

        EXPECT_FALSE(src::door_from_brush_entity(entities[0], mins, maxs)) << bad;
        const auto slide = src::door_from_brush_entity(entities[1], mins, maxs);
        ASSERT_TRUE(slide) << bad;
        EXPECT_EQ(std::get<zemt::Slide>(slide->kind).dir, (zemt::Vec3{1, 0, 0})) << bad;
        EXPECT_EQ(std::get<zemt::Slide>(slide->kind).distance, 8.0f) << bad;  // 16 less the default lip 8
        EXPECT_EQ(slide->speed, 100.0f) << bad;
        EXPECT_EQ(slide->wait, 4.0f) << bad;
        const auto spin = src::mover_from_brush_entity(entities[2], mins, maxs, {});
        ASSERT_TRUE(spin) << bad;
        EXPECT_EQ(spin->spin, (zemt::Vec3{0, 100, 0})) << bad;
        EXPECT_EQ(spin->path.at(0).wait, 0.0f) << bad;
        EXPECT_FALSE(src::mover_from_brush_entity(entities[3], mins, maxs, {})) << bad;
        const auto linear = src::mover_from_brush_entity(entities[4], mins, maxs, {});
        ASSERT_TRUE(linear) << bad;
        EXPECT_EQ(linear->path.at(1).speed, 100.0f) << bad;
        EXPECT_EQ(linear->start, zemt::MoverStart::Idle) << bad;

        // Not mended here: these carry the numbers as they read.
        EXPECT_EQ(src::collect_point_sites(entities).size(), 1u) << bad;
        EXPECT_EQ(src::collect_entity_spawns(entities).size(), 1u) << bad;
        EXPECT_EQ(src::resolve_round_logic(entities).size(), entities.size()) << bad;
        src::Vbsp map;
        map.planes = {{{1, 0, 0}, 0, 0}};
        src::BspNode node;
        node.children = {-1, -2};
        map.nodes = {node};
        map.leafs.resize(2);
        map.leafs[0].area = 1;
        src::WorldLight w;
        w.origin = {std::nanf(""), 0, 0};
        w.style = 40;
        w.type = 2;
        w.intensity = {INFINITY, 1, 1};
        map.world_lights = {w};
        const auto styles = src::source_light_styles(map, entities);
        EXPECT_EQ(styles.size(), 64u) << bad;
        (void)src::source_punctual_lights(map, styles);
        (void)src::find_skybox_room(map, entities);
        for (const auto& e : entities) {
            (void)src::source_light_color(e, "_light", true);
            (void)src::sun_from_light_environment(e, true);
        }
        const float f = std::strtof(b.c_str(), nullptr);
        const auto points = src::rope_sag_points({f, 0, 0}, {0, 0, f}, f, 4, {0, 0, -1});
        EXPECT_EQ(points.size(), 5u) << bad;
        (void)src::rope_tube_mesh(points, 1, 4, f);
    }
}

}  // namespace sourceents_not_finite_cases
