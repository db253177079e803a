// The frame every Modern Warfare 2 reader shares (the stream as it was
// after each reader, the runtime-block refusal by record type, a missing
// name), the types refused by name, and the image and light definition
// readers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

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
        {"physics preset", types::physpreset, [](ZoneWriter& w) { mw2test::write_phys_preset(w, "phys", "snd"); }},
        {"physics collision map", types::phys_collmap,
         [](ZoneWriter& w) { mw2test::write_phys_collmap(w, "pc", {mw2test::PhysBrushSpec{.sides = {std::nullopt}, .edges = 2}}); }},
        {"animation", types::xanim,
         [](ZoneWriter& w) {
             mw2test::write_xanim(w, {.name = "anim", .frames = 300, .bones = 1, .delta = true,
                                      .translation = mw2test::DeltaPieceSpec{.size = 1},
                                      .rotation4 = mw2test::DeltaPieceSpec{.size = 2}, .indices = 3});
         }},
        {"model surfaces", types::xmodelsurfs, [](ZoneWriter& w) { mw2test::write_xmodel_surfs(w, mw2test::every_reader_surfs()); }},
        {"model", types::xmodel,
         [](ZoneWriter& w) {
             mw2test::write_xmodel(w, {.name = "m", .bone_names = {0, 1}, .materials = {mw2test::inline_material({.name = "mm"})},
                                       .lods = {{0, mw2test::inline_surfs(mw2test::every_reader_surfs())}},
                                       .coll_surfs = {{.tris = 1}}, .physics = mw2test::inline_phys_preset("p")});
         }},
        {"material", types::material,
         [](ZoneWriter& w) {
             mw2test::write_material(w, {.name = "mat", .techset = mw2test::inline_techset(mw2test::simple_techset("ts")),
                                         .textures = {{.semantic = 11, .water = mw2test::WaterSpec{1, 1, mw2test::inline_image({.name = "w"})}}},
                                         .constants = {{"a", {}}}, .state_bits = {1}});
         }},
        {"pixel shader", types::pixelshader, [](ZoneWriter& w) { mw2test::write_shader(w, "ps", 5); }},
        {"vertex shader", types::vertexshader, [](ZoneWriter& w) { mw2test::write_shader(w, "vs", 1); }},
        {"vertex declaration", types::vertexdecl, [](ZoneWriter& w) { mw2test::write_vertex_decl(w, "decl"); }},
        {"technique set", types::techset, [](ZoneWriter& w) { mw2test::write_techset(w, mw2test::simple_techset("ts", 47)); }},
        {"single-player collision map", types::col_map_sp, [](ZoneWriter& w) { mw2test::write_clip_map(w, {}); }},
        {"collision map", types::col_map_mp,
         [](ZoneWriter& w) {
             mw2test::ClipMapSpec c = mw2test::every_reader_clip_map();
             c.static_models[0].model = mw2test::inline_model({.name = "m"});
             c.dyn_ents[0][0].model = {};
             c.dyn_ents[0][0].physics = {};
             c.map_ents = {};
             mw2test::write_clip_map(w, c);
         }},
        {"menu list", types::menufile,
         [](ZoneWriter& w) { mw2test::write_menu_list(w, "menus", {mw2test::inline_menu({.name = "a"}), {}}); }},
        {"menu", types::menu,
         [](ZoneWriter& w) {
             mw2test::MenuSpec m = mw2test::every_reader_menu();
             m.material = {};
             m.items[0].list_box_material = {};
             m.items.back().sound = {};
             mw2test::write_menu(w, m);
         }},
        {"weapon", types::weapon,
         [](ZoneWriter& w) {
             mw2test::write_weapon(w, {.name = "gun", .def = true, .def_assets = {{1928, mw2test::inline_tracer("tr")}},
                                       .count_a = 1, .count_b = 2});
         }},
        {"effect", types::fx,
         [](ZoneWriter& w) { mw2test::write_fx(w, {.name = "fx", .elems = {{.type = 10, .names = {"a"}}, {.type = 6, .spark = true}}}); }},
        {"impact table", types::impactfx,
         [](ZoneWriter& w) { mw2test::write_impact_table(w, "impacts", true, {{3, mw2test::inline_fx({.name = "f"})}}); }},
        {"tracer", types::tracer, [](ZoneWriter& w) { mw2test::write_tracer(w, "tracer", mw2test::inline_material({.name = "t"})); }},
        {"vehicle", types::vehicle,
         [](ZoneWriter& w) { mw2test::write_vehicle(w, "heli", {{456, mw2test::inline_weapon({.name = "heli_gun"})}}); }},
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
        {types::col_map_sp, "ClipMap"},      {types::col_map_mp, "ClipMap"},    {types::xmodelsurfs, "XModelSurfs"},
        {types::xmodel, "XModel"},           {types::material, "Material"},    {types::techset, "MaterialTechniqueSet"},
        {types::vertexdecl, "MaterialVertexDeclaration"}, {types::pixelshader, "MaterialPixelShader"},
        {types::vertexshader, "MaterialVertexShader"},    {types::fx, "FxEffectDef"}, {types::impactfx, "FxImpactTable"},
        {types::physpreset, "PhysPreset"},   {types::phys_collmap, "PhysCollmap"}, {types::xanim, "XAnimParts"},
        {types::weapon, "Weapon"},           {types::vehicle, "Vehicle"},      {types::tracer, "Tracer"},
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

TEST(Mw2Frame, MenuRecordsWithoutBytesHaveNoName) {
    // Menus take their records without the runtime-block check: every field
    // reads 0, so the name pointer is null.
    const auto bytes = buffer(mw2test::write_zone({}).bytes);
    for (const auto& [type, name] : {std::pair<std::uint8_t, const char*>{types::menufile, "menufile"}, {types::menu, "menu"}}) {
        mz::Mw2Zone zone(iw::ZoneStream(iw::Bytes(*bytes), 72, iw::IW4_ZONE_LAYOUT));
        zone.stream.push_block(3);
        zone.stream.push_block(2);
        EXPECT_EQ(failure(mz::Iw4Game::reader(type)(zone, type)),
                  std::string(name) + " name is missing at 0x48 in block 3 ()");
    }
}

TEST(Mw2Frame, RefusedTypesAreNamed) {
    // The types without a reader: inline, each fails by its name; a
    // maps-only read stops at the first of them and records where.
    const std::pair<std::uint32_t, const char*> refused[] = {
        {17, "game_map_sp"}, {23, "ui_map"},  {24, "font"},         {27, "localize"},        {29, "snddriverglobals"},
        {32, "aitype"},      {33, "mptype"},  {34, "character"},    {35, "xmodelalias"},     {38, "leaderboarddef"},
        {39, "structureddatadef"}, {42, "addon_map_ents"},
    };
    for (const auto& [type, name] : refused) {
        EXPECT_FALSE(mz::Iw4Game::reader(static_cast<std::uint8_t>(type))) << name;
        const mw2test::ZoneAsset raw_file{types::rawfile, [](ZoneWriter& w) { mw2test::write_raw_file(w, {.name = "a", .text = "x"}); }};
        auto zone = mw2test::write_zone({raw_file, {type, [](ZoneWriter& w) { mw2test::write_asset(w, Rec(64), "x"); }}, raw_file});
        EXPECT_EQ(failure(load(zone.bytes)), fmt::format("asset type {} is not supported by this reader (only multiplayer map "
                                                         "zones are) at 0x{:x} in block 0 (#1 {})",
                                                         name, zone.ends[0], name));
        auto maps_only = load(zone.bytes, std::nullopt, true);
        ASSERT_TRUE(maps_only) << name << ": " << failure(maps_only);
        EXPECT_TRUE(maps_only->truncated) << name;
        EXPECT_EQ(maps_only->stopped_at, 1u) << name;
        EXPECT_EQ(maps_only->stopped_type, type) << name;
        EXPECT_EQ(maps_only->entries.size(), 1u) << name;
    }
    // Every other type has a reader.
    for (std::uint32_t type = 0; type <= 42; ++type) {
        if (std::ranges::none_of(refused, [&](const auto& r) { return r.first == type; })) {
            EXPECT_TRUE(mz::Iw4Game::reader(static_cast<std::uint8_t>(type))) << type;
        }
    }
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
