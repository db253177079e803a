// Loading whole zones: hand-laid zones of the three games, byte by byte, and
// writer-built zones for the loader's other cases, all read with the
// walk-only reader.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zemt-bake/iw/zone.hpp"
#include "zemt-bake/tests/iw_walk_readers.hpp"
#include "zemt-bake/tests/iw_zone_writer.hpp"

namespace iw = zemt::bake::iw;
using iwtest::WalkIw3;
using iwtest::WalkIw4;
using iwtest::WalkRecord;
using iwtest::WalkSpec;
using iwtest::WalkT5;
using iwtest::ZoneWriter;

namespace {

using Laid = std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>;

// A zone of `length` bytes, zero but for the (offset, bytes) runs.
iw::ZoneBuffer lay(std::size_t length, const Laid& runs) {
    auto z = std::make_shared<std::vector<std::uint8_t>>(length, 0);
    for (const auto& [at, bytes] : runs) std::copy(bytes.begin(), bytes.end(), z->begin() + static_cast<long>(at));
    return z;
}

iw::ZoneBuffer buffer(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

std::vector<std::uint8_t> u32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}
std::vector<std::uint8_t> u64(std::uint64_t v) {
    auto lo = u32(std::uint32_t(v)), hi = u32(std::uint32_t(v >> 32));
    lo.insert(lo.end(), hi.begin(), hi.end());
    return lo;
}
std::vector<std::uint8_t> text(std::string_view s) {
    std::vector<std::uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
const std::vector<std::uint8_t> FF4 = {0xFF, 0xFF, 0xFF, 0xFF};

template <class G>
platform::Result<iw::Zone<G>> load(iw::ZoneBuffer z, std::optional<iw::Zone<G>> previous = std::nullopt,
                                   bool maps_only = false, std::vector<std::uint64_t>* seen = nullptr) {
    return iw::load_zone<G>(std::move(z), std::move(previous), maps_only,
                            [seen](std::uint64_t i, const auto&) {
                                if (seen) seen->push_back(i);
                            });
}

template <class G>
std::string name_of(const iw::Zone<G>& zone, std::uint32_t index) {
    const auto& a = zone.assets.at(index);
    if (const auto* r = std::get_if<WalkRecord>(&a)) return r->name;
    if (const auto* p = std::get_if<iw::ReferencePlaceholder>(&a)) return "placeholder " + p->name;
    return "named " + std::get<iw::NamedAsset>(a).name;
}

std::string failure(const auto& r) { return r ? std::string("(no error)") : r.error().message(); }

using Entries = std::vector<std::pair<std::uint8_t, std::uint32_t>>;

}  // namespace

TEST(IwZone, HeaderOnlyZones) {
    // 44 header bytes and 16 of asset list header, all pointers 0.
    auto empty = load<WalkIw3>(lay(60, {{4, u32(0x1234)}, {8 + 4 * 4, u32(0x99)}}));
    ASSERT_TRUE(empty) << failure(empty);
    EXPECT_TRUE(empty->assets.empty());
    EXPECT_TRUE(empty->entries.empty());
    EXPECT_TRUE(empty->stream.script_strings.empty());
    EXPECT_EQ(empty->external_size, 0x1234u);
    EXPECT_EQ(empty->block_sizes, (std::vector<std::uint32_t>{0, 0, 0, 0, 0x99, 0, 0, 0, 0}));
    EXPECT_EQ(empty->stopped_type, 255);
    EXPECT_FALSE(empty->truncated);
    EXPECT_TRUE(empty->stream.block_stack.empty());

    EXPECT_EQ(failure(load<WalkIw3>(lay(59, {}))), "zone is 59 bytes, too short for a header");
    EXPECT_EQ(failure(load<WalkIw4>(lay(71, {}))), "zone is 71 bytes, too short for a header");
    EXPECT_EQ(failure(load<WalkT5>(lay(51, {}))), "zone is 51 bytes, too short for a header");
    EXPECT_TRUE(load<WalkIw4>(lay(72, {})));
    EXPECT_TRUE(load<WalkT5>(lay(52, {})));
    EXPECT_EQ(failure(load<WalkIw3>(lay(60, {{52, u32(0xFFFFFFFF)}}))), "zone header counts are negative");
    EXPECT_EQ(failure(load<WalkIw4>(lay(72, {{40, u32(0x80000000)}}))), "zone header counts are negative");
}

TEST(IwZone, Iw3ZoneLaidByteByByte) {
    const std::uint32_t entry0_slot = (4u << 28) | 20;  // the entry array starts at block 4 +16
    const Laid runs = {
        {0, u32(151)},        {4, u32(0x10)},   {8 + 4 * 4, u32(0x33)},
        // asset list header: 2 script strings inline, 3 entries inline
        {44, u32(2)},         {48, FF4},        {52, u32(3)},       {56, FF4},
        // script string pointers (block 4 +0), then their texts (+8, +11)
        {60, FF4},            {64, FF4},        {68, text("ab")},   {71, text("c")},
        // entries at block 4 +16: material inline, image insert, material at entry 0's slot
        {73, u32(4)},         {77, FF4},        {81, u32(6)},       {85, {0xFE, 0xFF, 0xFF, 0xFF}},
        {89, u32(4)},         {93, u32(entry0_slot + 1)},
        // entry 0's record in the temp block, its name in block 4 +40
        {97, FF4},            {121, text("m1")},
        // entry 1's record; its slot is block 4 +44, its name +48
        {124, FF4},           {148, text("i1")},
    };
    std::vector<std::uint64_t> seen;
    auto zone = load<WalkIw3>(lay(151, runs), std::nullopt, false, &seen);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(zone->stream.script_strings, (std::vector<std::string>{"ab", "c"}));
    EXPECT_EQ(zone->entries, (Entries{{4, 0}, {6, 1}, {4, 0}}));
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{0, 1, 2}));
    ASSERT_EQ(zone->assets.size(), 2u);
    EXPECT_EQ(name_of(*zone, 0), "m1");
    EXPECT_EQ(name_of(*zone, 1), "i1");
    EXPECT_EQ(zone->stream.cursor, 151u);
    EXPECT_EQ(zone->stream.blocks[4].position, 51u);
    EXPECT_EQ(zone->stream.blocks[0].position, 0u);
    EXPECT_EQ(std::get<iw::AliasAsset>(zone->stream.aliases.at((4u << 28) | 44)).index, 1u);
    EXPECT_EQ(iw::find_zone_asset(*zone, 6, "i1"), 1u);
    EXPECT_EQ(iw::find_zone_asset(*zone, 4, "i1"), std::nullopt);
    EXPECT_EQ(zone->stream.offset_pointers, 0u);  // the asset ref resolved an alias
    // Entry 0's and 1's pointer fields stand for their assets; entry 2's, which only
    // named an alias, registers nothing.
    EXPECT_EQ(std::get<iw::AliasAsset>(zone->stream.aliases.at(entry0_slot)).index, 0u);
    EXPECT_EQ(std::get<iw::AliasAsset>(zone->stream.aliases.at((4u << 28) | 28)).index, 1u);
    EXPECT_FALSE(zone->stream.aliases.contains((4u << 28) | 36));
    EXPECT_EQ(zone->stream.aliases.size(), 3u);

    // The same bytes from the writer.
    ZoneWriter w(iwtest::Game::Iw3);
    const auto slots = w.asset_list({"ab", "c"}, {{4, w.inline_marker()}, {6, w.insert_marker()}, {4, entry0_slot + 1}});
    EXPECT_EQ(slots.front(), entry0_slot);
    write_walk(w, {.name = "m1"});
    write_walk(w, {.name = "i1"}, true);
    auto from_writer = w.finish(0x10);
    const auto laid = lay(151, runs);
    from_writer[8 + 4 * 4] = 0x33;  // the laid header names only block 4's size
    for (std::size_t b : {0u, 5u, 6u, 7u, 8u}) std::fill_n(from_writer.begin() + 8 + 4 * b, 4, 0);
    EXPECT_EQ(from_writer, *laid);
}

TEST(IwZone, Iw4ZoneLaidByteByByte) {
    const std::uint64_t entry0_slot = (3u << 28) | 32;  // entries start at block 3 +24, pointer 8 in
    const std::vector<std::uint8_t> FF8(8, 0xFF);
    std::vector<std::uint8_t> FE8(8, 0xFF);
    FE8[0] = 0xFE;
    const Laid runs = {
        {0, u32(227)},   {40, u32(2)},    {48, FF8},          {56, u32(3)},      {64, FF8},
        {72, FF8},       {80, FF8},       {88, text("ab")},   {91, text("c")},
        {93, u32(5)},    {101, FF8},      {109, u32(10)},     {117, FE8},        {125, u32(5)},
        {133, u64(entry0_slot + 1)},
        {141, FF8},      {181, text("m1")},
        {184, FF8},      {224, text("i1")},
    };
    auto zone = load<WalkIw4>(lay(227, runs));
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(zone->stream.script_strings, (std::vector<std::string>{"ab", "c"}));
    EXPECT_EQ(zone->entries, (Entries{{5, 0}, {10, 1}, {5, 0}}));
    EXPECT_EQ(zone->stream.blocks[3].position, 91u);
    EXPECT_EQ(std::get<iw::AliasAsset>(zone->stream.aliases.at((3u << 28) | 80)).index, 1u);

    ZoneWriter w(iwtest::Game::Iw4);
    const auto slots = w.asset_list({"ab", "c"}, {{5, w.inline_marker()}, {10, w.insert_marker()}, {5, entry0_slot + 1}});
    EXPECT_EQ(slots.front(), entry0_slot);
    write_walk(w, {.name = "m1"});
    write_walk(w, {.name = "i1"}, true);
    auto from_writer = w.finish();
    std::fill_n(from_writer.begin() + 8, 32, 0);
    EXPECT_EQ(from_writer, *lay(227, runs));
}

TEST(IwZone, T5MapsOnlyStopsAtTheFirstStopType) {
    const Laid runs = {
        {36, u32(0)}, {44, u32(3)}, {48, FF4},
        {52, u32(6)}, {56, FF4},    {60, u32(19)}, {64, FF4}, {68, u32(5)}, {72, FF4},
        {76, FF4},    {100, text("m1")},
    };
    auto zone = load<WalkT5>(lay(103, runs), std::nullopt, true);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_TRUE(zone->truncated);
    EXPECT_EQ(zone->stopped_at, 1u);
    EXPECT_EQ(zone->stopped_type, 19);
    EXPECT_EQ(zone->entries, (Entries{{6, 0}}));
    EXPECT_EQ(name_of(*zone, 0), "m1");
    EXPECT_TRUE(zone->stream.block_stack.empty());
    // Without maps-only the ui_map entry is refused.
    EXPECT_EQ(failure(load<WalkT5>(lay(103, runs))),
              "asset type ui_map is not supported by this reader at 0x67 in block 0 (#1 ui_map)");
}

namespace {

template <class G>
iw::ZoneBuffer written(iwtest::Game game, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& entries,
                       const std::function<void(ZoneWriter&)>& body, std::optional<std::int32_t> count = std::nullopt) {
    ZoneWriter w(game);
    w.asset_list({}, entries, true, 0, count);
    body(w);
    return buffer(w.finish());
}

}  // namespace

TEST(IwZone, EntriesAndTheirFailures) {
    const std::uint64_t inl = 0xFFFFFFFFu;
    // A negative asset count, and a type past the last.
    EXPECT_EQ(failure(load<WalkIw3>(written<WalkIw3>(iwtest::Game::Iw3, {{4, inl}}, [](ZoneWriter&) {}, -1))),
              "zone header counts are negative");
    EXPECT_EQ(failure(load<WalkIw3>(written<WalkIw3>(iwtest::Game::Iw3, {{33, inl}}, [](ZoneWriter&) {}))),
              "asset 0: unknown asset type 33");
    EXPECT_EQ(failure(load<WalkT5>(written<WalkT5>(iwtest::Game::T5, {{43, inl}}, [](ZoneWriter&) {}))),
              "asset 0: unknown asset type 43");
    EXPECT_TRUE(load<WalkIw4>(written<WalkIw4>(iwtest::Game::Iw4, {{42, 0}}, [](ZoneWriter&) {})));

    // Null entries yield nothing; duplicates keep the first asset.
    std::vector<std::uint64_t> seen;
    auto dup = load<WalkIw3>(written<WalkIw3>(iwtest::Game::Iw3, {{4, inl}, {6, 0}, {4, inl}, {32, 0}},
                                              [](ZoneWriter& w) {
                                                  write_walk(w, {.name = "m", .text = "first"});
                                                  write_walk(w, {.name = "m", .text = "second"});
                                              }),
                             std::nullopt, false, &seen);
    ASSERT_TRUE(dup) << failure(dup);
    EXPECT_EQ(dup->entries, (Entries{{4, 0}, {4, 0}}));
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{0, 2}));
    ASSERT_EQ(dup->assets.size(), 1u);
    EXPECT_EQ(std::get<WalkRecord>(dup->assets[0]).text, "first");

    // Refused types, by name, with the stream location; a null one is skipped above.
    EXPECT_EQ(failure(load<WalkIw3>(written<WalkIw3>(iwtest::Game::Iw3, {{32, inl}}, [](ZoneWriter&) {}))),
              "asset type stringtable is not supported by this reader (only multiplayer map zones are) "
              "at 0x44 in block 0 (#0 stringtable)");
    EXPECT_EQ(failure(load<WalkIw4>(written<WalkIw4>(iwtest::Game::Iw4, {{42, ~std::uint64_t{0}}}, [](ZoneWriter&) {}),
                                std::nullopt, false)),
              "asset type addon_map_ents is not supported by this reader (only multiplayer map zones are) "
              "at 0x58 in block 0 (#0 addon_map_ents)");
    // Black Ops weapondef is not a stop type: refused even maps-only.
    EXPECT_EQ(failure(load<WalkT5>(written<WalkT5>(iwtest::Game::T5, {{25, inl}}, [](ZoneWriter&) {}), std::nullopt, true)),
              "asset type weapondef is not supported by this reader at 0x3c in block 0 (#0 weapondef)");

    // A missing name, and an asset pointer that aliases data.
    EXPECT_EQ(failure(load<WalkIw3>(written<WalkIw3>(iwtest::Game::Iw3, {{16, inl}},
                                                 [](ZoneWriter& w) { write_walk(w, {}); }))),
              "gfxworld name is missing at 0x5c in block 4 (#0 gfxworld)");
    // Entry 0's array is inserted: its slot (block 4 +20, after the 16 entry bytes and the
    // name "m") stands for data, which entry 1 may not name as an asset.
    ZoneWriter w(iwtest::Game::Iw3);
    w.asset_list({}, {{4, inl}, {4, (4u << 28) + 21}});
    write_walk(w, {.name = "m", .array = 0xFFFFFFFEu, .elements = {"e"}});
    EXPECT_EQ(failure(load<WalkIw3>(buffer(w.finish()))), "material pointer aliases a data slot at 0x70 in block 4 (#1 material)");
}

TEST(IwZone, ReferencesAcrossZones) {
    const std::uint64_t inl = 0xFFFFFFFFu;
    // The shared zone holds material "shared".
    auto shared = load<WalkIw3>(written<WalkIw3>(iwtest::Game::Iw3, {{4, inl}},
                                                 [](ZoneWriter& w) { write_walk(w, {.name = "shared"}); }));
    ASSERT_TRUE(shared) << failure(shared);
    const auto shared_bytes = shared->buffers.front();

    // The map zone: ",shared" finds it; ",later" becomes a placeholder that a later real
    // material replaces in place; ",never" stays pending; an image ",shared" is another type.
    auto map = load<WalkIw3>(
        written<WalkIw3>(iwtest::Game::Iw3, {{4, inl}, {4, inl}, {4, inl}, {6, inl}, {4, inl}},
                         [](ZoneWriter& w) {
                             write_walk(w, {.name = ",shared"});
                             write_walk(w, {.name = ",later"});
                             write_walk(w, {.name = ",never"});
                             write_walk(w, {.name = ",shared"});
                             write_walk(w, {.name = "later", .text = "real"});
                         }),
        std::move(*shared));
    ASSERT_TRUE(map) << failure(map);
    EXPECT_EQ(map->entries, (Entries{{4, 0}, {4, 1}, {4, 2}, {6, 3}, {4, 1}}));
    ASSERT_EQ(map->assets.size(), 4u);
    EXPECT_EQ(name_of(*map, 0), "shared");
    EXPECT_EQ(std::get<WalkRecord>(map->assets[1]).text, "real");
    EXPECT_EQ(name_of(*map, 2), "placeholder never");
    EXPECT_EQ(name_of(*map, 3), "placeholder shared");
    EXPECT_EQ(map->pending_references,
              (std::vector<std::pair<std::uint8_t, std::string>>{{4, "never"}, {6, "shared"}}));
    // The shared zone's bytes live as long as the assets that came from it.
    ASSERT_EQ(map->buffers.size(), 2u);
    EXPECT_EQ(map->buffers.front(), shared_bytes);
    EXPECT_EQ(iw::find_zone_asset(*map, 4, "never"), 2u);
}

TEST(IwZone, CollisionMapsShareOneIndexType) {
    const std::uint64_t inl = 0xFFFFFFFFu;
    auto zone = load<WalkIw3>(written<WalkIw3>(iwtest::Game::Iw3, {{11, inl}, {10, inl}},
                                               [](ZoneWriter& w) {
                                                   write_walk(w, {.name = "maps/mp/x.d3dbsp", .text = "pvs"});
                                                   write_walk(w, {.name = "maps/mp/x.d3dbsp", .text = "plain"});
                                               }));
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(iw::find_zone_asset(*zone, 10, "maps/mp/x.d3dbsp"), 0u);
    EXPECT_EQ(iw::find_zone_asset(*zone, 11, "maps/mp/x.d3dbsp"), 0u);
    EXPECT_EQ(zone->assets.size(), 1u);
    EXPECT_EQ(std::get<WalkRecord>(zone->assets[0]).text, "pvs");
    EXPECT_EQ(zone->entries, (Entries{{11, 0}, {10, 0}}));
}

TEST(IwZone, NestingIsBounded) {
    auto chain = [](int depth) {
        ZoneWriter w(iwtest::Game::Iw3);
        w.asset_list({}, {{4, w.inline_marker()}});
        std::function<void(ZoneWriter&, int)> nest = [&](ZoneWriter& ww, int d) {
            WalkSpec spec{.name = "m" + std::to_string(d)};
            if (d + 1 < depth) {
                spec.child = ww.inline_marker();
                spec.child_type = 4;
                spec.write_child = [&, d](ZoneWriter& w2) { nest(w2, d + 1); };
            }
            write_walk(ww, spec);
        };
        nest(w, 0);
        return buffer(w.finish());
    };
    auto deep = load<WalkIw3>(chain(64));
    ASSERT_TRUE(deep) << failure(deep);
    EXPECT_EQ(deep->assets.size(), 64u);
    EXPECT_EQ(std::get<WalkRecord>(deep->assets.back()).name, "m0");  // the outermost is added last
    EXPECT_EQ(std::get<WalkRecord>(deep->assets.back()).child, 62u);
    const std::string e = failure(load<WalkIw3>(chain(65)));
    EXPECT_TRUE(e.starts_with("assets nest deeper than 64 at 0x")) << e;
    EXPECT_TRUE(e.ends_with(" in block 4 (#0 material > material m0 > material m1 > material m2 > material m3 > "
                            "material m4 > material m5 > material m6 > material m7 > material m8 > material m9 > "
                            "material m10 > material m11 > material m12 > material m13 > material m14 > material "
                            "m15 > material m16 > material m17 > material m18 > material m19 > material m20 > "
                            "material m21 > material m22 > material m23 > material m24 > material m25 > material "
                            "m26 > material m27 > material m28 > material m29 > material m30 > material m31 > "
                            "material m32 > material m33 > material m34 > material m35 > material m36 > material "
                            "m37 > material m38 > material m39 > material m40 > material m41 > material m42 > "
                            "material m43 > material m44 > material m45 > material m46 > material m47 > material "
                            "m48 > material m49 > material m50 > material m51 > material m52 > material m53 > "
                            "material m54 > material m55 > material m56 > material m57 > material m58 > material "
                            "m59 > material m60 > material m61 > material m62 > material m63)"))
        << e;
}

TEST(IwZone, AssetTypeLists) {
    struct Row {
        std::string_view (*name)(std::uint8_t);
        bool (*refused)(std::uint8_t);
        std::uint8_t max;
        std::vector<std::pair<std::uint8_t, std::string_view>> some;
        std::vector<std::uint8_t> refused_types;
    };
    const Row rows[] = {
        {iw::iw3_asset_type_name, iw::iw3_asset_type_refused, 32,
         {{0, "xmodelpieces"}, {11, "clipmap_pvs"}, {16, "gfxworld"}, {31, "rawfile"}, {32, "stringtable"}},
         {13, 18, 19, 22, 24, 27, 28, 29, 30, 32}},
        {iw::iw4_asset_type_name, iw::iw4_asset_type_refused, 42,
         {{0, "physpreset"}, {14, "col_map_sp"}, {21, "gfx_map"}, {37, "stringtable"}, {42, "addon_map_ents"}},
         {17, 23, 24, 27, 29, 32, 33, 34, 35, 38, 39, 42}},
        {iw::t5_asset_type_name, iw::t5_asset_type_refused, 42,
         {{2, "physconstraints"}, {12, "clipmap_pvs"}, {17, "gfxworld"}, {25, "weapondef"}, {42, "emblemset"}},
         {19, 25, 26, 27, 30, 31, 32, 33, 34, 35, 38, 40, 42}},
    };
    for (const Row& r : rows) {
        for (const auto& [t, n] : r.some) EXPECT_EQ(r.name(t), n);
        EXPECT_EQ(r.name(r.max + 1), "unknown");
        std::vector<std::uint8_t> refused;
        for (int t = 0; t <= 255; ++t)
            if (r.refused(static_cast<std::uint8_t>(t))) refused.push_back(static_cast<std::uint8_t>(t));
        EXPECT_EQ(refused, r.refused_types);
    }
    std::vector<std::uint8_t> t5_stops;
    for (int t = 0; t <= 42; ++t)
        if (iw::t5_maps_only_stop(static_cast<std::uint8_t>(t))) t5_stops.push_back(static_cast<std::uint8_t>(t));
    EXPECT_EQ(t5_stops, (std::vector<std::uint8_t>{19, 27, 30, 31, 32, 33, 34, 35, 38, 40, 42}));
    for (int t = 0; t <= 42; ++t)
        EXPECT_EQ(iw::iw4_maps_only_stop(std::uint8_t(t)), iw::iw4_asset_type_refused(std::uint8_t(t)));
    EXPECT_EQ(iw::iw3_fold_type(11), 10);
    EXPECT_EQ(iw::iw4_fold_type(14), 15);
    EXPECT_EQ(iw::t5_fold_type(12), 11);
    EXPECT_EQ(iw::t5_fold_type(11), 11);
    EXPECT_EQ(iw::no_gfxworld_error("mp_crash").message(), "mp_crash: the zone holds no gfxworld; is it a map?");
}
