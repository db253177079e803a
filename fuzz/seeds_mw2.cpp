// Seeds of fuzz_mw2_zone: the zone of every type the readers take (strict
// and maps-only), a common zone with the map zone that names its assets,
// and zones of a collision map, of models and of menus. Each is checked to
// load before it is written; the first byte of a seed is the target's mode
// byte. Of fuzz_mw2_scene: the fixture map zone with a small lightmap,
// without its common zone, alone and as the synthetic install's map.

#include "fuzz/seeds_mw2.hpp"

#include <memory>
#include <string>
#include <utility>

#include "zemt-bake/mw2/zone/mod.hpp"
#include "zemt-bake/tests/mw2_map_fixtures.hpp"
#include "zemt-bake/tests/mw2_zone_records.hpp"

namespace zemt::fuzz {

namespace {

std::vector<std::byte> with_mode(std::uint8_t mode, const std::vector<std::uint8_t>& zone) {
    std::vector<std::byte> out{std::byte{mode}};
    for (std::uint8_t b : zone) out.push_back(std::byte{b});
    return out;
}

}  // namespace

std::vector<Seed> mw2_zone_seeds(std::vector<std::string>& problems) {
    namespace types = mw2test::types;
    using mw2test::ZoneWriter;
    const std::vector<std::uint8_t> every =
        mw2test::write_zone(mw2test::every_reader_assets(), true, mw2test::EVERY_READER_STRINGS).bytes;
    const std::vector<std::uint8_t> common = mw2test::write_zone({
        {types::image, [](ZoneWriter& w) { mw2test::write_image(w, {.name = "sky_ft", .width = 256}); }},
        {types::rawfile, [](ZoneWriter& w) { mw2test::write_raw_file(w, {.name = "maps/mp/mp_x.gsc", .text = "main(){}"}); }},
        {27, [](ZoneWriter&) {}},  // localize: where a maps-only read stops
    }).bytes;
    const std::vector<std::uint8_t> map = mw2test::write_zone({
        {types::gfx_map, [](ZoneWriter& w) {
             mw2test::write_gfx_world(w, {.skies = {{{}, mw2test::inline_image({.name = ",sky_ft"})}},
                                          .lightmaps = {{mw2test::inline_image({.name = ",missing"}), {}}},
                                          .runtime = true});
         }},
        {types::rawfile, [](ZoneWriter& w) { mw2test::write_raw_file(w, {.name = ",maps/mp/mp_x.gsc", .text = "x"}); }},
    }, true).bytes;
    // The collision map, models, materials and menus alone, each more of
    // its kind than the zone of every reader holds.
    const std::vector<std::uint8_t> clip = mw2test::write_zone({
        {types::image, [](ZoneWriter& w) { mw2test::write_image(w, {.name = "stand_in"}); }},
        {types::col_map_mp, [](ZoneWriter& w) {
             mw2test::ClipMapSpec c = mw2test::every_reader_clip_map();
             c.static_models[0].model = mw2test::alias(mw2test::entry_pointer(0));
             c.dyn_ents[0][0].model = mw2test::alias(mw2test::entry_pointer(0));
             c.dyn_ents[0][0].physics = {};
             c.map_ents = {};
             mw2test::write_clip_map(w, c);
         }},
    }, true).bytes;
    const std::vector<std::uint8_t> models = mw2test::write_zone({
        {types::xmodelsurfs, [](ZoneWriter& w) { mw2test::write_xmodel_surfs(w, mw2test::every_reader_surfs()); }},
        {types::xmodel, [](ZoneWriter& w) {
             mw2test::write_xmodel(w, {.name = "m", .bone_names = {0, 1, 2}, .root_bones = 1,
                                       .materials = {mw2test::inline_material({.name = "mtl",
                                                                               .techset = mw2test::inline_techset(mw2test::simple_techset("ts")),
                                                                               .textures = {{.semantic = 2, .image = mw2test::inline_image({.name = "c"})}},
                                                                               .constants = {{"colorTint", {1, 1, 1, 1}}},
                                                                               .state_bits = {1, 2}})},
                                       .lods = {{1, mw2test::alias(mw2test::entry_pointer(0, {"tag_origin", "j_a"}))},
                                                {2, mw2test::inline_surfs({.name = "lod1", .surfaces = {{.vertex_count = 2, .tri_count = 1}}})}},
                                       .coll_surfs = {{.tris = 1}}, .physics = mw2test::inline_phys_preset("p")});
         }},
    }, true, {"tag_origin", "j_a"}).bytes;
    const std::vector<std::uint8_t> menus = mw2test::write_zone({
        {types::menufile, [](ZoneWriter& w) {
             // The menu of the zone of every reader, without what it names of that zone.
             mw2test::MenuSpec menu = mw2test::every_reader_menu();
             menu.material = {};
             menu.items[0].list_box_material = {};
             menu.items.back().sound = {};
             mw2test::write_menu_list(w, "ui_mp/hud.txt", {mw2test::inline_menu(menu)});
         }},
        {types::menu, [](ZoneWriter& w) {
             mw2test::write_menu(w, {.name = "keys", .keys = std::vector<mw2test::HandlerSetSpec>(20)});
         }},
    }, true).bytes;
    const std::pair<const char*, std::pair<std::uint8_t, const std::vector<std::uint8_t>*>> zones[] = {
        {"every_reader", {0, &every}}, {"every_reader_maps_only", {1, &every}},
        {"common_maps_only", {1, &common}}, {"map", {0, &map}},
        {"clip_map", {0, &clip}}, {"models", {0, &models}}, {"menus", {0, &menus}},
    };
    std::vector<Seed> out;
    for (const auto& [name, z] : zones) {
        auto loaded = bake::iw::load_zone<bake::mw2::zone::Iw4Game>(
            std::make_shared<const std::vector<std::uint8_t>>(*z.second), std::nullopt, z.first != 0, {});
        if (!loaded) problems.push_back(std::string(name) + " does not load: " + loaded.error().to_string());
        out.push_back({name, with_mode(z.first, *z.second)});
    }
    return out;
}

std::vector<Seed> mw2_scene_seeds(std::vector<std::string>& problems) {
    // Lightmap 0 of 16 x 32: seeds the fuzzer changes many times a second.
    // The install's map adds brushes, collision triangles, triggers, sites,
    // scripts, a vision file, a probe and lights for the later stages.
    std::vector<Seed> out;
    for (const bool install : {false, true}) {
        const std::vector<std::uint8_t> z = mw2test::mw2_map_zone(16, install);
        const char* name = install ? "install_map_zone" : "map_zone";
        auto map = bake::iw::load_zone<bake::mw2::zone::Iw4Game>(std::make_shared<const std::vector<std::uint8_t>>(z),
                                                                 std::nullopt, false, {});
        if (!map) problems.push_back(std::string(name) + " does not load: " + map.error().to_string());
        const auto s = std::as_bytes(std::span<const std::uint8_t>(z));
        out.push_back({name, std::vector<std::byte>(s.begin(), s.end())});
    }
    return out;
}

}  // namespace zemt::fuzz
