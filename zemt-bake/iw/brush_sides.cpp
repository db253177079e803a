#include "zemt-bake/iw/brush_sides.hpp"

#include <cstring>

namespace zemt::bake::iw {

namespace {

ResolvedPlane plane_of(Bytes b) {
    ResolvedPlane p;
    std::memcpy(p.normal.data(), b.data(), 12);
    std::memcpy(&p.dist, b.data() + 12, 4);
    std::memcpy(p.rest.data(), b.data() + 16, 4);
    return p;
}

}  // namespace

platform::Result<ResolvedPlane> plane_at_offset(ZoneStream& s, std::uint32_t pointer) {
    ZEMT_TRY(std::uint64_t p, s.resolve_offset_pointer(pointer));
    ZEMT_TRY(Bytes b, s.zone_slice(p, 20));
    return plane_of(b);
}

platform::Result<ResolvedPlane> resolve_plane_pointer(ZoneStream& s, std::uint32_t pointer, bool owner_read_now) {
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

platform::Result<std::optional<BrushSides>> read_brush_sides(ZoneStream& s, std::uint32_t pointer,
                                                              std::uint32_t count) {
    std::vector<ResolvedPlane> planes;
    ZEMT_TRY(StreamRef ref, walk_brush_sides(s, pointer, count, [&](Bytes, const ResolvedPlane& p) { planes.push_back(p); }));
    if (ref.null) return std::optional<BrushSides>{};
    return std::optional<BrushSides>(BrushSides{ref.bytes, ref.read_now, std::move(planes)});
}

}  // namespace zemt::bake::iw
