// Site names, the report lines and the Call of Duty game-object rule.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/ir/sites.hpp"
#include "zemt-bake/tests/scene_fixture.hpp"

namespace zb = zemt::bake;
using zb::testing::ent;
using zemt::SiteKind;

namespace {

zb::IrSite site(SiteKind kind, std::string name = {}, std::optional<std::string> team = std::nullopt) {
    zb::IrSite s;
    s.kind = kind;
    s.name = std::move(name);
    s.team = std::move(team);
    return s;
}

std::vector<std::string> names(const std::vector<zb::IrSite>& sites) {
    std::vector<std::string> out;
    for (const auto& s : sites) out.push_back(s.name);
    return out;
}

}  // namespace

TEST(SceneSites, UnnamedSitesGetStableNames) {
    struct Case {
        const char* what;
        std::vector<zb::IrSite> sites;
        std::vector<std::string> expected;
    };
    std::vector<zb::IrSite> many(27, site(SiteKind::Bombsite));
    std::vector<std::string> many_names;
    for (int i = 0; i < 27; ++i) many_names.push_back(std::string(1, static_cast<char>('A' + i % 26)));
    const std::vector<Case> cases = {
        {"three bombsites", {site(SiteKind::Bombsite), site(SiteKind::Bombsite), site(SiteKind::Bombsite)},
         {"A", "B", "C"}},
        {"a named bombsite uses up its letter", {site(SiteKind::Bombsite, "X"), site(SiteKind::Bombsite)}, {"X", "B"}},
        {"the 27th is A again", many, many_names},
        {"hostages and a rescue zone",
         {site(SiteKind::Hostage), site(SiteKind::Hostage), site(SiteKind::Rescue)},
         {"hostage1", "hostage2", "rescue1"}},
        {"one counter per kind",
         {site(SiteKind::Capture), site(SiteKind::Bombsite), site(SiteKind::Other), site(SiteKind::Capture, "mid"),
          site(SiteKind::Capture), site(SiteKind::Bombsite), site(SiteKind::Flag), site(SiteKind::Buyzone),
          site(SiteKind::Place)},
         {"capture1", "A", "other1", "mid", "capture3", "B", "flag1", "buyzone1", "place1"}},
        {"no sites", {}, {}},
    };
    for (auto c : cases) {
        zb::name_sites(c.sites);
        EXPECT_EQ(names(c.sites), c.expected) << c.what;
    }
}

TEST(SceneSites, ReportLinesInTheirFixedOrder) {
    struct Case {
        const char* what;
        std::vector<zb::IrSite> sites;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"two bombsites and a buy zone of ct",
         {site(SiteKind::Buyzone, "spawn", "ct"), site(SiteKind::Bombsite, "A"), site(SiteKind::Bombsite, "B")},
         {"2 bombsite boxes: A, B", "1 buyzone boxes: spawn (ct)"}},
        {"only kind other", {site(SiteKind::Other, "x"), site(SiteKind::Other, "y")}, {}},
        {"a flag named red of team red", {site(SiteKind::Flag, "red", "red")}, {"1 flag boxes: red (red)"}},
        {"flag before capture and hostage",
         {site(SiteKind::Hostage, "hostage1"), site(SiteKind::Capture, "c1"), site(SiteKind::Flag, "blue", "blue"),
          site(SiteKind::Place, "Long A"), site(SiteKind::Rescue, "rescue1"), site(SiteKind::Capture, "c2")},
         {"1 flag boxes: blue (blue)", "2 capture boxes: c1, c2", "1 hostage boxes: hostage1",
          "1 rescue boxes: rescue1", "1 place boxes: Long A"}},
        {"an empty team still shows", {site(SiteKind::Bombsite, "A", "")}, {"1 bombsite boxes: A ()"}},
        {"no sites", {}, {}},
    };
    for (const auto& c : cases) {
        zb::BakeStats stats("map");
        stats.notes.push_back("earlier note");
        zb::report_sites(stats, c.sites);
        std::vector<std::string> want = {"earlier note"};
        want.insert(want.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(stats.notes, want) << c.what;
    }
}

TEST(SceneSites, CallOfDutyGameObjects) {
    using Obj = zb::IwGameObject;
    struct Case {
        const char* what;
        zb::testing::Pairs keys;
        std::optional<Obj> expected;
    };
    const std::vector<Case> cases = {
        {"axis ctf zone", {{"script_gameobjectname", "ctf"}, {"targetname", "ctf_zone_axis"}},
         Obj{"blue", "blue", SiteKind::Flag}},
        {"allies ctf zone", {{"script_gameobjectname", "ctf"}, {"targetname", "ctf_zone_allies"}},
         Obj{"red", "red", SiteKind::Flag}},
        {"targetname with trailing blanks", {{"script_gameobjectname", " ctf\t"}, {"targetname", "ctf_zone_axis  "}},
         Obj{"blue", "blue", SiteKind::Flag}},
        {"another ctf targetname", {{"script_gameobjectname", "ctf"}, {"targetname", "ctf_flag"}}, std::nullopt},
        {"ctf without targetname", {{"script_gameobjectname", "ctf"}}, std::nullopt},
        {"names compare exactly", {{"script_gameobjectname", "CTF"}, {"targetname", "ctf_zone_axis"}}, std::nullopt},
        {"label of two underscores",
         {{"script_gameobjectname", "bombzone"}, {"script_label", "__"}, {"targetname", " bombzone_a "}},
         Obj{"bombzone_a", std::nullopt, SiteKind::Bombsite}},
        {"label _b", {{"script_gameobjectname", "bombzone"}, {"script_label", "_b"}, {"targetname", "bombzone_a"}},
         Obj{"B", std::nullopt, SiteKind::Bombsite}},
        {"label upper-cased", {{"script_gameobjectname", "bombzone"}, {"script_label", " _site_c1 "}},
         Obj{"SITE_C1", std::nullopt, SiteKind::Bombsite}},
        {"empty label, no targetname", {{"script_gameobjectname", "bombzone"}, {"script_label", ""}},
         Obj{"", std::nullopt, SiteKind::Bombsite}},
        {"bombzone without label", {{"script_gameobjectname", "bombzone"}, {"targetname", "bombzone_a"}}, std::nullopt},
        {"another game object", {{"script_gameobjectname", "hq"}, {"targetname", "hq_1"}}, std::nullopt},
        {"no game object", {{"targetname", "ctf_zone_axis"}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(zb::iw_game_object(ent(c.keys)), c.expected) << c.what;
}
