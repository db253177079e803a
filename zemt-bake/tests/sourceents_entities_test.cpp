// Doors, movers, spawns, hostage and flag boxes and teams from Source
// entities written as lump text: every default and rule of the converters,
// the turn to level axes, and numbers that are not finite taken as absent.

#include <gtest/gtest.h>

#include <cmath>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/source/entities.hpp"

namespace sourceents_entities_cases {

namespace src = zemt::bake::source;
using zemt::Vec3;

zemt::bake::IrEntity entity(std::string_view text) {
    auto list = zemt::bake::parse_entity_lump(text);
    EXPECT_EQ(list.size(), 1u) << text;
    return list.empty() ? zemt::bake::IrEntity{} : list[0];
}

void expect_near(const Vec3& got, const Vec3& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-4) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4) << what;
}

// A brush model 64 x 16 x 128 (Source x, y, z) from (0, -8, 0).
constexpr zemt::bake::Vec3f kMins{0, -8, 0}, kMaxs{64, 8, 128};

TEST(SourceEntities, SlidingDoors) {
    struct Row {
        const char* what;
        std::string_view text;
        std::optional<Vec3> dir;
        float distance, speed, wait;
        zemt::DoorTrigger trigger;
    };
    using T = zemt::DoorTrigger;
    const Row rows[] = {
        {"no movedir: +x by the x extent less 8", "{ \"classname\" \"func_door\" }", Vec3{1, 0, 0}, 56, 100, 4,
         T::Proximity},
        {"movedir up (pitch -90): level +y, the z extent", "{ \"classname\" \"func_door\" \"movedir\" \"-90 0 0\" \"lip\" \"28\" }",
         Vec3{0, 1, 0}, 100, 100, 4, T::Proximity},
        {"yaw 90 is Source +y, level -z", "{ \"classname\" \"func_door\" \"movedir\" \"0 90 0\" \"lip\" \"0\" }",
         Vec3{0, 0, -1}, 16, 100, 4, T::Proximity},
        {"a lip as large as the travel gives none", "{ \"classname\" \"func_door\" \"lip\" \"64\" }", std::nullopt, 0, 0,
         0, T::Proximity},
        {"a negative wait passes through and makes a use door",
         "{ \"classname\" \"func_door\" \"wait\" \"-1\" \"speed\" \"0\" }", Vec3{1, 0, 0}, 56, 100, -1, T::Use},
        {"spawnflags 256", "{ \"classname\" \"func_door\" \"spawnflags\" \"256\" \"speed\" \"250\" }", Vec3{1, 0, 0}, 56,
         250, 4, T::Use},
        {"spawnflags 1024", "{ \"classname\" \"func_door\" \"spawnflags\" \"1024\" \"speed\" \"fast\" }", Vec3{1, 0, 0},
         56, 100, 4, T::Use},
        {"spawnflags with a fraction", "{ \"classname\" \"func_door\" \"spawnflags\" \"256.7\" }", Vec3{1, 0, 0}, 56, 100,
         4, T::Use},
        {"spawnflags 512 is not a use flag", "{ \"classname\" \"func_door\" \"spawnflags\" \"512\" }", Vec3{1, 0, 0}, 56,
         100, 4, T::Proximity},
        {"an infinite speed takes its default", "{ \"classname\" \"func_door\" \"speed\" \"inf\" \"wait\" \"nan\" }",
         Vec3{1, 0, 0}, 56, 100, 4, T::Proximity},
        {"an infinite lip takes its default", "{ \"classname\" \"func_door\" \"lip\" \"1e39\" }", Vec3{1, 0, 0}, 56, 100,
         4, T::Proximity},
        {"a movedir that is not finite counts as absent",
         "{ \"classname\" \"func_door\" \"movedir\" \"nan 90 0\" }", Vec3{1, 0, 0}, 56, 100, 4, T::Proximity},
        {"another class", "{ \"classname\" \"Func_Door\" }", std::nullopt, 0, 0, 0, T::Proximity},
    };
    for (const Row& r : rows) {
        const auto door = src::door_from_brush_entity(entity(r.text), kMins, kMaxs);
        ASSERT_EQ(door.has_value(), r.dir.has_value()) << r.what;
        if (!door) continue;
        const auto* slide = std::get_if<zemt::Slide>(&door->kind);
        ASSERT_NE(slide, nullptr) << r.what;
        expect_near(slide->dir, *r.dir, r.what);
        EXPECT_NEAR(slide->distance, r.distance, 1e-3) << r.what;
        EXPECT_EQ(door->speed, r.speed) << r.what;
        EXPECT_EQ(door->wait, r.wait) << r.what;
        EXPECT_EQ(door->trigger, r.trigger) << r.what;
        // Level box of the Source box, not moved.
        EXPECT_EQ(door->lo, (Vec3{0, 0, -8})) << r.what;
        EXPECT_EQ(door->hi, (Vec3{64, 128, 8})) << r.what;
    }
}

TEST(SourceEntities, SwingingDoors) {
    const auto door = src::door_from_brush_entity(
        entity("{ \"classname\" \"func_door_rotating\" \"origin\" \"10 20 30\" \"spawnflags\" \"2\" \"distance\" \"90\" "
               "\"speed\" \"-5\" \"wait\" \"-1\" }"),
        kMins, kMaxs);
    ASSERT_TRUE(door);
    const auto* swing = std::get_if<zemt::Swing>(&door->kind);
    ASSERT_NE(swing, nullptr);
    EXPECT_EQ(swing->hinge, (Vec3{10, 30, -20}));
    EXPECT_EQ(swing->degrees, -90.0f);
    EXPECT_EQ(swing->axis, (Vec3{0, 1, 0}));
    EXPECT_EQ(door->speed, 100.0f);
    EXPECT_EQ(door->wait, -1.0f);
    EXPECT_EQ(door->trigger, zemt::DoorTrigger::Use);
    EXPECT_EQ(door->lo, (Vec3{10, 30, -28}));  // the level box moved by the hinge
    EXPECT_EQ(door->hi, (Vec3{74, 158, -12}));

    const auto plain = src::door_from_brush_entity(entity("{ \"classname\" \"func_door_rotating\" \"origin\" \"0 0 0\" }"),
                                                   kMins, kMaxs);
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::get<zemt::Swing>(plain->kind).degrees, 90.0f);
    EXPECT_EQ(plain->speed, 100.0f);
    EXPECT_EQ(plain->wait, 4.0f);

    for (std::string_view text : {"{ \"classname\" \"func_door_rotating\" }",
                                  "{ \"classname\" \"func_door_rotating\" \"origin\" \"nan 0 0\" }",
                                  "{ \"classname\" \"func_door_rotating\" \"origin\" \"0 inf 0\" }",
                                  "{ \"classname\" \"func_door_rotating\" \"origin\" \"1 2\" }"})
        EXPECT_FALSE(src::door_from_brush_entity(entity(text), kMins, kMaxs)) << text;
}

TEST(SourceEntities, Movers) {
    const Vec3 origin{100, 50, -20};
    // maxspeed 0 and speed 50 spins at 100; flags 4 and 2: about x, negative.
    auto m = src::mover_from_brush_entity(
        entity("{ \"classname\" \"func_rotating\" \"maxspeed\" \"0\" \"speed\" \"50\" \"spawnflags\" \"6\" }"), kMins,
        kMaxs, origin);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, zemt::MoverKind::Spin);
    EXPECT_EQ(m->spin, (Vec3{-100, 0, 0}));
    EXPECT_EQ(m->path, (std::vector<zemt::PathPoint>{{Vec3{}, 0, 0}}));
    EXPECT_EQ(m->start, zemt::MoverStart::Idle);
    EXPECT_EQ(m->trigger, zemt::DoorTrigger::Use);
    EXPECT_EQ(m->lo, (Vec3{100, 50, -28}));
    EXPECT_EQ(m->hi, (Vec3{164, 178, -12}));
    EXPECT_EQ(m->turn, 0.0f);
    EXPECT_EQ(m->hinge, Vec3{});

    struct Spin {
        std::string_view text;
        Vec3 spin;
        zemt::MoverStart start;
        float wait;
    };
    using S = zemt::MoverStart;
    const Spin spins[] = {
        {"{ \"classname\" \"func_rotating\" \"maxspeed\" \"30\" \"speed\" \"50\" }", {0, 30, 0}, S::Idle, 0},
        {"{ \"classname\" \"func_rotating\" \"speed\" \"50\" \"spawnflags\" \"9\" \"wait\" \"2\" }", {0, 0, -50}, S::Running, 2},
        {"{ \"classname\" \"func_rotating\" \"maxspeed\" \"fast\" \"speed\" \"-50\" }", {0, 100, 0}, S::Idle, 0},
        {"{ \"classname\" \"func_rotating\" \"maxspeed\" \"inf\" \"speed\" \"25\" }", {0, 25, 0}, S::Idle, 0},
        {"{ \"classname\" \"func_rotating\" \"speed\" \"inf\" \"spawnflags\" \"12\" }", {100, 0, 0}, S::Idle, 0},
    };
    for (const Spin& s : spins) {
        const auto r = src::mover_from_brush_entity(entity(s.text), kMins, kMaxs, origin);
        ASSERT_TRUE(r) << s.text;
        EXPECT_EQ(r->spin, s.spin) << s.text;
        EXPECT_EQ(r->start, s.start) << s.text;
        EXPECT_EQ(r->path.at(0).wait, s.wait) << s.text;
    }

    m = src::mover_from_brush_entity(entity("{ \"classname\" \"func_movelinear\" \"movedir\" \"-90 0 0\" \"movedistance\" "
                                            "\"120\" \"speed\" \"40\" \"startposition\" \"1\" \"wait\" \"3\" }"),
                                     kMins, kMaxs, origin);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, zemt::MoverKind::Bob);
    ASSERT_EQ(m->path.size(), 2u);
    EXPECT_EQ(m->path[0], (zemt::PathPoint{Vec3{}, 3, 0}));
    expect_near(m->path[1].pos, Vec3{0, 120, 0}, "movelinear far stop");
    EXPECT_EQ(m->path[1].wait, 0.0f);
    EXPECT_EQ(m->path[1].speed, 40.0f);
    EXPECT_EQ(m->start, S::Paused);
    EXPECT_EQ(m->spin, Vec3{});
    m = src::mover_from_brush_entity(
        entity("{ \"classname\" \"func_movelinear\" \"movedistance\" \"8\" \"startposition\" \"0.5\" }"), kMins, kMaxs,
        origin);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->start, S::Idle);
    EXPECT_EQ(m->path[1].speed, 100.0f);
    expect_near(m->path[1].pos, Vec3{8, 0, 0}, "movelinear default direction");

    for (std::string_view text : {"{ \"classname\" \"func_movelinear\" }",
                                  "{ \"classname\" \"func_movelinear\" \"movedistance\" \"0\" }",
                                  "{ \"classname\" \"func_movelinear\" \"movedistance\" \"inf\" }",
                                  "{ \"classname\" \"func_door\" \"movedistance\" \"5\" }",
                                  "{ \"classname\" \"Func_Rotating\" }"})
        EXPECT_FALSE(src::mover_from_brush_entity(entity(text), kMins, kMaxs, origin)) << text;
}

TEST(SourceEntities, Spawns) {
    using K = zemt::SpawnKind;
    struct Row {
        std::optional<K> kind;
        std::optional<std::string> team;
    };
    const std::string at = " \"origin\" \"1 2 3\" ";
    const auto with = [&](std::string_view body) { return "{ " + std::string(body) + at + "}"; };
    const std::vector<std::pair<std::string, Row>> rows = {
        {with("\"classname\" \"info_player_counterterrorist\""), {K::Team, "ct"}},
        {with("\"classname\" \"info_player_terrorist\""), {K::Team, "t"}},
        {with("\"classname\" \"info_player_teamspawn\" \"TeamNum\" \"2\""), {K::Team, "red"}},
        {with("\"classname\" \"info_player_teamspawn\" \"TeamNum\" \"0\""), {K::Team, "red"}},
        {with("\"classname\" \"info_player_teamspawn\""), {K::Team, "red"}},
        {with("\"classname\" \"info_player_teamspawn\" \"teamnum\" \" 3 \""), {K::Team, "blue"}},
        {with("\"classname\" \"info_player_teamspawn\" \"StartDisabled\" \"1\""), {std::nullopt, std::nullopt}},
        {with("\"classname\" \"info_team_spawn\" \"teamnumber\" \"1\""), {K::Team, "amber"}},
        {with("\"classname\" \"info_team_spawn\" \"teamnumber\" \"2\""), {K::Team, "sapphire"}},
        {with("\"classname\" \"info_team_spawn\" \"teamnumber\" \"3\""), {K::Start, std::nullopt}},
        {with("\"classname\" \"info_team_spawn\" \"startdisabled\" \"1\""), {std::nullopt, std::nullopt}},
        {with("\"classname\" \"info_player_start\""), {K::Start, std::nullopt}},
        {with("\"classname\" \"info_player_deathmatch\""), {K::Deathmatch, std::nullopt}},
        {with("\"classname\" \"info_deathmatch_spawn\""), {K::Deathmatch, std::nullopt}},
        {with("\"classname\" \"Info_Player_Start\""), {std::nullopt, std::nullopt}},
        {with("\"classname\" \"info_player_start\" \"enabled\" \"FALSE\""), {std::nullopt, std::nullopt}},
        {with("\"classname\" \"info_player_start\" \"enabled\" \" 0 \""), {std::nullopt, std::nullopt}},
        {with("\"classname\" \"info_player_start\" \"enabled\" \"1\""), {K::Start, std::nullopt}},
        {with("\"classname\" \"info_player_start\" \"enabled\" \"no\""), {K::Start, std::nullopt}},
        {"{ \"classname\" \"info_player_start\" }", {std::nullopt, std::nullopt}},
    };
    for (const auto& [text, r] : rows) {
        const auto s = src::source_spawn_from_entity(entity(text));
        ASSERT_EQ(s.has_value(), r.kind.has_value()) << text;
        if (!s) continue;
        EXPECT_EQ(s->kind, *r.kind) << text;
        EXPECT_EQ(s->team, r.team) << text;
        EXPECT_EQ(s->pos, (Vec3{1, 3, -2})) << text;
        EXPECT_EQ(s->yaw, -90.0f) << text;  // no angles
    }
    const auto turned = src::source_spawn_from_entity(
        entity("{ \"classname\" \"info_player_start\" \"origin\" \"0 0 0\" \"angles\" \"0 90 0\" }"));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->yaw, 0.0f);

    const auto list = src::collect_entity_spawns(zemt::bake::parse_entity_lump(
        "{ \"classname\" \"info_player_start\" \"origin\" \"1 0 0\" }{ \"classname\" \"light\" \"origin\" \"0 0 0\" }"
        "{ \"classname\" \"info_player_deathmatch\" \"origin\" \"2 0 0\" }{ \"classname\" \"info_player_start\" }"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].pos.x, 1.0f);
    EXPECT_EQ(list[1].pos.x, 2.0f);
    EXPECT_TRUE(src::collect_entity_spawns(zemt::bake::parse_entity_lump("{ \"classname\" \"light\" }")).empty());
}

TEST(SourceEntities, PointSitesAndTeams) {
    auto site = src::point_site_from_entity(entity("{ \"classname\" \"info_hostage_spawn\" \"origin\" \"0 0 0\" }"));
    ASSERT_TRUE(site);
    EXPECT_EQ(site->kind, zemt::SiteKind::Hostage);
    EXPECT_EQ(site->lo, (Vec3{-16, 0, -16}));
    EXPECT_EQ(site->hi, (Vec3{16, 72, 16}));
    EXPECT_EQ(site->name, "");
    EXPECT_EQ(site->team, std::nullopt);

    site = src::point_site_from_entity(
        entity("{ \"classname\" \"hostage_entity\" \"origin\" \"10 20 30\" \"targetname\" \" h1 \" \"TeamNum\" \"3\" }"));
    ASSERT_TRUE(site);
    EXPECT_EQ(site->name, "h1");
    EXPECT_EQ(site->team, std::nullopt);  // hostages have no team
    EXPECT_EQ(site->lo, (Vec3{-6, 30, -36}));
    EXPECT_EQ(site->hi, (Vec3{26, 102, -4}));

    site = src::point_site_from_entity(entity("{ \"classname\" \"item_teamflag\" \"origin\" \"0 0 8\" }"));
    ASSERT_TRUE(site);
    EXPECT_EQ(site->kind, zemt::SiteKind::Flag);
    EXPECT_EQ(site->name, "");
    EXPECT_EQ(site->team, std::nullopt);
    EXPECT_EQ(site->lo, (Vec3{-16, 8, -16}));
    EXPECT_EQ(site->hi, (Vec3{16, 40, 16}));

    site = src::point_site_from_entity(entity("{ \"classname\" \"item_teamflag\" \"origin\" \"0 0 0\" \"TeamNum\" \"3\" }"));
    ASSERT_TRUE(site);
    EXPECT_EQ(site->name, "blue");
    EXPECT_EQ(site->team, std::optional<std::string>("blue"));
    site = src::point_site_from_entity(
        entity("{ \"classname\" \"item_teamflag\" \"origin\" \"0 0 0\" \"TeamNum\" \"2\" \"targetname\" \"flag_a\" }"));
    ASSERT_TRUE(site);
    EXPECT_EQ(site->name, "flag_a");
    EXPECT_EQ(site->team, std::optional<std::string>("red"));

    EXPECT_FALSE(src::point_site_from_entity(entity("{ \"classname\" \"info_hostage_spawn\" }")));
    EXPECT_FALSE(src::point_site_from_entity(entity("{ \"classname\" \"info_player_start\" \"origin\" \"0 0 0\" }")));

    struct Team {
        std::string_view text;
        std::optional<std::string_view> want;
    };
    const Team teams[] = {{"{ \"TeamNum\" \"3\" }", "blue"}, {"{ \"TeamNum\" \"2\" }", "red"},
                          {"{ \"teamnum\" \" 2\" }", "red"}, {"{ \"TeamNum\" \"1\" }", std::nullopt},
                          {"{ \"TeamNum\" \"3.0\" }", std::nullopt}, {"{ \"x\" \"3\" }", std::nullopt}};
    for (const Team& t : teams) EXPECT_EQ(src::entity_team_num(entity(t.text)), t.want) << t.text;

    const auto sites = src::collect_point_sites(zemt::bake::parse_entity_lump(
        "{ \"classname\" \"item_teamflag\" \"origin\" \"0 0 0\" }{ \"classname\" \"light\" \"origin\" \"0 0 0\" }"
        "{ \"classname\" \"info_hostage_spawn\" \"origin\" \"0 0 0\" }"));
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0].kind, zemt::SiteKind::Flag);
    EXPECT_EQ(sites[1].kind, zemt::SiteKind::Hostage);
}

}  // namespace sourceents_entities_cases
