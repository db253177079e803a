// Prop models loaded from a game folder (material slots by folder search,
// the .phy moved onto bones and tested against the hull box), the vertex
// colour of a lit point, one placed copy of a model (rotation, skins, parts,
// colours, hulls from pieces, sampled vertices or the hull box), and the
// steps the entity placers share.

#include <gtest/gtest.h>

#include <cmath>

#include "zemt-bake/source/props.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/source_prop_fixtures.hpp"

namespace {

namespace src = zemt::bake::source;
using proptest::PropGame;
using zemt::bake::Vec3f;

void expect_near3(const Vec3f& a, const Vec3f& b, float tol = 1e-4f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << i;
}

// A loaded model of one mesh with the given positions and a drawn slot 0.
src::SourcePropModel plain_model(std::vector<Vec3f> positions) {
    src::SourcePropModel m;
    src::SourceMesh mesh;
    mesh.normals.assign(positions.size(), Vec3f{0, 0, 1});
    mesh.uvs.assign(positions.size(), zemt::bake::Vec2f{0.25f, 0.75f});
    for (std::uint32_t i = 0; i + 2 < positions.size(); i += 3) mesh.indices.insert(mesh.indices.end(), {i, i + 1, i + 2});
    mesh.positions = std::move(positions);
    m.model.meshes.push_back(std::move(mesh));
    m.model.textures = {"a"};
    m.material_slots = {src::PropMaterialSlot{7, 4}};
    return m;
}

TEST(PropModelLoad, MissingFilesAndBrokenModelsAreUnresolved) {
    PropGame g;
    EXPECT_FALSE(g.load("models/props/none.mdl"));
    auto broken = mdltest::box_model();
    broken.mdl_bytes[3] = std::byte{'Q'};
    g.model("props/broken", broken);
    EXPECT_FALSE(g.load("models/props/broken.mdl"));
    EXPECT_EQ(g.report.unresolved_models,
              (std::vector<std::string>{"models/props/none.mdl", "models/props/broken.mdl (mdl: mdl id IDSQ is not IDST)"}));

    // The cache keeps a failure: a second ask neither loads nor lists again.
    src::PropModelCache cache(g.vfs, g.mats, g.textures, std::nullopt, g.report);
    EXPECT_EQ(cache.get_or_load("models/props/none.mdl"), nullptr);
    EXPECT_EQ(cache.get_or_load("models/props/none.mdl"), nullptr);
    EXPECT_EQ(g.report.unresolved_models.size(), 3u);
    EXPECT_EQ(cache.loaded(), 0u);
}

TEST(PropModelLoad, MaterialSlotsBySearchFolder) {
    PropGame g;
    g.vmt("models/shared/box01", "VertexLitGeneric { $basetexture x $surfaceprop wood }");
    g.vmt("models/props/lid", "VertexLitGeneric { $basetexture y }");
    g.vmt("tools/nodraw", "LightmappedGeneric { %compilenodraw 1 }");
    g.vmt("models/props/hidden", "LightmappedGeneric { %compilenodraw 1 }");
    auto f = mdltest::box_model();
    f.mdl.textures = {"box01", "lid", "missing", "hidden"};
    f.mdl.dirs = {"models\\props\\", "materials\\models\\shared\\"};
    f.write();
    g.model("props/box", f);
    const auto m = g.load("models/props/box.mdl");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->material_slots.size(), 4u);
    // box01 is found in the second folder, its leading "materials/" removed.
    ASSERT_TRUE(m->material_slots[0]);
    EXPECT_EQ(m->material_slots[0]->collider_flags, 4u);
    EXPECT_TRUE(g.mats.by_name.contains("models/shared/box01"));
    EXPECT_TRUE(g.mats.by_name.contains("models/props/lid"));
    // Found nowhere: converted from the first folder's path.
    EXPECT_TRUE(m->material_slots[2]);
    EXPECT_TRUE(g.mats.by_name.contains("models/props/missing"));
    EXPECT_FALSE(g.mats.by_name.contains("models/shared/missing"));
    // Found and not drawn: no slot.
    EXPECT_FALSE(m->material_slots[3]);
    EXPECT_TRUE(m->collision.empty());
    EXPECT_FALSE(m->surface_prop || m->mass);

    // Without folders the texture name alone is the path ("/tools/nodraw" cleaned).
    auto bare = mdltest::box_model();
    bare.mdl.textures = {"tools\\nodraw"};
    bare.mdl.dirs = {};
    bare.write();
    g.model("bare", bare);
    const auto b = g.load("models/bare.mdl");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->material_slots.at(0));
}

TEST(PropModelLoad, PhyPiecesOnBonesAndTheFitCheck) {
    PropGame g;
    q3test::LogCapture log;
    // Two solids named after the model's bones; the second bone's pose
    // moves its piece 100 units up. The cube ledges are 1 m across (39.37 units).
    auto rig = mdltest::box_model();
    rig.mdl.hull_min = {-100, -100, -100};
    rig.mdl.hull_max = {100, 100, 200};
    rig.mdl.bones.resize(2);
    rig.mdl.bones[0].name = "root";
    rig.mdl.bones[1].name = "lid";
    rig.mdl.bones[1].parent = 0;
    rig.mdl.bones[1].pos = {0, 0, 100};
    rig.write();
    mdltest::PhySpec phy;
    phy.solids.resize(2);
    phy.solids[0].root.ledge = mdltest::cube_ledge();
    phy.solids[1].root.ledge = mdltest::cube_ledge();
    phy.text = "solid { \"index\" \"0\" \"name\" \"root\" \"mass\" \"5\" \"surfaceprop\" \"Metal\" }"
               "solid { \"index\" \"1\" \"name\" \"lid\" \"mass\" \"5\" }";
    g.model("rig", rig);
    g.file("models/rig.phy", mdltest::write_phy(phy));
    const auto m = g.load("models/rig.mdl");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->collision.size(), 2u);
    const float u = src::phy_metres_to_units() * 0.5f;
    expect_near3(m->collision[0][0], {-u, -u, u});
    ASSERT_FALSE(m->model.bones.empty());
    // The lid bone's pose: its piece moved 100 up.
    float lo1 = 1e9f, lo0 = 1e9f;
    for (const auto& p : m->collision[1]) lo1 = std::min(lo1, p[2]);
    for (const auto& p : m->collision[0]) lo0 = std::min(lo0, p[2]);
    EXPECT_NEAR(lo1 - lo0, 100.0f, 1e-3f);
    EXPECT_EQ(m->surface_prop, "metal");
    EXPECT_EQ(m->mass, 10.0f);
    EXPECT_TRUE(log.lines.empty());

    // One solid stays where it is even when named after a bone.
    phy.solids.resize(1);
    phy.text = "solid { \"index\" \"0\" \"name\" \"lid\" }";
    g.model("single", rig);
    g.file("models/single.phy", mdltest::write_phy(phy));
    const auto one = g.load("models/single.mdl");
    ASSERT_TRUE(one);
    expect_near3(one->collision.at(0)[0], {-u, -u, u});

    // The margin is half the hull diagonal plus 16: a box from (0,0,0) to
    // (3,4,0) has diagonal 5, so points may reach 18.5 beyond it.
    struct Case {
        float centre;
        bool kept;
    };
    const float w = src::phy_metres_to_units() * 0.1f;  // half a 0.2 m cube
    for (const Case c : {Case{3 + 18.49f - w, true}, Case{3 + 18.6f - w, false}}) {
        auto small = mdltest::box_model();
        small.mdl.hull_min = {0, 0, 0};
        small.mdl.hull_max = {3, 4, 0};
        small.write();
        mdltest::PhySpec p;
        p.solids.resize(1);
        p.solids[0].root.ledge = mdltest::cube_ledge(0.1f, {c.centre / src::phy_metres_to_units(), 0, 0});
        p.text = "solid { \"index\" \"0\" \"mass\" \"3\" \"surfaceprop\" \"wood\" }";
        g.model("fit", small);
        g.file("models/fit.phy", mdltest::write_phy(p));
        log.lines.clear();
        const auto fit = g.load("models/fit.mdl");
        ASSERT_TRUE(fit);
        EXPECT_EQ(fit->collision.empty(), !c.kept) << c.centre;
        EXPECT_EQ(fit->surface_prop, "wood");
        EXPECT_EQ(fit->mass, 3.0f);
        EXPECT_EQ(log.lines.size(), c.kept ? 0u : 1u);
        if (!c.kept) {
            EXPECT_TRUE(log.lines[0].starts_with("zemt_bake::source::props models/props/box.mdl: phy hull ["))
                << log.lines[0];
            EXPECT_TRUE(log.lines[0].ends_with("does not fit the model hull [0, 0, 0]..[3, 4, 0], ignoring it"));
        }
    }

    // An unreadable .phy: a warning, and the model without collision.
    g.model("badphy", rig);
    g.file("models/badphy.phy", sourcetest::bytes_of("0123456789abcdef"));
    log.lines.clear();
    const auto bad = g.load("models/badphy.mdl");
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->collision.empty());
    EXPECT_FALSE(bad->mass);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].starts_with("zemt_bake::source::props models/props/box.mdl: phy: ")) << log.lines[0];
}

TEST(PropColour, AmbientCubeSunAndBytes) {
    src::PointLighting none;
    EXPECT_EQ(src::point_lighting_colour(none, {0, 0, 1}), 0xFF000000u);
    src::PointLighting up;
    up.ambient = src::AmbientColours{};
    (*up.ambient)[4] = {1, 1, 1};
    EXPECT_EQ(src::point_lighting_colour(up, {0, 0, 1}), 0xFFFFFFFFu);
    (*up.ambient)[4] = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(src::point_lighting_colour(up, {0, 0, 1}), 0xFFBCBCBCu);  // 187.5 rounds up to 188
    // -0 counts as the positive face; a tilted normal mixes by squares.
    src::PointLighting cube;
    cube.ambient = src::AmbientColours{};
    (*cube.ambient)[0] = {1, 0, 0};
    (*cube.ambient)[1] = {0, 1, 0};
    (*cube.ambient)[5] = {0, 0, 1};
    EXPECT_EQ(src::point_lighting_colour(cube, {-0.0f, 0, -1}), 0xFFFF0000u);
    EXPECT_EQ(src::point_lighting_colour(cube, {-1, 0, 0}), 0xFF00FF00u);
    // The sun adds by the dot product with its direction as stored.
    src::PointLighting sun;
    sun.sun = src::SunLight{{0, 0, 2}, {0.25f, 0, 0}};
    EXPECT_EQ(src::point_lighting_colour(sun, {0, 0, 1}), 0xFF0000BCu);
    EXPECT_EQ(src::point_lighting_colour(sun, {0, 0, -1}), 0xFF000000u);
    // A NaN channel becomes 0, not undefined behaviour.
    sun.sun->colour = {std::nanf(""), 1, 0};
    EXPECT_EQ(src::point_lighting_colour(sun, {0, 0, 1}), 0xFF00FF00u);
    EXPECT_EQ(src::prop_srgb_byte(std::nanf("")), 0);
}

TEST(PropPlace, RotationAndHullPoints) {
    struct Case {
        Vec3f angles, in, out;
    };
    for (const Case& c : {Case{{0, 90, 0}, {1, 0, 0}, {0, 1, 0}}, Case{{90, 0, 0}, {1, 0, 0}, {0, 0, -1}},
                          Case{{0, 0, 90}, {0, 1, 0}, {0, 0, 1}}, Case{{0, 0, 0}, {1, 2, 3}, {1, 2, 3}}})
        expect_near3(src::rotate_point(src::prop_rotation(c.angles), c.in), c.out);

    std::vector<std::vector<Vec3f>> lists = {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {3, 0, 0}, {4, 0, 0}},
                                             {{5, 0, 0}, {6, 0, 0}}};
    const auto r = src::prop_rotation({0, 0, 0});
    const auto every_third = src::placed_hull_points(lists, r, {10, 0, 0}, 2);
    EXPECT_EQ(every_third, (std::vector<Vec3f>{{10, 0, 0}, {13, 0, 0}, {16, 0, 0}}));
    EXPECT_EQ(src::placed_hull_points(lists, r, {0, 0, 0}, 0).size(), 7u);
    // Columns times the point, then the position.
    const auto turned = src::placed_hull_points(lists, src::prop_rotation({0, 90, 0}), {0, 0, 5}, 10);
    ASSERT_EQ(turned.size(), 1u);
    expect_near3(turned[0], {0, 0, 5});
}

TEST(PropPlace, PartsSkinsColoursAndHulls) {
    const src::PointLighting unlit;
    // No meshes, no pieces: the hull box, moved by the position.
    src::SourcePropModel empty;
    empty.model.hull_min = {1, 2, 3};
    empty.model.hull_max = {4, 5, 6};
    auto p = src::place_source_prop(empty, {100, 200, 300}, {0, 0, 0}, true, 0, unlit);
    EXPECT_TRUE(p.parts.empty());
    ASSERT_EQ(p.hulls.size(), 1u);
    EXPECT_EQ(p.hulls[0].points[0], (Vec3f{101, 202, 303}));
    EXPECT_EQ(p.hulls[0].points[6], (Vec3f{104, 205, 306}));
    EXPECT_EQ(p.hulls[0].faces, (std::vector<std::vector<std::uint32_t>>{
                                    {0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}));
    EXPECT_EQ(p.hulls[0].kind, zemt::ColliderKind::Prop);
    EXPECT_EQ(p.hulls[0].flags, 0u);
    EXPECT_FALSE(p.hulls[0].source || p.hulls[0].material);
    EXPECT_TRUE(src::place_source_prop(empty, {0, 0, 0}, {0, 0, 0}, false, 0, unlit).hulls.empty());

    // Skins: family 1 maps material 0 to slot 1; an index past the families takes the first.
    src::SourcePropModel two = plain_model({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    two.model.skin_families = {{0}, {1}};
    two.material_slots = {src::PropMaterialSlot{10, 2}, src::PropMaterialSlot{11, 4}};
    EXPECT_EQ(src::place_source_prop(two, {}, {}, false, 1, unlit).parts.at(0).material.material, 11u);
    EXPECT_EQ(src::place_source_prop(two, {}, {}, false, 5, unlit).parts.at(0).material.material, 10u);
    two.material_slots[1].reset();
    EXPECT_TRUE(src::place_source_prop(two, {}, {}, false, 1, unlit).parts.empty());

    // Vertices: moved, normals turned and normalised, uvs copied, the
    // unlit grey, or the lit colour of the turned normal.
    src::SourcePropModel tri = plain_model({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    tri.model.meshes[0].normals = {{0, 0, 2}, {0, 0, 0}, {1, 0, 0}};
    const auto placed = src::place_source_prop(tri, {10, 20, 30}, {0, 90, 0}, false, 0, unlit);
    ASSERT_EQ(placed.parts.size(), 1u);
    const auto& v = placed.parts[0].vertices;
    ASSERT_EQ(v.size(), 3u);
    expect_near3(v[0].position, {10, 21, 30});
    expect_near3(v[0].normal, {0, 0, 1});
    EXPECT_EQ(v[1].normal, (Vec3f{0, 0, 0}));
    expect_near3(v[2].normal, {0, 1, 0});
    EXPECT_EQ(v[0].uv, (zemt::bake::Vec2f{0.25f, 0.75f}));
    EXPECT_EQ(v[0].color, (std::array<std::uint8_t, 4>{186, 186, 186, 255}));
    EXPECT_FALSE(v[0].tangent);
    EXPECT_EQ(v[0].alpha_cut, 0);
    EXPECT_EQ(placed.parts[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    src::PointLighting lit;
    lit.ambient = src::AmbientColours{};
    (*lit.ambient)[4] = {1, 1, 1};
    EXPECT_EQ(src::place_source_prop(tri, {}, {}, false, 0, lit).parts[0].vertices[0].color,
              (std::array<std::uint8_t, 4>{255, 255, 255, 255}));

    // Solid: a hull per collision piece with the first part's flags.
    src::SourcePropModel boxed = plain_model({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    boxed.collision = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    const auto solid = src::place_source_prop(boxed, {5, 0, 0}, {}, true, 0, unlit);
    ASSERT_EQ(solid.hulls.size(), 1u);  // the flat piece has too few faces
    EXPECT_EQ(solid.hulls[0].flags, 4u);
    EXPECT_EQ(solid.hulls[0].points[1], (Vec3f{6, 0, 0}));
}

TEST(PropPlace, SampledVerticesForAModelWithoutPieces) {
    // 1000 vertices on a sphere-ish spread: every 8th, 125 points, one hull.
    std::vector<Vec3f> points;
    for (int i = 0; i < 1000; ++i) {
        const float a = static_cast<float>(i) * 0.7f, b = static_cast<float>(i) * 0.31f;
        points.push_back({10 * std::cos(a) * std::cos(b), 10 * std::sin(a) * std::cos(b), 10 * std::sin(b)});
    }
    src::SourcePropModel m = plain_model(points);
    m.material_slots = {std::nullopt};  // no part, yet the vertices are sampled
    const auto p = src::place_source_prop(m, {0, 0, 0}, {0, 0, 0}, true, 0, {});
    EXPECT_TRUE(p.parts.empty());
    ASSERT_EQ(p.hulls.size(), 1u);
    EXPECT_EQ(p.hulls[0].points.size(), 125u);
    EXPECT_EQ(p.hulls[0].points[1], points[8]);
    EXPECT_EQ(p.hulls[0].flags, 0u);
    EXPECT_GE(p.hulls[0].faces.size(), 4u);
}

TEST(PropSteps, KeysRoomsSkinsAndSources) {
    using proptest::prop_entity;
    struct KeyCase {
        const char* model;
        std::optional<std::string> key;
    };
    for (const KeyCase& c : {KeyCase{"  Models/Props/Barrel01.MDL ", "models/props/barrel01.mdl"},
                             KeyCase{"models/props/barrel01.mdx", std::nullopt}, KeyCase{"", std::nullopt},
                             KeyCase{"   ", std::nullopt}, KeyCase{".mdl", ".mdl"}})
        EXPECT_EQ(src::prop_model_key(prop_entity({{"model", c.model}})), c.key) << c.model;
    EXPECT_FALSE(src::prop_model_key(prop_entity({{"classname", "prop_dynamic"}})));

    src::SkyboxRoom room;
    room.mins = {0, 0, 0};
    room.maxs = {10, 10, 10};
    EXPECT_TRUE(src::inside_skybox_room(&room, {10, 0, 5}));
    EXPECT_FALSE(src::inside_skybox_room(&room, {10.01f, 0, 5}));
    EXPECT_FALSE(src::inside_skybox_room(&room, {std::nanf(""), 0, 5}));
    EXPECT_FALSE(src::inside_skybox_room(nullptr, {5, 5, 5}));

    struct SkinCase {
        const char* text;
        std::uint64_t skin;
    };
    for (const SkinCase& c : {SkinCase{"2.7", 2}, SkinCase{"-3", 0}, SkinCase{"red", 0}, SkinCase{"nan", 0},
                              SkinCase{"-0", 0}, SkinCase{"1e39", UINT64_MAX}, SkinCase{" 4 ", 4}})
        EXPECT_EQ(src::prop_skin(prop_entity({{"skin", c.text}})), c.skin) << c.text;
    EXPECT_EQ(src::prop_skin(prop_entity({})), 0u);

    zemt::bake::IrSymbols symbols;
    EXPECT_EQ(src::record_prop_source(symbols, 4, "models/a.mdl"), 0);
    EXPECT_EQ(src::record_prop_source(symbols, 9, "models/a.mdl"), 1);
    EXPECT_EQ(symbols.strings, std::vector<std::string>{"models/a.mdl"});
    zemt::symbols::SymbolSource want;
    want.kind = zemt::symbols::SourceKind::Prop;
    want.model = 0;
    want.index = 9;
    want.entity = 9;
    want.name = 0;
    EXPECT_EQ(symbols.sources[1], want);

    // Filing pads the source lists of what came before.
    zemt::bake::IrModel group;
    group.faces.resize(2);
    src::PlacedProp placed = src::place_source_prop(plain_model({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), {}, {}, true, 0, {});
    src::file_prop_parts(group, std::move(placed), 1);
    EXPECT_EQ(group.face_sources, (std::vector<std::int32_t>{-1, -1, 1}));
    EXPECT_EQ(group.faces[2].lightmap_mode, zemt::bake::kLightmapFullbright);
    EXPECT_EQ(group.faces[2].material, 7u);
    EXPECT_EQ(group.hull_sources, std::vector<std::int32_t>{1});
}

TEST(PropSteps, LightingAtTheOriginAndTheSunFrom32Up) {
    const std::optional<src::SunLight> overhead = src::SunLight{{0, 0, 1}, {1, 1, 1}};
    // The first point tested is 48 above the origin: a slab from 10 to 40 does not hide the sun.
    EXPECT_TRUE(src::prop_lighting(proptest::slab_map(10, 40), {0, 0, 0}, overhead).sun);
    EXPECT_FALSE(src::prop_lighting(proptest::slab_map(40, 100), {0, 0, 0}, overhead).sun);
    EXPECT_FALSE(src::prop_lighting(proptest::slab_map(10, 40), {0, 0, 0}, std::nullopt).sun);
    // In the slab's solid the cube is taken 16 higher only when that is lit:
    // the origin at 5 is lit below the slab; at 35 the point 51 is open but unlit.
    const auto below = src::prop_lighting(proptest::slab_map(10, 40), {0, 0, 5}, std::nullopt);
    EXPECT_TRUE(below.ambient);
    EXPECT_FALSE(src::prop_lighting(proptest::slab_map(10, 40), {0, 0, 35}, std::nullopt).ambient);
    // Solid at the origin and lit 16 above: that leaf's cube.
    src::Vbsp lit_above = proptest::slab_map(10, 40);
    lit_above.leaf_ambient_index = {{1, 0}, {0, 0}, {0, 0}};
    EXPECT_TRUE(src::prop_lighting(lit_above, {0, 0, 30}, std::nullopt).ambient);
    EXPECT_FALSE(src::prop_lighting(lit_above, {0, 0, 20}, std::nullopt).ambient);
    // A broken tree gives up: the sun counts as seen.
    src::Vbsp broken = proptest::slab_map(10, 40);
    broken.nodes[1].children[0] = 7;
    EXPECT_TRUE(src::prop_lighting(broken, {0, 0, 0}, std::optional<src::SunLight>{src::SunLight{{0, 0, 1}, {1, 1, 1}}}).sun);
}

}  // namespace
