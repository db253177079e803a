#include "zemt-bake/cod4/zone/brush.hpp"

namespace zemt::bake::cod4::zone {

using namespace detail;

namespace {

ClipBrushSide side_of(const ResolvedPlane& p, Bytes side) { return {p.normal, p.dist, u32(side, 4)}; }

}  // namespace

platform::Result<std::uint64_t> read_brush(iw::ZoneStream& s, Bytes brush, std::optional<std::uint64_t> side_array_at,
                                           BrushSideList& list) {
    ZEMT_TRY(std::uint64_t first,
             iw::read_brush_side_range(s, u32(brush, 32), u32(brush, 28), side_array_at, list.sides.size(),
                                       list.read_through_offsets, [&](Bytes side, const ResolvedPlane& p) {
                                           list.sides.push_back(side_of(p, side));
                                       }));
    ZEMT_TRY_VOID(s.read_array_pointer(u32(brush, 48), true, 1, 1, 1, std::nullopt));
    return first;
}

}  // namespace zemt::bake::cod4::zone
