// The entities stage instantiated for Modern Warfare 2, with Modern Warfare
// 2's lighting sun and sky image.

#include "zemt-bake/iw/stages_entities_impl.hpp"
#include "zemt-bake/mw2/stages.hpp"

namespace zemt::bake::mw2 {

std::optional<WorldSun> Mw2Game::lighting_sun(const Zone& zone, const World& world, std::string_view entity_text) {
    return mw2_world_sun(zone, world.last_sun_primary_light_index, entity_text);
}

std::optional<std::uint32_t> Mw2Game::sky_image(const World& world) {
    if (world.skies.empty()) return std::nullopt;
    return world.skies[0].image;
}

}  // namespace zemt::bake::mw2

namespace zemt::bake::iw::stages {

template void entities_stage<mw2::Mw2Game>(SceneBuild<mw2::Mw2Game>&);

}  // namespace zemt::bake::iw::stages
