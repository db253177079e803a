// Black Ops menu lists and menus: walked so the stream stays in step, each
// kept by its name. The item types and what their data leads to, list
// boxes, expressions, states, and the four handler chains with their limit
// of 4,095 records.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/tests/bo1_zone_checks.hpp"
#include "zemt-bake/tests/bo1_zone_records.hpp"

namespace {

using namespace bo1test;

TEST(Bo1Menus, ItemTypesAndTheirData) {
    const ExpressionSpec expr{.text = "e", .entries = {{.kind = 0, .operand_type = 2, .text = "t"},
                                                       {.kind = 0, .operand_type = 2, .value = 0},  // a none string
                                                       {.kind = 1, .operand_type = 2, .value = 9},
                                                       {.kind = 0, .operand_type = 3, .value = 9}}};
    struct Case {
        const char* what;
        std::uint32_t type;
        std::function<void(T5Writer&)> data;  // none: the item has no type data
    };
    auto type_block = [](T5Writer& w, const Then& extra = {}) { write_item_type_block(w, {}, extra); };
    auto extra = [](T5Writer& w, const Then& typed = {}) { write_item_extra(w, {2, 1, 1}, typed); };
    const Case cases[] = {
        {"1: a type block alone", 1, [&](T5Writer& w) { type_block(w); }},
        {"18: a type block alone", 18, [&](T5Writer& w) { type_block(w); }},
        {"2: an expression", 2, [&](T5Writer& w) { write_expression_record(w, expr); }},
        {"6: an expression", 6, [&](T5Writer& w) { write_expression_record(w, expr); }},
        {"3: the extra block alone", 3, [&](T5Writer& w) { type_block(w, [&] { extra(w); }); }},
        {"4: a list box", 4, [&](T5Writer& w) { type_block(w, [&] { extra(w, [&] { write_list_box(w, 3, 2, 5); }); }); }},
        {"4: rows without columns", 4, [&](T5Writer& w) {
             type_block(w, [&] { extra(w, [&] { write_list_box(w, 0, 3); }); });
         }},
        {"4: no rows", 4, [&](T5Writer& w) { type_block(w, [&] { extra(w, [&] { write_list_box(w, 4, -1); }); }); }},
        {"5: an edit block", 5, [&](T5Writer& w) { type_block(w, [&] { extra(w, [&] { put_aligned(w, 4, filled(36)); }); }); }},
        {"22: an edit block", 22, [&](T5Writer& w) {
             type_block(w, [&] { extra(w, [&] { put_aligned(w, 4, filled(36)); }); });
         }},
        {"10: multiple values", 10, [&](T5Writer& w) {
             type_block(w, [&] {
                 extra(w, [&] {
                     Rec values(396);
                     for (std::size_t k : {0, 17, 63}) values.u32(4 * k, w.ptr(INL));
                     put_aligned(w, 4, values.b);
                     for (const char* s : {"v0", "v17", "v63"}) w.cstring(s);
                 });
             });
         }},
        {"11: an enumeration", 11, [&](T5Writer& w) {
             type_block(w, [&] {
                 extra(w, [&] {
                     put_aligned(w, 4, Rec(4).u32(0, w.ptr(INL)).b);
                     w.cstring("enum");
                 });
             });
         }},
        {"15: a type block and 8 bytes", 15, [&](T5Writer& w) { type_block(w, [&] { put_aligned(w, 4, filled(8)); }); }},
        {"19: the extra block directly", 19, [&](T5Writer& w) { extra(w); }},
        {"21: the extra block's strings and keys only", 21, [&](T5Writer& w) { extra(w); }},
        {"17: nothing", 17, {}},
        {"0: nothing", 0, {}},
        {"23: nothing", 23, {}},
    };
    for (const Case& c : cases) {
        const T5Writer w = t5_zone({22}, [&](T5Writer& z) {
            Then data;
            if (c.data) data = [&] { c.data(z); };
            write_menu(z, {.name = "m", .items = {{.type = c.type, .text = "item", .write_type_data = data,
                                                   .expressions = true, .visible = expr, .events = {1, 1, 1},
                                                   .states = {{2}, {}}}}});
        });
        auto r = load_written(w, c.what);
        ASSERT_TRUE(r) << c.what << ": " << r.error().to_string();
        EXPECT_EQ(named_at(*r, 0), (iw::NamedAsset{22, "m"})) << c.what;
    }
}

TEST(Bo1Menus, ChainsEndWithin4095Records) {
    struct Case {
        const char* what;
        std::function<MenuSpec(std::uint32_t)> menu;
        std::string message;
        std::size_t after;  // bytes the writer lays after the 4096th record's walk
    };
    const Case cases[] = {
        {"event handlers", [](std::uint32_t n) { return MenuSpec{.name = "m", .events = {n}}; },
         "event handler chain does not end", 0},
        {"key handlers", [](std::uint32_t n) { return MenuSpec{.name = "m", .keys = {n}}; },
         "key handler chain does not end", 0},
        {"event scripts", [](std::uint32_t n) { return MenuSpec{.name = "m", .events = {1, n}}; },
         "event script chain does not end", 0},
        // the failing script's own string follows its conditions
        {"script conditions", [](std::uint32_t n) { return MenuSpec{.name = "m", .events = {1, 1, n}}; },
         "script condition chain does not end", 7},
    };
    for (const Case& c : cases) {
        const T5Writer ok = t5_zone({22}, [&](T5Writer& z) { write_menu(z, c.menu(4095)); });
        auto r = load_written(ok, c.what);
        EXPECT_TRUE(r) << c.what << ": " << r.error().to_string();
        // 4,096 records fail even though the last one's link is none.
        const auto bytes = t5_zone({22}, [&](T5Writer& z) { write_menu(z, c.menu(4096)); }).finish();
        EXPECT_EQ(load_error(bytes), fmt::format("{} at 0x{:x} in block 4 (#0 menu > menu m)", c.message, bytes.size() - c.after))
            << c.what;
    }
}

TEST(Bo1Menus, MenuListsAndNames) {
    // A list of an inline menu, a none and a menu read before (the asset
    // list's slot of entry 1); the menus' names lose all their commas but a
    // name of another zone is kept under the name without its first one.
    const T5Writer w = t5_zone({22, 22, 21, 21}, [](T5Writer& z) {
        write_menu(z, {.name = ",,shared"});
        write_menu(z, {.name = "main", .title = "Main", .keys = {3, 2}});
        write_menu_list(z, "ui/list.txt", {INL, 0, T5Writer::to_key(z.entry_slots[1])}, {{.name = "inner"}});
        write_menu_list(z, "ui/empty.txt", {});
    });
    auto r = load_written(w, "lists");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(asset_names(*r), (std::vector<std::string>{",shared", "main", "inner", "ui/list.txt", "ui/empty.txt"}));
    EXPECT_EQ(r->pending_references, (std::vector<std::pair<std::uint8_t, std::string>>{{22, ",shared"}}));
    EXPECT_EQ(named_at(*r, 3), (iw::NamedAsset{21, "ui/list.txt"}));
    EXPECT_EQ(named_at(*r, 4), (iw::NamedAsset{21, "ui/empty.txt"}));
    // The menu pointer array is never shared.
    const auto shared = t5_zone({21}, [](T5Writer& z) { write_menu_list(z, "l", {0, 0}, {}, z.to(4, 0)); }).finish();
    EXPECT_EQ(load_error(shared), fmt::format("offset pointer 0x80000001 on a field the game never shares at 0x{:x} in "
                                              "block 4 (#0 menulist > menulist l)",
                                              shared.size()));
}

}  // namespace
