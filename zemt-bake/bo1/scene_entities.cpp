// The entities stage instantiated for Black Ops.

#include "zemt-bake/bo1/scene_stages.hpp"
#include "zemt-bake/iw/stages_entities_impl.hpp"

namespace zemt::bake::iw::stages {

template void entities_stage<bo1::Bo1Game>(SceneBuild<bo1::Bo1Game>&);

}  // namespace zemt::bake::iw::stages
