// Modern Warfare 2 effects, impact tables, physics presets, physics
// collision maps and animations: how many bytes each reads by its counts
// and types, the assets its pointers lead to, and its refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/tests/mw2zone_loading.hpp"

namespace {

using namespace mw2zonetest;
using mw2test::FxElemSpec;
using mw2test::Rec;
namespace types = mw2test::types;

std::vector<std::string> asset_names(const mz::Mw2Zone& zone) {
    std::vector<std::string> names;
    for (const auto& a : zone.assets) names.emplace_back(mz::asset_name(a));
    return names;
}

TEST(Mw2Effects, ElementCountAndVisuals) {
    // The element count is the sum of the three counts, each negative one as
    // 0; each element: its 288 bytes, (n + 1) velocity samples of 96 bytes
    // and visibility samples of 48, its visuals by type, three names.
    OneAsset counted = read_one(types::fx, [](ZoneWriter& w) {
        mw2test::write_fx(w, {.name = "f", .looping = -1, .one_shot = 2, .emission = 1, .counts_given = true,
                              .elems = {{}, {}, {}}});
    });
    ASSERT_TRUE(counted.result) << failure(counted.result);
    EXPECT_EQ(counted.zone->stream.cursor - counted.start, 40u + 2 + 3 * (288 + 96 + 48));

    const mw2test::Ref material{INL, [](ZoneWriter& w) { mw2test::write_material(w, {.name = "m"}); }};
    struct Case {
        const char* what;
        FxElemSpec elem;
        std::uint64_t bytes;  // after the samples
        std::vector<std::string> assets;
    };
    const Case cases[] = {
        {"type 11 with no visuals follows an empty array", {.type = 11}, 0, {"f"}},
        {"type 5 with one visual: the pointer itself is a material", {.type = 5, .visuals = {material}}, 120 + 2, {"m", "f"}},
        {"type 7 with one visual: a model", {.type = 7, .visuals = {mw2test::inline_model({.name = "x"})}}, 408 + 2, {"x", "f"}},
        {"type 9 with one visual: a light definition",
         {.type = 9, .visuals = {{INL, [](ZoneWriter& w) { mw2test::write_light_def(w, "l", {}); }}}}, 32 + 2, {"l", "f"}},
        {"type 10 with three visuals reads three names through the array", {.type = 10, .names = {"a", "b", "c"}}, 24 + 6, {"f"}},
        {"type 12 with one visual: a name", {.type = 12, .names = {"abc"}}, 4, {"f"}},
        {"type 11: pairs of materials", {.type = 11, .decals = {{material, {}}, {{}, material}}}, 32 + 2 * 122, {"m", "f"}},
        {"type 13 with two visuals: the array, nothing behind it", {.type = 13, .visuals = {{}, {}}}, 16, {"f"}},
        {"the three names", {.type = 13, .on_impact = "ab", .on_death = "c", .emitted = "d"}, 3 + 2 + 2, {"f"}},
        {"a spark fountain's extension", {.type = 6, .spark = true}, 52, {"f"}},
        {"a trail's extension, its vertices and indices", {.type = 3, .trail = std::pair<std::int32_t, std::int32_t>{2, 3}},
         48 + 40 + 6, {"f"}},
        {"a trail's negative counts read none", {.type = 3, .trail = std::pair<std::int32_t, std::int32_t>{-2, -1}}, 48, {"f"}},
        {"more samples", {.type = 13, .vel_intervals = 2, .vis_intervals = 3}, 2 * 96 + 3 * 48, {"f"}},
    };
    for (const Case& c : cases) {
        OneAsset one = read_one(types::fx, [&](ZoneWriter& w) { mw2test::write_fx(w, {.name = "f", .elems = {c.elem}}); });
        ASSERT_TRUE(one.result) << c.what << ": " << failure(one.result);
        EXPECT_EQ(one.zone->stream.cursor - one.start, 40u + 2 + 288 + 96 + 48 + c.bytes) << c.what;
        EXPECT_EQ(asset_names(*one.zone), c.assets) << c.what;
    }
}

TEST(Mw2Effects, ImpactTables) {
    // 15 rows of 35 effect pointers: 4200 bytes after the 16-byte record
    // and the name "t"; the effects follow in table order.
    OneAsset table = read_one(types::impactfx, [](ZoneWriter& w) {
        mw2test::write_impact_table(w, "t", true, {{0, mw2test::inline_fx({.name = "a"})}, {524, mw2test::inline_fx({.name = "b"})}});
    });
    ASSERT_TRUE(table.result) << failure(table.result);
    EXPECT_EQ(table.zone->stream.cursor - table.start, 16u + 2 + 4200 + 2 * (40 + 2));
    EXPECT_EQ(asset_names(*table.zone), (std::vector<std::string>{"a", "b", "t"}));
    OneAsset none = read_one(types::impactfx, [](ZoneWriter& w) { mw2test::write_impact_table(w, "t", false); });
    ASSERT_TRUE(none.result) << failure(none.result);
    EXPECT_EQ(none.zone->stream.cursor - none.start, 16u + 2);
}

TEST(Mw2Physics, PresetsAndCollisionMaps) {
    OneAsset preset = read_one(types::physpreset, [](ZoneWriter& w) { mw2test::write_phys_preset(w, "p", "snd"); });
    ASSERT_TRUE(preset.result) << failure(preset.result);
    EXPECT_EQ(preset.zone->stream.cursor - preset.start, 56u + 2 + 4);

    // A geometry: 72 bytes; its brush: 88 bytes, its sides (16 bytes each)
    // with their planes (20 each, inline), the adjacency bytes, its planes.
    OneAsset collmap = read_one(types::phys_collmap, [](ZoneWriter& w) {
        mw2test::write_phys_collmap(w, "pc", {mw2test::PhysBrushSpec{.sides = {std::nullopt, std::nullopt, std::nullopt}, .edges = 5},
                                              std::nullopt});
    });
    ASSERT_TRUE(collmap.result) << failure(collmap.result);
    EXPECT_EQ(collmap.zone->stream.cursor - collmap.start, 88u + 3 + 2 * 72 + 88 + 3 * 16 + 3 * 20 + 5 + 3 * 20);

    // The side planes and the planes may lie elsewhere: here the first
    // brush's planes.
    std::uint64_t planes = 0;
    auto written = mw2test::write_zone(
        {{types::phys_collmap, [&](ZoneWriter& w) {
              mw2test::write_phys_collmap(w, "a", {mw2test::PhysBrushSpec{.sides = {std::nullopt, std::nullopt}, .planes_key = &planes}});
          }},
         {types::phys_collmap, [&](ZoneWriter& w) {
              mw2test::write_phys_collmap(w, "b", {mw2test::PhysBrushSpec{.sides = {planes + 1, planes + 21}, .planes_pointer = planes + 1}});
          }}},
        true);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 2), "");
}

TEST(Mw2Animations, IndexWidthAndDeltaParts) {
    // The 136-byte record, the name "a", then the arrays; indices are 1 byte
    // below 256 frames and 2 from 256.
    struct Case {
        const char* what;
        mw2test::XAnimSpec anim;
        std::uint64_t bytes;  // after the record and the name
    };
    const Case cases[] = {
        {"255 frames: 1-byte indices", {.name = "a", .frames = 255, .indices = 10}, 10},
        {"256 frames: 2-byte indices", {.name = "a", .frames = 256, .indices = 10}, 20},
        {"the counted arrays", {.name = "a", .bones = 2, .notifies = 3, .data_bytes = 1, .data_shorts = 2, .data_ints = 3,
                                .random_bytes = 4, .random_ints = 5, .random_shorts = 6},
         4 + 24 + 1 + 4 + 12 + 12 + 4 + 20},
        {"a translation part of size 0: 8 + 12 bytes",
         {.name = "a", .delta = true, .translation = mw2test::DeltaPieceSpec{}}, 24 + 8 + 12},
        {"a translation part of size 2, small, 1-byte indices: 8 + 32 + 3, then 3 frames of 3",
         {.name = "a", .frames = 10, .delta = true, .translation = mw2test::DeltaPieceSpec{.size = 2, .small = true}},
         24 + 8 + 32 + 3 + 9},
        {"a translation part of size 1, 2-byte indices: 2 frames of 6",
         {.name = "a", .frames = 300, .delta = true, .translation = mw2test::DeltaPieceSpec{.size = 1}}, 24 + 8 + 32 + 4 + 12},
        {"rotation parts of size 0: 8 + 4 and 8 + 8 bytes",
         {.name = "a", .delta = true, .rotation2 = mw2test::DeltaPieceSpec{}, .rotation4 = mw2test::DeltaPieceSpec{}},
         24 + 12 + 16},
        {"rotation parts of size 3: 8 + 8 bytes, 4 indices, 4 frames",
         {.name = "a", .frames = 4, .delta = true, .rotation2 = mw2test::DeltaPieceSpec{.size = 3},
          .rotation4 = mw2test::DeltaPieceSpec{.size = 3}},
         24 + (16 + 4 + 16) + (16 + 4 + 32)},
        {"an insert marker reads the piece inline",
         {.name = "a", .delta = true, .translation = mw2test::DeltaPieceSpec{.pointer = INS}}, 24 + 8 + 12},
    };
    for (const Case& c : cases) {
        OneAsset one = read_one(types::xanim, [&](ZoneWriter& w) { mw2test::write_xanim(w, c.anim); });
        ASSERT_TRUE(one.result) << c.what << ": " << failure(one.result);
        EXPECT_EQ(one.zone->stream.cursor - one.start, 136u + 2 + c.bytes) << c.what;
        EXPECT_EQ(block_positions(one.zone->stream), one.writer_blocks) << c.what;
    }
    // A delta part piece never lies elsewhere.
    OneAsset offset = read_one(types::xanim, [](ZoneWriter& w) {
        mw2test::write_xanim(w, {.name = "a", .delta = true, .rotation2 = mw2test::DeltaPieceSpec{.pointer = 0x30000001}});
    });
    EXPECT_EQ(failure(offset.result), fmt::format("offset pointer 0x30000001 on a field the game never shares at 0x{:x} in "
                                                  "block 3 (xanim a)",
                                                  offset.start + 136 + 2 + 24));
}

}  // namespace
