// Sound alias lists, curves and loaded sounds, raw files (stored plain or
// as zlib streams, one that does not inflate left empty with the reason
// kept) and string tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/tests/mw2zone_loading.hpp"

namespace {

using namespace mw2zonetest;
using mw2test::Rec;
namespace types = mw2test::types;

TEST(Mw2Sounds, AliasLists) {
    using mw2test::AliasSpec;
    using mw2test::SoundFileSpec;
    const std::vector<AliasSpec> aliases = {
        {.file = SoundFileSpec{.file_type = 1, .loaded = "loaded_a", .loaded_data = {1, 2, 3}}, .curve = "curve_a",
         .speakers = mw2test::SpeakerMapSpec{"speakers", {2, 0, -1, 1}}},
        {.file = SoundFileSpec{.file_type = 0, .first = "sound/a.wav", .second = "b"}},
        {},
    };
    auto written = mw2test::write_zone({{types::sound, [&](ZoneWriter& w) { mw2test::write_snd_alias_list(w, "snd", aliases); }},
                                        {types::sound, [](ZoneWriter& w) {
                                             mw2test::write_asset(w, Rec(24).i32(16, -4), "negative");
                                         }}},
                                       true);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 2), "");
    EXPECT_EQ(block_positions(zone->stream), written.blocks);
    EXPECT_EQ(std::get<iw::NamedAsset>(zone->assets.at(zone->entries[0].second)).name, "snd");
    EXPECT_TRUE(iw::find_zone_asset(*zone, types::loaded_sound, "loaded_a"));
    EXPECT_TRUE(iw::find_zone_asset(*zone, types::sndcurve, "curve_a"));

    // An alias array that lies elsewhere (an offset pointer to the first
    // list's) is not walked again.
    std::uint64_t array_key = 0;
    auto shared = mw2test::write_zone(
        {{types::sound, [&](ZoneWriter& w) {
              mw2test::write_asset(w, Rec(24).u64(8, INL).i32(16, 1), "first", [&](ZoneWriter& z) {
                  z.align(4);
                  Rec alias(136);
                  for (std::size_t k = 0; k < 5; ++k) alias.u64(8 * k, INL);
                  array_key = z.put(alias.b);
                  for (const char* s : {"a", "b", "c", "d", "e"}) z.cstring(s);
              });
          }},
         {types::sound, [&](ZoneWriter& w) {
              mw2test::write_asset(w, Rec(24).u64(8, array_key + 1).i32(16, 1), "second");
          }}},
        true);
    auto again = load(shared.bytes);
    ASSERT_TRUE(again) << failure(again);
    EXPECT_EQ(sentinels_in_step(*again, 2), "");
}

TEST(Mw2Sounds, LoadedSoundDataIsGivenBack) {
    // Read as the loader does, the temp block current: its room after the
    // reader is the record's alone, the sound's data having been given back.
    ZoneWriter w(iwtest::Game::Iw4);
    w.asset_list({}, {}, false);
    const std::uint64_t start = w.stream_position();
    mw2test::write_loaded_sound(w, "ld", std::vector<std::uint8_t>(100, 5));
    const auto bytes = buffer(w.finish());
    mz::Mw2Zone zone(iw::ZoneStream(iw::Bytes(*bytes), start, iw::IW4_ZONE_LAYOUT));
    zone.stream.push_block(3);
    zone.stream.push_block(0);
    auto index = mz::read_mw2_loaded_sound(zone, types::loaded_sound);
    ASSERT_TRUE(index) << failure(index);
    EXPECT_EQ(zone.stream.cursor, bytes->size());
    EXPECT_EQ(zone.stream.blocks[0].position, 64u);
    EXPECT_EQ(zone.stream.blocks[3].position, 3u);
    EXPECT_EQ(zone.stream.block_stack, (std::vector<std::uint8_t>{3, 0}));
}

TEST(Mw2RawFiles, Contents) {
    struct Case {
        const char* what;
        mw2test::RawFileSpec spec;
        std::string contents;
        std::string error;  // kept when the stream did not inflate
    };
    const std::vector<std::uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const Case cases[] = {
        {"length 5: 6 bytes kept, the terminating byte too", {.name = "a.gsc", .text = "hello"},
         std::string("hello\0", 6), ""},
        {"length -3: 1 byte read", {.name = "b.gsc", .text = "", .length = -3}, std::string("\0", 1), ""},
        {"no buffer", {.name = "c.gsc", .text = "abc", .null_buffer = true}, "", ""},
        {"compressed", {.name = "d.vision", .text = "r_glow 1\nr_glowBloomIntensity0 2\n", .compress = true},
         "r_glow 1\nr_glowBloomIntensity0 2\n", ""},
        {"10 stored bytes that are no zlib stream",
         {.name = "e.gsc", .text = "0123456789", .compress = true, .stored = garbage}, "", "corrupt deflate stream"},
        {"a stream that inflates past the stated length",
         {.name = "f.gsc", .text = "too long for it", .compress = true, .length = 4}, "",
         "the zone inflates past 4 bytes"},
        {"a stream cut short", {.name = "g.gsc", .text = "x", .compress = true, .stored = std::vector<std::uint8_t>{0x78}},
         "", "incomplete deflate stream"},
    };
    for (const Case& c : cases) {
        auto written = mw2test::write_zone({{types::rawfile, [&](ZoneWriter& w) { mw2test::write_raw_file(w, c.spec); }}}, true);
        auto zone = load(written.bytes);
        ASSERT_TRUE(zone) << c.what << ": " << failure(zone);
        // The stream goes on after the stored bytes whatever they inflate to.
        EXPECT_EQ(sentinels_in_step(*zone, 1), "") << c.what;
        const raw::RawFile* f = entry_record<raw::RawFile>(*zone, 0);
        ASSERT_TRUE(f) << c.what;
        EXPECT_EQ(text_of(f->contents()), c.contents) << c.what;
        EXPECT_EQ(f->inflate_error.value_or(""), c.error) << c.what;
    }
}

TEST(Mw2StringTables, Cells) {
    struct Case {
        const char* what;
        std::int32_t columns, rows;
        std::vector<std::string> cells;
        bool fits = true;
    };
    const Case cases[] = {
        {"3 columns, 0 rows: no cells", 3, 0, {}},
        {"-1 columns, 0 rows: no cells", -1, 0, {}},
        {"2 columns, 2 rows", 2, 2, {"a", "b", "c", "d"}},
        {"-1 columns, 1 row: more cells than the zone holds", -1, 1, {}, false},
    };
    for (const Case& c : cases) {
        auto written = mw2test::write_zone({{types::stringtable, [&](ZoneWriter& w) {
            mw2test::write_string_table(w, "t.csv", c.columns, c.rows, c.cells);
        }}}, true);
        auto zone = load(written.bytes);
        if (!c.fits) {
            EXPECT_TRUE(failure(zone).starts_with("18446744073709551615 elements of 16 bytes cannot fit the ")) << failure(zone);
            continue;
        }
        ASSERT_TRUE(zone) << c.what << ": " << failure(zone);
        EXPECT_EQ(sentinels_in_step(*zone, 1), "") << c.what;
        EXPECT_EQ(std::get<iw::NamedAsset>(zone->assets.at(zone->entries[0].second)).name, "t.csv") << c.what;
    }
}

}  // namespace
