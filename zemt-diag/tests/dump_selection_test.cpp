// The selection scope: items as given (repeats and indices past their
// tables), the detail block of each kind, neighbours and their caps, the
// mentioned materials, the two problem blocks; and the details it is built
// from: shape, symbol, floor and run lines, the long prop line, the stand
// probe and the neighbour query.

#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "zemt-diag/tests/dump_fixture.hpp"

namespace zemt::diag {
namespace {

using namespace dumptest;

// The selection body: from the first item heading (or the materials table,
// or the problems) to the end.
std::vector<std::string> selection_lines(const Prepared& p, std::vector<ElementRef> items) {
    const auto lines = lines_of(p.dump(DumpSelection{std::move(items)}));
    auto it = std::find(lines.begin(), lines.end(), "## Legend");
    it = std::find(it, lines.end(), "");
    return std::vector<std::string>(it + 1, lines.end());
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(DumpSelectionScope, EmptyAndRepeatedSelections) {
    const Prepared empty = prepare(Level{});
    EXPECT_EQ(selection_lines(empty, {}),
              (std::vector<std::string>{"## Problems in selection: 0 findings (0 ERROR, 0 WARN, 0 INFO)", "",
                                        "## Problems on neighbours: 0 findings (0 ERROR, 0 WARN, 0 INFO)", ""}));
    Level l;
    l.sim.triggers = {Trigger{0, Push{{0, 10, 0}}, {0, 0, 0}, {8, 8, 8}, {}, {}, {}}};
    const Prepared p = prepare(l);
    const std::vector<std::string> block = {"G0  Push velocity 0,10,0  aabb 0..8 0..8 0..8  ok", "   problems: none", ""};
    std::vector<std::string> want = {"## Selection 1: G0"};
    want.insert(want.end(), block.begin(), block.end());
    want.push_back("## Selection 2: G0");
    want.insert(want.end(), block.begin(), block.end());
    want.push_back("## Selection 3: X7");
    want.push_back("X7  (no such section)");
    want.push_back("   problems: none");
    want.push_back("");
    want.push_back("## Problems in selection: 0 findings (0 ERROR, 0 WARN, 0 INFO)");
    want.push_back("");
    want.push_back("## Problems on neighbours: 0 findings (0 ERROR, 0 WARN, 0 INFO)");
    want.push_back("");
    EXPECT_EQ(selection_lines(p, {trigger_ref(0), trigger_ref(0), section_ref(7)}), want);
}

TEST(DumpSelectionScope, MaterialsAndTheirSurfaces) {
    Level l;
    l.geometry.materials = {material("lonely"), material("busy")};
    for (int i = 0; i < 30; ++i) add_quads(l, {floor_quad(1000.0f * i, 0, 1000.0f * i + 8, 8, 0)}, 1);
    Prepared p = prepare(l);
    const auto lines = selection_lines(p, {material_ref(0), material_ref(1), material_ref(5)});
    const auto first = std::find(lines.begin(), lines.end(), "## Selection 1: M0");
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(first[1], "M0  0  0  T0  -  -  opaque sort3  -  -  -  -  lonely  ok");
    EXPECT_EQ(first[2], "   batches: 0");
    EXPECT_EQ(first[3], "   problems: none");
    EXPECT_EQ(first[4], "");
    const auto second = std::find(lines.begin(), lines.end(), "## Selection 2: M1");
    ASSERT_NE(second, lines.end());
    EXPECT_EQ(second[2], "   batches: 30");
    EXPECT_EQ(second[3].rfind("   S0  M1 busy  ", 0), 0u);
    EXPECT_EQ(second[26].rfind("   S23  M1 busy  ", 0), 0u);
    EXPECT_EQ(second[27], "  ... and 6 more batches");
    EXPECT_EQ(second[28], "   problems: none");
    const auto third = std::find(lines.begin(), lines.end(), "## Selection 3: M5");
    ASSERT_NE(third, lines.end());
    EXPECT_EQ(third[1], "M5  (no such material)");
    EXPECT_EQ(third[2], "   batches: 0");
    // The index past the table counts in the caption and gets no row.
    const auto table = std::find(lines.begin(), lines.end(), "## Materials (3 mentioned)");
    ASSERT_NE(table, lines.end());
    EXPECT_EQ(table[2].rfind("M0 ", 0), 0u);
    EXPECT_EQ(table[3].rfind("M1 ", 0), 0u);
    EXPECT_EQ(table[4], "");
}

TEST(DumpSelectionScope, OwnedPiecesNeighboursAndTheirProblems) {
    Level l;
    l.geometry.materials = {material("owned"), material("near"), material("far")};
    Breakable br;
    br.kind = BreakableKind::Wood;
    br.lo = {0, 0, 0};
    br.hi = {8, 8, 8};
    l.sim.breakables.push_back(br);
    for (int i = 0; i < 40; ++i) {
        Collider c = box_collider({0, 0, 0}, {8, 8, 8});
        c.breakable = 0;
        l.sim.colliders.push_back(c);
    }
    const std::uint32_t owned = add_quads(l, {floor_quad(0, 0, 8, 8, 4)}, 0);
    l.geometry.batches[owned].breakable = 0;
    // 30 neighbour surfaces: 24 listed, of material 1; the last 6 of material 2.
    for (int i = 0; i < 30; ++i) add_quads(l, {floor_quad(1, 1, 2, 2, 5.0f + 0.01f * i)}, i < 24 ? 1 : 2);
    Collider lone = box_collider({5000, 0, 0}, {5008, 8, 8});
    l.sim.colliders.push_back(lone);  // C40: nothing around it
    Prepared p = prepare(l);
    auto add = [&](std::string_view id, ElementRef e, Severity s = Severity::Warn) {
        p.findings.findings.push_back(Finding(id, s, element_tag(e)).with_element(e));
    };
    for (int i = 0; i < 20; ++i) add("surface.no_lightmap", surface_ref(1 + static_cast<std::uint32_t>(i)));
    add("surface.no_lightmap", surface_ref(30));  // a neighbour past the cap
    p.findings.findings.push_back(
        Finding("breakable.no_batch", Severity::Error, "both").with_element(breakable_ref(0)).with_element(surface_ref(2)));
    p.findings.dropped["surface.no_lightmap"] = 5;
    const auto lines = selection_lines(p, {breakable_ref(0), collider_ref(40)});
    // Every owned piece, uncapped, then the owned surface.
    const auto head = std::find(lines.begin(), lines.end(), "## Selection 1: B0");
    ASSERT_NE(head, lines.end());
    for (int i = 0; i < 40; ++i) EXPECT_EQ(head[2 + i].rfind(fmt::format("   C{}  planes6", i), 0), 0u) << i;
    EXPECT_EQ(head[42].rfind("   S0  M0 owned  ", 0), 0u);
    EXPECT_EQ(head[43], "   problem: breakable.no_batch ERROR \"both\"");
    EXPECT_EQ(head[44], "   neighbours (colliders overlapping +16u): 40");
    EXPECT_EQ(head[69], "  ... and 16 more colliders");
    EXPECT_EQ(head[70], "   neighbours (surfaces with vertices inside +16u): 31");
    EXPECT_EQ(head[95], "  ... and 7 more surfaces");
    // C40 has no neighbour: no neighbour heading.
    const auto lone_head = std::find(lines.begin(), lines.end(), "## Selection 2: C40");
    ASSERT_NE(lone_head, lines.end());
    EXPECT_EQ(lone_head[2], "   planes: +x 5008.0  -x -5000.0  +y 8.0  -y -0.0  +z 8.0  -z -0.0");
    EXPECT_EQ(lone_head[3], "   problems: none");
    EXPECT_EQ(lone_head[4], "");
    // Material 2 (only on surfaces past the cap) is not mentioned.
    EXPECT_TRUE(contains(lines, "## Materials (2 mentioned)"));
    // The finding on both a chosen element and a neighbour is under the
    // selection only; the neighbour past the cap still counts; 21 on
    // neighbours list 12 and the rest in the cap line; the capped part is on
    // both headings.
    const auto in_sel = std::find(lines.begin(), lines.end(),
                                  "## Problems in selection: 1 findings (1 ERROR, 0 WARN, 0 INFO); capped: "
                                  "surface.no_lightmap +5");
    ASSERT_NE(in_sel, lines.end());
    EXPECT_EQ(in_sel[1], "### breakable.no_batch  ERROR  1");
    const auto on_n = std::find(lines.begin(), lines.end(),
                                "## Problems on neighbours: 21 findings (0 ERROR, 21 WARN, 0 INFO); capped: "
                                "surface.no_lightmap +5");
    ASSERT_NE(on_n, lines.end());
    EXPECT_EQ(on_n[1], "### surface.no_lightmap  WARN  21");
    EXPECT_EQ(on_n[13], "  at 0,0,0  S12  S12");
    EXPECT_EQ(on_n[14], "  ... and 9 more findings");
    // The same findings as the selection: all listed.
    const auto chosen = selection_lines(p, {surface_ref(1), surface_ref(2), surface_ref(3), surface_ref(4), surface_ref(5),
                                            surface_ref(6), surface_ref(7), surface_ref(8), surface_ref(9), surface_ref(10),
                                            surface_ref(11), surface_ref(12), surface_ref(13), surface_ref(14),
                                            surface_ref(15), surface_ref(16), surface_ref(17), surface_ref(18),
                                            surface_ref(19), surface_ref(20)});
    EXPECT_TRUE(contains(chosen, "  at 0,0,0  S20  S20"));
    EXPECT_FALSE(contains(chosen, "  ... and 8 more findings"));
}

TEST(DumpSelectionScope, EntitiesAndTheirTargets) {
    Level l;
    l.entities = {
        Entity{"trigger_multiple", {{"target", "door1"}}},
        Entity{"func_door", {{"targetname", "door1"}, {"targetname", "other"}}},
        Entity{"func_door", {{"targetname", "other"}, {"targetname", "door1"}}},  // only its first counts
        Entity{"target_relay", {{"target", "nobody"}}},
        Entity{"target_self", {{"targetname", "me"}, {"target", "me"}}},
        Entity{"worldspawn", {{"message", "hi"}}},
    };
    const Prepared p = prepare(l);
    const auto lines = selection_lines(p, {entity_ref(0), entity_ref(3), entity_ref(4), entity_ref(5), entity_ref(9)});
    const std::vector<std::string> want = {
        "## Selection 1: E0", "E0  trigger_multiple  target=door1", "   target = door1",
        "   target `door1` -> E1 func_door", "   problems: none", "",
        "## Selection 2: E3", "E3  target_relay  target=nobody", "   target = nobody", "   target `nobody` -> nothing",
        "   problems: none", "",
        "## Selection 3: E4", "E4  target_self  targetname=me target=me", "   targetname = me", "   target = me",
        "   target `me` -> E4 target_self", "   problems: none", "",
        "## Selection 4: E5", "E5  worldspawn  message=hi", "   message = hi", "   problems: none", "",
        "## Selection 5: E9", "E9  (no such entity)", "",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
}

TEST(DumpSelectionScope, TeleportsSpawnsAndProps) {
    Level l;
    l.sim.colliders = {box_collider({-64, -16, -64}, {64, 0, 64})};
    l.sim.teleport_dests = {TeleportDest{{0, 0, 0}, 0}};
    Spawn s;
    s.pos = {0, 0, 0};
    l.sim.spawns = {s};
    PropModel model;
    model.name = "models/crate";
    model.lo = {-8, 0, -8};
    model.hi = {8, 16, 8};
    model.meshes = {PropMesh{3, 0, 0}, PropMesh{1, 0, 0}, PropMesh{3, 0, 0}};
    l.props.models.push_back(model);
    Prop prop;
    prop.pos = {0, 0, 0};
    l.props.props.push_back(prop);
    l.geometry.materials = {material("a"), material("b"), material("c"), material("d")};
    const Prepared p = prepare(l);
    const auto lines = selection_lines(p, {teleport_ref(0), teleport_ref(5), spawn_ref(0), prop_ref(0)});
    const auto tele = std::find(lines.begin(), lines.end(), "## Selection 1: P0");
    ASSERT_NE(tele, lines.end());
    EXPECT_EQ(tele[2].rfind("   stand: free  crouch: free  floor ", 0), 0u) << tele[2];
    EXPECT_EQ(tele[3], "   column below: C0 top 0");
    EXPECT_EQ(tele[4], "   problems: none");
    EXPECT_EQ(tele[5], "   neighbours (colliders overlapping +16u): 1");
    const auto missing = std::find(lines.begin(), lines.end(), "## Selection 2: P5");
    ASSERT_NE(missing, lines.end());
    EXPECT_EQ(missing[1], "P5  (no such teleport destination)");
    EXPECT_EQ(missing[2], "   problems: none");  // no stand probe, the problem lines still
    EXPECT_EQ(missing[3], "");
    const auto prop_head = std::find(lines.begin(), lines.end(), "## Selection 4: R0");
    ASSERT_NE(prop_head, lines.end());
    EXPECT_EQ(prop_head[2], "   R0  m0 models/crate  static  at 0,0,0  16x16x16 placed (16x16x16 model)  scale 1.00  "
                            "tilt 0  up 0.00,1.00,0.00  forward 1.00,0.00,0.00  quat 0.000,0.000,0.000,1.000  Fixed Solid  "
                            "tris 0  lods 1  collider -");
    EXPECT_TRUE(contains(lines, "## Materials (2 mentioned)"));  // M3 and M1 of the prop's model
}

TEST(DumpDetails, ColliderShapeLines) {
    Level l;
    Collider c = box_collider({1, 2, 3}, {4, 5, 6});
    std::get<Planes>(c.shape).planes.push_back(Plane{{0.9995f, 0.0004f, 0}, 5});
    std::get<Planes>(c.shape).planes.push_back(Plane{{0.998f, 0.063f, 0}, 5});
    Collider many = box_collider({0, 0, 0}, {1, 1, 1});
    while (std::get<Planes>(many.shape).planes.size() < 33) std::get<Planes>(many.shape).planes.push_back(Plane{{0, 0, -1}, 2.25f});
    Collider hull24;
    Hull h;
    h.points.resize(10);
    h.sizes.assign(24, 3);
    hull24.shape = h;
    Collider hull25 = hull24;
    std::get<Hull>(hull25.shape).sizes.push_back(4);
    Collider empty_mesh;
    empty_mesh.shape = Mesh{};
    Collider mesh;
    mesh.shape = Mesh{{{0, 0, 0}, {10, std::nanf(""), -5}, {2, 3, 4}}, {0, 1, 2, 0}};
    Collider inst;
    inst.shape = Instance{0, {1.4f, 2, 3}, {0, 0, 0.7071f, 0.7071f}, {2, 2, 2}};
    Collider inst_missing;
    inst_missing.shape = Instance{7, {}, {}, {1, 2, 1}};
    l.sim.colliders = {c, many, hull24, hull25, empty_mesh, mesh, inst, inst_missing};
    l.sim.collision_models.push_back(CollisionModel{"models/rock", Mesh{{}, {0, 1, 2, 0, 1, 2}}, {}, {}});
    const Prepared p = prepare(l);
    const auto lines = selection_lines(p, {collider_ref(0), collider_ref(1), collider_ref(2), collider_ref(3),
                                           collider_ref(4), collider_ref(5), collider_ref(6), collider_ref(7)});
    auto shape_of = [&](std::uint32_t i) {
        const auto it = std::find(lines.begin(), lines.end(), fmt::format("## Selection {}: C{}", i + 1, i));
        return it == lines.end() ? std::string("<none>") : it[2];
    };
    EXPECT_EQ(shape_of(0), "   planes: +x 4.0  -x -1.0  +y 5.0  -y -2.0  +z 6.0  -z -3.0  +x 5.0  (1.00,0.06,0.00) 5.0");
    std::string z = "   planes: +x 1.0  -x -0.0  +y 1.0  -y -0.0  +z 1.0  -z -0.0";
    for (int i = 6; i < 32; ++i) z += "  -z 2.2";
    EXPECT_EQ(shape_of(1), z + "  ... and 1 more");
    EXPECT_EQ(shape_of(2), "   hull: 10 points, 24 faces (sizes 3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3)");
    EXPECT_EQ(shape_of(3), "   hull: 10 points, 25 faces (sizes 3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,...)");
    EXPECT_EQ(shape_of(4), "   mesh: 0 triangles, 0 vertices, 0x0x0");
    EXPECT_EQ(shape_of(5), "   mesh: 1 triangles, 3 vertices, 10x3x9");
    EXPECT_EQ(shape_of(6), "   instance: collision model 0 models/rock (2 triangles) at 1,2,3 scale 2.00 rot [0.000 0.000 "
                           "0.707 0.707]");
    EXPECT_EQ(shape_of(7), "   instance: collision model 7 ? (0 triangles) at 0,0,0 scale 1.00,2.00,1.00 rot [0.000 0.000 "
                           "0.000 1.000]");
}

TEST(DumpDetails, SymbolFloorAndRunLines) {
    Level l;
    l.entities = {Entity{"worldspawn", {}}, Entity{"func_wall", {{"model", "*1"}}}};
    l.geometry.materials = {material("floor")};
    add_quads(l, {floor_quad(0, 0, 64, 64, 0), floor_quad(64, 0, 128, 64, 0)}, 0);  // S0: triangles 0..3
    l.geometry.batches.push_back(Batch{0, 3, 5, {}, {}, {}, {}, {}, {}, {}});       // S1: triangle 1 only
    l.sim.colliders = {box_collider({0, -8, 0}, {8, 0, 8}), box_collider({0, -8, 0}, {8, 0, 8}),
                       box_collider({0, -8, 0}, {8, 0, 8})};
    symbols::Symbols sy;
    sy.strings = {"label"};
    symbols::SymbolMaterial m;
    m.name = "textures/base/floor";
    m.baked = 0;
    sy.materials = {m};
    symbols::SymbolSource brush;
    brush.kind = symbols::SourceKind::Brush;
    brush.index = 3;
    brush.entity = 1;
    brush.material = 0;
    brush.surface_flags = 0x200;
    brush.contents_flags = 1;
    symbols::SymbolSource world = brush;
    world.entity = 0;  // the world: no entity line
    world.material = symbols::kNone;
    sy.sources = {brush, world};
    sy.colliders = {{0, 2}, {1, 0}, {7, 0}};
    sy.tri_runs = {{0, 1, 0}, {1, 1, 9}, {2, 1, 1}};  // the second run's source is past the sources
    Prepared p = prepare(l, sy);
    const auto lines = selection_lines(p, {collider_ref(0), collider_ref(1), collider_ref(2), surface_ref(0), surface_ref(1)});
    auto block = [&](const std::string& head) {
        auto it = std::find(lines.begin(), lines.end(), head);
        std::vector<std::string> out;
        if (it == lines.end()) return out;
        for (it += 2; it != lines.end() && it->rfind("   problems", 0) != 0; ++it) out.push_back(*it);
        return out;
    };
    EXPECT_EQ(block("## Selection 1: C0"),
              (std::vector<std::string>{"   planes: +x 8.0  -x -0.0  +y 0.0  -y 8.0  +z 8.0  -z -0.0",
                                        "   sym: brush 3 ent E1  textures/base/floor  part 2  surface_flags 0x200 "
                                        "contents_flags 0x1",
                                        "   sym material: textures/base/floor  baked M0",
                                        "   sym entity: E1 model=*1"}));
    EXPECT_EQ(block("## Selection 2: C1"),
              (std::vector<std::string>{"   planes: +x 8.0  -x -0.0  +y 0.0  -y 8.0  +z 8.0  -z -0.0",
                                        "   sym: brush 3 ent E0  part 0  surface_flags 0x200 contents_flags 0x1"}));
    EXPECT_EQ(block("## Selection 3: C2"),
              (std::vector<std::string>{"   planes: +x 8.0  -x -0.0  +y 0.0  -y 8.0  +z 8.0  -z -0.0"}));
    EXPECT_EQ(block("## Selection 4: S0"),
              (std::vector<std::string>{"   floor tris: 4 upward (area 8192 u^2)",
                                        "   run tris 0..1: brush 3 ent E1  textures/base/floor",
                                        "   run tris 1..2: -", "   run tris 2..3: brush 3 ent E0",
                                        "   sym material: textures/base/floor  baked M0"}));
    // Triangle 1 is S0's too, so S1 has one floor triangle of its own.
    EXPECT_EQ(block("## Selection 5: S1"),
              (std::vector<std::string>{"   floor tris: 1 upward (area 2048 u^2)", "   run tris 1..2: -"}));
    // Without symbols: the shape line and the floor line only.
    p.symbols.reset();
    const auto bare = selection_lines(p, {collider_ref(0), surface_ref(0)});
    EXPECT_EQ(bare[2], "   planes: +x 8.0  -x -0.0  +y 0.0  -y 8.0  +z 8.0  -z -0.0");
    EXPECT_EQ(bare[3], "   problems: none");
}

TEST(DumpDetails, StandProbe) {
    Level l;
    l.sim.colliders = {box_collider({-64, -500.125f, -64}, {64, -496.125f, 64})};  // the floor a quarter down
    Prepared p = prepare(l);
    {
        Scratch s(p);
        write_stand_probe(s.w(), {0, 0, 0});
        // The floor's top is 496 below: no column line.
        EXPECT_EQ(s.text(), "   stand: free  crouch: free  floor 500.0u below (C0)  ceiling 512+u\n");
    }
    {
        const Prepared held1 = prepare(Level{});
        Scratch s(held1);
        write_stand_probe(s.w(), {0, 0, 0});
        EXPECT_EQ(s.text(), "   stand: free  crouch: free  floor 2000.0u below  ceiling 512+u\n");
    }
    // A ceiling 48 above the start blocks standing (56 tall) but not crouching (40).
    Level low;
    low.sim.colliders = {box_collider({-64, 52, -64}, {64, 60, 64})};
    {
        const Prepared held2 = prepare(low);
        Scratch s(held2);
        write_stand_probe(s.w(), {0, 0, 0});
        EXPECT_EQ(lines_of(s.text())[0].substr(0, 35), "   stand: BLOCKED  crouch: free  fl");
    }
    // A crouch box wider than the standing one: the other way round.
    Level side;
    side.sim.colliders = {box_collider({17, 0, -64}, {30, 100, 64})};
    Prepared wide = prepare(side);
    wide.facts.crouch_half = {20, 20, 20};
    {
        Scratch s(wide);
        write_stand_probe(s.w(), {0, 0, 0});
        EXPECT_EQ(lines_of(s.text())[0].substr(0, 35), "   stand: free  crouch: BLOCKED  fl");
    }
    // A ceiling: twice the half height plus the part of 512 moved.
    Level roof;
    roof.sim.colliders = {box_collider({-64, 316.125f, -64}, {64, 320, 64})};
    {
        const Prepared held3 = prepare(roof);
        Scratch s(held3);
        write_stand_probe(s.w(), {0, 0, 0});
        EXPECT_NE(s.text().find("  ceiling 312u\n"), std::string::npos) << s.text();
    }
    // The column: tops from 256 below to 72 above, the highest 8 first.
    Level col;
    for (int i = 0; i < 9; ++i) col.sim.colliders.push_back(box_collider({0, -300, 0}, {8, -100.0f + 10 * i, 8}));
    col.sim.colliders.push_back(box_collider({0, -300, 0}, {8, 73, 8}));     // C9: too high
    col.sim.colliders.push_back(box_collider({0, -300, 0}, {8, 72, 8}));     // C10
    col.sim.colliders.push_back(box_collider({0, -300, 0}, {8, -256, 8}));   // C11
    col.sim.colliders.push_back(box_collider({0, -300, 0}, {8, -257, 8}));   // C12: too low
    col.sim.colliders.push_back(box_collider({40, -300, 0}, {48, 0, 8}));    // C13: 32 from the point, still in
    col.sim.colliders.push_back(box_collider({41, -300, 0}, {48, 0, 8}));    // C14: beyond 32
    {
        const Prepared held4 = prepare(col);
        Scratch s(held4);
        write_stand_probe(s.w(), {8, 0, 4});
        EXPECT_EQ(lines_of(s.text()).at(1),
                  "   column below: C10 top 72  C13 top 0  C8 top -20  C7 top -30  C6 top -40  C5 top -50  C4 top -60  C3 "
                  "top -70");
    }
}

TEST(DumpDetails, NeighboursLeaveOutTheElementItself) {
    Level l;
    l.sim.colliders = {box_collider({0, 0, 0}, {8, 8, 8}), box_collider({20, 0, 0}, {28, 8, 8}),
                       box_collider({70, 0, 0}, {71, 1, 1})};
    l.geometry.materials = {material("m")};
    add_quads(l, {floor_quad(0, 0, 8, 8, 0)}, 0);
    add_quads(l, {floor_quad(10, 0, 12, 2, 0)}, 0);
    l.sim.teleport_dests = {TeleportDest{{0, 0, 0}, 0}};
    Spawn s;
    l.sim.spawns = {s};
    const Prepared p = prepare(l);
    Scratch x(p);
    const auto c0 = element_neighbours(x.w(), collider_ref(0));
    EXPECT_EQ(c0.colliders, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(c0.batches, (std::vector<std::uint32_t>{0, 1}));
    const auto s0 = element_neighbours(x.w(), surface_ref(0));
    EXPECT_EQ(s0.colliders, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(s0.batches, (std::vector<std::uint32_t>{1}));
    // A teleport destination looks 64 around itself, a spawn 48.
    EXPECT_EQ(element_neighbours(x.w(), teleport_ref(0)).colliders, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(element_neighbours(x.w(), spawn_ref(0)).colliders, (std::vector<std::uint32_t>{0, 1}));
    Level far = l;
    far.sim.colliders[1] = box_collider({60, 0, 0}, {68, 8, 8});
    const Prepared q = prepare(far);
    Scratch y(q);
    EXPECT_EQ(element_neighbours(y.w(), teleport_ref(0)).colliders, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(element_neighbours(y.w(), spawn_ref(0)).colliders, (std::vector<std::uint32_t>{0}));
    for (ElementRef none : {material_ref(0), texture_ref(0), entity_ref(0), section_ref(0), prop_ref(0), collider_ref(9)}) {
        const auto n = element_neighbours(y.w(), none);
        EXPECT_TRUE(n.colliders.empty() && n.batches.empty()) << element_tag(none);
    }
}

// The one pass over the colliders that finds the neighbours of many items
// gives what the index's query gives for each box: over columns, past the
// column limit, over no column, for wide, inverted, NaN and infinite
// colliders, and with an index of other colliders.
TEST(DumpDetails, NeighbourCollidersInOnePassEqualTheQuery) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> pos(-3000.0f, 3000.0f), size(0.0f, 500.0f);
    std::uniform_int_distribution<int> kind(0, 99);
    DiagLevel d;
    for (int i = 0; i < 4000; ++i) {
        Vec3 lo{pos(rng), pos(rng) / 4, pos(rng)};
        Vec3 hi{lo.x + size(rng), lo.y + size(rng), lo.z + size(rng)};
        const int k = kind(rng);
        if (k < 3) std::swap(lo.x, hi.x);                  // inverted, often over no column
        else if (k < 5) std::swap(lo.z, hi.z);
        else if (k < 6) lo.y = nan;
        else if (k < 7) hi.x = inf;                        // wide
        else if (k < 8) lo.z = -inf;
        else if (k < 10) hi = {lo.x + 65 * 128, hi.y, lo.z + 63 * 128 + 1};  // 65 or 66 x 64 columns
        Collider c = box_collider({0, 0, 0}, {1, 1, 1});
        c.lo = lo;
        c.hi = hi;
        d.colliders.push_back(std::move(c));
    }
    std::vector<Aabb> boxes;
    for (float s : {1.0f, 40.0f, 300.0f, 3000.0f, 9000.0f})
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                const float x = -3500.0f + 1200.0f * static_cast<float>(i), z = -3500.0f + 1200.0f * static_cast<float>(j);
                boxes.push_back(Aabb{{x, -200, z}, {x + s, -200 + s / 3, z + s}});
            }
    boxes.push_back(Aabb{{-inf, -inf, -inf}, {inf, inf, inf}});
    boxes.push_back(Aabb{{0, 0, 0}, {inf, 10, 10}});
    boxes.push_back(Aabb{{nan, 0, 0}, {20, 20, 20}});
    boxes.push_back(Aabb{{500, -800, 500}, {100, 800, 900}});     // inverted over columns: none but the wide
    boxes.push_back(Aabb{{inf, -inf, inf}, {inf, inf, inf}});
    boxes.push_back(Aabb{{-1e12f, -10, 0}, {-1e12f, 10, 1}});     // far outside, one column
    const DiagIndex ix = build_diag_index(view(d), mesh(d));
    DiagLevel half;
    half.colliders.assign(d.colliders.begin(), d.colliders.begin() + 2000);
    const DiagIndex other = build_diag_index(view(half), mesh(half));
    for (const DiagIndex* index : {&ix, &other}) {
        const auto got = colliders_in_boxes(*index, d.colliders, boxes);
        ASSERT_EQ(got.size(), boxes.size());
        std::size_t found = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            std::vector<std::uint32_t> want;
            colliders_in_box(*index, d.colliders, boxes[b].lo, boxes[b].hi, want);
            EXPECT_EQ(got[b], want) << "box " << b;
            found += want.size();
        }
        EXPECT_GT(found, 1000u);
    }
    EXPECT_TRUE(colliders_in_boxes(ix, d.colliders, {}).empty());
}

TEST(DumpDetails, PropDetailLines) {
    Level l;
    PropModel m;
    m.name = "models/barrel";
    m.lo = {-8, 0, -8};
    m.hi = {8, 32, 8};
    m.meshes = {PropMesh{0, 0, 30}, PropMesh{1, 0, 9}, PropMesh{0, 0, 3}};
    m.lods = {PropLod{1, 2, 0}, PropLod{0, 1, 500}};
    PropModel plain = m;
    plain.lods.clear();
    PropModel broken = m;
    broken.lods = {PropLod{2, 5, 0}};  // past the parts: no triangles
    l.props.models = {m, plain, broken};
    Prop side;
    side.model = 0;
    side.pos = {10, 20, 30};
    side.rot = {0.7071068f, 0, 0, 0.7071068f};  // +Y turned onto +Z: on its side (y a hair below 0)
    side.entity = 4;
    side.scale3 = {1, 2, 1};
    Prop upright;
    upright.model = 1;
    Prop lost;
    lost.model = 9;
    Prop zero;
    zero.model = 2;
    zero.rot = {0, 0, 0, 0};
    l.props.props = {side, upright, lost, zero};
    Collider inst;
    inst.shape = Instance{0, side.pos, side.rot, side.scale3};
    l.sim.colliders = {box_collider({0, 0, 0}, {1, 1, 1}), inst};
    const Prepared p = prepare(l);
    EXPECT_EQ(prop_detail_line(p.v(), 0),
              "R0  m0 models/barrel  E4  at 10,20,30  16x16x64 placed (16x32x16 model)  scale 1.00,2.00,1.00  tilt 90  up "
              "0.00,-0.00,1.00  forward 1.00,0.00,0.00  quat 0.707,0.000,0.000,0.707  Fixed Solid  tris 4  lods 2  collider C1");
    EXPECT_EQ(prop_detail_line(p.v(), 1),
              "R1  m1 models/barrel  static  at 0,0,0  16x32x16 placed (16x32x16 model)  scale 1.00  tilt 0  up "
              "0.00,1.00,0.00  forward 1.00,0.00,0.00  quat 0.000,0.000,0.000,1.000  Fixed Solid  tris 14  lods 1  "
              "collider -");
    EXPECT_EQ(prop_detail_line(p.v(), 2),
              "R2  m9 ?  static  at 0,0,0  0x0x0 placed ( model)  scale 1.00  tilt 0  up 0.00,1.00,0.00  forward "
              "1.00,0.00,0.00  quat 0.000,0.000,0.000,1.000  Fixed Solid  tris 0  lods 0  collider -");
    EXPECT_NE(prop_detail_line(p.v(), 3).find("  tris 0  lods 1  collider -"), std::string::npos);
    EXPECT_EQ(prop_detail_line(p.v(), 4), "R4  (no such prop)");
    EXPECT_EQ(prop_materials(l.props, 0), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_TRUE(prop_materials(l.props, 2).empty());
    EXPECT_TRUE(prop_materials(l.props, 7).empty());
}

}  // namespace
}  // namespace zemt::diag
