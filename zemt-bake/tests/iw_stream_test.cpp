// The zone stream on hand-made zones: block bookkeeping, pointer markers,
// aliases and the typed reads, with the messages asserted as written.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "platform/log.hpp"
#include "zemt-bake/iw/stream.hpp"

namespace iw = zemt::bake::iw;

namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Zone bytes 0, 1, 2, ... so a view's first byte tells where it starts.
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> z(n);
    std::iota(z.begin(), z.end(), std::uint8_t{0});
    return z;
}

std::string err(const auto& r) { return r ? std::string("(no error)") : r.error().message(); }

}  // namespace

TEST(IwStream, LayoutsHoldTheirGamesBlocks) {
    using K = iw::BlockKind;
    struct Row {
        const iw::ZoneLayout* layout;
        std::string_view name;
        std::vector<K> kinds;
        std::uint64_t slot;
        std::uint8_t shift, insert, start, runtime;
    };
    const K T = K::Temp, R = K::Runtime, D = K::Data;
    const Row rows[] = {
        {&iw::IW3_ZONE_LAYOUT, "iw3", {T, R, R, R, D, D, D, D, D}, 4, 28, 4, 4, 1},
        {&iw::IW4_ZONE_LAYOUT, "iw4", {T, D, R, D, D, D, D, D}, 8, 28, 3, 3, 2},
        {&iw::T5_ZONE_LAYOUT, "t5", {T, R, R, R, D, D, D}, 4, 29, 4, 4, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name));
        EXPECT_EQ(r.layout->name, r.name);
        EXPECT_EQ(std::vector<K>(r.layout->kinds.begin(), r.layout->kinds.end()), r.kinds);
        EXPECT_EQ(r.layout->alias_slot_size, r.slot);
        EXPECT_EQ(r.layout->block_shift, r.shift);
        EXPECT_EQ(r.layout->insert_block, r.insert);
        EXPECT_EQ(r.layout->start_block, r.start);
        EXPECT_EQ(r.layout->runtime_block, r.runtime);
        const std::vector<std::uint8_t> z(8);
        iw::ZoneStream s(z, 0, *r.layout);
        EXPECT_EQ(s.current_block(), r.start);
        EXPECT_EQ(s.blocks.size(), r.kinds.size());
        EXPECT_TRUE(s.blocks[0].temp);
    }
}

TEST(IwStream, OffsetPointersResolveThroughTheBlocksTheyNamed) {
    const auto z = counting(0x80);
    iw::ZoneStream s(z, 8, iw::IW3_ZONE_LAYOUT);  // a header of 8 bytes before the first record
    ASSERT_TRUE(s.read_stream_bytes(0x20));    // block 4, offsets 0..0x1F from stream 8
    // The value is biased by one: +0x11 is offset 0x10, +0x10 offset 0x0F.
    EXPECT_EQ(s.resolve_offset_pointer((4u << 28) + 0x11).value(), 8u + 0x10);
    EXPECT_EQ(s.resolve_offset_pointer((4u << 28) + 0x10).value(), 8u + 0x0F);
    EXPECT_EQ(s.resolve_offset_pointer((4u << 28) + 0x01).value(), 8u);

    s.enter("#0 gfxworld");
    s.enter("world");
    EXPECT_EQ(err(s.resolve_offset_pointer((4u << 28) + 0x21)),
              "offset pointer 0x40000021 (block 4 +0x20) lands between allocations (last one 0x0+0x20) "
              "at 0x28 in block 4 (#0 gfxworld > world)");
    EXPECT_EQ(err(s.resolve_offset_pointer((5u << 28) + 0x1)),
              "offset pointer 0x50000001 (block 5 +0x0) precedes every allocation at 0x28 in block 4 "
              "(#0 gfxworld > world)");
    EXPECT_EQ(err(s.resolve_offset_pointer(std::uint64_t{9} << 28 | 1)),
              "offset pointer 0x90000001 names block 9 at 0x28 in block 4 (#0 gfxworld > world)");
    s.leave();
    s.leave();
    s.leave();  // nothing left: no effect
    EXPECT_EQ(s.stream_location(), "at 0x28 in block 4 ()");

    // A reserved slot holds no bytes.
    const std::uint64_t key = s.reserve_alias_slot();
    EXPECT_EQ(key, (4u << 28) | 0x20);
    EXPECT_EQ(err(s.resolve_offset_pointer(key + 1)),
              "offset pointer 0x40000021 (block 4 +0x20) points at a reserved slot, not data at 0x28 in block 4 ()");
    // The slot of a zone byte is where it was laid.
    EXPECT_EQ(s.slot_key_at(8 + 0x13), (4u << 28) | 0x13);
    EXPECT_EQ(s.slot_key_at(7), std::nullopt);
    EXPECT_EQ(s.slot_key_at(0x28), std::nullopt);
}

TEST(IwStream, OffsetPointersLandWhereABisectionWould) {
    // Block 4: A at +0..0x10 (stream 8), a zero-size read at +0x10, B at
    // +0x10..0x30 (stream 0x28); block 5 between them at stream 0x18. Each
    // resolution follows one that landed elsewhere or in the same place.
    const auto z = counting(0x80);
    iw::ZoneStream s(z, 8, iw::IW3_ZONE_LAYOUT);
    ASSERT_TRUE(s.read_stream_bytes(0x10));
    s.push_block(5);
    ASSERT_TRUE(s.read_stream_bytes(0x10));
    s.pop_block();
    ASSERT_TRUE(s.read_stream_bytes(0));
    ASSERT_TRUE(s.read_stream_bytes(0x20));
    auto at = [&](std::uint64_t block, std::uint64_t offset) { return s.resolve_offset_pointer((block << 28 | offset) + 1); };
    EXPECT_EQ(at(4, 0x5).value(), 0xDu);
    EXPECT_EQ(at(4, 0x7).value(), 0xFu);
    EXPECT_EQ(at(4, 0x10).value(), 0x28u);
    EXPECT_EQ(at(5, 0x3).value(), 0x1Bu);
    EXPECT_EQ(at(4, 0x2F).value(), 0x47u);
    EXPECT_EQ(at(4, 0xF).value(), 0x17u);
    EXPECT_EQ(err(at(4, 0x30)),
              "offset pointer 0x40000031 (block 4 +0x30) lands between allocations (last one 0x10+0x20) at 0x48 in block 4 ()");
    // A temp block handed back and filled again: the same offset now names the new bytes.
    s.push_block(0);
    ASSERT_TRUE(s.read_stream_bytes(8));
    EXPECT_EQ(at(0, 4).value(), 0x4Cu);
    s.pop_block();
    s.push_block(0);
    ASSERT_TRUE(s.read_stream_bytes(8));
    EXPECT_EQ(at(0, 4).value(), 0x54u);
    s.pop_block();
    EXPECT_EQ(err(at(0, 4)), "offset pointer 0x5 (block 0 +0x4) precedes every allocation at 0x58 in block 4 ()");
}

TEST(IwStream, RuntimeAndTempBlocksKeepTheirOwnBookkeeping) {
    const auto z = counting(0x100);
    iw::ZoneStream s(z, 0, iw::IW3_ZONE_LAYOUT);
    s.push_block(1);
    auto rt = s.read_stream_bytes(16);
    ASSERT_TRUE(rt);
    EXPECT_TRUE(rt->empty());
    EXPECT_EQ(s.blocks[1].position, 16u);
    EXPECT_EQ(s.cursor, 0u);
    EXPECT_TRUE(s.spans.empty());
    s.pop_block();

    s.push_block(0);
    ASSERT_TRUE(s.read_stream_bytes(4));
    s.push_block(0);  // a nested entry restores to its own mark
    ASSERT_TRUE(s.read_stream_bytes(100));
    s.register_alias(0x10, iw::AliasAsset{7});             // in the temp block
    s.register_alias((4u << 28) | 0x8, iw::AliasAsset{8});  // in block 4
    EXPECT_EQ(s.blocks[0].position, 104u);
    s.pop_block();
    EXPECT_EQ(s.blocks[0].position, 4u);
    EXPECT_EQ(s.blocks[0].allocations.size(), 1u);
    EXPECT_FALSE(s.aliases.contains(0x10));
    EXPECT_TRUE(s.aliases.contains((4u << 28) | 0x8));
    s.pop_block();
    EXPECT_EQ(s.blocks[0].position, 0u);
    EXPECT_TRUE(s.blocks[0].allocations.empty());
    s.pop_block();  // empty stack: no effect
    EXPECT_EQ(s.current_block(), 4u);
    // Spans stay: the bytes read in the temp block still map to their slots.
    EXPECT_EQ(s.spans.size(), 2u);
    EXPECT_EQ(s.slot_key_at(50), std::uint64_t{50});  // block 0, laid at offset 4 + 46
    EXPECT_EQ(s.cursor, 104u);

    EXPECT_EQ(err(s.read_stream_bytes(0x100)), "read of 256 bytes runs past the end of the zone (256 bytes) "
                                               "at 0x68 in block 4 ()");
    EXPECT_EQ(err(s.read_stream_bytes(U64_MAX)),
              "read of 18446744073709551615 bytes runs past the end of the zone (256 bytes) at 0x68 in block 4 ()");
    EXPECT_EQ(err(s.zone_slice(0xF0, 0x11)), "17 bytes at 0xf0 run past the zone at 0x68 in block 4 ()");
    EXPECT_EQ(err(s.zone_slice(1, U64_MAX)), "18446744073709551615 bytes at 0x1 run past the zone at 0x68 in block 4 ()");
    EXPECT_EQ(s.zone_slice(0xF0, 0x10).value().front(), 0xF0);
}

TEST(IwStream, AnUnregisteredAliasDescribesItsSlot) {
    const auto z = counting(0x200);
    iw::ZoneStream s(z, 0, iw::IW3_ZONE_LAYOUT);
    ASSERT_TRUE(s.read_stream_bytes(0x40));
    const std::uint32_t b4 = 4u << 28;
    for (std::uint32_t o : {0x100u, 0x10u, 0x40u, 0x2Cu + 0x1000u}) s.register_alias(b4 | o, iw::AliasAsset{o});
    s.register_alias((5u << 28) | 0x30, iw::AliasAsset{1});  // another block: not listed
    s.enter("#3 xmodel");
    EXPECT_EQ(err(s.resolve_alias(b4 + 0x31)),
              "alias 0x40000031 (block 4 +0x30) names a pointer slot that was never registered, inside the "
              "allocation at +0x0 of 64 bytes (stream 0x0, slot at stream 0x30); nearest registered slots "
              "+0x40 (16 bytes away), +0x10 (32 bytes away), +0x100 (208 bytes away) at 0x40 in block 4 (#3 xmodel)");
    // Equal distances go by offset.
    s.register_alias(b4 | 0x20, iw::AliasAsset{2});
    EXPECT_NE(err(s.resolve_alias(b4 + 0x31)).find("+0x20 (16 bytes away), +0x40 (16 bytes away), +0x10 (32 bytes away) at"),
              std::string::npos);
    // In a reserved slot.
    iw::ZoneStream r(z, 0, iw::IW3_ZONE_LAYOUT);
    r.blocks[4].position = 0x41;
    const std::uint64_t key = r.reserve_alias_slot();
    EXPECT_EQ(key, b4 | 0x44);
    EXPECT_EQ(err(r.resolve_alias(key + 3)),
              "alias 0x40000047 (block 4 +0x46) names a pointer slot that was never registered, inside the "
              "allocation at +0x44 of 4 bytes (a reserved slot); nearest registered slots  at 0x0 in block 4 ()");
    // A block the layout lacks.
    s.leave();
    EXPECT_EQ(err(s.resolve_alias((std::uint64_t{12} << 28) | 0x35)),
              "alias 0xc0000035 (block 255 +0x0) names a pointer slot that was never registered, outside every "
              "allocation; nearest registered slots  at 0x40 in block 4 ()");
    // A hit returns what was registered, a later registration replacing it.
    s.register_alias(b4 | 0x10, iw::AliasData{5, 6});
    EXPECT_EQ(std::get<iw::AliasData>(s.resolve_alias(b4 + 0x11).value()), (iw::AliasData{5, 6}));
}

TEST(IwStreamReads, ArrayPointersFollowTheirMarkers) {
    auto z = counting(0x100);
    iw::ZoneStream s(z, 0x10, iw::IW3_ZONE_LAYOUT);
    const std::uint32_t inl = 0xFFFFFFFFu, ins = 0xFFFFFFFEu;

    // None.
    auto none = s.read_array_pointer(std::uint32_t{0}, true, 4, 8, 3, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->null);

    // Inline, with alignment applied to the block only.
    s.blocks[4].position = 1;
    auto a = s.read_array_pointer(inl, false, 4, 8, 3, std::nullopt);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->null);
    EXPECT_TRUE(a->read_now);
    EXPECT_EQ(a->bytes.size(), 24u);
    EXPECT_EQ(a->bytes.front(), 0x10);
    EXPECT_EQ(s.cursor, 0x28u);
    EXPECT_EQ(s.blocks[4].position, 4u + 24);

    // Zero elements: an empty view read now; cursor and position stay apart from alignment.
    s.blocks[4].position = 29;
    auto e = s.read_array_pointer(inl, false, 4, 8, 0, std::nullopt);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->read_now);
    EXPECT_TRUE(e->bytes.empty());
    EXPECT_EQ(s.cursor, 0x28u);
    EXPECT_EQ(s.blocks[4].position, 32u);

    // Insert into a pushed block: the slot is reserved in the insert block and registered for the data.
    auto d = s.read_array_pointer(ins, false, 1, 2, 4, std::uint8_t{5});
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->read_now);
    EXPECT_EQ(s.blocks[5].position, 8u);
    EXPECT_EQ(s.current_block(), 4u);
    const std::uint64_t slot = (4u << 28) | 32;
    EXPECT_EQ(std::get<iw::AliasData>(s.resolve_alias(slot + 1).value()), (iw::AliasData{0x28, 8}));
    EXPECT_EQ(s.cursor, 0x30u);

    // Offset pointers: a view of earlier bytes, not read now, no bookkeeping.
    const std::uint64_t before = s.blocks[4].position;
    auto o = s.read_array_pointer((5u << 28) + 3, true, 4, 2, 3, std::nullopt);
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->read_now);
    EXPECT_EQ(o->bytes.front(), 0x2A);
    EXPECT_EQ(o->bytes.size(), 6u);
    EXPECT_EQ(s.blocks[4].position, before);
    EXPECT_EQ(err(s.read_array_pointer((5u << 28) + 3, true, 4, 2, 0x100, std::nullopt)),
              "512 bytes at 0x2a run past the zone at 0x30 in block 4 ()");
    // A field the game never shares fails before the pointer is looked up.
    EXPECT_EQ(err(s.read_array_pointer(0xE0000001u, false, 4, 2, 3, std::nullopt)),
              "offset pointer 0xe0000001 on a field the game never shares at 0x30 in block 4 ()");

    // Too many elements, and a product that overflows.
    EXPECT_EQ(err(s.read_array_pointer(inl, false, 4, 16, 14, std::nullopt)),
              "14 elements of 16 bytes cannot fit the 208 bytes left at 0x30 in block 4 ()");
    EXPECT_EQ(err(s.read_array_pointer(inl, false, 4, 0x100000000, 0x100000000, std::nullopt)),
              "4294967296 elements of 4294967296 bytes cannot fit the 208 bytes left at 0x30 in block 4 ()");

    EXPECT_EQ(s.inline_pointers, 4u);
    EXPECT_EQ(s.insert_pointers, 1u);
    EXPECT_EQ(s.offset_pointers, 3u);
}

TEST(IwStreamReads, RuntimeSpaceYieldsNoBytesAndSaturates) {
    const auto z = counting(0x40);
    iw::ZoneStream s(z, 0, iw::IW3_ZONE_LAYOUT);
    s.push_block(2);
    auto r = s.read_array_pointer(0xFFFFFFFFu, false, 4, 12, 5, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->read_now);
    EXPECT_TRUE(r->bytes.empty());
    EXPECT_EQ(s.blocks[2].position, 60u);
    EXPECT_EQ(s.cursor, 0u);
    EXPECT_EQ(err(s.read_struct({68, 4, "zemt_bake::cod4::zone::raw::PhysPreset"})),
              "struct zemt_bake::cod4::zone::raw::PhysPreset read from a runtime block at 0x0 in block 2 ()");
    EXPECT_EQ(err(s.read_stream_u32()), "struct u32 read from a runtime block at 0x0 in block 2 ()");
    EXPECT_EQ(err(s.read_inline_string()), "string read from a runtime block at 0x0 in block 2 ()");
    // An insert in runtime space registers a slot without bytes.
    ASSERT_TRUE(s.read_array_pointer(0xFFFFFFFEu, false, 4, 4, 2, std::nullopt));
    EXPECT_EQ(std::get<iw::AliasData>(s.resolve_alias(((4u << 28) | 0) + 1).value()),
              (iw::AliasData{std::nullopt, 8}));
    s.pop_block();

    // Runtime arrays go to the game's runtime block; a huge product stays at the largest
    // position and later ones do not wrap below it.
    s.reserve_runtime_array(0, 4, 8, 8);
    EXPECT_EQ(s.blocks[1].position, 0u);
    s.reserve_runtime_array(0x1234, 4, 8, 8);
    EXPECT_EQ(s.blocks[1].position, 64u);
    s.reserve_runtime_array(1, 4, U64_MAX / 2, 3);
    EXPECT_EQ(s.blocks[1].position, U64_MAX);
    s.reserve_runtime_array(1, 16, 8, 1);
    s.reserve_runtime_array(1, 4, 1, 1);
    EXPECT_EQ(s.blocks[1].position, U64_MAX);
    const auto& allocs = s.blocks[1].allocations;
    for (std::size_t i = 1; i < allocs.size(); ++i) EXPECT_LE(allocs[i - 1].block_offset, allocs[i].block_offset);
    EXPECT_TRUE(s.block_stack.empty());
    // IW4 reserves them in its block 2.
    iw::ZoneStream s4(z, 0, iw::IW4_ZONE_LAYOUT);
    s4.reserve_runtime_array(1, 8, 4, 3);
    EXPECT_EQ(s4.blocks[2].position, 12u);
    EXPECT_EQ(s4.blocks[1].position, 0u);
}

TEST(IwStreamReads, StringsAreCutToValidText) {
    std::vector<std::uint8_t> z = {0x61, 0xFF, 0x62, 0x00, 'h', 'i', 0, 'x', 'y'};
    iw::ZoneStream s(z, 0, iw::IW3_ZONE_LAYOUT);
    auto a = s.read_string_pointer(0xFFFFFFFFu);
    ASSERT_TRUE(a);
    EXPECT_EQ(**a, "a");
    EXPECT_EQ(s.cursor, 4u);
    EXPECT_EQ(s.blocks[4].position, 4u);  // the NUL is part of the allocation
    EXPECT_EQ(s.read_inline_string().value(), "hi");
    EXPECT_EQ(s.cursor, 7u);
    EXPECT_EQ(err(s.read_inline_string()), "unterminated string at 0x7 in block 4 ()");
    EXPECT_FALSE(s.read_string_pointer(0u).value().has_value());
    EXPECT_EQ(err(s.read_string_pointer(0xFFFFFFFEu)), "insert pointer on a string at 0x7 in block 4 ()");
    EXPECT_EQ(**s.read_string_pointer((4u << 28) + 5), "hi");
    EXPECT_EQ(**s.read_string_pointer((4u << 28) + 6), "i");
    EXPECT_EQ(s.read_string_at(6).value(), "");
    EXPECT_EQ(err(s.read_string_at(8)), "unterminated string at offset at 0x7 in block 4 ()");
    EXPECT_EQ(err(s.read_string_at(10)), "string offset 0xa is outside the zone at 0x7 in block 4 ()");
    EXPECT_EQ(s.inline_pointers, 1u);
    EXPECT_EQ(s.offset_pointers, 2u);
    // Valid multi-byte text is kept whole, a broken sequence cuts it.
    const std::vector<std::uint8_t> t = {0xC3, 0xA9, 'x', 0xE2, 0x82};
    EXPECT_EQ(iw::valid_utf8_prefix(t), "\xC3\xA9x");
}

TEST(IwStreamReads, WidePointersUseTheirOwnSpecialValues) {
    const auto z = counting(0x40);
    iw::ZoneStream s(z, 0, iw::IW4_ZONE_LAYOUT);
    ASSERT_TRUE(s.read_array_pointer(U64_MAX - 1, false, 8, 4, 2, std::nullopt));  // insert
    EXPECT_EQ(s.blocks[3].position, 8u + 8);  // an 8-byte slot, then the data
    EXPECT_EQ(std::get<iw::AliasData>(s.resolve_alias((3u << 28) + 1).value()), (iw::AliasData{0, 8}));
    // A 32-bit all-ones value is an ordinary offset pointer here.
    EXPECT_EQ(err(s.read_array_pointer(std::uint64_t{0xFFFFFFFF}, true, 8, 4, 2, std::nullopt)),
              "offset pointer 0xffffffff names block 15 at 0x8 in block 3 ()");
    EXPECT_EQ(err(s.read_string_pointer(U64_MAX - 1)), "insert pointer on a string at 0x8 in block 3 ()");
    EXPECT_EQ(s.read_array_pointer((3u << 28) + 9, true, 4, 4, 2, std::nullopt)->bytes.front(), 0);
}

TEST(IwStreamReads, RawArraysAreViewsOfWholeRecords) {
    const auto z = counting(120);
    const iw::Bytes b(z);
    EXPECT_EQ(iw::raw_array_to_vec(b.first(50), 12).size(), 4u);
    EXPECT_EQ(iw::raw_array_to_vec(b.first(50), 12)[3].front(), 36);
    EXPECT_EQ(iw::raw_array_to_vec(b.first(11), 12).size(), 0u);

    const iw::RawRecords fallback = iw::raw_array_to_vec(b.first(8), 4);
    const iw::StreamRef none{};
    const iw::StreamRef some{false, b.first(48), false};
    EXPECT_EQ(iw::raw_array_or_default(none, 12, fallback).size(), 2u);
    EXPECT_EQ(iw::raw_array_or_default(some, 12, fallback).size(), 4u);
    EXPECT_EQ(iw::raw_array_or_default(iw::StreamRef{false, {}, true}, 12, fallback).size(), 0u);
    EXPECT_EQ(iw::raw_array_or_default(some, 12, fallback).get<std::uint32_t>(1), 0x0F0E0D0Cu);

    // 120 bytes hold two 56-byte records; each gives its bytes 24 to 51.
    const iw::RawRecords p = iw::project_raw_array_or_default(iw::StreamRef{false, b, true}, fallback);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p.record_size(), 28u);
    EXPECT_EQ(p[0].front(), 24);
    EXPECT_EQ(p[0].back(), 51);
    EXPECT_EQ(p[1].front(), 56 + 24);
    EXPECT_EQ(p[1].data(), z.data() + 80);  // a view, not a copy
    EXPECT_EQ(iw::project_raw_array_or_default(none, fallback).size(), 2u);
}

using Position = std::array<float, 3>;
using Pair = std::array<std::uint32_t, 2>;

TEST(IwStreamReads, RawArraySlicesOfTwelveAndEightByteRecords) {
    // Three 12-byte positions, then 4 bytes that make no whole record.
    const std::vector<float> floats = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<std::uint8_t> bytes(40);
    std::memcpy(bytes.data(), floats.data(), 40);
    const auto all = iw::raw_array_slice<Position>(bytes, 0, 3);
    ASSERT_TRUE(all) << all.error().to_string();
    EXPECT_EQ(*all, (std::vector<Position>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
    // Record j from byte j x size: records 1 and 2.
    EXPECT_EQ(iw::raw_array_slice<Position>(bytes, 1, 3).value(),
              (std::vector<Position>{{4, 5, 6}, {7, 8, 9}}));
    // first = last, and first past last, are empty even past the end.
    EXPECT_TRUE(iw::raw_array_slice<Position>(bytes, 2, 2).value().empty());
    EXPECT_TRUE(iw::raw_array_slice<Position>(bytes, 9, 4).value().empty());
    const auto past = iw::raw_array_slice<Position>(bytes, 0, 4);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().to_string(), "index within the raw array");
    // Five 8-byte records in the same 40 bytes.
    const auto pairs = iw::raw_array_slice<Pair>(bytes, 4, 5);
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 1u);
    Pair last{};
    std::memcpy(last.data(), bytes.data() + 32, 8);
    EXPECT_EQ((*pairs)[0], last);
    EXPECT_FALSE(iw::raw_array_slice<Pair>(bytes, 0, 6));
}

TEST(IwStream, TraceLinesAreWrittenOnlyWhenEnabled) {
    std::vector<std::string> lines;
    platform::log::set_sink([&](platform::log::Level, std::string_view target, std::string_view text) {
        if (target == iw::STREAM_TRACE_TARGET) lines.emplace_back(text);
    });
    const auto z = counting(0x20);
    iw::ZoneStream s(z, 4, iw::IW3_ZONE_LAYOUT);
    ASSERT_TRUE(s.read_stream_bytes(4));
    EXPECT_TRUE(lines.empty());
    platform::log::set_min_level(platform::log::Level::Trace);
    s.enter("#1 rawfile");
    ASSERT_TRUE(s.read_stream_bytes(8));
    ASSERT_TRUE(s.resolve_offset_pointer((4u << 28) + 6));
    s.leave();
    platform::log::set_min_level(platform::log::Level::Info);
    platform::log::set_sink(nullptr);
    const std::vector<std::string> want = {
        "enter #1 rawfile at 0x8 blocks [0, 0, 0, 0, 4, 0, 0, 0, 0]",
        "alloc block 4 +0x4 8 bytes at stream 0x8 (#1 rawfile)",
        "offset 0x40000006 lands 1 bytes into the allocation at +0x4 of 8 bytes (#1 rawfile)",
        "leave #1 rawfile at 0x10",
    };
    EXPECT_EQ(lines, want);
}
