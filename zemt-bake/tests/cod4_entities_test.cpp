// The small Call of Duty 4 records of a map zone: the map's entity text (a
// null pointer, a text cut at its first zero, text that is not UTF-8), the
// light definition with its image, the multiplayer game world, and the
// weapon walked through its field table.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zemt-bake/cod4/zone/mod.hpp"
#include "zemt-bake/cod4/zone/weapon.hpp"
#include "zemt-bake/tests/cod4_zone_fixtures.hpp"

namespace {

namespace iw = zemt::bake::iw;
namespace z4 = zemt::bake::cod4::zone;
using cod4test::INL;
using cod4test::Rec;
using cod4test::ZoneWriter;

platform::Result<z4::Cod4Zone> load_map_zone(std::vector<std::uint8_t> bytes) {
    return iw::load_zone<z4::Iw3Game>(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                                      std::nullopt, false, {});
}
std::vector<std::string> asset_names(const z4::Cod4Zone& zone) {
    std::vector<std::string> out;
    for (const auto& a : zone.assets) out.emplace_back(z4::asset_name(a));
    return out;
}

TEST(Cod4Entities, EntityText) {
    struct Case {
        std::optional<std::string> text;
        std::string want;  // the text kept, or the error's start
        bool ok;
    };
    const std::string worldspawn = "{\n\"classname\" \"worldspawn\"\n}\n";
    const Case cases[] = {
        {std::nullopt, "", true},
        {worldspawn, worldspawn, true},
        // cut at the first zero; what follows is not looked at
        {worldspawn + '\0' + "\xff\xfe", worldspawn, true},
        {"{ \"name\" \"caf\xc3\xa9\" }", "{ \"name\" \"caf\xc3\xa9\" }", true},
        {"{ \"name\" \"caf\xe9\" }", "entity string is not UTF-8 at 0x", false},
    };
    for (const Case& c : cases) {
        auto zone = cod4test::iw3_zone({15}, [&](ZoneWriter& w) { cod4test::write_mapents(w, ",maps/mp/x.d3dbsp", c.text); });
        auto r = load_map_zone(zone);
        if (!c.ok) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().to_string().rfind(c.want, 0), 0u) << r.error().to_string();
            continue;
        }
        ASSERT_TRUE(r) << r.error().to_string();
        // The leading comma makes it a reference for the loader; read the record directly instead.
        EXPECT_EQ(r->pending_references.size(), 1u);
        auto plain = cod4test::iw3_zone({15}, [&](ZoneWriter& w) { cod4test::write_mapents(w, "maps/mp/x.d3dbsp", c.text); });
        auto p = load_map_zone(plain);
        ASSERT_TRUE(p) << p.error().to_string();
        const auto* ents = std::get_if<z4::raw::MapEnts>(&std::get<z4::Record>(p->assets.at(0)));
        ASSERT_TRUE(ents);
        EXPECT_EQ(ents->name, "maps/mp/x.d3dbsp");
        EXPECT_EQ(ents->entity_text, c.want);
        EXPECT_EQ(p->stream.cursor, plain.size());
    }
}

TEST(Cod4Entities, LightDefinitionAndGameWorld) {
    auto zone = cod4test::iw3_zone({17, 14, 17}, [](ZoneWriter& w) {
        cod4test::write_lightdef(w, "light_point", cod4test::ImageSpec{.name = "falloff"});
        cod4test::write_gameworld_mp(w, "maps/mp/x.d3dbsp");
        cod4test::write_lightdef(w, "light_spot");
    });
    auto r = load_map_zone(zone);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(asset_names(*r), (std::vector<std::string>{"falloff", "light_point", "maps/mp/x.d3dbsp", "light_spot"}));
    const auto* gw = std::get_if<iw::NamedAsset>(&r->assets[2]);
    ASSERT_TRUE(gw);
    EXPECT_EQ(gw->type, 14);
    EXPECT_EQ(r->stream.cursor, zone.size());
}

TEST(Cod4Entities, WeaponRows) {
    // A string, an effect, an indirect string, the indirect string array as
    // an offset (nothing more read), a material, two pair arrays whose count
    // at 1924 is negative, one with a null pointer, one of two pairs.
    Rec rec(2168);
    rec.u32(4, INL).u32(332, INL).u32(340, INL).u32(520, 0x40000005).u32(540, INL);
    rec.u32(1908, INL).u32(1916, INL).i32(1924, -3).u32(1912, 0).u32(1920, INL).i32(1928, 2);
    auto zone = cod4test::iw3_zone({23}, [&](ZoneWriter& w) {
        cod4test::write_weapon(w, "mp/ak47_mp", rec, [](ZoneWriter& z) {
            z.cstring("AK-47");
            cod4test::write_fx(z, "fx/flash", 0, 0, 0, {});
            cod4test::put_aligned(z, 4, Rec(4).u32(0, INL).b);
            z.cstring("indirect");
            cod4test::write_material(z, {.name = "reticle"});
            z.align(4);  // the two empty pair arrays
            cod4test::put_aligned(z, 4, cod4test::filled(16, 1));
        });
    });
    auto r = load_map_zone(zone);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(asset_names(*r), (std::vector<std::string>{"fx/flash", "reticle", "mp/ak47_mp"}));
    EXPECT_EQ(r->stream.cursor, zone.size());
    // 8 for the list, "mp/ak47_mp", "AK-47", "fx/flash", aligned indirect word and "indirect",
    // "reticle", then 16 bytes of pairs at alignment 4.
    EXPECT_EQ(r->stream.blocks[4].position, 8u + 11 + 6 + 9 + 2 + 4 + 9 + 8 + 3 + 16);
}

TEST(Cod4Entities, WeaponErrors) {
    // A row's stream error names the weapon in the path.
    Rec rec(2168);
    rec.u32(1912, 0x40000001).i32(1928, 1000);
    auto zone = cod4test::iw3_zone({23}, [&](ZoneWriter& w) { cod4test::write_weapon(w, "w", rec); });
    auto r = load_map_zone(zone);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("run past the zone at 0x"), std::string::npos) << r.error().to_string();
    EXPECT_NE(r.error().to_string().find("(#0 weapon > weapon w)"), std::string::npos) << r.error().to_string();
    // With a runtime block current the record comes back empty.
    const std::vector<std::uint8_t> bytes(64, 0);
    z4::Cod4Zone z(iw::ZoneStream(iw::Bytes(bytes), 0, iw::IW3_ZONE_LAYOUT));
    z.stream.push_block(1);
    auto w = z4::read_iw3_weapon(z, 23);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().to_string(), "weapon read from a runtime block at 0x0 in block 1 ()");
}

}  // namespace

namespace {

// The fixtures' zone with one asset of every type read so far loads whole,
// with nothing left to other zones.
TEST(Cod4Entities, RecordsZoneLoadsWhole) {
    const std::vector<std::uint8_t> zone = cod4test::cod4_records_zone();
    auto r = iw::load_zone<z4::Iw3Game>(
        std::make_shared<const std::vector<std::uint8_t>>(zone),
        std::nullopt, false, {});
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->entries.size(), 19u);
    EXPECT_TRUE(r->pending_references.empty());
    EXPECT_EQ(r->stream.cursor, zone.size());
    EXPECT_EQ(r->stream.script_strings, (std::vector<std::string>{"script", "strings"}));
}

}  // namespace
