// Whole Modern Warfare 2 zones: a zone with every asset type this importer
// reads, each followed by a sentinel raw file, and a common zone and a map
// zone whose ","-named references resolve across them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/tests/mw2zone_loading.hpp"

namespace {

using namespace mw2zonetest;
namespace types = mw2test::types;

TEST(Mw2Zones, EveryReaderInStep) {
    const auto assets = mw2test::every_reader_assets();
    const auto written = mw2test::write_zone(assets, true, mw2test::EVERY_READER_STRINGS);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, assets.size()), "");
    EXPECT_EQ(zone->entries.size(), 2 * assets.size());
    EXPECT_EQ(zone->stream.cursor, written.bytes.size());
    EXPECT_EQ(block_positions(zone->stream), written.blocks);
    EXPECT_EQ(zone->stream.script_strings, mw2test::EVERY_READER_STRINGS);
    EXPECT_TRUE(zone->stream.block_stack.empty());
    EXPECT_TRUE(zone->stream.path.empty());
    EXPECT_TRUE(zone->pending_references.empty());
    // The light definition and the sky name the image through its entry slot.
    EXPECT_EQ(entry_record<raw::GfxWorld>(*zone, 18)->skies.at(0).image, zone->entries[0].second);
    // Loading again gives the same assets.
    auto again = load(written.bytes);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->entries, zone->entries);
    EXPECT_EQ(again->assets.size(), zone->assets.size());
}

TEST(Mw2Zones, CommonAndMapZones) {
    // common_mp: images and a raw file, then a type the maps-only read stops at.
    auto common = mw2test::write_zone({
        {types::image, [](ZoneWriter& w) { mw2test::write_image(w, {.name = "sky_ft", .width = 256}); }},
        {types::image, [](ZoneWriter& w) { mw2test::write_image(w, {.name = "falloff"}); }},
        {types::rawfile, [](ZoneWriter& w) { mw2test::write_raw_file(w, {.name = "maps/mp/mp_x.gsc", .text = "main(){}"}); }},
        {27, [](ZoneWriter&) {}},  // localize
    });
    auto common_zone = load(common.bytes, std::nullopt, true);
    ASSERT_TRUE(common_zone) << failure(common_zone);
    ASSERT_TRUE(common_zone->truncated);
    const auto sky = *iw::find_zone_asset(*common_zone, types::image, "sky_ft");
    const auto falloff = *iw::find_zone_asset(*common_zone, types::image, "falloff");
    const auto script = *iw::find_zone_asset(*common_zone, types::rawfile, "maps/mp/mp_x.gsc");

    // The map names them with a leading ",", and names two images no zone
    // read so far holds: one the map itself defines later, one no zone does.
    auto map = mw2test::write_zone({
        {types::gfx_map, [](ZoneWriter& w) {
             mw2test::write_gfx_world(w, {.skies = {{{}, mw2test::inline_image({.name = ",sky_ft"})}},
                                          .lightmaps = {{mw2test::inline_image({.name = ",later"}),
                                                         mw2test::inline_image({.name = ",missing"})}}});
         }},
        {types::lightdef, [](ZoneWriter& w) { mw2test::write_light_def(w, "light", mw2test::inline_image({.name = ",falloff"})); }},
        {types::rawfile, [](ZoneWriter& w) { mw2test::write_raw_file(w, {.name = ",maps/mp/mp_x.gsc", .text = "stale"}); }},
        {types::image, [](ZoneWriter& w) { mw2test::write_image(w, {.name = "later", .width = 8}); }},
    }, true);
    auto zone = load(map.bytes, std::move(*common_zone), false);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 4), "");
    const raw::GfxWorld* w = entry_record<raw::GfxWorld>(*zone, 0);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->skies.at(0).image, sky);
    EXPECT_EQ(record<raw::GfxImage>(*zone, sky)->width, 256);
    EXPECT_EQ(iw::find_zone_asset(*zone, types::image, "falloff"), falloff);
    EXPECT_EQ(zone->entries[4].second, script);
    EXPECT_EQ(text_of(record<raw::RawFile>(*zone, script)->contents()), std::string("main(){}\0", 9));
    // The later image took its placeholder's place; the missing one stays pending.
    const auto later = w->lightmaps.at(0).primary;
    ASSERT_TRUE(record<raw::GfxImage>(*zone, later));
    EXPECT_EQ(record<raw::GfxImage>(*zone, later)->width, 8);
    EXPECT_EQ(zone->entries[6].second, *later);
    EXPECT_TRUE(std::holds_alternative<iw::ReferencePlaceholder>(zone->assets.at(*w->lightmaps.at(0).secondary)));
    EXPECT_EQ(zone->pending_references, (std::vector<std::pair<std::uint8_t, std::string>>{{types::image, "missing"}}));
}

}  // namespace
