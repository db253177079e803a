// The Source scene's later stages on maps the scene writer builds: the sun
// that lights props and decals, the prop placers' results filed into the
// scene (model doors after every BSP model), overlays and infodecals baked
// as decal meshes with their counters and notes, the faces decals may lie
// on, the light style cut, and fog and exposure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/testing.hpp"
#include "zemt-bake/source/fog.hpp"
#include "zemt-bake/source/scene.hpp"
#include "zemt-bake/tests/source_install_writer.hpp"
#include "zemt-bake/tests/source_model_writer.hpp"
#include "zemt-bake/tests/source_scene_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"
#include "zemt-bake/tests/source_vtf_writer.hpp"
#include "zemt-bake/tests/stage_fixtures.hpp"

namespace sourcescene_stage_cases {

namespace src = zemt::bake::source;
using platform::testutil::TempDir;
using scenetest::SceneMapSpec;
using scenetest::V3;
using zemt::bake::BakeStats;
using zemt::bake::IrEntity;

IrEntity entity(std::initializer_list<std::pair<std::string, std::string>> keys) {
    IrEntity e;
    for (const auto& [k, v] : keys) e.keys.emplace(k, v);
    return e;
}

// A game folder holding maps/m.bsp, worked through the stages up to the
// texture encoding.
struct StageGame {
    TempDir tmp;
    src::SourceVfs vfs{{src::dir_mount(tmp / "game")}};
    BakeStats report{"m"};
    stagetest::Recorder progress;
    void file(const std::string& path, const scenetest::Bytes& bytes) { sourcetest::write_file(tmp / "game" / path, bytes); }
    void text(const std::string& path, std::string_view t) { file(path, sourcetest::bytes_of(t)); }
    src::SourceSceneWork work(const SceneMapSpec& spec) {
        file("maps/m.bsp", scenetest::scene_map(spec));
        zemt::bake::Options o;
        o.map = "m";
        auto w = src::build_source_scene_world(vfs, o, report, progress);
        EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().to_string());
        return w ? std::move(*w) : src::SourceSceneWork{};
    }
    std::vector<std::string> notes_with(std::string_view part) const {
        std::vector<std::string> out;
        for (const auto& n : report.notes)
            if (n.find(part) != std::string::npos) out.push_back(n);
        return out;
    }
};

// The world's faces that are decals (their sources are overlays).
std::vector<const zemt::bake::IrFace*> decal_meshes(const src::SourceSceneWork& w) {
    std::vector<const zemt::bake::IrFace*> out;
    const auto& world = w.scene.models.at(0);
    for (std::size_t i = 0; i < world.faces.size(); ++i) {
        const std::int32_t s = i < world.face_sources.size() ? world.face_sources[i] : -1;
        if (s >= 0 && w.scene.symbols.sources.at(static_cast<std::size_t>(s)).kind == zemt::symbols::SourceKind::Overlay)
            out.push_back(&world.faces[i]);
    }
    return out;
}

TEST(SourceSceneSun, FirstLightEnvironmentOnly) {
    const float h = std::sqrt(0.5f);
    const struct {
        std::vector<IrEntity> entities;
        bool present;
        V3 direction;
    } cases[] = {
        {{entity({{"classname", "light_environment"}, {"_light", "255 255 255 200"}, {"angles", "0 123 0"}, {"pitch", "-90"}})},
         true, {0, 0, 1}},
        // Without "pitch" the pitch is minus the first angle.
        {{entity({{"classname", "light_environment"}, {"_light", "255 255 255 200"}, {"angles", "45 90 0"}})},
         true, {0, -h, h}},
        // An empty first "_light": no sun, though a second is valid.
        {{entity({{"classname", "light_environment"}, {"_light", ""}}),
          entity({{"classname", "light_environment"}, {"_light", "255 255 255 200"}, {"pitch", "-45"}})},
         false, {0, 0, 0}},
        // Class names are exact; angles of fewer than three numbers count as 0.
        {{entity({{"classname", "Light_Environment"}, {"_light", "255 255 255 200"}}),
          entity({{"classname", "light_environment"}, {"_light", "255 255 255 200"}, {"angles", "0 90"}})},
         true, {-1, 0, 0}},
        {{entity({{"classname", "worldspawn"}})}, false, {0, 0, 0}},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const src::SourceSun sun = src::read_source_sun(cases[k].entities, false);
        EXPECT_EQ(sun.present, cases[k].present);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(sun.direction[a], cases[k].direction[a], 1e-5f) << a;
    }
    // The colour is the linear light colour over 255: white at brightness 200.
    const IrEntity light = entity({{"classname", "light_environment"}, {"_light", "255 255 255 200"}});
    const src::SourceSun sun = src::read_source_sun(std::vector<IrEntity>{light}, false);
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(sun.color[a], 200.0f / 255.0f);
}

TEST(SourceSceneProps, ModelDoorsFollowEveryBspModel) {
    StageGame g;
    const mdltest::ModelFixture box = mdltest::box_model();
    g.file("models/d.mdl", box.mdl_bytes);
    g.file("models/d.vvd", box.vvd_bytes);
    g.file("models/d.dx90.vtx", box.vtx_bytes);
    SceneMapSpec s;
    s.texdata = {{"dev/floor"}};
    s.texinfo = {{}};
    s.models.resize(3);
    scenetest::add_box(s.models[0], {-256, -256, -16}, {256, 256, 0});
    scenetest::add_box(s.models[1], {0, 0, 0}, {8, 64, 96});
    s.models[1].mins = {0, 0, 0};
    s.models[1].maxs = {8, 64, 96};
    s.entities =
        "{ \"classname\" \"worldspawn\" }"
        "{ \"classname\" \"func_door\" \"model\" \"*1\" \"movedir\" \"0 90 0\" }"
        "{ \"classname\" \"prop_door_rotating\" \"model\" \"models/d.mdl\" \"origin\" \"100 0 0\" }"
        "{ \"classname\" \"prop_door_rotating\" \"model\" \"models/d.mdl\" \"origin\" \"-100 0 0\" }"
        "{ \"classname\" \"prop_physics\" \"model\" \"models/d.mdl\" \"origin\" \"0 50 0\" }"
        "{ \"classname\" \"prop_physics\" \"model\" \"models/d.mdl\" \"origin\" \"0 90 0\" }";
    const src::SourceSceneWork w = g.work(s);
    // Three BSP models, then the two model doors.
    ASSERT_EQ(w.scene.models.size(), 5u);
    ASSERT_EQ(w.pass.doors.size(), 3u);
    EXPECT_EQ(w.pass.doors[1].model, 3u);
    EXPECT_EQ(w.pass.doors[2].model, 4u);
    EXPECT_FALSE(w.scene.models[3].faces.empty());
    const auto& last = w.pass.placements.back();
    EXPECT_EQ(last.model, 4u);
    EXPECT_EQ(last.links.door, std::optional<std::uint32_t>(2));
    EXPECT_EQ(last.origin, (zemt::bake::Vec3f{-100, 0, 0}));
    // Two physics props of one shared model.
    EXPECT_EQ(w.scene.prop_models.size(), 1u);
    EXPECT_EQ(w.scene.props.size(), 2u);
    EXPECT_EQ(g.notes_with("model doors"),
              (std::vector<std::string>{"2 model doors swing on the use key, 0 locked or open baked where they stand"}));
}

// A floor quad (face 0, lit) and a wall quad facing +x (face 1), with the
// decal material "decals/d" and its 16 x 16 texture.
SceneMapSpec decal_world() {
    SceneMapSpec s;
    s.texdata = {{"dev/floor"}, {"decals/d"}};
    s.texinfo = {{{{{1, 0, 0, 0}, {0, 1, 0, 0}}}, {{{0.125f, 0, 0, 0}, {0, 0.125f, 0, 0}}}, 0, 0}, {{}, {}, 0, 1}};
    s.models.resize(1);
    scenetest::FaceSpec floor{{{0, 0, 0}, {128, 0, 0}, {128, 128, 0}, {0, 128, 0}}, 0};
    floor.light_offset = 0;
    floor.lightmap_size = {16, 16};
    s.models[0].faces.push_back(floor);
    s.models[0].faces.push_back({{{0, 0, 0}, {0, 128, 0}, {0, 128, 128}, {0, 0, 128}}, 0});
    for (int k = 0; k < 17 * 17; ++k) scenetest::put_rgbe(s.lighting, 100, 100, 100, 0);
    s.models[0].mins = {0, 0, 0};
    s.models[0].maxs = {128, 128, 128};
    return s;
}

void write_decal_material(StageGame& g, const std::string& name, const std::string& extra = "") {
    g.text("materials/" + name + ".vmt", "LightmappedGeneric { \"$basetexture\" \"" + name + "\" " + extra + " }");
    g.file("materials/" + name + ".vtf", sourceinstall::solid_vtf(10, 10, 10, 16));
}

TEST(SourceSceneOverlays, FacesUsedSkippedAndTheFreeQuad) {
    StageGame g;
    write_decal_material(g, "decals/d");
    SceneMapSpec s = decal_world();
    const std::array<std::array<float, 3>, 4> quad{{{-8, -8, 1}, {-8, 8, 0}, {8, 8, 0}, {8, -8, 0}}};
    std::vector<std::int32_t> past_64(69, -1);
    for (std::size_t i = 64; i < 69; ++i) past_64[i] = 0;
    scenetest::Bytes lump;
    // 0: a count word of 0x45 uses 64 entries, all negative: drawn free.
    sourcetest::append(lump, sourceinstall::overlay_record(1, past_64, 0x45, quad, {32, 32, 4}, {0, 0, 1}));
    // 1: the wall tilts away from the overlay's normal: drawn free.
    sourcetest::append(lump, sourceinstall::overlay_record(1, {1}, 1, quad, {32, 32, 4}, {0, 0, 1}));
    // 2: the floor twice, used once, on its lightmap.
    sourcetest::append(lump, sourceinstall::overlay_record(1, {0, 0}, 2, quad, {64, 64, 4}, {0, 0, 1}));
    // 3: the floor listed but the quad lies past it: dropped.
    sourcetest::append(lump, sourceinstall::overlay_record(1, {0}, 1, quad, {1000, 1000, 0}, {0, 0, 1}));
    // 4: no texture info: skipped silently; 5: a normal of no length: skipped.
    sourcetest::append(lump, sourceinstall::overlay_record(-1, {0}, 1, quad, {64, 64, 0}, {0, 0, 1}));
    sourcetest::append(lump, sourceinstall::overlay_record(1, {0}, 1, quad, {64, 64, 0}, {0, 0, 0}));
    s.extra_lumps[45] = lump;
    const src::SourceSceneWork w = g.work(s);
    EXPECT_EQ(g.notes_with("overlays baked"),
              (std::vector<std::string>{
                  "3 overlays baked as decals (2 with no face to clip to, 1 dropped for missing their own faces)"}));
    const auto meshes = decal_meshes(w);
    ASSERT_EQ(meshes.size(), 3u);
    // The free quads lie in their own plane, pushed 0.5 along the normal,
    // lit by the light word (no ambient samples, no sun: opaque black).
    for (int k = 0; k < 2; ++k) {
        const auto& m = *meshes[static_cast<std::size_t>(k)];
        EXPECT_EQ(m.lightmap_mode, zemt::bake::kLightmapFullbright);
        ASSERT_EQ(m.vertices.size(), 4u);
        EXPECT_EQ(m.vertices[0].position, (zemt::bake::Vec3f{24, 24, 4.5f}));
        EXPECT_EQ(m.vertices[0].color, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
        EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    }
    // The clipped one is moved onto the floor and lit from its tile.
    const auto& on_floor = *meshes[2];
    EXPECT_EQ(on_floor.lightmap_mode, zemt::bake::kLightmapPage);
    EXPECT_EQ(on_floor.lightmap_page, w.geometry.face_lightmaps.at(0));
    ASSERT_EQ(on_floor.vertices.size(), 4u);
    for (const auto& v : on_floor.vertices) {
        EXPECT_EQ(v.position[2], 0.5f);
        EXPECT_EQ(v.color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
        EXPECT_EQ(v.normal, (zemt::bake::Vec3f{0, 0, 1}));
    }
    // Lightmap coordinates from the face's texture info and lightmap size;
    // texture coordinates follow the corner table: the corner at (56, 56)
    // has (0, 0) and the one at (72, 72) has (1, 1).
    for (const auto& v : on_floor.vertices) {
        EXPECT_FLOAT_EQ(v.lightmap_uv[0], v.position[0] * 0.125f / 16.0f);
        EXPECT_FLOAT_EQ(v.uv[0], (v.position[0] - 56.0f) / 16.0f);
        EXPECT_FLOAT_EQ(v.uv[1], (v.position[1] - 56.0f) / 16.0f);
    }
    // Each baked overlay has one source record of kind overlay, by its position.
    std::vector<std::uint32_t> indices;
    for (const auto& src : w.scene.symbols.sources)
        if (src.kind == zemt::symbols::SourceKind::Overlay) {
            indices.push_back(src.index);
            EXPECT_EQ(src.label, zemt::symbols::kNone);
            EXPECT_EQ(src.model, zemt::symbols::kNone);
        }
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

TEST(SourceSceneOverlays, NoneGiveNoNote) {
    StageGame g;
    const src::SourceSceneWork w = g.work(decal_world());
    EXPECT_TRUE(decal_meshes(w).empty());
    EXPECT_TRUE(g.notes_with("overlays").empty());
    EXPECT_TRUE(g.notes_with("infodecals").empty());
}

TEST(SourceSceneInfodecals, NamesSizesAndReach) {
    // The decal's side is 16 times its scale: 16 for "0" (1), 8 for "0.5".
    const struct {
        std::string extra;  // VMT parameters
        std::string keys;   // entity keys beside the class, texture and origin
        std::string origin;
        std::size_t meshes;
        float side;
        V3 normal;
    } cases[] = {
        {"\"$decalscale\" \"0\"", "\"targetname\" \" \"", "64 64 1", 1, 16, {0, 0, 1}},
        {"\"$decalscale\" \"0.5\"", "", "64 64 1", 1, 8, {0, 0, 1}},
        {"", "\"targetname\" \"x\"", "64 64 1", 0, 0, {}},
        // 2 units before the wall, 20 above the floor: the wall alone (reach 16).
        {"\"$decalscale\" \"1.4142135\"", "", "2 64 20", 1, 16 * 1.4142135f, {1, 0, 0}},
        // Nothing in reach.
        {"", "", "64 64 100", 0, 0, {}},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const auto& c = cases[k];
        StageGame g;
        write_decal_material(g, "decals/d", c.extra);
        SceneMapSpec s = decal_world();
        s.entities = "{ \"classname\" \"worldspawn\" }{ \"classname\" \"infodecal\" \"texture\" \"Decals/D \" \"origin\" \"" +
                     c.origin + "\" " + c.keys + " }";
        const src::SourceSceneWork w = g.work(s);
        const auto meshes = decal_meshes(w);
        ASSERT_EQ(meshes.size(), c.meshes);
        if (!meshes.empty()) {
            const auto& v = meshes[0]->vertices;
            float lo = 1e9f, hi = -1e9f;
            const int axis = c.normal[2] != 0 ? 0 : 1;
            for (const auto& p : v) {
                lo = std::min(lo, p.position[axis]);
                hi = std::max(hi, p.position[axis]);
                EXPECT_EQ(p.normal, (zemt::bake::Vec3f{c.normal[0], c.normal[1], c.normal[2]}));
                EXPECT_EQ(p.color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
            }
            EXPECT_NEAR(hi - lo, c.side, 1e-3f);
        }
    }
    // The counters of one map: laid, out of reach, without a size, named.
    StageGame g;
    write_decal_material(g, "decals/d");
    g.text("materials/decals/nosize.vmt", "LightmappedGeneric { \"$basetexture\" \"decals/gone\" }");
    SceneMapSpec s = decal_world();
    s.entities = "{ \"classname\" \"worldspawn\" }"
                 "{ \"classname\" \"infodecal\" \"texture\" \"decals/d\" \"origin\" \"64 64 1\" }"
                 "{ \"classname\" \"infodecal\" \"texture\" \"decals/d\" \"origin\" \"64 64 90\" }"
                 "{ \"classname\" \"infodecal\" \"texture\" \"decals/nosize\" \"origin\" \"64 64 1\" }"
                 "{ \"classname\" \"infodecal\" \"texture\" \"decals/d\" \"origin\" \"64 64 1\" \"targetname\" \"t\" }"
                 "{ \"classname\" \"infodecal\" \"origin\" \"64 64 1\" }";
    const src::SourceSceneWork w = g.work(s);
    EXPECT_EQ(g.notes_with("infodecals"),
              (std::vector<std::string>{"1 infodecals laid on the world (1 with no surface in reach, 1 whose texture "
                                        "has no size, 1 named and left for an input)"}));
    EXPECT_NE(std::find(g.report.unresolved.begin(), g.report.unresolved.end(), "decals/nosize (a decal with no size)"),
              g.report.unresolved.end());
    EXPECT_EQ(decal_meshes(w).size(), 1u);
}

TEST(SourceSceneDecals, CandidateFaces) {
    SceneMapSpec s;
    s.texdata = {{"dev/floor"}};
    const std::int32_t flags[] = {0x400, 0x2000, 0x80, 0};
    for (std::int32_t f : flags) s.texinfo.push_back({{}, {}, f, 0});
    s.models.resize(1);
    const std::vector<V3> quad = {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}};
    s.models[0].faces = {{quad, 0}, {quad, 1}, {quad, 2}, {quad, -1}, {{{0, 0, 0}, {64, 0, 0}}, 3}, {quad, 3}};
    auto map = src::read_vbsp(scenetest::scene_map(s));
    ASSERT_TRUE(map) << map.error().to_string();
    std::vector<std::uint64_t> kept;
    for (const auto& f : src::source_decal_faces(*map, 0, 6, nullptr)) kept.push_back(f.index);
    // 0x400 kept; 0x2000, 0x80, texinfo -1 and two corners dropped.
    EXPECT_EQ(kept, (std::vector<std::uint64_t>{0, 5}));
    // The mask passes over marked faces; an index past it is kept; the range is cut.
    const std::vector<std::uint8_t> mask = {1, 0};
    kept.clear();
    for (const auto& f : src::source_decal_faces(*map, -3, 100, &mask)) kept.push_back(f.index);
    EXPECT_EQ(kept, (std::vector<std::uint64_t>{5}));
    const auto faces = src::source_decal_faces(*map, 5, 1, nullptr);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].normal, (src::BspVec3{0, 0, 1}));
    EXPECT_EQ(faces[0].points.size(), 4u);
}

TEST(SourceSceneLightStyles, TheThreeKept) {
    const auto tile = [](std::initializer_list<std::pair<std::uint8_t, std::size_t>> layers) {
        zemt::bake::IrLightmapTile t;
        for (const auto& [style, n] : layers) t.styles.push_back({style, std::vector<zemt::bake::Rgbf>(n)});
        return t;
    };
    std::vector<std::string> styles(64, "m");
    const struct {
        std::string style2;
        std::vector<std::uint8_t> left;
        std::vector<std::string> notes;
    } cases[] = {
        {"m", {0, 1, 2}, {"1 of 4 light styles dropped, the format holds 3", "0 lightmap tiles carry the three basis pages, 2 carry style layers"}},
        {"aaaa", {0, 1, 5}, {"1 of 4 light styles dropped, the format holds 3", "0 lightmap tiles carry the three basis pages, 2 carry style layers"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style2);
        styles[2] = c.style2;
        // Weights 100, 50, 50 and 10.
        std::vector<zemt::bake::IrLightmapTile> tiles = {tile({{0, 60}, {1, 50}, {5, 10}}), tile({{0, 40}, {2, 50}}), {}};
        BakeStats report{"m"};
        src::cut_source_light_styles(styles, tiles, report);
        std::vector<std::uint8_t> left;
        for (const auto& t : tiles)
            for (const auto& l : t.styles)
                if (std::find(left.begin(), left.end(), l.style) == left.end()) left.push_back(l.style);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(report.notes, c.notes);
    }
    // Equal weights: the smaller number first. Three styles: nothing dropped.
    styles[2] = "m";
    std::vector<zemt::bake::IrLightmapTile> even = {tile({{9, 10}, {7, 10}, {8, 10}, {3, 10}})};
    BakeStats report{"m"};
    src::cut_source_light_styles(styles, even, report);
    ASSERT_EQ(even[0].styles.size(), 3u);
    EXPECT_EQ(even[0].styles[0].style, 7u);  // the order of the layers kept stays
    EXPECT_EQ(even[0].styles[1].style, 8u);
    EXPECT_EQ(even[0].styles[2].style, 3u);
    std::vector<zemt::bake::IrLightmapTile> three = {tile({{0, 10}, {1, 10}, {2, 10}})};
    three.emplace_back();
    three[1].bump.emplace();
    BakeStats r3{"m"};
    src::cut_source_light_styles(styles, three, r3);
    EXPECT_EQ(r3.notes, (std::vector<std::string>{"1 lightmap tiles carry the three basis pages, 1 carry style layers"}));
    // No layers and no basis pages: no note.
    std::vector<zemt::bake::IrLightmapTile> plain(3);
    BakeStats r0{"m"};
    src::cut_source_light_styles(styles, plain, r0);
    EXPECT_TRUE(r0.notes.empty());
}

TEST(SourceSceneFog, FogAndExposure) {
    const std::string kNoTonemap = "no env_tonemap_controller: the engine's own exposure bounds";
    {
        // CS:GO's factor without a controller, with HDR lighting.
        zemt::bake::IrScene scene;
        BakeStats report{"m"};
        src::apply_source_fog_and_exposure(scene, {}, true, 2.5f, report);
        EXPECT_EQ(report.notes, (std::vector<std::string>{kNoTonemap}));
        EXPECT_EQ(scene.post->exposure_max, std::optional<float>(2.0f));
        EXPECT_EQ(scene.post->exposure_min, std::optional<float>(0.5f));
        EXPECT_EQ(scene.post->bloom_exponent, 2.5f);
        EXPECT_EQ(scene.post->tonemap, 5u);
        EXPECT_EQ(scene.post->gamma, 2.2f);
        EXPECT_EQ(scene.post->bloom_scale, 1.0f);
        EXPECT_FALSE(scene.fog.has_value());
        EXPECT_EQ(scene.fog_mode, static_cast<std::uint8_t>(zemt::FogMode::None));
    }
    {
        // Team Fortress 2's factor, without HDR lighting: no bounds, tone map 0.
        zemt::bake::IrScene scene;
        BakeStats report{"m"};
        src::apply_source_fog_and_exposure(scene, {}, false, 1.0f, report);
        EXPECT_EQ(scene.post->bloom_exponent, 1.0f);
        EXPECT_FALSE(scene.post->exposure_max.has_value());
        EXPECT_FALSE(scene.post->exposure_min.has_value());
        EXPECT_EQ(scene.post->tonemap, 0u);
    }
    {
        // A fog controller whose end is less than one unit past its start (the
        // controller reader refuses equal ends); a tonemap controller that
        // sets the bloom exponent.
        const std::vector<IrEntity> entities = {
            entity({{"classname", "env_fog_controller"}, {"fogenable", "1"}, {"fogstart", "500"}, {"fogend", "500.5"},
                    {"fogcolor", "255 0 0"}, {"fogmaxdensity", "0.25"}}),
            entity({{"classname", "env_tonemap_controller"}, {"targetname", "tm"}}),
            entity({{"classname", "logic_auto"}, {"OnMapSpawn", "tm,SetBloomExponent,3,0,-1"}}),
        };
        zemt::bake::IrScene scene;
        BakeStats report{"m"};
        src::apply_source_fog_and_exposure(scene, entities, true, 2.5f, report);
        EXPECT_TRUE(report.notes.empty());
        const auto fog = src::read_fog_controller(entities, true);
        ASSERT_TRUE(fog.has_value());
        ASSERT_TRUE(scene.fog.has_value());
        EXPECT_EQ(scene.fog->density, 1.0f);
        EXPECT_EQ(scene.fog->color, (zemt::bake::Vec3f{fog->colour[0], fog->colour[1], fog->colour[2]}));
        EXPECT_EQ(scene.fog_start, std::optional<float>(fog->start));
        EXPECT_EQ(scene.fog_end, std::optional<float>(fog->end));
        EXPECT_EQ(scene.fog_max, std::optional<float>(0.25f));
        EXPECT_EQ(scene.fog_mode, static_cast<std::uint8_t>(zemt::FogMode::Linear));
        const auto tone = src::read_tonemap_controller(entities);
        ASSERT_TRUE(tone.has_value());
        EXPECT_EQ(scene.post->bloom_exponent, tone->bloom_exponent.value_or(2.5f));
        EXPECT_EQ(scene.post->exposure_max, std::optional<float>(tone->auto_exposure_max));
    }
}

}  // namespace sourcescene_stage_cases
