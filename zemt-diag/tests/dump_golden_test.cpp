// A small fixed level with elements of every kind, its symbols and a check
// run, written with the level writer and read back: its four scopes against
// the golden texts in tests/golden/. ZEMT_UPDATE_GOLDEN=1 writes the texts
// anew (read them against the dump's definition before committing them).
//
// The section rows keep the file's names, versions and states, with fixed
// sizes, so that a change of the compressor does not move the texts; the
// index and check times are set to 0 for the same reason.

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-diag/sections.hpp"
#include "zemt-diag/tests/dump_fixture.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace zemt::diag {
namespace {

using namespace dumptest;
namespace fs = std::filesystem;

Image rgba(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Image i;
    i.width = w;
    i.height = h;
    i.encoding = ImageEncoding::Rgba8;
    i.color = ColorSpace::Linear;
    i.mips = 1;
    i.layers = 1;
    for (std::uint32_t k = 0; k < w * h; ++k)
        for (std::uint8_t c : {static_cast<std::uint8_t>(r + k), g, b, std::uint8_t{255}}) i.bytes.push_back(std::byte{c});
    return i;
}

Image bc1(std::uint32_t side, std::uint32_t seed) {
    Image i;
    i.width = side;
    i.height = side;
    i.encoding = ImageEncoding::Bc1;
    i.mips = 1;
    i.layers = 1;
    i.bytes = leveltest::pattern((side / 4) * (side / 4) * 8, seed);
    return i;
}

Level golden_level() {
    Level l;
    l.sim.name = "golden";
    l.sim.meta.title = "Golden";
    l.sim.meta.author = "tester";
    l.sim.meta.generator = "zemt tests";
    l.sim.meta.created_unix = 1700000000;
    l.sim.meta.kind = MapKind::Q3;
    l.sim.bounds = {{-272, -32, -272}, {272, 272, 272}};
    l.sim.kill_y = -200;

    // Materials and textures.
    Material floor = material("textures/base/floor", 0);
    floor.maps.normal = 1;
    floor.pbr.parms = 1;  // metalsteps
    Material wall = material("textures/base/wall", 1);
    Material water = material("textures/liquids/water", 1);
    water.kind.blend = BlendMode::Alpha;
    water.kind.depth_write = false;
    water.kind.sort = 8;
    water.pbr.parms = 4;
    water.water = Water{{0.2f, 0.4f, 0.6f}, 0, 256, {}, {}, 0.5f, 0.25f, {0.1f, 0}, {0, 0.1f}};
    Material sky = material("textures/skies/blue", 2);
    sky.kind.sky = true;
    sky.kind.sort = 1;
    Material card = material("textures/effects/card", 2);
    card.kind.blend = BlendMode::Additive;
    card.kind.two_sided = true;
    card.kind.alpha_test = AlphaTest::Ge128;
    card.falloff = MaterialFalloff{{1, 1, 1}, {0, 0, 0}, 1.5f, -0.25f};
    card.pbr.glow = 2;
    l.geometry.materials = {floor, wall, water, sky, card};
    l.textures = {bc1(64, 1), bc1(128, 2), leveltest::png(3)};

    // Geometry: the floor in four quads, two walls, a pool, the sky, a card,
    // a glass pane and a door leaf.
    add_quads(l,
              {floor_quad(-256, -256, 0, 0, 0), floor_quad(0, -256, 256, 0, 0), floor_quad(-256, 0, 0, 256, 0),
               floor_quad(0, 0, 256, 256, 0)},
              0);                                                                                       // S0
    add_quads(l, {{Vec3{-256, 0, -256}, Vec3{-256, 256, -256}, Vec3{-256, 256, 256}, Vec3{-256, 0, 256}}}, 1);  // S1
    add_quads(l, {{Vec3{256, 0, -256}, Vec3{256, 0, 256}, Vec3{256, 256, 256}, Vec3{256, 256, -256}}}, 1);      // S2
    add_quads(l, {floor_quad(100, 100, 200, 200, -24)}, 2);                                             // S3 water
    add_quads(l, {{Vec3{-256, 256, -256}, Vec3{256, 256, -256}, Vec3{256, 256, 256}, Vec3{-256, 256, 256}}}, 3);  // S4
    add_quads(l, {{Vec3{0, 100, 200}, Vec3{0, 164, 200}, Vec3{64, 164, 200}, Vec3{64, 100, 200}}}, 4, true);    // S5
    const std::uint32_t pane = add_quads(l, {{Vec3{-100, 0, 0}, Vec3{-100, 64, 0}, Vec3{-36, 64, 0}, Vec3{-36, 0, 0}}}, 1);
    const std::uint32_t leaf = add_quads(l, {{Vec3{100, 0, -200}, Vec3{100, 96, -200}, Vec3{164, 96, -200}, Vec3{164, 0, -200}}}, 1);
    l.geometry.batches[pane].breakable = 0;
    l.geometry.batches[leaf].door = 0;
    l.lightmaps.push_back(Lightmap{rgba(4, 4, 10, 20, 30), {}, std::nullopt, std::nullopt, std::nullopt, 1.0f,
                                   LightmapEncoding::Gamma8});

    // Colliders.
    l.sim.collider_sources = {"brush", "patch", ""};
    auto add = [&](Collider c, std::optional<std::uint32_t> source) {
        c.source = source;
        l.sim.colliders.push_back(std::move(c));
    };
    add(box_collider({-256, -16, -256}, {256, 0, 256}), 0);                    // C0 floor slab
    add(box_collider({-272, 0, -256}, {-256, 256, 256}), 0);                   // C1 west wall
    add(box_collider({256, 0, -256}, {272, 256, 256}), 0);                     // C2 east wall
    add(box_collider({-40, 0, -40}, {-24, 128, -24}, collider_flag::ladder), 0);  // C3 a ladder without art
    Collider pillar = box_collider({24, 0, 24}, {40, 96, 40}, 2);  // metal
    pillar.shape = box_hull(pillar.lo, pillar.hi);
    add(pillar, 1);                                                            // C4 hull
    Collider rock;
    rock.shape = Mesh{{{-200, 0, 100}, {-150, 0, 100}, {-175, 40, 150}}, {0, 1, 2}};
    rock.lo = {-200, 0, 100};
    rock.hi = {-150, 40, 150};
    rock.material = 1;
    add(rock, 2);                                                              // C5 mesh, empty source text
    l.sim.collision_models.push_back(CollisionModel{"models/mapobjects/barrel", Mesh{{{-8, 0, -8}, {8, 0, -8}, {0, 32, 8}}, {0, 1, 2}}, {-8, 0, -8}, {8, 32, 8}});
    Collider barrel;
    barrel.shape = Instance{0, {150, 0, 150}, {}, {1, 1, 1}};
    barrel.lo = {142, 0, 142};
    barrel.hi = {158, 32, 158};
    barrel.kind = ColliderKind::Prop;
    add(barrel, std::nullopt);                                                 // C6 the prop's instance
    Collider glass = box_collider({-100, 0, -2}, {-36, 64, 2}, collider_flag::shootthrough);
    glass.breakable = 0;
    add(glass, 0);                                                             // C7
    Collider door = box_collider({100, 0, -204}, {164, 96, -196});
    door.door = 0;
    door.gametypes = game_type::capture_the_flag;
    add(door, 0);                                                              // C8
    add(box_collider({100, -40, 100}, {200, -24, 200}, collider_flag::water | collider_flag::playerthrough), std::nullopt);  // C9

    Breakable br;
    br.kind = BreakableKind::Glass;
    br.health = 25;
    br.lo = {-100, 0, -2};
    br.hi = {-36, 64, 2};
    br.stages.push_back(BreakableStage{25, {pane}, {7}});
    l.sim.breakables.push_back(br);
    Door d;
    d.kind = Slide{{0, 1, 0}, 88};
    d.speed = 200;
    d.wait = 2.5f;
    d.lo = {100, 0, -204};
    d.hi = {164, 96, -196};
    d.trigger_box = Aabb{{84, 0, -260}, {180, 96, -140}};
    d.team = "red";
    d.gametypes = game_type::capture_the_flag;
    l.sim.doors.push_back(d);
    l.sim.teleport_dests = {TeleportDest{{-150, 0, -150}, 90}};
    l.sim.triggers = {Trigger{1, Teleport{0}, {180, 0, 180}, {240, 64, 240}, {}, {}, {}},
                      Trigger{2, Push{{0, 800, 300}}, {-240, 0, 180}, {-180, 16, 240}, {}, {}, {}}};
    Spawn a;
    a.pos = {0, 0, -100};
    a.yaw = 90;
    Spawn b;
    b.pos = {-200, 0, 200};
    b.kind = SpawnKind::Team;
    b.team = "red";
    b.gametypes = game_type::capture_the_flag;
    l.sim.spawns = {a, b};
    l.sim.hurt_volumes.push_back(HurtVolume{"pit", Kill{}, {100, -40, 100}, {200, -30, 200}, {}, {}, {}});
    l.sim.hurt_volumes.push_back(HurtVolume{"slime", Damage{10, 1}, {100, -40, 100}, {200, -24, 200}, {}, {}, {}});
    l.sites.push_back(Site{"flag_red", SiteKind::Flag, {-216, 0, 160}, {-184, 64, 240}, "red", game_type::capture_the_flag, {}, {}});

    // Entities, lights, a prop.
    l.entities = {
        Entity{"worldspawn", {{"classname", "worldspawn"}, {"message", "Golden"}}},
        Entity{"info_player_deathmatch", {{"classname", "info_player_deathmatch"}, {"origin", "0 100 0"}, {"angle", "90"}}},
        Entity{"trigger_teleport", {{"classname", "trigger_teleport"}, {"target", "dest1"}, {"model", "*1"}}},
        Entity{"misc_teleporter_dest", {{"classname", "misc_teleporter_dest"}, {"targetname", "dest1"}, {"origin", "-150 150 0"}}},
        Entity{"weapon_rocketlauncher", {{"classname", "weapon_rocketlauncher"}, {"origin", "64 -64 16"}}},
        Entity{"light", {{"classname", "light"}, {"origin", "0 0 200"}, {"light", "300"}}},
    };
    PunctualLight lamp;
    lamp.pos = {0, 200, 0};
    lamp.color = {1, 0.9f, 0.7f};
    lamp.intensity = 300;
    lamp.radius = 600;
    PunctualLight spot = lamp;
    spot.pos = {-100, 200, 100};
    spot.shape = SpotLight{{0, -1, 0}, 0.9f, 0.8f};
    spot.baked = true;
    l.lighting.punctual_lights = {lamp, spot};
    PropModel model;
    model.name = "models/mapobjects/barrel";
    model.lo = {-8, 0, -8};
    model.hi = {8, 32, 8};
    model.mass = 40;
    model.hulls.resize(1);
    model.meshes = {PropMesh{1, 0, 3}, PropMesh{4, 0, 3}};
    model.lods = {PropLod{0, 1, 0}, PropLod{1, 1, 800}};
    l.props.models.push_back(model);
    l.props.vertices.resize(3);
    l.props.vertices[1].pos = {8, 0, 0};
    l.props.vertices[2].pos = {0, 8, 0};
    l.props.indices = {0, 1, 2};
    Prop prop;
    prop.pos = {150, 0, 150};
    prop.entity = 5;
    l.props.props.push_back(prop);

    // Lighting: a profile with sun and post-processing, a light grid.
    LightingProfile p = default_lighting_profile();
    p.name = "day";
    p.lightmap = 0;
    p.sun = Sun{{0.3f, 0.9f, 0.3f}, {1, 0.95f, 0.9f}, 1.5f};
    p.ambient = {0.1f, 0.1f, 0.12f};
    PostProcess post;
    post.exposure_compensation = 0.5f;
    post.curve_toe_denominator = 0;
    p.post = post;
    l.lighting.profiles = {p};
    LightGrid grid;
    grid.origin = {-256, 0, -256};
    grid.step = {64, 64, 128};
    grid.dims = {2, 1, 1};
    grid.ambient = rgba(2, 1, 40, 50, 60);
    grid.directional = rgba(2, 1, 70, 80, 90);
    grid.direction = rgba(2, 1, 128, 128, 255);
    l.lighting.light_grid = grid;
    return l;
}

symbols::Symbols golden_symbols(const Level& l) {
    symbols::Symbols s;
    s.strings = {"room walls", "pillar patch"};
    symbols::SymbolMaterial floor;
    floor.name = "textures/base/floor";
    floor.shader = "textures/base/floor";
    floor.albedo = "textures/base/floor.tga";
    floor.flags_label = "METALSTEPS";
    floor.surface_parms = 1;
    floor.baked = 0;
    symbols::SymbolMaterial clip;
    clip.name = "common/clip";
    clip.skipped = "not drawn by the game";
    s.materials = {floor, clip};
    symbols::SymbolSource brush;
    brush.kind = symbols::SourceKind::Brush;
    brush.index = 4;
    brush.label = 0;
    brush.surface_flags = 0x400;
    brush.contents_flags = 1;
    symbols::SymbolSource patch;
    patch.kind = symbols::SourceKind::Patch;
    patch.index = 2;
    patch.sub = 1;
    patch.entity = 2;
    patch.label = 1;
    symbols::SymbolSource face;
    face.kind = symbols::SourceKind::Face;
    face.index = 17;
    face.material = 0;
    s.sources = {brush, patch, face};
    for (std::size_t i = 0; i < l.sim.colliders.size(); ++i)
        s.colliders.push_back({i == 4 ? 1u : 0u, static_cast<std::uint32_t>(i)});
    s.tri_runs = {{0, 6, 2}, {6, 2, 0}};
    s.level.name = l.sim.name;
    return s;
}

struct Golden {
    Prepared p;
};

const Golden& golden() {
    static const Golden* g = [] {
        auto* out = new Golden;
        platform::testutil::TempDir dir;
        const fs::path path = dir / "golden.zemt";
        const Level level = golden_level();
        auto w = write_level_file(path, level);
        EXPECT_TRUE(w) << w.error().to_string();
        auto file = LevelFile::open(path);
        EXPECT_TRUE(file) << file.error().to_string();
        auto loaded = load_level(*file);
        EXPECT_TRUE(loaded) << loaded.error().to_string();
        Prepared& p = out->p;
        p.level = rebuild_lighting_with_stats(build_diag_level(*loaded), *loaded);
        p.level.sections = summarize_sections(*file, {});
        for (std::size_t i = 0; i < p.level.sections.size(); ++i) {
            p.level.sections[i].packed = 700 * (i + 1);
            p.level.sections[i].raw = 1500 * (i + 1);
        }
        p.symbols = golden_symbols(level);
        p.reindex();
        p.check();
        p.index.build_ms = 0;
        p.findings.check_ms = 0;
        p.facts.identity = 0x0123456789abcdefull;
        p.facts.name = "golden";
        p.facts.id = "tests/golden";
        p.facts.origin = "file";
        p.facts.symbols = "golden.qelt matches";
        p.facts.build = {{"symbols", true}, {"post", false}};
        p.facts.notes = {"a level written by the dump tests"};
        p.facts.file = "golden.zemt";
        return out;
    }();
    return *g;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void expect_golden(const std::string& name, const std::string& text) {
    const fs::path path = fs::path(ZEMT_SOURCE_DIR) / "zemt-diag" / "tests" / "golden" / name;
    if (const char* u = std::getenv("ZEMT_UPDATE_GOLDEN"); u && std::string_view(u) == "1") {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    const std::string want = read_file(path);
    if (want == text) return;
    const auto a = lines_of(want), b = lines_of(text);
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    ADD_FAILURE() << name << " differs from line " << i + 1 << ":\n  golden: " << (i < a.size() ? a[i] : "<end>")
                  << "\n  dump:   " << (i < b.size() ? b[i] : "<end>")
                  << "\n(when the change is meant, rerun with ZEMT_UPDATE_GOLDEN=1 and read the new text)";
}

TEST(DumpGolden, Map) { expect_golden("dump_map.txt", golden().p.dump(DumpMap{})); }

TEST(DumpGolden, Problems) { expect_golden("dump_problems.txt", golden().p.dump(DumpProblems{})); }

TEST(DumpGolden, Near) {
    Prepared p = golden().p;
    p.eye = Vec3{-180, 50, -60};  // over the floor's first triangle, looking at the pillar
    p.dir = Vec3{0.9f, -0.05f, 0.4f};
    expect_golden("dump_near.txt", p.dump(DumpNear{true, *p.eye, std::nullopt}));
}

TEST(DumpGolden, Selection) {
    const std::vector<ElementRef> items = {
        collider_ref(4), collider_ref(6), surface_ref(0), surface_ref(5), material_ref(2), texture_ref(1),
        breakable_ref(0), door_ref(0), trigger_ref(0), teleport_ref(0), spawn_ref(1), entity_ref(2), light_ref(1),
        section_ref(2), prop_ref(0), collider_ref(99), collider_ref(4)};
    expect_golden("dump_selection.txt", golden().p.dump(DumpSelection{items}));
}

}  // namespace
}  // namespace zemt::diag
