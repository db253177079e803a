// The scene builder over maps written in memory: the mode choice and its
// notes, the stages' progress, the terrain's patches, cells and quads, the
// lights, sky and fog, the textures' hand-off and the scene's fields.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/tests/swbf2_install_writer.hpp"
#include "zemt-bake/tests/swbf2_scene_fixture.hpp"

namespace {

namespace sw = zemt::bake::swbf2;
using namespace swbf2test;
using zemt::bake::IrFace;
using zemt::bake::Vec3f;

// A map of the base layer's chunks and the sublevels given (hash, chunks).
Buf map_file(const std::vector<Buf>& base, const std::vector<std::pair<std::uint32_t, Buf>>& sublevels = {}) {
    Buf root;
    for (const Buf& c : base) put(root, c);
    for (const auto& [hash, chunks] : sublevels) put(root, sublevel(hash, chunks));
    return ucfb_file(root);
}

TEST(Swbf2Scene, TheModeIsTheRequestedOneOrTheFirstShipped) {
    const Buf modes = map_file({world_chunk({.name = "m1"})},
                               {{name_hash("m1_conquest"), world_chunk({.name = "m1_conquest"})},
                                {name_hash("m1_ctf"), world_chunk({.name = "m1_ctf"})},
                                {0x1234, world_chunk({.name = "other"})}});
    const std::string ctf = fmt::format("{:#010x}", name_hash("m1_ctf"));
    const std::string conquest = fmt::format("{:#010x}", name_hash("m1_conquest"));
    const struct {
        std::string requested;
        std::vector<std::string> notes;
    } cases[] = {
        {"CTF", {"mode layer " + ctf + " of conquest, ctf"}},
        {"hunt",
         {"m1 has no `hunt` layer; baking `conquest` instead. It ships conquest, ctf",
          "mode layer " + conquest + " of conquest, ctf"}},
    };
    for (const auto& c : cases) {
        const SceneRun run = build_map(modes, [&](zemt::bake::Options& o) { o.swbf2_mode = c.requested; });
        ASSERT_TRUE(run.built) << run.error->to_string();
        std::vector<std::string> want = c.notes;
        want.push_back("1 sublevels could not be named and were not offered as modes");
        ASSERT_GE(run.stats.notes.size(), want.size());
        EXPECT_EQ(std::vector<std::string>(run.stats.notes.begin(), run.stats.notes.begin() + std::ptrdiff_t(want.size())), want)
            << c.requested;
    }
    EXPECT_NE(ctf, conquest);

    // Sublevels without a mode word: the base layer alone, only the count note.
    const SceneRun unnamed = build_map(map_file({world_chunk({.name = "m1"})}, {{1, Buf{}}, {2, Buf{}}}));
    ASSERT_TRUE(unnamed.built);
    EXPECT_EQ(unnamed.stats.notes.at(0), "2 sublevels could not be named and were not offered as modes");
    EXPECT_EQ(unnamed.stats.notes.at(1), "0 placements of 0 classes across 1 world layers; 0 solids");
}

TEST(Swbf2Scene, AMapWithoutWorldsIsAnEmptyScene) {
    const SceneRun run = build_map(map_file({}));
    ASSERT_TRUE(run.built) << run.error->to_string();
    EXPECT_EQ(run.stats.notes, std::vector<std::string>{"0 placements of 0 classes across 0 world layers; 0 solids"});
    const zemt::bake::IrScene& s = run.scene();
    EXPECT_EQ(s.name, "m1");
    EXPECT_EQ(s.map_kind, zemt::MapKind::Swbf2);
    ASSERT_EQ(s.models.size(), 1u);
    ASSERT_EQ(s.instances.size(), 1u);
    EXPECT_EQ(s.instances[0], zemt::bake::IrInstance{});
    EXPECT_EQ(run.geometry().bounds, (std::array<float, 6>{}));
    EXPECT_EQ(s.lightmap_gain, 1.0f);
    EXPECT_EQ(s.vertex_color_shift, 1u);
    EXPECT_EQ(s.sky, "m1") << "no world and no sky chunk name a sky: the map does";
    EXPECT_EQ(s.fog_mode, std::uint8_t(zemt::FogMode::None));
    EXPECT_FALSE(s.fog || s.sun || s.sky_ambient);
    EXPECT_TRUE(s.materials.empty() && s.images.empty());

    const std::vector<stagetest::ProgressCall> want{
        {"level", 0}, {"level", 1}, {"terrain", 0}, {"terrain", 1}, {"instances", 0}, {"instances", 1},
        {"lights", 0}, {"lights", 1}, {"sky", 0}, {"sky", 1}, {"textures", 0}};
    ASSERT_GE(run.progress.calls.size(), want.size());
    EXPECT_EQ(std::vector<stagetest::ProgressCall>(run.progress.calls.begin(), run.progress.calls.begin() + 11), want);
    for (std::size_t i = want.size(); i < run.progress.calls.size(); ++i)
        EXPECT_EQ(run.progress.calls[i].label, "textures") << "the encoder reports under its own label";
}

TEST(Swbf2Scene, TheFirstWorldThatNamesATerrainGivesIt) {
    const TerrainSpec terrain{.name = "land", .unit = 1, .grid_size = 4, .layers = {"grass"}, .patches = {full_patch(1)}};
    for (const bool empty_name : {false, true}) {
        // The first world names no terrain, or one of an empty text.
        const Buf first = empty_name ? node("wrld", {name_chunk("w1"), text_chunk("TNAM", "")}) : world_chunk({.name = "w1"});
        const SceneRun run = build_map(map_file({first, world_chunk({.name = "w2", .terrain = "Land"}), terrain_chunk(terrain)}));
        ASSERT_TRUE(run.built);
        EXPECT_EQ(run.geometry().faces.size(), 1u);
        EXPECT_TRUE(run.has_note(
            "terrain land: 1 patches, 64 cells, 1 texture layers, drawn one layer per patch (0 further layer uses not blended)"));
    }
}

// One world naming terrain "t" and the terrain.
SceneRun terrain_run(const TerrainSpec& t, float scale = 32) {
    return build_map(map_file({world_chunk({.name = "w", .terrain = "t"}), terrain_chunk(t)}),
                     [&](zemt::bake::Options& o) { o.swbf2_scale = scale; });
}

TEST(Swbf2Scene, TerrainPatchesLieOnTheMapGrid) {
    TerrainSpec big{.name = "t", .unit = 8, .grid_size = 64, .layers = {"grass"}};
    for (int k = 0; k < 64; ++k)
        big.patches.push_back(full_patch(8, {0}, [k](int i, int j) { return float(k) + 0.01f * float(9 * i + j); }));
    const SceneRun run = terrain_run(big);
    ASSERT_TRUE(run.built);
    const auto& faces = run.geometry().faces;
    ASSERT_EQ(faces.size(), 64u);
    const IrFace& nine = faces[9];
    ASSERT_EQ(nine.vertices.size(), 81u);
    EXPECT_EQ(nine.vertices[0].position, (Vec3f{-6144, -6144, 9 * 32}));
    EXPECT_EQ(nine.vertices[80].position, (Vec3f{-6144 + 8 * 8 * 32, -6144 + 8 * 8 * 32, (9.0f + 0.01f * 80.0f) * 32}));
    EXPECT_EQ(nine.vertices[10].uv, (zemt::bake::Vec2f{0.25f, 0.25f}));
    EXPECT_EQ(nine.vertices[0].normal, (Vec3f{0, 0, 1})) << "normals as (x, z, y)";
    EXPECT_EQ(nine.vertices[0].color, (std::array<std::uint8_t, 4>{3, 2, 1, 255}));
    EXPECT_EQ(nine.indices.size(), 384u);
    EXPECT_EQ(std::vector<std::uint32_t>(nine.indices.begin(), nine.indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 10, 1, 0, 9, 10}));
    EXPECT_EQ(nine.lightmap_mode, zemt::bake::kLightmapFullbright);
    EXPECT_EQ(nine.keep_vertex_color, 1);
    EXPECT_EQ(nine.has_normal_hint, 0);
    EXPECT_EQ(nine.normal_hint, (Vec3f{0, 0, 0}));
    EXPECT_EQ(run.geometry().patch_quads.size(), 64u * 64u);
    const zemt::bake::IrPatchQuad& q = run.geometry().patch_quads[9 * 64];
    EXPECT_EQ(q.corners[0], nine.vertices[0].position);
    EXPECT_EQ(q.corners[1], nine.vertices[9].position);
    EXPECT_EQ(q.corners[2], nine.vertices[10].position);
    EXPECT_EQ(q.corners[3], nine.vertices[1].position);
    EXPECT_EQ(q.flags, 0u);

    // The sources: one per patch (part 0), one per quad (part 1), all "solid".
    const auto& sources = run.scene().symbols.sources;
    const auto& face_source = sources.at(std::size_t(run.geometry().face_sources.at(9)));
    EXPECT_EQ(face_source.kind, zemt::symbols::SourceKind::Patch);
    EXPECT_EQ(face_source.index, 9u);
    EXPECT_EQ(face_source.sub, 0u);
    EXPECT_EQ(face_source.model, 0u);
    EXPECT_EQ(face_source.material, nine.material);
    const auto& quad_source = sources.at(std::size_t(run.geometry().patch_sources.at(9 * 64)));
    EXPECT_EQ(quad_source.index, 9u);
    EXPECT_EQ(quad_source.sub, 1u);
    EXPECT_EQ(run.scene().symbols.strings.at(quad_source.label), "solid");
    EXPECT_EQ(sources.size(), 64u + 64u * 64u);
    EXPECT_EQ(run.geometry().bounds, (std::array<float, 6>{-8192, -8192, 0, 8192, 8192, (63.0f + 0.01f * 80.0f) * 32}));
}

TEST(Swbf2Scene, PatchesDrawOnlyWhenTheyFillTheGrid) {
    const struct {
        const char* what;
        std::uint16_t grid_size;
        std::size_t patches;
        std::size_t drawn;
        std::string summary;
        std::string empties;
    } cases[] = {
        {"one of one", 4, 1, 1, "1 patches, 64 cells", ""},
        {"two for one place", 4, 2, 0, "0 patches, 0 cells", "2 terrain patches are empty and 0 cells were cut away under buildings"},
        {"three of four", 16, 3, 0, "0 patches, 0 cells", "3 terrain patches are empty and 0 cells were cut away under buildings"},
    };
    for (const auto& c : cases) {
        TerrainSpec t{.name = "t", .unit = 1, .grid_size = c.grid_size, .layers = {"g"}};
        t.patches.assign(c.patches, full_patch(1));
        const SceneRun run = terrain_run(t);
        ASSERT_TRUE(run.built) << c.what;
        EXPECT_EQ(run.geometry().faces.size(), c.drawn) << c.what;
        EXPECT_TRUE(run.has_note("terrain t: " + c.summary +
                                 ", 1 texture layers, drawn one layer per patch (0 further layer uses not blended)"))
            << c.what;
        EXPECT_EQ(c.empties.empty(), !run.has_note(c.empties)) << c.what;
    }
}

TEST(Swbf2Scene, CellsAreCutAndQuadsLeftOut) {
    // The centre point (40) absent: the four cells around it are cut.
    PatchSpec holed = full_patch(1);
    holed.vertices.erase(holed.vertices.begin() + 40);
    // One point only: a drawn patch without a cell.
    PatchSpec lone{.layers = {5}, .vertices = {{{0, 0, 0}}}};
    TerrainSpec t{.name = "t", .unit = 1, .grid_size = 16, .layers = {"g0", "g1"}, .patches = {holed, lone, full_patch(1, {}), full_patch(1, {1, 0})}};
    const SceneRun run = terrain_run(t, 1);
    ASSERT_TRUE(run.built);
    const auto& faces = run.geometry().faces;
    ASSERT_EQ(faces.size(), 4u);
    EXPECT_EQ(faces[0].indices.size(), 60u * 6u);
    EXPECT_TRUE(faces[1].indices.empty()) << "appended with no triangles";
    EXPECT_EQ(faces[1].vertices.size(), 81u);
    EXPECT_EQ(faces[1].vertices[1].position, (Vec3f{1, -8, 0})) << "an unfilled point is a vertex too";
    const auto& mats = run.scene().materials;
    EXPECT_EQ(mats.at(faces[1].material).name, "swbf2/g1") << "layer index 5 of two layers is the last";
    EXPECT_EQ(mats.at(faces[2].material).name, "swbf2/g0") << "no layer index is layer 0";
    EXPECT_EQ(mats.at(faces[3].material).name, "swbf2/g1");
    EXPECT_TRUE(run.has_note(
        "terrain t: 4 patches, 188 cells, 2 texture layers, drawn one layer per patch (1 further layer uses not blended)"));
    EXPECT_TRUE(run.has_note("0 terrain patches are empty and 68 cells were cut away under buildings"));

    // A cell whose diagonal is 0.9 long after scaling gets its triangles but no quad.
    TerrainSpec small{.name = "t", .unit = 1, .grid_size = 4, .layers = {"g"}, .patches = {full_patch(1)}};
    const SceneRun tiny = terrain_run(small, 0.9f / std::sqrt(2.0f));
    ASSERT_TRUE(tiny.built);
    EXPECT_EQ(tiny.geometry().faces.at(0).indices.size(), 384u);
    EXPECT_TRUE(tiny.geometry().patch_quads.empty());
    const SceneRun unit = terrain_run(small, 1);
    EXPECT_EQ(unit.geometry().patch_quads.size(), 64u) << "a diagonal of 1.41";
}

TEST(Swbf2Scene, ATerrainThatIsNotThereIsReported) {
    const SceneRun missing = build_map(map_file({world_chunk({.name = "w", .terrain = "gone"})}));
    ASSERT_TRUE(missing.built);
    EXPECT_EQ(missing.stats.unresolved, std::vector<std::string>{"terrain gone: not in this map's files"});
    const SceneRun unreadable = build_map(map_file({world_chunk({.name = "w", .terrain = "t"}), node("tern", {name_chunk("t")})}));
    EXPECT_TRUE(unreadable.has_note("terrain t is empty, as an interior map's is"));
    const SceneRun no_layers = terrain_run({.name = "t", .unit = 1, .grid_size = 4, .patches = {full_patch(1)}});
    EXPECT_TRUE(no_layers.has_note("the terrain names no texture layer, so it is not drawn"));
    EXPECT_TRUE(no_layers.geometry().faces.empty());
}

// A sky, lights and worlds around them.
SceneRun sky_run(const SkySpec& sky, const LightsSpec& lights, const std::string& world_sky = "",
                 const std::vector<Buf>& more = {}) {
    std::vector<Buf> base{world_chunk({.name = "w", .sky = world_sky}), sky_chunk(sky), lights_chunk(lights)};
    base.insert(base.end(), more.begin(), more.end());
    return build_map(map_file(base));
}

TEST(Swbf2Scene, FogNeedsAColourAndARisingRange) {
    const struct {
        std::vector<float> colour, range;
        bool fog;
        bool note;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, {10, 200}, true, false},
        {{0.5f, 0.5f, 0.5f}, {200, 10}, false, true},
        {{0.5f, 0.5f, 0.5f}, {50, 50}, false, true},
        {{0.5f, 0.5f, 0.5f}, {}, false, true},
        {{}, {10, 200}, false, false},
    };
    const std::string note = "the sky names a fog colour but no range, so the level carries no fog";
    for (const auto& c : cases) {
        const SceneRun run = sky_run({.fog_colour = c.colour, .fog_range = c.range}, {});
        ASSERT_TRUE(run.built);
        const zemt::bake::IrScene& s = run.scene();
        EXPECT_EQ(s.fog.has_value(), c.fog) << c.range.size();
        EXPECT_EQ(run.has_note(note), c.note) << c.range.size();
        EXPECT_EQ(run.stats.notes.back(), c.note ? note : "0 placements of 0 classes across 1 world layers; 0 solids")
            << "the fog's note comes last";
        if (!c.fog) continue;
        EXPECT_EQ(s.fog->color, (Vec3f{0.5f, 0.5f, 0.5f}));
        EXPECT_EQ(s.fog_start, 320.0f);
        EXPECT_EQ(s.fog_end, 6400.0f);
        EXPECT_EQ(s.fog_mode, std::uint8_t(zemt::FogMode::Linear));
    }
}

TEST(Swbf2Scene, TheSkyIsNamedByTheWorldTheChunkOrTheMap) {
    const SceneRun world_named = sky_run({.name = "chunk_sky"}, {}, "World_Sky");
    EXPECT_EQ(world_named.scene().sky, "world_sky");
    const SceneRun chunk_named = sky_run({.name = "chunk_sky"}, {});
    EXPECT_EQ(chunk_named.scene().sky, "chunk_sky");
    const SceneRun unnamed = sky_run({}, {});
    EXPECT_EQ(unnamed.scene().sky, "m1");

    // The sky source answers its own name in any case, and no other.
    SceneRun run = sky_run({.name = "chunk_sky"}, {});
    auto cube = run.built->sky.load_sky("CHUNK_SKY", 0);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->size, sw::kSwbf2SkyFace);
    EXPECT_EQ(run.built->sky.load_sky("chunk_sky", 64)->size, 64u);
    const auto other = run.built->sky.load_sky("night", 0);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().to_string(), "night: this map has only the sky `chunk_sky`");
    EXPECT_FALSE(run.built->sky.counterpart_sky(true, "chunk_sky"));
}

TEST(Swbf2Scene, LightsGiveTheSunTheAmbientAndTheGround) {
    const LightsSpec lights{.lights = {{.name = "sun", .type = 1, .rotation = {1, 0, 0, 0}, .colour = {1, 0.9f, 0.8f}},
                                       {.name = "lamp", .position = {1, 2, 3}, .range = 2},
                                       {.name = "spot", .type = 3, .range = 2}},
                            .sun = "Sun",
                            .ambient1 = {0.2f, 0.2f, 0.2f},
                            .ambient2 = {0.5f, 0.4f, 0.3f}};
    SceneRun run = sky_run({.name = "s"}, lights);
    ASSERT_TRUE(run.built);
    const zemt::bake::IrScene& s = run.scene();
    ASSERT_TRUE(s.sun);
    EXPECT_EQ(s.sun->dir, (zemt::Vec3{-0.0f, -0.0f, 1.0f}));
    EXPECT_EQ(s.sun->color, (zemt::Vec3{1, 0.9f, 0.8f}));
    EXPECT_EQ(s.sun->intensity, 1.0f);
    EXPECT_EQ(run.stats.sun, (std::array<float, 3>{-0.0f, -0.0f, 1.0f}));
    ASSERT_EQ(s.punctual_lights.size(), 2u);
    EXPECT_EQ(s.punctual_lights[0].pos, (zemt::Vec3{32, 64, -96}));
    EXPECT_EQ(run.stats.punctual_lights, 2u);

    // The ambient colour as the light of a sky of that one colour: its first
    // coefficient is the colour times 2 sqrt(pi), the others vanish.
    ASSERT_TRUE(s.sky_ambient);
    const float dc = 0.2f * 2.0f * std::sqrt(3.14159265f);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR((*s.sky_ambient)[c], dc, 1e-4f);
    for (std::size_t i = 3; i < 27; ++i) EXPECT_NEAR((*s.sky_ambient)[i], 0.0f, 1e-5f) << i;
    // The second colour is the ground: straight down on the cube.
    auto cube = run.built->sky.load_sky("s", 0);
    ASSERT_TRUE(cube);
    const std::size_t n = cube->size, at = ((n / 2) * n + n / 2) * 3;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(cube->faces[3][at + k], (std::array<float, 3>{0.5f, 0.4f, 0.3f})[k], 1e-7f);

    SceneRun dark = sky_run({}, {});
    auto dark_cube = dark.built->sky.load_sky("m1", 0);
    EXPECT_NEAR(dark_cube->faces[3][at], 0.12f, 1e-7f) << "the grey ground without a lighting chunk";
    EXPECT_FALSE(dark.scene().sky_ambient);
}

TEST(Swbf2Scene, ADomeTextureThatIsNotThereOrDoesNotDecodeIsOneLine) {
    const Buf odd = texture_chunk("odd", {{99, 4, 4, 1, {{Buf(64)}}}});
    const Buf blue = texture_chunk("blue", {{21, 1, 1, 1, {{u32s({0xFF0000FF})}}}});
    const struct {
        std::string dome;
        bool line;
    } cases[] = {{"gone", true}, {"odd", true}, {"Blue", false}};
    for (const auto& c : cases) {
        SceneRun run = sky_run({.name = "s", .dome_texture = c.dome}, {}, "", {odd, blue});
        ASSERT_TRUE(run.built);
        const std::vector<std::string> want =
            c.line ? std::vector<std::string>{"sky dome texture " + zemt::bake::ascii_lower(c.dome) + ": not in this map's files"}
                   : std::vector<std::string>{};
        EXPECT_EQ(run.stats.unresolved, want) << c.dome;
        EXPECT_TRUE(run.scene().images.empty()) << "the dome is no texture of the scene";
        if (c.line) continue;
        auto cube = run.built->sky.load_sky("s", 0);
        EXPECT_GT(cube->faces[2][((cube->size / 2) * cube->size + cube->size / 2) * 3 + 2], 0.99f) << "straight up is blue";
    }
}

TEST(Swbf2Scene, TexturesAreEncodedAndTheMaterialsRemapped) {
    // Two terrain layers of one texture name: the encoder merges nothing (the
    // names differ), and a texture-encoding failure ends the build.
    const Buf grass = texture_chunk("grass", {{21, 2, 2, 1, {{Buf(16, std::byte{0x40})}}}});
    TerrainSpec t{.name = "t", .unit = 1, .grid_size = 8, .layers = {"grass", "sand", "rock"}, .patches = {full_patch(1)}};
    const Buf file = map_file({world_chunk({.name = "w", .terrain = "t"}), terrain_chunk(t), grass});
    const SceneRun run = build_map(file);
    ASSERT_TRUE(run.built);
    EXPECT_EQ(run.scene().images.size(), 3u);
    EXPECT_EQ(run.stats.materials, run.scene().materials.size());
    EXPECT_EQ(run.stats.textures, 3u);
    EXPECT_TRUE(run.has_note("2 textures are named by a material and shipped in a side pack rather than this map"));
    const auto& symbols = run.scene().symbols.materials;
    ASSERT_EQ(symbols.size(), 3u);
    EXPECT_EQ(symbols[0].name, "swbf2/grass");
    EXPECT_EQ(symbols[2].albedo, "rock");

    zemt::bake::Options options = zemt::bake::options_default();
    options.map = "m1";
    zemt::bake::BakeStats stats("m1");
    stagetest::Recorder progress;
    auto level = sw::index_ucfb_level({file}, "m1");
    ASSERT_TRUE(level);
    const zemt::bake::TextureFit failing = [](zemt::bake::IrTexture, zemt::bake::TextureUse, bool, bool, bool,
                                              const zemt::bake::Options&) -> platform::Result<zemt::bake::EncodedTexture> {
        return platform::fail("the encoder gave up");
    };
    const auto failed = sw::build_swbf2_scene_from_level(*level, options, stats, progress, failing);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().to_string().find("the encoder gave up"), std::string::npos) << failed.error().to_string();
}

TEST(Swbf2Scene, TheSyntheticMapBuildsAlikeOnOneThreadAndOnThePool) {
    const Buf common = ucfb_file({dxt1_texture("syn_ground")});
    const auto build = [&](const char* mode) {
        SceneRun run;
        zemt::bake::Options options = zemt::bake::options_default();
        options.map = "syn1";
        options.swbf2_mode = mode;
        auto level = sw::index_ucfb_level({synthetic_map("syn1", false), common}, "syn1");
        EXPECT_TRUE(level);
        auto built = sw::build_swbf2_scene_from_level(*level, options, run.stats, run.progress,
                                                      zemt::bake::testing::sizes_only_fit());
        EXPECT_TRUE(built) << built.error().to_string();
        run.built.emplace(std::move(*built));
        return run;
    };
    const SceneRun all = build("conquest");
    std::optional<SceneRun> one;
    platform::pool::with_threads(1, [&] { one.emplace(build("conquest")); });
    const zemt::bake::IrScene& a = all.scene();
    const zemt::bake::IrScene& b = one->scene();
    EXPECT_TRUE(a.models == b.models && a.prop_models == b.prop_models && a.props == b.props &&
                a.materials == b.materials && a.images == b.images && a.sites == b.sites && a.spawns == b.spawns &&
                a.entities == b.entities && a.punctual_lights == b.punctual_lights &&
                a.symbols.sources == b.symbols.sources)
        << "the scene differs on one thread";
    EXPECT_EQ(all.stats.notes, one->stats.notes);

    const zemt::bake::IrScene& s = all.scene();
    EXPECT_EQ(s.props.size(), 5u) << "two huts, two trees, a rock";
    EXPECT_EQ(s.prop_models.size(), 3u);
    EXPECT_EQ(s.sites.size(), 2u);
    EXPECT_EQ(s.spawns.size(), 4u);
    EXPECT_EQ(s.models[0].faces.size(), 16u);
    EXPECT_FALSE(s.models[0].mesh_hulls.empty());
    EXPECT_EQ(s.punctual_lights.size(), 2u);
    EXPECT_TRUE(s.sun && s.fog && s.sky_ambient);
    EXPECT_EQ(s.sky, "syn1_sky");
    EXPECT_EQ(all.stats.unresolved_models,
              (std::vector<std::string>{"com_bldg_controlzone: no model of that name in this map's files",
                                        "syn_prop_missing: no model of that name in this map's files"}))
        << "command posts are placed too";
    EXPECT_EQ(all.stats.dropped_entities,
              (std::map<std::string, std::uint64_t>{{"com_item_healthrecharge", 1}, {"com_snd_amb_wind", 1}}));

    const SceneRun ctf = build("ctf");
    EXPECT_EQ(ctf.scene().sites.size(), 2u);
    EXPECT_EQ(ctf.scene().sites[0].kind, zemt::SiteKind::Flag);
    EXPECT_EQ(ctf.scene().spawns.size(), 1u);
}

}  // namespace
