// The Black Ops scene builder up to its models stage: the record views over
// the T5 records, the classifier's Black Ops rules beside Modern Warfare 2's,
// the world vertex colours, the lit model colours, the lightmap pages laid
// byte by byte, the sun, and the fixture map opened over fastfiles (the
// common zone by name, its notes, the exposure note, the unresolved models)
// with one and eight threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/bo1/scene.hpp"
#include "zemt-bake/iw/classify.hpp"
#include "zemt-bake/tests/bo1_map_fixtures.hpp"
#include "zemt-bake/tests/bo1_scene_checks.hpp"
#include "zemt-bake/tests/bo1_zone_checks.hpp"
#include "zemt-bake/tests/iw_iwi_writer.hpp"

namespace {

namespace zb = zemt::bake;
namespace iw = zb::iw;
namespace b1 = zb::bo1;
namespace raw = b1::zone::raw;
using namespace bo1test;
using zb::Vec3f;

// ---- the record views ----

TEST(Bo1SceneRecords, WorldSurfaceAndStaticModelWordsAsTheStagesReadThem) {
    raw::GfxWorldSurface s;
    s.material = 7;
    s.first_vertex = 12;
    s.base_index = 30;
    s.counts = 0x0002'0004;  // vertex count 4 in the low half, 2 triangles in the high
    s.info = {3, 9, 1, 0x40};
    EXPECT_EQ(b1::bo1_world_surface(s),
              (b1::Bo1WorldSurface{7, 12, 30, 4, 2, 3, 9, 1, 0x40}));

    raw::GfxStaticModel m;
    m.model = 5;
    m.placement[0] = std::bit_cast<std::uint32_t>(64.0f);
    m.placement[12] = std::bit_cast<std::uint32_t>(2.0f);
    m.byte_3c = 77, m.byte_4a = 4, m.byte_4b = 1;
    const b1::Bo1WorldStaticModel v = b1::bo1_world_static_model(m);
    EXPECT_EQ(v.placement[0], 64.0f);
    EXPECT_EQ(v.placement[12], 2.0f);
    EXPECT_EQ(v.reflection_probe_index, 4);
    EXPECT_EQ(v.primary_light_index, 1);
}

TEST(Bo1SceneRecords, ClipAndModelWords) {
    raw::ClipMap clip;
    raw::ClipBrush brush;
    for (std::uint32_t k = 0; k < 12; ++k) brush.axial_words[k] = 100 + k;
    brush.first_side = 2, brush.side_count = 4, brush.contents = 1;
    clip.brushes = {brush};
    clip.sides = {{.normal = {0, 0, 1}, .distance = 8, .words = {1, 0x80}}};
    clip.static_models = {{.model = 3, .origin = {1, 2, 3}, .axis = {1, 0, 0, 0, 1, 0, 0, 0, 1}, .extra = {-1, -2, -3, 4, 5, 6}}};
    clip.dyn_ent_defs[1] = {{.model = 4, .rotation = {0, 0, 1, 0}, .position = {9, 8, 7}, .word40 = 0xFFFFFFFFu}};
    const b1::Bo1ClipMap v = b1::bo1_clip_view(clip);
    EXPECT_EQ(v.brushes.at(0).axial_surface_flags, (std::array<std::uint32_t, 6>{106, 107, 108, 109, 110, 111}));
    EXPECT_EQ(v.brush_sides.at(0).contents, 1u);
    EXPECT_EQ(v.brush_sides.at(0).surface_flags, 0x80u);
    EXPECT_EQ(v.static_models.at(0).mins, (std::array<float, 3>{-1, -2, -3}));
    EXPECT_EQ(v.static_models.at(0).maxs, (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ(v.dyn_ents[1].at(0).strength, -1);
    EXPECT_EQ(v.dyn_ents[1].at(0).origin, (std::array<float, 3>{9, 8, 7}));
    EXPECT_EQ(v.dyn_ents[1].at(0).quat, (std::array<float, 4>{0, 0, 1, 0}));

    // The bone is already the index (the stored offset >> 6).
    EXPECT_EQ(b1::bo1_rigid_list({.bone = 3, .vert_count = 4, .first_tri = 5, .tri_count = 6}), 0x0006'0005'0004'0003u);
    raw::XModel model;
    model.name = "m";
    model.word180 = 0x10001;
    model.lods = {{.distance = 10, .surface_count = 2, .first_surface = 1}};
    model.coll_surfs = {{.bounds = {-1, -2, -3, 1, 2, 3}, .words = {2, 0x10000, 13u << 20}}};
    const b1::Bo1Model mv = b1::bo1_model_view(model, 0);
    EXPECT_EQ(mv.flags, 0x10001u);
    EXPECT_EQ(mv.lods.at(0).first_surf, 1u);
    EXPECT_EQ(mv.lods.at(0).surf_count, 2u);
    EXPECT_EQ(mv.coll_surfs.at(0).extra_pair, (std::array<std::int32_t, 2>{2, 0x10000}));
    EXPECT_EQ(mv.coll_surfs.at(0).flags, 13u << 20);
    EXPECT_EQ(mv.coll_surfs.at(0).maxs, (std::array<float, 3>{1, 2, 3}));
}

TEST(Bo1SceneRecords, MaterialImageAndLightFields) {
    raw::Material m;
    m.byte4 = 0x21, m.byte9 = 7, m.byte173 = 1, m.byte174 = 4, m.word24 = 1u << 13;
    const b1::Bo1MaterialFacts f = b1::bo1_material_facts(m);
    EXPECT_EQ(f.game_flags, 0x21);
    EXPECT_EQ(f.sort_key, 7);
    EXPECT_EQ(f.camera_region, 4);
    EXPECT_EQ(f.surface_type_bits, 1u << 13);
    EXPECT_EQ(b1::bo1_state_bits({0x11, 0x22}), 0x22'0000'0011u);

    raw::GfxImage img;
    img.name = "probe";
    img.head_code = 0x31545844;
    img.header_byte_4 = 5;
    img.width = 4, img.height = 8;
    const iw::IwImageRecord r = b1::bo1_image_record(img);
    EXPECT_EQ(r.format, 0x31545844u);
    EXPECT_EQ(r.kind_byte, iw::kIwImageKindCube);
    EXPECT_TRUE(r.data.empty());

    const b1::Bo1SpotCones cones = b1::bo1_spot_cones({.spot_values = {0.5f, 0.75f}, .light_type = 2});
    EXPECT_EQ(cones.cos_half_fov_outer, 0.5f);
    EXPECT_EQ(cones.cos_half_fov_inner, 0.75f);
}

TEST(Bo1SceneRecords, FixtureMapThroughTheReaders) {
    const auto zone = load_bo1(buffer_of(bo1_scene_zone().finish()));
    ASSERT_TRUE(zone) << zone.error().to_string();
    const auto records = b1::find_bo1_records(*zone, "mp_fixture");
    ASSERT_TRUE(records);
    const b1::Bo1World& w = records->world;
    ASSERT_EQ(w.surfaces.size(), 4u);
    EXPECT_EQ(w.surfaces[1], (b1::Bo1WorldSurface{iw::find_zone_asset(*zone, 6, "mc/wall_ua"), 4, 6, 4, 2, 0, 0, 0, 0}));
    EXPECT_EQ(w.surfaces[2].primary_light_index, 1);
    EXPECT_EQ(w.sky_surfaces.size(), 2u);
    EXPECT_EQ(w.last_sun_primary_light_index, 1u);
    EXPECT_EQ(w.exposure, 2.5f);
    EXPECT_EQ(w.sky_scale, 1.25f);
    ASSERT_EQ(w.static_models.size(), 2u);
    EXPECT_EQ(w.static_models[0].placement[0], 128.0f);
    EXPECT_EQ(w.static_models[0].placement[12], 1.0f);
    EXPECT_EQ(w.static_models[0].primary_light_index, 1);
    EXPECT_EQ(w.vertices.size(), 16u * 44);
    ASSERT_TRUE(records->clip);
    ASSERT_EQ(records->clip->dyn_ents[0].size(), 1u);
    EXPECT_EQ(records->clip->dyn_ents[0][0].strength, 3);
    EXPECT_EQ(records->clip->dyn_ents[0][0].origin, (std::array<float, 3>{128, 384, 0}));
    EXPECT_EQ(records->clip->static_models.at(0).maxs, (std::array<float, 3>{392, 392, 80}));
}

// ---- the classifier ----

struct Classifier {
    iwtest::MemoryImages images;
    std::unique_ptr<iw::IwTextureContext> ctx;
    zb::BakeStats report{"m"};
    std::vector<iw::IwMaterialConstant> constants;
    std::vector<iw::IwStateBits> state_bits = {{0, 0}};
    std::vector<std::uint8_t> entries = std::vector<std::uint8_t>(130, 0);
    std::vector<iw::IwMaterialTexture> textures;

    Classifier() {
        images.add("col", iwtest::iwi_solid_argb8(4, 4, 200, 100, 50, 255));
        images.add("col_b", iwtest::iwi_solid_argb8(4, 4, 50, 100, 200, 255));
        images.add("spec_a1", iwtest::iwi_solid_argb8(4, 4, 128, 128, 128, 255));
        images.add("spec_a0", iwtest::iwi_solid_argb8(4, 4, 128, 128, 128, 0));
        ctx = std::make_unique<iw::IwTextureContext>(images, 64);
    }
    std::optional<iw::MaterialBinding> run(iw::IwMaterialTable& table, std::string_view technique) {
        iw::IwMaterialView v;
        v.name = "mtl";
        v.technique_set = technique;
        v.constants = constants;
        v.state_bits = state_bits;
        v.state_bits_entry = entries;
        v.lit_technique = 10;
        v.textures = textures;
        const std::string shader(technique);
        return zb::iw::classify_zone_material(table, 0, v, {shader, 0, 0, 0}, *ctx, report);
    }
    std::string props(const iw::IwMaterialTable& table) const {
        return table.symbol_materials.empty() ? std::string() : table.symbol_materials.back().props;
    }
};

TEST(Bo1SceneClassify, TechniqueRulesBesideModernWarfare2) {
    struct Case {
        std::string technique;
        std::uint8_t family;
        bool drawn, lit;
    };
    for (const Case& c : {Case{"l_sm_r0c0", iw::kFamilyT5, true, true}, Case{"l_sm_r0c0", iw::kFamilyIw3, true, false},
                          Case{"wc_tools_clip", iw::kFamilyT5, false, false},
                          Case{"wc_tools_clip", iw::kFamilyIw3, true, true},
                          Case{"wc_l_treecanopy", iw::kFamilyT5, true, true}}) {
        SCOPED_TRACE(c.technique + (c.family ? " t5" : " iw3"));
        Classifier k;
        k.textures = {{2, iw::ImageRef(std::string_view("col"))}};
        iw::IwMaterialTable table(c.family);
        const auto m = k.run(table, c.technique);
        ASSERT_EQ(m.has_value(), c.drawn);
        if (!c.drawn) {
            EXPECT_EQ(k.report.skipped_faces.count("not drawn (wc_tools_clip)"), 1u);
            continue;
        }
        EXPECT_EQ(m->lit, c.lit);
        EXPECT_EQ(k.props(table).find("unlit") != std::string::npos, !c.lit);
        EXPECT_EQ(m->not_canopy, c.technique.find("treecanopy") == std::string::npos);
    }
}

TEST(Bo1SceneClassify, EnvironmentParametersAndTwoLayers) {
    Classifier k;
    k.constants = {{"ENVMAPPARMS", {0.5f, 2.0f, 0.0f, 1.0f}}, {"envMapParms2", {9, 9, 9, 9}}};
    k.textures = {{2, iw::ImageRef(std::string_view("col"))}, {5, std::nullopt}, {2, iw::ImageRef(std::string_view("col_b"))}};
    iw::IwMaterialTable table(iw::kFamilyT5);
    const auto m = k.run(table, "wc_l_sm_b1c1");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->two_layer);
    EXPECT_EQ(k.props(table), "surf=default sort=0 gameflags=0x0 envMapParms=0.50,2.00,0.00,1.00 "
                              "const=ENVMAPPARMS,envMapParms2 two-layer");
    EXPECT_EQ(table.symbol_materials.back().albedo_b, "col_b");
    const auto& mat = table.materials.at(m->material);
    ASSERT_TRUE(mat.shading);
    EXPECT_EQ(mat.shading->envmap_scale, 0.5f);
    EXPECT_EQ(mat.shading->lightmap_scale, 2.0f);
    EXPECT_TRUE(mat.maps.albedo_b);

    // One colour map entry: no second layer; the same for Modern Warfare 2.
    Classifier one;
    one.textures = {{2, iw::ImageRef(std::string_view("col"))}};
    iw::IwMaterialTable t5(iw::kFamilyT5);
    ASSERT_TRUE(one.run(t5, "wc_l_sm_b1c1"));
    EXPECT_FALSE(t5.classified.at(0)->two_layer);
    Classifier mw2;
    mw2.textures = k.textures;
    mw2.constants = k.constants;
    iw::IwMaterialTable iw3(iw::kFamilyIw3);
    const auto n = mw2.run(iw3, "wc_l_sm_b1c1");
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->two_layer);
    EXPECT_EQ(mw2.props(iw3).find("envMapParms="), std::string::npos);
    EXPECT_EQ(iw3.materials.at(n->material).shading->envmap_scale, 1.0f);
}

TEST(Bo1SceneClassify, SpecularPowerFromMeanAlpha) {
    struct Case {
        std::string spec;
        float power;
        std::string note;
    };
    for (const Case& c : {Case{"spec_a1", 1.0f, "spec=0.50 gloss=1.00 rough=0.82"},
                          Case{"spec_a0", 8192.0f, "spec=0.50 gloss=0.00 rough=0.02"}}) {
        SCOPED_TRACE(c.spec);
        Classifier k;
        k.textures = {{2, iw::ImageRef(std::string_view("col"))}, {8, iw::ImageRef(std::string_view(c.spec))}};
        iw::IwMaterialTable table(iw::kFamilyT5);
        const auto m = k.run(table, "wc_l_sm_r0c0");
        ASSERT_TRUE(m);
        const auto& mat = table.materials.at(m->material);
        EXPECT_EQ(mat.shading->phong_exponent, c.power);
        EXPECT_EQ(mat.shading->envmap_mask, 4);
        EXPECT_TRUE(k.props(table).ends_with(c.note)) << k.props(table);
    }
}

// ---- vertex colours ----

TEST(Bo1SceneColours, WorldVertexColourAndBlendWeight) {
    const std::uint8_t bgra[4] = {10, 20, 30, 40};
    struct Case {
        const char* what;
        bool vertex_colour, two_layer, lit;
        std::uint8_t blend;
        std::array<std::uint8_t, 4> colour;
        std::uint8_t weight;
    };
    for (const Case& c : {Case{"no vertex colour", false, false, true, 0, {255, 255, 255, 40}, 0},
                          Case{"mode 2", true, false, true, 2, {40, 40, 40, 40}, 0},
                          Case{"mode 1 unlit", true, false, false, 1, {255, 255, 255, 40}, 215},
                          Case{"mode 1 lit", true, false, true, 1, {255, 255, 255, 40}, 0},
                          Case{"from green, mode 2", true, true, true, 2, {40, 40, 40, 40}, 20},
                          Case{"from green, no vertex colour", false, true, false, 0, {255, 255, 255, 40}, 20}}) {
        SCOPED_TRACE(c.what);
        iw::MaterialBinding m;
        m.vertex_colour = c.vertex_colour;
        m.two_layer = c.two_layer;
        m.lit = c.lit;
        m.blend = c.blend;
        zb::IrVertex v;
        b1::Bo1Game::world_vertex_colour(m, bgra, v);
        EXPECT_EQ((std::array<std::uint8_t, 4>{v.color[0], v.color[1], v.color[2], v.color[3]}), c.colour);
        EXPECT_EQ(v.alpha_cut, c.weight);
    }
}

TEST(Bo1SceneColours, LitModelChannelsAreSrgbEncoded) {
    iw::MaterialBinding drawn, canopy;
    canopy.not_canopy = false;
    struct Case {
        const iw::MaterialBinding* m;
        float light;
        std::uint8_t stored, out;
    };
    // N.L 1, S 1, sun (1, 1, 1), floor 0.2: the light is 1.2 on each channel.
    for (const Case& c : {Case{&drawn, 1.2f, 255, 255}, Case{&drawn, 1.2f, 128, 204}, Case{&drawn, 0.002f, 255, 7},
                          Case{&drawn, 0.0f, 255, 0}, Case{&canopy, 0.5f, 17, 188}, Case{&canopy, 0.5f, 255, 188}}) {
        SCOPED_TRACE(testing::Message() << c.light << " " << int(c.stored));
        EXPECT_EQ(b1::Bo1Game::lit_model_channel(*c.m, c.light, c.stored), c.out);
    }
}

// ---- lightmap pages ----

raw::GfxImage image(std::uint32_t code, std::uint16_t w, std::uint16_t h, iw::Bytes data) {
    raw::GfxImage i;
    i.head_code = code;
    i.width = w;
    i.height = h;
    i.data = data;
    return i;
}

TEST(Bo1SceneLightmaps, GreenBytesOfWholePixels) {
    const std::vector<std::uint8_t> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(b1::rgba_green_bytes(nine), (std::vector<std::uint8_t>{2, 6}));
    EXPECT_TRUE(b1::rgba_green_bytes(std::span(nine).first(3)).empty());
}

TEST(Bo1SceneLightmaps, IntensityAndChromaPlanesByteByByte) {
    // 2 x 2 G16R16: texel (x, y) at 4 (2y + x), the first channel first.
    const std::vector<std::uint8_t> intensity = {
        0xFF, 0xFF, 0x00, 0x00,  // (0, 0): 65535, 0
        0x00, 0x00, 0xFF, 0xFF,  // (1, 0): 0, 65535
        0xFF, 0xFF, 0xFF, 0xFF,  // (0, 1): 65535, 65535
        0x00, 0x00, 0x00, 0x00,  // (1, 1): 0, 0
    };
    // 2 x 4 R5G6B5, rows 0 and 1 for the upper plane, 2 and 3 for the lower.
    const std::vector<std::uint8_t> chroma = {
        0x00, 0xF8, 0x1F, 0x00,  // row 0: red, blue
        0xE0, 0x07, 0x00, 0x00,  // row 1: green, black
        0xE0, 0x07, 0x00, 0xF8,  // row 2: green, red
        0x1F, 0x00, 0x00, 0x00,  // row 3: blue, black
    };
    // An 8-byte DXT1 block: colour 0 pure green, colour 1 black; the rows'
    // indices 0000, 1111, 0101, 1010 (two bits a texel, lowest first).
    const std::vector<std::uint8_t> dxt1 = {0xE0, 0x07, 0x00, 0x00, 0x00, 0x55, 0x44, 0x11};
    const raw::GfxImage in = image(34, 2, 2, intensity), ch = image(23, 2, 4, chroma), sun = image(0x31545844, 4, 4, dxt1);
    const auto src = b1::bo1_lightmap_source(&in, &ch, &sun);
    ASSERT_TRUE(src);
    const float I = 1.9921875f;  // 65535 / 65535 x 31.875 x 0.0625
    using T = iw::Rgba4f;
    EXPECT_EQ(src->ambient, (std::vector<T>{{4 * I, 0, 0, -2}, {0, 0, 0, -2}, {0, 3.984375f, 0, 2}, {0, 0, 0, -2}}));
    EXPECT_EQ(src->directional, (std::vector<T>{{0, 0, 0, 2}, {4 * I, 0, 0, -2}, {0, 0, 4 * I, -2}, {0, 0, 0, -2}}));
    EXPECT_TRUE(src->raw_direction);
    EXPECT_EQ(src->width, 2u);
    EXPECT_EQ(src->height, 2u);
    EXPECT_EQ(src->mask_width, 4u);
    EXPECT_EQ(src->mask_height, 4u);
    EXPECT_EQ(src->sun_mask, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 0,  //
                                                        255, 0, 255, 0, 0, 255, 0, 255}));

    // Without a usable sun image the plane is the page's size of full sun.
    const raw::GfxImage short_sun = image(0x31545844, 8, 4, dxt1);
    for (const raw::GfxImage* s : {static_cast<const raw::GfxImage*>(nullptr), &short_sun}) {
        const auto full = b1::bo1_lightmap_source(&in, &ch, s);
        ASSERT_TRUE(full);
        EXPECT_EQ(full->sun_mask, std::vector<std::uint8_t>(4, 255));
        EXPECT_EQ(full->mask_width, 2u);
    }
}

TEST(Bo1SceneLightmaps, PlanesThatDoNotHoldGiveNoPage) {
    const std::vector<std::uint8_t> big(256 * 512 * 4, 0);
    const raw::GfxImage in = image(34, 256, 256, big);
    struct Case {
        const char* what;
        raw::GfxImage intensity, chroma;
    };
    for (const Case& c : {Case{"chroma as high as the intensity", in, image(23, 256, 256, big)},
                          Case{"chroma of another width", in, image(23, 128, 512, big)},
                          Case{"chroma not R5G6B5", in, image(21, 256, 512, big)},
                          Case{"chroma short", in, image(23, 256, 512, std::span(big).first(256 * 512 * 2 - 1))},
                          Case{"intensity not G16R16", image(21, 256, 256, big), image(23, 256, 512, big)},
                          Case{"intensity short", image(34, 256, 256, std::span(big).first(256 * 256 * 4 - 1)),
                               image(23, 256, 512, big)},
                          Case{"intensity of no width", image(34, 0, 256, big), image(23, 0, 512, big)}}) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(b1::bo1_lightmap_source(&c.intensity, &c.chroma, nullptr));
    }
    // 32768 x 32768 x 4 bytes is 2^32: formed in 32 bits it would be 0 and
    // the four bytes given would pass for the plane.
    const std::vector<std::uint8_t> four(4, 0);
    const raw::GfxImage huge_in = image(34, 32768, 32768, four), huge_ch = image(23, 32768, 65534, four);
    EXPECT_FALSE(b1::bo1_lightmap_source(&huge_in, &huge_ch, nullptr));
}

// ---- the opening ----

TEST(Bo1SceneOpening, CommonZoneByTheMapsName) {
    for (const auto& [map, common] : std::vector<std::pair<std::string, std::string>>{
             {"mp_nuked", "common_mp"}, {"mp_", "common_mp"}, {"zombie", "common_zombie"},
             {"zombie_theater", "common_zombie"}, {"Zombie_theater", "common"}, {"mp", "common"}, {"", "common"},
             {"zombi", "common"}, {"cuba", "common"}})
        EXPECT_EQ(b1::bo1_common_zone_name(map), common) << map;
}

struct FixtureRun {
    zb::BakeStats report{"mp_fixture"};
    StageCalls progress;
    std::vector<std::string> read;
    b1::WorldSun sun;
    std::vector<std::optional<iw::LightmapSource>> sources;
    std::uint64_t tris_rebuilt = 0;
    zb::IrScene scene;
    std::optional<std::string> error;
};

// The fixture map over the fastfiles `files` holds (by name), built up to the models.
FixtureRun run_fixture(const std::map<std::string, std::vector<std::uint8_t>>& files, zb::Options options = {}) {
    FixtureRun out;
    if (options.map.empty()) options.map = "mp_fixture";
    options.prop_budget = 1000;
    const b1::FastfileReader read = [&](std::string_view name) -> platform::Result<std::vector<std::uint8_t>> {
        out.read.emplace_back(name);
        auto it = files.find(std::string(name));
        if (it == files.end()) return platform::fail(platform::Error(std::string(name) + ".ff: missing"));
        return it->second;
    };
    out.progress("read", 0.0f);
    auto zone = b1::open_bo1_zones(read, options, out.report);
    if (!zone) {
        out.error = zone.error().to_string();
        return out;
    }
    auto records = b1::find_bo1_records(*zone, options.map);
    if (!records) {
        out.error = records.error().to_string();
        return out;
    }
    iwtest::MemoryImages images = bo1_fixture_images();
    iw::IwTextureContext textures(images, 64);
    b1::Bo1Build b(options, out.report, out.progress, *zone, records->world, textures);
    b1::start_bo1_build(b, *records);
    b1::run_bo1_stages(b);
    out.sun = b.sun;
    out.sources = b.lightmap_sources;
    out.tris_rebuilt = b.models.tris_rebuilt;
    out.scene = b1::hand_over_bo1_scene(b);
    return out;
}

const std::map<std::string, std::vector<std::uint8_t>>& fixture_files() {
    static const std::map<std::string, std::vector<std::uint8_t>> files = {
        {"common_mp", bo1_common_zone().finish()}, {"mp_fixture", bo1_scene_zone().finish()}};
    return files;
}

TEST(Bo1FixtureMap, StagesUpToTheModels) {
    const FixtureRun r = run_fixture(fixture_files());
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.read, (std::vector<std::string>{"common_mp", "mp_fixture"}));
    const std::vector<std::pair<std::string, float>> stages = {
        {"read", 0.0f}, {"world", 0.05f}, {"lightmaps", 0.2f}, {"models", 0.3f}, {"collision", 0.5f}, {"entities", 0.7f}};
    EXPECT_EQ(r.progress.calls, stages);
    // The exposure note, once, before the world's notes.
    const auto light = std::find(r.report.notes.begin(), r.report.notes.end(),
                                 "T5 light: exposure 0.0625 applied to linear HDR pages; the map asks for exposure 2.5 "
                                 "and sky scale 1.25");
    ASSERT_NE(light, r.report.notes.end());
    EXPECT_EQ(light, r.report.notes.begin());
    EXPECT_EQ(std::count_if(r.report.notes.begin(), r.report.notes.end(),
                            [](const std::string& n) { return n.starts_with("T5 light: "); }),
              1);
    // Four surfaces, the sky among them: four parts; the rock wall's material from the common zone.
    ASSERT_EQ(r.scene.models.size(), 1u);
    const zb::IrModel& g = r.scene.models[0];
    EXPECT_EQ(r.report.source_faces, 4u);
    EXPECT_EQ(r.report.skipped_faces.count("not drawn"), 0u);
    EXPECT_TRUE(r.report.unresolved.empty());
    // World vertex colours: white with the stored alpha on the floor; the
    // two-layer wall's blend weight is its stored green.
    ASSERT_GE(g.faces.size(), 4u);
    EXPECT_EQ(g.faces[0].vertices[0].color, (decltype(g.faces[0].vertices[0].color){255, 255, 255, 40}));
    EXPECT_EQ(g.faces[0].vertices[0].alpha_cut, 0);
    EXPECT_EQ(g.faces[1].vertices[0].alpha_cut, 20);
    // The mean is of the stored R, G and B (30, 20, 10 on half the vertices,
    // 255 on the rest), not of the scene's white.
    EXPECT_TRUE(has_note(r.report, "world vertex colour mean 142 138 132"));
    // The sun of the worldspawn at 1/16: (2, 1, 0) / 2 x (1.5 - 0.5) x 0.75.
    EXPECT_NEAR(r.sun.direction[1], 0.70710677f, 1e-4f);
    EXPECT_NEAR(r.sun.colour[0], 0.75f * 0.0625f, 1e-7f);
    EXPECT_NEAR(r.sun.colour[1], 0.375f * 0.0625f, 1e-7f);
    // The lightmap at its DXT1 sun plane's size, its texels linear.
    ASSERT_EQ(r.sources.size(), 1u);
    ASSERT_TRUE(r.sources[0]);
    EXPECT_EQ(r.sources[0]->mask_width, 4u);
    EXPECT_EQ(r.sources[0]->width, 8u);
    EXPECT_TRUE(r.sources[0]->raw_direction);
    EXPECT_EQ(r.sources[0]->sun_mask, (std::vector<std::uint8_t>{255, 255, 255, 255, 255, 255, 255, 255,  //
                                                                 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(r.scene.lightmap_pages.size(), 1u);
    // Two world trees, the clip map's tree (collision only) and the dynamic
    // entity: three drawn canopies, the tree's box converted once and
    // placed for the clip map and the dynamic entity.
    EXPECT_EQ(r.report.props, 3u);
    EXPECT_EQ(r.report.clipmap_models_solid, 1u);
    ASSERT_EQ(g.faces.size(), 4u + 3u);
    for (std::size_t f = 4; f < 7; ++f)
        for (const zb::IrVertex& v : g.faces[f].vertices) {
            EXPECT_EQ(v.color[0], v.color[1]) << "a canopy ignores its stored colour";
            EXPECT_EQ(v.color[1], v.color[2]);
        }
    EXPECT_EQ(r.scene.map_kind, zemt::MapKind::Bo1);
    // The entities stage: the one spawn entity, no synthetic one; the
    // worldspawn's sun at 1/16 as the lighting sun.
    ASSERT_EQ(r.scene.spawns.size(), 1u);
    EXPECT_EQ(r.scene.spawns[0].pos, (zemt::Vec3{256, 16, -256}));
    ASSERT_TRUE(r.scene.sun);
    EXPECT_EQ(r.scene.sun->intensity, 0.75f * 0.0625f);
    // The collision stage: the slab, solid, concrete by its words and named
    // by the floor; the water brush with the wall's render material.
    EXPECT_EQ(r.report.source_brushes, 2u);
    ASSERT_EQ(g.brushes.size(), 2u);
    EXPECT_EQ(g.brushes[0].kind, zemt::ColliderKind::Brush);
    EXPECT_EQ(g.brushes[0].planes.size(), 7u);
    EXPECT_EQ(g.brushes[0].flags, 0u);
    EXPECT_EQ(g.brushes[1].kind, zemt::ColliderKind::Volume);
    EXPECT_EQ(g.brushes[1].flags, 0x40u);
    ASSERT_TRUE(g.brushes[1].material);
    ASSERT_LT(*g.brushes[1].material, r.scene.materials.size());
    ASSERT_LT(*g.brushes[1].material, r.scene.symbols.materials.size());
    EXPECT_EQ(r.scene.symbols.materials[*g.brushes[1].material].name, "mc/wall_ua");
    ASSERT_EQ(g.brush_sources.size(), 2u);
    const auto& slab = r.scene.symbols.sources.at(static_cast<std::size_t>(g.brush_sources[0]));
    EXPECT_EQ(r.scene.symbols.strings.at(slab.name), "mc/floor");
    EXPECT_EQ(r.scene.symbols.strings.at(slab.label), "surf concrete 0x500000 contents 0x1");
    ASSERT_EQ(r.scene.breakables.size(), 1u);
    std::size_t props = 0;
    for (const zb::IrMeshHull& h : g.mesh_hulls) props += h.kind == zemt::ColliderKind::Prop;
    EXPECT_EQ(props, 2u);
    EXPECT_EQ(r.tris_rebuilt, 12u) << "the tree's collision is converted once, keyed by its xmodel asset";
    // Every index in range, every part with its source.
    ASSERT_EQ(g.face_sources.size(), g.faces.size());
    for (const zb::IrFace& f : g.faces) {
        EXPECT_LT(f.material, r.scene.materials.size());
        for (const std::uint32_t i : f.indices) ASSERT_LT(i, f.vertices.size());
    }
}

TEST(Bo1FixtureMap, CommonZoneNotesAndUnresolvedModels) {
    // No common fastfile at all: silent; the map's comma-named material stays unresolved.
    {
        const FixtureRun r = run_fixture({{"mp_fixture", fixture_files().at("mp_fixture")}});
        ASSERT_FALSE(r.error) << *r.error;
        EXPECT_FALSE(has_note_starting(r.report, "common_mp.ff"));
        EXPECT_NE(std::find(r.report.unresolved.begin(), r.report.unresolved.end(), "mc/common_rock"),
                  r.report.unresolved.end());
    }
    // no_common: never read, whatever the name.
    {
        zb::Options o;
        o.no_common = true;
        const FixtureRun r = run_fixture(fixture_files(), o);
        EXPECT_EQ(r.read, std::vector<std::string>{"mp_fixture"});
    }
    // A common zone that does not load.
    {
        const FixtureRun r = run_fixture({{"common_mp", {1, 2, 3}}, {"mp_fixture", fixture_files().at("mp_fixture")}});
        ASSERT_FALSE(r.error) << *r.error;
        EXPECT_TRUE(has_note_starting(r.report, "common_mp.ff not read, its assets stay placeholders: zone is 3 bytes"));
    }
    // A common zone that stops at a type without a reader, after a model
    // that names another zone: the map lists that model too.
    {
        const std::vector<std::uint8_t> common = t5_zone({6, 5, 19}, [](T5Writer& w) {
            write_material(w, scene::material("mc/common_rock", "wc_l_sm_r0c0", {"zemt_rock"}));
            write_xmodel(w, {.name = ",zemt_far_model"});
        }).finish();
        const FixtureRun r = run_fixture({{"common_mp", common}, {"mp_fixture", fixture_files().at("mp_fixture")}});
        ASSERT_FALSE(r.error) << *r.error;
        EXPECT_TRUE(has_note(r.report, "common_mp.ff walked to asset 2, stopping at the first ui_map"));
        EXPECT_EQ(r.report.unresolved_models, std::vector<std::string>{"zemt_far_model"});
    }
    // A zombie map reads common_zombie.
    {
        zb::Options o;
        o.map = "zombie_fixture";
        const FixtureRun r = run_fixture({{"common_zombie", fixture_files().at("common_mp")},
                                          {"zombie_fixture", fixture_files().at("mp_fixture")}}, o);
        ASSERT_FALSE(r.error) << *r.error;
        EXPECT_EQ(r.read, (std::vector<std::string>{"common_zombie", "zombie_fixture"}));
        EXPECT_TRUE(r.report.unresolved.empty());
    }
    // A zone without a world.
    {
        const FixtureRun r = run_fixture({{"mp_fixture", fixture_files().at("common_mp")}});
        ASSERT_TRUE(r.error);
        EXPECT_EQ(*r.error, "mp_fixture: the zone holds no gfxworld; is it a map?");
    }
}

TEST(Bo1FixtureMap, DefaultSunWithoutOne) {
    b1::Bo1World world;
    raw::GfxWorld rw;
    world.raw = &rw;
    const auto zone = load_bo1(buffer_of(bo1_common_zone().finish()));
    ASSERT_TRUE(zone);
    const b1::WorldSun sun = b1::Bo1Game::world_sun(*zone, world, "{\n\"classname\" \"worldspawn\"\n}\n");
    EXPECT_EQ(sun.colour, (Vec3f{0.6f, 0.58125f, 0.55f}));
    EXPECT_EQ(sun.direction, zb::iw::kDefaultSunDirection);
}

TEST(Bo1FixtureMap, SameWithOneAndEightThreads) {
    FixtureRun one, eight;
    platform::pool::with_threads(1, [&] { one = run_fixture(fixture_files()); });
    platform::pool::with_threads(8, [&] { eight = run_fixture(fixture_files()); });
    EXPECT_EQ(one.scene.models, eight.scene.models);
    EXPECT_EQ(one.scene.materials, eight.scene.materials);
    EXPECT_EQ(one.scene.lightmap_pages, eight.scene.lightmap_pages);
    EXPECT_EQ(one.report.notes, eight.report.notes);
}

}  // namespace
