// Source 2 entity lumps: the two forms of an entity's keys, key case and
// duplicates, the text forms of KV3 values, child lumps depth first with
// cycles ended, missing and broken lumps, and the env_sky and colour readers.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/source2/entities.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/source2_tree.hpp"

namespace zemt::bake::source2 {
namespace {

using namespace test;

Kv3Tree lump(std::initializer_list<Kv3Tree> entities, std::initializer_list<Kv3Tree> children = {}) {
    return kv_obj({{"m_entityKeyValues", Kv3Tree(Kv3TreeArray(entities))}, {"m_childLumps", Kv3Tree(Kv3TreeArray(children))}});
}
Kv3Tree kv3_entity(std::initializer_list<std::pair<std::string, Kv3Tree>> keys) {
    return kv_obj({{"keyValues3Data", kv_obj({{"values", kv_obj(keys)}})}});
}
Kv3Tree blob_entity(const Kv3Tree& doc) {
    const std::vector<std::byte> bytes = write_kv3(doc);
    return kv_obj({{"m_keyValuesData", kv_blob(bytes)}});
}
IrEntity ent(std::initializer_list<std::pair<const std::string, std::string>> keys) {
    IrEntity e;
    e.keys = std::map<std::string, std::string, std::less<>>(keys);
    return e;
}
std::vector<std::string> names_of(const std::vector<IrEntity>& list) {
    std::vector<std::string> out;
    for (const IrEntity& e : list) out.push_back(e.keys.contains("targetname") ? e.keys.at("targetname") : "?");
    return out;
}

TEST(Source2Entities, TextFormsOfValues) {
    struct Case {
        Kv3Tree v;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {kv_b(true), "1"},
        {kv_b(false), "0"},
        {kv_i(-5), "-5"},
        {kv_u(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {kv_d(2.0), "2"},
        {kv_d(-12.0), "-12"},
        {kv_d(-0.0), "0"},
        {kv_d(0.25), "0.25"},
        {kv_d(0.5), "0.5"},
        {kv_d(-123.456), "-123.456"},
        {kv_d(1e9), "1000000000"},
        {kv_d(1.5e-7), "0.00000015"},
        {kv_d(1e21), "1" + std::string(21, '0')},
        {kv_d(1.25e10), "12500000000"},
        {kv_d(NAN), "NaN"},
        {kv_d(INFINITY), "inf"},
        {kv_d(-INFINITY), "-inf"},
        {kv_s("a b"), "a b"},
        {kv_arr({kv_i(1), kv_d(2.5), kv_s("a")}), "1 2.5 a"},
        {kv_arr({kv_nums({1, 2}), kv_i(3)}), "1 2 3"},
        {kv_arr({kv_null(), kv_i(1)}), "1"},
        {kv_arr({kv_obj({}), kv_blob({std::byte{1}})}), ""},
        {kv_arr({}), ""},
        {kv_null(), std::nullopt},
        {kv_blob({std::byte{1}}), std::nullopt},
        {kv_obj({{"a", kv_i(1)}}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(kv3_entity_text(test::held(c.v)), c.text) << (c.text ? *c.text : "none");
}

TEST(Source2Entities, KeysLowercasedLaterDuplicatesReplace) {
    const IrEntity e = kv3_object_to_entity(test::held(kv_obj({
        {"ClassName", kv_s("info_target")},
        {"origin", kv_s("1 2 3")},
        {"ORIGIN", kv_s("4 5 6")},
        {"Skin", kv_i(2)},
        {"skin", kv_null()},  // no text: the earlier value stays
        {"model", kv_blob({std::byte{1}})},
        {"ÄBC", kv_b(true)},  // only A to Z change
    })));
    EXPECT_EQ(e.keys, (std::map<std::string, std::string, std::less<>>{
                          {"classname", "info_target"}, {"origin", "4 5 6"}, {"skin", "2"}, {"Äbc", "1"}}));
    EXPECT_TRUE(e.repeated.empty());
    EXPECT_TRUE(kv3_object_to_entity(test::held(kv_arr({kv_i(1)}))).keys.empty());
}

TEST(Source2Entities, LumpFormsChildrenAndOrder) {
    ResourceFolder f;
    f.put_tree("maps/m/entities/default_ents.vents_c",
               lump(
                   {
                       kv3_entity({{"targetname", kv_s("a")}}),
                       // keyValues3Data wins over m_keyValuesData, whatever its kind.
                       kv_obj({{"keyValues3Data", kv_obj({{"targetname", kv_s("b")}})},
                               {"m_keyValuesData", kv_blob(write_kv3(kv_obj({{"targetname", kv_s("not b")}})))}}),
                       kv_obj({{"keyValues3Data", kv_i(7)}, {"m_keyValuesData", kv_blob(write_kv3(kv_obj({{"x", kv_i(1)}})))}}),
                       blob_entity(kv_obj({{"values", kv_obj({{"targetname", kv_s("c")}})}, {"other", kv_i(1)}})),
                       blob_entity(kv_obj({{"targetname", kv_s("d")}})),
                       kv_obj({{"m_keyValuesData", kv_blob({std::byte{1}, std::byte{2}, std::byte{3}})}}),  // broken: skipped
                       kv_obj({{"m_keyValuesData", kv_blob({})}}),
                       kv_obj({{"m_keyValuesData", kv_s("targetname x")}}),
                       kv3_entity({{"targetname", kv_null()}, {"model", kv_blob({std::byte{1}})}}),  // no keys
                       kv_s("not an object"),
                       kv_obj({}),
                       kv3_entity({{"targetname", kv_s("e")}}),
                   },
                   {kv_s("maps\\m\\entities\\child_1.vents"), kv_i(3), kv_s("maps/m/entities/child_2.vents")}));
    f.put_tree("maps/m/entities/child_1.vents_c",
               lump({kv3_entity({{"targetname", kv_s("c1")}})}, {kv_s("maps/m/entities/grandchild.vents")}));
    f.put_tree("maps/m/entities/grandchild.vents_c", lump({kv3_entity({{"targetname", kv_s("g")}})}));
    f.put_tree("maps/m/entities/child_2.vents_c", lump({kv3_entity({{"targetname", kv_s("c2")}})}));
    f.put_tree("maps/m/entities/sibling.vents_c", lump({kv3_entity({{"targetname", kv_s("s")}})}));
    const Source2Vfs vfs = f.vfs();

    std::vector<IrEntity> list{ent({{"targetname", "before"}})};
    q3test::LogCapture log;
    ASSERT_TRUE(read_source2_entity_lumps(vfs, "maps/m/entities/default_ents.vents", list));
    ASSERT_TRUE(read_source2_entity_lumps(vfs, "maps/m/entities/sibling.vents", list));
    // The keyValues3Data Int is its own keys object, which has no keys, and
    // its m_keyValuesData is not looked at: no entity.
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"before", "a", "b", "c", "d", "e", "c1", "g", "c2", "s"}));
    EXPECT_EQ(list[3].keys.size(), 1u);  // a document's "values" only
    EXPECT_TRUE(log.lines.empty());
}

TEST(Source2Entities, MissingBrokenAndCyclicLumps) {
    ResourceFolder f;
    f.put_tree("maps/m/self.vents_c", lump({kv3_entity({{"targetname", kv_s("self")}})}, {kv_s("MAPS/M/SELF.vents")}));
    f.put_tree("maps/m/a.vents_c", lump({kv3_entity({{"targetname", kv_s("a")}})}, {kv_s("maps/m/b.vents"), kv_s("maps/m/after.vents")}));
    f.put_tree("maps/m/b.vents_c", lump({kv3_entity({{"targetname", kv_s("b")}})}, {kv_s("maps/m/a.vents")}));
    f.put_tree("maps/m/after.vents_c", lump({kv3_entity({{"targetname", kv_s("after")}})}));
    f.put_tree("maps/m/parent.vents_c",
               lump({kv3_entity({{"targetname", kv_s("p")}})},
                    {kv_s("maps/m/ok.vents"), kv_s("maps/m/broken.vents"), kv_s("maps/m/never.vents")}));
    f.put_tree("maps/m/ok.vents_c", lump({kv3_entity({{"targetname", kv_s("ok")}})}));
    f.put_tree("maps/m/never.vents_c", lump({kv3_entity({{"targetname", kv_s("never")}})}));
    f.put("maps/m/broken.vents_c", write_resource({{"DATA", sourcetest::bytes_of("garbage")}}));
    f.put("maps/m/nodata.vents_c", write_resource({}));
    f.put("maps/m/short.vents_c", sourcetest::bytes_of("abc"));
    const Source2Vfs vfs = f.vfs();
    for (const auto& [name, error] : {std::pair{"maps/m/nodata.vents", "maps/m/nodata.vents: no DATA block"},
                                      std::pair{"maps/m/short.vents", "maps/m/short.vents: maps/m/short.vents_c: "}}) {
        std::vector<IrEntity> list;
        auto r = read_source2_entity_lumps(vfs, name, list);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().to_string().starts_with(error)) << r.error().to_string();
    }
    {
        q3test::LogCapture log;
        std::vector<IrEntity> list;
        ASSERT_TRUE(read_source2_entity_lumps(vfs, "maps/m/missing.vents", list));
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(log.lines,
                  (std::vector<std::string>{"zemt_bake::source2::entities maps/m/missing.vents: missing entity lump"}));
    }
    {
        q3test::LogCapture log;
        std::vector<IrEntity> list;
        ASSERT_TRUE(read_source2_entity_lumps(vfs, "maps/m/self.vents", list));
        EXPECT_EQ(names_of(list), (std::vector<std::string>{"self"}));
        EXPECT_EQ(log.lines, (std::vector<std::string>{"zemt_bake::source2::entities maps/m/self.vents: child lump "
                                                       "MAPS/M/SELF.vents is already being read"}));
    }
    {
        q3test::LogCapture log;
        std::vector<IrEntity> list;
        ASSERT_TRUE(read_source2_entity_lumps(vfs, "maps/m/a.vents", list));
        EXPECT_EQ(names_of(list), (std::vector<std::string>{"a", "b", "after"}));
        EXPECT_EQ(log.lines.size(), 1u);
    }
    {
        std::vector<IrEntity> list;
        auto r = read_source2_entity_lumps(vfs, "maps/m/parent.vents", list);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().to_string().starts_with("maps/m/broken.vents: DATA block: ")) << r.error().to_string();
        EXPECT_EQ(names_of(list), (std::vector<std::string>{"p", "ok"}));
    }
}

TEST(Source2Entities, LongChainsAreReadWithoutRecursion) {
    ResourceFolder f;
    constexpr int kChain = 3000;
    for (int i = 0; i < kChain; ++i) {
        const std::string next = i + 1 < kChain ? "maps/m/l" + std::to_string(i + 1) + ".vents" : "maps/m/l0.vents";
        f.put_tree("maps/m/l" + std::to_string(i) + ".vents_c",
                   lump({kv3_entity({{"targetname", kv_s(std::to_string(i))}})}, {kv_s(next)}));
    }
    q3test::LogCapture log;
    std::vector<IrEntity> list;
    ASSERT_TRUE(read_source2_entity_lumps(f.vfs(), "maps/m/l0.vents", list));
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kChain));
    EXPECT_EQ(list.back().keys.at("targetname"), std::to_string(kChain - 1));
    EXPECT_EQ(log.lines.size(), 1u);  // the last names the first
}

TEST(Source2Entities, LumpsNamingOneAnotherManyTimesEndAtTheReadCap) {
    // d0 names d1 300 times and d1 names d2 300 times: 90,000 reads of d2
    // without a cap, each a legitimate child of a lump not being read.
    ResourceFolder f;
    for (int i = 0; i < 3; ++i) {
        Kv3TreeArray children;
        if (i < 2) children.assign(300, kv_s("maps/m/d" + std::to_string(i + 1) + ".vents"));
        f.put_tree("maps/m/d" + std::to_string(i) + ".vents_c",
                   kv_obj({{"m_entityKeyValues", kv_arr({kv3_entity({{"targetname", kv_s("d")}})})},
                           {"m_childLumps", Kv3Tree(std::move(children))}}));
    }
    std::vector<IrEntity> list;
    auto r = read_source2_entity_lumps(f.vfs(), "maps/m/d0.vents", list);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "maps/m/d0.vents: more than 65536 entity lumps to read");
    EXPECT_EQ(list.size(), 65536u);
}

TEST(Source2Entities, EnvSkyChoiceAndColours) {
    const IrEntity off = ent({{"classname", "env_sky"}, {"skyname", "off"}, {"startdisabled", " 1 "}});
    const IrEntity on = ent({{"classname", "env_sky"}, {"skyname", "on"}, {"startdisabled", "0"}});
    const IrEntity unnamed = ent({{"classname", "env_sky"}, {"skyname", ""}});
    const IrEntity other_case = ent({{"classname", "ENV_SKY"}, {"skyname", "caps"}});
    const IrEntity off2 = ent({{"classname", "env_sky"}, {"SkyName", "off2"}, {"startdisabled", "1"}});
    const auto chosen = [](const std::vector<IrEntity>& list) -> const IrEntity* { return find_env_sky(list); };
    {
        std::vector<IrEntity> l{unnamed, off, on};
        EXPECT_EQ(chosen(l), &l[2]);
    }
    {
        std::vector<IrEntity> l{unnamed, other_case, off, off2};
        EXPECT_EQ(chosen(l), &l[2]);
    }
    {
        std::vector<IrEntity> l{unnamed, other_case};
        EXPECT_EQ(chosen(l), nullptr);
    }

    struct Colour {
        const char* text;
        std::optional<std::array<float, 3>> want;
    };
    const float k = 0.003921568859368563f;
    const Colour colours[] = {
        {"255 128 0", std::array<float, 3>{255 * k, 128 * k, 0}},
        {"1 0.5 0", std::array<float, 3>{1, 0.5f, 0}},
        {"0.5 0.5 2", std::array<float, 3>{0.5f * k, 0.5f * k, 2 * k}},
        {"10 20", std::nullopt},
        {"x 1 1 1", std::array<float, 3>{1, 1, 1}},
        {"1 1 1 200", std::array<float, 3>{1, 1, 1}},
    };
    for (const Colour& c : colours) EXPECT_EQ(entity_colour(ent({{"rendercolor", c.text}}), "RenderColor"), c.want) << c.text;
    EXPECT_FLOAT_EQ((*entity_colour(ent({{"c", "255 128 0"}}), "c"))[1], 0.5019608f);
    EXPECT_EQ(entity_colour(ent({}), "c"), std::nullopt);
}

}  // namespace
}  // namespace zemt::bake::source2
