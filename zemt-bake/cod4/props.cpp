// The models stage instantiated for Call of Duty 4 (the static models under
// the vertex budget, the clip map's copies of them, the dynamic entities,
// the models placed as lit props and their collision hulls), and Call of
// Duty 4's side of its seam: its model records as views, its static models,
// its lit vertex channel.

#include <cstring>

#include "zemt-bake/cod4/stages.hpp"
#include "zemt-bake/iw/stages_impl.hpp"

namespace zemt::bake::cod4 {

namespace raw = zone::raw;

Cod4Model cod4_model_view(const raw::XModel& model, std::uint32_t asset) {
    Cod4Model out = iw::xmodel_view_common(model, asset);
    out.surfaces.reserve(model.surfaces.size());
    for (const raw::ModelSurface& s : model.surfaces) {
        iw::XModelViewSurface& v = out.surfaces.emplace_back();
        v.rigid_lists.reserve(s.rigid_runs.size());
        for (const raw::ModelRigidRun& r : s.rigid_runs)
            v.rigid_lists.push_back(std::uint64_t{r.bone_index} | std::uint64_t{r.vertex_count} << 16 |
                                    std::uint64_t{r.triangle_offset} << 32 | std::uint64_t{r.triangle_count} << 48);
        v.vertices = s.vertices;
        v.triangles = s.triangles;
        v.vertex_count = s.vertex_count;
        v.tri_count = s.triangle_count;
    }
    out.coll_surfs.reserve(model.collision_surfaces.size());
    for (const raw::ModelCollisionSurface& c : model.collision_surfaces)
        out.coll_surfs.push_back(
            {c.triangles, c.mins, c.maxs, {c.bone_index, static_cast<std::int32_t>(c.contents)}, c.surface_flags});
    out.flags = model.contents;
    return out;
}

const Cod4Model* Cod4RecordViews::model(const zone::Cod4Zone& zone, zone::AssetRef asset) {
    if (!asset) return nullptr;
    return models_.get<raw::XModel>(zone, *asset, [&](const raw::XModel& m) { return cod4_model_view(m, *asset); });
}

iw::stages::StaticModelView Cod4Game::static_model(const World& world, std::size_t index) {
    const raw::WorldStaticModel& s = world.static_models[index];
    iw::stages::StaticModelView out{s.model, {s.origin, s.axis, s.scale}, s.light_index, std::nullopt};
    const std::size_t info = 28 * index;
    if (info + 28 <= world.static_model_info.size()) {
        const std::uint8_t* g = world.static_model_info.data() + info + 24;
        if (g[0] || g[1] || g[2]) out.ground = Vec3f{g[2] * 2.0f / 255.0f, g[1] * 2.0f / 255.0f, g[0] * 2.0f / 255.0f};
    }
    return out;
}

}  // namespace zemt::bake::cod4

namespace zemt::bake::iw::stages {

template void models_stage<cod4::Cod4Game>(SceneBuild<cod4::Cod4Game>&);
template std::uint64_t model_meshes<cod4::Cod4Game>(SceneBuild<cod4::Cod4Game>&, const cod4::Cod4Model&,
                                                    const iw::ModelPlacement&, std::uint64_t, std::optional<std::uint32_t>,
                                                    std::uint64_t, const ModelLighting&, bool);
template std::uint64_t model_colliders<cod4::Cod4Game>(SceneBuild<cod4::Cod4Game>&, const cod4::Cod4Model&,
                                                       const iw::ModelPlacement&, std::uint64_t,
                                                       std::optional<std::uint32_t>);
template std::vector<IrMeshHull> build_model_hulls<cod4::Cod4Game>(const cod4::Cod4Model&, IwModelCache&);
template std::pair<std::size_t, std::size_t> model_surface_range<cod4::Cod4Game>(const cod4::Cod4Model&, std::uint64_t);

}  // namespace zemt::bake::iw::stages
