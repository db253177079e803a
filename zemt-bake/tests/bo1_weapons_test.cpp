// Black Ops weapons: the header and the weapon definition walked in the
// order of their field tables, the assets first met there read where their
// field is met (and registered at it), a definition met before not walked
// again, and the weapon kept by its name.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/tests/bo1_zone_checks.hpp"
#include "zemt-bake/tests/bo1_zone_records.hpp"

namespace {

using namespace bo1test;

const WeaponSpec kRifle{.name = "mp/rifle_mp", .strings = {0, 12, 124, 248, 368, 844, 1164, 1812, 1816, 2028},
                        .materials = {420, 800, 1400, 808}, .effects = {116, 400, 1652, 2044}, .pairs_a = 3,
                        .pairs_b = 2, .material_block = true, .header_strings = {12, 20, 64, 72}, .header_list = true};

TEST(Bo1Weapons, DefinitionFieldsInTheirOrder) {
    const T5Writer w = t5_zone({24}, [](T5Writer& z) { write_weapon(z, kRifle); });
    auto r = load_written(w);
    ASSERT_TRUE(r) << r.error().to_string();
    // +1400's material before +808's, each before the weapon.
    EXPECT_EQ(asset_names(*r), (std::vector<std::string>{"weapon_fx116", "weapon_fx400", "weapon_m420", "weapon_m800",
                                                         "weapon_m1400", "weapon_m808", "weapon_fx1652", "weapon_fx2044",
                                                         "mp/rifle_mp"}));
    EXPECT_EQ(named_at(*r, 8), (iw::NamedAsset{24, "mp/rifle_mp"}));
}

TEST(Bo1Weapons, AssetsAreRegisteredAtTheirFields) {
    // The definition starts after the entries (16 bytes) and the name (12):
    // its +1400 field at block 4 offset 28 + 1400 names the material read there.
    auto zone = [](std::uint32_t second) {
        return t5_zone_entries({{24, INL}, {6, second}}, [](T5Writer& z) { write_weapon(z, kRifle); });
    };
    auto r = load_written(zone(T5Writer::to_key((4u << 29) | (28 + 1400))));
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->entries.size(), 2u);
    EXPECT_EQ(bz::asset_name(r->assets.at(r->entries[1].second)), "weapon_m1400");
}

TEST(Bo1Weapons, DefinitionMetBeforeIsNotWalkedAgain) {
    const T5Writer w = t5_zone({24, 24, 24}, [](T5Writer& z) {
        const auto def = write_weapon(z, kRifle);
        // The header's own fields are still walked.
        write_weapon(z, {.name = "mp/copy_mp", .definition = T5Writer::to_key(*def), .header_strings = {20, 72}});
        // A second weapon of the first one's name: walked, and the first stays.
        write_weapon(z, {.name = "mp/rifle_mp", .strings = {60}, .materials = {416}});
    });
    auto r = load_written(w);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->entries.size(), 3u);
    EXPECT_EQ(r->entries[2].second, r->entries[0].second);
    EXPECT_EQ(named_at(*r, r->entries[1].second), (iw::NamedAsset{24, "mp/copy_mp"}));
    EXPECT_EQ(asset_names(*r).back(), "weapon_m416");
}

TEST(Bo1Weapons, CountsOfThePairArraysAreNotLimited) {
    // Count A of 2^32 - 1 and its first array inline: 8-byte elements cannot fit.
    const auto bytes = t5_zone({24}, [](T5Writer& z) {
        Rec def(2056);
        def.u32(1836, 0xFFFFFFFF).u32(1820, INL);
        write_header(z, Rec(228).u32(8, INL), "w", [&] { put_aligned(z, 4, def.b); });
    }).finish();
    EXPECT_EQ(load_error(bytes), fmt::format("4294967295 elements of 8 bytes cannot fit the 0 bytes left at 0x{:x} in "
                                             "block 4 (#0 weapon > weapon w)",
                                             bytes.size()));
}

}  // namespace
