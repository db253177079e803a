#pragma once
// A texture fit for the scene benchmarks and fuzz programs: each texture
// kept as its size and use only, so a scene builds without texture encoding
// and without copying decoded texels into an image nobody reads.

#include "zemt-bake/assemble/textures_encode.hpp"

namespace zemt::bake::testing {

inline TextureFit sizes_only_fit() {
    return [](IrTexture texture, TextureUse use, bool alpha, bool alpha_mask, bool no_mips,
              const Options&) -> platform::Result<EncodedTexture> {
        EncodedTexture e;
        e.image.width = texture.pixels.width;
        e.image.height = texture.pixels.height;
        e.image.encoding = ImageEncoding::Rgba8;
        e.image.mips = 1;
        e.image.layers = 1;
        e.use = use;
        e.alpha = alpha;
        e.alpha_mask = alpha_mask;
        // As the real fit marks it, so a texture encoded early still fits
        // its use at the last step and is not decoded again.
        e.has_mips = !no_mips;
        return e;
    };
}

}  // namespace zemt::bake::testing
