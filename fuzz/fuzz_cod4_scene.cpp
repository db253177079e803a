// The Call of Duty 4 scene's stages over arbitrary bytes loaded as the map
// zone (without a shared zone): world surfaces, lightmaps, models with their
// collision, the clip map's collision, entities, textures, fog, vision,
// probes and lights. The fixture map's images are small DXT1 IWI images
// served from memory, and textures are encoded by a stand-in that keeps
// their sizes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/quiet_logs.hpp"
#include "platform/log.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/cod4/scene.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/tests/iw_iwi_writer.hpp"

namespace {

namespace zb = zemt::bake;

// The fixture map's image names, each a small DXT1 image with its mips.
iwtest::MemoryImages fixture_images() {
    iwtest::MemoryImages images;
    const std::vector<std::uint8_t> blocks(56, 0x5A);  // 8 x 8 texels, then 4 x 4, 2 x 2 and 1 x 1
    for (const char* name : {"zemt_floor", "zemt_wall", "zemt_sky_ft"})
        images.add(name, iwtest::iwi_file({.version = 6, .format = 11, .width = 8, .height = 8}, blocks));
    return images;
}

zb::TextureFit sizes_only() {
    return [](zb::IrTexture texture, zb::TextureUse use, bool alpha, bool alpha_mask, bool,
              const zb::Options&) -> platform::Result<zb::EncodedTexture> {
        zb::EncodedTexture e;
        e.image.width = texture.pixels.width;
        e.image.height = texture.pixels.height;
        e.image.encoding = zemt::ImageEncoding::Rgba8;
        e.image.mips = 1;
        e.image.layers = 1;
        e.use = use;
        e.alpha = alpha;
        e.alpha_mask = alpha_mask;
        return e;
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zemt::fuzz::quiet_logs();
    iwtest::MemoryImages images = fixture_images();
    static const zb::TextureFit fit = sizes_only();
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    auto zone = zb::iw::load_zone<zb::cod4::zone::Iw3Game>(bytes, std::nullopt, false, {});
    if (!zone) return 0;
    zb::Options options = zb::options_default();
    options.map = "mp_zemt_cod4";
    options.probe_size = 16;
    options.textures_max = 64;
    zb::BakeStats report{"mp_zemt_cod4"};
    zb::NoProgress progress;
    (void)zb::cod4::build_cod4_scene_from_zone(*zone, images, options, report, progress, fit);
    return 0;
}
