// The material readers over Vmat records the tests fill: names tried in
// order, defaults, clamps and finiteness, the flags and the draw state,
// water parameters.

#include <gtest/gtest.h>

#include <cmath>

#include "zemt-bake/source2/vmat_query.hpp"

namespace zemt::bake::source2 {
namespace {

TEST(Source2VmatQuery, TexturesAndValues) {
    Vmat v;
    v.texture_params = {{"g_tColorA", "a.vtex"}, {"g_tAlbedo", "b.vtex"}, {"g_tNormal", "materials/default/default_normal.tga"},
                        {"g_tNormalRoughness", "n.vtex"}, {"g_tSkyTexture0", "sky.vtex"}, {"g_tGlassTintColor", "g.vtex"}};
    EXPECT_EQ(vmat_colour_texture(v), "a.vtex");
    v.texture_params["g_tColor"] = "materials/default/default_color.tga";
    EXPECT_EQ(vmat_colour_texture(v), "materials/default/default_color.tga");  // presence is enough
    EXPECT_EQ(vmat_first_texture(v, kVmatNormalTextures), "n.vtex");
    EXPECT_EQ(vmat_first_texture(v, kVmatMetalnessTextures), std::nullopt);
    EXPECT_EQ(vmat_sky_texture(v), "sky.vtex");
    EXPECT_EQ(vmat_glass_tint_texture(v), "g.vtex");

    Vmat t;
    EXPECT_EQ(vmat_colour_tint(t), (std::array<float, 3>{1, 1, 1}));
    t.vector_params["g_vColorTint"] = {8, -1, NAN, 0};
    EXPECT_EQ(vmat_colour_tint(t), (std::array<float, 3>{4, 0, 1}));
    t.vector_params["GlassTintColor"] = {2, -1, INFINITY, 0};
    EXPECT_EQ(vmat_glass_tint(t), (std::array<float, 3>{1, 0, 1}));
    EXPECT_FLOAT_EQ(vmat_glass_opacity(t), 0.25f);  // absent: full transmission
    t.vector_params["GlassMaskTransmission"] = {0.5f, 0.5f, 0.5f, 0};
    EXPECT_FLOAT_EQ(vmat_glass_opacity(t), 0.25f);
    t.vector_params["GlassMaskTransmission"] = {0, 0, 0, 0};
    EXPECT_FLOAT_EQ(vmat_glass_opacity(t), 0.85f);

    Vmat m;
    EXPECT_EQ(vmat_metalness(m), std::nullopt);
    m.vector_params["TextureMetalness1"] = {0.3f, 0, 0, 0};
    EXPECT_EQ(vmat_metalness(m), 0.3f);
    m.float_params["g_flMetalness"] = 0.7f;
    EXPECT_EQ(vmat_metalness(m), 0.7f);
    m.float_params["g_flRoughness"] = 0.4f;
    EXPECT_EQ(vmat_roughness(m), 0.4f);
    m.vector_params["TextureRoughness"] = {0.9f, 0, 0, 0};
    EXPECT_EQ(vmat_roughness(m), 0.9f);  // the vectors come first here

    Vmat r;
    EXPECT_EQ(vmat_roughness_adjust(r), (std::pair{1.0f, 1.0f}));
    r.float_params["g_fTextureRoughnessBrightness1"] = 3;
    EXPECT_EQ(vmat_roughness_adjust(r), (std::pair{3.0f, 1.0f}));
    r.vector_params["g_vLayer1RoughnessBrightnessContrast"] = {5, 6, 0, 0};
    EXPECT_EQ(vmat_roughness_adjust(r), (std::pair{5.0f, 6.0f}));
    r.vector_params["g_vRoughnessAdjustBrightnessContrast"] = {0, 2, 0, 0};
    EXPECT_EQ(vmat_roughness_adjust(r), (std::pair{1.0f, 2.0f}));

    Vmat s;
    s.float_params = {{"g_flSelfIllumBrightness", 2}, {"g_flSelfIllumScale", 0.5f}};
    EXPECT_EQ(vmat_self_illum_colour(s), (std::array<float, 3>{2, 2, 2}));
    s.float_params["g_flSelfIllumScale"] = NAN;
    s.vector_params["g_vSelfIllumTint"] = {1, 0.5f, 0, 0};
    EXPECT_EQ(vmat_self_illum_colour(s), (std::array<float, 3>{4, 2, 0}));
    EXPECT_EQ(vmat_self_illum_albedo_factor(s), 0.0f);
    s.float_params["g_flSelfIllumAlbedoFactor"] = 3;
    EXPECT_EQ(vmat_self_illum_albedo_factor(s), 1.0f);
    s.float_params["g_flBrightnessExposureBias"] = 1;
    s.float_params["g_flRenderOnlyExposureBias"] = INFINITY;
    EXPECT_EQ(vmat_sky_exposure(s), 2.0f);
    EXPECT_EQ(vmat_surface_property(s), std::nullopt);
    s.string_attributes["PhysicsSurfaceProperties"] = "metal";
    EXPECT_EQ(vmat_surface_property(s), "metal");
}

TEST(Source2VmatQuery, FlagsAndDrawState) {
    const auto state = [](const Vmat& v) {
        const auto s = vmat_draw_state(v);
        return std::array<int, 9>{s.depth_write, s.two_sided, s.decal_offset, s.env_map, s.no_mips,
                                  s.sky,         s.blend,     s.alpha_test,   s.sort};
    };
    Vmat opaque;
    opaque.shader_name = "csgo_complex.vfx";
    EXPECT_EQ(state(opaque), (std::array<int, 9>{1, 0, 0, 0, 0, 0, 0, 255, 3}));
    Vmat alpha = opaque;
    alpha.int_params = {{"F_ALPHA_TEST", 1}};
    alpha.float_params = {{"g_flAlphaTestReference", 0.3f}};
    EXPECT_EQ(state(alpha), (std::array<int, 9>{1, 0, 0, 0, 0, 0, 0, 0, 3}));
    alpha.int_params["F_TRANSLUCENT"] = 1;
    EXPECT_EQ(state(alpha), (std::array<int, 9>{1, 0, 0, 0, 0, 0, 1, 0, 5}));
    alpha.float_params["g_flAlphaTestReference"] = 0.5f;
    EXPECT_EQ(vmat_alpha_test_mode(alpha), 2);
    alpha.float_params["g_flAlphaTestReference"] = NAN;
    EXPECT_EQ(vmat_alpha_test_mode(alpha), 0);
    alpha.float_params.clear();
    EXPECT_EQ(vmat_alpha_test_mode(alpha), 2);

    Vmat water;
    water.shader_name = "csgo_water_fancy.vfx";
    EXPECT_EQ(state(water), (std::array<int, 9>{0, 1, 0, 0, 0, 0, 1, 255, 9}));
    Vmat blend2 = opaque;
    blend2.int_params = {{"F_BLEND_MODE", 2}};
    EXPECT_TRUE(vmat_is_translucent(blend2));
    EXPECT_EQ(state(blend2), (std::array<int, 9>{0, 0, 0, 0, 0, 0, 2, 255, 9}));
    Vmat modulate;
    modulate.shader_name = "csgo_decalmodulate.vfx";
    EXPECT_EQ(state(modulate), (std::array<int, 9>{0, 0, 1, 0, 0, 0, 3, 255, 4}));  // a decal sorts before modulate
    Vmat sky;
    sky.shader_name = "sky.vfx";
    EXPECT_EQ(state(sky), (std::array<int, 9>{1, 0, 0, 0, 0, 1, 0, 255, 2}));
    Vmat glass;
    glass.shader_name = "glass_simple.vfx";
    EXPECT_EQ(state(glass), (std::array<int, 9>{0, 1, 0, 0, 0, 0, 1, 255, 5}));

    Vmat named;
    for (const auto& [name, drawn] : std::vector<std::pair<std::string, bool>>{
             {"materials/dev/nodraw_x.vmat", false}, {"materials/dev/grid.vmat", true}, {"materials/tools/toolsclip.vmat", false},
             {"materials/particle/x.vmat", false}, {"models/props/a.vmat", true}}) {
        named.material_name = name;
        EXPECT_EQ(vmat_is_not_drawn(named), !drawn) << name;
    }
    named.material_name = "materials/decals/x.vmat";
    EXPECT_TRUE(vmat_is_decal(named));
    named.int_attributes["mapbuilder.nodraw"] = 1;
    EXPECT_TRUE(vmat_is_not_drawn(named));
    named.int_attributes["mapbuilder.water"] = 1;
    EXPECT_TRUE(vmat_is_water(named));
    Vmat illum;
    EXPECT_FALSE(vmat_has_self_illum(illum));
    illum.texture_params["g_tSelfIllumMask"] = "m.vtex";
    EXPECT_TRUE(vmat_has_self_illum(illum));
    Vmat foliage;
    foliage.shader_name = "csgo_foliage.vfx";
    EXPECT_TRUE(vmat_is_two_sided(foliage));
}

TEST(Source2VmatQuery, Water) {
    Vmat dry;
    EXPECT_EQ(vmat_water_fog_colour(dry), std::nullopt);
    EXPECT_EQ(vmat_water_params(dry), std::nullopt);
    Vmat w;
    w.shader_name = "csgo_water.vfx";
    EXPECT_EQ(vmat_water_fog_colour(w), (std::array<float, 3>{0.2f, 0.3f, 0.35f}));
    w.vector_params["g_vWaterDecayColor"] = {0.1f, 0.1f, 0.1f, 0};
    EXPECT_EQ(vmat_water_fog_colour(w), (std::array<float, 3>{0.1f, 0.1f, 0.1f}));
    w.vector_params["g_vWaterFogColor"] = {NAN, 2, 0.5f, 0};
    EXPECT_EQ(vmat_water_fog_colour(w), (std::array<float, 3>{0.3f, 1, 0.5f}));
    auto p = vmat_water_params(w);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->fog_end, 256.0f);
    EXPECT_EQ(p->refract_amount, 0.2f);
    EXPECT_EQ(p->reflect_amount, 1.0f);
    w.float_params = {{"g_flWaterFogStrength", 0.01f}, {"g_flRefractionLimit", 0.02f}};
    w.vector_params["g_vTexCoordScrollSpeed"] = {0.5f, NAN, 0, 0};
    p = vmat_water_params(w);
    EXPECT_EQ(p->fog_end, 256.0f / 0.05f);
    EXPECT_FLOAT_EQ(p->fog_end, 5120.0f);
    EXPECT_EQ(p->refract_amount, 0.02f);
    EXPECT_EQ(p->scroll_a, (Vec2{0.5f, 0}));
    w.float_params["g_flRefractionLimit"] = 1.5f;
    w.int_params["g_bFogEnabled"] = 0;
    p = vmat_water_params(w);
    EXPECT_EQ(p->refract_amount, 0.2f);
    EXPECT_EQ(p->fog_end, 8192.0f);
}

}  // namespace
}  // namespace zemt::bake::source2
