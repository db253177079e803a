// Source 2 material conversion over a folder of compiled materials and
// textures: the name cache and decal variants, the second attempt under
// materials/, missing, removed, not drawn and sky materials, glass, water,
// the generated maps in their append order, factors, interning, surface
// light, tint coverage, the report's lines and the symbols entries. One
// material is laid out byte by byte.

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/source2/vmat_convert.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"
#include "zemt-bake/tests/source2_material_writer.hpp"

namespace zemt::bake::source2 {
namespace {

namespace fs = std::filesystem;
using test::solid_vtex;
using test::VmatIn;

struct ConvertFixture {
    platform::testutil::TempDir tmp;
    fs::path root = tmp.path();
    Source2Vfs vfs;
    Source2Textures textures;
    Source2Materials table;
    BakeStats report;
    void put(const std::string& name, const std::vector<std::byte>& bytes) { test::put_source2_file(root / name, bytes); }
    void vmat(const std::string& name, const VmatIn& m) { put(name + "_c", test::write_vmat(m)); }
    void mount() {
        vfs.mounts.push_back(source2_dir_mount(root));
        textures.vfs = &vfs;
    }
    const Source2MaterialInfo* convert(std::string_view name, bool decal = false) {
        return convert_vmat_material(table, vfs, name, decal, textures, report);
    }
    const Material& material(const Source2MaterialInfo* info) { return table.materials.at(info->material); }
    const RgbaImage& pixels(std::uint32_t i) { return std::get<IrTexture>(textures.textures.at(i)).pixels; }
};

std::array<std::uint8_t, 4> first_texel(const RgbaImage& img) {
    return {img.pixels.at(0), img.pixels.at(1), img.pixels.at(2), img.pixels.at(3)};
}

// {"m_shaderName": "sky.vfx"} as a version 2 KV3 document in a resource of
// one DATA block.
std::vector<std::byte> hand_laid_sky_material() {
    return test::laid(135, {
                               // resource header
                               {0, "87 00 00 00"},   // file size 135
                               {4, "0C 00"},         // header version 12
                               {6, "00 00"},         // type version
                               {8, "08 00 00 00"},   // block table 8 bytes on, at 16
                               {12, "01 00 00 00"},  // one block
                               {16, "44 41 54 41"},  // "DATA"
                               {20, "08 00 00 00"},  // 8 bytes on, at 28
                               {24, "6B 00 00 00"},  // 107 bytes
                               // KV3 at 28
                               {28 + 0, "02 33 56 4B"},   // magic, version 2
                               {28 + 32, "04 00 00 00"},  // 4-byte section: 4 values
                               {28 + 40, "17 00 00 00"},  // strings and types: 21 + 2 bytes
                               {28 + 48, "2B 00 00 00"},  // main buffer: 43 bytes
                               {28 + 52, "2B 00 00 00"},
                               // main buffer at 28 + 64 = 92
                               {92, "02 00 00 00"},   // two strings
                               {96, "01 00 00 00"},   // the object's member count
                               {100, "00 00 00 00"},  // member name: string 0
                               {104, "01 00 00 00"},  // its value: string 1
                               {108, "6D 5F 73 68 61 64 65 72 4E 61 6D 65 00"},  // "m_shaderName"
                               {121, "73 6B 79 2E 76 66 78 00"},                 // "sky.vfx"
                               {129, "09 06"},                                   // object, string
                               {131, "00 DD EE FF"},                             // trailer
                           });
}

TEST(Source2VmatConvert, NamesCacheDecalsAndAttempts) {
    ConvertFixture f;
    f.put("materials/a.vtex_c", solid_vtex(2, 2, {100, 150, 200, 255}));
    f.vmat("materials/wall.vmat", {.textures = {{"g_tColor", "materials/a.vtex"}}});
    f.vmat("materials/props/crate.vmat", {.textures = {{"g_tColor", "materials/a.vtex"}}});
    f.vmat("materials/materials/twice.vmat", {.textures = {{"g_tColor", "materials/a.vtex"}}});
    f.put("materials/sky.vmat_c", hand_laid_sky_material());
    f.mount();

    const Source2MaterialInfo* a = f.convert("Materials\\Wall.vmat");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(f.convert("materials/wall.vmat"), a);
    EXPECT_EQ(f.table.by_name.size(), 1u);
    const Material plain = f.material(a);  // a copy: the table grows below
    EXPECT_EQ(plain.name, "materials/wall.vmat");
    EXPECT_EQ(plain.texture, 0u);
    EXPECT_EQ(plain.kind, (MaterialKind{.sort = 3, .depth_write = true}));
    EXPECT_FLOAT_EQ(plain.pbr.light_color.x, 100 / 255.0f);
    EXPECT_FLOAT_EQ(plain.pbr.light_color.z, 200 / 255.0f);

    // Decal use: an entry of its own, offset and sort 4, the same texture.
    const Source2MaterialInfo* d = f.convert("materials/wall.vmat", true);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d, a);
    EXPECT_NE(d->material, a->material);
    EXPECT_TRUE(f.material(d).kind.polygon_offset);
    EXPECT_EQ(f.material(d).kind.sort, 4);
    EXPECT_EQ(f.material(d).texture, plain.texture);

    // Without the prefix, found on the second attempt; with it, tried once.
    const Source2MaterialInfo* crate = f.convert("props/crate.vmat");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(f.material(crate).texture, 0u);
    EXPECT_TRUE(f.report.unresolved.empty());
    const Source2MaterialInfo* twice = f.convert("materials/twice.vmat");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(f.report.unresolved, (std::vector<std::string>{"materials/twice.vmat (missing material)",
                                                              "materials/twice.vmat (no colour texture)"}));

    // The hand-laid sky material: its own white texture, no collider bits,
    // the same for decal use.
    const std::size_t before = f.textures.textures.size();
    const Source2MaterialInfo* sky = f.convert("materials/sky.vmat", true);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->collider_flags, 0u);
    EXPECT_EQ(f.textures.textures.size(), before + 1);
    const Material& s = f.material(sky);
    EXPECT_EQ(s.texture, before);
    EXPECT_EQ(f.pixels(s.texture), (RgbaImage{1, 1, {255, 255, 255, 255}}));
    EXPECT_EQ(s.kind, (MaterialKind{.sort = 2, .depth_write = true, .sky = true}));
    EXPECT_EQ(s.pbr, Pbr{});
    EXPECT_EQ(f.table.unlit.at(sky->material), 1);
    EXPECT_EQ(f.report.sky_shaders, (std::vector<std::string>{"materials/sky.vmat"}));
    EXPECT_EQ(f.table.symbol_materials.at(sky->symbol).shader, "sky.vfx");
    EXPECT_EQ(f.table.symbol_materials.at(sky->symbol).baked, sky->material);
}

TEST(Source2VmatConvert, MaterialsThatAreNotDrawn) {
    ConvertFixture f;
    f.put("materials/models/ui/retakes/x.vmat_c", {std::byte{0}});  // never read
    f.put("materials/broken.vmat_c", {std::byte{1}, std::byte{2}, std::byte{3}});
    f.vmat("materials/hidden.vmat", {.int_attributes = {{"mapbuilder.nodraw", 1}}});
    f.vmat("materials/tools/toolsclip.vmat", {.shader = "tools_sprite.vfx"});
    f.mount();
    q3test::LogCapture log;

    EXPECT_EQ(f.convert("models/UI/retakes/x.vmat"), nullptr);
    EXPECT_EQ(f.convert("materials/models/ui/retakes/x.vmat"), nullptr);
    EXPECT_EQ(f.convert("materials/hidden.vmat"), nullptr);
    EXPECT_EQ(f.convert("materials/hidden.vmat"), nullptr);  // cached
    EXPECT_EQ(f.convert("materials/tools/toolsclip.vmat"), nullptr);
    EXPECT_EQ(f.convert("materials/tools/gone.vmat"), nullptr);  // missing under tools: silent
    EXPECT_EQ(f.report.skipped_shaders,
              (std::map<std::string, std::vector<std::string>>{
                  {"not drawn (tools/effects/nodraw)", {"materials/hidden.vmat", "materials/tools/toolsclip.vmat"}},
                  {"removed (retake gamemode)", {"models/ui/retakes/x.vmat", "materials/models/ui/retakes/x.vmat"}}}));
    EXPECT_TRUE(f.report.unresolved.empty());
    ASSERT_EQ(f.table.symbol_materials.size(), 4u);
    EXPECT_EQ(f.table.symbol_materials[0].skipped, "removed (retake gamemode)");
    EXPECT_EQ(f.table.symbol_materials[0].shader, "");
    EXPECT_EQ(f.table.symbol_materials[0].props, "");
    EXPECT_EQ(f.table.symbol_materials[2].name, "materials/hidden.vmat");
    EXPECT_EQ(f.table.symbol_materials[2].shader, "csgo_complex.vfx");
    EXPECT_EQ(f.table.symbol_materials[2].props, "invisible");
    EXPECT_EQ(f.table.symbol_materials[2].baked, std::nullopt);
    EXPECT_TRUE(f.table.materials.empty());
    EXPECT_TRUE(log.lines.empty());

    // A resource that does not parse: one warning, then as a missing material.
    const Source2MaterialInfo* b = f.convert("materials/broken.vmat");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].starts_with("zemt_bake::source2::scene materials/broken.vmat: ")) << log.lines[0];
    EXPECT_EQ(f.report.unresolved, (std::vector<std::string>{"materials/broken.vmat (missing material)",
                                                              "materials/broken.vmat (no colour texture)"}));
    // The substitute: the placeholder, opaque, depth-writing, sort 3.
    EXPECT_EQ(f.material(b).texture, *f.textures.placeholder);
    EXPECT_EQ(f.material(b).kind, (MaterialKind{.sort = 3, .depth_write = true}));
    EXPECT_EQ(f.table.symbol_materials.at(b->symbol).shader, "csgo_lightmappedgeneric.vfx");
}

TEST(Source2VmatConvert, ColourTextureCases) {
    ConvertFixture f;
    f.put("materials/tint.vtex_c", solid_vtex(2, 2, {200, 100, 50, 255}));
    f.vmat("materials/glass_plain.vmat", {.shader = "csgo_glass.vfx", .vectors = {{"GlassTintColor", {0.5, 1, 0.25, 1}}}});
    f.vmat("materials/glass_tex.vmat", {.shader = "glass_custom.vfx",
                                        .textures = {{"g_tGlassTintColor", "materials/tint.vtex"}},
                                        .vectors = {{"GlassTintColor", {0.5, 1, 0.25, 1}},
                                                    {"g_vColorTint", {2, 2, 2, 1}},
                                                    {"GlassMaskTransmission", {0.5, 0.5, 0.5, 0}}}});
    f.vmat("materials/water.vmat", {.shader = "csgo_water_fancy.vfx",
                                    .textures = {{"g_tColor", "materials/tint.vtex"},
                                                 {"g_tNormal", "materials/tint.vtex"},
                                                 {"g_tWavesNormalHeight", "materials/tint.vtex"},
                                                 {"g_tAmbientOcclusion", "materials/tint.vtex"}},
                                    .vectors = {{"g_vWaterFogColor", {0.25, 0.5, 1, 0}}}});
    f.vmat("materials/black.vmat", {.shader = "csgo_black_unlit.vfx"});
    f.vmat("materials/params.vmat", {.textures = {{"g_tNormal", "materials/n.vtex"}, {"TextureRoughness", "materials/r.vtex"},
                                                  {"g_tAo", "materials/a.vtex"}}});
    f.vmat("materials/wanted.vmat", {.textures = {{"g_tColor", "materials/absent.vtex"}}});
    f.mount();

    // Glass without a tint texture: its tint at opacity 0.25, alpha 64.
    const Source2MaterialInfo* g = f.convert("materials/glass_plain.vmat");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->glass, 1);
    EXPECT_EQ(first_texel(f.pixels(f.material(g).texture)), (std::array<std::uint8_t, 4>{128, 255, 64, 64}));
    EXPECT_EQ(f.pixels(f.material(g).texture).width, 4u);
    EXPECT_EQ(g->tint, (std::array<float, 3>{1, 1, 1}));
    // With one: its pixels at the opacity's alpha, the tint times the glass tint.
    const Source2MaterialInfo* gt = f.convert("materials/glass_tex.vmat");
    ASSERT_NE(gt, nullptr);
    const float t = 0.5f, opacity = std::clamp((1 - t) * (1 - t), 0.25f, 0.85f);
    EXPECT_EQ(first_texel(f.pixels(f.material(gt).texture)),
              (std::array<std::uint8_t, 4>{200, 100, 50, static_cast<std::uint8_t>(std::lround(opacity * 255))}));
    EXPECT_EQ(gt->tint, (std::array<float, 3>{1, 2, 0.5f}));
    // A copy made in memory, not the tint texture itself.
    EXPECT_EQ(f.textures.sources.at(f.material(gt).texture), TextureSource{});

    // Water: a 4 x 4 fog-colour texture, only a normal slot (from the waves map), water 1.
    const Source2MaterialInfo* w = f.convert("materials/water.vmat");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->water, 1);
    const Material& wm = f.material(w);
    EXPECT_EQ(first_texel(f.pixels(wm.texture)), (std::array<std::uint8_t, 4>{64, 128, 255, 255}));
    EXPECT_TRUE(wm.water.has_value());
    EXPECT_TRUE(wm.maps.normal.has_value());
    EXPECT_EQ(wm.maps, (MaterialMaps{.normal = wm.maps.normal}));
    EXPECT_EQ(wm.pbr.parms & 4, 4);

    // No colour path: black for a "black" shader, else the placeholder and a line.
    const Source2MaterialInfo* k = f.convert("materials/black.vmat");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(first_texel(f.pixels(f.material(k).texture)), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(f.table.unlit.at(k->material), 1);
    EXPECT_EQ(f.material(k).pbr.parms & 2, 2);
    ASSERT_NE(f.convert("materials/params.vmat"), nullptr);
    ASSERT_NE(f.convert("materials/wanted.vmat"), nullptr);
    EXPECT_EQ(f.report.unresolved,
              (std::vector<std::string>{
                  "materials/params.vmat (no colour texture for csgo_complex.vfx: TextureRoughness,g_tAo,g_tNormal)",
                  "materials/wanted.vmat (wanted materials/absent.vtex)"}));
    EXPECT_EQ(f.material(f.convert("materials/wanted.vmat")).texture, *f.textures.placeholder);
}

TEST(Source2VmatConvert, GeneratedMapsFactorsAndInterning) {
    ConvertFixture f;
    f.put("materials/c.vtex_c", solid_vtex(4, 4, {255, 255, 255, 255}));
    f.put("materials/ao.vtex_c", solid_vtex(4, 4, {128, 0, 0, 255}));
    f.put("materials/n.vtex_c", solid_vtex(4, 4, {128, 128, 191, 255}));
    f.put("materials/m.vtex_c", solid_vtex(4, 4, {0, 51, 0, 255}));
    f.put("materials/si.vtex_c", solid_vtex(2, 2, {255, 0, 0, 255}));
    f.put("materials/c2.vtex_c", solid_vtex(2, 2, {9, 9, 9, 255}));
    f.put("materials/white.vtex_c", solid_vtex(2, 2, {255, 255, 255, 255}));
    f.put("materials/black.vtex_c", solid_vtex(2, 2, {0, 0, 0, 255}));
    f.put("materials/half.vtex_c", test::rgba_vtex(2, 1, {255, 0, 0, 255, 0, 0, 0, 255}));
    f.vmat("materials/full.vmat", {.textures = {{"g_tColor", "materials/c.vtex"},
                                                {"g_tAmbientOcclusion", "materials/ao.vtex"},
                                                {"g_tNormal", "materials/n.vtex"},
                                                {"g_tMetalness", "materials/m.vtex"},
                                                {"g_tSelfIllumMask", "materials/si.vtex"},
                                                {"g_tColor2", "materials/c2.vtex"},
                                                {"g_tTintMask", "materials/half.vtex"}},
                                   .floats = {{"g_flAmbientOcclusionScale", 0.5}},
                                   .vectors = {{"g_vSelfIllumTint", {1, 0.5, 0.25, 0}}},
                                   .string_attributes = {{"PhysicsSurfaceProperties", "metal"}}});
    f.vmat("materials/scalars.vmat", {.textures = {{"g_tColor", "materials/c.vtex"}},
                                      .floats = {{"g_flMetalness", -0.2}, {"g_flSelfIllumBrightness", 25}},
                                      .ints = {{"F_SELF_ILLUM", 1}}});
    f.vmat("materials/wood_water.vmat", {.shader = "csgo_water.vfx",
                                         .floats = {{"g_flRoughness", 1.7}, {"g_flMetalness", -0.2},
                                                    {"g_flSelfIllumBrightness", 25}}});
    f.vmat("materials/twin_a.vmat", {.textures = {{"g_tColor", "materials/c.vtex"}, {"g_tTintMask", "materials/white.vtex"}},
                                     .vectors = {{"g_vColorTint", {0.5, 0.5, 0.5, 1}}}});
    f.vmat("materials/twin_b.vmat", {.textures = {{"g_tColor", "materials/C.vtex"}, {"g_tTintMask", "materials/black.vtex"}},
                                     .vectors = {{"g_vColorTint", {2, 1, 1, 1}}},
                                     .string_attributes = {{"PhysicsSurfaceProperties", "wood"}}});
    f.mount();

    const Source2MaterialInfo* full = f.convert("materials/full.vmat");
    ASSERT_NE(full, nullptr);
    const Material& m = f.material(full);
    // Appends in order: colour times occlusion, normal, orm, emissive, second colour.
    EXPECT_EQ(m.texture, 0u);
    EXPECT_EQ(f.textures.sources[0], TextureSource(TextureColourTimesAo{"materials/c.vtex", "materials/ao.vtex"}));
    EXPECT_EQ(m.maps, (MaterialMaps{.normal = 1, .orm = 2, .emissive = 3, .albedo_b = 4}));
    EXPECT_EQ(f.textures.textures.size(), 5u);
    EXPECT_EQ(f.textures.sources[4], TextureSource(TextureFromPath{"materials/c2.vtex"}));
    EXPECT_EQ(first_texel(f.pixels(0)), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
    EXPECT_EQ(first_texel(f.pixels(1)), first_texel(compose_normal_image(RgbaImage{1, 1, {128, 128, 191, 255}})));
    // ORM: occlusion 128 / 255 x 0.5, roughness from the normal's blue, metalness 51.
    EXPECT_EQ(first_texel(f.pixels(2)), (std::array<std::uint8_t, 4>{64, 191, 51, 255}));
    // Emissive: the mask's size, its strength times the tint (albedo factor 0).
    EXPECT_EQ(f.pixels(3).width, 2u);
    EXPECT_EQ(first_texel(f.pixels(3)), (std::array<std::uint8_t, 4>{255, 128, 64, 255}));
    EXPECT_FLOAT_EQ(m.factors.values[4], 1);  // the ORM texture carries them
    EXPECT_FLOAT_EQ(m.factors.values[5], 1);
    EXPECT_EQ((std::array<float, 4>{m.factors.values[8], m.factors.values[9], m.factors.values[10], m.factors.values[11]}),
              (std::array<float, 4>{1, 0.5f, 0.25f, 1}));
    EXPECT_FLOAT_EQ(m.pbr.surface_light, 1000);
    EXPECT_EQ(m.pbr.parms, 1);  // a metal surface
    EXPECT_EQ(full->collider_flags, 2u);
    EXPECT_FLOAT_EQ(full->tint_coverage, 0.5f);
    const auto& sym = f.table.symbol_materials.at(full->symbol);
    EXPECT_EQ(sym.albedo, "materials/c.vtex");
    EXPECT_EQ(sym.normal, "materials/n.vtex");
    EXPECT_EQ(sym.emissive, "materials/si.vtex");
    EXPECT_EQ(sym.props, "surfaceprop=metal selfillum");
    EXPECT_EQ(sym.surface_parms, 1);
    EXPECT_EQ(sym.baked, full->material);

    // A scalar makes an ORM texture of constants; self-illumination without
    // a mask: surface light 1000 x min(25, 10), no emissive slot.
    const Source2MaterialInfo* sc = f.convert("materials/scalars.vmat");
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(f.material(sc).texture, 5u);  // the plain colour map, a texture of its own
    EXPECT_EQ(f.material(sc).maps, (MaterialMaps{.orm = 6}));
    EXPECT_EQ(first_texel(f.pixels(6)), (std::array<std::uint8_t, 4>{255, 204, 0, 255}));
    EXPECT_FLOAT_EQ(f.material(sc).pbr.surface_light, 10000);
    EXPECT_FLOAT_EQ(f.material(sc).factors.values[11], 0);
    // Without an ORM texture (water makes none) the factors take the clamped
    // scalars; without self-illumination the brightness is not read.
    const Source2MaterialInfo* ww = f.convert("materials/wood_water.vmat");
    ASSERT_NE(ww, nullptr);
    EXPECT_FALSE(f.material(ww).maps.orm.has_value());
    EXPECT_FLOAT_EQ(f.material(ww).factors.values[4], 1);
    EXPECT_FLOAT_EQ(f.material(ww).factors.values[5], 0);
    EXPECT_FLOAT_EQ(f.material(ww).pbr.surface_light, 0);
    EXPECT_EQ(ww->collider_flags, 4u);  // from the name's words

    // Same textures, draw state and water presence: one material; each name
    // keeps its own tint, coverage, collider bits and symbol.
    const Source2MaterialInfo* ta = f.convert("materials/twin_a.vmat");
    const Source2MaterialInfo* tb = f.convert("materials/twin_b.vmat");
    ASSERT_TRUE(ta && tb);
    EXPECT_EQ(ta->material, tb->material);
    EXPECT_EQ(f.material(tb).name, "materials/twin_a.vmat");
    EXPECT_EQ(f.material(tb).texture, 5u);
    EXPECT_EQ(ta->tint, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(tb->tint, (std::array<float, 3>{2, 1, 1}));
    EXPECT_FLOAT_EQ(ta->tint_coverage, 1);
    EXPECT_FLOAT_EQ(tb->tint_coverage, 0);
    EXPECT_EQ(ta->collider_flags, 0u);
    EXPECT_EQ(tb->collider_flags, 4u);
    EXPECT_NE(ta->symbol, tb->symbol);
    EXPECT_EQ(f.table.materials.size(), 4u);
}

TEST(Source2VmatConvert, InternAndSymbolRecords) {
    Source2Materials t;
    const source::VmtDrawState s{};
    const std::uint32_t a = intern_source2_material(t, "a", 3, s, Pbr{.parms = 1}, 0, {}, MaterialFactors{}, std::nullopt);
    EXPECT_EQ(intern_source2_material(t, "b", 3, s, Pbr{.parms = 4}, 1, {}, MaterialFactors{}, std::nullopt), a);
    EXPECT_EQ(t.materials.at(a).name, "a");
    EXPECT_EQ(t.unlit, (std::vector<std::uint8_t>{0}));
    // A water record, another slot or another state makes a new one.
    EXPECT_NE(intern_source2_material(t, "w", 3, s, Pbr{}, 0, {}, MaterialFactors{}, Water{}), a);
    Source2TextureSlots slots{};
    slots[8] = 1;
    EXPECT_NE(intern_source2_material(t, "s", 3, s, Pbr{}, 0, slots, MaterialFactors{}, std::nullopt), a);
    EXPECT_NE(intern_source2_material(t, "k", 3, source::VmtDrawState{.two_sided = true}, Pbr{}, 0, {}, MaterialFactors{},
                                      std::nullopt),
              a);
    EXPECT_EQ(t.materials.size(), 4u);
    EXPECT_EQ(t.materials[1].water, Water{});

    Vmat v;
    v.shader_name = "glass_water_unlit.vfx";
    v.string_attributes["PhysicsSurfaceProperties"] = " Metal ";
    v.int_attributes["mapbuilder.nodraw"] = 1;
    v.int_params["F_SELF_ILLUM"] = 1;
    const std::uint32_t i = record_source2_symbol(t, "x", &v, 7, "why");
    EXPECT_EQ(record_source2_symbol(t, "x", nullptr, std::nullopt, ""), i + 1);  // never looks back
    const auto& e = t.symbol_materials.at(i);
    EXPECT_EQ(e.props, "surfaceprop= Metal  glass water invisible selfillum");
    EXPECT_EQ(e.surface_parms, 1 | 2 | 4);
    EXPECT_EQ(e.baked, 7u);
    EXPECT_EQ(e.skipped, "why");
    EXPECT_EQ(t.symbol_materials.at(i + 1), (symbols::SymbolMaterial{.name = "x"}));
}

}  // namespace
}  // namespace zemt::bake::source2
