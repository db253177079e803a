// Halo 2 gameplay objects: a scenario's starting locations, netgame flags
// and equipment, placed objects and trigger volumes laid out at their
// fields, turned into spawns, sites, entities and kill volumes with the
// worked values; the block names and the axis change on their own.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/gameplay.hpp"
#include "zemt-bake/tests/halo2_cache_writer.hpp"

namespace {

namespace h2 = zemt::bake::halo2;
using halo2test::Record;
using zemt::bake::IrEntity;
using zemt::bake::Vec3f;

std::string key(const IrEntity& e, const std::string& k) {
    const auto it = e.keys.find(k);
    return it == e.keys.end() ? "(none)" : it->second;
}

struct Start {
    Vec3f p;
    float facing = 0;
    std::int16_t team = 0;
    std::int16_t bsp = 0;
};
struct Flag {
    Vec3f p;
    float facing = 0;
    std::int16_t type = 0;
    std::int16_t team = 0;
};
struct Trigger {
    std::uint32_t name = 0;  // a string id
    Vec3f forward{1, 0, 0}, up{0, 0, 1}, position{}, extents{1, 1, 1};
    std::int16_t kill = -1;
};
struct Scenario {
    std::vector<Start> starts;
    std::vector<Flag> flags;
    std::vector<Record> equipment;
    std::vector<std::string> names;
    std::vector<Record> scenery;   // 92-byte placements
    std::vector<std::int16_t> scenery_palette;  // tag indices
    std::vector<Trigger> triggers;
    std::vector<std::int16_t> kill_list;
};

struct Built {
    h2::Halo2Caches caches;
    h2::TagView scenario;
};

// The scenario record with each block at its field: starting locations at
// 256 (52 bytes), flags at 280 (32), equipment at 288 (144), object names at
// 72 (36), scenery at 80 (92) with its palette at 88 (40), trigger volumes at
// 264 (68) and the kill list at 560 (2).
std::unique_ptr<Built> build(const Scenario& s, const std::function<void(halo2test::CacheBuilder&)>& extra = {}) {
    halo2test::CacheBuilder b;
    b.string_ids = {"", "kill_zone", "pit"};
    if (extra) extra(b);
    std::vector<Record> starts, flags, names, palette, triggers, kills;
    for (const Start& t : s.starts)
        starts.push_back(Record(52).vec3(0, t.p[0], t.p[1], t.p[2]).f32(12, t.facing).i16(16, t.team).i16(18, t.bsp));
    for (const Flag& f : s.flags)
        flags.push_back(Record(32).vec3(0, f.p[0], f.p[1], f.p[2]).f32(12, f.facing).i16(16, f.type).i16(18, f.team));
    for (const std::string& n : s.names) {
        Record r(36);
        halo2test::put_text(r.bytes, 0, n.substr(0, 32));
        names.push_back(r);
    }
    for (std::int16_t p : s.scenery_palette) palette.push_back(Record(40).ref(0, "scen", p));
    for (const Trigger& t : s.triggers)
        triggers.push_back(Record(68)
                               .u32(0, t.name)
                               .vec3(12, t.forward[0], t.forward[1], t.forward[2])
                               .vec3(24, t.up[0], t.up[1], t.up[2])
                               .vec3(36, t.position[0], t.position[1], t.position[2])
                               .vec3(48, t.extents[0], t.extents[1], t.extents[2])
                               .i16(64, t.kill));
    for (std::int16_t k : s.kill_list) kills.push_back(Record(2).i16(0, k));
    const auto n = [](const std::vector<Record>& r) { return static_cast<std::uint32_t>(r.size()); };
    Record scenario(900);
    scenario.block(256, n(starts), b.place_block(starts))
        .block(280, n(flags), b.place_block(flags))
        .block(288, n(s.equipment), b.place_block(s.equipment))
        .block(72, n(names), b.place_block(names))
        .block(80, n(s.scenery), b.place_block(s.scenery))
        .block(88, n(palette), b.place_block(palette))
        .block(264, n(triggers), b.place_block(triggers))
        .block(560, n(kills), b.place_block(kills));
    const std::uint32_t at = b.place(scenario.bytes);
    auto out = std::make_unique<Built>();
    auto map = h2::read_tag_index("gameplay.map", halo2test::whole_cache(b.body()).file);
    if (!map) throw std::runtime_error(map.error().to_string());
    out->caches.map = std::move(*map);
    out->scenario = {&out->caches.map, *h2::translate_address(out->caches.map, at)};
    return out;
}

h2::GameplayObjects objects(const Built& b, float scale, zemt::bake::BakeStats& report) {
    auto r = h2::build_gameplay_objects(b.caches, b.scenario, scale, report);
    if (!r) throw std::runtime_error(r.error().to_string());
    return std::move(*r);
}

TEST(Halo2Gameplay, StartingLocationsBecomeSpawns) {
    Scenario s;
    s.starts = {{{10, 20, 30}, 0, 1, 0}, {{1, 1, 1}, 0, 0, 1}, {{0, 0, 0}, 1.5707964f, 2, -1}};
    zemt::bake::BakeStats report;
    const auto o = objects(*build(s), 2.0f, report);
    ASSERT_EQ(o.spawns.size(), 2u);  // BSP index 1 belongs to another structure BSP
    EXPECT_EQ(o.spawns[0].pos, (zemt::Vec3{20, 62, -40}));
    EXPECT_EQ(o.spawns[0].yaw, -90.0f);
    EXPECT_EQ(o.spawns[0].team, std::optional<std::string>("blue"));
    EXPECT_EQ(o.spawns[0].kind, zemt::SpawnKind::Deathmatch);
    EXPECT_FALSE(o.spawns[1].team);  // team 2 has no name
    EXPECT_NEAR(o.spawns[1].yaw, 0.0f, 1e-5f);
    EXPECT_EQ(report.notes, std::vector<std::string>{"2 player starting locations; a duel wants four or more"});

    s.starts.assign(4, Start{});
    zemt::bake::BakeStats four;
    EXPECT_EQ(objects(*build(s), 1.0f, four).spawns.size(), 4u);
    EXPECT_TRUE(four.notes.empty());
}

TEST(Halo2Gameplay, FlagsBecomeEntitiesAndSites) {
    Scenario s;
    s.flags = {{{5, 5, 0}, 0, 1, 4},           // a flag spawn of no team: named by name_sites
               {{0, 0, 0}, 1, 1, 1},           // blue flag spawn
               {{0, 0, 0}, 0, 3, 0},           // two bomb spawns
               {{100, 0, 0}, 0, 3, 7},
               {{1, 2, 3}, 0, 15, 2},          // past the table
               {{0, 0, 0}, 0, -3, 0}};         // below 0 counts as 0
    zemt::bake::BakeStats report;
    const auto o = objects(*build(s), 1.0f, report);
    ASSERT_EQ(o.entities.size(), 6u);
    EXPECT_EQ(key(o.entities[0], "classname"), "ctf_flag_spawn");
    EXPECT_EQ(key(o.entities[1], "angle"), "57.29578");
    EXPECT_EQ(key(o.entities[2], "classname"), "assault_bomb_spawn");
    EXPECT_EQ(key(o.entities[4], "classname"), "netgame_flag");
    EXPECT_EQ(key(o.entities[4], "origin"), "1 2 3");
    EXPECT_EQ(key(o.entities[4], "team"), "2");
    EXPECT_EQ(key(o.entities[5], "classname"), "ctf_flag_return");
    EXPECT_EQ(key(o.entities[5], "angle"), "0");

    ASSERT_EQ(o.sites.size(), 4u);
    EXPECT_EQ(o.sites[0].name, "flag1");
    EXPECT_FALSE(o.sites[0].team);
    EXPECT_EQ(o.sites[1].name, "blue");
    EXPECT_EQ(o.sites[1].team, std::optional<std::string>("blue"));
    EXPECT_EQ(o.sites[1].kind, zemt::SiteKind::Flag);
    EXPECT_EQ(o.sites[1].lo, (zemt::Vec3{-16, 0, -16}));
    EXPECT_EQ(o.sites[1].hi, (zemt::Vec3{16, 32, 16}));
    EXPECT_EQ(o.sites[2].name, "A");
    EXPECT_EQ(o.sites[2].team, std::optional<std::string>("red"));
    EXPECT_EQ(o.sites[3].name, "B");
    for (std::size_t i : {2u, 3u}) {
        EXPECT_EQ(o.sites[i].kind, zemt::SiteKind::Bombsite);
        EXPECT_EQ(o.sites[i].hi.x - o.sites[i].lo.x, 64.0f);
        EXPECT_EQ(o.sites[i].hi.y - o.sites[i].lo.y, 56.0f);
        EXPECT_EQ(o.sites[i].hi.z - o.sites[i].lo.z, 64.0f);
        EXPECT_EQ(o.sites[i].lo.y, 0.0f);  // standing on the flag
    }
    EXPECT_EQ(report.notes[1], "2 bombsite boxes: A (red), B");
    EXPECT_EQ(report.notes[2], "2 flag boxes: flag1, blue (blue)");
}

TEST(Halo2Gameplay, NotFiniteFlagPosition) {
    // A NaN position gives a site whose bounds are NaN (the level's mending
    // leaves such sites out) and an entity whose origin says so.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Scenario s;
    s.flags = {{{nan, 0, 0}, 0, 1, 0}};
    zemt::bake::BakeStats report;
    const auto o = objects(*build(s), 1.0f, report);
    ASSERT_EQ(o.sites.size(), 1u);
    EXPECT_TRUE(std::isnan(o.sites[0].lo.x) && std::isnan(o.sites[0].hi.x));
    EXPECT_EQ(o.sites[0].lo.y, 0.0f);
    EXPECT_EQ(key(o.entities[0], "origin"), "NaN 0 0");
}

TEST(Halo2Gameplay, EquipmentAndPlacements) {
    Scenario s;
    std::int16_t shotgun = 0, tree = 0;
    const auto tags = [&](halo2test::CacheBuilder& b) {
        shotgun = static_cast<std::int16_t>(b.add_tag("itmc", "multiplayer\\shotgun", Record(16)));
        tree = static_cast<std::int16_t>(b.add_tag("scen", "scenery\\tree", Record(16)));
    };
    // Built once to learn the tag indices, then with the records that name them.
    build(s, tags);
    s.equipment = {Record(144).i16(12, 1).i16(14, 30).u8(20, 2).vec3(64, 1, 2, 3).f32(76, 0.5f).ref(80, "itmc", shotgun),
                   Record(144).ref(80, "itmc", -1)};
    s.names = {"door_a", std::string(32, 'n') + "tail"};
    s.scenery = {Record(92).i16(0, -1).i16(2, 1).vec3(8, 4, 5, 6).vec3(20, 1, 0, 0).f32(32, 1.5f),
                 Record(92).i16(0, 7).i16(2, -1).f32(32, 1)};
    s.scenery_palette = {tree};
    zemt::bake::BakeStats report;
    const auto o = objects(*build(s, tags), 2.0f, report);
    ASSERT_EQ(o.entities.size(), 4u);
    const IrEntity& gun = o.entities[0];
    EXPECT_EQ(key(gun, "classname"), "netgame_equipment");
    EXPECT_EQ(key(gun, "origin"), "2 4 6");
    EXPECT_EQ(key(gun, "angle"), "28.64789");
    EXPECT_EQ(key(gun, "item"), "multiplayer\\shotgun");
    EXPECT_EQ(key(gun, "team"), "1");
    EXPECT_EQ(key(gun, "spawn_time"), "30");
    EXPECT_EQ(key(gun, "classification"), "2");
    EXPECT_EQ(key(o.entities[1], "item"), "");
    const IrEntity& first = o.entities[2];
    EXPECT_EQ(key(first, "classname"), "scenery");
    EXPECT_EQ(key(first, "model"), "scenery\\tree");  // palette -1 as element 0
    EXPECT_EQ(key(first, "targetname"), std::string(32, 'n'));  // a 32-letter name without NUL comes whole
    EXPECT_EQ(key(first, "origin"), "8 10 12");
    EXPECT_EQ(key(first, "angle"), "57.29578");
    EXPECT_EQ(key(first, "scale"), "1.5");
    EXPECT_EQ(key(o.entities[3], "model"), "");  // palette 7 past the palette
    EXPECT_EQ(key(o.entities[3], "targetname"), "");
}

TEST(Halo2Gameplay, KillVolumes) {
    const std::array<Vec3f, 2> padded{{{-100, -100, -100}, {100, 100, 100}}};
    struct Case {
        const char* what;
        std::vector<Trigger> triggers;
        std::vector<std::int16_t> kill_list;
        std::size_t volumes;
        std::vector<std::string> notes;
    };
    const Trigger plain{};
    Trigger kill{1, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {2, 3, 4}, 0};
    Trigger far = kill;
    far.position = {500, 0, 0};
    Trigger nan = kill;
    nan.position = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
    Trigger flat = kill;
    flat.extents = {2, 3, 0};
    const Case cases[] = {
        {"none", {}, {}, 0, {}},
        {"five plain", std::vector<Trigger>(5, plain), {}, 0,
         {"0 kill volumes from 5 trigger volumes, 0 outside this BSP, 0 disagree with the kill list"}},
        {"listed but not killing", {plain}, {0}, 0,
         {"0 kill volumes from 1 trigger volumes, 0 outside this BSP, 1 disagree with the kill list"}},
        {"killing", {plain, kill, far, nan, flat}, {1, 2, 3, 4}, 1,
         {"1 kill volumes from 5 trigger volumes, 1 outside this BSP, 0 disagree with the kill list"}},
    };
    for (const Case& c : cases) {
        Scenario s;
        s.triggers = c.triggers;
        s.kill_list = c.kill_list;
        zemt::bake::BakeStats report;
        const auto v = h2::build_kill_volumes(build(s)->scenario, padded, 2.0f, report);
        EXPECT_EQ(v.size(), c.volumes) << c.what;
        EXPECT_EQ(report.notes, c.notes) << c.what;
        if (v.empty()) continue;
        // The (2, 3, 4) box scaled by 2 in level axes: x 0..4, y (game z) 0..8, z (-game y) -6..0.
        EXPECT_EQ(v[0].name, "kill_zone");
        EXPECT_TRUE(std::holds_alternative<zemt::Kill>(v[0].kind));
        EXPECT_EQ(v[0].lo, (zemt::Vec3{0, 0, -6}));
        EXPECT_EQ(v[0].hi, (zemt::Vec3{4, 8, 0}));
        EXPECT_TRUE(v[0].planes.empty());  // an axis box
    }
}

TEST(Halo2Gameplay, PointsToLevelAndBlockNames) {
    const float nan = std::bit_cast<float>(0x7FC01234u);
    const std::vector<Vec3f> in{{1, 2, 3}, {0, 0, 0}, {0, nan, 0}};
    const auto out = h2::halo2_points_to_level(in);
    EXPECT_EQ(out[0], (Vec3f{1, 3, -2}));
    EXPECT_TRUE(std::signbit(out[1][2]));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[2][2]), 0xFFC01234u);

    std::vector<std::uint8_t> bytes(100, 0);
    for (std::size_t i = 0; i < 32; ++i) bytes[i] = 'a';  // element 0: 32 letters, no NUL
    bytes[40] = 'b', bytes[41] = 0xFF, bytes[42] = 0, bytes[43] = 'c';  // element 1: cut at the NUL, invalid byte replaced
    const auto names = h2::halo2_block_names(bytes, 3, 40, 0, 0, 5);
    ASSERT_EQ(names.size(), 3u);  // no answer for numbers past the count
    EXPECT_EQ(names[0], std::string(32, 'a'));
    EXPECT_EQ(names[1], "b\xEF\xBF\xBD");
    EXPECT_EQ(names[2], "");  // 80 + 32 runs past the 100 bytes
}

}  // namespace
