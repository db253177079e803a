// The round logic pass over entity lumps written as text: the wiring from
// the self-firing entities through relays to doors, walls and props, the
// visit rules that end cycles, the user outputs, the door follow-up and the
// removal of killed entities' children; and the output value splitter, the
// target matcher and the key lister it is built from.

#include <gtest/gtest.h>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/source/round_logic.hpp"

namespace sourceents_round_logic_cases {

namespace src = zemt::bake::source;
using F = src::RoundLogicFate;

std::vector<F> fates_of(std::string_view text) {
    return src::resolve_round_logic(zemt::bake::parse_entity_lump(text));
}

TEST(SourceRoundLogic, SplitOutputFields) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(src::split_output_fields("door,Open,,0,-1"), (V{"door", "Open", "", "0", "-1"}));
    EXPECT_EQ(src::split_output_fields("door\x1bOpen\x1b\x1b" "0"), (V{"door", "Open", "", "0"}));
    EXPECT_EQ(src::split_output_fields(" door , Open"), (V{" door ", " Open"}));
    EXPECT_EQ(src::split_output_fields("no separators"), (V{"no separators"}));
    EXPECT_EQ(src::split_output_fields("trailing,"), (V{"trailing", ""}));
    EXPECT_EQ(src::split_output_fields(""), (V{""}));
}

TEST(SourceRoundLogic, TargetNameMatches) {
    struct Row {
        std::string_view pattern, name;
        bool want;
    };
    const Row rows[] = {
        {"Gate*", "gate_north", true}, {"gate*", "GATE", true},  {"*", "anything", true},
        {"*", "", false},              {"gate", "", false},      {"", "", false},
        {"gate", "gate_north", false}, {"GATE", "gate", true},   {"gate*", "gat", false},
        {"gate", "gat", false},        {"gate*", "door", false}, {"", "x", false},
        // The prefix must end where a character of the name ends.
        {"\xC3*", "\xC3\xA9t\xC3\xA9", false}, {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
        // Non-ASCII letters are compared as they are.
        {"\xC3\x89*", "\xC3\xA9t\xC3\xA9", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(src::target_name_matches(r.pattern, r.name), r.want) << r.pattern << " / " << r.name;
}

TEST(SourceRoundLogic, EntityPairsWithPrefix) {
    const auto e = zemt::bake::parse_entity_lump(
        "{ \"OnTrigger\" \"a,Open\" \"classname\" \"logic_relay\" \"onuser1\" \"b,Kill\" \"OnTrigger\" \"c,Open\" "
        "\"ONTRIGGER\" \"d,Toggle\" \"OnTrigger\" \"e,Open\" \"Oxford\" \"x\" }")[0];
    using P = std::vector<std::pair<std::string_view, std::string_view>>;
    // Current values in key (byte) order, then the pushed-aside ones in the order they were pushed.
    EXPECT_EQ(src::entity_pairs_with_prefix(e, "on"),
              (P{{"ONTRIGGER", "d,Toggle"}, {"OnTrigger", "e,Open"}, {"onuser1", "b,Kill"}, {"OnTrigger", "a,Open"},
                 {"OnTrigger", "c,Open"}}));
    EXPECT_EQ(src::entity_pairs_with_prefix(e, "CLASS"), (P{{"classname", "logic_relay"}}));
    EXPECT_EQ(src::entity_pairs_with_prefix(e, "none"), P{});
}

TEST(SourceRoundLogic, SeedsAreTheThirteenClassesExactly) {
    const auto entities = zemt::bake::parse_entity_lump(
        "{ \"classname\" \"Team_Round_Timer\" }"        // 0: other case, not round logic
        "{ \"classname\" \"team_round_timer\" }"        // 1
        "{ \"targetname\" \"no class\" }"               // 2
        "{ \"classname\" \"logic_auto\" }"              // 3
        "{ \"classname\" \"logic_autosave\" }"          // 4
        "{ \"classname\" \"team_control_point_master\" }"  // 5
        "{ \"classname\" \"path_track\" }");            // 6
    EXPECT_EQ(src::round_logic_entities(entities), (std::vector<std::uint64_t>{1, 3, 5, 6}));
}

TEST(SourceRoundLogic, WiringCases) {
    struct Row {
        const char* what;
        std::string_view text;
        std::vector<F> want;
    };
    const Row rows[] = {
        {"no seed: nothing changes",
         "{ \"classname\" \"logic_relay\" \"OnTrigger\" \"gate,Open\" }"
         "{ \"classname\" \"func_door\" \"targetname\" \"gate\" }",
         {F::Unchanged, F::Unchanged}},
        {"logic_auto -> relay -> door, names in other case",
         "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"RELAY,Trigger,,0,-1\" }"
         "{ \"classname\" \"logic_relay\" \"targetname\" \"relay\" \"OnTrigger\" \" Gate_A , OPEN \" }"
         "{ \"classname\" \"func_door\" \"targetname\" \"gate_a\" }",
         {F::Unchanged, F::Unchanged, F::GateOpened}},
        {"toggle does not open a sliding door but swings a rotating one",
         "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"gates*,Toggle\" }"
         "{ \"classname\" \"func_door\" \"targetname\" \"gates1\" }"
         "{ \"classname\" \"func_door_rotating\" \"targetname\" \"Gates2\" }",
         {F::Unchanged, F::Unchanged, F::SwingGateOpened}},
        {"an opened door's onopen and onfullyopen outputs are followed, not its others",
         "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"gate,toggle\" }"
         "{ \"classname\" \"func_door\" \"targetname\" \"gate\" \"OnOpen\" \"wall,Kill\" \"OnFullyOpen\" \"prop,TurnOff\" "
         "\"OnClose\" \"other,Kill\" }"
         "{ \"classname\" \"func_brush\" \"targetname\" \"wall\" }"
         "{ \"classname\" \"prop_dynamic\" \"targetname\" \"prop\" }"
         "{ \"classname\" \"func_brush\" \"targetname\" \"other\" }",
         {F::Unchanged, F::Unchanged, F::Removed, F::Hidden, F::Unchanged}},
        {"a door opened through a follow-up opens the next door too",
         "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"d1,Open\" }"
         "{ \"classname\" \"func_door\" \"targetname\" \"d1\" \"OnOpen\" \"d2,Open\" }"
         "{ \"classname\" \"func_door\" \"targetname\" \"d2\" \"OnFullyOpen\" \"d3,Toggle\" }"
         "{ \"classname\" \"func_door_rotating\" \"targetname\" \"d3\" }",
         {F::Unchanged, F::GateOpened, F::GateOpened, F::SwingGateOpened}},
        {"a relay wired to itself and two relays wired to each other end",
         "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"r1,Trigger\" }"
         "{ \"classname\" \"logic_relay\" \"targetname\" \"r1\" \"OnTrigger\" \"!self,Trigger\" \"OnTrigger\" \"r2,Trigger\" }"
         "{ \"classname\" \"logic_relay\" \"targetname\" \"r2\" \"OnTrigger\" \"r1,Trigger\" \"OnTrigger\" \"w,Disable\" }"
         "{ \"classname\" \"func_wall_toggle\" \"targetname\" \"w\" }",
         {F::Unchanged, F::Unchanged, F::Unchanged, F::Removed}},
        {"fireuser2 follows only onuser2",
         "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"relay,FireUser2\" }"
         "{ \"classname\" \"logic_relay\" \"targetname\" \"relay\" \"OnUser2\" \"a,Kill\" \"OnUser1\" \"b,Kill\" "
         "\"OnTrigger\" \"c,Kill\" \"OnUser22\" \"d,Kill\" }"
         "{ \"classname\" \"func_brush\" \"targetname\" \"a\" }"
         "{ \"classname\" \"func_brush\" \"targetname\" \"b\" }"
         "{ \"classname\" \"func_brush\" \"targetname\" \"c\" }"
         "{ \"classname\" \"func_brush\" \"targetname\" \"d\" }",
         {F::Unchanged, F::Unchanged, F::Removed, F::Unchanged, F::Unchanged, F::Unchanged}},
        {"outputs without a separator and '!' targets reach nothing",
         "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"a\" \"OnMapSpawn\" \"!activator,Kill\" "
         "\"OnTrigger\" \"!caller,Kill\" \"OnStart\" \"!SELF,Kill\" }"
         "{ \"classname\" \"func_brush\" \"targetname\" \"a\" }"
         "{ \"classname\" \"func_brush\" \"targetname\" \"!activator\" }",
         {F::Removed, F::Unchanged, F::Unchanged}},
        {"an empty target reaches nothing, a class in other case is not a relay",
         "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \",Kill\" \"OnTrigger\" \"r,Trigger\" }"
         "{ \"classname\" \"Logic_Relay\" \"targetname\" \"r\" \"OnTrigger\" \"a,Kill\" }"
         "{ \"classname\" \"func_brush\" \"targetname\" \"a\" }",
         {F::Unchanged, F::Unchanged, F::Unchanged}},
        {"every relay class with one of its inputs",
         "{ \"classname\" \"team_round_timer\" \"OnSetupFinished\" \"t,Enable\" \"OnFinished\" \"c,PickRandom\" "
         "\"On1\" \"b,SetValueTest\" \"On2\" \"m,Divide\" \"On3\" \"cmp,Compare\" \"On4\" \"mc,CompareValues\" "
         "\"On5\" \"m2,trigger\" }"
         "{ \"classname\" \"logic_timer\" \"targetname\" \"t\" \"OnTimer\" \"k1,Kill\" }"
         "{ \"classname\" \"logic_case\" \"targetname\" \"c\" \"OnCase01\" \"k2,Kill\" }"
         "{ \"classname\" \"logic_branch\" \"targetname\" \"b\" \"OnTrue\" \"k3,Kill\" }"
         "{ \"classname\" \"math_counter\" \"targetname\" \"m\" \"OnHitMax\" \"k4,Kill\" }"
         "{ \"classname\" \"logic_compare\" \"targetname\" \"cmp\" \"OnEqualTo\" \"k5,Kill\" }"
         "{ \"classname\" \"logic_multicompare\" \"targetname\" \"mc\" \"OnEqual\" \"k6,Kill\" }"
         "{ \"classname\" \"math_counter\" \"targetname\" \"m2\" \"OnHitMax\" \"k7,Kill\" }"
         "{ \"targetname\" \"k1\" }{ \"targetname\" \"k2\" }{ \"targetname\" \"k3\" }{ \"targetname\" \"k4\" }"
         "{ \"targetname\" \"k5\" }{ \"targetname\" \"k6\" }{ \"targetname\" \"k7\" }",
         {F::Unchanged, F::Unchanged, F::Unchanged, F::Unchanged, F::Unchanged, F::Unchanged, F::Unchanged,
          F::Unchanged, F::Removed, F::Removed, F::Removed, F::Removed, F::Removed, F::Removed, F::Unchanged}},
        {"kill removes children and grandchildren, also named with an attachment",
         "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"base,KillHierarchy\" }"
         "{ \"classname\" \"func_brush\" \"targetname\" \"Base\" }"
         "{ \"classname\" \"prop_dynamic\" \"targetname\" \"child\" \"parentname\" \" BASE ,attach1\" }"
         "{ \"classname\" \"prop_dynamic\" \"targetname\" \"grandchild\" \"parentname\" \"child\" }"
         "{ \"classname\" \"prop_dynamic\" \"parentname\" \"other\" }",
         {F::Unchanged, F::Removed, F::Removed, F::Removed, F::Unchanged}},
        {"a disabled entity removes no children",
         "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"wall,Disable\" }"
         "{ \"classname\" \"func_brush\" \"targetname\" \"wall\" }"
         "{ \"classname\" \"prop_dynamic\" \"parentname\" \"wall\" }",
         {F::Unchanged, F::Removed, F::Unchanged}},
        {"dynamic props: turnoff hides, disablecollision clears collision, both or disable remove",
         "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"p1,TurnOff\" \"OnMapSpawn\" \"p2,DisableCollision\" "
         "\"OnMapSpawn\" \"p3,turnoff\" \"OnMapSpawn\" \"p3,DISABLECOLLISION\" \"OnMapSpawn\" \"p4,Disable\" "
         "\"OnMapSpawn\" \"p5,Open\" }"
         "{ \"classname\" \"prop_dynamic\" \"targetname\" \"p1\" }"
         "{ \"classname\" \"prop_dynamic_override\" \"targetname\" \"p2\" }"
         "{ \"classname\" \"prop_dynamic\" \"targetname\" \"p3\" }"
         "{ \"classname\" \"prop_dynamic\" \"targetname\" \"p4\" }"
         "{ \"classname\" \"prop_dynamic\" \"targetname\" \"p5\" }",
         {F::Unchanged, F::Hidden, F::CollisionOff, F::Removed, F::Removed, F::Unchanged}},
        {"kill removes any class; disable removes only the listed ones",
         "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"*,Disable\" \"OnMapSpawn\" \"light1,Kill\" }"
         "{ \"classname\" \"light\" \"targetname\" \"light1\" }"
         "{ \"classname\" \"func_movelinear\" \"targetname\" \"ml\" }"
         "{ \"classname\" \"func_wall_toggle\" \"targetname\" \"wt\" }"
         "{ \"classname\" \"func_door\" \"targetname\" \"door\" }"
         "{ \"classname\" \"Func_Brush\" \"targetname\" \"fb\" }",
         {F::Unchanged, F::Removed, F::Removed, F::Removed, F::Unchanged, F::Unchanged}},
        {"every seed class fires, a repeated output key fires each value",
         "{ \"classname\" \"item_teamflag\" \"OnPickup\" \"a,Kill\" \"OnPickup\" \"b,Kill\" }"
         "{ \"classname\" \"func_tracktrain\" \"OnStart\" \"c,Kill\" }"
         "{ \"classname\" \"trigger_capture_area\" \"OnCapTeam1\" \"d,Kill\" }"
         "{ \"targetname\" \"a\" }{ \"targetname\" \"b\" }{ \"targetname\" \"c\" }{ \"targetname\" \"d\" }"
         "{ \"classname\" \"trigger_multiple\" \"OnTrigger\" \"e,Kill\" }{ \"targetname\" \"e\" }",
         {F::Unchanged, F::Unchanged, F::Unchanged, F::Removed, F::Removed, F::Removed, F::Removed, F::Unchanged,
          F::Unchanged}},
    };
    for (const Row& r : rows) EXPECT_EQ(fates_of(r.text), r.want) << r.what;
    EXPECT_TRUE(src::resolve_round_logic({}).empty());
}

}  // namespace sourceents_round_logic_cases
