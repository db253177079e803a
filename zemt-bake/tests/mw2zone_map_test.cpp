// The per-map assets beside the world: the common world's primary lights,
// the game world's glass, the effects world's glass definitions and runtime
// space, and the map entities' text and triggers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/tests/mw2zone_loading.hpp"

namespace {

using namespace mw2zonetest;
using mw2test::Rec;
namespace types = mw2test::types;

TEST(Mw2MapAssets, CommonWorldLights) {
    auto written = mw2test::write_zone({{types::com_map, [](ZoneWriter& w) {
        mw2test::write_com_world(w, "maps/mp/mp_x.d3dbsp",
                                 {{.type = 2, .extra = {7, 8}, .color = {1, 0.5f, 0.25f}, .dir = {0, 0, -1},
                                   .origin = {10, 20, 30}, .radius = 300, .outer = 0.5f, .inner = 0.75f,
                                   .def_name = "light_point"},
                                  {.type = 1}});
    }}, {types::com_map, [](ZoneWriter& w) { mw2test::write_com_world(w, "none", {}); }}}, true);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 2), "");
    const raw::ComWorld* com = entry_record<raw::ComWorld>(*zone, 0);
    ASSERT_TRUE(com);
    ASSERT_EQ(com->lights.size(), 2u);
    const raw::PrimaryLight& l = com->lights[0];
    EXPECT_EQ(l.light_type, 2);
    EXPECT_EQ(l.extra_bytes, (std::array<std::uint8_t, 2>{7, 8}));
    EXPECT_EQ(l.color, (std::array<float, 3>{1, 0.5f, 0.25f}));
    EXPECT_EQ(l.dir, (std::array<float, 3>{0, 0, -1}));
    EXPECT_EQ(l.origin, (std::array<float, 3>{10, 20, 30}));
    EXPECT_EQ(l.radius, 300);
    EXPECT_EQ(l.cos_half_fov_outer, 0.5f);
    EXPECT_EQ(l.cos_half_fov_inner, 0.75f);
    EXPECT_EQ(l.def_name, "light_point");
    EXPECT_FALSE(com->lights[1].def_name);
    const raw::ComWorld* none = entry_record<raw::ComWorld>(*zone, 2);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->lights.empty());
}

TEST(Mw2MapAssets, GameWorldGlass) {
    for (const bool glass : {false, true}) {
        OneAsset one = read_one(types::game_map_mp, [glass](ZoneWriter& w) {
            mw2test::write_game_world_mp(w, "gw", glass, 4, {{"pane", 3}, {"none", 0}});
        });
        ASSERT_TRUE(one.result) << failure(one.result);
        EXPECT_EQ(one.zone->stream.cursor, one.end);
        // Without glass: the 16-byte record and the name.
        if (!glass) {
            EXPECT_EQ(one.end - one.start, 16u + 3u);
        }
        EXPECT_EQ(std::get<iw::NamedAsset>(one.zone->assets.at(**one.result)).name, "gw");
    }
}

TEST(Mw2MapAssets, EffectsWorld) {
    // Entries 0 and 1 (an image and its sentinel) stand for the glass
    // materials; the physics preset of the second definition is null.
    const std::uint64_t first = mw2test::entry_pointer(0), second = mw2test::entry_pointer(1);
    mw2test::FxWorldSpec fx{.name = "fx", .defs = {{.half_thickness = 0.5f, .tex_vecs = {1, 2, 3, 4},
                                                    .material = mw2test::alias(first), .shattered = mw2test::alias(second)},
                                                   {.material = mw2test::alias(second)}},
                            .init_pieces = 3, .init_geo = 2};
    auto written = mw2test::write_zone({{types::image, [](ZoneWriter& w) { mw2test::write_image(w, {.name = "stand_in"}); }},
                                        {types::fx_map, [&](ZoneWriter& w) { mw2test::write_fx_world(w, fx); }}},
                                       true);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 2), "");
    const raw::FxWorld* f = entry_record<raw::FxWorld>(*zone, 2);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->glass_defs.size(), 2u);
    EXPECT_EQ(f->glass_defs[0].material, zone->entries[0].second);
    EXPECT_EQ(f->glass_defs[0].shattered_material, zone->entries[1].second);
    EXPECT_EQ(f->glass_defs[0].half_thickness, 0.5f);
    EXPECT_EQ(f->glass_defs[0].tex_vecs, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(f->glass_defs[1].shattered_material);
    EXPECT_EQ(f->init_piece_count, 3u);
    EXPECT_EQ(f->init_piece_states.size(), 3u * 52);
    EXPECT_EQ(f->init_geo_data.size(), 2u * 4);

    // The physics preset is read before the materials, which follow in
    // their order.
    auto order = mw2test::write_zone({{types::fx_map, [&](ZoneWriter& w) {
        mw2test::write_fx_world(w, {.name = "fx", .defs = {{.physics = mw2test::inline_phys_preset("glass_physics"),
                                                            .material = mw2test::inline_material({.name = "glass"}),
                                                            .shattered = mw2test::inline_material({.name = "glass_shattered"})}}});
    }}}, true);
    auto ordered = load(order.bytes);
    ASSERT_TRUE(ordered) << failure(ordered);
    EXPECT_EQ(sentinels_in_step(*ordered, 1), "");
    std::vector<std::string> names;
    for (const auto& a : ordered->assets) names.emplace_back(mz::asset_name(a));
    EXPECT_EQ(names, (std::vector<std::string>{"glass_physics", "glass", "glass_shattered", "fx", "sentinel/0"}));

    // An empty effects world: the record and its name, empty lists, its count.
    OneAsset empty = read_one(types::fx_map, [](ZoneWriter& w) {
        mw2test::write_fx_world(w, {.name = "fx", .patch = [](Rec& r) { r.u32(28, 9); }});
    });
    ASSERT_TRUE(empty.result) << failure(empty.result);
    EXPECT_EQ(empty.end - empty.start, 176u + 3u);
    const raw::FxWorld* e = record<raw::FxWorld>(*empty.zone, *empty.result);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->glass_defs.empty() && e->init_piece_states.empty() && e->init_geo_data.empty());
    EXPECT_EQ(e->init_piece_count, 9u);
}

TEST(Mw2MapAssets, EffectsWorldRuntimeSpace) {
    const auto only = [](std::size_t keep) {
        return [keep](Rec& r) {
            for (std::size_t o = 64; o <= 128; o += 8) r.u64(o, o == keep ? INL : 0);
        };
    };
    // Offset 112 reserves the limit rounded up to 16 bytes, offset 128 the
    // limit rounded up to 4, in words, both at alignment 16; in 64 bits the
    // largest limit rounds up rather than to 0.
    const std::tuple<std::uint32_t, std::size_t, std::uint64_t> cases[] = {
        {17, 112, 32}, {17, 128, 20 * 4}, {16, 112, 16}, {0xFFFFFFFF, 112, 0x100000000}, {0xFFFFFFFF, 128, 0x400000000},
        {17, 64, 17 * 32}, {17, 80, 17 * 36}, {17, 120, 17 * 12},
    };
    for (const auto& [limit, offset, bytes] : cases) {
        OneAsset one = read_one(types::fx_map, [&, limit = limit, offset = offset](ZoneWriter& w) {
            mw2test::write_fx_world(w, {.name = "fx", .piece_limit = limit, .patch = only(offset)});
        });
        ASSERT_TRUE(one.result) << failure(one.result);
        EXPECT_EQ(one.zone->stream.blocks[2].position, bytes) << limit << " at " << offset;
    }
    // Every area: 17 pieces, 3 piece words over 2 cells, 5 geometry records.
    OneAsset all = read_one(types::fx_map, [](ZoneWriter& w) {
        mw2test::write_fx_world(w, {.name = "fx", .piece_limit = 17, .piece_words = 3, .cell_count = 2, .geo_data_limit = 5,
                                    .runtime = true});
    });
    ASSERT_TRUE(all.result) << failure(all.result);
    // 544 + 544 + 612 + 20 + 12 + 24 = 1756; at 16: 1760 + 32; 1792 + 204; at 16: 2000 + 80.
    EXPECT_EQ(all.zone->stream.blocks[2].position, 2080u);
    EXPECT_EQ(block_positions(all.zone->stream), all.writer_blocks);
}

TEST(Mw2MapEnts, EntityText) {
    struct Case {
        const char* what;
        mw2test::MapEntsSpec spec;
        std::string text;
    };
    const Case cases[] = {
        {"text before its zero", {.name = "e", .text = text0("{\n\"classname\" \"worldspawn\"\n}\n")},
         "{\n\"classname\" \"worldspawn\"\n}\n"},
        {"the part before the first zero", {.name = "e", .text = {'{', '}', 0, 'x', 'x'}}, "{}"},
        {"no zero", {.name = "e", .text = {'{', '}'}}, "{}"},
        {"length -1: no bytes", {.name = "e", .length = -1, .patch = [](Rec& r) { r.u64(8, INL); }}, ""},
        {"a byte 0xFF before the zero", {.name = "e", .text = {'{', 0xFF, '}', 0}}, ""},
    };
    for (const Case& c : cases) {
        auto written = mw2test::write_zone({{types::map_ents, [&](ZoneWriter& w) { mw2test::write_map_ents(w, c.spec); }}}, true);
        auto zone = load(written.bytes);
        ASSERT_TRUE(zone) << c.what << ": " << failure(zone);
        EXPECT_EQ(sentinels_in_step(*zone, 1), "") << c.what;
        const raw::MapEnts* m = entry_record<raw::MapEnts>(*zone, 0);
        ASSERT_TRUE(m) << c.what;
        EXPECT_EQ(m->entity_string, c.text) << c.what;
    }
}

TEST(Mw2MapEnts, TriggersAndStages) {
    std::vector<std::uint8_t> models(16), hulls(32);
    for (std::size_t i = 0; i < models.size(); ++i) models[i] = static_cast<std::uint8_t>(i);
    hulls[0] = 0xAB;
    auto written = mw2test::write_zone({{types::map_ents, [&](ZoneWriter& w) {
        mw2test::write_map_ents(w, {.name = "ents", .text = text0("{}"), .trigger_models = models, .trigger_hulls = hulls,
                                    .trigger_slabs = mw2test::filled(40, 3), .stages = {"stage one", "stage two"}});
    }}}, true);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 1), "");
    const raw::MapEnts* m = entry_record<raw::MapEnts>(*zone, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(std::vector<std::uint8_t>(m->trigger_models.begin(), m->trigger_models.end()), models);
    EXPECT_EQ(m->trigger_hulls.size(), 32u);
    EXPECT_EQ(m->trigger_hulls[0], 0xAB);

    // No stage array lies elsewhere: an offset pointer to the first map
    // entities' stages is refused, the pointer being one the game never shares.
    std::uint64_t stages_key = 0;
    auto shared = mw2test::write_zone(
        {{types::map_ents, [&](ZoneWriter& w) {
              mw2test::write_asset(w, Rec(88).u64(72, INL).u8(80, 1), "first", [&](ZoneWriter& z) {
                  z.align(4);
                  stages_key = z.put(Rec(24).u64(0, INL).b);
                  z.cstring("stage");
              });
          }},
         {types::map_ents, [&](ZoneWriter& w) {
              mw2test::write_map_ents(w, {.name = "second", .patch = [&](Rec& r) { r.u64(72, stages_key + 1).u8(80, 1); }});
          }}},
        true);
    auto again = load(shared.bytes);
    EXPECT_TRUE(failure(again).find("on a field the game never shares") != std::string::npos) << failure(again);
}

}  // namespace
