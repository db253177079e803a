// The textures stage and the hand-over instantiated for Modern Warfare 2.

#include "zemt-bake/iw/stages_textures_impl.hpp"
#include "zemt-bake/mw2/stages.hpp"

namespace zemt::bake::mw2 {

std::vector<PrimaryLightView> Mw2Game::primary_lights(const ComWorld& com) {
    std::vector<PrimaryLightView> out;
    out.reserve(com.lights.size());
    for (const auto& l : com.lights)
        out.push_back({l.light_type, l.color, l.dir, l.origin, l.radius, l.cos_half_fov_outer, l.cos_half_fov_inner});
    return out;
}

}  // namespace zemt::bake::mw2

namespace zemt::bake::iw::stages {

template platform::Status textures_stage<mw2::Mw2Game>(SceneBuild<mw2::Mw2Game>&, const TextureFit&);
template void fog_and_vision<mw2::Mw2Game>(SceneBuild<mw2::Mw2Game>&);
template void probes_and_lights<mw2::Mw2Game>(SceneBuild<mw2::Mw2Game>&);
template IrScene hand_over_scene<mw2::Mw2Game>(SceneBuild<mw2::Mw2Game>&);

}  // namespace zemt::bake::iw::stages
