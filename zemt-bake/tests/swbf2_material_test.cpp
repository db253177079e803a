// Materials and textures of a bake: the draw kind of each flag bit, the
// shading factors, names and symbols records, the white texture of an
// untextured material, and the two caches with what they report once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zemt-bake/swbf2/material.hpp"
#include "zemt-bake/tests/swbf2_chunk_writer.hpp"

namespace {

namespace sw = zemt::bake::swbf2;
using namespace swbf2test;
using zemt::AlphaTest;
using zemt::BlendMode;

// A map of three textures: "stone" (A8R8G8B8, 2 x 2), "grass" (DXT1, 4 x 4)
// and "broken" (a format no variant of which is read).
sw::UcfbLevel texture_level() {
    const Buf stone = texture_chunk("Stone", {{21, 2, 2, 1, {{Buf(16, std::byte{0x40})}}}});
    const Buf grass = texture_chunk("grass", {{four("DXT1"), 4, 4, 1, {{Buf(8, std::byte{0x11})}}}});
    const Buf broken = texture_chunk("broken", {{99, 4, 4, 1, {{Buf(64)}}}});
    auto level = sw::index_ucfb_level({ucfb_file({stone, grass, broken})}, "m");
    EXPECT_TRUE(level);
    return std::move(*level);
}

sw::SegmentMaterial record(std::uint32_t flags, float exponent = 50) {
    sw::SegmentMaterial m;
    m.flags = flags;
    m.specular_exponent = exponent;
    return m;
}

using Slots = std::array<std::optional<std::string>, 4>;

TEST(Swbf2Material, FlagBitsGiveTheDrawKind) {
    const sw::UcfbLevel level = texture_level();
    const struct {
        std::uint32_t flags;
        BlendMode blend;
        bool depth, two_sided, env;
        std::optional<AlphaTest> test;
        std::uint8_t sort;
    } cases[] = {
        {0, BlendMode::Opaque, true, false, false, std::nullopt, 3},
        {2, BlendMode::Opaque, true, true, false, AlphaTest::Ge128, 5},
        {4, BlendMode::Alpha, false, false, false, std::nullopt, 6},
        {2 | 4, BlendMode::Alpha, false, true, false, std::nullopt, 6},
        {4 | 64, BlendMode::Additive, false, false, false, std::nullopt, 9},
        {2 | 64, BlendMode::Additive, false, true, false, std::nullopt, 9},
        {256, BlendMode::Opaque, true, false, true, std::nullopt, 3},
    };
    for (const auto& c : cases) {
        sw::Swbf2MaterialSet set(level, std::nullopt);
        zemt::bake::BakeStats report;
        sw::swbf2_material(set, record(c.flags), Slots{"stone"}, report);
        ASSERT_EQ(set.materials.size(), 1u);
        const zemt::MaterialKind& k = set.materials[0].kind;
        EXPECT_EQ(k.blend, c.blend) << c.flags;
        EXPECT_EQ(k.depth_write, c.depth) << c.flags;
        EXPECT_EQ(k.two_sided, c.two_sided) << c.flags;
        EXPECT_EQ(k.env_map, c.env) << c.flags;
        EXPECT_EQ(k.alpha_test, c.test) << c.flags;
        EXPECT_EQ(k.sort, c.sort) << c.flags;
        EXPECT_FALSE(k.polygon_offset || k.no_mips || k.sky) << c.flags;
    }
}

TEST(Swbf2Material, FactorsNamesAndSymbols) {
    const sw::UcfbLevel level = texture_level();
    const struct {
        std::uint32_t flags;
        float exponent;
        float roughness;
    } rough[] = {{128, 0, 1.0f}, {128, 64, 0.5f}, {128, 128, 0.05f}, {128, 500, 0.05f}, {0, 0, 0.75f}};
    for (const auto& c : rough) {
        sw::Swbf2MaterialSet set(level, std::nullopt);
        zemt::bake::BakeStats report;
        sw::swbf2_material(set, record(c.flags, c.exponent), Slots{"stone"}, report);
        EXPECT_EQ(set.materials.at(0).factors.values[4], c.roughness) << c.flags << " " << c.exponent;
    }

    sw::Swbf2MaterialSet set(level, std::nullopt);
    zemt::bake::BakeStats report;
    sw::SegmentMaterial tinted = record(16 | 512);
    tinted.diffuse = {255, 0, 51, 102};
    const sw::Swbf2MaterialRef ref = sw::swbf2_material(set, tinted, Slots{"stone", "bump", std::nullopt, "env"}, report);
    EXPECT_EQ(ref, (sw::Swbf2MaterialRef{0, 1})) << "flag 512 comes back as vertex lighting";
    const zemt::Material& m = set.materials.at(0);
    EXPECT_EQ(m.name, "swbf2/stone");
    EXPECT_EQ((std::array<float, 4>{m.factors.values[0], m.factors.values[1], m.factors.values[2], m.factors.values[3]}),
              (std::array<float, 4>{1.0f, 0.0f, 0.2f, 0.4f}));
    EXPECT_EQ(m.factors.values[11], 1.0f) << "flag 16";
    EXPECT_EQ(set.extra_layers, 2u) << "slots 1 and 3";
    const zemt::symbols::SymbolMaterial& symbol = set.symbol_materials.at(0);
    EXPECT_EQ(symbol.name, "swbf2/stone");
    EXPECT_EQ(symbol.shader, "swbf2 flags 0x210");
    EXPECT_EQ(symbol.albedo, "stone");
    EXPECT_EQ(symbol.script, "");
    EXPECT_EQ(set.material_bytes, std::vector<std::uint8_t>{0});

    const sw::Swbf2MaterialRef terrain = sw::swbf2_default_material(set, "", report);
    EXPECT_EQ(set.materials.at(terrain.material).name, "swbf2/untextured_201");
    EXPECT_EQ(set.symbol_materials.at(terrain.material).shader, "swbf2 flags 0x201");
    EXPECT_EQ(terrain.vertex_lit, 1);
    EXPECT_EQ(set.materials.at(terrain.material).kind, zemt::MaterialKind{}) << "513 draws plain opaque";
}

// The footstep kind of slot 0's name goes on the symbols record: the words
// of WoodenCrate and crate_metal say wood (the wood words are tried first),
// metalcrate, Ironwood and aluminium_sheet metal, the rest concrete. The
// texture need not be in the map, and a terrain layer's name counts the same.
TEST(Swbf2Material, SurfaceKindOfTheColourName) {
    const sw::UcfbLevel level = texture_level();
    const struct {
        const char* name;
        std::uint16_t kind;
    } cases[] = {{"WoodenCrate", 4},     {"crate_metal", 4}, {"metalcrate", 2}, {"Ironwood", 2},
                 {"aluminium_sheet", 2}, {"stone", 0},       {"", 0}};
    for (const auto& c : cases) {
        sw::Swbf2MaterialSet set(level, std::nullopt);
        zemt::bake::BakeStats report;
        const sw::Swbf2MaterialRef segment = sw::swbf2_material(set, record(0), Slots{c.name}, report);
        EXPECT_EQ(set.symbol_materials.at(segment.material).surface_parms, c.kind) << c.name;
        const sw::Swbf2MaterialRef layer = sw::swbf2_default_material(set, c.name, report);
        EXPECT_EQ(set.symbol_materials.at(layer.material).surface_parms, c.kind) << c.name << " as a terrain layer";
    }
}

TEST(Swbf2Material, CachesShareTexturesAndMaterials) {
    const sw::UcfbLevel level = texture_level();
    sw::Swbf2MaterialSet set(level, std::nullopt);
    zemt::bake::BakeStats report;
    const auto a = sw::swbf2_material(set, record(0), Slots{"stone"}, report);
    const auto b = sw::swbf2_material(set, record(0), Slots{"stone"}, report);
    const auto alpha = sw::swbf2_material(set, record(4), Slots{"stone"}, report);
    EXPECT_EQ(a, b);
    EXPECT_NE(alpha.material, a.material);
    EXPECT_EQ(set.materials.at(alpha.material).texture, set.materials.at(a.material).texture);
    EXPECT_EQ(set.textures.size(), 1u);
    EXPECT_EQ(set.textures[0].pixels.width, 2u);

    // Untextured: a white 4 x 4 texture of its own, reused by the same record.
    const auto plain = sw::swbf2_material(set, record(1), Slots{}, report);
    const auto again = sw::swbf2_material(set, record(1), Slots{}, report);
    EXPECT_EQ(plain, again);
    EXPECT_EQ(set.materials.at(plain.material).name, "swbf2/untextured_1");
    ASSERT_EQ(set.textures.size(), 2u);
    EXPECT_EQ(set.textures[1].pixels, (zemt::bake::RgbaImage{4, 4, std::vector<std::uint8_t>(64, 255)}));
    EXPECT_EQ(set.materials.at(plain.material).texture, 1u);

    // A texture no level holds, and one that does not decode: each reported
    // once, each material drawn white.
    for (int round = 0; round < 2; ++round) {
        sw::swbf2_material(set, record(0), Slots{"missing"}, report);
        sw::swbf2_material(set, record(8 + std::uint32_t(round)), Slots{"missing"}, report);
        sw::swbf2_material(set, record(0), Slots{"Broken"}, report);
        sw::swbf2_material(set, record(32 + std::uint32_t(round)), Slots{"broken"}, report);
    }
    EXPECT_EQ(set.missing_textures, std::vector<std::string>{"missing"});
    ASSERT_EQ(report.unresolved.size(), 1u);
    EXPECT_EQ(report.unresolved[0], "texture broken: broken: no readable format");
    EXPECT_EQ(set.textures.size(), 2u + 6u) << "every new material without its texture gets a white one";
    EXPECT_TRUE(sw::swbf2_texture(set, "GRASS", report).found);
    EXPECT_FALSE(sw::swbf2_texture(set, "missing", report).found);
}

}  // namespace
