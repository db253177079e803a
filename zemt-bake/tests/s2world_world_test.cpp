// The world resource and its nodes: the lighting information and its
// fallbacks, entity lump and lightmap names, nodes skipped, missing or
// broken, and the scene objects and aggregates of one node.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/source2/world.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/source2_tree.hpp"

namespace zemt::bake::source2 {
namespace {

using namespace test;

// A world whose root holds the given members and one node with one object.
Source2World load_world_with(std::initializer_list<std::pair<std::string, Kv3Tree>> members) {
    ResourceFolder f;
    Kv3TreeObject root;
    for (const auto& [k, v] : members) root.push_back(Kv3TreeMember{k, v});
    root.push_back({"m_worldNodes", kv_arr({kv_obj({{"m_worldNodePrefix", kv_s("maps/m/node0")}})})});
    f.put_tree("maps/m/world.vwrld_c", Kv3Tree(std::move(root)));
    f.put_tree("maps/m/node0.vwnod_c",
               kv_obj({{"m_sceneObjects", kv_arr({kv_obj({{"m_renderableModel", kv_s("models/a.vmdl")}})})}}));
    auto w = load_source2_world(f.vfs(), "m");
    EXPECT_TRUE(w) << w.error().to_string();
    return w ? *w : Source2World{};
}

TEST(Source2World, LightingInformationAndItsFallbacks) {
    const Kv3Tree baked = kv_obj({
        {"m_vLightmapUvScale", kv_nums({0.5, 0.25})},
        {"m_lightMaps", kv_arr({kv_s("maps\\m\\irradiance.vtex"), kv_i(5), kv_s(""), kv_s("maps/m/dir.vtex")})},
        {"m_nLightmapGameVersionNumber", kv_i(2)},
        {"m_bSHLightmaps", kv_b(true)},
    });
    {
        SCOPED_TRACE("only m_bakedLightingInfo");
        const Source2World w = load_world_with({{"m_bakedLightingInfo", baked}});
        EXPECT_EQ(w.lightmaps, (std::vector<std::string>{"maps/m/irradiance.vtex", "", "maps/m/dir.vtex"}));
        EXPECT_EQ(w.lightmap_uv_scale, (std::array<float, 2>{0.5f, 0.25f}));
        EXPECT_EQ(w.lightmap_game_version, 2u);
        EXPECT_TRUE(w.sh_lightmaps);
    }
    {
        SCOPED_TRACE("m_worldLightingInfo wins even when not an Object");
        const Source2World w = load_world_with({{"m_bakedLightingInfo", baked}, {"m_worldLightingInfo", kv_i(3)}});
        EXPECT_TRUE(w.lightmaps.empty());
        EXPECT_EQ(w.lightmap_uv_scale, (std::array<float, 2>{1.0f, 1.0f}));
        EXPECT_EQ(w.lightmap_game_version, 0u);
        EXPECT_FALSE(w.sh_lightmaps);
    }
    struct Case {
        const char* what;
        Kv3Tree info;
        std::array<float, 2> scale;
        std::uint32_t version;
        bool sh;
    };
    const Case cases[] = {
        {"one number", kv_obj({{"m_vLightmapUvScale", kv_d(0.5)}}), {1, 1}, 0, false},
        {"empty array", kv_obj({{"m_vLightmapUvScale", kv_arr({})}}), {1, 1}, 0, false},
        {"nested", kv_obj({{"m_vLightmapUvScale", kv_arr({kv_nums({0.5}), kv_nums({0.25, 9})})}}), {0.5f, 0.25f}, 0, false},
        {"double version", kv_obj({{"m_nLightmapGameVersionNumber", kv_d(3.9)}}), {1, 1}, 3, false},
        {"bool version", kv_obj({{"m_nLightmapGameVersionNumber", kv_b(true)}}), {1, 1}, 1, false},
        {"string version", kv_obj({{"m_nLightmapGameVersionNumber", kv_s("4")}}), {1, 1}, 0, false},
        {"low 32 bits", kv_obj({{"m_nLightmapGameVersionNumber", kv_i((std::int64_t{1} << 32) + 7)}}), {1, 1}, 7, false},
        {"int switch", kv_obj({{"m_bSHLightmaps", kv_i(2)}}), {1, 1}, 0, true},
        {"string switch", kv_obj({{"m_bSHLightmaps", kv_s("true")}}), {1, 1}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Source2World w = load_world_with({{"m_worldLightingInfo", c.info}});
        EXPECT_EQ(w.lightmap_uv_scale, c.scale);
        EXPECT_EQ(w.lightmap_game_version, c.version);
        EXPECT_EQ(w.sh_lightmaps, c.sh);
    }
    const Source2World lumps =
        load_world_with({{"m_entityLumps", kv_arr({kv_s("maps\\m\\entities\\default_ents.vents"), kv_b(true), kv_s("")})}});
    EXPECT_EQ(lumps.entity_lumps, (std::vector<std::string>{"maps/m/entities/default_ents.vents", ""}));
}

TEST(Source2World, NodesSkippedMissingAndBroken) {
    const Kv3Tree node = kv_obj({{"m_sceneObjects", kv_arr({kv_obj({{"m_renderableModel", kv_s("models\\a.vmdl")}})})}});
    {
        ResourceFolder f;
        f.put_tree("maps/m/world.vwrld_c",
                   kv_obj({{"m_worldNodes", kv_arr({
                                                kv_obj({{"m_worldNodePrefix", kv_s("")}}),
                                                kv_obj({{"m_worldNodePrefix", kv_i(1)}}),
                                                kv_obj({}),
                                                kv_s("maps/m/n1"),
                                                kv_obj({{"m_worldNodePrefix", kv_s("maps/m/gone")}}),
                                                kv_obj({{"m_worldNodePrefix", kv_s("maps\\m\\sub\\n1")}}),
                                            })}}));
        f.put_tree("maps/m/sub/n1.vwnod_c", node);
        q3test::LogCapture log;
        auto w = load_source2_world(f.vfs(), "m");
        ASSERT_TRUE(w) << w.error().to_string();
        ASSERT_EQ(w->nodes.size(), 1u);
        ASSERT_EQ(w->nodes[0].objects.size(), 1u);
        EXPECT_EQ(w->nodes[0].objects[0].model, "models/a.vmdl");
        EXPECT_EQ(log.lines, (std::vector<std::string>{"zemt_bake::source2::world maps/m/gone.vwnod: missing"}));
    }
    struct Case {
        const char* what;
        std::optional<Kv3Tree> world;  // none: no world file
        std::vector<std::pair<std::string, std::vector<std::byte>>> files;
        std::string error;
    };
    const auto bytes = [](std::string_view s) { return sourcetest::bytes_of(s); };
    const auto one_node = [](const char* prefix) {
        return kv_obj({{"m_worldNodes", kv_arr({kv_obj({{"m_worldNodePrefix", kv_s(prefix)}})})}});
    };
    const std::vector<Case> cases = {
        {"no world", std::nullopt, {}, "maps/m/world.vwrld is not in the search path"},
        {"every node missing", one_node("maps/m/gone"), {}, "maps/m/world.vwrld: no world nodes"},
        {"no node list", kv_obj({{"m_entityLumps", kv_arr({})}}), {}, "maps/m/world.vwrld: no world nodes"},
        {"root not an object", kv_arr({}), {}, "maps/m/world.vwrld: no world nodes"},
        {"node not a resource", one_node("maps/m/bad"), {{"maps/m/bad.vwnod_c", bytes("short")}},
         "maps/m/bad.vwnod: maps/m/bad.vwnod_c: "},
        {"node without DATA", one_node("maps/m/bad"), {{"maps/m/bad.vwnod_c", write_resource({})}},
         "maps/m/bad.vwnod: no DATA block"},
        {"node KV3 broken", one_node("maps/m/bad"),
         {{"maps/m/bad.vwnod_c", write_resource({{"DATA", bytes("not kv3 at all")}})}}, "maps/m/bad.vwnod: DATA block: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResourceFolder f;
        if (c.world) f.put_tree("maps/m/world.vwrld_c", *c.world);
        for (const auto& [name, b] : c.files) f.put(name, b);
        q3test::LogCapture log;
        auto w = load_source2_world(f.vfs(), "m");
        ASSERT_FALSE(w);
        EXPECT_TRUE(w.error().to_string().starts_with(c.error)) << w.error().to_string();
    }
    {
        ResourceFolder f;
        f.put("maps/m/world.vwrld_c", write_resource({{"MDAT", bytes("xx")}}));
        auto w = load_source2_world(f.vfs(), "m");
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error().to_string(), "maps/m/world.vwrld: no DATA block");
    }
}

TEST(Source2WorldNode, SceneObjectsOverlayTransformAndTint) {
    const auto object = [](std::initializer_list<std::pair<std::string, Kv3Tree>> extra) {
        Kv3TreeObject o{{"m_renderableModel", kv_s("models/x.vmdl")}};
        for (const auto& [k, v] : extra) o.push_back({k, v});
        return Kv3Tree(std::move(o));
    };
    const auto read_one = [](const Kv3Tree& obj) {
        const WorldNode n = read_world_node_objects(test::held(kv_obj({{"m_sceneObjects", kv_arr({obj})}})));
        EXPECT_EQ(n.objects.size(), 1u);
        return n.objects.empty() ? SceneObject{} : n.objects[0];
    };
    struct Flag {
        Kv3Tree flags;
        bool overlay;
    };
    const Flag flags[] = {
        {kv_i(8192), true}, {kv_i(8193), true}, {kv_i(8191), false}, {kv_u(8192), true}, {kv_d(8192.7), true},
        {kv_s("STATIC OVERLAY DECAL"), true}, {kv_s("overlay"), false}, {kv_b(true), false},
    };
    for (const Flag& f : flags) {
        SCOPED_TRACE(kv3_floats(test::held(f.flags)).empty() ? "string" : std::to_string(kv3_floats(test::held(f.flags))[0]));
        EXPECT_EQ(read_one(object({{"m_nObjectTypeFlags", f.flags}})).overlay, f.overlay);
    }
    EXPECT_FALSE(read_one(object({})).overlay);

    const Matrix3x4 moved{1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};
    struct Xf {
        const char* what;
        Kv3Tree v;
        std::optional<Matrix3x4> want;
    };
    const Xf xfs[] = {
        {"identity", kv_nums({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}), std::nullopt},
        {"within 1e-6", kv_nums({1.0000005, 0, 0, 0, 0, 1, 0, 5e-7, 0, 0, 0.9999995, 0}), std::nullopt},
        {"16 numbers", kv_nums({1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 9, 9, 9, 9}), moved},
        {"nested rows", kv_arr({kv_nums({1, 0, 0, 5}), kv_nums({0, 1, 0, 6}), kv_nums({0, 0, 1, 7})}), moved},
        {"11 numbers", kv_nums({1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1}), std::nullopt},
    };
    for (const Xf& x : xfs) {
        SCOPED_TRACE(x.what);
        EXPECT_EQ(read_one(object({{"m_vTransform", x.v}})).transform, x.want);
    }
    const std::optional<Matrix3x4> nan_xf = read_one(object({{"m_vTransform", kv_nums({NAN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0})}})).transform;
    ASSERT_TRUE(nan_xf);
    EXPECT_TRUE(std::isnan((*nan_xf)[0]));

    struct Tint {
        Kv3Tree v;
        std::array<float, 3> want;
    };
    const Tint tints[] = {
        {kv_nums({255, 128, 0}), {1.0f, 128 * 0.003921569f, 0.0f}},
        {kv_nums({1.0, 1.5, 1.5}), {1.0f, 1.5f, 1.5f}},
        {kv_nums({0.2, 0.2, 2.0}), {0.2f * 0.003921569f, 0.2f * 0.003921569f, 2.0f * 0.003921569f}},
        {kv_nums({0.5}), {1, 1, 1}},
        {kv_nums({0.1, 0.2, 0.3, 200}), {0.1f, 0.2f, 0.3f}},
    };
    for (const Tint& t : tints) EXPECT_EQ(read_one(object({{"m_vTintColor", t.v}})).tint, t.want);
    EXPECT_NEAR(read_one(object({{"m_vTintColor", kv_nums({255, 128, 0})}})).tint[1], 0.502f, 1e-3f);

    // Left out: an empty, a numeric or a missing model, and an element that is not an Object.
    const WorldNode skipped = read_world_node_objects(test::held(kv_obj({{"m_sceneObjects",
                                                                kv_arr({kv_obj({{"m_renderableModel", kv_s("")}}),
                                                                        kv_obj({{"m_renderableModel", kv_i(3)}}),
                                                                        kv_obj({{"m_vTintColor", kv_nums({1, 1, 1})}}),
                                                                        kv_s("models/x.vmdl"), object({})})}})));
    ASSERT_EQ(skipped.objects.size(), 1u);
    EXPECT_EQ(skipped.objects[0], (SceneObject{"models/x.vmdl", std::nullopt, {1, 1, 1}, false}));
}

TEST(Source2WorldNode, AggregatesPairFragmentsThroughTheCounter) {
    const Matrix3x4 a{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
    const Matrix3x4 b{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0};
    const Kv3Tree root = kv_obj({{"m_aggregateSceneObjects",
        kv_arr({
            kv_obj({
                {"m_renderableModel", kv_s("models\\agg.vmdl")},
                {"m_fragmentTransforms", kv_arr({kv_nums({1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3}), kv_nums({1, 2, 3}),
                                                 kv_nums({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0})})},
                {"m_aggregateMeshes", kv_arr({
                    kv_obj({{"m_bHasTransform", kv_b(true)}, {"m_nDrawCallIndex", kv_i(-5)}}),
                    kv_obj({{"m_bHasTransform", kv_b(false)}, {"m_nDrawCallIndex", kv_d(7.9)},
                            {"m_nLODGroupMask", kv_i(6)}, {"m_vTintColor", kv_nums({255, 0, 0})}}),
                    kv_obj({{"m_bHasTransform", kv_i(1)}, {"m_nDrawCallIndex", kv_u(3)}}),
                    kv_obj({{"m_bHasTransform", kv_b(true)}, {"m_nLODGroupMask", kv_s("2")}}),
                    kv_i(4),
                    kv_obj({}),
                })},
            }),
            kv_obj({{"m_renderableModel", kv_s("models/bare.vmdl")}, {"m_aggregateMeshes", kv_s("none")}}),
            kv_obj({{"m_renderableModel", kv_s("")}}),
        })}});
    const WorldNode n = read_world_node_objects(test::held(root));
    ASSERT_EQ(n.aggregates.size(), 2u);
    EXPECT_EQ(n.aggregates[0].model, "models/agg.vmdl");
    const std::vector<AggregateMesh> want = {
        {0, 1, a, {1, 1, 1}},
        {7, 6, std::nullopt, {1, 0, 0}},
        {3, 1, b, {1, 1, 1}},
        {0, 1, std::nullopt, {1, 1, 1}},  // a third transform asked for: past the two usable ones
        {0, 1, std::nullopt, {1, 1, 1}},
        {0, 1, std::nullopt, {1, 1, 1}},
    };
    EXPECT_EQ(n.aggregates[0].meshes, want);
    EXPECT_EQ(n.aggregates[1], (AggregateObject{"models/bare.vmdl", {}}));
    EXPECT_TRUE(n.objects.empty());
}

TEST(Source2World, IntegerReading) {
    const auto as_i64 = [](const Kv3Tree& v) { return kv3_as_i64(&*test::held(v)); };
    EXPECT_EQ(as_i64(kv_d(3.9)), 3);
    EXPECT_EQ(as_i64(kv_d(-3.9)), -3);
    EXPECT_EQ(as_i64(kv_d(NAN)), 0);
    EXPECT_EQ(as_i64(kv_d(1e300)), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(as_i64(kv_d(-1e300)), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(as_i64(kv_b(true)), 1);
    EXPECT_EQ(as_i64(kv_u(~std::uint64_t{0})), -1);
    EXPECT_EQ(as_i64(kv_s("5")), std::nullopt);
    EXPECT_EQ(as_i64(kv_null()), std::nullopt);
}

}  // namespace
}  // namespace zemt::bake::source2
