// The Source scene's first stages on maps the scene writer builds: the map
// read (and its failures), progress labels, counters and notes, the texture
// data table, the face steps with their skip reasons, lightmap tiles,
// displacements, brush colliders, the game row and the encoded textures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/testing.hpp"
#include "zemt-bake/source/face_lightmaps.hpp"
#include "zemt-bake/source/lights.hpp"
#include "zemt-bake/source/scene.hpp"
#include "zemt-bake/source/map_text.hpp"
#include "zemt-bake/source/places.hpp"
#include "zemt-bake/tests/source_nav_writer.hpp"
#include "zemt-bake/tests/source_scene_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"
#include "zemt-bake/tests/source_vtf_writer.hpp"
#include "zemt-bake/tests/stage_fixtures.hpp"

namespace sourceworld_scene_cases {

namespace src = zemt::bake::source;
using platform::testutil::TempDir;
using scenetest::SceneMapSpec;
using scenetest::V3;
using zemt::bake::BakeStats;
using zemt::bake::IrScene;
using stagetest::ProgressCall;
using stagetest::Recorder;

// A 4 x 4 RGBA8888 texture.
std::vector<std::byte> small_vtf() {
    std::vector<std::byte> data(4 * 4 * 4, std::byte{200});
    return sourcetest::vtf_file(sourcetest::VtfSpec{.minor = 2, .width = 4, .height = 4}, {}, data);
}

// A game folder holding maps/<name>.bsp.
struct SceneGame {
    TempDir tmp;
    src::SourceVfs vfs{{src::dir_mount(tmp / "game")}};
    BakeStats report{"m"};
    Recorder progress;
    void map(const std::string& name, const scenetest::Bytes& bytes) {
        sourcetest::write_file(tmp / "game/maps" / (name + ".bsp"), bytes);
    }
    platform::Result<IrScene> bake(const std::string& name) {
        zemt::bake::Options o;
        o.map = name;
        return src::build_source_scene(vfs, o, report, progress);
    }
    IrScene bake_spec(const SceneMapSpec& spec) {
        map("m", scenetest::scene_map(spec));
        auto s = bake("m");
        EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().to_string());
        return s ? std::move(*s) : IrScene{};
    }
};

// One world model holding the faces and brushes given, texture "dev/floor"
// on texinfo 0.
SceneMapSpec world_with(std::vector<scenetest::FaceSpec> faces, std::vector<scenetest::BrushSpec> brushes = {}) {
    SceneMapSpec s;
    s.texdata = {{"Dev/Floor"}};
    s.texinfo = {{}};
    s.models.resize(1);
    s.models[0].faces = std::move(faces);
    s.models[0].brushes = std::move(brushes);
    return s;
}

const std::vector<V3> kQuad = {{0, 0, 0}, {128, 0, 0}, {128, 128, 0}, {0, 128, 0}};

TEST(SourceScene, MissingAndBrokenMaps) {
    SceneGame g;
    auto missing = g.bake("nomap");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().to_string(), "maps/nomap.bsp is not in the search path");
    EXPECT_EQ(g.progress.calls, (std::vector<ProgressCall>{{"bsp", 0.0f}}));

    SceneGame b;
    b.map("bad", sourcetest::bytes_of("not a map"));
    auto bad = b.bake("bad");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().to_string(), "maps/bad.bsp: too short to be a VBSP file");
}

TEST(SourceScene, StagesCountersNotesAndGame) {
    SceneGame g;
    SceneMapSpec s = world_with({});
    s.texdata = {{"a"}, {"b"}};
    scenetest::add_box(s.models[0], {0, 0, 0}, {64, 64, 64});
    s.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    const IrScene scene = g.bake_spec(s);
    std::vector<ProgressCall> head(g.progress.calls.begin(), g.progress.calls.begin() + 6);
    EXPECT_EQ(head, (std::vector<ProgressCall>{{"bsp", 0.0f},
                                               {"bsp", 1.0f},
                                               {"textures", 0.0f},
                                               {"textures", 0.5f},
                                               {"geometry", 0.0f},
                                               {"geometry", 1.0f}}));
    for (std::size_t i = 6; i < g.progress.calls.size(); ++i) EXPECT_EQ(g.progress.calls[i].label, "textures");
    EXPECT_FALSE(scene.sky.has_value());
    EXPECT_FALSE(scene.sun.has_value());
    EXPECT_EQ(g.report.source_shaders, 2u);
    EXPECT_EQ(g.report.source_faces, 6u);
    EXPECT_EQ(g.report.source_brushes, 1u);
    EXPECT_EQ(g.report.source_lightmaps, 0u);
    ASSERT_GE(g.report.notes.size(), 2u);
    EXPECT_EQ(g.report.notes.front(), "lit from the LDR lightmaps, through the 8-bit page the game builds");
    EXPECT_NE(std::find(g.report.notes.begin(), g.report.notes.end(), "game: source"), g.report.notes.end());
    EXPECT_EQ(scene.map_kind, zemt::MapKind::Source);
    ASSERT_EQ(scene.models.size(), 1u);
    EXPECT_EQ(scene.models[0].faces.size(), 6u);
    EXPECT_EQ(scene.models[0].brushes.size(), 1u);
    ASSERT_EQ(scene.instances.size(), 1u);
    EXPECT_EQ(scene.instances[0].model, 0u);
    // Every face's material lies in the encoded table; sources name faces and the brush.
    for (const auto& f : scene.models[0].faces) EXPECT_LT(f.material, scene.materials.size());
    EXPECT_EQ(scene.models[0].face_sources.size(), 6u);
    ASSERT_EQ(scene.models[0].brush_sources.size(), 1u);
    const auto& brush_source = scene.symbols.sources.at(static_cast<std::size_t>(scene.models[0].brush_sources[0]));
    EXPECT_EQ(brush_source.kind, zemt::symbols::SourceKind::Brush);
    EXPECT_EQ(brush_source.entity, 0u);  // worldspawn
    EXPECT_EQ(scene.symbols.strings.at(brush_source.label), "contents solid surf -");
}

TEST(SourceScene, LaddersSpawnsSitesSunAndSky) {
    SceneGame g;
    SceneMapSpec s = world_with({});
    s.models.resize(4);
    for (std::size_t k = 1; k < 4; ++k) {
        const float x = 100.0f * static_cast<float>(k);
        s.models[k].mins = {x, 0, 0};
        s.models[k].maxs = {x + 10, 64, 128};
    }
    s.entities =
        "{ \"classname\" \"worldspawn\" \"skyname\" \" Sky_Day01_01 \" }"
        "{ \"classname\" \"func_ladder\" \"model\" \"*1\" }"
        "{ \"classname\" \"func_ladder\" \"model\" \"*2\" }"
        "{ \"classname\" \"func_bomb_target\" \"model\" \"*3\" }"
        "{ \"classname\" \"info_player_terrorist\" \"origin\" \"1 2 3\" }"
        "{ \"classname\" \"light_environment\" \"_light\" \"255 255 255 200\" \"angles\" \"0 0 0\" \"pitch\" \"-90\" }"
        "{ \"classname\" \"light_environment\" \"_light\" \"255 0 0 200\" \"angles\" \"0 90 0\" \"pitch\" \"-10\" }";
    const IrScene scene = g.bake_spec(s);
    // Two ladder volumes on the world, sharing one label.
    const auto& world = scene.models[0];
    ASSERT_EQ(world.brushes.size(), 2u);
    const auto& ladder = world.brushes[0];
    EXPECT_EQ(ladder.flags, 0x23u);
    EXPECT_EQ(ladder.kind, zemt::ColliderKind::Volume);
    EXPECT_FALSE(ladder.material.has_value());
    EXPECT_EQ(ladder.planes[0], (zemt::bake::IrPlane{{1, 0, 0}, 110}));
    EXPECT_EQ(ladder.planes[1], (zemt::bake::IrPlane{{-1, 0, 0}, -100}));
    EXPECT_EQ(ladder.planes[2], (zemt::bake::IrPlane{{0, 1, 0}, 64}));
    EXPECT_EQ(ladder.planes[3], (zemt::bake::IrPlane{{0, -1, 0}, 0}));
    EXPECT_EQ(ladder.planes[4], (zemt::bake::IrPlane{{0, 0, 1}, 128}));
    EXPECT_EQ(ladder.planes[5], (zemt::bake::IrPlane{{0, 0, -1}, 0}));
    const auto& a = scene.symbols.sources.at(static_cast<std::size_t>(world.brush_sources[0]));
    const auto& b = scene.symbols.sources.at(static_cast<std::size_t>(world.brush_sources[1]));
    EXPECT_EQ(a.kind, zemt::symbols::SourceKind::Synthetic);
    EXPECT_EQ(a.label, b.label);
    EXPECT_EQ(scene.symbols.strings.at(a.label), "func_ladder volume");
    EXPECT_EQ(a.model, zemt::symbols::kNone);
    EXPECT_EQ(g.progress.of("geometry").back(), 1.0f);
    // Spawns, the named site, the first light_environment's sun and the sky name.
    EXPECT_EQ(scene.spawns.size(), 1u);
    ASSERT_EQ(scene.sites.size(), 1u);
    EXPECT_EQ(scene.sites[0].name, "A");
    ASSERT_TRUE(scene.sun.has_value());
    EXPECT_EQ(*scene.sun, *src::sun_from_light_environment(scene.entities[5], false));
    EXPECT_EQ(scene.sky, std::optional<std::string>("sky_day01_01"));
}

TEST(SourceScene, PlacesProbesGridTitleAndCameras) {
    const auto notes_with = [](const BakeStats& r, std::string_view part) {
        std::vector<std::string> out;
        for (const auto& n : r.notes)
            if (n.find(part) != std::string::npos) out.push_back(n);
        return out;
    };
    {
        // A nav file of two places over three areas; the map's text gives the title.
        SceneGame g;
        navtest::NavSpec nav;
        nav.places = {"Mid", "Long"};
        navtest::NavAreaSpec a;
        a.nw = {0, 10, 0};
        a.se = {64, 20, 128};
        a.ne_height = 0;
        a.sw_height = 128;
        a.place = 1;
        navtest::NavAreaSpec b = a;
        b.nw = {512, 512, 0};
        b.se = {576, 576, 0};
        b.place = 2;
        navtest::NavAreaSpec c = b;
        c.place = 0;  // no place
        nav.areas = {a, b, c};
        sourcetest::write_file(g.tmp / "game/maps/m.nav", navtest::write_nav(nav));
        sourcetest::write_file(g.tmp / "game/maps/m.txt", sourcetest::bytes_of("Dust - the desert\n\nA town.\n"));
        SceneMapSpec s = world_with({{kQuad}});
        s.entities = "{ \"classname\" \"worldspawn\" \"message\" \"ignored\" }"
                     "{ \"classname\" \"point_devshot_camera\" \"origin\" \"0 0 64\" \"cameraname\" \"mid\" }";
        const IrScene scene = g.bake_spec(s);
        EXPECT_EQ(notes_with(g.report, "maps/m.nav"),
                  (std::vector<std::string>{"maps/m.nav: 2 places over 2 areas, as 2 boxes"}));
        ASSERT_EQ(scene.sites.size(), 2u);
        const auto mid = std::find_if(scene.sites.begin(), scene.sites.end(), [](const auto& t) { return t.name == "Mid"; });
        ASSERT_NE(mid, scene.sites.end());
        EXPECT_EQ(mid->kind, zemt::SiteKind::Place);
        // The place box (64-unit cells, heights with room above) in level axes:
        // (x, z, -y) with y's ends swapped.
        const auto boxes = src::place_boxes_from_nav(*src::read_nav(navtest::write_nav(nav)));
        const auto box = std::find_if(boxes.boxes.begin(), boxes.boxes.end(), [](const auto& b) { return b.place == "Mid"; });
        ASSERT_NE(box, boxes.boxes.end());
        EXPECT_EQ(box->min, (std::array<float, 3>{0, 0, 0}));
        EXPECT_EQ(box->max, (std::array<float, 3>{64, 64, 200}));
        EXPECT_EQ(mid->lo, (zemt::Vec3{0, 0, -64}));
        EXPECT_EQ(mid->hi, (zemt::Vec3{64, 200, 0}));
        EXPECT_EQ(scene.title, std::optional<std::string>(src::parse_map_description("Dust - the desert\n\nA town.\n").title));
        EXPECT_EQ(scene.cameras.size(), 1u);
        EXPECT_EQ(notes_with(g.report, "no leaf ambient lighting"),
                  (std::vector<std::string>{"no leaf ambient lighting: meshes take the sun alone"}));
        EXPECT_FALSE(scene.ambient_cube_grid.has_value());
        EXPECT_TRUE(scene.probes.empty());
        EXPECT_EQ(scene.cloud_height, 512.0f);
    }
    const struct {
        std::string message;
        std::optional<std::string> title;
    } titles[] = {{"  Dust II ", "Dust II"}, {"   ", std::nullopt}};
    for (const auto& t : titles) {
        // No map text: the worldspawn message, trimmed; a broken nav file becomes a note.
        SceneGame g;
        sourcetest::write_file(g.tmp / "game/maps/m.nav", sourcetest::bytes_of("xyz"));
        SceneMapSpec s = world_with({{kQuad}});
        s.entities = "{ \"classname\" \"worldspawn\" \"message\" \"" + t.message + "\" }";
        const IrScene scene = g.bake_spec(s);
        EXPECT_EQ(scene.title, t.title);
        EXPECT_TRUE(scene.sites.empty());
        ASSERT_EQ(notes_with(g.report, "maps/m.nav").size(), 1u);
        EXPECT_TRUE(notes_with(g.report, "maps/m.nav")[0].starts_with("maps/m.nav: "));
    }
    {
        SceneGame g;  // no nav file: no note
        g.bake_spec(world_with({{kQuad}}));
        EXPECT_TRUE(notes_with(g.report, ".nav").empty());
    }
}

TEST(SourceScene, HdrVariantAndItsNote) {
    // HDR lighting with an empty HDR face lump: the plain faces, the HDR note.
    SceneGame g;
    SceneMapSpec s = world_with({{kQuad}});
    s.lighting_hdr = scenetest::Bytes(4, std::byte{0});
    g.bake_spec(s);
    EXPECT_EQ(g.report.notes.front(), "lit from the HDR lightmaps");
    EXPECT_EQ(g.report.source_faces, 1u);
}

TEST(SourceScene, GameRows) {
    TempDir tmp;
    const auto vfs_of = [&](std::vector<std::string> folders) {
        src::SourceVfs v;
        for (const auto& f : folders) v.mounts.push_back(src::dir_mount(tmp / f));
        return v;
    };
    using zemt::MapKind;
    const struct {
        std::optional<zemt::bake::GameKey> game;
        std::vector<std::string> folders;
        src::SourceGameRow row;
    } cases[] = {
        {std::nullopt, {"cstrike", "csgo"}, {"csgo", MapKind::Csgo, 2.5f}},
        {std::nullopt, {"hl2", "tf"}, {"tf2", MapKind::Tf2, 1.0f}},
        {std::nullopt, {"hl2", "cstrike"}, {"css", MapKind::Css, 1.0f}},
        {std::nullopt, {"mymod"}, {"source", MapKind::Source, 1.0f}},
        {std::nullopt, {}, {"source", MapKind::Source, 1.0f}},
        {zemt::bake::GameKey::Csgo, {}, {"csgo", MapKind::Csgo, 2.5f}},
        {zemt::bake::GameKey::Css, {"csgo"}, {"css", MapKind::Css, 1.0f}},
        {zemt::bake::GameKey::Hl2, {}, {"hl2", MapKind::Hl2, 1.0f}},
    };
    for (const auto& c : cases) EXPECT_EQ(src::source_game_row(c.game, vfs_of(c.folders)), c.row);
}

TEST(SourceScene, TextureDataNames) {
    SceneMapSpec s;
    s.texdata = {{"Brick/WALL"}, {"brick/wall"}, {"x", 64, 64, 99}, {"y", 64, 64, -1}, {"z", 64, 64, 7}, {"w", 64, 64, 8},
                 {"tools/LadderRungs"}};
    // Entry 3 points past the string data; entry 4 at bytes that are not UTF-8.
    s.extra_string_table = {100000, 0};
    s.models.resize(1);
    const auto bytes = scenetest::scene_map(s);
    auto map = src::read_vbsp(bytes);
    ASSERT_TRUE(map.has_value()) << map.error().to_string();
    // Entry 4 re-pointed at a non-UTF-8 byte appended to the string data.
    map->texdata_string_data.push_back(std::byte{0xFF});
    map->texdata_string_table[static_cast<std::size_t>(map->texdata[5].name_index)] =
        static_cast<std::int32_t>(map->texdata_string_data.size() - 1);
    EXPECT_EQ(src::source_texdata_name(*map, 0), "brick/wall");
    EXPECT_EQ(src::source_texdata_name(*map, 2), "");  // table index past the table
    EXPECT_EQ(src::source_texdata_name(*map, 3), "");  // negative index
    EXPECT_EQ(src::source_texdata_name(*map, 4), "");  // offset past the string data
    EXPECT_EQ(src::source_texdata_name(*map, 5), "");  // not UTF-8
    EXPECT_EQ(src::source_texdata_name(*map, 6), "tools/ladderrungs");
    EXPECT_EQ(src::source_texdata_name(*map, 99), "");
    {
        // Records naming offsets into one run of 'A's without a zero byte at
        // the end of the string data: each would be a distinct name of up to
        // the run's length, and every one is kept. The longest name read is
        // kTexdataNameMax bytes; from one byte more on the name is empty.
        auto long_names = *map;
        const std::size_t run_at = long_names.texdata_string_data.size();
        long_names.texdata_string_data.insert(long_names.texdata_string_data.end(), 100000, std::byte{'A'});
        const std::size_t run_end = long_names.texdata_string_data.size();
        auto& slot = long_names.texdata_string_table[static_cast<std::size_t>(long_names.texdata[6].name_index)];
        for (const auto& [from_end, want] : std::vector<std::pair<std::size_t, std::string>>{
                 {src::kTexdataNameMax, std::string(src::kTexdataNameMax, 'a')},
                 {src::kTexdataNameMax + 1, ""},
                 {run_end - run_at, ""}}) {
            slot = static_cast<std::int32_t>(run_end - from_end);
            EXPECT_EQ(src::source_texdata_name(long_names, 6), want) << from_end << " bytes before the end";
        }
        // A zero byte ends a name within reach as before.
        long_names.texdata_string_data[run_end - 1] = std::byte{0};
        slot = static_cast<std::int32_t>(run_end - 1 - src::kTexdataNameMax);
        EXPECT_EQ(src::source_texdata_name(long_names, 6), std::string(src::kTexdataNameMax, 'a'));
    }

    TempDir tmp;
    src::SourceVfs vfs{{src::dir_mount(tmp / "game")}};
    src::SourceMaterials mats;
    src::SourceTextures textures{.vfs = &vfs, .max_size = 1024};
    BakeStats report{"m"};
    Recorder progress;
    const src::SourceTexdataTable t = src::build_source_texdata(*map, vfs, mats, textures, report, progress);
    ASSERT_EQ(t.size(), 7u);
    for (auto n : {t.material.size(), t.surface_bits.size(), t.ladder.size(), t.blend.size(), t.water.size()})
        EXPECT_EQ(n, 7u);
    EXPECT_EQ(t.material[0], t.material[1]);  // one material for names that differ in case
    EXPECT_EQ(t.shader[0], t.shader[1]);
    EXPECT_EQ(progress.of("textures"), (std::vector<float>{0.0f, 1 / 7.0f, 2 / 7.0f, 3 / 7.0f, 4 / 7.0f, 5 / 7.0f, 6 / 7.0f}));
    // A name without a VMT is drawn with the converter's stand-in material;
    // its ladder column comes from the material (no "%compileladder").
    EXPECT_TRUE(t.material[6].has_value());

    // No texture data: no progress, an empty table.
    SceneMapSpec empty;
    empty.models.resize(1);
    const auto e = src::read_vbsp(scenetest::scene_map(empty));
    ASSERT_TRUE(e.has_value());
    Recorder none;
    EXPECT_EQ(src::build_source_texdata(*e, vfs, mats, textures, report, none).size(), 0u);
    EXPECT_TRUE(none.calls.empty());
}

TEST(SourceScene, ToolTexturesWithoutMaterialsAndTheLadderColumn) {
    SceneGame g;
    sourcetest::write_file(g.tmp / "game/materials/tools/toolsnodraw.vmt",
                           sourcetest::bytes_of("LightmappedGeneric { \"%compilenodraw\" 1 }"));
    sourcetest::write_file(g.tmp / "game/materials/tools/myladder.vmt",
                           sourcetest::bytes_of("LightmappedGeneric { \"%compilenodraw\" 1 }"));
    SceneMapSpec s;
    s.texdata = {{"tools/toolsnodraw"}, {"tools/myladder"}};
    s.models.resize(1);
    g.map("m", scenetest::scene_map(s));
    auto map = src::read_vbsp(scenetest::scene_map(s));
    ASSERT_TRUE(map.has_value());
    src::SourceMaterials mats;
    src::SourceTextures textures{.vfs = &g.vfs, .max_size = 1024};
    const auto t = src::build_source_texdata(*map, g.vfs, mats, textures, g.report, g.progress);
    EXPECT_EQ(t.material, (std::vector<std::optional<std::uint32_t>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(t.ladder, (std::vector<std::uint8_t>{0, 1}));  // "ladder" inside the name
    EXPECT_EQ(t.shader.size(), 2u);
    EXPECT_NE(t.shader[0], t.shader[1]);
}

TEST(SourceScene, FaceStepsAndTheirReasons) {
    SceneGame g;
    SceneMapSpec s = world_with({});
    s.texdata = {{"dev/a", 1, 64}};
    s.texinfo = {{{{{2, 0, 0, 3}, {0, 1, 0, 0}}}}, {{{{1, 0, 0, 0}, {0, 1, 0, 0}}}, {}, 0x80}, {{}, {}, 0, 7}};
    s.models[0].faces = {
        {kQuad, 0},   // drawn; u undivided (width 1)
        {kQuad, -1},  // texinfo -1 is texinfo 0
        {kQuad, 9},   // texinfo out of range
        {kQuad, 1},   // nodraw
        {kQuad, 2},   // texdata out of range
        {{{0, 0, 0}, {1, 0, 0}}, 0},  // two points
    };
    const IrScene scene = g.bake_spec(s);
    EXPECT_EQ(g.report.skipped_faces, (std::map<std::string, std::uint64_t>{{"fewer than three vertices", 1},
                                                                            {"shader not drawn", 1},
                                                                            {"texdata out of range", 1},
                                                                            {"texinfo out of range", 1}}));
    ASSERT_EQ(scene.models[0].faces.size(), 2u);
    const auto& f = scene.models[0].faces[0];
    EXPECT_EQ(f.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(f.vertices[1].uv, (zemt::bake::Vec2f{2 * 128 + 3, 0}));
    EXPECT_EQ(f.vertices[2].uv, (zemt::bake::Vec2f{259, 128 / 64.0f}));
    EXPECT_EQ(f.vertices[0].normal, (V3{0, 0, 1}));
    EXPECT_EQ(f.normal_hint, (V3{0, 0, 1}));
    EXPECT_EQ(f.lightmap_mode, zemt::bake::kLightmapFullbright);
    EXPECT_EQ(f.vertices[0].lightmap_uv, (zemt::bake::Vec2f{0, 0}));
    EXPECT_EQ(f.vertices[0].color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(f.keep_vertex_color, 0);
    EXPECT_EQ(f.has_normal_hint, 1);
    const auto& source = scene.symbols.sources.at(static_cast<std::size_t>(scene.models[0].face_sources[1]));
    EXPECT_EQ(source.kind, zemt::symbols::SourceKind::Face);
    EXPECT_EQ(source.index, 1u);
}

TEST(SourceScene, LightmapTiles) {
    // Lighting: face A's base page (2 x 1 luxels) then its styles; face B a sky face.
    scenetest::Bytes light;
    scenetest::put_rgbe(light, 255, 255, 255, 0), scenetest::put_rgbe(light, 255, 0, 0, 2);  // page 0
    scenetest::put_rgbe(light, 10, 10, 10, 0), scenetest::put_rgbe(light, 10, 10, 10, 0);     // page 1
    for (int k = 0; k < 6; ++k) scenetest::put_rgbe(light, 20, 20, 20, 0);                     // pages 2-4
    const auto spec = [&](bool hdr, std::int32_t flags) {
        SceneMapSpec s = world_with({});
        s.texinfo = {{{}, {{{1, 0, 0, 0}, {0, 1, 0, 0}}}, flags}, {{}, {}, 0x4}};
        scenetest::FaceSpec a{kQuad, 0};
        a.light_offset = 0;
        a.lightmap_size = {1, 0};
        a.styles = {0, 32, 255, 5};
        scenetest::FaceSpec b{kQuad, 1};  // sky
        b.light_offset = 0;
        scenetest::FaceSpec wide{kQuad, 0};  // 1023 x 0: a 1024 x 1 tile, past the lump
        wide.light_offset = 0;
        wide.lightmap_size = {1023, 0};
        scenetest::FaceSpec over{kQuad, 0};
        over.light_offset = 0;
        over.lightmap_size = {1024, 0};
        s.models[0].faces = {a, b, wide, over};
        (hdr ? s.lighting_hdr : s.lighting) = light;
        if (hdr) s.lighting = light;
        return s;
    };
    {
        SceneGame g;
        const IrScene scene = g.bake_spec(spec(false, 0));
        ASSERT_EQ(scene.lightmap_pages.size(), 1u);
        const auto& page = scene.lightmap_pages[0];
        EXPECT_EQ(page.width, 2u);
        EXPECT_EQ(page.height, 1u);
        for (float c : page.texels[0]) EXPECT_NEAR(c, 0.991834f, 1e-5f);
        ASSERT_EQ(scene.lightmap_tiles.size(), 1u);
        const auto& tile = scene.lightmap_tiles[0];
        ASSERT_EQ(tile.styles.size(), 1u);
        EXPECT_EQ(tile.styles[0].style, 32);
        EXPECT_EQ(tile.styles[0].texels.size(), 2u);
        EXPECT_EQ(tile.styles[0].texels[0][0], src::ldr_page_channel(10 / 255.0f));  // page 1
        EXPECT_FALSE(tile.bump.has_value());
        const auto& faces = scene.models[0].faces;
        ASSERT_EQ(faces.size(), 4u);
        EXPECT_EQ(faces[0].lightmap_mode, zemt::bake::kLightmapPage);
        EXPECT_EQ(faces[0].lightmap_page, 0u);
        // Lightmap u over the one-luxel width; v stays 0 (size 0).
        EXPECT_EQ(faces[0].vertices[1].lightmap_uv, (zemt::bake::Vec2f{128, 0}));
        for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(faces[k].lightmap_mode, zemt::bake::kLightmapFullbright);
    }
    {
        SceneGame g;
        const IrScene scene = g.bake_spec(spec(true, 0x800));  // HDR, bump-lit
        ASSERT_EQ(scene.lightmap_pages.size(), 1u);
        EXPECT_EQ(scene.lightmap_pages[0].texels[0], (zemt::bake::Rgbf{1, 1, 1}));
        EXPECT_EQ(scene.lightmap_pages[0].texels[1], (zemt::bake::Rgbf{4, 0, 0}));
        const auto& tile = scene.lightmap_tiles[0];
        ASSERT_TRUE(tile.bump.has_value());  // pages 1, 2 and 3 are in the lump
        EXPECT_EQ((*tile.bump)[0][0], (zemt::bake::Rgbf{10 / 255.0f, 10 / 255.0f, 10 / 255.0f}));
        // Style 32 of a bump-lit face is page 4, not page 1.
        ASSERT_EQ(tile.styles.size(), 1u);
        EXPECT_EQ(tile.styles[0].texels[0], (zemt::bake::Rgbf{20 / 255.0f, 20 / 255.0f, 20 / 255.0f}));
    }
    {
        // The 1024 x 1 tile when its page is in the lump.
        SceneGame g;
        SceneMapSpec s = spec(false, 0);
        s.lighting.resize(1024 * 4);
        s.models[0].faces = {s.models[0].faces[2], s.models[0].faces[3]};
        const IrScene scene = g.bake_spec(s);
        ASSERT_EQ(scene.lightmap_pages.size(), 1u);
        EXPECT_EQ(scene.lightmap_pages[0].width, 1024u);
        EXPECT_EQ(scene.lightmap_pages[0].height, 1u);
    }
}

// A power-2 displacement on the quad, its alphas given.
SceneMapSpec displacement_map(std::string texture, std::vector<float> alphas, int power = 2,
                              std::vector<V3> points = kQuad) {
    SceneMapSpec s = world_with({});
    s.texdata = {{std::move(texture)}};
    scenetest::FaceSpec f{std::move(points), 0};
    f.dispinfo = 0;
    s.models[0].faces = {f};
    s.dispinfo = {{{0, 0, 0}, 0, power}};
    s.disp_verts.resize(25);
    for (std::size_t k = 0; k < alphas.size(); ++k) s.disp_verts[k].alpha = alphas[k];
    return s;
}

TEST(SourceScene, Displacements) {
    {
        SceneGame g;
        const IrScene scene = g.bake_spec(displacement_map("dev/a", {300, -5}));
        ASSERT_EQ(scene.models[0].faces.size(), 1u);
        const auto& f = scene.models[0].faces[0];
        EXPECT_EQ(f.vertices.size(), 25u);
        EXPECT_EQ(f.indices.size(), 32u * 3);
        EXPECT_EQ(scene.models[0].patch_quads.size(), 16u);
        EXPECT_EQ(scene.models[0].patch_sources.size(), 16u);
        EXPECT_EQ(g.report.displacements, 1u);
        EXPECT_EQ(f.vertices[0].alpha_cut, 0);  // no blend layer
        EXPECT_EQ(f.vertices.front().lightmap_uv, (zemt::bake::Vec2f{0, 0}));
        EXPECT_EQ(f.vertices.back().lightmap_uv, (zemt::bake::Vec2f{1, 1}));
        EXPECT_EQ(f.lightmap_mode, zemt::bake::kLightmapFullbright);
        const auto& source = scene.symbols.sources.at(static_cast<std::size_t>(scene.models[0].face_sources[0]));
        EXPECT_EQ(source.kind, zemt::symbols::SourceKind::Displacement);
        EXPECT_EQ(source.sub, 0u);
    }
    {
        // With a blend layer: 300 -> 255, -5 -> 0, NaN -> 0.
        SceneGame g;
        sourcetest::write_file(g.tmp / "game/materials/dev/blend.vmt",
                               sourcetest::bytes_of("WorldVertexTransition { \"$basetexture\" \"dev/x\" "
                                                    "\"$basetexture2\" \"dev/y\" }"));
        sourcetest::write_file(g.tmp / "game/materials/dev/y.vtf",
                               small_vtf());
        const IrScene scene =
            g.bake_spec(displacement_map("dev/blend", {300, -5, std::numeric_limits<float>::quiet_NaN(), 7.9f}));
        ASSERT_EQ(scene.models[0].faces.size(), 1u);
        const auto& v = scene.models[0].faces[0].vertices;
        EXPECT_EQ(v[0].alpha_cut, 255);
        EXPECT_EQ(v[1].alpha_cut, 0);
        EXPECT_EQ(v[2].alpha_cut, 0);
        EXPECT_EQ(v[3].alpha_cut, 7);
    }
    const struct {
        SceneMapSpec spec;
        std::string reason;
    } skips[] = {
        {displacement_map("dev/a", {}, 2, {{0, 0, 0}, {128, 0, 0}, {0, 128, 0}}),
         "displacement on a face that is not a quad"},
        {displacement_map("dev/a", {}, 1), "displacement with a bad power or vertex range"},
        {displacement_map("dev/a", {}, 5), "displacement with a bad power or vertex range"},
    };
    for (const auto& c : skips) {
        SceneGame g;
        const IrScene scene = g.bake_spec(c.spec);
        EXPECT_TRUE(scene.models[0].faces.empty());
        EXPECT_EQ(g.report.skipped_faces, (std::map<std::string, std::uint64_t>{{c.reason, 1}}));
        EXPECT_EQ(g.report.displacements, 0u);
    }
    {
        SceneGame g;
        SceneMapSpec s = displacement_map("dev/a", {});
        s.models[0].faces[0].dispinfo = 3;
        g.bake_spec(s);
        EXPECT_EQ(g.report.skipped_faces, (std::map<std::string, std::uint64_t>{{"displacement out of range", 1}}));
    }
}

// One brush of the contents given, its six sides on texinfo `texinfo`.
SceneMapSpec brush_map(std::int32_t contents, std::int32_t texinfo_flags = 0) {
    SceneMapSpec s = world_with({});
    s.texinfo = {{{}, {}, texinfo_flags}};
    scenetest::ModelSpec m;
    scenetest::add_box(m, {0, 0, 0}, {64, 64, 64}, 0, contents);
    s.models[0].brushes = m.brushes;
    return s;
}

TEST(SourceScene, BrushColliders) {
    using zemt::ColliderKind;
    const struct {
        std::int32_t contents;
        std::int32_t texinfo_flags;
        std::optional<std::pair<std::uint32_t, ColliderKind>> collider;
    } cases[] = {
        {0x20000, 0, std::nullopt},                                  // monsterclip only
        {0x10000, 0, std::pair{0x120u, ColliderKind::Volume}},        // playerclip, drawn sides
        {0x10000, 0x80, std::pair{0x130u, ColliderKind::Volume}},     // playerclip, nodraw sides
        {0x10001, 0, std::pair{0x0u, ColliderKind::Brush}},           // solid and playerclip
        {0x20, 0x80, std::pair{0x40u, ColliderKind::Volume}},         // water, nodraw sides
        {0x8, 0, std::pair{0x20u, ColliderKind::Brush}},              // grate
        {0x20000001, 0, std::pair{0x21u, ColliderKind::Brush}},       // ladder contents
        {0x8000001, 0, std::pair{0x0u, ColliderKind::Detail}},        // detail solid
        {0x1, 0x4, std::pair{0x8u, ColliderKind::Brush}},             // sky sides
    };
    for (const auto& c : cases) {
        SceneGame g;
        const IrScene scene = g.bake_spec(brush_map(c.contents, c.texinfo_flags));
        const auto& brushes = scene.models[0].brushes;
        SCOPED_TRACE(c.contents);
        if (!c.collider) {
            EXPECT_TRUE(brushes.empty());
            continue;
        }
        ASSERT_EQ(brushes.size(), 1u);
        EXPECT_EQ(brushes[0].flags, c.collider->first);
        EXPECT_EQ(brushes[0].kind, c.collider->second);
        EXPECT_EQ(brushes[0].planes.size(), 6u);
    }
    {
        // A side range past the side list: no planes, nodraw, still appended.
        SceneGame g;
        SceneMapSpec s = brush_map(1);
        s.models[0].brushes[0].side_count = 7;
        const IrScene scene = g.bake_spec(s);
        ASSERT_EQ(scene.models[0].brushes.size(), 1u);
        EXPECT_TRUE(scene.models[0].brushes[0].planes.empty());
        EXPECT_EQ(scene.models[0].brushes[0].flags, 0x10u);
    }
    {
        // A ladder texture on a side gives 0x21; bevel sides keep their planes
        // and do not count as drawn.
        SceneGame g;
        SceneMapSpec s = brush_map(1);
        s.texdata = {{"dev/a"}, {"tools/climb_ladder"}};
        sourcetest::write_file(g.tmp / "game/materials/tools/climb_ladder.vmt",
                               sourcetest::bytes_of("LightmappedGeneric { \"%compilenodraw\" 1 }"));
        s.texinfo.push_back({{}, {}, 0, 1});
        s.models[0].brushes[0].sides[0].texinfo = 1;
        const IrScene scene = g.bake_spec(s);
        ASSERT_EQ(scene.models[0].brushes.size(), 1u);
        EXPECT_EQ(scene.models[0].brushes[0].flags, 0x21u);
    }
    {
        // Water takes the material of its top-most water side.
        SceneGame g;
        sourcetest::write_file(g.tmp / "game/materials/liquids/pool.vmt",
                               sourcetest::bytes_of("Water { \"$normalmap\" \"liquids/n\" \"%compilewater\" 1 }"));
        SceneMapSpec s = brush_map(0x20);
        s.texdata = {{"dev/a"}, {"liquids/pool"}};
        s.texinfo.push_back({{}, {}, 0, 1});
        s.models[0].brushes[0].sides[4].texinfo = 1;  // +z
        const IrScene scene = g.bake_spec(s);
        ASSERT_EQ(scene.models[0].brushes.size(), 1u);
        const auto& b = scene.models[0].brushes[0];
        EXPECT_EQ(b.flags & 0x40u, 0x40u);
        ASSERT_TRUE(b.material.has_value());
        EXPECT_LT(*b.material, scene.materials.size());
    }
}

TEST(SourceScene, LevelBoundsShrinkOnlyWithACulledRoom) {
    zemt::bake::IrModel world;
    world.bounds = {-100, -100, -100, 200, 200, 200};
    zemt::bake::IrFace f;
    zemt::bake::IrVertex a, b;
    a.position = {0, -500, 5};
    b.position = {100, 20, 6};
    f.vertices = {a, b};
    world.faces = {zemt::bake::IrFace{}, f};
    src::shrink_world_bounds(world);
    EXPECT_EQ(world.bounds, (std::array<float, 6>{0, -100, 5, 100, 20, 6}));
    zemt::bake::IrModel empty;
    empty.bounds = {1, 2, 3, 4, 5, 6};
    src::shrink_world_bounds(empty);
    EXPECT_EQ(empty.bounds, (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
}

}  // namespace sourceworld_scene_cases
