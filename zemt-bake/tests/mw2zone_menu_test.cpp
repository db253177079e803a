// Modern Warfare 2 menus: key handler chains and their bound, event
// handlers by type, the expression data read before the name, item type
// data, structures that lie elsewhere, refused offset pointers, and the
// bound on the nesting of handler sets, statements and supporting data
// (also on a small stack).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/testing_stack.hpp"
#include "zemt-bake/tests/mw2zone_loading.hpp"

namespace {

using namespace mw2zonetest;
using mw2test::HandlerSetSpec;
using mw2test::ItemSpec;
using mw2test::MenuSpec;
using mw2test::Rec;
using mw2test::StatementSpec;
namespace types = mw2test::types;

// The menu as asset 0, a sentinel raw file after it.
mw2test::WrittenZone menu_zone(const MenuSpec& spec, std::vector<mw2test::ZoneAsset> before = {}) {
    before.push_back({types::menu, [spec](ZoneWriter& w) { mw2test::write_menu(w, spec); }});
    return mw2test::write_zone(before, true);
}

// A menu named "deep" whose nested structures are laid in a loop (a
// writer that recursed would need as deep a stack as the reader): `levels`
// handler sets at offset 224, each holding one handler of event type 2
// that holds the next; statements at 264, each with an operand entry
// naming the next; or supporting data at 480, each with one function whose
// statement holds the next supporting data.
enum class Chain { HandlerSets, Statements, SupportingData };
void write_deep_menu(ZoneWriter& w, Chain chain, std::size_t levels) {
    Rec r(488);
    r.u64(0, INL).u64(chain == Chain::HandlerSets ? 224 : chain == Chain::Statements ? 264 : 480, INL);
    w.push(0);
    w.align(4);
    w.put(r.b);
    w.push(3);
    if (chain != Chain::SupportingData) w.cstring("deep");
    for (std::size_t k = 0; k < levels; ++k) {
        const bool last = k + 1 == levels;
        w.align(4);
        switch (chain) {
            case Chain::HandlerSets:
                w.put(Rec(16).u32(0, last ? 0 : 1).u64(8, last ? 0 : INL).b);
                if (!last) w.put(Rec(24).u64(0, INL).u64(8, INL).u8(16, 2).b);  // the pointer, then the handler
                break;
            case Chain::Statements:
                w.put(Rec(48).u32(0, last ? 0 : 1).u64(8, last ? 0 : INL).b);
                if (!last) w.put(Rec(24).i32(0, 1).i32(8, 3).u64(16, INL).b);
                break;
            case Chain::SupportingData:
                if (k % 2 == 0) {
                    w.put(Rec(48).u32(0, last ? 0 : 1).u64(8, last ? 0 : INL).b);
                    if (!last) w.pointer(INL);
                } else {
                    w.put(Rec(48).u64(16, last ? 0 : INL).b);
                }
                break;
        }
    }
    if (chain == Chain::SupportingData) w.cstring("deep");
    w.pop();
    w.pop();
}

TEST(Mw2Menus, NestingIsBounded) {
    // 256 levels of the three structures together are read; a 257th fails.
    for (Chain chain : {Chain::HandlerSets, Chain::Statements, Chain::SupportingData}) {
        for (std::size_t levels : {1, 255, 256, 257, 1000}) {
            auto written = mw2test::write_zone({{types::menu, [&](ZoneWriter& w) { write_deep_menu(w, chain, levels); }}}, true);
            auto zone = load(written.bytes);
            const std::string what = fmt::format("chain {} of {} levels", static_cast<int>(chain), levels);
            if (levels <= 256) {
                ASSERT_TRUE(zone) << what << ": " << failure(zone);
                EXPECT_EQ(sentinels_in_step(*zone, 1), "") << what;
                continue;
            }
            const std::string f = failure(zone);
            EXPECT_TRUE(f.starts_with("menu structures nest deeper than 256 levels at 0x")) << what << ": " << f;
        }
    }
    // Handlers of every kind count their structures together: a conditional
    // script's statement and handler set, a variable's statement.
    std::shared_ptr<HandlerSetSpec> inner = std::make_shared<HandlerSetSpec>();
    for (int k = 0; k < 84; ++k) {
        auto statement = std::make_shared<StatementSpec>();
        auto next = std::make_shared<HandlerSetSpec>(
            HandlerSetSpec{.handlers = {{.event = 5, .text = "v", .statement = statement},
                                        {.event = 1, .statement = statement, .set = inner}}});
        inner = next;
    }
    // 84 sets around the innermost (85 levels), each conditional's statement one more.
    auto mixed = menu_zone({.handler_sets = {{0, *inner}}});
    auto zone = load(mixed.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 1), "");
    for (int k = 0; k < 172; ++k) inner = std::make_shared<HandlerSetSpec>(HandlerSetSpec{.handlers = {{.event = 2, .set = inner}}});
    EXPECT_TRUE(failure(load(menu_zone({.handler_sets = {{1, *inner}}}).bytes)).starts_with("menu structures nest deeper than 256"));
}

TEST(Mw2Menus, DeepNestingOnASmallStack) {
    // 100 000 nested handler sets, about 4 MB of zone, read on a thread of
    // 256 KiB: the bound ends the walk long before the stack does.
    auto written = mw2test::write_zone({{types::menu, [](ZoneWriter& w) { write_deep_menu(w, Chain::HandlerSets, 100000); }}});
    std::string f;
    ASSERT_TRUE(platform::testutil::run_on_stack(256 * 1024, [&] { f = failure(load(written.bytes)); }));
    EXPECT_TRUE(f.starts_with("menu structures nest deeper than 256 levels at 0x")) << f;
    EXPECT_TRUE(f.ends_with(" in block 3 (#0 menu > menu deep)")) << f;
}

TEST(Mw2Menus, KeyHandlerChains) {
    // At most 4096 key handlers; the 4097th fails even when it ends the chain.
    for (std::size_t keys : {1, 4096, 4097}) {
        auto written = menu_zone({.keys = std::vector<HandlerSetSpec>(keys)});
        auto zone = load(written.bytes);
        if (keys <= 4096) {
            ASSERT_TRUE(zone) << keys << ": " << failure(zone);
            EXPECT_EQ(sentinels_in_step(*zone, 1), "") << keys;
        } else {
            // Just after the 4097th handler's set; the menu's last two
            // strings ("allowed", "sound_loop") are not read.
            EXPECT_EQ(failure(zone), fmt::format("key handler chain does not end at 0x{:x} in block 3 (#0 menu > menu menu)",
                                                 written.ends[0] - 8 - 11));
        }
    }
}

TEST(Mw2Menus, EventHandlers) {
    // A conditional script reads its statement before its handler set.
    auto statement = std::make_shared<StatementSpec>(StatementSpec{.entries = {{.data_type = 2, .text = "abc"}}});
    auto set = std::make_shared<HandlerSetSpec>(HandlerSetSpec{.handlers = {{.event = 0, .text = "open"}}});
    const HandlerSetSpec every{.handlers = {{.event = 0, .text = "close"},
                                            {.event = 1, .statement = statement, .set = set},
                                            {.event = 2, .set = set},
                                            {.event = 3, .text = "a", .statement = statement},
                                            {.event = 6, .text = "b"}}};
    auto zone = load(menu_zone({.handler_sets = {{0, every}, {2, every}}}).bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 1), "");
    // Event type 7 and above fail.
    for (std::uint8_t event : {7, 200}) {
        const std::string f = failure(load(menu_zone({.handler_sets = {{3, {.handlers = {{.event = event}}}}}}).bytes));
        EXPECT_TRUE(f.starts_with(fmt::format("menu event handler of type {} at 0x", event))) << f;
        EXPECT_TRUE(f.ends_with("in block 3 (#0 menu > menu menu)")) << f;
    }
}

TEST(Mw2Menus, ExpressionDataComesBeforeTheName) {
    // Its failure is reported, not the missing name behind it; the name is
    // "menu name is missing" otherwise.
    MenuSpec nameless{.name = std::nullopt};
    EXPECT_TRUE(failure(load(menu_zone(nameless).bytes)).starts_with("menu name is missing at 0x"));
    nameless.expression_data = mw2test::SupportingDataSpec{.functions = {nullptr}};
    auto written = menu_zone(nameless);
    // The supporting data follows the menu's record (the zone header, the
    // list header, two entries, 488 bytes); its function count becomes
    // 0xFFFFFFFF.
    const std::uint64_t at = 40 + 32 + 2 * 16 + 488;
    std::vector<std::uint8_t> bytes = written.bytes;
    bytes[at] = bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0xFF;
    const std::string f = failure(load(bytes));
    EXPECT_TRUE(f.starts_with("4294967295 elements of 8 bytes cannot fit the")) << f;
    EXPECT_TRUE(f.ends_with("in block 3 (#0 menu > menu expressionData)")) << f;
    // A menu list without its name.
    auto list = mw2test::write_zone({{types::menufile, [](ZoneWriter& w) { mw2test::write_asset(w, Rec(24), std::nullopt); }}});
    EXPECT_EQ(failure(load(list.bytes)), "menufile name is missing at 0x70 in block 3 (#0 menufile)");
}

TEST(Mw2Menus, ItemTypeData) {
    // Types 5 and 30 follow nothing at their type data pointer, 13 reads a
    // string there, the others the record of their table.
    struct Case {
        std::int32_t type;
        std::uint64_t bytes;  // the type data's bytes
    };
    const Case cases[] = {{5, 0}, {30, 0}, {-1, 0}, {13, 4}, {20, 28}, {21, 4}, {0, 32}, {23, 32}, {12, 648 + 10 * 3 + 54 * 4}, {6, 336}};
    for (const Case& c : cases) {
        const ItemSpec item{.item_type = c.type, .type_text = "txt"};
        const auto with = menu_zone({.items = {item}});
        ItemSpec without = item;
        without.type_data = false;
        const auto plain = menu_zone({.items = {without}});
        auto zone = load(with.bytes);
        ASSERT_TRUE(zone) << c.type << ": " << failure(zone);
        EXPECT_EQ(sentinels_in_step(*zone, 1), "") << c.type;
        EXPECT_EQ(with.ends[0] - plain.ends[0], c.bytes) << c.type;
    }
}

TEST(Mw2Menus, SharedAndRefusedPointers) {
    // A statement read earlier, named again by an offset pointer, is not
    // walked again (its own pointers are markers whose data was read then).
    std::uint64_t key = 0;
    const StatementSpec shared{.entries = {{.data_type = 2, .text = "once"}}, .key = &key};
    auto written = mw2test::write_zone({{types::menu, [&](ZoneWriter& w) { mw2test::write_menu(w, {.name = "a", .statement = shared}); }},
                                        {types::menu, [&](ZoneWriter& w) {
                                             mw2test::write_menu(w, {.name = "b", .items = {{.item_type = 5}}});
                                         }}},
                                       true);
    // Menu b's statement at 264 becomes an offset pointer to a's.
    const std::uint64_t b = written.ends[1], pointer = key + 1;
    std::vector<std::uint8_t> bytes = written.bytes;
    std::memcpy(bytes.data() + b + 264, &pointer, 8);
    auto zone = load(bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 2), "");
    // The item array never lies elsewhere, nor do the items.
    const std::string refused = fmt::format("offset pointer 0x{:x} on a field the game never shares", pointer);
    std::vector<std::uint8_t> items = written.bytes;
    std::memcpy(items.data() + b + 360, &pointer, 8);
    EXPECT_TRUE(failure(load(items)).starts_with(refused)) << failure(load(items));
    auto item = mw2test::write_zone({{types::menu, [&](ZoneWriter& w) { mw2test::write_menu(w, {.name = "a", .statement = shared}); }},
                                     {types::menu, [&](ZoneWriter& w) {
                                          mw2test::write_asset(w, Rec(488).u32(188, 1).u64(360, INL), "b", [&](ZoneWriter& z) {
                                              z.align(4);
                                              z.pointer(key + 1);
                                          });
                                      }}});
    // (The statement lies elsewhere in this zone: its key is another.)
    const std::string f = failure(load(item.bytes));
    EXPECT_TRUE(f.starts_with(fmt::format("offset pointer 0x{:x} on a field the game never shares", key + 1))) << f;
    EXPECT_TRUE(f.ends_with("(#1 menu > menu b > item[0])")) << f;
}

TEST(Mw2Menus, MenuLists) {
    // The menus in place, each under its path element; a menu pointer that
    // names an earlier menu's slot.
    auto written = mw2test::write_zone(
        {{types::menu, [](ZoneWriter& w) { mw2test::write_menu(w, {.name = "first"}); }},
         {types::menufile, [](ZoneWriter& w) {
              mw2test::write_menu_list(w, "ui_mp/menus.txt", {mw2test::inline_menu({.name = "a"}), {},
                                                              mw2test::alias(mw2test::entry_pointer(0)),
                                                              mw2test::inline_menu({.name = "b"})});
          }}},
        true);
    auto zone = load(written.bytes);
    ASSERT_TRUE(zone) << failure(zone);
    EXPECT_EQ(sentinels_in_step(*zone, 2), "");
    EXPECT_TRUE(iw::find_zone_asset(*zone, types::menu, "a") && iw::find_zone_asset(*zone, types::menu, "b"));
    EXPECT_EQ(std::get<iw::NamedAsset>(zone->assets.at(zone->entries[2].second)).name, "ui_mp/menus.txt");
    const std::string f = failure(load(mw2test::write_zone({{types::menufile, [](ZoneWriter& w) {
        mw2test::write_menu_list(w, "l", {mw2test::inline_menu({.name = "a", .handler_sets = {{0, {.handlers = {{.event = 9}}}}}})});
    }}}).bytes));
    EXPECT_TRUE(f.ends_with("(#0 menufile > menulist l > menu[0] > menu a)")) << f;
}

}  // namespace
