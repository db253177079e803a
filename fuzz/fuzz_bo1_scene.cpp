// The Black Ops scene's stages up to the models over arbitrary bytes loaded
// as the map zone (without a common zone): the record views, the material
// classifier with the game flag set, world surfaces, water volumes, the sun,
// the G16R16 and R5G6B5 lightmap pages with their DXT1 sun planes, the
// ground index, static models under a triangle budget, the clip map's
// collision models and the dynamic entities. The fixture map's colour maps
// are IWI images served from memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/quiet_logs.hpp"
#include "zemt-bake/bo1/scene.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/tests/bo1_map_fixtures.hpp"

namespace zb = zemt::bake;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zemt::fuzz::quiet_logs();
    iwtest::MemoryImages images = bo1test::bo1_fixture_images();
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    auto zone = zb::iw::load_zone<zb::bo1::zone::Bo1Game>(bytes, std::nullopt, false, {});
    if (!zone) return 0;
    zb::Options options = zb::options_default();
    options.map = "mp_fixture";
    options.textures_max = 64;
    options.prop_budget = 4096;
    zb::BakeStats report{"mp_fixture"};
    zb::NoProgress progress;
    (void)zb::bo1::build_bo1_scene_from_zone(*zone, images, options, report, progress);
    return 0;
}
