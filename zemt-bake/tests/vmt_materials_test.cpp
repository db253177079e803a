// Source materials of a game folder converted the way a bake converts them:
// textures loaded once per file and halved to the limit, the placeholder
// and alpha masks, the shading, lighting and water records, tool, sky,
// ladder, water and blend materials with their report entries, interning,
// decal variants and the symbols-file entries.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/testing.hpp"
#include "zemt-bake/source/materials.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"
#include "zemt-bake/tests/source_vtf_writer.hpp"

namespace {

namespace src = zemt::bake::source;
using platform::testutil::TempDir;
using sourcetest::bytes_of;
using zemt::Vec3;

// An RGBA8888 texture of one colour.
std::vector<std::byte> rgba_texture(std::uint16_t w, std::uint16_t h, std::array<std::uint8_t, 4> c) {
    std::vector<std::byte> data;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
        for (std::uint8_t b : c) data.push_back(std::byte{b});
    return sourcetest::vtf_file(sourcetest::VtfSpec{.minor = 2, .width = w, .height = h}, {}, data);
}

struct MaterialGame {
    TempDir tmp;
    src::SourceVfs vfs{{src::dir_mount(tmp / "game")}};
    src::SourceTextures textures{.vfs = &vfs, .max_size = 1024};
    src::SourceMaterials mats;
    zemt::bake::BakeStats report{"test"};
    void vmt(std::string_view name, std::string_view text) {
        sourcetest::write_file(tmp / "game/materials" / (std::string(name) + ".vmt"), bytes_of(text));
    }
    void vtf(std::string_view name, const std::vector<std::byte>& b) {
        sourcetest::write_file(tmp / "game/materials" / (std::string(name) + ".vtf"), b);
    }
    const src::SourceMaterialInfo* convert(std::string_view name) {
        return src::convert_vmt_material(mats, vfs, name, textures, report);
    }
    const zemt::Material& material(std::string_view name) { return mats.materials.at(convert(name)->material); }
    const zemt::bake::RgbaImage& pixels(std::uint32_t texture) { return textures.textures.at(texture).pixels; }
};

TEST(VmtTextures, LoadedOncePerFileAndHalvedToTheLimit) {
    MaterialGame g;
    g.vtf("Brick/Wall", rgba_texture(4, 4, {1, 2, 3, 255}));
    g.vtf("size/exact", rgba_texture(1024, 1024, {0, 0, 0, 255}));
    g.vtf("size/over", rgba_texture(1025, 1024, {0, 0, 0, 255}));
    g.vtf("size/tall", rgba_texture(1, 3000, {0, 0, 0, 255}));
    g.vtf("size/wide", rgba_texture(4096, 256, {0, 0, 0, 255}));
    g.vtf("bad", bytes_of("VTF"));

    const auto a = src::load_source_texture(g.textures, "brick/wall");
    const auto b = src::load_source_texture(g.textures, "Materials\\BRICK\\Wall.vtf");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(g.textures.by_path.count("materials/brick/wall.vtf"), 1u);
    const struct {
        std::string_view name;
        std::uint32_t w, h;
    } sizes[] = {{"size/exact", 1024, 1024}, {"size/over", 512, 512}, {"size/tall", 1, 750}, {"size/wide", 1024, 64}};
    for (const auto& s : sizes) {
        const auto t = src::load_source_texture(g.textures, s.name);
        ASSERT_TRUE(t) << s.name;
        EXPECT_EQ(g.pixels(*t).width, s.w) << s.name;
        EXPECT_EQ(g.pixels(*t).height, s.h) << s.name;
    }
    g.textures.max_size = 0;
    const auto whole = src::load_source_texture(g.textures, "size/wide");
    EXPECT_EQ(g.pixels(*whole).width, 1024u) << "a path once loaded keeps its texture";

    q3test::LogCapture log;
    const std::size_t count = g.textures.textures.size();
    EXPECT_FALSE(src::load_source_texture(g.textures, "bad"));
    EXPECT_FALSE(src::load_source_texture(g.textures, "bad"));
    EXPECT_FALSE(src::load_source_texture(g.textures, "absent"));
    EXPECT_EQ(log.lines, (std::vector<std::string>(2, "zemt_bake::source::scene materials/bad.vtf: vtf header is truncated")));
    EXPECT_EQ(g.textures.textures.size(), count);
    EXPECT_FALSE(g.textures.placeholder);

    const std::uint32_t p = src::placeholder_texture(g.textures);
    EXPECT_EQ(src::placeholder_texture(g.textures), p);
    const auto& px = g.pixels(p);
    ASSERT_EQ(px.width, 64u);
    auto at = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* q = px.pixels.data() + (y * 64 + x) * 4;
        return std::array<std::uint8_t, 4>{q[0], q[1], q[2], q[3]};
    };
    EXPECT_EQ(at(0, 0), (std::array<std::uint8_t, 4>{255, 0, 255, 255}));
    EXPECT_EQ(at(8, 0), (std::array<std::uint8_t, 4>{16, 16, 16, 255}));
    EXPECT_EQ(at(9, 9), (std::array<std::uint8_t, 4>{255, 0, 255, 255}));
}

TEST(VmtTextures, AlphaMasks) {
    MaterialGame g;
    zemt::bake::RgbaImage img{.width = 3, .height = 1, .pixels = {9, 9, 9, 255, 9, 9, 9, 128, 9, 9, 9, 0}};
    const std::uint32_t src_index = src::push_source_texture(g.textures, img);
    const std::uint32_t plain = src::alpha_mask_texture(g.textures, src_index, false);
    const std::uint32_t inverted = src::alpha_mask_texture(g.textures, src_index, true);
    EXPECT_NE(plain, inverted);
    EXPECT_EQ(src::alpha_mask_texture(g.textures, src_index, false), plain);
    EXPECT_EQ(g.pixels(plain).pixels, (std::vector<std::uint8_t>{255, 255, 255, 255, 188, 188, 188, 255, 0, 0, 0, 255}));
    EXPECT_EQ(g.pixels(inverted).pixels.at(0), 0);
    EXPECT_EQ(g.pixels(inverted).pixels.at(8), 255);
}

std::string vec(const Vec3& v) { return fmt::format("({:.5f}, {:.5f}, {:.5f})", v.x, v.y, v.z); }

TEST(VmtShading, RecordsFromParameters) {
    auto shading = [](std::string_view text, src::SourceShadingInputs in = {}) {
        auto v = src::parse_vmt(text);
        EXPECT_TRUE(v);
        return src::source_shading(*v, in);
    };
    const struct {
        std::string_view vmt;
        std::string_view want;
    } tints[] = {
        {"VertexLitGeneric { $selfillum 1 $selfillumtint \"[2 2 2]\" }", "(2.00000, 2.00000, 2.00000)"},
        {"VertexLitGeneric { $selfillum 1 $selfillumtint \"{255 128 0}\" }", "(1.00000, 0.50196, 0.00000)"},
        {"VertexLitGeneric { $selfillum 1 $selfillumtint 0.5 }", "(0.50000, 0.50000, 0.50000)"},
        {"VertexLitGeneric { $selfillum 1 $selfillumtint \"[1 2]\" }", "(1.00000, 1.00000, 1.00000)"},
        {"VertexLitGeneric { $selfillum 1 $selfillumtint \"[1 x 2 3]\" }", "(1.00000, 2.00000, 3.00000)"},
        {"VertexLitGeneric { $selfillum 1 $selfillumtint \"{128}\" }", "(128.00000, 128.00000, 128.00000)"},
        {"VertexLitGeneric { $selfillumtint \"[2 2 2]\" }", "(0.00000, 0.00000, 0.00000)"},
    };
    for (const auto& c : tints) {
        const auto s = shading(c.vmt);
        ASSERT_TRUE(s) << c.vmt;
        EXPECT_EQ(vec(s->selfillum_tint), c.want) << c.vmt;
    }

    const auto phong = shading("VertexLitGeneric { $phong 1 }");
    EXPECT_EQ(phong->phong_exponent, 5.0f);
    EXPECT_EQ(phong->phong_boost, 1.0f);
    EXPECT_EQ(vec(phong->phong_fresnel), "(0.00000, 0.50000, 1.00000)");
    EXPECT_EQ(shading("VertexLitGeneric { $phongexponent 20 }"), shading("VertexLitGeneric { }"));

    const struct {
        std::string_view vmt;
        bool detail;
        std::uint8_t blend;
        float scale;
    } details[] = {
        {"VertexLitGeneric { $detailblendmode 20 }", true, 12, 4.0f},
        {"VertexLitGeneric { $detailblendmode -3 $detailscale 2 }", true, 0, 2.0f},
        {"VertexLitGeneric { $detailblendmode nan }", true, 0, 4.0f},
        {"WorldTwoTextureBlend { }", true, 2, 4.0f},
        {"VertexLitGeneric { $detailblendmode 7.9 }", true, 7, 4.0f},
        {"VertexLitGeneric { $detailblendmode 5 $detailscale 2 }", false, 0, 1.0f},
    };
    for (const auto& c : details) {
        const auto s = shading(c.vmt, {.detail_loaded = c.detail});
        ASSERT_TRUE(s) << c.vmt;
        EXPECT_EQ(s->detail_blend, c.blend) << c.vmt;
        EXPECT_EQ(s->detail_scale, c.scale) << c.vmt;
    }

    const auto rim = shading("VertexLitGeneric { $rimlight 1 }");
    EXPECT_EQ(rim->rim_boost, 1.0f);
    EXPECT_EQ(rim->rim_exponent, 4.0f);
    EXPECT_EQ(shading("VertexLitGeneric { $rimlightboost 3 }")->rim_boost, 0.0f);

    // The default record is dropped: a plain world material has none, a
    // model shader differs in `lightmapped` alone.
    EXPECT_FALSE(shading("LightmappedGeneric { $basetexture a }"));
    const auto model = shading("VertexLitGeneric { $basetexture a }");
    ASSERT_TRUE(model);
    zemt::Shading want;
    want.lightmapped = false;
    EXPECT_EQ(*model, want);

    const auto env = shading("LightmappedGeneric { $envmap env_cubemap $envmaptint \"[.5 .5 .5]\" }",
                             {.env_map = true, .envmap_mask = 2});
    ASSERT_TRUE(env);
    EXPECT_EQ(vec(env->envmap_tint), "(0.50000, 0.50000, 0.50000)");
    EXPECT_EQ(env->envmap_mask, 2);
}

TEST(VmtConvert, MaterialsOfAGameFolder) {
    MaterialGame g;
    g.vtf("brick/wall", rgba_texture(4, 4, {200, 100, 50, 255}));
    g.vtf("brick/wall2", rgba_texture(4, 4, {10, 10, 10, 255}));
    g.vtf("glass/clear", rgba_texture(4, 4, {10, 20, 30, 0}));
    g.vtf("bump/n", rgba_texture(4, 4, {128, 128, 255, 128}));
    g.vmt("Brick/Wall", "LightmappedGeneric { $basetexture brick/wall $surfaceprop Metal }");
    g.vmt("brick/copy", "LightmappedGeneric { $basetexture Brick\\Wall.vtf $surfaceprop metal }");
    g.vmt("brick/blend", "WorldVertexTransition { $basetexture brick/wall $basetexture2 brick/wall2 }");
    g.vmt("brick/same", "WorldVertexTransition { $basetexture brick/wall $basetexture2 \"Brick\\Wall\" }");
    g.vmt("brick/noblend", "WorldVertexTransition { $basetexture brick/wall $basetexture2 brick/none }");
    g.vmt("tools/clip", "LightmappedGeneric { %compileclip 1 $basetexture brick/wall }");
    g.vmt("tools/skynodraw", "UnlitGeneric { %compilesky 1 %compilenodraw 1 }");
    g.vmt("tools/ladder", "LightmappedGeneric { %compileladder 1 }");
    g.vmt("brick/ladder", "LightmappedGeneric { %compileladder 1 $basetexture brick/wall }");
    g.vmt("skybox/sky", "UnlitGeneric { %compilesky 1 $basetexture brick/wall }");
    g.vmt("water/river", "Water { $basetexture brick/wall $fogcolor \"{51 76 89}\" $surfaceprop water }");
    g.vmt("glass/clear", "UnlitGeneric { $basetexture glass/clear $envmap env_cubemap $basealphaenvmapmask 1 }");
    g.vmt("brick/shiny", "LightmappedGeneric { $basetexture glass/clear $envmap env_cubemap $basealphaenvmapmask 1 }");
    g.vmt("brick/normalmask",
          "VertexLitGeneric { $basetexture brick/wall $bumpmap bump/n $envmap e $normalmapalphaenvmapmask 1 }");

    const auto* wall = g.convert("brick/wall");
    ASSERT_TRUE(wall);
    EXPECT_EQ(g.convert("BRICK/WALL"), wall);
    EXPECT_EQ(wall->collider_flags, 2u);
    EXPECT_FALSE(wall->ladder || wall->blend || wall->water);
    const auto& wm = g.material("brick/wall");
    EXPECT_EQ(wm.name, "brick/wall");
    EXPECT_EQ(vec(wm.pbr.light_color), "(0.78431, 0.39216, 0.19608)");
    EXPECT_EQ(wm.pbr.parms, 1);
    EXPECT_FALSE(wm.shading);
    // Same textures, draw state and records: one material, its first name.
    const auto* copy = g.convert("brick/copy");
    EXPECT_EQ(copy->material, wall->material);
    EXPECT_NE(copy, wall);

    const auto* blend = g.convert("brick/blend");
    EXPECT_TRUE(blend->blend);
    EXPECT_TRUE(g.mats.materials.at(blend->material).maps.albedo_b);
    EXPECT_FALSE(g.convert("brick/same")->blend);
    EXPECT_FALSE(g.convert("brick/noblend")->blend);
    EXPECT_EQ(g.report.notes, std::vector<std::string>{"brick/noblend: blend layer brick/none.vtf not found"});

    for (std::string_view tool : {"tools/clip", "tools/skynodraw", "tools/ladder", "tools/clip"})
        EXPECT_EQ(g.convert(tool), nullptr) << tool;
    EXPECT_EQ(g.report.skipped_shaders.at(std::string(src::kSourceNotDrawn)),
              (std::vector<std::string>{"tools/clip", "tools/skynodraw", "tools/ladder"}));
    EXPECT_TRUE(g.convert("brick/ladder")->ladder);

    const auto* sky = g.convert("skybox/sky");
    EXPECT_EQ(sky->collider_flags, 8u);
    const auto& sm = g.mats.materials.at(sky->material);
    EXPECT_TRUE(sm.kind.sky);
    EXPECT_EQ(sm.kind.sort, 2);
    EXPECT_FALSE(sm.kind.alpha_test);
    EXPECT_EQ(g.pixels(sm.texture).pixels, (std::vector<std::uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(g.mats.unlit.at(sky->material), 1);
    EXPECT_EQ(g.report.sky_shaders, std::vector<std::string>{"skybox/sky"});
    EXPECT_NE(src::sky_material(g.mats, "skybox/sky", g.textures), sky->material);

    const auto* river = g.convert("water/river");
    EXPECT_EQ(river->water, 1);
    const auto& rm = g.mats.materials.at(river->material);
    ASSERT_EQ(g.pixels(rm.texture).width, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(g.pixels(rm.texture).pixels.begin(), g.pixels(rm.texture).pixels.begin() + 4),
              (std::vector<std::uint8_t>{51, 76, 89, 255}));
    ASSERT_TRUE(rm.water);
    EXPECT_EQ(rm.water->fog_end, 512.0f);
    EXPECT_EQ(rm.pbr.parms, 4);
    EXPECT_EQ(river->collider_flags, 7u << 9);

    // Base-alpha masks: inverted for lightmapped shaders, plain otherwise;
    // a fully transparent colour texture gives the light colour (1, 1, 1).
    const auto& glass = g.material("glass/clear");
    const auto& shiny = g.material("brick/shiny");
    ASSERT_TRUE(glass.maps.specular && shiny.maps.specular);
    EXPECT_EQ(g.pixels(*glass.maps.specular).pixels.at(0), 0);
    EXPECT_EQ(g.pixels(*shiny.maps.specular).pixels.at(0), 255);
    EXPECT_EQ(glass.shading->envmap_mask, 1);
    EXPECT_EQ(vec(glass.pbr.light_color), "(1.00000, 1.00000, 1.00000)");
    EXPECT_EQ(glass.pbr.parms, 2);
    EXPECT_EQ(g.mats.unlit.at(g.convert("glass/clear")->material), 1);
    const auto& nm = g.material("brick/normalmask");
    ASSERT_TRUE(nm.maps.normal && nm.maps.specular);
    EXPECT_EQ(g.pixels(*nm.maps.specular).pixels.at(0), 188);

    // A name without a material file: a lightmapped material of that texture,
    // here missing too.
    const auto* missing = g.convert("Dev/Missing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(g.report.unresolved, std::vector<std::string>{"dev/missing (wanted dev/missing.vtf)"});
    EXPECT_EQ(g.mats.materials.at(missing->material).texture, *g.textures.placeholder);
    EXPECT_EQ(g.mats.materials.size(), g.mats.unlit.size());
}

TEST(VmtInterning, KeysAndRecords) {
    src::SourceMaterials m;
    const src::VmtDrawState plain;
    src::VmtDrawState two_sided;
    two_sided.two_sided = true;
    zemt::Water w1;
    w1.fog_start = 1.0f;
    zemt::Water w2 = w1;
    w2.fog_start = 2.0f;
    zemt::Water wnan = w1;
    wnan.fog_end = NAN;
    auto intern = [&](std::string_view name, const src::VmtDrawState& s, std::optional<zemt::Water> w,
                      bool env = false, float strength = 1.0f) {
        return src::intern_source_material(m, name, 0, s, {}, 0, env, strength, {}, std::nullopt, w);
    };
    const std::uint32_t a = intern("first", plain, std::nullopt);
    EXPECT_EQ(intern("second", plain, std::nullopt), a);
    EXPECT_EQ(m.materials.at(a).name, "first");
    EXPECT_NE(intern("sided", two_sided, std::nullopt), a);
    const std::uint32_t water1 = intern("w1", plain, w1);
    EXPECT_NE(water1, a);
    EXPECT_EQ(intern("w1b", plain, w1), water1);
    EXPECT_NE(intern("w2", plain, w2), water1);
    const std::uint32_t n1 = intern("nan", plain, wnan);
    EXPECT_NE(intern("nan2", plain, wnan), n1);
    src::VmtDrawState env_state = two_sided;
    env_state.no_mips = true;
    const std::uint32_t env = intern("envmapped", env_state, std::nullopt, true, 1.0f);
    src::VmtDrawState other = env_state;
    other.sky = true;
    const std::uint32_t strong = intern("strong", other, std::nullopt, true, 5.0f);
    EXPECT_EQ(m.materials.at(env).factors.values[4], 0.55f);
    EXPECT_EQ(m.materials.at(env).factors.values[5], 0.5f);
    EXPECT_EQ(m.materials.at(strong).factors.values[5], 0.7f);
    EXPECT_EQ(m.materials.at(a).factors.values[4], 0.75f);
}

TEST(VmtDecalsAndSymbols, DecalVariantsAndEntries) {
    MaterialGame g;
    g.vtf("decals/splat", rgba_texture(4, 4, {1, 1, 1, 255}));
    g.vmt("decals/dirt", "DecalModulate { $basetexture decals/splat }");
    g.vmt("decals/cut", "LightmappedGeneric { $basetexture decals/splat $alphatest 1 }");
    g.vmt("decals/cut2", "LightmappedGeneric { $basetexture decals/splat $alphatest 1 $surfaceprop metal }");
    g.vmt("decals/nodraw", "LightmappedGeneric { %compilenodraw 1 }");
    g.vmt("water/pool", "Water { $surfaceprop \" water \" $envmap e }");
    g.vmt("skybox/day", "UnlitGeneric { %compilesky 1 }");
    g.vmt("tools/hint", "LightmappedGeneric { %compilehint 1 }");
    g.vmt("decals/mod", "DecalModulate { }");

    const auto dirt = src::source_decal_material(g.mats, g.vfs, "decals/dirt", g.textures, g.report);
    ASSERT_TRUE(dirt);
    const auto& dk = g.mats.materials.at(*dirt).kind;
    EXPECT_EQ(dk.blend, zemt::BlendMode::Multiply);
    EXPECT_EQ(dk.sort, 4);
    EXPECT_TRUE(dk.polygon_offset);
    EXPECT_FALSE(dk.depth_write);
    const auto cut = src::source_decal_material(g.mats, g.vfs, "decals/cut", g.textures, g.report);
    EXPECT_EQ(g.mats.materials.at(*cut).kind.alpha_test, zemt::AlphaTest::Ge128);
    EXPECT_FALSE(g.mats.materials.at(*cut).kind.depth_write);
    EXPECT_EQ(src::source_decal_material(g.mats, g.vfs, "decals/cut2", g.textures, g.report), cut);
    const auto* world = g.convert("decals/cut");
    EXPECT_NE(world->material, *cut);
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(src::source_decal_material(g.mats, g.vfs, "decals/nodraw", g.textures, g.report));
    EXPECT_EQ(g.mats.decal_by_name.count("decals/nodraw"), 1u);
    EXPECT_TRUE(g.report.skipped_shaders.empty());

    const struct {
        std::string_view name;
        std::optional<std::uint32_t> baked;
        std::string props, skipped;
        std::uint16_t parms;
    } entries[] = {
        {"water/pool", 3, "$surfaceprop=water water envmap", "", 4},
        {"skybox/day", std::nullopt, "sky", "", 2},
        {"decals/cut", std::nullopt, "", "not drawn", 0},
        {"tools/hint", 5, "", std::string(src::kSourceNotDrawn), 0},
        {"decals/mod", 1, "decal", "", 0},
        {"no/such", std::nullopt, "no vmt", "", 0},
    };
    for (const auto& e : entries) {
        const std::uint32_t i = src::register_source_shader(g.mats, g.vfs, e.name, e.baked);
        const auto& s = g.mats.symbol_materials.at(i);
        EXPECT_EQ(s.props, e.props) << e.name;
        EXPECT_EQ(s.skipped, e.skipped) << e.name;
        EXPECT_EQ(s.baked, e.baked) << e.name;
        EXPECT_EQ(s.surface_parms, e.parms) << e.name;
    }
    const auto& pool = g.mats.symbol_materials.at(src::register_source_shader(g.mats, g.vfs, "WATER/POOL", 9));
    EXPECT_EQ(pool.baked, 3u);
    EXPECT_EQ(pool.shader, "water");
    EXPECT_EQ(pool.script, "materials/water/pool.vmt");
    const auto& cutsym = g.mats.symbol_materials.at(src::register_source_shader(g.mats, g.vfs, "decals/cut", 0));
    EXPECT_EQ(cutsym.albedo, "decals/splat");

    zemt::bake::IrScene scene;
    const std::size_t n = g.mats.materials.size(), t = g.textures.textures.size();
    const auto pending = src::hand_over_source_materials(std::move(g.mats), std::move(g.textures), scene);
    EXPECT_EQ(scene.materials.size(), n);
    EXPECT_EQ(scene.material_flags.size(), n);
    EXPECT_EQ(scene.symbols.materials.size(), 6u);
    EXPECT_EQ(pending.size(), t);
}

}  // namespace
