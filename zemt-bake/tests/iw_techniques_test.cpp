// Technique sets, state bits and constants to draw kinds: the lit-name and
// state-bit cases as one table, the slot order, tints, falloff and surface
// types.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/iw/techniques.hpp"

namespace iw = zemt::bake::iw;
using zemt::AlphaTest;
using zemt::BlendMode;
using zemt::MaterialKind;

namespace {

MaterialKind tech_kind(std::uint8_t sort, BlendMode blend, bool depth, std::optional<AlphaTest> test, bool two_sided,
                  bool offset) {
    MaterialKind k;
    k.sort = sort, k.blend = blend, k.depth_write = depth, k.alpha_test = test, k.two_sided = two_sided,
    k.polygon_offset = offset;
    return k;
}

std::uint64_t tech_state(std::uint32_t w0, std::uint32_t w1 = 0) { return w0 | (std::uint64_t{w1} << 32); }

// src in bits 0-3, dst in 4-7, the blend operation (1, add) in 8-10.
std::uint32_t tech_blend(std::uint32_t src, std::uint32_t dst) { return src | (dst << 4) | (1u << 8); }

}  // namespace

TEST(IwTechniques, LitNames) {
    struct Case {
        const char* name;
        std::uint8_t family;
        bool lit;
    };
    const Case cases[] = {
        {"wc_unlit_sky", 0, false}, {"wc_l_sm_r0c0", 0, true},   {"l_sm_r0c0", 1, true},
        {"l_sm_r0c0", 0, false},    {"mc_ambient_t0c0", 0, true}, {"mc_treecanopy", 1, true},
        {"mc_treecanopy", 0, false}, {"lit_bumped", 2, true},     {"mtl_lit", 2, true},
        {"unlit", 2, false},        {"wc_sky", 0, true},
    };
    for (const Case& c : cases) EXPECT_EQ(iw::is_lit_technique(c.name, c.family), c.lit) << c.name << int(c.family);
}

TEST(IwTechniques, StateBitsToDrawKinds) {
    struct Case {
        const char* what;
        std::uint64_t state;
        const char* technique;
        std::uint8_t family;
        MaterialKind want;
    };
    const Case cases[] = {
        {"no state", 0, "wc_l_sm", 0, tech_kind(3, BlendMode::Opaque, true, std::nullopt, false, false)},
        {"no state, decal", 0, "wc_l_decal", 0, tech_kind(4, BlendMode::Opaque, true, std::nullopt, false, true)},
        {"one, zero is opaque", tech_state(tech_blend(2, 1)), "x", 0, tech_kind(3, BlendMode::Opaque, true, std::nullopt, false, false)},
        {"src alpha, one", tech_state(tech_blend(5, 2)), "x", 0, tech_kind(9, BlendMode::Additive, false, std::nullopt, false, false)},
        {"src alpha, inv src alpha", tech_state(tech_blend(5, 6)), "x", 0,
         tech_kind(9, BlendMode::Alpha, false, std::nullopt, false, false)},
        {"alpha with depth write", tech_state(tech_blend(5, 6), 1), "x", 0,
         tech_kind(3, BlendMode::Alpha, true, std::nullopt, false, false)},
        {"alpha, depth write, decal", tech_state(tech_blend(5, 6), 1), "decal", 0,
         tech_kind(4, BlendMode::Alpha, true, std::nullopt, false, true)},
        {"inverse dest colour, one", tech_state(tech_blend(10, 2)), "x", 0,
         tech_kind(9, BlendMode::Additive, false, std::nullopt, false, false)},
        {"dest colour, one is alpha", tech_state(tech_blend(8, 2)), "x", 0,
         tech_kind(9, BlendMode::Alpha, false, std::nullopt, false, false)},
        {"test gt0", tech_state(1u << 12), "x", 0, tech_kind(5, BlendMode::Opaque, true, AlphaTest::Gt0, false, false)},
        {"test 2, family 0", tech_state(2u << 12), "x", 0, tech_kind(5, BlendMode::Opaque, true, AlphaTest::Lt128, false, false)},
        {"test 2, family 1", tech_state(2u << 12), "x", 1, tech_kind(5, BlendMode::Opaque, true, AlphaTest::Ge128, false, false)},
        {"test ge128", tech_state(3u << 12), "x", 0, tech_kind(5, BlendMode::Opaque, true, AlphaTest::Ge128, false, false)},
        {"test disabled by bit 11", tech_state((3u << 12) | (1u << 11)), "x", 0,
         tech_kind(3, BlendMode::Opaque, true, std::nullopt, false, false)},
        {"cull none", tech_state(1u << 14), "x", 0, tech_kind(3, BlendMode::Opaque, true, std::nullopt, true, false)},
        {"cull back", tech_state(2u << 14), "x", 0, tech_kind(3, BlendMode::Opaque, true, std::nullopt, false, false)},
        {"polygon offset, opaque", tech_state(0, 1u << 4), "x", 0,
         tech_kind(4, BlendMode::Opaque, true, std::nullopt, false, true)},
        {"polygon offset, alpha", tech_state(tech_blend(5, 6), 2u << 4), "x", 0,
         tech_kind(9, BlendMode::Alpha, false, std::nullopt, false, true)},
        {"polygon offset, alpha, depth", tech_state(tech_blend(5, 6), (2u << 4) | 1), "x", 0,
         tech_kind(4, BlendMode::Alpha, true, std::nullopt, false, true)},
        {"polygon offset, additive", tech_state(tech_blend(2, 2), 3u << 4), "x", 0,
         tech_kind(9, BlendMode::Additive, false, std::nullopt, false, true)},
        {"alpha-tested alpha blend", tech_state(tech_blend(5, 6) | (3u << 12), 1), "x", 0,
         tech_kind(5, BlendMode::Alpha, true, AlphaTest::Ge128, false, false)},
    };
    for (const Case& c : cases) EXPECT_EQ(iw::decode_state_bits(c.state, c.technique, c.family), c.want) << c.what;
}

TEST(IwTechniques, DrawKindsFromNamesAlone) {
    struct Case {
        const char* name;
        MaterialKind want;
    };
    const Case cases[] = {
        {"lit", tech_kind(3, BlendMode::Opaque, true, std::nullopt, false, false)},
        {"lit_add", tech_kind(9, BlendMode::Additive, false, std::nullopt, false, false)},
        {"lit_transparent", tech_kind(9, BlendMode::Alpha, false, std::nullopt, false, false)},
        {"lit_oit", tech_kind(9, BlendMode::Alpha, false, std::nullopt, false, false)},
        {"lit_decal", tech_kind(4, BlendMode::Alpha, true, std::nullopt, false, true)},
        {"lit_transparent_decal", tech_kind(4, BlendMode::Alpha, false, std::nullopt, false, true)},
        {"lit_additive_decal", tech_kind(9, BlendMode::Additive, true, std::nullopt, false, true)},
        {"lit_at", tech_kind(5, BlendMode::Opaque, true, AlphaTest::Ge128, false, false)},
        {"lit_alphatest_2sided", tech_kind(5, BlendMode::Opaque, true, AlphaTest::Ge128, true, false)},
        {"lit_foliage", tech_kind(5, BlendMode::Opaque, true, AlphaTest::Ge128, true, false)},
        {"lit_atx", tech_kind(3, BlendMode::Opaque, true, std::nullopt, false, false)},
    };
    for (const Case& c : cases) EXPECT_EQ(iw::blend_from_technique_name(c.name), c.want) << c.name;
}

TEST(IwTechniques, SlotOrderOfLitAndUnlitMaterials) {
    const std::vector<iw::IwStateBits> states = {{0x10, 1}, {0x20, 2}, {0x30, 3}, {0x40, 4}};
    auto pick = [&](std::vector<std::uint8_t> entry, bool lit, std::size_t records = 4) {
        iw::IwMaterialView m;
        m.state_bits = std::span(states).first(records);
        m.state_bits_entry = entry;
        m.lit_technique = 7;
        return iw::pick_technique(m, lit);
    };
    std::vector<std::uint8_t> entry(34, 255);
    entry[7] = 1, entry[4] = 2, entry[5] = 3, entry[0] = 0;
    EXPECT_EQ(pick(entry, true), tech_state(0x20, 2));
    EXPECT_EQ(pick(entry, false), tech_state(0x30, 3));
    entry[7] = 9;  // past the records: not usable
    EXPECT_EQ(pick(entry, true), tech_state(0x30, 3));
    entry[4] = 255;
    EXPECT_EQ(pick(entry, false), tech_state(0x40, 4));
    entry[5] = 255;
    EXPECT_EQ(pick(entry, false), tech_state(0x10, 1));
    // Every slot 255: the first record; no records: 0.
    EXPECT_EQ(pick(std::vector<std::uint8_t>(34, 255), true), tech_state(0x10, 1));
    EXPECT_EQ(pick(std::vector<std::uint8_t>(34, 255), true, 0), 0u);
    // A short entry list: slots past it are not usable.
    EXPECT_EQ(pick(std::vector<std::uint8_t>{3}, true), tech_state(0x40, 4));
}

TEST(IwTechniques, ConstantsTintsAndFalloff) {
    auto view = [](const std::vector<iw::IwMaterialConstant>& c) {
        iw::IwMaterialView m;
        m.constants = c;
        return m;
    };
    const std::vector<iw::IwMaterialConstant> grey = {{"COLORTINT", {1, 1, 1, 1}}};
    const std::vector<iw::IwMaterialConstant> warm = {{"colorTint", {1, 0.5f, 0.2f, 1}}};
    const std::vector<iw::IwMaterialConstant> clamp = {{"colorTint", {-1, 2, 0.999f, 0}}};
    EXPECT_EQ(iw::color_tint_rgba(view(grey)), 0x7F7F7Fu);
    EXPECT_EQ(iw::color_tint_rgba(view({})), 0x7F7F7Fu);
    EXPECT_EQ(iw::color_tint_rgba(view(warm)), 255u | (127u << 8) | (51u << 16));
    EXPECT_EQ(iw::color_tint_rgba(view(clamp)), 0u | (255u << 8) | (254u << 16));

    const std::vector<iw::IwMaterialConstant> falloff = {
        {"falloffparms", {0, 0, 2.5f, -1}},
        {"falloffBegin", {-1, NAN, 0.25f, 0}},
        {"falloffBegi", {9, 9, 9, 9}},
    };
    auto f = iw::read_falloff_params(view(falloff), "wc_falloff_blend");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->begin, (zemt::Vec3{0, 0, 0.25f}));
    EXPECT_EQ(f->end, (zemt::Vec3{1, 1, 1}));
    EXPECT_EQ(f->scale, 2.5f);
    EXPECT_EQ(f->bias, -1.0f);
    EXPECT_FALSE(iw::read_falloff_params(view(falloff), "wc_distfalloff"));
    EXPECT_FALSE(iw::read_falloff_params(view(falloff), "wc_blend"));
    EXPECT_FALSE(iw::read_falloff_params(view({{"falloffParm", {1, 1, 1, 1}}}), "falloff"));
    EXPECT_FALSE(iw::find_name12_entry(falloff, "falloffBegi"));
}

TEST(IwTechniques, SurfaceTypes) {
    EXPECT_EQ(iw::highest_set_bit(0), std::nullopt);
    EXPECT_EQ(iw::highest_set_bit(1), 0u);
    EXPECT_EQ(iw::highest_set_bit(3), 1u);
    EXPECT_EQ(iw::highest_set_bit(0x80000001u), 31u);
    const auto wood = iw::highest_set_bit((1u << 1) | (1u << 21));
    ASSERT_TRUE(wood);
    EXPECT_EQ(*wood, 21u);
    EXPECT_EQ(iw::surface_type_name(*wood), "wood");
    EXPECT_EQ(iw::surface_class_of_surf_type(*wood), 4u);
    const std::pair<std::uint32_t, std::uint32_t> classes[] = {{1, 4}, {21, 4}, {13, 2}, {28, 2}, {0, 0}, {20, 0}};
    for (const auto& [n, c] : classes) EXPECT_EQ(iw::surface_class_of_surf_type(n), c) << n;
    EXPECT_EQ(iw::surface_type_name(0), "default");
    EXPECT_EQ(iw::surface_type_name(26), "cushion");
    EXPECT_EQ(iw::surface_type_name(28), "painted_metal");
    EXPECT_EQ(iw::surface_type_name(29), "?");
}
