// The textures stage and the hand-over instantiated for Call of Duty 4.

#include "zemt-bake/cod4/stages.hpp"
#include "zemt-bake/iw/stages_textures_impl.hpp"

namespace zemt::bake::cod4 {

std::vector<iw::stages::PrimaryLightView> Cod4Game::primary_lights(const ComWorld& com) {
    std::vector<iw::stages::PrimaryLightView> out;
    out.reserve(com.lights.size());
    for (const zone::raw::ComWorldLight& l : com.lights)
        out.push_back({l.kind, l.colour, l.direction, l.origin, l.radius, l.outer_cos, l.inner_cos});
    return out;
}

}  // namespace zemt::bake::cod4

namespace zemt::bake::iw::stages {

template platform::Status textures_stage<cod4::Cod4Game>(SceneBuild<cod4::Cod4Game>&, const TextureFit&);
template void fog_and_vision<cod4::Cod4Game>(SceneBuild<cod4::Cod4Game>&);
template void probes_and_lights<cod4::Cod4Game>(SceneBuild<cod4::Cod4Game>&);
template IrScene hand_over_scene<cod4::Cod4Game>(SceneBuild<cod4::Cod4Game>&);

}  // namespace zemt::bake::iw::stages
