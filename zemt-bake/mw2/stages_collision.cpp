// The collision stage instantiated for Modern Warfare 2, Modern Warfare 2's
// side of its seam, and the game-free helpers of the later stages.

#include <cmath>
#include <cstring>

#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/iw/techniques.hpp"
#include "zemt-bake/mw2/stages_collision_impl.hpp"

namespace zemt::bake::mw2 {

namespace raw = zone::raw;

std::uint32_t surface_collider_bits(std::uint32_t surface_flags) {
    return iw::surface_class_of_surf_type((surface_flags >> 20) & 31) | ((surface_flags >> 3) & 1);
}

HurtKind hurt_kind_of(const IrEntity& e) {
    float dmg = 5.0f;
    if (const auto v = entity_get(e, "dmg"))
        if (const auto d = parse_decimal_f32(trim_unicode_space(*v))) dmg = *d;
    if (dmg >= 0.0f && dmg < 100.0f) return Damage{dmg, 0.05f};
    return Kill{};
}

std::optional<Vec3f> finite_entity_vec3(const IrEntity& e, std::string_view key) {
    const auto v = entity_vec3(e, key);
    if (!v || !collision_detail::finite3(*v)) return std::nullopt;
    return v;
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
    std::vector<iw::IwLeafBrushNode> out(clip.leaf_brush_nodes.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const raw::ClipLeafBrushNode& n = clip.leaf_brush_nodes[i];
        out[i].brushes = n.brushes;
        out[i].children = {n.children[0], n.children[1]};
    }
    return out;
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

template void collision_stage<Mw2Game>(SceneBuild<Mw2Game>&);
template void hurt_volumes<Mw2Game>(SceneBuild<Mw2Game>&, const BrushTree<Mw2Game>&);
template void patch_colliders<Mw2Game>(SceneBuild<Mw2Game>&);
template CollisionTriangles collision_triangle_groups<Mw2Game>(const raw::ClipMap&);
template std::vector<std::uint64_t> game_submodel_brushes<Mw2Game>(const BrushTree<Mw2Game>&, std::uint64_t);
template std::vector<IrPlane> game_brush_planes<Mw2Game>(const BrushTree<Mw2Game>&, const raw::ClipMap&, std::uint64_t,
                                                         const Vec3f&);
template struct BrushTree<Mw2Game>;

}  // namespace zemt::bake::mw2
