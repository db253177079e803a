#pragma once
// The collision brush sides of the IW zones (Call of Duty 4 and Black Ops
// store them alike): a brush points at its 12-byte sides, every side at a
// 20-byte plane, and each pointer may be inline, inserted, an offset into
// an array read earlier, or an offset into bytes no record walked. These
// reads stay in step with the stream and give every side its plane.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/error.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/iw/stream.hpp"

namespace zemt::bake::iw {

struct ResolvedPlane {
    std::array<float, 3> normal{};
    float dist = 0;
    std::array<std::uint8_t, 4> rest{};  // the plane's last 4 bytes as stored
    bool operator==(const ResolvedPlane&) const = default;
};

struct BrushSides {
    Bytes sides;  // the 12-byte sides
    bool read_now = false;
    std::vector<ResolvedPlane> planes;  // one per whole side
};

inline ResolvedPlane plane_of(Bytes b) {
    ResolvedPlane p;
    std::memcpy(p.normal.data(), b.data(), 12);
    std::memcpy(&p.dist, b.data() + 12, 4);
    std::memcpy(p.rest.data(), b.data() + 16, 4);
    return p;
}

// The 20 plane bytes an offset pointer lands on; the cursor stays.
inline platform::Result<ResolvedPlane> plane_at_offset(ZoneStream& s, std::uint32_t pointer) {
    ZEMT_TRY(std::uint64_t p, s.resolve_offset_pointer(pointer));
    ZEMT_TRY(Bytes b, s.zone_slice(p, 20));
    return plane_of(b);
}

// The plane a pointer names: none gives a zero plane; an inline or insert
// pointer reads the plane now when its owner was read now (else a zero
// plane, nothing read); an offset pointer gives the 20 bytes it lands on.
inline platform::Result<ResolvedPlane> resolve_plane_pointer(ZoneStream& s, std::uint32_t pointer,
                                                             bool owner_read_now) {
    if (pointer == 0xFFFF'FFFFu || pointer == 0xFFFF'FFFEu) {
        // Read with its owner the first time the owner was read.
        if (!owner_read_now) return ResolvedPlane{};
        ZEMT_TRY(StreamRef ref, s.read_array_pointer(pointer, true, 4, 20, 1, std::nullopt));
        if (ref.bytes.size() < 20) return ResolvedPlane{};
        return plane_of(ref.bytes);
    }
    if (pointer == 0) return ResolvedPlane{};
    ++s.offset_pointers;
    return plane_at_offset(s, pointer);
}

// `count` sides behind a pointer (offsets allowed), each whole side handed
// to `each` (its 12 bytes, its plane) in order; gives the side bytes.
template <class Each>
platform::Result<StreamRef> walk_brush_sides(ZoneStream& s, std::uint32_t pointer, std::uint32_t count, Each&& each) {
    ZEMT_TRY(StreamRef ref, s.read_array_pointer(pointer, true, 4, 12, count, std::nullopt));
    for (std::uint64_t k = 0; k + 12 <= ref.bytes.size(); k += 12) {
        const Bytes side = ref.bytes.subspan(k, 12);
        std::uint32_t plane = 0;
        std::memcpy(&plane, side.data(), 4);
        ZEMT_TRY(ResolvedPlane p, resolve_plane_pointer(s, plane, ref.read_now));
        each(side, p);
    }
    return ref;
}

// The same walk keeping the planes in a list; none for a none pointer.
inline platform::Result<std::optional<BrushSides>> read_brush_sides(ZoneStream& s, std::uint32_t pointer,
                                                                     std::uint32_t count) {
    std::vector<ResolvedPlane> planes;
    ZEMT_TRY(StreamRef ref, walk_brush_sides(s, pointer, count, [&](Bytes, const ResolvedPlane& p) { planes.push_back(p); }));
    if (ref.null) return std::optional<BrushSides>{};
    return std::optional<BrushSides>(BrushSides{ref.bytes, ref.read_now, std::move(planes)});
}

// `count` sides read in place at stream position `at`, each handed to
// `each` (its 12 bytes, its plane) in order: a side's plane is the one its
// offset pointer names, a zero plane for any other pointer. `read_in_place`
// counts the sides so read by all of one map's brushes; past the zone's
// length / 12 the read fails, so no count can make the caller's list grow
// past what the zone could hold.
template <class Each>
platform::Status read_sides_in_place(ZoneStream& s, std::uint64_t at, std::uint64_t count,
                                     std::uint64_t& read_in_place, Each&& each) {
    const std::uint64_t bound = s.zone.size() / 12;
    read_in_place = platform::sat_add(read_in_place, count);
    if (read_in_place > bound)
        return platform::fail(s.stream_error(
            fmt::format("brush sides read through offset pointers pass {} in a {}-byte zone", bound, s.zone.size())));
    for (std::uint64_t k = 0; k < count; ++k) {
        ZEMT_TRY(Bytes side, s.zone_slice(at + 12 * k, 12));
        std::uint32_t plane = 0;
        std::memcpy(&plane, side.data(), 4);
        ResolvedPlane p;
        if (plane != 0 && plane != 0xFFFF'FFFFu && plane != 0xFFFF'FFFEu) {
            ZEMT_TRY(p, plane_at_offset(s, plane));
        }
        each(side, p);
    }
    return {};
}

// The sides of one brush of a map that keeps all its brushes' sides in one
// list (`listed` long so far, the map's side array at stream position
// `side_array` when it has one), by the brush's sides pointer and count:
// inline sides are each handed to `add`, in order, and come next in the
// list; an offset pointer onto a whole side of the side array names that
// side (its index may lie past the list's end) and adds none; any other
// offset pointer reads the sides in place (`read_sides_in_place`) and hands
// them to `add`; none adds none and names side 0. Gives the brush's first
// side.
template <class Add>
platform::Result<std::uint64_t> read_brush_side_range(ZoneStream& s, std::uint32_t pointer, std::uint32_t count,
                                                      std::optional<std::uint64_t> side_array, std::uint64_t listed,
                                                      std::uint64_t& read_in_place, Add&& add) {
    if (pointer == 0xFFFF'FFFFu || pointer == 0xFFFF'FFFEu) {
        ZEMT_TRY_VOID(walk_brush_sides(s, pointer, count, add));
        return listed;
    }
    if (pointer == 0) return std::uint64_t{0};
    ++s.offset_pointers;
    ZEMT_TRY(std::uint64_t p, s.resolve_offset_pointer(pointer));
    if (side_array && p >= *side_array && (p - *side_array) % 12 == 0) return (p - *side_array) / 12;
    ZEMT_TRY_VOID(read_sides_in_place(s, p, count, read_in_place, add));
    return listed;
}

}  // namespace zemt::bake::iw
