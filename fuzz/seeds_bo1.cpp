// Seeds of fuzz_bo1_zone: zones of the Black Ops record writers (every
// walked type; weapons sharing a definition; menus of every item type; a
// technique set with offset slots; a zone a maps-only read stops in). Each
// is checked to load before it is written.

#include "fuzz/seeds_bo1.hpp"

#include <memory>
#include <utility>

#include "zemt-bake/bo1/zone/mod.hpp"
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

}  // namespace zemt::fuzz
