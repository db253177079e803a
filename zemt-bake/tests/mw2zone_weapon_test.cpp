// Modern Warfare 2 weapons, vehicles and tracers: the weapon definition
// walked only where it was read just now, the counts A and B, name refs and
// their arrays, and the assets these records carry in place.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/tests/mw2zone_loading.hpp"

namespace {

using namespace mw2zonetest;
using mw2test::Rec;
using mw2test::WeaponSpec;
namespace types = mw2test::types;

// The weapon record's own fields as the writer fills them, after the record
// and the name "w": a string "f16" (4 bytes), 32 u16 (64), 37 string
// pointers (296) with their strings "f32_0" to "f32_36" (10 of 6 bytes, 27
// of 7), a string "f80" (4), then 8 bytes for each of A and B.
constexpr std::uint64_t OWN_FIELDS = 4 + 64 + 296 + 10 * 6 + 27 * 7 + 4;

TEST(Mw2Weapons, DefinitionAndCounts) {
    // Entry 0: a weapon whose definition is read in place; entry 1's
    // definition is that one, lying elsewhere: none of its pointers (all
    // markers of data read with the first) is followed.
    std::uint64_t def = 0;
    auto written = mw2test::write_zone(
        {{types::weapon, [&](ZoneWriter& w) {
              mw2test::write_weapon(w, {.name = "w", .def = true, .count_a = 1, .count_b = 2, .def_key = &def});
          }},
         {types::weapon, [&](ZoneWriter& w) {
              mw2test::write_weapon(w, {.name = "w2", .def_pointer = def + 1, .count_a = 0, .count_b = 3});
          }}},
        true);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 2), "");
    EXPECT_EQ(written.ends[2] - written.ends[1], 160u + 3 + OWN_FIELDS + 0 + 3 * 8);
    EXPECT_EQ(std::get<iw::NamedAsset>(zone->assets.at(zone->entries[2].second)).name, "w2");

    // Counts A = 0 and B = 3: the definition's field 1712 and the record's
    // 136 are empty, 1720 and 144 three elements long; A = 1 adds 16 bytes.
    const auto size_of = [](std::uint16_t a, std::uint16_t b, bool with_def) {
        OneAsset one = read_one(types::weapon, [&](ZoneWriter& w) {
            mw2test::write_weapon(w, {.name = "w", .def = with_def, .count_a = a, .count_b = b});
        });
        EXPECT_TRUE(one.result) << failure(one.result);
        EXPECT_EQ(one.zone->stream.cursor, one.end);
        return one.zone->stream.cursor - one.start;
    };
    EXPECT_EQ(size_of(0, 3, false), 160u + 2 + OWN_FIELDS + 24);  // a null definition: only the record's own fields
    EXPECT_EQ(size_of(0, 3, true) - size_of(0, 0, true), 48u);
    EXPECT_EQ(size_of(1, 3, true) - size_of(0, 3, true), 16u);
}

TEST(Mw2Weapons, NameRefs) {
    // A definition with only its 31 name refs set (field 504): 248 bytes of
    // pointers, then the name refs that are not null, each an 8-byte record
    // and its string.
    OneAsset one = read_one(types::weapon, [](ZoneWriter& w) {
        mw2test::write_asset(w, Rec(160).u64(8, INL), "w", [](ZoneWriter& z) {
            z.align(4);
            z.put(Rec(2192).u64(504, INL).b);
            z.align(4);
            for (int k = 0; k < 31; ++k) z.pointer(k == 0 || k == 2 ? INL : 0);
            for (int k : {0, 2}) {
                mw2test::put_aligned(z, 4, Rec(8).u64(0, INL).b);
                z.cstring("n" + std::to_string(k));
            }
        });
    });
    ASSERT_TRUE(one.result) << failure(one.result);
    EXPECT_EQ(one.zone->stream.cursor - one.start, 160u + 2 + 2192 + 248 + 2 * (8 + 3));

    // A name ref whose record lies elsewhere (here: the definition's first
    // field, an inline string marker) reads no string.
    std::uint64_t def = 0;
    auto written = mw2test::write_zone(
        {{types::weapon, [&](ZoneWriter& w) { mw2test::write_weapon(w, {.name = "w", .def = true, .def_key = &def}); }},
         {types::vehicle, [&](ZoneWriter& w) { mw2test::write_asset(w, Rec(1008).u64(488, def + 1), "v"); }}},
        true);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 2), "");
    EXPECT_EQ(written.ends[2] - written.ends[1], 1008u + 2);
}

TEST(Mw2Weapons, CarriedAssets) {
    // A vehicle carrying a weapon carrying a model, an effect and a tracer
    // with its material; the tracer reads no path element of its own.
    auto written = mw2test::write_zone(
        {{types::vehicle, [](ZoneWriter& w) {
              mw2test::write_vehicle(w, "littlebird",
                                     {{200, mw2test::inline_phys_preset("heli_phys")},
                                      {456, mw2test::inline_weapon({.name = "heli_gun", .def = true,
                                                                    .def_assets = {{16, mw2test::inline_model({.name = "gun_model"})},
                                                                                   {112, mw2test::inline_fx({.name = "flash"})},
                                                                                   {1928, {INL, [](ZoneWriter& z) {
                                                                                        mw2test::write_tracer(z, "tracer",
                                                                                            mw2test::inline_material({.name = "tracer_mtl"}));
                                                                                    }}}},
                                                                    .material_96 = mw2test::inline_material({.name = "icon"})})},
                                      {544, mw2test::inline_material({.name = "hud"})}});
          }}},
        true);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 1), "");
    std::vector<std::string> names;
    for (const auto& a : zone->assets) names.emplace_back(mz::asset_name(a));
    EXPECT_EQ(names, (std::vector<std::string>{"heli_phys", "gun_model", "flash", "tracer_mtl", "tracer", "icon", "heli_gun",
                                               "hud", "littlebird", "sentinel/0"}));
    // A tracer whose material fails names no path element of its own.
    const std::string f = failure(load(mw2test::write_zone({{types::tracer, [](ZoneWriter& w) {
        mw2test::write_tracer(w, "t", {INL, [](ZoneWriter& z) { mw2test::write_asset(z, Rec(120), std::nullopt); }});
    }}}).bytes));
    EXPECT_TRUE(f.starts_with("material name is missing at 0x")) << f;
    EXPECT_TRUE(f.ends_with("(#0 tracer)")) << f;
}

}  // namespace
