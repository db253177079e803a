// Halo 2 shaders as materials: the bitmap name tests, the template flags and
// rows, the detail scale, reading a shader's picks, and materials with
// their draw state, maps, fallbacks, environment masks and memo.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/material.hpp"
#include "zemt-bake/halo2/texture.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/tests/halo2_cache_writer.hpp"

namespace halo2_materials_test {

namespace h2 = zemt::bake::halo2;
using halo2test::Bytes;
using halo2test::ShaderSpec;

TEST(Halo2Materials, BitmapNameTests) {
    struct Case {
        const char* name;
        bool bump, detail, utility;
    };
    const Case cases[] = {
        {"levels\\a\\bitmaps\\wall", false, false, false},
        {"levels\\a\\bitmaps\\Wall_Bump", true, false, false},
        {"levels\\a\\bitmaps\\wall_bump_detail", true, true, false},
        {"levels\\a\\bitmaps\\wall_bump_2", true, false, false},
        {"levels/a/bitmaps/wall_bump", true, false, false},
        {"levels\\a_bump_\\wall", false, false, false},  // only the last component
        {"detail_maps\\rock", false, true, false},
        {"levels\\a\\rock_Detail", false, true, false},
        {"rasterizer\\glow", false, false, true},
        {"rasterize\\x", false, false, false},
        {"levels\\reflection_maps\\chrome", false, false, true},
        {"shaders\\default_bitmaps\\bitmaps\\default_detail", false, true, true},
        {"shaders\\cube_maps\\x", false, false, true},
        {"x\\corner_fade", false, false, true},
        {"x\\default_2d", false, false, true},
        {"x\\DEFAULT_VECTOR", false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h2::is_bump_bitmap(c.name), c.bump) << c.name;
        EXPECT_EQ(h2::is_detail_bitmap(c.name), c.detail) << c.name;
        EXPECT_EQ(h2::is_utility_bitmap(c.name), c.utility) << c.name;
    }
}

TEST(Halo2Materials, TemplateFlagsAndRows) {
    using F = h2::TemplateFlags;
    struct Case {
        const char* name;
        F flags;
    };
    const Case cases[] = {
        {"scenarios\\shaders\\sky\\sky_b1c1", {.sky = true}},
        {"shaders\\x\\sky_plate", {.sky = true}},
        {"sky\\clouds", {.sky = true}},
        {"objects\\skyline\\x", {}},
        {"effects\\foo_glow", {.transparent = true, .additive = true}},
        {"objects\\effects\\foo_glow", {.additive = true}},
        {"objects\\transparent\\glass_tex_bump_env", {.transparent = true, .env = true}},
        {"glass\\pane", {.transparent = true}},
        {"decals\\x", {.decal = true}},  // begins with the word
        {"level\\decal\\blood_alpha_test", {.alpha_test = true, .decal = true}},
        {"x\\plasma_alphatest", {.additive = true, .alpha_test = true}},
        {"x\\cloth_two_sided", {.two_sided = true}},
        {"x\\double_sided", {.two_sided = true}},
        {"x\\leaf_2sided", {.two_sided = true}},
        {"x\\tex_bump_illum", {.illum = true}},
        {"x\\reflect", {.env = true}},
        {"x\\CHROME", {.env = true}},
    };
    for (const Case& c : cases) EXPECT_EQ(h2::template_flags(c.name), c.flags) << c.name;

    EXPECT_TRUE(h2::has_folder_word("a\\glass\\b", "glass"));
    EXPECT_TRUE(h2::has_folder_word("glassy\\b", "glass"));
    EXPECT_FALSE(h2::has_folder_word("a\\glassy\\b", "glass"));
    EXPECT_FALSE(h2::has_folder_word("a/glass/b", "glass"));

    // The row looks only at the last component, and the first word it holds wins.
    struct RowCase {
        const char* name;
        const char* word;  // nullptr: no row
    };
    const RowCase rows[] = {
        {"objects\\transparent\\glass_tex_bump_env", "tex_bump_env"},
        {"shaders\\tex_bump_env_illum_combined", "tex_bump_env_illum_combined"},
        {"shaders\\tex_bump_env_illum", "tex_bump_env_illum"},
        {"shaders\\tex_bump_env_no_detail", "tex_bump_env_no_detail"},
        {"shaders\\TEX_BUMP_DETAIL_BLEND_DETAIL", "tex_bump_detail_blend_detail"},
        {"shaders\\tex_bump_alpha_test_single_pass", "tex_bump_alpha_test_single_pass"},
        {"shaders\\one_add_two_plus_two", "one_add_two_plus_two"},
        {"shaders\\x_add", "add"},
        {"tex_bump\\glass", nullptr},
        {"shaders/plasma_shield", "plasma"},
    };
    for (const RowCase& r : rows) {
        const auto row = h2::template_row(r.name);
        if (!r.word) {
            EXPECT_EQ(row, std::nullopt) << r.name;
            continue;
        }
        ASSERT_TRUE(row) << r.name;
        EXPECT_EQ(row->word, r.word) << r.name;
    }
    // Rows 4 and 8, 18 and 21 in full.
    EXPECT_EQ(h2::template_row("tex_bump_env_illum_combined"),
              (h2::TemplateRow{"tex_bump_env_illum_combined", 0, 1, true, true, true, false, true}));
    EXPECT_EQ(h2::template_row("tex_bump_env"), (h2::TemplateRow{"tex_bump_env", 0, 1, true, true, false, false, true}));
    EXPECT_EQ(h2::template_row("water_pool_cube"),
              (h2::TemplateRow{"water_pool_cube", 1, 2, false, true, false, false, false}));
    EXPECT_EQ(h2::template_row("add"), (h2::TemplateRow{"add", 2, 2, false, false, true, false, false}));
}

TEST(Halo2Materials, DetailScale) {
    using C = std::vector<std::array<float, 4>>;
    struct Case {
        C constants;
        std::uint8_t selector;
        float scale;
    };
    const Case cases[] = {
        {{{4, 4, 0, 0}}, 1, 4.0f},                      // no constant 2: the scan finds 4
        {{{2, 0, 0, 0}, {0, 3, 0, 0}}, 0, 2.0f},        // split form on the preferred constant
        {{{0.5f, 0.5f, 0, 0}}, 0, 1.0f},
        {{}, 0, 1.0f},
        {{{3, 1, 0, 0}}, 0, 3.0f},                      // preferred: x > 1 and y > 0
        {{{3, 1, 0, 0}}, 2, 1.0f},                      // no preferred; the scan wants x = y
        {{{1, 1, 0, 0}, {0, 0, 0, 0}, {5, 6, 0, 0}}, 1, 5.0f},
        {{{1, 1, 0, 0}, {7, 0, 0, 0}, {0, 7, 0, 0}}, 2, 7.0f},  // the scan's split form
        {{{1, 1, 0, 0}, {7, 0, 0, 0}, {0, 8, 0, 0}}, 2, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(h2::pick_detail_scale(c.constants, c.selector), c.scale)
            << c.constants.size() << " constants, selector " << int(c.selector);
}

// A map cache with bitmaps, templates and shaders for the material reader.
struct Fixture {
    h2::Halo2Caches caches;
    std::uint32_t wall = 0, wall_bump = 0, rock_detail = 0, glowing = 0, utility = 0, alpha_base = 0, opaque_bump = 0;
    std::uint32_t picks = 0, only_utility = 0, sky = 0, glow_effect = 0, glow_object = 0, env_a = 0, env_b = 0;
    std::uint32_t stated_utility = 0, stated_kept = 0, illum = 0, lit = 0, alpha_test = 0, bad = 0, unreadable = 0;
};

using halo2test::Record;

Fixture fixture() {
    halo2test::CacheBuilder c;
    Fixture f;
    const auto bitmap = [&](const char* name, std::uint8_t alpha) {
        return static_cast<std::int16_t>(halo2test::add_cache_bitmap(
            c, name, {2, 2, halo2test::kA8R8G8B8}, halo2test::bgra_texels(2, 2, 10, 20, 30, alpha)));
    };
    const std::int16_t wall = bitmap("levels\\a\\bitmaps\\wall", 255);
    const std::int16_t bump = bitmap("levels\\a\\bitmaps\\wall_bump", 255);
    const std::int16_t detail = bitmap("detail_maps\\rock_detail", 255);
    const std::int16_t glow = bitmap("levels\\a\\bitmaps\\panel_lights", 255);
    const std::int16_t utility = bitmap("shaders\\default_bitmaps\\bitmaps\\gray_50", 255);
    const std::int16_t alpha_base = bitmap("levels\\a\\bitmaps\\metal_alpha", 100);
    f.wall = wall, f.wall_bump = bump, f.rock_detail = detail, f.glowing = glow, f.utility = utility;
    f.alpha_base = alpha_base;
    const auto stem = [&](const char* name) { return static_cast<std::int16_t>(halo2test::add_template_tag(c, name)); };
    const std::int16_t tex_bump = stem("shaders\\shader_templates\\opaque\\tex_bump");
    const std::int16_t tex_bump_env = stem("shaders\\shader_templates\\opaque\\tex_bump_env");
    const std::int16_t sky = stem("scenarios\\shaders\\sky\\sky_b1c1");
    const std::int16_t effect_glow = stem("effects\\foo_glow");
    const std::int16_t object_glow = stem("objects\\effects\\foo_glow");
    const std::int16_t illum = stem("shaders\\shader_templates\\opaque\\tex_bump_illum");
    const std::int16_t alpha_test = stem("shaders\\shader_templates\\opaque\\tex_bump_alpha_test");

    f.picks = halo2test::add_shader_tag(c, "levels\\a\\shaders\\metal_wall",
                                        {.template_tag = tex_bump, .bitmaps = {wall, -1, bump, detail},
                                         .constants = {{3, 3, 0, 0}, {1, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}}});
    f.only_utility = halo2test::add_shader_tag(c, "levels\\a\\shaders\\plain", {.template_tag = tex_bump, .bitmaps = {utility}});
    f.sky = halo2test::add_shader_tag(c, "levels\\a\\shaders\\sky", {.template_tag = sky, .bitmaps = {wall}});
    f.glow_effect = halo2test::add_shader_tag(c, "effects\\shaders\\glow", {.template_tag = effect_glow});
    f.glow_object = halo2test::add_shader_tag(c, "objects\\shaders\\glow", {.template_tag = object_glow, .bitmaps = {wall}});
    f.env_a = halo2test::add_shader_tag(c, "levels\\a\\shaders\\steel_a",
                                        {.template_tag = tex_bump_env, .bitmaps = {alpha_base, bump}});
    f.env_b = halo2test::add_shader_tag(c, "levels\\a\\shaders\\steel_b",
                                        {.template_tag = tex_bump_env, .bitmaps = {alpha_base}});
    f.stated_utility = halo2test::add_shader_tag(c, "levels\\a\\shaders\\stated",
                                                 {.stated_base = utility, .references = true, .definition = false});
    f.stated_kept = halo2test::add_shader_tag(
        c, "levels\\a\\shaders\\stated_kept",
        {.stated_base = utility, .stated_illum = glow, .references = true, .template_tag = tex_bump});
    f.illum = halo2test::add_shader_tag(c, "levels\\a\\shaders\\panel",
                                        {.template_tag = illum, .bitmaps = {glow, wall, glow}});
    f.lit = halo2test::add_shader_tag(c, "levels\\a\\shaders\\panel_lit", {.template_tag = illum, .bitmaps = {wall, glow}});
    f.alpha_test = halo2test::add_shader_tag(c, "levels\\a\\shaders\\fence", {.template_tag = alpha_test, .bitmaps = {wall}});
    // A definition block that runs past the cache.
    Record broken(40);
    broken.block(32, 1, 0x0FFFFFF0);
    f.bad = c.add_tag("shad", "levels\\a\\shaders\\broken", broken);
    f.unreadable = c.add_shared_tag("shad", "shared\\shaders\\gone");
    auto map = h2::read_tag_index("materials.map", halo2test::whole_cache(c.body()).file);
    if (!map) throw std::runtime_error(map.error().to_string());
    f.caches.map = std::move(*map);
    return f;
}

TEST(Halo2Materials, ShaderPicks) {
    const Fixture f = fixture();
    const auto picks = h2::read_shader(f.caches, f.picks);
    ASSERT_TRUE(picks);
    EXPECT_EQ(picks->name, "levels\\a\\shaders\\metal_wall");
    EXPECT_EQ(picks->template_name, "shaders\\shader_templates\\opaque\\tex_bump");
    EXPECT_EQ(picks->bitmaps, (std::vector<std::uint32_t>{f.wall, f.wall_bump, f.rock_detail}));  // -1 skipped
    EXPECT_EQ(picks->base, f.wall);
    EXPECT_EQ(picks->bump, f.wall_bump);
    EXPECT_EQ(picks->detail, f.rock_detail);
    EXPECT_EQ(picks->illum, std::nullopt);
    ASSERT_EQ(picks->constants.size(), 4u);
    EXPECT_EQ(picks->first_constant, (std::array<float, 4>{3, 3, 0, 0}));

    const auto only = h2::read_shader(f.caches, f.only_utility);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->base, std::nullopt);
    EXPECT_EQ(only->first_constant, (std::array<float, 4>{1, 1, 0, 0}));
    // A stated utility base is dropped only when the definition block is empty.
    EXPECT_EQ(h2::read_shader(f.caches, f.stated_utility)->base, std::nullopt);
    EXPECT_EQ(h2::read_shader(f.caches, f.stated_utility)->template_name, "");
    const auto kept = h2::read_shader(f.caches, f.stated_kept);
    EXPECT_EQ(kept->base, f.utility);
    EXPECT_EQ(kept->illum, f.glowing);
    // The illum map: a name ending in _lights, never the base.
    const auto panel = h2::read_shader(f.caches, f.illum);
    EXPECT_EQ(panel->base, f.glowing);
    EXPECT_EQ(panel->illum, std::nullopt);

    EXPECT_EQ(h2::read_shader(f.caches, f.bad), std::nullopt);
    EXPECT_EQ(h2::read_shader(f.caches, f.unreadable), std::nullopt);
    EXPECT_EQ(h2::read_shader(f.caches, 9999), std::nullopt);
}

struct Baked {
    Fixture f = fixture();
    h2::Halo2MaterialSet set;
    h2::TextureContext textures{f.caches};
    zemt::bake::BakeStats report;
    h2::ShaderMaterial of(std::uint32_t shader) { return h2::material_for_shader(set, f.caches, textures, shader, report); }
    const zemt::Material& material(std::uint32_t shader) { return set.materials.at(of(shader).material); }
};

TEST(Halo2Materials, OpaqueMaterialWithItsMaps) {
    Baked b;
    const h2::ShaderMaterial sm = b.of(b.f.picks);
    EXPECT_EQ(sm, (h2::ShaderMaterial{0, 0, 1}));
    const zemt::Material& m = b.set.materials[0];
    EXPECT_EQ(m.name, "levels\\a\\shaders\\metal_wall");
    EXPECT_EQ(b.textures.names[m.texture], "levels\\a\\bitmaps\\wall");
    ASSERT_TRUE(m.maps.normal);
    EXPECT_EQ(b.textures.names[*m.maps.normal], "levels\\a\\bitmaps\\wall_bump");
    ASSERT_TRUE(m.maps.detail);
    EXPECT_EQ(b.textures.names[*m.maps.detail], "detail_maps\\rock_detail");
    EXPECT_EQ(m.maps.emissive, std::nullopt);
    EXPECT_EQ(m.maps.specular, std::nullopt);
    zemt::MaterialKind kind;  // sort 3, opaque, depth writes, no alpha test
    EXPECT_EQ(m.kind, kind);
    EXPECT_EQ(m.pbr.light_color, (zemt::Vec3{1, 1, 1}));
    EXPECT_EQ(m.factors.values, (std::array<float, 12>{1, 1, 1, 1, 0.55f, 0, 1, 1, 1, 1, 1, 0}));  // "metal"
    // tex_bump: detail scale from selector 1, constant 2 in the split form.
    ASSERT_TRUE(m.shading);
    zemt::Shading shading;
    shading.detail_scale = 2.0f;
    EXPECT_EQ(*m.shading, shading);
    const zemt::symbols::SymbolMaterial& s = b.set.symbols[0];
    EXPECT_EQ(s.name, m.name);
    EXPECT_EQ(s.shader, "shaders\\shader_templates\\opaque\\tex_bump");
    EXPECT_EQ(s.albedo, "levels\\a\\bitmaps\\wall");
    EXPECT_EQ(s.normal, "levels\\a\\bitmaps\\wall_bump");
    EXPECT_EQ(s.emissive, "");
    EXPECT_EQ(s.surface_parms, 2u);  // a metal word
    EXPECT_EQ(b.set.material_bytes, (std::vector<std::uint8_t>{0}));
    EXPECT_TRUE(b.report.skipped_shaders.empty());
}

TEST(Halo2Materials, BlendFromTheTemplatesPath) {
    Baked b;
    // effects\foo_glow: transparent (begins with "effect") and additive, no
    // base: "$white"; objects\effects\foo_glow is opaque.
    const zemt::Material effect = b.material(b.f.glow_effect);
    EXPECT_EQ(effect.kind.blend, zemt::BlendMode::Additive);
    EXPECT_FALSE(effect.kind.depth_write);
    EXPECT_TRUE(effect.kind.two_sided);
    EXPECT_EQ(effect.kind.sort, 6);
    EXPECT_EQ(b.textures.names[effect.texture], "$white");
    EXPECT_EQ(b.of(b.f.glow_effect).presence, 0);  // blended, no alpha test
    ASSERT_TRUE(effect.shading);
    EXPECT_FALSE(effect.shading->lightmapped);  // the alpha-test flag
    const zemt::Material object = b.material(b.f.glow_object);
    EXPECT_EQ(object.kind.blend, zemt::BlendMode::Opaque);
    EXPECT_TRUE(object.kind.depth_write);
    EXPECT_EQ(object.shading, std::nullopt);  // nothing differs from the default record
    EXPECT_EQ(b.of(b.f.glow_object).presence, 1);
    // Only utility bitmaps and an opaque template: "$placeholder", listed.
    EXPECT_EQ(b.textures.names[b.material(b.f.only_utility).texture], "$placeholder");
    EXPECT_EQ(b.report.skipped_shaders.at("no base map"),
              (std::vector<std::string>{"effects\\shaders\\glow", "levels\\a\\shaders\\plain"}));
    // An alpha-tested template.
    const zemt::Material fence = b.material(b.f.alpha_test);
    EXPECT_EQ(fence.kind.alpha_test, zemt::AlphaTest::Ge128);
    EXPECT_EQ(b.of(b.f.alpha_test).presence, 1);
}

TEST(Halo2Materials, SelfIllumination) {
    Baked b;
    const zemt::Material lit = b.material(b.f.lit);  // tex_bump_illum over wall and panel_lights
    ASSERT_TRUE(lit.maps.emissive);
    EXPECT_EQ(b.textures.names[*lit.maps.emissive], "levels\\a\\bitmaps\\panel_lights");
    EXPECT_EQ(lit.factors.values[11], 1.0f);
    ASSERT_TRUE(lit.shading);
    EXPECT_EQ(lit.shading->selfillum_tint, (zemt::Vec3{1, 1, 1}));
    EXPECT_EQ(lit.shading->detail_scale, 1.0f);  // no detail map
    EXPECT_EQ(b.set.symbols.back().emissive, "levels\\a\\bitmaps\\panel_lights");
    // Its only glowing bitmap is the base: no illum map.
    const zemt::Material panel = b.material(b.f.illum);
    EXPECT_EQ(b.textures.names[panel.texture], "levels\\a\\bitmaps\\panel_lights");
    EXPECT_EQ(panel.maps.emissive, std::nullopt);
    EXPECT_EQ(panel.factors.values[11], 0.0f);
    // tex_bump uses no illum map, stated or not; a stated utility base stays
    // beside a definition.
    const zemt::Material kept = b.material(b.f.stated_kept);
    EXPECT_EQ(kept.maps.emissive, std::nullopt);
    EXPECT_EQ(b.textures.names[kept.texture], "shaders\\default_bitmaps\\bitmaps\\gray_50");
}

TEST(Halo2Materials, SkyMaterialOnce) {
    Baked b;
    const h2::ShaderMaterial sky = b.of(b.f.sky);
    EXPECT_EQ(sky.no_lightmap, 1);
    EXPECT_EQ(sky.presence, 0);
    EXPECT_EQ(h2::sky_material(b.set, b.textures), sky);
    const zemt::Material& m = b.set.materials[sky.material];
    EXPECT_EQ(m.name, "sky");
    EXPECT_EQ(b.textures.names[m.texture], "$white");
    zemt::MaterialKind kind;
    kind.sky = true;
    kind.sort = 2;
    EXPECT_EQ(m.kind, kind);
    EXPECT_EQ(m.maps, zemt::MaterialMaps{});
    EXPECT_EQ(m.shading, std::nullopt);
    EXPECT_EQ(m.pbr, zemt::Pbr{});
    EXPECT_EQ(m.factors.values, (std::array<float, 12>{1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(b.set.symbols[sky.material], (zemt::symbols::SymbolMaterial{.name = "sky"}));
    EXPECT_EQ(b.set.materials.size(), 1u);
}

TEST(Halo2Materials, EnvironmentMaskFromTheBase) {
    Baked b;
    // The bump map is opaque and the base has alpha 100: the mask is the
    // base's alpha, named after it, and the second shader on it reuses it.
    const zemt::Material a = b.material(b.f.env_a);
    ASSERT_TRUE(a.maps.specular);
    EXPECT_EQ(b.textures.names[*a.maps.specular], "$envmask:levels\\a\\bitmaps\\metal_alpha");
    EXPECT_EQ(b.textures.textures[*a.maps.specular].pixels.pixels,
              (Bytes{100, 100, 100, 255, 100, 100, 100, 255, 100, 100, 100, 255, 100, 100, 100, 255}));
    ASSERT_TRUE(a.shading);
    EXPECT_EQ(a.shading->envmap_tint, (zemt::Vec3{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(a.shading->envmap_mask, 1);
    const std::size_t textures = b.textures.textures.size();
    const zemt::Material second = b.material(b.f.env_b);
    EXPECT_EQ(second.maps.specular, a.maps.specular);
    EXPECT_EQ(b.textures.textures.size(), textures);
}

TEST(Halo2Materials, MemoAndUnreadableShaders) {
    Baked b;
    const h2::ShaderMaterial first = b.of(b.f.picks);
    const std::size_t textures = b.textures.textures.size();
    EXPECT_EQ(b.of(b.f.picks), first);
    EXPECT_EQ(b.set.materials.size(), 1u);
    EXPECT_EQ(b.textures.textures.size(), textures);
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(b.of(b.f.unreadable), (h2::ShaderMaterial{0, 0, h2::kNoMaterial}));
        EXPECT_EQ(b.of(b.f.bad).presence, h2::kNoMaterial);
    }
    EXPECT_EQ(b.set.unreadable, 2u);
    EXPECT_EQ(b.set.materials.size(), 1u);
}

}  // namespace halo2_materials_test
