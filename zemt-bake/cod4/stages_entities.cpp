// The entities stage instantiated for Call of Duty 4, with its lighting sun.

#include "zemt-bake/cod4/scene.hpp"
#include "zemt-bake/cod4/stages.hpp"
#include "zemt-bake/iw/stages_entities_impl.hpp"

namespace zemt::bake::cod4 {

std::optional<iw::WorldSun> Cod4Game::lighting_sun(const Zone&, const World& world, std::string_view entity_text) {
    return worldspawn_sun(world, entity_text);
}

}  // namespace zemt::bake::cod4

namespace zemt::bake::iw::stages {

template void entities_stage<cod4::Cod4Game>(SceneBuild<cod4::Cod4Game>&);

}  // namespace zemt::bake::iw::stages
