// The frame every Modern Warfare 2 reader shares (the stream as it was
// after each reader, the runtime-block refusal by record type, a missing
// name), and the image and light definition readers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/tests/mw2zone_loading.hpp"

namespace {

using namespace mw2zonetest;
using mw2test::ImageSpec;
using mw2test::Rec;
namespace types = mw2test::types;

struct ReaderCase {
    const char* what;
    std::uint8_t type;
    mw2test::Then write;
};

// One asset of each type this importer reads, with what it points to.
std::vector<ReaderCase> reader_cases() {
    return {
        {"image, pixels inline", types::image,
         [](ZoneWriter& w) { mw2test::write_image(w, {.name = "img", .texture = INL, .data = {1, 2, 3, 4, 5}}); }},
        {"image, pixels behind an alias slot", types::image,
         [](ZoneWriter& w) { mw2test::write_image(w, {.name = "img", .texture = INS, .data = {1, 2, 3}}); }},
        {"light definition with its image", types::lightdef,
         [](ZoneWriter& w) { mw2test::write_light_def(w, "light", mw2test::inline_image({.name = "att", .texture = INL})); }},
        {"world", types::gfx_map,
         [](ZoneWriter& w) {
             mw2test::write_gfx_world(w, {.base_name = "b", .plane_count = 1, .node_count = 3,
                                          .skies = {{{1}, mw2test::inline_image({.name = "sky"})}},
                                          .cell_count = 1, .tree_counts = {1},
                                          .cells = {{.trees = std::vector<mw2test::AabbTreeSpec>{{.smodels = {1}}},
                                                     .portal_vertices = {2}, .probes = 1}},
                                          .indices = {1, 2, 3}, .row_starts = {0}, .runtime = true});
         }},
        {"common world", types::com_map,
         [](ZoneWriter& w) { mw2test::write_com_world(w, "com", {{.def_name = "def"}, {}}); }},
        {"game world", types::game_map_mp,
         [](ZoneWriter& w) { mw2test::write_game_world_mp(w, "game", true, 3, {{"glass", 2}, {"other", 0}}); }},
        {"effects world", types::fx_map,
         [](ZoneWriter& w) {
             mw2test::write_fx_world(w, {.name = "fx", .defs = {{}}, .piece_limit = 3, .init_pieces = 2, .init_geo = 1,
                                         .runtime = true});
         }},
        {"map entities", types::map_ents,
         [](ZoneWriter& w) {
             mw2test::write_map_ents(w, {.name = "ents", .text = text0("{\n}\n"), .trigger_models = mw2test::filled(8),
                                         .trigger_hulls = mw2test::filled(32), .trigger_slabs = mw2test::filled(20),
                                         .stages = {"one"}});
         }},
        {"sound aliases", types::sound,
         [](ZoneWriter& w) {
             mw2test::write_snd_alias_list(w, "snd", {{.file = mw2test::SoundFileSpec{.file_type = 1, .loaded = "ld",
                                                                                         .loaded_data = {1, 2}},
                                                       .curve = "curve", .speakers = mw2test::SpeakerMapSpec{"spk", {1, 0, 2, 0}}}});
         }},
        {"sound curve", types::sndcurve, [](ZoneWriter& w) { mw2test::write_snd_curve(w, "curve"); }},
        {"loaded sound", types::loaded_sound, [](ZoneWriter& w) { mw2test::write_loaded_sound(w, "ld", {9, 9, 9}); }},
        {"raw file", types::rawfile, [](ZoneWriter& w) { mw2test::write_raw_file(w, {.name = "r.gsc", .text = "main()"}); }},
        {"compressed raw file", types::rawfile,
         [](ZoneWriter& w) { mw2test::write_raw_file(w, {.name = "r.gsc", .text = "main() {}", .compress = true}); }},
        {"string table", types::stringtable,
         [](ZoneWriter& w) { mw2test::write_string_table(w, "t.csv", 2, 1, {"a", "b"}); }},
    };
}

TEST(Mw2Frame, EachReaderLeavesTheStreamAsItFoundIt) {
    for (const ReaderCase& c : reader_cases()) {
        OneAsset one = read_one(c.type, c.write);
        ASSERT_TRUE(one.result) << c.what << ": " << failure(one.result);
        ASSERT_TRUE(*one.result) << c.what;
        const iw::ZoneStream& s = one.zone->stream;
        EXPECT_EQ(s.block_stack, (std::vector<std::uint8_t>{3})) << c.what;
        EXPECT_TRUE(s.path.empty()) << c.what;
        EXPECT_EQ(s.cursor, one.end) << c.what;
        EXPECT_EQ(block_positions(s), one.writer_blocks) << c.what;
    }
}

TEST(Mw2Frame, RecordsWithoutBytesAreRefusedByTheirType) {
    const std::pair<std::uint8_t, const char*> records[] = {
        {types::image, "GfxImage"},          {types::lightdef, "GfxLightDef"}, {types::gfx_map, "GfxWorld"},
        {types::com_map, "ComWorld"},        {types::game_map_mp, "GameWorldMp"}, {types::fx_map, "FxWorld"},
        {types::map_ents, "MapEnts"},        {types::sound, "SndAliasList"},  {types::sndcurve, "SndCurve"},
        {types::loaded_sound, "LoadedSound"}, {types::rawfile, "RawFile"},     {types::stringtable, "StringTable"},
    };
    const auto bytes = buffer(mw2test::write_zone({}).bytes);
    for (const auto& [type, record] : records) {
        mz::Mw2Zone zone(iw::ZoneStream(iw::Bytes(*bytes), 72, iw::IW4_ZONE_LAYOUT));
        zone.stream.push_block(3);
        zone.stream.push_block(2);
        const auto reader = mz::Iw4Game::reader(type);
        ASSERT_TRUE(reader) << record;
        EXPECT_EQ(failure(reader(zone, type)),
                  std::string("struct zemt_bake::mw2::zone::raw::") + record + " read from a runtime block at 0x48 in block 2 ()");
    }
}

TEST(Mw2Frame, TypesWithoutAReaderAreRefused) {
    // Materials have no reader yet: an inline one fails by its type name;
    // maps-only mode stops at a stop type but not at a refused one.
    auto material = mw2test::write_zone({{types::material, [](ZoneWriter& w) { mw2test::write_asset(w, Rec(120), "m"); }}});
    EXPECT_EQ(failure(load(material.bytes)),
              "asset type material is not supported by this reader (only multiplayer map zones are) at 0x58 in block 0 "
              "(#0 material)");
    auto stop = mw2test::write_zone({{types::rawfile, [](ZoneWriter& w) { mw2test::write_raw_file(w, {.name = "a", .text = "x"}); }},
                                     {24, [](ZoneWriter&) {}}});  // font
    auto maps_only = load(stop.bytes, std::nullopt, true);
    ASSERT_TRUE(maps_only) << failure(maps_only);
    EXPECT_TRUE(maps_only->truncated);
    EXPECT_EQ(maps_only->stopped_at, 1u);
    EXPECT_EQ(maps_only->stopped_type, 24);
    EXPECT_EQ(maps_only->entries.size(), 1u);
}

TEST(Mw2Images, TexturePointers) {
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    // Entry 0 is an image with inline pixels; entry 1 a raw file.
    const mw2test::ZoneAsset pixelled{types::image, [pixels](ZoneWriter& w) {
        mw2test::write_image(w, {.name = "lit", .texture = INL, .level_count = 2, .flags = 5, .format = 21,
                                 .data = pixels, .width = 4, .height = 2});
    }};
    const mw2test::ZoneAsset text{types::rawfile, [](ZoneWriter& w) { mw2test::write_raw_file(w, {.name = "t", .text = "x"}); }};
    struct Case {
        const char* what;
        ImageSpec image;
        std::optional<std::vector<std::uint8_t>> data;
        std::uint32_t flags = 0, format = 0;
        std::uint8_t levels = 0;
    };
    const Case cases[] = {
        {"no load definition", {.name = "plain", .width = 16, .height = 8, .depth = 2}, std::nullopt},
        {"an empty inline definition", {.name = "empty", .texture = INL, .level_count = 1, .flags = 3, .format = 50},
         std::vector<std::uint8_t>{}, 3, 50, 1},
        {"pixels inline", {.name = "inline", .texture = INL, .format = 21, .data = {9, 8}}, std::vector<std::uint8_t>{9, 8},
         0, 21},
        {"an alias of an earlier image: its pixels and definition, this image's sizes",
         {.name = "alias", .texture = mw2test::entry_pointer(0), .width = 64, .height = 32}, pixels, 5, 21, 2},
        {"an alias of an asset that is no image", {.name = "not", .texture = mw2test::entry_pointer(1)}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto written = mw2test::write_zone({pixelled, text, {types::image, [&](ZoneWriter& w) { mw2test::write_image(w, c.image); }}},
                                           false);
        auto zone = load(written.bytes);
        ASSERT_TRUE(zone) << c.what << ": " << failure(zone);
        const raw::GfxImage* img = entry_record<raw::GfxImage>(*zone, 2);
        ASSERT_TRUE(img) << c.what;
        EXPECT_EQ(img->name, c.image.name) << c.what;
        EXPECT_EQ(img->data.has_value(), c.data.has_value()) << c.what;
        if (img->data && c.data) {
            EXPECT_EQ(std::vector<std::uint8_t>(img->data->begin(), img->data->end()), *c.data) << c.what;
        }
        EXPECT_EQ(img->flags, c.flags) << c.what;
        EXPECT_EQ(img->format, c.format) << c.what;
        EXPECT_EQ(img->level_count, c.levels) << c.what;
        EXPECT_EQ(img->width, c.image.width) << c.what;
        EXPECT_EQ(img->height, c.image.height) << c.what;
        EXPECT_EQ(img->depth, c.image.depth) << c.what;
        EXPECT_EQ(zone->stream.cursor, written.bytes.size()) << c.what;
        EXPECT_EQ(block_positions(zone->stream), written.blocks) << c.what;
    }
}

TEST(Mw2Images, RecordFields) {
    OneAsset one = read_one(types::image, [](ZoneWriter& w) {
        mw2test::write_image(w, {.name = "fields", .width = 0x1234, .height = 7, .depth = 6, .type_bytes = {5, 6, 7},
                                 .option_bytes = {0, 9}});
    });
    ASSERT_TRUE(one.result) << failure(one.result);
    const raw::GfxImage* img = record<raw::GfxImage>(*one.zone, *one.result);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->type_bytes, (std::array<std::uint8_t, 3>{5, 6, 7}));
    EXPECT_EQ(img->option_flags, (std::array<bool, 2>{false, true}));
    EXPECT_EQ(img->width, 0x1234);
}

TEST(Mw2Images, InsertedPixelsRegisterADataSlot) {
    for (const std::vector<std::uint8_t>& pixels : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{4, 3, 2, 1}}) {
        std::uint64_t slot = 0;
        auto written = mw2test::write_zone(
            {{types::image, [&](ZoneWriter& w) {
                  mw2test::write_image(w, {.name = "first", .texture = INS, .flags = 7, .data = pixels, .texture_slot = &slot});
              }},
             {types::image, [&](ZoneWriter& w) { mw2test::write_image(w, {.name = "second", .texture = slot + 1}); }}});
        auto zone = load(written.bytes);
        ASSERT_TRUE(zone) << failure(zone);
        const auto& target = std::get<iw::AliasData>(zone->stream.aliases.at(slot));
        EXPECT_EQ(target.size, pixels.size());
        EXPECT_EQ(target.stream_position.has_value(), !pixels.empty());  // none (the -1) when there are no pixels
        // The second image takes the pixels the slot names, with no definition of its own.
        const raw::GfxImage* second = entry_record<raw::GfxImage>(*zone, 1);
        ASSERT_TRUE(second && second->data);
        EXPECT_EQ(std::vector<std::uint8_t>(second->data->begin(), second->data->end()), pixels);
        EXPECT_EQ(second->flags, 0u);
        EXPECT_EQ(entry_record<raw::GfxImage>(*zone, 0)->flags, 7u);
    }
}

TEST(Mw2Images, PixelsThatCannotFit) {
    for (const std::int32_t size : {-1, 1000}) {
        auto written = mw2test::write_zone({{types::image, [size](ZoneWriter& w) {
            mw2test::write_image(w, {.name = "big", .texture = INL, .data = {1, 2}, .size_override = size});
        }}});
        const std::string f = failure(load(written.bytes));
        EXPECT_TRUE(f.starts_with("image data of " + std::to_string(size) + " bytes cannot fit the zone at 0x")) << f;
        EXPECT_TRUE(f.ends_with(" in block 0 (#0 image > image big)")) << f;
    }
}

TEST(Mw2LightDefs, ImageAndName) {
    auto written = mw2test::write_zone(
        {{types::lightdef, [](ZoneWriter& w) {
              mw2test::write_light_def(w, "light_a", mw2test::inline_image({.name = "falloff", .texture = INL, .data = {1}}));
          }},
         {types::lightdef, [](ZoneWriter& w) { mw2test::write_light_def(w, "light_b", mw2test::alias(mw2test::entry_pointer(0))); }}},
        true);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 2), "");
    EXPECT_EQ(std::get<iw::NamedAsset>(zone->assets.at(zone->entries[0].second)).name, "light_a");
    EXPECT_TRUE(iw::find_zone_asset(*zone, types::image, "falloff"));
    EXPECT_EQ(std::get<iw::NamedAsset>(zone->assets.at(zone->entries[2].second)).name, "light_b");

    auto nameless = mw2test::write_zone({{types::lightdef, [](ZoneWriter& w) {
        mw2test::write_asset(w, Rec(32), std::nullopt);
    }}});
    EXPECT_EQ(failure(load(nameless.bytes)), "lightdef name is missing at 0x78 in block 3 (#0 lightdef)");
}

}  // namespace
