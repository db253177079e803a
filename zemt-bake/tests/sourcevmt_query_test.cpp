// The material queries over documents written as files hold them: blending,
// depth, sorting and alpha test, environment masks, base textures, water
// records and scrolls, surface flags, and the draw state as the level's
// material codec stores it.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <flatbuffers/flatbuffers.h>

#include "zemt-bake/source/vmt_query.hpp"
#include "zemt/codecs/materials.hpp"

namespace {

namespace src = zemt::bake::source;

src::Vmt vmt_of(std::string_view text) {
    auto v = src::parse_vmt(text);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().to_string());
    return v ? *v : src::Vmt{};
}

std::string draw_text(const src::VmtDrawState& s) {
    return fmt::format("depth {} two {} decal {} env {} nomip {} sky {} blend {} alpha {} sort {}", s.depth_write,
                       s.two_sided, s.decal_offset, s.env_map, s.no_mips, s.sky, s.blend, s.alpha_test, s.sort);
}

TEST(VmtQuery, DrawStates) {
    const struct {
        std::string_view vmt;
        src::VmtDrawState want;
    } cases[] = {
        {"LightmappedGeneric { $basetexture a }", {}},
        {"LightmappedGeneric { $translucent 1 }", {.depth_write = false, .blend = 1, .sort = 5}},
        {"LightmappedGeneric { $translucent 1 $alphatest 1 }", {.blend = 1, .alpha_test = 2, .sort = 3}},
        {"LightmappedGeneric { $translucent 1 $alphatest 1 $alphatestreference \"0.3\" }",
         {.blend = 1, .alpha_test = 0, .sort = 3}},
        {"LightmappedGeneric { $alphatest 1 $alphatestreference nan }", {.alpha_test = 0}},
        {"LightmappedGeneric { $alphatest 1 $alphatestreference \" 0.5 \" }", {.alpha_test = 2}},
        {"LightmappedGeneric { $alphatest 1 $alphatestreference half }", {.alpha_test = 2}},
        {"LightmappedGeneric { $alphatest yes $alphatestreference 0.1 }", {}},
        {"UnlitGeneric { $additive 1 }", {.depth_write = false, .blend = 2, .sort = 9}},
        {"UnlitGeneric { $additive 0 }", {}},
        {"UnlitGeneric { $additive yes }", {}},
        {"UnlitGeneric { $additive -0 $translucent NaN }", {.depth_write = false, .blend = 1, .sort = 5}},
        {"UnlitGeneric { $additive 1 $translucent 1 $alphatest 1 }",
         {.depth_write = false, .blend = 2, .alpha_test = 2, .sort = 9}},
        {"Water { }", {.depth_write = false, .blend = 1, .sort = 9}},
        {"Refract { $alphatest 1 }", {.depth_write = false, .blend = 1, .alpha_test = 2, .sort = 9}},
        {"DecalModulate { }", {.depth_write = false, .decal_offset = true, .blend = 3, .sort = 4}},
        {"LightmappedGeneric { %compilesky 1 $decal 1 }", {.decal_offset = true, .sky = true, .sort = 2}},
        {"LightmappedGeneric { $decal 1 $translucent 1 }",
         {.depth_write = false, .decal_offset = true, .blend = 1, .sort = 4}},
        {"VertexLitGeneric { $nocull 1 $nolod 1 }", {.two_sided = true, .no_mips = true}},
        {"VertexLitGeneric { $nomip \" 2 \" }", {.no_mips = true}},
    };
    for (const auto& c : cases) EXPECT_EQ(draw_text(src::vmt_draw_state(vmt_of(c.vmt))), draw_text(c.want)) << c.vmt;
}

std::string water_text(const std::optional<src::VmtWaterParams>& w) {
    if (!w) return "absent";
    return fmt::format("a {} {} b {} {} fog {:.4f} {:.4f} {:.4f} {} {} reflect {} {} {} refract {} {} {} amounts {} {}",
                       w->scroll_a[0], w->scroll_a[1], w->scroll_b[0], w->scroll_b[1], w->fog_color[0],
                       w->fog_color[1], w->fog_color[2], w->fog_start, w->fog_end, w->reflect_tint[0],
                       w->reflect_tint[1], w->reflect_tint[2], w->refract_tint[0], w->refract_tint[1],
                       w->refract_tint[2], w->reflect_amount, w->refract_amount);
}

TEST(VmtQuery, WaterRecords) {
    const src::VmtWaterParams plain;
    EXPECT_EQ(plain.fog_color, (std::array<float, 3>{0.2f, 0.3f, 0.35f}));
    EXPECT_EQ(plain.fog_end, 512.0f);
    EXPECT_EQ(plain.reflect_amount, 1.0f);
    EXPECT_EQ(plain.refract_amount, 0.2f);
    auto with = [&](std::function<void(src::VmtWaterParams&)> f) {
        src::VmtWaterParams w = plain;
        f(w);
        return std::optional(w);
    };
    const struct {
        std::string_view vmt;
        std::optional<src::VmtWaterParams> want;
    } cases[] = {
        {"LightmappedGeneric { $fogcolor \"{1 2 3}\" }", std::nullopt},
        {"Water { }", plain},
        {"Water { $fogenable 0 $fogend 100 }", with([](auto& w) { w.fog_end = 8192; })},
        {"Water { $fogenable \" 0 \" }", with([](auto& w) { w.fog_end = 8192; })},
        {"Water { $fogenable 00 $fogend 100 }", with([](auto& w) { w.fog_end = 100; })},
        {"Water { $fogend 0.25 $fogstart -5 }", with([](auto& w) { w.fog_end = 1; })},
        {"Water { $fogend nan $fogstart nan }", with([](auto& w) { w.fog_end = 1; })},
        {"Water { $fogend far $fogstart 12 }", with([](auto& w) { w.fog_start = 12; })},
        {"Water { $fogcolor \"{51 76 89}\" }", with([](auto& w) { w.fog_color = {0.2f, 76 / 255.0f, 89 / 255.0f}; })},
        {"Water { $fogcolor murky $refracttint \"[0 0.5 1]\" }",
         with([](auto& w) {
             w.fog_color = {0, 128 / 255.0f, 1};
             w.refract_tint = {0, 0.5f, 1};
         })},
        {"Water { $reflecttint \"[5 -1 2]\" $reflectamount 7 $refractamount -3 }",
         with([](auto& w) {
             w.fog_color = {5 / 255.0f, 0, 2 / 255.0f};
             w.reflect_tint = {4, 0, 2};
             w.reflect_amount = 7;
             w.refract_amount = -3;
         })},
        {"Water { $scroll1 \"[0.1 0.2]\" $scroll2 0.5 }",
         with([](auto& w) {
             w.scroll_a = {0.1f, 0.2f};
             w.scroll_b = {0.5f, 0};
         })},
        {"Water { $bumptransform \"center .5 .5 scale 1 1 rotate 0 translate 0 0\" "
         "Proxies { TextureScroll { texturescrollvar $bumptransform texturescrollrate 0.05 texturescrollangle 90 } } }",
         plain},
        {"Water { $bumptransform \"center .5 .5 scale 1 1 rotate 0 translate 0.25 -1\" }",
         with([](auto& w) { w.scroll_a = {0, 0.25f}; })},
        {"Water { $bumptransform \"scale 2 2\" "
         "Proxies { TextureScroll { texturescrollvar $BumpTransform texturescrollrate 2 } } }",
         with([](auto& w) { w.scroll_a = {2, 0}; })},
        {"Water { Proxies { TextureScroll { texturescrollvar $basetexturetransform texturescrollrate 2 } } }", plain},
        {"Water { $scroll1 \"1 2 3\" }", plain},
    };
    for (const auto& c : cases) EXPECT_EQ(water_text(src::vmt_water_params(vmt_of(c.vmt))), water_text(c.want)) << c.vmt;

    const auto proxy = src::vmt_water_params(vmt_of(
        "Refract { Proxies { TextureScroll { texturescrollvar $bumptransform texturescrollrate 0.05 "
        "texturescrollangle 90 } } }"));
    ASSERT_TRUE(proxy);
    EXPECT_NEAR(proxy->scroll_a[0], 0.0f, 1e-6);
    EXPECT_NEAR(proxy->scroll_a[1], 0.05f, 1e-6);
    const auto braces = src::vmt_water_params(vmt_of("Water { $fogcolor \"{51 76 89}\" }"));
    EXPECT_NEAR(braces->fog_color[0], 0.2f, 1e-3);
    EXPECT_NEAR(braces->fog_color[1], 0.298f, 1e-3);
    EXPECT_NEAR(braces->fog_color[2], 0.349f, 1e-3);
}

TEST(VmtQuery, TexturesTintsScrollsMasksAndFlags) {
    using Text = std::optional<std::string>;
    const struct {
        std::string_view vmt;
        Text base;
    } bases[] = {
        {"LightmappedGeneric { $basetexture \" \" $basetexture2 Nature/Grass01 }", "nature/grass01"},
        {"LightmappedGeneric { $basetexture \"Materials\\Brick\\Wall.vtf\" }", "brick/wall"},
        {"LightmappedGeneric { $bumpmap a/b }", std::nullopt},
        {"Water { %tooltexture \"\" $normalmap water/n }", std::nullopt},
        {"Water { $normalmap Water/N $bumpmap water/b }", "water/n"},
        {"Refract { $bumpmap Water/B }", "water/b"},
        {"Water { }", std::nullopt},
    };
    for (const auto& c : bases) EXPECT_EQ(src::vmt_base_texture(vmt_of(c.vmt)), c.base) << c.vmt;

    using Rgb = std::optional<src::Rgb8>;
    const struct {
        std::string_view vmt;
        Rgb tint;
    } tints[] = {
        {"Water { $fogcolor \"{51 76 89}\" $refracttint \"[1 1 1]\" }", src::Rgb8{51, 76, 89}},
        {"Water { $fogcolor murky $refracttint \"[1 1 1]\" }", std::nullopt},
        {"Refract { $reflecttint \"[0 1 0]\" }", src::Rgb8{0, 255, 0}},
        {"LightmappedGeneric { $fogcolor \"{51 76 89}\" }", std::nullopt},
    };
    for (const auto& c : tints) EXPECT_EQ(src::vmt_water_tint(vmt_of(c.vmt)), c.tint) << c.vmt;

    using F2 = std::optional<std::array<float, 2>>;
    const struct {
        std::string_view value;
        F2 want;
    } scrolls[] = {
        {"[0.1 0.2]", std::array<float, 2>{0.1f, 0.2f}}, {"0.5", std::array<float, 2>{0.5f, 0}},
        {"1 2 3", std::nullopt},                         {"{ x 3 }", std::array<float, 2>{3, 0}},
        {"[]", std::nullopt},
    };
    for (const auto& c : scrolls) {
        src::Vmt v;
        v.params["$scroll1"] = c.value;
        EXPECT_EQ(src::vmt_scroll_param(v, "$scroll1"), c.want) << c.value;
    }
    EXPECT_FALSE(src::vmt_scroll_param(src::Vmt{}, "$scroll1"));

    const struct {
        std::string_view vmt;
        std::uint8_t mask;
    } masks[] = {
        {"VertexLitGeneric { $envmapmask m $basealphaenvmapmask 1 }", 1},
        {"VertexLitGeneric { $envmapmask \" \" $basealphaenvmapmask 1 }", 2},
        {"VertexLitGeneric { $normalmapalphaenvmapmask 1 }", 3},
        {"VertexLitGeneric { $basealphaenvmapmask 0 }", 0},
    };
    for (const auto& c : masks) EXPECT_EQ(src::vmt_envmap_mask(vmt_of(c.vmt)), c.mask) << c.vmt;

    const struct {
        std::string_view vmt;
        std::uint32_t flags;
    } flags[] = {
        {"LightmappedGeneric { $surfaceprop Ice }", 8},
        {"LightmappedGeneric { $surfaceprop metal }", 1},
        {"LightmappedGeneric { $surfaceprop \" chainlink \" }", 1},
        {"LightmappedGeneric { $surfaceprop wood }", 0},
        {"UnlitGeneric { $surfaceprop metal_box }", 3},
        {"UnlitGeneric { }", 2},
        {"Water { $surfaceprop water }", 4},
        {"Refract { $surfaceprop \" ICE \" }", 12},
    };
    for (const auto& c : flags) EXPECT_EQ(src::vmt_material_flags(vmt_of(c.vmt)), c.flags) << c.vmt;

    for (std::string_view s : {"water", "lightmappedgeneric", "worldtwotextureblend", "worldvertextransition",
                               "lightmappedreflective", "lightmapped_4wayblend"})
        EXPECT_TRUE(src::is_lightmapped_shader(s)) << s;
    for (std::string_view s : {"refract", "unlitgeneric", "vertexlitgeneric", "LightmappedGeneric"})
        EXPECT_FALSE(src::is_lightmapped_shader(s)) << s;

    const src::Vmt v = vmt_of("UnlitGeneric { $Flag \" 1e3 \" $zero \"-0.0\" $word true $hex 0x10 }");
    EXPECT_EQ(src::vmt_param(v, "$flag"), " 1e3 ");
    EXPECT_FALSE(src::vmt_param(v, "$Flag"));
    EXPECT_TRUE(src::vmt_flag(v, "$flag"));
    for (std::string_view name : {"$zero", "$word", "$hex", "$absent"}) EXPECT_FALSE(src::vmt_flag(v, name)) << name;
}

TEST(VmtQuery, DrawStateIntoTheLevelMaterial) {
    // Every field distinct from its neighbours: a copy by position would put
    // depth_write into sort, two_sided into blend and so on.
    const src::VmtDrawState s{.depth_write = false, .two_sided = true, .decal_offset = true, .env_map = false,
                              .no_mips = true, .sky = false, .blend = 3, .alpha_test = 2, .sort = 9};
    const zemt::MaterialKind k = src::material_kind_of(s);
    EXPECT_EQ(k.sort, 9);
    EXPECT_EQ(k.blend, zemt::BlendMode::Multiply);
    EXPECT_FALSE(k.depth_write);
    EXPECT_EQ(k.alpha_test, zemt::AlphaTest::Ge128);
    EXPECT_TRUE(k.two_sided);
    EXPECT_TRUE(k.polygon_offset);
    EXPECT_FALSE(k.env_map);
    EXPECT_TRUE(k.no_mips);
    EXPECT_FALSE(k.sky);

    const struct {
        std::uint8_t alpha;
        std::optional<zemt::AlphaTest> want;
    } tests[] = {{255, std::nullopt}, {0, zemt::AlphaTest::Gt0}, {1, zemt::AlphaTest::Lt128}, {2, zemt::AlphaTest::Ge128}};
    for (const auto& t : tests) {
        src::VmtDrawState a = s;
        a.alpha_test = t.alpha;
        a.env_map = true;
        a.sky = true;
        zemt::Material m;
        m.kind = src::material_kind_of(a);
        flatbuffers::FlatBufferBuilder b;
        b.Finish(zemt::codecs::encode_material(b, m));
        auto back = zemt::codecs::decode_material(flatbuffers::GetRoot<zemt::fb::Material>(b.GetBufferPointer()));
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(back->kind, m.kind);
        EXPECT_EQ(back->kind.alpha_test, t.want);
        EXPECT_TRUE(back->kind.env_map && back->kind.sky && back->kind.polygon_offset && back->kind.no_mips);
    }
}

}  // namespace
