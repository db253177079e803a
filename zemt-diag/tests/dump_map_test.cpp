// The map scope: the summary lines of a level made to cover every group,
// bucket and word they count; the materials block (heaviest, flagged, tail);
// the element tables and their caps; the materials table's cells; and the
// lighting block.

#include <gtest/gtest.h>

#include "zemt-diag/tests/dump_fixture.hpp"

namespace zemt::diag {
namespace {

using namespace dumptest;

Collider shaped(ColliderShape shape, Vec3 lo, Vec3 hi, std::uint32_t flags) {
    Collider c;
    c.shape = std::move(shape);
    c.lo = lo;
    c.hi = hi;
    c.flags = flags;
    return c;
}

Level summary_level() {
    Level l;
    l.sim.name = "summary";
    auto spawn = [&](SpawnKind k, std::optional<std::string> team, std::optional<GameTypes> gt) {
        Spawn s;
        s.kind = k;
        s.team = std::move(team);
        s.gametypes = gt;
        l.sim.spawns.push_back(s);
    };
    spawn(SpawnKind::Deathmatch, {}, {});
    spawn(SpawnKind::Deathmatch, {}, {});
    spawn(SpawnKind::Team, "red", game_type::capture_the_flag);
    spawn(SpawnKind::Team, "blue", game_type::capture_the_flag);
    spawn(SpawnKind::Start, {}, game_type::free_for_all | game_type::team_deathmatch);
    l.sites.push_back(Site{"A", SiteKind::Bombsite, {0, 0, 0}, {64, 32, 64}, {}, {}, {}, {}});
    l.sites.push_back(Site{"B", SiteKind::Flag, {0, 0, 0}, {1, 1, 1}, "red", game_type::capture_the_flag, {}, {}});

    auto planes = [](std::size_t n) {
        Planes p{box_planes({0, 0, 0}, {1, 1, 1})};
        while (p.planes.size() < n) p.planes.push_back(p.planes[p.planes.size() % 6]);
        p.planes.resize(n);
        return p;
    };
    Hull hull;
    hull.points.resize(4);
    hull.sizes.assign(7, 3);
    Mesh mesh;
    mesh.vertices.resize(3);
    mesh.indices = {0, 1, 2, 0, 1, 2, 0};
    l.sim.colliders = {
        shaped(planes(6), {0, 0, 0}, {16, 4, 4}, 0),
        shaped(planes(12), {0, 0, 0}, {1024, 8, 8}, 6),
        shaped(planes(13), {0, 0, 0}, {8, 8, 8}, 2 | 1),
        shaped(hull, {10, 10, 10}, {0, 0, 0}, 4 | 0x80),
        shaped(mesh, {0, 0, 0}, {200, 1, 1}, 0x108),
        shaped(Instance{0, {}, {}, {1, 1, 1}}, {0, 0, 0}, {100, 50, 20}, 0x70),
    };
    l.sim.colliders[3].breakable = 0;
    l.sim.colliders[4].door = 0;
    l.sim.colliders[5].breakable = 0;
    l.sim.colliders[5].door = 0;
    Breakable b;
    b.kind = BreakableKind::Glass;
    l.sim.breakables.push_back(b);
    Door slide, swing;
    slide.kind = Slide{{0, 1, 0}, 64};
    swing.kind = Swing{{0, 0, 0}, 90, {0, 1, 0}};
    l.sim.doors = {slide, swing};

    Material m0 = material("opaque", 0), m1 = material("sky", 1), m2 = material("decal", 2), m3 = material("glow", 0);
    m0.maps.normal = 1;
    m1.kind.sky = true;
    m2.kind.blend = BlendMode::Alpha;
    m2.kind.sort = 4;
    m3.kind.blend = BlendMode::Additive;
    m3.maps.emissive = 2;
    l.geometry.materials = {m0, m1, m2, m3};
    auto image = [](std::uint32_t w, std::uint32_t h, ImageEncoding e) {
        Image i;
        i.width = w;
        i.height = h;
        i.encoding = e;
        return i;
    };
    l.textures = {image(64, 64, ImageEncoding::Bc1), image(64, 128, ImageEncoding::Png),
                  image(32, 32, ImageEncoding::Bc7)};
    add_quads(l, {floor_quad(0, 0, 8, 8, 0), floor_quad(8, 0, 16, 8, 0)}, 0);
    add_quads(l, {floor_quad(0, 0, 8, 8, 50)}, 1);
    add_quads(l, {floor_quad(0, 0, 8, 8, 60)}, 2);
    add_quads(l, {floor_quad(0, 0, 8, 8, 70)}, 3);
    add_quads(l, {floor_quad(0, 0, 8, 8, 80)}, 9);  // a material past the table

    auto entity = [&](std::string cls) { l.entities.push_back(Entity{cls, {{"classname", cls}}}); };
    entity("worldspawn");
    for (int i = 0; i < 3; ++i) entity("light");
    for (int i = 0; i < 2; ++i) entity("weapon_rail");
    for (int i = 0; i < 27; ++i) entity(fmt::format("zz{:02}", i));
    return l;
}

TEST(DumpMapScope, SummaryLines) {
    const Prepared p = prepare(summary_level());
    const std::string d = p.dump(DumpMap{});
    std::string entities = "entities: 33   light 3  weapon_rail 2 (UNHANDLED)  worldspawn 1";
    for (int i = 0; i <= 20; ++i) entities += fmt::format("  zz{:02} 1 (UNHANDLED)", i);
    entities += "  ... and 6 more classes";
    const std::vector<std::string> want = {
        "## Summary",
        "spawns: 5  Deathmatch in any 2  Start in free for all, team deathmatch 1  Team blue in capture the flag 1  "
        "Team red in capture the flag 1",
        "site A bombsite  aabb 0..64 0..32 0..64  team -  gametypes -",
        "site B flag  aabb 0..1 0..1 0..1  team red  gametypes 0x00000040",
        "colliders: 6  planes 3 hull 1 mesh 1 (2 tris) instance 1  flags: concrete 4 ladder 1 metal 1 nodraw 1 "
        "playerthrough 1 projectilethrough 1 shootthrough 1 sky 1 water 1 wood 1  owners: breakable 2 door 2",
        "  planes histogram: 6:3 7:1 8..12:1 >12:1   size: <16u 2  16..128u 2  128..1024u 1  >1024u 1",
        "surfaces: 5 batches, 12 tris, 24 verts   kinds: ? 1 additive 1 decal 1 opaque 1 sky 1",
        "materials: 4 over 3 textures (bc1 1, bc7 1, png 1; <=64px 2)   with extra maps: 2   skies 0  lightmaps 0  "
        "probes 0",
        entities,
        "breakables: 1 (glass 1)   doors: 2 (slide 1, swing 1)   triggers: 0   teleport dests: 0   lights: 0",
        "",
        "## Materials (4; showing 4 by triangles + 0 flagged)",
    };
    const auto lines = lines_of(d);
    const auto start = std::find(lines.begin(), lines.end(), "## Summary");
    ASSERT_NE(start, lines.end());
    ASSERT_GE(static_cast<std::size_t>(lines.end() - start), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(start[static_cast<std::ptrdiff_t>(i)], want[i]) << i;
}

TEST(DumpMapScope, EmptyLevel) {
    const Prepared p = prepare(Level{});
    const std::string d = p.dump(DumpMap{});
    const std::vector<std::string> want = {
        "## Summary",
        "spawns: 0  ",
        "colliders: 0  planes 0 hull 0 mesh 0 (0 tris) instance 0  flags:   owners: breakable 0 door 0",
        "  planes histogram:    size: <16u 0  16..128u 0  128..1024u 0  >1024u 0",
        "surfaces: 0 batches, 0 tris, 0 verts   kinds: ",
        "materials: 0 over 0 textures (; <=64px 0)   with extra maps: 0   skies 0  lightmaps 0  probes 0",
        "entities: 0   ",
        "breakables: 0 (glass 0)   doors: 0 (slide 0, swing 0)   triggers: 0   teleport dests: 0   lights: 0",
        "",
        "## Materials (0; showing 0 by triangles + 0 flagged)",
        "M#  tris  batches  tex  WxH  enc  kind  parms  maps  water  falloff  name  verdict",
        "",
        "## Problems: 0 findings (0 ERROR, 0 WARN, 0 INFO)",
        "",
    };
    const auto lines = lines_of(d);
    const auto start = std::find(lines.begin(), lines.end(), "## Summary");
    ASSERT_NE(start, lines.end());
    EXPECT_EQ(std::vector<std::string>(start, lines.end()), want);  // no lighting block, no element tables
}

// Material i draws i + 1 quads of 2 triangles, except material 10, which
// draws 21 like material 20.
Level heavy_materials(std::size_t n) {
    Level l;
    for (std::size_t i = 0; i < n; ++i) {
        l.geometry.materials.push_back(material(fmt::format("m{}", i)));
        std::vector<std::array<Vec3, 4>> quads;
        const std::size_t count = i == 10 ? 21 : i + 1;
        for (std::size_t q = 0; q < count; ++q) quads.push_back(floor_quad(0, 0, 1, 1, static_cast<float>(q)));
        add_quads(l, quads, static_cast<std::uint32_t>(i));
    }
    return l;
}

// The material tags of the table under the heading.
std::vector<std::string> table_order(const std::string& d, const std::string& heading) {
    const auto lines = lines_of(d);
    std::vector<std::string> order;
    auto it = std::find(lines.begin(), lines.end(), heading);
    if (it == lines.end()) return {"<no heading>"};
    for (it += 2; it != lines.end() && it->rfind("M", 0) == 0; ++it) order.push_back(it->substr(0, it->find(' ')));
    return order;
}

TEST(DumpMapScope, MaterialsBlockChoosesHeaviestThenFlagged) {
    Prepared p = prepare(heavy_materials(50));
    // M30 is among the 40 heaviest and named: listed once, not flagged. M3 is
    // light and named: appended after the 40.
    p.findings.findings.push_back(Finding("material.unused", Severity::Info, "x").with_element(material_ref(30)));
    p.findings.findings.push_back(Finding("material.unused", Severity::Info, "y").with_element(material_ref(3)));
    const std::string d = p.dump(DumpMap{});
    std::vector<std::string> want;
    for (int i = 49; i >= 21; --i) want.push_back(fmt::format("M{}", i));
    want.push_back("M10");  // ties with M20: the lower index first
    for (int i = 20; i >= 11; --i) want.push_back(fmt::format("M{}", i));
    want.push_back("M3");
    EXPECT_EQ(table_order(d, "## Materials (50; showing 40 by triangles + 1 flagged)"), want);
    EXPECT_TRUE(has_line(d, "  ... and 9 more materials"));
    // Without findings: 40 rows and the tail for 10.
    Prepared q = prepare(heavy_materials(50));
    const std::string e = q.dump(DumpMap{});
    EXPECT_EQ(table_order(e, "## Materials (50; showing 40 by triangles + 0 flagged)").size(), 40u);
    EXPECT_TRUE(has_line(e, "  ... and 10 more materials"));
}

TEST(DumpMapScope, ElementTablesAndTheirCaps) {
    const struct {
        std::size_t rows;
        bool tail;
    } cases[] = {{0, false}, {1, false}, {24, false}, {25, true}};
    for (const auto& c : cases) {
        Level l;
        for (std::size_t i = 0; i < c.rows; ++i) {
            l.sim.teleport_dests.push_back(TeleportDest{{static_cast<float>(i), 0, 0}, 90});
            l.sim.triggers.push_back(Trigger{0, Push{{0, 800, 0}}, {}, {}, {}, {}, {}});
        }
        PropModel model;
        model.name = "models/crate.md3";
        l.props.models.push_back(model);  // a model but no placed prop: no Props table
        const std::string d = prepare(l).dump(DumpMap{});
        EXPECT_EQ(line_starting(d, "## Props"), "<none>");
        if (c.rows == 0) {
            EXPECT_EQ(line_starting(d, "## Teleport destinations"), "<none>");
            EXPECT_EQ(line_starting(d, "## Triggers"), "<none>");
            continue;
        }
        EXPECT_TRUE(has_line(d, fmt::format("## Teleport destinations ({})", c.rows)));
        EXPECT_TRUE(has_line(d, "P0  at 0,0,0 yaw 90  ok"));
        EXPECT_TRUE(has_line(d, "G0  Push velocity 0,800,0  aabb 0..0 0..0 0..0  ok"));
        EXPECT_EQ(has_line(d, "P23  at 23,0,0 yaw 90  ok"), c.rows >= 24);
        EXPECT_FALSE(has_line(d, "P24  at 24,0,0 yaw 90  ok"));
        EXPECT_EQ(has_line(d, "  ... and 1 more entries"), c.tail);
    }
}

TEST(DumpMaterialsTable, Cells) {
    Level l;
    Image t;
    t.width = 256;
    t.height = 128;
    t.encoding = ImageEncoding::Bc7;
    l.textures.push_back(t);
    Material water = material("textures/liquids/water", 0);
    water.kind.blend = BlendMode::Alpha;
    water.kind.depth_write = false;
    water.pbr.parms = 4 | 2;
    water.water = Water{{1.0f, 0.5f, 0.0f}, 16, 512.4f, {}, {}, 0.25f, 0.5f, {0.125f, -0.5f}, {1, 2}};
    Material card = material("effects/card", 9);  // a texture past the table
    card.falloff = MaterialFalloff{{1.2f, -0.1f, 0.5f}, {0, 0, 1}, 2.5f, 0.25f};
    card.maps.normal_b = 0;
    card.maps.orm_b = 0;
    Material layered = material("layered", 0);
    layered.maps = {0, 0, 0, 0, 0, 0, {}, {}, 0};
    layered.mask = MaterialMask{};
    layered.pbr.glow = 0;
    layered.falloff = MaterialFalloff{{0, 0, 0}, {1, 1, 1}, 1, -0.25f};
    Material glow = material("glow", 0);
    glow.pbr.glow = 0;
    l.geometry.materials = {water, card, layered, glow};
    add_quads(l, {floor_quad(0, 0, 1, 1, 0), floor_quad(0, 0, 1, 1, 1)}, 0);
    add_quads(l, {floor_quad(0, 0, 1, 1, 2)}, 0);
    Prepared p = prepare(l);
    p.findings.findings.push_back(Finding("material.small_texture", Severity::Info, "x").with_element(material_ref(1)));
    p.findings.findings.push_back(Finding("material.unused", Severity::Info, "x").with_element(material_ref(1)));
    Scratch s(p);
    const std::vector<std::uint32_t> list = {3, 7, 0, 1, 2};  // 7 is past the table: no row
    write_materials_table(s.w(), "caption", list);
    const auto lines = lines_of(s.text());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "## Materials (caption)");
    // Every column starts at the same place on every line.
    const std::size_t name_at = lines[1].find("name");
    for (std::size_t k = 2; k < lines.size(); ++k) EXPECT_EQ(lines[k].find(k == 3 ? "textures/" : k == 4 ? "effects/" : k == 2 ? "glow" : "layered"), name_at) << k;
    // Column contents, without the padding.
    auto cells = [](const std::string& line) {
        std::vector<std::string> out;
        std::size_t i = 0;
        while (i < line.size()) {
            const std::size_t gap = line.find("  ", i);
            out.push_back(line.substr(i, gap == std::string::npos ? std::string::npos : gap - i));
            if (gap == std::string::npos) break;
            i = line.find_first_not_of(' ', gap);
        }
        return out;
    };
    EXPECT_EQ(cells(lines[2]), (std::vector<std::string>{"M3", "0", "0", "T0", "256x128", "bc7", "opaque sort3", "-", "g",
                                                          "-", "-", "glow", "ok"}));
    EXPECT_EQ(cells(lines[3]),
              (std::vector<std::string>{"M0", "6", "2", "T0", "256x128", "bc7", "alpha sort3 nodepth",
                                        "nolightmap water", "-",
                                        "fog=255,128,0 16..512 reflect=0.25 refract=0.50 scroll=0.125,-0.500/1.000,2.000",
                                        "-", "textures/liquids/water", "ok"}));
    EXPECT_EQ(cells(lines[4]), (std::vector<std::string>{"M1", "0", "0", "T9", "-", "-", "opaque sort3", "-", "B", "-",
                                                          "255,0,128..0,0,255 x2.500+0.250", "effects/card",
                                                          "SMALL-TEXTURE UNUSED"}));
    EXPECT_EQ(cells(lines[5]), (std::vector<std::string>{"M2", "0", "0", "T0", "256x128", "bc7", "opaque sort3", "-",
                                                          "noebBmsdg", "-", "0,0,0..255,255,255 x1.000-0.250", "layered",
                                                          "ok"}));
    // The same cells joined by two blanks are the material's line.
    EXPECT_EQ(element_line(s.w(), material_ref(3)), "M3  0  0  T0  256x128  bc7  opaque sort3  -  g  -  -  glow  ok");
    EXPECT_EQ(element_line(s.w(), material_ref(4)), "M4  (no such material)");
    // An empty list: the heading and the header line.
    Scratch e(p);
    write_materials_table(e.w(), "0 mentioned", {});
    EXPECT_EQ(e.text(), "## Materials (0 mentioned)\n"
                        "M#  tris  batches  tex  WxH  enc  kind  parms  maps  water  falloff  name  verdict\n");
}

LightmapSummary lightmap(bool l1, bool stats) {
    LightmapSummary m;
    m.width = 512;
    m.height = 256;
    m.image_encoding = ImageEncoding::Bc6h;
    m.encoding = LightmapEncoding::LinearHdr;
    m.gain = 1.5f;
    m.has_l1 = l1;
    m.has_bump = true;
    m.styles = 2;
    if (stats) {
        m.l0 = ImageStats{{0, 0.1f, 0.2f}, {0.5f, 0.5f, 0.5f}, {1, 2, 3}};
        m.l1 = std::array<ImageStats, 3>{};
        m.sun = ImageStats{};
    }
    return m;
}

std::vector<std::string> lighting_lines(const LightingSummary& s) {
    Prepared p = prepare(Level{});
    p.level.lighting = s;
    const auto lines = lines_of(p.dump(DumpMap{}));
    auto it = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("## Lighting", 0) == 0; });
    std::vector<std::string> out;
    for (; it != lines.end(); ++it) {
        out.push_back(*it);
        if (it->empty()) break;
    }
    return out;
}

TEST(DumpLighting, Block) {
    EXPECT_TRUE(lighting_lines(LightingSummary{}).empty());

    LightingSummary grid_only;
    grid_only.grid = GridSummary{ImageStats{}, std::nullopt, {-64, -32.5f, 0}, {64, 64, 128}, {4, 3, 2}, 2.0f,
                                 LightGridKind::AmbientCube, LightmapEncoding::Gamma8, true, false};
    EXPECT_EQ(lighting_lines(grid_only),
              (std::vector<std::string>{"## Lighting (0 profiles)",
                                        "grid 4x3x2 at -64,-32,0 step 64,64,128  AmbientCube  Gamma8  gain 2.000  faces "
                                        "yes  sun_vis -",
                                        "   ambient     min 0.0000,0.0000,0.0000 mean 0.0000,0.0000,0.0000 max "
                                        "0.0000,0.0000,0.0000",
                                        ""}));

    LightingSummary plain;
    plain.profiles = {default_lighting_profile()};
    EXPECT_EQ(lighting_lines(plain),
              (std::vector<std::string>{"## Lighting (1 profiles)",
                                        "P0 map  lightmap -  sky -  scale 1.0000,1.0000,1.0000  ambient "
                                        "0.0000,0.0000,0.0000  light_scale 1.000",
                                        "   sun none",
                                        "   fog Exp  colour 0.5500,0.6500,0.8000  density 0.003500  start -  end -  max "
                                        "-  height -..- falloff -",
                                        "   sky_ambient -", "   post none", ""}));

    LightingSummary full;
    LightingProfile p = default_lighting_profile();
    p.name = "day";
    p.lightmap = 0;
    p.sky = 2;
    p.sun = Sun{{0.5f, 0.7071f, 0.5f}, {1, 0.9f, 0.8f}, 2.5f};
    p.sun_units = SunUnits::Source2;
    p.sun_baked = true;
    p.sun_shadow_channel = 3;
    p.fog_mode = FogMode::Height;
    p.fog_start = 10;
    p.fog_end = 2000.5f;
    p.fog_height_bottom = -100;
    p.fog_height_top = 300;
    p.fog_height_falloff = 0.25f;
    p.sky_ambient = std::array<Vec3, 9>{};
    PostProcess q;
    q.exposure_compensation = 0.5f;
    q.exposure_min = 0.25f;
    q.lut = 4;
    q.curve_toe_denominator = 1;
    q.curve_linear = 0.3f;
    p.post = q;
    LightingProfile off = default_lighting_profile();
    PostProcess r;
    r.exposure_compensation = -0.5f;
    r.curve_shoulder = 1;
    r.curve_linear = 1;
    r.curve_toe = 1;
    r.curve_toe_denominator = 0;
    off.post = r;
    full.profiles = {p, off};
    full.lightmaps = {lightmap(false, false), lightmap(true, true)};
    const auto lines = lighting_lines(full);
    const std::vector<std::string> want = {
        "## Lighting (2 profiles)",
        "P0 day  lightmap 0  sky 2  scale 1.0000,1.0000,1.0000  ambient 0.0000,0.0000,0.0000  light_scale 1.000",
        "   sun dir 0.500,0.707,0.500  colour 1.0000,0.9000,0.8000  intensity 2.5000  units Source2  baked true  "
        "shadow_channel 3",
        "   fog Height  colour 0.5500,0.6500,0.8000  density 0.003500  start 10.000  end 2000.500  max -  height "
        "-100.000..300.000 falloff 0.250",
        "   sky_ambient sh9",
        "   post tonemap 0  exposure 1.000 in 0.250..- rate 1.00 comp +0.50  gamma 2.200  lut T4  vignette 0.000",
        "   post bloom scale 0.000 threshold 0.000 exponent 0.000",
        "   post film contrast 1.000 brightness +0.000 desaturation 0.000  light_tint 0.0000,0.0000,0.0000  dark_tint "
        "0.0000,0.0000,0.0000",
        "   post curve slope 0.000 toe 0.000 shoulder 0.000 black_clip 0.000 white_clip 0.000",
        "   post zones mid_tint 1.0000,1.0000,1.0000  mid 0.000..1.000  feather 0.000/0.000  contrast "
        "1.0000,1.0000,1.0000  saturation 1.0000,1.0000,1.0000  temp 1.0000,1.0000,1.0000  bleach 0.0000,0.0000,0.0000",
        "   post hable shoulder 0.0000 linear 0.3000 angle 0.0000 toe 0.0000 num 0.0000 den 1.0000",
        "P1 map  lightmap -  sky -  scale 1.0000,1.0000,1.0000  ambient 0.0000,0.0000,0.0000  light_scale 1.000",
        "   sun none",
        "   fog Exp  colour 0.5500,0.6500,0.8000  density 0.003500  start -  end -  max -  height -..- falloff -",
        "   sky_ambient -",
        "   post tonemap 0  exposure 1.000 in -..- rate 1.00 comp -0.50  gamma 2.200  lut -  vignette 0.000",
        "   post bloom scale 0.000 threshold 0.000 exponent 0.000",
        "   post film contrast 1.000 brightness +0.000 desaturation 0.000  light_tint 0.0000,0.0000,0.0000  dark_tint "
        "0.0000,0.0000,0.0000",
        "   post curve slope 0.000 toe 0.000 shoulder 0.000 black_clip 0.000 white_clip 0.000",
        "   post zones mid_tint 1.0000,1.0000,1.0000  mid 0.000..1.000  feather 0.000/0.000  contrast "
        "1.0000,1.0000,1.0000  saturation 1.0000,1.0000,1.0000  temp 1.0000,1.0000,1.0000  bleach 0.0000,0.0000,0.0000",
        "   post hable shoulder 1.0000 linear 1.0000 angle 0.0000 toe 1.0000 num 0.0000 den 0.0000  (off)",
        "L0 512x256  LinearHdr  Bc6h  gain 1.500  l1 -  sun_vis -  bump yes  styles 2",
        "L1 512x256  LinearHdr  Bc6h  gain 1.500  l1 yes  sun_vis -  bump yes  styles 2",
        "   l0  min 0.0000,0.1000,0.2000 mean 0.5000,0.5000,0.5000 max 1.0000,2.0000,3.0000",
        "   l1r  min 0.0000,0.0000,0.0000 mean 0.0000,0.0000,0.0000 max 0.0000,0.0000,0.0000",
        "   l1g  min 0.0000,0.0000,0.0000 mean 0.0000,0.0000,0.0000 max 0.0000,0.0000,0.0000",
        "   l1b  min 0.0000,0.0000,0.0000 mean 0.0000,0.0000,0.0000 max 0.0000,0.0000,0.0000",
        "   sun min 0.0000,0.0000,0.0000 mean 0.0000,0.0000,0.0000 max 0.0000,0.0000,0.0000",
        "",
    };
    EXPECT_EQ(lines, want);
}

}  // namespace
}  // namespace zemt::diag
