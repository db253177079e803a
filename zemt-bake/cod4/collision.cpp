// The collision stage instantiated for Call of Duty 4, and Call of Duty 4's
// side of its seam: brush models as stored records, partitions without a
// vertex segment, a brush's surfaces from its axial and side materials.

#include <bit>
#include <cstring>

#include "zemt-bake/cod4/stages.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/iw/stages_collision_impl.hpp"

namespace zemt::bake::cod4 {

namespace raw = zone::raw;

std::vector<iw::IwLeafBrushNode> Cod4Game::brush_nodes(const ClipMap& clip) {
    return iw::stages::leaf_brush_nodes(clip.leaf_brush_nodes);
}

std::vector<iw::stages::ClipPartition> Cod4Game::partitions(const ClipMap& clip) {
    std::vector<iw::stages::ClipPartition> out;
    out.reserve(clip.partitions.size());
    for (const raw::ClipPartition& p : clip.partitions)
        out.push_back({p.triangle_count, 0, std::bit_cast<std::int32_t>(p.first_triangle)});
    return out;
}

iw::stages::BrushSurface Cod4Game::brush_surface(const ClipMap& clip, std::size_t brush, bool water,
                                                 std::vector<std::int64_t>& scratch) {
    return iw::stages::axial_brush_surface(clip, brush, water, scratch);
}

std::optional<std::uint64_t> brush_model_number(std::string_view value) {
    return iw::model_reference_number(trim_unicode_space(value), '*');
}

}  // namespace zemt::bake::cod4

namespace zemt::bake::iw::stages {

template void collision_stage<cod4::Cod4Game>(SceneBuild<cod4::Cod4Game>&);

}  // namespace zemt::bake::iw::stages
