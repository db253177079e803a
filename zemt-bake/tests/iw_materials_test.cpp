// Zone materials to scene materials: interning and its quantised key, the
// one sky material and the water parameters.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/iw/materials.hpp"
#include "zemt-bake/ir/names.hpp"
#include "zemt-bake/tests/iw_iwi_writer.hpp"

namespace iw = zemt::bake::iw;
using zemt::MaterialKind;
using zemt::MaterialMaps;
using zemt::Pbr;
using zemt::Shading;
using zemt::Water;

namespace {

std::uint32_t intern(iw::IwMaterialTable& t, std::string_view name, std::uint32_t texture = 0,
                     std::optional<Shading> shading = std::nullopt, std::optional<Water> water = std::nullopt,
                     std::optional<float> roughness = std::nullopt) {
    return iw::intern_material(t, name, texture, MaterialKind{}, MaterialMaps{}, 0, roughness, std::move(shading),
                               Pbr{}, std::move(water), std::nullopt);
}

Shading phong(float e) {
    Shading s;
    s.phong_exponent = e;
    return s;
}

Water fog(float c) {
    Water w;
    w.fog_color = {c, c, c};
    return w;
}

}  // namespace

TEST(IwMaterials, EqualParametersShareOneMaterial) {
    iw::IwMaterialTable t(0);
    const auto a = intern(t, "mc/metal_floor", 3);
    const auto b = intern(t, "mc/other_name", 3);
    EXPECT_EQ(a, b);
    ASSERT_EQ(t.materials.size(), 1u);
    EXPECT_EQ(t.materials[0].name, "mc/metal_floor");
    EXPECT_EQ(t.materials[0].factors,
              zemt::bake::material_finish_from_name("mc/metal_floor", MaterialKind{}, Pbr{}));
    zemt::symbols::SymbolMaterial sa, sb;
    sa.name = "mc/metal_floor", sa.baked = a;
    sb.name = "mc/other_name", sb.baked = b;
    EXPECT_EQ(iw::push_symbol_material(t, sa), 0u);
    EXPECT_EQ(iw::push_symbol_material(t, sb), 1u);

    EXPECT_NE(intern(t, "x", 4), a);
    MaterialMaps maps;
    maps.normal = 0;
    EXPECT_NE(iw::intern_material(t, "x", 3, MaterialKind{}, maps, 0, std::nullopt, std::nullopt, Pbr{}, std::nullopt,
                                  std::nullopt),
              a);
    EXPECT_EQ(t.material_flags.size(), t.materials.size());
}

TEST(IwMaterials, QuantisedKeys) {
    iw::IwMaterialTable t(0);
    // Phong exponents times 16: 160, 160.32 and 161.6 round to 160, 160, 162.
    const auto p10 = intern(t, "a", 0, phong(10.0f));
    EXPECT_EQ(intern(t, "b", 0, phong(10.02f)), p10);
    EXPECT_NE(intern(t, "c", 0, phong(10.1f)), p10);
    EXPECT_NE(intern(t, "d", 0, std::nullopt), p10);
    // A NaN exponent counts as 0.
    EXPECT_EQ(intern(t, "e", 0, phong(NAN)), intern(t, "f", 0, phong(0.0f)));

    // Water fog colours times 255: 0.5 gives 127.5, rounded away from zero to 128.
    const auto w = intern(t, "w", 0, std::nullopt, fog(0.5f));
    EXPECT_EQ(intern(t, "w2", 0, std::nullopt, fog(128.0f / 255.0f)), w);
    EXPECT_NE(intern(t, "w3", 0, std::nullopt, fog(127.0f / 255.0f)), w);
    EXPECT_NE(intern(t, "w4", 0, std::nullopt, std::nullopt), w);
    // Fog colours past 0..1 clamp to one byte.
    EXPECT_EQ(intern(t, "w5", 0, std::nullopt, fog(7.0f)), intern(t, "w6", 0, std::nullopt, fog(1.0f)));

    // Roughness times 100; no override is 255.
    const auto r = intern(t, "r", 9, std::nullopt, std::nullopt, 0.5f);
    EXPECT_EQ(intern(t, "r2", 9, std::nullopt, std::nullopt, 0.504f), r);
    EXPECT_NE(intern(t, "r3", 9, std::nullopt, std::nullopt, 0.51f), r);
    EXPECT_EQ(t.materials.at(r).factors.values[4], 0.5f);

    zemt::MaterialFalloff f;
    f.begin = {1, 1, 1}, f.end = {0, 0, 0}, f.scale = 1.0f, f.bias = 0.0f;
    zemt::MaterialFalloff g = f;
    g.scale = 1.001f;  // 256.256 rounds to 256 like 256
    const auto fa = iw::intern_material(t, "f", 0, MaterialKind{}, MaterialMaps{}, 0, std::nullopt, std::nullopt,
                                        Pbr{}, std::nullopt, f);
    EXPECT_EQ(iw::intern_material(t, "g", 0, MaterialKind{}, MaterialMaps{}, 0, std::nullopt, std::nullopt, Pbr{},
                                  std::nullopt, g),
              fa);
    EXPECT_NE(fa, intern(t, "h", 0));
}

TEST(IwMaterials, TheSkyMaterialIsMadeOnce) {
    iwtest::MemoryImages images;
    iw::IwTextureContext ctx(images, 0);
    iw::IwMaterialTable t(0);
    const iw::MaterialBinding b = iw::sky_material(t, ctx, "sky");
    const iw::MaterialBinding again = iw::sky_material(t, ctx, "sky_other");
    EXPECT_EQ(b, again);
    ASSERT_EQ(t.materials.size(), 1u);
    ASSERT_EQ(ctx.textures.size(), 1u);
    EXPECT_EQ(ctx.names[0], "$white");
    EXPECT_EQ(ctx.white, 0u);
    EXPECT_EQ(ctx.textures[0].pixels.pixels, std::vector<std::uint8_t>(64, 255));
    const zemt::Material& m = t.materials[0];
    EXPECT_EQ(m.name, "sky");
    EXPECT_EQ(m.texture, 0u);
    EXPECT_TRUE(m.kind.sky && m.kind.depth_write);
    EXPECT_EQ(m.kind.sort, 2);
    EXPECT_EQ(m.kind.alpha_test, std::nullopt);
    EXPECT_EQ(t.material_flags, std::vector<std::uint8_t>{1});
    ASSERT_EQ(t.symbol_materials.size(), 1u);
    EXPECT_EQ(t.symbol_materials[0].shader, "sky");
    EXPECT_EQ(t.symbol_materials[0].baked, 0u);
    EXPECT_EQ(b.collider_flags, 8u);
    EXPECT_TRUE(b.sky && b.not_canopy && !b.lit);
}

TEST(IwMaterials, WaterTint) {
    iwtest::MemoryImages images;
    iw::IwTextureContext ctx(images, 0);
    // Texels (255, 0, 0, 255), (0, 0, 255, 128) and one fully transparent white.
    zemt::bake::push_named_texture(
        ctx, zemt::bake::IrTexture{{3, 1, {255, 0, 0, 255, 0, 0, 255, 128, 255, 255, 255, 0}}, {}}, "w");
    zemt::bake::push_named_texture(ctx, zemt::bake::IrTexture{{1, 1, {9, 9, 9, 0}}, {}}, "clear");
    const std::vector<iw::IwMaterialConstant> named = {{"specColor", {0, 0, 0, 0}}, {"WaterColor", {0.1f, 0.2f, 0.3f, 1}}};
    iw::IwMaterialView with;
    with.constants = named;
    const Water a = iw::water_tint(with, ctx, 0);
    EXPECT_EQ(a.fog_color, (zemt::Vec3{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(a.fog_end, 512.0f);
    EXPECT_EQ(a.refract_amount, 0.2f);
    EXPECT_EQ(a.reflect_amount, 1.0f);
    EXPECT_EQ(a.reflect_tint, (zemt::Vec3{1, 1, 1}));

    const Water b = iw::water_tint(iw::IwMaterialView{}, ctx, 0);
    EXPECT_EQ(b.fog_color, (zemt::Vec3{0.5f, 0.0f, 0.5f}));
    EXPECT_EQ(iw::water_tint(iw::IwMaterialView{}, ctx, 1).fog_color, (zemt::Vec3{1, 1, 1}));
    EXPECT_EQ(iw::water_tint(iw::IwMaterialView{}, ctx, 7).fog_color, (zemt::Vec3{1, 1, 1}));
}
