// The Black Ops records walked or kept outside the materials, menus and
// weapons, as tables of cases on writer-built zones: what each keeps, how
// much of the stream it takes, which references it registers, and the counts
// formed from several fields, which are taken in 64 bits.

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

TEST(Bo1Records, RawFileTakesOneByteMoreThanItKeeps) {
    struct Case {
        const char* what;
        std::optional<std::int32_t> length;
        std::string contents;
        bool present;
        std::uint64_t taken;  // bytes of block 4 after the name
    };
    const Case cases[] = {
        {"length 3", std::nullopt, "abc", true, 4},
        {"length 0", 0, "", true, 1},
        {"negative length", -5, "", true, 1},
        {"no buffer", 3, "", false, 0},
    };
    for (const Case& c : cases) {
        const T5Writer w = t5_zone({36}, [&](T5Writer& z) { write_rawfile(z, "f", c.contents, c.length, c.present); });
        auto r = load_written(w, c.what);
        ASSERT_TRUE(r) << c.what << ": " << r.error().to_string();
        const auto* f = entry_record<raw::RawFile>(*r, 0);
        ASSERT_TRUE(f) << c.what;
        EXPECT_EQ(std::string(f->contents.begin(), f->contents.end()), c.contents) << c.what;
        EXPECT_EQ(r->stream.blocks[4].position, 8 + 2 + c.taken) << c.what;
    }
}

TEST(Bo1Records, MapEntsTextBeforeItsFirstZero) {
    struct Case {
        const char* what;
        std::optional<std::string> bytes;
        std::optional<std::int32_t> count;
        std::string text;
    };
    const Case cases[] = {
        {"count 0", std::string(), 0, ""},
        {"negative count", std::string(), -3, ""},
        {"a zero inside", std::string("ab\0cd", 5), std::nullopt, "ab"},
        {"no text", std::nullopt, std::nullopt, ""},
        {"utf-8", std::string("{\"name\" \"caf\xc3\xa9\"}"), std::nullopt, "{\"name\" \"caf\xc3\xa9\"}"},
    };
    for (const Case& c : cases) {
        const T5Writer w = t5_zone({16}, [&](T5Writer& z) { write_mapents(z, ",m", c.bytes, c.count); });
        auto r = load_written(w, c.what);
        ASSERT_TRUE(r) << c.what << ": " << r.error().to_string();
        // A name of another zone: walked in full, then kept as a reference.
        EXPECT_EQ(r->pending_references, (std::vector<std::pair<std::uint8_t, std::string>>{{16, "m"}})) << c.what;
        ASSERT_TRUE(std::holds_alternative<iw::ReferencePlaceholder>(r->assets.at(0))) << c.what;
    }
    for (const Case& c : cases) {
        const T5Writer w = t5_zone({16}, [&](T5Writer& z) { write_mapents(z, "m", c.bytes, c.count); });
        auto r = load_written(w, c.what);
        ASSERT_TRUE(r) << c.what << ": " << r.error().to_string();
        const auto* m = entry_record<raw::MapEnts>(*r, 0);
        ASSERT_TRUE(m) << c.what;
        EXPECT_EQ(m->entity_text, c.text) << c.what;
    }
}

TEST(Bo1Records, ImpactTableFollowsItsSevenHundredThirtyFiveReferences) {
    // Reference 1 of the table is an effect read inline; the table's fields
    // are registered, so a later entry naming the field of reference 1 is
    // that effect.
    auto zone = [](std::uint32_t second) {
        return t5_zone_entries({{29, INL}, {28, second}}, [](T5Writer& w) {
            write_impactfx(w, "impacts", {0, INL}, [&] { write_fx(w, "fx/one", 0, 0, 0, {}); });
        });
    };
    // The table lies after the entries (16 bytes) and the name (8): field 1 at block 4 offset 28.
    const T5Writer w = zone(T5Writer::to_key((4u << 29) | 28));
    auto r = load_written(w, "impacts");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(asset_names(*r), (std::vector<std::string>{"fx/one", "impacts"}));
    ASSERT_EQ(r->entries.size(), 2u);
    EXPECT_EQ(r->entries[1].second, 0u);
    // 21 x 140 bytes, then the effect's name.
    EXPECT_EQ(r->stream.blocks[4].position, 16 + 8 + 2940 + 7u);
}

TEST(Bo1Records, ImageAliasToAnImageAssetTakesItsHeadAndPixels) {
    const T5Writer w = t5_zone_entries({{8, INS}, {8, INL}}, [](T5Writer& z) {
        // The insert slot of the first entry: block 4 after the entries.
        const std::uint32_t slot = (4u << 29) | 16;
        write_image(z, {.name = "first", .load_pointer = INL, .load = {.byte_0 = 3, .byte_1 = 4, .code = 77, .data = filled(6, 1)}}, true);
        write_image(z, {.name = "second", .load_pointer = T5Writer::to_key(slot), .width = 2});
    });
    auto r = load_written(w, "images");
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* a = entry_record<raw::GfxImage>(*r, 0);
    const auto* b = entry_record<raw::GfxImage>(*r, 1);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->data && b->data);
    EXPECT_EQ(b->data->data(), a->data->data());
    EXPECT_EQ(b->data->size(), 6u);
    EXPECT_EQ(std::tuple(b->head_byte_0, b->head_byte_1, b->head_code), std::tuple(3, 4, 77u));
    EXPECT_EQ(b->width, 2);
    // Without a load definition there are no pixels.
    const T5Writer none = t5_zone({8}, [](T5Writer& z) { write_image(z, {.name = "plain"}); });
    auto n = load_written(none, "plain");
    ASSERT_TRUE(n) << n.error().to_string();
    EXPECT_FALSE(entry_record<raw::GfxImage>(*n, 0)->data);
}

TEST(Bo1Records, GameWorldNodesAndRuntimeSpace) {
    struct Case {
        std::uint32_t count, runtime;
        std::uint64_t block4, block1;
    };
    // The name ends at 10; the nodes start at 12, then two arrays of count u16.
    const Case cases[] = {
        {0, 0, 12 + 128 * 128, 0},
        {3, INS, 12 + 131 * 128 + 12, 131 * 16},
        {3, 0, 12 + 131 * 128 + 12, 0},
        {1, 0x1234, 12 + 129 * 128 + 4, 129 * 16},
    };
    for (const Case& c : cases) {
        const T5Writer w = t5_zone({14}, [&](T5Writer& z) {
            write_gameworld(z, {.name = "g", .count = c.count, .runtime = c.runtime});
        });
        auto r = load_written(w, "game world");
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(named_at(*r, 0), (iw::NamedAsset{14, "g"}));
        EXPECT_EQ(r->stream.blocks[4].position, c.block4) << c.count;
        EXPECT_EQ(r->stream.blocks[1].position, c.block1) << c.count;
    }
}

TEST(Bo1Records, GameWorldTreeAsDeepAsItsBytes) {
    // One chain of 100,000 inner nodes, each the +8 child of the one before:
    // walked without a call per level.
    constexpr int kDepth = 100000;
    const T5Writer w = t5_zone({15}, [](T5Writer& z) {
        Rec r(44);
        r.u32(8, z.ptr(INL)).i32(36, 1).u32(40, z.ptr(INL));
        write_header(z, r, "deep", [&] {
            put_aligned(z, 4, filled(128 * 128));
            for (int d = 0; d < kDepth; ++d) put_aligned(z, 4, Rec(16).u32(8, z.ptr(d + 1 < kDepth ? INL : 0)).b);
        });
    });
    auto r = load_written(w, "deep tree");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->stream.blocks[4].position, 8 + 8 + 128 * 128 + 16u * kDepth);
}

TEST(Bo1Records, SoundDataAlignedTo2048InItsBlock) {
    const T5Writer w = t5_zone({9}, [](T5Writer& z) {
        write_sound_bank(z, "snd", {{{.kind = 1, .data_size = 10}, {.kind = 2, .data_size = 5}, {.kind = 2, .data_size = 7}},
                                    {{.kind = 1, .data_size = 3}}});
    });
    auto r = load_written(w, "sound");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(named_at(*r, 0), (iw::NamedAsset{9, "snd"}));
    EXPECT_EQ(r->stream.blocks[6].position, 2048 + 3u);  // loaded sounds
    EXPECT_EQ(r->stream.blocks[5].position, 2048 + 7u);  // streamed sounds
}

TEST(Bo1Records, SmallWalkedRecords) {
    using Write = std::function<void(T5Writer&)>;
    struct Case {
        std::uint32_t type;
        Write write;
        std::vector<std::string> names;  // the zone's assets after the load
    };
    const Case cases[] = {
        {0, [](T5Writer& w) { write_xmodel_pieces(w, "pieces", {0, 0, 0}); }, {"pieces"}},
        {1, [](T5Writer& w) { write_physpreset(w, "preset", "text"); }, {"preset"}},
        {2, [](T5Writer& w) { write_physconstraints(w, "c", true, INL, [&] { write_material(w, {.name = "cm"}); }); },
         {"cm", "c"}},
        {3, [](T5Writer& w) { write_destructible(w, "d", {{.strings = true, .physpreset = "dp"}, {.strings = true}}); },
         {"dp", "d"}},
        {10, [](T5Writer& w) { write_sound_patch(w, "patch"); }, {"patch"}},
        {18, [](T5Writer& w) { write_lightdef(w, "l", ImageSpec{.name = "li", .load_pointer = INL, .load = {.data = filled(3)}}); },
         {"li", "l"}},
        {20, [](T5Writer& w) { write_font(w, "f", INL, 0, 5, [&] { write_material(w, {.name = "fm"}); }); }, {"fm", "f"}},
        {23, [](T5Writer& w) { write_localize(w, "KEY", "value"); }, {"KEY"}},
        {37, [](T5Writer& w) { write_stringtable(w, "t", 3, 2, {"a", {}, "c", "d"}); }, {"t"}},
        {37, [](T5Writer& w) { write_stringtable(w, "t", 3, -2, {}); }, {"t"}},
        {39, [](T5Writer& w) { write_xglobals(w, "g"); }, {"g"}},
        {41, [](T5Writer& w) { write_glasses(w, "gl", {{.strings = true, .pieces = 3}, {.def_pointer = 0, .pieces = 1}}); },
         {"gl"}},
    };
    for (const Case& c : cases) {
        const T5Writer w = t5_zone({c.type}, c.write);
        auto r = load_written(w, c.names.back());
        ASSERT_TRUE(r) << c.names.back() << ": " << r.error().to_string();
        EXPECT_EQ(asset_names(*r), c.names);
        EXPECT_EQ(named_at(*r, r->entries.at(0).second).type, c.type);
    }
}

TEST(Bo1Records, AnimationDeltaParts) {
    struct Case {
        XAnimSpec spec;
        std::uint64_t block4;  // after the 2-byte name at 8
    };
    using D = DeltaSpec;
    const Case cases[] = {
        // 255 frames: 1-byte indices; 256: 2-byte ones at alignment 2.
        {{.name = "a", .frame_count = 255, .indices = 3}, 10 + 3},
        {{.name = "a", .frame_count = 256, .indices = 3}, 10 + 6},
        // a translation part of size 0: 4 + 12 bytes after the 8-byte delta record at 12.
        {{.name = "a", .frame_count = 10, .translation = D{0}}, 12 + 8 + 16},
        // size 3 with small frames: 4 + 28 + 4 indices, then 12 bytes of frames.
        {{.name = "a", .frame_count = 10, .translation = D{3, true}}, 12 + 8 + 36 + 12},
        // without: 2-byte indices (300 frames), then 24 bytes of frames at alignment 4.
        {{.name = "a", .frame_count = 300, .translation = D{3, false}}, 12 + 8 + 40 + 24},
        // a quaternion part: size 0 takes 4 + 4; size 1 takes 4 + 4 + 2 indices and 8 bytes of frames.
        {{.name = "a", .frame_count = 10, .quaternion = D{0}}, 12 + 8 + 8},
        {{.name = "a", .frame_count = 10, .quaternion = D{1, false, INS}}, 12 + 8 + 10 + 2 + 8},
        // every array in its order at its alignment.
        {{.name = "a", .frame_count = 1, .names = 1, .notes = 1, .bytes = 1, .shorts = 1, .words = 1, .bytes_2 = 1,
          .words_2 = 1, .shorts_2 = 1, .indices = 1},
         10 + 2 + 8 + 1 + 1 + 2 + 4 + 2 + 1 + 1 + 4 + 1},
    };
    for (const Case& c : cases) {
        const T5Writer w = t5_zone({4}, [&](T5Writer& z) { write_xanim(z, c.spec); });
        auto r = load_written(w, "xanim");
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(r->stream.blocks[4].position, c.block4) << c.spec.frame_count;
    }
    // A delta part never comes through an offset pointer.
    const T5Writer offset = t5_zone({4}, [](T5Writer& z) {
        write_xanim(z, {.name = "a", .frame_count = 10, .translation = D{0, false, 0x80000001}});
    });
    const auto bytes = offset.finish();
    EXPECT_EQ(load_error(bytes), fmt::format("offset pointer 0x80000001 on a field the game never shares at 0x{:x} "
                                             "in block 4 (#0 xanim > xanim a)", bytes.size()));
}

TEST(Bo1Records, EffectElements) {
    std::vector<FxElementSpec> elements = {
        {.kind = 0, .visual_count = 1, .visuals = INL, .write_visuals = {}},
        {.kind = 11, .visual_count = 1, .visuals = INL, .write_visuals = {}},
        {.kind = 12, .visual_count = 0, .visuals = INL, .write_visuals = {}},
        {.kind = 5, .visual_count = 2, .visuals = INL, .write_visuals = {}},
        {.kind = 8, .visual_count = 1, .samples_1 = 255, .visuals = 0x1234},  // kind 8: nothing read
        {.kind = 2, .strings = true, .trail = std::pair{3, -1}},
    };
    T5Writer w = t5_zone({28}, [&](T5Writer& z) {
        elements[0].write_visuals = [&] { write_material(z, {.name = "m0"}); };
        elements[1].write_visuals = [&] {
            put_aligned(z, 4, Rec(8).u32(0, INL).u32(4, INL).b);
            write_material(z, {.name = "m11a"});
            write_material(z, {.name = "m11b"});
        };
        elements[2].write_visuals = [&] { z.cstring("name12"); };
        elements[3].write_visuals = [&] {
            put_aligned(z, 4, Rec(8).u32(0, INL).b);
            write_material(z, {.name = "m5"});
        };
        write_fx(z, "fx/a", 1, -7, 5, elements);
    });
    auto r = load_written(w, "fx");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(asset_names(*r), (std::vector<std::string>{"m0", "m11a", "m11b", "m5", "fx/a"}));
}

TEST(Bo1Records, CountsOfSeveralFieldsDoNotWrap) {
    struct Case {
        std::uint32_t type;
        std::function<void(T5Writer&)> write;
        std::string message;  // "{}" the zone length in hexadecimal
    };
    constexpr std::int32_t big = 0x7FFFFFFF;
    const Case cases[] = {
        {15, [](T5Writer& w) { write_header(w, Rec(44).u32(4, 0xFFFFFFFF).u32(8, INL), "g"); },
         "4294967423 elements of 128 bytes cannot fit the 0 bytes left at 0x{} in block 4 (#0 gameworld_mp > gameworld_mp g)"},
        {37, [&](T5Writer& w) { write_header(w, Rec(20).i32(4, big).i32(8, big).u32(12, INL), "t"); },
         "4611686014132420609 elements of 8 bytes cannot fit the 0 bytes left at 0x{} in block 4 (#0 stringtable > stringtable t)"},
        {28, [&](T5Writer& w) { write_header(w, Rec(60).i32(16, big).i32(20, big).i32(24, big).u32(28, INL), "f"); },
         "6442450941 elements of 292 bytes cannot fit the 0 bytes left at 0x{} in block 4 (#0 fx > fx f)"},
        {36, [&](T5Writer& w) { write_header(w, Rec(12).i32(4, big).u32(8, INL), "r"); },
         "2147483648 elements of 1 bytes cannot fit the 0 bytes left at 0x{} in block 4 (#0 rawfile)"},
        {6, [&](T5Writer& w) {
             write_header(w, Rec(192).u8(170, 1).u32(180, INL), "m", [&] {
                 put_aligned(w, 4, Rec(16).u8(7, 11).u32(12, INL).b);
                 put_aligned(w, 4, Rec(68).u32(4, INL).i32(12, big).i32(16, big).b);
             });
         }, "4611686014132420609 elements of 8 bytes cannot fit the 0 bytes left at 0x{} in block 4 (#0 material > material m)"},
    };
    for (const Case& c : cases) {
        const auto bytes = t5_zone({c.type}, c.write).finish();
        EXPECT_EQ(load_error(bytes), fmt::format(fmt::runtime(c.message), fmt::format("{:x}", bytes.size())));
    }
}

}  // namespace
