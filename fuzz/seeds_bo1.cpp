// Seeds of fuzz_bo1_zone: zones of the Black Ops record writers (every
// walked type; weapons sharing a definition; menus of every item type; a
// technique set with offset slots; a zone a maps-only read stops in; a
// map's zone; a model, a collision map and a world with every array). Each
// is checked to load before it is written.

#include "fuzz/seeds_bo1.hpp"

#include <memory>
#include <utility>

#include "zemt-bake/bo1/zone/mod.hpp"
#include "zemt-bake/tests/bo1_map_fixtures.hpp"
#include "zemt-bake/tests/bo1_zone_records.hpp"

namespace zemt::fuzz {

std::vector<Seed> bo1_zone_seeds(std::vector<std::string>& problems) {
    using namespace bo1test;
    std::vector<std::pair<std::string, T5Writer>> zones;
    zones.emplace_back("every_type", bo1_every_type_zone());
    zones.emplace_back("weapons", t5_zone({24, 24}, [](T5Writer& w) {
        const auto def = write_weapon(w, {.name = "mp/rifle_mp", .strings = {0, 124, 1812}, .materials = {1400, 808},
                                          .effects = {116}, .pairs_a = 2, .pairs_b = 1, .material_block = true,
                                          .header_strings = {12, 72}, .header_list = true});
        write_weapon(w, {.name = "mp/copy_mp", .definition = T5Writer::to_key(*def)});
    }));
    zones.emplace_back("menus", t5_zone({22}, [](T5Writer& w) {
        const ExpressionSpec e{.text = "e", .entries = {{.kind = 0, .operand_type = 2, .text = "t"}, {.kind = 1}}};
        std::vector<ItemSpec> items;
        for (std::uint32_t t : {1u, 2u, 4u, 10u, 11u, 15u, 19u, 21u, 17u}) {
            ItemSpec it{.type = t, .text = "i", .visible = e, .events = {1, 1, 1}, .states = {{1}}};
            if (t == 2) it.write_type_data = [&w, e] { write_expression_record(w, e); };
            if (t == 19 || t == 21) it.write_type_data = [&w] { write_item_extra(w, {1, 1}); };
            if (t == 1) it.write_type_data = [&w] { write_item_type_block(w, {}); };
            if (t == 15) it.write_type_data = [&w] { write_item_type_block(w, {}, [&w] { put_aligned(w, 4, filled(8)); }); };
            if (t == 4 || t == 10 || t == 11)
                it.write_type_data = [&w, t] {
                    write_item_type_block(w, {}, [&w, t] {
                        write_item_extra(w, {}, [&w, t] {
                            if (t == 4) write_list_box(w, 2, 2);
                            if (t == 10) put_aligned(w, 4, filled(396));
                            if (t == 11) put_aligned(w, 4, filled(4));
                        });
                    });
                };
            items.push_back(std::move(it));
        }
        write_menu(w, {.name = "menu", .title = "t", .events = {2, 2, 2}, .keys = {2, 1}, .visible = e, .items = items});
    }));
    zones.emplace_back("techniques", t5_zone({7}, [](T5Writer& w) {
        write_techset(w, {.name = "set", .slot_pointers = {{5, w.to(4, 0)}},
                          .techniques = {{2, {.name = "lit", .passes = {{.vertex_decl = INL, .vertex_shader = INL,
                                                                          .vs = {"vs", {1}}, .args = {{1, INL}}}}}},
                                         {129, {}}}});
    }));
    zones.emplace_back("maps_only", t5_zone({36, 19, 36}, [](T5Writer& w) {
        write_rawfile(w, "a.gsc", "main() {}");
    }));
    zones.emplace_back("map", bo1_map_zone());
    zones.emplace_back("map_records", t5_zone({36, 5, 11, 17}, [](T5Writer& w) {
        Rec side(12);
        side.u32(0, INL).u32(4, 5);
        write_rawfile(w, "f", std::string(side.b.begin(), side.b.end()));
        XModelSpec m{.name = "m", .bones = 3, .roots = 1, .bone_names = {0, 1, 0}, .coll_tris = {1, -2},
                     .lods = {{10, 1, 0}}, .bone_infos = true, .surface_records = true};
        m.surfaces = {{.verts = 4, .tris = 2, .blend = {1, 1, 0, 0}, .list_bones = {0, 64}, .trees = true}};
        m.materials = {inline_asset([&w] { write_material(w, {.name = "mat"}); })};
        m.phys_preset = inline_asset([&w] { write_physpreset(w, "phys"); });
        m.collmaps = {{2, 0}, {1}};
        write_xmodel(w, m);
        ClipMapSpec c{.name = "c", .planes = {{1, 0, 0, 1}, {0, 1, 0, 2}}, .node_planes = {0, 0},
                      .leafs = 2, .leaf_brushes = 3, .leaf_surfaces = 2, .verts = 4, .brush_verts = 2, .indices = 3,
                      .triangles = 11, .borders = 3, .partitions = {2, 1}, .aabb_trees = 2, .submodels = 1,
                      .clusters = 3, .cluster_bytes = 5, .runtime = true, .constraints = 2, .ropes = 1};
        c.sides = {{.plane_index = 0, .word4 = 1}, {.inline_plane = std::array<float, 4>{0, 0, 1, 3}}, {.plane_index = 1}};
        c.brushes = {{.side_count = 2, .side_index = 1},
                     {.side_count = 1, .side_index = 0, .byte_offset = 6},
                     {.sides = {{.inline_plane = std::array<float, 4>{1, 0, 0, 4}}, {.plane_index = 1}}, .verts = 2}};
        c.box = ClipBrushSpec{.sides = {{.plane_index = 0}}};
        c.leaf_nodes = {{.count = 2, .brushes = {0, 1}}, {.count = 0, .children = {1, 2}}};
        c.static_models = {{.model = inline_asset([&w] { write_xmodel(w, {.name = "crate"}); })}};
        c.dyn[0] = {{.model = alias_to(w.entry_slots.at(1)), .pieces = std::vector<AssetPtr>{{}}}};
        c.dyn_counts_override = {0, 0, 2, 1};
        write_clipmap(w, c);
        GfxWorldSpec g{.name = "w", .base_name = "b", .sky_surfaces = {3}, .sky_string = "sky",
                       .sun_params = {{76, 30}, {116, 1}}, .sun_light_index = 1, .primary_lights = 3,
                       .light_lists = true, .planes = 2, .nodes = 3,
                       .cells = {{.entries = {2, 0}, .blocks = {1}, .words = 2, .bytes = 3}},
                       .vertices = 5, .vertex_layer = 7, .indices = 9, .dyn_a = 2, .dyn_b = 3, .dyn_c0 = 1,
                       .dyn_c1 = 2, .dpvs_x = 2, .dpvs_y = 3, .runtime = true, .static_surfaces = 4, .walked = true};
        g.sun_light = WorldSunLightSpec{.colour = {1, 1, 1}, .direction = {0, 0, -1},
                                        .def = inline_asset([&w] { write_lightdef(w, "sun"); })};
        g.probes = {{.origin = {1, 2, 3}, .image = inline_asset([&w] { write_image(w, {.name = "probe"}); }), .samples = 1}};
        g.lightmaps = {{inline_asset([&w] { write_image(w, {.name = "lm"}); }), {}, {}}};
        g.light_grid = WorldLightGridSpec{.maxs = {3, 0, 0}, .raw_rows = 3, .entries = 2, .colours = 1};
        g.brush_models = {{{0, 0, 0, 1, 1, 1}, 1}};
        g.material_memory = {inline_asset([&w] { write_material(w, {.name = "memory"}); })};
        g.surfaces = {{.verts = 3, .tris = 1, .material = inline_asset([&w] { write_material(w, {.name = "wmat"}); })}};
        g.static_models = {{.model = alias_to(w.entry_slots.at(1))}};
        write_gfxworld(w, g);
    }));
    std::vector<Seed> out;
    for (const auto& [name, w] : zones) {
        const std::vector<std::uint8_t> z = w.finish();
        const bool maps_only = name == "maps_only";
        auto loaded = bake::iw::load_zone<bake::bo1::zone::Bo1Game>(std::make_shared<const std::vector<std::uint8_t>>(z),
                                                                    std::nullopt, maps_only, {});
        if (!loaded) problems.push_back(name + " does not load: " + loaded.error().to_string());
        const auto s = std::as_bytes(std::span<const std::uint8_t>(z));
        out.push_back({name, std::vector<std::byte>(s.begin(), s.end())});
    }
    return out;
}

std::vector<Seed> bo1_scene_seeds(std::vector<std::string>& problems) {
    std::vector<Seed> out;
    for (const auto& [name, z] : std::vector<std::pair<std::string, std::vector<std::uint8_t>>>{
             {"scene_zone", bo1test::bo1_scene_zone().finish()},
             {"lit_scene_zone", bo1test::bo1_scene_zone(bo1test::BO1_FIXTURE_WORLD, bo1test::bo1_lit_extras()).finish()},
             {"install_scene_zone", bo1test::bo1_scene_zone(bo1test::BO1_FIXTURE_WORLD, {}, true).finish()}}) {
        auto map = bake::iw::load_zone<bake::bo1::zone::Bo1Game>(std::make_shared<const std::vector<std::uint8_t>>(z),
                                                                 std::nullopt, false, {});
        if (!map) problems.push_back(name + " does not load: " + map.error().to_string());
        const auto s = std::as_bytes(std::span<const std::uint8_t>(z));
        out.push_back({name, std::vector<std::byte>(s.begin(), s.end())});
    }
    return out;
}

}  // namespace zemt::fuzz
