// Call of Duty 4's side of the first stages' seam, and the world and
// lightmaps stages instantiated for the game.

#include "zemt-bake/cod4/scene.hpp"
#include "zemt-bake/cod4/stages.hpp"
#include "zemt-bake/iw/stages_impl.hpp"

namespace zemt::bake::cod4 {

namespace raw = zone::raw;

std::optional<iw::MaterialBinding> Cod4Game::classify(Cod4Build& b, std::uint32_t asset) {
    return classify_cod4_material(b.materials, b.zone, asset, b.textures, b.images, b.report);
}

std::optional<iw::IwMaterialLoads> Cod4Game::material_loads(Cod4Build& b, std::uint32_t asset) {
    return cod4_material_loads(b.zone, asset, b.images);
}

const Cod4Model* Cod4Game::model_at(Cod4Build& b, std::optional<std::uint32_t> asset) {
    return b.images.model(b.zone, asset);
}

std::string_view Cod4Game::asset_name(const Zone& zone, std::uint32_t asset) {
    return asset < zone.assets.size() ? zone::asset_name(zone.assets[asset]) : std::string_view();
}

iw::WorldSun Cod4Game::world_sun(const Zone&, const World& world, std::string_view entity_text) {
    return worldspawn_sun(world, entity_text).value_or(iw::WorldSun{iw::kDefaultSunDirection, iw::kDefaultSunColour});
}

std::optional<iw::LightmapSource> Cod4Game::lightmap_source(const Zone& zone, const raw::WorldLightmap& entry) {
    const auto image = [&](std::optional<std::uint32_t> asset) -> std::optional<iw::LightmapImage> {
        const raw::GfxImage* g = iw::zone_record<raw::GfxImage>(zone, asset);
        if (!g) return std::nullopt;
        return iw::LightmapImage{g->data, g->width, g->height, g->format};
    };
    const std::optional<iw::LightmapImage> colour = image(entry.secondary), mask = image(entry.primary);
    return iw::lightmap_source_of_images(colour ? &*colour : nullptr, mask ? &*mask : nullptr, true);
}

}  // namespace zemt::bake::cod4

namespace zemt::bake::iw::stages {

template void world_stage<cod4::Cod4Game>(SceneBuild<cod4::Cod4Game>&);
template void lightmaps_stage<cod4::Cod4Game>(SceneBuild<cod4::Cod4Game>&);

}  // namespace zemt::bake::iw::stages
