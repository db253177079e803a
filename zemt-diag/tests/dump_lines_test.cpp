// Element lines of every kind, the collider line's shape, owner, source,
// symbol and art texts, the surface line's owner, lightmap, run and under
// texts, the "no such" lines, and the verdicts that end the lines.

#include <gtest/gtest.h>

#include "zemt-diag/tests/dump_fixture.hpp"

namespace zemt::diag {
namespace {

using namespace dumptest;

TEST(DumpColliderLine, ShapesOwnersSourcesAndSymbols) {
    Level l;
    l.sim.collider_sources = {"", "brush"};
    l.sim.collision_models.push_back(CollisionModel{"models/props/crate", {}, {}, {}});
    Collider box = box_collider({0, 0, 0}, {64, 128, 64});
    Collider inst;
    inst.shape = Instance{0, {}, {}, {1, 1, 1}};
    inst.lo = {-8, 0, -8};
    inst.hi = {8, 16, 8};
    inst.breakable = 1;
    inst.door = 2;  // the breakable wins
    inst.source = 0;  // an empty source string
    Collider stretched = inst;
    stretched.shape = Instance{5, {}, {}, {1, 2, 1}};  // a model past the table
    stretched.breakable.reset();
    stretched.source = 1;
    stretched.material = 3;
    stretched.gametypes = game_type::capture_the_flag | game_type::bomb;
    Collider mesh;
    Mesh m;
    m.vertices.resize(3);
    m.indices = {0, 1, 2, 0, 1, 2, 0};
    mesh.shape = m;
    mesh.source = 7;  // past the sources
    mesh.flags = 0x1FB;
    Collider hull;
    Hull h;
    h.points.resize(8);
    h.sizes.assign(6, 4);
    hull.shape = h;
    l.sim.colliders = {box, inst, stretched, mesh, hull};
    Prepared p = prepare(l);
    Scratch s(p);
    const struct {
        std::uint32_t i;
        const char* line;
    } rows[] = {
        {0, "C0  planes6  64x128x64 at 32,64,32  aabb 0..64 0..128 0..64  flags concrete [0x0]  owner -  src -  sym -  "
            "art 0  ok"},
        {1, "C1  inst 0 crate x1.00  16x16x16 at 0,8,0  aabb -8..8 0..16 -8..8  flags concrete [0x0]  owner B1  src -  "
            "sym -  art 0  ok"},
        {2, "C2  inst 5 ? x1.00,2.00,1.00  16x16x16 at 0,8,0  aabb -8..8 0..16 -8..8  flags concrete [0x0]  owner D2  mat "
            "M3  modes capture the flag, bomb  src brush  sym -  art 0  ok"},
        {3, "C3  mesh t2/v3  0x0x0 at 0,0,0  aabb 0..0 0..0 0..0  flags ladder metal sky nodraw shootthrough water "
            "playerthrough projectilethrough [0x1fb]  owner -  src -  sym -  art 0  ok"},
        {4, "C4  hull f6/p8  0x0x0 at 0,0,0  aabb 0..0 0..0 0..0  flags concrete [0x0]  owner -  src -  sym -  art 0  ok"},
        {5, "C5  (no such collider)"},
    };
    for (const auto& r : rows) EXPECT_EQ(write_collider_line(s.w(), r.i), r.line);
    EXPECT_EQ(element_line(s.w(), collider_ref(1)), rows[1].line);

    symbols::Symbols sy;
    sy.strings = {"a label"};
    symbols::SymbolSource src;
    src.kind = symbols::SourceKind::Brush;
    src.index = 12;
    src.sub = 3;
    src.entity = 0;
    src.name = 0;
    sy.sources.push_back(src);
    sy.colliders = {{0, 4}, {9, 0}};  // collider 1's source is past the sources
    p.symbols = sy;
    Scratch t(p);
    EXPECT_NE(write_collider_line(t.w(), 0).find("  sym brush 12/3 ent E0  a label  part 4  art 0"), std::string::npos);
    EXPECT_NE(write_collider_line(t.w(), 1).find("  sym -  art 0"), std::string::npos);
}

TEST(DumpColliderLine, ArtTexts) {
    Level l;
    for (const char* n : {"textures/a/one", "textures/a/two", "three", "four", "five"}) l.geometry.materials.push_back(material(n));
    // Five batches inside the collider box; the material of each by the row.
    auto level_with = [&](std::vector<std::uint32_t> materials) {
        Level x = l;
        for (std::size_t k = 0; k < materials.size(); ++k)
            add_quads(x, {floor_quad(0, 0, 8, 8, static_cast<float>(k))}, materials[k]);
        x.sim.colliders = {box_collider({0, 0, 0}, {8, 8, 8}), box_collider({-2048, 0, -2048}, {2048, 16, 2048}),
                           box_collider({100, 0, 100}, {200, 8, 200})};
        return x;
    };
    const struct {
        std::vector<std::uint32_t> materials;
        const char* art;
    } rows[] = {
        {{0, 1, 0, 1, 0}, "art 5 (M0 one, M1 two)"},
        {{0, 1, 2, 3, 4}, "art 5 (M0 one, M1 two, M2 three +2)"},
        {{9}, "art 1 (M9 ?)"},
    };
    for (const auto& r : rows) {
        const Prepared p = prepare(level_with(r.materials));
        Scratch s(p);
        const std::string line = write_collider_line(s.w(), 0);
        EXPECT_NE(line.find("  " + std::string(r.art) + "  ok"), std::string::npos) << line;
        // 4096 x 16 x 4096 grown by 16: more vertex cells than a query takes.
        EXPECT_NE(write_collider_line(s.w(), 1).find("  art ?  ok"), std::string::npos);
        EXPECT_NE(write_collider_line(s.w(), 2).find("  art 0  ok"), std::string::npos);
    }
}

TEST(DumpElementLines, EveryKindAndItsMissingLine) {
    Level l;
    Image tex;
    tex.width = 4;
    tex.height = 8;
    tex.encoding = ImageEncoding::Bc7;
    l.textures = {tex, tex};
    for (int i = 0; i < 13; ++i) l.geometry.materials.push_back(material(fmt::format("m{}", i), 1));
    l.geometry.materials[0].kind.sort = 0;
    l.geometry.materials[0].pbr.parms = 1;
    add_quads(l, {floor_quad(0, 0, 64, 64, 0)}, 0, true);
    l.geometry.batches[0].breakable = 0;
    l.geometry.batches[0].door = 1;
    Breakable br;
    br.kind = BreakableKind::Metal;
    br.health = 50;
    br.hi = {1, 2, 3};
    br.door = 1;
    Breakable bare;
    bare.kind = BreakableKind::Flesh;
    l.sim.breakables = {br, bare};
    l.sim.colliders = {box_collider({0, -16, 0}, {64, -12, 64}), box_collider({0, -16, 0}, {64, 0, 64})};
    l.sim.colliders[0].breakable = 0;
    l.sim.colliders[1].door = 0;
    Door swing;
    swing.kind = Swing{{1.4f, 2, 3}, 90.4f, {0, 1, 0}};
    swing.speed = 100.6f;
    swing.wait = 2.25f;
    swing.trigger = DoorTrigger::Use;
    swing.trigger_box = Aabb{{0, 0, 0}, {8, 8, 8}};
    swing.team = "";
    swing.gametypes = game_type::free_for_all;
    Door slide;
    slide.kind = Slide{{0, 0.7071f, 0.7071f}, 64};
    l.sim.doors = {swing, slide};
    l.sim.triggers = {Trigger{0, Teleport{3}, {0, 0, 0}, {64, 64, 64}, {}, {}, {}}};
    l.sim.teleport_dests = {TeleportDest{{1, 2, 3}, 90.5f}};
    Spawn sp;
    sp.pos = {10, 20, 30};
    sp.yaw = 45;
    sp.kind = SpawnKind::UrbanTerror;
    Spawn team = sp;
    team.kind = SpawnKind::Team;
    team.team = "red";
    team.gametypes = game_type::capture_the_flag;
    l.sim.spawns = {sp, team};
    l.entities = {Entity{"info_player_start", {{"origin", "1 2 3"}, {"angle", "90"}}}, Entity{"worldspawn", {}}};
    PunctualLight point;
    point.pos = {1, 2, 3};
    point.color = {1, 0.5f, 0.25f};
    point.intensity = 300;
    point.radius = 512.5f;
    PunctualLight spot = point;
    spot.shape = SpotLight{{0, -1, 0}, 0.9f, 0.8f};
    spot.baked = true;
    l.lighting.punctual_lights = {point, spot};
    PropModel model;
    model.name = "models/mapobjects/crate.md3";
    model.lo = {-8, 0, -8};
    model.hi = {8, 16, 8};
    model.mass = 12.25f;
    model.hulls.resize(2);
    model.meshes = {PropMesh{0, 0, 6}, PropMesh{1, 6, 5}};
    l.props.models.push_back(model);
    Prop prop;
    prop.pos = {100, 0, 100};
    prop.motion = PropMotion::Dynamic;
    prop.solidity = PropSolidity::Debris;
    Prop lost = prop;
    lost.model = 4;
    l.props.props = {prop, lost};
    Prepared p = prepare(l);
    p.level.sections = {SectionSummary{"meta", std::nullopt, 1, 10, 20, SectionState::Stale, std::nullopt}};
    Scratch s(p);
    const struct {
        ElementRef ref;
        const char* line;
    } rows[] = {
        {surface_ref(0), "S0  M0 m0  opaque sort0  parms metalsteps  tris 2  aabb 0..64 0..0 0..64  owner B0  lightmap -  "
                         "run -  under C1 top 0.0 (d 0.0)  ok"},
        {material_ref(12), "M12  0  0  T1  4x8  bc7  opaque sort3  -  -  -  -  m12  ok"},
        {texture_ref(0), "T0  4x8 Bc7  used by -"},
        {texture_ref(1), "T1  4x8 Bc7  used by M0 M1 M2 M3 M4 M5 M6 M7 M8 M9 M10 M11 +1"},
        {breakable_ref(0), "B0  Metal health 50  aabb 0..1 0..2 0..3  rides D1  colliders C0  batches S0  ok"},
        {breakable_ref(1), "B1  Flesh health 0  aabb 0..0 0..0 0..0  colliders -  batches -  ok"},
        {door_ref(0), "D0  Swing hinge 1,2,3 deg 90  speed 101 wait 2.2  Use  aabb 0..0 0..0 0..0  trigger_box 0..8 0..8 "
                      "0..8  team   modes free for all  colliders 1  batches 0  ok"},
        {door_ref(1), "D1  Slide dir 0.00,0.71,0.71 dist 64  speed 0 wait 0.0  Proximity  aabb 0..0 0..0 0..0  "
                      "trigger_box -  team -  modes -  colliders 0  batches 1  ok"},
        {trigger_ref(0), "G0  Teleport to P3  aabb 0..64 0..64 0..64  ok"},
        {teleport_ref(0), "P0  at 1,2,3 yaw 90  ok"},
        {spawn_ref(0), "W0  UrbanTerror team - modes any  at 10,20,30 yaw 45  ok"},
        {spawn_ref(1), "W1  Team team red modes capture the flag  at 10,20,30 yaw 45  ok"},
        {entity_ref(0), "E0  info_player_start  origin=1 2 3 angle=90"},
        {entity_ref(1), "E1  worldspawn  "},
        {light_ref(0), "L0  point  at 1,2,3  rgb 1.00,0.50,0.25  intensity 300.00  radius 512  dynamic"},
        {light_ref(1), "L1  spot dir 0.00,-1.00,0.00  at 1,2,3  rgb 1.00,0.50,0.25  intensity 300.00  radius 512  baked"},
        {section_ref(0), "X0  meta  v-  want 1  packed 10 B  raw 20 B  stale"},
        {prop_ref(0), "R0  crate.md3  16x16x16 at 100,0,100  Dynamic Debris  mass 12.2  hulls 2  tris 3"},
        {prop_ref(1), "R1  ?   at 100,0,100  Dynamic Debris  mass 0.0  hulls 0  tris 0"},
        {collider_ref(9), "C9  (no such collider)"},
        {surface_ref(9), "S9  (no such batch)"},
        {material_ref(13), "M13  (no such material)"},
        {texture_ref(2), "T2  (no such texture)"},
        {breakable_ref(2), "B2  (no such breakable)"},
        {door_ref(2), "D2  (no such door)"},
        {trigger_ref(1), "G1  (no such trigger)"},
        {teleport_ref(1), "P1  (no such teleport destination)"},
        {spawn_ref(2), "W2  (no such spawn)"},
        {entity_ref(2), "E2  (no such entity)"},
        {light_ref(2), "L2  (no such light)"},
        {section_ref(1), "X1  (no such section)"},
        {prop_ref(2), "R2  (no such prop)"},
    };
    for (const auto& r : rows) EXPECT_EQ(element_line(s.w(), r.ref), r.line) << element_tag(r.ref);
    EXPECT_EQ(prop_line(l.props, 0), rows[17].line);
}

TEST(DumpElementLines, SurfaceTexts) {
    Level l;
    l.geometry.materials = {material("floor")};
    add_quads(l, {floor_quad(0, 0, 64, 64, 0)}, 0, true);      // S0 one lightmap texel
    add_quads(l, {floor_quad(200, 0, 264, 64, 100)}, 0, true);  // S1
    l.geometry.vertices.back().lm_uv.x += 0.00001f;              // ... but for one vertex
    l.geometry.batches.push_back(Batch{9, 0, 6, {}, {}, {}, {}, {}, {}, {}});  // S2: a material past the table
    add_quads(l, {{Vec3{400, 0, 0}, Vec3{464, 0, 0}, Vec3{464, 64, 0}, Vec3{400, 64, 0}}}, 0);  // S3 a wall
    l.lightmaps.push_back(Lightmap{});
    // Under S0 (floor at 0): a collider whose top is 13 above, one 12 above,
    // one of the same top later in the list, and a playerthrough one.
    l.sim.colliders = {box_collider({0, -16, 0}, {64, 13, 64}), box_collider({0, -16, 0}, {64, 12, 64}),
                       box_collider({0, -8, 0}, {64, 12, 64}), box_collider({0, -4, 0}, {64, 6, 64}, 0x80),
                       box_collider({200, 0, 0}, {264, 113, 64})};
    Prepared p = prepare(l);
    Scratch s(p);
    EXPECT_EQ(surface_under(p.v(), p.index, 0), "C1 top 12.0 (d -12.0)");
    EXPECT_EQ(surface_under(p.v(), p.index, 1), "NONE");  // C4's top is 13 above
    EXPECT_EQ(surface_under(p.v(), p.index, 3), "-");     // no floor triangle
    EXPECT_EQ(surface_line(s.w(), 0), "S0  M0 floor  opaque sort3  parms -  tris 2  aabb 0..64 0..0 0..64  owner -  "
                                      "lightmap NONE  run -  under C1 top 12.0 (d -12.0)  ok");
    EXPECT_NE(surface_line(s.w(), 1).find("  lightmap yes  "), std::string::npos);
    EXPECT_EQ(surface_line(s.w(), 2).substr(0, 34), "S2  M9 ?    parms   tris 2  aabb 0");
    // The run text comes from the symbols.
    symbols::Symbols sy;
    symbols::SymbolSource face;
    face.kind = symbols::SourceKind::Face;
    face.index = 7;
    sy.sources = {face};
    sy.tri_runs = {{2, 2, 0}};
    p.symbols = sy;
    Scratch t(p);
    EXPECT_NE(surface_line(t.w(), 0).find("  run -  "), std::string::npos);
    EXPECT_NE(surface_line(t.w(), 1).find("  run face 7  "), std::string::npos);
}

TEST(DumpVerdicts, TokensInFindingOrder) {
    Prepared p = prepare(Level{});
    auto add = [&](std::string_view id, ElementRef e, std::optional<float> measure = {}) {
        Finding f(id, Severity::Warn, "m");
        f.elements = {e};
        f.measure = measure;
        p.findings.findings.push_back(f);
    };
    add("spawn.no_floor", spawn_ref(0));
    add("spawn.blocked", spawn_ref(0));
    add("spawn.no_floor", spawn_ref(0));
    add("collider.fat", collider_ref(1), 7.6f);
    add("collider.fat", collider_ref(2));
    add("section.stale", section_ref(3));
    add("collider.fat", collider_ref(1), 8.4f);  // the same token again
    add("collider.fat", collider_ref(1), 9.0f);  // a new one
    Scratch s(p);
    const struct {
        ElementRef ref;
        const char* verdict;
    } rows[] = {
        {spawn_ref(0), "NO-FLOOR BLOCKED"},
        {spawn_ref(1), "ok"},
        {collider_ref(1), "FAT+8u FAT+9u"},
        {collider_ref(2), "FAT"},
        {section_ref(3), "STALE"},
        {ElementRef::from_bits((std::uint64_t{5} << 32) | (std::uint64_t{3} << 16) | 11u), "STALE"},  // the 16 bits count
        {entity_ref(3), "ok"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(element_verdict(p.findings, r.ref), r.verdict) << element_tag(r.ref);
        EXPECT_EQ(element_verdict(s.w(), r.ref), r.verdict) << element_tag(r.ref);
    }
    EXPECT_EQ(element_findings(p.findings, spawn_ref(0)).size(), 3u);
    EXPECT_EQ(element_findings(p.findings, spawn_ref(1)).size(), 0u);
}

}  // namespace
}  // namespace zemt::diag
