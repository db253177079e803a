// The Call of Duty 4 zone records outside the world: three zones laid out
// byte by byte from the records' tables (an image with an inline load
// definition; a material with a technique set, two textures and a constant;
// a menu list with one menu of one item), then the records' edge cases as
// tables on writer-built zones, with what each retains and where the stream
// stands afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zemt-bake/cod4/zone/misc.hpp"
#include "zemt-bake/cod4/zone/mod.hpp"
#include "zemt-bake/tests/cod4_zone_fixtures.hpp"

namespace {

namespace iw = zemt::bake::iw;
namespace z4 = zemt::bake::cod4::zone;
namespace raw = z4::raw;
using cod4test::INL;
using cod4test::INS;
using cod4test::Rec;
using cod4test::ZoneWriter;

using Laid = std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>;

iw::ZoneBuffer lay(std::size_t length, const Laid& runs) {
    auto z = std::make_shared<std::vector<std::uint8_t>>(length, 0);
    for (const auto& [at, bytes] : runs) std::copy(bytes.begin(), bytes.end(), z->begin() + static_cast<long>(at));
    return z;
}
std::vector<std::uint8_t> u32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}
std::vector<std::uint8_t> u16(std::uint16_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }
std::vector<std::uint8_t> text(std::string_view s) {
    std::vector<std::uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
const std::vector<std::uint8_t> FF4 = {0xFF, 0xFF, 0xFF, 0xFF};

platform::Result<z4::Cod4Zone> load(iw::ZoneBuffer z, std::optional<z4::Cod4Zone> previous = std::nullopt) {
    return iw::load_zone<z4::Iw3Game>(std::move(z), std::move(previous), false, {});
}
platform::Result<z4::Cod4Zone> load(std::vector<std::uint8_t> bytes) {
    return load(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}
std::string load_error(std::vector<std::uint8_t> bytes) {
    auto r = load(std::move(bytes));
    return r ? "(loaded)" : r.error().to_string();
}

template <class T>
const T* record(const z4::Cod4Zone& zone, std::uint32_t index) {
    if (index >= zone.assets.size()) return nullptr;
    const auto* r = std::get_if<z4::Record>(&zone.assets[index]);
    return r ? std::get_if<T>(r) : nullptr;
}
// The record of the zone's entry `i`.
template <class T>
const T* entry(const z4::Cod4Zone& zone, std::size_t i) {
    return i < zone.entries.size() ? record<T>(zone, zone.entries[i].second) : nullptr;
}
std::string entry_name(const z4::Cod4Zone& zone, std::size_t i) {
    return std::string(z4::asset_name(zone.assets.at(zone.entries.at(i).second)));
}
std::vector<std::uint8_t> bytes_of(iw::Bytes b) { return {b.begin(), b.end()}; }
// An asset kept by name only; type 255 when it is anything else.
iw::NamedAsset named_of(const z4::Asset& a) {
    const auto* n = std::get_if<iw::NamedAsset>(&a);
    return n ? *n : iw::NamedAsset{255, ""};
}

// ---- laid out byte by byte ----

// The zone header is 44 bytes, the asset list header 16 more; the one entry
// (type, pointer) sits at 60 and the loader's block 4 stands at 8 after it.
TEST(Cod4Laid, ImageWithAnInlineLoadDefinition) {
    const auto z = lay(132, {
                                {52, u32(1)}, {56, FF4},  // the asset list: one entry, inline
                                {60, u32(6)}, {64, FF4},  // entry: image, inline
                                // the 36-byte image record at 68
                                {68, u32(3)}, {72, FF4}, {78, {1, 0x22}}, {92, u16(4)}, {94, u16(4)}, {96, u16(1)},
                                {98, {0x33, 0}}, {100, FF4},
                                {104, text("img")},  // the name, in block 4
                                // the load definition head at 108, in the temp block: bytes 0 and 1, format, size
                                {108, {1, 2}}, {116, u32(0x31545844)}, {120, u32(8)},
                                {124, {9, 8, 7, 6, 5, 4, 3, 2}},
                            });
    auto r = load(z);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* img = entry<raw::GfxImage>(*r, 0);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->name, "img");
    EXPECT_EQ(bytes_of(img->data), (std::vector<std::uint8_t>{9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(img->data.data(), z->data() + 124);
    EXPECT_EQ(img->load_byte_0, 1);
    EXPECT_EQ(img->load_byte_1, 2);
    EXPECT_EQ(img->format, 0x31545844u);
    EXPECT_EQ(img->kind_byte, 3);
    EXPECT_EQ(img->width, 4);
    EXPECT_EQ(img->height, 4);
    EXPECT_EQ(img->depth, 1);
    EXPECT_TRUE(img->flag_10);
    EXPECT_EQ(img->byte_11, 0x22);
    EXPECT_EQ(img->byte_30, 0x33);
    EXPECT_FALSE(img->flag_31);
    EXPECT_EQ(r->stream.cursor, 132u);
    EXPECT_EQ(r->stream.blocks[4].position, 12u);  // the pixels took no room in block 4
    EXPECT_EQ(r->stream.blocks[0].position, 0u);
}

TEST(Cod4Laid, MaterialWithTechniqueSetTexturesAndAConstant) {
    const auto z = lay(399, {
        {52, u32(1)}, {56, FF4}, {60, u32(4)}, {64, FF4},
        // the 80-byte material record at 68
        {68, FF4}, {72, {0x11, 0x22}}, {84, u32(0x00400000)}, {99, {5}},  // state entry of slot 7
        {126, {2, 1, 0, 0x44, 0x01}}, {132, FF4}, {136, FF4}, {140, FF4},
        {148, text("mat")},
        // the technique set read inline: its 148-byte record at 152 (all slots 0), its name
        {152, FF4}, {156, {9}}, {300, text("ts")},
        // two textures at 303: a colour map without an image, a normal map with an inline image
        {303, u32(0x01020304)}, {307, {5, 6, 7, 2}},
        {319, {0, 0, 0, 5}}, {323, FF4},
        // the image at 327: kind 3, no load definition, its name pointer at 359
        {327, u32(3)}, {359, FF4}, {363, text("tex")},
        // the constant at 367 (block 4 aligned to 48): name, four values
        {371, text("colorTint")}, {383, u32(0x3F800000)}, {387, u32(0x3F000000)}, {391, u32(0x3E800000)},
        {395, u32(0x3F800000)},
    });
    auto r = load(z);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* m = entry<raw::Material>(*r, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "mat");
    EXPECT_EQ(m->game_flags, 0x11);
    EXPECT_EQ(m->sort_key, 0x22);
    EXPECT_EQ(m->surface_type_bits, 0x00400000u);
    EXPECT_EQ(m->state_bits_entry[7], 5);
    EXPECT_EQ(m->state_bits_entry[6], 0);
    EXPECT_EQ(m->byte_61, 0x44);
    EXPECT_EQ(m->camera_region, 1);
    EXPECT_EQ(m->lit_technique_slot, 7);
    ASSERT_TRUE(m->technique_set);
    EXPECT_EQ(m->technique_set_name, "ts");
    const auto* ts = record<raw::MaterialTechniqueSet>(*r, *m->technique_set);
    ASSERT_TRUE(ts);
    EXPECT_EQ(ts->header_byte_4, 9);
    EXPECT_TRUE(ts->techniques.empty());
    ASSERT_EQ(m->textures.size(), 2u);
    EXPECT_EQ(m->textures[0].word_0, 0x01020304u);
    EXPECT_EQ(m->textures[0].byte_4, 5);
    EXPECT_EQ(m->textures[0].byte_5, 6);
    EXPECT_EQ(m->textures[0].byte_6, 7);
    EXPECT_EQ(m->textures[0].kind, 2);
    EXPECT_FALSE(m->textures[0].image);
    EXPECT_EQ(m->textures[1].kind, 5);
    ASSERT_TRUE(m->textures[1].image);
    const auto* img = record<raw::GfxImage>(*r, *m->textures[1].image);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->name, "tex");
    EXPECT_TRUE(img->data.empty());
    EXPECT_EQ(img->format, 0u);
    ASSERT_EQ(m->constants.size(), 1u);
    EXPECT_EQ(m->constants[0].name, "colorTint");
    EXPECT_EQ(m->constants[0].value, (std::array<float, 4>{1.0f, 0.5f, 0.25f, 1.0f}));
    EXPECT_TRUE(m->state_bits.empty());
    EXPECT_EQ(r->stream.cursor, 399u);
    EXPECT_EQ(r->stream.blocks[4].position, 80u);
    EXPECT_EQ(r->stream.blocks[0].position, 0u);
    EXPECT_TRUE(r->pending_references.empty());
}

TEST(Cod4Laid, MenuListWithOneMenuOfOneItem) {
    const auto z = lay(761, {
        {52, u32(1)}, {56, FF4}, {60, u32(20)}, {64, FF4},
        {68, FF4}, {72, u32(1)}, {76, FF4}, {80, text("ml")},  // the menu list and its name
        {83, FF4},                                              // its one menu pointer, inline
        // the 284-byte menu at 87: name, string at 52, item count at 164, items at 280
        {87, FF4}, {139, FF4}, {251, u32(1)}, {367, FF4},
        {371, text("menu")}, {376, text("title")},
        {382, FF4},  // the item pointer array
        // the 372-byte item at 386: string at 0, kind 1 at 180
        {386, FF4}, {566, u32(1)}, {758, text("hi")},
    });
    auto r = load(z);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->entries.size(), 1u);
    EXPECT_EQ(entry_name(*r, 0), "ml");
    ASSERT_EQ(r->assets.size(), 2u);
    EXPECT_EQ(named_of(r->assets[0]), (iw::NamedAsset{21, "menu"}));
    EXPECT_EQ(named_of(r->assets[1]), (iw::NamedAsset{20, "ml"}));
    EXPECT_EQ(r->stream.cursor, 761u);
    EXPECT_EQ(r->stream.blocks[4].position, 407u);
}

// ---- effects, impact tables, animations ----

TEST(Cod4Records, EffectElementCountsAndVisuals) {
    auto mat = [](std::string name) {
        return [name](ZoneWriter& z) { cod4test::write_material(z, {.name = name}); };
    };
    std::vector<cod4test::FxElementSpec> five(5);
    five[0] = {.kind = 9, .visual_count = 1, .visuals = INL, .write_visuals = [&](ZoneWriter& z) {
                   cod4test::put_aligned(z, 4, Rec(8).u32(0, INL).u32(4, INL).b);
                   mat("m9a")(z);
                   mat("m9b")(z);
               }};
    five[1] = {.kind = 0, .visual_count = 1, .visuals = INL, .write_visuals = mat("m0")};
    five[2] = {.kind = 8, .visual_count = 0, .visuals = INL, .write_visuals = [](ZoneWriter& z) { z.cstring("n8"); }};
    five[3] = {.kind = 3, .visual_count = 2, .visuals = INL, .write_visuals = [&](ZoneWriter& z) {
                   cod4test::put_aligned(z, 4, Rec(8).u32(0, INL).u32(4, 0).b);
                   mat("m3")(z);
               }, .strings = true, .strip = std::pair{3, 6}};
    five[4] = {.kind = 7, .visual_count = 1, .interval_1 = 255, .visuals = 0x1234};  // nothing read for kind 7
    auto zone = cod4test::iw3_zone({25}, [&](ZoneWriter& w) { cod4test::write_fx(w, "fx/a", 2, -1, 3, five); });
    auto r = load(zone);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(entry_name(*r, 0), "fx/a");
    std::vector<std::string> names;
    for (const auto& a : r->assets) names.emplace_back(z4::asset_name(a));
    EXPECT_EQ(names, (std::vector<std::string>{"m9a", "m9b", "m0", "m3", "fx/a"}));
    EXPECT_EQ(r->stream.cursor, zone.size());
}

TEST(Cod4Records, EffectElementSizes) {
    struct Case {
        std::int32_t counts[3];
        std::vector<cod4test::FxElementSpec> elements;
        std::uint64_t block4;
    };
    const Case cases[] = {
        // 2 + (-1 as 0) + 3 = 5 elements of 252 bytes, each with one sample of 96 and one of 48.
        {{2, -1, 3}, std::vector<cod4test::FxElementSpec>(5, {.kind = 7}), 16 + 1260 + 5 * 144},
        // first interval count 255: 256 first samples, 24,576 bytes.
        {{0, 1, 0}, {{.kind = 7, .interval_1 = 255}}, 16 + 252 + 24576 + 48},
    };
    for (const Case& c : cases) {
        auto zone = cod4test::iw3_zone({25}, [&](ZoneWriter& w) {
            cod4test::write_fx(w, "fx/a", c.counts[0], c.counts[1], c.counts[2], c.elements);
        });
        auto r = load(zone);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(r->stream.blocks[4].position, c.block4);
        EXPECT_EQ(r->stream.cursor, zone.size());
    }
}

TEST(Cod4Records, ImpactTableReadsItsEffects) {
    auto zone = cod4test::iw3_zone({26}, [](ZoneWriter& w) {
        cod4test::write_impact_table(w, "impacts", {0, INL, 0, INL}, [](ZoneWriter& z) {
            cod4test::write_fx(z, "fx/one", 0, 0, 0, {});
            cod4test::write_fx(z, "fx/two", 0, 0, 0, {});
        });
    });
    auto r = load(zone);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->assets.size(), 3u);
    EXPECT_EQ(entry_name(*r, 0), "impacts");
    EXPECT_EQ(z4::asset_name(r->assets[0]), "fx/one");
    EXPECT_EQ(r->stream.cursor, zone.size());
    // The table itself: 1,584 bytes in block 4 after the name.
    auto empty = cod4test::iw3_zone({26}, [](ZoneWriter& w) { cod4test::write_impact_table(w, "t"); });
    auto e = load(empty);
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_EQ(e->stream.blocks[4].position, 8u + 2 + 2 + 1584);  // list, name, alignment, table
}

TEST(Cod4Records, AnimationIndicesAndChannels) {
    struct Case {
        cod4test::XAnimSpec spec;
        std::uint64_t block4;  // block 4's position after the asset
    };
    using C = cod4test::ChannelSpec;
    const Case cases[] = {
        // 255 frames: byte indices; 256: u16 indices at alignment 2.
        {{.name = "a", .frame_count = 255, .indices = 3}, 8 + 2 + 3},
        {{.name = "a", .frame_count = 256, .indices = 3}, 8 + 2 + 6},
        // first channel of size 0: 4 + 12 bytes.
        {{.name = "a", .frame_count = 10, .first = C{0, false}}, 8 + 2 + 2 + 8 + 16},
        // size 3 with byte frames: 4 + 28 + 4 inline, then 12 bytes of frames.
        {{.name = "a", .frame_count = 10, .first = C{3, true}}, 8 + 2 + 2 + 8 + 36 + 12},
        // without byte frames: 24 bytes of frames at alignment 4.
        {{.name = "a", .frame_count = 300, .first = C{3, false}}, 8 + 2 + 2 + 8 + 40 + 24},
        // second channel: size 0 reads 4 + 4, size 1 reads 4 + 4 + 2 indices, then 8 bytes of frames.
        {{.name = "a", .frame_count = 10, .second = C{0, false}}, 8 + 2 + 2 + 8 + 8},
        {{.name = "a", .frame_count = 10, .second = C{1, false}}, 8 + 2 + 2 + 8 + 10 + 2 + 8},
        // the arrays in their order, each at its alignment.
        {{.name = "a", .frame_count = 1, .words = 1, .entries = 1, .bytes = 1, .shorts = 1, .ints = 1, .bytes_2 = 1,
          .ints_2 = 1, .shorts_2 = 1, .indices = 1},
         37},
    };
    for (const Case& c : cases) {
        auto zone = cod4test::iw3_zone({2}, [&](ZoneWriter& w) { cod4test::write_xanim(w, c.spec); });
        auto r = load(zone);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(named_of(r->assets.at(0)), (iw::NamedAsset{2, "a"}));
        EXPECT_EQ(r->stream.cursor, zone.size()) << c.spec.frame_count;
        EXPECT_EQ(r->stream.blocks[4].position, c.block4) << c.spec.frame_count;
    }
    // A channel pointer that is an offset is refused; -2 reads inline like -1.
    cod4test::XAnimSpec offset{.name = "a", .frame_count = 10, .first = C{0, false}, .first_pointer = 0x40000001};
    EXPECT_EQ(load_error(cod4test::iw3_zone({2}, [&](ZoneWriter& w) { cod4test::write_xanim(w, offset); }))
                  .rfind("offset pointer 0x40000001 on a field the game never shares at 0x", 0),
              0u);
    cod4test::XAnimSpec insert{.name = "a", .frame_count = 10, .second = C{0, false}, .second_pointer = INS};
    auto zone = cod4test::iw3_zone({2}, [&](ZoneWriter& w) { cod4test::write_xanim(w, insert); });
    auto r = load(zone);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->stream.cursor, zone.size());
    EXPECT_EQ(r->stream.insert_pointers, 1u);
}

// ---- sounds ----

TEST(Cod4Records, SoundAliases) {
    // Kind 1 reads its loaded sound in place; kind 2 reads two strings.
    auto zone = cod4test::iw3_zone({7}, [](ZoneWriter& w) {
        cod4test::write_sound_alias_list(w, "weapons", {{.source_kind = 1, .loaded_sound = "shot.wav", .curve = "fall"},
                                                        {.source_kind = 2, .extra = true}});
    });
    auto r = load(zone);
    ASSERT_TRUE(r) << r.error().to_string();
    std::vector<std::string> names;
    for (const auto& a : r->assets) names.emplace_back(z4::asset_name(a));
    EXPECT_EQ(names, (std::vector<std::string>{"shot.wav", "fall", "weapons"}));
    EXPECT_EQ(r->stream.cursor, zone.size());

    // An offset to aliases read earlier reads nothing more: the first list's
    // aliases lie in block 4 at 24 (two entries, "first", alignment).
    auto shared = cod4test::iw3_zone({7, 7}, [](ZoneWriter& w) {
        cod4test::write_sound_alias_list(w, "first", {{.source_kind = 2}});
        cod4test::write_sound_alias_list(w, "second", {}, 1, static_cast<std::uint32_t>(w.offset_pointer(4, 24)));
    });
    auto n = load(shared);
    ASSERT_TRUE(n) << n.error().to_string();
    EXPECT_EQ(entry_name(*n, 1), "second");
    EXPECT_EQ(n->stream.cursor, shared.size());
}

TEST(Cod4Records, NegativeAliasCountAndLoadedSoundInTheTempBlock) {
    auto zone = cod4test::iw3_zone({7, 9}, [](ZoneWriter& w) {
        cod4test::write_sound_alias_list(w, "empty", {}, -5, INL);
        cod4test::write_loaded_sound(w, "big", 1000000);
    });
    auto r = load(zone);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(entry_name(*r, 0), "empty");
    EXPECT_EQ(entry_name(*r, 1), "big");
    EXPECT_EQ(r->stream.cursor, zone.size());
    // block 4: the list (16), "empty" and "big"; the million data bytes lie in the temp block.
    EXPECT_EQ(r->stream.blocks[4].position, 16u + 6 + 2 + 4);  // the empty array aligns
}

// ---- images, raw files, presets, pieces, world lights ----

// A load definition given as an offset pointer takes what its alias names:
// data registered by an insert, or the pixels of an image asset.
TEST(Cod4Records, ImagesShareData) {
    auto zone = cod4test::iw3_zone({6, 6, 6, 6}, [&](ZoneWriter& w) {
        // four entries: block 4 at 32; "a"; the insert's slot at 36
        cod4test::write_image(
            w, {.name = "a", .load_pointer = INS, .load = {.byte_0 = 7, .byte_1 = 8, .format = 21, .data = {1, 2, 3, 4}}});
        cod4test::write_image(w, {.name = "b", .load_pointer = static_cast<std::uint32_t>(w.offset_pointer(4, 36))});
        // entry 0's pointer slot (block 4 at 4) is the image a
        cod4test::write_image(w, {.name = "c", .load_pointer = static_cast<std::uint32_t>(w.offset_pointer(4, 4))});
        cod4test::write_image(w, {.name = "d"});
    });
    auto r = load(zone);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* a = entry<raw::GfxImage>(*r, 0);
    const auto* b = entry<raw::GfxImage>(*r, 1);
    const auto* c = entry<raw::GfxImage>(*r, 2);
    const auto* d = entry<raw::GfxImage>(*r, 3);
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(bytes_of(a->data), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(b->data.data(), a->data.data());
    EXPECT_EQ(b->data.size(), 4u);
    EXPECT_EQ(b->format, 0u);  // data alone carries no load bytes
    EXPECT_EQ(c->data.data(), a->data.data());
    EXPECT_EQ(c->format, 21u);
    EXPECT_EQ(c->load_byte_0, 7);
    EXPECT_EQ(c->load_byte_1, 8);
    EXPECT_TRUE(d->data.empty());
    EXPECT_EQ(d->format, 0u);
    EXPECT_EQ(r->stream.blocks[4].position, 32u + 2 + 2 + 4 + 2 + 2 + 2);  // names and the one slot
    EXPECT_EQ(r->stream.cursor, zone.size());
}

TEST(Cod4Records, ImageDataThatCannotFit) {
    auto zone = cod4test::iw3_zone({6}, [](ZoneWriter& w) {
        cod4test::write_image(w, {.name = "big", .load_pointer = INL, .load = {.data = {1, 2}, .size_override = 1000}});
    });
    EXPECT_EQ(load_error(zone).rfind("image data of 1000 bytes cannot fit the zone at 0x", 0), 0u) << load_error(zone);
    EXPECT_NE(load_error(zone).find("(#0 image > image big)"), std::string::npos) << load_error(zone);
    // An insert reserves its alias slot and registers the data there.
    auto ins = cod4test::iw3_zone({6}, [](ZoneWriter& w) {
        cod4test::write_image(w, {.name = "i", .load_pointer = INS, .load = {.data = {5, 6}}});
    });
    auto r = load(ins);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(bytes_of(entry<raw::GfxImage>(*r, 0)->data), (std::vector<std::uint8_t>{5, 6}));
    EXPECT_EQ(r->stream.insert_pointers, 1u);
}

TEST(Cod4Records, RawFilesPresetsPiecesAndLights) {
    cod4test::LightSpec sun{.kind = 1, .byte_2 = 4, .colour = {1, 0.5f, 0.25f}, .direction = {0, 0, -1},
                            .origin = {10, 20, 30}, .radius = 100, .outer_cos = 0.5f, .inner_cos = 0.75f,
                            .name = "sunlight"};
    auto zone = cod4test::iw3_zone({31, 31, 1, 0, 12, 12}, [&](ZoneWriter& w) {
        cod4test::write_rawfile(w, "empty.txt", "");
        cod4test::write_rawfile(w, "maps/mp/x.gsc", "0123456789");
        cod4test::write_physpreset(w, "default", "physic");
        cod4test::write_xmodel_pieces(w, "pieces", -3);
        cod4test::write_comworld(w, "maps/mp/x.d3dbsp", {sun, {}});
        cod4test::write_comworld(w, "none", {});
    });
    auto r = load(zone);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(entry<raw::RawFile>(*r, 0)->contents.empty());
    const auto* script = entry<raw::RawFile>(*r, 1);
    EXPECT_EQ(std::string(script->contents.begin(), script->contents.end()), "0123456789");
    EXPECT_EQ(named_of(r->assets[r->entries[2].second]), (iw::NamedAsset{1, "default"}));
    EXPECT_EQ(named_of(r->assets[r->entries[3].second]), (iw::NamedAsset{0, "pieces"}));
    const auto* world = entry<raw::ComWorld>(*r, 4);
    ASSERT_TRUE(world);
    ASSERT_EQ(world->lights.size(), 2u);
    const raw::ComWorldLight& l = world->lights[0];
    EXPECT_EQ(l.kind, 1);
    EXPECT_EQ(l.byte_2, 4);
    EXPECT_EQ(l.colour, (std::array<float, 3>{1, 0.5f, 0.25f}));
    EXPECT_EQ(l.direction, (std::array<float, 3>{0, 0, -1}));
    EXPECT_EQ(l.origin, (std::array<float, 3>{10, 20, 30}));
    EXPECT_EQ(l.radius, 100);
    EXPECT_EQ(l.outer_cos, 0.5f);
    EXPECT_EQ(l.inner_cos, 0.75f);
    EXPECT_EQ(l.name, "sunlight");
    EXPECT_FALSE(world->lights[1].name);
    EXPECT_TRUE(entry<raw::ComWorld>(*r, 5)->lights.empty());
    EXPECT_EQ(r->stream.cursor, zone.size());
}

// Called with a runtime block current, a reader gets no bytes: the fixed
// records are refused by name, a menu's fields read as 0.
TEST(Cod4Records, RecordsReadFromARuntimeBlock) {
    struct Case {
        iw::AssetReader<z4::Iw3Game> reader;
        std::uint8_t type;
        std::string want;
    };
    const Case cases[] = {
        {&z4::read_cod4_rawfile, 31, "struct zemt_bake::cod4::zone::raw::RawFile read from a runtime block at 0x0 in block 1 ()"},
        {&z4::read_cod4_image, 6, "struct zemt_bake::cod4::zone::raw::GfxImage read from a runtime block at 0x0 in block 1 ()"},
        {&z4::read_cod4_material, 4, "struct zemt_bake::cod4::zone::raw::Material read from a runtime block at 0x0 in block 1 ()"},
        {&z4::read_cod4_techset, 5,
         "struct zemt_bake::cod4::zone::raw::MaterialTechniqueSet read from a runtime block at 0x0 in block 1 ()"},
        {&z4::read_cod4_fx, 25, "struct zemt_bake::cod4::zone::raw::FxEffectDef read from a runtime block at 0x0 in block 1 ()"},
        {&z4::read_cod4_xanim, 2, "struct zemt_bake::cod4::zone::raw::XAnimParts read from a runtime block at 0x0 in block 1 ()"},
        {&z4::read_cod4_comworld, 12, "struct zemt_bake::cod4::zone::raw::ComWorld read from a runtime block at 0x0 in block 1 ()"},
        // the menus' fields read as 0: the name pointer is absent
        {&z4::read_cod4_menu, 21, "menu name is missing at 0x0 in block 4 ()"},
        {&z4::read_cod4_menu_list, 20, "menulist name is missing at 0x0 in block 4 ()"},
    };
    const std::vector<std::uint8_t> bytes(64, 0xFF);
    for (const Case& c : cases) {
        z4::Cod4Zone zone(iw::ZoneStream(iw::Bytes(bytes), 0, iw::IW3_ZONE_LAYOUT));
        zone.stream.push_block(1);
        auto r = c.reader(zone, c.type);
        ASSERT_FALSE(r) << c.want;
        EXPECT_EQ(r.error().to_string(), c.want);
    }
}

// ---- materials and technique sets ----

TEST(Cod4Records, MaterialTextureTables) {
    struct Case {
        const char* what;
        cod4test::MaterialSpec spec;
        std::size_t textures;
        bool image;
    };
    cod4test::ImageSpec water_img{.name = "water_img"};
    const Case cases[] = {
        {"no textures", {.name = "m"}, 0, false},
        {"a water texture, 2 x 3 cells",
         {.name = "m", .textures = {{.kind = 11, .pointer = INL, .image = water_img, .water_m = 2, .water_n = 3,
                                     .water_image = INL}}},
         1, true},
        {"negative M reads no arrays",
         {.name = "m", .textures = {{.kind = 11, .pointer = INL, .image = water_img, .water_m = -2, .water_n = 3,
                                     .water_image = INL}}},
         1, true},
        {"a water record that is absent",
         {.name = "m", .textures = {{.kind = 11, .pointer = 0}}}, 1, false},
    };
    for (const Case& c : cases) {
        auto zone = cod4test::iw3_zone({4}, [&](ZoneWriter& w) { cod4test::write_material(w, c.spec); });
        auto r = load(zone);
        ASSERT_TRUE(r) << c.what << ": " << r.error().to_string();
        const auto* m = entry<raw::Material>(*r, 0);
        ASSERT_TRUE(m) << c.what;
        ASSERT_EQ(m->textures.size(), c.textures) << c.what;
        if (c.textures) {
            EXPECT_EQ(m->textures[0].image.has_value(), c.image) << c.what;
            if (c.image) {
                EXPECT_EQ(z4::asset_name(r->assets[*m->textures[0].image]), "water_img");
            }
        }
        EXPECT_EQ(r->stream.cursor, zone.size()) << c.what;
    }
    // A table reached through an offset pointer keeps its entries, without images.
    auto shared = cod4test::iw3_zone({4, 4}, [&](ZoneWriter& w) {
        cod4test::write_material(w, {.name = "first", .textures = {{.word_0 = 77, .kind = 5, .pointer = 0}}});
        // the first's table: block 4 after the list (16), "first" (6), aligned to 24
        cod4test::write_material(w, {.name = "second", .textures_pointer = static_cast<std::uint32_t>(w.offset_pointer(4, 24)),
                                     .texture_count = 1});
    });
    auto r = load(shared);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* second = entry<raw::Material>(*r, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name, "second");
    ASSERT_EQ(second->textures.size(), 1u);
    EXPECT_EQ(second->textures[0].word_0, 77u);
    EXPECT_EQ(second->textures[0].kind, 5);
    EXPECT_FALSE(second->textures[0].image);
    // Leading commas reach add_zone_asset, which takes the name for a
    // reference to another zone (it drops one comma itself).
    auto commas = cod4test::iw3_zone({4}, [&](ZoneWriter& w) { cod4test::write_material(w, {.name = ",,mat"}); });
    auto c = load(commas);
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(c->pending_references, (std::vector<std::pair<std::uint8_t, std::string>>{{4, ",mat"}}));
}

TEST(Cod4Records, ConstantNamesAndStateBits) {
    cod4test::MaterialSpec m{.name = "m", .constants = {{.name = "twelve_bytes", .value = {1, 2, 3, 4}}},
                             .state_bits = {{0x11, 0x22}, {0x33, 0x44}}};
    auto zone = cod4test::iw3_zone({4}, [&](ZoneWriter& w) { cod4test::write_material(w, m); });
    auto r = load(zone);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* mat = entry<raw::Material>(*r, 0);
    EXPECT_EQ(mat->constants.at(0).name, "twelve_bytes");
    EXPECT_EQ(mat->state_bits, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x11, 0x22}, {0x33, 0x44}}));
}

TEST(Cod4Records, TechniqueSets) {
    cod4test::PassSpec pass{.vertex_decl = INL, .vertex_shader = 0x40000001, .pixel_shader = INL,
                            .ps = {"ps_main", {0xFFFF0200, 1, 2}},
                            .args = {{1, 3, INL}, {7, 4, INL}, {2, 5, 99}}};
    struct Case {
        const char* what;
        cod4test::TechsetSpec spec;
        std::string error;  // start of the load error; empty for none
    };
    const Case cases[] = {
        {"all slots 0", {.name = "ts"}, ""},
        {"slot 7 inline, slot 9 an offset",
         {.name = "ts", .slot_pointers = {{9, 0x40000001}}, .techniques = {{7, {.name = "lit", .passes = {pass}}}}}, ""},
        {"slot 3 an insert", {.name = "ts", .slot_pointers = {{3, INS}}}, "insert pointer on a technique at 0x"},
        {"an unnamed technique", {.name = "ts", .techniques = {{0, {}}}}, ""},
    };
    for (const Case& c : cases) {
        auto zone = cod4test::iw3_zone({5}, [&](ZoneWriter& w) { cod4test::write_techset(w, c.spec); });
        auto r = load(zone);
        if (!c.error.empty()) {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error().to_string().rfind(c.error, 0), 0u) << r.error().to_string();
            continue;
        }
        ASSERT_TRUE(r) << c.what << ": " << r.error().to_string();
        const auto* ts = entry<raw::MaterialTechniqueSet>(*r, 0);
        ASSERT_TRUE(ts);
        EXPECT_EQ(ts->techniques.size(), c.spec.techniques.size()) << c.what;
        EXPECT_EQ(r->stream.cursor, zone.size()) << c.what;
    }
    auto zone = cod4test::iw3_zone({5}, [&](ZoneWriter& w) { cod4test::write_techset(w, cases[1].spec); });
    auto r = load(zone);
    ASSERT_TRUE(r) << r.error().to_string();
    const auto& t = entry<raw::MaterialTechniqueSet>(*r, 0)->techniques.at(0);
    EXPECT_EQ(t.slot, 7);
    EXPECT_EQ(t.name, "lit");
    ASSERT_EQ(t.passes.size(), 1u);
    EXPECT_FALSE(t.passes[0].vertex_shader);  // an offset pointer: read elsewhere
    ASSERT_TRUE(t.passes[0].pixel_shader);
    EXPECT_EQ(t.passes[0].pixel_shader->name, "ps_main");
    EXPECT_EQ(t.passes[0].pixel_shader->program, (std::vector<std::uint32_t>{0xFFFF0200, 1, 2}));
    ASSERT_EQ(t.passes[0].arguments.size(), 3u);
    EXPECT_EQ(t.passes[0].arguments[2].kind, 2);
    EXPECT_EQ(t.passes[0].arguments[2].destination, 5);
    EXPECT_EQ(t.passes[0].arguments[2].value, 99u);
}

// The slot 9 offset of the case above resolves into the zone's first block 4
// bytes; an offset that names nothing fails where it is met.
TEST(Cod4Records, TechniqueOffsetThatNamesNothing) {
    auto zone = cod4test::iw3_zone({5}, [](ZoneWriter& w) {
        cod4test::write_techset(w, {.name = "ts", .slot_pointers = {{2, 0x4000F001}}});
    });
    EXPECT_EQ(load_error(zone).rfind("offset pointer 0x4000f001 (block 4 +0xf000) lands between allocations", 0), 0u)
        << load_error(zone);
}

// ---- menus ----

TEST(Cod4Records, KeyHandlerChains) {
    for (const auto& [nodes, ok] : {std::pair{4096u, true}, std::pair{4097u, false}}) {
        auto zone = cod4test::iw3_zone({21}, [&](ZoneWriter& w) {
            cod4test::write_menu(w, {.name = "m", .key_handlers = nodes});
        });
        const std::string e = load_error(zone);
        if (ok)
            EXPECT_EQ(e, "(loaded)");
        else
            EXPECT_EQ(e.rfind("key handler chain does not end at 0x", 0), 0u) << e;
    }
}

TEST(Cod4Records, MenuItemsEntriesAndKindData) {
    cod4test::MenuSpec m{.name = "main", .text = "title", .key_handlers = 2,
                         .entries = {{1, 2}, {1, 1}, {0, 2}},
                         .items = {{.kind = 13, .text = "a", .write_kind_data = [](ZoneWriter& z) { z.cstring("k13"); }},
                                   {.kind = 1, .text = "b"},
                                   {.kind = 6, .write_kind_data = [](ZoneWriter& z) {
                                        cod4test::put_aligned(z, 4, Rec(340).u32(288, INL).u32(336, INL).b);
                                        z.cstring("list");
                                        cod4test::write_material(z, {.name = "item_mat"});
                                    }},
                                   {.kind = 12, .write_kind_data = [](ZoneWriter& z) {
                                        Rec r(392);
                                        r.u32(0, INL).u32(252, INL);
                                        cod4test::put_aligned(z, 4, r.b);
                                        z.cstring("first");
                                        z.cstring("last");
                                    }},
                                   {.kind = 0, .write_kind_data = [](ZoneWriter& z) { cod4test::put_aligned(z, 4, Rec(32).b); },
                                    .key_handlers = 1}}};
    auto zone = cod4test::iw3_zone({21}, [&](ZoneWriter& w) { cod4test::write_menu(w, m); });
    auto r = load(zone);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->stream.cursor, zone.size());
    std::vector<std::string> names;
    for (const auto& a : r->assets) names.emplace_back(z4::asset_name(a));
    EXPECT_EQ(names, (std::vector<std::string>{"item_mat", "main"}));
}

TEST(Cod4Records, MenuListsAndShortMenus) {
    // Menu pointers all absent: only the pointer array is read.
    auto zone = cod4test::iw3_zone({20}, [](ZoneWriter& w) { cod4test::write_menu_list(w, "ml", {0, 0, 0}); });
    auto r = load(zone);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->assets.size(), 1u);
    EXPECT_EQ(r->stream.blocks[4].position, 8u + 3 + 1 + 12);
}

}  // namespace
