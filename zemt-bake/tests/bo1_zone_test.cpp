// Black Ops zones through the game's reader table: four zones laid out byte
// by byte from the records' tables (a raw file, map entities, two images
// sharing their pixels, world lights), every failure of the readers with its
// location, the types without a reader, and a zone of every walked type
// whose stream ends where the writer's does.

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

std::vector<std::uint8_t> bytes_of(iw::Bytes b) { return {b.begin(), b.end()}; }

// ---- laid out byte by byte ----
// The zone header is 36 bytes and the asset list header 16 more (its asset
// count at 44, its entries pointer at 48); the entries follow at 52, 8 bytes
// each, and take the first bytes of block 4.

TEST(Bo1Laid, RawFile) {
    const auto z = buffer_of(lay(82, {
        {44, le32(1)}, {48, FF4},
        {52, le32(36)}, {56, FF4},                 // entry: rawfile, inline
        {60, FF4}, {64, le32(3)}, {68, FF4},       // the header: name, length 3, buffer
        {72, cstr("a.gsc")},                       // block 4 from 8
        {78, {'a', 'b', 'c', 0}},                  // the buffer: length + 1 bytes
    }));
    auto r = load_bo1(z);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* f = entry_record<raw::RawFile>(*r, 0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->name, "a.gsc");
    EXPECT_EQ(bytes_of(f->contents), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(f->contents.data(), z->data() + 78);
    EXPECT_EQ(r->stream.cursor, 82u);
    EXPECT_EQ(r->stream.blocks[4].position, 18u);
    EXPECT_EQ(r->stream.blocks[0].position, 0u);
    EXPECT_EQ(r->stream.inline_pointers, 2u);  // the name and the buffer
}

TEST(Bo1Laid, MapEntsCutAtTheirFirstZero) {
    const auto z = buffer_of(lay(82, {
        {44, le32(1)}, {48, FF4},
        {52, le32(16)}, {56, FF4},
        {60, FF4}, {64, FF4}, {68, le32(5)},  // name, entity bytes, count 5
        {72, cstr("ents")},
        {77, {'{', '}', 0, 'x', 'x'}},
    }));
    auto r = load_bo1(z);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* m = entry_record<raw::MapEnts>(*r, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "ents");
    EXPECT_EQ(m->entity_text, "{}");
    EXPECT_EQ(m->entity_text.data(), reinterpret_cast<const char*>(z->data() + 77));
    EXPECT_EQ(r->stream.cursor, 82u);
    EXPECT_EQ(r->stream.blocks[4].position, 18u);
}

TEST(Bo1Laid, SecondImageAliasesTheFirstOnesPixels) {
    // The first image's load definition comes through an insert pointer: its
    // slot, at block 4 offset 20 (the name ends at 19), stands for the 16
    // pixel bytes; the second image's load pointer names that slot.
    const std::uint32_t slot = (4u << 29) | 20;
    const auto z = buffer_of(lay(206, {
        {44, le32(2)}, {48, FF4},
        {52, le32(8)}, {56, FF4}, {60, le32(8)}, {64, FF4},
        // image 1, its 52-byte header at 68 in block 0
        {68, FE4}, {72, {0x11, 0x22, 0x33, 1}}, {78, {1}}, {88, le16(64)}, {90, le16(32)}, {92, le16(1)}, {112, FF4},
        {120, cstr("i1")},                                    // block 4 from 16 to 19
        {123, {5, 6}}, {127, le32(0x31545844)}, {131, le32(16)},  // the load definition head, block 0 from 52
        {135, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // image 2, its header at 151 (block 0 back at 0)
        {151, le32(slot + 1)}, {155, {9, 8, 7, 0}}, {171, le16(4)}, {173, le16(4)}, {175, le16(6)}, {195, FF4},
        {203, cstr("i2")},
    }));
    auto r = load_bo1(z);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* a = entry_record<raw::GfxImage>(*r, 0);
    const auto* b = entry_record<raw::GfxImage>(*r, 1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name, "i1");
    ASSERT_TRUE(a->data);
    EXPECT_EQ(a->data->data(), z->data() + 135);
    EXPECT_EQ(a->data->size(), 16u);
    EXPECT_EQ(a->head_byte_0, 5);
    EXPECT_EQ(a->head_byte_1, 6);
    EXPECT_EQ(a->head_code, 0x31545844u);
    EXPECT_EQ(a->header_byte_4, 0x11);
    EXPECT_EQ(a->header_byte_5, 0x22);
    EXPECT_EQ(a->header_byte_6, 0x33);
    EXPECT_TRUE(a->header_flag_7);
    EXPECT_TRUE(a->header_flag_10);
    EXPECT_EQ(a->width, 64);
    EXPECT_EQ(a->height, 32);
    EXPECT_EQ(a->depth, 1);

    EXPECT_EQ(b->name, "i2");
    ASSERT_TRUE(b->data);
    EXPECT_EQ(b->data->data(), z->data() + 135);
    EXPECT_EQ(b->data->size(), 16u);
    EXPECT_EQ(b->head_byte_0, 0);
    EXPECT_EQ(b->head_byte_1, 0);
    EXPECT_EQ(b->head_code, 0u);
    EXPECT_EQ(b->header_byte_4, 9);
    EXPECT_EQ(b->header_byte_5, 8);
    EXPECT_EQ(b->header_byte_6, 7);
    EXPECT_FALSE(b->header_flag_7);
    EXPECT_FALSE(b->header_flag_10);
    EXPECT_EQ(b->width, 4);
    EXPECT_EQ(b->height, 4);
    EXPECT_EQ(b->depth, 6);

    EXPECT_EQ(r->stream.cursor, 206u);
    EXPECT_EQ(r->stream.blocks[4].position, 27u);  // two names and the slot
    EXPECT_EQ(r->stream.blocks[0].position, 0u);
    EXPECT_EQ(r->stream.inline_pointers, 2u);
    EXPECT_EQ(r->stream.insert_pointers, 1u);
    EXPECT_EQ(r->stream.offset_pointers, 1u);
}

TEST(Bo1Laid, WorldWithTwoLights) {
    const auto z = buffer_of(lay(570, {
        {44, le32(1)}, {48, FF4},
        {52, le32(13)}, {56, FF4},
        {60, FF4}, {68, le32(2)}, {72, FF4},  // the 64-byte header: name, 2 lights inline
        {124, cstr("w")},                     // block 4 from 8 to 10
        // light 0 at 126 (block 4 aligned to 12): the sun
        {126, {2, 0, 7}},
        {134, le32(0x3F800000)}, {138, le32(0x3F000000)}, {142, le32(0x3E800000)},  // colour 1, 0.5, 0.25
        {146, le32(0)}, {150, le32(0)}, {154, le32(0xBF800000)},                    // direction 0, 0, -1
        {158, le32(0x41200000)}, {162, le32(0x41A00000)}, {166, le32(0x41F00000)},  // origin 10, 20, 30
        {170, le32(0x43FA0000)},                                                    // radius 500
        {174, le32(0x3F000000)}, {178, le32(0x3E800000)},                           // spot 0.5, 0.25
        {342, FF4},                                                                 // its definition name
        // light 1 at 346: type 1, no name
        {346, {1}}, {390, le32(0x41200000)},
        {566, cstr("sun")},
    }));
    auto r = load_bo1(z);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* w = entry_record<raw::ComWorld>(*r, 0);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->name, "w");
    ASSERT_EQ(w->primary_lights.size(), 2u);
    const raw::ZonePrimaryLight& sun = w->primary_lights[0];
    EXPECT_EQ(sun.def_name, "sun");
    EXPECT_EQ(sun.colour, (std::array<float, 3>{1.0f, 0.5f, 0.25f}));
    EXPECT_EQ(sun.direction, (std::array<float, 3>{0, 0, -1}));
    EXPECT_EQ(sun.origin, (std::array<float, 3>{10, 20, 30}));
    EXPECT_EQ(sun.radius, 500.0f);
    EXPECT_EQ(sun.spot_values, (std::array<float, 2>{0.5f, 0.25f}));
    EXPECT_EQ(sun.light_type, 2);
    EXPECT_EQ(sun.byte_at_2, 7);
    const raw::ZonePrimaryLight& other = w->primary_lights[1];
    EXPECT_FALSE(other.def_name);
    EXPECT_EQ(other.light_type, 1);
    EXPECT_EQ(other.byte_at_2, 0);
    EXPECT_EQ(other.colour, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(other.radius, 10.0f);
    EXPECT_EQ(r->stream.cursor, 570u);
    EXPECT_EQ(r->stream.blocks[4].position, 456u);
    EXPECT_EQ(r->stream.inline_pointers, 3u);
}

// ---- failures, each with the stream position, the block and the path ----

TEST(Bo1Failures, EveryMessageWithItsLocation) {
    struct Case {
        const char* what;
        T5Writer zone;
        std::string message;  // "{}" is the zone's length in hexadecimal
    };
    auto one = [](std::uint32_t type, const std::function<void(T5Writer&)>& body) { return t5_zone({type}, body); };
    const Case cases[] = {
        {"name pointer 0", one(36, [](T5Writer& w) { write_header(w, Rec(12), std::nullopt); }),
         "rawfile name is missing at 0x{} in block 4 (#0 rawfile)"},
        {"no reader", one(25, [](T5Writer&) {}), "asset type weapondef is not supported by this reader at 0x3c in block 0 (#0 weapondef)"},
        {"image data", one(8, [](T5Writer& w) {
             write_image(w, {.name = "big", .load_pointer = INL, .load = {.size_override = 100}});
         }), "image data of 100 bytes cannot fit the zone at 0x{} in block 0 (#0 image > image big)"},
        {"entity text", one(16, [](T5Writer& w) { write_mapents(w, "ents", std::string("{\xff}")); }),
         "entity string is not UTF-8 at 0x{} in block 0 (#0 mapents)"},
        {"offset pointer", one(36, [](T5Writer& w) { write_header(w, Rec(12).i32(4, 3).u32(8, 0x80000001), "f"); }),
         "offset pointer 0x80000001 on a field the game never shares at 0x{} in block 4 (#0 rawfile)"},
        {"array", one(13, [](T5Writer& w) { write_header(w, Rec(64).u32(8, 0xFFFFFFFF).u32(12, INL), "w"); }),
         "4294967295 elements of 220 bytes cannot fit the 0 bytes left at 0x{} in block 4 (#0 comworld > comworld w)"},
        {"past the end", one(36, [](T5Writer&) {}),
         "read of 12 bytes runs past the end of the zone (60 bytes) at 0x3c in block 0 (#0 rawfile)"},
        {"insert string", one(1, [](T5Writer& w) { write_header(w, Rec(84).u32(28, INS), "p"); }),
         "insert pointer on a string at 0x{} in block 4 (#0 physpreset)"},
        {"unterminated", one(36, [](T5Writer& w) {
             w.push(0);
             w.put(Rec(12).u32(0, INL).b);
         }), "unterminated string at 0x{} in block 4 (#0 rawfile)"},
        {"data slot", t5_zone({8, 18}, [](T5Writer& w) {
             const WrittenImage image = write_image(w, {.name = "i", .load_pointer = INS, .load = {.data = filled(4)}});
             write_lightdef(w, "l", std::nullopt, T5Writer::to_key(*image.load_slot));
         }), "image pointer aliases a data slot at 0x{} in block 4 (#1 lightdef)"},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> z = c.zone.finish();
        EXPECT_EQ(load_error(z), fmt::format(fmt::runtime(c.message), fmt::format("{:x}", z.size()))) << c.what;
    }
}

// A reader handed a runtime block gets no header bytes: most refuse by the
// record's name, the localize, font and menu readers read zeros and miss
// their name.
TEST(Bo1Failures, HeaderInARuntimeBlock) {
    struct Case {
        std::uint8_t type;
        const char* message;
    };
    const Case cases[] = {
        {28, "struct zemt_bake::bo1::zone::raw::FxEffectDef read from a runtime block at 0x34 in block 1 ()"},
        {6, "struct zemt_bake::bo1::zone::raw::Material read from a runtime block at 0x34 in block 1 ()"},
        {5, "struct zemt_bake::bo1::zone::raw::XModel read from a runtime block at 0x34 in block 1 ()"},
        {11, "struct zemt_bake::bo1::zone::raw::ClipMap read from a runtime block at 0x34 in block 1 ()"},
        {12, "struct zemt_bake::bo1::zone::raw::ClipMap read from a runtime block at 0x34 in block 1 ()"},
        {17, "struct zemt_bake::bo1::zone::raw::GfxWorld read from a runtime block at 0x34 in block 1 ()"},
        {7, "struct zemt_bake::bo1::zone::raw::MaterialTechniqueSet read from a runtime block at 0x34 in block 1 ()"},
        {2, "struct u32 read from a runtime block at 0x34 in block 1 ()"},
        {23, "localize name is missing at 0x34 in block 4 ()"},
        {20, "font name is missing at 0x34 in block 4 ()"},
        {21, "menulist name is missing at 0x34 in block 4 ()"},
        {22, "menu name is missing at 0x34 in block 4 ()"},
        {24, "4 bytes at 0x40 run past the zone at 0x34 in block 4 ()"},
    };
    const std::vector<std::uint8_t> bytes(64, 0);
    for (const Case& c : cases) {
        bz::Bo1Zone zone(iw::ZoneStream(iw::Bytes(bytes), 52, iw::T5_ZONE_LAYOUT));
        zone.stream.push_block(1);
        auto r = bz::Bo1Game::reader(c.type)(zone, c.type);
        ASSERT_FALSE(r) << int(c.type);
        EXPECT_EQ(r.error().to_string(), c.message);
    }
}

// ---- the reader table ----

TEST(Bo1Types, TypesWithoutAReader) {
    // Refused by the game: the maps-only stops and weapondef and
    // weaponvariant, which a maps-only read does not stop at.
    for (std::uint32_t t : {19u, 25u, 26u, 27u, 30u, 35u, 38u, 40u, 42u}) {
        const std::string name(iw::t5_asset_type_name(static_cast<std::uint8_t>(t)));
        const auto z = t5_zone({t}, [](T5Writer&) {}).finish();
        EXPECT_EQ(load_error(z), "asset type " + name + " is not supported by this reader at 0x3c in block 0 (#0 " + name + ")");
        if (t == 25 || t == 26) {
            EXPECT_EQ(load_error(z, true), load_error(z)) << t;
        } else {
            auto r = load_bo1(buffer_of(z), true);
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_TRUE(r->truncated);
            EXPECT_EQ(r->stopped_type, t);
        }
    }
    // The 13 types the game refuses have none; the other 30 have one.
    int readers = 0;
    for (std::uint8_t t = 0; t <= 42; ++t) readers += bz::Bo1Game::reader(t) != nullptr;
    EXPECT_EQ(readers, 30);
}

// ---- a zone of every walked type ----

TEST(Bo1WholeZone, EveryWalkedTypeEndsWhereTheWriterDoes) {
    const T5Writer w = bo1_every_type_zone();
    auto r = load_written(w);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->entries.size(), 27u);
    EXPECT_EQ(r->stream.script_strings, (std::vector<std::string>{"script", "strings"}));
    // Nested assets come before the asset that holds them; the comma-named
    // material and technique set stand for assets of another zone.
    const std::vector<std::string> names = asset_names(*r);
    auto at = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(at("barrel_phys"), at("barrel"));
    EXPECT_LT(at("weapon_m1400"), at("weapon_m808"));
    EXPECT_LT(at("weapon_m808"), at("mp/ak47_mp"));
    EXPECT_EQ(r->pending_references,
              (std::vector<std::pair<std::uint8_t, std::string>>{{7, "common_ts"}, {6, "common_mat"}}));
    const auto* font_entry = &r->entries.at(15);
    EXPECT_EQ(font_entry->first, 20);
    EXPECT_EQ(named_at(*r, font_entry->second), (iw::NamedAsset{20, "fonts/small"}));

    // A second load of the same bytes keeps the same values.
    auto again = load_bo1(r->buffers.back());
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(describe_zone(*again), describe_zone(*r));
}

TEST(Bo1WholeZone, AnyInlineMarkerTurnedIntoAnOffsetFails) {
    // 0xFFFFFFF0 names block 7, which the layout does not have: wherever an
    // inline marker stood (a string, an array, an asset, a load definition,
    // a technique or a delta part), the load fails with a stream error. (The
    // zone holds no -1 that is not a marker.)
    const std::vector<std::uint8_t> good = bo1_every_type_zone().finish();
    int changed = 0;
    for (std::size_t i = 52; i + 4 <= good.size(); ++i) {
        if (!std::equal(FF4.begin(), FF4.end(), good.begin() + static_cast<long>(i))) continue;
        std::vector<std::uint8_t> bad = good;
        bad[i] = 0xF0;
        const std::string e = load_error(bad);
        EXPECT_NE(e.find(" at 0x"), std::string::npos) << "marker at " << i << ": " << e;
        EXPECT_NE(e.find(" in block "), std::string::npos) << "marker at " << i << ": " << e;
        ++changed;
    }
    EXPECT_GT(changed, 200);
}

}  // namespace
