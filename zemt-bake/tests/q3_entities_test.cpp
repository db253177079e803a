// Quake III entities to gameplay records: match types, targets and relays,
// doors, movers, push pads, teleporters, buttons, spawns and sites, on
// entities made here.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zemt-bake/q3/entities.hpp"

namespace q3 = zemt::bake::q3;
using zemt::Vec3;
using zemt::bake::IrEntity;

namespace {

IrEntity ent(std::initializer_list<std::pair<const char*, const char*>> keys) {
    IrEntity e;
    for (const auto& [k, v] : keys) e.set(k, v);
    return e;
}

void expect_near(const Vec3& a, const Vec3& b, float tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// A box of 64 x 32 x 128 map units from (0, 0, 0).
const q3::MapBox kBox{{0, 0, 0}, {64, 32, 128}};

}  // namespace

TEST(Q3Entities, GameTypes) {
    using G = std::optional<zemt::GameTypes>;
    struct Case {
        const char* text;
        G types;
    };
    const Case cases[] = {
        // 4 is team survivor, 7 capture the flag.
        {"47", G(8 | 64)},           {"4 7", G(8 | 64)},      {"4,7", G(8 | 64)},    {" 4 ,\t7 ", G(8 | 64)},
        {"47,", std::nullopt},       {"2", std::nullopt},     {"x", std::nullopt},   {"", std::nullopt},
        {"   ", std::nullopt},       {"0", G(1)},             {"013", G(1 | 2 | 4)}, {"11 10", G(1024 | 512)},
        {"+3 +4", G(4 | 8)},         {"+34", std::nullopt},   {"3 x", std::nullopt}, {"12", G(2)},
        {"12 3", G(4)},              {"99999999999999999999999 0", G(1)},           {"2 12", std::nullopt},
        {"0123456789", G(0x1FF)},    {"1 - 2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(q3::parse_game_types(c.text), c.types) << '"' << c.text << '"';

    EXPECT_EQ(q3::entity_game_types(ent({{"gamemode_open", "7"}})), G(0x7FF & ~64u));
    EXPECT_EQ(q3::entity_game_types(ent({{"gametype", "4"}, {"gamemode_open", "7"}})), G(8));
    // A gametype that gives nothing is not followed by g_gametype, but the door rule goes on.
    EXPECT_EQ(q3::entity_match_types(ent({{"gametype", "x"}, {"g_gametype", "4"}})), std::nullopt);
    EXPECT_EQ(q3::entity_match_types(ent({{"g_gametype", "4"}})), G(8));
    EXPECT_EQ(q3::entity_game_types(ent({{"gametype", "x"}, {"gamemode_open", "0"}})), G(0x7FE));
    EXPECT_EQ(q3::entity_game_types(ent({{"classname", "func_door"}})), std::nullopt);
}

TEST(Q3Entities, TargetsAndRelays) {
    std::vector<IrEntity> es = {
        ent({{"classname", "trigger_teleport"}, {"target", "r1"}}),
        ent({{"classname", "target_teleporter"}, {"targetname", "r1"}, {"target", "r2"}}),
        ent({{"classname", "target_teleporter"}, {"targetname", "r2"}, {"target", "r3"}}),
        ent({{"classname", "target_teleporter"}, {"targetname", "r3"}, {"target", "d"}}),
        ent({{"classname", "misc_teleporter_dest"}, {"targetname", "d"}, {"origin", "1 2 3"}}),
        ent({{"classname", "target_teleporter"}, {"targetname", "r0"}, {"target", "r1"}}),
        ent({{"classname", "info_null"}, {"targetname", "d"}}),  // a second "d": the first keeps the name
    };
    const auto index = q3::index_targetnames(es);
    EXPECT_EQ(index.at("d"), 4u);
    EXPECT_EQ(q3::resolve_target(index, es, es[0]), &es[4]);  // three relays
    const auto four = ent({{"target", "r0"}});
    EXPECT_EQ(q3::resolve_target(index, es, four), nullptr);  // four relays in a row
    EXPECT_EQ(q3::resolve_target(index, es, ent({{"target", "nowhere"}})), nullptr);
    EXPECT_EQ(q3::resolve_target(index, es, ent({{"classname", "x"}})), nullptr);
    EXPECT_EQ(q3::resolve_target({}, es, es[0]), nullptr);
}

TEST(Q3Entities, Doors) {
    // A sliding door with angle -1 moves up by its height (128) less the lip.
    auto up = q3::q3_door(ent({{"classname", "func_door"}, {"angle", "-1"}}), kBox);
    ASSERT_TRUE(up);
    const auto& s = std::get<zemt::Slide>(up->kind);
    EXPECT_EQ(s.dir, (Vec3{0, 1, 0}));
    EXPECT_EQ(s.distance, 120.0f);
    EXPECT_EQ(up->speed, 100.0f);
    EXPECT_EQ(up->wait, 2.0f);
    EXPECT_EQ(up->trigger, zemt::DoorTrigger::Proximity);
    EXPECT_EQ(up->lo, (Vec3{0, 0, -32}));
    EXPECT_EQ(up->hi, (Vec3{64, 128, 0}));

    struct Slide {
        const char* what;
        IrEntity e;
        Vec3 dir;
        float distance;
    };
    const Slide slides[] = {
        {"angle 0 along x", ent({{"classname", "func_door"}}), {1, 0, 0}, 56},
        {"angle 90 along the map's y", ent({{"classname", "func_door"}, {"angle", "90"}, {"lip", "2"}}), {0, 0, -1}, 30},
        {"ANGLE -2 down", ent({{"classname", "func_door"}, {"ANGLE", "-2"}}), {0, -1, 0}, 120},
        {"angle nan counts as absent", ent({{"classname", "func_door"}, {"angle", "nan"}}), {1, 0, 0}, 56},
    };
    for (const auto& c : slides) {
        auto d = q3::q3_door(c.e, kBox);
        ASSERT_TRUE(d) << c.what;
        const auto& sl = std::get<zemt::Slide>(d->kind);
        expect_near(sl.dir, c.dir, 1e-6f, c.what);
        EXPECT_NEAR(sl.distance, c.distance, 1e-4f) << c.what;
    }
    auto waits = q3::q3_door(ent({{"classname", "func_door"}, {"wait", "-1"}, {"speed", "-5"}}), kBox);
    ASSERT_TRUE(waits);
    EXPECT_EQ(waits->trigger, zemt::DoorTrigger::Use);
    EXPECT_EQ(waits->speed, 100.0f);
    // Thinner than its lip along its direction: dropped.
    EXPECT_FALSE(q3::q3_door(ent({{"classname", "func_door"}, {"angle", "90"}, {"lip", "32"}}), kBox));

    auto swing = q3::q3_door(
        ent({{"classname", "func_rotating_door"}, {"origin", "10 20 30"}, {"direction", "-1"}}), kBox);
    ASSERT_TRUE(swing);
    const auto& w = std::get<zemt::Swing>(swing->kind);
    EXPECT_EQ(w.hinge, (Vec3{10, 30, -20}));
    EXPECT_EQ(w.degrees, -90.0f);
    EXPECT_EQ(w.axis, (Vec3{0, 1, 0}));
    EXPECT_EQ(swing->speed, 180.0f);
    EXPECT_EQ(swing->wait, -1.0f);
    EXPECT_EQ(swing->trigger, zemt::DoorTrigger::Use);
    EXPECT_EQ(swing->lo, (Vec3{10, 30, -52}));
    EXPECT_EQ(swing->hi, (Vec3{74, 158, -20}));
    auto five = q3::q3_door(ent({{"classname", "func_rotating_door"}, {"origin", "0 0 0"}, {"direction", "5"}}), kBox);
    ASSERT_TRUE(five);
    EXPECT_EQ(std::get<zemt::Swing>(five->kind).degrees, 90.0f);
    auto none = q3::q3_door(ent({{"classname", "func_rotating_door"}, {"origin", "0 0 0"}}), kBox);
    ASSERT_TRUE(none);
    EXPECT_EQ(std::get<zemt::Swing>(none->kind).degrees, -90.0f);
    EXPECT_FALSE(q3::q3_door(ent({{"classname", "func_rotating_door"}}), kBox));
    EXPECT_FALSE(q3::q3_door(ent({{"classname", "func_rotating_door"}, {"origin", "0 inf 0"}}), kBox));
    EXPECT_FALSE(q3::q3_door(ent({{"classname", "func_wall"}}), kBox));
}

TEST(Q3Entities, Movers) {
    std::vector<IrEntity> none;
    const q3::TargetsIndex empty;
    // A plat 8 units high without "height" is dropped.
    EXPECT_FALSE(q3::q3_mover(ent({{"classname", "func_plat"}}), q3::MapBox{{0, 0, 0}, {64, 64, 8}}, empty, none));
    auto plat = q3::q3_mover(ent({{"classname", "func_plat"}, {"wait", "3"}, {"targetname", "p"}}), kBox, empty, none);
    ASSERT_TRUE(plat);
    EXPECT_EQ(plat->kind, zemt::MoverKind::Plat);
    ASSERT_EQ(plat->path.size(), 2u);
    EXPECT_EQ(plat->path[0], (zemt::PathPoint{{0, 0, 0}, 3, 0}));
    EXPECT_EQ(plat->path[1], (zemt::PathPoint{{0, -120, 0}, 0, 200}));
    EXPECT_EQ(plat->start, zemt::MoverStart::Idle);
    EXPECT_EQ(plat->trigger, zemt::DoorTrigger::Use);

    struct Bob {
        const char* flags;
        Vec3 offset;
    };
    for (const auto& b : {Bob{"0", {0, 32, 0}}, Bob{"4", {32, 0, 0}}, Bob{"8", {0, 0, -32}}, Bob{"12", {32, 0, 0}}}) {
        auto m = q3::q3_mover(ent({{"classname", "func_bobbing"}, {"spawnflags", b.flags}}), kBox, empty, none);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->path.size(), 2u);
        EXPECT_EQ(m->path[1].pos, b.offset) << b.flags;
        EXPECT_EQ(m->path[1].speed, 200.0f);
        EXPECT_EQ(m->start, zemt::MoverStart::Running);
        EXPECT_EQ(m->trigger, zemt::DoorTrigger::Proximity);
    }
    auto spin = q3::q3_mover(ent({{"classname", "func_rotating"}, {"spawnflags", "8"}, {"speed", "45"}}), kBox, empty,
                             none);
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->kind, zemt::MoverKind::Spin);
    EXPECT_EQ(spin->spin, (Vec3{0, 0, -45}));
    ASSERT_EQ(spin->path.size(), 1u);

    // Trains: a loop of three corners, a chain of 70, a first corner without origin.
    std::vector<IrEntity> es = {
        ent({{"classname", "path_corner"}, {"targetname", "a"}, {"target", "b"}, {"origin", "0 0 0"}, {"wait", "1"}}),
        ent({{"classname", "path_corner"}, {"targetname", "b"}, {"target", "c"}, {"origin", "10 20 30"}, {"speed", "50"}}),
        ent({{"classname", "path_corner"}, {"targetname", "c"}, {"target", "a"}, {"origin", "0 0 5"}}),
        ent({{"classname", "path_corner"}, {"targetname", "bare"}, {"target", "a"}}),
    };
    for (int i = 0; i < 70; ++i)
        es.push_back(ent({{"classname", "path_corner"},
                          {"targetname", std::string("k" + std::to_string(i)).c_str()},
                          {"target", std::string("k" + std::to_string(i + 1)).c_str()},
                          {"origin", "1 1 1"}}));
    const auto index = q3::index_targetnames(es);
    auto loop = q3::q3_mover(ent({{"classname", "func_train"}, {"target", "a"}}), kBox, index, es);
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->kind, zemt::MoverKind::Train);
    ASSERT_EQ(loop->path.size(), 3u);
    EXPECT_EQ(loop->path[0], (zemt::PathPoint{{0, 0, 0}, 1, 100}));
    EXPECT_EQ(loop->path[1], (zemt::PathPoint{{10, 30, -20}, 0, 50}));
    EXPECT_EQ(loop->path[2], (zemt::PathPoint{{0, 5, -0.0f}, 0, 100}));
    auto chain = q3::q3_mover(ent({{"classname", "func_train"}, {"target", "k0"}}), kBox, index, es);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->path.size(), 64u);
    EXPECT_FALSE(q3::q3_mover(ent({{"classname", "func_train"}, {"target", "bare"}}), kBox, index, es));
    EXPECT_FALSE(q3::q3_mover(ent({{"classname", "func_train"}, {"target", "none"}}), kBox, index, es));
    EXPECT_FALSE(q3::q3_mover(ent({{"classname", "func_train"}, {"target", "k69"}}), kBox, index, es));  // one point
}

TEST(Q3Entities, Triggers) {
    std::vector<IrEntity> es = {
        ent({{"targetname", "up"}, {"origin", "32 16 128"}}),     // 64 above the box centre
        ent({{"targetname", "low"}, {"origin", "32 16 10"}}),     // below it
        ent({{"targetname", "aside"}, {"origin", "132 -84 128"}}),
        ent({{"targetname", "dest"}, {"origin", "1 2 3"}, {"angle", "-90"}}),
        ent({{"targetname", "dest0"}, {"origin", "1 2 3"}, {"angle", "0"}}),
        ent({{"targetname", "dest_angles"}, {"origin", "1 2 3"}, {"angles", "0 90 0"}}),
        ent({{"targetname", "dest_bare"}, {"origin", "1 2 3"}}),
        ent({{"targetname", "noorigin"}}),
    };
    const auto index = q3::index_targetnames(es);
    std::vector<zemt::TeleportDest> dests;
    auto push = q3::q3_trigger(ent({{"classname", "trigger_push"}, {"target", "up"}}), kBox, index, es, dests, 800);
    ASSERT_TRUE(push);
    const auto v = std::get<zemt::Push>(push->kind).velocity;
    expect_near(v, Vec3{0, 320, 0}, 1e-3f, "up");
    EXPECT_EQ(push->lo, (Vec3{0, 0, -32}));
    auto aside = q3::q3_trigger(ent({{"classname", "trigger_push"}, {"target", "aside"}}), kBox, index, es, dests, 800);
    ASSERT_TRUE(aside);
    expect_near(std::get<zemt::Push>(aside->kind).velocity, Vec3{250, 320, 250}, 1e-3f, "aside");
    EXPECT_FALSE(q3::q3_trigger(ent({{"classname", "trigger_push"}, {"target", "low"}}), kBox, index, es, dests, 800));
    for (float g : {0.0f, -800.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_FALSE(q3::q3_trigger(ent({{"classname", "trigger_push"}, {"target", "up"}}), kBox, index, es, dests, g))
            << g;
    auto aimed = q3::q3_trigger(ent({{"classname", "trigger_push"}, {"target", "noorigin"}, {"speed", "100"},
                                     {"angles", "-90 0 0"}}),
                                kBox, index, es, dests, 800);
    ASSERT_TRUE(aimed);
    expect_near(std::get<zemt::Push>(aimed->kind).velocity, Vec3{0, 100, 0}, 1e-4f, "pitch -90");
    auto yawed = q3::q3_trigger(ent({{"classname", "trigger_push"}, {"speed", "10"}, {"angle", "90"}}), kBox, index,
                                es, dests, 800);
    ASSERT_TRUE(yawed);
    expect_near(std::get<zemt::Push>(yawed->kind).velocity, Vec3{0, 0, -10}, 1e-4f, "yaw 90");
    auto upward = q3::q3_trigger(ent({{"classname", "trigger_push"}, {"speed", "10"}, {"angle", "-1"}}), kBox, index,
                                 es, dests, 800);
    ASSERT_TRUE(upward);
    EXPECT_EQ(std::get<zemt::Push>(upward->kind).velocity, (Vec3{0, 10, 0}));
    EXPECT_FALSE(q3::q3_trigger(ent({{"classname", "trigger_push"}, {"angle", "90"}}), kBox, index, es, dests, 800));
    EXPECT_FALSE(q3::q3_trigger(ent({{"classname", "trigger_push"}, {"speed", "10"}}), kBox, index, es, dests, 800));
    EXPECT_TRUE(dests.empty());

    struct Tele {
        const char* target;
        float yaw;
    };
    for (const auto& t : {Tele{"dest", -90}, Tele{"dest0", -90}, Tele{"dest_angles", 0}, Tele{"dest_bare", -90},
                          Tele{"dest", -90}}) {
        auto tr = q3::q3_trigger(ent({{"classname", "trigger_teleport"}, {"target", t.target}}), kBox, index, es,
                                 dests, 800);
        ASSERT_TRUE(tr) << t.target;
        const auto dest = std::get<zemt::Teleport>(tr->kind).dest;
        ASSERT_EQ(dest, dests.size() - 1);
        EXPECT_EQ(dests[dest].pos, (Vec3{1, -21, -2})) << t.target;
        EXPECT_EQ(dests[dest].yaw, t.yaw) << t.target;
    }
    EXPECT_EQ(dests.size(), 5u);  // two teleporters aiming at one place make two records
    EXPECT_FALSE(q3::q3_trigger(ent({{"classname", "trigger_teleport"}, {"target", "noorigin"}}), kBox, index, es,
                                dests, 800));
    EXPECT_FALSE(q3::q3_trigger(ent({{"classname", "trigger_multiple"}}), kBox, index, es, dests, 800));
}

TEST(Q3Entities, ButtonsSpawnsAndSites) {
    q3::UseNames names;
    names.emplace("gate", zemt::UseTarget{zemt::TargetKind::Door, 3});
    names.emplace("lift", zemt::UseTarget{zemt::TargetKind::Mover, 1});
    IrEntity both = ent({{"classname", "func_button"}, {"TARGET", "lift"}, {"angle", "90"}, {"wait", "-1"},
                         {"only", " Red "}, {"gametype", "7"}});
    both.set("target", "gate");
    both.set("target", "gate");  // the first "gate" moves to the repeated list
    const IrEntity nothing = ent({{"classname", "func_button"}, {"target", "nowhere"}});
    std::map<std::string, std::uint64_t> dropped;
    const auto uses = q3::q3_button_uses({{&both, kBox}, {&nothing, kBox}}, names, dropped);
    ASSERT_EQ(uses.size(), 1u);
    const auto& u = uses[0];
    ASSERT_EQ(u.targets.size(), 3u);
    EXPECT_EQ(u.targets[0], (zemt::UseTarget{zemt::TargetKind::Mover, 1}));  // "TARGET" sorts before "target"
    EXPECT_EQ(u.targets[1], (zemt::UseTarget{zemt::TargetKind::Door, 3}));
    EXPECT_EQ(u.targets[2], (zemt::UseTarget{zemt::TargetKind::Door, 3}));
    expect_near(u.look, Vec3{0, 0, 1}, 1e-6f, "look");
    EXPECT_TRUE(u.once);
    EXPECT_EQ(u.team, std::optional<std::string>("red"));
    EXPECT_EQ(u.gametypes, std::optional<zemt::GameTypes>(64));
    EXPECT_EQ(u.reach, 64.0f);
    EXPECT_EQ(u.hold, 0.0f);
    EXPECT_EQ(u.lo, (Vec3{0, 0, -32}));
    EXPECT_EQ(dropped, (std::map<std::string, std::uint64_t>{{"func_button (nothing to aim at)", 1}}));

    struct SpawnCase {
        IrEntity e;
        std::optional<zemt::SpawnKind> kind;
        float yaw;
    };
    const SpawnCase spawns[] = {
        {ent({{"classname", "info_player_start"}, {"origin", "10 20 30"}, {"angles", "0 90 0"}}),
         zemt::SpawnKind::Start, 0},
        {ent({{"classname", "info_player_start"}, {"origin", "10 20 30"}}), zemt::SpawnKind::Start, -90},
        {ent({{"classname", "info_player_deathmatch"}, {"origin", "10 20 30"}, {"angle", "180"}, {"angles", "0 5 0"}}),
         zemt::SpawnKind::Deathmatch, 90},
        {ent({{"classname", "info_ut_spawn"}, {"origin", "10 20 30"}, {"angle", "inf"}}), zemt::SpawnKind::UrbanTerror,
         -90},
        {ent({{"classname", "info_player_deathmatch"}, {"origin", "10 nan 30"}}), std::nullopt, 0},
        {ent({{"classname", "info_player_deathmatch"}}), std::nullopt, 0},
        {ent({{"classname", "info_player_intermission"}, {"origin", "1 2 3"}}), std::nullopt, 0},
    };
    for (const auto& c : spawns) {
        const auto s = q3::q3_spawn(c.e);
        ASSERT_EQ(s.has_value(), c.kind.has_value());
        if (!s) continue;
        EXPECT_EQ(s->kind, *c.kind);
        EXPECT_EQ(s->pos, (Vec3{10, 6, -20}));
        EXPECT_EQ(s->yaw, c.yaw);
    }
    const auto team = q3::q3_spawn(ent({{"classname", "info_player_deathmatch"}, {"origin", "0 0 0"}, {"team", "Red"},
                                        {"g_gametype", "3"}}));
    ASSERT_TRUE(team);
    EXPECT_EQ(team->team, std::optional<std::string>("Red"));
    EXPECT_EQ(team->gametypes, std::optional<zemt::GameTypes>(4));

    const auto red = q3::q3_site(ent({{"classname", "team_CTF_redflag"}, {"origin", "100 200 50"}}));
    ASSERT_TRUE(red);
    EXPECT_EQ(red->kind, zemt::SiteKind::Flag);
    EXPECT_EQ(red->name, "red");
    EXPECT_EQ(red->team, std::optional<std::string>("red"));
    EXPECT_EQ(red->lo, (Vec3{84, 26, -216}));
    EXPECT_EQ(red->hi, (Vec3{116, 58, -184}));
    const auto blue = q3::q3_site(ent({{"classname", "team_CTF_blueflag"}, {"origin", "0 0 0"}, {"targetname", ""}}));
    ASSERT_TRUE(blue);
    EXPECT_EQ(blue->name, "");  // a present targetname wins, even empty
    EXPECT_EQ(blue->team, std::optional<std::string>("blue"));
    const auto bomb = q3::q3_site(ent({{"classname", "info_ut_bombsite"}, {"origin", "0 0 24"}, {"range", "100"}}));
    ASSERT_TRUE(bomb);
    EXPECT_EQ(bomb->kind, zemt::SiteKind::Bombsite);
    EXPECT_EQ(bomb->lo, (Vec3{-100, 0, -100}));
    EXPECT_EQ(bomb->hi, (Vec3{100, 56, 100}));
    EXPECT_FALSE(bomb->team);
    const auto small = q3::q3_site(ent({{"classname", "info_ut_bombsite"}, {"origin", "0 0 24"}, {"range", "-3"}}));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->hi.x, 64.0f);
    const auto cap = q3::q3_site(ent({{"classname", "team_CAH_capturepoint"}, {"origin", "0 0 24"}, {"gametype", "6"}}));
    ASSERT_TRUE(cap);
    EXPECT_EQ(cap->kind, zemt::SiteKind::Capture);
    EXPECT_EQ(cap->gametypes, std::optional<std::uint32_t>(32));
    EXPECT_FALSE(q3::q3_site(ent({{"classname", "team_CTF_redflag"}})));
    EXPECT_FALSE(q3::q3_site(ent({{"classname", "team_ctf_redflag"}, {"origin", "0 0 0"}})));  // exact class
}

TEST(Q3Entities, FlagWordsAndBoxes) {
    struct Case {
        const char* value;
        std::uint32_t bits;
    };
    const Case cases[] = {{"1", 1}, {"17.9", 17}, {"-3", 0}, {"x", 0}, {"nan", 0}, {"4294967040", 4294967040u},
                          {"4294967295", 0xFFFFFFFFu}, {"1e20", 0xFFFFFFFFu}, {"inf", 0xFFFFFFFFu}};
    for (const auto& c : cases)
        EXPECT_EQ(q3::entity_flags_u32(ent({{"spawnflags", c.value}}), "spawnflags"), c.bits) << c.value;
    EXPECT_EQ(q3::entity_flags_u32(ent({}), "spawnflags"), 0u);
    // Crossed corners come out ordered.
    const auto b = q3::level_box(q3::MapBox{{10, 20, 30}, {-10, -20, -30}});
    EXPECT_EQ(b.lo, (Vec3{-10, -30, -20}));
    EXPECT_EQ(b.hi, (Vec3{10, 30, 20}));
}
