// The entities stage instantiated for Call of Duty 4, with its lighting sun,
// its script models placed by place_model.

#include "zemt-bake/cod4/scene.hpp"
#include "zemt-bake/cod4/stages.hpp"
#include "zemt-bake/iw/stages_entities_impl.hpp"

namespace zemt::bake::cod4 {

std::optional<iw::WorldSun> Cod4Game::lighting_sun(const Zone&, const World& world, std::string_view entity_text) {
    return worldspawn_sun(world, entity_text);
}

}  // namespace zemt::bake::cod4

namespace zemt::bake::iw::stages {

template <>
std::uint64_t model_meshes<cod4::Cod4Game>(SceneBuild<cod4::Cod4Game>& b, const cod4::zone::raw::XModel& model,
                                           const iw::ModelPlacement& placement, std::uint64_t instance,
                                           std::optional<std::uint32_t> entity, std::uint64_t lod,
                                           const ModelLighting& lighting, bool with_collision) {
    // The model's asset: the one whose record it is.
    std::uint32_t asset = 0;
    while (asset < b.zone.assets.size() && cod4::xmodel_at(b.zone, asset) != &model) ++asset;
    return cod4::place_model(b, model, asset, placement, static_cast<std::uint32_t>(instance),
                             entity ? static_cast<std::int32_t>(*entity) : -1,
                             static_cast<std::uint32_t>(std::min<std::uint64_t>(lod, UINT32_MAX)), lighting,
                             with_collision);
}

template void entities_stage<cod4::Cod4Game>(SceneBuild<cod4::Cod4Game>&);

}  // namespace zemt::bake::iw::stages
