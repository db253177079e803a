#include "zemt-bake/cod4/zone/brush.hpp"

#include <fmt/format.h>

#include "platform/saturating.hpp"

namespace zemt::bake::cod4::zone {

using namespace detail;

namespace {

ResolvedPlane plane_of(Bytes b) {
    ResolvedPlane p;
    std::memcpy(p.normal.data(), b.data(), 12);
    std::memcpy(&p.dist, b.data() + 12, 4);
    std::memcpy(p.rest.data(), b.data() + 16, 4);
    return p;
}

ClipBrushSide side_of(const ResolvedPlane& p, Bytes side) { return {p.normal, p.dist, u32(side, 4)}; }

// 20 plane bytes at an offset pointer's target; the cursor stays.
platform::Result<ResolvedPlane> plane_at_offset(iw::ZoneStream& s, std::uint32_t pointer) {
    ZEMT_TRY(std::uint64_t p, s.resolve_offset_pointer(pointer));
    ZEMT_TRY(Bytes b, s.zone_slice(p, 20));
    return plane_of(b);
}

}  // namespace

platform::Result<ResolvedPlane> resolve_plane_pointer(iw::ZoneStream& s, std::uint32_t pointer, bool owner_read_now) {
    if (pointer == INLINE || pointer == INSERT) {
        // Read with its owner the first time the owner was read.
        if (!owner_read_now) return ResolvedPlane{};
        ZEMT_TRY(iw::StreamRef ref, s.read_array_pointer(pointer, true, 4, 20, 1, std::nullopt));
        if (ref.bytes.size() < 20) return ResolvedPlane{};
        return plane_of(ref.bytes);
    }
    if (pointer == 0) return ResolvedPlane{};
    ++s.offset_pointers;
    return plane_at_offset(s, pointer);
}

platform::Result<std::optional<BrushSides>> read_brush_sides(iw::ZoneStream& s, std::uint32_t pointer,
                                                              std::uint32_t count) {
    ZEMT_TRY(iw::StreamRef ref, s.read_array_pointer(pointer, true, 4, 12, count, std::nullopt));
    if (ref.null) return std::optional<BrushSides>{};
    BrushSides out{ref.bytes, ref.read_now, {}};
    out.planes.reserve(ref.bytes.size() / 12);
    for (std::uint64_t k = 0; k + 12 <= ref.bytes.size(); k += 12) {
        ZEMT_TRY(ResolvedPlane p, resolve_plane_pointer(s, u32(ref.bytes, k), ref.read_now));
        out.planes.push_back(p);
    }
    return std::optional<BrushSides>(std::move(out));
}

platform::Result<std::uint64_t> read_brush(iw::ZoneStream& s, Bytes brush, std::optional<std::uint64_t> side_array_at,
                                           BrushSideList& list) {
    const std::uint32_t v = u32(brush, 32), n = u32(brush, 28);
    std::uint64_t first = 0;
    if (v == INLINE || v == INSERT) {
        first = list.sides.size();
        ZEMT_TRY(std::optional<BrushSides> sides, read_brush_sides(s, v, n));
        if (sides)
            for (std::size_t k = 0; k < sides->planes.size(); ++k)
                list.sides.push_back(side_of(sides->planes[k], sides->sides.subspan(12 * k, 12)));
    } else if (v != 0) {
        ++s.offset_pointers;
        ZEMT_TRY(std::uint64_t p, s.resolve_offset_pointer(v));
        if (side_array_at && p >= *side_array_at && (p - *side_array_at) % 12 == 0) {
            first = (p - *side_array_at) / 12;
        } else {
            // Sides read in place: bounded all together by what the zone could hold.
            const std::uint64_t bound = s.zone.size() / 12;
            list.read_through_offsets = platform::sat_add(list.read_through_offsets, n);
            if (list.read_through_offsets > bound)
                return platform::fail(s.stream_error(fmt::format(
                    "brush sides read through offset pointers pass {} in a {}-byte zone", bound, s.zone.size())));
            first = list.sides.size();
            for (std::uint64_t k = 0; k < n; ++k) {
                ZEMT_TRY(Bytes side, s.zone_slice(p + 12 * k, 12));
                const std::uint32_t plane = u32(side, 0);
                ResolvedPlane pl;
                if (plane != 0 && plane != INLINE && plane != INSERT) {
                    ZEMT_TRY(pl, plane_at_offset(s, plane));
                }
                list.sides.push_back(side_of(pl, side));
            }
        }
    }
    ZEMT_TRY_VOID(s.read_array_pointer(u32(brush, 48), true, 1, 1, 1, std::nullopt));
    return first;
}

}  // namespace zemt::bake::cod4::zone
