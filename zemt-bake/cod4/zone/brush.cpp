#include "zemt-bake/cod4/zone/brush.hpp"

namespace zemt::bake::cod4::zone {

using namespace detail;

namespace {

ClipBrushSide side_of(const ResolvedPlane& p, Bytes side) { return {p.normal, p.dist, u32(side, 4)}; }

}  // namespace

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
            first = list.sides.size();
            ZEMT_TRY_VOID(iw::read_sides_in_place(s, p, n, list.read_through_offsets, [&](Bytes side, const ResolvedPlane& pl) {
                list.sides.push_back(side_of(pl, side));
            }));
        }
    }
    ZEMT_TRY_VOID(s.read_array_pointer(u32(brush, 48), true, 1, 1, 1, std::nullopt));
    return first;
}

}  // namespace zemt::bake::cod4::zone
