// The Black Ops collision map: one laid out byte by byte from the record's
// tables (six sides on two planes; a brush with inline sides and an inline
// plane, one naming the fifth side, one naming bytes 6 into the side array,
// whose sides are read in place), then the record's cases on writer-built
// zones (triangle counts, material names, null and shared sides, leaf-brush
// nodes, the runtime lists, clipmap_pvs) and its failures with their
// locations, the bound on sides read in place among them.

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

// ---- laid out byte by byte ----
// The entry (type 11, inline) at 52; the 332-byte header at 60 in block 0;
// block 4 starts at 8. Block 4 offsets as pointers: 12 (plane 0)
// 0x8000000D, 32 (plane 1) 0x80000021, 100 (side 4) 0x80000065, 58 (6 bytes
// into side 0) 0x8000003B.

TEST(Bo1ClipMapLaid, SidesInlineFoundAndReadInPlace) {
    const auto z = buffer_of(lay(838, {
        {44, le32(1)}, {48, FF4},
        {52, le32(11)}, {56, FF4},
        {60, FF4},                            // name
        {68, le32(2)}, {72, FF4},             // 2 planes
        {92, le32(6)}, {96, FF4},             // 6 brush sides
        {208, le16(3)}, {212, FF4},           // 3 brushes
        {392, cstr("c")},                     // block 4 8..10
        // planes at 394, block 4 12..52: (1, 0, 0) 8 and (0, 1, 0) 16
        {394, f32le(1)}, {406, f32le(8)}, {418, f32le(1)}, {426, f32le(16)}, {430, {0xAA, 0xBB, 0xCC, 0xDD}},
        // sides at 434, block 4 52..124
        {434, le32(0x8000000D)}, {438, le32(7)}, {442, le32(0)},
        {446, le32(0x80000021)}, {450, le32(0x00210009)}, {454, le32(0x00008000)},
        {458, le32(0x8000000D)}, {462, le32(0x12)}, {466, le32(0x22)},
        {470, le32(0x80000021)}, {474, le32(0x13)}, {478, le32(0x23)},
        {482, le32(0x8000000D)}, {486, le32(0x14)}, {490, le32(0x24)},
        {494, le32(0x80000021)}, {498, le32(0x15)}, {502, le32(0x25)},
        // brushes at 506, 602 and 698, block 4 128..416 (aligned to 16)
        {506, f32le(-1)}, {510, f32le(-2)}, {514, f32le(-3)}, {518, le32(1)},
        {522, f32le(1)}, {526, f32le(2)}, {530, f32le(3)}, {534, le32(2)}, {538, FF4},
        {542, le32(0xA0)}, {586, le32(0xAB)},
        {614, le32(2)}, {630, le32(1)}, {634, le32(0x80000065)},
        {710, le32(3)}, {726, le32(2)}, {730, le32(0x8000003B)},
        // brush 0's sides at 794, block 4 416..440, and side 0's plane at 818, block 4 440..460
        {794, FF4}, {798, le32(0x31)}, {802, le32(0x32)},
        {806, le32(0x80000021)}, {810, le32(0x33)}, {814, le32(0x34)},
        {826, f32le(1)}, {830, f32le(4)},
    }));
    auto r = load_bo1(z);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* c = entry_record<raw::ClipMap>(*r, 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "c");
    EXPECT_EQ(c->planes.data(), z->data() + 394);
    EXPECT_EQ(c->planes.size(), 40u);
    using S = raw::ClipSide;
    const std::vector<S> sides = {
        {{1, 0, 0}, 8, {7, 0}},
        {{0, 1, 0}, 16, {0x00210009, 0x8000}},
        {{1, 0, 0}, 8, {0x12, 0x22}},
        {{0, 1, 0}, 16, {0x13, 0x23}},
        {{1, 0, 0}, 8, {0x14, 0x24}},
        {{0, 1, 0}, 16, {0x15, 0x25}},
        {{0, 0, 1}, 4, {0x31, 0x32}},                // brush 0: its own plane
        {{0, 1, 0}, 16, {0x33, 0x34}},               // and plane 1
        {{0, 0, 0}, 0, {0x00210000, 0x00098000}},    // brush 2: 12 bytes from 440, plane pointer 0
        {{0, 1, 0}, 16, {0x000D0000, 0x00128000}},   // and from 452, plane pointer 0x80000021
    };
    EXPECT_EQ(c->sides, sides);
    ASSERT_EQ(c->brushes.size(), 3u);
    std::array<std::uint32_t, 12> axial{};
    axial[0] = 0xA0;
    axial[11] = 0xAB;
    EXPECT_EQ(c->brushes[0], (raw::ClipBrush{6, 2, axial, {-1, -2, -3}, {1, 2, 3}, 1}));
    EXPECT_EQ(c->brushes[1], (raw::ClipBrush{4, 1, {}, {}, {}, 2}));
    EXPECT_EQ(c->brushes[2], (raw::ClipBrush{8, 2, {}, {}, {}, 3}));
    EXPECT_EQ(r->stream.cursor, 838u);
    EXPECT_EQ(r->stream.blocks[4].position, 460u);
    EXPECT_EQ(r->stream.blocks[0].position, 0u);
    // name, planes, sides, brushes, brush 0's sides and plane; six side
    // planes, brush 0's second plane and the two brushes' side pointers
    EXPECT_EQ(r->stream.inline_pointers, 6u);
    EXPECT_EQ(r->stream.offset_pointers, 9u);
}

// ---- the record's cases ----

platform::Result<bz::Bo1Zone> load_clip(const ClipMapSpec& c, std::string_view what, std::uint32_t type = 11) {
    return load_written(t5_zone({type}, [&](T5Writer& w) { write_clipmap(w, c); }), what);
}

TEST(Bo1ClipMap, TriangleIndicesAndWalkableBits) {
    struct Case {
        std::int32_t triangles;
        std::size_t indices, walkable;
    };
    const Case cases[] = {{10, 30, 4}, {11, 33, 8}, {0, 0, 0}, {-3, 0, 0}, {32, 96, 12}};
    for (const Case& c : cases) {
        const std::string what = fmt::format("{} triangles", c.triangles);
        auto r = load_clip({.name = "c", .triangles = c.triangles}, what);
        ASSERT_TRUE(r) << what << ": " << r.error().to_string();
        const auto* m = entry_record<raw::ClipMap>(*r, 0);
        EXPECT_EQ(m->tri_indices.size(), 2 * c.indices) << what;
        EXPECT_EQ(m->walkable_bits.size(), c.walkable) << what;
    }
}

TEST(Bo1ClipMap, MaterialNames) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string name;
    };
    const std::vector<std::uint8_t> full(64, 'a');
    const Case cases[] = {
        {"zero-terminated", {'m', 'c', '/', 'x', 0, 'y'}, "mc/x"},
        {"all 64 bytes", full, std::string(64, 'a')},
        {"not UTF-8", {'a', 0xFF, 'b', 0xC3}, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) {
        auto r = load_clip({.name = "c", .materials = {{c.bytes, 3, 4}}}, c.what);
        ASSERT_TRUE(r) << c.what << ": " << r.error().to_string();
        EXPECT_EQ(entry_record<raw::ClipMap>(*r, 0)->materials, (std::vector<raw::ClipMaterial>{{c.name, 3, 4}})) << c.what;
    }
}

TEST(Bo1ClipMap, BrushSidesNoneInlineAndInTheBoxBrush) {
    ClipMapSpec c{.name = "c", .planes = {{0, 0, 1, 5}}};
    c.sides = {{.plane_index = 0, .word4 = 1, .word8 = 2}};
    // No sides pointer: first side 0, the stored count kept.
    c.brushes = {{.side_count = 5},
                 {.sides = {{.inline_plane = std::array<float, 4>{1, 0, 0, 3}, .word4 = 9}, {.plane_index = 0}}}};
    c.box = ClipBrushSpec{.sides = {{.plane_index = 0, .word8 = 7}}, .verts = 2};
    auto r = load_clip(c, "sides");
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* m = entry_record<raw::ClipMap>(*r, 0);
    ASSERT_EQ(m->brushes.size(), 2u);
    EXPECT_EQ(m->brushes[0].first_side, 0u);
    EXPECT_EQ(m->brushes[0].side_count, 5u);
    EXPECT_EQ(m->brushes[1].first_side, 1u);
    // The header's side, brush 1's two, then the box brush's.
    EXPECT_EQ(m->sides, (std::vector<raw::ClipSide>{{{0, 0, 1}, 5, {1, 2}}, {{1, 0, 0}, 3, {9, 0}},
                                                    {{0, 0, 1}, 5, {0, 0}}, {{0, 0, 1}, 5, {0, 7}}}));
}

TEST(Bo1ClipMap, SharedSideArrayTakesNoInlinePlane) {
    // A raw file's contents hold one side whose plane pointer is inline; the
    // collision map's side array names them (block 4 at 18): the plane is
    // zero and nothing more is read.
    const Rec side = Rec(12).u32(0, INL).u32(4, 5).u32(8, 6);
    const T5Writer w = t5_zone({36, 11}, [&](T5Writer& z) {
        write_rawfile(z, "f", std::string(side.b.begin(), side.b.end()));
        Rec r(332);
        r.u32(32, 1).u32(36, z.ptr(z.to(4, 18)));
        write_header(z, r, "c");
    });
    auto r = load_written(w, "shared sides");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(entry_record<raw::ClipMap>(*r, 1)->sides, (std::vector<raw::ClipSide>{{{0, 0, 0}, 0, {5, 6}}}));
}

TEST(Bo1ClipMap, LeafBrushNodesAndPartitions) {
    ClipMapSpec c{.name = "c"};
    c.leaf_nodes = {{.axis = 1, .count = 3, .contents = 7, .brushes = {4, 5, 6}},
                    {.axis = 2, .count = 0, .children = {11, 12}},
                    {.count = -2, .children = {13, 14}}};
    c.partitions = {2, 0};
    auto r = load_clip(c, "nodes");
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* m = entry_record<raw::ClipMap>(*r, 0);
    EXPECT_EQ(m->leaf_brush_nodes, (std::vector<raw::ClipLeafBrushNode>{
                                       {1, 7, {4, 5, 6}, {0, 0}}, {2, 0, {}, {11, 12}}, {0, 0, {}, {13, 14}}}));
    EXPECT_EQ(m->partitions, (std::vector<raw::ClipPartition>{{0, 0, 2}, {0, 0, 0}}));
}

TEST(Bo1ClipMap, EveryArrayAndTheRuntimeLists) {
    ClipMapSpec c{.name = "c", .planes = {{1, 0, 0, 1}, {0, 1, 0, 2}}, .node_planes = {0, 0x8000000D},
                  .leafs = 2, .leaf_brushes = 3, .leaf_surfaces = 2, .verts = 4, .brush_verts = 2, .indices = 3,
                  .triangles = 2, .borders = 3, .aabb_trees = 2, .submodels = 1, .clusters = 3, .cluster_bytes = 5,
                  .runtime = true, .constraints = 2, .ropes = 2};
    c.static_models = {{.origin = {1, 2, 3}, .extra = {1, 2, 3, 4, 5, 6}}};
    c.dyn[0] = {{.pieces = std::vector<AssetPtr>{{}, {}}, .word0 = 1, .word40 = 2, .word68 = 3, .word76 = 4,
                 .position = {7, 8, 9}},
                {}};
    c.dyn_counts_override = {0, 0, 3, 1};
    auto r = load_clip(c, "every array");
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* m = entry_record<raw::ClipMap>(*r, 0);
    EXPECT_EQ(m->static_models, (std::vector<raw::ClipStaticModel>{
                                    {std::nullopt, {1, 2, 3}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 3, 4, 5, 6}}}));
    EXPECT_EQ(m->leafs.size(), 2u * 44);
    EXPECT_EQ(m->verts.size(), 4u * 12);
    EXPECT_EQ(m->borders.size(), 3u * 28);
    EXPECT_EQ(m->aabb_trees.size(), 2u * 32);
    EXPECT_EQ(m->submodels.size(), 72u);
    EXPECT_EQ(m->dyn_ent_defs[0], (std::vector<raw::ClipDynEntDef>{
                                      {std::nullopt, 1, {0, 0, 0, 1}, {7, 8, 9}, 2, 3, 4},
                                      {std::nullopt, 0, {0, 0, 0, 1}, {}, 0, 0, 0}}));
    EXPECT_TRUE(m->dyn_ent_defs[1].empty());
    // Pose, client and server lists (counts 2, 0; servers 3, 1), the four
    // collision lists (2, 0, 3, 1) and two ropes, in runtime block 1.
    EXPECT_EQ(r->stream.blocks[1].position, 64u + 40 + 24 + 0 + 0 + 8 + 64 + 0 + 96 + 32 + 2 * 3188);
}

TEST(Bo1ClipMap, ClipMapPvsKeepsItsTypeAndIsFoundAsAClipMap) {
    auto r = load_clip({.name = "c", .planes = {{1, 0, 0, 1}}}, "pvs", 12);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->entries.at(0).first, 12);
    EXPECT_EQ(iw::find_zone_asset(*r, 11, "c"), std::optional<std::uint32_t>(0));
    ASSERT_TRUE(entry_record<raw::ClipMap>(*r, 0));
    // Its path is a clipmap's.
    const T5Writer bad = t5_zone({12}, [](T5Writer& w) { write_header(w, Rec(332).u32(12, 0x80001001).i32(8, 1), "c"); });
    const std::vector<std::uint8_t> z = bad.finish();
    EXPECT_EQ(load_error(z), fmt::format("offset pointer 0x80001001 (block 4 +0x1000) lands between allocations (last "
                                         "one 0x8+0x2) at 0x{:x} in block 4 (#0 clipmap_pvs > clipmap c)", z.size()));
}

// ---- failures ----

TEST(Bo1ClipMapFailures, EveryMessageWithItsLocation) {
    struct Case {
        const char* what;
        T5Writer zone;
        std::string message;  // "{}" is the zone's length in hexadecimal
    };
    // A brush whose sides pointer names its own last 6 bytes (block 4 at
    // 16 + 90, zone 394 + 90: not in a side array) with `count` sides, read
    // in place.
    auto in_place = [](std::uint32_t count) {
        return t5_zone({11}, [count](T5Writer& w) {
            write_clipmap(w, {.name = "c", .brushes = {{.side_count = count, .sides_pointer = w.to(4, 106)}}});
        });
    };
    const Case cases[] = {
        {"no name", t5_zone({11}, [](T5Writer& w) { write_header(w, Rec(332), std::nullopt); }),
         "clipmap name is missing at 0x{} in block 4 (#0 clipmap)"},
        {"static models elsewhere", t5_zone({11}, [](T5Writer& w) {
             write_header(w, Rec(332).u32(16, 1).u32(20, 0x80000009), "c");
         }), "offset pointer 0x80000009 on a field the game never shares at 0x{} in block 4 (#0 clipmap > clipmap c)"},
        {"sides past the zone", t5_zone({11}, [](T5Writer& w) {
             write_header(w, Rec(332).u32(32, 0xFFFFFFFF).u32(36, INL), "c");
         }), "4294967295 elements of 12 bytes cannot fit the 0 bytes left at 0x{} in block 4 (#0 clipmap > clipmap c > brushsides)"},
        {"sides in place past the zone", in_place(2),
         "12 bytes at 0x1e4 run past the zone at 0x{} in block 4 (#0 clipmap > clipmap c > brushes > brush[0])"},
        {"more sides in place than the zone holds", in_place(0xFFFFFFFF),
         "brush sides read through offset pointers pass {} in a {}-byte zone at 0x{} in block 4 "
         "(#0 clipmap > clipmap c > brushes > brush[0])"},
        {"dynamic entity model alias", t5_zone({11}, [](T5Writer& w) {
             ClipMapSpec c{.name = "c"};
             c.dyn[1] = {{}, {.model = alias_to(0x80000100)}};
             write_clipmap(w, c);
         }), "alias 0x80000101 (block 4 +0x100) names a pointer slot that was never registered, outside every "
             "allocation; nearest registered slots  at 0x{} in block 4 (#0 clipmap > clipmap c > dynent[1][1])"},
        {"constraint string inserted", t5_zone({11}, [](T5Writer& w) {
             write_header(w, Rec(332).i32(312, 1).u32(316, INL), "c", [&] { put_aligned(w, 4, Rec(168).u32(20, INS).b); });
         }), "insert pointer on a string at 0x{} in block 4 (#0 clipmap > clipmap c > constraints)"},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> z = c.zone.finish();
        const std::string hex = fmt::format("{:x}", z.size());
        std::string want = c.message;
        if (std::string_view(c.what) == "more sides in place than the zone holds") {
            want = fmt::format(fmt::runtime(want), z.size() / 12, z.size(), hex);
        } else {
            want = fmt::format(fmt::runtime(want), hex);
        }
        EXPECT_EQ(load_error(z), want) << c.what;
    }
}

}  // namespace
