// Black Ops materials and technique sets: what a material keeps of its
// header, technique set, textures (water through its record), constants
// and state bits; which techniques a set keeps (the inline ones, by slot)
// and what their passes keep; and the cases where data comes through offset
// pointers and is not read again.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/tests/bo1_zone_checks.hpp"
#include "zemt-bake/tests/bo1_zone_records.hpp"

namespace {

using namespace bo1test;
namespace raw = bz::raw;

TEST(Bo1Materials, MaterialKeepsItsTablesAndCarriedFields) {
    auto wall = [](std::string name) {
        return MaterialSpec{
            .name = std::move(name), .byte4 = 4, .byte9 = 9, .byte173 = 173, .byte174 = 174, .word24 = 0xCAFEF00D,
            .state_entries = {{0, 3}, {10, 1}, {129, 2}}, .techset_pointer = INL, .techset = {.name = "ts", .byte4 = 5},
            .textures = {{.name_hash = 0x11223344, .info = {1, 2, 3, 2}, .pointer = INL,
                          .image = {.name = "col", .load_pointer = INL, .load = {.data = filled(4, 1)}}},
                         {.name_hash = 0x55, .info = {0, 0, 0, 5}},
                         {.info = {7, 7, 7, 11}, .pointer = INL, .image = {.name = "sea"}, .water_m = 4, .water_n = -2,
                          .water_image = INL}},
            .constants = {{.name = "colorTint", .literal = {1, 0.5f, 0.25f, 2}},
                          {.name = "abcdefghijkl", .literal = {-1, 0, 0, 0}},
                          {.name = "bad\xff", .literal = {}}},
            .state_bits = {{0x10, 0x20}, {0x30, 0x40}}};
    };
    // The first is a name of another zone: walked in full and kept as a
    // placeholder under the name without its first comma.
    const T5Writer w = t5_zone({6, 6}, [&](T5Writer& z) {
        write_material(z, wall(",,wall"));
        write_material(z, wall("wall"));
    });
    auto k = load_written(w);
    ASSERT_TRUE(k) << k.error().to_string();
    ASSERT_EQ(k->pending_references, (std::vector<std::pair<std::uint8_t, std::string>>{{6, ",wall"}}));
    const auto* m = entry_record<raw::Material>(*k, 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "wall");
    EXPECT_EQ(std::tuple(m->byte4, m->byte9, m->byte173, m->byte174), std::tuple(4, 9, 173, 174));
    EXPECT_EQ(m->word24, 0xCAFEF00Du);
    EXPECT_EQ(m->technique_slot, 10u);
    EXPECT_EQ(m->state_bits_entry[0], 3);
    EXPECT_EQ(m->state_bits_entry[10], 1);
    EXPECT_EQ(m->state_bits_entry[129], 2);
    EXPECT_EQ(m->state_bits_entry[4], 0);
    ASSERT_TRUE(m->techset);
    EXPECT_EQ(m->techset_name, "ts");
    const auto* ts = record_at<raw::MaterialTechniqueSet>(*k, *m->techset);
    ASSERT_TRUE(ts);
    EXPECT_EQ(ts->byte4, 5);
    ASSERT_EQ(m->textures.size(), 3u);
    EXPECT_EQ(m->textures[0].name_hash, 0x11223344u);
    EXPECT_EQ(m->textures[0].info, (std::array<std::uint8_t, 4>{1, 2, 3, 2}));
    ASSERT_TRUE(m->textures[0].image);
    EXPECT_EQ(bz::asset_name(k->assets[*m->textures[0].image]), "col");
    EXPECT_FALSE(m->textures[1].image);
    EXPECT_EQ(m->textures[1].name_hash, 0x55u);
    // The water entry's image comes after two arrays of 4 x 0 cells.
    ASSERT_TRUE(m->textures[2].image);
    EXPECT_EQ(bz::asset_name(k->assets[*m->textures[2].image]), "sea");
    EXPECT_EQ(m->textures[2].info[3], 11);
    ASSERT_EQ(m->constants.size(), 3u);
    EXPECT_EQ(m->constants[0], (raw::MaterialConstant{"colorTint", {1, 0.5f, 0.25f, 2}}));
    EXPECT_EQ(m->constants[1].name, "abcdefghijkl");  // no zero among the 12 bytes
    EXPECT_EQ(m->constants[2].name, "bad\xef\xbf\xbd");
    EXPECT_EQ(m->state_bits, (std::vector<std::array<std::uint32_t, 2>>{{0x10, 0x20}, {0x30, 0x40}}));
}

TEST(Bo1Materials, TechniqueSetReference) {
    struct Case {
        const char* what;
        std::uint32_t pointer;
        std::string techset_name;
        std::optional<std::string> expect;
    };
    const Case cases[] = {
        {"none", 0, "", std::nullopt},
        {"inline", INL, "ts", "ts"},
        {"another zone's", INL, ",other_ts", "other_ts"},  // the placeholder's name
    };
    for (const Case& c : cases) {
        const T5Writer w = t5_zone({6}, [&](T5Writer& z) {
            write_material(z, {.name = "m", .techset_pointer = c.pointer, .techset = {.name = c.techset_name}});
        });
        auto r = load_written(w);
        ASSERT_TRUE(r) << c.what << ": " << r.error().to_string();
        const auto* m = entry_record<raw::Material>(*r, 0);
        ASSERT_TRUE(m) << c.what;
        EXPECT_EQ(m->techset_name, c.expect) << c.what;
        EXPECT_EQ(m->techset.has_value(), c.expect.has_value()) << c.what;
    }
}

TEST(Bo1Materials, TablesThroughOffsetPointersAreNotReadAgain) {
    // The offset pointers name block 4's first bytes: the asset list's entries.
    const T5Writer w = t5_zone({6, 6}, [](T5Writer& z) {
        write_material(z, {.name = "shared_table", .textures = {{}, {}}, .textures_pointer = z.to(4, 0)});
        write_material(z, {.name = "shared_water", .textures = {{.info = {0, 0, 0, 11}, .pointer = z.to(4, 0)}}});
    });
    auto r = load_written(w);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* table = entry_record<raw::Material>(*r, 0);
    const auto* water = entry_record<raw::Material>(*r, 1);
    ASSERT_TRUE(table && water);
    // The entries are the asset list's bytes (type 6, an inline pointer), without images.
    ASSERT_EQ(table->textures.size(), 2u);
    EXPECT_EQ(table->textures[0].name_hash, 6u);
    EXPECT_EQ(table->textures[0].info, (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(table->textures[0].image);
    EXPECT_FALSE(table->textures[1].image);
    ASSERT_EQ(water->textures.size(), 1u);
    EXPECT_FALSE(water->textures[0].image);
}

TEST(Bo1Materials, TechniquesInlineAreKeptBySlot) {
    // Slots 2, 9 and 129 inline, 5 an offset to data read before (the asset
    // list), 60 none: the set keeps three techniques with their own slots.
    PassSpec full{.vertex_decl = INL, .vertex_shader = INL, .pixel_shader = INL, .vs = {"vs", {1, 2, 3}}, .ps = {"ps", {}},
                  .args = {{1, INL}, {7, 0}, {3, 0x12345678}}};
    const T5Writer w = t5_zone({7}, [&](T5Writer& z) {
        write_techset(z, {.name = "set", .byte4 = 8, .slot_pointers = {{5, z.to(4, 0)}},
                          .techniques = {{129, {.name = "last"}}, {2, {.name = "lit", .passes = {full, {}}}}, {9, {}}}});
    });
    auto r = load_written(w);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* set = entry_record<raw::MaterialTechniqueSet>(*r, 0);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->name, "set");
    EXPECT_EQ(set->byte4, 8);
    ASSERT_EQ(set->techniques.size(), 3u);
    EXPECT_EQ(set->techniques[0].slot, 2u);
    EXPECT_EQ(set->techniques[1].slot, 9u);
    EXPECT_EQ(set->techniques[2].slot, 129u);
    EXPECT_EQ(set->techniques[0].name, "lit");
    EXPECT_EQ(set->techniques[1].name, "");  // no name pointer
    EXPECT_EQ(set->techniques[2].name, "last");
    EXPECT_TRUE(set->techniques[1].passes.empty());
    const raw::Technique& lit = set->techniques[0];
    ASSERT_EQ(lit.passes.size(), 2u);
    const raw::TechniquePass& p = lit.passes[0];
    ASSERT_TRUE(p.vertex_shader && p.pixel_shader);
    EXPECT_EQ(p.vertex_shader->name, "vs");
    ASSERT_EQ(p.vertex_shader->program.size(), 12u);
    EXPECT_EQ(p.vertex_shader->program[4], 2);
    EXPECT_EQ(p.pixel_shader->name, "ps");
    EXPECT_TRUE(p.pixel_shader->program.empty());
    // The arguments whole: a literal keeps its pointer value.
    EXPECT_EQ(p.args, (std::vector<std::uint64_t>{0xFFFFFFFF'00000001u, 7, 0x12345678'00000003u}));
    EXPECT_FALSE(lit.passes[1].vertex_shader);
    EXPECT_TRUE(lit.passes[1].args.empty());
}

TEST(Bo1Materials, ShaderThroughAnOffsetPointer) {
    // The second set's pass names the first set's vertex shader: a shader
    // met before, none for this pass. Its arguments are never shared: an
    // offset pointer to them fails.
    auto zone = [](std::uint32_t args) {
        return t5_zone({7, 7}, [&](T5Writer& z) {
            write_techset(z, {.name = "first", .techniques = {{0, {.passes = {{.vertex_shader = INL, .vs = {"vs", {9}}}}}}}});
            const std::uint32_t shader = T5Writer::to_key(z.shader_keys.at(0));
            write_techset(z, {.name = "second", .techniques = {{0, {.passes = {{.vertex_shader = shader,
                                                                                 .args_pointer = args,
                                                                                 .arg_counts = {1, 1, 0}}}}}}});
        });
    };
    auto r = load_written(zone(0));
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* second = entry_record<raw::MaterialTechniqueSet>(*r, 1);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->techniques.size(), 1u);
    ASSERT_EQ(second->techniques[0].passes.size(), 1u);
    EXPECT_FALSE(second->techniques[0].passes[0].vertex_shader);
    EXPECT_TRUE(second->techniques[0].passes[0].args.empty());
    const auto* first = entry_record<raw::MaterialTechniqueSet>(*r, 0);
    ASSERT_TRUE(first && first->techniques.at(0).passes.at(0).vertex_shader);
    EXPECT_EQ(first->techniques[0].passes[0].vertex_shader->name, "vs");

    const auto bytes = zone(0x80000001).finish();
    EXPECT_EQ(load_error(bytes), fmt::format("offset pointer 0x80000001 on a field the game never shares at 0x{:x} in "
                                             "block 4 (#1 techset > techset second > technique[0] > pass[0])",
                                             bytes.size()));
}

TEST(Bo1Materials, TechniqueSlotFailures) {
    struct Case {
        std::uint32_t pointer;
        std::string message;  // "{}" the zone length in hexadecimal
    };
    const Case cases[] = {
        {INS, "insert pointer on a technique at 0x{} in block 4 (#0 techset > techset set)"},
        {0x80001001, "offset pointer 0x80001001 (block 4 +0x1000) lands between allocations (last one 0x8+0x4) "
                     "at 0x{} in block 4 (#0 techset > techset set)"},
    };
    for (const Case& c : cases) {
        const auto bytes = t5_zone({7}, [&](T5Writer& z) {
            write_techset(z, {.name = "set", .slot_pointers = {{3, c.pointer}}});
        }).finish();
        EXPECT_EQ(load_error(bytes), fmt::format(fmt::runtime(c.message), fmt::format("{:x}", bytes.size())));
    }
}

}  // namespace
