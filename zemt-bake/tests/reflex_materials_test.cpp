// Reflex materials: a .material file of two records spelled out byte by
// byte beside the writer, the file's errors and parameter kinds; then
// materials over a pak of .material files and textures: editor
// materials, the material built from its name alone (with and without
// paks), the parameter table's first-match rule, colours sRGB-encoded,
// textures with their normal and ORM maps or a white texture of their own,
// liquids, glass, alpha-tested, two-sided and emissive materials, and the
// symbols record.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/reflex/material.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"

namespace {

namespace zb = zemt::bake;
namespace rx = zemt::bake::reflex;
namespace rt = reflextest;
using rt::Bytes;
using Strings = std::vector<std::string>;
using Colour = std::array<std::uint8_t, 4>;

constexpr std::uint16_t kRed565 = 0xF800;

Bytes rgba_dds(std::vector<std::uint8_t> texel) {
    Bytes b;
    for (std::uint8_t v : texel) b.push_back(std::byte{v});
    return rt::dds_file(1, 1, 28, {b});
}

std::string material_error(const Bytes& file) {
    auto m = rx::parse_reflex_material(file);
    return m ? "(parsed)" : m.error().to_string();
}

TEST(ReflexMaterialFile, TwoRecordsByteByByte) {
    // Tag 0xD00E at 2, shader name at 4, flag word 0xFFFFFFFF at 132, two
    // parameters at 136; record 0 at 144 (kind 2 "albedo" (1, 0.5, 0.25) at
    // 276), record 1 at 404 (kind 4 "textureAlbedoSpec" "wall_d" at 536).
    const Bytes laid = rt::lay(144 + 2 * 260, {
                                                  {0, {0x05, 0x00, 0x0E, 0xD0}},
                                                  {4, {'l', 'i', 't', '_', 'g', 'l', 'a', 's', 's'}},
                                                  {132, {0xFF, 0xFF, 0xFF, 0xFF}},
                                                  {136, {2, 0, 0, 0}},
                                                  {144, {2, 0, 0, 0}},
                                                  {148, {'a', 'l', 'b', 'e', 'd', 'o'}},
                                                  {276, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E}},
                                                  {404, {4, 0, 0, 0}},
                                                  {408, {'t', 'e', 'x', 't', 'u', 'r', 'e', 'A', 'l', 'b', 'e', 'd', 'o', 'S', 'p', 'e', 'c'}},
                                                  {536, {'w', 'a', 'l', 'l', '_', 'd'}},
                                              });
    const rx::ReflexMaterial want{"lit_glass", {rt::colour_param("albedo", 1, 0.5f, 0.25f), rt::text_param("textureAlbedoSpec", "wall_d")}, -1};
    Bytes written = rt::material_file("lit_glass", 0xFFFFFFFF, want.params);
    written[0] = std::byte{0x05};  // bytes 0 and 1 are not read
    EXPECT_EQ(written, laid);
    auto m = rx::parse_reflex_material(laid);
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(*m, want);

    // Count 2 needs 664 bytes.
    EXPECT_EQ(material_error(Bytes(laid.begin(), laid.begin() + 600)), "2 params need 664 bytes, file has 600");
}

TEST(ReflexMaterialFile, Refusals) {
    Bytes all_params = rt::material_file("s", 0, {});
    q3test::put_at32(all_params, 136, 0xFFFFFFFF);
    const struct {
        const char* what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"143 bytes", rt::lay(143, {{2, {0x0E, 0xD0}}}), "143 bytes is too short for a material"},
        {"an effect's tag", rt::lay(144, {{0, {0x33, 0x00, 0x0C, 0xD0}}}), "magic 0xd00c is not a material"},
        {"tag 0", rt::lay(144, {}), "magic 0x0000 is not a material"},
        {"4294967295 params", all_params, "4294967295 params need 1116691496844 bytes, file has 144"},
    };
    for (const auto& c : cases) EXPECT_EQ(material_error(c.file), c.message) << c.what;
}

TEST(ReflexMaterialFile, ParameterKindsAndTexts) {
    // Anything in bytes 0 and 1; count 0 in 144 bytes gives no parameters.
    auto none = rx::parse_reflex_material(rt::lay(144, {{0, {0xAB, 0xCD, 0x0E, 0xD0}}}));
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, rx::ReflexMaterial{});

    const std::string long_text(128, 't');
    const std::vector<rx::MaterialParam> params = {
        rt::float_param("roughness", 0.25f),
        {"uvscale", rx::Float2{2, 3}},
        rt::colour_param("albedo", 0.1f, 0.2f, 0.3f),
        {"tintColor", rx::Float4{1, 0, 0, 1}},
        rt::text_param("textureDiffuse", long_text),
        {"seven", rx::MaterialParamOther{}},
    };
    const std::string long_name(128, 'n');
    Bytes file = rt::material_file(long_name, 64, params);
    q3test::put_at32(file, 144 + 5 * 260, 7);  // the kind of the last record
    file.resize(file.size() + 3);               // bytes after the last record are not read
    auto m = rx::parse_reflex_material(file);
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(*m, (rx::ReflexMaterial{long_name, params, 64}));
}

struct MaterialPak {
    MaterialPak() {
        const auto mat = [](std::string shader, std::vector<rx::MaterialParam> params, std::uint32_t flags = 0) {
            return rt::as_text(rt::material_file(shader, flags, params));
        };
        using rt::colour_param, rt::float_param, rt::text_param;
        const std::vector<std::pair<std::string, std::string>> files = {
            {"base/albedo_float.material", mat("lit", {float_param("albedo", 0.3f), colour_param("diffuseColour", 1, 0, 0)})},
            {"base/albedo_twice.material",
             mat("lit", {float_param("Albedo", 0.3f), colour_param("albedo", 0, 1, 0), colour_param("diffusecolour", 0, 0, 1)})},
            {"base/rough0.material", mat("lit", {float_param("roughness", 0), float_param("metallic", 0.25f)})},
            {"base/rough5.material", mat("lit", {float_param("roughness", 5), float_param("metallic", -1)}, 0xFFFFFFFF)},
            {"base/tinted.material",
             mat("lit", {text_param("textureAlbedoSpec", "tinted_d"), colour_param("tintcolor", 1, 0, 0), colour_param("albedo", 0, 0, 0)})},
            {"base/untinted.material", mat("lit", {text_param("texturediffuse", "tinted_d"), colour_param("albedo", 0.2f, 0.3f, 0.4f)})},
            {"base/lost_d.material", mat("lit", {text_param("textureAlbedoSpec", "lost_d"), text_param("texturenormals", "metal_n")})},
            {"base/metal.material",
             mat("lit", {text_param("textureAlbedoSpec", "metal_d"), float_param("texturenormals", 1), text_param("texturenormal", "metal_n"),
                         text_param("texturemeta", "metal_m")})},
            {"base/metal2.material", mat("lit", {text_param("texturediffuse", "metal_d"), text_param("textureMeta", "metal_m")})},
            {"base/pool.material", mat("water/Fluid", {colour_param("albedo", 0, 0.5f, 1)})},
            {"base/glass/pane.material", mat("lit", {colour_param("albedo", 0, 0.04f, 0), float_param("roughness", 0.5f)})},
            {"base/window.material", mat("lit_Glass", {})},
            {"base/fence.material", mat("lit", {float_param("alpharef", 0.5f)})},
            {"base/fence_text.material", mat("lit", {text_param("alpharef", "0.5")})},
            {"base/leaves.material", mat("shaders/lit_alphakeyed_doublesided", {})},
            {"base/stuff.material", mat("alphakeyedstuff", {})},
            {"base/lamp.material", mat("lit_ALBEDOINTENSITY", {colour_param("albedo", 1, 0.5f, 0.25f), float_param("albedointensity", 2)})},
            {"base/lamp_noword.material", mat("lit", {float_param("albedointensity", 2)})},
            {"base/broken.material", "0123456789"},
            {"base/tinted_d.dds", rt::as_text(rt::dds_file(4, 4, 71, {rt::bc1_solid(4, 4, kRed565)}))},
            {"base/metal_d.dds", rt::as_text(rt::dds_file(4, 4, 71, {rt::bc1_solid(4, 4, kRed565)}))},
            {"base/metal_n.dds", rt::as_text(rgba_dds({128, 128, 255, 255}))},
            {"base/metal_m.dds", rt::as_text(rgba_dds({10, 20, 30, 40}))},
        };
        rt::write_pak(dir / "base" / "a.pak", files);
        auto zip = zb::open_zip(dir / "base" / "a.pak");
        if (!zip) throw std::runtime_error(zip.error().to_string());
        files_.layers.push_back(*zip);
    }
    platform::testutil::TempDir dir;
    zb::Pk3Vfs files_;
};

const zb::Pk3Vfs& paks() {
    static const MaterialPak p;
    return p.files_;
}

struct Resolver {
    explicit Resolver(bool with_paks = true) {
        if (with_paks) set.files = paks();
    }
    rx::MaterialDescriptor operator()(std::string_view name) { return rx::resolve_reflex_material(set, name, stats); }
    const zemt::Material& material(const rx::MaterialDescriptor& d) const { return set.materials.at(d.material_index); }
    const zemt::symbols::SymbolMaterial& symbol(const rx::MaterialDescriptor& d) const {
        return set.symbol_materials.at(d.material_index);
    }
    float roughness(std::string_view name) { return material((*this)(name)).factors.values[4]; }
    rx::ReflexMaterialSet set;
    zb::BakeStats stats;
};

TEST(ReflexMaterials, EditorMaterials) {
    Resolver r;
    const struct {
        std::string name;
        std::uint32_t flags;
        std::uint8_t volume;
    } cases[] = {
        {"internal/editor/textures/editor_CLIP", 304, 0},
        {"Internal/Editor/Textures/Editor_fullclip", 16, 0},
        {"internal/editor/textures/editor_weaponclip", 128, 0},
        {"internal/editor/textures/editor_nolight", 0, 0},
        {"internal/editor/textures/editor_trigger", 0, 1},
        {"internal/editor/textures/editor_", 0, 1},
    };
    for (const auto& c : cases) {
        const rx::MaterialDescriptor d = r(c.name);
        EXPECT_EQ(d, (rx::MaterialDescriptor{0, 0, c.flags, {255, 255, 255, 255}, 128.0f, 0, c.volume, 255})) << c.name;
    }
    EXPECT_TRUE(r.set.materials.empty());
    EXPECT_TRUE(r.set.textures.textures.empty());
    EXPECT_TRUE(r.set.material_file_cache.empty());
    EXPECT_TRUE(r.stats.unresolved.empty());
}

TEST(ReflexMaterials, MissingFile) {
    Resolver r;
    const rx::MaterialDescriptor d = r("structural/dev/Dev_Grey128");
    EXPECT_EQ(d, (rx::MaterialDescriptor{1, 0, 0, {188, 188, 188, 255}, 128.0f, 0, 0, 255}));
    EXPECT_EQ(r("STRUCTURAL/DEV/DEV_GREY128"), d);
    EXPECT_EQ(r.stats.unresolved, Strings{"structural/dev/Dev_Grey128: no .material in base/"});
    EXPECT_EQ(r.set.unresolved_count, 1u);

    zemt::Material want;
    want.name = "structural/dev/Dev_Grey128";
    want.texture = 0;
    want.factors.values = {1, 1, 1, 1, 0.7f, 0, 1, 1, 1, 1, 1, 0};
    ASSERT_EQ(r.set.materials.size(), 1u);
    EXPECT_EQ(r.set.materials[0], want);
    EXPECT_EQ(r.set.materials[0].kind.sort, 3);
    EXPECT_TRUE(r.set.materials[0].kind.depth_write);
    EXPECT_EQ(r.set.material_bytes, std::vector<std::uint8_t>{0});
    EXPECT_EQ(r.set.textures.names, Strings{"structural/dev/Dev_Grey128$white"});
    EXPECT_EQ(r.set.textures.textures.at(0).pixels, (zb::RgbaImage{4, 4, std::vector<std::uint8_t>(64, 255)}));
    zemt::symbols::SymbolMaterial symbol;
    symbol.name = "structural/dev/Dev_Grey128";
    symbol.props = "roughness 0.70 metallic 0.00 flags 0x0";
    EXPECT_EQ(r.set.symbol_materials, std::vector<zemt::symbols::SymbolMaterial>{symbol});

    // Without paks: no line, still counted.
    Resolver bare(false);
    EXPECT_EQ(bare("structural/dev/dev_grey128"), d);
    EXPECT_TRUE(bare.stats.unresolved.empty());
    EXPECT_EQ(bare.set.unresolved_count, 1u);

    // A file that does not parse is noted with its error and treated as missing.
    EXPECT_EQ(r("base/Broken").colour, (Colour{188, 188, 188, 255}));
    EXPECT_EQ(r.stats.unresolved.back(), "base/Broken: 10 bytes is too short for a material");
    EXPECT_EQ(r.set.unresolved_count, 2u);
}

TEST(ReflexMaterials, ParametersAndColours) {
    Resolver r;
    EXPECT_EQ(r("base/albedo_float").colour, (Colour{255, 0, 0, 255}));
    EXPECT_EQ(r("base/albedo_twice").colour, (Colour{0, 0, 255, 255}));
    EXPECT_EQ(r.roughness("base/rough0"), 0.02f);
    const rx::MaterialDescriptor rough5 = r("base/rough5");
    EXPECT_EQ(r.material(rough5).factors.values[4], 1.0f);
    EXPECT_EQ(r.material(rough5).factors.values[5], 0.0f);
    EXPECT_EQ(r.symbol(rough5).props, "roughness 1.00 metallic 0.00 flags 0xffffffff");
    EXPECT_EQ(r.symbol(r("base/rough0")).props, "roughness 0.02 metallic 0.25 flags 0x0");

    // An albedo texture of the material's own: the tint, or white.
    const rx::MaterialDescriptor tinted = r("base/tinted");
    EXPECT_EQ(tinted.colour, (Colour{255, 0, 0, 255}));
    EXPECT_EQ(tinted.own_texture, 1);
    const rx::MaterialDescriptor untinted = r("base/untinted");
    EXPECT_EQ(untinted.colour, (Colour{255, 255, 255, 255}));
    EXPECT_EQ(r.material(untinted).texture, r.material(tinted).texture);  // the texture is loaded once
    EXPECT_EQ(r.symbol(untinted).albedo, "tinted_d");
    EXPECT_EQ(std::count(r.set.textures.names.begin(), r.set.textures.names.end(), "base/tinted_d"), 1);

    // A texture that is not found: the white texture, and no normal map.
    const rx::MaterialDescriptor lost = r("base/lost_d");
    EXPECT_EQ(lost.own_texture, 0);
    EXPECT_EQ(lost.colour, (Colour{188, 188, 188, 255}));
    EXPECT_FALSE(r.material(lost).maps.normal);
    EXPECT_EQ(r.symbol(lost).albedo, "");
    EXPECT_EQ(r.set.textures.names.back(), "base/lost_d$white");
    EXPECT_EQ(r.stats.unresolved, Strings{"texture lost_d: base/lost_d: neither base/lost_d.dds nor base/lost.textureset "
                                          "exists; lost_d: neither lost_d.dds nor lost.textureset exists"});
    EXPECT_EQ(r.set.unresolved_count, 1u);
}

TEST(ReflexMaterials, NormalAndOrmMaps) {
    Resolver r;
    const rx::MaterialDescriptor metal = r("base/metal");
    const rx::MaterialDescriptor metal2 = r("base/metal2");
    const zemt::Material& m = r.material(metal);
    ASSERT_TRUE(m.maps.normal);
    ASSERT_TRUE(m.maps.orm);
    EXPECT_EQ(r.set.textures.names.at(*m.maps.normal), "base/metal_n");
    EXPECT_EQ(r.set.textures.names.at(*m.maps.orm), "metal_m$orm");
    EXPECT_EQ(r.set.textures.textures.at(*m.maps.orm).pixels, (zb::RgbaImage{1, 1, {30, 20, 10, 255}}));
    EXPECT_EQ(r.set.textures.textures.at(*m.maps.orm).stored, zb::StoredTexture{});
    const zemt::Material& m2 = r.material(metal2);
    ASSERT_TRUE(m2.maps.orm);
    EXPECT_NE(*m2.maps.orm, *m.maps.orm);
    EXPECT_EQ(r.set.textures.textures.at(*m2.maps.orm), r.set.textures.textures.at(*m.maps.orm));
    EXPECT_FALSE(m2.maps.normal);
    // The meta texture itself is in the list, once.
    EXPECT_EQ(r.set.textures.names,
              (Strings{"base/metal_d", "base/metal_n", "base/metal_m", "metal_m$orm", "metal_m$orm"}));
    zemt::symbols::SymbolMaterial s = r.symbol(metal);
    EXPECT_EQ(s.shader, "lit");
    EXPECT_EQ(s.albedo, "metal_d");
    EXPECT_EQ(s.normal, "metal_n");
    EXPECT_EQ(s.orm, "metal_m");
    EXPECT_EQ(r.symbol(metal2).normal, "");
}

TEST(ReflexMaterials, Liquids) {
    Resolver r;
    const struct {
        std::string name;
        std::uint8_t liquid;
        std::uint16_t parms;
        float strength;
        float surface_light;
    } cases[] = {
        {"textures/liquids/Lava_Hot", 2, 20, 1.5f, 300},
        {"textures/liquids/slime_green", 1, 36, 1.5f, 300},
        {"textures/liquids/water_blue", 0, 4, 0, 0},
        {"textures/liquids/dev_light_water", 0, 4, 1, 300},
        {"base/pool", 0, 4, 0, 0},
    };
    for (const auto& c : cases) {
        const rx::MaterialDescriptor d = r(c.name);
        const zemt::Material& m = r.material(d);
        EXPECT_EQ(d.liquid, c.liquid) << c.name;
        EXPECT_EQ(d.collider_flags, 64u) << c.name;
        EXPECT_EQ(m.pbr.parms, c.parms) << c.name;
        EXPECT_EQ(m.factors.values[11], c.strength) << c.name;
        EXPECT_EQ(m.pbr.surface_light, c.surface_light) << c.name;
        EXPECT_EQ(m.factors.values[4], 0.05f) << c.name;
        EXPECT_EQ(m.kind, (zemt::MaterialKind{.sort = 6, .blend = zemt::BlendMode::Alpha, .depth_write = false})) << c.name;
        ASSERT_TRUE(m.water) << c.name;
        EXPECT_EQ(m.water->fog_end, 512.0f);
        EXPECT_EQ(m.water->refract_amount, 0.2f);
        EXPECT_EQ(m.water->reflect_tint, (zemt::Vec3{1, 1, 1}));
    }
    EXPECT_EQ(r.material(r("base/pool")).water->fog_color, (zemt::Vec3{0, 0.5f, 1}));
    EXPECT_EQ(r("base/not_a_pool").liquid, 255);
}

TEST(ReflexMaterials, GlassAlphaAndEmission) {
    Resolver r;
    const rx::MaterialDescriptor pane = r("base/glass/pane");
    EXPECT_EQ(pane.colour, (Colour{200, 210, 220, 255}));
    const zemt::Material& glass = r.material(pane);
    EXPECT_EQ(glass.factors.values[3], 0.35f);
    EXPECT_EQ(glass.factors.values[4], 0.5f);
    EXPECT_EQ(glass.kind, (zemt::MaterialKind{.sort = 6, .blend = zemt::BlendMode::Alpha, .depth_write = false, .env_map = true}));
    const rx::MaterialDescriptor window = r("base/window");
    EXPECT_EQ(window.colour, (Colour{188, 188, 188, 255}));
    EXPECT_EQ(r.material(window).factors.values[4], 0.1f);
    EXPECT_TRUE(r.material(window).kind.env_map);

    const auto kind = [&](std::string_view name) { return r.material(r(name)).kind; };
    EXPECT_EQ(kind("base/fence").alpha_test, zemt::AlphaTest::Ge128);
    EXPECT_FALSE(kind("base/fence_text").alpha_test);
    EXPECT_EQ(kind("base/leaves"), (zemt::MaterialKind{.alpha_test = zemt::AlphaTest::Ge128, .two_sided = true}));
    EXPECT_EQ(kind("base/stuff"), zemt::MaterialKind{});

    const zemt::Material& lamp = r.material(r("base/lamp"));
    EXPECT_EQ(lamp.pbr.surface_light, 600.0f);
    EXPECT_EQ(lamp.pbr.light_color, (zemt::Vec3{1, 0.5f, 0.25f}));
    EXPECT_EQ(lamp.factors.values, (std::array<float, 12>{1, 1, 1, 1, 0.9f, 0, 1, 1, 1, 0.5f, 0.25f, 2}));
    const zemt::Material& plain = r.material(r("base/lamp_noword"));
    EXPECT_EQ(plain.pbr.surface_light, 0.0f);
    EXPECT_EQ(plain.factors.values, (std::array<float, 12>{1, 1, 1, 1, 0.7f, 0, 1, 1, 1, 1, 1, 0}));

    // Without a file: dev_light glows with the default grey.
    const zemt::Material& dev = r.material(r("structural/dev/dev_light_white"));
    EXPECT_EQ(dev.pbr.surface_light, 300.0f);
    EXPECT_EQ(dev.pbr.light_color, (zemt::Vec3{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(dev.factors.values, (std::array<float, 12>{1, 1, 1, 1, 0.7f, 0, 1, 1, 0.5f, 0.5f, 0.5f, 1}));

    // Footsteps from the name's words.
    EXPECT_EQ(r("base/metal_floor").collider_flags, 2u);
    EXPECT_EQ(r("base/wood_planks").collider_flags, 4u);
}

TEST(ReflexMaterials, ShaderWords) {
    const struct {
        std::string shader, word;
        bool has;
    } cases[] = {
        {"lit_alphakeyed_doublesided", "ALPHAKEYED", true},
        {"lit_alphakeyed_doublesided", "doublesided", true},
        {"alphakeyedstuff", "ALPHAKEYED", false},
        {"shaders/alphakeyed/lit", "ALPHAKEYED", false},
        {"a/b/GLASS", "glass", true},
        {"", "", true},
        {"lit_", "", true},
        {"lit", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(rx::shader_has_word(c.shader, c.word), c.has) << c.shader << " " << c.word;
}

}  // namespace
