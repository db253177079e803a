#include "zemt-bake/cod4/zone/misc.hpp"

#include <fmt/format.h>

namespace zemt::bake::cod4::zone {

using namespace detail;

namespace {

constexpr iw::RecordType XANIM{88, 4, "zemt_bake::cod4::zone::raw::XAnimParts"};

}  // namespace

platform::Result<std::uint32_t> read_cod4_xanim(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, XANIM, "xanim", [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        const bool byte_indices = u16(rec, 14) < 256;
        auto array = [&](std::size_t pointer_at, std::uint64_t alignment, std::uint64_t size, std::uint64_t n) {
            return s.read_array_pointer(u32(rec, pointer_at), false, alignment, size, n, std::nullopt);
        };
        ZEMT_TRY_VOID(array(48, 2, 2, u8(rec, 27)));
        ZEMT_TRY_VOID(array(80, 4, 8, u8(rec, 28)));
        ZEMT_TRY(iw::StreamRef motion, array(84, 4, 8, 1));
        if (motion.bytes.size() == 8) {
            ZEMT_TRY_VOID(iw::fields::read_xanim_translation_part(s, u32(motion.bytes, 0), byte_indices));
            ZEMT_TRY_VOID(iw::fields::read_xanim_quaternion_part(s, u32(motion.bytes, 4), byte_indices));
        }
        ZEMT_TRY_VOID(array(52, 1, 1, u16(rec, 4)));
        ZEMT_TRY_VOID(array(56, 2, 2, u16(rec, 6)));
        ZEMT_TRY_VOID(array(60, 4, 4, u16(rec, 8)));
        ZEMT_TRY_VOID(array(64, 2, 2, u32(rec, 32)));
        ZEMT_TRY_VOID(array(68, 1, 1, u16(rec, 10)));
        ZEMT_TRY_VOID(array(72, 4, 4, u16(rec, 12)));
        ZEMT_TRY_VOID(array(76, byte_indices ? 1 : 2, byte_indices ? 1 : 2, u32(rec, 36)));
        return named(type, name);
    });
}

// ---- menus ----

platform::Status read_cod4_key_handler_chain(iw::ZoneStream& s, std::uint32_t first) {
    std::uint32_t next = first;
    for (std::uint32_t nodes = 0; next != 0;) {
        ZEMT_TRY(iw::StreamRef node, s.read_array_pointer(next, false, 4, 12, 1, std::nullopt));
        if (++nodes > MAX_KEY_HANDLER_NODES) return platform::fail(s.stream_error("key handler chain does not end"));
        if (!node.read_now) break;
        ZEMT_TRY_VOID(read_string(s, node.bytes, 4));
        next = u32(node.bytes, 8);
    }
    return {};
}

platform::Status read_cod4_entry_list(iw::ZoneStream& s, Bytes record, std::size_t offset) {
    ZEMT_TRY(iw::StreamRef entries,
             s.read_array_pointer(u32(record, offset + 4), true, 4, 4, u32(record, offset), std::nullopt));
    if (!entries.read_now) return {};
    for (std::uint64_t k = 0; k + 4 <= entries.bytes.size(); k += 4) {
        ZEMT_TRY(iw::StreamRef e, s.read_array_pointer(u32(entries.bytes, k), false, 4, 12, 1, std::nullopt));
        if (e.read_now && u32(e.bytes, 0) == 1 && u32(e.bytes, 4) == 2) ZEMT_TRY_VOID(read_string(s, e.bytes, 8));
    }
    return {};
}

platform::Status read_cod4_menu_item(Cod4Zone& zone, std::uint32_t pointer) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(iw::StreamRef ref, s.read_array_pointer(pointer, false, 4, 372, 1, std::nullopt));
    if (ref.null) return {};
    const Bytes item = ref.bytes;
    auto slot = [&](std::size_t offset) { return slot_of(s, ref, offset); };
    ZEMT_TRY_VOID(read_string(s, item, 0));
    ZEMT_TRY_VOID(read_string(s, item, 52));
    ZEMT_TRY_VOID(iw::read_asset_ref(zone, MATERIAL_TYPE, u32(item, 152), slot(152)));
    ZEMT_TRY_VOID(read_string(s, item, 224));
    for (std::size_t off = 236; off <= 272; off += 4) ZEMT_TRY_VOID(read_string(s, item, off));
    ZEMT_TRY_VOID(read_cod4_key_handler_chain(s, u32(item, 276)));
    ZEMT_TRY_VOID(read_string(s, item, 280));
    ZEMT_TRY_VOID(iw::read_asset_ref(zone, SOUND_TYPE, u32(item, 288), slot(288)));
    const std::uint32_t kind = u32(item, 180), data = u32(item, 300);
    switch (kind) {
        case 0: case 4: case 9: case 10: case 11: case 14: case 16: case 17: case 18:
            ZEMT_TRY_VOID(s.read_array_pointer(data, false, 4, 32, 1, std::nullopt));
            break;
        case 6: {
            ZEMT_TRY(iw::StreamRef list, s.read_array_pointer(data, false, 4, 340, 1, std::nullopt));
            ZEMT_TRY_VOID(read_string(s, list.bytes, 288));
            ZEMT_TRY_VOID(iw::read_asset_ref(zone, MATERIAL_TYPE, u32(list.bytes, 336), slot_of(s, list, 336)));
            break;
        }
        case 12: {
            ZEMT_TRY(iw::StreamRef edit, s.read_array_pointer(data, false, 4, 392, 1, std::nullopt));
            for (std::size_t k = 0; k < 64; ++k) ZEMT_TRY_VOID(read_string(s, edit.bytes, 4 * k));
            break;
        }
        case 13: ZEMT_TRY_VOID(s.read_string_pointer(data)); break;
        default: break;
    }
    for (std::size_t off = 308; off <= 364; off += 8) ZEMT_TRY_VOID(read_cod4_entry_list(s, item, off));
    return {};
}

namespace {

// The frame of the menu records: the fixed bytes as delivered (a field past
// them reads as 0), then as every other reader.
template <class Body>
platform::Result<std::uint32_t> read_menu_framed(Cod4Zone& zone, std::uint8_t type, std::uint64_t size,
                                                 std::string_view label, Body&& body) {
    iw::ZoneStream& s = zone.stream;
    s.align_block(4);
    ZEMT_TRY(Bytes rec, s.read_stream_bytes(size));
    s.push_block(4);
    ZEMT_TRY(std::string_view name, iw::read_asset_name(zone, type, u32(rec, 0)));
    s.enter(std::string(label) + " " + std::string(name));
    ZEMT_TRY_VOID(body(rec));
    s.leave();
    s.pop_block();
    return iw::add_zone_asset(zone, type, name, named(type, without_commas(name)));
}

}  // namespace

platform::Result<std::uint32_t> read_cod4_menu_list(Cod4Zone& zone, std::uint8_t type) {
    return read_menu_framed(zone, type, 12, "menulist", [&](Bytes rec) -> platform::Status {
        iw::ZoneStream& s = zone.stream;
        ZEMT_TRY(iw::StreamRef menus, s.read_array_pointer(u32(rec, 8), false, 4, 4, u32(rec, 4), std::nullopt));
        if (!menus.read_now) return {};
        for (std::uint64_t k = 0; k + 4 <= menus.bytes.size(); k += 4) {
            s.enter(fmt::format("menu[{}]", k / 4));
            ZEMT_TRY_VOID(iw::read_asset_ref(zone, MENU_TYPE, u32(menus.bytes, k), slot_of(s, menus, k)));
            s.leave();
        }
        return {};
    });
}

platform::Result<std::uint32_t> read_cod4_menu(Cod4Zone& zone, std::uint8_t type) {
    return read_menu_framed(zone, type, 284, "menu", [&](Bytes rec) -> platform::Status {
        iw::ZoneStream& s = zone.stream;
        ZEMT_TRY_VOID(read_string(s, rec, 52));
        ZEMT_TRY_VOID(iw::read_asset_ref(zone, MATERIAL_TYPE, u32(rec, 152), field_slot(s, rec, 152)));
        for (std::size_t off : {156, 196, 200, 204}) ZEMT_TRY_VOID(read_string(s, rec, off));
        ZEMT_TRY_VOID(read_cod4_key_handler_chain(s, u32(rec, 208)));
        ZEMT_TRY_VOID(read_cod4_entry_list(s, rec, 212));
        ZEMT_TRY_VOID(read_string(s, rec, 220));
        ZEMT_TRY_VOID(read_string(s, rec, 224));
        ZEMT_TRY_VOID(read_cod4_entry_list(s, rec, 264));
        ZEMT_TRY_VOID(read_cod4_entry_list(s, rec, 272));
        ZEMT_TRY(iw::StreamRef items, s.read_array_pointer(u32(rec, 280), false, 4, 4, u32(rec, 164), std::nullopt));
        if (!items.read_now) return {};
        for (std::uint64_t k = 0; k + 4 <= items.bytes.size(); k += 4) {
            s.enter(fmt::format("item[{}]", k / 4));
            ZEMT_TRY_VOID(read_cod4_menu_item(zone, u32(items.bytes, k)));
            s.leave();
        }
        return {};
    });
}

}  // namespace zemt::bake::cod4::zone
