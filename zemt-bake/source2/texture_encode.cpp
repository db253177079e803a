#include "zemt-bake/source2/texture_encode.hpp"

#include <vector>

#include "platform/log.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/image/bcenc.hpp"
#include "zemt-bake/source2/collision.hpp"

namespace zemt::bake::source2 {

void encode_source2_textures(Source2Textures& textures, std::span<const Material> materials, const Options& options,
                             const TextureFit& fit) {
    const TextureUses uses = texture_uses(materials, textures.textures.size());
    struct Item {
        std::uint32_t index = 0;
        IrTexture texture;
    };
    std::vector<Item> items;
    for (std::size_t i = 0; i < textures.textures.size(); ++i) {
        if (uses.uses[i] == kNoTextureUse) continue;
        auto* queued = std::get_if<IrTexture>(&textures.textures[i]);
        if (queued == nullptr) continue;
        items.push_back({static_cast<std::uint32_t>(i), std::move(*queued)});
        *queued = IrTexture{};
    }
    if (items.empty()) return;
    const TextureFit encode_one = fit ? fit : TextureFit(fit_texture_to_budget);
    auto results = platform::pool::map<platform::Result<EncodedTexture>>(items.size(), [&](std::size_t j) {
        const std::uint32_t i = items[j].index;
        return encode_one(std::move(items[j].texture), static_cast<TextureUse>(uses.uses[i]), uses.alpha[i] != 0,
                          uses.alpha_mask[i] != 0, uses.no_mips[i] != 0, options);
    });
    for (std::size_t j = 0; j < items.size(); ++j) {
        const std::uint32_t i = items[j].index;
        if (results[j]) {
            textures.textures[i] = PendingTexture(std::in_place_index<1>, std::move(*results[j]));
            continue;
        }
        platform::log::warn(kSource2SceneLogTarget, "texture {}: {}", i, results[j].error().to_string());
        IrTexture placeholder;
        placeholder.pixels = source2_checkerboard_image();
        textures.textures[i] = PendingTexture(std::in_place_index<0>, std::move(placeholder));
    }
}

}  // namespace zemt::bake::source2
