// The textures stage and the hand-over instantiated for Black Ops.

#include "zemt-bake/bo1/scene_stages.hpp"
#include "zemt-bake/iw/stages_textures_impl.hpp"

namespace zemt::bake::iw::stages {

template platform::Status textures_stage<bo1::Bo1Game>(SceneBuild<bo1::Bo1Game>&, const TextureFit&);
template void fog_and_vision<bo1::Bo1Game>(SceneBuild<bo1::Bo1Game>&);
template void probes_and_lights<bo1::Bo1Game>(SceneBuild<bo1::Bo1Game>&);
template IrScene hand_over_scene<bo1::Bo1Game>(SceneBuild<bo1::Bo1Game>&);

}  // namespace zemt::bake::iw::stages

namespace zemt::bake::bo1 {

std::vector<iw::stages::PrimaryLightView> Bo1Game::primary_lights(const ComWorld& com) {
    std::vector<iw::stages::PrimaryLightView> out;
    out.reserve(com.primary_lights.size());
    for (const zone::raw::ZonePrimaryLight& l : com.primary_lights) {
        const Bo1SpotCones cones = bo1_spot_cones(l);
        out.push_back({l.light_type, l.colour, l.direction, l.origin, l.radius, cones.cos_half_fov_outer,
                       cones.cos_half_fov_inner});
    }
    return out;
}

}  // namespace zemt::bake::bo1
