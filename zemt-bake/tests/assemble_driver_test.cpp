// The assembly driver on a hand-made scene: stage order and progress, notes,
// colliders with their provenance, batches and runs, entities, bounds,
// profiles; the level through the writer and the reader; thread-count
// independence; the refusals and the failure without a world model.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/fault.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/assemble/assemble.hpp"
#include "zemt-bake/assemble/assemble_lighting.hpp"
#include "zemt-bake/assemble/assemble_world.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace zemt::bake {
namespace {

namespace fs = std::filesystem;

struct Call {
    std::string label;
    float fraction;
    bool operator==(const Call&) const = default;
};

class Recorder final : public StageProgress {
public:
    std::vector<Call> calls;
    void report(std::string_view label, float fraction) override { calls.push_back({std::string(label), fraction}); }
};

class TestSky final : public SkySource {
public:
    std::optional<SkyCandidate> offer;
    std::vector<std::pair<bool, std::string>> asked;
    int loads = 0;
    std::optional<SkyCandidate> counterpart_sky(bool want_day, std::string_view current) override {
        asked.emplace_back(want_day, std::string(current));
        return offer;
    }
    platform::Result<CubeFaces> load_sky(std::string_view, std::uint32_t) override {
        ++loads;
        return platform::fail("no skies here");
    }
};

Options no_post_options() {
    Options o = options_default();
    o.no_post = true;
    return o;
}

// The six planes of the game-frame box lo..hi.
std::vector<IrPlane> box_planes(Vec3f lo, Vec3f hi) {
    return {{{1, 0, 0}, hi[0]},  {{-1, 0, 0}, -lo[0]}, {{0, 1, 0}, hi[1]},
            {{0, -1, 0}, -lo[1]}, {{0, 0, 1}, hi[2]},  {{0, 0, -1}, -lo[2]}};
}

IrBrush box_brush(Vec3f lo, Vec3f hi, std::uint32_t flags = 0) {
    IrBrush b;
    b.planes = box_planes(lo, hi);
    b.flags = flags;
    return b;
}

IrFace triangle(Vec3f a, Vec3f b, Vec3f c, std::uint32_t material) {
    IrFace f;
    for (Vec3f p : {a, b, c}) {
        IrVertex v;
        v.position = p;
        v.normal = {0, 0, 1};
        f.vertices.push_back(v);
    }
    f.indices = {0, 1, 2};
    f.material = material;
    f.lightmap_mode = kLightmapNone;
    return f;
}

IrMeshHull tetra(Vec3f at, std::optional<std::uint32_t> source) {
    IrMeshHull h;
    h.points = {at, {at[0] + 8, at[1], at[2]}, {at[0], at[1] + 8, at[2]}, {at[0], at[1], at[2] + 8}};
    h.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    h.source = source;
    return h;
}

Material material(std::uint8_t sort, BlendMode blend, bool depth_write) {
    Material m;
    m.name = "m";
    m.kind.sort = sort;
    m.kind.blend = blend;
    m.kind.depth_write = depth_write;
    return m;
}

// The hand-made scene: a six-brush room with two floor faces in two cells, a
// face naming a missing fog volume, a patch quad, two mesh hulls sharing a
// collider source and a mesh collider; a door model placed with links; a
// prop with a collision model; entities with a repeated key, spawns, sites.
IrScene handmade_scene() {
    IrScene s;
    s.name = "handmade";
    s.title = "Hand Made";
    s.description = "a room";
    s.map_kind = MapKind::Q3;

    Image tex;
    tex.width = tex.height = 1;
    tex.encoding = ImageEncoding::Rgba8;
    tex.mips = tex.layers = 1;
    tex.bytes = std::vector<std::byte>(4, std::byte{200});
    s.images = {tex};
    s.materials = {material(3, BlendMode::Opaque, true), material(5, BlendMode::Additive, true),
                   material(0, BlendMode::Alpha, false)};
    s.material_flags = {0, 0, 1};

    IrSource brush_src;
    brush_src.kind = symbols::SourceKind::Brush;
    IrSource face_src;
    face_src.kind = symbols::SourceKind::Face;
    IrSource patch_src;
    patch_src.kind = symbols::SourceKind::Patch;
    s.symbols.sources = {brush_src, face_src, patch_src};
    s.symbols.intern("worldspawn");
    s.collider_sources = {"pipe"};

    IrModel world;
    world.bounds = {0, 0, -16, 2048, 1024, 272};
    world.brushes = {box_brush({0, 0, -16}, {2048, 1024, 0}),      box_brush({0, 0, 256}, {2048, 1024, 272}),
                     box_brush({-16, 0, 0}, {0, 1024, 256}, 1),    box_brush({2048, 0, 0}, {2064, 1024, 256}),
                     box_brush({0, -16, 0}, {2048, 0, 256}, 64),   box_brush({0, 1024, 0}, {2048, 1040, 256})};
    world.brush_sources = {0, 0, -1};
    world.faces = {triangle({0, 0, 0}, {512, 0, 0}, {0, -512, 0}, 0),          // floor, cell 0
                   triangle({1024, 0, 0}, {1536, 0, 0}, {1024, -512, 0}, 0),   // floor, cell 1
                   triangle({0, 0, 100}, {10, 0, 100}, {0, -10, 100}, 2),      // missing fog volume
                   triangle({0, 0, 50}, {10, 0, 50}, {0, -10, 50}, 1)};        // fog volume 0
    world.face_sources = {1, 1, 1};
    world.face_fogs = {-1, -1, 3, 0};
    IrPatchQuad quad;
    quad.corners = {Vec3f{100, 100, 0}, Vec3f{164, 100, 0}, Vec3f{164, 164, 0}, Vec3f{100, 164, 0}};
    quad.normals = {Vec3f{0, 0, 1}, Vec3f{0, 0, 1}, Vec3f{0, 0, 1}, Vec3f{0, 0, 1}};
    world.patch_quads = {quad};
    world.patch_sources = {2};
    world.mesh_hulls = {tetra({300, 300, 0}, 0), tetra({400, 300, 0}, 0)};
    IrMeshCollider mc;
    mc.points = {{600, 600, 0}, {700, 600, 0}, {700, 700, 0}, {600, 700, 0}};
    mc.triangles = {{0, 1, 2}, {0, 2, 3}};
    world.mesh_colliders = {mc};

    IrModel door;
    door.faces = {triangle({0, 0, 0}, {0, 0, 64}, {0, -32, 0}, 0)};
    door.brushes = {box_brush({0, -32, 0}, {8, 0, 64})};
    door.brush_sources = {0};
    door.bounds = {0, -32, 0, 8, 0, 64};
    s.models = {world, door};

    IrInstance wi;
    IrInstance di;
    di.model = 1;
    di.offset = {100, 0, 0};
    di.links.door = 0;
    di.links.mover = 0;
    s.instances = {wi, di};
    s.doors.resize(1);
    s.movers.resize(1);
    s.fog_volumes.resize(1);

    IrPropModel pm;
    pm.name = "crate";
    IrSurface surf;
    surf.vertices = triangle({0, 0, 0}, {16, 0, 0}, {0, 16, 0}, 0).vertices;
    surf.indices = {0, 1, 2};
    pm.surfaces = {surf};
    pm.lods = {{0, 1, 500.0f}};
    IrHull hull;
    hull.points = {{0, 0, 0}, {16, 0, 0}, {0, 16, 0}, {0, 0, 16}};
    hull.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    pm.hulls = {hull};
    s.prop_models = {pm};
    IrCollisionModel cm;
    cm.name = "crate";
    cm.points = {{0, 0, 0}, {16, 0, 0}, {0, 16, 0}};
    cm.triangles = {{0, 1, 2}};
    s.collision_models = {cm};
    IrProp prop;
    prop.kind = kPropWithCollider;
    prop.position = {500, 500, 0};
    prop.entity = 1;
    s.props = {prop};

    IrEntity ws;
    ws.set("classname", "worldspawn");
    ws.set("message", "Hand Made");
    IrEntity spawn;
    spawn.set("classname", "info_player_deathmatch");
    spawn.set("origin", "1 2 3");
    spawn.set("origin", "4 5 6");
    s.entities = {ws, spawn};
    Spawn sp;
    sp.pos = {64, 24, -64};
    s.spawns = {sp, sp};
    Site site;
    site.name = "A";
    site.kind = SiteKind::Bombsite;
    site.lo = {0, 0, 0};
    site.hi = {64, 64, 64};
    s.sites = {site};
    return s;
}

platform::Result<AssembledLevel> run(IrScene scene, Recorder& rec, BakeStats& stats, TestSky& sky,
                                     const Options& options = no_post_options()) {
    return assemble(std::move(scene), sky, options, stats, rec);
}

std::vector<char> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AssembleDriver, HandMadeScene) {
    Recorder rec;
    BakeStats stats("handmade");
    TestSky sky;
    auto r = run(handmade_scene(), rec, stats, sky);
    ASSERT_TRUE(r) << r.error().to_string();
    const Level& level = r->level;

    const std::vector<Call> want_calls = {
        {"atlas", 0},     {"atlas", 1},     {"assemble", 0},        {"assemble", 0},        {"assemble", 0.5f},
        {"assemble", 1},  {"colliders", 0}, {"colliders", 0},       {"colliders", 0.5f},    {"colliders", 1},
        {"probes", 0},    {"probes", 1},    {"lightmap encode", 0}, {"lightmap encode", 1}, {"skies", 0}};
    // The probe worker may be polled before it finishes its empty list: any
    // such report is "probes" 0 again.
    std::vector<Call> calls;
    for (const Call& c : rec.calls)
        if (calls.empty() || !(c == calls.back() && c == Call{"probes", 0})) calls.push_back(c);
    EXPECT_EQ(calls, want_calls);
    EXPECT_EQ(stats.notes, (std::vector<std::string>{"1 face(s) named a fog volume the map does not have",
                                                     std::string(kNoPostNote)}));
    EXPECT_EQ(sky.asked, (std::vector<std::pair<bool, std::string>>{{false, ""}}));
    EXPECT_EQ(sky.loads, 0);

    // Meta and name.
    EXPECT_EQ(level.meta().title, "Hand Made");
    EXPECT_EQ(level.meta().description, "a room");
    EXPECT_EQ(level.meta().kind, MapKind::Q3);
    EXPECT_EQ(level.meta().generator, "");
    EXPECT_EQ(level.meta().created_unix, 0u);
    EXPECT_EQ(level.name(), "handmade");

    // Colliders: the quad and the two hulls, the six room brushes and the
    // mesh collider, the door brush, the prop.
    const auto& cs = level.sim.colliders;
    ASSERT_EQ(cs.size(), 12u);
    const ColliderKind kinds[] = {ColliderKind::Patch, ColliderKind::Mesh,  ColliderKind::Mesh,  ColliderKind::Brush,
                                  ColliderKind::Brush, ColliderKind::Brush, ColliderKind::Brush, ColliderKind::Brush,
                                  ColliderKind::Brush, ColliderKind::Mesh,  ColliderKind::Brush, ColliderKind::Prop};
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(cs[i].kind, kinds[i]) << i;
    EXPECT_TRUE(std::holds_alternative<Hull>(cs[1].shape));
    EXPECT_EQ(cs[1].source, 0u);
    EXPECT_TRUE(std::holds_alternative<Mesh>(cs[9].shape));
    EXPECT_TRUE(std::holds_alternative<Instance>(cs[11].shape));
    EXPECT_EQ(cs[5].flags, 289u);  // the ladder wall
    EXPECT_EQ(cs[7].flags, 480u);  // the water wall
    EXPECT_EQ(cs[3].lo, (Vec3{0, -16, -1024}));
    EXPECT_EQ(cs[3].hi, (Vec3{2048, 0, 0}));
    EXPECT_EQ(cs[9].door, std::nullopt);
    EXPECT_EQ(cs[10].door, 0u);
    EXPECT_EQ(cs[10].mover, 0u);
    EXPECT_EQ(cs[10].lo, (Vec3{100, 0, 0}));
    EXPECT_EQ(cs[10].hi, (Vec3{108, 64, 32}));

    // Provenance: the quad's listed source, one new named hull source for
    // both hulls (ordinals 0 and 1), the listed brush sources.
    const auto& sym = r->symbols;
    ASSERT_EQ(sym.sources.size(), 4u);
    EXPECT_EQ(sym.sources[3].kind, symbols::SourceKind::PhysHull);
    ASSERT_LT(sym.sources[3].name, sym.strings.size());
    EXPECT_EQ(sym.strings[sym.sources[3].name], "pipe");
    EXPECT_EQ(sym.strings[0], "worldspawn");
    const std::uint32_t N = symbols::kNone;
    EXPECT_EQ(sym.colliders, (std::vector<symbols::ColliderPart>{
                                 {2, 0}, {3, 0}, {3, 1}, {0, 0}, {0, 1}, {N, 0}, {N, 0}, {N, 0}, {N, 0}, {N, 0}, {0, 2}, {N, 0}}));

    // Batches: opaque world cell 0 and 1, the door's, the additive face with
    // its fog volume, the alpha-blended face last.
    const auto& b = level.geometry.batches;
    ASSERT_EQ(b.size(), 5u);
    const std::uint32_t mats[] = {0, 0, 0, 1, 2};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(b[i].material, mats[i]) << i;
        EXPECT_EQ(b[i].first_index, 3 * i) << i;
        EXPECT_EQ(b[i].index_count, 3u) << i;
    }
    EXPECT_EQ(b[2].door, 0u);
    EXPECT_EQ(b[3].fog, 0u);
    EXPECT_EQ(b[4].fog, std::nullopt);
    EXPECT_EQ(b[0].bounds.lo, (Vec3{0, 0, 0}));
    EXPECT_EQ(b[0].bounds.hi, (Vec3{512, 0, 512}));
    EXPECT_EQ(level.geometry.indices,
              (std::vector<std::uint32_t>{0, 2, 1, 3, 5, 4, 12, 14, 13, 9, 11, 10, 6, 8, 7}));
    EXPECT_EQ(level.geometry.vertices.size(), 15u);
    EXPECT_EQ(level.sim.movers[0].batches, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(sym.tri_runs, (std::vector<symbols::TriRun>{{0, 2, 1}, {2, 2, N}, {4, 1, 1}}));

    // Bounds, entities, props, profiles.
    EXPECT_EQ(level.sim.bounds.lo, (Vec3{0, -16, -1024}));
    EXPECT_EQ(level.sim.bounds.hi, (Vec3{2048, 272, 0}));
    ASSERT_EQ(level.entities.size(), 2u);
    EXPECT_EQ(level.entities[1].classname, "info_player_deathmatch");
    EXPECT_EQ(level.entities[1].keys,
              (std::vector<KeyValue>{{"classname", "info_player_deathmatch"}, {"origin", "4 5 6"}, {"origin", "1 2 3"}}));
    ASSERT_EQ(level.props.props.size(), 1u);
    EXPECT_EQ(level.props.props[0].pos, (Vec3{500, 0, -500}));
    EXPECT_EQ(level.props.props[0].entity, 1u);
    ASSERT_EQ(level.props.models.size(), 1u);
    EXPECT_EQ(level.props.models[0].lods, (std::vector<PropLod>{{0, 1, 500.0f}}));
    EXPECT_EQ(level.props.models[0].hulls.size(), 1u);
    ASSERT_EQ(level.lighting.profiles.size(), 2u);
    EXPECT_EQ(level.lighting.profiles[0].name, "map");
    EXPECT_EQ(level.lighting.profiles[0].fog_color, (Vec3{0.55f, 0.65f, 0.8f}));
    EXPECT_EQ(level.lighting.profiles[0].fog_density, 0.0035f);
    EXPECT_FALSE(level.lighting.profiles[0].lightmap);
    EXPECT_FALSE(level.lighting.profiles[0].sky);
    EXPECT_EQ(level.lighting.profiles[1].name, "night");
    EXPECT_TRUE(level.lightmaps.empty());
    EXPECT_TRUE(level.skies.empty());
    EXPECT_EQ(level.textures.size(), 1u);
    EXPECT_EQ(level.geometry.materials.size(), 3u);
    EXPECT_EQ(level.sim.spawns.size(), 2u);
    EXPECT_EQ(level.sites.size(), 1u);
    EXPECT_EQ(level.sim.collider_sources, (std::vector<std::string>{"pipe"}));

    // Report rows.
    EXPECT_EQ(stats.vertices, 15u);
    EXPECT_EQ(stats.triangles, 5u);
    EXPECT_EQ(stats.batches, 5u);
    EXPECT_EQ(stats.brush_colliders, 7u);
    EXPECT_EQ(stats.patch_colliders, 3u);
    EXPECT_EQ(stats.mesh_colliders, 1u);
    EXPECT_EQ(stats.mesh_collider_triangles, 2u);
    EXPECT_EQ(stats.instanced_placements, 1u);
    EXPECT_EQ(stats.ladder_colliders, 1u);
    EXPECT_EQ(stats.water_colliders, 1u);
    EXPECT_EQ(stats.collider_kinds,
              (std::map<std::string, std::uint64_t>{{"brush", 7}, {"mesh", 3}, {"patch", 1}, {"prop", 1}}));
    EXPECT_EQ(stats.doors_sliding, 1u);
    EXPECT_EQ(stats.movers, 1u);
    EXPECT_EQ(stats.entities_kept, 2u);
    EXPECT_EQ(stats.entity_keys, 5u);
    EXPECT_EQ(stats.spawn_points, 2u);
    EXPECT_EQ(stats.site_boxes, 1u);
    EXPECT_EQ(stats.tangents_derived, 18u);  // 15 level vertices and 3 prop vertices, all generated
    EXPECT_EQ(stats.profiles, (std::vector<std::string>{"map", "night"}));
    EXPECT_EQ(stats.bounds, (std::array<std::array<float, 3>, 2>{{{0, -16, -1024}, {2048, 272, 0}}}));
    EXPECT_FALSE(stats.lightmap);
    EXPECT_EQ(sym.level.name, "handmade");
    EXPECT_EQ(sym.level.colliders, 12u);
    EXPECT_EQ(sym.level.triangles, 5u);
    EXPECT_EQ(sym.level.batches, 5u);
    EXPECT_EQ(sym.level.materials, 3u);

    EXPECT_TRUE(check_level_references(level, level.textures.size()));
    auto valid = symbols::validate_symbols(sym);
    EXPECT_TRUE(valid) << valid.error().to_string();
}

TEST(AssembleDriver, WriterReaderAndThreads) {
    platform::testutil::TempDir tmp;
    const fs::path dir = tmp.path();
    std::vector<std::vector<char>> files;
    for (unsigned threads : {1u, 8u}) {
        std::optional<AssembledLevel> out;
        platform::pool::with_threads(threads, [&] {
            Recorder rec;
            BakeStats stats;
            TestSky sky;
            // Enough brushes and faces that the pool splits them into many
            // tasks; every seventh brush has too few planes.
            IrScene scene = handmade_scene();
            for (int b = 0; b < 700; ++b) {
                const float x = static_cast<float>(b * 3);
                IrBrush brush = box_brush({x, 0, 0}, {x + 2, 2, 2}, static_cast<std::uint32_t>(b % 5));
                if (b % 7 == 3) brush.planes.resize(3);
                scene.models[0].brushes.push_back(brush);
                scene.models[0].brush_sources.push_back(b % 3 == 0 ? 0 : -1);
            }
            for (int f = 0; f < 3000; ++f) {
                const float x = static_cast<float>(f * 2);
                scene.models[0].faces.push_back(triangle({x, 0, 0}, {x + 1, 0, 0}, {x, -1, 1}, f % 3 == 2 ? 0 : 1));
            }
            q3test::LogCapture capture;
            auto r = run(std::move(scene), rec, stats, sky);
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_EQ(capture.lines.size(), 100u);
            EXPECT_EQ(stats.brush_colliders, 607u);
            // The extra brushes follow the six room brushes in brush order,
            // the unusable ones left out: b = 0, 1, 2, 4, 5, 6, 7, 8, 9, 11.
            const auto& cs = r->level.sim.colliders;
            const int kept[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 11};
            for (std::size_t k = 0; k < std::size(kept); ++k) {
                EXPECT_EQ(cs[9 + k].lo.x, static_cast<float>(kept[k] * 3)) << k;
                EXPECT_EQ(r->symbols.colliders[9 + k].source, kept[k] % 3 == 0 ? 0u : symbols::kNone) << k;
            }
            EXPECT_EQ(cs[9 + 599].kind, ColliderKind::Brush);
            EXPECT_EQ(cs[9 + 599].lo.x, static_cast<float>(699 * 3));
            out.emplace(std::move(*r));
        });
        ASSERT_TRUE(out);
        const fs::path path = dir / ("threads" + std::to_string(threads) + ".zemt");
        auto w = write_level_file(path, out->level);
        ASSERT_TRUE(w) << w.error().to_string();
        files.push_back(file_bytes(path));

        auto file = LevelFile::open(path);
        ASSERT_TRUE(file) << file.error().to_string();
        auto back = load_level(*file);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(back->sim, out->level.sim);
        EXPECT_EQ(back->props, out->level.props);
        EXPECT_EQ(back->lighting, out->level.lighting);
        EXPECT_EQ(back->entities, out->level.entities);
        EXPECT_EQ(back->sites, out->level.sites);
        EXPECT_EQ(back->textures, out->level.textures);
        EXPECT_EQ(back->geometry.batches, out->level.geometry.batches);
        EXPECT_EQ(back->geometry.indices, out->level.geometry.indices);
        EXPECT_EQ(back->geometry.materials, out->level.geometry.materials);
        ASSERT_EQ(back->geometry.vertices.size(), out->level.geometry.vertices.size());
        EXPECT_EQ(std::memcmp(back->geometry.vertices.data(), out->level.geometry.vertices.data(),
                              out->level.geometry.vertices.size() * sizeof(Vertex)),
                  0);
        EXPECT_TRUE(check_level_references(*back, back->textures.size()));
        // Written again, the level read back gives the same bytes.
        const fs::path again = dir / ("again" + std::to_string(threads) + ".zemt");
        ASSERT_TRUE(write_level_file(again, *back));
        EXPECT_EQ(file_bytes(again), files.back());
    }
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], files[1]);
}

TEST(AssembleDriver, NoWorldModelFailsAfterTheColliders) {
    IrScene s;
    s.instances.resize(2);  // out of range: skipped
    Recorder rec;
    BakeStats stats;
    TestSky sky;
    auto r = run(std::move(s), rec, stats, sky);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "the map has no world model");
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_EQ(rec.calls.back(), (Call{"colliders", 1}));
    EXPECT_EQ(rec.calls.front(), (Call{"atlas", 0}));
}

// The world model's box in game axes becomes the level's box in level axes,
// whichever way round its corners are given.
TEST(AssembleDriver, LevelBoundsFromTheWorldModel) {
    struct Case {
        std::array<float, 6> model;
        Vec3 lo, hi;
    };
    const Case cases[] = {
        {{0, 0, 0, 10, 20, 30}, {0, 0, -20}, {10, 30, 0}},
        {{10, 20, 30, 0, 0, 0}, {0, 0, -20}, {10, 30, 0}},
        {{-5, -6, -7, 5, 6, 7}, {-5, -7, -6}, {5, 7, 6}},
    };
    for (const Case& c : cases) {
        IrScene s = handmade_scene();
        s.models[0].bounds = c.model;
        Recorder rec;
        BakeStats stats;
        TestSky sky;
        auto r = run(std::move(s), rec, stats, sky);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(r->level.sim.bounds.lo, c.lo) << c.model[0];
        EXPECT_EQ(r->level.sim.bounds.hi, c.hi) << c.model[0];
        EXPECT_EQ(stats.bounds, (std::array<std::array<float, 3>, 2>{{{c.lo.x, c.lo.y, c.lo.z}, {c.hi.x, c.hi.y, c.hi.z}}}));
        // No kill height: nothing below the map is judged against a plane at 0.
        EXPECT_EQ(r->level.sim.kill_y, -std::numeric_limits<float>::infinity());
    }
}

TEST(AssembleDriver, ModelsWithoutInstancesAndSharedModels) {
    // A world model and no instances: no geometry, still a level.
    IrScene s = handmade_scene();
    s.instances.clear();
    Recorder rec;
    BakeStats stats;
    TestSky sky;
    auto r = run(std::move(s), rec, stats, sky);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(r->level.geometry.vertices.empty());
    EXPECT_TRUE(r->level.geometry.batches.empty());
    EXPECT_EQ(r->level.sim.colliders.size(), 1u);  // the prop's
    EXPECT_EQ(stats.winding_agreement, 1.0f);
    EXPECT_EQ(stats.notes, (std::vector<std::string>{std::string(kNoPostNote)}));

    // Two instances of the door model both yield its face and brush.
    s = handmade_scene();
    IrInstance again = s.instances[1];
    again.offset = {300, 0, 0};
    s.instances.push_back(again);
    Recorder rec2;
    BakeStats stats2;
    r = run(std::move(s), rec2, stats2, sky);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->level.geometry.vertices.size(), 18u);
    EXPECT_EQ(stats2.brush_colliders, 8u);
    // Both door brushes carry source 0, after the two world brushes.
    EXPECT_EQ(r->symbols.colliders[10], (symbols::ColliderPart{0, 2}));
    EXPECT_EQ(r->symbols.colliders[11], (symbols::ColliderPart{0, 3}));
}

TEST(AssembleDriver, DroppedHullsAndPatchesWithoutSources) {
    IrScene s = handmade_scene();
    IrMeshHull flat = tetra({0, 0, 0}, std::nullopt);
    flat.faces.resize(3);
    s.models[0].mesh_hulls = {flat, flat, flat};
    s.models[0].patch_sources.clear();
    Recorder rec;
    BakeStats stats;
    TestSky sky;
    auto r = run(std::move(s), rec, stats, sky);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(stats.notes,
              (std::vector<std::string>{"a collision hull with too few faces was dropped",
                                        "a collision hull with too few faces was dropped",
                                        "a collision hull with too few faces was dropped",
                                        "1 face(s) named a fog volume the map does not have", std::string(kNoPostNote)}));
    EXPECT_EQ(stats.patch_colliders, 1u);
    EXPECT_EQ(r->symbols.colliders[0], (symbols::ColliderPart{symbols::kNone, 0}));
    EXPECT_EQ(r->symbols.sources.size(), 3u);
}

TEST(AssembleDriver, UnusableBrushesAreLoggedNotNoted) {
    IrScene s = handmade_scene();
    IrBrush thin;
    thin.planes = {{{1, 0, 0}, 1}, {{-1, 0, 0}, 1}, {{0, 1, 0}, 1}};
    s.models[0].brushes.push_back(thin);
    s.models[0].brushes.push_back(thin);
    Recorder rec;
    BakeStats stats;
    TestSky sky;
    std::vector<std::string> lines;
    {
        q3test::LogCapture capture;
        auto r = run(std::move(s), rec, stats, sky);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(r->level.sim.colliders.size(), 12u);
        lines = capture.lines;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"zemt_bake::assemble a brush has no usable planes",
                                               "zemt_bake::assemble a brush has no usable planes"}));
    EXPECT_EQ(stats.brush_colliders, 7u);
    EXPECT_EQ(stats.notes.size(), 2u);
}

TEST(AssembleDriver, VertexLimitAtItsBoundary) {
    struct Case {
        std::uint64_t have, adding;
        bool fault;
    };
    const Case cases[] = {{4294967292u, 3, false}, {4294967292u, 4, true}, {0, 4294967295u, false},
                          {1, 4294967295u, true},  {0, 4294967296u, true}, {4294967295u, 0, false}};
    for (const Case& c : cases) {
        if (c.fault) {
            try {
                check_vertex_limit(c.have, c.adding);
                ADD_FAILURE() << c.have << " + " << c.adding << " did not fault";
            } catch (const platform::Fault& f) {
                EXPECT_STREQ(f.what(), "a level cannot hold more than 4294967295 vertices");
            }
        } else {
            EXPECT_NO_THROW(check_vertex_limit(c.have, c.adding)) << c.have << " + " << c.adding;
        }
    }
}

TEST(AssembleDriver, BatchOrder) {
    BatchKey k0, k1;
    k0.material = 0;
    k1.material = 1;
    MaterialKind opaque;
    MaterialKind additive_depth;
    additive_depth.blend = BlendMode::Additive;
    additive_depth.sort = 9;
    MaterialKind alpha_no_depth;
    alpha_no_depth.blend = BlendMode::Alpha;
    alpha_no_depth.depth_write = false;
    alpha_no_depth.sort = 0;
    MaterialKind no_depth_opaque;
    no_depth_opaque.depth_write = false;
    MaterialKind tested;
    tested.alpha_test = AlphaTest::Gt0;
    MaterialKind two_sided;
    two_sided.two_sided = true;
    struct Case {
        const char* what;
        MaterialKind a, b;
    };
    const Case cases[] = {
        {"depth-writing additive before non-writing alpha, whatever the sort", additive_depth, alpha_no_depth},
        {"sort ascending", opaque, additive_depth},
        {"depth writing first", opaque, no_depth_opaque},
        {"no alpha test first", opaque, tested},
        {"one-sided first", opaque, two_sided},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(batch_before(k1, c.a, k0, c.b)) << c.what;
        EXPECT_FALSE(batch_before(k0, c.b, k1, c.a)) << c.what;
    }
    // Equal draw states fall back to the key: cells ascending.
    BatchKey c1 = k0, c2 = k0;
    c2.cell_x = 1;
    EXPECT_TRUE(batch_before(c1, opaque, c2, opaque));
    EXPECT_FALSE(batch_before(c2, opaque, c1, opaque));
}

TEST(AssembleLighting, MainProfileFogAndLightGrid) {
    struct Case {
        const char* what;
        std::optional<IrFog> fog;
        std::uint8_t fog_mode;
        Vec3 color;
        float density;
    };
    const Case cases[] = {
        {"no fog", std::nullopt, 0, {0.55f, 0.65f, 0.8f}, 0.0035f},
        {"no fog, fog mode 5", std::nullopt, 5, {0.55f, 0.65f, 0.8f}, 0.0f},
        {"fog given, fog mode 5", IrFog{{0.1f, 0.2f, 0.3f}, 0.5f}, 5, {0.1f, 0.2f, 0.3f}, 0.5f},
    };
    for (const Case& c : cases) {
        IrScene s;
        s.fog = c.fog;
        s.fog_mode = c.fog_mode;
        const LightingProfile p = main_lighting_profile(s, false, false, kSkylessFogColor, std::nullopt);
        EXPECT_EQ(p.fog_color, c.color) << c.what;
        EXPECT_EQ(p.fog_density, c.density) << c.what;
        EXPECT_EQ(p.name, "map") << c.what;
    }

    IrScene s;
    s.post.emplace();
    s.sun = Sun{{0, 1, 0}, {1, 1, 1}, 200};
    s.fog_end = 900.0f;
    s.sun_baked = true;
    s.sun_units = 2;
    std::array<float, 27> sh{};
    for (std::size_t i = 0; i < 27; ++i) sh[i] = static_cast<float>(i);
    s.sky_ambient = sh;
    LightGrid grid;
    grid.dims = {2, 3, 4};
    s.light_grid = grid;
    Level level;
    BakeStats stats;
    Recorder rec;
    TestSky sky;
    ASSERT_TRUE(skies_stage(s, sky, true, level, no_post_options(), stats, rec));
    ASSERT_EQ(level.lighting.profiles.size(), 2u);
    const LightingProfile& p = level.lighting.profiles[0];
    EXPECT_EQ(p.lightmap, 0u);
    EXPECT_FALSE(p.sky);
    EXPECT_EQ(p.fog_end, 900.0f);
    EXPECT_FALSE(p.fog_start);
    EXPECT_TRUE(p.sun_baked);
    EXPECT_EQ(p.sun_units, SunUnits::Source2);
    ASSERT_TRUE(p.sky_ambient);
    EXPECT_EQ((*p.sky_ambient)[8], (Vec3{24, 25, 26}));
    EXPECT_TRUE(p.post);
    EXPECT_EQ(level.lighting.profiles[1].name, "night");
    EXPECT_EQ(level.lighting.profiles[1].lightmap, 0u);
    ASSERT_TRUE(level.lighting.light_grid);
    EXPECT_EQ(stats.light_grid, (std::array<std::uint32_t, 3>{2, 3, 4}));
    EXPECT_EQ(stats.sun, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(stats.profiles, (std::vector<std::string>{"map", "night"}));
    EXPECT_EQ(sky.asked, (std::vector<std::pair<bool, std::string>>{{false, ""}}));
    EXPECT_EQ(rec.calls, (std::vector<Call>{{"skies", 0}}));
    // A scene without a post-process record gives profiles without one.
    IrScene bare;
    BakeStats bare_stats;
    Level bare_level;
    ASSERT_TRUE(skies_stage(bare, sky, true, bare_level, no_post_options(), bare_stats, rec));
    EXPECT_FALSE(bare_level.lighting.profiles.at(0).post);
}

TEST(AssembleLighting, CounterpartProfile) {
    auto base_with = [](std::optional<Sun> sun) {
        LightingProfile p = default_lighting_profile();
        p.sun = sun;
        p.lightmap = 0;
        p.sky = 0;
        p.fog_color = {0.1f, 0.2f, 0.5f};
        p.fog_end = 77.0f;
        return p;
    };
    const Sun bright{{0, 1, 0}, {1, 1, 1}, 300};
    const Sun dim_blue{{0, 1, 0}, {0.3f, 0.4f, 0.5f}, 100};  // 0.36 < 0.5 and 100 < 120
    struct Case {
        const char* what;
        std::optional<Sun> sun;
        std::optional<std::string_view> sky;
        std::string name;
    };
    const Case cases[] = {
        {"night in the sky name under a bright sun", bright, "sky_night2", "day"},
        {"nite in the sky name", std::nullopt, "city_nite", "day"},
        {"NIGHT in capitals does not count", bright, "NIGHT", "night"},
        {"NIGHT in capitals with a night sun", dim_blue, "NIGHT", "day"},
        {"no sun, no sky name", std::nullopt, std::nullopt, "night"},
        {"a dim blue sun without a sky name", dim_blue, std::nullopt, "day"},
    };
    for (const Case& c : cases) {
        const LightingProfile p = counterpart_profile(base_with(c.sun), c.sky);
        EXPECT_EQ(p.name, c.name) << c.what;
        EXPECT_FALSE(p.sky) << c.what;
        EXPECT_EQ(p.lightmap, 0u) << c.what;
        EXPECT_EQ(p.fog_end, 77.0f) << c.what;
        EXPECT_EQ(p.sun.has_value(), c.sun.has_value()) << c.what;
    }

    // Day from night: intensity max(4 i, 180), fog colour capped.
    struct Intensity {
        float night, day;
    };
    for (Intensity i : {Intensity{20, 180}, Intensity{60, 240}}) {
        Sun sun = dim_blue;
        sun.intensity = i.night;
        const LightingProfile day = counterpart_profile(base_with(sun), std::nullopt);
        ASSERT_EQ(day.name, "day");
        EXPECT_EQ(day.sun->intensity, i.day);
        EXPECT_EQ(day.sun->color, (Vec3{1.0f, 0.97f, 0.9f}));
        EXPECT_EQ(day.sun->dir, (Vec3{0, 1, 0}));
        EXPECT_EQ(day.lightmap_scale, (Vec3{2.6f, 2.5f, 2.2f}));
        EXPECT_EQ(day.light_scale, 0.15f);
        EXPECT_EQ(day.fog_color, (Vec3{3.2f * 0.1f, 3.0f * 0.2f, 0.82f}));
    }
    const LightingProfile night = counterpart_profile(base_with(bright), std::nullopt);
    ASSERT_EQ(night.name, "night");
    EXPECT_EQ(night.lightmap_scale, (Vec3{0.16f, 0.18f, 0.30f}));
    EXPECT_EQ(night.sun->color, (Vec3{0.35f, 0.4f, 0.7f}));
    EXPECT_EQ(night.sun->intensity, 75.0f);
    EXPECT_EQ(night.light_scale, 8.0f);
    EXPECT_EQ(night.fog_color, (Vec3{0.1f * 0.35f, 0.2f * 0.35f, 0.5f * 0.4f}));
}

TEST(AssembleLighting, ProbeAndLightCounters) {
    IrScene s;
    s.punctual_lights.resize(3);
    s.punctual_lights[1].baked = true;
    Level level;
    BakeStats stats;
    Recorder rec;
    ASSERT_TRUE(probes_stage(s, level, no_post_options(), stats, rec));
    EXPECT_EQ(stats.punctual_lights, 3u);
    EXPECT_EQ(stats.punctual_lights_baked, 1u);
    EXPECT_EQ(stats.reflection_probes, 0u);
    // "probes" 0, any number of 0 reports while the empty worker runs, then 1.
    ASSERT_GE(rec.calls.size(), 2u);
    for (std::size_t i = 0; i + 1 < rec.calls.size(); ++i) EXPECT_EQ(rec.calls[i], (Call{"probes", 0}));
    EXPECT_EQ(rec.calls.back(), (Call{"probes", 1}));
    EXPECT_TRUE(level.lighting.probes.empty());
}

}  // namespace
}  // namespace zemt::bake
