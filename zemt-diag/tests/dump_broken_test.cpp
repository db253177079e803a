// A level model whose cross-references all lead nowhere, with boxes that are
// not numbers or infinite, a zero and a NaN rotation, enumeration bytes out
// of their ranges, symbols whose indices run past their lists and findings
// naming elements that do not exist: every scope dumps without a fault (the
// sanitizer build runs this too), and the lines that meet a broken index
// write "?", "-" or the "no such" line.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "zemt-diag/tests/dump_fixture.hpp"

namespace zemt::diag {
namespace {

using namespace dumptest;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Level broken_level() {
    Level l;
    l.sim.name = "broken";
    l.sim.meta.kind = static_cast<MapKind>(77);
    l.sim.bounds = {{kNan, -kInf, 0}, {kInf, kNan, 0}};
    l.sim.kill_y = kNan;
    l.sim.collider_sources = {"only"};
    l.geometry.materials = {material("m", 99)};
    l.geometry.materials[0].maps.normal = 42;
    l.geometry.materials[0].kind.blend = static_cast<BlendMode>(9);
    l.geometry.materials[0].water = Water{{kNan, kInf, -kInf}, kNan, kInf, {}, {}, kNan, 0, {}, {}};
    l.geometry.materials[0].falloff = MaterialFalloff{{kNan, 2, -1}, {kInf, 0, 0}, kNan, kNan};
    add_quads(l, {floor_quad(0, 0, 64, 64, 0)}, 0);
    add_quads(l, {floor_quad(0, 0, 64, 64, 8)}, 99);  // a material past the table
    l.geometry.batches.push_back(Batch{0, 4000000000u, 4000000000u, {{kNan, kNan, kNan}, {kInf, kInf, kInf}}, 77, 88,
                                       {}, {}, {}, {}});                                   // indices past the list
    l.geometry.indices.push_back(123456);                                                  // a vertex past the list
    l.geometry.indices.push_back(0);
    l.geometry.indices.push_back(4000000000u);
    l.geometry.batches.push_back(Batch{0, static_cast<std::uint32_t>(l.geometry.indices.size() - 3), 3, {}, {}, {}, {}, {}, {}, {}});

    Collider nan_box = box_collider({kNan, 0, 0}, {kNan, 1, 1});
    nan_box.source = 7;
    nan_box.material = 99;
    nan_box.breakable = 55;
    nan_box.door = 66;
    nan_box.gametypes = 0xFFFFFFFFu;
    Collider inf_box = box_collider({-kInf, -kInf, -kInf}, {kInf, kInf, kInf}, 0xFFFFFFFFu);
    Collider inst;
    inst.shape = Instance{99, {kNan, 0, 0}, {0, 0, 0, 0}, {kNan, 1, kInf}};
    inst.lo = {0, 0, 0};
    inst.hi = {8, 8, 8};
    Collider hull;
    hull.shape = Hull{{{0, 0, 0}}, {0, 5, 9}, {3, 3, 3}};  // sizes past the loops, loops past the points
    hull.lo = {0, 0, 0};
    hull.hi = {4, 4, 4};
    Collider mesh;
    mesh.shape = Mesh{{{0, 0, 0}, {kNan, kInf, 0}}, {0, 1, 7, 9}};
    mesh.lo = {0, 0, 0};
    mesh.hi = {4, 4, 4};
    Collider no_planes;
    no_planes.shape = Planes{};
    no_planes.lo = {1, 1, 1};
    no_planes.hi = {0, 0, 0};  // inverted
    l.sim.colliders = {nan_box, inf_box, inst, hull, mesh, no_planes, box_collider({-4, -4, -4}, {4, 4, 4})};
    l.sim.collision_models.push_back(CollisionModel{"", Mesh{{}, {5, 6, 7}}, {}, {}});

    Breakable br;
    br.kind = static_cast<BreakableKind>(200);
    br.door = 99;
    br.lo = {kNan, kNan, kNan};
    br.hi = {kInf, kInf, kInf};
    br.stages.push_back(BreakableStage{0, {99}, {99}});
    l.sim.breakables.push_back(br);
    Door swing;
    swing.kind = Swing{{kNan, 0, 0}, kInf, {0, 0, 0}};
    swing.trigger = static_cast<DoorTrigger>(9);
    swing.trigger_box = Aabb{{kInf, 0, 0}, {kNan, 0, 0}};
    l.sim.doors.push_back(swing);
    l.sim.triggers.push_back(Trigger{0, Teleport{99}, {kNan, 0, 0}, {kNan, 0, 0}, {}, {}, {}});
    l.sim.triggers.push_back(Trigger{0, Push{{kNan, kInf, 0}}, {0, 0, 0}, {1, 1, 1}, {}, {}, {}});
    l.sim.teleport_dests.push_back(TeleportDest{{kNan, kNan, kNan}, kNan});
    Spawn s;
    s.pos = {kInf, 0, 0};
    s.kind = static_cast<SpawnKind>(9);
    s.team = "";
    l.sim.spawns = {s, Spawn{}};
    l.sites.push_back(Site{"", static_cast<SiteKind>(33), {kNan, 0, 0}, {0, kInf, 0}, "", 0, {}, {}});
    l.sim.hurt_volumes.push_back(HurtVolume{"", Kill{}, {kNan, 0, 0}, {0, 0, 0}, {}, {}, {}});
    l.entities = {Entity{"", {}}, Entity{"x", {{"target", ""}, {"targetname", ""}}}};
    PunctualLight light;
    light.pos = {kNan, 0, 0};
    light.shape = SpotLight{{kNan, kNan, kNan}, 0, 0};
    l.lighting.punctual_lights = {light};

    PropModel model;
    model.name = "";
    model.meshes = {PropMesh{99, 5000, 9}, PropMesh{0, 0, 4000000000u}};
    model.lods = {PropLod{3, 4000000000u, 0}};
    model.lo = {kNan, 0, 0};
    model.hi = {0, kInf, 0};
    l.props.models.push_back(model);
    Prop zero;
    zero.rot = {0, 0, 0, 0};
    zero.entity = 999;
    Prop nan_rot;
    nan_rot.rot = {kNan, 0, 0, 1};
    nan_rot.scale3 = {kNan, kNan, kNan};
    Prop lost;
    lost.model = 999;
    l.props.props = {zero, nan_rot, lost};

    LightingProfile p = default_lighting_profile();
    p.lightmap = 99;
    p.sky = 99;
    p.fog_mode = static_cast<FogMode>(99);
    p.sun_units = static_cast<SunUnits>(99);
    p.sun = Sun{{kNan, 0, 0}, {kInf, 0, 0}, kNan};
    PostProcess post;
    post.lut = 99;
    post.curve_toe_denominator = kNan;
    post.curve_shoulder = kNan;
    p.post = post;
    l.lighting.profiles = {p};
    return l;
}

symbols::Symbols broken_symbols() {
    symbols::Symbols s;
    symbols::SymbolSource src;
    src.kind = static_cast<symbols::SourceKind>(200);
    src.material = 77;
    src.entity = 77;
    src.name = 77;
    src.label = 77;
    symbols::SymbolSource named;
    named.entity = 1;
    named.material = 0;
    s.sources = {src, named};
    s.materials.resize(1);
    s.colliders = {{9, 0}, {0, 1}, {1, 2}, {symbols::kNone, 3}};
    s.tri_runs = {{0, 2, 99}, {1, 0, 1}, {4000000000u, 4000000000u, 0}};  // overlapping, past the sources, saturating
    return s;
}

TEST(DumpBroken, EveryScopeOfABrokenLevel) {
    Prepared p = prepare(broken_level(), broken_symbols(), true);
    p.level.lightmap_uv.resize(2);  // fewer lightmap coordinates than vertices
    p.level.lightmap_count = 3;
    p.level.sections = {SectionSummary{"meta", std::nullopt, std::nullopt, 0, 0, static_cast<SectionState>(9),
                                       SectionBlobs{1, 2, 3, 4}}};
    p.level.lighting.lightmaps.push_back(LightmapSummary{});
    p.level.lighting.lightmaps.back().encoding = static_cast<LightmapEncoding>(9);
    p.level.lighting.lightmaps.back().image_encoding = static_cast<ImageEncoding>(99);
    p.level.textures.push_back(TextureInfo{0, 0, static_cast<ImageEncoding>(42)});
    // Findings naming elements that do not exist, of kinds that do not exist,
    // with positions and measures that are not numbers.
    Finding odd("collider.fat", static_cast<Severity>(9), "odd");
    odd = std::move(odd).at({kNan, kInf, -kInf});
    odd.measure = kNan;
    odd.elements = {collider_ref(4000000000u), surface_ref(77), material_ref(5), section_ref(65535),
                    ElementRef::from_bits(0xFFFF'FFFF'FFFF'FFFFull), prop_ref(9)};
    p.findings.findings.push_back(odd);
    p.findings.findings.push_back(Finding("collider.invisible", Severity::Warn, "inf").with_measure(kInf).with_element(collider_ref(1)));
    p.findings.dropped["x"] = 1;
    p.findings.totals["collider.invisible"] = FindingTotal{1, std::numeric_limits<double>::infinity()};

    std::vector<ElementRef> every;
    for (std::uint16_t k = 0; k < kElementKindCount; ++k)
        for (std::uint32_t i : {0u, 1u, 2u, 3u, 7u, 1000u, 4294967295u})
            every.push_back(ElementRef(static_cast<ElementKind>(k), i));
    every.push_back(ElementRef::from_bits(0x0000'0001'0000'0063ull));  // kind 99

    const std::vector<DumpScope> scopes = {
        DumpMap{}, DumpProblems{}, DumpSelection{every}, DumpNear{false, {0, 0, 0}, std::nullopt},
        DumpNear{true, {kNan, kNan, kNan}, std::nullopt}, DumpNear{false, {kInf, 0, -kInf}, 64.0f},
        DumpNear{false, {2, 2, 2}, kNan}, DumpNear{false, {2, 2, 2}, 1e30f}};
    for (const auto& eye : {std::optional<Vec3>{}, std::optional<Vec3>{Vec3{kNan, 0, 0}}, std::optional<Vec3>{Vec3{0, 0, 0}}}) {
        p.eye = eye;
        p.dir = Vec3{kInf, kNan, 0};
        for (const DumpScope& scope : scopes) {
            const std::string d = p.dump(scope);
            EXPECT_EQ(d.rfind("# zemt level dump: broken  scope=", 0), 0u);
            EXPECT_NE(d.find("\n## Legend\n"), std::string::npos);
            EXPECT_LE(d.size(), 180000u + 100u);
        }
    }
    const std::string sel = p.dump(DumpSelection{every});
    for (const char* line : {"C1000  (no such collider)", "S4294967295  (no such batch)", "M7  (no such material)",
                             "X7  (no such section)", "R1000  (no such prop)", "?1  (no such element kind)"})
        EXPECT_TRUE(has_line(sel, line)) << line;
    EXPECT_TRUE(has_line(sel, "R2  ?   at 0,0,0  Fixed Solid  mass 0.0  hulls 0  tris 0"));
    EXPECT_NE(sel.find("S1  M99 ?    parms   tris 2  "), std::string::npos);
    EXPECT_NE(sel.find("C2  inst 99 ? xnan,1.00,inf  "), std::string::npos);
}

}  // namespace
}  // namespace zemt::diag
