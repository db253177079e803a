// Spawn points from IW map entities: the class table, the side words, the
// axis change and the yaw rules.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zemt-bake/iw/spawns.hpp"

namespace iw = zemt::bake::iw;
using zemt::SpawnKind;

namespace {

zemt::bake::IrEntity spawn_entity(std::vector<std::pair<std::string, std::string>> keys) {
    zemt::bake::IrEntity e;
    for (auto& [k, v] : keys) e.set(k, v);
    return e;
}

}  // namespace

TEST(IwSpawns, ClassTable) {
    struct Case {
        const char* classname;
        std::optional<SpawnKind> kind;
        std::optional<std::string> team;
    };
    const Case cases[] = {
        {"mp_dm_spawn", SpawnKind::Deathmatch, std::nullopt},
        {"mp_tdm_spawn", SpawnKind::Deathmatch, std::nullopt},
        {"mp_tdm_spawn_allies_start", SpawnKind::Team, "allies"},
        {"mp_tdm_spawn_axis_start", SpawnKind::Team, "axis"},
        {"mp_sd_spawn_attacker", SpawnKind::Team, "allies"},
        {"mp_sd_spawn_defender", SpawnKind::Team, "axis"},
        {"mp_ctf_spawn_axis_allies", SpawnKind::Team, "allies"},
        {"mp_dom_spawn", SpawnKind::Deathmatch, std::nullopt},
        {"mp_spawn", SpawnKind::Deathmatch, std::nullopt},
        {"info_player_start", SpawnKind::Start, std::nullopt},
        {"mp_global_intermission", SpawnKind::Start, std::nullopt},
        {"MP_DM_SPAWN", std::nullopt, std::nullopt},
        {"mp_", std::nullopt, std::nullopt},
        {"script_origin", std::nullopt, std::nullopt},
        {"xmp_dm_spawn", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto s = iw::spawn_from_entity(spawn_entity({{"classname", c.classname}, {"origin", "1 2 3"}}));
        ASSERT_EQ(s.has_value(), c.kind.has_value()) << c.classname;
        if (!s) continue;
        EXPECT_EQ(s->kind, *c.kind) << c.classname;
        EXPECT_EQ(s->team, c.team) << c.classname;
        EXPECT_FALSE(s->gametypes || s->variants || s->variants_not);
    }
    EXPECT_FALSE(iw::spawn_from_entity(spawn_entity({{"classname", "info_player_start"}})));
    EXPECT_FALSE(iw::spawn_from_entity(spawn_entity({{"origin", "1 2 3"}})));
}

TEST(IwSpawns, PositionAndYaw) {
    const auto s = iw::spawn_from_entity(spawn_entity({{"classname", "mp_dm_spawn"}, {"origin", "100 200 300"}}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->pos, (zemt::Vec3{100.0f, 300.0f, -200.0f}));
    EXPECT_EQ(s->yaw, -90.0f);
    const std::pair<std::vector<std::pair<std::string, std::string>>, float> yaws[] = {
        {{{"angle", " 45 "}, {"angles", "0 10 0"}}, -45.0f},
        {{{"angle", "north"}, {"angles", "0 10 0"}}, -80.0f},
        {{{"angles", "0 10"}}, -90.0f},
    };
    for (const auto& [keys, yaw] : yaws) {
        auto all = keys;
        all.push_back({"classname", "mp_tdm_spawn"});
        all.push_back({"origin", "0 0 0"});
        const auto y = iw::spawn_from_entity(spawn_entity(all));
        ASSERT_TRUE(y);
        EXPECT_EQ(y->yaw, yaw);
    }
    // An origin that reads "nan" is a number to the entity reader: the
    // spawn is made, and its position left for the level's mends.
    const auto nan = iw::spawn_from_entity(spawn_entity({{"classname", "mp_dm_spawn"}, {"origin", "nan 0 0"}}));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->pos.x));
}
