// The collision stage instantiated for Black Ops, and Black Ops' side of its
// seam: brush models as stored records, partitions without a vertex
// segment, a brush's surfaces chosen from its surface flag words.

#include <algorithm>
#include <bit>

#include "zemt-bake/bo1/scene_stages.hpp"
#include "zemt-bake/iw/stages_collision_impl.hpp"

namespace zemt::bake::iw::stages {

template void collision_stage<bo1::Bo1Game>(SceneBuild<bo1::Bo1Game>&);
template void hurt_volumes<bo1::Bo1Game>(SceneBuild<bo1::Bo1Game>&, const BrushTree<bo1::Bo1Game>&);
template void patch_colliders<bo1::Bo1Game>(SceneBuild<bo1::Bo1Game>&);
template CollisionTriangles collision_triangle_groups<bo1::Bo1Game>(const bo1::Bo1ClipMap&);
template std::vector<std::uint64_t> game_submodel_brushes<bo1::Bo1Game>(const BrushTree<bo1::Bo1Game>&, std::uint64_t);
template std::vector<IrPlane> game_brush_planes<bo1::Bo1Game>(const BrushTree<bo1::Bo1Game>&, const bo1::Bo1ClipMap&,
                                                              std::uint64_t, const Vec3f&);
template struct BrushTree<bo1::Bo1Game>;

}  // namespace zemt::bake::iw::stages

namespace zemt::bake::bo1 {

namespace {

constexpr std::int64_t kSurfaceNodraw = 0x80;

}  // namespace

std::vector<std::byte> Bo1Game::cmodel_records(const ClipMap& clip) {
    const auto* p = reinterpret_cast<const std::byte*>(clip.cmodels.data());
    return std::vector<std::byte>(p, p + clip.cmodels.size());
}

std::vector<iw::IwLeafBrushNode> Bo1Game::brush_nodes(const ClipMap& clip) {
    if (!clip.raw) return {};
    return iw::stages::leaf_brush_nodes(clip.raw->leaf_brush_nodes);
}

std::vector<iw::stages::ClipPartition> Bo1Game::partitions(const ClipMap& clip) {
    std::vector<iw::stages::ClipPartition> out;
    if (!clip.raw) return out;
    out.reserve(clip.raw->partitions.size());
    for (const zone::raw::ClipPartition& p : clip.raw->partitions)
        out.push_back({p.tri_count, 0, std::bit_cast<std::int32_t>(p.first_tri)});
    return out;
}

iw::stages::BrushSurface Bo1Game::brush_surface(const ClipMap& clip, std::size_t brush, bool water,
                                         std::vector<std::int64_t>& list) {
    const Bo1ClipBrush& br = clip.brushes[brush];
    // Every word as a signed i32, so that the order of equal counts is the
    // signed one.
    list.clear();
    for (const std::uint32_t w : br.axial_surface_flags) list.push_back(std::bit_cast<std::int32_t>(w));
    const std::uint64_t sides = clip.brush_sides.size();
    const std::uint64_t end =
        br.first_side < sides ? br.first_side + std::min(br.side_count, sides - br.first_side) : br.first_side;
    for (std::uint64_t k = br.first_side; k < end; ++k)
        list.push_back(std::bit_cast<std::int32_t>(clip.brush_sides[k].surface_flags));
    const auto order = iw::stages::values_by_count(list);
    iw::stages::BrushSurface out;
    const auto drawn = std::find_if(order.begin(), order.end(), [](const auto& v) { return !(v.first & kSurfaceNodraw); });
    if (drawn != order.end()) out.surface_flags = static_cast<std::uint32_t>(drawn->first);
    else if (!order.empty()) out.surface_flags = static_cast<std::uint32_t>(order.front().first);
    out.all_tool = !list.empty() && drawn == order.end();
    if (const auto it = clip.first_material_of_surface.find(out.surface_flags); it != clip.first_material_of_surface.end())
        out.material = it->second;
    else if (const auto c = clip.first_material_of_contents.find(br.contents); c != clip.first_material_of_contents.end())
        out.material = c->second;
    if (water) out.water = clip.first_water_material ? clip.first_water_material : out.material;
    return out;
}

}  // namespace zemt::bake::bo1
