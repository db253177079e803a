#pragma once
// What the games' zone record readers share: the fields of a record's bytes
// (a field past the bytes reads as 0), signed counts, the zone position of a
// view and the slot of a pointer field in it, names without their leading
// commas, how a technique slot's and a delta part's pointer are judged (for
// either pointer width), and what Call of Duty 4 and Black Ops store alike: a
// model surface's blend counts and the two delta parts of an animation.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "platform/error.hpp"
#include "zemt-bake/iw/stream.hpp"

namespace zemt::bake::iw::fields {

inline constexpr std::uint32_t INLINE = 0xFFFF'FFFFu;  // the data follows
inline constexpr std::uint32_t INSERT = 0xFFFF'FFFEu;  // an alias slot, then the data

// A field of a record; 0 when the record ends before it.
template <typename T>
T field(Bytes rec, std::size_t offset) {
    T v{};
    if (offset <= rec.size() && sizeof(T) <= rec.size() - offset) std::memcpy(&v, rec.data() + offset, sizeof(T));
    return v;
}
inline std::uint32_t u32(Bytes rec, std::size_t offset) { return field<std::uint32_t>(rec, offset); }
inline std::uint16_t u16(Bytes rec, std::size_t offset) { return field<std::uint16_t>(rec, offset); }
inline std::uint8_t u8(Bytes rec, std::size_t offset) { return field<std::uint8_t>(rec, offset); }
inline float f32_at(Bytes rec, std::size_t offset) { return field<float>(rec, offset); }
template <std::size_t N>
std::array<float, N> floats_at(Bytes rec, std::size_t offset) {
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = field<float>(rec, offset + 4 * i);
    return out;
}
// A signed count: negative reads as 0.
inline std::uint64_t count(Bytes rec, std::size_t offset) {
    const std::int32_t v = field<std::int32_t>(rec, offset);
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}
// The zone position of a view's first byte.
inline std::uint64_t position_of(const ZoneStream& s, Bytes b) {
    return static_cast<std::uint64_t>(b.data() - s.zone.data());
}
// The slot of a pointer field at `offset` of bytes read just now; none otherwise.
inline std::optional<std::uint64_t> slot_of(const ZoneStream& s, const StreamRef& ref, std::uint64_t offset) {
    if (!ref.read_now || ref.bytes.empty()) return std::nullopt;
    return position_of(s, ref.bytes) + offset;
}
// The slot of a pointer field of a record: its position when the record's bytes hold it.
inline std::optional<std::uint64_t> field_slot(const ZoneStream& s, Bytes rec, std::size_t offset) {
    if (offset + 4 > rec.size()) return std::nullopt;
    return position_of(s, rec) + offset;
}
inline std::string_view without_commas(std::string_view name) {
    while (!name.empty() && name.front() == ',') name.remove_prefix(1);
    return name;
}
// The result's error, its value dropped.
template <typename T>
platform::Status ignore_value(platform::Result<T> r) {
    if (!r) return std::unexpected(std::move(r).error());
    return {};
}
// The string a record's field points to, its text dropped; a none pointer reads nothing.
inline platform::Status read_string(ZoneStream& s, Bytes rec, std::size_t offset) {
    const std::uint32_t v = u32(rec, offset);
    if (v == 0) return {};
    return ignore_value(s.read_string_pointer(v));
}

// The inline and insert markers of a pointer as wide as `P` (32 bits for
// Call of Duty 4 and Black Ops, 64 for Modern Warfare 2).
template <typename P>
constexpr P inline_marker() {
    return static_cast<P>(~P{0});
}
template <typename P>
constexpr P insert_marker() {
    return static_cast<P>(~P{0} - 1);
}

// A technique slot's pointer: true when the technique follows inline. None
// holds nothing; an offset pointer names a technique the zone holds
// already, which must resolve and is not read again; an insert pointer is
// refused. Each is counted as the stream counts its pointers.
template <typename P>
platform::Result<bool> technique_inline(ZoneStream& s, P v) {
    if (v == 0) return false;
    if (v == insert_marker<P>()) {
        ++s.insert_pointers;
        return platform::fail(s.stream_error("insert pointer on a technique"));
    }
    if (v != inline_marker<P>()) {
        ++s.offset_pointers;
        ZEMT_TRY_VOID(s.resolve_offset_pointer(v));
        return false;
    }
    ++s.inline_pointers;
    return true;
}

// The four blend vertex counts of a model surface (i16 each from `offset`,
// a negative count read as 0), as Call of Duty 4 and Black Ops store them:
// c0 vertices of one bone, c1 of two, c2 of three, c3 of four.
struct BlendCounts {
    std::array<std::uint64_t, 4> counts{};
    bool blended = false;  // a count is stored other than 0
    // u16 bone entries: 1, 3, 5 and 7 a vertex
    std::uint64_t data_entries() const { return counts[0] + 3 * counts[1] + 5 * counts[2] + 7 * counts[3]; }
    std::uint64_t vertices() const { return counts[0] + counts[1] + counts[2] + counts[3]; }
};
inline BlendCounts blend_counts(Bytes rec, std::size_t offset) {
    BlendCounts out;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::int16_t c = field<std::int16_t>(rec, offset + 2 * k);
        out.blended = out.blended || c != 0;
        out.counts[k] = c < 0 ? 0 : static_cast<std::uint64_t>(c);
    }
    return out;
}

// ---- the delta parts of an animation ----

// A delta part's pointer: absent, or its data inline (-1 and -2 alike, -2
// counted as an insert with no slot); never an offset.
template <typename P>
platform::Result<bool> delta_part_inline(ZoneStream& s, P pointer) {
    if (pointer == 0) return false;
    if (pointer == inline_marker<P>() || pointer == insert_marker<P>()) {
        ++(pointer == insert_marker<P>() ? s.insert_pointers : s.inline_pointers);
        return true;
    }
    ++s.offset_pointers;
    return platform::fail(
        s.stream_error(fmt::format("offset pointer 0x{:x} on a field the game never shares", pointer)));
}

// The translation part: a 4-byte head (size, small frames); size 0 takes 12
// bytes more; otherwise 28 bytes (the frame pointer last), size + 1 frame
// indices of 1 byte (2 when `byte_indices` is false) and the frames, 3 bytes
// each when small, else 6 at alignment 4.
inline platform::Status read_xanim_translation_part(ZoneStream& s, std::uint32_t pointer, bool byte_indices) {
    ZEMT_TRY(bool present, delta_part_inline(s, pointer));
    if (!present) return {};
    s.align_block(4);
    ZEMT_TRY(Bytes head, s.read_stream_bytes(4));
    const std::uint16_t size = u16(head, 0);
    if (size == 0) return ignore_value(s.read_stream_bytes(12));
    const std::uint64_t frames = std::uint64_t{size} + 1;
    ZEMT_TRY(Bytes block, s.read_stream_bytes(28));
    ZEMT_TRY_VOID(s.read_stream_bytes(frames * (byte_indices ? 1 : 2)));
    const bool small = u8(head, 2) != 0;
    return ignore_value(s.read_array_pointer(u32(block, 24), false, small ? 1 : 4, small ? 3 : 6, frames, std::nullopt));
}

// The quaternion part: a 4-byte head (size) and 4 bytes more; when the size
// is not 0 those are the frame pointer, after size + 1 frame indices, to
// size + 1 frames of 4 bytes.
inline platform::Status read_xanim_quaternion_part(ZoneStream& s, std::uint32_t pointer, bool byte_indices) {
    ZEMT_TRY(bool present, delta_part_inline(s, pointer));
    if (!present) return {};
    s.align_block(4);
    ZEMT_TRY(Bytes head, s.read_stream_bytes(4));
    const std::uint16_t size = u16(head, 0);
    if (size == 0) return ignore_value(s.read_stream_bytes(4));
    const std::uint64_t frames = std::uint64_t{size} + 1;
    ZEMT_TRY(Bytes frames_pointer, s.read_stream_bytes(4));
    ZEMT_TRY_VOID(s.read_stream_bytes(frames * (byte_indices ? 1 : 2)));
    return ignore_value(s.read_array_pointer(u32(frames_pointer, 0), false, 4, 4, frames, std::nullopt));
}

}  // namespace zemt::bake::iw::fields
