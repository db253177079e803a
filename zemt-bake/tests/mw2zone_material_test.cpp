// Modern Warfare 2 materials and what draws them: texture tables read in
// place or lying elsewhere, water records and their dimensions, constants,
// the technique set's name, and technique sets with their slots, passes and
// arguments, declarations and shaders.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/tests/mw2zone_loading.hpp"

namespace {

using namespace mw2zonetest;
using mw2test::MaterialSpec;
using mw2test::TechsetSpec;
namespace types = mw2test::types;

TEST(Mw2Materials, KeptMaterial) {
    std::array<std::uint8_t, 48> entry{};
    entry.fill(255);
    entry[9] = 1;
    auto written = mw2test::write_zone(
        {{types::techset, [](ZoneWriter& w) { mw2test::write_techset(w, {.name = "wc_l_sm"}); }},
         {types::material, [&](ZoneWriter& w) {
              mw2test::write_material(w, {.name = "mtl_wall", .game_flags = 1, .sort_key = 2, .state_flags = 3, .camera_region = 4,
                                          .surface_type_bits = 0x00500000, .state_entry = entry,
                                          .techset = mw2test::alias(mw2test::entry_pointer(0)),
                                          .textures = {{.hash = 0xA0AB1041, .start = 'c', .end = 'p', .sampler = 0xE2, .semantic = 2,
                                                        .image = mw2test::inline_image({.name = "wall_col"})},
                                                       {.hash = 7, .semantic = 5}},
                                          .constants = {{"colorTint", {1, 0.5f, 0.25f, 0}}, {"falloffBeginColor", {}},
                                                        {std::string("\xFF" "ab", 3), {}}},
                                          .state_bits = {0x0000000300000001ull, 0xFFFFFFFF00000000ull}});
          }}},
        true);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 2), "");
    const raw::Material* m = entry_record<raw::Material>(*zone, 2);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->techset, zone->entries[0].second);
    EXPECT_EQ(m->techset_name, "wc_l_sm");
    EXPECT_EQ(m->game_flags, 1);
    EXPECT_EQ(m->sort_key, 2);
    EXPECT_EQ(m->state_flags, 3);
    EXPECT_EQ(m->camera_region, 4);
    EXPECT_EQ(m->surface_type_bits, 0x00500000u);
    EXPECT_EQ(m->state_bits_entry, entry);
    EXPECT_EQ(m->lit_technique_slot, 9);
    ASSERT_EQ(m->textures.size(), 2u);
    EXPECT_EQ(name_at(*zone, m->textures[0].image), "wall_col");
    EXPECT_EQ(m->textures[0].name_hash, 0xA0AB1041u);
    EXPECT_EQ(m->textures[0].name_start, 'c');
    EXPECT_EQ(m->textures[0].name_end, 'p');
    EXPECT_EQ(m->textures[0].sampler_state, 0xE2);
    EXPECT_EQ(m->textures[0].semantic, 2);
    EXPECT_FALSE(m->textures[1].image);
    ASSERT_EQ(m->constants.size(), 3u);
    EXPECT_EQ(m->constants[0].name, "colorTint");
    EXPECT_EQ(m->constants[0].value, (std::array<float, 4>{1, 0.5f, 0.25f, 0}));
    EXPECT_EQ(m->constants[1].name, "falloffBegin");  // twelve bytes without a zero
    EXPECT_EQ(m->constants[2].name, "\xEF\xBF\xBD" "ab");
    EXPECT_EQ(m->state_bits, (std::vector<std::uint64_t>{0x0000000300000001ull, 0xFFFFFFFF00000000ull}));

    // Without a technique set there is no name; one of another zone is named
    // as the zone holds it.
    auto bare = read_one(types::material, [](ZoneWriter& w) { mw2test::write_material(w, {.name = "bare"}); });
    ASSERT_TRUE(bare.result) << failure(bare.result);
    EXPECT_FALSE(record<raw::Material>(*bare.zone, *bare.result)->techset_name);
    auto common = read_one(types::material, [](ZoneWriter& w) {
        mw2test::write_material(w, {.name = "m", .techset = mw2test::inline_techset({.name = ",2d"})});
    });
    ASSERT_TRUE(common.result) << failure(common.result);
    EXPECT_EQ(record<raw::Material>(*common.zone, *common.result)->techset_name, "2d");
}

TEST(Mw2Materials, TextureTablesAndWater) {
    // The second material's texture table is the first's: their bytes, no
    // images, none of their pointers followed.
    std::uint64_t table = 0;
    const mw2test::ZoneAsset first{types::material, [&](ZoneWriter& w) {
        mw2test::write_material(w, {.name = "a",
                                    .textures = {{.hash = 1, .semantic = 2, .image = mw2test::inline_image({.name = "a_col"})},
                                                 {.hash = 2, .semantic = 11,
                                                  .water = mw2test::WaterSpec{1, 1, mw2test::inline_image({.name = "a_water"})}}},
                                    .texture_key = &table});
    }};
    auto shared = mw2test::write_zone(
        {first, {types::material, [&](ZoneWriter& w) {
             mw2test::write_material(w, {.name = "b", .textures = {{}, {}}, .texture_pointer = table + 1});
         }}},
        true);
    auto zone = load(shared.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 2), "");
    const raw::Material* b = entry_record<raw::Material>(*zone, 2);
    ASSERT_TRUE(b && b->textures.size() == 2);
    EXPECT_EQ(b->textures[0].name_hash, 1u);
    EXPECT_EQ(b->textures[1].semantic, 11);
    EXPECT_FALSE(b->textures[0].image || b->textures[1].image);
    EXPECT_EQ(name_at(*zone, entry_record<raw::Material>(*zone, 0)->textures[1].image), "a_water");

    // Water records: the record, the name "w", one texture entry, the
    // 96-byte water record, then M x N u64 and u32 values; a dimension
    // below 1 counts as 0.
    struct Case {
        std::int32_t m, n;
        std::uint64_t bytes;
    };
    for (const Case& c : {Case{-3, 5, 0}, Case{2, 3, 6 * 12}, Case{4, 0, 0}, Case{1, 1, 12}}) {
        OneAsset one = read_one(types::material, [&](ZoneWriter& w) {
            mw2test::write_material(w, {.name = "w", .textures = {{.semantic = 11, .water = mw2test::WaterSpec{c.m, c.n, {}}}}});
        });
        ASSERT_TRUE(one.result) << c.m << "x" << c.n << ": " << failure(one.result);
        EXPECT_EQ(one.zone->stream.cursor - one.start, 120u + 2 + 16 + 96 + c.bytes) << c.m << "x" << c.n;
    }

    // A water record that lies elsewhere has no image, and nothing of it is followed.
    std::uint64_t water = 0;
    auto elsewhere = mw2test::write_zone(
        {{types::material, [&](ZoneWriter& w) {
              mw2test::write_material(w, {.name = "a", .textures = {{.semantic = 2, .image = mw2test::inline_image({.name = "i"})}},
                                          .texture_key = &water});
          }},
         {types::material, [&](ZoneWriter& w) {
              mw2test::write_material(w, {.name = "b", .textures = {{.semantic = 11, .water_pointer = water + 1}}});
          }}},
        true);
    // The first material's texture table stands for the water record.
    auto z2 = load(elsewhere.bytes);
    ASSERT_TRUE(z2) << failure(z2);
    EXPECT_EQ(sentinels_in_step(*z2, 2), "");
    EXPECT_FALSE(entry_record<raw::Material>(*z2, 2)->textures.at(0).image);
}

TEST(Mw2Techsets, Slots) {
    struct Case {
        const char* what;
        TechsetSpec set;
        std::uint32_t count;
        std::string error;  // empty: loads
    };
    mw2test::TechniqueSpec technique{.name = "t", .passes = {{}}};
    std::uint64_t key = 0;
    TechsetSpec with_offset{.name = "ts", .slots = {{.slot = 0, .technique = technique, .key = &key}}};
    const std::vector<Case> cases = {
        {"techniques in slots 0 and 47", {.name = "ts", .slots = {{.slot = 0, .technique = technique}, {.slot = 47, .technique = technique}}}, 2, ""},
        {"no technique", {.name = "ts"}, 0, ""},
        {"an insert pointer", {.name = "ts", .slots = {{.slot = 3, .pointer = INS}}}, 0, "insert pointer on a technique at 0x"},
        {"an offset pointer that lands nowhere", {.name = "ts", .slots = {{.slot = 3, .pointer = 0x30001001}}}, 0,
         "offset pointer 0x30001001 (block 3 +0x1000) lands between allocations"},
    };
    for (const Case& c : cases) {
        OneAsset one = read_one(types::techset, [&](ZoneWriter& w) { mw2test::write_techset(w, c.set); });
        if (!c.error.empty()) {
            EXPECT_TRUE(failure(one.result).starts_with(c.error)) << c.what << ": " << failure(one.result);
            continue;
        }
        ASSERT_TRUE(one.result) << c.what << ": " << failure(one.result);
        EXPECT_EQ(one.zone->stream.cursor, one.end) << c.what;
        const auto* set = record<raw::MaterialTechniqueSet>(*one.zone, *one.result);
        ASSERT_TRUE(set) << c.what;
        EXPECT_EQ(set->technique_count, c.count) << c.what;
    }
    // An offset pointer in slot 5 to the technique in slot 0 of an earlier set counts.
    auto written = mw2test::write_zone(
        {{types::techset, [&](ZoneWriter& w) { mw2test::write_techset(w, with_offset); }},
         {types::techset, [&](ZoneWriter& w) {
              mw2test::write_techset(w, {.name = "ts2", .header_byte = 6,
                                         .slots = {{.slot = 5, .pointer = key + 1}, {.slot = 9, .technique = technique}}});
          }}},
        true);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 2), "");
    const auto* set = entry_record<raw::MaterialTechniqueSet>(*zone, 2);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->technique_count, 2u);
    EXPECT_EQ(set->header_byte, 6);
}

TEST(Mw2Techsets, PassesAndArguments) {
    // The technique's 56 bytes with its first pass, further passes of 40
    // bytes, each pass's declaration, shaders and arguments (a literal of
    // 16 bytes for kinds 1 and 7), then the technique's name.
    const auto decl = [](std::string name) {
        return mw2test::Ref{INL, [name](ZoneWriter& w) { mw2test::write_vertex_decl(w, name); }};
    };
    const auto shader = [](std::string name, std::uint16_t words) {
        return mw2test::Ref{INL, [name, words](ZoneWriter& w) { mw2test::write_shader(w, name, words); }};
    };
    struct Case {
        const char* what;
        mw2test::TechniqueSpec technique;
        std::uint64_t bytes;  // after the set's record and name
        std::vector<std::string> assets;
    };
    const Case cases[] = {
        {"pass count 0 still follows the first pass",
         {.name = "t", .passes = {{.decl = decl("d")}}, .pass_count = 0}, 56 + 176 + 2 + 2, {"d", "ts"}},
        {"an argument of kind 2 has no literal, kinds 1 and 7 have one",
         {.name = "t", .passes = {{.args = {2, 1, 0, 7}, .split = {1, 2, 1}}}}, 56 + 4 * 16 + 2 * 16 + 2, {"ts"}},
        {"three passes: two more after the first, each walked in order",
         {.name = "t", .passes = {{.vertex_shader = shader("vs", 3)}, {.pixel_shader = shader("ps", 1)}, {.decl = decl("d2")}},
          .pass_count = 3},
         56 + 80 + (32 + 3 + 12) + (32 + 3 + 4) + (176 + 3) + 2, {"vs", "ps", "d2", "ts"}},
    };
    for (const Case& c : cases) {
        OneAsset one = read_one(types::techset, [&](ZoneWriter& w) {
            mw2test::write_techset(w, {.name = "ts", .slots = {{.slot = 4, .technique = c.technique}}});
        });
        ASSERT_TRUE(one.result) << c.what << ": " << failure(one.result);
        EXPECT_EQ(one.zone->stream.cursor - one.start, 408u + 3 + c.bytes) << c.what;
        std::vector<std::string> names;
        for (const auto& a : one.zone->assets) names.emplace_back(mz::asset_name(a));
        EXPECT_EQ(names, c.assets) << c.what;
    }
}

}  // namespace
