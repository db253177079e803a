// The collision stage instantiated for Modern Warfare 2, and Modern Warfare
// 2's side of its seam.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/iw/techniques.hpp"
#include "zemt-bake/iw/stages_collision_impl.hpp"
#include "zemt-bake/mw2/stages.hpp"

namespace zemt::bake::mw2 {

namespace raw = zone::raw;

BrushSurface Mw2Game::brush_surface(const ClipMap& clip, std::size_t brush, bool water,
                                    std::vector<std::int64_t>& list) {
    return axial_brush_surface(clip, brush, water, list);
}

std::vector<std::byte> Mw2Game::cmodel_records(const ClipMap& clip) {
    std::vector<std::byte> out(clip.cmodels.size() * kCmodelBytes);
    for (std::size_t n = 0; n < clip.cmodels.size(); ++n) {
        const raw::ClipModel& m = clip.cmodels[n];
        std::byte* p = out.data() + n * kCmodelBytes;
        std::memcpy(p, m.mins.data(), 12);
        std::memcpy(p + 12, m.maxs.data(), 12);
        std::memcpy(p + 64, &m.root_node, 4);
    }
    return out;
}

std::vector<iw::IwLeafBrushNode> Mw2Game::brush_nodes(const ClipMap& clip) {
    return leaf_brush_nodes(clip.leaf_brush_nodes);
}

std::vector<ClipPartition> Mw2Game::partitions(const ClipMap& clip) {
    std::vector<ClipPartition> out(clip.partitions.size() / 16);
    for (std::size_t p = 0; p < out.size(); ++p) {
        const std::uint8_t* r = clip.partitions.data() + 16 * p;
        out[p].triangle_count = r[0];
        out[p].vertex_segment = r[2];
        std::memcpy(&out[p].first_triangle, r + 4, 4);
    }
    return out;
}

const raw::MapEnts* Mw2Game::map_ents(const Zone& zone) {
    for (const zone::Asset& a : zone.assets)
        if (const auto* r = std::get_if<zone::Record>(&a))
            if (const auto* m = std::get_if<raw::MapEnts>(r)) return m;
    return nullptr;
}

}  // namespace zemt::bake::mw2

namespace zemt::bake::iw::stages {

template void collision_stage<mw2::Mw2Game>(SceneBuild<mw2::Mw2Game>&);
template void hurt_volumes<mw2::Mw2Game>(SceneBuild<mw2::Mw2Game>&, const BrushTree<mw2::Mw2Game>&);
template void patch_colliders<mw2::Mw2Game>(SceneBuild<mw2::Mw2Game>&);
template CollisionTriangles collision_triangle_groups<mw2::Mw2Game>(const mw2::zone::raw::ClipMap&);
template std::vector<std::uint64_t> game_submodel_brushes<mw2::Mw2Game>(const BrushTree<mw2::Mw2Game>&, std::uint64_t);
template std::vector<IrPlane> game_brush_planes<mw2::Mw2Game>(const BrushTree<mw2::Mw2Game>&, const mw2::zone::raw::ClipMap&, std::uint64_t,
                                                         const Vec3f&);
template struct BrushTree<mw2::Mw2Game>;

}  // namespace zemt::bake::iw::stages
