// The textures stage instantiated for Modern Warfare 2.

#include "zemt-bake/mw2/stages_textures_impl.hpp"

namespace zemt::bake::mw2 {

template platform::Status textures_stage<Mw2Game>(SceneBuild<Mw2Game>&, const TextureFit&);
template void fog_and_vision<Mw2Game>(SceneBuild<Mw2Game>&);
template void probes_and_lights<Mw2Game>(SceneBuild<Mw2Game>&);

}  // namespace zemt::bake::mw2
