#pragma once
// A walk-only asset reader for the zone loader's tests, fuzz target and
// benchmark: every type is read as one small record that exercises the
// stream the way the games' readers do, and its writer-side counterpart.
//
// Record (pointer width p, alignment p): name pointer, array pointer
// (8-byte elements, offset pointers allowed), child asset pointer, string
// pointer, i32 count (0 when negative), u32 child type; then, in the game's
// start block: the name, the array (its elements' first word a string
// pointer, each followed), the child asset, the string, and a runtime
// array of count 4-byte elements.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "zemt-bake/iw/zone.hpp"
#include "zemt-bake/tests/iw_zone_writer.hpp"

namespace iwtest {

namespace iw = zemt::bake::iw;

struct WalkRecord {
    std::string name;
    std::optional<std::uint32_t> child;
    std::string text;
    std::uint64_t elements = 0;
    bool operator==(const WalkRecord&) const = default;
};

template <class G>
platform::Result<std::uint32_t> walk_reader(iw::Zone<G>& zone, std::uint8_t type);

template <class Base>
struct WalkGame : Base {
    using Record = WalkRecord;
    static iw::AssetReader<WalkGame> reader(std::uint8_t) { return &walk_reader<WalkGame>; }
};
using WalkIw3 = WalkGame<iw::Iw3ZoneGame>;
using WalkIw4 = WalkGame<iw::Iw4ZoneGame>;
using WalkT5 = WalkGame<iw::T5ZoneGame>;

template <class G>
platform::Result<std::uint32_t> walk_reader(iw::Zone<G>& zone, std::uint8_t type) {
    using P = typename G::Pointer;
    constexpr std::uint64_t p = sizeof(P);
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(iw::Bytes rec, s.read_struct({4 * p + 8, p, "iwtest::WalkRecord"}));
    const std::uint64_t at = static_cast<std::uint64_t>(rec.data() - s.zone.data());
    auto ptr = [&](std::uint64_t k) {
        P v{};
        std::memcpy(&v, rec.data() + k * p, p);
        return v;
    };
    std::int32_t count = 0;
    std::uint32_t child_type = 0;
    std::memcpy(&count, rec.data() + 4 * p, 4);
    std::memcpy(&child_type, rec.data() + 4 * p + 4, 4);
    const std::uint64_t n = count < 0 ? 0 : static_cast<std::uint64_t>(count);

    s.push_block(G::layout.start_block);
    ZEMT_TRY(std::string_view name_view, iw::read_asset_name(zone, type, ptr(0)));
    WalkRecord out;
    out.name = std::string(name_view);
    s.enter(std::string(G::type_name(type)) + " " + out.name);
    ZEMT_TRY(iw::StreamRef arr, s.read_array_pointer(ptr(1), true, 4, 8, n, std::nullopt));
    if (arr.read_now) {
        for (std::uint64_t k = 0; k + 8 <= arr.bytes.size(); k += 8) {
            std::uint32_t sp = 0;
            std::memcpy(&sp, arr.bytes.data() + k, 4);
            ZEMT_TRY_VOID(s.read_string_pointer(sp));
        }
    }
    out.elements = arr.bytes.size() / 8;
    ZEMT_TRY(out.child, iw::read_asset_ref(zone, static_cast<std::uint8_t>(child_type % (G::max_type + 1)), ptr(2),
                                           at + 2 * p));
    ZEMT_TRY(std::optional<std::string_view> text, s.read_string_pointer(ptr(3)));
    if (text) out.text = std::string(*text);
    s.reserve_runtime_array(ptr(1), 4, 4, n);
    s.leave();
    s.pop_block();
    const std::string name = out.name;
    return iw::add_zone_asset(zone, type, name, typename iw::Zone<G>::Asset(std::move(out)));
}

// Writes one walk record and what follows it; `child` writes the child's
// data (itself through write_walk) when the child pointer is a marker.
struct WalkSpec {
    std::optional<std::string> name;  // none: a null name pointer
    std::uint64_t array = 0;          // array pointer; inline writes `elements`
    std::vector<std::string> elements;
    std::uint64_t child = 0;
    std::uint32_t child_type = 0;
    std::function<void(ZoneWriter&)> write_child;
    std::optional<std::string> text;  // inline string
    std::int32_t count_override = 0;  // used when the array is not inline
};

// Writes the record as read inline (or inserted) by read_asset_ref: the temp
// block is entered, an insert reserves its slot first. Returns the slot key
// of the record's child pointer field.
inline std::uint64_t write_walk(ZoneWriter& w, const WalkSpec& spec, bool insert = false) {
    const unsigned p = w.layout().pointer_bytes;
    w.push(0);
    if (insert) w.reserve_slot();
    w.align(p);
    const std::uint64_t inl = w.inline_marker();
    w.pointer(spec.name ? inl : 0);
    w.pointer(spec.array);
    const std::uint64_t child_key = w.pointer(spec.child);
    w.pointer(spec.text ? inl : 0);
    const bool array_inline = spec.array == inl || spec.array == inl - 1;
    w.u32(static_cast<std::uint32_t>(array_inline ? static_cast<std::int32_t>(spec.elements.size())
                                                  : spec.count_override));
    w.u32(spec.child_type);
    w.push(w.layout().start_block);
    if (spec.name) w.cstring(*spec.name);
    if (array_inline) {
        if (spec.array == inl - 1) w.reserve_slot();
        w.align(4);
        for (std::size_t k = 0; k < spec.elements.size(); ++k) {
            w.u32(0xFFFFFFFFu);
            w.u32(0);
        }
        for (const std::string& e : spec.elements) w.cstring(e);
    }
    if (spec.write_child) spec.write_child(w);
    if (spec.text) w.cstring(*spec.text);
    w.pop();
    w.pop();
    return child_key;
}

}  // namespace iwtest
