#pragma once
// Block compression of textures: mip chains by halving, each mip encoded to
// the block format of the texture's use, and the choice between a texture's
// own stored data and a new encoding.

#include <cstdint>
#include <utility>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt/level/image.hpp"

namespace zemt::bake {

// BC7 for colour and data maps (sRGB for albedo, emissive, specular and
// detail, linear for orm and direction), BC5 of red and green for normal
// maps, BC4 of red for one-channel data; a chain of halvings down to 1 x 1
// when `mips`. Lightmap use (HDR) fails: its images go through encode_bc6h.
platform::Result<Image> encode_block_mips(const RgbaImage& image, TextureUse use, bool transparency, bool mips);

// The stored form of a texture and whether it is the texture's own data.
struct TextureImage {
    Image image;
    bool kept = false;
};

// Reuses the texture's stored file (legacy mode: a JPEG, or a file of a
// texture with transparency) or stored blocks (otherwise: an encoding the
// use takes, at least the pixels' size), else encodes it: PNG or JPEG in
// legacy mode, block mips otherwise.
platform::Result<TextureImage> encode_texture_image(IrTexture texture, TextureUse use, bool check_alpha, bool mips,
                                                    bool legacy);

// The size cap of a use from the options (0: none).
std::uint32_t texture_cap(TextureUse use, const Options& options);

// The preview size of a w x h image: itself up to 64 on the longer side,
// else scaled so the longer side is 64 (each side rounded, at least 1).
std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height);

// Prepares and encodes one texture: halves it until it is within its use's
// cap and within kImageSideCap (16384) a side, the most a level reader
// takes, whatever the cap; fills the colour of fully transparent texels of
// a transparent albedo map from their neighbours (8 passes); takes the
// minimap preview and the mean colour; then picks its stored form.
platform::Result<EncodedTexture> fit_texture_to_budget(IrTexture texture, TextureUse use, bool uses_transparency,
                                                       bool uses_alpha_data, bool no_mips, const Options& options);

}  // namespace zemt::bake
