// The scene builder's world objects: entities in walk order, capture and
// flag sites with their team spawns, dropped pickups and sounds, layers
// without geometry, progress; placed models with their transforms, the
// colliders of collision meshes and primitives, and the missing classes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zemt-bake/tests/swbf2_scene_fixture.hpp"

namespace {

namespace sw = zemt::bake::swbf2;
using namespace swbf2test;
using zemt::bake::Vec3f;

ObjectSpec at(std::string class_name, std::string name, std::array<float, 3> p,
              std::vector<std::pair<std::uint32_t, std::string>> properties = {}) {
    return {.class_name = std::move(class_name), .name = std::move(name),
            .xfrm = {1, 0, 0, 0, 1, 0, 0, 0, 1, p[0], p[1], p[2]}, .properties = std::move(properties)};
}

TEST(Swbf2Objects, CommandPostsAndFlagsBecomeSitesWithTeamSpawns) {
    const float turn = 0.7071068f;
    std::vector<PathNodeSpec> five;
    for (int i = 0; i < 5; ++i) five.push_back({{float(i), 0, 2}, {{turn, 0, -turn, 0}}});
    const Buf file = ucfb_file({
        world_chunk({.name = "w",
                     .objects = {at("com_bldg_controlzone", "cp1", {1, 2, 3},
                                    {{name_hash("Label"), "Alpha"}, {name_hash("Team"), " 2 "},
                                     {name_hash("SpawnPath"), "Spawn_A"}}),
                                 at("com_item_flag", "flag1", {0, 0, 0}, {{name_hash("Label"), ""}}),
                                 at("com_bldg_controlzone", "cp2", {0, 0, 0}, {{name_hash("SpawnPath"), "nowhere"}})}}),
        path_chunk("early", {{"spawn_a", {{{9, 9, 9}, std::nullopt}}}}),
        path_chunk("late", {{"Spawn_A", five}}),
    });
    const SceneRun run = build_map(file);
    ASSERT_TRUE(run.built) << run.error->to_string();
    const auto& sites = run.scene().sites;
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].name, "Alpha");
    EXPECT_EQ(sites[0].kind, zemt::SiteKind::Capture);
    EXPECT_EQ(sites[0].lo, (zemt::Vec3{16, 48, -112}));
    EXPECT_EQ(sites[0].hi, (zemt::Vec3{48, 80, -80}));
    EXPECT_EQ(sites[0].team, "2");
    EXPECT_FALSE(sites[0].gametypes || sites[0].variants || sites[0].variants_not);
    EXPECT_EQ(sites[1].name, "flag1") << "an empty label gives the object's name";
    EXPECT_EQ(sites[1].kind, zemt::SiteKind::Flag);
    EXPECT_FALSE(sites[1].team);
    EXPECT_EQ(sites[2].name, "cp2");

    const auto& spawns = run.scene().spawns;
    ASSERT_EQ(spawns.size(), 5u) << "the later path chunk's nodes; a path no chunk names gives none";
    for (int i = 0; i < 5; ++i) {
        // Stored at (i, 0, 2): the path node holds (i, 0, -2), the level frame (32 i, 0, 64).
        EXPECT_EQ(spawns[std::size_t(i)].pos, (zemt::Vec3{32.0f * float(i), 0, 64})) << i;
        EXPECT_NEAR(spawns[std::size_t(i)].yaw, -90.0f, 1e-4f);
        EXPECT_EQ(spawns[std::size_t(i)].team, "2");
        EXPECT_EQ(spawns[std::size_t(i)].kind, zemt::SpawnKind::Team);
    }
    EXPECT_EQ(run.stats.site_boxes, 3u);
    EXPECT_EQ(run.stats.spawn_points, 5u);
    EXPECT_EQ(run.stats.entities_kept, 3u);

    EXPECT_NEAR(sw::swbf2_node_heading({{0, turn, 0, turn}, {}}), -90.0f, 1e-4f);
    EXPECT_EQ(sw::swbf2_node_heading({}), 0.0f);
}

TEST(Swbf2Objects, TeamTextIsAPositiveNumberWrittenPlainly) {
    const struct {
        std::optional<std::string> stored;
        std::optional<std::string> team;
    } cases[] = {
        {" 2 ", "2"}, {"\u00a02\t", "2"}, {"+7", "7"}, {"007", "7"}, {"4294967295", "4294967295"},
        {"0", std::nullopt}, {"-1", std::nullopt}, {"+", std::nullopt}, {"two", std::nullopt},
        {"4294967296", std::nullopt}, {"1 2", std::nullopt}, {"", std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        sw::WorldObject o;
        if (c.stored) o.properties = {{name_hash("Team"), *c.stored}, {name_hash("Team"), "5"}};
        EXPECT_EQ(sw::swbf2_team_text(o), c.team) << c.stored.value_or("(none)");
    }
}

TEST(Swbf2Objects, EveryObjectIsAnEntityInWalkOrder) {
    std::vector<ObjectSpec> many;
    for (int i = 0; i < 300; ++i) many.push_back(at("plain", "p" + std::to_string(i), {0, 0, 0}));
    const Buf file = ucfb_file({
        world_chunk({.name = "w1",
                     .objects = {at("com_item_x_recharge", "pickup", {0, 0, 0}), at("Com_Snd_Amb", "sound", {0, 0, 0}),
                                 at("Plain", "plain", {0, 0, 0}), {.kind = "regn", .class_name = "r", .name = "region"},
                                 {.kind = "BARR", .class_name = "b", .name = "barrier"},
                                 {.kind = "Hint", .class_name = "h", .name = "hint"}}}),
        world_chunk({.name = "abc_Sound",
                     .objects = {at("com_bldg_controlzone", "cp", {0, 0, 0}), at("hut", "quiet", {0, 0, 0})}}),
        world_chunk({.name = "w3", .objects = many}),
    });
    const SceneRun run = build_map(file);
    ASSERT_TRUE(run.built);
    std::vector<std::string> names;
    for (const zemt::bake::IrEntity& e : run.scene().entities) names.push_back(e.keys.at("targetname"));
    ASSERT_EQ(names.size(), 8u + 300u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 8),
              (std::vector<std::string>{"pickup", "sound", "plain", "region", "barrier", "hint", "cp", "quiet"}));
    EXPECT_EQ(run.stats.dropped_entities,
              (std::map<std::string, std::uint64_t>{{"com_item_x_recharge", 1}, {"com_snd_amb", 1}}));
    EXPECT_EQ(run.scene().sites.size(), 1u) << "a sound layer's command post still makes its site";
    EXPECT_TRUE(run.has_note("0 placements of 1 classes across 3 world layers; 0 solids"))
        << "the sound layer's classes are not counted";
    EXPECT_EQ(run.stats.unresolved_models, std::vector<std::string>{"plain: no model of that name in this map's files"});
    // 305 instances counted over all worlds: a report before the 128th and the 256th.
    EXPECT_EQ(run.progress.of("instances"), (std::vector<float>{0.0f, 128.0f / 305.0f, 256.0f / 305.0f, 1.0f}));
}

// A model of one triangle, its vertices at (1, 2, 3), (4, 5, 6), (7, 8, 9).
Buf triangle_model(std::string_view name, std::uint32_t material_flags, std::uint32_t vertex_flags = 2 | 32 | 128 | 512) {
    const std::vector<VertexSpec> v{{{1, 2, 3}, {0, 1, 0}, {10, 20, 30, 40}, {0.5f, 0.25f}},
                                    {{4, 5, 6}, {1, 0, 0}, {10, 20, 30, 40}, {1, 0}},
                                    {{7, 8, 9}, {0, 0, 1}, {10, 20, 30, 40}, {0, 1}}};
    return model_chunk(name, {{.flags = vertex_flags, .vertices = v, .strip = {0, 1, 2},
                               .material = MaterialSpec{.flags = material_flags}, .textures = {{0, "skin"}}}});
}

TEST(Swbf2Objects, ObjectsOfAClassShareItsModel) {
    ObjectSpec turned = at("Com_X_Hut", "a", {10, 20, 30});
    turned.xfrm = {1, 4, 7, 2, 5, 8, 3, 6, 9, 10, 20, 30};  // rows (1, 2, 3), (4, 5, 6), (7, 8, 9)
    const Buf file = ucfb_file({
        world_chunk({.name = "w", .objects = {turned, at("com_x_hut", "b", {0, 0, 0}), at("shed", "c", {0, 0, 0}),
                                              at("broken", "d", {0, 0, 0}), at("broken", "e", {0, 0, 0})}}),
        triangle_model("com_x_hut", 512), triangle_model("Shed", 0),
        model_chunk("broken", {{.flags = 4096, .vertices = {{}, {}, {}}, .strip = {0, 1, 2}}}),
    });
    const SceneRun run = build_map(file, [](zemt::bake::Options& o) { o.swbf2_scale = 2; });
    ASSERT_TRUE(run.built);
    const zemt::bake::IrScene& s = run.scene();
    ASSERT_EQ(s.prop_models.size(), 2u);
    ASSERT_EQ(s.props.size(), 3u);
    EXPECT_EQ(s.props[0].model, 0u);
    EXPECT_EQ(s.props[1].model, 0u);
    EXPECT_EQ(s.props[2].model, 1u);
    EXPECT_EQ(s.props[0].position, (Vec3f{20, 60, 40}));
    EXPECT_EQ(s.props[0].rotation, (std::array<Vec3f, 3>{Vec3f{1, 3, 2}, Vec3f{7, 9, 8}, Vec3f{4, 6, 5}}));
    EXPECT_EQ(s.props[0].scale, 1.0f);
    EXPECT_EQ(s.props[0].entity, -1);
    EXPECT_EQ(s.props[0].kind, 0u);
    EXPECT_EQ(s.props[1].rotation, (zemt::bake::IrProp{}.rotation));

    const zemt::bake::IrPropModel& hut = s.prop_models[0];
    EXPECT_EQ(hut.name, "com_x_hut");
    ASSERT_EQ(hut.surfaces.size(), 1u);
    const auto& hv = hut.surfaces[0].vertices;
    ASSERT_EQ(hv.size(), 3u);
    EXPECT_EQ(hv[0].position, (Vec3f{2, 6, 4}));
    EXPECT_EQ(hv[0].normal, (Vec3f{0, 0, 1}));
    EXPECT_EQ(hv[0].uv, (zemt::bake::Vec2f{0.5f, 0.25f}));
    EXPECT_EQ(hv[0].color, (std::array<std::uint8_t, 4>{30, 20, 10, 40})) << "a vertex-lit material keeps the colours";
    EXPECT_FALSE(hv[0].tangent);
    EXPECT_EQ(s.prop_models[1].surfaces[0].vertices[0].color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(s.materials.at(hut.surfaces[0].material).name, "swbf2/skin");
    EXPECT_EQ(run.stats.props, 3u);
    EXPECT_EQ(run.stats.prop_models, 2u);
    EXPECT_EQ(run.stats.unresolved_models,
              (std::vector<std::string>{"broken: broken: no segment with a readable vertex buffer",
                                        "broken: no model of that name in this map's files"}))
        << "a model that failed to read is listed twice, once";
    EXPECT_TRUE(run.has_note("3 placements of 3 classes across 1 world layers; 0 solids"));
    // Bounds of the prop positions alone (the props' models do not count).
    EXPECT_EQ(run.geometry().bounds, (std::array<float, 6>{0, 0, 0, 20, 60, 40}));
    // One source a placed object, kind prop, even without a collider.
    ASSERT_EQ(s.symbols.sources.size(), 3u);
    EXPECT_EQ(s.symbols.sources[2].kind, zemt::symbols::SourceKind::Prop);
    EXPECT_EQ(s.symbols.sources[2].index, 2u);
    EXPECT_EQ(s.symbols.sources[2].material, zemt::symbols::kNone);
}

TEST(Swbf2Objects, PlacedPointsTurnThroughTheTransposeIntoTheGeometryFrame) {
    sw::WorldObject o;
    o.rotation = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    const struct {
        std::array<float, 3> position, point;
        Vec3f placed;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {1, 3, 2}},
        {{0, 0, 0}, {0, 1, 0}, {4, 6, 5}},
        {{0, 0, 0}, {0, 0, 1}, {7, 9, 8}},
        {{10, 20, 30}, {0, 0, 0}, {10, 30, 20}},
    };
    for (const auto& c : cases) {
        o.position = c.position;
        EXPECT_EQ(sw::swbf2_placed_point(o, c.point, 1), c.placed);
    }
    EXPECT_EQ(sw::swbf2_placed_point(o, {0, 0, 0}, 32), (Vec3f{320, 960, 640}));
}

// A closed unit box as a collision mesh: 8 corners, six four-sided polygons.
Buf box_collision(std::string_view name, std::uint8_t mask) {
    std::vector<std::array<float, 3>> corners;
    for (int i = 0; i < 8; ++i) corners.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    const Buf tree = node("TREE", {leaf_chunk({0, 2, 3, 1}), leaf_chunk({4, 5, 7, 6}), leaf_chunk({0, 1, 5, 4}),
                                   leaf_chunk({2, 6, 7, 3}), leaf_chunk({0, 4, 6, 2}), leaf_chunk({1, 3, 7, 5})});
    return collision_chunk(name, 8, corners, tree, mask);
}

TEST(Swbf2Objects, CollisionMeshesAndPrimitivesBecomeColliders) {
    const struct {
        std::uint8_t mask;
        bool colliders;
        std::uint32_t flags;
    } masks[] = {{0x10, true, 128}, {0x01, true, 0}, {0x11, true, 0}, {0x02, false, 0}};
    for (const auto& m : masks) {
        const Buf file = ucfb_file({world_chunk({.name = "w", .objects = {at("crate", "c", {5, 0, 0})}}),
                                    triangle_model("crate", 0), box_collision("crate", m.mask)});
        const SceneRun run = build_map(file, [](zemt::bake::Options& o) { o.swbf2_scale = 1; });
        ASSERT_TRUE(run.built);
        const auto& hulls = run.geometry().mesh_hulls;
        EXPECT_EQ(!hulls.empty(), m.colliders) << int(m.mask);
        for (const zemt::bake::IrMeshHull& h : hulls) {
            EXPECT_EQ(h.flags, m.flags) << int(m.mask);
            EXPECT_EQ(h.kind, zemt::ColliderKind::Mesh);
            EXPECT_FALSE(h.material);
        }
        EXPECT_EQ(run.geometry().hull_sources, std::vector<std::int32_t>(hulls.size(), 0));
        EXPECT_TRUE(run.has_note(fmt::format("1 placements of 1 classes across 1 world layers; {} solids", hulls.size())));
    }

    // A box primitive is one hull of its 8 corners and 6 faces; a flat one
    // and one whose mask has neither bit 0 nor bit 4 make none.
    const Buf prims = primitives_chunk("crate", {{.name = "box", .shape = 4, .dims = {1, 2, 3}},
                                                 {.name = "flat", .shape = 4, .dims = {1, 1, 0}},
                                                 {.name = "ghost", .shape = 4, .dims = {1, 1, 1}, .mask = 0x02},
                                                 {.name = "soft", .shape = 4, .dims = {1, 1, 1}, .mask = 0x10}});
    const Buf file = ucfb_file({world_chunk({.name = "w", .objects = {at("crate", "c", {0, 0, 10})}}),
                                triangle_model("crate", 0), box_collision("crate", 0x01), prims});
    const SceneRun run = build_map(file, [](zemt::bake::Options& o) { o.swbf2_scale = 1; });
    ASSERT_TRUE(run.built);
    const auto& hulls = run.geometry().mesh_hulls;
    ASSERT_GE(hulls.size(), 3u);
    const zemt::bake::IrMeshHull& box = hulls[hulls.size() - 2];
    EXPECT_EQ(box.kind, zemt::ColliderKind::Prop);
    EXPECT_EQ(box.flags, 0u);
    EXPECT_EQ(box.points.size(), 8u);
    EXPECT_EQ(box.faces.size(), 6u);
    EXPECT_EQ(box.points[0], (Vec3f{-1, 7, -2})) << "corner (-1, -2, -3) placed at (0, 0, 10)";
    const zemt::bake::IrMeshHull& soft = hulls.back();
    EXPECT_EQ(soft.kind, zemt::ColliderKind::Prop);
    EXPECT_EQ(soft.flags, 128u);
    for (std::size_t i = 0; i + 2 < hulls.size(); ++i) EXPECT_EQ(hulls[i].kind, zemt::ColliderKind::Mesh);
    EXPECT_TRUE(run.has_note(fmt::format("1 placements of 1 classes across 1 world layers; {} solids", hulls.size())));
}

TEST(Swbf2Objects, AtMostFortyMissingClassesAreListedInByteOrder) {
    std::vector<ObjectSpec> objects;
    for (int i = 44; i >= 0; --i) objects.push_back(at(fmt::format("Class_{:02}", i), "o", {0, 0, 0}));
    objects.push_back(at("class_07", "again", {0, 0, 0}));
    const SceneRun run = build_map(ucfb_file({world_chunk({.name = "w", .objects = objects})}));
    ASSERT_TRUE(run.built);
    const auto& lines = run.stats.unresolved_models;
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_EQ(lines.front(), "class_00: no model of that name in this map's files");
    EXPECT_EQ(lines.back(), "class_39: no model of that name in this map's files");
    EXPECT_TRUE(run.has_note("0 placements of 45 classes across 1 world layers; 0 solids"));
}

TEST(Swbf2Objects, CollisionPastTheMapsBudgetIsLeftOut) {
    // A class whose collision mesh alone names more than 2^23 triangles: 33,200
    // polygons of 255 corners (253 triangles each) over four points.
    std::vector<std::uint16_t> corners(255);
    for (std::size_t i = 0; i < corners.size(); ++i) corners[i] = std::uint16_t(i % 4);
    const Buf leaf = leaf_chunk(corners);
    Buf leaves;
    for (int i = 0; i < 33200; ++i) put(leaves, leaf);
    const Buf huge = collision_chunk("heavy", 4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, chunk("TREE", leaves), 0x01);
    const Buf file = ucfb_file({world_chunk({.name = "w", .objects = {at("heavy", "a", {0, 0, 0}), at("crate", "b", {0, 0, 0})}}),
                                triangle_model("heavy", 0), triangle_model("crate", 0), box_collision("crate", 0x01)});
    Buf root(file.begin() + 8, file.end());
    put(root, huge);
    const SceneRun run = build_map(ucfb_file(root));
    ASSERT_TRUE(run.built);
    EXPECT_EQ(run.scene().props.size(), 2u) << "both are placed";
    EXPECT_TRUE(run.has_note("1 placements were left without colliders: the map's collision would pass 8388608 triangles"));
    EXPECT_FALSE(run.geometry().mesh_hulls.empty()) << "the crate keeps its colliders";
    for (std::int32_t source : run.geometry().hull_sources) EXPECT_EQ(source, 1);
}

}  // namespace
