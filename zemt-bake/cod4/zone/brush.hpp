#pragma once
// The collision brushes of Call of Duty 4 zones, their sides and planes: a
// brush points at its sides, every side at a plane, and each pointer may be
// inline, inserted, an offset into an array read earlier, or an offset into
// bytes no record walked. These reads stay in step with the stream and turn
// every side into a plane and a material index.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "zemt-bake/cod4/zone/mod.hpp"
#include "zemt-bake/iw/brush_sides.hpp"

namespace zemt::bake::cod4::zone {

using iw::BrushSides;
using iw::read_brush_sides;
using iw::resolve_plane_pointer;
using iw::ResolvedPlane;

// The sides a collision map's brushes share, with the count of those its
// brushes read through offset pointers (bounded by the zone's size).
struct BrushSideList {
    std::vector<ClipBrushSide> sides;
    std::uint64_t read_through_offsets = 0;
};

// `brush` is the brush's 80 bytes; `side_array_at` the zone position of the
// collision map's side array, when it has one. Returns the brush's first
// side index in `list`.
platform::Result<std::uint64_t> read_brush(iw::ZoneStream& s, Bytes brush, std::optional<std::uint64_t> side_array_at,
                                           BrushSideList& list);

}  // namespace zemt::bake::cod4::zone
