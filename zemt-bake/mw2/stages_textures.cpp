// The textures stage and the hand-over instantiated for Modern Warfare 2.

#include "zemt-bake/mw2/stages_textures_impl.hpp"

namespace zemt::bake::mw2 {

std::vector<PrimaryLightView> Mw2Game::primary_lights(const ComWorld& com) {
    std::vector<PrimaryLightView> out;
    out.reserve(com.lights.size());
    for (const auto& l : com.lights)
        out.push_back({l.light_type, l.color, l.dir, l.origin, l.radius, l.cos_half_fov_outer, l.cos_half_fov_inner});
    return out;
}

template platform::Status textures_stage<Mw2Game>(SceneBuild<Mw2Game>&, const TextureFit&);
template void fog_and_vision<Mw2Game>(SceneBuild<Mw2Game>&);
template void probes_and_lights<Mw2Game>(SceneBuild<Mw2Game>&);
template IrScene hand_over_scene<Mw2Game>(SceneBuild<Mw2Game>&);

}  // namespace zemt::bake::mw2
