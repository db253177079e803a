// Menu lists and menus, the deepest structures of a zone: a menu's items,
// event handler sets, key handler chains, script statements and their
// supporting data, walked exactly so that the assets behind them are found.
// Every structure a menu or item reaches may be one read earlier (an offset
// pointer), which is not walked again; handler sets, statements and
// supporting data nest in one another: they are walked with a stack of
// their own and their nesting is bounded.

#include <fmt/format.h>

#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2::zone {

using namespace detail;

namespace {

constexpr std::uint64_t MENU_LIST_SIZE = 24, MENU_SIZE = 488, ITEM_SIZE = 488;
constexpr std::uint8_t MENU_MATERIAL = type_of(iw::Iw4AssetType::Material);
constexpr std::uint8_t MENU_SOUND = type_of(iw::Iw4AssetType::Sound);
constexpr std::uint8_t MENU_TYPE = type_of(iw::Iw4AssetType::Menu);
constexpr std::uint32_t MAX_KEY_HANDLERS = 4096;

// A menu record, read without the runtime-block check: a field past the
// bytes that came back reads 0.
platform::Result<Bytes> read_menu_record(iw::ZoneStream& s, std::uint64_t size) {
    s.align_block(4);
    return s.read_stream_bytes(size);
}

// The slot of a field of a record, when the record holds it.
std::optional<std::uint64_t> field_slot(const iw::ZoneStream& s, Bytes rec, std::size_t offset) {
    if (offset + 8 > rec.size()) return std::nullopt;
    return position_of(s, rec) + offset;
}

// A structure that one of the nested ones reaches: followed (offset
// pointers allowed), walked only when read just now.
platform::Result<Bytes> follow_nested(iw::ZoneStream& s, std::uint64_t pointer, std::uint64_t size) {
    ZEMT_TRY(iw::StreamRef ref, s.read_array_pointer(pointer, true, 4, size, 1, std::nullopt));
    return ref.read_now ? ref.bytes : Bytes{};
}

// Handler sets, statements and supporting data reach one another without
// a bound of their own, so they are walked with a stack of their own rather
// than by recursion: each frame is one structure read just now, `step` the
// next of its steps, `list` the array it goes through. A structure is
// "called" by following its pointer; one read just now is pushed at the
// nesting level of its caller plus one, past MAX_MENU_NESTING refused. A
// call that ends its caller's steps replaces the caller.
enum class Nested : std::uint8_t { HandlerSet, Handler, Statement, SupportingData };

struct NestedFrame {
    Nested kind;
    std::uint8_t step = 0;
    int depth = 0;  // the structure's level, 0 for one a menu or item names
    Bytes bytes;    // the structure (a handler: its record, then its script or setter)
    iw::RawRecords list;
    std::uint64_t next = 0;  // the next element of `list`
};

constexpr std::uint64_t nested_size(Nested kind) {
    switch (kind) {
        case Nested::HandlerSet:
        case Nested::Handler: return 16;
        case Nested::Statement:
        case Nested::SupportingData: return 48;
    }
    return 0;
}

class NestedWalk {
public:
    explicit NestedWalk(iw::ZoneStream& s) : s_(s) {}

    // Walks the structure that `pointer` leads to, and all it reaches.
    platform::Status run(Nested kind, std::uint64_t pointer) {
        ZEMT_TRY_VOID(call(kind, pointer, 0, false));
        while (!frames_.empty()) ZEMT_TRY_VOID(step());
        return {};
    }

private:
    // Follows a structure's pointer; one read just now is pushed (in place
    // of the caller when `replace`). A handler is not a level of its own.
    platform::Status call(Nested kind, std::uint64_t pointer, int depth, bool replace) {
        if (replace) frames_.pop_back();
        ZEMT_TRY(Bytes bytes, follow_nested(s_, pointer, nested_size(kind)));
        if (bytes.empty()) return {};
        if (kind != Nested::Handler && depth >= MAX_MENU_NESTING)
            return platform::fail(
                s_.stream_error(fmt::format("menu structures nest deeper than {} levels", MAX_MENU_NESTING)));
        frames_.push_back({kind, 0, depth, bytes, {}, 0});
        return {};
    }
    // The elements read just now of the array each of the three keeps
    // first: its count at 0, its pointer (offset pointers allowed) at 8.
    platform::Status follow_list(NestedFrame& f, std::uint64_t size) {
        ZEMT_TRY(iw::StreamRef arr, follow(s_, f.bytes, 8, true, 4, size, field<std::uint32_t>(f.bytes, 0)));
        f.list = fresh_elements(arr, size);
        f.next = 0;
        return {};
    }

    platform::Status step() {
        NestedFrame& f = frames_.back();
        switch (f.kind) {
            case Nested::HandlerSet: return handler_set(f);
            case Nested::Handler: return handler(f);
            case Nested::Statement: return statement(f);
            case Nested::SupportingData: return supporting_data(f);
        }
        return {};
    }

    // The handler pointers, then each handler read just now.
    platform::Status handler_set(NestedFrame& f) {
        if (f.step == 0) {
            f.step = 1;
            return follow_list(f, 8);
        }
        if (f.next == f.list.size()) {
            frames_.pop_back();
            return {};
        }
        const std::uint64_t handler = ptr(f.list[f.next++], 0);
        return call(Nested::Handler, handler, f.depth + 1, false);
    }

    // By event type: a script string; a conditional script (its statement,
    // then its handler set); a handler set; a local variable (its name, then
    // its statement).
    platform::Status handler(NestedFrame& f) {
        const int depth = f.depth;
        if (f.step == 1) return call(Nested::HandlerSet, ptr(f.bytes, 0), depth, true);  // the script's handlers
        const std::uint8_t event = field<std::uint8_t>(f.bytes, 8);
        switch (event) {
            case 0: {
                const std::uint64_t text = ptr(f.bytes, 0);
                frames_.pop_back();
                return ignore_value(s_.read_string_pointer(text));
            }
            case 1: {
                ZEMT_TRY(Bytes script, follow_nested(s_, ptr(f.bytes, 0), 16));
                if (script.empty()) {
                    frames_.pop_back();
                    return {};
                }
                f.bytes = script;
                f.step = 1;
                return call(Nested::Statement, ptr(script, 8), depth, false);
            }
            case 2: return call(Nested::HandlerSet, ptr(f.bytes, 0), depth, true);
            case 3:
            case 4:
            case 5:
            case 6: {
                ZEMT_TRY(Bytes setter, follow_nested(s_, ptr(f.bytes, 0), 16));
                if (setter.empty()) {
                    frames_.pop_back();
                    return {};
                }
                ZEMT_TRY_VOID(skip_string(s_, setter, 0));
                frames_.pop_back();
                return call(Nested::Statement, ptr(setter, 8), depth, false);
            }
            default: return platform::fail(s_.stream_error(fmt::format("menu event handler of type {}", event)));
        }
    }

    // The entries (an operand's string or statement), then the supporting data.
    platform::Status statement(NestedFrame& f) {
        if (f.step == 0) {
            f.step = 1;
            return follow_list(f, 24);
        }
        while (f.next < f.list.size()) {
            const Bytes e = f.list[f.next++];
            if (field<std::int32_t>(e, 0) != 1) continue;  // not an operand
            const auto data_type = field<std::int32_t>(e, 8);
            if (data_type == 2) ZEMT_TRY_VOID(skip_string(s_, e, 16));
            if (data_type == 3) return call(Nested::Statement, ptr(e, 16), f.depth + 1, false);
        }
        return call(Nested::SupportingData, ptr(f.bytes, 16), f.depth + 1, true);
    }

    // The functions (each a statement under its own path element), the
    // static variables by name, the strings.
    platform::Status supporting_data(NestedFrame& f) {
        switch (f.step) {
            case 0:
                f.step = 1;
                return follow_list(f, 8);
            case 1: {
                if (f.next == f.list.size()) {
                    f.step = 3;
                    return {};
                }
                const std::uint64_t i = f.next++;
                s_.enter(fmt::format("function[{}]", i));
                f.step = 2;
                return call(Nested::Statement, ptr(f.list[i], 0), f.depth + 1, false);
            }
            case 2:
                s_.leave();
                f.step = 1;
                return {};
            default: break;
        }
        const Bytes data = f.bytes;
        frames_.pop_back();
        ZEMT_TRY(iw::StreamRef dvars, follow(s_, data, 24, true, 4, 8, field<std::uint32_t>(data, 16)));
        const iw::RawRecords dvar_pointers = fresh_elements(dvars, 8);
        for (std::uint64_t i = 0; i < dvar_pointers.size(); ++i) {
            ZEMT_TRY(Bytes dvar, follow_nested(s_, ptr(dvar_pointers[i], 0), 16));
            if (!dvar.empty()) ZEMT_TRY_VOID(skip_string(s_, dvar, 8));
        }
        ZEMT_TRY(iw::StreamRef strings, follow(s_, data, 40, true, 4, 8, field<std::uint32_t>(data, 32)));
        const iw::RawRecords string_pointers = fresh_elements(strings, 8);
        for (std::uint64_t i = 0; i < string_pointers.size(); ++i) ZEMT_TRY_VOID(skip_string(s_, string_pointers[i], 0));
        return {};
    }

    iw::ZoneStream& s_;
    std::vector<NestedFrame> frames_;
};

platform::Status read_handler_set(Mw2Zone& zone, std::uint64_t pointer) {
    return NestedWalk(zone.stream).run(Nested::HandlerSet, pointer);
}
platform::Status read_statement(Mw2Zone& zone, std::uint64_t pointer) {
    return NestedWalk(zone.stream).run(Nested::Statement, pointer);
}
platform::Status read_supporting_data(Mw2Zone& zone, std::uint64_t pointer) {
    return NestedWalk(zone.stream).run(Nested::SupportingData, pointer);
}

// A chain of key handlers, each with its handler set; at most 4096.
platform::Status read_key_chain(Mw2Zone& zone, std::uint64_t pointer) {
    iw::ZoneStream& s = zone.stream;
    for (std::uint32_t read = 0; pointer != 0;) {
        ZEMT_TRY(Bytes key, follow_nested(s, pointer, 24));
        if (key.empty()) return {};
        ZEMT_TRY_VOID(read_handler_set(zone, ptr(key, 8)));
        if (++read > MAX_KEY_HANDLERS) return platform::fail(s.stream_error_static("key handler chain does not end"));
        pointer = ptr(key, 16);
    }
    return {};
}

// What an item's type data pointer leads to, by the item's type.
platform::Status read_item_type_data(Mw2Zone& zone, std::int32_t item_type, std::uint64_t pointer) {
    iw::ZoneStream& s = zone.stream;
    switch (item_type) {
        case 6: {  // a list box
            ZEMT_TRY(iw::StreamRef list, s.read_array_pointer(pointer, true, 4, 336, 1, std::nullopt));
            if (!list.read_now || list.bytes.empty()) return {};
            ZEMT_TRY_VOID(read_handler_set(zone, ptr(list.bytes, 288)));
            return ignore_value(iw::read_asset_ref(zone, MENU_MATERIAL, ptr(list.bytes, 328), slot_of(s, list, 328)));
        }
        case 12: {  // a multi-value list: 64 strings
            ZEMT_TRY(Bytes values, follow_nested(s, pointer, 648));
            for (std::size_t k = 0; k < 64 && !values.empty(); ++k) ZEMT_TRY_VOID(skip_string(s, values, 8 * k));
            return {};
        }
        case 13: return ignore_value(s.read_string_pointer(pointer));
        case 20: return ignore_value(follow_nested(s, pointer, 28));
        case 21: return ignore_value(follow_nested(s, pointer, 4));
        case 0: case 4: case 9: case 10: case 11: case 14: case 16: case 17: case 18: case 22: case 23:
            return ignore_value(follow_nested(s, pointer, 32));
        default: return {};
    }
}

platform::Status read_menu_item(Mw2Zone& zone, std::uint64_t pointer) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(iw::StreamRef ref, s.read_array_pointer(pointer, false, 4, ITEM_SIZE, 1, std::nullopt));
    if (!ref.read_now || ref.bytes.empty()) return {};
    const Bytes item = ref.bytes;
    for (std::size_t o : {0, 48}) ZEMT_TRY_VOID(skip_string(s, item, o));
    ZEMT_TRY_VOID(iw::read_asset_ref(zone, MENU_MATERIAL, ptr(item, 168), slot_of(s, ref, 168)));
    ZEMT_TRY_VOID(skip_string(s, item, 240));
    for (std::size_t o = 264; o <= 320; o += 8) ZEMT_TRY_VOID(read_handler_set(zone, ptr(item, o)));
    for (std::size_t o : {328, 336}) ZEMT_TRY_VOID(skip_string(s, item, o));
    ZEMT_TRY_VOID(read_key_chain(zone, ptr(item, 344)));
    for (std::size_t o : {352, 360}) ZEMT_TRY_VOID(skip_string(s, item, o));
    ZEMT_TRY_VOID(iw::read_asset_ref(zone, MENU_SOUND, ptr(item, 376), slot_of(s, ref, 376)));
    ZEMT_TRY_VOID(read_item_type_data(zone, field<std::int32_t>(item, 196), ptr(item, 392)));
    ZEMT_TRY(iw::StreamRef expressions, follow(s, item, 408, true, 4, 16, field<std::uint32_t>(item, 400)));
    const iw::RawRecords expression_records = fresh_elements(expressions, 16);
    for (std::uint64_t k = 0; k < expression_records.size(); ++k)
        ZEMT_TRY_VOID(read_statement(zone, ptr(expression_records[k], 8)));
    for (std::size_t o : {416, 424, 432, 440}) ZEMT_TRY_VOID(read_statement(zone, ptr(item, o)));
    return {};
}

}  // namespace

platform::Result<std::uint32_t> read_mw2_menu_list(Mw2Zone& zone, std::uint8_t type) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(Bytes rec, read_menu_record(s, MENU_LIST_SIZE));
    s.push_block(ASSET_BLOCK);
    ZEMT_TRY(std::string_view name, iw::read_asset_name(zone, type, ptr(rec, 0)));
    s.enter(fmt::format("menulist {}", name));
    ZEMT_TRY(iw::StreamRef menus, follow(s, rec, 16, false, 4, 8, field<std::uint32_t>(rec, 8)));
    const iw::RawRecords menu_pointers = fresh_elements(menus, 8);
    for (std::uint64_t i = 0; i < menu_pointers.size(); ++i) {
        s.enter(fmt::format("menu[{}]", i));
        ZEMT_TRY_VOID(iw::read_asset_ref(zone, MENU_TYPE, ptr(menu_pointers[i], 0), slot_of(s, menus, 8 * i)));
        s.leave();
    }
    s.leave();
    s.pop_block();
    return iw::add_zone_asset(zone, type, name, named_asset(type, without_commas(name)));
}

platform::Result<std::uint32_t> read_mw2_menu(Mw2Zone& zone, std::uint8_t type) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(Bytes rec, read_menu_record(s, MENU_SIZE));
    s.push_block(ASSET_BLOCK);
    // The expression data comes before the name.
    s.enter_str("menu expressionData");
    ZEMT_TRY_VOID(read_supporting_data(zone, ptr(rec, 480)));
    s.leave();
    ZEMT_TRY(std::string_view name, iw::read_asset_name(zone, type, ptr(rec, 0)));
    s.enter(fmt::format("menu {}", name));
    ZEMT_TRY_VOID(skip_string(s, rec, 48));
    ZEMT_TRY_VOID(iw::read_asset_ref(zone, MENU_MATERIAL, ptr(rec, 168), field_slot(s, rec, 168)));
    ZEMT_TRY_VOID(skip_string(s, rec, 176));
    for (std::size_t o : {224, 232, 240, 248}) ZEMT_TRY_VOID(read_handler_set(zone, ptr(rec, o)));
    ZEMT_TRY_VOID(read_key_chain(zone, ptr(rec, 256)));
    ZEMT_TRY_VOID(read_statement(zone, ptr(rec, 264)));
    for (std::size_t o : {272, 280}) ZEMT_TRY_VOID(skip_string(s, rec, o));
    for (std::size_t o = 312; o <= 352; o += 8) ZEMT_TRY_VOID(read_statement(zone, ptr(rec, o)));
    ZEMT_TRY(iw::StreamRef items, follow(s, rec, 360, false, 4, 8, field<std::uint32_t>(rec, 188)));
    const iw::RawRecords item_pointers = fresh_elements(items, 8);
    for (std::uint64_t i = 0; i < item_pointers.size(); ++i) {
        s.enter(fmt::format("item[{}]", i));
        ZEMT_TRY_VOID(read_menu_item(zone, ptr(item_pointers[i], 0)));
        s.leave();
    }
    s.leave();
    s.pop_block();
    return iw::add_zone_asset(zone, type, name, named_asset(type, without_commas(name)));
}

}  // namespace zemt::bake::mw2::zone
