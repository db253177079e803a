// The Source 2 scene builder over a synthetic map in a loose folder: the
// stage events in their order, the failures that end a build, the step
// notes, the world's parts, materials and sources, and each optional piece
// broken in turn.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "zemt-bake/source2/scene.hpp"
#include "zemt-bake/source2/sky.hpp"
#include "zemt-bake/tests/source2_map_writer.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace zemt::bake::source2 {
namespace {

using namespace test;

// A loose folder of the map's files, mounted as the only search path.
struct ResourceFolder {
    platform::testutil::TempDir dir;
    void put(const std::string& name, std::span<const std::byte> bytes) { sourcetest::write_file(dir.path() / name, bytes); }
    Source2Vfs vfs() const {
        Source2Vfs v;
        v.mounts.push_back(source2_dir_mount(dir.path()));
        return v;
    }
};

struct StageLog final : StageProgress {
    std::vector<std::string> events;
    void report(std::string_view label, float fraction) override {
        events.push_back(fmt::format("{} {}", label, fraction));
    }
};

struct SceneRun {
    platform::Result<IrScene> scene;
    BakeStats report;
    std::vector<std::string> events;
};

SceneRun run_scene(const ResourceFolder& f, const std::string& map, Options o = {}) {
    o.map = map;
    StageLog log;
    BakeStats report(map);
    auto scene = build_source2_scene(f.vfs(), o, report, log);
    return {std::move(scene), std::move(report), std::move(log.events)};
}

void put_map(ResourceFolder& f, const Source2MapIn& in) {
    for (auto& [name, bytes] : source2_shared_files()) f.put(name, bytes);
    for (auto& [name, bytes] : source2_map_files(in)) f.put(name, bytes);
}

bool has_note(const BakeStats& r, std::string_view text) {
    return std::find(r.notes.begin(), r.notes.end(), text) != r.notes.end();
}
bool has_note_starting(const BakeStats& r, std::string_view text) {
    return std::any_of(r.notes.begin(), r.notes.end(), [&](const std::string& n) { return n.starts_with(text); });
}

TEST(Source2Scene, StagesNotesAndTheWorld) {
    ResourceFolder f;
    put_map(f, {});
    SceneRun run = run_scene(f, "de_zemt");
    ASSERT_TRUE(run.scene) << run.scene.error().to_string();
    const IrScene& s = *run.scene;

    // The stage events up to the texture encoder's, in the builder's order.
    std::vector<std::string> head(run.events.begin(), run.events.begin() + std::min<std::size_t>(run.events.size(), 14));
    EXPECT_EQ(head, (std::vector<std::string>{"world 0", "world 1", "lightmaps 0", "lightmaps 1", "probes 0", "probes 1",
                                              "cubemaps 0", "cubemaps 1", "geometry 0.5", "geometry 1", "collision 0",
                                              "collision 1", "light grid 0", "light grid 1"}));
    ASSERT_GT(run.events.size(), 14u);
    for (std::size_t i = 14; i < run.events.size(); ++i) EXPECT_TRUE(run.events[i].starts_with("textures")) << run.events[i];

    // Two placements of three draw calls: the floor drawn, the missing
    // material drawn with a substitute, the tool material skipped.
    ASSERT_EQ(s.models.size(), 1u);
    const IrModel& world = s.models[0];
    EXPECT_EQ(run.report.skipped_faces.at("undrawn material"), 2u);
    EXPECT_EQ(run.report.source_faces, 6u);  // every world draw call looked up
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < world.faces.size(); ++i)
        if (!world.faces[i].vertices.empty()) {
            ++drawn;
            EXPECT_EQ(world.face_sources[i], static_cast<std::int32_t>(i));
            EXPECT_EQ(s.symbols.sources[i].kind, symbols::SourceKind::Face);
            EXPECT_EQ(world.faces[i].lightmap_mode, kLightmapPage);
            EXPECT_EQ(world.faces[i].keep_vertex_color, 1);
        }
    EXPECT_EQ(drawn, 4u);
    EXPECT_EQ(s.symbols.sources[0].index, 0u);  // object 0, draw 0
    EXPECT_EQ(s.symbols.sources[2].index, 1u);  // object 1, draw 0
    EXPECT_EQ(s.symbols.strings[s.symbols.sources[0].name], kSource2FixtureModel);
    EXPECT_EQ(s.symbols.strings[s.symbols.sources[0].label], kSource2FixtureMaterial);
    // Bounds over both placements (the second moved 512 along x).
    EXPECT_EQ(world.bounds[0], 0.0f);
    EXPECT_EQ(world.bounds[3], 384.0f + 512.0f);

    // The report: the missing material, the tool material.
    const auto& unresolved = run.report.unresolved;
    EXPECT_NE(std::find(unresolved.begin(), unresolved.end(), std::string(kSource2FixtureMissing) + " (missing material)"),
              unresolved.end());
    ASSERT_TRUE(run.report.skipped_shaders.count("not drawn (tools/effects/nodraw)"));

    // Mean luminance of (0.8, 0.7, 0.6).
    EXPECT_TRUE(has_note(run.report, "lit from the irradiance lightmap at 4x4 (mean 0.714, the game's own units), band 1"));
    EXPECT_TRUE(has_note(run.report, "props lit from 1 light probe volumes, indirect only: the sun is the renderer's to add"));
    EXPECT_TRUE(has_note(run.report, "0 reflection probes, 0 punctual lights in candela (0 of them stationary, masked by a baked "
                                     "shadow channel)"));
    EXPECT_TRUE(has_note_starting(run.report, "collision from 0 convex hulls and 2 polygons and triangles kept out of 2 mesh triangles"));
    EXPECT_TRUE(has_note(run.report, "light grid: 3x3x3 ambient cubes at 512 units from the light probe volumes, the sun "
                                     "reaching 0%"));
    EXPECT_TRUE(has_note_starting(run.report, "sun [1.0, 0.87136734, 0.7156938] x 2.000 ("));
    EXPECT_TRUE(has_note(run.report, "env_cubemap_fog from 256 to 4096, at most 0.50 thick, falloff 1 and 1 vertically"));
    EXPECT_EQ(s.lightmap_pages.size(), 1u);
    ASSERT_TRUE(s.sky);
    EXPECT_EQ(*s.sky, kSource2FixtureSky);
    EXPECT_EQ(s.cloud_height, 128.0f);
    ASSERT_TRUE(s.sun);
    ASSERT_TRUE(s.fog);  // coloured by the sky
    EXPECT_EQ(s.fog_mode, static_cast<std::uint8_t>(FogMode::Gradient));
    EXPECT_EQ(s.spawns.size(), 4u);
    EXPECT_EQ(s.map_kind, MapKind::Source2);
    EXPECT_EQ(s.sun_units, static_cast<std::uint8_t>(SunUnits::Source2));
    EXPECT_TRUE(s.ambient_cube_grid || s.light_grid);
    EXPECT_FALSE(s.materials.empty());
    EXPECT_EQ(s.images.size(), s.texture_previews.size());
}

TEST(Source2Scene, TheMapFiles) {
    // world.vwrld_c alone bakes; neither file is the first path's failure.
    ResourceFolder f;
    put_map(f, {.vmap = false});
    EXPECT_TRUE(run_scene(f, "de_zemt").scene);
    SceneRun gone = run_scene(f, "x");
    ASSERT_FALSE(gone.scene);
    EXPECT_EQ(gone.scene.error().to_string(), "maps/x.vmap_c is not in the search path");
    EXPECT_EQ(gone.events, (std::vector<std::string>{"world 0"}));
    // A broken entity lump ends the build.
    f.put("maps/de_zemt/entities/default_ents.vents_c", s2map_text("broken"));
    EXPECT_FALSE(run_scene(f, "de_zemt").scene);
}

// The map with one env_cubemap whose texture holds these bytes.
Source2MapIn s2scene_with_cubemap(std::vector<std::byte> texture) {
    Source2MapIn in;
    in.entities.push_back(s2map_entity({{"classname", "env_cubemap"}, {"origin", "256 192 128"},
                                        {"cubemaptexture", "maps/de_zemt/cubemaps/cube.vtex"}}));
    in.files.emplace_back("maps/de_zemt/cubemaps/cube.vtex_c", std::move(texture));
    return in;
}

TEST(Source2Scene, EachPieceBrokenInTurn) {
    struct Case {
        const char* what;
        Source2MapIn in;
        const char* note;
    };
    const Case cases[] = {
        {"cube texture", s2scene_with_cubemap(s2map_text("broken")), "maps/de_zemt/cubemaps/cube.vtex: "},
        {"lightmap", {.broken_lightmap = true}, "no lightmap: "},
        {"probes", {.broken_probes = true}, "no light probe volumes: "},
        {"physics", {.broken_physics = true}, "maps/de_zemt/world_physics.vmdl: "},
        {"no physics", {.no_physics = true}, "maps/de_zemt/world_physics.vmdl: missing, no world collision"},
        {"sky", {.broken_sky = true}, "no fog colour from materials/skybox/sky_zemt.vmat: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResourceFolder f;
        put_map(f, c.in);
        SceneRun run = run_scene(f, "de_zemt");
        ASSERT_TRUE(run.scene) << run.scene.error().to_string();
        EXPECT_TRUE(has_note_starting(run.report, c.note)) << ::testing::PrintToString(run.report.notes);
    }
    // The same cubemap readable: one reflection probe.
    {
        ResourceFolder f;
        put_map(f, s2scene_with_cubemap(s2map_hdr(4, 4, 1, {0.5f, 0.5f, 0.5f}, kVtexCube)));
        SceneRun run = run_scene(f, "de_zemt");
        ASSERT_TRUE(run.scene) << run.scene.error().to_string();
        EXPECT_EQ(run.scene->probes.size(), 1u);
        EXPECT_TRUE(has_note(run.report, "maps/de_zemt/cubemaps/cube.vtex: 1 cubemaps"))
            << ::testing::PrintToString(run.report.notes);
        EXPECT_TRUE(has_note_starting(run.report, "1 reflection probes, "));
    }
    // Without a lightmap the lightmapped draw calls name no page and are not
    // probe-lit either.
    ResourceFolder f;
    put_map(f, {.broken_lightmap = true});
    SceneRun run = run_scene(f, "de_zemt");
    ASSERT_TRUE(run.scene);
    EXPECT_TRUE(run.scene->lightmap_pages.empty());
    EXPECT_FALSE(has_note_starting(run.report, "196 vertices lit by probe, "));
    for (const IrFace& face : run.scene->models[0].faces) EXPECT_EQ(face.lightmap_mode, kLightmapFullbright);
    EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "lightmaps 0"), 1);
}

TEST(Source2Scene, RegionAndThreads) {
    ResourceFolder f;
    put_map(f, {});
    Options o;
    // The placed object's translation (512, 0) is inside; the unplaced
    // object's three draw calls have no vertex within 200 of (600, 0).
    o.region = std::array<double, 3>{600.0, 0.0, 200.0};
    SceneRun run = run_scene(f, "de_zemt", o);
    ASSERT_TRUE(run.scene);
    EXPECT_TRUE(has_note(run.report, "--region: 3 placements outside 200 of (600, 0) left out; anything unplaced is kept"));
    // One thread and eight give the same scene.
    SceneRun one, eight;
    platform::pool::with_threads(1, [&] { one = run_scene(f, "de_zemt"); });
    platform::pool::with_threads(8, [&] { eight = run_scene(f, "de_zemt"); });
    ASSERT_TRUE(one.scene && eight.scene);
    EXPECT_EQ(one.scene->models, eight.scene->models);
    EXPECT_EQ(one.scene->materials, eight.scene->materials);
    EXPECT_EQ(one.report.notes, eight.report.notes);
}

}  // namespace
}  // namespace zemt::bake::source2
