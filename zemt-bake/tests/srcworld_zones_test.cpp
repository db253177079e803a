// Brush entity classes: the brush model an entity names, the objective
// zones as sites in level axes, the triggers that open doors, and the
// tonemap controller set by the map's start-up outputs.

#include <gtest/gtest.h>

#include <cmath>

#include "zemt-bake/source/fog.hpp"
#include "zemt-bake/source/objectives.hpp"

namespace {

namespace src = zemt::bake::source;
using zemt::bake::IrEntity;
using zemt::bake::Vec3f;

IrEntity zone_entity(std::initializer_list<std::pair<const char*, const char*>> kv) {
    IrEntity e;
    for (auto [k, v] : kv) e.set(k, v);
    return e;
}

TEST(SrcWorldZones, BrushModelNumbers) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"*3", 3},         {"*+3", 3},     {"*9", 9},         {"*0", std::nullopt}, {"*10", std::nullopt},
        {"*-1", std::nullopt}, {"*", std::nullopt}, {"*+", std::nullopt}, {"* 3", std::nullopt},
        {"12", std::nullopt},  {"*3x", std::nullopt}, {"*99999999999999999999999", std::nullopt},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(src::entity_model(zone_entity({{"model", value}}), 10), want) << value;
    EXPECT_EQ(src::entity_model(zone_entity({}), 10), std::nullopt);
}

TEST(SrcWorldZones, ObjectiveSites) {
    const Vec3f a{5, 0, 9}, b{1, 4, 2};
    auto site = [&](std::initializer_list<std::pair<const char*, const char*>> kv) {
        return src::objective_zone_from_entity(zone_entity(kv), a, b);
    };
    auto bomb = site({{"classname", "func_bomb_target"}, {"bomb_site_designation", " 1 "}});
    ASSERT_TRUE(bomb);
    EXPECT_EQ(bomb->name, "B");
    EXPECT_EQ(bomb->kind, zemt::SiteKind::Bombsite);
    EXPECT_EQ(bomb->gametypes, 128u);
    EXPECT_EQ(bomb->lo, (zemt::Vec3{1, 0, 2}));
    EXPECT_EQ(bomb->hi, (zemt::Vec3{5, 4, 9}));
    EXPECT_FALSE(bomb->team);
    for (const char* d : {"26", "x", "-1"}) {
        auto other = site({{"classname", "func_bomb_target"}, {"bomb_site_designation", d}});
        ASSERT_TRUE(other);
        EXPECT_EQ(other->name, "") << d;
        EXPECT_EQ(other->gametypes, 128u);
    }
    EXPECT_EQ(site({{"classname", "func_bomb_target"}, {"bomb_site_designation", "+0"}})->name, "A");
    EXPECT_EQ(site({{"classname", "func_bomb_target"}})->name, "");

    auto ct = site({{"classname", "func_buyzone"}, {"TeamNum", " 3 "}});
    ASSERT_TRUE(ct);
    EXPECT_EQ(ct->name, "ct");
    EXPECT_EQ(ct->team, "ct");
    EXPECT_EQ(ct->kind, zemt::SiteKind::Buyzone);
    EXPECT_EQ(site({{"classname", "func_buyzone"}, {"TeamNum", "2"}})->team, "t");
    auto none = site({{"classname", "func_buyzone"}, {"TeamNum", "1"}});
    EXPECT_EQ(none->name, "");
    EXPECT_FALSE(none->team);

    auto capture = site({{"classname", "func_capturezone"}, {"TeamNum", "2"}, {"targetname", " zone "}});
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->team, "red");
    EXPECT_EQ(capture->name, "zone");
    EXPECT_EQ(capture->kind, zemt::SiteKind::Capture);
    EXPECT_EQ(site({{"classname", "func_hostage_rescue"}})->kind, zemt::SiteKind::Rescue);
    EXPECT_EQ(site({{"classname", "env_cs_place"}, {"place_name", " Mid "}})->name, "Mid");
    EXPECT_FALSE(site({{"classname", "env_cs_place"}, {"place_name", "  "}}));
    EXPECT_FALSE(site({{"classname", "Func_Bomb_Target"}}));
    EXPECT_FALSE(site({{"classname", "trigger_once"}}));
}

TEST(SrcWorldZones, TriggersThatOpen) {
    std::vector<zemt::bake::source::BspModel> models(3);
    models[1].mins = {0, 0, 0};
    models[1].maxs = {10, 20, 30};
    models[2].mins = {0, 0, 0};
    models[2].maxs = {1, 1, 1};
    std::vector<IrEntity> list = {
        zone_entity({{"classname", "trigger_multiple"}, {"model", "*1"}, {"origin", "100 200 300"},
                {"OnStartTouch", "door1,Open,,0,-1"}, {"OnTrigger", "door2,OPEN"}, {"OnEndTouch", "door3,Open"},
                {"filtername", " f "}}),
        zone_entity({{"classname", "trigger_once"}, {"model", "*2"}, {"OnStartTouchAll", " door4 , open "},
                {"OnTrigger", "door5,Close"}}),
        zone_entity({{"classname", "trigger_once"}, {"OnStartTouch", "door6,Open"}}),              // no brush model
        zone_entity({{"classname", "trigger_hurt"}, {"model", "*2"}, {"OnStartTouch", "door7,Open"}}),
        zone_entity({{"classname", "trigger_once"}, {"model", "*2"}, {"origin", "nan 0 0"}, {"OnTrigger", "door8,Open"}}),
    };
    const auto got = src::read_source_brush_entities(list, models);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (src::OpenTrigger{"door1", {100, 300, -220}, {110, 330, -200}, 1}));
    EXPECT_EQ(got[1].target, "door2");
    EXPECT_EQ(got[2], (src::OpenTrigger{"door4", {0, 0, -1}, {1, 1, 0}, 0}));
}

TEST(SrcWorldTonemap, StartUpOutputsSetTheController) {
    std::vector<IrEntity> list = {
        zone_entity({{"classname", "logic_auto"}, {"OnMapSpawn", "TONEMAP,SetAutoExposureMin,0.25,0,-1"}}),
        zone_entity({{"classname", "env_tonemap_controller"}, {"targetname", " tonemap "}}),
        zone_entity({{"classname", "logic_auto"}, {"OnMapSpawn", "tonemap,SetBloomExponent,3"}, {"OnNewGame", "tonemap,SetBloomScale,x"},
                {"OnLoadGame", "tonemap,SetTonemapRate,"}}),
        zone_entity({{"classname", "logic_relay"}, {"OnTrigger", "tonemap,SetTonemapScale,9"}}),
    };
    list[2].set("OnMapSpawn", "tonemap,SetAutoExposureMax,4");  // pushes the bloom exponent aside, read after
    auto t = src::read_tonemap_controller(list);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->auto_exposure_min, 0.25f);
    EXPECT_EQ(t->auto_exposure_max, 4.0f);
    EXPECT_EQ(t->bloom_exponent, 3.0f);
    EXPECT_EQ(t->bloom_scale, 1.0f);
    EXPECT_EQ(t->tonemap_rate, 1.0f);
    EXPECT_EQ(t->tonemap_scale, 1.0f);
    // The last match wins.
    list.push_back(zone_entity({{"classname", "logic_auto"}, {"OnMapSpawn", "tonemap,setautoexposuremin,0.75"}}));
    EXPECT_EQ(src::read_tonemap_controller(list)->auto_exposure_min, 0.75f);
    // Without a target name: exactly the defaults.
    const std::vector<IrEntity> bare = {zone_entity({{"classname", "env_tonemap_controller"}}), list[0]};
    EXPECT_EQ(src::read_tonemap_controller(bare), src::SourceTonemap{});
    EXPECT_FALSE(src::read_tonemap_controller(std::vector<IrEntity>{list[0]}));
}

}  // namespace
