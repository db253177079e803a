// Black Ops menu lists (type 21) and menus (type 22): walked completely so
// the stream stays in step (items, their type data and extra blocks, list
// boxes, states, expressions and the handler chains); each keeps only its
// name.

#include "zemt-bake/bo1/zone/mod.hpp"

namespace zemt::bake::bo1::zone {

using namespace detail;

namespace {

constexpr iw::RecordType MENU_LIST_HEADER{12, 4, "zemt_bake::bo1::zone::raw::MenuList"};
constexpr iw::RecordType MENU_HEADER{400, 8, "zemt_bake::bo1::zone::raw::MenuDef"};

// Records of a chain walked before it is refused as endless.
constexpr std::uint32_t MAX_CHAIN_RECORDS = 4095;

// One record at the pointer (never shared): its bytes when read just now,
// none for a none pointer or runtime space.
platform::Result<std::optional<Bytes>> menu_record(iw::ZoneStream& s, std::uint32_t pointer, std::uint64_t size,
                                                   std::uint64_t alignment = 4) {
    if (pointer == 0) return std::optional<Bytes>{};
    ZEMT_TRY(iw::StreamRef ref, s.read_array_pointer(pointer, false, alignment, size, 1, std::nullopt));
    if (!ref.read_now || ref.bytes.empty()) return std::optional<Bytes>{};
    return std::optional<Bytes>{ref.bytes};
}

// A linked list walked one record at a time until its link is none; `each`
// walks what one record reaches. The 4096th record fails the walk.
template <class Each>
platform::Status walk_chain(iw::ZoneStream& s, std::uint32_t first, std::uint64_t size, std::size_t link,
                            std::string_view endless, Each&& each) {
    std::uint32_t next = first;
    for (std::uint32_t walked = 0; next != 0;) {
        ZEMT_TRY(std::optional<Bytes> rec, menu_record(s, next, size));
        if (!rec) break;
        ZEMT_TRY_VOID(each(*rec));
        if (++walked > MAX_CHAIN_RECORDS) return platform::fail(s.stream_error_static(endless));
        next = u32(*rec, link);
    }
    return {};
}

// An expression at `offset` of a record: its string, then its 12-byte
// entries (shared), of which kind 0 with operand type 2 holds a string.
platform::Status walk_expression(iw::ZoneStream& s, Bytes rec, std::size_t offset) {
    ZEMT_TRY_VOID(read_string(s, rec, offset));
    ZEMT_TRY(iw::StreamRef entries,
             s.read_array_pointer(u32(rec, offset + 12), true, 4, 12, count(rec, offset + 8), std::nullopt));
    if (!entries.read_now) return {};
    const iw::RawRecords list = iw::raw_array_to_vec(entries.bytes, 12);
    for (std::uint64_t k = 0; k < list.size(); ++k)
        if (u32(list[k], 0) == 0 && u32(list[k], 4) == 2) ZEMT_TRY_VOID(read_string(s, list[k], 8));
    return {};
}

// A stand-alone 16-byte expression record.
platform::Status walk_expression_record(iw::ZoneStream& s, std::uint32_t pointer) {
    ZEMT_TRY(std::optional<Bytes> rec, menu_record(s, pointer, 16));
    if (!rec) return {};
    return walk_expression(s, *rec, 0);
}

platform::Status walk_script_condition_chain(iw::ZoneStream& s, std::uint32_t first) {
    return walk_chain(s, first, 16, 12, "script condition chain does not end",
                      [](Bytes) -> platform::Status { return {}; });
}

platform::Status walk_event_script_chain(iw::ZoneStream& s, std::uint32_t first) {
    return walk_chain(s, first, 44, 40, "event script chain does not end", [&](Bytes rec) -> platform::Status {
        ZEMT_TRY_VOID(walk_script_condition_chain(s, u32(rec, 0)));
        ZEMT_TRY_VOID(walk_expression(s, rec, 4));
        return read_string(s, rec, 28);
    });
}

platform::Status walk_event_handler_chain(iw::ZoneStream& s, std::uint32_t first) {
    return walk_chain(s, first, 12, 8, "event handler chain does not end", [&](Bytes rec) -> platform::Status {
        ZEMT_TRY_VOID(read_string(s, rec, 0));
        return walk_event_script_chain(s, u32(rec, 4));
    });
}

platform::Status walk_key_handler_chain(iw::ZoneStream& s, std::uint32_t first) {
    return walk_chain(s, first, 12, 8, "key handler chain does not end",
                      [&](Bytes rec) { return walk_event_script_chain(s, u32(rec, 4)); });
}

// A list box: its three materials, then each row's cells (the column count
// of them, each with its text) and its two 32-byte arrays.
platform::Status walk_list_box(Bo1Zone& zone, std::uint32_t pointer) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(std::optional<Bytes> box, menu_record(s, pointer, 668));
    if (!box) return {};
    for (std::size_t off : {0x280, 0x284, 0x288}) ZEMT_TRY_VOID(walk_ref(zone, MATERIAL_TYPE, *box, off));
    ZEMT_TRY(iw::StreamRef rows, s.read_array_pointer(u32(*box, 0x290), false, 4, 24, count(*box, 0x294), std::nullopt));
    if (!rows.read_now) return {};
    const iw::RawRecords list = iw::raw_array_to_vec(rows.bytes, 24);
    const std::uint64_t columns = count(*box, 0x1C);
    for (std::uint64_t r = 0; r < list.size(); ++r) {
        const Bytes row = list[r];
        ZEMT_TRY(iw::StreamRef cells, s.read_array_pointer(u32(row, 0), false, 4, 12, columns, std::nullopt));
        if (cells.read_now) {
            const iw::RawRecords each = iw::raw_array_to_vec(cells.bytes, 12);
            for (std::uint64_t c = 0; c < each.size(); ++c)
                ZEMT_TRY_VOID(s.read_array_pointer(u32(each[c], 8), false, 1, 1, count(each[c], 4), std::nullopt));
        }
        ZEMT_TRY_VOID(s.read_array_pointer(u32(row, 4), false, 1, 1, 32, std::nullopt));
        ZEMT_TRY_VOID(s.read_array_pointer(u32(row, 8), false, 1, 1, 32, std::nullopt));
    }
    return {};
}

bool edit_block_type(std::uint32_t t) {
    return t == 5 || t == 7 || t == 8 || t == 9 || t == 12 || t == 13 || t == 14 || t == 16 || t == 22 || t == 30;
}

// An item's extra block: its strings and key handlers, then the data of the item type.
platform::Status walk_item_extra(Bo1Zone& zone, std::uint32_t type, std::uint32_t pointer) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(std::optional<Bytes> extra, menu_record(s, pointer, 24));
    if (!extra) return {};
    for (std::size_t off : {0, 4, 8, 12}) ZEMT_TRY_VOID(read_string(s, *extra, off));
    ZEMT_TRY_VOID(walk_key_handler_chain(s, u32(*extra, 16)));
    const std::uint32_t data = u32(*extra, 20);
    if (type == 4) return walk_list_box(zone, data);
    if (edit_block_type(type)) return ignore_value(menu_record(s, data, 36));
    if (type == 10) {
        ZEMT_TRY(std::optional<Bytes> values, menu_record(s, data, 396));
        if (values)
            for (std::size_t k = 0; k < 64; ++k) ZEMT_TRY_VOID(read_string(s, *values, 4 * k));
        return {};
    }
    if (type == 11) {
        ZEMT_TRY(std::optional<Bytes> enumeration, menu_record(s, data, 4));
        if (enumeration) return read_string(s, *enumeration, 0);
    }
    return {};
}

// What an item's type data pointer leads to, by the item type.
platform::Status walk_item_type_data(Bo1Zone& zone, std::uint32_t type, std::uint32_t pointer) {
    iw::ZoneStream& s = zone.stream;
    if (type == 2 || type == 6) return walk_expression_record(s, pointer);
    if (type == 19 || type == 21) return walk_item_extra(zone, type, pointer);
    if (type == 0 || type == 17 || type > 22) return {};
    // 1, 3, 4, 5, 7 to 16, 18, 20 and 22: an item type block.
    ZEMT_TRY(std::optional<Bytes> block, menu_record(s, pointer, 68));
    if (!block) return {};
    ZEMT_TRY_VOID(read_string(s, *block, 0x38));
    ZEMT_TRY_VOID(walk_expression_record(s, u32(*block, 0x3C)));
    if (type == 1 || type == 18) return {};
    if (type == 15) return ignore_value(menu_record(s, u32(*block, 0x40), 8));
    return walk_item_extra(zone, type, u32(*block, 0x40));
}

platform::Status walk_item_states(iw::ZoneStream& s, std::uint32_t pointer) {
    ZEMT_TRY(std::optional<Bytes> block, menu_record(s, pointer, 236));
    if (!block) return {};
    ZEMT_TRY(iw::StreamRef states, s.read_array_pointer(u32(*block, 4), false, 4, 4, count(*block, 0), std::nullopt));
    if (!states.read_now) return {};
    const iw::RawRecords list = iw::raw_array_to_vec(states.bytes, 4);
    for (std::uint64_t k = 0; k < list.size(); ++k) {
        ZEMT_TRY(std::optional<Bytes> state, menu_record(s, u32(list[k], 0), 108));
        if (!state) continue;
        ZEMT_TRY_VOID(read_string(s, *state, 0));
        ZEMT_TRY_VOID(walk_event_handler_chain(s, u32(*state, 0x68)));
    }
    return {};
}

platform::Status walk_menu_item(Bo1Zone& zone, std::uint32_t pointer) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(std::optional<Bytes> item, menu_record(s, pointer, 272, 8));
    if (!item) return {};
    const Bytes it = *item;
    ZEMT_TRY_VOID(read_string(s, it, 0x00));
    ZEMT_TRY_VOID(read_string(s, it, 0x34));
    ZEMT_TRY_VOID(walk_ref(zone, MATERIAL_TYPE, it, 0xA0));
    for (std::size_t off : {0xB0, 0xB4, 0xB8}) ZEMT_TRY_VOID(read_string(s, it, off));
    ZEMT_TRY_VOID(walk_item_type_data(zone, u32(it, 0xA4), u32(it, 0xC0)));
    ZEMT_TRY(std::optional<Bytes> expressions, menu_record(s, u32(it, 0xC8), 64));
    if (expressions)
        for (std::size_t off : {0x00, 0x10, 0x20, 0x30}) ZEMT_TRY_VOID(walk_expression(s, *expressions, off));
    ZEMT_TRY_VOID(walk_expression(s, it, 0xCC));
    ZEMT_TRY_VOID(walk_expression(s, it, 0xF0));
    ZEMT_TRY_VOID(walk_event_handler_chain(s, u32(it, 0x104)));
    return walk_item_states(s, u32(it, 0x108));
}

}  // namespace

platform::Result<std::uint32_t> read_bo1_menu_list(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {MENU_LIST_HEADER, true, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        ZEMT_TRY(iw::StreamRef menus, s.read_array_pointer(u32(rec, 8), false, 4, 4, count(rec, 4), std::nullopt));
        if (menus.read_now) {
            const iw::RawRecords list = iw::raw_array_to_vec(menus.bytes, 4);
            for (std::uint64_t k = 0; k < list.size(); ++k) {
                s.enter(indexed("menu", k));
                ZEMT_TRY_VOID(iw::read_asset_ref(zone, MENU_TYPE, u32(list[k], 0), slot_of(s, menus, 4 * k)));
                s.leave();
            }
        }
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_bo1_menu(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {MENU_HEADER, true, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        ZEMT_TRY_VOID(read_string(s, rec, 0x34));
        ZEMT_TRY_VOID(walk_ref(zone, MATERIAL_TYPE, rec, 0xA0));
        ZEMT_TRY_VOID(read_string(s, rec, 0xA4));
        ZEMT_TRY_VOID(walk_event_handler_chain(s, u32(rec, 0x10C)));
        ZEMT_TRY_VOID(walk_key_handler_chain(s, u32(rec, 0x110)));
        ZEMT_TRY_VOID(walk_expression(s, rec, 0x114));
        ZEMT_TRY_VOID(read_string(s, rec, 0x138));
        ZEMT_TRY_VOID(read_string(s, rec, 0x13C));
        ZEMT_TRY_VOID(walk_expression(s, rec, 0x168));
        ZEMT_TRY_VOID(walk_expression(s, rec, 0x178));
        ZEMT_TRY(iw::StreamRef items, s.read_array_pointer(u32(rec, 0x188), false, 4, 4, count(rec, 0xB0), std::nullopt));
        if (items.read_now) {
            const iw::RawRecords list = iw::raw_array_to_vec(items.bytes, 4);
            for (std::uint64_t k = 0; k < list.size(); ++k) {
                s.enter(indexed("item", k));
                ZEMT_TRY_VOID(walk_menu_item(zone, u32(list[k], 0)));
                s.leave();
            }
        }
        return named(type, name);
    });
}

}  // namespace zemt::bake::bo1::zone
