// Entity lumps and key lookups: the parser's brace and quote rules, the
// exact-then-folded lookup, numbers split at Unicode white space, the
// case-blind lookup, damage filters of breakables, labels and axis boxes; and
// the entity lumps of the OpenArena maps.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/tests/openarena_maps.hpp"
#include "zemt-bake/tests/scene_fixture.hpp"

namespace zb = zemt::bake;

namespace {

using zb::testing::ent;
using zb::testing::Pairs;

std::string show(const zb::IrEntity& e) {
    std::string s = "{";
    for (const auto& [k, v] : e.keys) s += " \"" + k + "\"=\"" + v + "\"";
    s += " | repeated:";
    for (const auto& [k, v] : e.repeated) s += " \"" + k + "\"=\"" + v + "\"";
    return s + " }";
}

std::string show(const std::vector<zb::IrEntity>& list) {
    std::string s;
    for (const auto& e : list) s += show(e) + "\n";
    return s.empty() ? "(none)" : s;
}

}  // namespace

TEST(SceneEntities, LumpParserKeepsItsBraceAndQuoteRules) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<zb::IrEntity> expected;
    };
    const std::vector<Case> cases = {
        {"one block, two keys", "{\n\"classname\" \"light\"\n\"origin\" \"1 2 3\"\n}\n",
         {ent({{"classname", "light"}, {"origin", "1 2 3"}})}},
        {"a key given three values", R"({ "target" "a" "target" "b" "target" "c" })",
         {ent({{"target", "a"}, {"target", "b"}, {"target", "c"}})}},
        {"an empty block", "{}", {}},
        {"a block with a single string", R"({ "lonely" })", {}},
        {"a block never closed", R"({ "classname" "light")", {}},
        {"the second opening brace drops the first entity", R"({ "a" "1" { "b" "2" })", {ent({{"b", "2"}})}},
        {"a pending key survives an opening brace", R"({ "a" { "b" "2" })", {ent({{"a", "b"}})}},
        {"strings before the first brace", R"("x" "y" { "k" "v" })", {ent({{"k", "v"}})}},
        {"a brace inside a value", "{ \"k\" \"a}b{\nc\" }", {ent({{"k", "a}b{\nc"}})}},
        {"a value without its closing quote", R"({ "k" "v })", {}},
        {"a quoted note between blocks", R"({ "a" "1" } // "note" { "b" "2" })",
         {ent({{"a", "1"}}), ent({{"b", "2"}})}},
        {"entities in closing order", R"({ "n" "1" }{ "n" "2" }{ "n" "3" })",
         {ent({{"n", "1"}}), ent({{"n", "2"}}), ent({{"n", "3"}})}},
        {"a closing brace drops the pending key", R"({ "a" "1" "b" } { "c" "3" })",
         {ent({{"a", "1"}}), ent({{"c", "3"}})}},
        {"a stray closing brace", R"(} "x" { "k" "v" })", {ent({{"k", "v"}})}},
        {"keys are case-sensitive", R"({ "Origin" "1" "origin" "2" })", {ent({{"Origin", "1"}, {"origin", "2"}})}},
        {"an empty key and an empty value count", R"({ "" "" })", {ent({{"", ""}})}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        const auto got = zb::parse_entity_lump(c.text);
        EXPECT_EQ(got, c.expected) << c.what << "\n got: " << show(got) << " want: " << show(c.expected);
    }
    // The repeated key's earlier values, spelled out.
    const auto three = zb::parse_entity_lump(R"({ "target" "a" "target" "b" "target" "c" })");
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].keys.at("target"), "c");
    EXPECT_EQ(three[0].repeated, (Pairs{{"target", "a"}, {"target", "b"}}));
}

TEST(SceneEntities, LookupTriesTheExactKeyThenFoldsAsciiLetters) {
    struct Case {
        const char* what;
        Pairs keys;
        const char* name;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"ORIGIN sorts before Origin", {{"ORIGIN", "1"}, {"Origin", "2"}}, "origin", "1"},
        {"the exact key first", {{"origin", "3"}, {"ORIGIN", "4"}}, "origin", "3"},
        {"exact, in upper case", {{"origin", "3"}, {"ORIGIN", "4"}}, "ORIGIN", "4"},
        {"missing", {{"classname", "light"}}, "origin", std::nullopt},
        {"a longer key is not a match", {{"origin2", "5"}}, "origin", std::nullopt},
        {"only letters fold", {{"ab[", "6"}}, "ab{", std::nullopt},
        {"underscores must be equal", {{"Sky_Name", "7"}}, "sky_name", "7"},
        {"non-ASCII bytes must be equal", {{"\xC3\x89t\xC3\xA9", "8"}}, "\xC3\xA9t\xC3\xA9", std::nullopt},
        {"an empty key", {{"", "9"}}, "", "9"},
    };
    for (const auto& c : cases) {
        const auto e = ent(c.keys);
        const auto got = zb::entity_get(e, c.name);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.expected) << c.what;
    }
    // The answer is a view into the entity, not a copy.
    const auto e = ent({{"classname", "light"}});
    EXPECT_EQ(zb::entity_get(e, "CLASSNAME")->data(), e.keys.at("classname").data());
}

TEST(SceneEntities, NumbersSplitAtUnicodeWhiteSpace) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Vec3Case {
        const char* value;
        std::optional<zb::Vec3f> expected;
    };
    const std::vector<Vec3Case> vec3_cases = {
        {"1 2", std::nullopt},
        {"1 x 2 3", zb::Vec3f{1, 2, 3}},
        {"4\t5\n6   7", zb::Vec3f{4, 5, 6}},
        {"1,2,3", std::nullopt},
        {"  -8.5 16e1 .25  ", zb::Vec3f{-8.5f, 160.0f, 0.25f}},
        {"1\xC2\xA0" "2\xE3\x80\x80" "3", zb::Vec3f{1, 2, 3}},   // no-break and ideographic spaces
        {"1\xE2\x80\x83" "2\xE2\x80\xA8" "3", zb::Vec3f{1, 2, 3}},  // em space, line separator
        {"0x10 2f 1,5 +1 -2 3", zb::Vec3f{1, -2, 3}},
        {"inf -INFINITY 0.1", zb::Vec3f{inf, -inf, 0.1f}},
        {"", std::nullopt},
        {"1 2 3e", std::nullopt},
    };
    for (const auto& c : vec3_cases) {
        const auto e = ent({{"origin", c.value}});
        EXPECT_EQ(zb::entity_vec3(e, "origin"), c.expected) << '"' << c.value << '"';
    }
    EXPECT_EQ(zb::entity_vec3(ent({}), "origin"), std::nullopt);
    EXPECT_EQ(zb::entity_vec3(ent({{"Origin", "1 2 3"}}), "origin"), (zb::Vec3f{1, 2, 3}));
    const auto with_nan = zb::entity_vec3(ent({{"v", "1 2 nan"}}), "v");
    ASSERT_TRUE(with_nan);
    EXPECT_TRUE(std::isnan((*with_nan)[2]));

    struct F32Case {
        const char* value;
        std::optional<float> expected;
    };
    const std::vector<F32Case> f32_cases = {
        {"  0.5  ", 0.5f},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1e3", 1000.0f},
        {"\xC2\xA0" "0.25\xE2\x80\x83", 0.25f},
        {"1 2", std::nullopt},
        {"2f", std::nullopt},
        {"+7", 7.0f},
        {"-0", -0.0f},
        {"INF", inf},
        {"nan(1)", std::nullopt},
        {"0.1", 0.1f},
        {"16777217", 16777216.0f},  // the nearest float
    };
    for (const auto& c : f32_cases) {
        const auto got = zb::entity_f32(ent({{"k", c.value}}), "k");
        EXPECT_EQ(got, c.expected) << '"' << c.value << '"';
        if (got && c.expected) {
            EXPECT_EQ(std::signbit(*got), std::signbit(*c.expected)) << c.value;
        }
    }
    const auto n = zb::entity_f32(ent({{"k", " NaN "}}), "k");
    ASSERT_TRUE(n);
    EXPECT_TRUE(std::isnan(*n));
    EXPECT_EQ(zb::entity_f32(ent({}), "k"), std::nullopt);
}

TEST(SceneEntities, CaseBlindLookupReadsKeysInOrderThenRepeatedValues) {
    struct Case {
        const char* what;
        zb::IrEntity entity;
        const char* name;
        std::optional<std::string> expected;
    };
    zb::IrEntity only_repeated;
    only_repeated.repeated = {{"Other", "x"}, {"DAMAGEFILTER", "from repeated"}};
    const std::vector<Case> cases = {
        {"another case", ent({{"DamageFilter", "f"}}), "damagefilter", "f"},
        {"no exact preference: key order decides", ent({{"damagefilter", "a"}, {"DAMAGEFILTER", "b"}}),
         "damagefilter", "b"},
        {"the repeated pairs after the keys", only_repeated, "damageFilter", "from repeated"},
        {"the keys before the repeated pairs", ent({{"k", "1"}, {"k", "2"}}), "K", "2"},
        {"missing", ent({{"classname", "x"}}), "damagefilter", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = zb::entity_get_nocase(c.entity, c.name);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.expected) << c.what;
    }
    // entity_get keeps its exact-first rule on the same entity.
    EXPECT_EQ(zb::entity_get(ent({{"damagefilter", "a"}, {"DAMAGEFILTER", "b"}}), "damagefilter"), "a");
}

TEST(SceneEntities, SpawnflagsFloatBecomesAnUnsignedInteger) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, std::uint32_t>> cases = {
        {0.0f, 0},
        {3.9f, 3},
        {-1.0f, 0},
        {-0.5f, 0},
        {-inf, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e-30f, 0},
        {1.0f, 1},
        {4294967040.0f, 4294967040u},
        {4294967296.0f, 4294967295u},
        {1e10f, 4294967295u},
        {inf, 4294967295u},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(zb::f32_to_u32_saturating(in), want) << in;
}

TEST(SceneEntities, BreakableDamageFilters) {
    using DF = zb::DamageFilter;
    const DF none{};
    const DF unresolved{.applies = false, .harmed_by = 0, .unresolved = true};
    const auto applies = [](std::uint8_t mask) { return DF{.applies = true, .harmed_by = mask, .unresolved = false}; };

    zb::FilterIndex filters;
    filters["myfilter"] = ent({{"classname", "filter_damage_type"}, {"targetname", "MyFilter"}, {"damagetype", "2"}});
    filters["names"] = ent({{"classname", "filter_activator_name"}, {"targetname", "names"}});
    filters["cased"] = ent({{"classname", "Filter_Damage_Type"}, {"damagetype", "2"}});

    struct Case {
        const char* what;
        Pairs entity;
        DF expected;
    };
    const std::vector<Case> cases = {
        {"trigger only, whatever the filter says",
         {{"classname", "func_breakable_surf"}, {"spawnflags", "1"}, {"damagefilter", "MyFilter"}}, applies(0)},
        {"spawnflags 2 goes on to the filter",
         {{"classname", "func_breakable_surf"}, {"spawnflags", "2"}, {"damagefilter", "MyFilter"}}, applies(1)},
        {"spawnflags not a number",
         {{"classname", "func_breakable"}, {"spawnflags", "one"}, {"damagefilter", "MyFilter"}}, applies(1)},
        {"no spawnflags", {{"classname", "func_breakable"}, {"damagefilter", "MyFilter"}}, applies(1)},
        {"3.9 counts as 3", {{"classname", "func_breakable"}, {"spawnflags", "3.9"}}, applies(0)},
        {"spawnflags trimmed", {{"classname", "func_breakable"}, {"spawnflags", " 1\xC2\xA0"}}, applies(0)},
        {"negative spawnflags are 0",
         {{"classname", "func_breakable"}, {"spawnflags", "-1"}, {"damagefilter", "MyFilter"}}, applies(1)},
        {"spawnflags past 2^32 saturate to all bits", {{"classname", "func_breakable"}, {"spawnflags", "1e10"}},
         applies(0)},
        {"func_physbox is not trigger only",
         {{"classname", "func_physbox"}, {"spawnflags", "1"}, {"damagefilter", "MyFilter"}}, applies(1)},
        {"the classname test counts case",
         {{"classname", "FUNC_BREAKABLE"}, {"spawnflags", "1"}, {"damagefilter", "MyFilter"}}, applies(1)},
        {"trigger only without a filter", {{"classname", "func_breakable"}, {"spawnflags", "1"}}, applies(0)},
        {"the filter name is lowered", {{"classname", "func_physbox"}, {"damagefilter", "MYFILTER"}}, applies(1)},
        {"the filter name is trimmed", {{"classname", "func_physbox"}, {"damagefilter", "\tmyfilter "}}, applies(1)},
        {"the key matches in any case", {{"classname", "func_physbox"}, {"DamageFilter", "MyFilter"}}, applies(1)},
        {"another filter class", {{"classname", "func_physbox"}, {"damagefilter", "names"}}, unresolved},
        {"the filter's classname counts case", {{"classname", "func_physbox"}, {"damagefilter", "cased"}},
         unresolved},
        {"nothing known by the name", {{"classname", "func_physbox"}, {"damagefilter", "ghost"}}, unresolved},
        {"an empty damagefilter", {{"classname", "func_physbox"}, {"damagefilter", ""}}, none},
        {"a blank damagefilter", {{"classname", "func_physbox"}, {"damagefilter", "  "}}, none},
        {"no damagefilter", {{"classname", "func_physbox"}}, none},
        {"no keys at all", {}, none},
    };
    for (const auto& c : cases) EXPECT_EQ(zb::breakable_damage_filter(ent(c.entity), filters), c.expected) << c.what;

    EXPECT_EQ(zb::breakable_damage_filter(ent({{"damagefilter", "MyFilter"}}), zb::FilterIndex{}), unresolved);
}

TEST(SceneEntities, DamageTypesAndNegation) {
    struct Case {
        std::optional<const char*> damagetype;
        std::optional<const char*> negated;
        std::uint8_t expected;
    };
    const std::vector<Case> cases = {
        {"2", std::nullopt, 1},
        {"132", std::nullopt, 2},
        {"4", std::nullopt, 2},
        {"128", std::nullopt, 2},
        {"64", std::nullopt, 4},
        {"+1", std::nullopt, 8},
        {"1", std::nullopt, 8},
        {"0", std::nullopt, 15},
        {"-1", std::nullopt, 15},
        {"2.0", std::nullopt, 15},
        {"4294967296", std::nullopt, 15},
        {"4294967298", std::nullopt, 15},  // not 2 once wrapped
        {"18446744073709551618", std::nullopt, 15},
        {"", std::nullopt, 15},
        {"+", std::nullopt, 15},
        {std::nullopt, std::nullopt, 15},
        {" 64\xE3\x80\x80", std::nullopt, 4},
        {"3", std::nullopt, 0},
        {"4294967295", std::nullopt, 0},
        {"2", "1", 14},
        {"2", "Allow entities that match criteria", 1},
        {"2", "0", 1},
        {"2", " 0 ", 1},
        {"2", "", 14},
        {"2", "allo", 14},
        {"2", "ALLOW", 1},
        {"2", "00", 14},
        {"0", "1", 0},
        {"3", "1", 15},
    };
    for (const auto& c : cases) {
        Pairs keys{{"classname", "filter_damage_type"}};
        if (c.damagetype) keys.emplace_back("DamageType", *c.damagetype);
        if (c.negated) keys.emplace_back("Negated", *c.negated);
        zb::FilterIndex filters;
        filters["f"] = ent(keys);
        const auto got = zb::breakable_damage_filter(ent({{"damagefilter", "F"}}), filters);
        EXPECT_EQ(got, (zb::DamageFilter{.applies = true, .harmed_by = c.expected, .unresolved = false}))
            << "damagetype " << c.damagetype.value_or("(absent)") << ", negated " << c.negated.value_or("(absent)");
    }
}

TEST(SceneEntities, LabelsAreClassnameAndTargetnameTrimmed) {
    const std::vector<std::pair<Pairs, std::string>> cases = {
        {{{"classname", "func_door"}}, "func_door"},
        {{}, ""},
        {{{"classname", "light"}, {"targetname", "lamp1"}}, "light lamp1"},
        {{{"targetname", "t"}}, "t"},
        {{{"classname", "\xC2\xA0x"}, {"targetname", "y\xE2\x80\x83"}}, "x y"},
        {{{"ClassName", "info_target"}, {"TARGETNAME", "spot"}}, "info_target spot"},
    };
    for (const auto& [keys, want] : cases) EXPECT_EQ(zb::entity_label(ent(keys)), want);
}

TEST(SceneEntities, AxisBoxes) {
    const auto turned_box = [](double degrees) {
        const double a = degrees * std::numbers::pi / 180.0;
        const float c = static_cast<float>(std::cos(a));
        const float s = static_cast<float>(std::sin(a));
        return std::vector<zb::IrPlane>{
            {{c, s, 0}, 1}, {{-c, -s, 0}, 1}, {{-s, c, 0}, 1}, {{s, -c, 0}, 1}, {{0, 0, 1}, 1}, {{0, 0, -1}, 1},
        };
    };
    auto box = turned_box(0.0);
    auto five = box;
    five.pop_back();
    auto seven = box;
    seven.push_back({{1, 0, 0}, 2});
    auto just_under = box;
    just_under[2].normal = {0.0f, 0.9999f, 0.0141f};
    auto just_over = box;
    just_over[2].normal = {0.0f, -std::nextafter(0.9999f, 1.0f), 0.0141f};
    auto x_under = box;
    x_under[0].normal = {0.9999f, 0.0141f, 0.0f};

    const std::vector<std::pair<const char*, std::vector<zb::IrPlane>>> cases = {
        {"an axis box", box},
        {"turned by 0.5 degree", turned_box(0.5)},
        {"turned by 1 degree", turned_box(1.0)},
        {"five planes", five},
        {"seven planes", seven},
        {"no planes", {}},
        {"a component of exactly 0.9999", just_under},
        {"a negative component just above 0.9999", just_over},
        {"an x component of exactly 0.9999", x_under},
    };
    const std::vector<bool> expected = {true, true, false, false, false, false, false, true, false};
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(zb::is_axis_box(cases[i].second), expected[i]) << cases[i].first;
}

TEST(SceneEntities, OpenArenaEntityLumpsParse) {
    ZEMT_REQUIRE_OPENARENA_MAPS(maps);
    struct Counts {
        std::size_t entities = 0;
        std::size_t spawns = 0;
    };
    const auto is_spawn = [](std::string_view cls) {
        return cls.starts_with("info_player_") ||
               (cls.starts_with("team_CTF_") && (cls.ends_with("spawn") || cls.ends_with("player")));
    };
    auto counts = platform::pool::try_map<Counts>(maps.size(), [&](std::size_t i) -> platform::Result<Counts> {
        const auto& m = maps[i];
        const std::string where = m.archive->label + ": " + m.key;
        auto bytes = zb::pk3_read_entry(*m.archive, m.key);
        if (!bytes) return std::unexpected(std::move(bytes.error()).context(where));
        auto bsp = zb::q3::read_ibsp(*bytes);
        if (!bsp) return std::unexpected(std::move(bsp.error()).context(where));
        const auto entities = zb::parse_entity_lump(bsp->entities);
        if (entities.empty()) return platform::failf("{}: no entities", where);
        if (zb::entity_get(entities[0], "classname") != std::optional<std::string_view>("worldspawn"))
            return platform::failf("{}: the first entity is {}", where, zb::entity_label(entities[0]));
        Counts c;
        c.entities = entities.size();
        for (const auto& e : entities) {
            const auto cls = zb::entity_get(e, "classname");
            if (!cls || !is_spawn(*cls)) continue;
            ++c.spawns;
            if (!zb::entity_vec3(e, "origin"))
                return platform::failf("{}: spawn {} has no readable origin ({})", where, zb::entity_label(e),
                                       zb::entity_get(e, "origin").value_or("absent"));
        }
        return c;
    });
    ASSERT_TRUE(counts) << counts.error().to_string();
    Counts total;
    for (const auto& c : *counts) {
        total.entities += c.entities;
        total.spawns += c.spawns;
    }
    std::printf("OpenArena: %zu maps, %zu entities, %zu spawns\n", maps.size(), total.entities, total.spawns);
    EXPECT_GT(total.spawns, 0u);
}

// The parse held from the plan: the same entities as the plain parse and a
// share that counts them; past the plan, the one refusal of a bake out of
// memory under the entities' line.
TEST(SceneEntities, ParseHeldFromThePlanRefusesPastIt) {
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "{\n\"classname\" \"info_null\"\n\"origin\" \"" + std::to_string(i) + " 0 0\"\n}\n";
    const std::vector<zb::IrEntity> plain = zb::parse_entity_lump(text);
    ASSERT_EQ(plain.size(), 100000u);
    struct Plan {
        explicit Plan(std::uint64_t bytes) { platform::set_memory_plan(bytes); }
        ~Plan() { platform::set_memory_plan(0); }
    };
    {
        Plan plan(std::uint64_t{64} << 20);
        platform::MemoryReservation share;
        auto held = zb::parse_entity_lump(text, share);
        ASSERT_TRUE(held) << held.error().to_string();
        EXPECT_TRUE(*held == plain);
        // Each entity's keys, values and tree nodes, and its room in the list.
        EXPECT_GE(share.bytes(), plain.size() * (2 * (32 + 2 * sizeof(std::string)) + sizeof(zb::IrEntity)));
        // A tiny map takes a share of its own size, not a whole slice.
        platform::MemoryReservation small;
        ASSERT_TRUE(zb::parse_entity_lump("{ \"classname\" \"worldspawn\" }", small));
        EXPECT_LE(small.bytes(), std::uint64_t{64} << 10);
    }
    Plan plan(std::uint64_t{4} << 20);
    platform::MemoryReservation share;
    auto refused = zb::parse_entity_lump(text, share);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the bake ran out of memory (it plans with 4 MiB)");
    EXPECT_TRUE(refused.error().to_string().starts_with("entities: ")) << refused.error().to_string();
    EXPECT_NE(refused.error().to_string().find(" entities and their keys need "), std::string::npos);
    EXPECT_LE(share.bytes(), std::uint64_t{4} << 20);
}
