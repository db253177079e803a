// The Halo 2 scene builder: the three fatal messages, the structure-BSP
// count note, the cluster progress fractions, instance definitions by
// index, the transforms of instances, their hulls and placements, the
// padded box and its boundary, the scene bounds, the sky size, the fog and
// the scene's name; and fixture_a built whole.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/halo2/grid.hpp"
#include "zemt-bake/halo2/scene.hpp"
#include "zemt-bake/halo2/vec.hpp"
#include "zemt-bake/tests/halo2_install_writer.hpp"
#include "zemt-bake/tests/halo2_map_writer.hpp"

namespace {

namespace h2 = zemt::bake::halo2;
using halo2test::error_of;
using halo2test::Record;
using zemt::bake::Vec3f;

h2::Halo2Caches scene_caches(const halo2test::CacheBuilder& b) {
    auto map = h2::read_tag_index("m.map", halo2test::whole_cache(b.body()).file);
    if (!map) throw std::runtime_error(map.error().to_string());
    h2::Halo2Caches out;
    out.map = std::move(*map);
    return out;
}

struct StageLog final : zemt::bake::StageProgress {
    std::vector<std::pair<std::string, float>> reports;
    void report(std::string_view stage, float done) override { reports.emplace_back(std::string(stage), done); }
};

// A map of a scenario whose structure-BSP block holds `bsps` elements, the
// first naming a structure BSP of `clusters` clusters (a lit-less quad
// each) and of instances of one definition, by their stored indices.
struct MiniMap {
    std::uint32_t bsps = 1;
    bool sbsp_reference = true;
    std::uint16_t clusters = 0;
    std::vector<std::int16_t> instances;
};
halo2test::CacheBuilder mini_map(const MiniMap& m) {
    halo2test::CacheBuilder c;
    c.scenario_path = "scenarios\\multi\\mini\\mini";
    const auto scenario = static_cast<std::uint32_t>(c.tags().size());
    c.add_entry({"scnr", c.scenario_path, 0, 0, 0});
    const auto t = static_cast<std::int16_t>(halo2test::add_template_tag(c, "shaders\\opaque\\tex_bump"));
    const auto shader = static_cast<std::int16_t>(halo2test::add_shader_tag(c, "levels\\wall", {.template_tag = t}));
    std::vector<Record> clusters, instances;
    for (std::uint16_t j = 0; j < m.clusters; ++j)
        clusters.push_back(halo2test::cluster_record(
            c, halo2test::quad_section(10.0f * j, 0, 10.0f * j + 10, 10, 0, {{3, 0, 0, 6}}, false)));
    Record definition(200);
    const Record piece = halo2test::cluster_record(c, halo2test::quad_section(0, 0, 1, 1, 0, {{3, 0, 0, 6}}, false));
    std::copy(piece.bytes.begin(), piece.bytes.begin() + 64, definition.bytes.begin());
    for (const std::int16_t d : m.instances)
        instances.push_back(Record(88).f32(0, 1).vec3(4, 1, 0, 0).vec3(16, 0, 1, 0).vec3(28, 0, 0, 1).i16(52, d));
    Record bsp(328);
    bsp.f32(52, -5).f32(56, 5).f32(60, -5).f32(64, 5).f32(68, 0).f32(72, 2)
        .block(156, m.clusters, c.place_block(clusters))
        .block(164, 1, c.place_block({Record(32).ref(8, "shad", shader)}))
        .block(312, 1, c.place_block({definition}))
        .block(320, static_cast<std::uint32_t>(instances.size()), c.place_block(instances));
    const auto sbsp = static_cast<std::int16_t>(c.add_tag("sbsp", c.scenario_path, bsp));
    std::vector<Record> references(m.bsps, Record(68));
    if (!references.empty()) {
        if (m.sbsp_reference)
            references[0].ref(16, "sbsp", sbsp);
        else
            references[0].ref(16, "sbsp", -1);
    }
    Record scnr(1024);
    scnr.block(528, m.bsps, c.place_block(references));
    halo2test::Tag& s = c.tags()[scenario];
    s.address = c.place(scnr.bytes, 16);
    s.size = static_cast<std::uint32_t>(scnr.bytes.size());
    return c;
}

struct SceneBuild {
    zemt::bake::BakeStats report{"mini"};
    StageLog progress;
    platform::Result<h2::Halo2Scene> scene;
};
std::unique_ptr<SceneBuild> build_mini(const halo2test::CacheBuilder& b) {
    auto out = std::make_unique<SceneBuild>();
    const h2::Halo2Caches caches = scene_caches(b);
    zemt::bake::Options options;
    options.map = "mini";
    out->scene = h2::build_halo2_scene_from_caches(caches, options, out->report, out->progress);
    return out;
}

TEST(Halo2Scene, FatalMessagesAndTheStructureBspCount) {
    halo2test::CacheBuilder none;
    none.add_empty_slot();
    none.add_tag("sbsp", "levels\\x", Record(328));
    struct Case {
        const char* what;
        halo2test::CacheBuilder cache;
        std::string error;
    };
    const Case cases[] = {
        {"no scenario tag", none, "mini: the cache holds no scenario tag"},
        {"no structure BSP", mini_map({.bsps = 0}), "mini: the scenario names no structure BSP"},
        {"an empty sbsp reference", mini_map({.sbsp_reference = false}), "mini: structure BSP 0 has no sbsp tag"},
    };
    for (const Case& c : cases) {
        const auto built = build_mini(c.cache);
        EXPECT_EQ(error_of(built->scene), c.error) << c.what;
    }
    const auto three = build_mini(mini_map({.bsps = 3, .clusters = 1}));
    ASSERT_TRUE(three->scene) << error_of(three->scene);
    ASSERT_FALSE(three->report.notes.empty());
    EXPECT_EQ(three->report.notes[0], "the scenario has 3 structure BSPs; the bake takes the first");
}

TEST(Halo2Scene, ClusterProgressAndInstanceDefinitions) {
    // Definition -1 is read as 0; 1 is past the one definition and skipped.
    const auto built = build_mini(mini_map({.clusters = 4, .instances = {-1, 1, 0}}));
    ASSERT_TRUE(built->scene) << error_of(built->scene);
    std::vector<float> clusters;
    std::vector<std::string> stages;
    for (const auto& [stage, done] : built->progress.reports) {
        if (stage == "clusters") clusters.push_back(done);
        if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    }
    // The stage's start, then one report after each cluster.
    const std::vector<float> want = {0.15f, 0.15f, 0.2375f, 0.325f, 0.4125f};
    ASSERT_EQ(clusters.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(clusters[i], want[i]) << i;
    const std::vector<std::string> order = {"read",     "materials", "clusters", "instances",  "collision",
                                            "scenario", "scenery",   "sky",      "light grid", "textures"};
    EXPECT_EQ(std::vector<std::string>(stages.begin(), stages.begin() + 10), order);
    EXPECT_EQ(built->report.props, 3u);
    EXPECT_EQ(built->report.prop_models, 2u);  // -1 and 0 as stored
    EXPECT_EQ(built->report.source_faces, 4u);
    EXPECT_EQ(built->report.source_brushes, 3u);
    const zemt::bake::IrScene& scene = built->scene->scene;
    EXPECT_EQ(scene.name, "mini");
    ASSERT_EQ(scene.models.size(), 1u);
    EXPECT_EQ(scene.models[0].faces.size(), 6u);  // four clusters and two instances
    EXPECT_FALSE(scene.sky);
    EXPECT_FALSE(built->scene->sky);
    EXPECT_FALSE(scene.fog);
    EXPECT_FALSE(scene.light_grid);  // nothing is lightmapped
    EXPECT_EQ(built->report.notes,
              (std::vector<std::string>{"the structure BSP has no collision",
                                        "collision: 0 hulls from the structure BSP, 0 from instanced geometry",
                                        "0 player starting locations; a duel wants four or more",
                                        "no lightmapped floor: no light grid for models"}));
}

TEST(Halo2Scene, TransformsOfInstancesHullsAndPlacements) {
    const float pi = 3.14159265f;
    const h2::Transform34 yaw = h2::rotation_from_yaw_pitch_roll(pi / 2, 0, 0);
    const h2::Transform34 want_yaw{0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    const h2::Transform34 pitch = h2::rotation_from_yaw_pitch_roll(0, pi / 2, 0);
    const h2::Transform34 want_pitch{0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_NEAR(yaw[i], want_yaw[i], 1e-6f) << i;
        EXPECT_NEAR(pitch[i], want_pitch[i], 1e-6f) << i;
    }

    h2::InstanceRecord r;
    r.scale = 2;
    r.forward = {0, 1, 0}, r.left = {-1, 0, 0}, r.up = {0, 0, 1};
    r.position = {1, 2, 3};
    // p -> S (P + s (F p.x + L p.y + U p.z)) with S = 10.
    EXPECT_EQ(h2::instance_transform(r, 10), (h2::Transform34{0, -20, 0, 10, 20, 0, 0, 20, 0, 0, 20, 30}));
    EXPECT_EQ(h2::instance_collision_transform(r, 10), (h2::Transform34{0, -2, 0, 10, 2, 0, 0, 20, 0, 0, 2, 30}));
    r.scale = 0;  // collapses onto the position
    EXPECT_EQ(h2::instance_transform(r, 10), (h2::Transform34{0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30}));

    h2::ObjectPlacement p;
    p.position = {1, 2, 3};
    struct Case {
        float scale;
        float k;
    };
    for (const Case c : {Case{0, 10}, Case{-1, 10}, Case{2, 20}}) {
        p.scale = c.scale;
        EXPECT_EQ(h2::placement_transform(p, 10), (h2::Transform34{c.k, 0, 0, 10, 0, c.k, 0, 20, 0, 0, c.k, 30}))
            << c.scale;
    }

    // Hulls: factor columns of the first matrix, the translation of the second;
    // the faces, source, material and flags kept.
    zemt::bake::IrMeshHull hull;
    hull.points = {{1, 0, 0}, {0, 1, 0}};
    hull.faces = {{0, 1}};
    hull.source = 4, hull.material = 2, hull.flags = 9;
    const auto moved = h2::transform_halo2_parts(std::vector{hull}, {0, -2, 0, 99, 2, 0, 0, 99, 0, 0, 2, 99},
                                                 {7, 7, 7, 10, 7, 7, 7, 20, 7, 7, 7, 30});
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].points, (std::vector<Vec3f>{{10, 22, 30}, {8, 20, 30}}));
    EXPECT_EQ(moved[0].faces, hull.faces);
    EXPECT_EQ(moved[0].source, 4u);
    EXPECT_EQ(moved[0].material, 2u);
    EXPECT_EQ(moved[0].flags, 9u);
}

TEST(Halo2Scene, PaddedBoxAndSceneBounds) {
    EXPECT_EQ(h2::halo2_cell_counts({10, 2, 6}, {2, 2, 4}), (Vec3f{3, 1, 1.5f}));
    // Bounds 0..8 on x: a margin of 3, so -3 and 11 are on the grown boundary.
    const std::array<Vec3f, 2> padded = h2::padded_box({Vec3f{0, 0, 0}, Vec3f{8, 4, 4}});
    EXPECT_EQ(padded[0], (Vec3f{-3, -2, -2}));
    EXPECT_EQ(padded[1], (Vec3f{11, 6, 6}));
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        Vec3f p;
        bool inside;
    } points[] = {{{11, 6, 6}, true}, {{-3, -2, -2}, true}, {{11.001f, 0, 0}, false}, {{nan, 0, 0}, false},
                  {{0, 0, std::numeric_limits<float>::infinity()}, false}};
    for (const auto& c : points) EXPECT_EQ(h2::inside_box(c.p, padded), c.inside) << c.p[0] << " " << c.p[2];

    h2::StructureBsp bsp;
    bsp.bounds_min = {-1, -2, -3};
    bsp.bounds_max = {1, 2, 3};
    zemt::bake::IrModel world;
    EXPECT_EQ(h2::scene_bounds(world, bsp, 10), (std::array<Vec3f, 2>{Vec3f{-10, -20, -30}, Vec3f{10, 20, 30}}));
    world.faces.emplace_back();
    world.faces[0].vertices.resize(2);
    world.faces[0].vertices[0].position = {nan, 5, 5};
    world.faces[0].vertices[1].position = {1, 6, 7};
    world.mesh_hulls.emplace_back();
    world.mesh_hulls[0].points = {{-4, nan, 9}};
    EXPECT_EQ(h2::scene_bounds(world, bsp, 10), (std::array<Vec3f, 2>{Vec3f{-4, 5, 5}, Vec3f{1, 6, 9}}));
}

TEST(Halo2Scene, SkySizeFogAndName) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{16, 64}, {1024, 512}, {200, 200}, {0, 64}};
    for (const auto& [asked, got] : sizes) EXPECT_EQ(h2::halo2_sky_size(asked), got) << asked;

    const std::pair<std::string, std::string> names[] = {
        {"scenarios\\multi\\lockout\\lockout", "lockout"},
        {"scenarios/multi\\zanzibar/zanzibar_b", "zanzibar_b"},
        {"scenarios\\multi/headlong\\head", "head"},
        {"ascension", "ascension"},
        {"", ""},
    };
    for (const auto& [path, name] : names) EXPECT_EQ(h2::halo2_scene_name(path), name) << path;

    struct Fog {
        const char* what;
        float density, start, opaque;
        std::optional<h2::Halo2Fog> want;
    };
    const Fog fogs[] = {
        {"a density of 2.5 held at 1", 2.5f, 10, 200, h2::Halo2Fog{{0.5f, 0.6f, 0.7f}, 20, 400, 1.0f}},
        {"a thin fog", 0.25f, 0, 5, h2::Halo2Fog{{0.5f, 0.6f, 0.7f}, 0, 10, 0.25f}},
        {"no density", 0, 10, 200, std::nullopt},
        {"an end not past the start", 1, 10, 10, std::nullopt},
    };
    for (const Fog& f : fogs) {
        halo2test::CacheBuilder c;
        const std::uint32_t fog = c.place_block({Record(24).vec3(0, 0.5f, 0.6f, 0.7f).f32(12, f.density).f32(16, f.start).f32(20, f.opaque)});
        const std::uint32_t sky = c.add_tag("sky ", "sky\\s", Record(128).block(72, 1, fog));
        const h2::Halo2Caches caches = scene_caches(c);
        EXPECT_EQ(h2::read_sky_fog(*h2::resolve_tag(caches, sky), 2.0f), f.want) << f.what;
    }
    // An element whose colour cannot be read (the block's last bytes past
    // the cache) takes the default colour; no element, no fog.
    halo2test::CacheBuilder c;
    const std::uint32_t empty = c.add_tag("sky ", "sky\\e", Record(128));
    const h2::Halo2Caches caches = scene_caches(c);
    EXPECT_EQ(h2::read_sky_fog(*h2::resolve_tag(caches, empty), 1.0f), std::nullopt);
}

TEST(Halo2Scene, FixtureBuiltWhole) {
    const halo2test::FixtureMap fixture = halo2test::fixture_a_map(std::string(halo2test::kSharedBitmap));
    h2::Halo2Caches caches;
    auto map = h2::read_tag_index("fixture_a.map", fixture.cache.file);
    ASSERT_TRUE(map) << map.error().to_string();
    caches.map = std::move(*map);
    platform::testutil::TempDir dir;
    halo2test::write_file(dir / "textures.dat", fixture.textures_dat);
    caches.textures = dir / "textures.dat";
    zemt::bake::BakeStats report("fixture_a");
    StageLog progress;
    zemt::bake::Options options;
    options.map = "fixture_a";
    options.sky_max = 16;
    const auto built = h2::build_halo2_scene_from_caches(caches, options, report, progress);
    ASSERT_TRUE(built) << error_of(built);
    const zemt::bake::IrScene& scene = built->scene;
    EXPECT_EQ(scene.name, "fixture_a");
    EXPECT_EQ(scene.map_kind, zemt::MapKind::Halo2);
    ASSERT_TRUE(built->sky);
    EXPECT_EQ(built->sky->size, 64u);  // sky_max 16 raised to 64
    EXPECT_EQ(scene.sky, std::optional<std::string>("sky\\fixture_a\\fixture_a"));
    ASSERT_TRUE(scene.fog);
    EXPECT_EQ(scene.fog->density, h2::kHalo2FogDensity);
    EXPECT_EQ(scene.fog->color, (Vec3f{0.5f, 0.6f, 0.7f}));
    EXPECT_EQ(scene.fog_max, 1.0f);
    EXPECT_EQ(scene.lightmap_pages.size(), 2u);
    ASSERT_TRUE(scene.light_grid);
    EXPECT_EQ(scene.light_grid->encoding, zemt::LightmapEncoding::Gamma8);
    EXPECT_EQ(scene.vertex_color_shift, 0u);
    ASSERT_TRUE(scene.sun);
    EXPECT_EQ(scene.spawns.size(), 4u);
    EXPECT_EQ(scene.hurt_volumes.size(), 2u);
    EXPECT_EQ(report.props, 2u);
    EXPECT_EQ(report.prop_models, 1u);
    EXPECT_EQ(report.source_shaders, 4u);
    // Clusters 0 to 2 as faces (cluster 1 in two), two instances and one crate.
    const zemt::bake::IrModel& world = scene.models.at(0);
    ASSERT_EQ(world.faces.size(), 7u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(world.faces[i].lightmap_mode, zemt::bake::kLightmapPage) << i;
    EXPECT_EQ(world.faces[1].lightmap_page, 1u);
    EXPECT_EQ(world.faces[4].lightmap_mode, zemt::bake::kLightmapFullbright);
    // The instances carry their bucket colours (stored as r, g, b, a bytes of the u32).
    EXPECT_EQ(world.faces[4].vertices[0].color, (std::array<std::uint8_t, 4>{0xC0, 0x40, 0x20, 0xFF}));
    for (const zemt::bake::IrFace& f : world.faces) {
        EXPECT_LT(f.material, scene.materials.size());
        // The placement at a position that is not a number is left out.
        for (const zemt::bake::IrVertex& v : f.vertices)
            EXPECT_TRUE(std::isfinite(v.position[0]) && std::isfinite(v.position[1]) && std::isfinite(v.position[2]));
    }
    EXPECT_NE(std::find(report.notes.begin(), report.notes.end(),
                        "2 scenery placements sit outside this structure BSP and were left out"),
              report.notes.end());
    // Structure hulls of kind mesh-hull, then the instances' of kind phys-hull.
    ASSERT_EQ(world.mesh_hulls.size(), 4u);
    ASSERT_EQ(world.hull_sources.size(), 4u);
    const auto kind_of = [&](std::size_t h) {
        return scene.symbols.sources.at(static_cast<std::size_t>(world.hull_sources[h])).kind;
    };
    EXPECT_EQ(kind_of(0), zemt::symbols::SourceKind::PhysHull);
    EXPECT_EQ(kind_of(3), zemt::symbols::SourceKind::MeshHull);
    // The instance at (5, 5, 1) scaled: its hull sits about x = 5 S.
    const float s = options.halo2_scale;
    float lo = std::numeric_limits<float>::max(), hi = -lo;
    for (const Vec3f& p : world.mesh_hulls[0].points) lo = std::min(lo, p[0]), hi = std::max(hi, p[0]);
    EXPECT_NEAR(lo, 4 * s, 1e-2f);
    EXPECT_NEAR(hi, 6 * s, 1e-2f);
}

}  // namespace

namespace {

// fixture_a with its collision floor widened by `widen` game units: the
// scene, and its grid built again from the scene's faces, hulls, bounds,
// pages and sun, counting the work.
struct WidenedGrid {
    zemt::bake::BakeStats report{"fixture_a"};
    bool grid = false;
    h2::GridWork work;
    std::string lattice;  // the grid's note, or the one without a grid
};
WidenedGrid widened_grid(float widen) {
    WidenedGrid out;
    const halo2test::FixtureMap fixture = halo2test::fixture_a_map(std::string(halo2test::kSharedBitmap), widen);
    h2::Halo2Caches caches;
    auto map = h2::read_tag_index("fixture_a.map", fixture.cache.file);
    if (!map) throw std::runtime_error(map.error().to_string());
    caches.map = std::move(*map);
    platform::testutil::TempDir dir;
    halo2test::write_file(dir / "textures.dat", fixture.textures_dat);
    caches.textures = dir / "textures.dat";
    StageLog progress;
    zemt::bake::Options options;
    options.map = "fixture_a";
    options.sky_max = 16;
    const auto built = h2::build_halo2_scene_from_caches(caches, options, out.report, progress);
    if (!built) throw std::runtime_error(error_of(built));
    const zemt::bake::IrScene& scene = built->scene;
    out.grid = scene.light_grid.has_value();
    for (const std::string& note : out.report.notes)
        if (note.starts_with("light grid ") || note.starts_with("no grid cell")) out.lattice = note;
    const zemt::bake::IrModel& world = scene.models.at(0);
    const auto& b = world.bounds;
    std::optional<h2::GridSun> sun;
    if (scene.sun)
        sun = h2::GridSun{{scene.sun->dir.x, scene.sun->dir.y, scene.sun->dir.z},
                          {scene.sun->color.x, scene.sun->color.y, scene.sun->color.z}, scene.sun->intensity};
    zemt::bake::BakeStats again("again");
    const auto grid = h2::build_halo2_light_grid(
        {world.faces, world.mesh_hulls, {Vec3f{b[0], b[1], b[2]}, Vec3f{b[3], b[4], b[5]}}}, scene.lightmap_pages,
        sun, again, &out.work);
    EXPECT_EQ(grid.has_value(), out.grid);
    EXPECT_EQ(again.notes.back(), out.lattice);
    return out;
}

}  // namespace

// A map whose collision floor reaches 3,200 units past the floor on every
// side spreads a lattice of some 180,000 points over it, none of them over
// the lit floor: every point is floor-sampled, the grid given up, and the
// sun traced for none. The map as it is traces each of its 184 points.
TEST(Halo2Scene, WidenedBoundsSkipTheSunTraces) {
    const WidenedGrid plain = widened_grid(0);
    EXPECT_TRUE(plain.grid);
    EXPECT_EQ(plain.lattice,
              "light grid 23x1x8 at 128 units: 100% of cells stand over a lightmapped floor, sun visibility traced");
    EXPECT_EQ(plain.work.sampled, 184u);
    EXPECT_EQ(plain.work.traced, 184u);

    const WidenedGrid wide = widened_grid(3200);
    EXPECT_FALSE(wide.grid);
    EXPECT_EQ(wide.lattice, h2::kNoCellNote);
    EXPECT_GT(wide.work.sampled, 150'000u);
    EXPECT_EQ(wide.work.traced, 0u);
}
