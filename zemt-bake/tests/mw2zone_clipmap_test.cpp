// The Modern Warfare 2 collision map: one 512-byte record laid out byte by
// byte with the data it points to, the walkable edge bits per triangle
// count, counts that cannot fit, companion arrays that are missing, offset
// pointers where they are shared and where not, and what the record keeps.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/tests/mw2zone_loading.hpp"

namespace {

using namespace mw2zonetest;
using mw2test::ClipMapSpec;
using mw2test::Rec;
namespace types = mw2test::types;

const raw::ClipMap* clip_map_of(const mz::Mw2Zone& zone) {
    for (const auto& [type, index] : zone.entries)
        if (type == types::col_map_mp || type == types::col_map_sp) return record<raw::ClipMap>(zone, index);
    return nullptr;
}

// The collision map as asset 0, a sentinel raw file after it.
mw2test::WrittenZone clip_zone(const ClipMapSpec& spec, std::vector<mw2test::ZoneAsset> before = {}) {
    before.push_back({types::col_map_mp, [spec](ZoneWriter& w) { mw2test::write_clip_map(w, spec); }});
    return mw2test::write_zone(before, true);
}

TEST(Mw2ClipMap, RecordLaidByteByByte) {
    // Header 40 bytes, asset list header 32 (one entry, inline), the entry
    // at 72 (type 15, pointer at 80; block 3 offsets 0 to 16), the 512-byte
    // record at 88. What it points to follows in block 3 (its offsets in
    // brackets): the name "mp_cm" at 600 [16]; two planes at 606 [24]; two
    // brush sides at 646 [64], the first naming plane 1 by an offset
    // pointer, the second with its plane inline at 678 [96]; two leaf brush
    // nodes at 698 [116], the second's two brushes at 746 [164]; 33
    // triangle indices at 750 [168]; 8 walkable bytes at 816 [234]; three
    // brushes at 824 [256] and their bounds at 968 [512]; no contents.
    const std::uint64_t plane_1 = ((std::uint64_t{3} << 28) | (24 + 20)) + 1;
    const Laid header = {
        {88 + 0, FF8},                                    // name
        {88 + 12, le<std::int32_t>(2)}, {88 + 16, FF8},   // planes
        {88 + 56, le<std::uint32_t>(2)}, {88 + 64, FF8},  // brush sides
        {88 + 120, le<std::uint32_t>(2)}, {88 + 128, FF8},  // leaf brush nodes
        {88 + 184, le<std::int32_t>(11)}, {88 + 192, FF8}, {88 + 200, FF8},  // triangles and walkable bits
        {88 + 272, le<std::uint16_t>(3)}, {88 + 280, FF8}, {88 + 288, FF8},  // brushes and bounds
    };
    Laid runs = {{56, le<std::int32_t>(1)}, {64, FF8}, {72, le<std::uint32_t>(15)}, {80, FF8}};
    runs.insert(runs.end(), header.begin(), header.end());
    const Laid data = {
        {600, text0("mp_cm")},
        {606, floats_le({1, 0, 0, 16})}, {626, floats_le({0, 1, 0, 32})},           // planes (20 bytes each)
        {646, le(plane_1)}, {654, le<std::uint16_t>(4)},                            // side 0
        {662, FF8}, {670, le<std::uint16_t>(5)},                                    // side 1
        {678, floats_le({0, 0, 1, 48})},                                            // side 1's plane
        {698, {9, 0, 0, 0, 0x11, 0, 0, 0}}, {714, u16s_le({5, 7})},                 // node 0: interior
        {724, le<std::int16_t>(2)}, {730, FF8}, {738, u16s_le({0xAAAA, 0xBBBB})},   // node 1: two brushes
        {746, u16s_le({3, 1})},
        {750, u16s_le({0, 1, 2})}, {816, {0xFF, 0, 0, 0, 0x01, 0, 0, 0}},
        {824, u16s_le({3})}, {824 + 24, u16s_le({1, 2, 3, 4, 5, 6})},               // brush 0 and its axial materials
        {872, u16s_le({0})}, {920, u16s_le({5})},                                   // brushes 1 and 2
        {968, floats_le({10, 20, 30, 1, 2, 3})},                                    // brush 0's bounds
    };
    runs.insert(runs.end(), data.begin(), data.end());
    auto zone = load(lay(1040, runs));
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(zone->stream.cursor, 1040u);
    EXPECT_EQ(block_positions(zone->stream), (std::array<std::uint64_t, 8>{0, 0, 0, 584, 0, 0, 0, 0}));
    const raw::ClipMap* c = clip_map_of(*zone);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "mp_cm");
    EXPECT_EQ(c->planes.size(), 40u);
    ASSERT_EQ(c->brush_sides.size(), 2u);
    EXPECT_EQ(c->brush_sides[0].normal, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(c->brush_sides[0].dist, 32);
    EXPECT_EQ(c->brush_sides[0].material, 4);
    EXPECT_EQ(c->brush_sides[1].normal, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(c->brush_sides[1].dist, 48);
    EXPECT_EQ(c->brush_sides[1].material, 5);
    ASSERT_EQ(c->leaf_brush_nodes.size(), 2u);
    EXPECT_TRUE(c->leaf_brush_nodes[0].brushes.empty());
    EXPECT_EQ(c->leaf_brush_nodes[0].children, (std::array<std::uint16_t, 2>{5, 7}));
    EXPECT_EQ(c->leaf_brush_nodes[0].lead_byte, 9);
    EXPECT_EQ(c->leaf_brush_nodes[0].flags, 0x11u);
    EXPECT_EQ(c->leaf_brush_nodes[1].brushes, (std::vector<std::uint16_t>{3, 1}));
    EXPECT_EQ(c->leaf_brush_nodes[1].children, (std::array<std::uint16_t, 2>{0, 0}));
    EXPECT_EQ(c->tri_indices.size(), 66u);
    EXPECT_EQ(text_of(c->tri_edge_is_walkable), std::string("\xFF\0\0\0\x01\0\0\0", 8));
    ASSERT_EQ(c->brushes.size(), 3u);
    EXPECT_EQ(c->brushes[0].first_side, 0u);
    EXPECT_EQ(c->brushes[1].first_side, 3u);
    EXPECT_EQ(c->brushes[2].first_side, 3u);
    EXPECT_EQ(c->brushes[2].side_count, 5u);
    EXPECT_EQ(c->brushes[0].axial_materials, (std::array<std::int16_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(c->brushes[0].mins, (std::array<float, 3>{9, 18, 27}));
    EXPECT_EQ(c->brushes[0].maxs, (std::array<float, 3>{11, 22, 33}));
    EXPECT_EQ(c->brushes[1].mins, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(c->brushes[0].contents, 0u);  // no contents array
    EXPECT_TRUE(c->static_models.empty() && c->materials.empty() && c->cmodels.empty() && c->verts.empty());
    EXPECT_FALSE(c->map_ents);
}

TEST(Mw2ClipMap, WalkableBitsPerTriangleCount) {
    // One bit per edge (three per triangle), in whole 32-bit words: 30 and
    // 33 edges fall either side of the first word's end.
    const std::pair<std::uint16_t, std::uint64_t> cases[] = {{0, 0}, {1, 4}, {10, 4}, {11, 8}, {21, 8}, {22, 12}};
    for (const auto& [triangles, walkable] : cases) {
        std::vector<std::uint16_t> indices(3 * std::size_t{triangles}, 0);
        auto zone = load(clip_zone({.tri_indices = indices}).bytes);
        ASSERT_TRUE(zone) << triangles << ": " << failure(zone);
        EXPECT_EQ(sentinels_in_step(*zone, 1), "") << triangles;
        EXPECT_EQ(clip_map_of(*zone)->tri_indices.size(), 6u * triangles);
        EXPECT_EQ(clip_map_of(*zone)->tri_edge_is_walkable.size(), walkable) << triangles;
    }
}

TEST(Mw2ClipMap, CountsAndPointers) {
    // An earlier collision map's planes, which a shared pointer may name.
    std::vector<mw2test::ZoneAsset> earlier = {
        {types::col_map_sp, [](ZoneWriter& w) {
             mw2test::write_clip_map(w, {.name = "sp", .planes = {{{1, 0, 0}, 1}, {{0, 1, 0}, 2}}});
         }}};
    // The earlier map's planes lie at block 3 offset 68: after the four
    // entries of the asset list (64 bytes) and the name "sp", aligned.
    const std::uint64_t earlier_planes = ((std::uint64_t{3} << 28) | 68) + 1;
    struct Case {
        const char* what;
        ClipMapSpec spec;
        std::string error;  // empty: loads
    };
    const Case cases[] = {
        {"a plane count of -1 reads no planes", {.patch = [](Rec& r) { r.i32(12, -1).u64(16, INL); }}, ""},
        {"an all-ones static model count does not fit",
         {.patch = [](Rec& r) { r.u32(24, 0xFFFFFFFF).u64(32, INL); }},
         "4294967295 elements of 80 bytes cannot fit the"},
        {"an offset pointer on the static models is refused",
         {.patch = [=](Rec& r) { r.u32(24, 1).u64(32, earlier_planes); }},
         "offset pointer 0x30000045 on a field the game never shares"},
        {"an offset pointer on the planes resolves into the earlier planes",
         {.patch = [=](Rec& r) { r.i32(12, 2).u64(16, earlier_planes); }}, ""},
        {"null pointers give empty arrays and the later ones are still read",
         {.verts = {{1, 2, 3}}, .brushes = {{.sides = 2}}, .patch = [](Rec& r) { r.u32(24, 5).u32(40, 5).u32(56, 5); }}, ""},
    };
    for (const Case& c : cases) {
        auto zone = load(clip_zone(c.spec, earlier).bytes);
        if (!c.error.empty()) {
            const std::string f = failure(zone);
            EXPECT_TRUE(f.starts_with(c.error)) << c.what << ": " << f;
            continue;
        }
        ASSERT_TRUE(zone) << c.what << ": " << failure(zone);
        EXPECT_EQ(sentinels_in_step(*zone, 2), "") << c.what;
    }
    // The shared planes are the earlier map's bytes; the static model fault names the path.
    auto shared = load(clip_zone({.patch = [=](Rec& r) { r.i32(12, 2).u64(16, earlier_planes); }}, earlier).bytes);
    ASSERT_TRUE(shared);
    const auto* sp = entry_record<raw::ClipMap>(*shared, 0);
    const auto* mp = entry_record<raw::ClipMap>(*shared, 2);
    ASSERT_TRUE(sp && mp);
    EXPECT_EQ(mp->planes.data(), sp->planes.data());
    EXPECT_EQ(mp->planes.size(), 40u);
    const std::string f = failure(load(clip_zone({.patch = [](Rec& r) { r.u32(24, 0xFFFFFFFF).u64(32, INL); }}).bytes));
    EXPECT_TRUE(f.ends_with("in block 3 (#0 col_map_mp > clipmap maps/mp/mp_x.d3dbsp > staticModels)")) << f;
}

TEST(Mw2ClipMap, KeptRecords) {
    // An image entry stands for the models; the map entities come first.
    const std::uint64_t stand_in = mw2test::entry_pointer(0);
    ClipMapSpec spec{
        .static_models = {{.model = mw2test::alias(stand_in), .origin = {1, 2, 3}, .axis = {1, 2, 3, 4, 5, 6, 7, 8, 9},
                           .centre = {10, 10, 10}, .half = {1, 2, 3}},
                          {}},
        .materials = {{"metal", 7, 8}, {std::nullopt, 1, 2}},
        .leaf_brushes = {4, 5, 6},
        .leaf_brush_nodes = {{.brush_count = 2, .leaf_brush_index = 1}},
        .partitions = {{.borders = 2}},
        .cmodels = {{.centre = {0, 0, 8}, .half = {4, 4, 4}, .extent = 6, .index_pair = 0x00020001, .root = -1}},
        .brushes = {{.sides = 1, .centre = {1, 1, 1}, .half = {1, 1, 1}, .contents = 0x11}, {.sides = 2, .contents = 2}},
        .brush_bounds = false,
        .map_ents = mw2test::alias(mw2test::entry_pointer(2)),
        .dyn_ents = {std::vector<mw2test::DynEntSpec>{{.quat = {0, 0, 1, 0}, .origin = {5, 6, 7},
                                                        .model = mw2test::alias(stand_in),
                                                        .fx = mw2test::inline_fx({.name = "fx_dyn"}),
                                                        .physics = mw2test::inline_phys_preset("phys"),
                                                        .strength = 250, .flags = -3}},
                     std::vector<mw2test::DynEntSpec>{{}, {}}},
    };
    auto written = clip_zone(spec, {{types::image, [](ZoneWriter& w) { mw2test::write_image(w, {.name = "stand_in"}); }},
                                    {types::map_ents, [](ZoneWriter& w) {
                                         mw2test::write_map_ents(w, {.name = "ents", .text = text0("{}")});
                                     }}});
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 3), "");
    // The six runtime areas: 32, 12 and 20 bytes per entity of each list.
    EXPECT_EQ(zone->stream.blocks[2].position, 3u * (32 + 12 + 20));
    const raw::ClipMap* c = clip_map_of(*zone);
    ASSERT_TRUE(c);
    const auto image = zone->entries[0].second;
    ASSERT_EQ(c->static_models.size(), 2u);
    EXPECT_EQ(c->static_models[0].model, image);
    EXPECT_EQ(c->static_models[0].origin, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(c->static_models[0].inv_axis, (std::array<float, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(c->static_models[0].mins, (std::array<float, 3>{9, 8, 7}));
    EXPECT_EQ(c->static_models[0].maxs, (std::array<float, 3>{11, 12, 13}));
    EXPECT_FALSE(c->static_models[1].model);
    ASSERT_EQ(c->materials.size(), 2u);
    EXPECT_EQ(c->materials[0].name, "metal");
    EXPECT_EQ(c->materials[0].surface_flags, 7u);
    EXPECT_EQ(c->materials[0].contents, 8u);
    EXPECT_EQ(c->materials[1].name, "");
    EXPECT_EQ(c->leaf_brush_nodes.at(0).brushes, (std::vector<std::uint16_t>{5, 6}));  // shared with the leaf brushes
    EXPECT_EQ(c->partitions.size(), 16u);
    ASSERT_EQ(c->cmodels.size(), 1u);
    EXPECT_EQ(c->cmodels[0].mins, (std::array<float, 3>{-4, -4, 4}));
    EXPECT_EQ(c->cmodels[0].extent, 6);
    EXPECT_EQ(c->cmodels[0].index_pair, 0x00020001u);
    EXPECT_EQ(c->cmodels[0].root_node, -1);
    ASSERT_EQ(c->brushes.size(), 2u);
    EXPECT_EQ(c->brushes[0].mins, (std::array<float, 3>{0, 0, 0}));  // no bounds array
    EXPECT_EQ(c->brushes[0].contents, 0x11u);
    EXPECT_EQ(c->brushes[1].first_side, 1u);
    EXPECT_EQ(c->map_ents, zone->entries[2].second);
    ASSERT_EQ(c->dyn_ents[0].size(), 1u);
    EXPECT_EQ(c->dyn_ents[0][0].model, image);
    EXPECT_EQ(c->dyn_ents[0][0].quat, (std::array<float, 4>{0, 0, 1, 0}));
    EXPECT_EQ(c->dyn_ents[0][0].origin, (std::array<float, 3>{5, 6, 7}));
    EXPECT_EQ(c->dyn_ents[0][0].strength, 250);
    EXPECT_EQ(c->dyn_ents[0][0].flags, -3);
    EXPECT_EQ(c->dyn_ents[1].size(), 2u);
    // The effect and the physics preset were read in place and listed, not kept.
    EXPECT_TRUE(iw::find_zone_asset(*zone, types::fx, "fx_dyn"));
    EXPECT_TRUE(iw::find_zone_asset(*zone, types::physpreset, "phys"));
    // The single-player type is listed under the multiplayer one.
    auto sp = load(mw2test::write_zone({{types::col_map_sp, [](ZoneWriter& w) { mw2test::write_clip_map(w, {.name = "c"}); }}}).bytes);
    ASSERT_TRUE(sp);
    EXPECT_EQ(iw::find_zone_asset(*sp, types::col_map_mp, "c"), sp->entries.at(0).second);
}

}  // namespace
