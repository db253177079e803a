// The material image slots and the material parameters: the worked values
// of the composers, read_vmat over KV3 trees, and the name rules.

#include <gtest/gtest.h>

#include <cmath>

#include "zemt-bake/source2/material.hpp"
#include "zemt-bake/source2/slots.hpp"

namespace zemt::bake::source2 {
namespace {

RgbaImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
    RgbaImage img{w, h, {}};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) img.pixels.insert(img.pixels.end(), c.begin(), c.end());
    return img;
}

std::array<std::uint8_t, 4> first(const RgbaImage& img) { return {img.pixels[0], img.pixels[1], img.pixels[2], img.pixels[3]}; }

TEST(Source2Slots, Composers) {
    EXPECT_EQ(first(compose_normal_image(solid(1, 1, {255, 0, 9, 9}))), (std::array<std::uint8_t, 4>{127, 0, 127, 255}));
    EXPECT_EQ(first(compose_normal_image(solid(1, 1, {255, 255, 0, 0}))), (std::array<std::uint8_t, 4>{255, 128, 128, 255}));

    EXPECT_FALSE(compose_orm_image({}));
    auto orm = compose_orm_image({.metalness = 0.5f});
    ASSERT_TRUE(orm);
    EXPECT_EQ((std::pair{orm->width, orm->height}), (std::pair{4u, 4u}));
    EXPECT_EQ(first(*orm), (std::array<std::uint8_t, 4>{255, 204, 128, 255}));
    // 512 x 512 occlusion and 1024 x 256 normal give 1024 x 512, read by nearest texel.
    RgbaImage occ = solid(512, 512, {100, 0, 0, 255});
    occ.pixels[4 * (511 * 512 + 511)] = 7;  // the last texel
    orm = compose_orm_image({.occlusion_image = occ, .roughness_image = solid(1024, 256, {0, 0, 191, 255}),
                             .roughness_contrast = 2});
    ASSERT_TRUE(orm);
    EXPECT_EQ((std::pair{orm->width, orm->height}), (std::pair{1024u, 512u}));
    EXPECT_EQ(orm->pixels[0], 100);
    EXPECT_EQ(orm->pixels[4 * (511 * 1024 + 1023)], 7);
    EXPECT_EQ(orm->pixels[1], slot_byte(((191 / 255.0f - 0.5f) * 2 + 0.5f)));  // about 0.998
    EXPECT_GE(orm->pixels[1], 254);
    EXPECT_EQ(orm->pixels[2], 0);
    // Brightness and contrast 1 keep the blue byte; the occlusion scale multiplies.
    orm = compose_orm_image({.occlusion_image = solid(2, 2, {200, 0, 0, 0}), .roughness_image = solid(2, 2, {0, 0, 77, 0}),
                             .metalness_image = solid(2, 2, {0, 30, 0, 0}), .occlusion_scale = 0.5f});
    EXPECT_EQ(first(*orm), (std::array<std::uint8_t, 4>{100, 77, 30, 255}));

    const RgbaImage mask = solid(2, 1, {10, 200, 30, 0});
    const RgbaImage colour = solid(4, 4, {51, 102, 255, 255});
    const float k = 200 / 255.0f;
    auto e = compose_self_illum_image(mask, colour, 0, {1, 0.5f, 2});
    EXPECT_EQ(first(e), (std::array<std::uint8_t, 4>{slot_byte(k), slot_byte(k * 0.5f), 255, 255}));
    e = compose_self_illum_image(mask, colour, 1, {1, 1, 1});
    EXPECT_EQ(first(e), (std::array<std::uint8_t, 4>{slot_byte(k * 0.2f), slot_byte(k * 0.4f), slot_byte(k), 255}));
    EXPECT_EQ((std::pair{e.width, e.height}), (std::pair{2u, 1u}));
    // A NaN tint gives 0.
    e = compose_self_illum_image(mask, colour, 0, {NAN, 1, 1});
    EXPECT_EQ(e.pixels[0], 0);
    EXPECT_EQ(slot_byte(0.5f), 128);
    EXPECT_EQ(slot_byte(NAN), 0);
}

Kv3Tree params(std::string_view value_key, Kv3TreeArray values, const char* name = "p") {
    Kv3TreeArray out;
    for (Kv3Tree& v : values) {
        Kv3TreeObject o;
        if (name != nullptr) o.push_back({"m_name", Kv3Tree(std::string(name))});
        o.push_back({std::string(value_key), std::move(v)});
        out.push_back(Kv3Tree(std::move(o)));
    }
    return Kv3Tree(std::move(out));
}

TEST(Source2Vmat, ParametersAndNameRules) {
    EXPECT_TRUE(read_vmat(test::held(Kv3Tree(Kv3TreeArray{}))).material_name.empty());
    const struct {
        const char* name;
        Kv3Tree value;
        std::optional<std::int64_t> want;
    } ints[] = {
        {"2.9", Kv3Tree(2.9), 2},  {"-2.9", Kv3Tree(-2.9), -2}, {"NaN", Kv3Tree(std::nan("")), 0},
        {"1e30", Kv3Tree(1e30), 9223372036854775807}, {"true", Kv3Tree(true), 1},
        {"UInt max", Kv3Tree(std::uint64_t{18446744073709551615u}), -1}, {"a string", Kv3Tree(std::string("5")), std::nullopt},
    };
    for (const auto& c : ints) {
        const Vmat v = read_vmat(test::held(Kv3Tree(Kv3TreeObject{{"m_intParams", params("m_nValue", {c.value})}})));
        const auto it = v.int_params.find("p");
        EXPECT_EQ(it == v.int_params.end() ? std::nullopt : std::optional(it->second), c.want) << c.name;
    }
    const Kv3Tree root(Kv3TreeObject{
        {"m_materialName", Kv3Tree(std::string("Materials/Dev/Grid.vmat"))},
        {"m_shaderName", Kv3Tree(std::int64_t{3})},
        {"m_intParams", params("m_nValue", {Kv3Tree(std::int64_t{4}), Kv3Tree(std::int64_t{5})}, nullptr)},
        {"m_floatParams", params("m_flValue", {Kv3Tree(0.2), Kv3Tree(0.7), Kv3Tree(Kv3Null{})}, "g_flRoughness")},
        {"m_vectorParams",
         Kv3Tree(Kv3TreeArray{
             params("m_value", {Kv3Tree(Kv3TreeArray{Kv3Tree(1.0), Kv3Tree(2.0), Kv3Tree(3.0)})}, "three").get_if<Kv3TreeArray>()->front(),
             params("m_value", {Kv3Tree(Kv3TreeArray{Kv3Tree(1.0), Kv3Tree(2.0), Kv3Tree(3.0), Kv3Tree(4.0), Kv3Tree(5.0)})}, "five")
                 .get_if<Kv3TreeArray>()->front(),
             params("m_value", {Kv3Tree(Kv3TreeArray{Kv3Tree(Kv3TreeArray{Kv3Tree(1.0), Kv3Tree(2.0)}),
                                                  Kv3Tree(Kv3TreeArray{Kv3Tree(std::int64_t{3}), Kv3Tree(true)})})},
                    "nested")
                 .get_if<Kv3TreeArray>()->front(),
             Kv3Tree(std::int64_t{9})})},
        {"m_textureParams", Kv3Tree(Kv3TreeArray{
                                params("m_pValue", {Kv3Tree(std::string())}, "empty").get_if<Kv3TreeArray>()->front(),
                                params("m_pValue", {Kv3Tree(std::string("materials\\dev\\Grid_color.vtex"))}, "g_tColor")
                                    .get_if<Kv3TreeArray>()->front()})},
        {"m_intAttributes", params("m_nValue", {Kv3Tree(std::int64_t{1})}, "attr")},
        {"m_stringAttributes", params("m_value", {Kv3Tree(std::int64_t{5})}, "s")},
    });
    const Vmat v = read_vmat(test::held(root));
    EXPECT_EQ(v.material_name, "materials/dev/grid.vmat");
    EXPECT_EQ(v.shader_name, "");
    EXPECT_EQ(v.int_params, (std::unordered_map<std::string, std::int64_t>{{"", 5}}));
    EXPECT_EQ(v.float_params, (std::unordered_map<std::string, float>{{"g_flRoughness", 0.7f}}));
    EXPECT_EQ(v.vector_params, (std::unordered_map<std::string, std::array<float, 4>>{{"five", {1, 2, 3, 4}}, {"nested", {1, 2, 3, 1}}}));
    EXPECT_EQ(v.texture_params, (std::unordered_map<std::string, std::string>{{"g_tColor", "materials/dev/Grid_color.vtex"}}));
    EXPECT_EQ(v.int_attributes.at("attr"), 1);
    EXPECT_EQ(v.string_attributes, (std::unordered_map<std::string, std::string>{{"s", ""}}));

    const struct {
        const char* path;
        bool def;
    } defaults[] = {{"materials/default/default_normal.tga", true}, {"MATERIALS\\DEFAULT\\X.TGA", true},
                    {"default_rough.tga", true}, {"models/props/default_metal.vtex", true},
                    {"materials/defaults/x.vtex", false}, {"mydefault_x.tga", false}};
    for (const auto& d : defaults) EXPECT_EQ(is_default_texture(d.path), d.def) << d.path;
    const struct {
        const char* name;
        bool retake;
    } retakes[] = {{"models/ui/retakes/arrow.vmat", true}, {"materials/models/ui/retakes/arrow.vmat", true},
                   {"Materials\\Models\\UI\\Retakes\\A", true}, {"models/ui/retakes", false}, {"models/ui/retake/x", false}};
    for (const auto& r : retakes) EXPECT_EQ(is_retake_material(r.name), r.retake) << r.name;
}

}  // namespace
}  // namespace zemt::bake::source2
