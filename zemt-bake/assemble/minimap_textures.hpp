#pragma once
// The pictures the minimap raster samples: every level texture as a small
// texel image with its material's alpha test baked into the alpha, the
// lightmap atlas, and the grey default texture; stored images decoded to
// RGBA8 (raw, block-compressed, PNG or JPEG).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt/level/image.hpp"
#include "zemt/level/level.hpp"

namespace zemt::bake {

// Texels as one u32 each, R in the low byte, then G, B, A; rows from the top.
// Width and height are at least 1; an image made from one without texels
// holds none and is never sampled.
struct TexelImage {
    std::vector<std::uint32_t> texels;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool operator==(const TexelImage&) const = default;
};

// A stored image as RGBA8: raw texels copied, mip 0 layer 0 of a block image
// decoded, PNG and JPEG told apart by their bytes and decoded (a picture
// whose header claims more than 16384 a side is refused before decoding).
platform::Result<RgbaImage> image_to_rgba8(const Image& image);

// Sides raised to at least 1; the first width x height texels.
TexelImage to_texel_image(const RgbaImage& image);

// The texel at (x, y) as four bytes / 255: with wrap the coordinates repeat
// (-1 reads the last column), without it they are clamped to the edges.
std::array<float, 4> sample_texel(const TexelImage& image, std::int64_t x, std::int64_t y, bool wrap);

// The 1 x 1 texel (153, 153, 153, 255) drawn where a material has no usable
// texture.
TexelImage default_minimap_texture();

struct MinimapTextures {
    std::vector<TexelImage> textures;  // one per level texture, in order
    std::optional<TexelImage> lightmap;
    TexelImage fallback = default_minimap_texture();
};

// Prepares the textures from the previews when there is exactly one per
// level texture, else from the stored images; bakes each texture's first
// alpha test into its alpha; shrinks them to 64 a side with the triangle
// filter; decodes the first lightmap's colour image. Reports 0.25 after the
// textures and 0.30 after the lightmap.
platform::Result<MinimapTextures> prepare_minimap_textures(const Level& level, std::vector<RgbaImage> previews,
                                                           const std::function<void(float)>& progress);

}  // namespace zemt::bake
