// The Modern Warfare 2 scene's stages over arbitrary bytes loaded as the map
// zone (without a shared zone): the material classifier, world surfaces,
// water volumes, the sun, lightmap pages and the ground index, static models
// under a triangle budget, the clip map's collision models and the dynamic
// entities, the brush colliders, hurt volumes and collision-triangle hulls,
// the entities, and the textures stage with its fog and vision, probes,
// lights and light grid. The fixture map's colour maps are IWI images served
// from memory, and textures are encoded by a stand-in that keeps their sizes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/quiet_logs.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/mw2/scene.hpp"
#include "zemt-bake/tests/mw2_map_fixtures.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"

namespace zb = zemt::bake;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zemt::fuzz::quiet_logs();
    iwtest::MemoryImages images = mw2test::mw2_fixture_images();
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    auto zone = zb::iw::load_zone<zb::mw2::zone::Iw4Game>(bytes, std::nullopt, false, {});
    if (!zone) return 0;
    zb::Options options = zb::options_default();
    options.map = "mp_zemt_mw2";
    options.textures_max = 64;
    options.prop_budget = 4096;
    options.probe_size = 16;
    zb::BakeStats report{"mp_zemt_mw2"};
    zb::NoProgress progress;
    static const zb::TextureFit fit = zb::testing::sizes_only_fit();
    (void)zb::mw2::build_mw2_scene_from_zone(*zone, {}, images, options, report, progress, fit);
    return 0;
}
