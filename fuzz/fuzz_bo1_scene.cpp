// The Black Ops scene builder over arbitrary bytes loaded as the map zone
// (without a common zone): the record views, the material classifier with
// the game flag set, world surfaces, water volumes, the sun, the G16R16 and
// R5G6B5 lightmap pages with their DXT1 sun planes, the ground index, static
// models under a triangle budget, the clip map's collision models and the
// dynamic entities, the brush colliders, hurt volumes and collision triangle
// hulls, the spawns, sites, lighting sun and sky, and the textures stage
// with its fog and vision from raw files, probes, runtime lights and the
// packed light grid. The fixture map's colour maps are IWI images served
// from memory, and textures are encoded by a stand-in that keeps their
// sizes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/quiet_logs.hpp"
#include "zemt-bake/bo1/scene.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/tests/bo1_map_fixtures.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"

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
    options.probe_size = 16;
    zb::BakeStats report{"mp_fixture"};
    zb::NoProgress progress;
    static const zb::TextureFit fit = zb::testing::sizes_only_fit();
    (void)zb::bo1::build_bo1_scene_from_zone(*zone, images, options, report, progress, fit);
    return 0;
}
